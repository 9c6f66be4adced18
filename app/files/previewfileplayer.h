// "Preview a file": a modal play dialog that plays an audio file through the selected voice (the
// engine's file-preview chain) before it is converted, with "Change Voice", "Save As" and "Close"
// below the player. Changing the voice while playing continues from the same position.
#pragma once

#include <llib/core/lfile.h>
#include <llib/ui/sound/lplayerdlg.h>

class MainDialog;
class VSoundEngine;
class VVoice;

// Opens the file through the engine's file-preview chain for the player.
class LPlayerVoiceSourceInfo : public LPlayerBaseInfo {
public:
    // Nothing while there is no voice; otherwise `out` is closed and reopened.
    void OpenSource(LSoundSource& out) override;
    // MIDI files (".mid", ".midi", any case) are played from the stored source, never reopened.
    static bool IsMidiPath(const char* path);

    VVoice* pVoice = nullptr;
    LSoundSource storedSource;
    VSoundEngine* pEngine = nullptr;
    LFilePath path = {};  // whole: it is reopened on every voice change
    bool bUseStoredSource = false;
};

class LPlayDlgPreviewFile : public LPlayDlg {
public:
    enum : int { kIdSaveAs = 140, kIdClose = 141, kIdChangeVoice = 142 };
    enum : int { kMsgVoiceChanged = 6 };

    LPlayDlgPreviewFile(LPlayerVoiceSourceInfo& info, MainDialog* main, int* result)
        : LPlayDlg(info, result), pMain(main), voiceInfo(info) {}

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    bool LayoutControls(int w, int h) override;
    using LPlayDlg::LayoutControls;
    void EvInterWinMessage(int message, long a, long b) override;
    // Takes the main window's selected voice (nothing without one).
    void ResetVoice();
    // Plays on with another voice: reopened, from the same position when it was playing.
    void SetVoice(VVoice* voice);

    MainDialog* pMain;
    LPlayerVoiceSourceInfo& voiceInfo;
};

// Runs the preview player modally; true when it closed with "Save As".
bool LOpenPreviewFileDialog(NSViewHandle parent, LPlayerVoiceSourceInfo& info, MainDialog* main);
