// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// Command links on a private X display: the layout quantities and preferred size from the
// dialog units, measured texts (a long note wraps at the note limit), ampersands, the click that
// posts the id (and the press dragged out that posts nothing), the face while hovered, and the
// main text in the light theme (commandlink_dark_test has the dark theme's).
#include <llib/ui/theme/ldarktheme.h>

#include "commandlinktest.h"

namespace guitest {
namespace {

// The run is in the light theme, whatever the split test would draw.
const bool kLightDecided = (LDarkThemeDecideGlobal(false), true);

TEST(CommandLinkLayout, QuantitiesAndPreferredSizeFollowTheDialogUnits) {
    const LCommandLinkButton::Metrics m = LCommandLinkButton::MetricsFor(8, 17);
    EXPECT_EQ(m.pad, 2);
    EXPECT_EQ(m.indent, 10);
    EXPECT_EQ(m.bullet, 10);
    EXPECT_EQ(m.gap, 10);
    EXPECT_EQ(m.noteIndent, 12);
    EXPECT_EQ(m.noteLimit, 496);
    struct Case {
        int mainW, mainH, noteW, noteH, width, height;
    };
    for (const Case& c : std::vector<Case>{
             {120, 20, 300, 16, 356, 70},   // the note is wider: its width and indent
             {400, 20, 100, 16, 444, 70},   // the main text is wider
             {120, 20, 900, 48, 540, 102},  // a long note wraps at the limit
             {0, 0, 0, 0, 56, 34}}) {
        int w = 0, h = 0;
        LCommandLinkButton::PreferredSize(m, c.mainW, c.mainH, c.noteW, c.noteH, w, h);
        EXPECT_EQ(w, c.width) << c.mainW << " " << c.noteW;
        EXPECT_EQ(h, c.height) << c.mainW << " " << c.noteW;
    }
}

TEST_F(CommandLinkTest, TextsLoseTheirAmpersandsAndMeasureByTheirFonts) {
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(LCommandLinkButton::Of(d.GetControlHandle(kIdLink)), link);
    EXPECT_EQ(link->mainText, "Record a voice");
    EXPECT_EQ(link->noteText, "Speak & hear it back");
    const LCommandLinkButton::Metrics m = LCommandLinkButton::MetricsFor(d.fCharWidthPixels, d.fCharHeightPixels);
    int w = 0, h = 0;
    LCommandLinkButton::MeasureCommandLinkButtonSizePixels(d, kIdLink, w, h);
    // The main text in a font 1.25 times the control font is wider than the 0.85 note.
    const double size = d.GetControlHandle(kIdLink)->GetFont().size;
    const double big = platform::draw::TextWidth(platform::draw::Font{"", size * 1.25}, "Record a voice");
    const double small = platform::draw::TextWidth(platform::draw::Font{"", size * 0.85}, "Speak & hear it back");
    const int widest = std::max<int>(std::ceil(big), std::min<int>(std::ceil(small) + m.noteIndent, m.noteLimit));
    EXPECT_NEAR(w, (m.pad + m.bullet + m.indent) * 2 + widest, 1);
    EXPECT_GT(h, 2 * m.pad + 3 * m.gap);

    int lw = 0, lh = 0;
    longLink->MeasureCommandLinkButtonSizePixels(lw, lh);
    EXPECT_EQ(lw, (m.pad + m.bullet + m.indent) * 2 + m.noteLimit) << "the note wraps at the limit";
    EXPECT_GT(lh, h + 20) << "its lines make it higher";

    int bw = 1, bh = 1;
    LCommandLinkButton::MeasureCommandLinkButtonSizePixels(d, kIdAction, bw, bh);
    EXPECT_EQ(bw, 0);
    EXPECT_EQ(bh, 0) << "a plain button is no command link";
}

TEST_F(CommandLinkTest, AClickPostsTheIdAndAPressDraggedOutPostsNothing) {
    const std::string cx = std::to_string(static_cast<int>(at.x) + 100), cy = std::to_string(static_cast<int>(at.y) + 35);
    qtest::Run({"xdotool", "mousemove", "--sync", cx, cy});
    ASSERT_TRUE(PumpUntil([&] { return link->bHot; })) << "the pointer over the link makes it hot";
    const auto posted = [&] {
        for (auto [id, notify] : d.commands)
            if (id == kIdLink) return true;
        return false;
    };
    qtest::Run({"xdotool", "click", "1"});
    ASSERT_TRUE(PumpUntil(posted)) << "the click posts the id";
    EXPECT_FALSE(link->bPressed);

    d.commands.clear();
    // Past the double-click time, so that the press is a press of its own.
    qtest::Run({"xdotool", "sleep", "0.6", "mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return link->bPressed; }));
    qtest::Run({"xdotool", "mousemove", "--sync", cx, std::to_string(static_cast<int>(at.y) + 150)});
    qtest::Run({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return !link->bPressed && !link->bHot; })) << "leaving clears both flags";
    // A command posted at the release would be delivered by the next turns of the loop.
    platform::runloop::DispatchPending();
    platform::runloop::DispatchPending();
    EXPECT_FALSE(posted()) << "no command for a press dragged out";
}

TEST_F(CommandLinkTest, TheFaceIsLightWhileHovered) {
    const int fx = static_cast<int>(at.x) + 3, fy = static_cast<int>(at.y) + 3;
    const auto grey = [&](const Shot& s, int g) {
        int r = 0, gg = 0, b = 0;
        s.Pixel(fx, fy, r, gg, b);
        return r == g && gg == g && b == g;
    };
    qtest::Run({"xdotool", "mousemove", "--sync", "5", "5"});
    Shot cold = ScreenshotWhen("commandlink-cold", [&](const Shot& s) { return s.ok() && !grey(s, 225); });
    EXPECT_FALSE(grey(cold, 225));
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(at.x) + 100),
                std::to_string(static_cast<int>(at.y) + 35)});
    Shot hot = ScreenshotWhen("commandlink-hot", [&](const Shot& s) { return grey(s, 225); });
    EXPECT_TRUE(grey(hot, 225)) << "grey 225 inside the pad while hot";
}

// The main text shows in the control text colour right of the bullet, and the note under it.
TEST_F(CommandLinkTest, TheMainTextShowsInTheLightTheme) {
    ASSERT_TRUE(kLightDecided);
    ASSERT_FALSE(LDarkThemeIsEnabledGlobal());
    qtest::Run({"xdotool", "mousemove", "--sync", "5", "5"});
    const auto dark = [](int r, int g, int b) { return r < 96 && g < 96 && b < 96; };
    Shot s = ScreenshotWhen("commandlink-text-light", [&](const Shot& shot) { return MainTextPixels(shot, dark) > 40; });
    EXPECT_GT(MainTextPixels(s, dark), 40) << "the main text's dark pixels, in " << s.path;
    // The area is the main text's own: the window's light background shows around the letters.
    const auto light = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    EXPECT_GT(MainTextPixels(s, light), MainTextPixels(s, dark));
}

// Return, Space or the keypad's Enter on the focused link post its id, as a click does, and a
// dotted ring inside its frame shows the focus.
TEST_F(CommandLinkTest, TheFocusedLinkTakesReturnAndSpaceAndShowsADottedRing) {
    qtest::Run({"xdotool", "mousemove", "--sync", "5", "5"});
    const LCommandLinkButton::Metrics m = LCommandLinkButton::MetricsFor(d.fCharWidthPixels, d.fCharHeightPixels);
    const int ringY = static_cast<int>(at.y) + m.pad + 2;
    // Dark pixels along the ring's top line, which is empty background while the link has no focus.
    const auto dots = [&](const Shot& s) {
        int count = 0;
        for (int x = static_cast<int>(at.x) + 20; x < static_cast<int>(at.x) + 220; ++x) {
            int r = 0, g = 0, b = 0;
            s.Pixel(x, ringY, r, g, b);
            if (r < 96 && g < 96 && b < 96) ++count;
        }
        return count;
    };
    Shot before = ScreenshotWhen("commandlink-unfocused", [&](const Shot& s) { return dots(s) == 0; });
    EXPECT_EQ(dots(before), 0);
    d.SetFocus(kIdLink);
    ASSERT_TRUE(WaitForFocus(d.pCocoaWindow->NativeId()));
    ASSERT_TRUE(PumpUntil([&] { return d.GetControlHandle(kIdLink)->HasFocus(); }));
    Shot focused = ScreenshotWhen("commandlink-focused", [&](const Shot& s) { return dots(s) > 60; });
    EXPECT_GT(dots(focused), 60) << "a dotted line: every other pixel of 200";
    EXPECT_LT(dots(focused), 140);

    const auto posted = [&] {
        int n = 0;
        for (auto [id, notify] : d.commands) n += id == kIdLink;
        return n;
    };
    for (const char* key : {"Return", "space", "KP_Enter"}) {
        const int was = posted();
        PressKey(key);
        EXPECT_TRUE(PumpUntil([&] { return posted() == was + 1; })) << key << " posts the id";
    }
}

// The default link's frame is dark and two pixels thick while the mouse is elsewhere; another
// link's is one light grey pixel.
TEST_F(CommandLinkTest, TheDefaultLinkHasADarkDoubleFrame) {
    qtest::Run({"xdotool", "mousemove", "--sync", "5", "5"});
    const int fx = static_cast<int>(at.x) + 200, fy = static_cast<int>(at.y);
    const auto frame = [&](const Shot& s, int& outer, int& inner) {
        int r = 0, g = 0, b = 0;
        s.Pixel(fx, fy, r, g, b);
        outer = r;
        s.Pixel(fx, fy + 1, r, g, b);
        inner = r;
    };
    int outer = 0, inner = 0;
    Shot plain = ScreenshotWhen("commandlink-plain", [&](const Shot& s) {
        frame(s, outer, inner);
        return s.ok() && outer == 170;
    });
    frame(plain, outer, inner);
    EXPECT_EQ(outer, 170) << "light grey frame";
    EXPECT_NE(inner, 85);
    link->SetDefault(true);
    Shot marked = ScreenshotWhen("commandlink-default", [&](const Shot& s) {
        frame(s, outer, inner);
        return outer == 85 && inner == 85;
    });
    frame(marked, outer, inner);
    EXPECT_EQ(outer, 85) << "the frame colour";
    EXPECT_EQ(inner, 85) << "a second ring inside";
}

}  // namespace
}  // namespace guitest
