// The text-to-speech window's two small dialogs: "Voice Pronunciation" (the speech voice and an
// example sentence spoken) and "Synthesize Options" (prompt for a format at each save, or use the
// stored MP3 or WAV format), and the settings they share with the window.
#pragma once

#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/window/ltimer.h>

#include <functional>
#include <string>

#include "ttswaverecord.h"

// Settings of section "Settings" the dialogs and the window share.
int VTTSSettingInt(const char* key, int fallback);
// A flag stored as a text: set and not "0".
bool VTTSSettingFlag(const char* key);

class VVoiceCharacteristicsDlg : public LDialog, public LTimerHandlerBase {
public:
    enum : int {
        kIdGroup = 102,
        kIdVoices = 104,
        kIdEngineLabel = 106,
        kIdEngine = 107,
        kIdGlobal = 108,
        kIdExampleLabel = 109,
        kIdExample = 110,
        kIdSpeak = 112,
        kIdLine = 9501,
    };
    explicit VVoiceCharacteristicsDlg(int voice) : voiceIndex(voice) {}
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;
    void EvTimer(int id) override;

    int voiceIndex;
    bool speaking = false;
    // Replaces the play dialog when set (tests): receives the spoken file's path.
    std::function<void(const std::string& path)> play;
    std::string lastTip;  // the last bubble tip's text
};

class VTTSOptionDlg : public LDialog {
public:
    enum : int {
        kIdGroup = 102,
        kIdPrompt = 103,
        kIdUseDefault = 104,
        kIdFormat = 105,
        kIdFormatLabel = 106,
        kIdFormatSettings = 107,
        kIdPronunciation = 108,
        kIdLine = 9501,
    };
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;
};
