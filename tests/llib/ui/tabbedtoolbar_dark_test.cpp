// ctest-labels: gui graphics
// The tabbed toolbar painted off-screen under the dark theme: the tab row, its line, the selected
// tab in the theme's background, the button row's gradient, and drop-down arrows in the same
// light grey whether their button is enabled or not.
#include "tabbedtoolbartest.h"

#include <llib/ui/theme/ldarktheme.h>
#include <platform/canvas.h>

#include <gtest/gtest.h>
#include <testsupport.h>

using namespace tbtest;

namespace {

std::uint32_t Rgb(int r, int g, int b) { return static_cast<std::uint32_t>((r << 16) | (g << 8) | b); }

TEST(TabbedToolBarDark, ColoursOfTheDarkTheme) {
    qtest::ScopedHome home;
    LDarkThemeDecideGlobal(true);
    ASSERT_TRUE(LDarkThemeIsEnabledGlobal());
    Bar b;
    platform::draw::Surface surface(800, b.p.ControlHeight());
    platform::draw::Canvas canvas(surface.Cairo());
    b.p.PaintInto(canvas, 800);
    auto at = [&](int x, int y) { return surface.Pixel(x, y) & 0xFFFFFF; };
    const int T = b.p.tabRowHeight, H = b.p.buttonRowHeight;
    EXPECT_EQ(at(2, 1), Rgb(48, 48, 48)) << "the tab row";
    EXPECT_EQ(at(2, T - 1), Rgb(92, 92, 92)) << "its line";
    EXPECT_EQ(at(6, 6), Rgb(75, 75, 75)) << "the selected tab in the theme's background";
    EXPECT_EQ(at(700, T), Rgb(75, 75, 75)) << "the row's gradient starts at 75";
    EXPECT_EQ(at(700, T + H - 2), Rgb(65, 65, 65)) << "and ends at 65";
    // Save's split arrow, enabled, then disabled: the same colour.
    EXPECT_EQ(at(125, 52), Rgb(205, 205, 205));
    b.toolbar->EnableToolBarItem(kCmSave, false);
    platform::draw::Surface again(800, b.p.ControlHeight());
    platform::draw::Canvas c2(again.Cairo());
    b.p.PaintInto(c2, 800);
    EXPECT_EQ(again.Pixel(125, 52) & 0xFFFFFF, Rgb(205, 205, 205));
    // Separators are lighter under the dark theme.
    EXPECT_EQ(at(69, T + 30), Rgb(160, 160, 160));
}

}  // namespace
