// ctest-labels: gui graphics
// The dark theme's palette and drawing operations, painted off-screen in device pixels and probed:
// plain and rounded fills, the gradients of the button states (the default button's blue ones
// too), one-pixel frames on the outermost pixels, the text shadow one pixel right and down, and a
// disabled push button under the overlay of 75 at alpha 150; the group box, separator and scroll bar
// looks that painted controls share with the toolkit's controls.
#include <llib/ui/ldarktheme.h>
#include <llib/ui/lmacwindowtext.h>
#include <platform/canvas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

std::uint32_t Rgb(int r, int g, int b) { return static_cast<std::uint32_t>((r << 16) | (g << 8) | b); }

struct Picture {
    platform::draw::Surface surface;
    LPaintContext ctx;
    Picture(int w, int h) : surface(w, h), ctx(surface.Cairo()) {}
    std::uint32_t At(int x, int y) const { return surface.Pixel(x, y) & 0xFFFFFF; }
    int Alpha(int x, int y) const { return static_cast<int>(surface.Pixel(x, y) >> 24); }
};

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
    using S = LDarkThemeButtonState;
    struct Case {
        S state;
        bool isDefault;
        unsigned top[3], bottom[3];
    };
    const Case cases[] = {
        {S::kNormal, false, {92, 92, 92}, {64, 64, 64}},       {S::kHovered, false, {100, 100, 100}, {75, 75, 75}},
        {S::kPressed, false, {64, 64, 64}, {92, 92, 92}},      {S::kNormal, true, {87, 132, 223}, {47, 92, 183}},
        {S::kHovered, true, {106, 158, 255}, {66, 118, 218}}, {S::kPressed, true, {32, 79, 174}, {72, 119, 214}},
    };
    for (const Case& c : cases) {
        const LDarkThemeGradient g = LDarkThemeButtonGradient(c.state, c.isDefault);
        EXPECT_EQ(g.top.Red8(), c.top[0]);
        EXPECT_EQ(g.top.Green8(), c.top[1]);
        EXPECT_EQ(g.top.Blue8(), c.top[2]);
        EXPECT_EQ(g.bottom.Red8(), c.bottom[0]);
        EXPECT_EQ(g.bottom.Green8(), c.bottom[1]);
        EXPECT_EQ(g.bottom.Blue8(), c.bottom[2]);
    }
}

TEST(DarkThemeDraw, PlainAndRoundedFills) {
    for (float radius : {0.0f, 1.0f / (1 << 24), 4.0f}) {
        SCOPED_TRACE(radius);
        Picture p(40, 30);
        LDarkThemeFillRounded(p.ctx, LRectangle{10, 5, 30, 25}, LGuiColorAlpha::FromRGBA8(200, 40, 40, 255), radius);
        const bool rounded = radius > 1;
        EXPECT_EQ(p.At(20, 15), Rgb(200, 40, 40));
        // The corner pixel is left out by a radius of 4, filled by a plain rectangle.
        EXPECT_EQ(p.Alpha(10, 5) == 255, !rounded);
        EXPECT_EQ(p.Alpha(29, 24) == 255, !rounded);
        EXPECT_EQ(p.Alpha(9, 15), 0) << "nothing outside";
        EXPECT_EQ(p.Alpha(30, 15), 0);
    }
}

TEST(DarkThemeDraw, GradientsRunFromTheTopToTheBottomAndFramesTakeTheOutermostPixels) {
    Picture p(60, 40);
    const LRectangle r{0, 0, 60, 40};
    LDarkThemeDrawGradientRounded(p.ctx, r, LDarkThemeGrey(92), LDarkThemeGrey(64), 0);
    LDarkThemeDrawFrameRounded(p.ctx, r, LDarkThemeColorFrame(), 0);
    EXPECT_EQ(p.At(0, 20), Rgb(32, 32, 32));
    EXPECT_EQ(p.At(59, 20), Rgb(32, 32, 32));
    EXPECT_EQ(p.At(30, 0), Rgb(32, 32, 32));
    EXPECT_EQ(p.At(30, 39), Rgb(32, 32, 32));
    EXPECT_TRUE(Near(p.At(30, 1), 91, 91, 91)) << std::hex << p.At(30, 1);
    EXPECT_TRUE(Near(p.At(30, 20), 78, 78, 78)) << std::hex << p.At(30, 20);
    EXPECT_TRUE(Near(p.At(30, 38), 65, 65, 65)) << std::hex << p.At(30, 38);
    // A horizontal gradient, unclipped, over the whole picture.
    Picture h(100, 10);
    LDarkThemeDrawGradient(h.ctx, LRectangle{0, 0, 100, 10}, LDarkThemeGrey(0), LDarkThemeGrey(200), false);
    EXPECT_TRUE(Near(h.At(50, 5), 101, 101, 101)) << std::hex << h.At(50, 5);
    EXPECT_LT(h.At(10, 5), h.At(90, 5));
}

// The box of the pixels that are not the background.
LRectangle Drawn(const Picture& p, int w, int h) {
    LRectangle r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p.At(x, y) != Rgb(75, 75, 75)) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

TEST(DarkThemeDraw, TheShadowIsDrawnOnePixelRightAndDownFirst) {
    platform::draw::Font font = platform::draw::SystemFont();
    font.size = 20;
    LDrawTextFormat format;
    const LRectangle box{10, 10, 50, 30};
    Picture plain(80, 40), shadowed(80, 40);
    for (Picture* p : {&plain, &shadowed})
        LDarkThemeFillRounded(p->ctx, LRectangle{0, 0, 80, 40}, LGuiColorAlpha::FromRGBA8(75, 75, 75, 255), 0);
    LDarkThemeDrawText(plain.ctx, box, "Ab", LDarkThemeGrey(255), format, &font);
    LDarkThemeDrawTextShadow(shadowed.ctx, box, "Ab", LDarkThemeGrey(255), LDarkThemeGrey(0), format, &font);
    const LRectangle a = Drawn(plain, 80, 40), b = Drawn(shadowed, 80, 40);
    ASSERT_GT(a.right, a.left) << "the text was drawn";
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.right, a.right + 1);
    EXPECT_EQ(b.bottom, a.bottom + 1);
    // The text itself is drawn last: where the plain picture is white, so is the shadowed one.
    for (int y = a.top; y < a.bottom; ++y)
        for (int x = a.left; x < a.right; ++x)
            if (plain.At(x, y) == Rgb(255, 255, 255)) { ASSERT_EQ(shadowed.At(x, y), Rgb(255, 255, 255)) << x << "," << y; }
}

TEST(DarkThemeDraw, PushButtonStatesAndTheDisabledOverlay) {
    struct Case {
        const char* name;
        LDarkThemeButtonState state;
        bool enabled, isDefault;
        int top[3];
    };
    // Under the overlay (75 at 150/255) the face's 92 at the top shows as 82, the frame's 32 as 57.
    const Case cases[] = {
        {"normal", LDarkThemeButtonState::kNormal, true, false, {92, 92, 92}},
        {"pressed", LDarkThemeButtonState::kPressed, true, false, {64, 64, 64}},
        {"default", LDarkThemeButtonState::kNormal, true, true, {87, 132, 223}},
        {"disabled", LDarkThemeButtonState::kPressed, false, false, {82, 82, 82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p(120, 100);
        LDarkThemeDrawPushButton(p.ctx, LRectangle{0, 0, 120, 100}, "", c.state, c.enabled, c.isDefault);
        EXPECT_TRUE(Near(p.At(3, 1), c.top[0], c.top[1], c.top[2])) << std::hex << p.At(3, 1);
        EXPECT_TRUE(Near(p.At(0, 50), c.enabled ? 32 : 57, c.enabled ? 32 : 57, c.enabled ? 32 : 57))
            << "the frame " << std::hex << p.At(0, 50);
    }
}

TEST(DarkThemeDraw, StaticTextFlagsGiveTheFormat) {
    struct Case {
        std::uint32_t alignment, ellipsis;
        LAlignmentX x;
        bool cut;
    };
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
    int inked = 0;
    for (int x = 0; x < 100; ++x) inked += left.Alpha(x, 10) > 0;
    ASSERT_GT(inked, 0) << "the text was drawn";
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(left.surface.Pixel(x, y), seven.surface.Pixel(x, y)) << x << "," << y;
}

TEST(DarkThemeDraw, GroupBoxSeparatorAndScrollBarForPaintedControls) {
    // A separator: 32 along the top, 100 two pixels lower, nothing between.
    Picture line(40, 6);
    LDarkThemeHLineDraw(line.ctx, LRectangle{0, 0, 40, 6}, true);
    EXPECT_EQ(line.At(20, 0), Rgb(32, 32, 32));
    EXPECT_EQ(line.Alpha(20, 1), 0);
    EXPECT_EQ(line.At(20, 2), Rgb(100, 100, 100));
    // A group box without a title: framed in 100, one pixel inside in 32; W = 8 gives corners of 4.
    Picture group(80, 60);
    LDarkThemeGroupDraw(group.ctx, LRectangle{0, 0, 80, 60}, "", 8, true);
    EXPECT_EQ(group.At(40, 1), Rgb(100, 100, 100)) << "the box starts one pixel below the (empty) title";
    EXPECT_EQ(group.At(40, 2), Rgb(32, 32, 32));
    EXPECT_EQ(group.At(0, 30), Rgb(100, 100, 100));
    EXPECT_EQ(group.At(1, 30), Rgb(32, 32, 32));
    EXPECT_EQ(group.Alpha(0, 1), 0) << "a rounded corner";
    // With a title, the box starts below it and the title is drawn in 205 from x = W.
    Picture titled(120, 60);
    LDarkThemeGroupDraw(titled.ctx, LRectangle{0, 0, 120, 60}, "Wg", 8, true);
    int boxTop = -1;
    for (int y = 0; y < 60 && boxTop < 0; ++y)
        if (titled.At(60, y) == Rgb(100, 100, 100)) boxTop = y;
    EXPECT_GT(boxTop, 5);
    bool title = false;
    for (int y = 0; y < boxTop; ++y)
        for (int x = 8; x < 40; ++x) title = title || titled.At(x, y) == Rgb(205, 205, 205);
    EXPECT_TRUE(title);
    for (int y = 0; y < boxTop; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(titled.Alpha(x, y), 0) << "nothing left of the title";
    // A vertical scroll bar 16 wide, W = 8: the knob inset by 2 across and 1 along.
    Picture bar(16, 100);
    LDarkThemeScrollBarDraw(bar.ctx, LRectangle{0, 0, 16, 100}, LRectangle{0, 20, 16, 50}, 8, true);
    EXPECT_EQ(bar.At(8, 10), Rgb(64, 64, 64));
    EXPECT_EQ(bar.At(0, 10), Rgb(32, 32, 32));
    EXPECT_EQ(bar.At(8, 35), Rgb(100, 100, 100));
    EXPECT_EQ(bar.At(2, 35), Rgb(48, 48, 48)) << "the knob's frame, two pixels in";
    EXPECT_EQ(bar.At(1, 35), Rgb(64, 64, 64));
    EXPECT_EQ(bar.At(8, 21), Rgb(48, 48, 48)) << "one pixel in along the bar";
}

// Painted check boxes, radio buttons and disclosure triangles (W 8, H 17 pixels): the box's and
// the circle's frames in black, their fills by state, the white marks, the hover face of the
// triangle and its chevron pointing right when closed and down when open, at scales 1 and 2.
TEST(DarkThemeDraw, CheckBoxesRadioButtonsAndTriangles) {
    struct Toggle {
        const char* name;
        bool on, hover, enabled;
        int fill;        // at the fill probe
        bool markWhite;  // at the mark probe
    };
    const Toggle toggles[] = {
        {"normal", false, false, true, 48, false},
        {"hovered", false, true, true, 64, false},
        {"on", true, false, true, 32, true},
        {"disabled", false, false, false, 64, false},  // (48) under the overlay
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.name);
        Picture box(120, 24);
        LDarkThemeDrawCheckBox(box.ctx, LRectangle{0, 0, 120, 24}, "Check", 8, t.on, false, t.hover, t.enabled);
        EXPECT_TRUE(Near(box.At(7, 7), t.fill, t.fill, t.fill)) << std::hex << box.At(7, 7);
        EXPECT_TRUE(Near(box.At(5, 12), t.enabled ? 0 : 44, t.enabled ? 0 : 44, t.enabled ? 0 : 44)) << "the frame";
        EXPECT_EQ(Near(box.At(11, 14), 255, 255, 255, 60), t.markWhite) << "the check mark";
        EXPECT_EQ(box.Alpha(2, 2), t.enabled ? 0 : 150) << "only the overlay outside the box";

        Picture radio(120, 24);
        LDarkThemeDrawRadioButton(radio.ctx, LRectangle{0, 0, 120, 24}, "Radio", 8, 17, t.on, t.hover, t.enabled);
        EXPECT_TRUE(Near(radio.At(6, 12), t.fill, t.fill, t.fill)) << std::hex << radio.At(6, 12);
        EXPECT_EQ(Near(radio.At(10, 12), 255, 255, 255, 20), t.markWhite) << "the dot";
    }
    Picture mixed(120, 24);
    LDarkThemeDrawCheckBox(mixed.ctx, LRectangle{0, 0, 120, 24}, nullptr, 8, false, true, false, true);
    EXPECT_TRUE(Near(mixed.At(7, 7), 32, 32, 32)) << "a mixed box is filled as an on one";
    EXPECT_TRUE(Near(mixed.At(12, 12), 255, 255, 255, 60)) << "with a bar across";

    struct Triangle {
        bool open, hover;
        double scale;
        int wx, wy;  // a pixel of the chevron
        int ox, oy;  // a pixel the other direction's chevron has and this one does not
    };
    const Triangle triangles[] = {
        {false, false, 1, 9, 8, 4, 8},
        {true, false, 1, 6, 10, 6, 5},
        {false, true, 2, 18, 16, 8, 16},
        {true, true, 2, 13, 20, 12, 10},
    };
    for (const Triangle& t : triangles) {
        SCOPED_TRACE(std::to_string(t.open) + " " + std::to_string(t.scale));
        Picture p(40, 40);
        LDarkThemeDrawDisclosureTriangle(p.ctx, LRectangle{0, 0, 40, 40}, t.open, t.hover, t.scale);
        EXPECT_TRUE(Near(p.At(t.wx, t.wy), 255, 255, 255, 80)) << std::hex << p.At(t.wx, t.wy);
        if (t.hover) {
            EXPECT_TRUE(Near(p.At(t.ox, t.oy), 125, 125, 125)) << std::hex << p.At(t.ox, t.oy);
            EXPECT_TRUE(Near(p.At(35, 35), 125, 125, 125));
        } else {
            EXPECT_EQ(p.Alpha(t.ox, t.oy), 0);
            EXPECT_EQ(p.Alpha(35, 35), 0);
        }
    }
}

}  // namespace
