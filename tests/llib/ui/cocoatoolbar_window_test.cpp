// ctest-labels: gui acceptance
// ctest-links: X11
// The window toolbar in a window on a private X display: an item clicked with xdotool sends its
// command to the window, and a split drop-down's arrow part its drop-down command.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/menus/lcocoatoolbar.h>

using namespace guitest;

namespace {

const LToolBar::ToolBarItem kItems[] = {
    {0, 710, 0, "New", "New", "A new voice"},
    {3, 711, 0, "Save", "Save", "Save it"},
};

TEST(CocoaToolbarWindow, ClicksReachTheWindow) {
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    TestDialog d(480, 320);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.MoveWindowPixels(60, 60, 480, 320, false);
    LCocoaToolbarImpl toolbar(&d, "Test");
    toolbar.SetItems(kItems, 2);
    toolbar.CreateItems();
    toolbar.SetDropDownCommand(711, 712);
    ASSERT_NE(toolbar.strip, nullptr);
    // Below the test window's own controls.
    toolbar.strip->SetFrame(Rect{0, 200, 480, toolbar.Height()});
    ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdLabel).x == 60 + 16; })) << "the window did not reach its place";
    const LCocoaToolbarItemImpl* save = toolbar.ItemFor(711);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return save->buttonView->FrameInWindow().y == 200; }));
    d.commands.clear();
    const Rect newFrame = toolbar.ItemFor(710)->buttonView->FrameInWindow();
    const Rect saveFrame = save->buttonView->FrameInWindow();
    // Clicks once the button under the point sees the pointer.
    auto click = [&](const LCocoaToolbarItemImpl* item, double x, double y) {
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(static_cast<int>(60 + x)),
                    std::to_string(static_cast<int>(60 + y))});
        EXPECT_TRUE(PumpUntil([&] { return item->buttonView->IsPointerInside(); }));
        qtest::Run({"xdotool", "click", "1"});
    };
    auto got = [&](int command) {
        for (auto& [id, notify] : d.commands)
            if (id == command) return true;
        return false;
    };
    click(toolbar.ItemFor(710), newFrame.x + newFrame.w / 2, newFrame.y + 20);
    EXPECT_TRUE(PumpUntil([&] { return got(710); }));
    // The split button: left of its separator, then on its arrow part.
    const double c = save->dropDown->C();
    click(save, saveFrame.x + c + 10, saveFrame.y + 20);
    EXPECT_TRUE(PumpUntil([&] { return got(711); }));
    click(save, saveFrame.x + c + 42, saveFrame.y + 20);
    EXPECT_TRUE(PumpUntil([&] { return got(712); }));
}

}  // namespace
