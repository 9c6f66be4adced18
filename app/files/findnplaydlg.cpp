/*
 * Drives the recordings browser window: it lists a folder's recordings through a duration, date
 * and text filter and runs actions on the selected rows. Nearly all control passes through
 * Command, where the toolbar, the menus, the mapped keys and the change handlers of the fields
 * send their ids. SetupList is the centre: it reads folder and filter from the controls, asks
 * VFindNPlay for the rows, refills the list and renews the enabled states. Actions take their
 * files from the list by way of RowPath and SelectedPaths, which check that each file still
 * exists. Playback is steered through the stored settings CurrentSpeed and PlayOffset, which must
 * be written before CmPlay runs. The flag settingUp keeps changes made by the code itself from
 * starting another listing.
 */
#include "findnplaydlg.h"

#include <llib/audiofile/lbackup.h>
#include <llib/audiofile/lgensource.h>
#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lspphasevoc.h>
#include <llib/graphics/lgeometry.h>
#include <llib/net/lclouddlg.h>
#include <llib/net/ldropbox.h>
#include <llib/net/lgoogledrive.h>
#include <llib/net/lmaildlg.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/sound/lconvertrate.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/menus/lmenu.h>
#include <llib/ui/dialogs/lpanels.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/sound/lplayeroptions.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audiofilebackupdlg.h"
#include "findnplayfilterdlg.h"
#include "mainwindow/maindialogtables.h"

namespace {

// The settings section for the folders, speeds and offsets kept here; the list control is given
// the same name at LVInit and LVDestroy.
constexpr const char* kFindPlay = "FindPlay";

// The order must match VFindNPlayRow::Column: SetupList fills the cells by index, RowPath reads
// the name from 0 and the format from 2, and a finished rename reads the location from 5. The
// entry without a title ends the table.
const LVColDynamicGlobal kColumns[] = {
    {"Name", 15, 0, true},         {"Duration", 10, 2, false}, {"Format", 8, 2, false},
    {"Date Created", 21, 2, false}, {"Size(MB)", 12, 2, false}, {"Recording Location", 30, 2, true},
    {nullptr, 0, 0, false},
};

using Item = LToolBar::ToolBarItem;
// InitDialog passes the number of entries, 13, as a literal, so adding or removing an item means
// changing it there and in this declaration. The command numbers appear again in
// kSelectionCommands and EnableControls, which decide when an item can be used.
const Item kToolBarItems[13] = {
    {LToolBar::kPush, 1001, 400, "Play", "Play", "Play the selected recording"},
    {LToolBar::kPush, 1005, 397, "Save As", "Save As", "Save the selected recordings in a new location"},
    {LToolBar::kPush, 1006, 406, "Delete", "Delete", "Delete the selected recordings"},
    {LToolBar::kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {LToolBar::kPush, 1014, 522, "Email", "Email", "Send the selected recording by email"},
    {LToolBar::kPushDropDown, 1040, 407, "Upload", "Upload", "Upload the selected recording(s) to cloud"},
    {LToolBar::kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {LToolBar::kPush, 1003, 404, "Edit", "Edit", "Edit the selected recording"},
    {LToolBar::kPush, 1008, 401, "Convert", "Convert", "Convert the file to a different format"},
    {LToolBar::kPush, 1007, 402, "Burn", "Burn", "Copy the selected recordings to CD-ROM"},
    {LToolBar::kPush, 1000, 405, "Backup", "Backup", "Compress and Copy to a CD or Folder"},
    {LToolBar::kPush, 1009, 403, "Transcribe", "Transcribe", "Transcribe with Dasker Penwick"},
    {LToolBar::kSeparator, 0, 0, nullptr, nullptr, nullptr},
};

// The ids go to Command like those of the toolbar, and BuildContextMenu enables the items by the
// same numbers. An entry of -1 with a title opens a submenu, and -1 without one closes it. The
// length is taken with sizeof, so entries can be added here alone.
const LMenuItem kRecordingsMenu[] = {
    {1001, "Play", 0},
    {1002, "Reveal in Finder", 0},
    {1003, "Edit Audio...", 0},
    {1005, "Save As...", 0},
    {2000, "Open in Folder...", 0},
    {1007, "Burn Files to CD-ROM...", 0},
    {1000, "Compress and Back up Files...", 0},
    {1008, "Convert Sound File Format...", 0},
    {1009, "Transcribe with Dasker Penwick...", 0},
    {1006, "Delete", 0},
    {1035, "Select All", 0},
    {1016, "Rename", 0},
    {0, nullptr, 0},
    {1034, "Rescan for new recordings", 0},
    {0, nullptr, 0},
    {-1, "Share", 0},
    {1043, "Upload to Google Drive", 0},
    {1042, "Upload to Dropbox", 0},
    {-1, nullptr, 0},
    {0, nullptr, 0},
    {-1, "Launch", 0},
    {1011, "Undalo Sound Editor", 0},
    {1012, "Dasker Burn CD-Recorder", 0},
    {1013, "Halvorn Sound Format Converter", 0},
    {-1, nullptr, 0},
};

// Control ids per tab, ended by 0. A control added to a tab must be entered in that tab's list as
// well, or TabViewUpdate will neither show nor hide it.
const int kFolderTab[] = {201, 202, 203, 204, 209, 210, 211, 0};
const int kViewFilterTab[] = {121, 122, 123, 124, 126, 128, 130, 140, 141, 142, 143, 144, 145, 146, 147, 401, 406, 0};
const int kPlayOptionsTab[] = {261, 262, 263, 264, 265, 266, 268, 269, 0};
// These ids are also in kViewFilterTab: that list decides whether they are visible, this one
// whether they can be edited.
const int kDurationControls[] = {142, 143, 144, 145, 146, 147, 0};
// The actions whose toolbar item is disabled without a selection, and their labels.
const int kSelectionCommands[] = {1000, 1001, 1003, 1005, 1006, 1007, 1008, 1009, 1014, 1040, 0};

// The separators have command 0 and a null label, so 0 must not be asked for. Command asks for ids
// out of kSelectionCommands, and each of those has a labelled entry in the toolbar table.
const char* LabelOf(int command)
{
    for (const Item& item : kToolBarItems)
        if (item.command == command) return item.label;
    return "";
}

void ShowList(VFindNPlayDlg& d, const int* ids, bool show)
{
    for (; *ids; ++ids) d.ShowControl(*ids, show);
}

void EnableList(VFindNPlayDlg& d, const int* ids, bool enable)
{
    for (; *ids; ++ids) d.EnableControl(*ids, enable);
}

// Rounds to the nearest pixel for sizes of zero and above: 24.4 gives 24 and 24.5 gives 25.
int Px(double v) { return static_cast<int>(v + 0.5); }

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back as the
// name.
std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// "/a/b.wav" gives "/a", "/b.wav" gives "/" instead of an empty text, and a bare "b.wav" gives
// ".", the current folder.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A file that cannot be examined counts as 0 bytes, the same as an empty one, so the result does
// not tell whether the file exists.
uint64_t FileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

std::string Setting(const char* section, const char* key, const char* fallback)
{
    LStringLongTemplate<char> value;  // whole: the folders and programs kept here may be long paths
    LUserSettingGetString(section, key, fallback, value);
    return value.c_str();
}

std::string MusicFolder()
{
    char music[kLFilePathSize] = {};
    LFile::GetUserMusicFolder(music);
    return music;
}

// The maker's programs the browser starts, and the tag of a launch from a window's command.
constexpr const char* kBurner = "DaskerBurn";
constexpr const char* kConverter = "Halvorn";
constexpr const char* kTranscriber = "DaskerPenwick";
constexpr const char* kFromCommand = "co";

}  // namespace

// ---------------------------------------------------------------------------------------------
// The player's source

int VFindNPlayPlayerInfo::OpenSourceNormalSpeed(LSoundSource& source)
{
    // The value returned is the playback speed in percent, not a success code; whether the file
    // opened is told by source.IsOK().
    source = VFindNPlay::OpenSource(path.c_str());
    if (offsetMs > 0 && source.IsOK()) {
        // The seek counts in samples while the offset is in milliseconds: 1500 ms at 44100 Hz is
        // sample 66150. A source that reports no rate is taken as 44100 Hz, since a rate of 0
        // would send each offset to the start.
        const int rate = source->GetSampleRate() > 0 ? source->GetSampleRate() : 44100;
        source->Seek(offsetMs * rate / 1000);
    }
    return VFindNPlayCurrentSpeed();
}

void VFindNPlayPlayerInfo::OpenSource(LSoundSource& source)
{
    // The speed is read from the settings again at each opening, so CurrentSpeed has to be stored
    // before the player opens its source.
    const int speed = OpenSourceNormalSpeed(source);
    // From 93 to 110 percent the recording plays unstretched; 92 and 111 are the first values that
    // go through the vocoder. A source that failed to open is handed back as it is, with its
    // error.
    if (!source.IsOK() || (speed >= 93 && speed <= 110)) return;
    // The vocoder works on at most 22050 Hz: slow and fast listening needs no more.
    if (source->GetEndSample() <= 0 || source->GetSampleRate() > 22050) source = LSPConvertRate(22050).OpenSource(source);
    // The rate conversion above can put an error source in place of a good one, so the check is
    // repeated before the vocoder takes it.
    if (!source.IsOK()) return;
    LSPPhaseVoc stretch;
    // The percentage becomes a factor: 50 gives 0.5 and 150 gives 1.5. VFindNPlayCurrentSpeed
    // limits the value to 10-500, so the factor stays between 0.1 and 5.
    stretch.dFactor = speed / 100.0;
    source = stretch.OpenSource(source);
}

// ---------------------------------------------------------------------------------------------
// Building the window

void VFindNPlayDlg::InitDialog()
{
    // The order matters: first the controls are created, then they are filled from the settings,
    // then the list is read from them, and last the change handlers are connected.
    SetCaption("Find and Play Recordings");
    toolBar.TabbedToolBarInit(*this, 0, kToolBarItems, 13, keyCommand, kKeyCommandCount, kIdToolBar);
    toolBar.HandleToolBarItemDropdown(*this, kCmUpload, kCmUpload);

    LListFlags flags;
    flags.sortable = true;
    flags.editableLabels = true;
    AddList(kIdList, flags);
    AddTabControl(kIdTabs);
    // The position in this table is the tab number used elsewhere: TabViewUpdate shows the
    // controls for 0, 1 and 2, and SetupList switches to 1 for a wrong date range.
    const char* const tabs[] = {"Folder", "View Filter", "Play Options", nullptr};
    TABInit(kIdTabs, tabs);

    // Folder
    AddRadioButtonGroup(kIdRadioDefault, "Use default recordings folder on this computer:");
    LInputFlags text;
    AddInput(kIdDefaultFolder, text);
    AddButton(kIdBrowseDefault, "...");
    AddRadioButton(kIdRadioAlt, "Use alternative or network recordings folder:");
    AddInput(kIdAltFolder, text);
    AddButton(kIdBrowseAlt, "...");
    AddButton(kIdOpenFolder, "Open Folder...");
    AddButton(kIdRescanButton, "Update Now (Rescan for new recordings)");
    ShowControl(kIdRescanButton, false);

    // View Filter
    VFindNPlayAddDurationRow(*this, kIdHoursLabel, kIdMinutesLabel);
    AddCheckBox(kIdDateCheck, "Show recordings during the period:");
    AddStatic(kIdFromLabel, "From Date:");
    AddDateTime(kIdFrom, LDateTimeFlags{});
    AddStatic(kIdToLabel, "To Date:");
    AddDateTime(kIdTo, LDateTimeFlags{});
    AddCheckBox(kIdTextCheck, "Show only recordings containing Dial or Data:");
    AddPullDownList(kIdFindIn);
    AddStatic(kIdTextLabel, "Channels:");
    AddInput(kIdSearch, text);

    // Play Options
    LInputFlags number;
    number.bNumberOnly = true;
    AddStatic(kIdDeviceLabel, "Sound Play Device:");
    AddPullDownList(kIdDevice);
    AddStatic(kIdSlowLabel, "Variable Speed Slow (%):");
    AddInputUpDown(kIdSlow, number);
    // Slow runs from 10 to 99 and fast from 101 to 500, which together fit the 10-500 limit
    // applied when the speed is read for playback. 100 is in neither range because plain Play
    // stores it itself.
    UDInit(kIdSlow, 10, 99, 1);
    char hint[300];
    std::snprintf(hint, sizeof hint, "Press '%s' to play the selected file at a slow speed.",
                  LKey(LKey::kCommand | 'L').GetDisplayDescription().c_str());
    AddStatic(kIdSlowHint, hint);
    AddStatic(kIdFastLabel, "Variable Speed Fast (%):");
    AddInputUpDown(kIdFast, number);
    UDInit(kIdFast, 101, 500, 1);
    std::snprintf(hint, sizeof hint, "Press '%s' to play the selected file at a fast speed.",
                  LKey(LKey::kCommand | 'F').GetDisplayDescription().c_str());
    AddStatic(kIdFastHint, hint);

    // The Folder tab from the settings.
    const std::string use = Setting(kFindPlay, "UseRecordFolder", "");
    // A missing setting and "0" mean the default folder; any other text, such as the "1" written
    // on closing, selects the alternative one.
    const bool alternative = !(use.empty() || use == "0");
    SetRadioCheck(kIdRadioDefault, !alternative);
    SetRadioCheck(kIdRadioAlt, alternative);
    SetText(kIdAltFolder, Setting(kFindPlay, "RecordFolder", "").c_str());
    // A folder set before the window opens takes precedence over the stored default, but it goes
    // into the default field. With the alternative radio button on, the listing below still reads
    // the alternative field.
    std::string defaultFolder = folder.empty() ? VFindNPlayDefaultFolder() : folder;
    SetText(kIdDefaultFolder, defaultFolder.c_str());

    // The View Filter tab.
    VFindNPlayFillFindIn(*this, kIdFindIn);
    // Choice 0 with three zero boxes means no duration filter, so the first listing is not limited
    // by length.
    PDLSetCurSel(kIdDuration, 0);
    SetInt(kIdHours, 0);
    SetInt(kIdMinutes, 0);
    SetInt(kIdSeconds, 0);
    PDLSetCurSel(kIdFindIn, 0);
    SetButtonText(kIdTextCheck, "Find in:");
    SetStaticText(kIdTextLabel, "The Text:");
    DTPInitDateOnly(kIdFrom);
    DTPInitDateOnly(kIdTo);
    // Both pickers start at today. Once the date box is checked that means the whole of today,
    // because ReadCriteria takes the start of the first day and the end of the last.
    DTPSetDateTime(kIdFrom, LDateTime{time(nullptr)});
    DTPSetDateTime(kIdTo, LDateTime{time(nullptr)});

    // The list.
    LVInit(kIdList, kColumns, kFindPlay);
    LVLabelEditInit(*this, kIdList);
    LVSetColumnEditable(*this, kIdList, 0, true);
    // Only the name can be edited in place, since a finished edit is handled by
    // EvLVLabelEditFinish as a rename of the file; the other cells are derived from the file.
    for (int c = 1; c < 6; ++c) LVSetColumnEditable(*this, kIdList, c, false);

    // The Play Options tab.
    PDLFillSoundPlayDevice(kIdDevice, true, true, true);
    // The device list must be filled first, because the stored device is looked up in it by its
    // text.
    SelectStoredDevice();
    UDSetInt(kIdSlow, LUserSettingGet<int>(kFindPlay, "SlowSpeed", 50));
    UDSetInt(kIdFast, LUserSettingGet<int>(kFindPlay, "FastSpeed", 150));

    // A stored tab number out of range is brought to the nearest tab: 7 becomes 2 and -1 becomes
    // 0.
    TABSetCurSel(kIdTabs, std::clamp(LUserSettingGet<int>("FindWindow", "Tab", 0), 0, 2));

    // Needs the radio buttons, both folder fields and the filter controls filled, because it reads
    // all of them back and stores the folder it used.
    SetupList();

    // Connected after the fields have their first values, so filling them above sends no kCmRescan
    // through these handlers. From here on an edit in one of them lists the folder again.
    for (int id : {kIdFindIn, kIdDuration}) HandlePDLSelChange(id, kCmRescan);
    for (int id : {kIdHours, kIdMinutes, kIdSeconds, kIdSearch}) HandleEditTextChange(id, kCmRescan);
    HandleDTPChange(kIdFrom, kCmRescan);
    HandleDTPChange(kIdTo, kCmRescan);
    HandleEditTextFocusSet(kIdSearch, kCmSearchFocus);
    HandleEditTextFocusLost(kIdSearch, kCmSearchBlur);
    HandleLVRightClick(kIdList, kCmRightClick);
    HandleLVDoubleClick(kIdList, kCmDoubleClick);
    HandleLVSelChange(kIdList, kCmSelChanged);
    HandleTABSelChange(kIdTabs, kCmTabChanged);
    HandleInterWinMessage(*this, 1);
    // Posted rather than called, so that the tab's controls are shown and the focus is taken off
    // the text box after the window has come up.
    PostCommand(kCmTabChanged);
}

void VFindNPlayDlg::SelectStoredDevice()
{
    // No stored device, or one that is not in the list at present, selects entry 0.
    const std::string device = VFindNPlayStoredDevice();
    const int index = device.empty() ? -1 : PDLFindString(kIdDevice, device.c_str());
    PDLSetCurSel(kIdDevice, index < 0 ? 0 : index);
}

std::string VFindNPlayDlg::ChosenDevice()
{
    char name[260] = {};
    PDLGetText(kIdDevice, name);
    return name;
}

void VFindNPlayDlg::DestroyDialog()
{
    // The settings below are read from the controls, so this has to run while the controls still
    // exist. The player goes first, because it was opened on this window's handle.
    ClosePlayer();
    LUserSettingSetString(kFindPlay, "UseRecordFolder", GetRadioCheck(kIdRadioAlt) ? "1" : "0");
    // The folder fields are read whole: a typed folder cut short would be stored as another folder.
    LStringLongTemplate<char> text;
    GetText(kIdDefaultFolder, text);
    LUserSettingSetString(kFindPlay, "DefaultRecordFolder", text.c_str());
    GetText(kIdAltFolder, text);
    LUserSettingSetString(kFindPlay, "RecordFolder", text.c_str());
    LUserSettingSetString("FindWindow", "Tab", std::to_string(TABGetCurSel(kIdTabs)).c_str());
    LVDestroy(kIdList, kFindPlay);
    LUserSettingSetString("Player", "Device", ChosenDevice().c_str());
    LUserSettingSetString(kFindPlay, "SlowSpeed", std::to_string(UDGetInt(kIdSlow)).c_str());
    LUserSettingSetString(kFindPlay, "FastSpeed", std::to_string(UDGetInt(kIdFast)).c_str());
    toolBar.TabbedToolBarDestroy();
    WindowSizeSettingsStore(section);
    InterWinMessageHandlerDestroy();
}

// ---------------------------------------------------------------------------------------------
// Layout

bool VFindNPlayDlg::LayoutControls(int w, int h)
{
    // A layout can be asked for before InitDialog has created the tabs; the base class handles it
    // then, as there is nothing here to place.
    if (!GetControlHandle(kIdTabs)) return LFrameWindow::LayoutControls(w, h);
    int x = 0, y = 0, cw = w, ch = h;
    LayoutBase(x, y, cw, ch);
    int top = y, width = cw, third = 0;
    toolBar.TabbedToolBarLayout(top, width, third);
    const double s = GetBackingScaleFactor() > 0 ? GetBackingScaleFactor() : 1;
    const int line = Px(1.23 * fCharHeightPixels);
    const int tabHeight = std::max(TABGetTabHeight(kIdTabs, 0), line);
    const int gap = Px(8 * s);
    // The height needed by the tallest tab page: with a gap of 8, a tab height of 24 and a line of
    // 20 it is 56 + 24 + 180 + 34 = 294 pixels.
    const int tabsHeight = 7 * gap + tabHeight + 9 * line + 34;
    const int bottom = y + ch;
    // The tabs stand at the bottom and the list gets the rest. With top 60, bottom 600 and a tabs
    // height of 294 the tabs start at 306 and the list is 242 high. In a low window the tabs start
    // at least one line below the toolbar, so the tab area shrinks and the list does not get a
    // negative height from it.
    const int tabsTop = std::max(top + line, bottom - tabsHeight);
    // Paired with LVResumeRedraw further down; a return placed between the two would leave the
    // list without redrawing.
    LVSuspendRedraw(kIdList);
    LVMovePixels(kIdList, kColumns, x + 2, top + 2, cw - 4, tabsTop - top - 4);
    MoveControlPixels(kIdTabs, 4, tabsTop, cw - 8, bottom - tabsTop);

    // Inside the tab area.
    const int left = 4 + Px(28 * s), inner = cw - 8 - 2 * Px(28 * s);
    // The first row of all three pages. Their controls lie over one another in the same area, and
    // TabViewUpdate at the end leaves just the current page visible.
    const int first = tabsTop + tabHeight + gap;
    const int button = Px(5 * fCharWidthPixels);
    const int indent = Px(20 * s);
    // Folder
    int row = first;
    MoveControlPixels(kIdRadioDefault, left, row, inner, line);
    row += line + gap / 2;
    // The width is what remains after the indent, the browse button and one gap, so the field ends
    // exactly one gap before the button.
    MoveControlPixels(kIdDefaultFolder, left + indent, row, inner - indent - button - gap, line);
    MoveControlPixels(kIdBrowseDefault, left + inner - button, row, button, line);
    row += line + gap;
    MoveControlPixels(kIdRadioAlt, left, row, inner, line);
    row += line + gap / 2;
    MoveControlPixels(kIdAltFolder, left + indent, row, inner - indent - button - gap, line);
    MoveControlPixels(kIdBrowseAlt, left + inner - button, row, button, line);
    row += line + 2 * gap;
    // The measured label plus two gaps keeps the text from being cut off; 15 characters is the
    // least width.
    const int open = std::max(MeasureButtonWidthPixels("Open Folder...") + 2 * gap, Px(15 * fCharWidthPixels));
    MoveControlPixels(kIdOpenFolder, left, row, open, line);
    MoveControlPixels(kIdRescanButton, left + open + gap, row, Px(36 * fCharWidthPixels), line);
    // View Filter
    LayOutFilterTab(left, first, inner, line, gap);
    // Play Options
    row = first;
    const int label = inner / 4;
    MoveControlPixels(kIdDeviceLabel, left, row, label, line);
    MoveControlPixels(kIdDevice, left + label, row, inner - label, line);
    row += line + gap;
    const int number = Px(8 * fCharWidthPixels);
    MoveControlPixels(kIdSlowLabel, left, row, label, line);
    MoveControlPixels(kIdSlow, left + label, row, number, line);
    MoveControlPixels(kIdSlowHint, left + label + number + gap, row, inner - label - number - gap, line);
    row += line + gap;
    MoveControlPixels(kIdFastLabel, left, row, label, line);
    MoveControlPixels(kIdFast, left + label, row, number, line);
    MoveControlPixels(kIdFastHint, left + label + number + gap, row, inner - label - number - gap, line);
    LVResumeRedraw(kIdList);
    TabViewUpdate();
    return true;
}

void VFindNPlayDlg::LayOutFilterTab(int left, int top, int inner, int line, int gap)
{
    // The page is a grid of four equal columns. The integer division can leave up to three pixels
    // unused at the right edge.
    const int quarter = inner / 4;
    int row = top;
    MoveControlPixels(kIdShowLabel, left, row, quarter, line);
    MoveControlPixels(kIdDuration, left + quarter, row, quarter, line);
    int x = left + 2 * quarter + gap;
    // One label width serves hours, minutes and seconds, so the three boxes keep an even spacing.
    const int label = std::max(MeasureStaticTextWidthPixels("MM:"), Px(3 * fCharWidthPixels)) + gap / 2;
    const struct {
        int label, input;
        double chars;
    } boxes[] = {{kIdHoursLabel, kIdHours, 6}, {kIdMinutesLabel, kIdMinutes, 4}, {kIdSecondsLabel, kIdSeconds, 4}};
    // x moves on by label, box and gap in each pass, so the order of the table is the order on
    // screen. Hours has the wider box because its limit is 999, against 59 for the other two.
    for (const auto& b : boxes) {
        MoveControlPixels(b.label, x, row, label, line);
        x += label;
        const int w = Px(b.chars * fCharWidthPixels);
        MoveControlPixels(b.input, x, row, w, line);
        x += w + gap;
    }
    row += line + gap;
    MoveControlPixels(kIdDateCheck, left, row, inner, line);
    row += line + gap;
    MoveControlPixels(kIdFromLabel, left, row, quarter, line);
    MoveControlPixels(kIdFrom, left + quarter, row, quarter - gap, line);
    MoveControlPixels(kIdToLabel, left + 2 * quarter, row, quarter, line);
    MoveControlPixels(kIdTo, left + 3 * quarter, row, quarter - gap, line);
    row += line + gap;
    MoveControlPixels(kIdTextCheck, left, row, quarter, line);
    MoveControlPixels(kIdFindIn, left + quarter, row, quarter - gap, line);
    MoveControlPixels(kIdTextLabel, left + 2 * quarter, row, quarter, line);
    MoveControlPixels(kIdSearch, left + 3 * quarter, row, quarter - gap, line);
}

void VFindNPlayDlg::FocusList()
{
    // The list cannot take the focus by itself here: no text box keeps it, so the keys of the key
    // map reach the window.
    if (pCocoaWindow && IsEditControlFocus()) pCocoaWindow->ClearFocus();
}

void VFindNPlayDlg::TabViewUpdate()
{
    // Called after a layout and after a tab change. The three pages are compared with the same tab
    // number, so showing one hides the other two.
    const int tab = TABGetCurSel(kIdTabs);
    ShowList(*this, kFolderTab, tab == 0);
    ShowList(*this, kViewFilterTab, tab == 1);
    ShowList(*this, kPlayOptionsTab, tab == 2);
    EnableControls();
}

void VFindNPlayDlg::ApplyStoredFilter()
{
    const VViewFilterSettings f = VViewFilterSettings::Load();
    settingUp = true;  // one listing at the end, not one per control
    PDLSetCurSel(kIdDuration, f.duration);
    SetInt(kIdHours, f.hours);
    SetInt(kIdMinutes, f.minutes);
    SetInt(kIdSeconds, f.seconds);
    SetCheck(kIdDateCheck, f.date);
    // The parsed value is 0 for an empty text; the picker then keeps the date it shows instead of
    // jumping to 1970. The end date is treated the same way.
    if (const time_t from = VFindNPlayParseDate(f.from.c_str())) DTPSetDateTime(kIdFrom, LDateTime{from});
    if (const time_t to = VFindNPlayParseDate(f.to.c_str())) DTPSetDateTime(kIdTo, LDateTime{to});
    SetCheck(kIdTextCheck, f.search);
    PDLSetCurSel(kIdFindIn, f.findIn);
    SetText(kIdSearch, f.findWhat.c_str());
    // Must be cleared before the call below, since SetupList returns at once while the flag is set
    // and the new filter would not be applied.
    settingUp = false;
    SetupList();
}

void VFindNPlayDlg::EnableFilterTabControls()
{
    const bool dates = GetCheck(kIdDateCheck);
    for (int id : {kIdFromLabel, kIdToLabel, kIdFrom, kIdTo}) EnableControl(id, dates);
    // Choice 0 is "any duration", for which the hours, minutes and seconds have no effect.
    EnableList(*this, kDurationControls, PDLGetCurSel(kIdDuration) > 0);
    const bool text = GetCheck(kIdTextCheck);
    for (int id : {kIdTextLabel, kIdFindIn, kIdSearch}) EnableControl(id, text);
}

void VFindNPlayDlg::EnableControls()
{
    if (!GetHandle() || !GetControlHandle(kIdTabs)) return;
    const int selected = LVGetSelCount(kIdList);
    // These states do more than grey the buttons: Command refuses an id of kSelectionCommands
    // whose toolbar item is disabled. The item must therefore be enabled here before the action
    // can run, whichever way it was started.
    for (int id : {1001, 1005, 1040, 1007, 1009, 1008, 1006, 1000}) toolBar.EnableToolBarItem(id, selected > 0);
    // Editing, emailing and renaming work on exactly one recording, so several selected rows
    // disable them just as none does.
    for (int id : {1016, 1003, 1014}) toolBar.EnableToolBarItem(id, selected == 1);
    const bool alternative = GetRadioCheck(kIdRadioAlt);
    EnableControl(kIdAltFolder, alternative);
    EnableControl(kIdBrowseAlt, alternative);
    // Open Folder belongs to this group because its command opens the default folder's field,
    // whatever the alternative field holds.
    for (int id : {kIdDefaultFolder, kIdBrowseDefault, kIdOpenFolder}) EnableControl(id, !alternative);
    EnableFilterTabControls();
    for (int id : {263, 264, 266, 267, 269, 270}) EnableControl(id, selected > 0);
}

// ---------------------------------------------------------------------------------------------
// The list

std::string VFindNPlayDlg::GetRecordingsFolder()
{
    LStringLongTemplate<char> text;  // whole: a typed folder cut short is another folder
    // Reading the folder also stores it, together with the choice of radio button, so a typed
    // folder is remembered at each listing and not just on closing. If neither button is set, the
    // default folder is used.
    if (GetRadioCheck(kIdRadioDefault) || !GetRadioCheck(kIdRadioAlt)) {
        LUserSettingSetString(kFindPlay, "UseRecordFolder", "0");
        GetText(kIdDefaultFolder, text);
        LUserSettingSetString(kFindPlay, "DefaultRecordFolder", text.c_str());
    } else {
        LUserSettingSetString(kFindPlay, "UseRecordFolder", "1");
        GetText(kIdAltFolder, text);
        LUserSettingSetString(kFindPlay, "RecordFolder", text.c_str());
    }
    return text.c_str();
}

LFAPSearchCriteria VFindNPlayDlg::ReadCriteria(bool& datesReversed)
{
    LFAPSearchCriteria c;
    c.bDateFilter = GetCheck(kIdDateCheck);
    // The range runs from 00:00:00 of the first day to 86399 seconds into the last, 23:59:59, so
    // recordings made during the final day are included.
    c.from = DTPGetDateTime(kIdFrom, LDayTime{0}).seconds;
    c.to = DTPGetDateTime(kIdTo, LDayTime{86399}).seconds;
    // The same day in both pickers is a valid range, since its end lies after its start. Dates in
    // the wrong order do not matter while the date filter is off.
    datesReversed = c.bDateFilter && c.to < c.from;

    int values[3];
    const int ids[3] = {kIdHours, kIdMinutes, kIdSeconds};
    for (int i = 0; i < 3; ++i) {
        char text[64] = {};
        GetText(ids[i], text, sizeof text);
        // Text that is no number reads as 0, "12x" as 12 and a negative number as 0. The cap at
        // 100000 comes before the cast, so a long row of digits cannot overflow the int.
        values[i] = static_cast<int>(std::clamp(strtol(text, nullptr, 10), 0L, 100000L));
    }
    VFindNPlay::LimitDuration(values[0], values[1], values[2]);
    for (int i = 0; i < 3; ++i) {
        char text[64] = {};
        GetText(ids[i], text, sizeof text);
        // The boxes are made to show the values the filter uses: "007" becomes "7" and an empty
        // box "0". A box that already agrees is left untouched. The rewriting sends a change
        // command, which is why SetupList sets settingUp before it calls this.
        if (std::to_string(values[i]) != text) SetText(ids[i], std::to_string(values[i]).c_str());
    }
    // With three zeros the duration filter stays off whatever the pull-down says; otherwise "at
    // most" 0 seconds would apply. 1 hour, 2 minutes and 3 seconds give a limit of 3723. The
    // pull-down's index is used directly as the comparison: 0 any, 1 at most, 2 at least.
    if (values[0] || values[1] || values[2]) {
        c.durationLimit = values[0] * 3600 + values[1] * 60 + values[2];
        c.durationCompare = std::max(0, PDLGetCurSel(kIdDuration));
    }
    c.bTextFilter = GetCheck(kIdTextCheck) ? 1 : 0;
    GetText(kIdSearch, c.text, sizeof c.text);
    // A negative index, when nothing is chosen, falls back to column 0, the name.
    c.findIn = static_cast<uint16_t>(std::clamp(PDLGetCurSel(kIdFindIn), 0, 4));
    return c;
}

void VFindNPlayDlg::SetupList()
{
    // Rewriting a duration box or the list below sends change commands that would come back here.
    if (settingUp) return;
    settingUp = true;
    // A new listing ends the playback, including one caused by typing in a filter field.
    ClosePlayer();
    folder = GetRecordingsFolder();
    bool reversed = false;
    criteria = ReadCriteria(reversed);
    if (reversed) {
        // The tip points at the To field, which lies on the View Filter tab, so that tab is
        // brought up first. The posted command then swaps the visible controls. The listing goes
        // on with the range as entered.
        if (TABGetCurSel(kIdTabs) != 1) {
            TABSetCurSel(kIdTabs, 1);
            PostCommand(kCmTabChanged);
        }
        BubbleTipShow(bubbleTip, kIdTo, "'To Date' must come after 'From Date'", 0, nullptr);
    }
    rows = VFindNPlay::List(folder.c_str(), criteria);
    VFindNPlay::Sort(rows, 0, true);
    LVClear(kIdList);
    for (const VFindNPlayRow& r : rows) {
        // The other columns are written to the row number that the list hands back, so they stay
        // with their name.
        const int row = LVAddString(kIdList, r.name.c_str(), -1, static_cast<unsigned long>(r.bytes), 0);
        for (int c = 1; c < 6; ++c) LVSetColumnString(kIdList, row, c, r.Column(c).c_str());
    }
    // The first recording is selected, so Play and the other actions have a target straight away.
    // An empty folder leaves no selection, and EnableControls then disables them.
    if (!rows.empty()) LVSetCurSel(kIdList, 0);
    statusText = VFindNPlay::CountText(rows.size());
    StatusBarSetText(statusText.c_str(), 0);
    // There is no return between setting the flag and this line. An early exit added in between
    // would have to clear it too, or no later listing would run.
    settingUp = false;
    EnableControls();
}

bool VFindNPlayDlg::RowPath(int row, std::string& path) const
{
    // Name and format come from the list's cells, not from `rows`, so the answer fits whatever
    // order the list shows. The folder is the one of the last listing, not what has been typed
    // into a field since then. False means that the file is gone.
    char name[300] = {}, format[64] = {};
    LVGetColumnString(kIdList, row, 0, name);
    LVGetColumnString(kIdList, row, 2, format);
    VFindNPlayRow r;
    r.name = name;
    r.format = format;
    return VFindNPlay::GetAudioFilePath(folder.c_str(), r, path);
}

std::vector<std::string> VFindNPlayDlg::SelectedPaths() const
{
    // Files that have disappeared since the listing are left out. The result can thus be shorter
    // than the selection, or empty although rows are selected, and a caller that uses the first
    // path must check for that.
    std::vector<std::string> paths;
    const int count = static_cast<int>(LVGetCount(kIdList));
    for (int row = 0; row < count; ++row) {
        std::string path;
        if (LVGetSel(kIdList, row) && RowPath(row, path)) paths.push_back(path);
    }
    return paths;
}

// ---------------------------------------------------------------------------------------------
// Questions and messages

bool VFindNPlayDlg::Ask(const char* text, const char* title, const char* yes, const char* no)
{
    // When `ask` is set it answers in place of the alert, and the button labels are not passed to
    // it.
    if (ask) return ask(text, title);
    return LAlertWithButtonText::DisplayYesNo(GetHandle(), text, title, yes, no);
}

int VFindNPlayDlg::AskChoice(const char* text, const char* title, const char* first, const char* second,
                             const char* third)
{
    if (askChoice) return askChoice(text, title);
    // The second label is the cancelling one and goes last in this call. CmBurn relies on the
    // numbering: 1 stands for its first label and 3 for its third.
    return LAlertWithButtonText::DisplayYesNoCancel(GetHandle(), text, title, first, third, second);
}

void VFindNPlayDlg::Alert(const char* text, const char* title)
{
    // The message is recorded before the hooks are looked at, so it can be read from `alerts` even
    // when no alert is shown.
    alerts.push_back(std::string(title) + ": " + text);
    if (ask || askChoice) return;
    LAlert(GetHandle(), text, title).Run();
}

std::string VFindNPlayDlg::ChoosePath(const char* title, const std::string& start, const std::string& name)
{
    // An empty name asks for an existing folder, any other name for a file to save under. An empty
    // result means that the user cancelled, and callers must stop on it.
    if (choosePath) return choosePath(title, start, name);
    LFilePath path = {};
    if (name.empty()) {
        if (!LFilePanels::BrowseFolder(GetHandle(), path, title, nullptr, start.c_str())) return "";
        return path;
    }
    LFileTakeProposedPath(path, start.c_str(), name.c_str());
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    const std::string filter = VFindNPlaySaveFilter(extension.c_str());
    // The panel gets the extension without its dot, "mp3" for ".mp3", or null when the proposed
    // name has none.
    if (!LFilePanels::BrowseSaveFilePathOverwrite(GetHandle(), path, title, start.c_str(), filter.c_str(),
                                                  extension.empty() ? nullptr : extension.c_str() + 1))
        return "";
    return path;
}

void VFindNPlayDlg::ShowInfo(const char* text)
{
    // The text is kept in infoText even when there is no window to show the bar in.
    infoText = text;
    if (GetHandle()) infoBar.Show(text, nullptr, 0, nullptr, 0, nullptr, 0, 0);
}

void VFindNPlayDlg::CmHelp() { LOpenHelpPage(GetHandle(), "findandplay"); }

// ---------------------------------------------------------------------------------------------
// Playing

void VFindNPlayDlg::ClosePlayer()
{
    // The user may have closed the player's window already; then there is no handle left to close
    // and just the object is released.
    if (player && player->GetHandle()) player->Close(0);
    player.reset();
}

void VFindNPlayDlg::CmPlay()
{
    if (LVGetSelCount(kIdList) <= 0) return;
    // With several rows selected the first one is played.
    const int row = LVGetFirstSel(kIdList);
    if (row < 0) return;
    // Stored before the player is created, so that a reading of the stored device gives the one
    // shown in the window. The check covers the time before the control exists.
    if (GetControlHandle(kIdDevice)) LUserSettingSetString("Player", "Device", ChosenDevice().c_str());
    playerInfo.flags = 0xE1;
    std::string path;
    if (!RowPath(row, path)) {
        char name[300] = {}, format[64] = {};
        LVGetColumnString(kIdList, row, 0, name);
        LVGetColumnString(kIdList, row, 2, format);
        // RowPath leaves the path empty for a missing file, so the message puts it together
        // itself. A slash is added only if the folder does not end in one already.
        const std::string missing = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name + format;
        const std::string text = "File is not found at the path " + missing;
        if (ask)
            ask(text.c_str(), "Quelor Voice Changer");
        else
            Alert(text.c_str(), "Quelor Voice Changer");
        return;
    }
    // playerInfo describes the recording in the player: the speed change and the next and previous
    // messages compare paths with it. It is therefore changed only once the old player is closed
    // and the new file is known to exist.
    ClosePlayer();
    playerInfo.path = path;
    std::string name = FileNameOf(path);
    // Only the last extension is cut, so "a.b.wav" gets the caption "a.b".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    snprintf(playerInfo.caption, sizeof playerInfo.caption, "%s", name.c_str());
    // The stored offset belongs to the playback it was taken for: it starts this one and then
    // stops applying, so another recording never starts in its middle.
    playerInfo.offsetMs = std::max(0LL, strtoll(Setting(kFindPlay, "PlayOffset", "0").c_str(), nullptr, 10));
    LUserSettingSetString(kFindPlay, "PlayOffset", "0");
    player = std::make_unique<LPlayDlgModeless>(playerInfo, &playerResult, GetHandle());
    player->OpenBeside(GetHandle());
    // The source was opened with the offset, but the player has its own position as well. It is
    // stopped, moved to the same time and started again, so the time it shows continues from
    // there.
    if (playerInfo.offsetMs > 0 && player->GetHandle()) {
        player->CmStop();
        player->Seek(LSoundTime{playerInfo.offsetMs});
        player->CmPlay();
    }
}

void VFindNPlayDlg::CmPlaySpeedAdjusted(int upDownId)
{
    if (LVGetSelCount(kIdList) <= 0) return;
    const int speed = UDGetInt(upDownId);
    // Written back so that the field shows the number that is really used.
    UDSetInt(upDownId, speed);
    // This is how the speed reaches the player: OpenSource reads it back when CmPlay opens the
    // file. It stays stored afterwards, until another play command changes it.
    LUserSettingSetString(kFindPlay, "CurrentSpeed", std::to_string(speed).c_str());
    std::string path;
    // Changing the speed of the recording now playing or paused continues at the same place: its
    // position is stored as PlayOffset, which CmPlay uses once and sets back to 0. Any other
    // selected recording has a different path and starts from its beginning.
    if (player && player->GetHandle() && (player->IsPlaying() || player->bPaused) &&
        RowPath(LVGetFirstSel(kIdList), path) && path == playerInfo.path)
        LUserSettingSetString(kFindPlay, "PlayOffset", std::to_string(player->currentTime.ms).c_str());
    CmPlay();
}

void VFindNPlayDlg::EvInterWinMessage(int message, long, long)
{
    // Message 1 plays the selection, 2 takes over a changed device, and 3 and 4 go to the
    // recording after or before the one last played. These paths leave CurrentSpeed alone, so the
    // next recording keeps the slow or fast speed of the last one.
    switch (message) {
    case 1: CmPlay(); break;
    case 2: SelectStoredDevice(); break;
    case 3:
    case 4: {
        const int count = static_cast<int>(LVGetCount(kIdList));
        for (int row = 0; row < count; ++row) {
            std::string path;
            // The place is found by path and not by the selection, so the step starts from the
            // recording in the player even if the user has selected another row meanwhile.
            if (!RowPath(row, path) || path != playerInfo.path) continue;
            const int next = message == 3 ? row + 1 : row - 1;
            // No wrapping round at the ends: after the last of five rows, index 4, the next would
            // be 5 and nothing happens. The break leaves the loop over the rows.
            if (next < 0 || next >= count) break;
            LVSelectNone(kIdList);
            LVSetCurSel(kIdList, next);
            LVEnsureVisible(kIdList, next);
            CmPlay();
            break;
        }
        break;
    }
    default: break;
    }
    EnableControls();
}

// ---------------------------------------------------------------------------------------------
// Actions

void VFindNPlayDlg::CmDelete()
{
    // Remembered now, because SetupList below selects row 0 and the old position would be lost.
    const int current = LVGetFirstSel(kIdList);
    if (LVGetSelCount(kIdList) <= 0) return;
    // The player lets go of the recording before it is moved, and it is closed even if the user
    // then answers No.
    ClosePlayer();
    if (!Ask("Are you sure you want to delete the selected recording(s) to the trash?", "Delete", "Delete", "No"))
        return;
    const std::vector<std::string> failures = VFindNPlayTrash(SelectedPaths());
    SetupList();
    // The row number now belongs to the recording that followed the deleted one. With five rows,
    // deleting row 2 selects the new row 2; deleting row 4 leaves four rows, so the selection
    // stays on row 0 from SetupList.
    if (current >= 0 && current < static_cast<int>(LVGetCount(kIdList))) {
        LVSelectNone(kIdList);
        LVSetCurSel(kIdList, current);
        LVEnsureVisible(kIdList, current);
    }
    EnableControls();
    // Every file that stayed is named, not only the first.
    std::string text;
    for (const std::string& f : failures) text += (text.empty() ? "" : "\n") + f;
    if (!text.empty()) ShowInfo(text.c_str());
}

bool VFindNPlayDlg::CopyUnderProgress(const std::string& source, const std::string& target, bool& stopped)
{
    // The copy job is given the character data of both strings, so they must outlive the dialog;
    // as parameters they do.
    LProcessCopyFile copy{source.c_str(), target.c_str()};
    LProcessDialog<const LProcessCopyFile> dialog("Save Recording", &copy);
    dialog.Open(GetHandle());
    // A false result has two meanings, told apart by this flag: the user stopped the copy, which
    // callers pass over in silence, or it failed, which they report.
    stopped = dialog.result == LProcessResultStopped;
    return dialog.result == LProcessResultDone;
}

void VFindNPlayDlg::CmSaveAs()
{
    const std::vector<std::string> paths = SelectedPaths();
    if (LVGetSelCount(kIdList) <= 0) return;
    std::string target = Setting(kFindPlay, "SaveFolder", "");
    if (target.empty()) target = MusicFolder();
    // One recording is saved under a name the user picks, several go into a chosen folder under
    // their own names.
    if (LVGetSelCount(kIdList) == 1) {
        if (paths.empty()) return;  // the file has gone
        const std::string& source = paths[0];
        if (FileSize(source) >= VFindNPlayFreeBytes(target.c_str())) {
            Alert("Insufficient free space for saving the file. Please free up some space and try again.",
                  "Save Failed");
            return;
        }
        const std::string chosen = ChoosePath("Save Recording As..", target, FileNameOf(source));
        if (chosen.empty()) return;
        // The folder is remembered before the copy, so it is proposed next time even if this copy
        // fails or is stopped.
        LUserSettingSetString(kFindPlay, "SaveFolder", FolderOf(chosen).c_str());
        char a[kLFilePathSize] = {}, b[kLFilePathSize] = {};
        // Resolving both paths finds the same file behind links or different spellings, and a file
        // must not be copied onto itself. A target that does not exist yet cannot be resolved, so
        // the test fails there and the copy goes ahead.
        if (realpath(source.c_str(), a) && realpath(chosen.c_str(), b) && strcmp(a, b) == 0) return;
        bool stopped = false;
        if (!CopyUnderProgress(source, chosen, stopped) && !stopped) {
            char text[600];
            std::snprintf(text, sizeof text, "Could not save %s to the new location", FileNameOf(source).c_str());
            Alert(text, "The file could not be copied");
        }
        return;
    }
    const std::string chosen = ChoosePath("Save recordings into folder...", target, "");
    if (chosen.empty()) return;
    std::string tooLarge;
    bool overwriteAll = false;
    for (const std::string& source : paths) {
        // Measured again for each file, because the copies before it have used up space. A file
        // exactly as large as the free space is refused too. It is noted for the closing message,
        // and the smaller ones after it are still tried.
        if (FileSize(source) >= VFindNPlayFreeBytes(chosen.c_str())) {
            tooLarge += FileNameOf(source) + "\n";
            continue;
        }
        const std::string out = chosen + "/" + FileNameOf(source);
        if (access(out.c_str(), F_OK) == 0 && !overwriteAll) {
            const char* text =
                "One or more files you have selected already exist in this location. Do you want to overwrite the "
                "existing file(s)?";
            // Starts false for each question; the check box or the answer 1 sets it, and then no
            // later file in this run is asked about.
            bool repeat = false;
            bool overwrite;
            if (askChoice) {
                // 1 overwrite and repeat for every file, 3 overwrite this one, 2 cancel.
                const int answer = askChoice(text, "Overwrite Files?");
                overwrite = answer != 2;
                repeat = answer == 1;
            } else {
                overwrite = LAlertWithButtonTextAndCheckBox::DisplayYesNo(GetHandle(), text, "Overwrite Files?",
                                                                          "Repeat this action for all files", repeat,
                                                                          "Overwrite", "Cancel");
            }
            // Cancelling ends the whole run, not just this file. Files copied so far stay, and the
            // folder and the list of files that were too large are still dealt with below.
            if (!overwrite) break;
            overwriteAll = repeat;
        }
        char a[kLFilePathSize] = {}, b[kLFilePathSize] = {};
        // Saving into the recordings' own folder reaches this for each file; they are passed over,
        // as a file must not be copied onto itself.
        if (realpath(source.c_str(), a) && realpath(out.c_str(), b) && strcmp(a, b) == 0) continue;
        bool stopped = false;
        if (CopyUnderProgress(source, out, stopped)) continue;
        // A stop by the user ends the run, while a failed copy is reported below and the next file
        // follows.
        if (stopped) break;
        char text[600];
        std::snprintf(text, sizeof text, "Could not save %s to the new location", FileNameOf(source).c_str());
        Alert(text, "The file could not be copied");
    }
    LUserSettingSetString(kFindPlay, "SaveFolder", chosen.c_str());
    if (!tooLarge.empty()) {
        const std::string text = "Insufficient free space for saving the following files:\n\n" + tooLarge +
                                 "\nPlease free up some space and try again.";
        Alert(text.c_str(), "Save Failed");
    }
}

void VFindNPlayDlg::CmBackup()
{
    if (LVGetSelCount(kIdList) <= 0) return;
    // Taken before the backup dialog opens, so the job works on the recordings that were selected
    // when the command came.
    const std::vector<std::string> paths = SelectedPaths();
    ClosePlayer();
    const bool confirmed = backupDialog ? backupDialog() : LOpenAudioFileBackup(GetHandle());
    if (confirmed) {
        // Because of the insertion at the head, selected rows a, b, c stand in the job as c, b, a.
        LCompressFile job;
        // Each recording goes to the head of the job's list.
        for (const std::string& p : paths) job.items.insert(job.items.begin(), LBackupItem{p});
        LProcessDialog<LCompressFile> dialog("Compressing Files...", &job);
        dialog.Open(GetHandle());
        if (dialog.result == LProcessResultDone) ShowInfo("The selected recordings were backed up.");
    }
    // Whether the backup ran or was cancelled, the selection goes back to the first row alone.
    if (LVGetCount(kIdList) > 0) {
        LVSelectNone(kIdList);
        LVSetCurSel(kIdList, 0);
    }
}

void VFindNPlayDlg::CmBurn()
{
    // The selection is checked by Command for kCmBurn but not for kCmLaunchBurner, so the list
    // written below may name no recording at all.
    const int choice = AskChoice(
        "You can burn the audio files as either an audio CD (which will play in regular CD players), or you can "
        "burn the files as a data CD (will fit a much larger volume of compressed files).",
        "Choose CD type", "Burn as Audio CD", "Cancel", "Burn as Data CD");
    if (choice != 1 && choice != 3) return;
    ClosePlayer();
    const std::string list = VFindNPlayWriteBurnList(SelectedPaths());
    if (list.empty()) {
        ShowInfo("The list of files to burn could not be written.");
        return;
    }
    // Waits until the burner has ended: it reads the list file while it runs.
    const char* type = choice == 1 ? "audio" : "data";
    LLaunchApplicationRun(GetHandle(), {true, kBurner, "", kFromCommand, VFindNPlayBurnArguments(type, list)});
}

bool VFindNPlayDlg::CmEdit()
{
    // Returns true only if the editor could be run; Command then lists the folder again to pick up
    // files it has written.
    if (LVGetSelCount(kIdList) != 1) return false;
    const std::vector<std::string> paths = SelectedPaths();
    if (paths.empty()) return false;
    ClosePlayer();
    // Waits until the editor is done: it may have written new recordings into the folder.
    return LLaunchUndalo(GetHandle(), paths[0].c_str(), true);
}

void VFindNPlayDlg::CmSendEmail()
{
    // The loop below runs once at most, and not at all if the selected file has gone.
    if (LVGetSelCount(kIdList) != 1) return;
    for (const std::string& path : SelectedPaths()) {
        LEmailSend send;
        send.attachment = path.c_str();
        send.subject = "Quelor Voice Changer Attachment";
        send.body = "Please see the attachment sent by Quelor Voice Changer.";
        if (emailReady) send.onReady = emailReady;
        send.Open(GetHandle());
    }
}

void VFindNPlayDlg::BrowseFolderInto(int inputId)
{
    // The panel opens at the folder typed so far. Cancelling changes nothing; a chosen folder is
    // stored by the listing that follows, provided its radio button is the one set.
    LStringLongTemplate<char> start;
    GetText(inputId, start);
    const std::string chosen = ChoosePath("Locate recordings folder to find and play...", start.c_str(), "");
    if (chosen.empty()) return;
    SetText(inputId, chosen.c_str());
    SetupList();
}

void VFindNPlayDlg::CmContextMenu()
{
    LCocoaMenu menu;
    BuildContextMenu(menu);
    DisplayPopupMenu(menu, false);
}

void VFindNPlayDlg::BuildContextMenu(LCocoaMenu& menu)
{
    const int selected = LVGetSelCount(kIdList);
    menu.Create(this, "");
    menu.keys = keyCommand;
    menu.keyCount = kKeyCommandCount;
    unsigned long index = 0;
    LMenuAddItems(menu, kRecordingsMenu, index, sizeof kRecordingsMenu / sizeof kRecordingsMenu[0], keyCommand,
                  kKeyCommandCount);
    // Actions on a single recording need exactly one row, those in the next line at least one.
    // Entries named in neither line, such as the rescan, the uploads and the launches, are not
    // switched here; the uploads check the selection when they run.
    for (int id : {1001, 1002, 1003, 2000, 1016}) menu.EnableMenuItem(id, selected == 1);
    for (int id : {1005, 1007, 1000, 1008, 1009, 1006}) menu.EnableMenuItem(id, selected > 0);
    menu.EnableMenuItem(1035, LVGetCount(kIdList) > 0);
}

void VFindNPlayDlg::CmUploadMenu()
{
    LCocoaMenu menu;
    menu.Create(this, "");
    LMenuAddItem(menu, kCmUploadDrive, "Upload to Google Drive", nullptr, 0, 408);
    LMenuAddItem(menu, kCmUploadDropbox, "Upload to Dropbox", nullptr, 0, 409);
    int x = 0, y = 0, w = 0, h = 0;
    // The menu hangs from the lower edge of the Upload button. When the toolbar cannot give the
    // button's bounds, it opens as an ordinary popup menu instead.
    if (toolBar.GetTabbedToolBarControlBounds(kCmUpload, x, y, w, h))
        DisplayPopupMenuAtPointLeftAlign(menu, LPoint{x, y + h});
    else
        DisplayPopupMenu(menu, false);
}

void VFindNPlayDlg::EvLVLabelEditFinish(int listId, const char* text)
{
    // The selection can be empty by the time the edit ends; the row noted at the last selection
    // change stands in for it.
    int row = LVGetFirstSel(kIdList);
    if (row < 0) row = lastSelected;
    if (row < 0 || row >= static_cast<int>(LVGetCount(kIdList))) return;
    char name[300] = {}, format[64] = {};
    LVGetColumnString(kIdList, row, 0, name);
    LVGetColumnString(kIdList, row, 2, format);
    // The cell may show the typed text already: the old name comes from the row's location.
    char location[1100] = {};
    LVGetColumnString(kIdList, row, 5, location);
    // Cuts the format from the end of the file name: location "/rec/call.wav" with format ".wav"
    // gives "call". The size is checked first, so a format longer than the name cannot make the
    // subtraction wrap round.
    std::string oldName = FileNameOf(location);
    if (oldName.size() >= strlen(format)) oldName.resize(oldName.size() - strlen(format));
    // A row without a location offers nothing better than the name cell.
    if (!location[0]) oldName = name;
    std::string message;
    const VRenameResult result = VFindNPlayRename(
        folder.c_str(), oldName, format, text ? text : "",
        [&] {
            return Ask("The file name you have chosen already exists. Would you like to overwrite the existing file?",
                       "File already exists", "Yes, overwrite the file", "No, I'll choose another name");
        },
        message);
    switch (result) {
    // After a declined overwrite the file keeps its old name while the cell may show the typed
    // one; listing again puts that right. After a rename it brings in the new name and its sorted
    // place.
    case VRenameResult::kDone:
    case VRenameResult::kDeclined: SetupList(); break;
    // No file has changed, so writing the old name back into the cell is enough and the listing
    // stays as it is.
    case VRenameResult::kUnchanged: LVSetColumnString(kIdList, row, 0, oldName.c_str()); break;
    case VRenameResult::kRefused:
    case VRenameResult::kFailed:
        LVSetColumnString(kIdList, row, 0, oldName.c_str());
        ShowInfo(message.c_str());
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Commands and keys

void VFindNPlayDlg::Command(int id, int notifyCode)
{
    // An action whose toolbar item is disabled points at the list instead.
    for (const int* c = kSelectionCommands; *c; ++c)
        if (*c == id && GetControlHandle(kIdToolBar) && !toolBar.IsToolBarItemEnabled(id)) {
            // The context menu sends the same ids as the toolbar, so its actions end here too and
            // get the same hint. The return keeps the action itself from running.
            char text[300];
            std::snprintf(text, sizeof text, "Select a recording from the list before clicking %s", LabelOf(id));
            infoText = text;
            toolBar.TabbedToolBarBubbleTipRun(id, text, LabelOf(id));
            return;
        }
    const int selected = LVGetSelCount(kIdList);
    switch (id) {
    case kIdBrowseDefault: BrowseFolderInto(kIdDefaultFolder); break;
    case kIdBrowseAlt: BrowseFolderInto(kIdAltFolder); break;
    case kIdOpenFolder: {
        LStringLongTemplate<char> text;  // whole: a folder cut short is another folder
        GetText(kIdDefaultFolder, text);
        struct stat st{};
        if (stat(text.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            Alert("This folder does not exist, please select a valid folder", "Invalid folder");
        else
            LOpenFolder(text.c_str());
        break;
    }
    case kIdRadioDefault:
    case kIdRadioAlt:
        // Both buttons are set before SetupList, which reads them to decide which folder to list
        // and store.
        SetRadioCheck(kIdRadioDefault, id == kIdRadioDefault);
        SetRadioCheck(kIdRadioAlt, id == kIdRadioAlt);
        SetupList();
        break;
    case kIdTextCheck:
    case kIdDateCheck:
    case kIdRescanButton:
    // Filter boxes and the handlers connected in InitDialog all end here, so a typed character in
    // the search field already filters again.
    case kCmRescan: SetupList(); break;
    case kCmSearchFocus: searchHasFocus = true; break;
    case kCmSearchBlur: searchHasFocus = false; break;
    case kCmRightClick: CmContextMenu(); break;
    case kCmDoubleClick:
    case kCmPlay:
    case kCmPlaySpace:
        // Plain playing means normal speed. Without this the speed of an earlier slow or fast
        // playback would still be stored and would be used again.
        LUserSettingSetString(kFindPlay, "CurrentSpeed", "100");
        CmPlay();
        break;
    case kCmSelChanged:
        // Kept for EvLVLabelEditFinish, which needs the row when the list no longer has a
        // selection.
        lastSelected = LVGetFirstSel(kIdList);
        EnableControls();
        break;
    case kCmTabChanged:
        TabViewUpdate();
        // Once the window is up: the first text box has taken the focus, and keys typed there
        // would stay in it.
        if (!shownOnce) FocusList();
        shownOnce = true;
        break;
    case kCmNothing: break;
    case kCmPlaySlow: CmPlaySpeedAdjusted(kIdSlow); break;
    case kCmPlayFast: CmPlaySpeedAdjusted(kIdFast); break;
    case kCmReveal:
        if (selected == 1)
            for (const auto& p : SelectedPaths()) LRevealInFinder(p.c_str());
        break;
    case kCmOpenInFolder:
        if (selected == 1)
            for (const auto& p : SelectedPaths()) LOpenFolderSelected(p.c_str());
        break;
    case kCmEdit:
        if (CmEdit()) SetupList();
        break;
    case kCmSaveAs: CmSaveAs(); break;
    case kCmDelete: CmDelete(); break;
    case kCmBackup: CmBackup(); break;
    case kCmBurn:
        if (selected > 0) CmBurn();
        break;
    // Needs no selection, unlike the command above, because it comes from the Launch submenu.
    case kCmLaunchBurner: CmBurn(); break;
    case kCmConvert:
        if (selected > 0) {
            // The player is closed before the recordings are handed to another program.
            ClosePlayer();
            LLaunchApplicationRun(GetHandle(),
                                  {false, kConverter, "", kFromCommand, VFindNPlayConvertArguments(SelectedPaths())});
        }
        break;
    case kCmTranscribe:
        if (selected > 0) {
            ClosePlayer();
            // One start per recording, up to the first that does not start.
            for (const auto& p : SelectedPaths()) {
                if (access(p.c_str(), F_OK) != 0) continue;
                if (!LLaunchApplicationRun(GetHandle(), {false, kTranscriber, "", kFromCommand, {p}}))
                    break;
            }
        }
        break;
    case kCmLaunchEditor:
        ClosePlayer();
        LLaunchUndaloRestore(GetHandle());
        break;
    case kCmLaunchConverter:
        ClosePlayer();
        LLaunchApplicationRun(GetHandle(), {false, kConverter, "", kFromCommand});
        break;
    case kCmRename:
        // Opens the name cell for typing; the file is renamed later, when the edit ends in
        // EvLVLabelEditFinish.
        if (selected == 1) LVEditCurLabel(kIdList, 0);
        break;
    case kCmSelectAll: LVSelectAll(kIdList); break;
    case kCmUpload: CmUploadMenu(); break;
    case kCmEmail: CmSendEmail(); break;
    case kCmUploadDropbox:
    case kCmUploadDrive: {
        // One service object per run; it lists the dialog's folders and uploads.
        if (LVGetSelCount(kIdList) <= 0) break;
        LDropBox dropbox;
        LGoogleDrive drive;
        if (id == kCmUploadDropbox) dropbox.SetAccessTokenFromRegistry();
        // Both service classes derive from LCloud but are different types; the cast gives the two
        // branches a common type, so the reference binds to the object itself. Both objects
        // outlive the upload.
        LCloud& service = id == kCmUploadDropbox ? static_cast<LCloud&>(dropbox) : drive;
        const std::string info = LCloudUploadRun(GetHandle(), service, SelectedPaths());
        if (!info.empty()) ShowInfo(info.c_str());
        break;
    }
    case kCmFolderDialog: {
        LOutputDialog dialog;
        dialog.Open(GetHandle());
        break;
    }
    case kCmFilterDialog: {
        VViewFilterDialog dialog;
        dialog.Open(GetHandle());
        // The dialog hands its values over through the settings, so they are loaded into the tab's
        // controls once it has closed. The kCmChanged command further down does the same.
        ApplyStoredFilter();
        break;
    }
    case kCmPlayOptionsDialog: {
        LPlayOptionsDialog dialog;
        dialog.Open(GetHandle());
        break;
    }
    // Accepted without any action, so that these ids do not reach the base class.
    case 310:
    case 1041:
    case 1044:
    case 1045:
        break;
    case VViewFilterDialog::kCmChanged: ApplyStoredFilter(); break;
    // Ids unknown here belong to the base class, and the enabled states are not renewed after
    // them.
    default: LFrameWindow::Command(id, notifyCode); return;
    }
    if (GetHandle()) EnableControls();
}

bool VFindNPlayDlg::EvKeyDown(LKey key)
{
    // An open player sees the key first. What it does not use goes on to the search box, the key
    // map and the closing keys, in that order.
    if (player && player->GetHandle() && player->EvKeyDown(key)) return true;
    // Either sign is enough: the flag set by the focus commands or the window's own answer about
    // the field.
    const bool inText = searchHasFocus || IsControlFocus(kIdSearch);
    if (inText && key.GetModifiers() == 0 && (key.GetChar() == ' ' || key.GetKeyCode() == LKey::kCodeSpace))
        return false;  // the search box types the blank
    // Return in the search box filters at once. It is tested before the key map, so a command
    // mapped to Return cannot take it from the box.
    if (inText && key.GetModifiers() == 0 && key.GetKeyCode() == LKey::kCodeReturn) {
        SetupList();
        return true;
    }
    // Other text boxes type their own characters too.
    if (key.GetModifiers() == 0 && key.GetChar() == ' ' && IsEditControlFocus()) return false;
    // Comes before the test for closing, so a mapping for Escape or Command-W would win over
    // closing the window.
    if (LKeyHandler::MapKeyToCommand(*this, key, keyCommand, kKeyCommandCount)) return true;
    if (key.GetKeyCode() == LKey::kCodeEscape || key.value == kLKeyEscape ||
        key.value == (LKey::kCommand | 'W')) {
        Close();
        return true;
    }
    return false;
}

bool VFindNPlayDlg::EvKeyUp(LKey key)
{
    // With a player open its answer is final, whereas on key down an unused key is passed on.
    if (player && player->GetHandle()) return player->EvKeyUp(key);
    return false;
}

void VOpenFindNPlay(NSViewHandle parent)
{
    // The default folder is the user data folder's "Recording" unless the user chose another.
    VFindNPlayDefaultFolder();
    // The window object lives on the stack, so Open must not return before the window is done with
    // it.
    VFindNPlayDlg dialog;
    dialog.Open(parent, "FindPlayDlg", 142, 50, 142, 30);
}
