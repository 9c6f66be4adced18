// What the painted-control tests share: a test window with painted controls of its own, a
// control that records its paint passes and mouse calls, and pixels read back from the screen.
// Define QTEST_GDK_SCALE before including this header to run at that backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/theme/lpaintcontrol.h>

#include <string>
#include <vector>

namespace guitest {

enum : int { kIdPainted = 80, kIdDimmed = 81, kIdUndimmed = 82, kIdRounded = 83, kIdScrolled = 84 };

#ifdef QTEST_GDK_SCALE
inline constexpr int kPaintScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kPaintScale = 1;
#endif

// Fills its pixels red with a blue 2 × 2 pixel square at (2, 2), and records what reaches it.
class RecordingControl : public LPaintControl {
public:
    void EvPaint(platform::draw::Context& context, const Rect& dirty) override {
        dirtyRects.push_back(dirty);
        LPaintControl::EvPaint(context, dirty);
    }
    void Paint(LPaintContext& ctx) override {
        regions.push_back(ctx.paintRegion);
        FillRect(ctx, LGuiSolidBrush(LGuiColor::FromRGB8(255, 0, 0)), 0, 0, static_cast<float>(width),
                 static_cast<float>(height));
        FillRect(ctx, LGuiSolidBrush(fill), 2, 2, 2, 2);
    }
    void EvMouseIn() override { log.push_back("in"); }
    void EvMouseOut() override { log.push_back("out"); }
    void EvLButtonDown(int x, int y) override {
        log.push_back("down " + At(x, y));
        if (captureOnPress) SetCapture();
    }
    void EvLButtonUp(int x, int y) override { log.push_back("up " + At(x, y)); }
    void EvDoubleClick(int x, int y) override { log.push_back("double " + At(x, y)); }
    void EvRButtonDown(int x, int y) override { log.push_back("rdown " + At(x, y)); }
    void EvRButtonUp(int x, int y) override { log.push_back("rup " + At(x, y)); }
    void EvMButtonDown(int x, int y) override { log.push_back("mdown " + At(x, y)); }
    void EvMButtonUp(int x, int y) override { log.push_back("mup " + At(x, y)); }
    void EvMouseMove(int x, int y) override { moves.push_back(At(x, y)); }
    void EvMouseWheel(int, int, int delta) override { log.push_back("wheel " + std::to_string(delta)); }
    void EvMouseHWheel(int, int, int delta) override { log.push_back("hwheel " + std::to_string(delta)); }
    static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    LGuiColor fill = LGuiColor::FromRGB8(0, 0, 255);
    bool captureOnPress = false;
    std::vector<Rect> dirtyRects;
    std::vector<LPaintContext::Region> regions;
    std::vector<std::string> log, moves;
};

class PaintControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [this](TestDialog& self) {
            self.AddPaintControl(kIdPainted, 16, 200, 100, 50, LPaintControlFlags{});
            self.AddPaintControl(kIdDimmed, 140, 200, 40, 40, LPaintControlFlags{});
            self.AddPaintControl(kIdUndimmed, 190, 200, 40, 40, LPaintControlFlags{});
            self.AddPaintControl(kIdRounded, 240, 200, 40, 40, LPaintControlFlags{});
            LPaintControlFlags scrolled;
            scrolled.vScroll = true;
            self.AddPaintControl(kIdScrolled, 300, 200, 60, 40, scrolled);
            painted.Init(self, kIdPainted);
            dimmed.Init(self, kIdDimmed);
            undimmed.Init(self, kIdUndimmed);
            undimmed.bDimWhenDisabled = false;
            rounded.Init(self, kIdRounded);
            rounded.iCornerRadius = 8;
            self.EnableControl(kIdDimmed, false);
            self.EnableControl(kIdUndimmed, false);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(100, 80, 480 * kPaintScale, 300 * kPaintScale, false);
        ASSERT_TRUE(PumpUntil([&] { return !painted.regions.empty() && !rounded.regions.empty(); }))
            << "the controls were never painted";
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdPainted).x == 100 + 16 * kPaintScale; }))
            << "the window did not reach its place";
        at = d.ScreenRect(kIdPainted);
    }
    void TearDown() override {
        for (RecordingControl* c : {&painted, &dimmed, &undimmed, &rounded}) c->DestroyPaintControl();
    }
    // Runs xdotool and turns the loop until the control's log has `entries` lines.
    void Xdo(std::vector<std::string> args, std::size_t entries) {
        args.insert(args.begin(), "xdotool");
        qtest::Run(args);
        PumpUntil([&] { return painted.log.size() >= entries; });
    }
    // Moves the pointer to a point of the painted control (its pixels) and waits for the move.
    void MoveInto(int px, int py) {
        const std::string want = RecordingControl::At(px, py);
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(at.x) + px),
                    std::to_string(static_cast<int>(at.y) + py)});
        PumpUntil([&] { return !painted.moves.empty() && painted.moves.back() == want; });
    }

    TestDialog d{480 * kPaintScale, 300 * kPaintScale};
    RecordingControl painted, dimmed, undimmed, rounded;
    Rect at;  // the painted control on the screen, pixels
};

}  // namespace guitest
