// The recordings browser window, "Find and Play Recordings": the recordings of the folder in a
// list (name, duration, format, date, size, location) that sorts by a header click, renames a
// recording in place, and runs the actions on the selected rows (delete to the Trash, reveal,
// open its folder, convert, transcribe and burn through configured companion programs). Sending
// by e-mail and uploading to a cloud service say plainly that they are not available yet.
#pragma once

#include <llib/ui/lframewindow.h>
#include <llib/ui/llistview.h>
#include <llib/ui/sound/lplayerdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "findnplay.h"

// What the browser's player plays: the recording at the path, opened by its extension.
class VFindNPlayPlayerInfo : public LPlayerBaseInfo {
public:
    void OpenSource(LSoundSource& source) override;
    std::string path;
};

class VFindNPlayDlg : public LFrameWindow, public LListViewLabelEditHandler {
public:
    enum : int {
        kIdList = 100,
        kCmBackup = 1000,
        kCmPlay = 1001,
        kCmReveal = 1002,
        kCmEdit = 1003,
        kCmSaveAs = 1005,
        kCmDelete = 1006,
        kCmBurn = 1007,
        kCmConvert = 1008,
        kCmTranscribe = 1009,
        kCmEmail = 1014,
        kCmRename = 1016,
        kCmSelChanged = 1022,
        kCmRescan = 1034,
        kCmSelectAll = 1035,
        kCmUpload = 1040,
        kCmUploadDropbox = 1042,
        kCmUploadDrive = 1043,
        kCmOpenInFolder = 2000,
    };

    void InitDialog() override;
    void DestroyDialog() override;
    bool CmOk() override { return false; }  // Return does not close the window
    void Command(int id, int notifyCode) override;
    bool LayoutControls(int w, int h) override;
    using LFrameWindow::LayoutControls;
    void EvLVLabelEditFinish(int listId, const char* text) override;

    // Refills the list from the folder; row 0 selected, the count in the status bar.
    void SetupList();
    // The paths of the selected rows in list order (rows whose file is gone are left out).
    std::vector<std::string> SelectedPaths() const;
    void CmDelete();
    // Plays the selected recording in the player window beside the browser; a file that has gone
    // is said with its path.
    void CmPlay();
    void ClosePlayer();

    VFindNPlayPlayerInfo playerInfo;
    std::unique_ptr<LPlayDlgModeless> player;
    int playerResult = 0;

    std::string folder;
    LFAPSearchCriteria criteria;
    std::vector<VFindNPlayRow> rows;  // in list order
    int lastSelected = -1;
    // What the bars show last (for tests and the log).
    std::string statusText, infoText;
    // The yes/no questions when something other than a person answers them (unset: alerts).
    std::function<bool(const char* text, const char* title)> ask;

private:
    bool Ask(const char* text, const char* title, const char* yes, const char* no);
    void ShowInfo(const char* text);
    void RunCompanion(const char* key, const std::vector<std::string>& arguments);
};

// Command 128 of the main window: the browser over the recordings folder, modally.
void VOpenFindNPlay(NSViewHandle parent);
