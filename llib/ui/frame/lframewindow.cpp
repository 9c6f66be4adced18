// Frame windows and the Help menu's links.
#include <llib/ui/frame/lframewindow.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <llib/data/lsettings.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/dialogs/laboutbox.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/layout/llayout.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/menus/lmenu.h>

#include <algorithm>
#include <cstdio>

namespace {

// Builds resizable frame windows with a status bar and an info bar, modal or modeless, and opens
// the web pages behind the Help commands. Both ways of opening go through Create, which sizes the
// window in character units, restores its stored size and sets up its keys. Layout gives the bars
// their room first and the controls the rest. Page addresses pass through one hook, and without it
// nothing opens.
constexpr const char* kWebHost = "https://www.tolviksoftware.com";
constexpr const char* kSecondWebHost = "https://www.tolvik.com";
constexpr const char* kForumHost = "https://forum.tolviksoftware.com";

// Through the main window's page opener, which tests replace.
void OpenPage(const std::string& url) {
    if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(url.c_str());
}

}  // namespace

// A path for the main host is added as it stands and brings its own slash, as in "/a.html". With
// the plus sign the slash is supplied here, so "+a.html" becomes "/a.html" on the second host.
// Null gives the bare main host.
std::string LMakerWebPageURL(const char* path) {
    // A leading "+" names a page of the maker's second server.
    if (path && path[0] == '+') return std::string(kSecondWebHost) + "/" + (path + 1);
    return std::string(kWebHost) + (path ? path : "");
}

LFrameWindow::LFrameWindow() = default;

LFrameWindow::~LFrameWindow() { DestroyKeyHandler(); }

bool LFrameWindow::Create(NSViewHandle parentView, const char* name, int w, int h, int minW, int minH, bool modeless) {
    LRectangle monitor;
    LWindow* parent = parentView ? GetThisProperty(parentView) : nullptr;
    // When no monitor can be found, a square of 1048576 pixels stands in for it, so the limits
    // below have no effect in practice.
    if (!(parent ? parent->GetMonitorRect(monitor) : GetMonitorRect(monitor))) monitor = LRectangle{0, 0, 1 << 20, 1 << 20};
    const int mw = monitor.right - monitor.left, mh = monitor.bottom - monitor.top;
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    // Two more lines make room for the bars at the bottom.
    const int width = std::min(LLayoutPx(w * W), mw), height = std::min(LLayoutPx((h + 2) * H), mh);
    // The minimum is held to the monitor just like the size: one that comes to 1200 pixels on a
    // monitor 1000 wide becomes 1000.
    minWidth = std::min(LLayoutPx(minW * W), mw);
    minHeight = std::min(LLayoutPx((minH + 2) * H), mh);
    const bool made = modeless ? CreateResizableModelessWindow(width, height, parentView)
                               : CreateResizableModalWindow(width, height, parentView);
    if (!made || !hWnd) return false;
    section = name ? name : "";
    pWindow = this;
    ResizableHandlerSet(this);
    MinimumSizeSet(minWidth, minHeight);
    StatusBarInit(hWnd, kIdStatusBar);
    infoBar.Init();
    WindowSizeSettingsRestore(section, width, height, minWidth, minHeight, false);
    // A window whose place was never stored comes up beside its parent, as a second window
    // would, rather than over it.
    char storedX[32] = "";
    LUserSettingGetString(section, "X", "", storedX);
    if (!storedX[0] && parent && parent->IsWindowValid()) PlaceBeside(*parent, monitor);
    InitKeyHandler(*this);
    return true;
}

// Tries the right side, then the left, then an overlap. On a monitor from 0 to 1920, with the
// parent at 100 and 800 wide, a gap of 8 and a window 600 wide, the right edge would be 1508, so
// the window goes to x = 908.
void LFrameWindow::PlaceBeside(const LWindow& parent, const LRectangle& monitor) {
    int px = 0, py = 0, pw = 0, ph = 0, w = 0, h = 0;
    parent.GetWindowPosition(px, py);
    parent.GetWindowSize(pw, ph);
    GetWindowSize(w, h);
    const int gap = LLayoutPx(fCharWidthPixels);
    int x = 0, y = py;
    if (px + pw + gap + w <= monitor.right)
        x = px + pw + gap;  // to the right
    else if (px - gap - w >= monitor.left)
        x = px - gap - w;  // to the left
    else {
        // No room on either side: on the side with more room, and low enough that the parent's
        // title, menus and toolbar stay in sight.
        x = monitor.right - (px + pw) >= px - monitor.left ? monitor.right - w : monitor.left;
        y = py + LLayoutPx(10 * fCharHeightPixels);
    }
    // The left and top edges win when the window is larger than the monitor: at a width of 1200 on
    // 0 to 1000, the inner limit gives -200 and the outer one brings it back to 0.
    x = std::max(monitor.left, std::min(x, monitor.right - w));
    y = std::max(monitor.top, std::min(y, monitor.bottom - h));
    MoveWindowPixels(x, y, w, h, false);
}

void LFrameWindow::Open(NSViewHandle parentView, const char* name, int w, int h, int minW, int minH, int) {
    // A window that is already up is left alone; a second modal run is not started on it.
    if (hWnd && pCocoaWindow && !bDestroying) return;
    if (!Create(parentView, name, w, h, minW, minH, false)) return;
    // Run modally, its mouse handlers watch the application's event stream: its controls cover it.
    if (LCocoaWindowContentView* content = LCocoaWindowContentView::Of(hWnd)) content->handleMouseEventsDirectly = true;
    RunModal(parentView ? GetThisProperty(parentView) : nullptr, kCenterNone);
}

bool LFrameWindow::OpenModeless(NSViewHandle parentView, const char* name, int w, int h, int minW, int minH, int) {
    // Here an open window is shown again and counts as success, so callers need not check whether
    // it was already there.
    if (hWnd && pCocoaWindow && !bDestroying) {
        ShowWindow(true);
        return true;
    }
    if (!Create(parentView, name, w, h, minW, minH, true)) return false;
    return RunFloating(parentView ? GetThisProperty(parentView) : nullptr, kCenterNone, true);
}

void LFrameWindow::_LayoutBase(int& x, int& y, int& w, int& h) {
    x = 0;
    y = 0;
    // The status bar is laid out first, and the info bar then works with the rectangle that is
    // left.
    LStatusBar::StatusBarLayout(hWnd, w, h);
    infoBar.Layout(x, y, w, h);
}

bool LFrameWindow::LayoutControls(int w, int h) {
    int x = 0, y = 0;
    LayoutBase(x, y, w, h);
    LDialog::LayoutControls(x, y, w, h);
    return true;
}

void LFrameWindow::Command(int id, int notifyCode) {
    switch (id) {
        case 98:
        case 9002:
            // The maker's other programs are offered by the maker's services when they are there.
            LDialog::Command(id, notifyCode);
            return;
        // The cancel is posted, not sent, so this handler has returned before the window begins to
        // close.
        case 801: PostCommand(kCmdCancel); return;
        case 9005: OpenPage(LMakerWebPageURL("/voicechanger/index.html")); return;
        case 9006: OpenPage(LMakerWebPageURL("/voicechanger/support.html")); return;
        case 9007: OpenPage(LMakerWebPageURL("/suggestions/index.html?software=Quelor&version=10.00")); return;
        case 9008: {
            char iid[260] = {};
            LUserSettingGetString("Software", "IID", "", iid);
            char path[512];
            // The fixed text and the longest identifier of 259 characters come to well under the
            // 512 bytes of `path`, so nothing is cut.
            std::snprintf(path, sizeof path, "/software/bug.html?software=Quelor&version=10.00&iid=%s&data=%s&rdf=%s", iid,
                          "", "");
            OpenPage(LMakerWebPageURL(path));
            return;
        }
        case 9009: OpenPage(std::string(kSecondWebHost) + "/index.html"); return;
        case 9014: OpenPage(std::string(kForumHost) + "/index.php?/forum/148-quelor/"); return;
        case 9090: CmHelpAbout(); return;
        default: LDialog::Command(id, notifyCode); return;
    }
}

void LFrameWindow::CmHelpAbout() {
    LAboutBox about;
    about.Open(hWnd);
}

// ---- Help links

void LHelpLinks::Init(LWindow&, const LHelpLinksData* table) {
    // Only the pointer is kept, so the table must outlive this object. It ends at the first row
    // with a null title. A row with an empty title still counts and answers its command, but it
    // gets no menu item.
    pTable = table;
    // The links answer their commands whether or not a Help menu shows them.
    rowCount = 0;
    while (table && table[rowCount].title) ++rowCount;
    platform::ui::Menu* bar = LMainMenu::Menu();
    platform::ui::Menu* help = nullptr;
    // The loop does not stop at a match, so with two menus of this title the last one is used.
    for (int i = 0; bar && i < bar->ItemCount(); ++i)
        if (platform::ui::MenuItem* item = bar->ItemAt(i); item && item->Title() == "Help") help = item->Submenu();
    if (!help) return;
    // An empty menu first gets its help entry, which gives the separator below something to
    // divide.
    if (help->ItemCount() == 0) {
        platform::ui::MenuItem* item = LCocoaMenuImpl::addItem(help, kCmdHelpIndex, "Quelor Voice Changer Help");
        std::string key;
        unsigned mods = 0;
        if (item && LMenuKeyEquivalent(LKey(LKey::kShift | LKey::kCommand | '/'), key, mods)) item->SetKeyEquivalent(key, mods);
    }
    if (table && table[0].title && help->ItemCount() > 0) LCocoaMenuImpl::addSeparator(help);
    // The command carries the row's index: row 2 sends kCmdFirstLink + 2, and _HandleCommand
    // subtracts the base again. Skipped rows keep their numbers, so the two sides stay in step.
    for (int i = 0; i < rowCount; ++i)
        if (table[i].title[0]) LCocoaMenuImpl::addItem(help, kCmdFirstLink + i, table[i].title);
}

bool LHelpLinks::_HandleCommand(int id) const {
    const int i = id - kCmdFirstLink;
    // False tells the caller that the command belongs to someone else. It is also the answer
    // before Init has set a table.
    if (!pTable || i < 0 || i >= rowCount) return false;
    OpenPage(LMakerWebPageURL(pTable[i].page));
    return true;
}
