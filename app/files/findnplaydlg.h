// The recordings browser window, "Find and Play Recordings": the recordings of a folder in a list
// (name, duration, format, date, size, location) under a toolbar, with three tabs below it (the
// folder to list, the view filter, the play options). It sorts by a header click, renames a
// recording in place, plays the selected one at normal, slow or fast speed in a player window
// beside it, and runs the actions on the selected rows from the toolbar, the context menu and the
// keys: save as, delete to the Trash, back up, burn, convert, transcribe, edit, reveal and open the
// folder, and sends one by e-mail. Uploading to a cloud service says plainly that it is not
// available yet. Main thread only.
#pragma once

#include <llib/ui/frame/lframewindow.h>
#include <llib/ui/menus/lmenu.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/controls/llistview.h>
#include <llib/ui/menus/ltabbedtoolbar.h>
#include <llib/ui/sound/lplayerdlg.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "findnplay.h"

// What the browser's player plays: the recording at the path, opened by its extension, from the
// offset of this playback and at the speed of section "FindPlay" ("CurrentSpeed"): speeds within
// 93-110 % play unchanged, others are time-stretched (the pitch stays), from 22050 Hz at most.
class VFindNPlayPlayerInfo : public LPlayerBaseInfo {
public:
    void OpenSource(LSoundSource& source) override;
    // The recording at its own speed, from the offset; the speed OpenSource plays at.
    int OpenSourceNormalSpeed(LSoundSource& source) override;
    std::string path;
    long long offsetMs = 0;  // where this playback starts
};

class VFindNPlayDlg : public LFrameWindow, public LListViewLabelEditHandler, public LInterWinMessageHandler {
public:
    enum : int {
        kIdList = 100,
        kIdRadioDefault = 201,
        kIdAltFolder = 203,
        kIdRadioAlt = 202,
        kIdBrowseAlt = 204,
        kIdRescanButton = 205,
        kIdDefaultFolder = 209,
        kIdBrowseDefault = 210,
        kIdOpenFolder = 211,
        kIdTextLabel = 121,
        kIdFindIn = 122,
        kIdTextCheck = 123,
        kIdSearch = 124,
        kIdFromLabel = 126,
        kIdToLabel = 128,
        kIdDateCheck = 130,
        kIdShowLabel = 140,
        kIdDuration = 141,
        kIdHours = 142,
        kIdHoursLabel = 143,
        kIdMinutes = 144,
        kIdMinutesLabel = 145,
        kIdSeconds = 146,
        kIdSecondsLabel = 147,
        kIdDeviceLabel = 261,
        kIdDevice = 262,
        kIdSlowHint = 263,
        kIdFastHint = 264,
        kIdSlowLabel = 265,
        kIdSlow = 266,
        kIdFastLabel = 268,
        kIdFast = 269,
        kIdFrom = 401,
        kIdTo = 406,
        kIdTabs = 501,
        kIdToolBar = 2000,

        kCmBackup = 1000,
        kCmPlay = 1001,
        kCmReveal = 1002,
        kCmEdit = 1003,
        kCmNothing = 1004,
        kCmSaveAs = 1005,
        kCmDelete = 1006,
        kCmBurn = 1007,
        kCmConvert = 1008,
        kCmTranscribe = 1009,
        kCmLaunchEditor = 1011,
        kCmLaunchBurner = 1012,
        kCmLaunchConverter = 1013,
        kCmEmail = 1014,
        kCmRename = 1016,
        kCmRightClick = 1020,
        kCmDoubleClick = 1021,
        kCmSelChanged = 1022,
        kCmTabChanged = 1024,
        kCmRescan = 1034,
        kCmSelectAll = 1035,
        kCmSearchFocus = 1036,
        kCmSearchBlur = 1037,
        kCmUpload = 1040,
        kCmUploadDropbox = 1042,
        kCmUploadDrive = 1043,
        kCmPlaySpace = 1065,
        kCmFolderDialog = 1069,
        kCmFilterDialog = 1070,
        kCmPlayOptionsDialog = 1071,
        kCmOpenInFolder = 2000,
        kCmPlaySlow = 2001,
        kCmPlayFast = 2002,
    };

    void InitDialog() override;
    void DestroyDialog() override;
    bool CmOk() override { return false; }  // Return does not close the window
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    void EnableControls() override;
    bool LayoutControls(int w, int h) override;
    using LFrameWindow::LayoutControls;
    void EvLVLabelEditFinish(int listId, const char* text) override;
    bool EvKeyDown(LKey key) override;
    bool EvKeyUp(LKey key) override;
    void EvInterWinMessage(int message, long data1, long data2) override;

    // The folder listed: the default or the alternative one as the Folder tab says (stored).
    std::string GetRecordingsFolder();
    // The filter the View Filter tab describes now; the duration boxes are limited (and rewritten)
    // on the way. `datesReversed` is set when the date range is on and ends before it starts.
    LFAPSearchCriteria ReadCriteria(bool& datesReversed);
    // Refills the list from the folder and the filter; row 0 selected, the count in the status bar.
    void SetupList();
    // The paths of the selected rows in list order (rows whose file is gone are left out).
    std::vector<std::string> SelectedPaths() const;
    // The row's file (folder, name and format of the row as shown); false when it is gone.
    bool RowPath(int row, std::string& path) const;
    void TabViewUpdate();
    // Takes the keyboard focus from a text box, so that the keys of the key map work.
    void FocusList();
    // Takes the filter stored by the filter dialog into the View Filter tab and lists again.
    void ApplyStoredFilter();
    void CmDelete();
    // Plays the selected recording in the player window beside the browser at the speed stored as
    // "CurrentSpeed"; a file that has gone is said with its path.
    void CmPlay();
    // Plays at the speed of the slow (266) or fast (269) box, continuing from the position the
    // player reached when it was playing this recording.
    void CmPlaySpeedAdjusted(int upDownId);
    void CmSaveAs();
    void CmBackup();
    void CmBurn();
    // The e-mail dialog with the selected recording attached (exactly one row).
    void CmSendEmail();
    // Opens the recording in the configured audio editor and waits for it; true when it ran.
    bool CmEdit();
    void CmContextMenu();
    // The list's context menu for the current selection (items enabled as it allows).
    void BuildContextMenu(LCocoaMenu& menu);
    void CmUploadMenu();
    void ClosePlayer();
    // The play device chosen in 262 as its stored name.
    std::string ChosenDevice();
    void SelectStoredDevice();

    VFindNPlayPlayerInfo playerInfo;
    std::unique_ptr<LPlayDlgModeless> player;
    int playerResult = 0;
    LTabbedToolBar toolBar;

    std::string folder;  // as last listed
    LFAPSearchCriteria criteria;
    std::vector<VFindNPlayRow> rows;  // as last listed (before the view's sort)
    int lastSelected = -1;
    bool searchHasFocus = false;
    bool settingUp = false;
    bool shownOnce = false;
    // What the bars show last (for tests and the log).
    std::string statusText, infoText;

    // Answers in place of a person when set (tests, scripted runs); unset, the window asks.
    // A yes/no question: true for yes.
    std::function<bool(const char* text, const char* title)> ask;
    // A question of three buttons: 1 the first, 2 the cancel button, 3 the third.
    std::function<int(const char* text, const char* title)> askChoice;
    // A save panel or a folder chooser: the chosen path, or "" for Cancel. `name` is empty for a
    // folder chooser.
    std::function<std::string(const char* title, const std::string& folder, const std::string& name)> choosePath;
    // Runs on the e-mail dialog once it is on screen (tests).
    std::function<void(class LEmailSend&)> emailReady;
    // The backup dialog: true when the user confirmed (its settings are stored then).
    std::function<bool()> backupDialog;
    // Alerts shown (with the hooks set, they are collected here instead of shown).
    std::vector<std::string> alerts;

private:
    bool Ask(const char* text, const char* title, const char* yes, const char* no);
    int AskChoice(const char* text, const char* title, const char* first, const char* second, const char* third);
    void Alert(const char* text, const char* title);
    std::string ChoosePath(const char* title, const std::string& folder, const std::string& name);
    void ShowInfo(const char* text);
    bool CopyUnderProgress(const std::string& source, const std::string& target, bool& stopped);
    void BrowseFolderInto(int inputId);
    void LayOutFilterTab(int x, int y, int width, int line, int gap);
    void EnableFilterTabControls();
};

// Command 128 of the main window: the browser over the recordings folder, modally.
void VOpenFindNPlay(NSViewHandle parent);
