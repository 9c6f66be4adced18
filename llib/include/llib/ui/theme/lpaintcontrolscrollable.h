// Scrollable painters: a painted control whose content is larger than its view, living as the
// document view of one of the window layer's scroll views. The painter reports its content size,
// the scroll view shows the scroll bars, and the painter draws with (0, 0) at the visible top-left
// corner of its content. Main thread only.
#pragma once

#include <llib/ui/window/lembeddedscrollview.h>
#include <llib/ui/theme/lpaintcontrol.h>

// Joins a scroll view to a pre-painted control. The scroll view part lies first.
template <class Painter>
class LPaintControlScrollableTemplate : public LScrollView, public Painter {
public:
    // Moves the scroll view, takes the size as the painter's, and sets the content size to what
    // PaintScrolled measures, at least the scroll view's own size.
    void MoveScrollViewPixels(int x, int y, int width, int height) override;
    // The visible area moved: the scroll position becomes the painter's offsets and the whole view
    // is repainted.
    void UpdateScroll() override;
    // Binds to the window's scroll view `id` whose document is a painted view (nothing for any
    // other control), then measures the content and sets the content size from it.
    void Init(LWindow& window, int id) override;
    // The scroll position in pixels.
    int GetScrollOffsetX() const override { return GetScrolledPositionHorizontalPixels(); }
    int GetScrollOffsetY() const override { return GetScrolledPositionVerticalPixels(); }
    // Measuring (measureOnly): the content's height and width in pixels through the references,
    // which may keep the values passed in. Painting: with (0, 0) at the visible corner of the
    // content; the references carry the visible height and width.
    virtual void PaintScrolled(LPaintContext& ctx, int& height, int& width, bool measureOnly) = 0;

    // The visible width (height) in pixels: the painter's, less a scroll bar where one shows.
    int GetWidthPixels() const;
    int GetHeightPixels() const;
    // Measures the content again from the current content size; when neither extent is 0 the
    // content size takes it and the whole view is repainted.
    void Update();
    using Painter::Update;
    // Scrolls vertically to y pixels, clamped to 0 .. content height - page height (a value below
    // 1 gives 0).
    void SetScrollOffsetY(int y);

protected:
    // PaintScrolled in measuring mode on a context of the painted view, from (width, height).
    bool Measure(int& width, int& height);
    int iScrollOffsetX = 0, iScrollOffsetY = 0;
};

// The scrollable painter the application's painters derive from: its pre-paint moves the drawing
// to the visible corner and calls PaintScrolled.
class LPaintControlPrePaintScrollable : public LPaintControlScrollableTemplate<LPaintControlPrePaint> {
public:
    void Prepaint(LPaintContext& ctx) override;
};

extern template class LPaintControlScrollableTemplate<LPaintControlPrePaint>;
