// The resizable-layout handler of a window: lays the controls out again when the window's size
// changes. The dialog layer derives its layouts from it.
#pragma once

#include <platform/ui.h>

class LWindow;

class LResizable {
public:
    virtual ~LResizable() = default;
    // Lays the controls out for a client area of width × height pixels; answers whether it did.
    virtual bool LayoutControls(int width, int height) = 0;

    virtual void EvWindowDidResize(platform::ui::Window* window, const platform::ui::Rect& previousFrame);
    virtual bool EvWindowShouldZoom(platform::ui::Window* window, const platform::ui::Rect& frame) { return true; }
    virtual void EvWindowWillMiniaturize(platform::ui::Window* window) {}

    // When the window is ready for layout and valid: keeps its frame on its screen, reads the
    // client size and calls LayoutControls with the window's layout-idle flag cleared meanwhile.
    bool RelayoutControls(LWindow& window);

    LWindow* pWindow = nullptr;
};

// The library's scroll view of an embedded window or scrollable area, bound to a platform scroll
// view and its document view.
class LScrollView {
public:
    virtual ~LScrollView() = default;
    void Init(LWindow& window, platform::ui::View* scrollView, platform::ui::View* documentView);
    // Places the scroll view at a rectangle in its window's client pixels.
    virtual void MoveScrollViewPixels(int x, int y, int w, int h);
    virtual void UpdateScroll() {}

    LWindow* pWindow = nullptr;
    platform::ui::View* scrollView = nullptr;
    platform::ui::View* documentView = nullptr;
};
