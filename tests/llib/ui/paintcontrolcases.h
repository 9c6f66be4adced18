// The painted-control cases, run at backing scales 1 and 2 (see paintcontroltest.h).
#pragma once

#include "paintcontroltest.h"

namespace guitest {

inline bool Near(int a, int b, int tolerance = 6) { return a >= b - tolerance && a <= b + tolerance; }

struct Rgb3 {
    int r = 0, g = 0, b = 0;
};
inline Rgb3 At(const Shot& s, double x, double y) {
    Rgb3 c;
    s.Pixel(static_cast<int>(x), static_cast<int>(y), c.r, c.g, c.b);
    return c;
}
inline bool IsBlue(const Rgb3& c) { return c.r < 40 && c.g < 40 && c.b > 215; }
inline bool IsRed(const Rgb3& c) { return c.r > 215 && c.g < 40 && c.b < 40; }

// Sizes are pixels; character units follow the window's dialog units.
TEST_F(PaintControlTest, SizesAreBackingPixels) {
    EXPECT_EQ(painted.width, 100 * kPaintScale);
    EXPECT_EQ(painted.height, 50 * kPaintScale);
    EXPECT_EQ(painted.fBackingScale, kPaintScale);
    painted.width = painted.height = 0;
    painted.UpdateSize();
    EXPECT_EQ(painted.width, 100 * kPaintScale);
    EXPECT_EQ(painted.height, 50 * kPaintScale);
    EXPECT_EQ(painted.MapCharacterUnitsToPixelsX(4), static_cast<int>(4 * d.fCharWidthPixels + 0.5f));
    EXPECT_EQ(painted.MapCharacterUnitsToPixelsY(2.5f), static_cast<int>(2.5f * d.fCharHeightPixels + 0.5f));
}

// A rectangle in pixels is invalidated as the rectangle in points: the next pass paints only it,
// and the paint context's region is that rectangle in pixels again.
TEST_F(PaintControlTest, UpdatingARectangleRepaintsItInPoints) {
    struct Case {
        LRectangle pixels;
    };
    const std::vector<Case> cases = {{{10, 10, 30, 30}}, {{4, 6, 24, 16}}, {{0, 0, 100, 50}}};
    for (const Case& c : cases) {
        ASSERT_TRUE(PumpUntil([&] { return !painted.dirtyRects.empty(); }));
        painted.dirtyRects.clear();
        painted.regions.clear();
        painted.Update(c.pixels);
        ASSERT_TRUE(PumpUntil([&] { return !painted.dirtyRects.empty(); })) << "no pass after Update";
        const double s = kPaintScale;
        const Rect points{c.pixels.left / s, c.pixels.top / s, (c.pixels.right - c.pixels.left) / s,
                          (c.pixels.bottom - c.pixels.top) / s};
        EXPECT_EQ(painted.dirtyRects.front(), points) << c.pixels.left << "," << c.pixels.top;
        ASSERT_FALSE(painted.regions.empty());
        EXPECT_EQ(painted.regions.front().x, c.pixels.left);
        EXPECT_EQ(painted.regions.front().width, c.pixels.right - c.pixels.left);
    }
    // The whole view, painted at once.
    painted.dirtyRects.clear();
    painted.Update();
    painted.UpdateNow();
    ASSERT_FALSE(painted.dirtyRects.empty()) << "UpdateNow paints before returning";
    EXPECT_EQ(painted.dirtyRects.front(), (Rect{0, 0, 100, 50}));
    painted.dirtyRects.clear();
    painted.Scroll(0, 5);
    ASSERT_TRUE(PumpUntil([&] { return !painted.dirtyRects.empty(); }));
    EXPECT_EQ(painted.dirtyRects.front(), (Rect{0, 0, 100, 50}));
}

// One unit of the paint context is one backing pixel; a disabled control paints at half opacity
// unless its dim flag is cleared; a corner radius clips to a rounded rectangle inset by a pixel.
TEST_F(PaintControlTest, PaintsInPixelsDimmedAndRounded) {
    const Rect dim = d.ScreenRect(kIdDimmed), undim = d.ScreenRect(kIdUndimmed), round = d.ScreenRect(kIdRounded);
    const int s = kPaintScale;
    Shot shot = ScreenshotWhen("paintcontrol_" + std::to_string(s), [&](const Shot& sh) {
        return IsBlue(At(sh, at.x + 2, at.y + 2)) && IsRed(At(sh, undim.x + 20 * s, undim.y + 20 * s)) &&
               IsRed(At(sh, round.x + 20 * s, round.y + 20 * s));
    });
    ASSERT_TRUE(shot.ok());
    // The blue square covers pixels 2 and 3 at any scale.
    for (auto [x, y, blue] : std::vector<std::tuple<int, int, bool>>{
             {2, 2, true}, {3, 3, true}, {1, 1, false}, {4, 4, false}, {4, 2, false}, {2, 4, false}}) {
        const Rgb3 c = At(shot, at.x + x, at.y + y);
        EXPECT_EQ(IsBlue(c), blue) << x << "," << y;
        if (!blue) { EXPECT_TRUE(IsRed(c)) << x << "," << y; }
    }
    // Half opacity over the window's background: red stays high, green and blue fall halfway.
    const Rgb3 bg = At(shot, dim.x - 2, dim.y + 20 * s);
    const Rgb3 half = At(shot, dim.x + 20 * s, dim.y + 20 * s);
    EXPECT_TRUE(Near(half.r, (255 + bg.r) / 2) && Near(half.g, bg.g / 2) && Near(half.b, bg.b / 2))
        << half.r << "," << half.g << "," << half.b << " over " << bg.r << "," << bg.g << "," << bg.b;
    EXPECT_TRUE(IsRed(At(shot, undim.x + 20 * s, undim.y + 20 * s))) << "the dim flag is cleared";
    // Rounded: the corners and the outermost pixel row stay the background.
    const int w = 40 * s;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {w - 2, 1}, {1, w - 2}, {w - 2, w - 2}}) {
        const Rgb3 c = At(shot, round.x + x, round.y + y);
        EXPECT_TRUE(Near(c.r, bg.r) && Near(c.g, bg.g) && Near(c.b, bg.b)) << x << "," << y;
    }
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, w / 2}, {w / 2, 0}, {w - 1, w / 2}}) {
        const Rgb3 c = At(shot, round.x + x, round.y + y);
        EXPECT_FALSE(IsRed(c)) << "inset by one pixel: " << x << "," << y;
    }
    EXPECT_TRUE(IsRed(At(shot, round.x + 1, round.y + w / 2)));
    EXPECT_TRUE(IsRed(At(shot, round.x + w / 2, round.y + w / 2)));
}

// A control bound to anything but a painted view stays unbound and does nothing; one bound
// through a scroll view paints in its document view.
TEST_F(PaintControlTest, InitOnAnotherKindOfViewLeavesTheControlUnbound) {
    RecordingControl button;
    button.Init(d, kIdAction);
    EXPECT_EQ(button.GetPaintView(), nullptr);
    EXPECT_EQ(button.GetWindow(), &d) << "the window is remembered";
    EXPECT_FALSE(button.IsEnabled());
    EXPECT_TRUE(button.IsDisabled());
    button.Update();
    button.Update(1, 1, 2, 2);
    button.UpdateNow();
    button.UpdateSize();
    EXPECT_EQ(button.width, 0);
    EXPECT_EQ(button.MapCharacterUnitsToPixelsX(4), 0);
    button.DestroyPaintControl();

    RecordingControl missing;
    missing.Init(d, 4242);
    EXPECT_EQ(missing.GetPaintView(), nullptr);

    RecordingControl scrolled;
    scrolled.Init(d, kIdScrolled);
    ASSERT_NE(scrolled.GetPaintView(), nullptr);
    scrolled.Update();
    EXPECT_TRUE(scrolled.bInScrollView);
    EXPECT_EQ(scrolled.GetView(), d.GetControlHandle(kIdScrolled));
    EXPECT_EQ(LPaintControl::GetThisProperty(d.GetControlHandle(kIdScrolled)), &scrolled);
    EXPECT_TRUE(PumpUntil([&] { return !scrolled.regions.empty(); })) << "the document view paints";
    scrolled.DestroyPaintControl();
    EXPECT_EQ(scrolled.GetPaintView(), nullptr);
    EXPECT_EQ(scrolled.GetWindow(), nullptr);
    EXPECT_EQ(LPaintControl::GetThisProperty(d.GetControlHandle(kIdScrolled)), nullptr);

    // Enabling repaints the view and makes it enabled.
    dimmed.regions.clear();
    dimmed.Enable();
    EXPECT_TRUE(dimmed.IsEnabled());
    EXPECT_TRUE(PumpUntil([&] { return !dimmed.regions.empty(); }));
}

// Inter-window messages go to the parent window synchronously.
TEST_F(PaintControlTest, MessagesReachTheParentWindowAtOnce) {
    d.log.clear();
    EXPECT_TRUE(painted.SendParentInterWinMessage(9200, 4, 5));
    EXPECT_TRUE(LPaintControl::SendInterWinMessage(d.GetControlHandle(kIdPainted), 9201, 6, 7));
    EXPECT_FALSE(LPaintControl::SendInterWinMessage(nullptr, 9202, 0, 0));
    EXPECT_EQ(d.log, (std::vector<std::string>{"msg 9200 4 5", "msg 9201 6 7"}));
}

// Positions are the control's own pixels, with no offset; clicks, double and triple clicks,
// control-clicks, the middle button and both wheels arrive as their own calls.
TEST_F(PaintControlTest, MouseCallsCarryTheControlsOwnPixels) {
    const int s = kPaintScale;
    qtest::Run({"xdotool", "mousemove", "--sync", "5", "5"});
    MoveInto(10 * s, 6 * s);
    ASSERT_EQ(painted.moves.back(), RecordingControl::At(10 * s, 6 * s));
    MoveInto(0, 0);
    ASSERT_EQ(painted.moves.back(), "0,0") << "the top-left pixel is (0, 0): no one-pixel offset";
    MoveInto(10 * s, 6 * s);
    const std::string p = RecordingControl::At(10 * s, 6 * s);
    // The pointer read outside the event stream: in the view's pixels, and in screen pixels.
    LRectangle r;
    LMouseGetRect(r, painted.GetPaintView());
    EXPECT_EQ(RecordingControl::At(r.left, r.top), p);
    EXPECT_EQ(r.right - r.left, 11);
    EXPECT_EQ(r.bottom - r.top, 17);
    LMouseGetRect(r, nullptr);
    EXPECT_EQ(r.left, static_cast<int>(at.x) + 10 * s);
    EXPECT_EQ(r.top, static_cast<int>(at.y) + 6 * s);
    painted.log.clear();
    Xdo({"click", "1"}, 2);
    Xdo({"sleep", "0.6"}, 2);  // past the double-click time: the next press is a new click
    Xdo({"click", "--repeat", "3", "--delay", "80", "1"}, 8);
    EXPECT_EQ(painted.log, (std::vector<std::string>{"down " + p, "up " + p, "down " + p, "up " + p, "double " + p,
                                                      "up " + p, "down " + p, "up " + p}))
        << "a triple click ends in a plain press";
    painted.log.clear();
    Xdo({"sleep", "0.6", "keydown", "super", "click", "1", "keyup", "super"}, 2);
    Xdo({"click", "3"}, 4);
    Xdo({"click", "2"}, 6);
    EXPECT_EQ(painted.log, (std::vector<std::string>{"rdown " + p, "rup " + p, "rdown " + p, "rup " + p,
                                                      "mdown " + p, "mup " + p}))
        << "a control-click is a right click";
    painted.log.clear();
    Xdo({"click", "4"}, 1);
    Xdo({"click", "5"}, 2);
    Xdo({"click", "6"}, 3);
    Xdo({"click", "7"}, 4);
    EXPECT_EQ(painted.log, (std::vector<std::string>{"wheel 8", "wheel -8", "hwheel 8", "hwheel -8"}));
}

// Moves outside the control reach it only while it holds the capture, and then in its own
// pixels, negative ones included; the pressed buttons are read from the system.
TEST_F(PaintControlTest, MovesOutsideArriveOnlyWhileCaptured) {
    const int s = kPaintScale;
    MoveInto(10 * s, 6 * s);
    painted.log.clear();
    Xdo({"mousedown", "1"}, 1);
    EXPECT_TRUE(PumpPolling([&] { return painted.IsMouseButtonPressed(1); }));
    EXPECT_FALSE(painted.IsMouseButtonPressed(3));
    EXPECT_FALSE(painted.IsMouseButtonPressed(4));
    // Dragged out without the capture: the moves outside are dropped, the release still comes.
    painted.moves.clear();
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(at.x) - 10 * s),
                std::to_string(static_cast<int>(at.y) - 20 * s)});
    Xdo({"mouseup", "1"}, 2);
    EXPECT_TRUE(painted.moves.empty()) << ::testing::PrintToString(painted.moves);
    EXPECT_EQ(painted.log.at(1), "up " + RecordingControl::At(-10 * s, -20 * s));
    EXPECT_TRUE(PumpPolling([&] { return !painted.IsMouseButtonPressed(1); }));
}

}  // namespace guitest
