// "Wave Encoder Options": the WAV format (preset, coding, channels, rate, sample size) in which
// speech is saved, with its choices kept under "WavSettings".
#pragma once

#include <llib/sound/lwavefile.h>
#include <llib/ui/dialogs/ldialog.h>

class LWaveEncodeDlg : public LDialog {
public:
    enum : int {
        kIdPreset = 101,
        kIdPresetLabel = 102,
        kIdCodec = 103,
        kIdCodecLabel = 104,
        kIdChannels = 105,
        kIdChannelsLabel = 106,
        kIdRate = 107,
        kIdRateLabel = 108,
        kIdSize = 109,
        kIdSizeLabel = 110,
        kIdRestoreDefaults = 112,
        kIdLine = 9501,
    };
    enum : int { kPresetAuto = 0, kPresetCustom = 1, kPresetHigh = 2, kPresetMedium = 3, kPresetLow = 4 };
    enum : int { kCodecPCM = 0, kCodecGSM = 1, kCodecALaw = 2, kCodecULaw = 3 };
    static constexpr int kHelpPage = 10097;

    explicit LWaveEncodeDlg(LWaveFileFormat& format) : pFormat(&format) {}

    // Opens the dialog modally over the parent with no limits and Auto allowed; true on OK (the
    // format is then updated). The byte argument is not used.
    static bool OpenWaveFormatSelectDialog(NSViewHandle parent, LWaveFileFormat& format, unsigned char, const char* caption);
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    bool CmOk() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;

    // Applies the selected preset when it differs from the last applied (from the settings when asked).
    void UpdateFromSettings(bool fromSettings);
    // Refills the channel, rate and size lists for the coding when it differs from the last applied.
    void CmUpdateFormats(int codec);
    void CmUpdateFormatPCM();
    // The preset that the current choices amount to.
    int PresetOfChoices() const;

    LWaveFileFormat* pFormat;
    int nChannelLimit = 0;
    int nRateLimit = 0;
    const char* szCaption = nullptr;
    int nCodecApplied = -1;
    int nPresetApplied = -1;
    bool bAutoAllowed = false;
};
