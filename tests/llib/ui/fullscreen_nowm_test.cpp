// ctest-labels: gui acceptance
// ctest-links: X11
// Leaving full screen on a private X display without a window manager: the toolkit reports full
// screen for a window asked for it before it was shown, and nobody would answer the request to
// leave it; the window layer must still get out, and what waits for the way out must still happen.
#include "guitest.h"
#include "testdialog.h"

#include <platform/ui.h>

using namespace guitest;
using UiWindow = platform::ui::Window;

namespace {

class FullScreenWithoutWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

struct Transitions {
    std::vector<std::string> log;
    void Attach(UiWindow* w) {
        w->onFullScreenWillChange = [this](UiWindow&, bool full) { log.push_back(full ? "will in" : "will out"); };
        w->onFullScreenChanged = [this](UiWindow&, bool full) { log.push_back(full ? "did in" : "did out"); };
    }
};

// Entering a shown window begins nothing (nobody would end it); leaving a window that the toolkit
// put into full screen begins at once and ends with the toolkit's report, the window still shown
// where it was.
TEST_F(FullScreenWithoutWindowManagerTest, LeavingEndsAndEnteringAShownWindowNeverBegins) {
    UiWindow* shown = UiWindow::Create({100, 100, 300, 200}, platform::ui::kStyleTitled, false);
    Transitions shownLog;
    shownLog.Attach(shown);
    shown->Show();
    Settle();
    shown->SetFullScreen(true);
    Settle(200);
    EXPECT_TRUE(shownLog.log.empty());
    EXPECT_FALSE(shown->IsFullScreenChangePending());
    shown->Close();
    shown->Release();

    UiWindow* w = UiWindow::Create({150, 120, 320, 240}, platform::ui::kStyleTitled, false);
    Transitions t;
    t.Attach(w);
    w->SetFullScreen(true);
    w->Show();
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen(); }));
    EXPECT_EQ(t.log, (std::vector<std::string>{"will in", "did in"}));
    w->SetFullScreen(false);
    EXPECT_EQ(t.log.back(), "will out");
    ASSERT_TRUE(PumpUntil([&] { return !w->IsFullScreen(); }));
    EXPECT_EQ(t.log, (std::vector<std::string>{"will in", "did in", "will out", "did out"}));
    Settle();
    EXPECT_TRUE(w->IsVisible());
    EXPECT_EQ(w->ContentFrame(), (platform::ui::Rect{150, 120, 320, 240}));
    w->Close();
    w->Release();
}

void ShowInFullScreen(TestDialog& d) {
    d.pCocoaWindow->SetFullScreen(true);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    ASSERT_TRUE(PumpUntil([&] { return d.pWindowManager->isWindowInFullScreen(); }));
    Settle();
}

// The close box and a hide still happen, after the way out.
TEST_F(FullScreenWithoutWindowManagerTest, CloseBoxAndHideHappenAfterTheWayOut) {
    {
        TestDialog d;
        ShowInFullScreen(d);
        UiWindow* w = d.pCocoaWindow;
        w->Retain();
        CloseBox(w->NativeId());
        ASSERT_TRUE(PumpUntil([&] { return d.hWnd == nullptr; }));
        EXPECT_TRUE(w->IsClosed());
        EXPECT_FALSE(w->IsFullScreen());
        w->Release();
    }
    {
        TestDialog d;
        ShowInFullScreen(d);
        d.ShowWindow(false);
        EXPECT_TRUE(d.pWindowManager->isWindowTogglingFullScreen());
        ASSERT_TRUE(PumpUntil([&] { return !d.pCocoaWindow->IsVisible(); }));
        Settle();
        EXPECT_FALSE(d.pCocoaWindow->IsVisible());
        EXPECT_FALSE(d.pCocoaWindow->IsFullScreen());
    }
}

}  // namespace
