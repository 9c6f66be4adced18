// The library's scroll view: a platform scroll view in a window with one document view, the size
// of the scrolled content and the scroll position, in pixels. Embedded windows that scroll and
// scrollable painted areas keep one. Main thread only.
#pragma once

#include <platform/ui.h>

class LWindow;

class LScrollView {
public:
    virtual ~LScrollView() = default;

    // Adopts a scroll view (one of the window layer's, LCustomCocoaScrollView) whose document is
    // `documentView`; nothing when already set up or when the views do not fit together.
    void Init(LWindow& window, platform::ui::View* scrollView, platform::ui::View* documentView);
    // Adopts the window's control `id` when it is such a scroll view; otherwise makes one with the
    // content view's frame and the id as its tag (with a painted document for an id below 1).
    void Init(LWindow& window, int id, int unused1 = 0, int unused2 = 0);
    // The document becomes a new painted view (id below 1) or the window's control `id`.
    void EmbedSubControl(int id);

    // Places the scroll view at a rectangle of its window's client pixels; the document is at
    // least as large as the view.
    virtual void MoveScrollViewPixels(int x, int y, int w, int h);
    virtual void UpdateScroll() {}

    // The size of the scrolled content; the document is never smaller than the visible area.
    void SetContentSize(int w, int h);
    int GetContentSizeHorizontalPixels() const { return contentWidth; }
    int GetContentSizeVerticalPixels() const { return contentHeight; }
    // The scroll view's frame in its window (pixels).
    void GetViewSize(int& x, int& y, int& w, int& h) const;
    // The visible area: the frame without the scroll bars shown.
    int GetPageWidthPixels() const;
    int GetPageHeightPixels() const;
    void ScrollToPixels(int x, int y);
    void ScrollVerticallyToPixels(int y);
    int GetScrolledPositionHorizontalPixels() const;
    int GetScrolledPositionVerticalPixels() const;
    // Whether the scroll bar is offered and the document is larger than the visible area across it.
    bool IsVScrollVisible() const;
    bool IsHScrollVisible() const;
    // The room one scroll bar takes (pixels).
    int GetScrollerWidthPixels() const;
    void Update();
    bool IsSetUp() const { return scrollView != nullptr; }
    // Forgets the views (they stay where they are).
    void Reset();

    LWindow* pWindow = nullptr;
    int contentWidth = 0, contentHeight = 0;
    platform::ui::View* scrollView = nullptr;
    platform::ui::View* documentView = nullptr;
    // The scroll bars the view offers (automatic: shown only when the document does not fit).
    bool bHorizontal = true, bVertical = true;

private:
    double Scale() const;
    // The visible area in points, given which bars show.
    void VisiblePoints(double& w, double& h) const;
};
