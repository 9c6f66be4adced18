// Mouse handlers bound to views, and the one mouse capture of the application.
#include <llib/ui/theme/lpaintcontrol.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

LMouseHandler::~LMouseHandler() {
    MouseHandlerDestroy();
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    if (capture.getCapture() == this) capture.releaseCapture();
}

void LMouseHandler::MouseHandlerInit(LWindow& window) {
    MouseHandlerDestroy();
    LCocoaViewBase* base = LCocoaViewBase::Of(window.hWnd);
    if (!base) return;
    pMouseWindow = &window;
    pMouseView = window.hWnd;
    base->setMouseHandler(this);
}

void LMouseHandler::MouseHandlerDestroy() {
    if (!pMouseView) return;
    if (LCocoaViewBase* base = LCocoaViewBase::Of(pMouseView))
        if (base->pMouseHandler == this) base->setMouseHandler(nullptr);
    pMouseView = nullptr;
    pMouseWindow = nullptr;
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

void LMouseGetPosition(LPoint& p) {
    p = LPoint{};
    double x = 0, y = 0;
    platform::ui::PointerPosition(x, y);
    const platform::ui::Rect r = LConvertScreenRectPointsToPixels(platform::ui::Rect{x, y, 1, 1}, -1, LScreens());
    if (r.w <= 0 || r.h <= 0) return;
    p = LPoint{static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y)};
}

void LMouseGetRect(LRectangle& r, platform::ui::View* view) {
    LPoint p;
    if (view) {
        platform::ui::Window* w = view->GetWindow();
        if (!w) return;
        double x = 0, y = 0;
        platform::ui::PointerPosition(x, y);
        const platform::ui::Rect content = w->ContentFrame(), at = view->FrameInWindow();
        const double scale = LMacWindow::GetBackingScaleFactor(view);
        p = LPoint{static_cast<std::int32_t>((x - content.x - at.x) * scale),
                   static_cast<std::int32_t>((y - content.y - at.y) * scale)};
    } else {
        LMouseGetPosition(p);
    }
    r = LRectangle{p.x, p.y, p.x + 11, p.y + 17};
}
