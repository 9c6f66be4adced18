// The resizable-layout handler of a window: lays the controls out again when the window's size
// changes. The dialog layer derives its layouts from it.
#pragma once

#include <llib/ui/lembeddedscrollview.h>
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
