// ctest-labels: gui acceptance
// ctest-links: X11
// A dark window under a real window manager (openbox on the private display): the window draws
// its own title bar and the window manager adds none, the geometry holds, and full screen takes the
// bar away and gives it back. The dark theme is on for this whole program.
#include "darkthemetest.h"
#include "wmtest.h"

#include <X11/Xatom.h>

#include <memory>

using namespace guitest;

namespace {

const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

auto* const gWindowManager = AddOpenbox();

class DarkThemeWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qtest::HaveProgram("openbox")) GTEST_SKIP() << "openbox is not installed";
        ASSERT_TRUE(kDarkDecided);
        ASSERT_TRUE(gWindowManager->ready()) << "openbox is not managing the display: " << gWindowManager->why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
};

// The frame the window manager puts around a window (_NET_FRAME_EXTENTS: left, right, top, bottom).
std::vector<long> FrameExtents(unsigned long xid) {
    qtest::RunResult r = qtest::Run({"xprop", "-id", std::to_string(xid), "_NET_FRAME_EXTENTS"});
    std::vector<long> out;
    const std::size_t eq = r.out.find(" = ");
    if (eq == std::string::npos) return out;
    const char* p = r.out.c_str() + eq + 3;
    char* end = nullptr;
    for (long v = std::strtol(p, &end, 10); end != p; v = std::strtol(p, &end, 10)) {
        out.push_back(v);
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
    return out;
}

TEST_F(DarkThemeWindowManagerTest, TheWindowDrawsTheOnlyTitleBarAndItsGeometryHolds) {
    TestDialog d(480, 260, platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.SetCaption("Voices");
    platform::ui::Window* w = d.pCocoaWindow;
    ASSERT_TRUE(PumpUntil([&] { return FrameExtents(w->NativeId()).size() == 4; })) << "openbox did not manage the window";
    Settle();
    // No frame of the window manager's: the bar is the window's own.
    EXPECT_EQ(FrameExtents(w->NativeId()), (std::vector<long>{0, 0, 0, 0}));
    EXPECT_EQ(w->TitleBarHeight(), 22);
    EXPECT_EQ(LMacWindow::GetTitleBarHeightPixels(d.hWnd), 22);
    EXPECT_EQ(w->Frame().h, w->ContentFrame().h + 22);
    EXPECT_EQ(XGeometry(w->NativeId()), w->Frame());
    int cw, ch;
    d.GetClientSize(cw, ch);
    EXPECT_EQ(cw, 480);
    EXPECT_EQ(ch, 260);
    // The window manager has the title the caption view paints: window switchers and searches
    // by name find the window.
    EXPECT_EQ(XTitle(w->NativeId())["_NET_WM_NAME"], "Voices");
    EXPECT_EQ(XTitle(w->NativeId())["WM_NAME"], "Voices");
    EXPECT_NE(qtest::Run({"xdotool", "search", "--name", "^Voices$"}).out.find(std::to_string(w->NativeId())),
              std::string::npos);
    d.MoveWindowPixels(100, 80, 400, 300, false);
    ASSERT_TRUE(PumpUntil([&] { return XGeometry(w->NativeId()) == Rect{100, 80, 400, 300}; }));
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame() == Rect{100, 102, 400, 278}; }));
    EXPECT_EQ(d.pDarkCaptionView->Frame(), (Rect{65, 3, 400 - 130, 17}));
    Shot s = Screenshot("dark-window-openbox");
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(IsGrey(s, 100 + 45, 80 + 11, 75));

    // Full screen takes the bar away; leaving gives it back, with the caption over it.
    w->SetFullScreen(true);
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen() && w->ContentFrame().w == kScreenWidth; }));
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame().h == kScreenHeight; }));
    EXPECT_EQ(w->Frame(), w->ContentFrame());
    EXPECT_EQ(XGeometry(w->NativeId()), (Rect{0, 0, double(kScreenWidth), double(kScreenHeight)}));
    EXPECT_TRUE(d.pDarkCaptionView->IsHidden());
    w->SetFullScreen(false);
    ASSERT_TRUE(PumpUntil([&] { return !w->IsFullScreen() && w->ContentFrame() == Rect{100, 102, 400, 278}; }))
        << w->ContentFrame().x << "," << w->ContentFrame().y << " " << w->ContentFrame().w << "x"
        << w->ContentFrame().h;
    EXPECT_EQ(w->Frame().h, w->ContentFrame().h + 22);
    EXPECT_FALSE(d.pDarkCaptionView->IsHidden());
}

}  // namespace
