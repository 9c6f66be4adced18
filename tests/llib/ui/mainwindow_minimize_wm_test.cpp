// ctest-labels: gui acceptance
// ctest-links: X11
// Minimising from the main window's Window menu under a real window manager (openbox on the
// private display): its key equivalent (Command-M, Ctrl+M here) minimises the window, which the
// window manager then marks iconic (xprop reads WM_STATE), and Maximize brings it back.
#include "guitest.h"
#include "testdialog.h"
#include "testmainwindow.h"
#include "wmtest.h"

#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/frame/lmainwindow.h>

using namespace guitest;

namespace {

auto* const gWindowManager = AddOpenbox();

// What the window manager says of the window's state: "Iconic", "Normal" or "" when unknown.
std::string WmState(unsigned long xid) {
    const qtest::RunResult r = qtest::Run({"xprop", "-id", std::to_string(xid), "WM_STATE"});
    for (const char* state : {"Iconic", "Normal"})
        if (r.out.find(std::string("window state: ") + state) != std::string::npos) return state;
    return "";
}

class MinimizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qtest::HaveProgram("openbox")) GTEST_SKIP() << "openbox is not installed";
        if (!qtest::HaveProgram("xprop")) GTEST_SKIP() << "xprop is not installed";
        ASSERT_TRUE(gWindowManager->ready()) << "openbox is not managing the display: " << gWindowManager->why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        previousOpener = gLMainWindowOpenPageHook;
        gLMainWindowOpenPageHook = [](const char*) {};
    }
    void TearDown() override { gLMainWindowOpenPageHook = previousOpener; }
    void (*previousOpener)(const char*) = nullptr;
    qtest::ScopedHome home;
};

TEST_F(MinimizeTest, TheWindowMenusMinimizeIconifiesTheWindowAndMaximizeBringsItBack) {
    TestMainWindow w;
    const char* argv[] = {"quelor", nullptr};
    ASSERT_TRUE(w.InitApplication(1, argv));
    w.MainWindowInitCommon();
    ASSERT_TRUE(PumpUntil([&] { return w.readyCount > 0 && w.pCocoaWindow->NativeId() != 0; }));
    // The menu bar gets its Window menu with the first table.
    const LMenuItem table[] = {{-1, "File", 0}, {101, "Open", 0}, {-1, nullptr, 0}};
    w.SetMenu(table, std::size(table), nullptr, 0);
    const unsigned long xid = w.pCocoaWindow->NativeId();
    ASSERT_TRUE(PumpPolling([&] { return WmState(xid) == "Normal"; }));
    qtest::Run({"xdotool", "windowactivate", "--sync", std::to_string(xid)});
    ASSERT_TRUE(WaitForFocus(xid));

    PressKey("ctrl+m");
    EXPECT_TRUE(PumpPolling([&] { return WmState(xid) == "Iconic"; })) << "the window manager never iconified it";
    EXPECT_TRUE(PumpUntil([&] { return w.pCocoaWindow->IsMiniaturized(); }));
    EXPECT_TRUE(w.Has(kCmdMinimize));

    w.Command(kCmdMaximize, 0);
    EXPECT_TRUE(PumpPolling([&] { return WmState(xid) == "Normal"; }));
    EXPECT_TRUE(PumpUntil([&] { return !w.pCocoaWindow->IsMiniaturized(); }));

    // Minimize All takes every window of the program that can be minimised.
    w.Command(kCmdMinimizeAll, 0);
    EXPECT_TRUE(PumpPolling([&] { return WmState(xid) == "Iconic"; }));
}

}  // namespace
