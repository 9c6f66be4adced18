/*
 * Lets the user choose a backup target and format, and keeps the choices in the "Backup" settings.
 * InitDialog builds the controls and fills them from the stored values, Command reacts to clicks,
 * and CmOk checks the entries and writes them back. The radio buttons decide whether the folder
 * controls are enabled, so EnableControls has to run after each change to them. No audio is copied
 * here: a true result from CmOk only means that the choices were stored.
 */
#include "audiofilebackupdlg.h"

#include <llib/audiofile/lbackup.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/system/lcomponent.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lpanels.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kSection = "Backup";

std::string Get(const char* key)
{
    LStringLongTemplate<char> value;  // whole: folders kept here may be long paths
    LUserSettingGetString(kSection, key, "", value);
    return value.c_str();
}

}  // namespace

void LAudioFileBackup::InitDialog()
{
    SetCaption("Backup Audio");
    LStaticFlags plain;
    AddGroup(kIdGroupWhere, "Compress and Copy Selected Files to:", 18, 14, 524, 114);
    AddRadioButtonGroup(kIdDisc, "CD (using Dasker Burn)");
    AddRadioButton(kIdFolderRadio, "A Shared Network or Local Folder");
    AddInput(kIdFolder, LInputFlags{}, 54, 92, 436);
    AddPushButton(kIdBrowse, "...", 496, 92, 32, 21);
    AddGroup(kIdGroupFormat, "Audio Compression", 18, 138, 524, 60);
    AddStatic(kIdFormatLabel, "Format:", plain, 30, 166, 96, 21);
    AddPullDownList(kIdFormat, 132, 164, 396, 21);
    AddPushButton(kIdRestore, "Restore Defaults", 140, 208, 176, 21);
    AddPushButton(kCmdHelp, "Help", 18, 208, 100, 21);
    AddCancel(330, 208, 100);
    AddOk(444, 208, 100, "Backup");
    MoveControlPixels(kIdDisc, 30, 40, 498, 21);
    MoveControlPixels(kIdFolderRadio, 30, 66, 498, 21);

    const std::string cd = Get("CompressCD");
    // A missing value counts as "0", so the folder target is the default on first use.
    const bool disc = !cd.empty() && cd != "0";
    SetRadioCheck(kIdDisc, disc);
    SetRadioCheck(kIdFolderRadio, !disc);
    SetText(kIdFolder, Get("CompressFolder").c_str());
    for (const char* name : kBackupFormatNames) PDLAddString(kIdFormat, name);
    int format = LUserSettingGet<int>(kSection, "Compression", 0);
    // A stored number outside 0 to 5, such as 7 or -1, selects entry 0 instead of leaving the list
    // without a valid choice.
    PDLSetCurSel(kIdFormat, format >= 0 && format <= 5 ? format : 0);
    EnableControls();
}

void LAudioFileBackup::EnableControls()
{
    const bool folder = GetRadioCheck(kIdFolderRadio);
    EnableControl(kIdFolder, folder);
    EnableControl(kIdBrowse, folder);
}

void LAudioFileBackup::Command(int id, int notifyCode)
{
    switch (id) {
    case kIdDisc:
    case kIdFolderRadio:
        // Both buttons are set explicitly from the clicked id, so exactly one is on afterwards,
        // whichever was on before.
        SetRadioCheck(kIdDisc, id == kIdDisc);
        SetRadioCheck(kIdFolderRadio, id == kIdFolderRadio);
        break;
    case kIdBrowse: {
        // Browsing starts from the stored folder, not from the text now in the box, and from the
        // music folder when none is stored.
        std::string start = Get("CompressFolder");
        if (start.empty()) {
            char music[kLFilePathSize] = {};
            LFile::GetUserMusicFolder(music);
            start = music;
        }
        std::string chosen;
        if (chooseFolder) {
            chosen = chooseFolder(start);
        } else {
            char path[kLFilePathSize] = {};
            if (LFilePanels::BrowseFolder(GetHandle(), path, "Browse for Local or Network Folder", nullptr,
                                          start.c_str()))
                chosen = path;
        }
        // An empty result means the chooser was cancelled, and the typed text stays.
        if (!chosen.empty()) SetText(kIdFolder, chosen.c_str());
        break;
    }
    case kIdRestore:
        SetRadioCheck(kIdDisc, false);
        SetRadioCheck(kIdFolderRadio, true);
        SetText(kIdFolder, "");
        PDLSetCurSel(kIdFormat, 0);
        // Unlike the controls above, which are stored only by CmOk, this is written at once: the
        // overwrite question will be asked again even if the dialog is then cancelled.
        LUserSettingSetString(kSection, "HideBackupMessage", "0");
        break;
    case kCmdHelp: LOpenHelpPage(GetHandle(), "audiofilebackup"); break;
    // Returns directly because unknown ids changed none of the controls here; the cases above go
    // on to EnableControls.
    default: LDialog::Command(id, notifyCode); return;
    }
    EnableControls();
}

// Runs the checks in order: overwrite question, encoder, folder. The format and target are stored
// only after all of them pass, so a refusal leaves the earlier choices in place.
bool LAudioFileBackup::CmOk()
{
    const std::string hide = Get("HideBackupMessage");
    if (hide.empty() || hide == "0") {
        bool dontShow = false;
        bool proceed;
        if (answerOverwrite)
            proceed = answerOverwrite(dontShow);
        else
            proceed = LAlertWithButtonTextAndCheckBox::DisplayYesNo(
                GetHandle(), "Any previous backups will be overwritten. Would you like to proceed?",
                "Files Will Be Overwritten", "Don't show this again.", dontShow, "Backup", "Don't Backup");
        // Stored before the answer is looked at, so the check box counts even when the user
        // declines.
        LUserSettingSetString(kSection, "HideBackupMessage", dontShow ? "1" : "0");
        if (!proceed) return false;
    }
    // No selection is reported as a negative index and is treated as the first format.
    const int format = PDLGetCurSel(kIdFormat) < 0 ? 0 : PDLGetCurSel(kIdFormat);
    // Formats 1 to 3 are the ones that need the MP3 encoder; the others skip this step.
    if (format >= 1 && format <= 3) {
        char path[kLFilePathSize] = {};
        if (!LComponentGetPathDownload("mp3el5x64", path, GetHandle())) {
            lastError = "The MP3 encoder (libmp3lame0) is not installed on this computer.";
            if (!answerOverwrite) PopupBoxError(lastError.c_str());
            return false;
        }
    }
    const bool disc = GetRadioCheck(kIdDisc);
    // Read whole: a chosen or typed folder cut short would be stored as another folder.
    LStringLongTemplate<char> typed;
    GetText(kIdFolder, typed);
    std::string folder = typed.c_str();
    LStringTrim(folder.data());
    // The trim works inside the string's own buffer, so size() still has the old length. Cutting
    // at the new terminator makes the empty() test below correct for a folder of blanks.
    folder.resize(std::strlen(folder.c_str()));
    if (!disc && folder.empty()) {
        lastError = "Invalid Folder Selected For Compression";
        if (!answerOverwrite) PopupBoxError(lastError.c_str());
        return false;
    }
    LUserSettingSetString(kSection, "Compression", std::to_string(format).c_str());
    LUserSettingSetString(kSection, "CompressCD", disc ? "1" : "0");
    // With a disc as target the stored folder is left alone, so it is offered again when the
    // dialog is next opened.
    if (!disc) LUserSettingSetString(kSection, "CompressFolder", folder.c_str());
    return true;
}

bool LOpenAudioFileBackup(NSViewHandle parent, LAudioFileBackup& dialog)
{
    // 560 x 245 points: the blank form takes half points.
    return dialog.OpenBlankNonResizable(parent, 280, 123);
}

// Uses a fresh dialog with no hooks set, so the questions go to the user.
bool LOpenAudioFileBackup(NSViewHandle parent)
{
    LAudioFileBackup dialog;
    return LOpenAudioFileBackup(parent, dialog);
}
