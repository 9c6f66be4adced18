// ctest-labels: gui acceptance
// ctest-links: X11
// The dark theme's own title bar at a backing scale of 2: the bar is 22 points, 44 pixels, in the
// library's pixel geometry and on the X server.
#define QTEST_GDK_SCALE "2"
#include "darkthemetest.h"

using namespace guitest;

namespace {

const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

class DarkThemeScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDarkDecided);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
};

TEST_F(DarkThemeScaleTest, TheOwnTitleBarCountsInPixelsAtTheBackingScale) {
    TestDialog d(480, 260);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.SetCaption("Voices");
    Settle();
    ASSERT_EQ(d.GetBackingScaleFactor(), 2);
    platform::ui::Window* w = d.pCocoaWindow;
    EXPECT_EQ(w->TitleBarHeight(), 22);
    EXPECT_EQ(LMacWindow::GetTitleBarHeightPixels(d.hWnd), 44);
    ExpectSizes(d, 480, 260, 480, 304);
    int cw, ch, ww, wh;
    // The caption keeps its place in points on the 240-point frame.
    EXPECT_EQ(d.pDarkCaptionView->Frame(), (Rect{65, 3, 240 - 130, 17}));
    // xwininfo reports the native window in device pixels.
    const Rect f = w->Frame();
    EXPECT_EQ(XGeometry(w->NativeId()), (Rect{f.x * 2, f.y * 2, f.w * 2, f.h * 2}));
    Shot s = Screenshot("dark-window-scale2");
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(IsGrey(s, static_cast<int>(f.x + 45) * 2, static_cast<int>(f.y + 11) * 2, 75));
    const Rect c = d.pDarkCaptionView->Frame();
    EXPECT_GE(Brightest(s, Rect{(f.x + c.x) * 2, (f.y + c.y) * 2, c.w * 2, c.h * 2}), 3 * 250);

    d.SizeDialogPixelsMac(400, 300, false);
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame().h == 150 && XGeometry(w->NativeId()).h == 344; }));
    d.GetClientSize(cw, ch);
    d.GetWindowSize(ww, wh);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
    EXPECT_EQ(wh, 344);
}

}  // namespace
