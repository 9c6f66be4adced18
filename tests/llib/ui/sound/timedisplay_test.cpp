// ctest-labels: gui
// The LCD time display painted into off-screen pictures: the panel's gradient and frame, the time
// centred on it (its ink box in the middle), a total after it only when there is one, and a text
// wider than the panel starting left of it.
#include <llib/ui/sound/llcddisplay.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::draw::Surface;

struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// The box of the dark pixels (the text on the light panel).
Ink InkOf(const Surface& s, int w, int h) {
    Ink ink;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (((s.Pixel(x, y) >> 8) & 0xff) < 100) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

struct Painted {
    Painted(int w, int h, const char* text, const char* total = "") : surface(w, h) {
        display.width = w;
        display.height = h;
        std::snprintf(display.text, sizeof display.text, "%s", text);
        std::snprintf(display.secondText, sizeof display.secondText, "%s", total);
        LPaintContext ctx(surface.Cairo());
        display.Prepaint(ctx);
    }
    LSndTimeDisplay display;
    Surface surface;
};

int Green(const Surface& s, int x, int y) { return (s.Pixel(x, y) >> 8) & 0xff; }

TEST(TimeDisplay, PanelIsAFramedGradientWithTheTimeCentred) {
    Painted p(300, 60, "0:01:02.50");
    EXPECT_EQ(Green(p.surface, 0, 30), 150) << "the frame";
    EXPECT_EQ(Green(p.surface, 150, 0), 150);
    EXPECT_GE(Green(p.surface, 5, 1), 250) << "white at the top";
    EXPECT_LE(Green(p.surface, 5, 58), 215) << "grey 210 at the bottom";
    EXPECT_GE(Green(p.surface, 5, 58), 205);
    const Ink ink = InkOf(p.surface, 300, 60);
    ASSERT_GE(ink.right, 0) << "the text is drawn";
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 150, 6) << "centred across";
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 6) << "and down";
}

TEST(TimeDisplay, TotalFollowsTheTimeOnlyWhenSet) {
    Painted alone(400, 40, "0:00:01.00"), both(400, 40, "0:00:01.00", "0:00:09.00");
    const Ink a = InkOf(alone.surface, 400, 40), b = InkOf(both.surface, 400, 40);
    EXPECT_EQ(a.left, b.left) << "the time stays where it is";
    EXPECT_GT(b.right, a.right + 40) << "\" / 0:00:09.00\" after it";
}

TEST(TimeDisplay, NarrowPanelPutsTheTextLeftOfIt) {
    LSndTimeDisplay display;
    display.width = 20;
    display.height = 30;
    int x = 0, y = 0;
    display.TextOrigin(100, 18, x, y);
    EXPECT_EQ(x, -40);
    EXPECT_EQ(y, 6);
    EXPECT_STREQ(display.text, "0:00:00.000") << "the text of a fresh display";
}

}  // namespace
