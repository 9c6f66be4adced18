/*
 * Lists the recordings of one folder and lets the user play, rename, trash and reveal them or hand
 * them to companion programs. SetupList is the centre: it reads the folder into `rows`, refills
 * the list and the status text, and runs again after a delete or a rename. User actions arrive as
 * ids in Command, which passes them to the other methods, while the work on the files is left to
 * the VFindNPlay functions. One modeless player at most is open, and it is closed before the rows
 * change.
 */
#include "findnplaydlg.h"

#include <llib/data/lsettings.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/lalert.h>

#include <unistd.h>

namespace {

// The order is a contract: SetupList fills columns 1 to 5 by index, and SelectedPaths reads the
// name from column 0 and the format from column 2. The entry with the null name ends the table.
const LVColDynamicGlobal kColumns[] = {
    {"Name", 15, 0, true},         {"Duration", 10, 2, false}, {"Format", 8, 2, false},
    {"Date Created", 21, 2, false}, {"Size(MB)", 12, 2, false}, {"Recording Location", 30, 2, true},
    {nullptr, 0, 0, false},
};

constexpr const char* kNotYet =
    "Sending and uploading recordings are not available in this version: the network connection they need "
    "is not built yet.";

}  // namespace

void VFindNPlayDlg::InitDialog()
{
    SetCaption("Find and Play Recordings");
    LListFlags flags;
    flags.sortable = true;
    flags.editableLabels = true;
    AddList(kIdList, flags);
    LVInit(kIdList, kColumns, "FindPlay");
    LVLabelEditInit(*this, kIdList);
    HandleLVSelChange(kIdList, kCmSelChanged);
    HandleLVDoubleClick(kIdList, kCmPlay);
    // A folder set before the dialog opens is kept; only an empty one gets the default.
    if (folder.empty()) folder = VFindNPlayDefaultFolder();
    SetupList();
}

// Opens whatever `path` holds at that moment, so CmPlay sets the path before it creates the
// player.
void VFindNPlayPlayerInfo::OpenSource(LSoundSource& source)
{
    source = VFindNPlay::OpenSource(path.c_str());
}

void VFindNPlayDlg::ClosePlayer()
{
    // The user may have closed the player's window already, in which case only the object is left
    // to release. Calling this without a player does nothing.
    if (player && player->GetHandle()) player->Close(0);
    player.reset();
}

void VFindNPlayDlg::CmPlay()
{
    if (LVGetSelCount(kIdList) <= 0) return;
    const int row = LVGetFirstSel(kIdList);
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    std::string path;
    if (!VFindNPlay::GetAudioFilePath(folder.c_str(), rows[row], path)) {
        const std::string text = "File is not found at the path " + rows[row].location;
        if (ask)
            ask(text.c_str(), "Quelor Voice Changer");
        else
            LAlert(GetHandle(), text.c_str(), "Quelor Voice Changer").Run();
        return;
    }
    // The old player was built on the same playerInfo, so it has to go before the path and caption
    // change.
    ClosePlayer();
    playerInfo.path = path;
    snprintf(playerInfo.caption, sizeof playerInfo.caption, "%s", rows[row].name.c_str());
    player = std::make_unique<LPlayDlgModeless>(playerInfo, &playerResult, GetHandle());
    player->OpenBeside(GetHandle());
}

// The player goes first, since it uses playerInfo, a member of this dialog. The name given to
// LVDestroy is the one LVInit was given.
void VFindNPlayDlg::DestroyDialog()
{
    ClosePlayer();
    LVDestroy(kIdList, "FindPlay");
}

bool VFindNPlayDlg::LayoutControls(int w, int h)
{
    LFrameWindow::LayoutControls(w, h);
    int x = 0, y = 0, cw = w, ch = h;
    LayoutBase(x, y, cw, ch);
    // Leaves a margin of 2 on each side: an area 400 wide gives a list 396 wide.
    LVMovePixels(kIdList, kColumns, x + 2, y + 2, cw - 4, ch - 4);
    return true;
}

void VFindNPlayDlg::SetupList()
{
    ClosePlayer();
    rows = VFindNPlay::List(folder.c_str(), criteria);
    VFindNPlay::Sort(rows, 0, true);
    LVClear(kIdList);
    for (size_t i = 0; i < rows.size(); ++i) {
        const VFindNPlayRow& r = rows[i];
        const int row = LVAddString(kIdList, r.name.c_str(), -1, static_cast<unsigned long>(r.bytes), 0);
        for (int c = 1; c < 6; ++c) LVSetColumnString(kIdList, row, c, r.Column(c).c_str());
    }
    // Each refill selects the first row, so a caller that wants another one selected has to set it
    // afterwards, as CmDelete does.
    if (!rows.empty()) LVSetCurSel(kIdList, 0);
    statusText = VFindNPlay::CountText(rows.size());
    StatusBarSetText(statusText.c_str(), 0);
}

// Builds the paths from the name and format shown in the list. A recording whose file cannot be
// found is left out, so the result can be shorter than the selection.
std::vector<std::string> VFindNPlayDlg::SelectedPaths() const
{
    std::vector<std::string> paths;
    const int count = static_cast<int>(LVGetCount(kIdList));
    for (int row = 0; row < count; ++row) {
        if (!LVGetSel(kIdList, row)) continue;
        char name[300] = {}, format[64] = {};
        LVGetColumnString(kIdList, row, 0, name);
        LVGetColumnString(kIdList, row, 2, format);
        VFindNPlayRow r;
        r.name = name;
        r.format = format;
        std::string path;
        if (VFindNPlay::GetAudioFilePath(folder.c_str(), r, path)) paths.push_back(path);
    }
    return paths;
}

bool VFindNPlayDlg::Ask(const char* text, const char* title, const char* yes, const char* no)
{
    // When set, `ask` answers in place of the alert and is not told the button texts.
    if (ask) return ask(text, title);
    return LAlertWithButtonText::DisplayYesNo(GetHandle(), text, title, yes, no);
}

void VFindNPlayDlg::ShowInfo(const char* text)
{
    // The text is kept even without a window; the bar is shown only when there is one.
    infoText = text;
    if (GetHandle()) infoBar.Show(text, nullptr, 0, nullptr, 0, nullptr, 0, 0);
}

void VFindNPlayDlg::CmDelete()
{
    // Read before SetupList resets the selection. After deleting the row at index 3 of 10, index 3
    // is selected again. After deleting the last, index 9, only 9 rows are left, so the first row
    // stays selected.
    const int current = LVGetFirstSel(kIdList);
    if (LVGetSelCount(kIdList) <= 0) return;
    if (!Ask("Are you sure you want to delete the selected recording(s) to the trash?", "Delete", "Delete", "No"))
        return;
    const std::vector<std::string> failures = VFindNPlayTrash(SelectedPaths());
    SetupList();
    if (current >= 0 && current < static_cast<int>(rows.size())) {
        LVSetCurSel(kIdList, current);
        LVEnsureVisible(kIdList, current);
    }
    // Every file that stayed is named, not only the first.
    std::string text;
    for (const std::string& f : failures) text += (text.empty() ? "" : "\n") + f;
    if (!text.empty()) ShowInfo(text.c_str());
}

void VFindNPlayDlg::RunCompanion(const char* key, const std::vector<std::string>& arguments)
{
    std::string message;
    if (!VFindNPlayRunCompanion(key, arguments, false, message)) ShowInfo(message.c_str());
}

void VFindNPlayDlg::EvLVLabelEditFinish(int listId, const char* text)
{
    int row = LVGetFirstSel(kIdList);
    // The list may have no selection when the edit ends; the row last reported by a selection
    // change stands in.
    if (row < 0) row = lastSelected;
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    // A copy, because SetupList replaces `rows`.
    const VFindNPlayRow old = rows[row];
    std::string message;
    const VRenameResult result = VFindNPlayRename(
        folder.c_str(), old.name, old.format, text ? text : "", [&] {
            return Ask("The file name you have chosen already exists. Would you like to overwrite the existing file?",
                       "File already exists", "Yes, overwrite the file", "No, I'll choose another name");
        },
        message);
    // Done and declined both reload from disk, so the list shows the names the files really have.
    // Refused and failed only put the old name back into the edited cell, which keeps the
    // selection and the other rows.
    switch (result) {
    case VRenameResult::kDone:
    case VRenameResult::kDeclined: SetupList(); break;
    case VRenameResult::kUnchanged: break;
    case VRenameResult::kRefused:
    case VRenameResult::kFailed:
        LVSetColumnString(kIdList, row, 0, old.name.c_str());
        ShowInfo(message.c_str());
        break;
    }
}

void VFindNPlayDlg::Command(int id, int notifyCode)
{
    const int selected = LVGetSelCount(kIdList);
    const std::vector<std::string> noPaths;
    switch (id) {
    case kCmSelChanged: lastSelected = LVGetFirstSel(kIdList); break;
    case kCmRescan: SetupList(); break;
    case kCmPlay: CmPlay(); break;
    case kCmSelectAll: LVSelectAll(kIdList); break;
    case kCmDelete: CmDelete(); break;
    case kCmRename:
        if (selected == 1) LVEditCurLabel(kIdList, 0);
        break;
    case kCmReveal:
        if (selected == 1)
            for (const auto& p : SelectedPaths()) LRevealInFinder(p.c_str());
        break;
    case kCmOpenInFolder:
        if (selected == 1)
            for (const auto& p : SelectedPaths()) LOpenFolderSelected(p.c_str());
        break;
    case kCmConvert:
        if (selected > 0) RunCompanion("ConverterProgram", VFindNPlayConvertArguments(SelectedPaths()));
        break;
    case kCmTranscribe:
        // One program run for each file, whereas the converter gets the whole selection in a
        // single run.
        for (const auto& p : SelectedPaths()) RunCompanion("TranscriberProgram", {p});
        break;
    case kCmBurn: {
        // The burner is given the path of a list file, not the recordings themselves; an empty
        // path means that the list could not be written.
        const std::string list = VFindNPlayWriteBurnList(SelectedPaths());
        if (list.empty())
            ShowInfo("The list of files to burn could not be written.");
        else
            RunCompanion("BurnerProgram", VFindNPlayBurnArguments("data", list));
        break;
    }
    case kCmEmail:
    case kCmUpload:
    case kCmUploadDropbox:
    case kCmUploadDrive: ShowInfo(kNotYet); break;
    default: LFrameWindow::Command(id, notifyCode);
    }
}

void VOpenFindNPlay(NSViewHandle parent)
{
    // The dialog lives on this stack frame, so Open must not return before its window is closed.
    VFindNPlayDlg dialog;
    dialog.Open(parent, "FindPlayDlg", 142, 50, 142, 30);
}
