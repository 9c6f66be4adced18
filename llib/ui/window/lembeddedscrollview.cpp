// The library's scroll view over a platform scroll view and its document.
#include <llib/ui/window/lembeddedscrollview.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindow.h>

#include <algorithm>
#include <cmath>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;

// Adopts a scroll view that already exists. All checks come before the first assignment, so a
// mismatch leaves this object unbound, and a second call on a bound object changes nothing.
void LScrollView::Init(LWindow& window, View* scroll, View* document) {
    if (scrollView) return;
    LCustomCocoaScrollView* custom = LCustomCocoaScrollView::Of(scroll);
    if (!custom || !document || scroll->DocumentView() != document || !LCocoaViewBase::Of(document)) return;
    pWindow = &window;
    scrollView = scroll;
    documentView = document;
    custom->pScrollView = this;
}

void LScrollView::Init(LWindow& window, int id, int, int) {
    if (scrollView || !window.hWnd) return;
    View* existing = window.GetControlHandle(id);
    if (LCustomCocoaScrollView* custom = LCustomCocoaScrollView::Of(existing)) {
        View* document = existing->DocumentView();
        if (document && LCocoaViewBase::Of(document)) {
            pWindow = &window;
            scrollView = existing;
            documentView = document;
            custom->pScrollView = this;
        }
        // A custom scroll view with this id but no usable document ends here unbound; no second
        // view is created under the same id.
        return;
    }
    View* scroll = LCustomCocoaScrollView::Create(window.hWnd->Frame(), id);
    scroll->SetScrollBars(bHorizontal, bVertical);
    pWindow = &window;
    scrollView = scroll;
    // The binding must be complete before EmbedSubControl, which returns early without pWindow and
    // a custom scrollView.
    LCustomCocoaScrollView::Of(scroll)->pScrollView = this;
    if (id < 1) EmbedSubControl(0);
    window.hWnd->AddSubview(scroll);
    scroll->Release();
}

void LScrollView::EmbedSubControl(int id) {
    LCustomCocoaScrollView* custom = LCustomCocoaScrollView::Of(scrollView);
    if (!custom || !pWindow) return;
    // Ids below 1 stand for no existing control, so a paint control is created as the document.
    if (id < 1) {
        View* paint = LCocoaPaintControlImpl::Create(Rect{0, 0, 500, 30}, -1, pWindow);
        custom->setSubView(paint);
        paint->Release();
        documentView = paint;
        return;
    }
    View* control = pWindow->GetControlHandle(id);
    if (!control || !LCocoaViewBase::Of(control)) return;
    // Leaving the superview may drop the last reference, so this one keeps the control alive until
    // setSubView has taken it.
    control->Retain();
    control->RemoveFromSuperview();
    custom->setSubView(control);
    control->Release();
    documentView = control;
}

double LScrollView::Scale() const { return LMacWindow::GetBackingScaleFactor(scrollView); }

int LScrollView::GetScrollerWidthPixels() const {
    return scrollView ? static_cast<int>(std::lround(scrollView->ScrollBarThickness() * Scale())) : 0;
}

// Works in points, the unit of the platform frames; the callers multiply by Scale() to get pixels.
void LScrollView::VisiblePoints(double& w, double& h) const {
    w = h = 0;
    if (!scrollView) return;
    const Rect frame = scrollView->Frame();
    const Rect doc = documentView ? documentView->Frame() : Rect{};
    const double bar = scrollView->ScrollBarThickness();
    // A bar that shows takes room from the other direction, which may make that bar show too.
    bool v = false, h2 = false;
    // The second pass lets the horizontal bar affect the vertical one. With a 100 x 100 frame, a
    // bar of 15 and a 120 x 90 document, pass one finds only the horizontal bar (120 > 100); pass
    // two finds 90 > 85 as well, leaving 85 x 85 visible.
    for (int pass = 0; pass < 2; ++pass) {
        v = bVertical && doc.h > frame.h - (h2 ? bar : 0);
        h2 = bHorizontal && doc.w > frame.w - (v ? bar : 0);
    }
    w = frame.w - (v ? bar : 0);
    h = frame.h - (h2 ? bar : 0);
}

void LScrollView::MoveScrollViewPixels(int x, int y, int w, int h) {
    if (!pWindow || !scrollView) return;
    pWindow->MoveControlPixels(scrollView, x, y, w, h);
    if (documentView) {
        const double s = Scale();
        Rect f = documentView->Frame();
        // The document fills at least the new view size. At scale 2, a content width of 300 pixels
        // in a view 400 wide gives max(300, 400) / 2 = 200 points.
        documentView->SetFrame(Rect{f.x, f.y, std::max(contentWidth, w) / s, std::max(contentHeight, h) / s});
    }
    Update();
}

void LScrollView::SetContentSize(int w, int h) {
    // Stored in pixels even before a view is bound, because MoveScrollViewPixels uses these values
    // later.
    contentWidth = w;
    contentHeight = h;
    if (!scrollView || !documentView) return;
    const double s = Scale();
    double vw = 0, vh = 0;
    // The visible area without the bars the new size brings is not known yet: the frame stands in
    // for the larger of the two, so that the document never leaves an empty strip.
    const Rect frame = scrollView->Frame();
    vw = frame.w;
    vh = frame.h;
    const double bar = scrollView->ScrollBarThickness();
    // With a 100 x 100 point frame, a bar of 15 and scale 2, content of 180 x 240 pixels is 90 x
    // 120 points: 120 > 100 cuts vw to 85, then 90 > 85 cuts vh to 85, and the document becomes 90
    // x 120.
    if (bVertical && h / s > vh) vw -= bar;
    if (bHorizontal && w / s > vw) vh -= bar;
    Rect f = documentView->Frame();
    documentView->SetFrame(Rect{f.x, f.y, std::max(w / s, vw), std::max(h / s, vh)});
    Update();
}

void LScrollView::GetViewSize(int& x, int& y, int& w, int& h) const {
    x = y = w = h = 0;
    if (!scrollView) return;
    const double s = Scale();
    const Rect f = scrollView->Frame();
    x = static_cast<int>(std::lround(f.x * s));
    y = static_cast<int>(std::lround(f.y * s));
    w = static_cast<int>(std::lround(f.w * s));
    h = static_cast<int>(std::lround(f.h * s));
}

int LScrollView::GetPageWidthPixels() const {
    double w, h;
    VisiblePoints(w, h);
    // The cast drops the fraction, where GetViewSize rounds: 85 points at scale 1.5 are 127.5
    // pixels and give 127.
    return static_cast<int>(w * Scale());
}

int LScrollView::GetPageHeightPixels() const {
    double w, h;
    VisiblePoints(w, h);
    return static_cast<int>(h * Scale());
}

void LScrollView::ScrollToPixels(int x, int y) {
    if (!scrollView) return;
    const double s = Scale();
    scrollView->SetScrollOffset(x / s, y / s);
}

void LScrollView::ScrollVerticallyToPixels(int y) {
    if (!scrollView) return;
    double ox = 0, oy = 0;
    // The current horizontal offset is read first and passed back unchanged, already in points;
    // only y needs converting.
    scrollView->ScrollOffset(ox, oy);
    scrollView->SetScrollOffset(ox, y / Scale());
}

int LScrollView::GetScrolledPositionHorizontalPixels() const {
    if (!scrollView) return 0;
    double ox = 0, oy = 0;
    scrollView->ScrollOffset(ox, oy);
    return static_cast<int>(ox * Scale());
}

int LScrollView::GetScrolledPositionVerticalPixels() const {
    if (!scrollView) return 0;
    double ox = 0, oy = 0;
    scrollView->ScrollOffset(ox, oy);
    return static_cast<int>(oy * Scale());
}

bool LScrollView::IsVScrollVisible() const {
    if (!scrollView || !documentView || !bVertical || scrollView->IsHidden()) return false;
    double w, h;
    VisiblePoints(w, h);
    // The comparison is strict, so a document exactly as high as the visible area counts as having
    // no bar.
    return documentView->Frame().h > h;
}

bool LScrollView::IsHScrollVisible() const {
    if (!scrollView || !documentView || !bHorizontal || scrollView->IsHidden()) return false;
    double w, h;
    VisiblePoints(w, h);
    return documentView->Frame().w > w;
}

void LScrollView::Update() {
    if (scrollView) scrollView->QueueDraw();
    if (documentView) documentView->QueueDraw();
}

void LScrollView::Reset() {
    // The back pointer is cleared only if it still names this object, since a later Init of
    // another LScrollView may have taken over the same platform view. The platform view itself
    // stays in its window.
    if (LCustomCocoaScrollView* custom = LCustomCocoaScrollView::Of(scrollView))
        if (custom->pScrollView == this) custom->pScrollView = nullptr;
    pWindow = nullptr;
    scrollView = nullptr;
    documentView = nullptr;
}
