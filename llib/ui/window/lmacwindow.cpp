// The window object: binding to the platform window, commands, running and closing.
#include <llib/ui/window/lmacwindow.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/lcocoapanel.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/leventqueue.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <platform/runloop.h>

#include <algorithm>
#include <cmath>

using platform::ui::Rect;
using platform::ui::View;

// Ties a window object to a platform window or an embedded page and takes it from creation through
// its commands to its end. CreateCocoaWindow builds the window and stores the object's pointer on
// the content view, where GetThisProperty finds it again. RunModal and RunFloating set the parent
// and call InitCommon; OK and Cancel then lead from Command to Close. Close stops the modal loop,
// after which RunModal destroys the window, or goes to DestroyCommon directly. DestroyCommon
// removes the pointer from the view and clears hWnd, which is how queued commands and later calls
// see that the window is gone.
const char kAssociatedLWindowKey = 0;
// What matters about these keys is their address, which differs for each; the zeros are not read.
const char kAssociatedParentWindowHandleKey = 0;
const char kAssociatedParentLWindowKey = 0;
const char kControlContainerKey = 0;
const char kDefaultCursorKey = 0;
const char kLWindowAlreadyShownKey = 0;
const char kTabViewItemKey = 0;

namespace {

// The default hook, so that asking for help does nothing until a program installs its own.
void NoHelpPage(NSViewHandle, const char*) {}

}  // namespace

void (*gLOpenHelpPageHook)(NSViewHandle parent, const char* topic) = NoHelpPage;

void LOpenHelpPage(NSViewHandle parent, const char* topic) {
    if (gLOpenHelpPageHook) gLOpenHelpPageHook(parent, topic);
}

// A view is in a window's hierarchy when it has a superview or is a window's content view.
bool LViewIsInHierarchy(NSViewHandle view) { return view && (view->Superview() || view->GetWindow()); }

// ---------------------------------------------------------------------------------------------
// LCocoaWindow

LCocoaWindow::~LCocoaWindow() { deleteWithWindow.Clear(); }

LWindow* LCocoaWindow::GetThisProperty(NSViewHandle view) {
    if (!view) return nullptr;
    return reinterpret_cast<LWindow*>(view->GetValue(&kAssociatedLWindowKey));
}

NSViewHandle LCocoaWindow::GetParentHandle(NSViewHandle view) {
    if (!view) return nullptr;
    // A stored parent goes before the superviews: a top-level window's content view has no
    // superview that would lead to the window it belongs to.
    if (auto stored = view->GetObject(&kAssociatedParentWindowHandleKey)) return static_cast<View*>(stored.get());
    for (View* s = view->Superview(); s; s = s->Superview())
        if (GetThisProperty(s)) return s;
    return nullptr;
}

void LCocoaWindow::SendCommand(int id) {
    if (LWindow* w = GetThisProperty(hWnd)) LViewSendCommandWithExtraDetail(hWnd, id, 0, w);
}

void LCocoaWindow::PostCommand(int id) {
    LWindow* w = GetThisProperty(hWnd);
    if (!w) return;
    // The command carries its view (kept alive) and finds its window again when it comes up.
    View* view = hWnd;
    view->Retain();
    platform::runloop::Post([view, id] {
        LWindow* target = LCocoaWindow::GetThisProperty(view);
        if (target) {
            if (target->hWnd && LViewIsInHierarchy(target->hWnd) && !target->bDestroying) {
                target->Command(id, 0);
                if (id != kCmdHelp && target->IsWindowValid() && target->IsWindowVisible()) target->EnableControls();
            }
        } else if (!LCocoaWindowContentView::Of(view)) {
            // A view without a window object may belong to a paint control, which then gets the
            // command. A content view whose window has gone is passed over, and the command is
            // dropped.
            if (LPaintControl* control = LPaintControl::GetThisProperty(view)) control->PaintControlCommand(id, 0);
        }
        view->Release();
    });
}

void LCocoaWindow::SendParentCommand(int id) {
    View* parent = GetParentHandle(hWnd);
    if (LWindow* w = GetThisProperty(parent)) LViewSendCommandWithExtraDetail(parent, id, 0, w);
}

void LCocoaWindow::PostParentCommand(int id) {
    View* parent = GetParentHandle(hWnd);
    if (LWindow* w = GetThisProperty(parent)) w->PostCommand(id);
}

// Runs events until the window closes or the time is up. True means that the window is still
// there, so the wait ended by timeout.
bool LCocoaWindow::Wait(unsigned int timeoutMs) {
    LEventQueueRunUntilStopConditionOrTimeout(
        [this] { return !hWnd || !LViewIsInHierarchy(hWnd) || bDestroying; }, true, timeoutMs);
    return hWnd && LViewIsInHierarchy(hWnd) && !bDestroying;
}

bool LCocoaWindow::SendInterWinMessage(NSViewHandle target, int message, long data1, long data2) {
    return LIOSEventHandler::Send(target, message, data1, data2);
}

bool LCocoaWindow::PostInterWinMessage(NSViewHandle target, int message, long data1, long data2) {
    // The last argument forces the queue, so the receiver runs later even when the sender is on
    // the main thread.
    return LIOSEventHandler::Post(target, message, data1, data2, true);
}

// ---------------------------------------------------------------------------------------------
// LMacWindow: construction and binding

LMacWindow::LMacWindow() {
    std::vector<LScreenInfo> screens = LScreens();
    // The first screen's scale turns points into pixels: at a scale of 2 the character size
    // doubles, and without a screen both sizes are equal.
    double scale = screens.empty() ? 1 : screens.front().scale;
    fCharWidthPixels = static_cast<float>(fCharWidthPoints * scale);
    fCharHeightPixels = static_cast<float>(fCharHeightPoints * scale);
}

LMacWindow::~LMacWindow() = default;

bool LMacWindow::CreateCocoaWindow(int widthPixels, int heightPixels, unsigned long styleMask, bool panel,
                                   NSViewHandle parentHandle) {
    if (!platform::ui::Init()) return false;
    if (widthPixels == 0) widthPixels = 1;
    if (heightPixels == 0) heightPixels = 1;
    std::vector<LScreenInfo> screens = LScreens();
    int screen = 0;
    // The parent's screen decides the scale and the position. A negative index, for a window on no
    // screen, is raised to 0, the first one.
    if (parentHandle)
        if (platform::ui::Window* pw = parentHandle->GetWindow()) screen = std::max(0, pw->ScreenIndex());
    double factor = screens.empty() ? 1 : screens[static_cast<std::size_t>(screen)].scale;
    if (factor <= 0) factor = 1;
    // The size comes in pixels and the frame is in points: 800 pixels at a factor of 2 are 400
    // points.
    Rect frame{0, 0, widthPixels / factor, heightPixels / factor};
    if (!screens.empty()) {
        const Rect& v = screens[static_cast<std::size_t>(screen)].visible;
        // Centres the frame in the screen's visible area: with v.x 0, a width of 1440 and a frame
        // of 400 points, x is 0 + 720 - 200 = 520.
        frame.x = std::round(v.x + v.w / 2 - frame.w / 2);
        frame.y = std::round(v.y + v.h / 2 - frame.h / 2);
    }
    const bool dark = LDarkThemeIsEnabledGlobal() && bDarkThemeAllowed;
    // This has to be in the mask before the window is created from it.
    if (dark) styleMask |= platform::ui::kStyleTextured;
    bPanel = panel;
    pCocoaWindow = platform::ui::Window::Create(frame, styleMask, panel);
    pCocoaWindow->SetEnabled(true);
    pWindowManager = new LMacWindowManager(pCocoaWindow, this);
    View* content = LCocoaWindowContentView::Create(Rect{0, 0, frame.w, frame.h}, static_cast<LWindow*>(this));
    LCocoaWindowContentView::Of(content)->isParentEmbeddedWindow = false;
    pCocoaWindow->SetContentView(content);
    content->Release();  // the window holds it
    if (panel) LCocoaPanelImpl::Attach(pCocoaWindow);
    hWnd = content;
    // The cast to LWindow* comes first because GetThisProperty reads the number back as an
    // LWindow*; the address of another base could differ.
    hWnd->SetValue(&kAssociatedLWindowKey, reinterpret_cast<std::intptr_t>(static_cast<LWindow*>(this)));
    bTopLevel = true;
    if (parentHandle) {
        // The property owns a reference to the parent's view, which its deleter gives back when
        // the property is replaced or dropped. GetParentHandle can therefore return the view even
        // after the parent has closed.
        parentHandle->Retain();
        hWnd->SetObject(&kAssociatedParentWindowHandleKey,
                        std::shared_ptr<void>(parentHandle, [](void* v) { static_cast<View*>(v)->Release(); }));
    }
    if (dark) {
        // The dark theme: a grey window and content view, and a titled window shows its title
        // in the caption view over a title bar of its own.
        const LGuiColor bg = LDarkThemeColorBackground();
        const platform::draw::Color grey{bg.Red8() / 255.0, bg.Green8() / 255.0, bg.Blue8() / 255.0, 1};
        pCocoaWindow->SetBackgroundColor(&grey);
        LCocoaWindowContentView::Of(content)->hasDarkBackground = true;
        if (styleMask & platform::ui::kStyleTitled) DarkThemeWindowCaptionViewAdd();
    }
    pWindowManager->updateCharacterSize();
    return true;
}

void LMacWindow::InitCommon(LCocoaDialogCenterMode mode, bool show) {
    // InitDialog may place the window itself. If iPositioned has changed by the time it returns,
    // the centring below is skipped.
    iPositioned = kPositionedNone;
    InitDialog();
    // A dialog that closed itself while initialising has nothing left to show.
    if (!hWnd) return;
    // Posted rather than called, so EvWindowReady runs from the run loop and not in the middle of
    // this setup.
    PostCommand(kCmdReady);
    if (iPositioned == kPositionedNone) {
        if (mode == kCenterScreen)
            CenterDialog();
        else if (mode == kCenterParent)
            CenterToParent();
    }
    EnableControls();
    bInitialised = true;
    if (pWindowManager) pWindowManager->relayoutControls();
    // The keyboard focus goes to the first control that takes it.
    if (pCocoaWindow && !pCocoaWindow->FocusView()) {
        // Searches level by level: views are taken from the front and their children added at the
        // back, so a control directly in the window comes before one nested in a group. Paint
        // views are passed over even if they accept the focus.
        std::vector<View*> stack{hWnd};
        while (!stack.empty()) {
            View* v = stack.front();
            stack.erase(stack.begin());
            if (v != hWnd && v->AcceptsFocus() && v->IsEnabled() && !v->IsHiddenOrHasHiddenAncestor() &&
                v->Kind() != platform::ui::ViewKind::Paint) {
                v->Focus();
                break;
            }
            for (View* c : v->Subviews()) stack.push_back(c);
        }
    }
    // InitDialog may have shown the window already.
    if (!IsWindowVisible()) ShowWindow(show);
}

// Takes the window apart in a fixed order: first the steps that still need the view and its window
// object, then the links between them, then the platform window, and last the pointers. With hWnd
// already null, as after a Close during InitDialog, most steps are skipped and the call does no
// harm to the members.
void LMacWindow::DestroyCommon() {
    bInitialised = false;
    LMacWindow* parent = nullptr;
    if (hWnd) {
        // Comes before DestroyDialog, so that a text field being edited commits its text while the
        // dialog's data is still there.
        if (pCocoaWindow && !pCocoaWindow->IsClosed()) pCocoaWindow->ClearFocus();
        if (IsCaptured()) LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
        DestroyDialog();
        // Listeners are told while the view still leads to this object.
        LMacWindowDestroyNotificationPost(hWnd);
        DestroyPaintControls(hWnd);
        // A panel opened over another panel gives the keyboard back to it; a panel that closes on
        // losing the focus has given it away already.
        if (bPanel && pCocoaWindow && !pCocoaWindow->IsClosed())
            if (platform::ui::Window* over = pCocoaWindow->TransientFor())
                if (LCocoaPanelImpl::Of(over)) {
                    LCocoaPanelImpl* self = LCocoaPanelImpl::Of(pCocoaWindow);
                    if (!self || !self->autoCloseOnFocusLost()) over->Show();
                }
        // The parent has to be read before SetParent(nullptr) wipes it. hWnd is tested again
        // because DestroyDialog and the listeners have run since the first test.
        parent = reinterpret_cast<LWindow*>(hWnd ? hWnd->GetValue(&kAssociatedParentLWindowKey) : 0);
    }
    deleteWithWindow.Clear();
    // From here on GetThisProperty gives null for this view, so commands still in the queue find
    // no window.
    if (hWnd) hWnd->ClearValue(&kAssociatedLWindowKey);
    // Needs hWnd, so it comes before the pointers are cleared; it also drops the reference to the
    // parent's view.
    SetParent(nullptr);
    // The manager and the platform window belong to a top-level window; an embedded page just lets
    // go of its pointers.
    if (bTopLevel && pWindowManager) {
        pWindowManager->closeWindow();
        delete pWindowManager;
        if (pCocoaWindow) pCocoaWindow->Release();
    }
    hWnd = nullptr;
    pWindowManager = nullptr;
    pCocoaWindow = nullptr;
    pDarkCaptionView = nullptr;
    bDestroying = false;
    // The parent may be closing or gone from its hierarchy itself, so it is enabled again only if
    // it is still a working window.
    if (parent && parent->hWnd && LViewIsInHierarchy(parent->hWnd) && !parent->bDestroying && parent->pCocoaWindow)
        parent->pCocoaWindow->SetEnabled(true);
}

// The window object of the platform window that contains this view. An embedded page gets its
// host, and a top-level window gets itself, which Close allows for.
LMacWindow* LMacWindow::GetRealParent() const {
    if (!hWnd) return nullptr;
    platform::ui::Window* w = hWnd->GetWindow();
    if (!w) return nullptr;
    return GetThisProperty(w->ContentView());
}

LMacWindow* LMacWindow::GetControlParent(NSViewHandle control) {
    if (!control) return nullptr;
    for (View* s = control->Superview(); s; s = s->Superview())
        if (LWindow* w = GetThisProperty(s)) return w;
    return nullptr;
}

platform::ui::Window* LMacWindow::GetCocoaWindow(NSViewHandle view) { return view ? view->GetWindow() : nullptr; }

bool LMacWindow::IsWindowValid() const { return hWnd && LViewIsInHierarchy(hWnd) && !bDestroying; }

NSViewHandle LMacWindow::EmbeddedView() const {
    // A page with scroll bars lies inside another view, and that outer view is the one that is
    // shown, hidden or enabled.
    if ((bHScroll || bVScroll) && hWnd && hWnd->Superview()) return hWnd->Superview();
    return hWnd;
}

bool LMacWindow::IsWindowVisible() const {
    if (!bTopLevel && pEmbeddedScrollView) {
        View* v = EmbeddedView();
        if (!v || !LViewIsInHierarchy(v) || v->IsHiddenOrHasHiddenAncestor()) return false;
        // A page of a tab view counts only while its tab is selected; a scrolling area is not a page.
        if (bHScroll || bVScroll) return true;
        // The nearest ancestor that carries the tab mark decides, and a value other than 0 means
        // selected. A page without such an ancestor counts as visible.
        for (View* s = v; s; s = s->Superview())
            if (s->HasValue(&kTabViewItemKey)) return s->GetValue(&kTabViewItemKey) != 0;
        return true;
    }
    return pCocoaWindow && !pCocoaWindow->IsClosed() && pCocoaWindow->IsVisible();
}

bool LMacWindow::IsWindowEnabled() const {
    if (!bTopLevel && pEmbeddedScrollView) {
        View* v = EmbeddedView();
        LCocoaViewBase* base = LCocoaViewBase::Of(v);
        if (LCocoaWindowContentView* c = LCocoaWindowContentView::Of(v)) return c->isEnabled();
        return base ? base->isEnabled() : (v ? v->IsEnabled() : true);
    }
    if (!pCocoaWindow) return false;
    if (!pCocoaWindow->IsEnabled()) return false;
    const bool applicationActive = platform::ui::KeyWindow() != nullptr;
    // While some window of the application has the keyboard, enabled means being the active one.
    // With none, a window counts as enabled as long as no child window hangs on it.
    if (applicationActive) return pCocoaWindow->IsActive();
    return pCocoaWindow->Children().empty();
}

bool LMacWindow::IsDarkThemeEnabled() const { return LDarkThemeIsEnabledGlobal() && bDarkThemeAllowed; }

// ---------------------------------------------------------------------------------------------
// Commands

void LMacWindow::Command(int id, int notifyCode) {
    if (id == kCmdHelp) {
        CmHelp();
        return;
    }
    if (id == kCmdOk) {
        // Ends the editing of a text field, so that its text is committed before CmOk reads it.
        if (hWnd)
            if (platform::ui::Window* w = hWnd->GetWindow()) w->ClearFocus();
        // CmOk can refuse, for instance when an entry is not acceptable, and the window then stays
        // open.
        if (CmOk()) Close(kCmdOk);
    } else if (id == kCmdCancel) {
        if (CmCancel()) Close(kCmdCancel);
    } else if (id == kCmdReady) {
        EvWindowReady();
    } else if (id == kCmdToggleToolbar) {
        // No window of this system shows a native toolbar: there is nothing to toggle.
    }
    // Close may have destroyed the window above, so its state is tested anew before the controls
    // are refreshed.
    if (hWnd && LViewIsInHierarchy(hWnd) && !bDestroying && IsWindowVisible()) EnableControls();
}

void LMacWindow::CmHelp() { LOpenHelpPage(hWnd, "index"); }

// ---------------------------------------------------------------------------------------------
// Running and closing

void LMacWindow::SetParent(LWindow* parent) {
    if (!hWnd) return;
    // The parent is stored twice: as an object pointer, which DestroyCommon reads, and as a
    // retained view, which GetParentHandle returns. A null parent clears both.
    hWnd->SetValue(&kAssociatedParentLWindowKey, reinterpret_cast<std::intptr_t>(parent));
    if (parent && parent->hWnd) {
        View* ph = parent->hWnd;
        ph->Retain();
        hWnd->SetObject(&kAssociatedParentWindowHandleKey,
                        std::shared_ptr<void>(ph, [](void* v) { static_cast<View*>(v)->Release(); }));
    } else {
        hWnd->SetObject(&kAssociatedParentWindowHandleKey, nullptr);
    }
}

bool LMacWindow::RunModal(LWindow* parent, LCocoaDialogCenterMode mode) {
    SetParent(parent);
    // Set before InitCommon, so the level is already right while InitDialog runs. Escape in
    // MapKeyToCommand and the parent test in RunFloating depend on it.
    if (pCocoaWindow) pCocoaWindow->SetLevel(platform::ui::WindowLevel::ModalPanel);
    InitCommon(mode, true);
    platform::ui::Window* parentWindow = parent ? parent->pCocoaWindow : nullptr;
    if (parent && hWnd) {
        if (!parent->IsWindowEnabled() || !parent->IsWindowVisible()) parent->ShowWindow(true);
        if (pCocoaWindow && parentWindow) pCocoaWindow->SetTransientFor(parentWindow);
    }
    if (pWindowManager) pWindowManager->closeWindowByEsc = true;
    // The answer when the modal loop never starts, so RunModal then returns false.
    int result = kCmdCancel;
    // A Close during InitDialog has destroyed the window already: no modal run then.
    if (!bDestroying && hWnd && pCocoaWindow) {
        bModal = true;
        // The menu calls are counted, so with nested dialogs the menu comes back when the
        // outermost one ends. Each disable needs its matching enable.
        LMainMenu::DisableMenus();
        // Blocks until EndModalRun passes its code to StopModal; that code comes back here as the
        // result.
        result = platform::ui::RunModal(pCocoaWindow);
        LMainMenu::EnableMenus();
    }
    if (parent && pCocoaWindow) pCocoaWindow->SetTransientFor(nullptr);
    // Close merely stops the loop of a modal window. The window is taken apart here, once the loop
    // has returned.
    DestroyCommon();
    return result == kCmdOk;
}

bool LMacWindow::RunFloating(LWindow* parent, LCocoaDialogCenterMode mode, bool show) {
    SetParent(parent);
    if (bPanel && pCocoaWindow)
        if (LCocoaPanelImpl* p = LCocoaPanelImpl::Of(pCocoaWindow)) p->setFloatingPanel(true);
    InitCommon(mode, show);
    if (parent && parent->pCocoaWindow && pCocoaWindow) {
        const bool parentModal = parent->pCocoaWindow->Level() == platform::ui::WindowLevel::ModalPanel;
        // The window is tied to its parent when the parent is modal or is not the application's
        // main window. Over a main window that is not modal it stays independent.
        if (parentModal || LMacWindowMainWindow() != parent) pCocoaWindow->SetTransientFor(parent->pCocoaWindow);
    }
    if (pWindowManager) pWindowManager->closeWindowByEsc = true;
    // Both tests are needed: a Close during InitDialog has reset bDestroying but leaves hWnd null.
    return !bDestroying && hWnd;
}

void LMacWindow::Close(int code) {
    // Set first, so that IsWindowValid and queued commands treat the window as closed from this
    // moment, even while a modal loop is still running out.
    bDestroying = true;
    bool modal = bModal;
    LMacWindow* realParent = nullptr;
    if (!bTopLevel) {
        realParent = GetRealParent();
        // A page has no modal run of its own; whether a loop has to be stopped depends on the
        // window around it.
        if (realParent && realParent != this) modal = realParent->bModal;
    }
    if (!modal) {
        DestroyCommon();
        return;
    }
    EndModalRun(code);
}

void LMacWindow::EndModalRun(int code) {
    platform::ui::StopModal(code);
    bModal = false;
    // Closing a page ends its host's modal run, so the host's flag goes too.
    if (!bTopLevel)
        if (LMacWindow* realParent = GetRealParent()) realParent->bModal = false;
}

NSViewHandle LMacWindow::CreateEmbeddedWindow(LWindow& parent, bool hScroll, bool vScroll) {
    View* content = nullptr;
    // The page is dark only where the dark theme is in force for both the host and the page; any
    // other page gives the dark theme up for good, so that its controls are not made dark later.
    const bool dark = LDarkThemeIsEnabledGlobal() && parent.IsDarkThemeEnabled() && IsDarkThemeEnabled();
    if (hScroll || vScroll) {
        View* scroll = LCustomCocoaScrollView::Create(Rect{}, -1);
        scroll->SetScrollBars(hScroll, vScroll);
        content = LCocoaWindowContentView::Create(Rect{}, static_cast<LWindow*>(this));
        LCocoaWindowContentView::Of(content)->isParentEmbeddedWindow = true;
        LCustomCocoaScrollView::Of(scroll)->setSubView(content);
        // The creation reference is given up because the scroll view holds the content. The
        // pointer returned at the end is borrowed from the view tree, so the parent should have a
        // view to hold the page.
        content->Release();
        if (dark) {
            // Done before the view joins the parent: LViewEnableDarkTheme tests the background
            // only of a view that is already in a window.
            LViewEnableDarkTheme(scroll, true);
            LCocoaWindowContentView::Of(content)->hasDarkBackground = true;
        } else {
            DisableDarkTheme();
        }
        if (parent.hWnd) parent.hWnd->AddSubview(scroll);
        scroll->Release();
    } else {
        content = LCocoaWindowContentView::Create(Rect{}, static_cast<LWindow*>(this));
        LCocoaWindowContentView::Of(content)->isParentEmbeddedWindow = true;
        if (dark)
            LCocoaWindowContentView::Of(content)->hasDarkBackground = true;
        else
            DisableDarkTheme();
        if (parent.hWnd) parent.hWnd->AddSubview(content);
        content->Release();
    }
    bHScroll = hScroll;
    bVScroll = vScroll;
    return content;
}

bool LMacWindow::CreateResizableModalWindow(int widthPixels, int heightPixels, NSViewHandle parentHandle) {
    CreateCocoaWindow(widthPixels, heightPixels,
                      platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable, false,
                      parentHandle);
    return true;
}

// Unlike the modal variant this creates a panel, which RunFloating can make float, and adds the
// minimise button.
bool LMacWindow::CreateResizableModelessWindow(int widthPixels, int heightPixels, NSViewHandle parentHandle) {
    CreateCocoaWindow(widthPixels, heightPixels,
                      platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleMiniaturizable |
                          platform::ui::kStyleResizable,
                      true, parentHandle);
    return true;
}

void LMacWindow::SetWindowCloseButton(bool show) {
    if (!pCocoaWindow) return;
    unsigned long s = pCocoaWindow->Style();
    // Changes this one bit and keeps the rest of the style. The cast widens the flag before it is
    // inverted, so the upper bits of the mask stay set.
    pCocoaWindow->SetStyle(show ? (s | platform::ui::kStyleClosable) : (s & ~static_cast<unsigned long>(platform::ui::kStyleClosable)));
}

void LMacWindow::SetWindowMinimizeButton(bool show) {
    if (!pCocoaWindow) return;
    unsigned long s = pCocoaWindow->Style();
    pCocoaWindow->SetStyle(show ? (s | platform::ui::kStyleMiniaturizable)
                                : (s & ~static_cast<unsigned long>(platform::ui::kStyleMiniaturizable)));
}

// ---------------------------------------------------------------------------------------------
// The application's main window, for the floating-window rule.

namespace {
// Not owned here. While it is null, RunFloating takes no parent for the main window and ties the
// floating window to whichever parent it has.
LMacWindow* gMainWindow = nullptr;
}

void LMacWindowSetMainWindow(LMacWindow* window) { gMainWindow = window; }
LMacWindow* LMacWindowMainWindow() { return gMainWindow; }
