// The text-to-speech window (see the header).
#include "ttsdlg.h"

#include <llib/devices/lspeechsynthesizer.h>

#include <llib/audiofile/lgensource.h>
#include <llib/audiofile/lmp3encode.h>
#include <llib/audiofile/ltts.h>
#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lsoundpump.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/system/lcomponent.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dragdrop/lclipboard.h>
#include <llib/ui/menus/lmenu.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/dialogs/lpanels.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/sound/lgensourcegui.h>
#include <llib/ui/sound/lmp3encodedlg.h>
#include <llib/ui/sound/lwaveencodedlg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mainwindow/maindialog.h"
#include "mainwindow/maindialogtables.h"
#include "ttsloadtext.h"
#include "ttsoptions.h"

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kMp3Component = "mp3el5x64";
constexpr const char* kSpeechPage = "speech/index";
constexpr const char* kNoSpeechTitle = "No Speech Engine Found";
constexpr const char* kNoSpeechText =
    "No speech voices are installed on this computer, so Quelor cannot read or save text as speech. The "
    "speech engine page on our web site tells how to install one (the espeak-ng package provides them).";
constexpr const char* kVisitPage = "Visit Web Page";

using Item = LToolBar::ToolBarItem;
const Item kSynthesizeItems[] = {
    {LToolBar::kMenu, 2003, 511, "Load Text", "Load Text", "Load text"},
    {LToolBar::kMenu, 2004, 512, "Save Speech", "Save Speech", "Save the text to an audio file"},
    {LToolBar::kMenu, 2005, 513, "Read Aloud", "Read Aloud", "Read text aloud"},
    {LToolBar::kToggle, 1018, 515, "Preview Mode", "Preview Mode",
     "Preview how the text will sound with the currently selected effect"},
    {LToolBar::kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {LToolBar::kPush, 1039, 516, "Select All", "Select All", "Select all text"},
    {LToolBar::kPush, 1020, 494, "Clear All", "Clear All", "Delete all text"},
    {LToolBar::kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {LToolBar::kMenu, 2006, 514, "Other Tools", "Other Tools",
     "Tools to launch software which edit files, save files in other formats and burn the files to CD"},
    {LToolBar::kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {LToolBar::kPush, 1025, 496, "Options", "Options", "Change settings"},
};
const Item kToolsItems[] = {
    {LToolBar::kPush, 1021, 529, "Undalo", "Undalo", "Edit Audio with Undalo"},
    {LToolBar::kPush, 1022, 530, "Halvorn", "Halvorn", "Save As Other Format with Halvorn"},
    {LToolBar::kMenu, 2007, 531, "Dasker Burn", "Dasker Burn", "Burn with Dasker Burn"},
    {LToolBar::kSeparator, 0, 0, nullptr, nullptr, nullptr},
    {LToolBar::kPush, 1025, 496, "Options", "Options", "Change settings"},
};
// The item counts come from the arrays, so a button can be added to a tab without a change here.
// TabbedToolBarInit gets no tab count, so the row of zeros must stay last.
const LTabbedToolBarTab kTabs[] = {
    {2001, "Synthesize", kSynthesizeItems, int(sizeof kSynthesizeItems / sizeof kSynthesizeItems[0])},
    {2002, "Tools", kToolsItems, int(sizeof kToolsItems / sizeof kToolsItems[0])},
    {0, nullptr, nullptr, 0},
};

// Rounds to the nearest pixel for the positive sizes used here: 12.4 gives 12 and 12.5 gives 13.
int Px(double v) { return static_cast<int>(v + 0.5); }

// Returns the extension with its dot: "/x/Talk.MP3" gives ".mp3". A dot before the last slash
// belongs to a folder, so "/a.b/talk" gives an empty string.
std::string ExtensionLower(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A new private file in the cache folder ("<stem>XXXXXX<suffix>", mode 0600); "" when none can be made.
std::string MakeTemporaryFile(const char* stem, const char* suffix)
{
    char folder[kLFilePathSize] = {};
    if (!LFile::GetTempFolder(folder)) return "";
    std::string path = std::string(folder) + "/" + stem + "XXXXXX" + suffix;
    // mkstemps replaces the six X in place and needs the suffix length to find them. The
    // descriptor is closed at once, which leaves an empty file that reserves the name; deleting it
    // is up to the caller.
    const int fd = mkstemps(path.data(), int(std::strlen(suffix)));
    if (fd < 0) return "";
    close(fd);
    return path;
}

}  // namespace

// The window now open, or null. InitDialog sets it; DestroyDialog and the destructor clear it, but
// only while it still points to their own object.
VTextToSpeechDlg* VTextToSpeechDlg::pOpen = nullptr;

VTextToSpeechDlg::VTextToSpeechDlg(MainDialog* main, LSoundPlayer& player) : owner(main), monitor(player)
{
    thread.notifyTarget = this;
    // VoiceChain gives back the plain source when there is no voice, whereas the thread gets an
    // empty source in that case. The lambda holds `this`, so the thread has to be stopped before
    // the window object goes.
    thread.previewChain = [this](LSoundSource& source) {
        bool present = false;
        LSoundSource chain = VoiceChain(source, present);
        return present ? chain : LSoundSource();
    };
}

// The thread is stopped while its notify target is still set, and the target is cleared
// afterwards. The speech files are deleted here because CmCompanion leaves its files in the list
// for the launched programs to read.
VTextToSpeechDlg::~VTextToSpeechDlg()
{
    if (pOpen == this) pOpen = nullptr;
    thread.StopThreadNow();
    thread.notifyTarget = nullptr;
    QueuedNotifyDataHandlerDestroy();
    for (const std::string& path : temporaryFiles) unlink(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// Building the window

void VTextToSpeechDlg::InitDialog()
{
    SetCaption("Synthesize Text into Speech");
    pOpen = this;
    CoolButtonContainerInit(*this);
    // From here on, what `sender` sends reaches the thread object; DestroyDialog takes the link
    // away again.
    sender.handler = &thread;
    toolBar.TabbedToolBarInit(*this, kTabs, keyMapTTS, kKeyMapTTSCount, kIdToolBar);
    toolBar.ShareLinkBarHide();
    if (IsDarkThemeEnabled()) {
        toolBar.SetToolBarItemImage(2005, 429);
        toolBar.SetToolBarItemImage(1020, 427);
        toolBar.SetToolBarItemImage(1018, 430);
        toolBar.SetToolBarItemImage(1039, 431);
    }

    AddEditUnlimited(kIdEdit);
    EditPromptSet(kIdEdit, "[Type text here]");
    HandleEditTextChange(kIdEdit, kCmTextChanged);
    AddStatic(kIdVoiceLabel, "Choose Voice:");
    AddPullDownList(kIdVoices);
    AddCoolButtonTextOnly(kIdVoiceOptions, "Voice Options");
    AddCoolButtonIconText(kIdRead, "Read");
    AddCoolButtonBitmapText(kIdStop, "Stop");
    AddCoolButtonIconText(kIdProcess, "Process");
    for (int id : {kIdVoiceOptions, kIdRead, kIdStop, kIdProcess}) CoolButtonInit(id, false);
    SetButtonImage(kIdProcess, 519);
    SetButtonImage(kIdStop, IsDarkThemeEnabled() ? 433 : 526);
    StatusBarInit(GetHandle(), kIdStatusBar);

    static const ToolListItem kTips[] = {
        {kIdRead, "Read the current text aloud"},
        {kIdStop, "Stop reading"},
        {kIdEdit, "Enter your text here or click on the Load Text button"},
        {kIdVoiceOptions, "Change the Voice"},
        {kIdProcess, "Process the converted audio with existing effects"},
    };
    AddTools(tips, kTips, sizeof kTips / sizeof kTips[0], keyMapTTS, kKeyMapTTSCount);

    // Without voices the window still opens, with an empty voice list. CheckValidVoiceSelection
    // repeats the alert when a reading or a save is asked for.
    const int voices = SpeakerCount();
    if (voices < 1) {
        NoSpeechVoicesAlert();
    } else {
        char name[260];
        for (int i = 0; i < voices; ++i) {
            TTSGetDictSpeakerName(i, name);
            PDLAddString(kIdVoices, name);
        }
        // Until the user picks one, the voice of the user's language.
        const int stored = VTTSSettingInt("TextToSpeechVoice", LSpeechSynthesizer::VoiceIndexOfUser());
        // The stored index may come from a time with more voices installed: with 3 voices, a
        // stored 5 or -1 selects voice 0.
        PDLSetCurSel(kIdVoices, stored >= 0 && stored < voices ? stored : 0);
    }
    SetReadLook(0);
    EnableControls();
    SetFocus(kIdEdit);
}

// The order matters: the thread stops first, its last message goes out while the handler is still
// linked, and the players stop before the controls are taken down.
void VTextToSpeechDlg::DestroyDialog()
{
    if (pOpen == this) pOpen = nullptr;
    thread.StopThreadNow();
    sender.NotifyData(VOpenTTSThread::kMsgStopOnDestroy);
    sender.handler = nullptr;
    thread.GetPlayer().Stop();
    monitor.Stop();
    TimerDestroy();
    tips.Destroy();
    CoolButtonContainerDestroy(*this);
    // The voice is written when the window closes, not at each change of the list, and it must be
    // read while the list control still exists. InitDialog reads it back.
    LUserSettingSetString(kSettings, "TextToSpeechVoice", std::to_string(PDLGetCurSel(kIdVoices)).c_str());
    toolBar.TabbedToolBarDestroy();
    WindowSizeSettingsStore(section);
}

bool VTextToSpeechDlg::LayoutControls(int w, int h)
{
    // A resize can arrive before InitDialog has made the controls. The Process button is the last
    // one it adds, so its handle stands for the whole set.
    if (!GetControlHandle(kIdProcess)) return LFrameWindow::LayoutControls(w, h);
    int x = 0, y = 0, cw = w, ch = h;
    LayoutBase(x, y, cw, ch);
    int top = y, width = cw, third = 0;
    toolBar.TabbedToolBarLayout(top, width, third);
    y = top;
    const double ux = fCharWidthPixels, uy = fCharHeightPixels;
    // With characters 6 wide and 13 high, m is 8, g is 8, t is 16 and w28 is 168. If the space
    // below the tool bar runs from 80 to 400, the edit box gets 320 - 32 - 24 = 264, the label
    // starts at 352 and the voice list at 376, ending at 392 with one gap left below.
    const int m = Px(1.25 * ux), g = Px(0.59 * uy), t = Px(1.23 * uy), w28 = Px(28 * ux);
    const int bottom = ch;  // the client height left above the bars
    // In a very low window the subtraction can go below zero; the edit box then keeps the height
    // of one row.
    const int editHeight = std::max(t, (bottom - y) - 2 * t - 3 * g);
    MoveControlPixels(kIdEdit, x, y, cw - m, editHeight);
    const int y1 = y + editHeight + g;
    MoveControlPixels(kIdVoiceLabel, x + m, y1, w28, t);
    MoveControlPixels(kIdVoices, x + m, y1 + t + g, w28, t);
    // The four buttons share one width. The Read button changes its text to Pause or Continue
    // without a new layout, so the widest of these texts has to fit from the start.
    int bw = MeasureButtonWidthPixels(kIdVoiceOptions);
    for (const char* text : {"Read", "Continue", "Pause", "Stop", "Process"})
        bw = std::max(bw, MeasureButtonWidthPixels(text) + 40);
    int bx = x + 2 * m + w28;
    for (int id : {kIdVoiceOptions, kIdRead, kIdStop, kIdProcess}) {
        // The height g + 2t equals label, gap and voice list together, so the buttons line up with
        // that column at top and bottom.
        MoveControlPixels(id, bx, y1, bw, g + 2 * t);
        bx += bw + m;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// State

std::string VTextToSpeechDlg::GetTextBytes() const
{
    // The length of the returned string counts bytes, not letters, and so do the limits it is
    // compared with, such as kPointerTextBytes and kLongestSavedText.
    LStringLongTemplate<char> text;
    GetText(kIdEdit, text);
    return std::string(text.c_str(), text.Length());
}

// Spaces, tabs and line breaks alone do not count as text. The bytes are taken as unsigned because
// accented letters in UTF-8 have values from 128 up, which a signed char would make negative and
// so miss.
bool VTextToSpeechDlg::HasText(const std::string& text)
{
    for (unsigned char c : text)
        if (c > 32) return true;
    return false;
}

// A set flag means a reading has begun and is not over; a paused reading still counts. CmStop and
// the end check in EvTimer clear the flags.
bool VTextToSpeechDlg::IsAnyReadingFlag() const
{
    return flagCurrent || flagFile || flagClipboard || flagAll || flagSelected;
}

int VTextToSpeechDlg::VoiceSelection() const { return PDLGetCurSel(kIdVoices); }

// A `speakerCount` function, when set, answers in place of the system's own count, so callers
// should ask here and not TTSGetNumSpeakers.
int VTextToSpeechDlg::SpeakerCount() const { return speakerCount ? speakerCount() : TTSGetNumSpeakers(); }

void VTextToSpeechDlg::ClearReadingFlags() { flagCurrent = flagFile = flagClipboard = flagAll = flagSelected = false; }

// The look is 0 for Read, 1 for Pause and 2 for Continue, and it indexes the labels directly, so
// no other value may be passed. The label names what the next click does: 1 is shown while speech
// plays, 2 while it is paused.
void VTextToSpeechDlg::SetReadLook(int look)
{
    const bool dark = IsDarkThemeEnabled();
    static const char* const kLabels[] = {"Read", "Pause", "Continue"};
    readLabel = kLabels[look];
    SetButtonText(kIdRead, readLabel.c_str());
    const int image = look == 0 ? (dark ? 429 : 509) : look == 1 ? (dark ? 434 : 518) : (dark ? 432 : 517);
    SetButtonImage(kIdRead, image);
}

void VTextToSpeechDlg::EnableControls()
{
    // CmStop and other callers can get here while the window is closing, when the controls must no
    // longer be touched.
    if (closing || !GetHandle()) return;
    const bool reading = IsAnyReadingFlag();
    EnableControl(kIdStop, reading);
    const char* tip = "Read the current text aloud";
    if (reading) {
        // Sound can come from the monitor player or from the thread's own player. If the monitor
        // plays, the tip offers Pause; otherwise it offers Pause only when the thread holds a text
        // and its player is playing and not paused.
        if (monitor.IsStarted() && !monitor.GetBackend().IsPaused())
            tip = "Pause the current text";
        else if (!thread.HoldsText() || !thread.IsPlayerPlaying() || thread.IsPlayerPaused())
            tip = "Continue reading the current text";
        else
            tip = "Pause the current text";
    }
    UpdateTool(tips, kIdRead, tip, nullptr, keyMapTTS, kKeyMapTTSCount);
    const bool any = GetTextLength(kIdEdit) > 0;
    toolBar.EnableToolBarItem(kCmSelectAll, any);
    toolBar.EnableToolBarItem(kCmClearAll, any);
}

// ---------------------------------------------------------------------------------------------
// Alerts and panels

int VTextToSpeechDlg::Alert(const char* text, const char* title, const char* first, const char* second)
{
    // The text is noted before it is shown. When `answer` is set it replies in place of the user
    // and no panel opens. Callers read the result as the button number: 1 for the first button, 2
    // for the second.
    alerts.push_back(text);
    if (answer) return answer(text, title);
    LAlert alert(GetHandle(), text, title);
    LAlertCopyText(alert.firstButtonText, sizeof alert.firstButtonText, first);
    if (second) LAlertCopyText(alert.secondButtonText, sizeof alert.secondButtonText, second);
    return alert.Run();
}

// An empty result means that no path was chosen. Saving starts in the documents folder with the
// proposed name "speech"; opening starts in the folder of the last opened file, or in documents
// when none is stored.
std::string VTextToSpeechDlg::ChoosePath(bool save, const char* title, const char* filter, const char* extension)
{
    if (choosePath) return choosePath(title, filter, extension);
    LFilePath path = {};
    LFilePath documents = {};
    LFile::GetUserDocumentsFolder(documents);
    if (save) {
        LFileTakeProposedPath(path, documents, "speech");
        if (!LFilePanels::BrowseSaveFilePathOverwrite(GetHandle(), path, title, documents, filter, extension))
            return "";
        return path;
    }
    LStringLongTemplate<char> folder;  // whole: a folder cut short is another folder
    LUserSettingGetString(kSettings, "OpenFileDir", "", folder);
    const char* start = folder.c_str()[0] ? folder.c_str() : documents;
    if (!LFilePanels::BrowseReadFilePath(GetHandle(), path, title, start, filter, extension, nullptr, nullptr,
                                         nullptr))
        return "";
    return path;
}

void VTextToSpeechDlg::NoSpeechVoicesAlert()
{
    // The maker's page opens only when the user asks for it, never by itself.
    if (Alert(kNoSpeechText, kNoSpeechTitle, "OK", kVisitPage) != 2) return;
    if (openWebPage)
        openWebPage(kSpeechPage);
    else
        LOpenWebPage(LMakerWebPageURL(kSpeechPage).c_str());
}

// This shows the alert itself, so a caller that gets false has only to return.
bool VTextToSpeechDlg::CheckValidVoiceSelection()
{
    if (SpeakerCount() > 0 && VoiceSelection() >= 0) return true;
    NoSpeechVoicesAlert();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Commands

void VTextToSpeechDlg::Command(int id, int notifyCode)
{
    // Cases that break reach EnableControls at the end, since they set reading flags after CmRead
    // has already updated the controls. Cases that return skip that update.
    switch (id) {
    case kCmTextChanged:
        // After an edit, the speech under way no longer matches the box, so the reading is ended
        // and not carried on with the old text.
        CmStop();
        EnableControls();
        return;
    case kCmLoadClipboard: {
        LStringLongTemplate<char> text;
        if (LClipboardPasteText(text)) {
            SetText(kIdEdit, text.c_str());
            clipboardTaken = true;
            // Runs the text-changed path directly, so a reading of the former text stops and the
            // tool bar follows the new text.
            Command(kCmTextChanged, 0);
        }
        return;
    }
    case 1003:
    case 1004: return;  // keys with nothing to do in this window
    case kCmLoadFile: CmOpenFile(); return;
    case kCmReadCurrent:
        CmStop();
        CmRead();
        // The flag is set after CmStop, which clears them all. An empty text makes CmRead show its
        // alert and return, and the flag must then stay off.
        flagCurrent = HasText(GetTextBytes());
        break;
    case kCmReadFile:
        CmStop();
        // The file is not opened again: CmRead speaks what the edit box holds now, and fileLoaded
        // merely lets the command through once a file has been loaded.
        if (fileLoaded) {
            CmRead();
            flagFile = true;
        }
        break;
    case kCmReadClipboard:
        CmStop();
        if (clipboardTaken) {
            CmRead();
            flagClipboard = true;
        }
        break;
    case kCmReadAll:
    case kCmReadSelected:
        CmStop();
        CmRead();
        (id == kCmReadAll ? flagAll : flagSelected) = true;
        break;
    case kCmSaveCurrent:
    case kCmSaveKey1:
    // With the second argument false the first one is ignored, and the stored settings or the
    // chosen file name decide the format.
    case kCmSaveKey2: CmSaveFormat(false, false); return;
    case kCmSaveWav: CmSaveFormat(true, true); return;
    case kCmSaveMp3: CmSaveFormat(false, true); return;
    case kCmSaveFromFile:
        if (CmOpenFile()) CmSaveFormat(false, false);
        return;
    case kCmSaveFromClipboard: {
        LStringLongTemplate<char> text;
        if (!LClipboardPasteText(text)) return;
        SetText(kIdEdit, text.c_str());
        clipboardTaken = true;
        Command(kCmTextChanged, 0);
        CmSaveFormat(false, false);
        return;
    }
    case kCmPreview:
        thread.preview = !thread.preview;
        toolBar.SetToolBarItemCheck(kCmPreview, thread.preview);
        return;
    case kIdVoiceOptions: {
        VVoiceCharacteristicsDlg dialog(VoiceSelection());
        // Once the dialog is accepted, the list takes up the VoiceIndex setting; closing the
        // window then stores the list's choice as TextToSpeechVoice.
        if (dialog.Open(GetHandle())) PDLSetCurSel(kIdVoices, VTTSSettingInt("VoiceIndex", 0));
        return;
    }
    case kCmClearAll:
        // A command that arrives while the item is disabled, as with an empty text, changes
        // nothing and shows a bubble tip at the button.
        if (toolBar.IsToolBarItemEnabled(kCmClearAll)) {
            SetText(kIdEdit, "");
            Command(kCmTextChanged, 0);
        } else {
            lastBubbleTip = "Add or Load text below before clicking Clear All";
            toolBar.TabbedToolBarBubbleTipRun(kCmClearAll, lastBubbleTip.c_str(), "Clear All");
        }
        return;
    case kCmEditor:
    case kCmConverter:
    case kCmBurnAudio:
    case kCmBurnMp3: CmCompanion(id); return;
    case kCmOptions: {
        VTTSOptionDlg dialog;
        if (dialog.Open(GetHandle())) PDLSetCurSel(kIdVoices, VTTSSettingInt("VoiceIndex", 0));
        return;
    }
    case kIdRead: CmReadPauseContinue(); return;
    case kIdStop: CmStop(); return;
    case kIdProcess: CmProcess(); return;
    case kCmSelectAll:
        if (toolBar.IsToolBarItemEnabled(kCmSelectAll)) {
            SetFocus(kIdEdit);
            SetEditTextSelectionAll(kIdEdit);
        } else {
            lastBubbleTip = "Add or Load text below before clicking Select All";
            toolBar.TabbedToolBarBubbleTipRun(kCmSelectAll, lastBubbleTip.c_str(), "Select All");
        }
        return;
    case kCmMenuLoad:
    case kCmMenuSave:
    case kCmMenuRead:
    case kCmMenuTools:
    case kCmMenuBurn: ShowMenu(id); return;
    default: LFrameWindow::Command(id, notifyCode); return;
    }
    EnableControls();
}

// Builds the menu afresh at each click, so the clipboard state and the check marks of the current
// reading are up to date without being tracked elsewhere.
void VTextToSpeechDlg::ShowMenu(int command)
{
    LCocoaMenu menu;
    menu.Create(this, "");
    if (command == kCmMenuLoad || command == kCmMenuSave || command == kCmMenuRead) {
        menu.keys = keyMapTTS;
        menu.keyCount = kKeyMapTTSCount;
    }
    const bool clip = LClipboardHasText();
    switch (command) {
    case kCmMenuLoad:
        menu.AppendMenuItem(kCmLoadClipboard, "Load Text From Clip&board");
        menu.EnableMenuItem(kCmLoadClipboard, clip);
        menu.AppendMenuSeparator();
        menu.AppendMenuItem(kCmLoadFile, "&Load Text From File");
        break;
    case kCmMenuSave:
        menu.AppendMenuItem(kCmSaveCurrent, "Save Current &Text");
        menu.AppendMenuSeparator();
        menu.AppendMenuItem(kCmSaveWav, "Save as &WAV");
        menu.AppendMenuItem(kCmSaveMp3, "Save as &MP3");
        menu.AppendMenuItem(kCmSaveFromFile, "Save f&rom file");
        menu.AppendMenuItem(kCmSaveFromClipboard, "Save from Cli&pboard");
        menu.EnableMenuItem(kCmSaveFromClipboard, clip);
        break;
    case kCmMenuRead:
        menu.AppendMenuItem(kCmReadCurrent, "Read Current &Text");
        menu.CheckMenuItem(kCmReadCurrent, flagCurrent);
        menu.AppendMenuSeparator();
        menu.AppendMenuItem(kCmReadFile, "Read from fil&e");
        menu.CheckMenuItem(kCmReadFile, flagFile);
        menu.AppendMenuItem(kCmReadClipboard, "Read from Clipboar&d");
        menu.EnableMenuItem(kCmReadClipboard, clip);
        menu.CheckMenuItem(kCmReadClipboard, flagClipboard);
        break;
    case kCmMenuTools:
        menu.AppendMenuItem(kCmEditor, "Edit Audi&o with Undalo");
        menu.AppendMenuItem(kCmConverter, "Save as other Forma&t with Halvorn");
        // The Tools menu ends with the two burn items, while the burn button, which lands in the
        // default case, shows those two alone.
        [[fallthrough]];
    default:
        menu.AppendMenuItem(kCmBurnAudio, "Burn Audio C&D with Dasker Burn");
        menu.AppendMenuItem(kCmBurnMp3, "Burn MP3 C&D with Dasker Burn");
        break;
    }
    int x = 0, y = 0, w = 0, h = 0;
    // The menu hangs from the lower left corner of its button, at y + h. When the tool bar has no
    // bounds for the command, the menu still opens, without that anchor.
    if (toolBar.GetTabbedToolBarControlBounds(command, x, y, w, h))
        DisplayPopupMenuAtPointLeftAlign(menu, LPoint{x, y + h});
    else
        DisplayPopupMenu(menu, false);
}

// The key map goes first, so a key it maps runs its command even if it would otherwise close the
// window. Returning false leaves the key to the caller.
bool VTextToSpeechDlg::EvKeyDown(LKey key)
{
    if (LKeyHandler::MapKeyToCommand(*this, key, keyMapTTS, kKeyMapTTSCount)) return true;
    if (key.GetKeyCode() == LKey::kCodeEscape || key.value == kLKeyEscape || key.value == (LKey::kCommand | 'W')) {
        Close();
        return true;
    }
    return false;
}

void VTextToSpeechDlg::Close(int code)
{
    // Set before the base class closes the window, because the shutdown calls CmStop-like paths
    // that end in EnableControls, which returns early once this is set.
    closing = true;
    LFrameWindow::Close(code);
}

void VTextToSpeechDlg::CmHelp() { LOpenHelpPage(GetHandle(), "synthesize"); }

// ---------------------------------------------------------------------------------------------
// Reading

void VTextToSpeechDlg::CmReadPauseContinue()
{
    if (!HasText(GetTextBytes())) {
        Alert("There is no text to read.", "Empty Text");
        return;
    }
    // The order of the tests matters. Sound that is playing is paused first; with no flag set, a
    // new reading starts; only then is a paused player resumed. A click while the flag is set but
    // no player has sound yet matches no branch and does nothing.
    if (monitor.IsStarted() && !monitor.GetBackend().IsPaused()) {
        SetReadLook(2);
        monitor.GetBackend().Pause();
        EnableControls();
    } else if (thread.HoldsText() && thread.IsPlayerPlaying() && !thread.IsPlayerPaused()) {
        SetReadLook(2);
        // The thread's player is paused by a message to the thread object, whereas the monitor
        // player above is called directly.
        sender.NotifyData(VOpenTTSThread::kMsgPause);
    } else if (!IsAnyReadingFlag()) {
        // CmRead sets the look again: to Pause once the job has been sent, or back to Read when
        // there is no voice.
        SetReadLook(1);
        CmRead();
    } else if (monitor.IsStarted() && monitor.GetBackend().IsPaused()) {
        SetReadLook(1);
        monitor.GetBackend().Play();
        EnableControls();
    } else if (thread.IsRunning() && thread.HoldsText() && thread.IsPlayerPlaying() && thread.IsPlayerPaused()) {
        SetReadLook(1);
        sender.NotifyData(VOpenTTSThread::kMsgResume);
    }
}

void VTextToSpeechDlg::CmRead()
{
    const std::string text = GetTextBytes();
    if (!HasText(text)) {
        Alert("There is no text to read.", "Empty Text");
        return;
    }
    if (!CheckValidVoiceSelection()) {
        SetReadLook(0);
        return;
    }
    StatusBarSetText("Synthesizing in background...", 0);
    // Both ways count the closing zero byte. A text of kPointerTextBytes - 1 bytes still travels
    // inside the message; one byte more and it goes by address.
    if (text.size() + 1 > kPointerTextBytes) {
        // A long text travels by address: the buffer stays until the next long reading or the
        // window goes, and the thread copies it on the main thread before it is replaced.
        longText.reset(new char[text.size() + 1]);
        std::memcpy(longText.get(), text.c_str(), text.size() + 1);
        // The address fits because a long is as wide as a pointer on macOS.
        sender.NotifyData(VOpenTTSThread::kMsgTextPointer, reinterpret_cast<long>(longText.get()));
    } else {
        sender.NotifyData(VOpenTTSThread::kMsgText, text.c_str(), static_cast<unsigned long>(text.size() + 1));
    }
    sender.NotifyData(VOpenTTSThread::kMsgPrefix, "", 1);
    sender.NotifyData(VOpenTTSThread::kMsgVoice, static_cast<long>(VoiceSelection()));
    // The start message must come last: the text, the prefix and the voice have to be with the
    // thread object before the job begins.
    sender.NotifyData(VOpenTTSThread::kMsgStart);
    flagCurrent = true;
    SetReadLook(1);
    // EvTimer watches for the end of the reading. The first look comes after an interval of 5000,
    // later ones after 10.
    TimerSet(kTimerReadEnd, 5000);
    StatusBarSetText("Quelor Voice Changer", 0);
    EnableControls();
}

// Also called when nothing is being read, before new readings and after text changes. It ends the
// thread and the monitor player first and then resets the flags, so the controls show the idle
// state at the end.
void VTextToSpeechDlg::CmStop()
{
    sender.NotifyData(VOpenTTSThread::kMsgStop);
    if (thread.IsRunning()) {
        thread.StopThreadSoon();
        thread.StopThreadNow();
    }
    monitor.Stop();
    ClearReadingFlags();
    // A pending end check belongs to the reading just stopped and must not run on into the next
    // one.
    TimerReset(kTimerReadEnd);
    SetReadLook(0);
    EnableControls();
}

void VTextToSpeechDlg::EvTimer(int id)
{
    if (id != kTimerReadEnd) return;
    // The timer is used as a single shot: it is reset on arrival and set again only if the reading
    // is still going.
    TimerReset(id);
    // The thread ends once its last chunk has played; the idle flag follows on the main thread.
    if (thread.IsRunning() || !thread.idle) {
        // The flags and the button stay as they are until the thread has stopped and reported
        // idle, so a paused reading whose thread still runs keeps its Continue label.
        TimerSet(kTimerReadEnd, 10);
        return;
    }
    ClearReadingFlags();
    SetReadLook(0);
    EnableControls();
}

// ---------------------------------------------------------------------------------------------
// Loading

bool VTextToSpeechDlg::CmOpenFile()
{
    char ext[64] = {};
    LUserSettingGetString(kSettings, "OpenFileExt", "txt", ext);
    // The setting is written below with its dot but its default has none, so both ".txt" and "txt"
    // become "txt" for the panel.
    const char* extension = ext[0] == '.' ? ext + 1 : ext;
    const std::string path = ChoosePath(false, "Locate File to Read Text", kVTTSLoadTextFilter, extension);
    if (path.empty()) return false;
    const size_t slash = path.rfind('/');
    LUserSettingSetString(kSettings, "OpenFileDir", slash == std::string::npos ? "" : path.substr(0, slash).c_str());
    // The dot is looked for in the name alone. "/x/notes.rtf" stores "/x" and ".rtf", while
    // "/a.b/notes" stores an empty extension and not ".b/notes".
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    LUserSettingSetString(kSettings, "OpenFileExt", dot == std::string::npos ? "" : name.substr(dot).c_str());
    LoadFile(path.c_str());
    return true;
}

namespace {

// The progress dialog of a load that reports its error texts to the window's alerts when the
// window answers for the user.
template <class T>
class VTTSProgress : public LProcessDialog<T> {
public:
    VTTSProgress(const char* title, T* record, std::function<void(const char*)> report)
        : LProcessDialog<T>(title, record), onError(std::move(report))
    {
    }
    void SetError(const char* text) override
    {
        if (onError)
            onError(text);
        else
            LProcessDialog<T>::SetError(text);
    }
    std::function<void(const char*)> onError;
};

}  // namespace

// The text is loaded into a local buffer, and the edit box changes only when the job is done. A
// cancelled or failed load leaves the former text and any reading of it alone.
bool VTextToSpeechDlg::LoadFile(const char* path)
{
    LStringLongTemplate<char> text;
    LoadTextData data{path, &text};
    std::function<void(const char*)> report;
    // Left empty when the user answers for himself; the progress dialog then shows its error text
    // as usual.
    if (answer) report = [this](const char* error) { Alert(error, "Convert to Simple Text", "Continue"); };
    VTTSProgress<LoadTextData> progress("Convert to Simple Text", &data, report);
    progress.Open(GetHandle());
    if (progress.result != LProcessResultDone) return false;
    SetText(kIdEdit, text.c_str());
    fileLoaded = true;
    Command(kCmTextChanged, 0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Saving, processing and the companion programs

static void Forget(std::vector<std::string>& files, const std::string& path)
{
    unlink(path.c_str());
    // `path` must not refer to an element of `files`: std::remove moves the elements while it is
    // still comparing with it.
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
}

// Writes the speech to a temporary WAV file and returns its path, or an empty string. The optional
// result lets the caller tell a failure, which needs an alert, from a stop by the user. The caller
// removes the file with Forget, or leaves it to the destructor.
std::string VTextToSpeechDlg::Synthesize(const std::string& text, const char* prefix, LProcessResult* result)
{
    if (result) *result = LProcessResultFailed;
    const std::string path = MakeTemporaryFile(prefix, ".wav");
    if (path.empty()) return "";
    // Listed before the synthesis begins, so the file is removed with the window even if nobody
    // forgets it earlier.
    temporaryFiles.push_back(path);
    char buffer[kLFilePathSize] = {};
    snprintf(buffer, sizeof buffer, "%s", path.c_str());
    LTTS job;
    job.text = text;
    job.szPath = buffer;
    job.nVoice = VoiceSelection();
    std::function<void(const char*)> report;
    if (answer) report = [this](const char* error) { Alert(error, "Synthesize Voice", "Continue"); };
    VTTSProgress<LTTS> progress("Synthesize Voice", &job, report);
    progress.Open(GetHandle());
    if (result) *result = progress.result;
    if (progress.result != LProcessResultDone) {
        Forget(temporaryFiles, path);
        return "";
    }
    return path;
}

// `present` tells whether the result has effects. Without a selected voice, or when the voiceChain
// function gives nothing usable, the source comes back unchanged, so the result can be played or
// saved either way.
LSoundSource VTextToSpeechDlg::VoiceChain(LSoundSource& source, bool& present)
{
    present = false;
    if (voiceChain) {
        LSoundSource chain = voiceChain(source);
        present = chain.IsOK();
        return present ? chain : source;
    }
    if (!owner || !owner->SelectedVoice()) return source;
    present = true;
    // The selected voice is made the engine's current one before the chain is built, and it stays
    // so after the call.
    owner->engine.pCurrentVoice = owner->SelectedVoice();
    LSoundSource file = source;
    return owner->engine.BuildEffectChainPreviewFile(file);
}

bool VTextToSpeechDlg::ReadStoredWaveFormat(LWaveFileFormat& format) { return VTTSReadWaveFormat(format); }

// Text, length and voice are checked before the user is asked for a file. Then the speech goes to
// a temporary WAV, the chosen sink is opened, the samples are copied across and the temporary file
// is deleted.
void VTextToSpeechDlg::CmSaveFormat(bool wav, bool explicitFormat)
{
    const std::string text = GetTextBytes();
    if (!HasText(text)) {
        Alert("There is no text to save.", "Empty Text");
        return;
    }
    if (text.size() > kLongestSavedText) {
        Alert("This text is too long to save to an audio file.  Please split it into smaller sections.", "Too Long");
        return;
    }
    if (!CheckValidVoiceSelection()) return;
    const bool useStored = VTTSSettingFlag("SaveDefaultFormat");
    // What counts is whether the setting exists, not its value: a stored "0" means prompting at
    // each save, which is not a first use.
    const bool firstUse = !LUserSettingTestExists(kSettings, "SaveDefaultFormat");
    // A stored SaveFormat of 1 means WAV; other values, and a missing setting, mean MP3.
    if (!explicitFormat) wav = VTTSSettingInt("SaveFormat", 0) == 1;
    std::string output;
    // The filters are pairs of name and pattern, each ended by a zero byte. The literal's own
    // terminator closes the list, so the last written zero must stay.
    if (explicitFormat || useStored)
        output = ChoosePath(true, "Save File as", wav ? "Wav Files\0*.wav\0" : "Mp3 Files\0*.mp3\0", wav ? "wav" : "mp3");
    else
        output = ChoosePath(true, "Save File as", "Wav Files\0*.wav\0Mp3 Files\0*.mp3\0", "wav");
    if (output.empty()) return;
    // With prompting, the extension of the chosen file decides: "talk.MP3" is saved as MP3, while
    // "talk.wav" and plain "talk" become WAV.
    if (!useStored) wav = ExtensionLower(output) != ".mp3";

    LProcessResult synthesized;
    const std::string speech = Synthesize(text, "speech", &synthesized);
    if (speech.empty()) {
        // A stop by the user ends quietly; only a failure is announced.
        if (synthesized == LProcessResultFailed) Alert("Unable to save the file. Please try again.", "Error");
        return;
    }
    LSoundSource source = LWaveFile::OpenSource(speech.c_str());
    if (!source.IsOK()) {
        Forget(temporaryFiles, speech);
        Alert("Cannot open the source. Please try again.", "Source Error");
        return;
    }
    LSoundSink sink;
    if (wav) {
        LWaveFileFormat format = VTTSDefaultWaveFormat();
        if (useStored || access(VTTSWaveFormatPath().c_str(), F_OK) != 0) {
            ReadStoredWaveFormat(format);
        } else {
            const bool chosen = chooseWaveFormat
                                    ? chooseWaveFormat(format)
                                    : LWaveEncodeDlg::OpenWaveFormatSelectDialog(GetHandle(), format, 0,
                                                                                 "Select Wave File Format");
            if (!chosen) {
                // From here on, the ways out close the source first and then delete the temporary
                // speech file it reads.
                source.Close();
                Forget(temporaryFiles, speech);
                return;
            }
        }
        sink = LWaveFile::OpenSink(output.c_str(), format);
    } else {
        char component[kLFilePathSize] = {};
        // The encoder is looked for before its settings are asked, so the user does not fill in a
        // dialog for nothing.
        if (!LComponentGetPathDownload(kMp3Component, component)) {
            source.Close();
            Forget(temporaryFiles, speech);
            Alert("The MP3 encoder (libmp3lame0) is not installed on this computer.", "Save Error");
            return;
        }
        LMp3EncodeSettings settings;
        // The settings dialog is left out only when prompting is off and encoder settings have
        // been stored; with either missing, the user is asked.
        if (!(useStored && LUserSettingTestExists("MP3Encoder", "ConstantBitRate"))) {
            const bool chosen = chooseMp3Settings ? chooseMp3Settings(settings)
                                                  : LMp3EncodeSettingsDialog(settings, GetHandle());
            if (!chosen) {
                source.Close();
                Forget(temporaryFiles, speech);
                return;
            }
        }
        sink = OpenMp3Sink(output.c_str(), settings, 44100, 2);
    }
    if (!source.IsOK() || sink.IsError()) {
        source.Close();
        sink.Close();
        Forget(temporaryFiles, speech);
        // Opening the sink may already have created the file, so a failed save removes it.
        unlink(output.c_str());
        Alert("Cannot save the file. Please try again.", "Save Error");
        return;
    }
    // The defaults are stored only after the sink has opened. A first save that is cancelled or
    // fails before this leaves the setting missing, so the next one counts as the first again.
    if (firstUse) {
        Alert("These encoder settings have been saved as your default encoder settings. You may change them via "
              "Options, or you may set them to be prompted for each time you save speech.",
              "First Use Settings Saved");
        LUserSettingSetString(kSettings, "SaveDefaultFormat", "1");
        LUserSettingSetString(kSettings, "SaveFormat", wav ? "1" : "0");
    }
    LPRSourceToSink copy("Saving File", source, sink, false);
    LProcessDialog<LPRSourceToSink> progress("Saving File", &copy);
    progress.Open(GetHandle());
    // The job has source and sink members of its own beside the local ones. Both pairs are closed
    // before an incomplete output or the temporary speech is deleted.
    copy.sink.Close();
    copy.source.Close();
    sink.Close();
    source.Close();
    if (progress.result != LProcessResultDone) unlink(output.c_str());
    Forget(temporaryFiles, speech);
}

// Like CmSaveFormat, but the speech passes through the selected voice's effects on its way to the
// file, and the encoder settings are taken without asking.
void VTextToSpeechDlg::CmProcess()
{
    const std::string text = GetTextBytes();
    if (!HasText(text)) {
        Alert("There is no text to read.", "Empty Text");
        return;
    }
    // Muted, the voice's chain makes only silence: say so before asking for a file, and write none.
    if (owner && owner->engine.bMute) {
        Alert("Quelor is muted, and a muted voice makes only silence. Unmute to process the speech.",
              "Unmute to process file");
        return;
    }
    const bool useStored = VTTSSettingFlag("SaveDefaultFormat");
    bool wav = VTTSSettingInt("SaveFormat", 0) == 1;
    std::string output;
    if (useStored)
        output = ChoosePath(true, "Save File as", wav ? "Wav Files\0*.wav\0" : "Mp3 Files\0*.mp3\0", wav ? "wav" : "mp3");
    else
        output = ChoosePath(true, "Save File as", "Wav Files\0*.wav\0Mp3 Files\0*.mp3\0", "wav");
    if (output.empty()) return;
    if (!useStored) wav = ExtensionLower(output) != ".mp3";
    if (text.size() > kLongestSavedText) {
        Alert("This text is too long to save to an audio file.  Please split it into smaller sections.", "Too Long");
        return;
    }
    if (!CheckValidVoiceSelection()) return;

    LProcessResult synthesized;
    const std::string speech = Synthesize(text, "0", &synthesized);
    if (speech.empty()) {
        if (synthesized == LProcessResultFailed) Alert("Unable to save the file. Please try again.", "Error");
        return;
    }
    bool interactive = true;
    LGenSourceOpenInterfaceGUI opener(&interactive, GetHandle());
    LSoundSource source;
    const LProcessResult opened = ProcessGenSourceOpenSource(source, speech.c_str(), opener, true, "");
    if (opened != LProcessResultDone || !source.IsOK()) {
        source.Close();
        Forget(temporaryFiles, speech);
        // Stopping the opening is the user's own choice and gets no alert.
        if (opened != LProcessResultStopped) Alert("Unable to open source file.", "Convert Failed");
        return;
    }
    bool present = false;
    LSoundSource chain = VoiceChain(source, present);
    // Only the first button goes on. The chain is then the plain source, and the speech is written
    // without effects.
    if (!present && Alert("There is no selected voice, would you like to continue without effects?", "Confirm",
                          "Continue", "Cancel") != 1) {
        source.Close();
        Forget(temporaryFiles, speech);
        return;
    }
    LSoundSink sink;
    if (wav) {
        LWaveFileFormat format = VTTSDefaultWaveFormat();
        ReadStoredWaveFormat(format);
        sink = LWaveFile::OpenSink(output.c_str(), format);
    } else {
        LMp3EncodeSettings settings;
        sink = OpenMp3Sink(output.c_str(), settings, 44100, 2);
    }
    // Starts as failed, so an unusable chain or sink skips the copy and falls into the same
    // clean-up and alert below.
    LProcessResult result = LProcessResultFailed;
    if (chain.IsOK() && !sink.IsError()) {
        LPRSourceToSink copy("Processing File", chain, sink, false);
        LProcessDialog<LPRSourceToSink> progress("Processing File", &copy);
        progress.Open(GetHandle());
        copy.sink.Close();
        copy.source.Close();
        result = progress.result;
    }
    sink.Close();
    chain.Close();
    source.Close();
    Forget(temporaryFiles, speech);
    // Failure and stop both remove the partial file, but only a failure is announced.
    if (result != LProcessResultDone) {
        unlink(output.c_str());
        if (result == LProcessResultFailed) Alert("The file conversion has failed.", "Convert Failed");
    }
}

// Synthesizes the text and hands the file to another program. The files are not forgotten here,
// because that program may still be reading them; they go when the window object is destroyed.
void VTextToSpeechDlg::CmCompanion(int command)
{
    const std::string text = GetTextBytes();
    if (!HasText(text)) {
        const char* message = command == kCmEditor      ? "There is no text to edit."
                              : command == kCmConverter ? "There is no text to save."
                                                        : "There is no text to burn.";
        Alert(message, "Empty Text");
        return;
    }
    if (SpeakerCount() < 1 || VoiceSelection() < 0) return;
    // With the closing zero counted, the longest text let through has kConverterTextBytes - 2
    // bytes.
    if (command == kCmConverter && text.size() + 1 >= kConverterTextBytes) {
        Alert("This text is too long to convert all at once.  Please split it into smaller sections.", "Too Long");
        return;
    }
    const std::string wave = Synthesize(text, "VerboseWave");
    if (wave.empty()) return;
    if (command == kCmEditor) {
        // The launcher's dialog says itself when the editor is missing or does not start.
        LLaunchUndalo(GetHandle(), wave.c_str(), true);
        return;
    }
    // The launcher's dialog says itself when a program is missing or does not start; the burner is
    // waited for, as it reads the speech file while it runs.
    switch (command) {
    case kCmConverter: LLaunchApplicationRun(GetHandle(), {false, "Halvorn", "", "co", {wave}}); break;
    case kCmBurnAudio:
        LLaunchApplicationRun(GetHandle(), {true, "DaskerBurn", "", "co", {"-burn", "-type", "audio", "-file", wave}});
        break;
    // Here the disc holds MP3 files as data, so the speech is encoded first, whereas the audio CD
    // above takes the WAV as it is.
    case kCmBurnMp3: {
        char component[kLFilePathSize] = {};
        if (!LComponentGetPathDownload(kMp3Component, component)) return;
        const std::string mp3 = MakeTemporaryFile("VerboseWave", ".mp3");
        if (mp3.empty()) return;
        // Listed before the encoding, so the early returns below can leave both temporary files to
        // the destructor.
        temporaryFiles.push_back(mp3);
        LSoundSource source = LWaveFile::OpenSource(wave.c_str());
        if (!source.IsOK()) return;
        // A source that reports no channels is encoded as mono, since the encoder needs at least
        // one.
        const int channels = source->GetChannels() > 0 ? source->GetChannels() : 1;
        LSoundSink sink = OpenMp3Sink(mp3.c_str(), LMp3EncodeSettings(), source->GetSampleRate(),
                                      static_cast<unsigned char>(channels));
        if (sink.IsError()) return;
        LPRSourceToSink copy("Saving File", source, sink, false);
        LProcessDialog<LPRSourceToSink> progress("Saving File", &copy);
        progress.Open(GetHandle());
        // Both sink handles are closed before the burner starts, so that it finds the MP3 complete
        // on disk.
        copy.sink.Close();
        sink.Close();
        if (progress.result != LProcessResultDone) return;
        LLaunchApplicationRun(GetHandle(), {true, "DaskerBurn", "", "co", {"-burn", "-type", "data", "-file", mp3}});
        break;
    }
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------

void VOpenTextToSpeech(MainDialog& main)
{
    // The dialog lives on the stack, so Open has to last as long as the window does; when it
    // returns, the destructor stops the thread and deletes the temporary speech files.
    VTextToSpeechDlg dialog(&main, main.engine.GetMonitorPlayer());
    dialog.Open(main.GetHandle(), "Synthesize", 160, 45, 160, 45);
}
