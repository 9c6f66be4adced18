// ctest-labels: gui acceptance
// ctest-links: X11
// The tabbed toolbar in a window on a private X display: painted where the layout put it, clicks
// by xdotool posting their commands and selecting tabs, a split button's arrow posting its
// drop-down command while the button is still held and its look ending 0.3 seconds later, the
// buttons' tips, and a bubble tip pointing at a button.
#include "tabbedtoolbarwindow.h"

#include <memory>

using namespace guitest;
using namespace tbtest;

namespace {

// A menu being shown, closed again once it is on the screen (or after 15 seconds); held until then.
struct MenuSeen {
    platform::ui::Menu* menu = nullptr;
    platform::ui::Rect frame;
    bool closed = false;
    int polls = 0;
};

void CloseWhenShown(std::shared_ptr<MenuSeen> s) {
    platform::runloop::AddTimer(40, [s] {
        if (s->menu->IsShowing() && s->menu->ShownFrame().w > 0) {
            s->frame = s->menu->ShownFrame();
            s->closed = true;
            s->menu->Cancel();
            s->menu->Release();
            return;
        }
        if (++s->polls < 15000 / 40) {
            CloseWhenShown(s);
            return;
        }
        if (s->menu->IsShowing()) s->menu->Cancel();
        s->menu->Release();
    });
}

bool Is(const Shot& s, int x, int y, int r0, int g0, int b0) {
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    return r == r0 && g == g0 && b == b0;
}

TEST_F(TabbedToolBarWindowTest, LaidOutAcrossTheWindowAndPainted) {
    EXPECT_EQ(at.w, 600 * kTbScale);
    EXPECT_EQ(at.h, p->ControlHeight());
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    const int bottom = y + p->ControlHeight() - 1;
    Shot shot = ScreenshotWhen("tabbedtoolbar-window-" + std::to_string(kTbScale), [&](const Shot& s) {
        return Is(s, x + 2, y + 1, 211, 213, 215) && Is(s, x + 500 * kTbScale, bottom, 0, 0, 0);
    });
    ASSERT_TRUE(shot.ok());
    EXPECT_TRUE(Is(shot, x + 2, y + 1, 211, 213, 215)) << "the tab row";
    EXPECT_TRUE(Is(shot, x + 2, y + p->tabRowHeight - 1, 114, 122, 125)) << "its line";
    EXPECT_TRUE(Is(shot, x + 500 * kTbScale, bottom, 0, 0, 0)) << "the button row's bottom line";
    const auto& open = ItemOf(kCmOpen);
    const auto& sep = p->tabs[1].items[1];
    EXPECT_TRUE(Is(shot, x + sep.x + sep.width / 2, y + p->tabRowHeight + 30 * kTbScale, 114, 122, 125))
        << "the separator after Open (" << open.width << " wide)";
}

TEST_F(TabbedToolBarWindowTest, ClicksPostCommandsAndSelectTabs) {
    MoveTo(ScreenX(ItemOf(kCmOpen)), RowY());
    XdoTb({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return Got(kCmOpen); })) << "a click posts the button's command";
    // A toggle.
    MoveTo(ScreenX(ItemOf(kCmMute)), RowY());
    XdoTb({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return Got(kCmMute); }));
    EXPECT_TRUE(toolbar.IsToolBarItemChecked(kCmMute));
    // The second tab.
    const auto& tools = p->tabs[2];
    MoveTo(static_cast<int>(at.x) + tools.x + tools.width / 2, static_cast<int>(at.y) + p->tabRowHeight / 2);
    XdoTb({"click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return Got(kTabTools); })) << "the tab's id reaches the window";
    EXPECT_EQ(toolbar.GetTabToolBarCurSel(), 2);
}

TEST_F(TabbedToolBarWindowTest, ASplitArrowPostsAtOnceAndItsLookEndsAfterAThirdOfASecond) {
    const auto& save = ItemOf(kCmSave);
    const int arrowX = static_cast<int>(at.x) + save.x + save.width / 2 + 19 + 3;
    MoveTo(arrowX, RowY());
    const auto start = std::chrono::steady_clock::now();
    XdoTb({"mousedown", "1"});
    // The button is still held: the drop-down command comes with the press.
    EXPECT_TRUE(PumpUntil([&] { return Got(kCmSaveMenu); }));
    EXPECT_FALSE(Got(kCmSave));
    // The look lasts until the timer; a timer never fires early.
    EXPECT_TRUE(PumpUntil([&] { return !save.arrowPressed; }));
    const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(held, 0.3);
    XdoTb({"mouseup", "1"});
    Settle(100);
    EXPECT_FALSE(Got(kCmSave)) << "a release on the arrow posts nothing";
}

TEST_F(TabbedToolBarWindowTest, TheChevronMenuListsExactlyTheButtonsCutOff) {
    // A narrow toolbar: the chevron comes, and its menu shows at the control's bottom-right.
    int y = 200 * kTbScale, w = 260 * kTbScale, third = 0;
    toolbar.TabbedToolBarLayout(y, w, third);
    const LToolBarItemInternal& chevron = p->tabs[1].items.back();
    ASSERT_TRUE(PumpUntil([&] { return p->helpX == p->TabAreaEnd(w) + p->MapX(0.5f) && chevron.shown; }))
        << "never painted narrow";
    std::vector<std::string> cutOff;
    for (const auto& item : p->tabs[1].items)
        if (!item.shown && !item.hidden && !item.IsSeparatorOrSpace() && !item.chevron)
            cutOff.push_back(item.Is(LToolBar::kMaskSplit) ? item.caption + "..." : item.caption);
    ASSERT_FALSE(cutOff.empty());
    std::vector<std::string> listed;
    auto seen = std::make_shared<MenuSeen>();
    p->chevronMenuWillShow = [&](LCocoaMenu& menu) {
        for (int i = 0; i < menu.menu->ItemCount(); ++i)
            if (!menu.menu->ItemAt(i)->IsSeparator()) listed.push_back(menu.menu->ItemAt(i)->Title());
        seen->menu = menu.menu;
        seen->menu->Retain();
        CloseWhenShown(seen);
    };
    MoveTo(static_cast<int>(at.x) + chevron.x + chevron.width / 2, RowY());
    XdoTb({"click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return seen->closed; })) << "the chevron menu never showed";
    p->chevronMenuWillShow = nullptr;
    EXPECT_EQ(listed, cutOff);
    // Its right edge at the control's right edge (desktop points).
    EXPECT_NEAR(seen->frame.x + seen->frame.w, (at.x + w) / kTbScale, 2);
}

TEST_F(TabbedToolBarWindowTest, ButtonsCarryTheirTips) {
    View* view = d.GetControlHandle(kIdToolbar);
    ASSERT_NE(view, nullptr);
    MoveTo(ScreenX(ItemOf(kCmMute)), RowY());
    EXPECT_EQ(Soon([&] { return platform::ui::Tooltip(view); }, std::string("Mute the output")), "Mute the output");
    MoveTo(ScreenX(ItemOf(kCmOpen)), RowY() + 1);
    const std::string open = "Open a voice (" + LKeyGetDescription(keys[0].key) + ")";
    EXPECT_EQ(Soon([&] { return platform::ui::Tooltip(view); }, open), open) << "with the button's shortcut";
}

TEST_F(TabbedToolBarWindowTest, ABubbleTipPointsAtTheButton) {
    toolbar.TabbedToolBarBubbleTipRun(kCmMute, "Mute is not available now", nullptr);
    ASSERT_TRUE(d.bubbleTip.tooltip);
    EXPECT_TRUE(PumpUntil([&] { return d.bubbleTip.tooltip->IsShown(); }));
    EXPECT_EQ(d.bubbleTip.tooltip->Text(), "Mute is not available now");
}

}  // namespace
