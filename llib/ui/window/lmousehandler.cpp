// Mouse handlers bound to views, and the one mouse capture of the application.
#include <llib/ui/theme/lpaintcontrol.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <platform/ui.h>

#include <cmath>
#include <vector>

// Delivers mouse input to a handler bound to one window and keeps the single capture that handlers
// share. MouseHandlerInit either installs the handler on the window's view or, if the content view
// handles mouse events directly, listens through a mouse monitor. MouseHandlerDestroy undoes both,
// and destruction also gives up a held capture, so that no view, monitor or capture keeps a
// pointer to a dead handler. The position helpers read the pointer in points and return pixels.
LMouseHandler::~LMouseHandler() {
    MouseHandlerDestroy();
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    if (capture.getCapture() == this) capture.releaseCapture();
}

void LMouseHandler::MouseHandlerInit(LWindow& window) {
    // Any earlier binding is dropped first, so a handler can be moved to another window. If the
    // new window's view has no LCocoaViewBase, the handler stays unbound.
    MouseHandlerDestroy();
    LCocoaViewBase* base = LCocoaViewBase::Of(window.hWnd);
    if (!base) return;
    pMouseWindow = &window;
    pMouseView = window.hWnd;
    const LCocoaWindowContentView* content = LCocoaWindowContentView::Of(window.hWnd);
    if (content && content->handleMouseEventsDirectly)
        iEventMonitor =
            platform::ui::AddMouseMonitor([this](const platform::ui::MouseMonitorEvent& e) { MonitoredMouseEvent(e); });
    else
        base->setMouseHandler(this);
}

void LMouseHandler::MouseHandlerDestroy() {
    if (iEventMonitor) platform::ui::RemoveMouseMonitor(iEventMonitor);
    iEventMonitor = 0;
    if (!pMouseView) return;
    // The view is cleared only if it still points here; a handler installed later by someone else
    // must stay.
    if (LCocoaViewBase* base = LCocoaViewBase::Of(pMouseView))
        if (base->pMouseHandler == this) base->setMouseHandler(nullptr);
    pMouseView = nullptr;
    pMouseWindow = nullptr;
}

namespace {

bool WindowEnabled(const LWindow* window) {
    // No window, or one without a content view of this type, counts as disabled.
    const LCocoaWindowContentView* content = window ? LCocoaWindowContentView::Of(window->hWnd) : nullptr;
    return content && content->isEnabled();
}

}  // namespace

bool LMouseHandler::MonitoredMouseEvent(const platform::ui::MouseMonitorEvent& e) {
    using platform::ui::MouseMonitorEvent;
    LWindow* window = pMouseWindow;
    if (!window || !iEventMonitor || !window->pCocoaWindow) return false;
    platform::ui::Window* key = platform::ui::KeyWindow();
    const bool inOwn = e.window && e.window == window->pCocoaWindow;
    // In its own window the handler acts when that window is enabled and key. For events of other
    // windows only the main window's handler acts, and then only if the event's window is key and
    // not the modal one. Events without a window are dropped.
    const bool acts = inOwn ? WindowEnabled(window) && key == e.window
                            : e.window && window == LMacWindowMainWindow() && WindowEnabled(window) &&
                                  key == e.window && platform::ui::ModalWindow() != e.window;
    if (!acts) return false;
    // The window must still stand whole: its content view in place and not on its way out.
    if (window->IsDestroying() || !window->hWnd || window->pCocoaWindow->IsClosed()) return false;
    const std::vector<LScreenInfo> screens = LScreens();
    if (screens.empty() || screens.front().scale <= 0) return false;
    // The position is the pointer's current place on the screen, scaled by the first screen's
    // factor, not a point relative to the window.
    const double scale = screens.front().scale;
    double px = 0, py = 0;
    platform::ui::PointerPosition(px, py);
    const int x = static_cast<int>(px * scale), y = static_cast<int>(py * scale);
    switch (e.type) {
        case MouseMonitorEvent::kLeftDown: EvLButtonDown(x, y); break;
        case MouseMonitorEvent::kLeftUp: EvLButtonUp(x, y); break;
        case MouseMonitorEvent::kRightDown: EvRButtonDown(x, y); break;
        case MouseMonitorEvent::kRightUp: EvRButtonUp(x, y); break;
        case MouseMonitorEvent::kMoved: EvMouseMove(x, y); break;
        case MouseMonitorEvent::kEntered: EvMouseIn(); break;
        case MouseMonitorEvent::kExited: EvMouseOut(); break;
        case MouseMonitorEvent::kWheel: {
            // Up and left are positive; a wheel's notch counts 8.
            const auto whole = [&e](double d) {
                // Rounding comes before the factor, so a notched delta of 0.4 gives 0 and one of 1
                // gives 8.
                const int n = static_cast<int>(std::lround(d));
                return e.precise ? n : n * 8;
            };
            const int vertical = whole(-e.dy), horizontal = whole(-e.dx);
            // One event reports one direction: the horizontal part is used only when the vertical
            // one rounds to 0.
            if (vertical != 0)
                EvMouseWheel(x, y, vertical);
            else if (horizontal != 0)
                EvMouseHWheel(x, y, horizontal);
            break;
        }
    }
    return true;
}

bool LMouseHandler::MousePositionGet(double x, double y, int& px, int& py) const {
    if (!pMouseView || !pMouseWindow) return false;
    const double scale = LMacWindow::GetBackingScaleFactor(pMouseView);
    px = static_cast<int>(x * scale);
    py = static_cast<int>(y * scale);
    // A window's handler hears nothing of points above its content area.
    return y >= 0;
}

LCocoaMouseCaptureImpl& LCocoaMouseCaptureImpl::sharedMouseCapture() {
    static LCocoaMouseCaptureImpl instance;
    return instance;
}

void LCocoaMouseCaptureImpl::setCapture(LMouseHandler* handler, platform::ui::View* v) {
    // The previous holder is released first, so its pointer grab ends before the new view takes
    // its own.
    if (pMouseHandler) releaseCapture();
    pMouseHandler = handler;
    view = v;
    // Presses in other programs' windows reach the capturing view too: it takes the pointer.
    if (v) v->GrabPointer();
}

void LCocoaMouseCaptureImpl::releaseCapture() {
    // The grab is ended only if this view still has it; a grab taken by another view is left
    // alone.
    if (view && platform::ui::PointerGrabView() == view) platform::ui::UngrabPointer();
    pMouseHandler = nullptr;
    view = nullptr;
}

void LMouseGetPosition(LPoint& p) {
    p = LPoint{};
    double x = 0, y = 0;
    platform::ui::PointerPosition(x, y);
    const platform::ui::Rect r = LConvertScreenRectPointsToPixels(platform::ui::Rect{x, y, 1, 1}, -1, LScreens());
    // An empty rectangle means the conversion gave no usable result, and p then stays at zero.
    if (r.w <= 0 || r.h <= 0) return;
    p = LPoint{static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y)};
}

// With a view, the position is relative to that view in its own pixels; without one it is the
// screen position. A view outside any window leaves r untouched.
void LMouseGetRect(LRectangle& r, platform::ui::View* view) {
    LPoint p;
    if (view) {
        platform::ui::Window* w = view->GetWindow();
        if (!w) return;
        double x = 0, y = 0;
        platform::ui::PointerPosition(x, y);
        const platform::ui::Rect content = w->ContentFrame(), at = view->FrameInWindow();
        const double scale = LMacWindow::GetBackingScaleFactor(view);
        // With the pointer at 300, the content at 200, the view at 40 and scale 2, x becomes (300
        // - 200 - 40) * 2 = 120.
        p = LPoint{static_cast<std::int32_t>((x - content.x - at.x) * scale),
                   static_cast<std::int32_t>((y - content.y - at.y) * scale)};
    } else {
        LMouseGetPosition(p);
    }
    r = LRectangle{p.x, p.y, p.x + 11, p.y + 17};
}
