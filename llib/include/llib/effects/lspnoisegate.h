// The "Noise Gate" effect (the advanced gate with stored settings) and "Multiband Noise Gating",
// which splits the signal into four bands and gates each against its own threshold.
#pragma once

#include <llib/effects/lspparams.h>

#include <memory>

class LSPNoiseGate : public LSPParamEffect {
public:
    LdB<signed char> threshold;
    int hold;           // ms
    int release;        // ms
    int attack;         // ms
    LdB<signed char> attenuate;

    static const char* const arNoiseGatePresetName[1];
    static constexpr int kMaxTime = 5000;

    LSPNoiseGate() { SetDefaults(); }

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_NOISE_GATE; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 1; }
    void GetPresetsName(int index, char* out) override;
    // Preset 0, "Default", is the defaults.
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

class LSPMultiBandNoiseGating : public LSPParamEffect {
public:
    LdB<signed char> level;

    static const char* const arMultiBandNoiseGatingPresetName[1];
    static constexpr signed char kMinDB = -40;
    static constexpr signed char kMaxDB = 0;

    LSPMultiBandNoiseGating() { SetDefaults(); }

    // A four-band gate with thresholds level + 3, level, level - 3 and level.
    LSoundSource OpenSource(LSoundSource& input) override;
    // Those four thresholds, each limited to -127..127.
    void GetThresholds(LdB<signed char> out[4]) const;
    const LSPParamTable& GetParamTable() const override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_MULTIBAND_NOISE_GATING; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 1; }
    void GetPresetsName(int index, char* out) override;
    // Preset 0, "Remove Hum and Hiss", is the default.
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

// The four-band gate itself (not stored).
class LSPNoiseGates : public LSoundProcess {
public:
    LdB<signed char> threshold[4] = {LdB<signed char>(-17), LdB<signed char>(-20), LdB<signed char>(-23),
                                     LdB<signed char>(-20)};
    // An unusable input is returned untouched.
    LSoundSource OpenSource(LSoundSource& input) override;
};

// Splits each channel with cascaded one-pole filters into three bands and a residual (crossovers at
// 400, 1100 and 2600 Hz over a 50 Hz high-pass), measures each band's peak block by block and
// scales the band by a gain that ramps toward a target taken from the peaks one block ahead. The
// output lags the input by two blocks.
class LSRCNoiseGates : public LSoundProcessBase {
public:
    static constexpr float kCrossovers[4] = {50.0f, 400.0f, 1100.0f, 2600.0f};

    LSRCNoiseGates(const LSoundSource& input, signed char t1, signed char t2, signed char t3, signed char t4);

    void Read(float* buffer, long long frames) override;
    void Seek(long long frame) override;
    long long GetPositionSample() const override;

    // Clears the filters and reads the first two blocks.
    void Restart();
    // Splits one block (h frames) held in `residual` in place into the three bands and the residual,
    // which add up to the input less its part below the lowest crossover.
    void Filter(float* part1, float* part2, float* part3, float* residual);

    // Band targets from the four peaks and inverse thresholds: each band's peak less what leaks
    // in from its neighbours, relative to its threshold, limited to 0..1.
    static void Targets(const float* peaks, const float* inverse, float* targets);

    long long GetBlockFrames() const { return nBlock; }
    float GetGain(int band) const { return m_gain[band]; }
    float GetCoefficient(int band) const { return m_k[band]; }

private:
    struct Set {
        std::unique_ptr<float[]> part[4];  // part 1, 2, 3, residual
    };
    void ReadBlock(Set& s);
    void SetTargets(const Set& s, float* t) const;

    float m_k[4];
    float m_inverse[4];
    long long nBlock;
    long long nOffset = 0;
    long long nOpenRamp, nCloseRamp;
    std::unique_ptr<float[]> m_state[4];
    Set m_sets[2];
    int nCurrent = 0;
    float m_gain[4] = {0, 0, 0, 0};
    float m_step[4] = {0, 0, 0, 0};
};
