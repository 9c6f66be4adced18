// ctest-labels: gui acceptance
// ctest-links: X11
// Context menus of windows on a private X display: a menu is opened at a point, chosen from with
// the pointer or the keys by xdotool while it is open, and the command that reaches the window is
// checked; where the menu lands on the screen is read back from the toolkit.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/menus/lmenu.h>
#include <llib/ui/menus/lcocoamenu.h>

#include <chrono>
#include <memory>

using namespace guitest;
using platform::ui::Menu;
using platform::ui::MenuItem;

namespace {

enum : int { kCmdOpen = 501, kCmdRename = 502, kCmdDelete = 503, kCmdSub = 504 };

void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qtest::Run(args);
}

// Runs `act` once the menu is on the screen, while it is open (the showing call is still waiting
// for it to close). A menu that is still open after 15 seconds is closed, so a test never hangs.
class WhenShown {
public:
    WhenShown(Menu* menu, std::function<void()> act) : state_(std::make_shared<State>()) {
        // Held while watched: a test may let its menu go before the watch's last look at it.
        menu->Retain();
        state_->menu = menu;
        state_->act = std::move(act);
        state_->start = std::chrono::steady_clock::now();
        Poll(state_);
    }
    bool Acted() const { return state_->acted; }

private:
    struct State {
        ~State() { menu->Release(); }
        Menu* menu;
        std::function<void()> act;
        std::chrono::steady_clock::time_point start;
        bool acted = false;
    };
    static void Poll(std::shared_ptr<State> s) {
        platform::runloop::AddTimer(40, [s] {
            if (s->menu->IsShowing() && s->menu->ShownFrame().w > 0) {
                if (!s->acted) {
                    s->acted = true;
                    s->act();
                    Poll(s);  // keeps watching, to close a menu the action left open
                    return;
                }
            }
            if (std::chrono::steady_clock::now() - s->start > std::chrono::seconds(15)) {
                if (s->menu->IsShowing()) s->menu->Cancel();
                return;
            }
            if (!s->acted || s->menu->IsShowing()) Poll(s);
        });
    }
    std::shared_ptr<State> state_;
};

// The centre of an item on the screen, as xdotool arguments.
std::vector<std::string> CentreOf(const Menu& menu, int index) {
    Rect r = menu.ShownItemFrame(index);
    return {std::to_string(static_cast<int>(r.x + r.w / 2)), std::to_string(static_cast<int>(r.y + r.h / 2))};
}

void ClickItem(const Menu& menu, int index) {
    std::vector<std::string> at = CentreOf(menu, index);
    Xdo({"mousemove", "--sync", at[0], at[1]});
    Settle(100);
    Xdo({"click", "1"});
}

class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(100, 80, 480, 260, false);
        Settle(300);
        menu.Create(&d, "");
        menu.AppendMenuItem(kCmdOpen, "&Open");
        menu.AppendMenuItem(kCmdRename, "Rename\tCtrl+R");
        menu.AppendMenuSeparator();
        menu.AppendMenuItem(kCmdDelete, "Delete");
        d.commands.clear();
    }
    void TearDown() override { LCocoaMenuImpl::setCurrentPopupMenuPaintControl(nullptr); }

    // The commands of menu items that reached the window.
    std::vector<int> MenuCommands(const TestDialog& w) const {
        std::vector<int> out;
        for (auto& [id, notify] : w.commands)
            if (id >= kCmdOpen && id <= kCmdSub) out.push_back(id);
        return out;
    }

    TestDialog d;
    LCocoaMenu menu;
};

TEST_F(ContextMenuTest, TitlesLoseTheirMarksAndTabs) {
    ASSERT_EQ(menu.GetNumberOfItems(), 4);
    EXPECT_EQ(menu.menu->ItemAt(0)->Title(), "Open");
    EXPECT_EQ(menu.menu->ItemAt(1)->Title(), "Rename");
    EXPECT_TRUE(menu.menu->ItemAt(2)->IsSeparator());
    EXPECT_EQ(menu.menu->ItemAt(3)->Tag(), kCmdDelete);
}

TEST_F(ContextMenuTest, ClickedItemSendsItsCommandToTheWindowAtTheClientPoint) {
    Rect shown;
    LWindow* during = nullptr;
    WhenShown w(menu.menu, [&] {
        shown = menu.menu->ShownFrame();
        during = LCocoaMenuImpl::currentPopupMenuWindow();
        ClickItem(*menu.menu, 1);
    });
    d.DisplayPopupMenuAtPointLeftAlign(menu, LPoint(40, 50));
    EXPECT_TRUE(w.Acted());
    EXPECT_EQ(MenuCommands(d), std::vector<int>{kCmdRename});
    EXPECT_EQ(d.commands.back().second, 0);
    // The menu's top-left corner is the client point on the screen.
    Rect content = d.pCocoaWindow->ContentFrame();
    EXPECT_EQ(shown.x, content.x + 40);
    EXPECT_EQ(shown.y, content.y + 50);
    EXPECT_EQ(during, &d) << "the window is the current context-menu window while the menu is open";
    EXPECT_EQ(LCocoaMenuImpl::currentPopupMenuWindow(), nullptr) << "and no longer once it has closed";
    EXPECT_FALSE(menu.menu->IsShowing());
}

TEST_F(ContextMenuTest, ItemChosenWithTheKeysSendsItsCommand) {
    // The keys that choose in the menu are the menu's: the window's key handler sees none of them.
    struct TakeAll : LKeyHandler {
        int seen = 0;
        bool EvKeyDown(LKey) override { return ++seen > 0; }
    } keys;
    LCocoaViewBase::Of(d.hWnd)->setKeyHandler(&keys);
    WhenShown w(menu.menu, [] {
        for (const char* key : {"Down", "Down", "Return"}) {
            PressKey(key);
            Settle(60);
        }
    });
    d.DisplayPopupMenuAtPointLeftAlign(menu, LPoint(40, 50));
    EXPECT_TRUE(w.Acted());
    EXPECT_EQ(MenuCommands(d), std::vector<int>{kCmdRename});
    EXPECT_EQ(keys.seen, 0);
    LCocoaViewBase::Of(d.hWnd)->setKeyHandler(nullptr);
}

TEST_F(ContextMenuTest, DisabledItemSendsNothingAndEscapeClosesWithoutACommand) {
    menu.EnableMenuItem(kCmdDelete, false);
    EXPECT_FALSE(LCocoaMenuImpl::isItemEnabled(menu.menu, kCmdDelete));
    bool stillOpen = false;
    WhenShown w(menu.menu, [&] {
        ClickItem(*menu.menu, 3);
        Settle(300);
        stillOpen = menu.menu->IsShowing();
        PressKey("Escape");
    });
    d.DisplayPopupMenuAtPointLeftAlign(menu, LPoint(40, 50));
    EXPECT_TRUE(w.Acted());
    EXPECT_TRUE(stillOpen) << "a click on a disabled item leaves the menu open";
    EXPECT_TRUE(MenuCommands(d).empty());

    // Escape alone, with every item enabled again.
    menu.EnableMenuItem(kCmdDelete, true);
    WhenShown esc(menu.menu, [] { PressKey("Escape"); });
    d.DisplayPopupMenuAtPointLeftAlign(menu, LPoint(40, 50));
    EXPECT_TRUE(esc.Acted());
    EXPECT_TRUE(MenuCommands(d).empty());
}

TEST_F(ContextMenuTest, RightAlignmentMovesTheMenuLeftByItsMeasuredWidth) {
    const Rect size = menu.menu->Size();
    ASSERT_GT(size.w, 20);
    ASSERT_GT(size.h, 20);
    Rect shown;
    WhenShown w(menu.menu, [&] {
        shown = menu.menu->ShownFrame();
        PressKey("Escape");
    });
    d.DisplayPopupMenuAtPointRightAlign(menu, LPoint(400, 60));
    ASSERT_TRUE(w.Acted());
    Rect content = d.pCocoaWindow->ContentFrame();
    EXPECT_EQ(shown.w, size.w) << "the measured width is the width on the screen";
    EXPECT_EQ(shown.h, size.h);
    EXPECT_EQ(shown.x + shown.w, content.x + 400);
    EXPECT_EQ(shown.y, content.y + 60);
}

TEST_F(ContextMenuTest, PointInAViewGoesThroughTheWindowToTheScreen) {
    Rect shown;
    WhenShown w(menu.menu, [&] {
        shown = menu.menu->ShownFrame();
        PressKey("Escape");
    });
    platform::ui::View* paint = d.GetControlHandle(kIdPaint);
    menu.ShowPopupMenu(d, paint, platform::ui::Point{5, 7}, false);
    ASSERT_TRUE(w.Acted());
    const Rect in = paint->FrameInWindow(), content = d.pCocoaWindow->ContentFrame();
    EXPECT_EQ(shown.x, content.x + in.x + 5);
    EXPECT_EQ(shown.y, content.y + in.y + 7);
}

// At the pointer, the menu keeps 10 points from every edge of the screen.
TEST_F(ContextMenuTest, MenuAtThePointerStaysTenPointsInsideTheScreen) {
    const Rect size = menu.menu->Size();
    struct Case {
        int px, py;
        bool rightAlign;
        double x, y;  // expected top-left; negative: measured from the right or bottom edge
    };
    const std::vector<Case> cases = {
        {600, 500, false, 600, 500},                                      // free: at the pointer
        {1275, 1020, false, kScreenWidth - 10 - size.w, kScreenHeight - 10 - size.h},  // bottom-right
        {2, 3, false, 10, 10},                                           // top-left
        {30, 400, true, 10, 400},                                        // right-aligned past the left edge
        {1279, 300, true, kScreenWidth - 10 - size.w, 300},             // right-aligned at the right edge
    };
    for (const Case& c : cases) {
        Xdo({"mousemove", "--sync", std::to_string(c.px), std::to_string(c.py)});
        Settle(100);
        Rect shown;
        WhenShown w(menu.menu, [&] {
            shown = menu.menu->ShownFrame();
            PressKey("Escape");
        });
        d.DisplayPopupMenu(menu, c.rightAlign);
        ASSERT_TRUE(w.Acted()) << c.px << "," << c.py;
        EXPECT_EQ(shown.x, c.x) << c.px << "," << c.py;
        EXPECT_EQ(shown.y, c.y) << c.px << "," << c.py;
        EXPECT_LE(shown.x + shown.w, kScreenWidth - 10);
        EXPECT_LE(shown.y + shown.h, kScreenHeight - 10);
    }
    EXPECT_TRUE(MenuCommands(d).empty());
}

TEST_F(ContextMenuTest, RegisteredPaintedControlTakesTheCommandInsteadOfTheWindow) {
    LCocoaMenuImpl::setCurrentPopupMenuPaintControl(&d.paintControl);
    LWindow* during = &d;
    WhenShown w(menu.menu, [&] {
        during = LCocoaMenuImpl::currentPopupMenuWindow();
        ClickItem(*menu.menu, 0);
    });
    d.DisplayPopupMenuAtPointLeftAlign(menu, LPoint(40, 50));
    EXPECT_TRUE(w.Acted());
    EXPECT_EQ(d.paintControl.commands, (std::vector<std::pair<int, int>>{{kCmdOpen, 0}}));
    EXPECT_TRUE(MenuCommands(d).empty());
    EXPECT_EQ(during, nullptr) << "with a painted control registered, no window is the context-menu window";
}

// A painted control that goes away while registered is no longer called.
TEST_F(ContextMenuTest, PaintedControlThatGoesAwayClearsItsRegistration) {
    {
        SolidPaint gone;
        LCocoaMenuImpl::setCurrentPopupMenuPaintControl(&gone);
    }
    EXPECT_EQ(LCocoaMenuImpl::currentPopupMenuPaintControl(), nullptr);
}

// A right click released in another window shows the menu for that window: its commands go there.
TEST_F(ContextMenuTest, MenuOpenedByARightClickInAnotherWindowSendsToThatWindow) {
    struct RightClick : SolidPaint {
        std::function<void()> onRightUp;
        void EvRButtonUp(int, int) override {
            if (onRightUp) onRightUp();
        }
    };
    TestDialog other(300, 200);
    ASSERT_TRUE(other.RunFloating(nullptr, kCenterScreen, true));
    other.MoveWindowPixels(700, 500, 300, 200, false);
    Settle(300);
    RightClick clicker;
    clicker.SetPaintView(other.GetControlHandle(kIdPaint));
    clicker.onRightUp = [&] {
        WhenShown w(menu.menu, [&] { ClickItem(*menu.menu, 0); });
        d.DisplayPopupMenu(menu, false);
    };
    const Rect paint = other.ScreenRect(kIdPaint);
    Xdo({"mousemove", "--sync", std::to_string(static_cast<int>(paint.x + 10)), std::to_string(static_cast<int>(paint.y + 10))});
    Settle(100);
    Xdo({"click", "3"});
    PumpUntil([&] { return !MenuCommands(other).empty(); }, 8000);
    EXPECT_EQ(MenuCommands(other), std::vector<int>{kCmdOpen});
    EXPECT_TRUE(MenuCommands(d).empty());
}

// ---- The menu model

TEST_F(ContextMenuTest, SearchesAreDepthFirstAndCommandMinusOneMatchesNothing) {
    Menu* sub = LCocoaMenuImpl::createMenu("More", &d);
    LCocoaMenuImpl::addItem(sub, kCmdSub, "Inner");
    LCocoaMenuImpl::addItem(sub, kCmdDelete, "Delete too");
    MenuItem* holder = LCocoaMenuImpl::addItem(menu.menu, -1, "More");
    holder->SetSubmenu(sub);
    sub->Release();
    EXPECT_EQ(holder->Tag(), -1);
    EXPECT_FALSE(holder->onAction) << "an item without a command has no action";

    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(menu.menu, kCmdSub), sub->ItemAt(0));
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(menu.menu, kCmdDelete), menu.menu->ItemAt(3)) << "own items before deeper ones";
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(menu.menu, -1), nullptr);
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(menu.menu, 999), nullptr);

    // Enabling reaches every item with the command, in submenus too; enableItems only direct ones.
    menu.EnableMenuItem(kCmdDelete, false);
    EXPECT_FALSE(menu.menu->ItemAt(3)->IsEnabled());
    EXPECT_FALSE(sub->ItemAt(1)->IsEnabled());
    LCocoaMenuImpl::enableItems(menu.menu, true);
    EXPECT_TRUE(menu.menu->ItemAt(3)->IsEnabled());
    EXPECT_FALSE(sub->ItemAt(1)->IsEnabled());
    EXPECT_FALSE(LCocoaMenuImpl::isItemEnabled(menu.menu, 999));

    // Checking marks the first item only.
    menu.CheckMenuItem(kCmdDelete, true);
    EXPECT_EQ(menu.menu->ItemAt(3)->State(), 1);
    EXPECT_EQ(sub->ItemAt(1)->State(), 0);
    menu.CheckMenuItem(kCmdDelete, false);
    EXPECT_EQ(menu.menu->ItemAt(3)->State(), 0);

    EXPECT_EQ(menu.GetNumberOfItems(), 5);
    LCocoaMenuImpl::clearMenu(menu.menu);
    EXPECT_EQ(menu.GetNumberOfItems(), 0);
    menu.Release();
    EXPECT_EQ(menu.menu, nullptr);
    EXPECT_EQ(menu.GetNumberOfItems(), 0);
}

TEST_F(ContextMenuTest, CheckedItemAndSubmenuShowAndSubmenuItemsSendTheirCommand) {
    Menu* sub = LCocoaMenuImpl::createMenu("More", &d);
    LCocoaMenuImpl::addItem(sub, kCmdSub, "Inner");
    LCocoaMenuImpl::addItem(menu.menu, -1, "More")->SetSubmenu(sub);
    sub->Release();
    menu.CheckMenuItem(kCmdOpen, true);
    WhenShown w(menu.menu, [&] {
        Screenshot("contextmenu");
        std::vector<std::string> at = CentreOf(*menu.menu, 4);
        Xdo({"mousemove", "--sync", at[0], at[1]});
        Settle(600);  // the submenu opens after a delay
        ClickItem(*sub, 0);
    });
    d.DisplayPopupMenuAtPointLeftAlign(menu, LPoint(40, 50));
    EXPECT_TRUE(w.Acted());
    EXPECT_EQ(MenuCommands(d), std::vector<int>{kCmdSub});
}

// An item chosen by a key pressed in the window (a key equivalent) lets the window's key handler
// have the key first; a handler that takes it ends the choice.
TEST_F(ContextMenuTest, KeyEquivalentGoesToTheWindowsKeyHandlerFirst) {
    struct Keys : LKeyHandler {
        bool take = true;
        std::vector<std::string> log;
        bool EvKeyDown(LKey) override {
            log.push_back("down");
            return take;
        }
        bool EvChar(char c) override {
            log.push_back(std::string("char ") + c);
            return false;
        }
    } keys;
    struct Presser : SolidPaint {
        MenuItem* item = nullptr;
        bool EvKeyDown(LKey) override {
            LCocoaMenuImpl::handleItemClick(item);
            return true;
        }
    } presser;
    LCocoaViewBase* content = LCocoaViewBase::Of(d.hWnd);
    ASSERT_NE(content, nullptr);
    content->setKeyHandler(&keys);
    presser.item = menu.menu->ItemAt(0);
    presser.SetPaintView(d.GetControlHandle(kIdPaint));
    d.GetControlHandle(kIdPaint)->Focus();
    Settle(100);
    PressKey("x");
    Settle(200);
    EXPECT_EQ(keys.log, std::vector<std::string>{"down"});
    EXPECT_TRUE(MenuCommands(d).empty());
    keys.take = false;
    keys.log.clear();
    PressKey("x");
    Settle(200);
    EXPECT_EQ(keys.log, (std::vector<std::string>{"down", "char X"}));
    EXPECT_EQ(MenuCommands(d), std::vector<int>{kCmdOpen});
    content->setKeyHandler(nullptr);
}

// A menu without a visible item shows nothing and returns at once.
TEST_F(ContextMenuTest, MenuWithoutVisibleItemsShowsNothing) {
    LCocoaMenu empty;
    empty.Create(&d, "");
    d.DisplayPopupMenuAtPointLeftAlign(empty, LPoint(40, 50));
    empty.AppendMenuItem(kCmdOpen, "Open");
    empty.menu->ItemAt(0)->SetHidden(true);
    EXPECT_FALSE(empty.menu->Popup(d.pCocoaWindow, platform::ui::Point{200, 200}));
    EXPECT_EQ(LCocoaMenuImpl::currentPopupMenuWindow(), nullptr);
    EXPECT_TRUE(MenuCommands(d).empty());
}

// Items of a menu whose window has been destroyed send nothing.
TEST_F(ContextMenuTest, MenuOfADestroyedWindowSendsNothing) {
    auto gone = std::make_unique<TestDialog>(200, 100);
    ASSERT_TRUE(gone->RunFloating(nullptr, kCenterScreen, true));
    LCocoaMenu orphan;
    orphan.Create(gone.get(), "");
    orphan.AppendMenuItem(kCmdOpen, "Open");
    EXPECT_EQ(LCocoaMenuImpl::associatedWindow(orphan.menu), gone.get());
    gone->DestroyCommon();
    EXPECT_EQ(LCocoaMenuImpl::associatedWindow(orphan.menu), nullptr);
    LCocoaMenuImpl::handleItemClick(orphan.menu->ItemAt(0));
    EXPECT_TRUE(MenuCommands(*gone).empty());
    gone.reset();
    EXPECT_EQ(LCocoaMenuImpl::associatedWindow(orphan.menu), nullptr);
}

}  // namespace
