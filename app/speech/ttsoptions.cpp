// The text-to-speech window's two dialogs and their settings (see the header).
#include "ttsoptions.h"

#include <llib/audiofile/lmp3encode.h>
#include <llib/audiofile/ltts.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/sound/lmp3encodedlg.h>
#include <llib/ui/sound/lplayerdlg.h>
#include <llib/ui/sound/lwaveencodedlg.h>

#include <cstdio>
#include <cstring>

namespace {

// Section of the user settings that both dialogs read from and write to; a different name here
// would cut them off from values already saved.
constexpr const char* kSettings = "Settings";

}  // namespace

int VTTSSettingInt(const char* key, int fallback) { return LUserSettingGet<int>(kSettings, key, fallback); }

// Reads the setting as text, so a missing or empty value counts as off, and so does exactly "0".
// Any other text is on: "1" gives true, and so would "00", because the comparison is with the
// string and not with a number.
bool VTTSSettingFlag(const char* key)
{
    char value[32] = {};
    LUserSettingGetString(kSettings, key, "", value);
    return value[0] && std::strcmp(value, "0") != 0;
}

// ---------------------------------------------------------------------------------------------
// Voice Pronunciation

namespace {

// Lays the controls out relative to x and y, so the same block can be placed at an offset. With
// withButtons false the row from y + 273 down, Speak included, is left out.
void GenerateCharacteristics(LDialog& d, int x, int y, bool withButtons)
{
    LStaticFlags plain;
    d.AddGroup(VVoiceCharacteristicsDlg::kIdGroup, "Voice Selection", x + 18, y + 14, 444, 86);
    d.AddPullDownList(VVoiceCharacteristicsDlg::kIdVoices, x + 30, y + 40, 418, 21);
    d.AddStatic(VVoiceCharacteristicsDlg::kIdEngineLabel, "Engine:", plain, x + 30, y + 70, 80, 21);
    d.AddStatic(VVoiceCharacteristicsDlg::kIdEngine, "", plain, x + 116, y + 70, 332, 21);
    d.AddCheckBox(VVoiceCharacteristicsDlg::kIdGlobal, "Globally alter voice recitation", x + 18, y + 110, 444, 21);
    d.AddStatic(VVoiceCharacteristicsDlg::kIdExampleLabel, "Example Text:", plain, x + 38, y + 136, 424, 21);
    LEditFlags edit;
    d.AddEdit(VVoiceCharacteristicsDlg::kIdExample, edit, x + 38, y + 162, 424, 85);
    d.AddHLine(VVoiceCharacteristicsDlg::kIdLine, x + 18, y + 257, 444);
    if (withButtons) {
        d.AddHelp(x + 18, y + 273);
        d.AddPushButton(VVoiceCharacteristicsDlg::kIdSpeak, "Speak", x + 52, y + 273, 193, 21);
        d.AddCancel(x + 259, y + 273, 96);
        d.AddOk(x + 369, y + 273, 96);
    }
}

// Follows the same offset scheme as GenerateCharacteristics; here withButtons governs only Help,
// Cancel and OK, and the pronunciation button is added either way.
void GenerateOptions(LDialog& d, int x, int y, bool withButtons)
{
    LStaticFlags plain;
    d.AddGroup(VTTSOptionDlg::kIdGroup, "Save Speech Settings", x + 18, y + 14, 444, 144);
    d.AddRadioButton(VTTSOptionDlg::kIdPrompt, "Prompt for format settings", x + 30, y + 40, 418, 21);
    d.AddRadioButton(VTTSOptionDlg::kIdUseDefault, "Use these default format settings ", x + 30, y + 66, 418, 21);
    d.AddPullDownList(VTTSOptionDlg::kIdFormat, x + 240, y + 92, 208, 21);
    d.AddStatic(VTTSOptionDlg::kIdFormatLabel, "Choose Format:", plain, x + 30, y + 94, 209, 21);
    d.AddPushButton(VTTSOptionDlg::kIdFormatSettings, "Format Settings...", x + 30, y + 122, 418, 21);
    d.AddPushButton(VTTSOptionDlg::kIdPronunciation, "Change Voice Pronunciation", x + 18, y + 168, 444, 21);
    d.AddHLine(VTTSOptionDlg::kIdLine, x + 18, y + 200, 444);
    if (withButtons) {
        d.AddHelp(x + 18, y + 216);
        d.AddCancel(x + 248, y + 216, 100);
        d.AddOk(x + 362, y + 216, 100);
    }
}

}  // namespace

bool VVoiceCharacteristicsDlg::Open(NSViewHandle parent)
{
    // The height of 310 is the button row's top at 273, plus 21 for the buttons and 16 below them.
    // InitDialog passes the same sum to the layout call, so moving the row means changing both.
    return LDialog::Open(parent, LDialogGenData("Voice Pronunciation", 480, 310, GenerateCharacteristics, false));
}

void VVoiceCharacteristicsDlg::InitDialog()
{
    LDialog::InitDialog();
    SetCheck(kIdGlobal, VTTSSettingFlag("GlobalCharacteristics"));
    SetText(kIdExample, "This is a test of Quelor voice recitation");
    char name[260];
    // Names go in by speaker number, so a row's position is the voice number that EvTimer
    // synthesizes with and CmOk stores. Sorting or skipping entries would break that match.
    for (int i = 0; i < TTSGetNumSpeakers(); ++i) {
        TTSGetDictSpeakerName(i, name);
        PDLAddString(kIdVoices, name);
    }
    // Must follow the filling loop, as the check uses the list's count. With three voices, 0 to 2
    // are accepted; a saved index of 3, left from a time with more voices, selects nothing here.
    if (voiceIndex >= 0 && voiceIndex < PDLGetCount(kIdVoices)) PDLSetCurSel(kIdVoices, voiceIndex);
    LayoutOkCancelHelpSpecial(kIdSpeak, 0, 0, 480, 273 + 21 + 16);
    EnableControls();
}

// Derives the control states from the check box and the speaking flag, so it has to be called
// after either changes. While speaking, the example text is locked but the button stays enabled,
// now labelled "Stop".
void VVoiceCharacteristicsDlg::EnableControls()
{
    const bool global = GetCheck(kIdGlobal);
    EnableControl(kIdSpeak, global);
    EnableControl(kIdExampleLabel, global && !speaking);
    EnableControl(kIdExample, global && !speaking);
    SetButtonText(kIdSpeak, speaking ? "Stop" : "Speak");
}

void VVoiceCharacteristicsDlg::Command(int id, int notifyCode)
{
    switch (id) {
    case kIdSpeak:
        speaking = !speaking;
        // Synthesis is left to EvTimer, so this command can update the button and return before
        // the modal progress dialog opens.
        if (speaking) TimerSet(1, 10);
        EnableControls();
        return;
    case kIdGlobal: EnableControls(); return;
    default: LDialog::Command(id, notifyCode); return;
    }
}

// Does the speaking that the Speak button asked for: takes the example text, synthesizes it to a
// WAV file under a progress dialog, then plays that file.
void VVoiceCharacteristicsDlg::EvTimer(int id)
{
    // Cleared before any dialog opens, so one click leads to one synthesis and not to a repeat on
    // the next tick.
    TimerReset(id);
    if (id != 1) return;
    LStringLongTemplate<char> text;
    GetText(kIdExample, text);
    if (text.IsEmpty()) {
        lastTip = "There is no text to read back.";
        BubbleTipShow(bubbleTip, kIdExample, lastTip.c_str(), 0, "No Text");
        return;
    }
    char folder[kLFilePathSize] = {};
    LFile::GetUserDataFolder(folder);
    char path[kLFilePathSize] = {};
    // The name is fixed, so each run uses the same file again and samples don't pile up in the
    // folder.
    snprintf(path, sizeof path, "%s/speech.wav", folder);
    LTTS job;
    // The job holds bare pointers into text and path; both locals must stay alive and unchanged
    // until the progress dialog has finished.
    job.text = text.c_str();
    job.szPath = path;
    job.nVoice = PDLGetCurSel(kIdVoices);
    LProcessDialog<LTTS> progress("Synthesize Voice", &job);
    progress.Open(GetHandle());
    // A stopped or failed synthesis ends here, so an incomplete file or one from an earlier run is
    // not played.
    if (progress.result != LProcessResultDone) return;
    // When set, play receives the path and takes the place of the player dialog.
    if (play) {
        play(path);
        return;
    }
    LPlayerInfoWav info;
    snprintf(info.path, sizeof info.path, "%s", path);
    if (LOpenPlayDialog(GetHandle(), info) < 0)
        LAlert(GetHandle(), "Please check that you have selected the correct sound device.", "Cannot Play").Run();
}

// The check box is stored as "1" or "0", the form VTTSSettingFlag reads back, and the voice as its
// row number, which VTTSOptionDlg passes in when it next opens this dialog.
bool VVoiceCharacteristicsDlg::CmOk()
{
    LUserSettingSetString(kSettings, "GlobalCharacteristics", GetCheck(kIdGlobal) ? "1" : "0");
    LUserSettingSetString(kSettings, "VoiceIndex", std::to_string(PDLGetCurSel(kIdVoices)).c_str());
    return true;
}

void VVoiceCharacteristicsDlg::CmHelp() { LOpenHelpPage(GetHandle(), "vvoicecharacteristicsdlg"); }

bool VTTSOptionDlg::Open(NSViewHandle parent)
{
    return LDialog::Open(parent, LDialogGenData("Synthesize Options", 480, 253, GenerateOptions, false));
}

void VTTSOptionDlg::InitDialog()
{
    LDialog::InitDialog();
    const bool useDefault = VTTSSettingFlag("SaveDefaultFormat");
    SetRadioCheck(kIdUseDefault, useDefault);
    SetRadioCheck(kIdPrompt, !useDefault);
    // The order fixes the meaning of SaveFormat: row 0 is MP3 and row 1 is WAV.
    PDLAddString(kIdFormat, "MP3");
    PDLAddString(kIdFormat, "WAV");
    const int format = VTTSSettingInt("SaveFormat", 0);
    // Only 1 selects WAV; any other stored number, such as 7, falls back to MP3.
    PDLSetCurSel(kIdFormat, format == 1 ? 1 : 0);
    EnableControls();
}

// The format list and its settings button matter only when the default format is in use, so
// prompting disables both.
void VTTSOptionDlg::EnableControls()
{
    const bool useDefault = GetRadioCheck(kIdUseDefault);
    EnableControl(kIdFormat, useDefault);
    EnableControl(kIdFormatSettings, useDefault);
}

void VTTSOptionDlg::Command(int id, int notifyCode)
{
    switch (id) {
    case kIdPrompt:
    case kIdUseDefault:
        // Both buttons are set from the clicked id, which keeps exactly one of them checked.
        SetRadioCheck(kIdPrompt, id == kIdPrompt);
        SetRadioCheck(kIdUseDefault, id == kIdUseDefault);
        EnableControls();
        return;
    case kIdFormatSettings:
        if (PDLGetCurSel(kIdFormat) == 1) {
            // Starts from the default format, then reads the stored one into it, before the dialog
            // shows it.
            LWaveFileFormat format = VTTSDefaultWaveFormat();
            VTTSReadWaveFormat(format);
            // An accepted format is written at once, not in CmOk, so cancelling the options dialog
            // afterwards does not undo it. The MP3 branch works the same way.
            if (LWaveEncodeDlg::OpenWaveFormatSelectDialog(GetHandle(), format, 0, "Select Wave File Format"))
                VTTSWriteWaveFormat(format);
        } else {
            LMp3EncodeSettings settings;
            if (LMp3EncodeSettingsDialog(settings, GetHandle())) settings.SaveAsDefaultSettings();
        }
        return;
    case kIdPronunciation: {
        // The voice dialog saves its own settings on OK, so its result needs no handling here.
        VVoiceCharacteristicsDlg pronunciation(VTTSSettingInt("VoiceIndex", 0));
        pronunciation.Open(GetHandle());
        return;
    }
    default: LDialog::Command(id, notifyCode); return;
    }
}

bool VTTSOptionDlg::CmOk()
{
    LUserSettingSetString(kSettings, "SaveDefaultFormat", GetRadioCheck(kIdUseDefault) ? "1" : "0");
    LUserSettingSetString(kSettings, "SaveFormat", std::to_string(PDLGetCurSel(kIdFormat) == 1 ? 1 : 0).c_str());
    return true;
}

void VTTSOptionDlg::CmHelp() { LOpenHelpPage(GetHandle(), "vttsoptiondlg"); }
