#include "backgroundsetup.h"

#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/data/lsettings.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lpanels.h>

#include <sys/stat.h>

#include <cstdio>

namespace {

void Generate(LDialog& d, int x, int y, bool withButtons)
{
    d.AddStatic(LBackgroundNoiseSetupDlg::kIdLabel, "Background noise file:", x + 18, y + 17, 160, 21);
    d.AddInput(LBackgroundNoiseSetupDlg::kIdFile, LInputFlags{}, x + 184, y + 14, 360);
    d.AddPushButton(LBackgroundNoiseSetupDlg::kIdBrowse, "Browse...", x + 550, y + 14, 72, 21);
    d.AddDBEdit(LBackgroundNoiseSetupDlg::kIdLevel, x + 18, y + 46, 604, false);
    d.AddHLine(kIdButtonRowSeparator, x + 18, y + 78, 604);
    if (withButtons) {
        d.AddHelp(x + 18, y + 94);
        d.AddCancel(x + 408, y + 94, 100);
        d.AddOk(x + 522, y + 94, 100);
    }
}

bool BrowseSoundFile(NSViewHandle view, LFilePath& path)
{
    char folder[kLFilePathSize];
    LFile::GetUserMusicFolder(folder);
    static const char kFilter[] = "Supported sound file\0*.wav;*.mp3\0";
    return LFilePanels::BrowseReadFilePath(view, path, "Select a sound file", folder, kFilter, "wav", nullptr,
                                           nullptr, nullptr);
}

// A regular file (or a link to one) at the path.
bool IsExistingFile(const char* path)
{
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool (*LBackgroundNoiseSetupDlg::pBrowse)(NSViewHandle, LFilePath&) = BrowseSoundFile;

const LDialogGenData& LBackgroundNoiseSetupDlg::Description()
{
    static const LDialogGenData data("Background Noise", 640, 131, Generate, true);
    return data;
}

void LBackgroundNoiseSetupDlg::InitDialog()
{
    LStringLongTemplate<char> path;  // whole: a path cut short names another file
    LUserSettingGetString(kVBackgroundSection, kVBackgroundFileKey, "", path);
    SetText(kIdFile, path.c_str());
    DBEditInit(kIdLevel);
    int level = static_cast<signed char>(LUserSettingGet<int>(kVBackgroundSection, kVBackgroundVolumeKey, 0) & 0xff);
    if (level == -128) level = -127;
    // A stored level below the edit's range widens it, so OK keeps the level rather than raising it.
    if (level < -36) SetDBEditRange(kIdLevel, LdB<signed char>(static_cast<signed char>(level)), LdB<signed char>(12));
    SetDBEdit(kIdLevel, LdB<signed char>(static_cast<signed char>(level)));
}

void LBackgroundNoiseSetupDlg::Command(int id, int notifyCode)
{
    if (id == kIdBrowse) {
        // The typed file is where browsing starts: whole, or not at all when it is too long for a path.
        LStringLongTemplate<char> typed;
        GetText(kIdFile, typed);
        LFilePath path;
        LFileTakePath(path, typed.c_str());
        if (pBrowse && pBrowse(hWnd, path)) {
            SetText(kIdFile, path);
            // A chosen file counts at once, even when the dialog is then cancelled.
            LUserSettingSetString(kVBackgroundSection, kVBackgroundFileKey, path);
        }
        return;
    }
    LDialog::Command(id, notifyCode);
}

bool LBackgroundNoiseSetupDlg::CmOk()
{
    char level[16];
    std::snprintf(level, sizeof level, "%d", GetDBEdit(kIdLevel).GetValue());
    LUserSettingSetString(kVBackgroundSection, kVBackgroundVolumeKey, level);
    LStringLongTemplate<char> text;  // whole: a typed path cut short names another file
    GetText(kIdFile, text);
    const char* path = text.c_str();
    if (!IsExistingFile(path)) {
        LAlert alert(hWnd, "Can't locate the sound file. Please select an existing file.", "Quelor Voice Changer");
        alert.Run();
        return false;
    }
    LUserSettingSetString(kVBackgroundSection, kVBackgroundFileKey, path);
    return true;
}

void LBackgroundNoiseSetupDlg::CmHelp() { LOpenHelpPage(hWnd, "backgroundsoundsetupdlg"); }
