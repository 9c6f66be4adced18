// ctest-labels: gui acceptance
// ctest-links: X11
// Zooming a window under a real window manager (openbox on the private display): a window restored
// as maximised is zoomed only when its resizable-layout handler agrees, and the handler is asked
// with the frame that zooming gives.
#include "guitest.h"
#include "testdialog.h"
#include "wmtest.h"

#include <llib/ui/layout/lresizable.h>
#include <llib/data/lsettings.h>

using namespace guitest;

namespace {

auto* const gWindowManager = AddOpenbox();

class ZoomHandler : public LResizable {
public:
    explicit ZoomHandler(bool allow) : allow(allow) {}
    bool LayoutControls(int, int) override { return true; }
    bool EvWindowShouldZoom(platform::ui::Window*, const platform::ui::Rect& frame) override {
        ++asked;
        askedFrame = frame;
        return allow;
    }
    bool allow;
    int asked = 0;
    platform::ui::Rect askedFrame;
};

class WindowZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qtest::HaveProgram("openbox")) GTEST_SKIP() << "openbox is not installed";
        ASSERT_TRUE(gWindowManager->ready()) << "openbox is not managing the display: " << gWindowManager->why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
    qtest::ScopedHome home;
};

TEST_F(WindowZoomTest, TheResizableHandlerDecidesWhetherARestoredWindowIsZoomed) {
    LUserSettingSetString("Zoom", "Maximized", "1");
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        TestDialog d(300, 200, platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable);
        ZoomHandler handler(allow);
        d.ResizableHandlerSet(&handler);
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        ASSERT_TRUE(PumpUntil([&] { return d.pCocoaWindow->NativeId() != 0; }));
        Settle(300);
        d.WindowSizeSettingsRestore("Zoom", 300, 200, 50, 50, false);
        EXPECT_EQ(handler.asked, 1);
        const platform::ui::Screen screen = platform::ui::Screens().front();
        EXPECT_EQ(handler.askedFrame, screen.visible);
        if (allow) {
            EXPECT_TRUE(PumpUntil([&] { return d.pCocoaWindow->IsZoomed(); }));
        } else {
            Settle(500);
            EXPECT_FALSE(d.pCocoaWindow->IsZoomed());
        }
        d.ResizableHandlerSet(nullptr);
    }
}

}  // namespace
