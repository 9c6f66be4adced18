// Presenting a window and its controls: showing, enabling, focus, placing controls in window
// pixels with the corrections that line native controls up with the layout's rectangles, and the
// standard button row.
#include <llib/ui/window/lmacwindow.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/window/lcocoapanel.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <llib/ui/controls/ltextcontrols.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;

// Carries out window-level requests on native views and windows. Callers give positions in window
// pixels, while view frames are in points, so the backing scale factor converts between them.
// Methods that take an id look the view up with GetControlHandle and mostly pass it to a variant
// that takes the view itself. The class stored on a view under the address of this key decides how
// its frame is corrected and how it takes focus. An embedded window is shown and redrawn through
// its embedded view, a top-level one through its native window, with the window manager consulted
// about full screen.
const char kLControlClassKey = 0;

// A stored class wins over the view's own kind, so a push button tagged as CoolButton counts as a
// CoolButton. Null gives Other, which lets callers pass the result of a failed lookup straight in.
LControlClass LGetControlClass(NSViewHandle view) {
    if (!view) return LControlClass::Other;
    if (view->HasValue(&kLControlClassKey)) return static_cast<LControlClass>(view->GetValue(&kLControlClassKey));
    switch (view->Kind()) {
        case ViewKind::PushButton:
            return LControlClass::PushButton;
        case ViewKind::CheckBox:
            return LControlClass::CheckBox;
        case ViewKind::RadioButton:
            return LControlClass::RadioButton;
        default:
            return LControlClass::Other;
    }
}

void LSetControlClass(NSViewHandle view, LControlClass c) {
    if (view) view->SetValue(&kLControlClassKey, static_cast<std::intptr_t>(c));
}

// Queues a redraw for the view and, by recursion, for everything below it. The document view is
// added to the list explicitly, so a scroll view's content is reached even where Subviews does not
// list it.
void LMacInvalidateHierarchy(NSViewHandle view) {
    if (!view) return;
    view->QueueDraw();
    std::vector<View*> children = view->Subviews();
    if (View* d = view->DocumentView()) children.push_back(d);
    for (View* child : children) LMacInvalidateHierarchy(child);
}

void LMacWindow::ShowWindow(bool show) {
    if (!bTopLevel && pEmbeddedScrollView) {
        if (View* v = EmbeddedView()) {
            // The old state is read before SetHidden changes it. Tooltips and the full repaint are
            // needed only when the view goes from hidden to shown; showing a visible view again
            // queues one plain redraw.
            const bool wasHidden = v->IsHidden();
            v->SetHidden(!show);
            if (show && wasHidden) UpdateChildViewTooltips(v);
            if (show && wasHidden) LMacInvalidateHierarchy(hWnd);
            if (show) v->QueueDraw();
        }
        return;
    }
    if (!pCocoaWindow) return;
    if (show) {
        pCocoaWindow->Show();
        return;
    }
    // Hiding leaves full screen first; the window goes once the way out has ended.
    if (bTopLevel && pWindowManager) {
        if (pWindowManager->isWindowInFullScreen()) pCocoaWindow->SetFullScreen(false);
        // Tested after SetFullScreen, so that a way out begun just above can be caught as well as
        // one already running. The hide is then left to the window manager, and Hide is not called
        // here.
        if (pWindowManager->isWindowTogglingFullScreen()) {
            pWindowManager->hideWindowOnExitingFullScreen();
            return;
        }
    }
    pCocoaWindow->Hide();
}

void LMacWindow::RedrawWindow() {
    if (!bTopLevel && pEmbeddedScrollView) {
        if (View* v = EmbeddedView()) v->QueueDraw();
        return;
    }
    // While full screen is being entered or left, the redraw is handed to the window manager for
    // later instead of being queued on the view now.
    if (bTopLevel && pWindowManager && pWindowManager->isWindowTogglingFullScreen()) {
        pWindowManager->redrawWindowOnExitingFullScreen();
        return;
    }
    if (hWnd) hWnd->QueueDraw();
}

bool LMacWindow::IsWindowVisible(NSViewHandle handle) {
    LWindow* w = GetThisProperty(handle);
    return w && w->IsWindowVisible();
}

// Stricter than IsWindowVisible: a miniaturized window counts as not visible. A handle that
// belongs to no window gives false through the second call.
bool LMacWindow::IsWindowReallyVisible(NSViewHandle handle) {
    LWindow* w = GetThisProperty(handle);
    if (w && w->pCocoaWindow && w->pCocoaWindow->IsMiniaturized()) return false;
    return IsWindowVisible(handle);
}

bool LMacWindow::IsWindowResizable() const {
    return pCocoaWindow && (pCocoaWindow->Style() & platform::ui::kStyleResizable);
}

bool LMacWindow::IsCaptured() const {
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    LCocoaViewBase* base = LCocoaViewBase::Of(hWnd);
    // The capture is held by a mouse handler, not by a window, so the window has it when the
    // capturing handler is the one installed on its view. Testing getCapture first keeps two null
    // handlers from comparing equal.
    return capture.getCapture() && base && capture.getCapture() == base->pMouseHandler;
}

// Links both ways: the window manager learns of the handler, and the handler learns of its window.
// Null only clears the manager's side.
void LMacWindow::ResizableHandlerSet(LResizable* handler) {
    if (pWindowManager) pWindowManager->pResizableHandler = handler;
    if (handler) handler->pWindow = static_cast<LWindow*>(this);
}

void LMacWindow::SetForegroundWindow(NSViewHandle view) {
    if (platform::ui::Window* w = view ? view->GetWindow() : nullptr) w->Show();
}

void LMacWindow::EnableControl(int id, bool enable) {
    View* v = GetControlHandle(id);
    if (!v) return;
    // Enabling is refused while the surrounding window is disabled, whether that is the embedded
    // content view or the native window. Disabling has no such condition.
    if (enable) {
        if (!bTopLevel && pEmbeddedScrollView) {
            LCocoaWindowContentView* c = LCocoaWindowContentView::Of(hWnd);
            if (c && !c->isEnabled()) return;
        }
        if (pCocoaWindow && !pCocoaWindow->IsEnabled()) return;
    }
    EnableControl(v, enable);
}

void LMacWindow::EnableControl(NSViewHandle view, bool enable) {
    if (!view) return;
    // A wrapper with an enabled state of its own is set together with the native view, because
    // IsControlEnabled asks the wrapper before it falls back to the view. Setting only one would
    // let the two disagree.
    if (LCocoaWindowContentView* c = LCocoaWindowContentView::Of(view))
        c->setEnabled(enable);
    else if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(view))
        p->enabled = enable;
    else if (LCustomCocoaScrollView* s = LCustomCocoaScrollView::Of(view))
        s->setEnabled(enable);
    view->SetEnabled(enable);
    view->QueueDraw();
}

bool LMacWindow::IsControlEnabled(NSViewHandle view) {
    // A missing view counts as enabled.
    if (!view) return true;
    if (LCustomCocoaScrollView* s = LCustomCocoaScrollView::Of(view)) return s->isEnabled();
    if (LCocoaViewBase* base = LCocoaViewBase::Of(view)) return base->isEnabled();
    return view->IsEnabled();
}

void LMacWindow::ShowControl(int id, bool show) {
    if (View* v = GetControlHandle(id)) _ShowControl(v, show);
}

void LMacWindow::ShowControlList(const int* ids, bool show) {
    // The list ends at the first 0, so 0 cannot be used as an id in it. A null list does nothing.
    for (; ids && *ids; ++ids) ShowControl(*ids, show);
}

void LMacWindow::ShowControlRange(int first, int last, bool show) {
    // Both ends are included, and ids without a control are passed over by ShowControl.
    for (int id = first; id <= last; ++id) ShowControl(id, show);
}

// Showing a radio button also reveals its group, but hiding one leaves the group alone, since
// other buttons in it may still be on view.
void LMacWindow::_ShowControl(NSViewHandle view, bool show) {
    if (!view) return;
    view->SetHidden(!show);
    view->QueueDraw();
    // A radio button shows with its group.
    if (show && view->Kind() == ViewKind::RadioButton)
        if (View* group = view->Superview())
            if (group->Kind() == ViewKind::RadioGroup) {
                group->SetHidden(false);
                group->QueueDraw();
            }
    LMacInvalidateHierarchy(view);
}

bool LMacWindow::_IsControlVisible(NSViewHandle view) const {
    // A view taken out of the hierarchy is not visible even if its own hidden flag is clear, hence
    // the superview test.
    return view && view->Superview() && !view->IsHiddenOrHasHiddenAncestor();
}

void LMacWindow::_SetFocus(NSViewHandle view) {
    if (view && pCocoaWindow) view->Focus();
}

void LMacWindow::SetFocus(int id) {
    View* v = GetControlHandle(id);
    if (!v) return;
    if (LGetControlClass(v) == LControlClass::CoolButton) {
        // A cool button becomes the default button instead of taking the focus.
        v->SetDefaultButton(true);
        return;
    }
    _SetFocus(v);
}

// Looks in the application's key window, which need not be this one. _IsControlFocus asks this
// window for its focus view instead.
NSViewHandle LMacWindow::GetFocus() {
    platform::ui::Window* key = platform::ui::KeyWindow();
    return key ? key->FocusView() : nullptr;
}

bool LMacWindow::_IsControlFocus(NSViewHandle view) const {
    if (!view || (!LCocoaViewBase::Of(view) && !view->AcceptsFocus())) return false;
    return pCocoaWindow && pCocoaWindow->FocusView() == view;
}

void LMacWindow::SetWindowFocusNoTop(NSViewHandle view) {
    platform::ui::Window* w = view ? view->GetWindow() : nullptr;
    if (!w) return;
    w->Show();
    if (LCocoaPanelImpl* panel = LCocoaPanelImpl::Of(w)) {
        // Only a top-most panel comes down; another panel keeps its level.
        if (panel->isTopMost()) {
            // Level and flag change together, so a second call finds the panel no longer top-most
            // and leaves its level as it is.
            w->SetLevel(platform::ui::WindowLevel::Normal);
            panel->setIsTopMost(false);
        }
        return;
    }
    w->SetLevel(platform::ui::WindowLevel::Normal);
}

void LMacWindow::MoveControlPixels(int id, int x, int y, int w, int h) {
    View* v = GetControlHandle(id);
    if (!v) return;
    if (LCustomCocoaScrollView* s = LCustomCocoaScrollView::Of(v))
        if (s->pScrollView) {
            // The scroll view gets the caller's pixels unchanged and does its own placing, so none
            // of the corrections below apply to it.
            s->pScrollView->MoveScrollViewPixels(x, y, w, h);
            return;
        }
    // The corrections are for the native look only; with the dark theme enabled on the view the
    // rectangle is used as given.
    if (!LViewIsDarkThemeEnabled(v)) {
        const double f = GetBackingScaleFactor();
        // Scales a correction from points to pixels and drops the fraction: at scale 1.5, F(6) is
        // 9 and F(1) is 1.
        auto F = [f](double n) { return static_cast<int>(f * n); };
        switch (LGetControlClass(v)) {
            case LControlClass::PushButton:
                // The frame grows around the rectangle asked for. At scale 1, a button wanted at x
                // 100 with width 80 gets x 94 and width 92, which is 6 more on either side.
                x -= F(6), y -= F(1), w += F(12), h += F(3);
                break;
            case LControlClass::CoolButton:
                x -= F(2), y -= F(2), w += F(4), h += F(4);
                break;
            case LControlClass::CheckBox:
                x -= F(2), y -= F(1), w += F(4), h += F(3);
                break;
            case LControlClass::ComboBox:
                w += F(3), h += F(3);
                break;
            case LControlClass::PullDownList:
                x -= F(3), w += F(6), h += F(3);
                break;
            case LControlClass::VolumeSlider:
                // Moves the slider down by half a character height, rounded: a height of 17 gives
                // 9.
                y += static_cast<int>(0.5 * fCharHeightPixels + 0.5);
                break;
            case LControlClass::TabView:
                x -= F(7), y -= F(6), w += F(14), h += F(16);
                break;
            case LControlClass::GroupBox:
                x -= F(6) / 2, w += F(6);
                break;
            case LControlClass::ScrollBar: {
                // Scroll bars keep their own thickness, centred in the rectangle.
                const int t = static_cast<int>(std::lround(15 * f));
                // The longer side tells the direction, and a square counts as vertical. At scale
                // 2, t is 30, so a 400 by 50 rectangle moves down by 10. A rectangle no thicker
                // than t is not moved.
                if (w > h && t < h)
                    y += (h - t) / 2;
                else if (w <= h && t < w)
                    x += (w - t) / 2;
                break;
            }
            default:
                break;
        }
    }
    MoveControlPixels(v, x, y, w, h);
}

void LMacWindow::MoveControlPixels(NSViewHandle view, int x, int y, int w, int h) {
    if (!view) return;
    const double f = GetBackingScaleFactor();
    // The division keeps fractions, so at scale 2 pixel 101 becomes 50.5 points and lands exactly
    // on its device pixel.
    const Rect frame{x / f, y / f, w / f, h / f};
    // An up-down is a container: its field and arrows are laid out again inside the new size.
    if (LCocoaInputUpDownImpl* updown = LCocoaInputUpDownImpl::Of(view))
        updown->setFrame(frame);
    else
        view->SetFrame(frame);
    view->QueueDraw();
}

void LMacWindow::GetControlPixels(int id, int& x, int& y, int& w, int& h) const {
    // Zeroed first, so an unknown id yields an empty rectangle and not stale values.
    x = y = w = h = 0;
    View* v = GetControlHandle(id);
    if (!v) return;
    const double f = GetBackingScaleFactor();
    // In this window's client coordinates: an embedded window measures from its own content view.
    Rect r = LViewFrameInContent(v, hWnd);
    // Positions are rounded and sizes truncated. This is the native frame, corrections included:
    // at scale 1 a push button placed directly in this window at x 100 without the dark theme
    // reads back as 94.
    x = static_cast<int>(std::lround(r.x * f));
    y = static_cast<int>(std::lround(r.y * f));
    w = static_cast<int>(r.w * f);
    h = static_cast<int>(r.h * f);
}

void LMacWindow::SetControlTop(int id) {
    View* v = GetControlHandle(id);
    if (!v || !hWnd) return;
    // Removal may drop the last reference to the view, so one is held until hWnd has taken it
    // back. Adding it again puts it last among its siblings.
    v->Retain();
    v->RemoveFromSuperview();
    hWnd->AddSubview(v);
    v->Release();
}

void LMacWindow::SetControlHeightPixels(int id, int h) {
    View* v = GetControlHandle(id);
    if (!v) return;
    Rect r = v->Frame();
    // Only the height is converted and replaced; position and width stay in points as they were.
    r.h = h / GetBackingScaleFactor();
    v->SetFrame(r);
    v->QueueDraw();
}

namespace {
// Rounds to the nearest whole number for values from zero up: 19.68 gives 20, 15.04 gives 15.
int R(double v) { return static_cast<int>(v + 0.5); }
}  // namespace

// Places the row from the right edge leftwards, with e as the right limit for the next button.
// With W 8, H 16, y 0, h 400, w 600 and scale 1, the row starts at 400 - 20 - 15 = 365. A 96 wide
// OK goes to x 488, e becomes 478, and a 96 wide Cancel goes to 382.
void LMacWindow::LayoutOkCancelHelp(int x, int y, int w, int h) {
    const double f = GetBackingScaleFactor();
    const double W = fCharWidthPixels, H = fCharHeightPixels;
    const int r = y + h - R(1.23 * H) - R(0.94 * H);
    const int m = R(2 * W);
    const int bh = R(1.23 * H);
    // Buttons are as wide as their text needs but at least 96 points, which is 192 pixels at scale
    // 2.
    auto bw = [this, f](int id) { return std::max(MeasureButtonWidthPixels(id), static_cast<int>(96 * f)); };
    if (GetControlHandle(kIdButtonRowSeparator)) MoveControlPixels(kIdButtonRowSeparator, m, r - R(H), w - 2 * m, R(2 * f));
    if (GetControlHandle(kCmdHelp)) MoveControlPixels(kCmdHelp, std::max(x + m, m), r, bh, bh);
    int e = w;
    if (GetControlHandle(kCmdOk)) {
        const int okW = bw(kCmdOk);
        const int okX = e - m - okW;
        MoveControlPixels(kCmdOk, okX, r, okW, bh);
        e = okX - R(1.25 * W);
    } else {
        // Without an OK button, Cancel moves up to the right margin and takes its place.
        e = w - m;
    }
    if (GetControlHandle(kCmdCancel)) {
        const int cw = bw(kCmdCancel);
        MoveControlPixels(kCmdCancel, e - cw, r, cw, bh);
    }
}

// Same row as LayoutOkCancelHelp, with one more control to the left of Cancel and a separator that
// is one character height tall.
void LMacWindow::LayoutOkCancelHelpSpecial(int extraId, int x, int y, int w, int h) {
    const double f = GetBackingScaleFactor();
    const double W = fCharWidthPixels, H = fCharHeightPixels;
    const int r = y + h - R(1.23 * H) - R(0.94 * H);
    const int m = R(2 * W);
    const int bh = R(1.23 * H);
    auto bw = [this, f](int id) { return std::max(MeasureButtonWidthPixels(id), static_cast<int>(96 * f)); };
    if (GetControlHandle(kIdButtonRowSeparator)) MoveControlPixels(kIdButtonRowSeparator, m, r - R(H), w - 2 * m, R(H));
    if (GetControlHandle(kCmdHelp)) MoveControlPixels(kCmdHelp, x + m, r, bh, bh);
    int e = w;
    if (GetControlHandle(kCmdOk)) {
        const int okW = bw(kCmdOk);
        const int okX = e - m - okW;
        MoveControlPixels(kCmdOk, okX, r, okW, bh);
        e = okX - R(1.25 * W);
    } else {
        e = w - m;
    }
    if (GetControlHandle(kCmdCancel)) {
        const int cw = bw(kCmdCancel);
        MoveControlPixels(kCmdCancel, e - cw, r, cw, bh);
        // The limit moves past Cancel too, so the extra control ends one gap to the left of
        // whichever button was placed last.
        e = e - cw - R(1.25 * W);
    }
    View* extra = GetControlHandle(extraId);
    LControlClass c = LGetControlClass(extra);
    if (extra && (c == LControlClass::PushButton || c == LControlClass::CheckBox || c == LControlClass::RadioButton ||
                  c == LControlClass::CoolButton)) {
        // Only button-like classes are placed; another kind of control keeps its frame. The
        // measured width is used as it is, without the 96 point minimum.
        const int ew = c == LControlClass::CheckBox ? MeasureCheckBoxWidthPixels(extraId) : MeasureButtonWidthPixels(extraId);
        MoveControlPixels(extraId, e - ew, r, ew, bh);
    }
}

namespace {
void PopupBox(NSViewHandle parent, const char* text, const char* title, int style) {
    LAlert alert(parent, text, title);
    std::strcpy(alert.firstButtonText, "OK");
    alert.style = style;
    alert.Run();
}
}  // namespace

void LMacWindow::PopupBoxError(const char* text) const { PopupBox(hWnd, text, "Quelor", LAlert::kCritical); }
void LMacWindow::PopupBoxError(const char* text, const char* title) const {
    PopupBox(hWnd, text, title, LAlert::kCritical);
}
void LMacWindow::PopupBoxWarning(const char* text, const char* title) const {
    PopupBox(hWnd, text, title, LAlert::kWarning);
}
void LMacWindow::PopupBoxInfo(const char* text, const char* title) const {
    PopupBox(hWnd, text, title, LAlert::kInformational);
}

// Adds the content area's screen origin to the point, and for an embedded window also the offset
// of its view. With the content at 200, the view at 30 and x 50 at scale 2, the result is 200 + 30
// + 25 = 255. Without a native window the rectangle is empty.
Rect LMacWindow::ConvertToCocoaPointScreen(int x, int y) const {
    if (!pCocoaWindow) return Rect{};
    const double f = GetBackingScaleFactor();
    Rect origin{0, 0, 1, 1};
    if (bTopLevel) {
        Rect c = pCocoaWindow->ContentFrame();
        origin.x = c.x + x / f;
        origin.y = c.y + y / f;
    } else if (hWnd) {
        Rect in = hWnd->FrameInWindow();
        Rect c = pCocoaWindow->ContentFrame();
        origin.x = c.x + in.x + x / f;
        origin.y = c.y + in.y + y / f;
    }
    return origin;
}
