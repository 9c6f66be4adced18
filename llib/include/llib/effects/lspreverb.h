// Reverb: per channel eight parallel comb filters with low-pass damping in their feedback, then
// four all-pass filters in series, with a fixed input gain and separate wet and dry levels.
#pragma once

#include <llib/effects/lspparams.h>

#include <vector>

class LSPReverb3 : public LSPParamEffect {
public:
    int nDecay;                    // ms: sets the comb feedback
    unsigned char nDiffusion;      // %: sets the damping inside the combs
    LdB<signed char> dbWet;
    LdB<signed char> dbDry;

    static const char* const szAdvancedReverb3[4];
    static const int iReverb3Time[4];
    static const int iReverb3Diffusion[4];
    static constexpr int kMinDecay = 1, kMaxDecay = 4000;
    static constexpr unsigned char kMaxDiffusion = 100;
    static constexpr signed char kMinLevel = -127, kMaxLevel = 40;

    LSPReverb3() { SetDefaults(); }
    LSPReverb3(int decay, unsigned char diffusion, LdB<signed char> wet, LdB<signed char> dry)
        : nDecay(decay), nDiffusion(diffusion), dbWet(wet), dbDry(dry)
    {
    }

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_REVERB; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    using LSPParamEffect::LoadFromSDF;
    // The older flat layout: decay, diffusion, and the wet and dry levels as integer linear gains.
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return 4; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

// Feedback comb with a one-pole low-pass in its loop.
struct CombFilter {
    float feedback = 0;
    float filterStore = 0;
    float damp1 = 0;
    float damp2 = 0;
    int length = 0;
    int index = 0;
    std::vector<float> buffer;

    void Init(int n);
    void Clear();
};

struct APFilter {
    float feedback = 0;
    std::vector<float> buffer;
    int length = 0;
    int index = 0;

    void Init(int n, float fb);
    void Clear();
};

class LSRCReverb3 : public LSoundProcessBase {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;
    static constexpr long long kBlock = 8192;

    // Comb and all-pass lengths at 44100 Hz; other rates scale them.
    static const int arCombLeftFilterLength[kCombs];
    static const int arCombRightFilterLength[kCombs];
    static const int arLeftAPFilterLength[kAllPasses];
    static const int arRightAPFilterLength[kAllPasses];

    LSRCReverb3(const LSoundSource& input, int decay, unsigned char diffusion, LdB<signed char> wet,
                LdB<signed char> dry);

    // Any number of frames (worked through in blocks of 8192). Mono in gives mono out; with two
    // channels or more, channels 0 and 1 are the reverberated pair and further channels carry the
    // dry signal only.
    void Read(float* buffer, long long frames) override;
    // Restarts the reverberator and rebuilds the tail from up to 8192 frames before the new position.
    void Seek(long long frame) override;
    // Clears the filters and recomputes the gains from the settings.
    void Update();
    // Runs the filter network over the left-in and right-in buffers into left-out and right-out.
    void ComputeReverb(long long frames);

    const CombFilter& GetComb(int right, int j) const { return (right ? arCombRight : arCombLeft)[j]; }
    const APFilter& GetAllPass(int right, int j) const { return (right ? arAPRight : arAPLeft)[j]; }
    float GetRoom() const { return fRoom; }
    float GetDamp() const { return fDamp; }
    float GetWetGain() const { return fWet1; }
    float GetDryGain() const { return fDry; }

private:
    void ReadBlock(float* buffer, long long frames);

    int nDecay;
    unsigned char nDiffusion;
    LdB<signed char> dbWet, dbDry;
    float fInputGain = 0.015f, fRoom = 0, fDamp = 0, fWet = 0, fWet1 = 0, fWet2 = 0, fDry = 0;
    CombFilter arCombLeft[kCombs], arCombRight[kCombs];
    APFilter arAPLeft[kAllPasses], arAPRight[kAllPasses];
    std::vector<float> aScratch, aLeftIn, aRightIn, aLeftOut, aRightOut;
    std::vector<float> aMono;  // the input of both channels' networks
    std::vector<float> aPreRoll;  // output of a seek's pre-roll, discarded
};
