// Effects driven by a low-frequency oscillator: the tremolo (amplitude swung by a sine), the
// vibrato (pitch swung by reading a short delay line at a sine-modulated position) and the wah-wah
// (a resonant band-pass whose centre sweeps in a triangle).
#pragma once

#include <llib/effects/lspparams.h>

#include <vector>

class LSPTremolo : public LSPParamEffect {
public:
    double dFrequency;          // Hz
    unsigned short nDepth;      // %

    static const char* const szPreset[3];
    static const int iTremoloFreq[3];
    static const int iTremoloDepth[3];

    LSPTremolo() { SetDefaults(); }
    LSPTremolo(double frequency, unsigned short depth) : dFrequency(frequency), nDepth(depth) {}

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_TREMOLO; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

class LSPVibrato : public LSPParamEffect {
public:
    double dFrequency;      // Hz
    double dDepth;          // semitones

    static const char* const szPreset[3];
    static const int iVibratoFreq[3];
    static const double dVibratoDepth[3];

    LSPVibrato() { SetDefaults(); }
    LSPVibrato(double frequency, double depth) : dFrequency(frequency), dDepth(depth) {}

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_VIBRATO; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

class LSPWahwah : public LSPParamEffect {
public:
    unsigned short nResonance;    // %
    unsigned short nDepth;        // %
    unsigned short nCenter;       // Hz
    double dWahFrequency;         // Hz

    static const char* const szPreset[3];
    static const int iWahResonance[3];
    static const int iWahDepth[3];
    static const int iWahCenterFreq[3];
    static const int iWahFreq[3];

    LSPWahwah() { SetDefaults(); }
    LSPWahwah(unsigned short resonance, unsigned short depth, unsigned short center, double wahFrequency)
        : nResonance(resonance), nDepth(depth), nCenter(center), dWahFrequency(wahFrequency)
    {
    }

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_WAHWAH; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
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
