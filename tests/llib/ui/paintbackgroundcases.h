// The painted-background cases, run at backing scales 1 and 2: the modes read back from the
// screen, the cached picture drawn once per size, and dirty rectangles in pixels.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/theme/lpaintbackground.h>

namespace guitest {

#ifdef QTEST_GDK_SCALE
inline constexpr int kBgScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kBgScale = 1;
#endif

struct Colour {
    int r = 0, g = 0, b = 0;
};
inline bool Close(const Colour& a, const Colour& b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline std::ostream& operator<<(std::ostream& os, const Colour& c) { return os << c.r << "," << c.g << "," << c.b; }

// Counts the cached pictures drawn and records the paint regions.
class CountingBackground : public LPaintBackgroundCustom {
public:
    std::vector<std::pair<int, int>> drawn;
    std::vector<LPaintContext::Region> regions;
    bool square = false;

protected:
    void PaintBackgroundBitmap(int w, int h) override {
        drawn.emplace_back(w, h);
        LPaintBackgroundCustom::PaintBackgroundBitmap(w, h);
    }
    void PaintSubBackground(LPaintContext& ctx) override {
        regions.push_back(ctx.paintRegion);
        LPaintBackgroundCustom::PaintSubBackground(ctx);
    }
    void PaintBackground(LPaintContext& ctx) override {
        // The cached picture is drawn in pixels: ten pixels square at the left end of the row the
        // checks read, which holds no controls.
        if (square)
            LPaintSurface::FillRect(ctx, LGuiSolidBrush(LGuiColor::FromRGB8(0, 0, 255)), 0, 200 * kBgScale - 5, 10, 10);
    }
};

class PaintBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(100, 80, 480 * kBgScale, 300 * kBgScale, false);
        ASSERT_TRUE(PumpUntil([&] {
            int x = 0, y = 0;
            d._GetControlAbsoluteScreenPositionPixels(d.hWnd, x, y);
            return x == 100;
        })) << "the window did not reach its place";
        d._GetControlAbsoluteScreenPositionPixels(d.hWnd, ox, oy);
    }
    // The colour at a point of the content (pixels) once `want` shows there, or at the deadline.
    Colour At(int x, int y, const Colour& want, int tolerance = 8) {
        Colour c;
        ScreenshotWhen("paintbackground", [&](const Shot& s) {
            // Where the content is now: a loaded X server may still move the window after SetUp.
            d._GetControlAbsoluteScreenPositionPixels(d.hWnd, ox, oy);
            s.Pixel(ox + x, oy + y, c.r, c.g, c.b);
            return Close(c, want, tolerance);
        });
        return c;
    }
    TestDialog d{480 * kBgScale, 300 * kBgScale};
    int ox = 0, oy = 0;  // the content's corner on the screen
    const int y = 200 * kBgScale;   // a row with no controls on it
    const int right = 480 * kBgScale - 3;
};

TEST_F(PaintBackgroundTest, GradientsRunFromTheirStartToTheirEndColour) {
    LPaintBackground bg;
    bg.SetBackgroundGradientHorizontal(LGuiColor::FromRGB8(255, 0, 0), LGuiColor::FromRGB8(0, 0, 255));
    bg.PaintBackgroundInit(d);
    EXPECT_TRUE(Close(At(2, y, {254, 0, 1}), {254, 0, 1}));
    EXPECT_TRUE(Close(At(right, y, {1, 0, 254}), {1, 0, 254}));
    EXPECT_TRUE(Close(At(240 * kBgScale, y, {128, 0, 127}), {128, 0, 127}));
    // Vertical: top to bottom.
    bg.mode = LPaintBackground::kModeGradientVertical;
    bg.gradientStart = LGuiColor::FromRGB8(0, 255, 0);
    bg.gradientEnd = LGuiColor::FromRGB8(0, 0, 0);
    bg.Update();
    const int h = 300 * kBgScale;
    EXPECT_TRUE(Close(At(240 * kBgScale, 1, {0, 254, 0}), {0, 254, 0}));
    EXPECT_TRUE(Close(At(240 * kBgScale, y, {0, 255 * (h - y) / h, 0}), {0, 255 * (h - y) / h, 0}));
    bg.PaintBackgroundDestroy(d);
}

// The cached picture is drawn once per pixel size; paints in between copy from it. A new colour
// shows only after an update.
TEST_F(PaintBackgroundTest, TheCachedPictureIsDrawnOncePerSizeOrUpdate) {
    CountingBackground bg;
    bg.SetBackgroundGradientHorizontal(LGuiColor::FromRGB8(255, 0, 0), LGuiColor::FromRGB8(255, 0, 0));
    bg.PaintBackgroundInit(d);
    ASSERT_TRUE(PumpUntil([&] { return !bg.drawn.empty(); }));
    EXPECT_EQ(bg.drawn.back(), std::make_pair(480 * kBgScale, 300 * kBgScale));
    EXPECT_TRUE(Close(At(2, y, {255, 0, 0}), {255, 0, 0}));
    const std::size_t drawn = bg.drawn.size();
    // Repainting a part copies it: the region is the dirty rectangle in pixels.
    bg.regions.clear();
    bg.SetBackgroundGradientHorizontal(LGuiColor::FromRGB8(0, 255, 0), LGuiColor::FromRGB8(0, 255, 0));
    d.hWnd->QueueDrawRect(Rect{10, 10, 20, 20});
    ASSERT_TRUE(PumpUntil([&] { return !bg.regions.empty(); }));
    const LPaintContext::Region& r = bg.regions.front();
    EXPECT_EQ(r.x, 10 * kBgScale);
    EXPECT_EQ(r.y, 10 * kBgScale);
    EXPECT_EQ(r.width, 20 * kBgScale);
    EXPECT_EQ(r.height, 20 * kBgScale);
    EXPECT_EQ(bg.drawn.size(), drawn) << "no new picture for a repaint";
    EXPECT_TRUE(Close(At(2, y, {255, 0, 0}), {255, 0, 0})) << "the new colour waits for an update";
    bg.Update();
    EXPECT_TRUE(Close(At(2, y, {0, 255, 0}), {0, 255, 0}));
    EXPECT_EQ(bg.drawn.size(), drawn + 1);
    d.SizeDialogPixels(400 * kBgScale, 280 * kBgScale);
    ASSERT_TRUE(PumpUntil([&] { return bg.drawn.back() == std::make_pair(400 * kBgScale, 280 * kBgScale); }));
    EXPECT_EQ(bg.drawn.size(), drawn + 2) << "one picture for the new size";
    // A custom background draws over the mode's fill.
    bg.square = true;
    bg.Update();
    const Colour inside = At(3, y, {0, 0, 255}), beside = At(12, y, {0, 255, 0});
    EXPECT_TRUE(Close(inside, {0, 0, 255})) << inside;
    EXPECT_TRUE(Close(beside, {0, 255, 0})) << beside;
    bg.PaintBackgroundDestroy(d);
}

// Brushes and the window's own colour fill directly; a picture is scaled over the whole content.
TEST_F(PaintBackgroundTest, BrushesWindowColourAndPictures) {
    LPaintBackground bg;
    bg.mode = LPaintBackground::kModeBrush;
    bg.brush = LGuiSolidBrush(LGuiColor::FromRGB8(10, 200, 30), 255);
    bg.PaintBackgroundInit(d);
    EXPECT_TRUE(Close(At(2, y, {10, 200, 30}), {10, 200, 30}));

    const platform::draw::Color own{0.2, 0.4, 0.6, 1};
    d.pCocoaWindow->SetBackgroundColor(&own);
    bg.SetBackgroundParentWindowColour();
    EXPECT_TRUE(Close(At(2, y, {51, 102, 153}), {51, 102, 153}));
    d.pCocoaWindow->SetBackgroundColor(nullptr);

    // A picture of two pixels, yellow and cyan, stretched over the content.
    LGuiImage picture;
    {
        LImagePainter painter(picture);
        ASSERT_TRUE(painter.CreateContext(2, 1));
        LPaintSurface::FillRect(*painter.Context(), LGuiSolidBrush(LGuiColor::FromRGB8(255, 255, 0)), 0, 0, 1, 1);
        LPaintSurface::FillRect(*painter.Context(), LGuiSolidBrush(LGuiColor::FromRGB8(0, 255, 255)), 1, 0, 1, 1);
    }
    bg.picture = &picture;
    bg.mode = LPaintBackground::kModePicture;
    bg.Update();
    // Each picture pixel's centre lies a quarter of the width in from its side.
    const Colour yellow = At(120 * kBgScale, y, {255, 255, 0}, 48), cyan = At(360 * kBgScale, y, {0, 255, 255}, 48);
    EXPECT_TRUE(Close(yellow, {255, 255, 0}, 48)) << yellow;
    EXPECT_TRUE(Close(cyan, {0, 255, 255}, 48)) << cyan;
    bg.PaintBackgroundDestroy(d);
}

}  // namespace guitest
