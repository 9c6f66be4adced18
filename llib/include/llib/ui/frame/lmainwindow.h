// The base of the application's main window. The application's main dialog derives from it and
// supplies the content (InitDialog), the window-ready work (EvWindowReady, on a later turn of the
// main loop than start-up), its menus (SetMenu with a table), its layout below the bars
// (LayoutControls with a rectangle) and its settings command (CmSettings).
//
// The base owns what every main window does the same way: the window at the stored size with its
// minimum, the main menu bar with the application, Window and Help menus, the status bar, the info
// bar, the standard commands, the application events (open, reopen, quit, open an address) and
// argument lines handed over by a second start, key routing ahead of the controls, and the orderly
// exit: refused while a modal window is open or while quitting is held off, asked of the derived
// window, the size stored under "MainWindow" on the way out.
//
// From the top of the client area down: the menu bar, the strip of LayoutTopStrip (the tabbed
// toolbar of a derived window), the content, the info bar when shown, the status bar.
// There is one main window per process; everything runs on the main thread.
#pragma once

#include <llib/ui/frame/lapplication.h>
#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/controls/linfobar.h>
#include <llib/ui/window/lkey.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/controls/lstatusbar.h>

#include <cstdint>
#include <string>

// Commands of the base.
inline constexpr int kCmdMainWindowReady = 3332;
inline constexpr int kCmdAbout = LFourCC('a', 'b', 'o', 'u');
inline constexpr int kCmdQuit = LFourCC('q', 'u', 'i', 't');
inline constexpr int kCmdQuitRetry = LFourCC('Q', 't', 'N', 'c');
// Opens the menu bar's first menu (F10).
inline constexpr int kCmdOpenMenuBar = LFourCC('M', 'b', 'F', '0');
inline constexpr int kCmdSettings = LFourCC('p', 'r', 'e', 'f');
inline constexpr int kCmdHideWindow = LFourCC('c', 'l', 'o', 's');
inline constexpr int kCmdMaximize = LFourCC('m', 'a', 'x', 'i');
inline constexpr int kCmdMinimize = LFourCC('m', 'i', 'n', 'i');
inline constexpr int kCmdMinimizeAll = LFourCC('m', 'i', 'n', 'a');
inline constexpr int kCmdBringAllToFront = LFourCC('b', 'f', 'r', 't');
inline constexpr int kCmdArrangeInFront = LFourCC('f', 'r', 'n', 't');
inline constexpr int kCmdHelpTopics = 9020;

// An event the desktop sends the application: start or activation ('oapp'), a start while running
// ('rapp'), quit ('quit', with the reason) or an address to open ('GURL').
struct LAppleEvent {
    int id = 0;
    std::string directParameter;  // the address of 'GURL'
    int why = 0;                  // the quit reason: 'quia', 'rest', 'rlgo', 'shut' or 0
    bool parameterError = false;  // the address could not be read
};
inline constexpr int kAEOpenApplication = LFourCC('o', 'a', 'p', 'p');
inline constexpr int kAEReopenApplication = LFourCC('r', 'a', 'p', 'p');
inline constexpr int kAEQuitApplication = LFourCC('q', 'u', 'i', 't');
inline constexpr int kAEGetURL = LFourCC('G', 'U', 'R', 'L');
inline constexpr int kAEQuitReasonLogOut = LFourCC('r', 'l', 'g', 'o');
inline constexpr int kAEQuitReasonShutDown = LFourCC('s', 'h', 'u', 't');
inline constexpr int kAEUserCanceled = -128;
// The program's address scheme: an address "tolvik.quelor:..." opens in the running program.
inline constexpr const char* kURLSchemePrefix = "tolvik.quelor:";

class LMainWindow : public LDialog, public LKeyHandler, public LStatusBar, public LResizable, public LMainWindowUtilBase {
public:
    using LDialog::LayoutControls;
    using LMacWindow::CheckMenuItem;

    LMainWindow();
    ~LMainWindow();

    // The one main window, or null.
    static LMainWindow* pInstance;

    // The start-up checks: false means the application quits without a main window. `argv` are
    // the program's arguments (the program path first).
    bool InitApplication(int argc, const char* const* argv);
    // Creates the window with its bars and menus, runs InitDialog and shows the window (unless
    // "Settings/MainWindowShownAtStartup" is "0"). EvWindowReady follows on a later turn.
    void MainWindowInitCommon();
    // The quit request: true when the window was closed.
    bool CmExit();
    // Closes the main window and ends the run; while a modal window is open it asks that one to
    // close and tries again on a later turn.
    void Close() override;
    // The content view of the modal window running now when it is not this window, else null.
    NSViewHandle AreOtherModalsOpen() const;
    // Asks the window of the modal run to close ('not!'); true when there was one.
    bool CloseTopModalWindow();
    // Tears the window down and stores its size.
    void MainWindowDestroy();

    // ---- Layout (pixels): the bars take their strips and the rest goes to LayoutControls(x, y, w, h).
    bool LayoutControls(int width, int height) override;
    void LayoutControls(int x, int y, int w, int h) override;
    // The strip below the menu bar (the tabbed toolbar): lays it out at `top` across `width` and
    // answers its height. None in the base.
    virtual int LayoutTopStrip(int width, int top) { return 0; }
    // The client rectangle the last layout gave the content.
    void GetContentRect(int& x, int& y, int& w, int& h) const;

    // ---- Commands
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    void EvActivate() override;
    virtual void CmSettings() = 0;
    virtual void EvClipboardChanged() {}
    virtual void EnableMainMenu() {}
    void WindowSizeSettingsStore(const char* section) override;

    // The problem report (9008): asks first, and only with the user's yes opens the support site's
    // report page with this computer's description, the last recorded fault and the install id.
    void CmSendBugReport();
    // The question before a problem report; true to send it.
    virtual bool AskBugReport();

    // ---- Application events and argument lines
    // 0 when handled, -128 when a quit was refused, 1 when the address could not be read.
    virtual int EvAppleEvent(const LAppleEvent& event);
    // An argument line handed to the running program: two arguments, the second an address of
    // the program's scheme, open that address; anything else is ignored.
    virtual void EvRunArguments(const char* line);
    // Opens an address of the program's scheme (nothing in the base).
    virtual void EvURISchemeInvoke(const char* address) {}
    // The caption: "Quelor by Tolvik Software", with " - <file name>" for a document.
    void SetCaptionDefaultDocument(const char* path, bool unused = false);

    // ---- Menus
    // Builds the main menu bar from the table (a top-level menu of a title the bar has is
    // replaced), then the Window and Help menus again so that they stand last.
    void SetMenu(const LMenuItem* items, unsigned long count, const LKeyToCommandMap* keys, unsigned long keyCount);
    void AddApplicationMenuItems();
    void AddStandardMenuItems();
    void MenuDeleteItems();

    void EnableMenuItem(int id, bool enable) override;
    void EnableMenuItemList(const int* ids, bool enable) override;
    void EnableMenuItemRange(int first, int last, bool enable) override;
    void CheckMenuItem(int id, bool check) override;
    void CheckMenuRadioItem(int first, int last, int id) override;
    virtual void CheckMenuItem(int first, int last, int id);
    void SetMenuItemText(int id, const char* text) override;
    void SetMenuItemText(int id, const char* text, unsigned flags) override;
    void SetMenuItemText(int id, const char* text, const void* keyMap, unsigned long count) override;
    void RemoveMenuItem(int id) override;
    void InsertMenuItem(int before, int id, const char* text, unsigned flags) override;
    void InsertMenuItemSeparator(int before) override;
    void InsertMenuItemSeparator(int before, int id) override;
    virtual bool IsMenuItemEnabled(int id);
    virtual void SetMenuItemToolTipText(int id, const char* text);
    virtual void InsertMenuItemAfter(int after, int id, const char* text, unsigned flags);

    // ---- Keys: every key of the application's windows reaches the window's key handler first
    // (this object), then a menu item's key equivalent, then the controls.
    bool RouteKeyDown(const platform::ui::KeyEvent& event);
    bool RouteKeyUp(const platform::ui::KeyEvent& event);

    LInfoBar<LMainWindow> infoBar{this};
    LMainMenuBar mainMenuBar;
    LThanksForTheWeekTimerHelper thanksTimer{[this] {
        ThanksForTheWeekCheck();
        bThanksTimerArmed = false;
    }};
    bool bThanksTimerArmed = false;
    bool bQuittingForLogout = false;
    // Where the last layout put the content.
    int contentX = 0, contentY = 0, contentW = 0, contentH = 0;

private:
    std::function<bool(platform::ui::Window&, const platform::ui::KeyEvent&)> previousKeyDown, previousKeyUp;
    bool bDestroyed = false;
    // A quit that waits for modal windows to close is tried again every kQuitRetryMs, at most
    // kQuitRetryLimit times in a row.
    static constexpr unsigned int kQuitRetryMs = 20;
    static constexpr int kQuitRetryLimit = 100;
    int quitRetries = 0;
};
