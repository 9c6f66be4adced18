// ctest-labels: gui acceptance
// ctest-links: X11
// Full-screen transitions of a toolkit window on a private X display without a window manager.
#include "guitest.h"
#include "testdialog.h"

#include <platform/ui.h>

using namespace guitest;
using UiWindow = platform::ui::Window;

namespace {

class FullScreenTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

struct Recorder {
    std::vector<bool> changes;
    void Attach(UiWindow* w) {
        w->onFullScreenChanged = [this](UiWindow&, bool full) { changes.push_back(full); };
    }
};

// A request made before the window is shown is kept for the showing: the toolkit reports the
// state then, and the state, the style bit and the callback agree, each change reported once.
TEST_F(FullScreenTest, RequestBeforeShowingTakesEffectWhenShown) {
    UiWindow* w = UiWindow::Create({100, 100, 300, 200}, platform::ui::kStyleTitled | platform::ui::kStyleClosable, false);
    Recorder rec;
    rec.Attach(w);
    w->SetFullScreen(true);
    Settle(100);
    EXPECT_FALSE(w->IsFullScreen());  // nothing claimed before the toolkit says so
    EXPECT_EQ(w->Style() & platform::ui::kStyleFullScreen, 0ul);

    w->Show();
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen(); }));
    EXPECT_NE(w->Style() & platform::ui::kStyleFullScreen, 0ul);
    w->SetFullScreen(true);  // no change, no second report
    Settle(100);
    EXPECT_EQ(rec.changes, std::vector<bool>{true});

    // The style bit is the toolkit's state: storing a style does not switch full screen.
    w->SetStyle(w->Style());
    EXPECT_NE(w->Style() & platform::ui::kStyleFullScreen, 0ul);
    Screenshot("fullscreen-requested-before-show");
    w->Close();
    w->Release();
}

// A shown window asks the window manager; with none, nothing is reported and the window keeps its
// frame instead of claiming a state it does not have.
TEST_F(FullScreenTest, ShownWindowWithoutWindowManagerStaysAsItIs) {
    UiWindow* w = UiWindow::Create({100, 100, 300, 200}, platform::ui::kStyleTitled, false);
    Recorder rec;
    rec.Attach(w);
    w->Show();
    Settle();
    platform::ui::Rect before = w->ContentFrame();
    w->SetFullScreen(true);
    Settle(300);
    EXPECT_FALSE(w->IsFullScreen());
    EXPECT_TRUE(rec.changes.empty());
    EXPECT_EQ(w->ContentFrame(), before);
    Screenshot("fullscreen-without-wm");
    w->Close();
    w->Release();
}

// Closing a window in full screen: no report afterwards reaches a released owner.
TEST_F(FullScreenTest, ClosingAFullScreenWindowIsSafe) {
    UiWindow* w = UiWindow::Create({100, 100, 300, 200}, platform::ui::kStyleTitled, false);
    Recorder rec;
    rec.Attach(w);
    w->SetFullScreen(true);
    w->Show();
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen(); }));
    w->Close();
    w->SetFullScreen(false);  // a closed window ignores the request
    Settle(100);
    EXPECT_EQ(rec.changes, std::vector<bool>{true});
    w->Release();
}

}  // namespace
