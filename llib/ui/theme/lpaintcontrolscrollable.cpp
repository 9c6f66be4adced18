// Scrollable painters.
#include <llib/ui/theme/lpaintcontrolscrollable.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/canvas.h>

#include <algorithm>

// Lets PaintScrolled run with its last argument true, to measure, and takes the size from the
// references it is given. Note that height comes before width in that call. False means that there
// is no paint view.
template <class Painter>
bool LPaintControlScrollableTemplate<Painter>::Measure(int& width, int& height) {
    if (!this->GetPaintView()) return false;
    // A context of its own for the measures (text is measured in the control's pixels).
    platform::draw::Surface surface(1, 1);
    LPaintContext ctx(surface.Cairo());
    const double scale = this->GetPaintView() ? LMacWindow::GetBackingScaleFactor(this->GetPaintView()) : 1.0;
    // Kept at 1 or more, as the measures would be useless at a scale of 0.
    ctx.backingScale = static_cast<int>(std::max(1.0, scale));
    PaintScrolled(ctx, height, width, true);
    return true;
}

// The order matters: the scroll view is set up first, then the painter binds to its document, and
// only then can Measure find a paint view. If the id names anything else, nothing is bound at all.
template <class Painter>
void LPaintControlScrollableTemplate<Painter>::Init(LWindow& window, int id) {
    NSViewHandle view = LMacWindow::GetControlHandle(window.hWnd, id);
    // A scroll view of the window layer whose document is a painted view.
    if (!LCustomCocoaScrollView::Of(view) || !LCocoaPaintControlImpl::Of(view->DocumentView())) return;
    LScrollView::Init(window, id, 0, 0);
    this->bInScrollView = true;
    Painter::Init(window, id);
    this->UpdateSize();
    int width = 0, height = 0;
    if (Measure(width, height) && width > 0 && height > 0) SetContentSize(width, height);
}

template <class Painter>
void LPaintControlScrollableTemplate<Painter>::MoveScrollViewPixels(int x, int y, int width, int height) {
    LScrollView::MoveScrollViewPixels(x, y, width, height);
    this->width = width;
    this->height = height;
    int w = 0, h = 0;
    if (!Measure(w, h)) return;
    // The content is never smaller than the view: something measured at 300 in a view 500 wide
    // gets 500, so the painter has the whole area.
    w = std::max(w, width);
    h = std::max(h, height);
    if (w > 0 && h > 0) SetContentSize(w, h);
}

template <class Painter>
void LPaintControlScrollableTemplate<Painter>::Update() {
    // Measuring starts from the present content size, not from 0 as in the other two callers. If
    // either result is 0, the content size stays and no repaint is asked for.
    int w = GetContentSizeHorizontalPixels(), h = GetContentSizeVerticalPixels();
    if (!Measure(w, h) || w == 0 || h == 0) return;
    SetContentSize(w, h);
    Painter::Update();
}

template <class Painter>
void LPaintControlScrollableTemplate<Painter>::UpdateScroll() {
    iScrollOffsetX = this->GetWindow() ? GetScrolledPositionHorizontalPixels() : 0;
    iScrollOffsetY = this->GetWindow() ? GetScrolledPositionVerticalPixels() : 0;
    // Calls the painter's Update and not the one above, so scrolling repaints without measuring
    // the content again.
    Painter::Update();
}

template <class Painter>
void LPaintControlScrollableTemplate<Painter>::SetScrollOffsetY(int y) {
    // With a content height of 500 and a page of 200 the last position is 300, so 400 becomes 300
    // and -5 becomes 0. Content shorter than the page gives 0.
    const int last = std::max(0, GetContentSizeVerticalPixels() - GetPageHeightPixels());
    y = y < 1 ? 0 : std::min(y, last);
    iScrollOffsetY = y;
    ScrollVerticallyToPixels(y);
}

template <class Painter>
int LPaintControlScrollableTemplate<Painter>::GetWidthPixels() const {
    // The scroll bars take their own room beside the content: the page is what stays visible.
    return scrollView ? GetPageWidthPixels() : this->width;
}

template <class Painter>
int LPaintControlScrollableTemplate<Painter>::GetHeightPixels() const {
    return scrollView ? GetPageHeightPixels() : this->height;
}

// The member bodies stand in this source file, so a template over another painter needs a line
// like this one too.
template class LPaintControlScrollableTemplate<LPaintControlPrePaint>;

void LPaintControlPrePaintScrollable::Prepaint(LPaintContext& ctx) {
    int width = GetWidthPixels();
    int height = GetHeightPixels();
    const platform::draw::Matrix saved = ctx.canvas.GetMatrix();
    const int x = GetWindow() ? GetScrolledPositionHorizontalPixels() : 0;
    const int y = GetWindow() ? GetScrolledPositionVerticalPixels() : 0;
    // Moves the origin to the corner of the visible page: scrolled down by 100, what PaintScrolled
    // draws at 0 lands at 100 in the document.
    ctx.canvas.Translate(x, y);
    PaintScrolled(ctx, height, width, false);
    // Puts back the matrix only, which removes the shift; this is no full restore of the canvas
    // state.
    ctx.canvas.SetMatrix(saved);
}
