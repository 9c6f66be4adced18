// What the X server shows as the cursor, read back through XFixes (link X11 and Xfixes), and the
// cursor under a pointer that xdotool moves.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <platform/ui.h>

#include <string>

namespace guitest {

// The cursor shown now: size, hot spot and pixels, as one comparable text.
inline std::string CursorNow() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    std::string out;
    if (XFixesCursorImage* img = XFixesGetCursorImage(d)) {
        out = std::to_string(img->width) + "x" + std::to_string(img->height) + "@" + std::to_string(img->xhot) + "," +
              std::to_string(img->yhot) + ":";
        for (int k = 0; k < img->width * img->height; ++k) out += std::to_string(img->pixels[k] & 0xffffffff) + ",";
        XFree(img);
    }
    XCloseDisplay(d);
    return out;
}

// Moves the pointer and answers the cursor shown there. xdotool's --sync waits for a motion, so a
// move to where the pointer is already would wait in vain. The answer is read once the program has
// caught up: each turn handles the pointer's events, then asks the server where the pointer is,
// a round trip after which the server has carried out every cursor change the program sent; the
// cursor counts once it is the same over three such turns with the pointer in place.
inline std::string CursorAt(int x, int y) {
    double px = 0, py = 0;
    platform::ui::PointerPosition(px, py);
    if (static_cast<int>(px) != x || static_cast<int>(py) != y)
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
    std::string last;
    int same = 0;
    qtest::WaitUntil([&] {
        platform::runloop::RunOnce(10);
        platform::ui::PointerPosition(px, py);
        if (static_cast<int>(px) != x || static_cast<int>(py) != y) {
            same = 0;
            return false;
        }
        std::string now = CursorNow();
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 3;
    });
    return last;
}

}  // namespace guitest
