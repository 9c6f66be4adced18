// What the drag-and-drop tests share: the peer's window (a program of its own on the test's
// display, whose button starts drags), a drag from that button made with xdotool as a person
// would, and a plain target window.
#pragma once

#include "guitest.h"

#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

#include <string>

namespace guitest {

// The peer's window at (100, 100), 200 x 100 points, titled `title`, with one button filling most
// of it; the button, which the caller makes a drag source.
inline platform::ui::View* ShowPeerButton(const char* title) {
    using platform::ui::Rect;
    auto* window = platform::ui::Window::Create(Rect{100, 100, 200, 100}, platform::ui::kStyleTitled, false);
    window->SetTitle(title);
    platform::ui::View* content = platform::ui::View::Create(platform::ui::ViewKind::Plain, Rect{0, 0, 200, 100});
    window->SetContentView(content);
    platform::ui::View* button = platform::ui::View::Create(platform::ui::ViewKind::PushButton, Rect{10, 10, 180, 80});
    button->SetText("Drag me");
    content->AddSubview(button);
    window->Show();
    return button;
}

// Presses on the peer's button, moves over to (x, y) on the screen in steps and lets go.
inline void DragFromPeer(int x, int y) {
    qtest::Run({"xdotool", "mousemove", "--sync", "200", "150", "mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        int px = 200 + (x - 200) * step / 10, py = 150 + (y - 150) * step / 10;
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(px), std::to_string(py)});
    }
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x + 1), std::to_string(y)});
    qtest::Run({"xdotool", "mouseup", "1"});
}

// A window at (600, 100), 300 x 200 points, for drop targets.
class PlainDropWindow : public LWindow {
public:
    explicit PlainDropWindow(const char* title) {
        CreateCocoaWindow(300, 200, platform::ui::kStyleTitled, false, nullptr);
        pCocoaWindow->SetTitle(title);
        pCocoaWindow->SetContentFrame(platform::ui::Rect{600, 100, 300, 200});
        pCocoaWindow->Show();
    }
    ~PlainDropWindow() {
        if (hWnd) DestroyCommon();
    }
};

}  // namespace guitest
