// The resizable-layout handler and the resizable key dialog.
#include <llib/ui/layout/lresizable.h>
#include <llib/ui/dialogs/lresizabledialog.h>

#include <llib/ui/layout/llayout.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/controls/lstatusbar.h>

#include <algorithm>

// Relays out a window's controls when its client size changes, and can turn zooming and
// miniaturizing into window commands. Each platform event first passes Serves, which needs a live
// window that is not being destroyed; a null argument matches whatever window is held. A resize
// then goes through RelayoutControls to LayoutControls. The dialog acts as its own handler: Create
// makes the platform window, points pWindow at the dialog, and only then registers it and restores
// the saved size.
bool LResizable::Serves(platform::ui::Window* window) const {
    return pWindow && pWindow->hWnd && !pWindow->bDestroying && pWindow->pCocoaWindow &&
           (!window || window == pWindow->pCocoaWindow);
}

void LResizable::EvWindowDidResize(platform::ui::Window* window, const platform::ui::Rect&) {
    if (!Serves(window)) return;
    int w = 0, h = 0;
    pWindow->GetClientSize(w, h);
    // A change smaller than a pixel leaves the layout as it is.
    if (w != lastWidth || h != lastHeight) {
        // The size is remembered only after a layout that succeeded. A resize that arrives before
        // the window is ready is therefore tried again on the next event, even at the same size.
        if (RelayoutControls(*pWindow)) {
            lastWidth = w;
            lastHeight = h;
        }
    }
    pWindow->ResizeCaptionFrame();
    pWindow->RedrawWindow();
}

bool LResizable::EvWindowShouldZoom(platform::ui::Window* window, const platform::ui::Rect&) {
    if (!Serves(window)) return true;
    const int command = pWindow->pCocoaWindow->IsZoomed() ? unzoomCommand : zoomCommand;
    // Without a command for this direction the platform's own zoom goes ahead; otherwise the
    // command replaces it.
    if (command <= 0) return true;
    pWindow->SendCommand(command);
    return false;
}

void LResizable::EvWindowWillMiniaturize(platform::ui::Window* window) {
    if (Serves(window) && miniaturizeCommand > 0) pWindow->SendCommand(miniaturizeCommand);
}

bool LResizable::RelayoutControls(LWindow& window) {
    if (!window.IsReadyToCallLayoutControls() || !window.IsWindowValid()) return false;
    if (window.pCocoaWindow && window.bTopLevel) {
        // Keeps the window on its screen.
        std::vector<LScreenInfo> screens = LScreens();
        int idx = window.pCocoaWindow->ScreenIndex();
        if (idx >= 0 && static_cast<std::size_t>(idx) < screens.size()) {
            const platform::ui::Rect& s = screens[static_cast<std::size_t>(idx)].frame;
            platform::ui::Rect f = window.pCocoaWindow->Frame();
            platform::ui::Rect c = f;
            // The size is cut before the position is clamped, since std::clamp needs a lower bound
            // not above the upper one. On a screen at x 0 and 1440 wide, a frame at -50 and 1600
            // wide becomes 1440 wide at 0.
            c.w = std::min(c.w, s.w);
            c.h = std::min(c.h, s.h);
            c.x = std::clamp(c.x, s.x, s.x + s.w - c.w);
            c.y = std::clamp(c.y, s.y, s.y + s.h - c.h);
            if (!(c == f)) window.pCocoaWindow->SetFrame(c);
        }
    }
    int w = 0, h = 0;
    // Read after the frame correction, so the controls are laid out for the size the window ends
    // up with.
    window.GetClientSize(w, h);
    window.bLayoutIdle = false;
    const bool result = LayoutControls(w, h);
    window.bLayoutIdle = true;
    return result;
}

void LResizable::SetWindowResizable(LWindow& window, bool resizable) {
    platform::ui::Window* w = window.pCocoaWindow;
    if (!w || w->Level() == platform::ui::WindowLevel::ModalPanel) return;
    const unsigned long style = w->Style();
    w->SetStyle(resizable ? style | platform::ui::kStyleResizable : style & ~platform::ui::kStyleResizable);
}

// ---- The resizable key dialog

bool LResizableDialog::Create(const char* name, int w, int h, int minW, int minH, bool modeless) {
    unsigned long style = platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable;
    if (modeless) style |= platform::ui::kStyleMiniaturizable;
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    // Callers give sizes in character cells: a width of 40 with 7.5-pixel characters asks for 300
    // pixels.
    if (!CreateCocoaWindow(LLayoutPx(w * W), LLayoutPx(h * H), style, modeless, nullptr)) return false;
    InitKeyHandler(*this);
    section = name;
    pWindow = this;
    ResizableHandlerSet(this);
    minWidth = LLayoutPx(minW * W);
    minHeight = LLayoutPx(minH * H);
    MinimumSizeSet(minWidth, minHeight);
    WindowSizeSettingsRestore(section, LLayoutPx(w * W), LLayoutPx(h * H), minWidth, minHeight, false);
    return true;
}

bool LResizableDialog::Open(NSViewHandle parentView, const char* name, int w, int h, int minW, int minH, int, int) {
    // A dialog that is already open is only shown again. The false result therefore covers this
    // case as well as a failed creation.
    if (hWnd && pCocoaWindow && !bDestroying) {
        ShowWindow(true);
        return false;
    }
    if (!Create(name, w, h, minW, minH, false)) return false;
    return RunModal(parentView ? GetThisProperty(parentView) : nullptr, kCenterScreen);
}

bool LResizableDialog::OpenModeless(NSViewHandle parentView, const char* name, int w, int h, int minW, int minH, int) {
    if (hWnd && pCocoaWindow && !bDestroying) {
        ShowWindow(true);
        return false;
    }
    if (!Create(name, w, h, minW, minH, true)) return false;
    return RunFloating(parentView ? GetThisProperty(parentView) : nullptr, kCenterScreen, true);
}

bool LResizableDialog::LayoutControls(int w, int h) {
    LStatusBar::StatusBarLayout(hWnd, w, h);
    LDialog::LayoutControls(0, 0, w, h);
    return true;
}
