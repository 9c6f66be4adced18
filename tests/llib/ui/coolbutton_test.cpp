// ctest-labels: graphics
// Buttons drawn by painters, into off-screen pictures: the face's colours for a base colour, the
// gradient read back at its top and bottom rows, and the frames one pixel outside the button and,
// while pressed, on its own edge.
#include <gtest/gtest.h>

#include <llib/ui/controls/lcoolbutton.h>
#include <platform/canvas.h>

#include <cstdlib>

namespace {

struct Rgb {
    int r, g, b;
};

// Drops the top byte, which the tests read on their own as the alpha: zero there means nothing was
// painted.
Rgb PixelOf(const platform::draw::Surface& s, int x, int y) {
    const std::uint32_t p = s.Pixel(x, y);
    return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

// Each channel has to be within the tolerance by itself, limit included: with 2, a red of 85
// matches 87 but 84 does not, however close green and blue are.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(PaintControlButton, FaceColoursFollowThePressedAndHotStates) {
    struct Case {
        bool pressed, hot;
        Rgb top, bottom;
    };
    // All four cases share the base colour (83, 215, 192). Pressed wins over hot, so both pressed
    // rows expect the same colours; hot alone brightens the face, with the top green at 255, the
    // most a channel holds.
    for (const Case& c : std::vector<Case>{{false, false, {87, 225, 201}, {72, 187, 167}},
                                           {true, false, {76, 183, 170}, {63, 152, 140}},
                                           {true, true, {76, 183, 170}, {63, 152, 140}},
                                           {false, true, {118, 255, 233}, {98, 213, 193}}}) {
        LGuiColor top, bottom;
        // No drawing is involved, so the results are compared exactly, not through Near.
        LPaintControlButton::FaceColors(83, 215, 192, c.pressed, c.hot, top, bottom);
        EXPECT_EQ(top.Red8(), static_cast<unsigned>(c.top.r)) << c.pressed << c.hot;
        EXPECT_EQ(top.Green8(), static_cast<unsigned>(c.top.g)) << c.pressed << c.hot;
        EXPECT_EQ(top.Blue8(), static_cast<unsigned>(c.top.b)) << c.pressed << c.hot;
        EXPECT_EQ(bottom.Red8(), static_cast<unsigned>(c.bottom.r)) << c.pressed << c.hot;
        EXPECT_EQ(bottom.Green8(), static_cast<unsigned>(c.bottom.g)) << c.pressed << c.hot;
        EXPECT_EQ(bottom.Blue8(), static_cast<unsigned>(c.bottom.b)) << c.pressed << c.hot;
    }
}

TEST(PaintControlButton, TheFaceRunsFromTheTopColourToTheBottomColour) {
    platform::draw::Surface surface(60, 120);
    LPaintContext ctx(surface.Cairo());
    LPaintControlButton button;
    button.top = 10;
    button.bottom = 110;
    button.left = 5;
    button.right = 45;
    button.DrawButtonBackground(ctx, 83, 215, 192);
    // The bottom edge is exclusive: top 10 and bottom 110 give rows 10 to 109. Green falls by 38
    // over those 100 rows, under 0.4 a row, so a tolerance of 2 absorbs rounding and sampling
    // inside the end rows.
    EXPECT_TRUE(Near(PixelOf(surface, 20, 10), {87, 225, 201}, 2));
    EXPECT_TRUE(Near(PixelOf(surface, 20, 109), {72, 187, 167}, 2));
    EXPECT_EQ(surface.Pixel(20, 9) >> 24, 0u) << "nothing above the button";
    // The right edge is exclusive too, so column 44 is the last one painted.
    EXPECT_EQ(surface.Pixel(45, 50) >> 24, 0u) << "nothing right of it";
    // An empty button draws nothing.
    platform::draw::Surface empty(60, 60);
    // A fresh surface is needed because the first one is already painted at (20, 10).
    LPaintContext ectx(empty.Cairo());
    button.bottom = button.top;
    button.DrawButtonBackground(ectx, 83, 215, 192);
    EXPECT_EQ(empty.Pixel(20, 10) >> 24, 0u);
}

// A pressed button of (top 10, bottom 30, left 5, right 45) strokes (4.5, 9.5, 41, 21) and
// (5.5, 10.5, 39, 19): the pixel columns 4 and 45, 5 and 44, and the rows 9 and 30, 10 and 29.
TEST(PaintControlButton, FramesLieOnePixelOutsideAndPressedAlsoOnTheEdge) {
    for (bool pressed : {false, true}) {
        platform::draw::Surface surface(60, 40);
        LPaintContext ctx(surface.Cairo());
        LPaintControlButton button;
        button.top = 10;
        button.bottom = 30;
        button.left = 5;
        button.right = 45;
        button.pressed = pressed;
        button.DrawFrame(ctx);
        const Rgb frame = pressed ? Rgb{209, 209, 209} : Rgb{129, 130, 135};
        // One probe per side, at mid-edge. A one-pixel line centred on 4.5 fills exactly column 4,
        // and 4.5 + 41 = 45.5 fills column 45.
        for (auto [x, y] : std::vector<std::pair<int, int>>{{4, 20}, {45, 20}, {20, 9}, {20, 30}})
            EXPECT_TRUE(Near(PixelOf(surface, x, y), frame, 1)) << pressed << " " << x << "," << y;
        // The inner ring exists only while pressed; otherwise these pixels must stay fully
        // transparent, as DrawFrame paints no face.
        for (auto [x, y] : std::vector<std::pair<int, int>>{{5, 20}, {44, 20}, {20, 10}, {20, 29}}) {
            if (pressed) {
                EXPECT_TRUE(Near(PixelOf(surface, x, y), frame, 1)) << x << "," << y;
            }
            else
                EXPECT_EQ(surface.Pixel(x, y) >> 24, 0u) << x << "," << y;
        }
        EXPECT_EQ(surface.Pixel(20, 20) >> 24, 0u) << "the inside stays clear";
        // Column 3 borders the outer ring, so a thicker or blurred stroke would show here.
        EXPECT_EQ(surface.Pixel(3, 20) >> 24, 0u);
    }
}

}  // namespace
