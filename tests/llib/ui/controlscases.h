// What the simple-control test programs share (one program per backing scale): a window with one
// control of every kind created by id, moved to a known place on the private display; the pointer
// and keys of xdotool; the controls found on the screenshot; tip windows read back with xwininfo.
// Define QTEST_GDK_SCALE before including this header to run at that backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/data/lsettings.h>
#include <llib/graphics/lguiimage.h>
#include <llib/ui/dialogs/laboutbox.h>
#include <llib/ui/controls/lcocoabutton.h>
#include <llib/ui/controls/lcocoadatetime.h>
#include <llib/ui/controls/lcocoascrollbar.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/controls/lcocoatabview.h>
#include <llib/ui/controls/lcocoatrackbar.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/services.h>
#include <platform/uicontrols.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace guitest {

#ifdef QTEST_GDK_SCALE
inline constexpr int kScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kScale = 1;
#endif

// Where the window's content starts on the screen, in pixels (no window manager: no border).
inline constexpr int kWinX = 60, kWinY = 40;

inline void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qtest::Run(args);
}
// Moves the pointer and waits until the X server has it there (xdotool's own wait never ends when
// the pointer is there already).
inline void PointerTo(double x, double y) {
    const int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(y));
    Xdo({"mousemove", std::to_string(px), std::to_string(py)});
    qtest::WaitUntil([&] {
        double cx = 0, cy = 0;
        platform::ui::PointerPosition(cx, cy);
        // The toolkit reports whole points: at a scale of 2 an odd pixel reads one pixel short.
        return std::fabs(cx * kScale - px) < kScale && std::fabs(cy * kScale - py) < kScale;
    });
}

// A window that records every command, with the controls its test adds.
class ControlsWindow : public LWindow {
public:
    ControlsWindow(int wPoints, int hPoints) {
        CreateCocoaWindow(wPoints * kScale, hPoints * kScale,
                          platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, nullptr);
    }
    ~ControlsWindow() {
        if (hWnd) DestroyCommon();
    }
    void InitDialog() override {
        if (onInit) onInit(*this);
    }
    void Command(int id, int notifyCode) override {
        commands.emplace_back(id, notifyCode);
        LMacWindow::Command(id, notifyCode);
    }
    std::vector<int> Ids() const {
        std::vector<int> out;
        for (auto& c : commands) out.push_back(c.first);
        return out;
    }
    // The control's rectangle on the screen, in pixels.
    Rect ScreenRect(int id) const {
        int x = 0, y = 0, w = 0, h = 0;
        GetControlPixels(id, x, y, w, h);
        int sx = 0, sy = 0;
        _GetControlAbsoluteScreenPositionPixels(GetControlHandle(id), sx, sy);
        return Rect{double(sx), double(sy), double(w), double(h)};
    }
    // Shows the window at the known place and waits until it is there and drawn.
    bool Open() {
        if (!RunFloating(nullptr, kCenterScreen, true)) return false;
        int w = 0, h = 0;
        GetClientSize(w, h);
        MoveWindowPixels(kWinX, kWinY, w, h, false);
        return PumpUntil([&] {
            const Rect f = pCocoaWindow->ContentFrame();
            return pCocoaWindow->NativeId() != 0 && f.x * kScale == kWinX && f.y * kScale >= kWinY;
        });
    }
    // Commands once there are `n` of them, or at the deadline.
    std::vector<int> IdsSoon(std::size_t n) {
        PumpUntil([&] { return commands.size() >= n; });
        return Ids();
    }

    std::function<void(ControlsWindow&)> onInit;
    std::vector<std::pair<int, int>> commands;
};

// Clicks at a screen pixel and lets the program see it.
inline void ClickAt(double x, double y) {
    PointerTo(x, y);
    Xdo({"click", "1"});
}
inline void ClickMiddle(const Rect& r) { ClickAt(r.x + r.w / 2, r.y + r.h / 2); }

// The colour of the window's background on the screenshot.
inline bool SameColour(const Shot& s, int x, int y, int r0, int g0, int b0, int tolerance = 6) {
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    return std::abs(r - r0) <= tolerance && std::abs(g - g0) <= tolerance && std::abs(b - b0) <= tolerance;
}

// The bounding box of the pixels that differ from the background inside `area` (screen pixels).
inline Rect DrawnBounds(const Shot& s, const Rect& area, int r0, int g0, int b0) {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = std::max(0, int(area.y)); y < std::min(s.height, int(area.y + area.h)); ++y)
        for (int x = std::max(0, int(area.x)); x < std::min(s.width, int(area.x + area.w)); ++x)
            if (!SameColour(s, x, y, r0, g0, b0, 10)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return Rect{};
    return Rect{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// Where X says a window is (pixels), and whether it is mapped.
struct XWindowInfo {
    Rect geometry;
    bool mapped = false;
};
inline XWindowInfo XInfo(unsigned long xid) {
    XWindowInfo info;
    if (!xid) return info;
    qtest::RunResult r = qtest::Run({"xwininfo", "-id", std::to_string(xid)});
    auto field = [&r](const char* name) {
        const std::size_t at = r.out.find(name);
        return at == std::string::npos ? -1.0 : std::atof(r.out.c_str() + at + std::strlen(name));
    };
    info.geometry = Rect{field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
    info.mapped = r.out.find("IsViewable") != std::string::npos;
    return info;
}

// A shared settings folder of this program's own, so that no test touches a person's settings;
// it goes when the program ends (every test runs as a program of its own, hundreds in a run).
struct PrivateHomeFolder {
    std::string path;
    ~PrivateHomeFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};
inline PrivateHomeFolder gPrivateHomeFolder;
inline const bool kPrivateHome = [] {
    char dir[] = "/tmp/quelor-controls-XXXXXX";
    if (!mkdtemp(dir)) return false;
    gPrivateHomeFolder.path = dir;
    setenv("HOME", dir, 1);
    setenv("XDG_DATA_HOME", (std::string(dir) + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(dir) + "/config").c_str(), 1);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

// The desktop's opener, recorded instead of run.
struct OpenedAddresses {
    OpenedAddresses() {
        platform::services::SetDesktopHookForTesting([this](const std::string& kind, const std::string& target) {
            opened.push_back(kind + " " + target);
            return true;
        });
    }
    ~OpenedAddresses() { platform::services::SetDesktopHookForTesting(nullptr); }
    std::vector<std::string> opened;
};

}  // namespace guitest
