// The preview-file player.
#include "previewfileplayer.h"

#include "mainwindow/maindialog.h"
#include "engine/soundengine.h"
#include "voices/voice.h"
#include "mainwindow/voicepanel.h"

#include <llib/audiofile/lgensource.h>
#include <llib/core/lprocess.h>
#include <llib/sound/lconvertchannels.h>
#include <llib/sound/lwavefile.h>
#include <llib/ui/window/lmacwindow.h>

#include <cstring>
#include <strings.h>

namespace {
int Px(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

// Looks only at what follows the last dot, in any letter case: "song.MID" counts, "take.mid.wav"
// does not. A null path or one without a dot gives false.
bool LPlayerVoiceSourceInfo::IsMidiPath(const char* p) {
    const char* dot = p ? std::strrchr(p, '.') : nullptr;
    return dot && (strcasecmp(dot, ".mid") == 0 || strcasecmp(dot, ".midi") == 0);
}

// Opens the input, reduces its channels if needed, then wraps it in the effect chain. Without a
// voice it returns before Close, so out keeps what it had; a file that cannot be opened leaves out
// closed.
void LPlayerVoiceSourceInfo::OpenSource(LSoundSource& out) {
    if (!pVoice) return;
    out.Close();
    if (bUseStoredSource) {
        out = storedSource;
    } else {
        // WAV files first, then any sound file through the dispatcher (quietly: a file that does
        // not open plays nothing, as the player shows).
        out = LWaveFile::OpenSource(path);
        if (!out.IsOK()) {
            LProcessInterfaceVoid none;
            LGenSourceOpenInterfaceProcess work(none);
            LSoundSource any;
            ProcessGenSourceOpenSource(any, path, work, true, "");
            out = any;
        }
        if (!out.IsOK()) {
            out.Close();
            return;
        }
    }
    // Without an engine the plain source is played, with no effects.
    if (!pEngine) return;
    // The voice pitch shifter takes at most two channels.
    if (pEngine->DoesChainContainVoicePitchShifter() && out.IsOK() && out->GetChannels() >= 3) {
        // A six-channel file becomes mono here, while stereo passes unchanged. The result goes
        // through a local because out is still the converter's input.
        LSoundSource mono = LSPConvChannels(1).OpenSource(out);
        out = mono;
    }
    LSoundSource chain = pEngine->BuildEffectChainPreviewFile(out);
    out = chain;
}

// The voice message is registered before anything else, and the file is set up before CmPlay
// starts it. The layout comes last, when the three added buttons exist.
void LPlayDlgPreviewFile::InitDialog() {
    HandleInterWinMessage(*this, kMsgVoiceChanged);
    LPlayerBaseDlg::InitDialog();
    UpdateTrackTips();
    InitFile();
    StartWaveScan();
    CmPlay();
    AddButton(kIdSaveAs, "Save As");
    AddButton(kIdClose, "Close");
    AddButton(kIdChangeVoice, "Change Voice");
    ResizableHandlerSet(nullptr);
    LayoutControls();
}

bool LPlayDlgPreviewFile::LayoutControls(int w, int h) {
    const float ux = fCharWidthPixels, uy = fCharHeightPixels;
    const int s = Px(0.3 * uy), bh = Px(2 * uy), bw = Px(15 * ux), gap = Px(0.5 * ux);
    // The player gets the height less a strip for the buttons. With a cell height of 16, s is 5
    // and bh is 32, so the player loses 42 pixels and the buttons have 5 above and below.
    LPlayDlg::LayoutControls(w, h - 2 * s - bh);
    const int y = h - s - bh;
    MoveControlPixels(kIdClose, w - (bw + gap), y, bw, bh);
    MoveControlPixels(kIdSaveAs, w - 2 * (bw + gap), y, bw, bh);
    MoveControlPixels(kIdChangeVoice, gap, y, bw, bh);
    return true;
}

void LPlayDlgPreviewFile::Command(int id, int notifyCode) {
    switch (id) {
        case kIdClose: Close(kCmdCancel); return;
        // Save As closes with the OK code and Close with the cancel code, which is how the two are
        // told apart.
        case kIdSaveAs: Close(kCmdOk); return;
        case kIdChangeVoice:
            if (pMain) {
                VVoicePanel<LDialog> picker(&pMain->data, false);
                picker.OpenBlankNonResizable(hWnd, 300, 300);
            }
            return;
        default: LPlayDlg::Command(id, notifyCode);
    }
}

void LPlayDlgPreviewFile::CmHelp() { LOpenHelpPage(hWnd, "processing"); }

void LPlayDlgPreviewFile::EvInterWinMessage(int message, long a, long b) {
    if (message != kMsgVoiceChanged) {
        LPlayDlg::EvInterWinMessage(message, a, b);
        return;
    }
    // Passed up first, so that ResetVoice asks for the selected voice after the parent has had the
    // change.
    LCocoaWindow::SendInterWinMessage(GetParentHandle(hWnd), message, a, b);
    ResetVoice();
}

void LPlayDlgPreviewFile::ResetVoice() {
    VVoice* voice = pMain ? pMain->SelectedVoice() : nullptr;
    // With no main window or no selected voice, the current voice stays.
    if (voice) SetVoice(voice);
}

// A stopped player only gets a new source. A running one is stopped, reopened and resumed at the
// same position, so the new voice is heard from where the old one left off.
void LPlayDlgPreviewFile::SetVoice(VVoice* voice) {
    voiceInfo.pVoice = voice;
    if (!player.IsStarted()) {
        info.OpenSource(playSource);
        return;
    }
    const LSoundTime at = currentTime;
    // Must be set before Stop, so that this stop is not taken for the end of playback.
    bIgnoreNextStop = true;
    player.Stop();
    info.OpenSource(playSource);
    currentTime = at;
    CmPlay();
}

bool LOpenPreviewFileDialog(NSViewHandle parent, LPlayerVoiceSourceInfo& info, MainDialog* main) {
    const float line = main ? main->fCharHeightPixels : 17.0f;
    // With the fallback line height of 17, c is 5, which makes the first height 20 without the
    // waveform and 35 with it.
    const int c = static_cast<int>(0.3 * line + 0.5);
    int result = LPlayDlg::kResultClosed;
    LPlayDlgPreviewFile dialog(info, main, &result);
    if (info.flags & kPlayerNoWaveform)
        return dialog.Open(parent, "PreviewFileDlgNowave", 80, c + 15, 60, c + 15);
    return dialog.Open(parent, "PreviewFileDlg", 80, c + 30, 60, c + 20);
}
