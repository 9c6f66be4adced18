// "MP3 Encoder Options": constant or variable bit rate, their rates and quality, the channel mode and
// CRC protection of the MP3 files we write, stored under "MP3Encoder".
#pragma once

#include <llib/audiofile/lmp3encode.h>
#include <llib/ui/dialogs/ldialog.h>

class LMP3EncodeDlg : public LDialog {
public:
    enum : int {
        kIdBitrateGroup = 101,
        kIdConstant = 102,
        kIdCBRRate = 104,
        kIdCBRRateLabel = 105,
        kIdHighQuality = 106,
        kIdVariable = 107,
        kIdVBRMin = 109,
        kIdVBRMinLabel = 110,
        kIdVBRMax = 111,
        kIdVBRMaxLabel = 112,
        kIdVBRQuality = 113,
        kIdVBRQualityLabel = 114,
        kIdOtherGroup = 115,
        kIdChannelMode = 116,
        kIdChannelModeLabel = 117,
        kIdCRC = 118,
        kIdRestoreDefaults = 119,
    };
    static constexpr const char* kTooFarApartTip =
        "Your VBR minimum and maximum bitrates are too far apart, which will cause problems with the encoder. "
        "The minimum rate must be above 32 or the maximum rate below 160.";
    static constexpr const char* kMaxBelowMinTip = "Your VBR maximum bitrate cannot be smaller than the minimum bitrate.";
    static constexpr int kHelpPage = 10095;

    explicit LMP3EncodeDlg(LMp3EncodeSettings& settings) : pSettings(&settings) {}

    // Runs the dialog modally over the parent; true on OK (the settings are then changed and stored
    // as the defaults), false on Cancel (they stay as they were).
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    // Refuses a VBR range the encoder cannot work with, with a tip at the maximum (the dialog stays
    // open); otherwise copies the controls into the settings and stores them.
    bool CmOk() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;

    // The tip CmOk shows for a VBR range, or null when the range is accepted.
    static const char* RangeProblem(int minimum, int maximum);

    LMp3EncodeSettings* pSettings;
    const char* szLastTip = nullptr;  // what the last refused OK showed
};

// LMp3EncodeSettings' dialog: runs it over the view on the settings.
bool LMp3EncodeSettingsDialog(LMp3EncodeSettings& settings, NSViewHandle parent);
