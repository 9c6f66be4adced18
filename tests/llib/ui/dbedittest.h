// What the dB edit tests share: a test window with a 200 × 25 point dB edit (id 70) at (16, 200),
// an edit slider and a bare dB edit, the pointer moved by xdotool, pixels and cursors read back.
// Define QTEST_GDK_SCALE before including this header to run at that backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"
#include "cursortest.h"

#include <llib/ui/controls/ldbedit.h>
#include <llib/ui/window/lguicursor.h>

#include <ostream>
#include <string>
#include <vector>


namespace guitest {

enum : int { kIdDB = 70, kIdSlider = 71, kIdBare = 72 };

// The backing scale the program runs at.
#ifdef QTEST_GDK_SCALE
inline constexpr int kDBScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kDBScale = 1;
#endif

inline void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qtest::Run(args);
    Settle(80);
}

inline void MoveTo(double x, double y) {
    Xdo({"mousemove", "--sync", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y))});
}

class DBEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [](TestDialog& self) {
            self.AddDBEdit(kIdDB, 16, 200, 200, false);
            self.DBEditInit(kIdDB);
            self.AddEditSlider(kIdSlider, 16, 240, 150);
            self.AddDBEdit(kIdBare);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(100, 80, 480 * kDBScale, 340 * kDBScale, false);
        view = d.GetControlHandle(kIdDB);
        ASSERT_NE(view, nullptr);
        edit = reinterpret_cast<LDBEdit*>(view->GetValue(&kLDBEditKey));
        ASSERT_NE(edit, nullptr);
        // The handle's place is known once the edit has been painted, and the edit's place on the
        // screen once the window has gone where it was moved (no window manager: no side border).
        ASSERT_TRUE(PumpUntil([&] { return edit->iHandle > 0; })) << "the edit was never painted";
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdDB).x == 100 + 16 * kDBScale; }))
            << "the window did not reach its place";
        at = d.ScreenRect(kIdDB);
        d.commands.clear();
    }
    // The edit's level and the cursor once they are `want`, or at the deadline (see Soon).
    int Level(int want) { return Soon([&] { return d.GetDBEdit(kIdDB).GetValue(); }, want); }
    platform::ui::Cursor CursorSoon(platform::ui::Cursor want) {
        return Soon([] { return platform::ui::CurrentCursor(); }, want);
    }
    std::vector<int> Commands() const {
        std::vector<int> out;
        for (auto& [id, notify] : d.commands) out.push_back(id);
        return out;
    }

    TestDialog d{480 * kDBScale, 340 * kDBScale};
    platform::ui::View* view = nullptr;
    LDBEdit* edit = nullptr;
    Rect at;  // the edit on the screen, pixels
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

inline Rgb PixelAt(const Shot& shot, double x, double y) {
    Rgb c{};
    shot.Pixel(static_cast<int>(x), static_cast<int>(y), c.r, c.g, c.b);
    return c;
}

// A colour expected at a point of the edit (pixels from its top left).
struct Probe {
    int x, y;
    Rgb colour;
};
// Whether every probe shows its colour in the screenshot of the edit at `at`.
inline bool ShowsProbes(const Shot& shot, const Rect& at, const std::vector<Probe>& probes) {
    for (const Probe& p : probes)
        if (!(PixelAt(shot, at.x + p.x, at.y + p.y) == p.colour)) return false;
    return true;
}

}  // namespace guitest
