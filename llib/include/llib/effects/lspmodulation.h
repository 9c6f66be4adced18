// Effects driven by a low-frequency oscillator: the tremolo (amplitude swung by a sine), the
// vibrato (pitch swung by reading a short delay line at a sine-modulated position) and the wah-wah
// (a resonant band-pass whose centre sweeps in a triangle).
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <vector>

class LSPTremolo : public LSoundProcess {
public:
    double dFrequency = 5.0;        // Hz
    unsigned short nDepth = 50;     // %

    static const char* const szPreset[3];
    static const int iTremoloFreq[3];
    static const int iTremoloDepth[3];

    LSPTremolo() = default;
    LSPTremolo(double frequency, unsigned short depth) : dFrequency(frequency), nDepth(depth) {}

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_TREMOLO; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Frequency" (double, 1..15 Hz), 1 "Depth" (uint16, 0..100 %).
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

class LSPVibrato : public LSoundProcess {
public:
    double dFrequency = 10.0;   // Hz
    double dDepth = 0.19;       // semitones

    static const char* const szPreset[3];
    static const int iVibratoFreq[3];
    static const double dVibratoDepth[3];

    LSPVibrato() = default;
    LSPVibrato(double frequency, double depth) : dFrequency(frequency), dDepth(depth) {}

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_VIBRATO; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Frequency (Hz)" (double, 1..15), 1 "Depth (Semitone)" (double, 0.01..0.9).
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

class LSPWahwah : public LSoundProcess {
public:
    unsigned short nResonance = 80;   // %
    unsigned short nDepth = 100;      // %
    unsigned short nCenter = 500;     // Hz
    double dWahFrequency = 5.0;       // Hz

    static const char* const szPreset[3];
    static const int iWahResonance[3];
    static const int iWahDepth[3];
    static const int iWahCenterFreq[3];
    static const int iWahFreq[3];

    LSPWahwah() = default;
    LSPWahwah(unsigned short resonance, unsigned short depth, unsigned short center, double wahFrequency)
        : nResonance(resonance), nDepth(depth), nCenter(center), dWahFrequency(wahFrequency)
    {
    }

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_WAHWAH; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Resonance" (1..100 %), 1 "Depth" (1..100 %), 2 "Center Frequency" (1..5000 Hz), all
    // uint16; 3 "Wah Frequency" (double, 0.001..10 Hz).
    int GetNumParameters() override { return 4; }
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

class LSRCTremolo : public LSoundProcessBase {
public:
    // cyclesPerFrame = frequency / rate; depth as a fraction (1 = the gain swings 0..2).
    LSRCTremolo(const LSoundSource& input, double cyclesPerFrame, double depth);
    void Read(float* buffer, long long frames) override;

private:
    double dCyclesPerFrame;
    double dDepth;
    unsigned long long nFrame = 0;
};

class LSRCVibrato : public LSoundProcessBase {
public:
    // The frequency is held to 1..15 Hz and the depth to 0..0.9 semitone, which bound the line.
    LSRCVibrato(const LSoundSource& input, double frequency, double depth);
    void Read(float* buffer, long long frames) override;

    long long GetCentreDelay() const { return nCentre; }
    long long GetLineFrames() const { return nLineFrames; }

private:
    double dFrequency, dDepth;
    long long nCentre = 0;      // M, frames; the sweep equals it
    double dCyclesPerFrame = 0;
    long long nLineFrames = 0;  // 2M + 2
    std::vector<float> aLine;   // circular; frame 0 (the newest) at nHead
    long long nHead = 0;
    std::vector<double> arState;
    long long nFrame = 0;
};

class LSRCWahwah : public LSoundProcessBase {
public:
    LSRCWahwah(const LSoundSource& input, unsigned short resonance, unsigned short depth, unsigned short center,
               double wahFrequency);
    void Read(float* buffer, long long frames) override;

    double GetDamping() const { return dQ; }
    double GetLowest() const { return dLowest; }
    double GetHighest() const { return dHighest; }
    double GetHalfPeriod() const { return dHalfPeriod; }
    // The swept centre frequency at frame t.
    double CentreAt(long long t) const;
    double GetMaxCoefficient() const { return dMaxF; }

private:
    double dQ, dLowest, dHighest, dStep, dHalfPeriod;
    double dMaxF = 2.0;  // largest filter coefficient that keeps the loop stable
    std::vector<double> arHigh, arBand, arLow;  // 2 x channels: slot s of channel c at s x channels + c
    int nCurrent = 0, nPrevious = 1;
    long long nFrame = 0;
};
