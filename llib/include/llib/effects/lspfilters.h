// One-pole high- and low-pass filters, and the fixed AM radio and telephone sounds built from them,
// the distortion and the FFT equaliser.
#pragma once

#include <llib/effects/lspparams.h>

#include <vector>

class LSPHighPass : public LSPParamEffect {
public:
    int nFrequency;        // Hz
    int nCut = 100;        // % of the low band removed; neither a parameter nor stored

    static const char* const szAdvancedHighPassFilter[2];
    static const int iHighPassFilterValues[2];

    LSPHighPass() { SetDefaults(); }
    LSPHighPass(int frequency, int cut) : nFrequency(frequency), nCut(cut) {}

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_HIGH_PASS; }
    LSoundProcess* GetNewCopy() const override;
    using LSPParamEffect::LoadFromSDF;
    // The older flat layout: the frequency alone (a short payload leaves it).
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return 2; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
    // The frequency's default, and a cut of 100 %.
    void ResetToDefault() override;
};

class LSPLowPass : public LSPParamEffect {
public:
    int nFrequency;  // Hz

    static const char* const arszPresetNames[8];
    static const int ariPresetValues[8];

    LSPLowPass() { SetDefaults(); }
    explicit LSPLowPass(int frequency) : nFrequency(frequency) {}

    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_LOW_PASS; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    using LSPParamEffect::LoadFromSDF;
    // The older flat layout: the frequency alone (a short payload leaves it).
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return 8; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

// High-pass 100 Hz, low-pass 5000 Hz, then a light distortion at -8 dB. No parameters: the record
// is the base record alone.
class LSPAMRadio : public LSPParamEffect {
public:
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_AM_RADIO; }
    LSoundProcess* GetNewCopy() const override { return new LSPAMRadio; }
    int GetEditorType() override { return LSP_EDITOR_TEXT; }
};

// The band 300..3600 Hz through the FFT equaliser, then a distortion at -8 dB. No parameters: the
// record is the base record alone.
class LSPTelephone : public LSPParamEffect {
public:
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_TELEPHONE; }
    LSoundProcess* GetNewCopy() const override { return new LSPTelephone; }
    int GetEditorType() override { return LSP_EDITOR_TEXT; }

    // The 2049-point gain curve (in %) for an input rate: 100 from 300 Hz to 3600 Hz, 0 elsewhere.
    static void FillCurve(int rate, double* curve);
};

// k = 1 - exp(-2 pi f / rate), computed in double.
float LSoundOnePoleCoefficient(int frequency, int rate);

class LSRCHighPass : public LSoundProcessBase {
public:
    LSRCHighPass(const LSoundSource& input, int frequency, int cut);
    void Read(float* buffer, long long frames) override;
    // Seeks the input, then runs up to 512 frames before the new position through the filter.
    void Seek(long long frame) override;

    float GetCoefficient() const { return fK; }

private:
    float fK;
    int nCut;
    std::vector<float> arState;
    std::vector<float> aPreRoll;
};

class LSRCLowPass : public LSoundProcessBase {
public:
    LSRCLowPass(const LSoundSource& input, int frequency);
    void Read(float* buffer, long long frames) override;
    // Seeks the input and clears the channel states.
    void Seek(long long frame) override;

    float GetCoefficient() const { return fK; }

private:
    float fK;
    std::vector<float> arState;
};
