// The "Background Noise" dialog: the sound file the engine loops under the voice and its level in
// decibels, stored in the settings section "BackgroundNoise". The owner restarts the engine after
// OK so that the new file or level takes effect. Main thread only.
#pragma once

#include <llib/core/lfile.h>
#include <llib/ui/dialogs/ldialog.h>

constexpr const char* kVBackgroundSection = "BackgroundNoise";
constexpr const char* kVBackgroundFileKey = "BackgroundNoiseFile";
constexpr const char* kVBackgroundVolumeKey = "BackgroundNoiseVolume";

class LBackgroundNoiseSetupDlg : public LDialog {
public:
    enum : int { kIdLabel = 104, kIdFile = 105, kIdBrowse = 106, kIdLevel = 107 };

    // The dialog's description (640 x 131).
    static const LDialogGenData& Description();
    // Runs the dialog over the parent view; true when it was closed with OK.
    bool Open(NSViewHandle parent) { return LDialog::Open(parent, Description()); }

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;

    // The file chooser of "Browse...": true and the path set when a file was chosen. A test may
    // put its own in place.
    static bool (*pBrowse)(NSViewHandle view, LFilePath& path);
};
