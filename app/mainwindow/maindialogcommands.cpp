// The main dialog's commands: the dispatch of menu, toolbar, key and info-bar ids, the settings
// sheet, the log toggle, device changes, and the engine toggles with preview and record.
#include "maindialog.h"

#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/system/lrunprogram.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/menus/lsharelinkbar.h>
#include <llib/vdevice/lvadinstaller.h>

#include <algorithm>
#include <cstring>

#include "backgroundsetup.h"
#include "effectchainglue.h"
#include "files/findnplaydlg.h"
#include "maker/makerrelatedwindow.h"
#include "maker/makersuitewindow.h"
#include "maker/makerversioncheck.h"
#include "files/processfile.h"
#include "speech/ttsdlg.h"
#include "maker/makerpush.h"

namespace {

// Section of the stored settings that holds both "LiveMode" and "Preview".
constexpr const char* kAudio = "Audio";

}  // namespace

// An id is offered to the push client first, then to the table, and last to the share links, the
// help links and the base window. Cases that break reach the effect-chain update at the end; those
// that return skip it.
void MainDialog::Command(int id, int notifyCode)
{
    // The push client exists only after PushNotificationsStart, hence the null test.
    if (push && push->Command(id, notifyCode)) return;
    switch (id) {
    case kCmdCancel:
        // Escape and the close box: the unsaved voices are asked about once, inside the quit. The
        // window base would ask once for the close and again inside the quit, so a voice answered
        // "No" came up a second time. The effect-chain window goes first.
        VEffectChainWindowClose();
        CmExit();
        // Returns rather than breaks: after the exit there is no selection for the effect-chain
        // window to follow.
        return;
    case kCmSave: CmSaveFile(); break;
    case kCmVoiceNew: CmVoiceNew(); break;
    case kCmSettings: CmSettings(0); break;
    case kCmMute: CmMuteToggle(); break;
    case kCmPreview: CmPreviewToggle(); break;
    case kCmBypass: CmBypassToggle(); break;
    case kCmVoiceEdit:
        if (VVoice* v = SelectedVoice())
            VEffectChainWindowOpen(*this, v);
        else
            CmVoiceEdit();
        break;
    case kCmVoiceDelete: CmVoiceDelete(); break;
    case kCmVoiceRename: CmVoiceRename(); break;
    case kCmSaveAll:
        // A failure is logged but does not stop the refresh below, since other voices may have
        // been saved.
        if (!data.SaveVoices()) LOGERROR("Some voices could not be saved; they keep their changes.");
        VoiceTreeUpdate();
        EnableControls();
        break;
    case kCmSaveAsNew: CmSaveAsNew(); break;
    case kCmCategoryNew: CmCategoryNew(); break;
    case kCmCategoryDelete: CmCategoryDelete(); break;
    case kCmCategoryRename: CmCategoryRename(); break;
    case kCmExportVoice: CmExportVoice(); break;
    case kCmImportVoice: CmImportVoice(); break;
    case kCmLogToggle: CmLogWindowToggle(); break;
    case kCmBackground: CmBGSoundToggle(); break;
    case kCmBackgroundSetup: CmBGSoundSet(); break;
    case kCmHotkey: CmSettings(1); break;
    case kCmReduceNoise: CmReduceNoiseToggle(); break;
    case kCmRecord: CmRecord(); break;
    case kCmHelp: CmHelp(); break;
    case kCmMoreInfo: LOpenHelpPage(GetHandle(), "troubleshooting"); break;
    case kCmAudioDeviceAdded: EvAudioDeviceAddedOrRemoved(); break;
    case kCmAudioDeviceRemoved:
        // The question comes first, so the user can choose another device before the preview is
        // reset. The reset follows whatever the answer, and also when no question is asked.
        EvAudioDeviceRemoved();
        EvAudioDeviceAddedOrRemoved();
        break;
    case kCmLaunchEditor:
    case kCmLaunchMultitrack:
    case kCmLaunchRecorder:
    case kCmLaunchStreaming: CmLaunchRelated(id); break;
    case kCmDevicesChanged: break;  // the device names follow in EvDevicesAdded and EvDevicesRemoved
    case kCmProcessFile: VProcessFileCommands(*this).CmConvertFile(); break;
    case kCmPreviewFile: VProcessFileCommands(*this).CmConvertPreview(); break;
    case kCmOpenConvertedFile: VProcessFileCommands(*this).CmOpenConvertedFile(); break;
    case kCmOpenConvertedFolder: VProcessFileCommands(*this).CmOpenConvertedFolder(); break;
    case kCmRecordings: VOpenFindNPlay(GetHandle()); break;
    case kVCmSuite: VSuiteLaunch(this, kLSuiteDefaultTab); break;
    case kVCmInstallRelated: VRelatedOpenInstallRelatedProgramsDialog(this); break;
    case kVCmCheckForNewVersion: VMakerCheckForVersionUpdate(*this); break;
    case kCmSynthesize: {
        // Live preview would talk over the speech: off while the window is open, back on after.
        const bool preview = engine.bPreview;
        if (preview) CmPreviewToggle();
        VOpenTextToSpeech(*this);
        // CmPreviewToggle flips the state, so it is called only if the preview is still off;
        // otherwise it would stop a preview that is already running. If mute refused the first
        // toggle, bPreview is still true and this one is skipped too.
        if (preview && !engine.bPreview) CmPreviewToggle();
        break;
    }
    default:
        // The toolbar's share-link buttons carry their own commands; the base owns no toolbar.
        if (LToolBarShareLinkBarOrButton::HandleCommand(toolBar, id)) break;
        if (helpLinks._HandleCommand(id)) break;
        MainDialogWindow::Command(id, notifyCode);
        break;
    }
    // An open effect-chain window follows the voice the command left selected.
    VEffectChainWindowFollowSelection(*this);
}

void MainDialog::CmLaunchRelated(int id)
{
    static const char* const kPrograms[] = {"Undalo", "Brantel", "Fennick", "Quissel"};
    // The id is used as an offset into the table, so the four launch ids must be consecutive and
    // in table order: kCmLaunchEditor + 2 gives "Fennick". There is no range check, so a new id
    // needs both a case in Command and an entry here.
    const char* program = kPrograms[id - kCmLaunchEditor];
    const std::string title = std::string("Run ") + program;
    // The editor has its own launch call; the other three share the general one, with a title such
    // as "Run Brantel".
    if (id == kCmLaunchEditor) {
        LLaunchUndaloRestore(GetHandle());
        return;
    }
    LLaunchApplicationUnderDialog(GetHandle(), title.c_str(), LLaunchApplication{false, program, "", "co"});
}

void MainDialog::CmSettings(unsigned long page)
{
    // Hot keys are off while the sheet is open and come back on both outcomes, so an early return
    // added between the two calls would leave them off.
    HotKeysStop();
    if (RunSettingsSheet(page)) {
        const bool loaded = LVADIsLoaded();
        // Only a running engine is restarted, to take up the accepted settings; a stopped one
        // stays stopped. If the virtual device is not loaded, Start is not tried and
        // bEngineRunning becomes false.
        if (bEngineRunning) {
            engine.Stop();
            bEngineRunning = loaded && engine.Start(VSoundEngine::kDefaultRate, VSoundEngine::kDefaultChannels);
        }
    }
    HotKeysStart();
}

void MainDialog::CmLogWindowToggle()
{
    const bool wasShown = bLogShown;
    bLogShown = !bLogShown;
    // The menu text names the next action, not the present state: hiding a shown log changes it to
    // "Show Log Window".
    SetMenuItemText(kCmLogToggle, wasShown ? "Show Log Window" : "Hide Log Window");
    // Nothing above touches the log control itself; the new layout is what applies the flag.
    Relayout();
}

bool MainDialog::ReadLiveMode() const
{
    char value[32] = {};
    LUserSettingGetString(kAudio, "LiveMode", "", value);
    // An unset value falls back to the default. Otherwise anything but exactly "0" means live mode
    // is on.
    if (!value[0]) return bLiveModeDefault;
    return std::strcmp(value, "0") != 0;
}

void MainDialog::EvAudioDeviceAddedOrRemoved()
{
    // Unlike CmPreviewToggle, this leaves the stored "Preview" setting alone: a device change
    // stops the preview without recording that as the user's choice.
    engine.bPreview = false;
    engine.bLivePreview = ReadLiveMode();
    engine.PreviewStop();
    SetToolBarItemCheck(kCmPreview, false);
    CheckMenuItem(kCmPreview, false);
}

void MainDialog::EvAudioDeviceRemoved()
{
    if (!SplitTest("WPHd")) return;
    if (AskYesNo("A device has either stopped responding or has been disconnected. Do you like to switch recording or playback device?",
                 "Audio device disconnected", "Switch Device", "No"))
        CmSettings(0);
}

// ---------------------------------------------------------------------------------------------------
// Engine toggles. Mute overrides everything; bypass overrides the extras. A refused command
// explains itself only when its toolbar button is disabled (it came from the menu or a key).

bool MainDialog::RefusedByMute(const char* tip)
{
    // True means the tip has been requested and the caller must return before changing anything.
    // Callers test mute before bypass, so with both on, the mute tip is the one given.
    if (!engine.bMute) return false;
    BubbleTipRunOnMuteTabToolBarItem(tip);
    return true;
}

bool MainDialog::RefusedByBypass(const char* tip)
{
    if (!engine.bBypass) return false;
    BubbleTipRunOnBypassTabToolBarItem(tip);
    return true;
}

void MainDialog::SetCheck(int id, bool check)
{
    // The toolbar button and the menu item hold separate check marks, so both are set together.
    SetToolBarItemCheck(id, check);
    CheckMenuItem(id, check);
}

void MainDialog::CmMuteToggle()
{
    // The flag changes before the restart so that the engine starts again with the new value.
    // There is no refusal test here, because this command is also the way out of mute.
    engine.bMute = !engine.bMute;
    RestartEngine();
    SetCheck(kCmMute, engine.bMute);
    EnableControls();
}

void MainDialog::CmBypassToggle()
{
    if (RefusedByMute("Unmute to bypass effects")) return;
    engine.bBypass = !engine.bBypass;
    RestartEngine();
    SetCheck(kCmBypass, engine.bBypass);
    EnableControls();
}

void MainDialog::CmReduceNoiseToggle()
{
    if (RefusedByMute("Unmute to reduce background noise")) return;
    if (RefusedByBypass("Turn off bypass to reduce background noise")) return;
    // The dialog runs only when turning the reduction on; turning it off goes straight through. On
    // cancel, the flag and the menu check have not changed, so only the toolbar button is put
    // back.
    if (!engine.bNoiseReduction && !VRunNoiseGateDialog(*this)) {
        SetToolBarItemCheck(kCmReduceNoise, false);
        return;
    }
    engine.bNoiseReduction = !engine.bNoiseReduction;
    RestartEngine();
    SetCheck(kCmReduceNoise, engine.bNoiseReduction);
}

void MainDialog::CmBGSoundToggle()
{
    if (RefusedByMute("Unmute to toggle background noise")) return;
    if (RefusedByBypass("Turn off bypass to toggle background noise")) return;
    if (!engine.bBackgroundNoise) {
        LStringLongTemplate<char> file;  // whole: a path cut short names another file
        LUserSettingGetString("BackgroundNoise", "BackgroundNoiseFile", "", file);
        // Setup runs when no file is stored or the stored one no longer exists. With a usable file
        // the sound turns on without a dialog.
        if ((!file.c_str()[0] || !LFile::TestFileExists(file.c_str())) && !RunBackgroundSetup()) {
            SetToolBarItemCheck(kCmBackground, false);
            return;
        }
    } else {
        // Turning the sound off drops the saved position, so a later start does not resume from
        // it.
        engine.nBackgroundResumeMs = 0;
    }
    engine.bBackgroundNoise = !engine.bBackgroundNoise;
    RestartEngine();
    SetCheck(kCmBackground, engine.bBackgroundNoise);
}

bool MainDialog::RunBackgroundSetup()
{
    LBackgroundNoiseSetupDlg dialog;
    return dialog.Open(GetHandle());
}

void MainDialog::CmBGSoundSet()
{
    if (RefusedByMute("Unmute to set background noise")) return;
    if (RefusedByBypass("Turn off bypass to set background noise")) return;
    LStringLongTemplate<char> before;  // whole, so two long paths that differ late still differ
    if (engine.bBackgroundNoise) LUserSettingGetString("BackgroundNoise", "BackgroundNoiseFile", "", before);
    if (!RunBackgroundSetup()) return;
    if (engine.bBackgroundNoise) {
        LStringLongTemplate<char> after;
        LUserSettingGetString("BackgroundNoise", "BackgroundNoiseFile", "", after);
        // If the same file was chosen again, the sound carries on where it was. The position is
        // added to the earlier offset: 4000 ms plus 1500 ms gives 5500. It must be read before
        // RestartEngine, while the current process thread still holds it.
        if (std::strcmp(before.c_str(), after.c_str()) == 0 && engine.IsStarted()) {
            engine.nBackgroundResumeMs += engine.GetProcessThread().GetSourcePosition().ms;
            engine.bBackgroundResume = true;
        }
    }
    RestartEngine();
}

void MainDialog::CmPreviewToggle()
{
    if (RefusedByMute("Unmute to toggle preview")) return;
    VVoice* v = SelectedVoice();
    if (!v) {
        BubbleTipRunOnVoicePanel("Select a voice to use in the preview", "Preview");
        return;
    }
    engine.pCurrentVoice = v;
    // The old state is kept because bPreview is overwritten before the branches below need it.
    // Live mode is read afresh, which also replaces a value forced by CmRecord or EvPreviewRecord.
    const bool was = engine.bPreview;
    const bool live = ReadLiveMode();
    LUserSettingSetString(kAudio, "Preview", was ? "0" : "1");
    engine.bPreview = !was;
    engine.bLivePreview = live;
    if (was)
        engine.PreviewStop();
    else if (live)
        engine.PreviewStartLive();
    else
        engine.PreviewStartSpeakListen();
    SetCheck(kCmPreview, !was);
    // Speak-and-listen preview lasts as long as its dialog, so the check set above is cleared once
    // the dialog returns. Live preview has no dialog and stays checked until toggled again.
    if (!was && !live) {
        RunPreviewDialog(false);
        SetCheck(kCmPreview, false);
    }
    if (was && !live) engine.nBackgroundResumeMs = 0;
    DetailRelayout();
}

void MainDialog::CmRecord()
{
    if (RefusedByMute("Unmute to record")) return;
    VVoice* v = SelectedVoice();
    if (!v) {
        BubbleTipRunOnVoicePanel("Select a voice to use while recording", "Record");
        return;
    }
    engine.pCurrentVoice = v;
    SetCheck(kCmPreview, false);
    // Recording borrows the preview dialog: bRecordMode is set around it, and any running preview
    // is stopped before it opens. bLivePreview is forced on whatever the setting says, and stays
    // so until a later handler reads the setting again.
    engine.bRecordMode = true;
    engine.bPreview = false;
    engine.bLivePreview = true;
    engine.PreviewStop();
    RunPreviewDialog(true);
    engine.bRecordMode = false;
}

// ---------------------------------------------------------------------------------------------------
// The preview dialog's messages.

void MainDialog::EvPreviewStop()
{
    engine.bPreview = false;
    // Takes live mode from the settings again, since recording may have forced it either way.
    engine.bLivePreview = ReadLiveMode();
    engine.PreviewStop();
}

void MainDialog::EvPreviewPlay()
{
    // Without a recording the tip explains what to do, but playing is still tried; when that
    // fails, the dialog goes back to idle.
    if (!engine.GetPreviewFilePath()[0])
        PreviewDialogTip("Click the Record button to start a recording with the selected effect. Click Stop to end the recording and Listen to hear the recording.");
    if (!engine.PreviewPlay()) PreviewDialogIdle();
}

void MainDialog::EvPreviewRecord(bool record)
{
    if (record) {
        // Recording uses speak-and-listen even if the user's setting is live mode.
        engine.bPreview = true;
        engine.bLivePreview = false;
        engine.PreviewStartSpeakListen();
        char first[16] = {};
        LUserSettingGetString("Settings", "First time record", "", first);
        // A missing setting reads as empty, which differs from "0", so the offer appears on the
        // first recording. Its first button sends kCmLaunchEditor, the same id as the menu
        // command.
        if (std::strcmp(first, "0") != 0) {
            ShowInfoBar("For a full-featured audio editor", "Try Undalo Sound Editing Software Now", kCmLaunchEditor,
                        "No Thanks", 0);
            // Written as soon as the bar is requested, not when it is answered, so an ignored
            // offer does not come back.
            LUserSettingSetString("Settings", "First time record", "0");
        }
        return;
    }
    // Without record, the preview starts again in whichever mode the setting selects.
    engine.bPreview = true;
    engine.bLivePreview = ReadLiveMode();
    if (engine.bLivePreview)
        engine.PreviewStartLive();
    else
        engine.PreviewStartSpeakListen();
}
