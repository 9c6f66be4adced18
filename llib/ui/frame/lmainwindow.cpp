// The main-window base: start-up, the window and its bars, layout, quitting and tear-down, the
// standard commands and menus, application events and key routing.
#include <llib/ui/frame/lmainwindow.h>

#include <llib/core/llog.h>
#include <llib/core/lparse.h>
#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/laboutbox.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/dialogs/lcrashreport.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <platform/runloop.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using platform::ui::KeyEvent;
using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::View;

// Runs the main window from start-up to tear-down. Start-up builds the window, its bars and its
// key hooks; menu items, key equivalents and posted messages then meet in Command, which passes
// what it does not know to LDialog. CmExit decides whether quitting is allowed, Close gets other
// modal windows out of the way, and MainWindowDestroy takes everything down, guarded by
// bDestroyed. Other code reaches the window through pInstance, which the constructor sets and the
// destructor clears.
LMainWindow* LMainWindow::pInstance = nullptr;

namespace {

constexpr const char* kSection = "MainWindow";

// A setting that was not stored comes back empty. Tests against "0" therefore treat a missing
// value as switched on.
std::string Setting(const char* section, const char* name) {
    char value[260] = {0};
    LUserSettingGetString(section, name, "", value);
    return value;
}

int Round(float v) { return static_cast<int>(std::lround(v)); }

// The stored key code of F10.
constexpr unsigned kKeyCodeF10 = 0x6D;

// The key of the application menu items: Ctrl stands for Command.
LKey CommandKey(char c, std::uint64_t more = 0) { return LKey(static_cast<std::uint64_t>(c) | LKey::kCommand | more); }

}  // namespace

LMainWindow::LMainWindow() { pInstance = this; }

LMainWindow::~LMainWindow() {
    // Cleared only if it still points here, since a window constructed later may have taken the
    // place.
    if (pInstance == this) pInstance = nullptr;
    thanksTimer.Remove();
    // Covers a window that is deleted without having been closed. After a normal close bDestroyed
    // is set and this is skipped.
    if (hWnd && !bDestroyed) MainWindowDestroy();
    mainMenuBar.Destroy();
}

// ---------------------------------------------------------------------------------------------
// Start-up

bool LMainWindow::InitApplication(int argc, const char* const* argv) {
    // Only the first argument is looked at, so the switch has no effect further back in the line.
    if (argc > 1 && argv && argv[1] && std::strcmp(argv[1], "-scheduled_launch") == 0)
        LApplication::bIsLaunchedFromScheduler = true;
    LUserSettingDeleteItem("Settings", "OSCheckRequired");
    LApplication::ShowApplication();
    return true;
}

void LMainWindow::MainWindowInitCommon() {
    // 1. A window as large as the first screen; the stored size follows below.
    std::vector<LScreenInfo> screens = LScreens();
    // These values serve when no screen is reported. Otherwise the frame is multiplied by its
    // scale: 1440 by 900 at scale 2 gives 2880 by 1800.
    int w = 1024, h = 768;
    if (!screens.empty()) {
        w = Round(static_cast<float>(screens.front().frame.w * screens.front().scale));
        h = Round(static_cast<float>(screens.front().frame.h * screens.front().scale));
    }
    const unsigned long style = platform::ui::kStyleTitled | platform::ui::kStyleClosable |
                                platform::ui::kStyleMiniaturizable | platform::ui::kStyleResizable;
    // Without a window none of the later steps can run: the bars, the menu and the key hooks all
    // need it.
    if (!CreateCocoaWindow(w, h, style, false, nullptr)) return;
    // 4. and 5. The caption, the application menu and the bar.
    SetCaptionDefaultDocument("");
    AddApplicationMenuItems();
    // 6. The status bar and the hidden info bar.
    StatusBarInit(hWnd, kIdStatusBar);
    infoBar.Init();
    // 8. Its mouse handlers watch the application's event stream: its controls cover it.
    if (LCocoaWindowContentView* content = LCocoaWindowContentView::Of(hWnd)) content->handleMouseEventsDirectly = true;
    // 9. This window lays itself out; its minimum is 100 by 32 character units.
    // The minimum never exceeds the screen: on a small screen at a large scale the window would
    // otherwise be larger than the screen.
    LRectangle m;
    int minW = Round(100 * fCharWidthPixels), minH = Round(32 * fCharHeightPixels);
    if (GetMonitorRect(m)) {
        minW = std::min(minW, m.right - m.left);
        minH = std::min(minH, m.bottom - m.top);
    }
    ResizableHandlerSet(this);
    MinimumSizeSet(minW, minH);
    // 10. The stored size: 100 by 48 units unless one was stored.
    WindowSizeSettingsRestore(kSection, Round(100 * fCharWidthPixels), Round(48 * fCharHeightPixels), minW, minH,
                              false);
    // 12. Keys reach this window's key handler before the controls.
    if (pCocoaWindow) {
        // The handlers found here are kept for two reasons: they receive the keys this window does
        // not take, and MainWindowDestroy puts them back.
        previousKeyDown = pCocoaWindow->onKeyDown;
        previousKeyUp = pCocoaWindow->onKeyUp;
        // The closure holds `this`, so it has to be unhooked before the object goes away.
        pCocoaWindow->onKeyDown = [this](platform::ui::Window& win, const KeyEvent& e) {
            if (RouteKeyDown(e)) return true;
            return previousKeyDown ? previousKeyDown(win, e) : false;
        };
        pCocoaWindow->onKeyUp = [this](platform::ui::Window& win, const KeyEvent& e) {
            if (RouteKeyUp(e)) return true;
            return previousKeyUp ? previousKeyUp(win, e) : false;
        };
    }
    // 11. and 13. InitDialog, the window-ready post, the first layout; 14. shown unless the
    // settings keep it hidden at start-up.
    const bool show = Setting("Settings", "MainWindowShownAtStartup") != "0";
    InitCommon(kCenterNone, show);
    // Written after InitCommon, so code that runs during the first set-up still sees the earlier
    // value.
    LUserSettingSetString("Settings", "FirstRun", "1");
}

// ---------------------------------------------------------------------------------------------
// Quitting and tear-down

NSViewHandle LMainWindow::AreOtherModalsOpen() const {
    // The result serves both as a yes or no and as the handle of the window in the way. Null also
    // covers the case where this window is itself the modal one.
    platform::ui::Window* modal = platform::ui::ModalWindow();
    if (!modal || modal == pCocoaWindow) return nullptr;
    return modal->ContentView();
}

// True means that the window was asked to cancel, not that it has closed. The command is posted
// and takes effect later.
bool LMainWindow::CloseTopModalWindow() {
    NSViewHandle modal = AreOtherModalsOpen();
    LWindow* window = modal ? LCocoaWindow::GetThisProperty(modal) : nullptr;
    if (!window) return false;
    window->PostCommand(kCmdCancel);
    return true;
}

bool LMainWindow::CmExit() {
    // CmCancel comes last, so it is not called when the quit hold or another modal window already
    // stands in the way.
    if (LApplication::iDontQuitCounter != 0 || AreOtherModalsOpen() || !CmCancel()) return false;
    if (pCocoaWindow && (pCocoaWindow->IsMiniaturized() || !pCocoaWindow->IsVisible())) pCocoaWindow->Show();
    Close();
    return true;
}

void LMainWindow::Close() {
    // The hold is tested here as well, because the retry command calls Close directly and does not
    // pass through CmExit.
    if (LApplication::iDontQuitCounter != 0 || bDestroyed) return;
    if (platform::ui::ModalWindow() && platform::ui::ModalWindow() != pCocoaWindow) {
        // The modal window is asked to close; the close is tried again once it has had the chance.
        CloseTopModalWindow();
        // Command answers this by calling Close again, so the attempt repeats until no other modal
        // window is left.
        PostCommand(kCmdQuitRetry);
        return;
    }
    platform::ui::DispatchPendingEvents([](platform::ui::Window*) { return true; });
    // The events just dispatched can themselves have closed the window, so the mark is tested a
    // second time.
    if (bDestroyed) return;
    MainWindowDestroy();
    // Called after the tear-down, so the callback must not count on a live window.
    if (LApplication::onEventLoopFinished) LApplication::onEventLoopFinished();
}

void LMainWindow::MainWindowDestroy() {
    if (bDestroyed || !hWnd) return;
    // Set before any other step, so a call that comes back in from one of them returns at once.
    bDestroyed = true;
    if (View* v = infoBar.GetPaintView()) platform::ui::SetTooltip(v, std::string());
    // The size is read while the window is still whole, then the window is hidden.
    WindowSizeSettingsStore(kSection);
    ResizableHandlerSet(nullptr);
    if (pCocoaWindow) {
        // The installed closures point to this object. Putting the earlier handlers back keeps a
        // late key event from calling into it after it is gone.
        pCocoaWindow->onKeyDown = previousKeyDown;
        pCocoaWindow->onKeyUp = previousKeyUp;
        pCocoaWindow->Hide();
    }
    if (mainMenuBar.menu.menu) mainMenuBar.Destroy();
    StatusBarDestroy();
    DestroyCommon();
    // Set ahead of the next call, so the base's destroy step can already see it.
    if (bQuittingForLogout) bSkipExitSequence = true;
    EvMainWindowUtilBaseDestroy(nullptr);
    thanksTimer.Remove();
}

void LMainWindow::WindowSizeSettingsStore(const char* section) { LMacWindow::WindowSizeSettingsStore(section); }

// ---------------------------------------------------------------------------------------------
// Layout

bool LMainWindow::LayoutControls(int width, int height) {
    if (!hWnd) return false;
    int top = 0;
    // The menu bar and the strip move `top` down, and the status bar is dealt with before the rest
    // is measured. With `top` at 60 and a height of 700, 640 pixels are left for the info bar and
    // the controls.
    mainMenuBar.Layout(width, top);
    top += LayoutTopStrip(width, top);
    StatusBarLayout(hWnd, width, height);
    int x = 0, y = top, w = width, h = height - top;
    infoBar.Layout(x, y, w, h);
    // In a window lower than its bars the remaining height falls below zero, and the controls get
    // 0 instead.
    LayoutControls(x, y, w, std::max(0, h));
    return true;
}

void LMainWindow::LayoutControls(int x, int y, int w, int h) {
    // The rectangle is stored before the controls are laid out, so code called during the layout
    // already gets the new values from GetContentRect.
    contentX = x;
    contentY = y;
    contentW = w;
    contentH = h;
    LDialog::LayoutControls(x, y, w, h);
}

void LMainWindow::GetContentRect(int& x, int& y, int& w, int& h) const {
    x = contentX;
    y = contentY;
    w = contentW;
    h = contentH;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool LMainWindow::RouteKeyDown(const KeyEvent& event) {
    // While another window is modal the keys belong to it, and neither this window's handlers nor
    // its menu shortcuts may act on them.
    if (platform::ui::ModalWindow() && platform::ui::ModalWindow() != pCocoaWindow) return false;
    const bool commandLike = event.modifiers & (platform::ui::kModControl | platform::ui::kModAlt | platform::ui::kModSuper);
    // Plain typing goes to the focused text field. Shift is not among the modifiers tested, so
    // capital letters go there too, while Ctrl, Alt and Super combinations are still looked at
    // here.
    if (pCocoaWindow && !commandLike)
        if (View* focus = pCocoaWindow->FocusView())
            if (focus->Kind() == platform::ui::ViewKind::Entry || focus->Kind() == platform::ui::ViewKind::TextView)
                return false;
    const LKey key = LKeyFromKeyEvent(event);
    // This is shared state, set before the handlers run so that they can ask which key is down.
    LKeyHandler::KeyDown = key;
    if (event.repeat ? EvKeyRepeat(key) : EvKeyDown(key)) return true;
    // F10 alone opens the bar's first menu, as the desktop's menu bars do; the menu's own keys
    // then move through it. It opens once the key has been handled.
    constexpr unsigned kModifiers =
        platform::ui::kModShift | platform::ui::kModControl | platform::ui::kModAlt | platform::ui::kModSuper;
    if (key.GetKeyCode() == kKeyCodeF10 && !(event.modifiers & kModifiers) && !event.repeat) {
        PostCommand(kCmdOpenMenuBar);
        return true;
    }
    // A menu item's key equivalent sends its command, as choosing the item would.
    if (MenuItem* item = LMenuFindShortcut(mainMenuBar.BarMenu(), key)) {
        const int command = item->Tag();
        // The edit control gives up the focus first, so the command runs with the edit already
        // ended.
        LViewLoseEditControlFocus(hWnd);
        SendCommand(command);
        return true;
    }
    // A Command combination that no menu item claims is reported as unhandled. It goes on to the
    // earlier handler and is not taken for a typed character.
    if (key.value & LKey::kCommand) return false;
    return EvChar(static_cast<char>(key.GetCharUCS2() & 0xFF));
}

bool LMainWindow::RouteKeyUp(const KeyEvent& event) {
    if (platform::ui::ModalWindow() && platform::ui::ModalWindow() != pCocoaWindow) return false;
    const LKey key = LKeyFromKeyEvent(event);
    // The released key is dropped but the modifiers stay: after Command+S, letting go of S leaves
    // Command. An event with neither a key code nor a character changes nothing.
    if (key.GetKeyCode() || key.GetCharUCS2()) LKeyHandler::KeyDown = LKey(LKeyHandler::KeyDown.value & LKey::kModifierMask);
    // The modifiers are removed, so a handler recognises the key whether or not Shift or Command
    // was let go before it.
    const LKey bare(key.value & ~LKey::kModifierMask);
    return event.repeat ? EvKeyRepeat(bare) : EvKeyUp(bare);
}

// ---------------------------------------------------------------------------------------------
// Commands

void LMainWindow::CmHelp() { LOpenHelpPage(hWnd, "index"); }

void LMainWindow::EvActivate() {
    // Only the first activation arms the timer. If each one did, switching between windows would
    // keep putting it off.
    if (bThanksTimerArmed) return;
    thanksTimer.TimerSet(1800000);
    bThanksTimerArmed = true;
}

void LMainWindow::Command(int id, int notifyCode) {
    // Every page opened from this switch goes through here, and without the hook the command does
    // nothing.
    auto open = [](const std::string& address) {
        if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
    };
    const std::string product = "https://" + LMakerProductWebHost();
    const std::string support = "https://" + LMakerSupportWebHost();
    switch (id) {
    case kCmdMainWindowReady:
        // The posted message is passed on as a sent command, so kCmdReady is handled before this
        // call returns.
        SendCommand(kCmdReady);
        return;
    case 9005:
        open(product + "/voicechanger/index.html");
        return;
    case 9006:
        open(product + "/voicechanger/support.html");
        return;
    case 9007:
        CmHelpSendFeedback("");
        return;
    case 9008:
        CmSendBugReport();
        return;
    case 9009:
        open(product + "/index.html");
        return;
    case 9030:
        open(LMakerSocialPage("FacebookPage", "www.facebook.com/tolviksoftware"));
        return;
    case 9031:
        open(LMakerSocialPage("TwitterPage", "twitter.com/tolviksoftware"));
        return;
    case kCmdAbout: {
        LAboutBox about;
        about.Open(hWnd);
        return;
    }
    case 9010:
        open(product + "/newsletter.html");
        return;
    case 9012:
        open(support + "/software/audio.html");
        return;
    case 9014:
        open(support + "/forum/index.html");
        return;
    case kCmdHelpTopics:
    case kCmdHelp:
        CmHelp();
        return;
    case kCmdOpenMenuBar:
        mainMenuBar.OpenFirstMenu();
        return;
    case kCmdQuitRetry:
        Close();
        return;
    case kCmdHideWindow:
        if (pCocoaWindow) pCocoaWindow->Hide();
        return;
    case kCmdMaximize:
        if (!pCocoaWindow) return;
        // A window that is minimized or hidden is only brought back. It takes a second use of the
        // command, with the window visible, to zoom it.
        if (pCocoaWindow->IsMiniaturized() || !pCocoaWindow->IsVisible())
            pCocoaWindow->Show();
        else
            pCocoaWindow->Zoom();
        return;
    case kCmdMinimize:
        if (pCocoaWindow && !pCocoaWindow->IsClosed()) pCocoaWindow->Miniaturize();
        return;
    case kCmdMinimizeAll:
        platform::ui::Window::MiniaturizeAll();
        return;
    case kCmdBringAllToFront:
    case kCmdArrangeInFront:
        LApplication::ShowApplication();
        return;
    case kCmdCancel:
        if (CmCancel()) CmExit();
        return;
    case kCmdQuit:
        CmExit();
        return;
    case kCmdSettings:
        CmSettings();
        return;
    default:
        break;
    }
    LDialog::Command(id, notifyCode);
}

bool LMainWindow::AskBugReport() {
    return LAlertWithButtonText::DisplayYesNo(
        hWnd,
        "The report opens a page of Tolvik Software's support site in your browser. It carries a "
        "description of this computer and of the last fault Quelor recorded. Send it?",
        "Send Bug Report", "Send", "Don't Send");
}

// Gathers the machine data, the latest fault and the install id into one address and hands it to
// the page hook. All of it happens after the question, so a refusal reads and sends nothing.
void LMainWindow::CmSendBugReport() {
    // Nothing about this computer leaves it unless the user says so.
    if (!AskBugReport()) return;
    LStringLongTemplate<char> fault, iid;
    std::string data(8193, '\0');  // percent-encoded already
    LDebugGetMachineDataForBugReport(data.data());
    // The buffer was filled as a C string, so it is cut back to its real length. Otherwise the
    // zeros left over would go into the address, and everything behind them would be lost when it
    // is passed on as c_str().
    data.resize(std::strlen(data.c_str()));
    char rdf[260] = {0};
    LRDFaultGetLatest(rdf);
    char install[260] = {0};
    LUserSettingGetString("Settings", "InstallIID", "", install);
    // Encoding keeps characters such as "&" or "#" inside a value from ending it early in the
    // address.
    LDebugPercentEncode(fault, rdf, 259);
    LDebugPercentEncode(iid, install, 259);
    std::string address = "https://" + LMakerSupportWebHost() + "/software/bug.html?software=Quelor&version=10.00MAC&iid=" +
                          iid.c_str() + "&data=" + data + "&rdf=" + fault.c_str() + "&appbits=64";
    // The fault and the last field stand behind the machine data, so they are the first to go when
    // the address is too long.
    if (address.size() > 8193) address.resize(8193);
    if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
}

// ---------------------------------------------------------------------------------------------
// Application events and argument lines

int LMainWindow::EvAppleEvent(const LAppleEvent& event) {
    // Returns 0 for an event that was dealt with or is unknown, 1 for an address whose parameter
    // could not be read, and kAEUserCanceled when a quit is refused or given up.
    switch (event.id) {
    case kAEGetURL: {
        if (event.parameterError) return 1;
        // EvRunArguments takes the first word for the program's name, so one is put in front and
        // the address becomes argument 1.
        const std::string line = "Quelor " + event.directParameter;
        EvRunArguments(line.c_str());
        return 0;
    }
    case kAEOpenApplication:
    case kAEReopenApplication:
        // With the window set to stay hidden, opening the application again leaves it hidden. The
        // exception is a minimized window, which is still brought back.
        if (Setting("Settings", "MainWindowShownAtStartup") == "0" &&
            !(pCocoaWindow && !pCocoaWindow->IsClosed() && pCocoaWindow->IsMiniaturized()))
            return 0;
        LApplication::ShowApplication();
        return 0;
    case kAEQuitApplication: {
        // The reason may arrive in either of two sets of codes, and both mark the end of the
        // session. MainWindowDestroy later reads the mark to skip the exit sequence.
        bQuittingForLogout = event.why == LFourCC('q', 'u', 'i', 'a') || event.why == LFourCC('r', 'e', 's', 't') ||
                             event.why == kAEQuitReasonLogOut || event.why == kAEQuitReasonShutDown;
        LApplication::ShowApplication();
        if (AreOtherModalsOpen()) {
            // The session is ending: an open modal window (the settings, a question) would hold the
            // quit off for good, so it closes unanswered, and the quit comes again once its loop has
            // returned. A window that runs its own steps (long work under a progress window) cannot
            // be stopped from here; the quit is given up after two seconds and said in the log.
            platform::ui::StopAllModals(0);
            // The counter lives across the repeated events and is reset both on giving up and once
            // no modal window is left, so each new quit starts with the full number of tries.
            if (++quitRetries > kQuitRetryLimit) {
                quitRetries = 0;
                LOG("The quit was given up: a modal window did not close");
                bQuittingForLogout = false;
                return kAEUserCanceled;
            }
            // The event is copied into the closure because the reference is no longer valid when
            // the timer fires. The window is looked up anew for the same reason: it may have been
            // closed in between.
            platform::runloop::AddTimer(kQuitRetryMs, [event] {
                if (LMainWindow* w = LMainWindow::pInstance)
                    if (w->hWnd && !w->bDestroyed) w->EvAppleEvent(event);
            });
            return 0;
        }
        quitRetries = 0;
        if (!CmExit()) {
            // The mark is taken back after a refusal. Left set, it would make a later ordinary
            // quit look like the end of the session.
            bQuittingForLogout = false;
            return kAEUserCanceled;
        }
        return 0;
    }
    default:
        return 0;
    }
}

void LMainWindow::EvRunArguments(const char* line) {
    // Empty arguments are dropped.
    std::vector<std::string> args;
    // A null line is read as an empty one and yields no arguments.
    LCommandLineArgumentStringExpander e(line ? line : "");
    while (*e.position)
        if (e.NextArgument()) args.emplace_back(e.current.c_str());
    // The address is followed only when it stands alone behind the program's name, so exactly two
    // arguments are needed. Finding the prefix at position 0 is a test for "starts with".
    if (args.size() == 2 && args[1].rfind(kURLSchemePrefix, 0) == 0) {
        EvURISchemeInvoke(args[1].c_str());
        return;
    }
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].rfind(kURLSchemePrefix, 0) == 0) {
            // The name and the address are not counted: a line of four arguments reports two
            // others.
            LOGF("Address of the program's scheme ignored: it came with %zu other arguments", args.size() - 2);
            return;
        }
}

// Shows only the last part of the path, so "/a/b/take.wav" adds " - take.wav" to the caption. A
// null or empty path leaves the product's name alone.
void LMainWindow::SetCaptionDefaultDocument(const char* path, bool) {
    std::string caption = "Quelor by Tolvik Software";
    if (path && *path) {
        const char* slash = std::strrchr(path, '/');
        caption += " - ";
        caption += slash ? slash + 1 : path;
    }
    if (caption.size() > 259) caption.resize(259);
    SetCaption(caption.c_str());
}

// ---------------------------------------------------------------------------------------------
// Menus

void LMainWindow::AddApplicationMenuItems() {
    if (!hWnd) return;
    // The bar has to exist before the application menu can be hung into it at the end.
    mainMenuBar.Create(*this);
    // The application menu. Hiding the application or the others, showing all and the services
    // menu have no meaning on this desktop and are left out.
    LCocoaMenu app(false);
    app.Create(this, "Quelor");
    LCocoaMenuImpl::addItem(app.menu, kCmdAbout, "About Quelor");
    LCocoaMenuImpl::addSeparator(app.menu);
    LCocoaMenuImpl::addItem(app.menu, kCmdSettings, "Settings...");
    LMenuSetItemShortcut(app.menu, kCmdSettings, CommandKey(','));
    LCocoaMenuImpl::addSeparator(app.menu);
    LCocoaMenuImpl::addItem(app.menu, kCmdQuit, "Quit Quelor");
    LMenuSetItemShortcut(app.menu, kCmdQuit, CommandKey('Q'));
    MenuItem* holder = MenuItem::Create("Quelor", -1);
    holder->SetSubmenu(app.menu);
    mainMenuBar.menu.menu->AddItem(holder);
    // Create hands over a reference and the bar holds the item from here on, so this one is given
    // back.
    holder->Release();
}

void LMainWindow::MenuDeleteItems() {
    // Takes out the Window and Help menus so that they can be built anew. The items are visited
    // from the last to the first: removing number 3 of 5 moves only number 4, which has already
    // been seen.
    Menu* bar = mainMenuBar.BarMenu();
    if (!bar) return;
    for (const char* title : {"Window", "Help"})
        for (int i = bar->ItemCount() - 1; i >= 0; --i)
            if (bar->ItemAt(i)->Submenu() && bar->ItemAt(i)->Title() == title) bar->RemoveItemAt(i);
}

void LMainWindow::AddStandardMenuItems() {
    Menu* bar = mainMenuBar.BarMenu();
    if (!bar) return;
    // Hangs a finished menu into the bar under its title. The order of the calls is the order in
    // the bar, with Window before Help.
    auto attach = [bar](LCocoaMenu& sub, const char* title) {
        MenuItem* holder = MenuItem::Create(title, -1);
        holder->SetSubmenu(sub.menu);
        bar->AddItem(holder);
        holder->Release();
    };
    LCocoaMenu window(false);
    window.Create(this, "Window");
    LCocoaMenuImpl::addSeparator(window.menu);
    LCocoaMenuImpl::addItem(window.menu, kCmdMaximize, "Maximize");
    LCocoaMenuImpl::addItem(window.menu, kCmdMinimize, "Minimize");
    LMenuSetItemShortcut(window.menu, kCmdMinimize, CommandKey('M'));
    LCocoaMenuImpl::addItem(window.menu, kCmdMinimizeAll, "Minimize All");
    LMenuSetItemShortcut(window.menu, kCmdMinimizeAll, CommandKey('M', LKey::kOption));
    LCocoaMenuImpl::addSeparator(window.menu);
    LCocoaMenuImpl::addItem(window.menu, kCmdBringAllToFront, "Bring All to Front");
    LCocoaMenuImpl::addItem(window.menu, kCmdArrangeInFront, "Arrange in Front");
    attach(window, "Window");

    LCocoaMenu help(false);
    help.Create(this, "Help");
    LCocoaMenuImpl::addItem(help.menu, kCmdHelpTopics, "Quelor Voice Changer Help");
    LMenuSetItemShortcut(help.menu, kCmdHelpTopics, CommandKey('/', LKey::kShift));
    LCocoaMenuImpl::addSeparator(help.menu);
    // A row without a title stands for a separator, and its other values are not used.
    const struct {
        int command;
        const char* title;
        int image;  // resource id of the picture before the title, 0 for none
    } rows[] = {{9005, "Quelor Home Page", 0},
                {9006, "Technical Support Page", 0},
                {9007, "Send Improvement Suggestion or Feedback", 0},
                {9008, "Send Bug Report", 0},
                {9010, "Sign up to Newsletter", 0},
                {0, nullptr, 0},
                {9030, "Like Tolvik Software on Facebook", 323},
                {9031, "Follow Tolvik Software on Twitter", 324},
                {9002, "Install Related Tools...", 0},
                {0, nullptr, 0},
                {9009, "Tolvik Software Home Page", 0},
                {0, nullptr, 0},
                {9405, "Check for New Version", 0}};
    for (const auto& r : rows) {
        if (r.title)
            LMenuAddItem(help, r.command, r.title, nullptr, 0, r.image);
        else
            LCocoaMenuImpl::addSeparator(help.menu);
    }
    attach(help, "Help");
}

void LMainWindow::SetMenu(const LMenuItem* items, unsigned long count, const LKeyToCommandMap* keys,
                          unsigned long keyCount) {
    if (count && mainMenuBar.menu.menu) {
        iChild = 0;
        // LMenuAdd returns the index to go on from, so one call can take in a whole submenu. The
        // loop ends only because that index moves forward.
        for (unsigned long i = 0; i < count;) i = LMenuAdd(mainMenuBar.menu, items, i, count, keys, keyCount);
    }
    // The standard menus are removed and added again behind the new ones. That keeps them last in
    // the bar and avoids a second pair when SetMenu is called more than once.
    MenuDeleteItems();
    AddStandardMenuItems();
    // Menus added while a modal window has the bar disabled stay disabled with it.
    if (LMainMenu::uRefCount > 0) mainMenuBar.EnableItems(false);
    mainMenuBar.Update();
    // A menu may be set before the window exists; there is nothing to lay out then.
    if (hWnd) RelayoutControls(*this);
}

void LMainWindow::EnableMenuItem(int id, bool enable) { LMainMenu::EnableMenuItem(id, enable); }

void LMainWindow::EnableMenuItemList(const int* ids, bool enable) {
    // The list ends at the first 0, so 0 cannot be used as a command in it. A null list does
    // nothing.
    for (const int* p = ids; p && *p; ++p) EnableMenuItem(*p, enable);
}

void LMainWindow::EnableMenuItemRange(int first, int last, bool enable) {
    // Both ends are included: 10 to 12 changes three items. A first id above the last changes
    // none.
    for (int c = first; c <= last; ++c) EnableMenuItem(c, enable);
}

void LMainWindow::CheckMenuItem(int id, bool check) { LCocoaMenuImpl::checkItem(LMainMenu::Menu(), id, check); }

void LMainWindow::CheckMenuRadioItem(int first, int last, int id) { LMainMenu::CheckMenuRadioItem(first, last, id); }

void LMainWindow::CheckMenuItem(int first, int last, int id) { LMainMenu::CheckMenuItem(first, last, id); }

void LMainWindow::SetMenuItemText(int id, const char* text) { LMainMenu::SetMenuTitle(id, text); }

void LMainWindow::SetMenuItemText(int id, const char* text, unsigned) { LMainMenu::SetMenuTitle(id, text); }

void LMainWindow::SetMenuItemText(int id, const char* text, const void* keyMap, unsigned long count) {
    LMainMenu::SetMenuTitle(id, text);
    // The cast is unchecked, so `keyMap` must point to `count` entries of LKeyToCommandMap.
    LMainMenu::SetMenuShortcut(id, static_cast<const LKeyToCommandMap*>(keyMap), count);
}

void LMainWindow::RemoveMenuItem(int id) { LMainMenu::RemoveMenuItem(id); }

void LMainWindow::InsertMenuItem(int before, int id, const char* text, unsigned) {
    // The two ids change places here: callers name the position first, while LMainMenu wants the
    // new item's id first.
    LMainMenu::InsertMenuItem(id, before, text);
}

void LMainWindow::InsertMenuItemSeparator(int before) { LMainMenu::InsertMenuSeparator(before, 0); }

void LMainWindow::InsertMenuItemSeparator(int before, int) { LMainMenu::InsertMenuSeparator(before, 0); }

bool LMainWindow::IsMenuItemEnabled(int id) { return LCocoaMenuImpl::isItemEnabled(LMainMenu::Menu(), id); }

void LMainWindow::SetMenuItemToolTipText(int id, const char* text) { LMainMenu::SetMenuItemToolTipText(id, text); }

void LMainWindow::InsertMenuItemAfter(int after, int id, const char* text, unsigned) {
    // The item is looked up by its command and its own parent menu is used, so this works inside
    // submenus too. If it is not found, nothing is inserted.
    MenuItem* anchor = LCocoaMenuImpl::findFirstItem(LMainMenu::Menu(), after);
    Menu* parent = anchor ? anchor->ParentMenu() : nullptr;
    if (!parent) return;
    MenuItem* item = LCocoaMenuImpl::createItem(id, text);
    // One past the anchor's index: behind an item at 2 the new one goes to 3, and behind the last
    // item it ends the menu.
    parent->InsertItem(item, parent->IndexOf(anchor) + 1);
    item->Release();
}
