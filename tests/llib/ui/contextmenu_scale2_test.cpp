// ctest-labels: gui acceptance
// ctest-links: X11
// Context menus at a backing scale of 2: client points are pixels, the menu's place and the screen
// margin are points.
#define QTEST_GDK_SCALE "2"
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/menus/lmenu.h>

using namespace guitest;

namespace {

// Closes the menu with Esc once it is on the screen, after noting where it is (points).
void EscapeWhenShown(platform::ui::Menu* menu, Rect& shown) {
    platform::runloop::AddTimer(150, [menu, &shown] {
        if (!menu->IsShowing()) return;
        shown = menu->ShownFrame();
        PressKey("Escape");
    });
}

TEST(ContextMenuScale2, ClientPixelsAndTheScreenMarginInPoints) {
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    TestDialog d(960, 520);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    ASSERT_EQ(d.GetBackingScaleFactor(), 2);
    d.MoveWindowPixels(100, 80, 960, 520, false);
    Settle(300);
    LCocoaMenu menu;
    menu.Create(&d, "");
    menu.AppendMenuItem(501, "Open");
    menu.AppendMenuItem(502, "Rename");
    const Rect size = menu.menu->Size();

    Rect shown;
    EscapeWhenShown(menu.menu, shown);
    d.DisplayPopupMenuAtPointLeftAlign(menu, LPoint(80, 100));
    const Rect content = d.pCocoaWindow->ContentFrame();
    EXPECT_EQ(shown.x, content.x + 40);
    EXPECT_EQ(shown.y, content.y + 50);

    // The screen is 640 × 512 points.
    qtest::Run({"xdotool", "mousemove", "--sync", "1278", "1022"});
    Settle(100);
    EscapeWhenShown(menu.menu, shown);
    d.DisplayPopupMenu(menu, false);
    EXPECT_EQ(shown.x, kScreenWidth / 2 - 10 - size.w);
    EXPECT_EQ(shown.y, kScreenHeight / 2 - 10 - size.h);
}

}  // namespace
