// One-pole high- and low-pass filters, and the fixed AM radio and telephone sounds built from them,
// the distortion and the FFT equaliser.
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <vector>

class LSPHighPass : public LSoundProcess {
public:
    int nFrequency = 50;   // Hz
    int nCut = 100;        // % of the low band removed; neither a parameter nor stored

    static const char* const szAdvancedHighPassFilter[2];
    static const int iHighPassFilterValues[2];

    LSPHighPass() = default;
    LSPHighPass(int frequency, int cut) : nFrequency(frequency), nCut(cut) {}

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_HIGH_PASS; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Frequency" (int32, 1..20000 Hz).
    int GetNumParameters() override { return 1; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return 2; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
    void ResetToDefault() override;
};

class LSPLowPass : public LSoundProcess {
public:
    int nFrequency = 1600;  // Hz

    static const char* const arszPresetNames[8];
    static const int ariPresetValues[8];

    LSPLowPass() = default;
    explicit LSPLowPass(int frequency) : nFrequency(frequency) {}

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_LOW_PASS; }
    LSoundProcess* GetNewCopy() const override;
    // 0 "Frequency" (int32, 1..20000 Hz).
    int GetNumParameters() override { return 1; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return 8; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
    void ResetToDefault() override;
};

// High-pass 100 Hz, low-pass 5000 Hz, then a light distortion at -8 dB.
class LSPAMRadio : public LSoundProcess {
public:
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_AM_RADIO; }
    LSoundProcess* GetNewCopy() const override { return new LSPAMRadio; }
    int GetEditorType() override { return LSP_EDITOR_TEXT; }
    // The base record only.
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override { return SaveBaseRecord(writer); }
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>&) override {}
};

// The band 300..3600 Hz through the FFT equaliser, then a distortion at -8 dB.
class LSPTelephone : public LSoundProcess {
public:
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_TELEPHONE; }
    LSoundProcess* GetNewCopy() const override { return new LSPTelephone; }
    int GetEditorType() override { return LSP_EDITOR_TEXT; }
    // The base record only.
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override { return SaveBaseRecord(writer); }
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>&) override {}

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
