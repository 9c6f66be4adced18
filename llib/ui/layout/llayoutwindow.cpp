// The layout engine's window interface over a window of the window layer.
#include <llib/ui/layout/llayoutwindow.h>
#include <llib/ui/window/lmacwindow.h>

// Answers the layout engine's questions and requests by forwarding them to the wrapped window.
// Sizes and positions stay in pixels, and controls are named by id; only the visibility test first
// turns the id into a handle.
float LLayoutWindowOf::LayoutCharWidthPixels() const { return window.fCharWidthPixels; }
float LLayoutWindowOf::LayoutCharHeightPixels() const { return window.fCharHeightPixels; }

void LLayoutWindowOf::LayoutMoveControl(int id, int x, int y, int w, int h) { window.MoveControlPixels(id, x, y, w, h); }

void LLayoutWindowOf::LayoutShowControl(int id, bool show) { window.ShowControl(id, show); }

bool LLayoutWindowOf::LayoutIsControlVisible(int id) const
{
    return window._IsControlVisible(window.GetControlHandle(id));
}
