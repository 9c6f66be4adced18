// What the tabbed toolbar's window tests share: a test window with the toolbar (control 2100) laid
// out across it 200 pixels from the top, driven by xdotool and read back from screenshots.
// Define QTEST_GDK_SCALE before including this header to run at that backing scale.
#pragma once

#include "guitest.h"
#include "tabbedtoolbartest.h"
#include "testdialog.h"

#include <llib/ui/theme/ldarktheme.h>
#include <platform/uicontrols.h>

#include <chrono>

namespace guitest {

#ifdef QTEST_GDK_SCALE
inline constexpr int kTbScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kTbScale = 1;
#endif

enum : int { kIdToolbar = 2100 };

inline void XdoTb(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qtest::Run(args);
}

class TabbedToolBarWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LDarkThemeDecideGlobal(false); }
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [this](TestDialog& self) {
            toolbar.TabbedToolBarInit(self, tbtest::kTabs, keys, 1, kIdToolbar);
            toolbar.HandleToolBarItemDropdown(self, tbtest::kCmSave, tbtest::kCmSaveMenu);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(40, 60, 600 * kTbScale, 420 * kTbScale, false);
        Layout();
        p = toolbar.Private();
        ASSERT_TRUE(PumpUntil([&] { return p->helpX > 0 && p->paintedWidth == 600 * kTbScale; }))
            << "the toolbar was never painted";
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdToolbar).x == 40; })) << "the window did not reach its place";
        at = d.ScreenRect(kIdToolbar);
        d.commands.clear();
    }
    void Layout() {
        int y = 200 * kTbScale, w = 600 * kTbScale, third = 0;
        toolbar.TabbedToolBarLayout(y, w, third);
        EXPECT_EQ(y, 200 * kTbScale + toolbar.Private()->ControlHeight());
    }
    bool Got(int command) const {
        for (auto& [id, notify] : d.commands)
            if (id == command) return true;
        return false;
    }
    // An item's middle on the screen.
    int ScreenX(const LToolBarItemInternal& item) const { return static_cast<int>(at.x) + item.x + item.width / 2; }
    int RowY() const { return static_cast<int>(at.y) + p->ButtonRowTop() + p->buttonRowHeight / 2; }
    LToolBarItemInternal& ItemOf(int command) {
        for (auto& item : p->tabs[static_cast<std::size_t>(p->currentTab)].items)
            if (item.command == command) return item;
        return p->tabs[static_cast<std::size_t>(p->currentTab)].items.back();
    }
    // Moves the pointer onto the toolbar and waits until the toolbar's view sees it there.
    void MoveTo(int x, int y) {
        XdoTb({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        View* view = d.GetControlHandle(kIdToolbar);
        EXPECT_TRUE(view && PumpUntil([&] { return view->IsPointerInside(); }));
    }

    const LKeyToCommandMap keys[1] = {{LKey(LKey::kCommand | 'O'), tbtest::kCmOpen}};
    TestDialog d{600 * kTbScale, 420 * kTbScale};
    LTabbedToolBar toolbar;
    LTabbedToolBarPrivate* p = nullptr;
    Rect at;  // the toolbar on the screen, pixels
};

}  // namespace guitest
