// ctest-labels: gui acceptance
// ctest-links: X11
// Window geometry, stored window sizes and text measuring at a backing scale of 1.
#include "geometrycases.h"

namespace {

using platform::ui::Rect;

// Two screens as in a laptop with an external monitor: the primary at scale 2, a second screen to
// its right at scale 1 (tops aligned), and a third below the primary.
const std::vector<LScreenInfo> kScreens = {
    {Rect{0, 0, 1440, 900}, Rect{0, 25, 1440, 875}, 2},
    {Rect{1440, 0, 1920, 1080}, Rect{1440, 0, 1920, 1080}, 1},
    {Rect{0, 900, 1440, 900}, Rect{0, 900, 1440, 900}, 1},
};

TEST(ScreenConversion, GlobalPixelsOfScreensBesideAndBelowThePrimary) {
    struct Case {
        const char* name;
        Rect points;
        Rect pixels;
        int screen;
    };
    const Case cases[] = {
        {"primary", Rect{100, 50, 200, 100}, Rect{200, 100, 400, 200}, 0},
        {"right screen", Rect{1540, 100, 200, 100}, Rect{2980, 100, 200, 100}, 1},
        {"screen below", Rect{100, 1000, 200, 100}, Rect{100, 1900, 200, 100}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect px = LConvertScreenRectPointsToPixels(c.points, -1, kScreens);
        EXPECT_EQ(px, c.pixels);
        int screen = -1;
        Rect back = LConvertScreenRectPixelsToPoints(c.pixels, &screen, kScreens);
        EXPECT_EQ(back, c.points);
        EXPECT_EQ(screen, c.screen);
    }
}

TEST(ScreenConversion, AStraddlingRectangleGoesToTheScreenWithTheLargerPart) {
    // 100 pixels on the primary (50 points), 300 on the right screen.
    int screen = -1;
    Rect back = LConvertScreenRectPixelsToPoints(Rect{2780, 100, 400, 100}, &screen, kScreens);
    EXPECT_EQ(screen, 1);
    EXPECT_EQ(back.x, 1440 - 100);
    screen = -1;
    back = LConvertScreenRectPixelsToPoints(Rect{2480, 100, 420, 100}, &screen, kScreens);
    EXPECT_EQ(screen, 0);
    EXPECT_TRUE(LConvertScreenRectPointsToPixels(Rect{1, 1, 1, 1}, -1, {}) == Rect{});
}

}  // namespace
