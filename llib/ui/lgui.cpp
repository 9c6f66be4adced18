// Painted controls, the mouse capture, the main menu's modal count, the dark theme switch,
// and the resizable-layout and scroll-view bases.
#include <llib/ui/ldarktheme.h>
#include <llib/ui/lkey.h>
#include <llib/ui/lmainmenu.h>
#include <llib/ui/lpaintcontrol.h>
#include <llib/ui/lresizable.h>
#include <llib/ui/lcocoamenu.h>
#include <llib/ui/lcocoaview.h>
#include <llib/ui/lcontrolclass.h>
#include <llib/ui/lmacwindow.h>
#include <platform/ui.h>

#include <algorithm>
#include <cctype>

// ---- Mouse handlers and the capture

LMouseHandler::~LMouseHandler() {
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    if (capture.getCapture() == this) capture.releaseCapture();
}

LCocoaMouseCaptureImpl& LCocoaMouseCaptureImpl::sharedMouseCapture() {
    static LCocoaMouseCaptureImpl instance;
    return instance;
}

void LCocoaMouseCaptureImpl::setCapture(LMouseHandler* handler, platform::ui::View* v) {
    if (pMouseHandler) releaseCapture();
    pMouseHandler = handler;
    view = v;
    // Presses in other programs' windows reach the capturing view too: it takes the pointer.
    if (v) v->GrabPointer();
}

void LCocoaMouseCaptureImpl::releaseCapture() {
    if (view && platform::ui::PointerGrabView() == view) platform::ui::UngrabPointer();
    pMouseHandler = nullptr;
    view = nullptr;
}

// ---- Painted controls

LPaintControl::~LPaintControl() {
    // A control registered for a context menu's commands must not be called once it is gone.
    if (LCocoaMenuImpl::currentPopupMenuPaintControl() == this) LCocoaMenuImpl::setCurrentPopupMenuPaintControl(nullptr);
    SetPaintView(nullptr);
}

void LPaintControl::Init(LWindow& window, int id) {
    pParentWindow = &window;
    NSViewHandle view = LMacWindow::GetControlHandle(window.hWnd, id);
    if (view && LCustomCocoaScrollView::Of(view)) view = view->DocumentView();
    LCocoaPaintControlImpl* paint = LCocoaPaintControlImpl::Of(view);
    if (!paint) {
        SetPaintView(nullptr);
        return;
    }
    SetPaintView(view);
    if (paint->ignoresMouseEvents) paint->setMouseHandler(nullptr);
}

bool LPaintControl::IsEnabled() const {
    LCocoaPaintControlImpl* paint = LCocoaPaintControlImpl::Of(paintView);
    return paint && paint->enabled && paintView->IsEnabled();
}

void LPaintControl::Update() {
    if (paintView) paintView->QueueDraw();
}

void LPaintControl::DestroyPaintControl() { SetPaintView(nullptr); }

void LPaintControl::SetPaintView(platform::ui::View* v) {
    if (paintView)
        if (LCocoaPaintControlImpl* old = LCocoaPaintControlImpl::Of(paintView)) {
            if (old->pPaintControl == this) old->pPaintControl = nullptr;
            old->setMouseHandler(nullptr);
        }
    paintView = v;
    if (v)
        if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(v)) {
            if (p->pPaintControl && p->pPaintControl != this) p->pPaintControl->PaintViewGone();
            p->pPaintControl = this;
            p->setMouseHandler(this);
            p->updatePaintControlSize();
        }
}

void LPaintControl::SetCapture() { LCocoaMouseCaptureImpl::sharedMouseCapture().setCapture(this, paintView); }

void LPaintControl::ReleaseCapture() {
    if (IsCaptured()) LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
}

bool LPaintControl::IsCaptured() const { return LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture() == this; }

LPaintControl* LPaintControl::GetThisProperty(platform::ui::View* view) {
    if (!view) return nullptr;
    if (LCustomCocoaScrollView::Of(view))
        if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(view->DocumentView())) return p->pPaintControl;
    if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(view)) return p->pPaintControl;
    return nullptr;
}

// ---- Main menu

LMainMenu* LMainMenu::theMainMenu = nullptr;
std::uint64_t LMainMenu::uRefCount = 0;

void LMainMenu::DisableMenus() {
    if (!theMainMenu) return;
    if (++uRefCount == 1) theMainMenu->EnableItems(false);
}

void LMainMenu::EnableMenus() {
    if (!theMainMenu || uRefCount == 0) return;
    if (--uRefCount == 0) theMainMenu->EnableItems(true);
}

// ---- Dark theme

namespace {
int gDarkTheme = -1;  // -1 undecided, 0 off, 1 on
}

bool LDarkThemeIsEnabledGlobal() {
    if (gDarkTheme < 0) gDarkTheme = 0;
    return gDarkTheme == 1;
}

void LDarkThemeDecideGlobal(bool on) {
    if (gDarkTheme < 0) gDarkTheme = on ? 1 : 0;
}

LGuiColor LDarkThemeColorBackground() { return LGuiColor::FromRGB8(75, 75, 75); }

const char kLViewDarkThemeKey = 0;

bool LViewIsDarkThemeEnabled(NSViewHandle view) { return view && view->GetValue(&kLViewDarkThemeKey) != 0; }

void LViewEnableDarkTheme(NSViewHandle view, bool enable) {
    if (!view) return;
    // The dark look needs a dark window behind it: a view that is already in a window takes it
    // only while the window's content view has the dark background.
    if (enable)
        if (platform::ui::Window* w = view->GetWindow()) {
            LCocoaWindowContentView* c = LCocoaWindowContentView::Of(w->ContentView());
            if (!c || !c->hasDarkBackground) enable = false;
        }
    view->SetValue(&kLViewDarkThemeKey, enable ? 1 : 0);
    view->SetDarkLook(enable);
}

// ---- Resizable layout and scroll views

void LResizable::EvWindowDidResize(platform::ui::Window*, const platform::ui::Rect&) {
    if (pWindow) RelayoutControls(*pWindow);
}

bool LResizable::RelayoutControls(LWindow& window) {
    if (!window.IsReadyToCallLayoutControls() || !window.IsWindowValid()) return false;
    if (window.pCocoaWindow && window.bTopLevel) {
        // Keeps the window on its screen.
        std::vector<LScreenInfo> screens = LScreens();
        int idx = window.pCocoaWindow->ScreenIndex();
        if (idx >= 0 && static_cast<std::size_t>(idx) < screens.size()) {
            const platform::ui::Rect& s = screens[static_cast<std::size_t>(idx)].frame;
            platform::ui::Rect f = window.pCocoaWindow->Frame();
            platform::ui::Rect c = f;
            c.w = std::min(c.w, s.w);
            c.h = std::min(c.h, s.h);
            c.x = std::clamp(c.x, s.x, s.x + s.w - c.w);
            c.y = std::clamp(c.y, s.y, s.y + s.h - c.h);
            if (!(c == f)) window.pCocoaWindow->SetFrame(c);
        }
    }
    int w = 0, h = 0;
    window.GetClientSize(w, h);
    window.bLayoutIdle = false;
    const bool result = LayoutControls(w, h);
    window.bLayoutIdle = true;
    return result;
}

