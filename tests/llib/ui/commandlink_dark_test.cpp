// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// A command link in a run with the dark theme on: its main text shows in white right of the
// bullet, as it does in black in the light theme (commandlink_test).
#include <llib/ui/theme/ldarktheme.h>

#include "commandlinktest.h"

namespace guitest {
namespace {

// Decided before anything asks, so that the split test never draws the theme.
const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

TEST_F(CommandLinkTest, TheMainTextShowsInTheDarkTheme) {
    ASSERT_TRUE(kDarkDecided);
    ASSERT_TRUE(LDarkThemeIsEnabledGlobal());
    ASSERT_TRUE(d.bDarkThemeAllowed);
    qtest::Run({"xdotool", "mousemove", "--sync", "5", "5"});
    const auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    Shot s = ScreenshotWhen("commandlink-text-dark", [&](const Shot& shot) { return MainTextPixels(shot, white) > 40; });
    EXPECT_GT(MainTextPixels(s, white), 40) << "the main text's white pixels, in " << s.path;
    // The area is the main text's own: the background shows around the letters.
    const auto background = [](int r, int g, int b) { return r < 128 && g < 128 && b < 128; };
    EXPECT_GT(MainTextPixels(s, background), MainTextPixels(s, white));
}

}  // namespace
}  // namespace guitest
