// Gain effects: "Amplify" (one linear gain for every channel; also the engine's background level
// and master volume) and "Amplify Advanced (Separate Channels)" (one gain per channel, shown in dB).
#pragma once

#include <llib/effects/lspparams.h>

class LSPGain : public LSPParamEffect {
public:
    // Linear factor; 1.0 leaves the signal unchanged.
    float fGain;

    static const char* const szAdvancedAmplify[4];
    static const int iAmplifyValues[4];
    // Range of the "Gain Percentage" parameter; a stored gain is limited to it when read.
    static constexpr int kMinPercent = 1;
    static constexpr int kMaxPercent = 400;

    LSPGain() { SetDefaults(); }
    explicit LSPGain(float gain) : fGain(gain) {}

    // "Gain Percentage" shows the gain as ceil(gain x 100).
    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_GAIN; }
    LSoundProcess* GetNewCopy() const override;
    int GetNumPresets() override { return 4; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;

    // The gain as the parameter shows it.
    int GetPercent() const { return PercentOf(fGain); }
    static int PercentOf(double gain);
};

class LSRCGain : public LSoundProcessBase {
public:
    LSRCGain(const LSoundSource& input, float gain);
    void Read(float* buffer, long long frames) override;
    float fGain;
};

class LSPGainMultiChannels : public LSoundProcess {
public:
    static constexpr int kMaxChannels = 256;
    static constexpr signed char kMinDB = -40;
    static constexpr signed char kMaxDB = 12;

    float arGains[kMaxChannels];
    // Gains in use; set to the input's channel count by every OpenSource.
    unsigned char nChannels = 2;

    LSPGainMultiChannels();

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_GAIN_MULTI_CHANNELS; }
    LSoundProcess* GetNewCopy() const override;
    // One dB parameter (-40 to 12) per channel in use.
    int GetNumParameters() override { return nChannels; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void ResetToDefault() override;

    void SetGainFromDB(int channel, signed char dB);
    // The channel's gain in whole dB; -127 out of range or for a gain of 0 or less.
    signed char GetDBFromGain(int channel) const;
    // The parameter name of a channel (for `count` channels in use) into a 260-byte buffer.
    static void GetChannelName(int channel, int count, char* out);
};

class LSRCGainMultiChannels : public LSoundProcessBase {
public:
    LSRCGainMultiChannels(const LSoundSource& input, const float* gains, int count);
    void Read(float* buffer, long long frames) override;
    float arGains[LSPGainMultiChannels::kMaxChannels];
};
