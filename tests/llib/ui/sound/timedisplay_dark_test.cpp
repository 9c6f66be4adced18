// ctest-labels: gui graphics
// The LCD time display under the dark theme, painted off-screen: the panel runs from 64 to 48 in a
// frame of 32, and the time is drawn in grey 205 (the dark theme's text drawing), without a total.
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/sound/llcddisplay.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

int Green(const platform::draw::Surface& s, int x, int y) { return (s.Pixel(x, y) >> 8) & 0xff; }

// The columns holding pixels of exactly grey 205 (the text's solid strokes).
std::pair<int, int> TextColumns(const platform::draw::Surface& s, int w, int h) {
    int left = w, right = -1;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if ((s.Pixel(x, y) & 0xFFFFFF) == 0xCDCDCD) left = std::min(left, x), right = std::max(right, x);
    return {left, right};
}

TEST(TimeDisplayDark, PanelAndTimeTakeTheDarkColours) {
    ASSERT_TRUE(kDarkDecided);
    ASSERT_TRUE(LDarkThemeIsEnabledGlobal());
    auto paint = [](platform::draw::Surface& surface, const char* total) {
        LSndTimeDisplay display;
        display.width = surface.Width();
        display.height = surface.Height();
        std::snprintf(display.text, sizeof display.text, "%s", "0:01:02.50");
        std::snprintf(display.secondText, sizeof display.secondText, "%s", total);
        LPaintContext ctx(surface.Cairo());
        display.Prepaint(ctx);
    };
    platform::draw::Surface alone(300, 60), withTotal(300, 60);
    paint(alone, "");
    paint(withTotal, "0:09:00.00");
    EXPECT_EQ(Green(alone, 0, 30), 32) << "the frame";
    EXPECT_NEAR(Green(alone, 5, 1), 64, 1) << "64 at the top";
    EXPECT_NEAR(Green(alone, 5, 58), 48, 1) << "48 at the bottom";
    const auto text = TextColumns(alone, 300, 60);
    ASSERT_GE(text.second, 0) << "the time is drawn in grey 205";
    EXPECT_NEAR((text.first + text.second) / 2.0, 150, 8) << "centred";
    EXPECT_EQ(TextColumns(withTotal, 300, 60), text) << "no total in the dark theme";
}

}  // namespace
