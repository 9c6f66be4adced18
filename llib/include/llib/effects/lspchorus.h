// Effects that add copies of the voice read from a short delay line at a swept, fractional delay:
// the chorus (two copies swept at 0.75 and 1.25 times the modulation frequency), the flanger (one
// swept copy) and the phaser (a flanger without sweep: a static feed-forward comb).
#pragma once

#include <llib/core/larray.h>
#include <llib/effects/lsoundprocess.h>

// The four settings of the chorus and the flanger, with their presets and record.
class LSPSweptDelayBase : public LSoundProcess {
public:
    int nDelay;           // ms
    double dFrequency;    // Hz
    int nDepth;           // %
    int nGain;            // %

    LSPSweptDelayBase(int delay, double frequency, int depth, int gain)
        : nDelay(delay), dFrequency(frequency), nDepth(depth), nGain(gain)
    {
    }

    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;

protected:
    struct Preset {
        int delay;
        double frequency;
        int depth;
        int gain;
    };
    virtual Preset GetPreset(int index) const = 0;
    virtual void LimitToRange() = 0;
};

class LSPChorus : public LSPSweptDelayBase {
public:
    static const char* const szChorusPreset[3];
    static const int iChorusDelay[3];
    static const double dChorusMod[3];
    static const int iChorusDepth[3];
    static const int iChorusGain[3];

    LSPChorus() : LSPSweptDelayBase(40, 0.5, 5, 70) {}
    LSPChorus(int delay, double frequency, int depth, int gain) : LSPSweptDelayBase(delay, frequency, depth, gain) {}

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_CHORUS; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Gain Percentage" (1..100), 1 "Delay Time" (10..100 ms), 2 "Modulation Frequency"
    // (0..2 Hz), 3 "Modulation Depth" (0..30 %).
    int GetNumParameters() override { return 4; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    void ResetToDefault() override;

protected:
    Preset GetPreset(int index) const override;
    void LimitToRange() override;
};

class LSPFlanger : public LSPSweptDelayBase {
public:
    static const char* const szFlangerPreset[3];
    static const int iFlangerGain[3];

    LSPFlanger() : LSPSweptDelayBase(5, 0.5, 70, 60) {}
    LSPFlanger(int delay, double frequency, int depth, int gain) : LSPSweptDelayBase(delay, frequency, depth, gain) {}

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_FLANGER; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Delay" (0..100 ms), 1 "Modulation Frequency" (0..10 Hz), 2 "Modulation Depth"
    // (0..100 %), 3 "Gain" (0..100 %).
    int GetNumParameters() override { return 4; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    void ResetToDefault() override;

protected:
    Preset GetPreset(int index) const override;
    void LimitToRange() override;
};

class LSPPhaser : public LSoundProcess {
public:
    int nDelay = 5;     // ms
    int nGain = 100;    // %

    static const char* const arPhaserPresetName[3];
    static const int arPhaserPresetValuesTime[3];
    static const int arPhaserPresetValuesGain[3];

    LSPPhaser() = default;
    LSPPhaser(int delay, int gain) : nDelay(delay), nGain(gain) {}

    // A flanger with the phaser's delay and gain, without modulation.
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_PHASER; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Delay" (0..10 ms), 1 "Gain" (0..100 %).
    int GetNumParameters() override { return 2; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
    void ResetToDefault() override;

private:
    void LimitToRange();
};

// Delay line read at fractional delays, shared by the chorus and the flanger.
class LSRCSweptDelayBase : public LSoundProcessBase {
public:
    explicit LSRCSweptDelayBase(const LSoundSource& input) : LSoundProcessBase(input) {}

    // Zeroes the line (write index and phases stay), then seeks the input.
    void Seek(long long frame) override;

    long long GetBaseDelay() const { return nBaseDelay; }
    double GetSweepWidth() const { return dSweep; }
    long long GetLineFrames() const { return nLineFrames; }
    long long GetLineLength() const { return nLineLength; }

protected:
    // Allocates and zeroes a line of L x channels samples; state 9 and no processing when refused.
    void Allocate();
    // The same channel's input d frames before the sample at write index w (d = 0: that sample),
    // linearly interpolated.
    double Tap(double d, long long w) const
    {
        const long long r = static_cast<long long>(d);
        const double f = d - static_cast<double>(r);
        const long long n = nChannels, len = nLineLength;
        long long a = w - r * n;
        if (a < 0) a += len;
        long long b = a - n;
        if (b < 0) b += len;
        return static_cast<double>(aLine.data[a]) * (1.0 - f) + static_cast<double>(aLine.data[b]) * f;
    }

    long long nBaseDelay = 0;   // D, frames
    double dSweep = 0;          // W, frames
    long long nLineFrames = 0;  // L
    long long nLineLength = 0;  // L x channels
    LArray<float> aLine;
    long long nWrite = 0;
};

class LSRCChorus : public LSRCSweptDelayBase {
public:
    // Delay limited to 0..100 ms and depth to 0..100 %; the gain is used as given.
    LSRCChorus(const LSoundSource& input, int delay, double frequency, int depth, int gain);
    void Read(float* buffer, long long frames) override;

private:
    double dGainA = 0, dGainB = 0;
    double dPhase1 = 0, dPhase2 = 0;
    double dStep1 = 0, dStep2 = 0;
};

class LSRCFlanger : public LSRCSweptDelayBase {
public:
    // Delay limited to 0..100 ms and depth to 0..100 %, so the line never needs more than
    // 0.2 s + 2 frames per channel whatever a file holds.
    LSRCFlanger(const LSoundSource& input, int delay, double frequency, int depth, int gain);
    void Read(float* buffer, long long frames) override;

private:
    double dGain = 0;
    double dPhase = 0;
    double dStep = 0;
    int nDelay, nDepth, nGain;
    double dFrequency;
};
