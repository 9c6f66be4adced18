// The scrollable painter on a private X display: a painted list of coloured bands, 100 pixels each,
// far taller than its scroll view. The content size comes from the painter's measure, the scroll
// offsets are clamped, and what the screen shows at the view's top is the band under the scroll
// position. Included by one program per backing scale.
#pragma once

#include "controlscases.h"

#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/theme/lpaintcontrolscrollable.h>

using namespace guitest;

namespace {

constexpr int kScroller = 301;

// Band i (content pixels 100 i .. 100 i + 99) in one of four colours.
const int kBands[4][3] = {{200, 30, 30}, {30, 160, 30}, {30, 30, 200}, {220, 200, 40}};

class Bands : public LPaintControlPrePaintScrollable {
public:
    void PaintScrolled(LPaintContext& ctx, int& height, int& width, bool measureOnly) override {
        ++(measureOnly ? measures : paints);
        if (measureOnly) {
            if (contentWidth >= 0) width = contentWidth;
            if (contentHeight >= 0) height = contentHeight;
            return;
        }
        lastVisible = {width, height};
        // (0, 0) is the visible corner: the band at the top is the one under the scroll position.
        const int top = GetScrollOffsetY();
        for (int y = 0; y < height; ++y) {
            const int* c = kBands[((top + y) / 100) % 4];
            FillRect(ctx, LGuiSolidBrush(LGuiColor::FromRGB8(c[0], c[1], c[2])), 0, static_cast<float>(y),
                     static_cast<float>(width), 1);
        }
    }
    int contentWidth = 200, contentHeight = 4000;  // -1 keeps the value passed in
    int measures = 0, paints = 0;
    std::pair<int, int> lastVisible{0, 0};
};

class ScrollPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        w.onInit = [this](ControlsWindow& d) {
            LPaintControlFlags flags;
            flags.vScroll = true;
            // In points.
            d.AddPaintControl(kScroller, 20, 20, 240, 300, flags);
            bands.Init(d, kScroller);
        };
        ASSERT_TRUE(w.Open()) << "the window did not reach its place";
    }
    void TearDown() override { bands.DestroyPaintControl(); }
    // The colour at the top-left of the visible content on the screen.
    bool TopShowsBand(const Shot& s, int band) const {
        const Rect r = w.ScreenRect(kScroller);
        const int* c = kBands[band % 4];
        return SameColour(s, int(r.x) + 10 * kScale, int(r.y) + 2 * kScale, c[0], c[1], c[2], 8);
    }
    ControlsWindow w{400, 360};
    Bands bands;
};

TEST_F(ScrollPainterTest, InitTakesTheMeasuredContentSize) {
    EXPECT_TRUE(bands.IsSetUp());
    EXPECT_TRUE(bands.bInScrollView);
    EXPECT_GE(bands.measures, 1);
    EXPECT_EQ(bands.GetContentSizeVerticalPixels(), 4000);
    EXPECT_EQ(bands.GetContentSizeHorizontalPixels(), 200);
    EXPECT_TRUE(bands.IsVScrollVisible());
    // The visible width leaves the vertical scroll bar out.
    EXPECT_LT(bands.GetWidthPixels(), 240 * kScale);
    EXPECT_EQ(bands.GetHeightPixels(), bands.GetPageHeightPixels());
}

TEST_F(ScrollPainterTest, ScrollOffsetsAreClampedAndThePaintFollows) {
    const int page = bands.GetPageHeightPixels();
    ASSERT_GT(page, 0);
    struct Case {
        int asked, expected;
    };
    const Case cases[] = {{-5, 0}, {0, 0}, {550, 550}, {1 << 20, 4000 - page}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        bands.SetScrollOffsetY(c.asked);
        EXPECT_TRUE(PumpUntil([&] { return bands.GetScrollOffsetY() == c.expected; }));
        EXPECT_EQ(bands.GetScrollOffsetY(), c.expected);
    }
    // Scrolled to 550: the top of the view shows band 5; at the end, the band of 4000 - page.
    for (int y : {550, 0, 4000 - page}) {
        SCOPED_TRACE(y);
        bands.SetScrollOffsetY(y);
        const int band = y / 100;
        Shot s = ScreenshotWhen("scroll-painter", [&](const Shot& shot) { return TopShowsBand(shot, band); });
        ASSERT_TRUE(s.ok());
        EXPECT_TRUE(TopShowsBand(s, band));
        EXPECT_EQ(bands.lastVisible.first, bands.GetWidthPixels());
        EXPECT_EQ(bands.lastVisible.second, bands.GetHeightPixels());
    }
}

TEST_F(ScrollPainterTest, MovingAndUpdatingSetTheContentSize) {
    const int k = kScale;
    // A content smaller than the view gets the view's own size.
    bands.contentWidth = 50;
    bands.contentHeight = 60;
    bands.MoveScrollViewPixels(20 * k, 20 * k, 220 * k, 280 * k);
    EXPECT_EQ(bands.GetContentSizeHorizontalPixels(), 220 * k);
    EXPECT_EQ(bands.GetContentSizeVerticalPixels(), 280 * k);
    // Update measures from the current size; a measured width of 0 changes nothing.
    bands.contentWidth = 0;
    bands.contentHeight = 5000;
    bands.Update();
    EXPECT_EQ(bands.GetContentSizeVerticalPixels(), 280 * k);
    bands.contentWidth = -1;  // keeps the current width
    bands.Update();
    EXPECT_EQ(bands.GetContentSizeHorizontalPixels(), 220 * k);
    EXPECT_EQ(bands.GetContentSizeVerticalPixels(), 5000);
}

}  // namespace
