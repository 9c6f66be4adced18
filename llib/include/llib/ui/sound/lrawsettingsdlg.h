// "Raw Encoder Options" and "Vox Encoder Options": the coding, rate and channels with which the
// file dispatcher reads ".raw", ".snd" and ".vox" files, stored under "RawAudio" or "VoxAudio".
#pragma once

#include <llib/audiofile/lrawfile.h>
#include <llib/ui/dialogs/ldialog.h>

class LRawSettingsDialog : public LDialog {
public:
    enum : int {
        kIdCodec = 101,
        kIdCodecLabel = 102,
        kIdRate = 103,
        kIdRateLabel = 104,
        kIdChannels = 105,
        kIdChannelsLabel = 106,
        kIdRestoreDefaults = 107,
        kIdLine = 9501,
    };
    static constexpr const char* kRateTip = "Please select a sample rate between 6000 and 196000.";
    static constexpr int kHelpPage = 10259;

    LRawSettingsDialog(LRawSettings& settings, const char* section) : pSettings(&settings), szSection(section) {}

    // Runs the dialog modally over the parent; true on OK (the settings are then changed and stored).
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    // Refuses a typed rate outside 6000..196000 with a tip at the rate box (the dialog stays open).
    bool CmOk() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    virtual void CmRestoreDefaults();

    // The channel entry for a count: 1 "Mono", 6 "5.1", 8 "7.1", anything else "Stereo".
    static const char* ChannelEntry(int channels);

    LRawSettings* pSettings;
    const char* szSection;
    const char* szCaption = "Raw Encoder Options";
};

class LVoxSettingsDialog : public LRawSettingsDialog {
public:
    LVoxSettingsDialog(LRawSettings& settings, const char* section) : LRawSettingsDialog(settings, section)
    {
        szCaption = "Vox Encoder Options";
    }
    void InitDialog() override;
    void CmRestoreDefaults() override;
};

// The layout the encoder option dialogs share: inside margins of twice the base width unit and 0.94
// line heights, one row per label and list (side by side, stacked below the threshold) with a
// standard gap after each, then the Restore Defaults button in the standard button row.
void LEncoderDialogLayout(LDialog& dialog, const int (*rows)[2], int count, double threshold, int restoreId);

// The dispatcher's raw and VOX options dialog (installed by the GUI form of the dispatcher).
bool LRawSettingsDialogRun(void* parentView, LRawSettings& settings, bool vox);
