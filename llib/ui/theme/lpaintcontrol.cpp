// Painted controls: binding to the window layer's paint views, sizes in backing pixels,
// invalidation, the paint pass and the capture.
#include <llib/ui/theme/lpaintcontrol.h>

#include <llib/graphics/lgraphicspath.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

#include <algorithm>

using platform::ui::Rect;
using platform::ui::View;

LPaintControl::~LPaintControl() {
    // A control registered for a context menu's commands must not be called once it is gone.
    if (LCocoaMenuImpl::currentPopupMenuPaintControl() == this) LCocoaMenuImpl::setCurrentPopupMenuPaintControl(nullptr);
    // Clears the view's pointers to this control, for painting as well as for the mouse.
    SetPaintView(nullptr);
}

void LPaintControl::Init(LWindow& window, int id) {
    pParentWindow = &window;
    NSViewHandle view = LMacWindow::GetControlHandle(window.hWnd, id);
    // The id may name a scroll view; the painted view is then its document, and the control binds
    // to that one.
    bInScrollView = view && LCustomCocoaScrollView::Of(view);
    if (bInScrollView) view = view->DocumentView();
    LCocoaPaintControlImpl* paint = LCocoaPaintControlImpl::Of(view);
    // Not a painted view: any earlier binding is dropped, and the methods that check paintView
    // then do nothing.
    if (!paint) {
        SetPaintView(nullptr);
        bInScrollView = false;
        return;
    }
    fBackingScale = LMacWindow::GetBackingScaleFactor(view);
    SetPaintView(view);
    // Has to follow SetPaintView, which has just made this control the mouse handler.
    if (paint->ignoresMouseEvents) paint->setMouseHandler(nullptr);
}

bool LPaintControl::IsEnabled() const {
    LCocoaPaintControlImpl* paint = LCocoaPaintControlImpl::Of(paintView);
    return paint && paint->enabled && paintView->IsEnabled();
}

// Sets both flags, the paint view's own and the native one, since IsEnabled asks for both. The
// repaint also removes the dimming of a disabled control.
void LPaintControl::Enable() {
    if (!paintView) return;
    if (LCocoaPaintControlImpl* paint = LCocoaPaintControlImpl::Of(paintView)) paint->enabled = true;
    paintView->SetEnabled(true);
    paintView->QueueDraw();
}

void LPaintControl::SetOpaque(bool opaque) {
    if (paintView) paintView->SetOpaque(opaque);
}

// In a scroll view this gives the view around the painted one, or the painted view itself if it
// has no superview.
View* LPaintControl::GetView() const {
    if (!paintView) return nullptr;
    if (bInScrollView)
        if (View* s = paintView->Superview()) return s;
    return paintView;
}

void LPaintControl::UpdateSize() {
    if (!paintView) {
        width = height = 0;
        return;
    }
    if (!pParentWindow) return;
    const Rect f = paintView->Frame();
    const double s = LMacWindow::GetBackingScaleFactor(paintView);
    // Truncated, not rounded: a width of 100.3 at scale 2 gives 200. Without a parent window the
    // old sizes stay, while without a paint view they become 0.
    width = static_cast<int>(f.w * s);
    height = static_cast<int>(f.h * s);
}

int LPaintControl::MapCharacterUnitsToPixelsX(float units) const {
    if (!pParentWindow || !paintView) return 0;
    // Rounds to the nearest pixel: 4.5 units of 7 pixels are 31.5 and give 32. An unbound control
    // gives 0.
    return static_cast<int>(units * pParentWindow->fCharWidthPixels + 0.5f);
}

int LPaintControl::MapCharacterUnitsToPixelsY(float units) const {
    if (!pParentWindow || !paintView) return 0;
    return static_cast<int>(units * pParentWindow->fCharHeightPixels + 0.5f);
}

void LPaintControl::Update() {
    if (pParentWindow && paintView) paintView->QueueDraw();
}

void LPaintControl::Update(int x, int y, int w, int h) {
    if (!pParentWindow || !paintView) return;
    const double s = LMacWindow::GetBackingScaleFactor(paintView);
    // Callers count in backing pixels, the view in points: at scale 2, 20, 10, 100, 40 becomes 10,
    // 5, 50, 20.
    paintView->QueueDrawRect(Rect{x / s, y / s, w / s, h / s});
}

void LPaintControl::Update(const LRectangle& r) { Update(r.left, r.top, r.right - r.left, r.bottom - r.top); }

void LPaintControl::UpdateNow() {
    if (pParentWindow && paintView) paintView->DrawNow();
}

void LPaintControl::Scroll(int dx, int dy) {
    if (!pParentWindow || !paintView) return;
    // Every pass paints from the control's state, so moving the old pixels would only be undone:
    // the whole view is painted again.
    (void)dx;
    (void)dy;
    paintView->QueueDraw();
}

void LPaintControl::DestroyPaintControl() {
    if (!paintView) return;
    // Done while the control is still bound, and only if the capture is its own, so that another
    // control's capture is left alone. A second call ends at the check above.
    if (IsCaptured()) LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture();
    SetPaintView(nullptr);
    pParentWindow = nullptr;
}

void LPaintControl::DescribeAccessibleChildren(platform::ui::AccessibleRole role, const std::string& name) {
    View* v = paintView;
    if (!v) return;
    // Asks whichever control the view hosts at the time: none once this one has gone.
    platform::ui::SetAccessibleChildren(v, role, name, [v] {
        LPaintControl* control = GetThisProperty(v);
        return control ? control->AccessibleItems() : std::vector<platform::ui::AccessibleItem>{};
    });
}

void LPaintControl::SetPaintView(View* v) {
    if (paintView)
        if (LCocoaPaintControlImpl* old = LCocoaPaintControlImpl::Of(paintView)) {
            // Each pointer is cleared only if it still names this control; one that has since
            // taken over the view keeps it.
            if (old->pPaintControl == this) old->pPaintControl = nullptr;
            if (old->pMouseHandler == this) old->setMouseHandler(nullptr);
        }
    paintView = v;
    if (v)
        if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(v)) {
            // A view hosts one control at a time: the former one is told that its view is gone
            // before its place is taken.
            if (p->pPaintControl && p->pPaintControl != this) p->pPaintControl->PaintViewGone();
            p->pPaintControl = this;
            p->setMouseHandler(this);
            fBackingScale = LMacWindow::GetBackingScaleFactor(v);
            p->updatePaintControlSize();
        }
}

void LPaintControl::EvPaint(platform::draw::Context& context, const Rect& dirty) {
    LWindow* window = pParentWindow;
    // Nothing is painted without a window, while the window is being destroyed or once the view is
    // gone.
    if (!window || !window->hWnd || window->IsDestroying() || !paintView) return;
    const double scale = LMacWindow::GetBackingScaleFactor(window->hWnd);
    LPaintContext ctx(context.Native());
    ctx.canvas.Save();
    Rect r = dirty;
    if (scale > 1.0) {
        // From here on one unit is one backing pixel.
        ctx.canvas.Scale(1 / scale, 1 / scale);
        r = Rect{r.x * scale, r.y * scale, r.w * scale, r.h * scale};
    }
    ctx.backingScale = static_cast<int>(scale);
    // The region is given relative to the visible page: with a vertical scroll offset of 100, a
    // dirty part at 120 is reported at 20.
    ctx.paintRegion = {r.x - GetScrollOffsetX(), r.y - GetScrollOffsetY(), r.w, r.h};
    ctx.baseTransform = ctx.canvas.GetMatrix();
    if (bDimWhenDisabled && IsDisabled()) SetAlpha(ctx, 0.5f);
    if (iCornerRadius != 0) {
        const Rect f = paintView->Frame();
        // The size is cut to whole pixels and the outline kept just inside it: a frame 100 wide at
        // scale 2 gives w = 199, and 198 is passed on.
        const float w = static_cast<float>(static_cast<int>(f.w * scale) - 2) + 1;
        const float h = static_cast<float>(static_cast<int>(f.h * scale) - 2) + 1;
        LGraphicsPath path;
        GetRoundedBoxPath(path, 1, 1, w - 1, h - 1, static_cast<float>(iCornerRadius), true, true, true, true);
        path.CloseFigure();
        ctx.canvas.NewPath();
        path.AddTo(ctx.canvas);
        // Set before Paint so that the corners stay free of its drawing; the Restore below lifts
        // the clip again.
        ctx.canvas.Clip(platform::draw::FillRule::kWinding);
    }
    Paint(ctx);
    ctx.canvas.Restore();
}

void LPaintControl::SetCapture() {
    LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::sharedMouseCapture();
    // A repeated call while this control already holds the capture does nothing.
    if (capture.getCapture() != this) capture.setCapture(this, paintView);
}

// Does not ask who holds the capture; where that matters, test IsCaptured first, as
// DestroyPaintControl does.
void LPaintControl::ReleaseCapture() { LCocoaMouseCaptureImpl::sharedMouseCapture().releaseCapture(); }

bool LPaintControl::IsCaptured() const { return LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture() == this; }

// Reads the buttons held at this moment, not those of an event. Buttons 1, 2 and 3 are the bits 1,
// 2 and 4, so button 3 is not tested with the value 3.
bool LPaintControl::IsMouseButtonPressed(unsigned button) const {
    const unsigned int held = platform::ui::PointerButtons();
    switch (button) {
        case 1: return (held & 1) != 0;
        case 2: return (held & 2) != 0;
        case 3: return (held & 4) != 0;
        default: return false;
    }
}

bool LPaintControl::SendParentInterWinMessage(int message, long a, long b) {
    if (!pParentWindow || !pParentWindow->hWnd) return false;
    return LIOSEventHandler::Send(pParentWindow->hWnd, message, a, b);
}

bool LPaintControl::SendInterWinMessage(View* view, int message, long a, long b) {
    if (!view) return false;
    // Tries the window that belongs to the view itself, then the parent of the control. False is
    // also the answer if neither has a native view.
    LWindow* w = LCocoaWindow::GetThisProperty(view);
    if (!w) w = static_cast<LWindow*>(LMacWindow::GetControlParent(view));
    if (!w || !w->hWnd) return false;
    return LIOSEventHandler::Send(w->hWnd, message, a, b);
}

LPaintControl* LPaintControl::GetThisProperty(View* view) {
    if (!view) return nullptr;
    // For a scroll view the document is asked first, so both the outer and the painted view lead
    // to the same control. A painted view that hosts no control gives null.
    if (LCustomCocoaScrollView::Of(view))
        if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(view->DocumentView())) return p->pPaintControl;
    if (LCocoaPaintControlImpl* p = LCocoaPaintControlImpl::Of(view)) return p->pPaintControl;
    return nullptr;
}
