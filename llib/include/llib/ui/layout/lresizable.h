// The resizable-layout handler of a window: hears the window's resize, zoom and miniaturise events
// and lays its controls out again at every new size. Resizable dialogs (lresizabledialog.h) and
// frame windows (lframewindow.h) are built on it.
#pragma once

#include <llib/ui/window/lembeddedscrollview.h>
#include <platform/ui.h>

class LWindow;

class LResizable {
public:
    virtual ~LResizable() = default;
    // Lays the controls out for a client area of width × height pixels; answers whether it did.
    virtual bool LayoutControls(int width, int height) = 0;
    virtual void EvBoundsChanged() {}
    // The window's minimum size in pixels.
    virtual void GetMinSizePixels(int& w, int& h) {
        w = minWidth;
        h = minHeight;
    }

    // The window layer's events for the window this serves (others are ignored). After a resize
    // the controls are laid out again when the size in pixels changed, and the window redrawn.
    virtual void EvWindowDidResize(platform::ui::Window* window, const platform::ui::Rect& previousFrame);
    // With a zoom command (the unzoom command while zoomed) above 0 the command is sent instead of
    // zooming (false); otherwise the platform zooms (true).
    virtual bool EvWindowShouldZoom(platform::ui::Window* window, const platform::ui::Rect& frame);
    // A miniaturise command above 0 is sent; the window is miniaturised in any case.
    virtual void EvWindowWillMiniaturize(platform::ui::Window* window);

    // When the window is ready for layout and valid: keeps its frame on its screen, reads the
    // client size and calls LayoutControls with the window's layout-idle flag cleared meanwhile.
    bool RelayoutControls(LWindow& window);
    // Sets or clears the resizable style of a window (not of one at the modal-panel level).
    static void SetWindowResizable(LWindow& window, bool resizable);

    LWindow* pWindow = nullptr;
    int lastWidth = 0, lastHeight = 0;  // the size at the last relayout, pixels
    int resizeMessage = -1;
    int zoomCommand = -1, unzoomCommand = -1, miniaturizeCommand = -1;
    int minWidth = 0, minHeight = 0;  // pixels

private:
    bool Serves(platform::ui::Window* window) const;
};
