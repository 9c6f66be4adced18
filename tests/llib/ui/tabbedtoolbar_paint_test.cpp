// ctest-labels: gui graphics
// The tabbed toolbar painted off-screen with the fixed measurer, read back at sample pixels: the
// tab row and its line, the selected and the hovered tab, the button row's gradient and bottom
// line, separators, the pressed and hover looks, a split button's arrow, the chevron's marks and
// the single-toolbar form.
#include "tabbedtoolbartest.h"

#include <llib/ui/theme/ldarktheme.h>
#include <platform/canvas.h>

#include <gtest/gtest.h>
#include <testsupport.h>
#include <sys/stat.h>

using namespace tbtest;

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// Paints the bar `width` pixels wide and keeps the picture.
struct Painted {
    Painted(Bar& b, int width) : surface(width, b.p.ControlHeight()) {
        mkdir((std::string(QUELOR_BINARY_DIR) + "/test-output").c_str(), 0755);
        platform::draw::Canvas canvas(surface.Cairo());
        b.p.PaintInto(canvas, width);
        surface.WritePng(std::string(QUELOR_BINARY_DIR) + "/test-output/tabbedtoolbar-" + std::to_string(width) +
                         ".png");
    }
    Rgb At(int x, int y) const {
        const std::uint32_t p = surface.Pixel(x, y);
        return Rgb{static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
    }
    platform::draw::Surface surface;
};

constexpr Rgb kTabRow{211, 213, 215}, kLine{114, 122, 125}, kWhite{255, 255, 255}, kBlack{0, 0, 0},
    kHoverFill{85, 170, 255}, kHoverPen{0, 137, 255}, kChevron{96, 96, 128};

class TabbedToolBarPaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static qtest::ScopedHome home;
        LDarkThemeDecideGlobal(false);
    }
};

TEST_F(TabbedToolBarPaint, TabRowAndTabs) {
    Bar b;
    b.p.hoveredTab = 2;
    Painted shot(b, 800);
    const int T = b.p.tabRowHeight;  // 26
    struct Probe {
        int x, y;
        Rgb want;
        const char* what;
    };
    const std::vector<Probe> probes = {
        {2, 1, kTabRow, "the tab row, left of the first tab"},
        {2, T - 1, kLine, "the tab row's bottom line"},
        {4, 10, kLine, "the selected tab's outline"},
        {6, 6, kWhite, "the selected tab's fill"},
        {40, T - 1, kWhite, "the selected tab reaches over the line into the button row"},
        {88, 10, kHoverPen, "the hovered tab's outline"},
        {90, 6, kHoverFill, "the hovered tab's fill"},
        {400, 10, kTabRow, "right of the tabs"},
    };
    for (const Probe& p : probes) EXPECT_EQ(shot.At(p.x, p.y), p.want) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(TabbedToolBarPaint, ButtonRowLooks) {
    Bar b;
    b.toolbar->SetToolBarItemCheck(kCmMute, true);
    b.ItemOf(kCmHigh).hot = true;
    Painted shot(b, 800);
    const int y0 = b.p.tabRowHeight, H = b.p.buttonRowHeight;
    EXPECT_EQ(shot.At(700, y0 + H - 1), kBlack) << "the row's bottom line";
    EXPECT_GE(shot.At(700, y0).r, 250) << "the gradient starts white";
    EXPECT_NEAR(shot.At(700, y0 + H - 2).r, 222, 3) << "and ends at 0.87 of the control background";
    // The separator after Open (64 wide) sits in the middle of its 10 pixels.
    EXPECT_EQ(shot.At(69, y0 + 30), kLine);
    EXPECT_NE(shot.At(69, y0 + 2), kLine) << "separators keep 4 pixels off the row's edges";
    // The checked toggle shows the pressed look: its left column in the dark end of the fill.
    const auto& mute = b.ItemOf(kCmMute);
    EXPECT_EQ(shot.At(mute.x + 2, y0 + 30), (Rgb{173, 173, 173}));
    EXPECT_EQ(shot.At(mute.x + 1, y0 + 30), kBlack) << "its outline";
    // The hot button's outline.
    const auto& high = b.ItemOf(kCmHigh);
    EXPECT_EQ(shot.At(high.x + high.width - 1, y0 + 30), kLine);
    // An idle button has no outline.
    const auto& low = b.ItemOf(kCmLow);
    EXPECT_NE(shot.At(low.x + low.width - 1, y0 + 30), kLine);
    // The split arrow: a 7-pixel triangle, its top row at 52.
    EXPECT_EQ(shot.At(122, 52), kBlack);
    EXPECT_EQ(shot.At(128, 52), kBlack);
    EXPECT_EQ(shot.At(125, 55), kBlack) << "the tip";
    EXPECT_NE(shot.At(124, 55), kBlack);
}

TEST_F(TabbedToolBarPaint, ChevronWhenTheRowOverflows) {
    Bar b;
    Painted wide(b, 800);
    Painted shot(b, 300);
    // The chevron at 277, 22 wide: the apex of the last pass two pixels right of the centre.
    const int cy = b.p.tabRowHeight + b.p.buttonRowHeight / 2;
    EXPECT_EQ(shot.At(288 + 2, cy), kChevron);
    EXPECT_NE(wide.At(288 + 2 + 500, cy), kChevron);
    EXPECT_FALSE(b.ItemOf(kCmHigh).shown);
}

TEST_F(TabbedToolBarPaint, SingleToolbarHasNoTabRow) {
    Bar b;
    b.p.showTabs = false;
    Painted shot(b, 800);
    EXPECT_EQ(shot.surface.Height(), b.p.buttonRowHeight);
    EXPECT_GE(shot.At(2, 0).r, 250) << "the button row starts at the top";
    EXPECT_EQ(shot.At(700, b.p.buttonRowHeight - 1), kBlack);
    EXPECT_EQ(b.ItemOf(kCmOpen).y, 0);
}

}  // namespace
