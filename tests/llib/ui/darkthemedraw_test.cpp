// ctest-labels: gui graphics
// The dark theme's palette and drawing operations, painted off-screen in device pixels and probed:
// plain and rounded fills, gradients running from the top to the bottom, one-pixel frames on the
// outermost pixels and the text formats of static texts.
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindowtext.h>
#include <platform/canvas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Paints each check into a small off-screen picture and reads single pixels back. Colours are
// compared as packed 0xRRGGBB values, exactly for flat fills and frames and through Near for
// gradients, where rounding may shift a channel. Coverage is probed separately through the alpha
// byte, and the palette and text-format cases compare returned values without painting.
std::uint32_t Rgb(int r, int g, int b) { return static_cast<std::uint32_t>((r << 16) | (g << 8) | b); }

// The surface must stay declared before the context: members are built in declaration order, and
// the context is made from the surface's Cairo handle.
struct Picture {
    platform::draw::Surface surface;
    LPaintContext ctx;
    Picture(int w, int h) : surface(w, h), ctx(surface.Cairo()) {}
    // Drops the alpha byte, so an unpainted pixel with all bits zero reads the same as black; use
    // Alpha to tell whether anything was painted.
    std::uint32_t At(int x, int y) const { return surface.Pixel(x, y) & 0xFFFFFF; }
    int Alpha(int x, int y) const { return static_cast<int>(surface.Pixel(x, y) >> 24); }
};

// Each channel is checked on its own and the tolerance is inclusive: with 2, a grey of 91 accepts
// 89 to 93.
bool Near(std::uint32_t got, int r, int g, int b, int tolerance = 2) {
    return std::abs(static_cast<int>((got >> 16) & 255) - r) <= tolerance &&
           std::abs(static_cast<int>((got >> 8) & 255) - g) <= tolerance &&
           std::abs(static_cast<int>(got & 255) - b) <= tolerance;
}

TEST(DarkThemeDraw, PaletteOfThePart) {
    EXPECT_EQ(LDarkThemeColorBackground().Red8(), 75u);
    EXPECT_EQ(LDarkThemeColorText(true).Red8(), 255u);
    EXPECT_EQ(LDarkThemeColorText(false).Red8(), 160u);
    EXPECT_EQ(LDarkThemeColorTextShadow().Red8(), 48u);
    EXPECT_EQ(LDarkThemeColorFrame().Red8(), 32u);
    EXPECT_EQ(LDarkThemeColorField().Red8(), 48u);
    EXPECT_EQ(LDarkThemeColorGroupTitle().Red8(), 205u);
    EXPECT_EQ(LDarkThemeColorDisabledOverlay().alpha, 150);
}

TEST(DarkThemeDraw, PlainAndRoundedFills) {
    // The middle radius, 2^-24, is above zero but far below a pixel, and must still fill the
    // corners like a plain rectangle.
    for (float radius : {0.0f, 1.0f / (1 << 24), 4.0f}) {
        SCOPED_TRACE(radius);
        Picture p(40, 30);
        LDarkThemeFillRounded(p.ctx, LRectangle{10, 5, 30, 25}, LGuiColorAlpha::FromRGBA8(200, 40, 40, 255), radius);
        const bool rounded = radius > 1;
        EXPECT_EQ(p.At(20, 15), Rgb(200, 40, 40));
        // The corner pixel is left out by a radius of 4, filled by a plain rectangle.
        EXPECT_EQ(p.Alpha(10, 5) == 255, !rounded);
        // Right and bottom are exclusive: the rectangle ends at 30, 25, so its last pixel is 29,
        // 24 and column 30 stays empty.
        EXPECT_EQ(p.Alpha(29, 24) == 255, !rounded);
        EXPECT_EQ(p.Alpha(9, 15), 0) << "nothing outside";
        EXPECT_EQ(p.Alpha(30, 15), 0);
    }
}

TEST(DarkThemeDraw, GradientsRunFromTheTopToTheBottomAndFramesTakeTheOutermostPixels) {
    Picture p(60, 40);
    const LRectangle r{0, 0, 60, 40};
    // The gradient goes first because it covers the whole rectangle; painted second, it would
    // overwrite the frame's pixels.
    LDarkThemeDrawGradientRounded(p.ctx, r, LDarkThemeGrey(92), LDarkThemeGrey(64), 0);
    LDarkThemeDrawFrameRounded(p.ctx, r, LDarkThemeColorFrame(), 0);
    EXPECT_EQ(p.At(0, 20), Rgb(32, 32, 32));
    EXPECT_EQ(p.At(59, 20), Rgb(32, 32, 32));
    EXPECT_EQ(p.At(30, 0), Rgb(32, 32, 32));
    EXPECT_EQ(p.At(30, 39), Rgb(32, 32, 32));
    // Colours are taken at pixel centres: row y gives 92 - 28 * (y + 0.5) / 40, so row 1 is about
    // 91, row 20 about 78 and row 38 about 65. Rows 1 and 38 also show that the frame is only one
    // pixel thick.
    EXPECT_TRUE(Near(p.At(30, 1), 91, 91, 91)) << std::hex << p.At(30, 1);
    EXPECT_TRUE(Near(p.At(30, 20), 78, 78, 78)) << std::hex << p.At(30, 20);
    EXPECT_TRUE(Near(p.At(30, 38), 65, 65, 65)) << std::hex << p.At(30, 38);
    // A horizontal gradient, unclipped, over the whole picture.
    Picture h(100, 10);
    LDarkThemeDrawGradient(h.ctx, LRectangle{0, 0, 100, 10}, LDarkThemeGrey(0), LDarkThemeGrey(200), false);
    // Column 50 has its centre at 50.5 of 100, and 200 * 0.505 is 101.
    EXPECT_TRUE(Near(h.At(50, 5), 101, 101, 101)) << std::hex << h.At(50, 5);
    EXPECT_LT(h.At(10, 5), h.At(90, 5));
}

TEST(DarkThemeDraw, StaticTextFlagsGiveTheFormat) {
    struct Case {
        std::uint32_t alignment, ellipsis;
        LAlignmentX x;
        bool cut;
    };
    // Ellipsis modes 1 and 2 cut the text, while 0 and 3 leave it whole; alignments 3 and 7 fall
    // back to left.
    const Case cases[] = {
        {0, 0, LAlignmentX::kLeft, false},  {1, 0, LAlignmentX::kCenter, false}, {2, 1, LAlignmentX::kRight, true},
        {7, 2, LAlignmentX::kLeft, true},   {3, 3, LAlignmentX::kLeft, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.alignment) + " " + std::to_string(c.ellipsis));
        LStaticFlags flags;
        flags.nAlignment = c.alignment;
        flags.nEllipsisMode = c.ellipsis;
        const LDrawTextFormat f = LDarkThemeTextFormat(flags);
        EXPECT_EQ(f.alignX, c.x);
        EXPECT_EQ(f.alignY, LAlignmentY::kTop);
        // Wrapping and trimming switch together, so a text that is cut also wraps.
        EXPECT_EQ(f.wrapping, c.cut ? LTextWrapping::kWrap : LTextWrapping::kNone);
        EXPECT_EQ(f.trimming, c.cut ? LTextTrimming::kEllipsis : LTextTrimming::kNone);
        EXPECT_EQ(f.reserved[0], 0);
        EXPECT_EQ(f.reserved[1], 1);
        EXPECT_EQ(f.reserved[2], 0);
    }
    // Alignment 7 draws from the left edge, as alignment 0 does.
    Picture left(100, 20), seven(100, 20);
    LStaticFlags zero, other;
    other.nAlignment = 7;
    LDarkThemeDrawText(left.ctx, LRectangle{0, 0, 100, 20}, "Hi", LDarkThemeGrey(255), zero);
    LDarkThemeDrawText(seven.ctx, LRectangle{0, 0, 100, 20}, "Hi", LDarkThemeGrey(255), other);
    // Counts the inked columns of row 10. Without this guard two blank pictures would match and
    // the comparison below would prove nothing.
    int inked = 0;
    for (int x = 0; x < 100; ++x) inked += left.Alpha(x, 10) > 0;
    ASSERT_GT(inked, 0) << "the text was drawn";
    // Whole pixels are compared, alpha included, and the first difference ends the test instead of
    // reporting up to 2000 of them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(left.surface.Pixel(x, y), seven.surface.Pixel(x, y)) << x << "," << y;
}

}  // namespace
