// Repeat effects: the feedback echo (each repetition the previous one scaled again by the gain) and
// the multi-tap delay (one to five copies of the dry input at equal spacing, no feedback).
#pragma once

#include <llib/core/larray.h>
#include <llib/effects/lspparams.h>

class LSPEcho : public LSPParamEffect {
public:
    int nGain;            // %
    LSoundTime tTime;     // ms

    static const char* const szAdvancedEcho[3];
    static const int iEchoValuesTime[3];
    static const int iEchoValuesGain[3];
    static constexpr int kMinGain = 1, kMaxGain = 99;
    static constexpr long long kMinTime = 1, kMaxTime = 4000;

    LSPEcho() { SetDefaults(); }
    // The time is limited to 1..4000 ms (0 or less gives 1); the gain is kept as given.
    LSPEcho(int gain, LSoundTime time);

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_ECHO; }
    LSoundProcess* GetNewCopy() const override;
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

class LSPDelay : public LSPParamEffect {
public:
    int nGain;            // %
    int nRepeats;
    LSoundTime tTime;     // ms

    static const char* const szDelayPreset[2];
    static const int iDelayValuesGain[2];
    static const int iDelayValuesRepeats[2];
    static const int iDelayValuesTime[2];
    static constexpr int kMaxRepeats = 5;

    LSPDelay() { SetDefaults(); }
    // Gain limited to 1..100, repeats to 1..5, time to 1..4000 ms (values <= 0 give the lower bound).
    LSPDelay(int gain, int repeats, LSoundTime time);

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_DELAY; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 2; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

// The feedback echo over one delay line of (echo time x channels) samples, so line[w] is the same
// channel's output one echo time earlier.
class LSRCEcho : public LSoundProcessBase {
public:
    static constexpr long long kFallbackLength = 20;

    // The time is limited to 1..4000 ms. The feedback is limited to 0..0.99: at 100 % or more
    // the loop would grow without bound.
    LSRCEcho(const LSoundSource& input, int gain, LSoundTime time);

    void Read(float* buffer, long long frames) override;
    // Silences the line (the write index stays), then seeks the input.
    void Seek(long long frame) override;

    long long GetLineLength() const { return nLineLength; }
    float GetFeedback() const { return fFeedback; }

private:
    long long nLineLength = 0;
    LArray<float> aLine;
    long long nWrite = 0;
    float fFeedback = 0;
    [[maybe_unused]] int nGain;
    long long nTime;
};

// The multi-tap delay: tap k (1..repeats) is the input k x spacing samples earlier, scaled by gain^k.
class LSRCDelay : public LSoundProcessBase {
public:
    static constexpr long long kFallbackLength = 20;

    LSRCDelay(const LSoundSource& input, int gain, int repeats, LSoundTime time);

    void Read(float* buffer, long long frames) override;
    void Seek(long long frame) override;

    // Limits the gain to 1..100 and rebuilds the tap gains.
    void SetGain(int gain);
    // Resizes and clears the line from the time, repeats, rate and channel count.
    void Rebuild();

    long long GetLineLength() const { return nLineLength; }
    long long GetTapSpacing() const { return nSpacing; }
    int GetTapCount() const { return nTaps; }
    float GetTapGain(int k) const { return (k >= 1 && k <= LSPDelay::kMaxRepeats) ? arTapGain[k - 1] : 0.0f; }

private:
    long long nLineLength = 0;
    LArray<float> aLine;
    long long nWrite = 0;
    float fGain = 0;
    float arTapGain[LSPDelay::kMaxRepeats] = {};
    int nRepeats;
    int nTaps = 0;
    long long nTime;
    long long nSpacing = 0;
};
