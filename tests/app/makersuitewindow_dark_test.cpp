// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The product suite window under the dark theme on a private X display: the screen shows the
// products pane in its dark grey (the light theme's is white), the hovered row lighter, the
// featured tasks on the theme's background and the banner in its dark colours.
#include "maker/makersuitewindow.h"

#include <llib/ui/theme/ldarktheme.h>

#include <cstdlib>

#include "makersuitetest.h"

using namespace guitest;
using suitetest::SuiteWindowTest;

namespace {

const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

bool Near(const Shot& s, int x, int y, LGuiColor c, int tolerance = 6)
{
    int r = 0, g = 0, b = 0;
    s.Pixel(x, y, r, g, b);
    return std::abs(r - static_cast<int>(c.Red8())) <= tolerance && std::abs(g - static_cast<int>(c.Green8())) <= tolerance &&
           std::abs(b - static_cast<int>(c.Blue8())) <= tolerance;
}

TEST_F(SuiteWindowTest, DarkThemePaintsThePanesInTheirOwnColours)
{
    ASSERT_TRUE(LDarkThemeIsEnabledGlobal());
    VSuiteWindow* w = OpenSuite("Audio");
    ASSERT_NE(w, nullptr);
    ASSERT_GE(w->Products().size(), 3u);
    int px = 0, py = 0, hx = 0, hy = 0, fx = 0, fy = 0, bx = 0, by = 0;
    ToScreen(*w, VSuiteWindow::kIdProducts, 3, w->ProductsPane().RowRect(2).top + 3, px, py);
    ToScreen(*w, VSuiteWindow::kIdProducts, 3, w->ProductsPane().RowRect(1).top + 3, hx, hy);
    ToScreen(*w, VSuiteWindow::kIdFeatured, w->FeaturedPane().width - 6, w->FeaturedPane().height - 6, fx, fy);
    ToScreen(*w, VSuiteWindow::kIdBanner, 3, 3, bx, by);
    const LGuiColor pane = LSuiteProductsWindowColorBackground();
    Shot shot = ScreenshotWhen("suite-dark", [&](const Shot& s) { return Near(s, px, py, pane); });
    EXPECT_TRUE(Near(shot, px, py, pane)) << "the products pane is dark grey";
    EXPECT_TRUE(Near(shot, fx, fy, LDarkThemeColorBackground())) << "featured tasks on the theme's background";
    EXPECT_TRUE(Near(shot, bx, by, LGuiColor::FromRGB8(40, 70, 110), 30)) << "the banner's dark band";

    ASSERT_TRUE(MoveTo(*w, VSuiteWindow::kIdProducts, 60, w->ProductsPane().RowRect(1).top + 30,
                       [&] { return w->ProductsPane().Hovered() == 1; }));
    const LGuiColor hot = LGuiColor::FromRGB8(95, 95, 95);
    Shot hovered = ScreenshotWhen("suite-dark-hover", [&](const Shot& s) { return Near(s, hx, hy, hot); });
    EXPECT_TRUE(Near(hovered, hx, hy, hot)) << "the hovered row is lighter";
    EXPECT_TRUE(Near(hovered, px, py, pane)) << "the next row is not";
}

}  // namespace
