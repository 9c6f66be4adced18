// Effects that add copies of the voice read from a short delay line at a swept, fractional delay:
// the chorus (two copies swept at 0.75 and 1.25 times the modulation frequency), the flanger (one
// swept copy) and the phaser (a flanger without sweep: a static feed-forward comb).
#pragma once

#include <llib/core/larray.h>
#include <llib/effects/lspparams.h>

// The four settings of the chorus and the flanger, with their presets; each declares its own
// parameters over them (the record is the same: delay, frequency, depth, gain in 0x2000..0x2003).
class LSPSweptDelayBase : public LSPParamEffect {
public:
    int nDelay;           // ms
    double dFrequency;    // Hz
    int nDepth;           // %
    int nGain;            // %

    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;

protected:
    LSPSweptDelayBase() = default;
    LSPSweptDelayBase(int delay, double frequency, int depth, int gain)
        : nDelay(delay), dFrequency(frequency), nDepth(depth), nGain(gain)
    {
    }

    struct Preset {
        int delay;
        double frequency;
        int depth;
        int gain;
    };
    virtual Preset GetPreset(int index) const = 0;
};

class LSPChorus : public LSPSweptDelayBase {
public:
    static const char* const szChorusPreset[3];
    static const int iChorusDelay[3];
    static const double dChorusMod[3];
    static const int iChorusDepth[3];
    static const int iChorusGain[3];

    LSPChorus() { SetDefaults(); }
    LSPChorus(int delay, double frequency, int depth, int gain) : LSPSweptDelayBase(delay, frequency, depth, gain) {}

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_CHORUS; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }

protected:
    Preset GetPreset(int index) const override;
};

class LSPFlanger : public LSPSweptDelayBase {
public:
    static const char* const szFlangerPreset[3];
    static const int iFlangerGain[3];

    LSPFlanger() { SetDefaults(); }
    LSPFlanger(int delay, double frequency, int depth, int gain) : LSPSweptDelayBase(delay, frequency, depth, gain) {}

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_FLANGER; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }

protected:
    Preset GetPreset(int index) const override;
};

class LSPPhaser : public LSPParamEffect {
public:
    int nDelay;     // ms
    int nGain;      // %

    static const char* const arPhaserPresetName[3];
    static const int arPhaserPresetValuesTime[3];
    static const int arPhaserPresetValuesGain[3];

    LSPPhaser() { SetDefaults(); }
    LSPPhaser(int delay, int gain) : nDelay(delay), nGain(gain) {}

    const LSPParamTable& GetParamTable() const override;
    // A flanger with the phaser's delay and gain, without modulation.
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_PHASER; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

// A delay line read at fractional delays by one or two taps ("voices"), each swept by its own sine
// and added to the input with a gain for even and one for odd channels: the chorus (two voices) and
// the flanger (one).
class LSRCSweptDelayBase : public LSoundProcessBase {
public:
    void Read(float* buffer, long long frames) override;
    // Zeroes the line (write index and phases stay), then seeks the input.
    void Seek(long long frame) override;

    long long GetBaseDelay() const { return nBaseDelay; }
    double GetSweepWidth() const { return dSweep; }
    long long GetLineFrames() const { return nLineFrames; }
    long long GetLineLength() const { return nLineLength; }

protected:
    static constexpr int kMaxVoices = 2;

    // Sizes the line for a delay (held to 0..100 ms) swept by a depth (held to 0..100 % of it), so
    // it never needs more than 0.2 s + 2 frames per channel whatever a file holds, and allocates it
    // (state 9 and no processing when refused).
    LSRCSweptDelayBase(const LSoundSource& input, int delay, int depth);
    // A tap whose phase moves by `step` radians a frame.
    void AddVoice(double step, double evenGain, double oddGain);

private:
    template <int V, int CH>
    void Run(float* buffer, long long frames);

    // The same channel's input d frames before the sample at write index w (d = 0: that sample),
    // linearly interpolated, from a line of `len` samples of `n` channels.
    static double Tap(const float* line, long long len, long long n, double d, long long w)
    {
        const long long r = static_cast<long long>(d);
        const double f = d - static_cast<double>(r);
        long long a = w - r * n;
        if (a < 0) a += len;
        long long b = a - n;
        if (b < 0) b += len;
        return static_cast<double>(line[a]) * (1.0 - f) + static_cast<double>(line[b]) * f;
    }

    struct Voice {
        double phase = 0, step = 0;
        double gain[2] = {0, 0};  // even, odd channels
    };

    long long nBaseDelay = 0;   // D, frames
    double dSweep = 0;          // W, frames
    long long nLineFrames = 0;  // L
    long long nLineLength = 0;  // L x channels
    LArray<float> aLine;
    long long nWrite = 0;
    Voice arVoices[kMaxVoices];
    int nVoices = 0;
};

// Two voices swept at 0.75 and 1.25 times the modulation frequency; the first weighs even channels
// by the gain and odd ones by half of it, the second the other way round.
class LSRCChorus : public LSRCSweptDelayBase {
public:
    // Delay limited to 0..100 ms and depth to 0..100 %; the gain is used as given.
    LSRCChorus(const LSoundSource& input, int delay, double frequency, int depth, int gain);
};

// One voice swept at the modulation frequency, the gain on every channel.
class LSRCFlanger : public LSRCSweptDelayBase {
public:
    // Delay limited to 0..100 ms and depth to 0..100 %; the gain is used as given.
    LSRCFlanger(const LSoundSource& input, int delay, double frequency, int depth, int gain);
};
