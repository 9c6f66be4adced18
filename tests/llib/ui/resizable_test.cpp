// ctest-labels: gui acceptance
// ctest-links: X11
// Resizable dialogs and frame windows on a private X display: sizes in character units within the
// monitor, minimum sizes, relayouts only when the size in pixels changes, the bars' strips, zoom
// and miniaturise commands, an open dialog shown again rather than opened twice, and the Help
// menu's links.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/frame/lframewindow.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/dialogs/lresizabledialog.h>

using namespace guitest;

namespace {

class ResizableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
    qtest::ScopedHome home;  // the sizes windows store go to a settings file of the test's own
};

// A frame window that counts its layouts and notes the commands it is sent.
class Frame : public LFrameWindow {
public:
    bool LayoutControls(int w, int h) override {
        ++layouts;
        int x = 0, y = 0;
        LayoutBase(x, y, w, h);
        contentHeight = h;
        return true;
    }
    void Command(int id, int notifyCode) override {
        commands.push_back(id);
        LFrameWindow::Command(id, notifyCode);
    }
    int layouts = 0, contentHeight = 0;
    std::vector<int> commands;
};

TEST_F(ResizableTest, FrameWindowSizesInCharacterUnitsWithinTheMonitor) {
    struct Case {
        int w, h, minW, minH;
    } cases[] = {{80, 30, 60, 20}, {400, 200, 300, 150}};  // the second is larger than the screen
    for (const Case& c : cases) {
        Frame f;
        // The character units are the window's before it has measured its font (8 by 17 pixels at
        // scale 1, so 80 by 30 units make 640 by 544).
        const float W = f.fCharWidthPixels, H = f.fCharHeightPixels;
        ASSERT_TRUE(f.OpenModeless(nullptr, "FrameTest", c.w, c.h, c.minW, c.minH));
        LRectangle m;
        ASSERT_TRUE(f.GetMonitorRect(m));
        const int mh = m.bottom - m.top;
        int w = 0, h = 0;
        f.GetWindowSize(w, h);
        EXPECT_EQ(w, std::min(LLayoutPx(c.w * W), m.right - m.left)) << c.w;
        // The window layer gives the status bar its room on top of the stored height.
        const int statusBar = static_cast<int>(30 * f.GetBackingScaleFactor());
        EXPECT_EQ(h, std::min(std::min(LLayoutPx((c.h + 2) * H), mh) + statusBar, mh)) << c.h;
        EXPECT_EQ(f.minWidth, std::min(LLayoutPx(c.minW * W), m.right - m.left));
        EXPECT_EQ(f.minHeight, std::min(LLayoutPx((c.minH + 2) * H), mh));
        f.Close();
    }
}

TEST_F(ResizableTest, RelaysOutOnlyWhenThePixelSizeChangesAndTheBarsTakeTheirStrips) {
    Frame f;
    ASSERT_TRUE(f.OpenModeless(nullptr, "FrameTest", 60, 20, 30, 10));
    ASSERT_TRUE(PumpUntil([&] { return f.layouts > 0; }));
    // A resize event that leaves the size as it was lays nothing out again.
    f.EvWindowDidResize(f.pCocoaWindow, f.pCocoaWindow->Frame());
    const int before = f.layouts;
    f.EvWindowDidResize(f.pCocoaWindow, f.pCocoaWindow->Frame());
    EXPECT_EQ(f.layouts, before);
    // An event for another window is not ours.
    f.lastWidth = 0;
    TestDialog other;
    f.EvWindowDidResize(other.pCocoaWindow, other.pCocoaWindow->Frame());
    EXPECT_EQ(f.layouts, before);
    // A real resize lays the window out at its new size.
    int x, y, w, h;
    f.GetWindowPosition(x, y);
    f.GetWindowSize(w, h);
    f.MoveWindowPixels(x, y, w + 40, h + 30, true);
    ASSERT_TRUE(PumpUntil([&] { return f.lastWidth == w + 40; }));
    // The info bar, when shown, takes its strip above the status bar's.
    const int withoutBar = f.contentHeight;
    f.infoBar.Show("Recording saved", "Open", 3001, nullptr, 0, nullptr, 0, 3002);
    f.RelayoutControls(f);
    EXPECT_EQ(f.contentHeight, withoutBar - f.infoBar.BarHeight());
    // Command 801 closes the window.
    f.SendCommand(801);
    ASSERT_TRUE(PumpUntil([&] { return !f.IsOpen(); }));
}

TEST_F(ResizableTest, ZoomAndMiniaturiseCommandsAndTheResizableStyle) {
    Frame f;
    ASSERT_TRUE(f.OpenModeless(nullptr, "FrameTest", 60, 20, 30, 10));
    platform::ui::Window* w = f.pCocoaWindow;
    EXPECT_TRUE(f.EvWindowShouldZoom(w, w->Frame())) << "no command: the platform zooms";
    f.LResizable::zoomCommand = 4321;
    f.unzoomCommand = 4322;
    f.miniaturizeCommand = 4323;
    EXPECT_FALSE(f.EvWindowShouldZoom(w, w->Frame()));
    f.EvWindowWillMiniaturize(w);
    EXPECT_EQ(f.commands, (std::vector<int>{4321, 4323}));
    LResizable::SetWindowResizable(f, false);
    EXPECT_FALSE(w->Style() & platform::ui::kStyleResizable);
    LResizable::SetWindowResizable(f, true);
    EXPECT_TRUE(w->Style() & platform::ui::kStyleResizable);
    f.Close();
}

class Resizable : public LResizableDialog {
public:
    bool LayoutControls(int w, int h) override {
        ++layouts;
        return LResizableDialog::LayoutControls(w, h);
    }
    int layouts = 0;
};

TEST_F(ResizableTest, AnOpenResizableDialogIsShownAgainNotOpenedTwice) {
    Resizable d;
    ASSERT_TRUE(d.OpenModeless(nullptr, "ResizableTest", 50, 15, 40, 10));
    const float W = d.fCharWidthPixels;
    int w = 0, h = 0;
    d.GetClientSize(w, h);
    EXPECT_EQ(w, LLayoutPx(50 * W));
    d.ShowWindow(false);
    EXPECT_FALSE(d.Open(nullptr, "ResizableTest", 50, 15, 40, 10));
    EXPECT_TRUE(d.IsWindowVisible());
    d.Close();
}

// A main menu with an empty Help menu.
class TestMainMenu : public LMainMenu {
public:
    TestMainMenu() {
        bar = platform::ui::Menu::Create("");
        help = platform::ui::Menu::Create("Help");
        platform::ui::MenuItem* item = platform::ui::MenuItem::Create("Help", -1);
        item->SetSubmenu(help);
        bar->AddItem(item);
        item->Release();
    }
    ~TestMainMenu() override {
        help->Release();
        bar->Release();
    }
    void EnableItems(bool) override {}
    platform::ui::Menu* BarMenu() const override { return bar; }
    platform::ui::Menu* bar;
    platform::ui::Menu* help;
};

TEST_F(ResizableTest, HelpLinksFillTheHelpMenuKeepingTheNumbersOfEmptyRows) {
    TestMainMenu menu;
    LMainMenu* previous = LMainMenu::theMainMenu;
    LMainMenu::theMainMenu = &menu;
    const LHelpLinksData table[] = {{"Tutorials", "/tutorials.html"}, {"", "/none.html"}, {"FAQ", "/faq.html"}, {nullptr, nullptr}};
    TestDialog w;
    LHelpLinks links;
    links.Init(w, table);
    std::vector<int> tags;
    for (int i = 0; i < menu.help->ItemCount(); ++i) tags.push_back(menu.help->ItemAt(i)->IsSeparator() ? 0 : menu.help->ItemAt(i)->Tag());
    EXPECT_EQ(tags, (std::vector<int>{9020, 0, 9021, 9023}));
    EXPECT_EQ(menu.help->ItemAt(0)->KeyEquivalent(), "?");
    EXPECT_EQ(links.rowCount, 3);
    EXPECT_FALSE(links._HandleCommand(9024));
    EXPECT_FALSE(links._HandleCommand(9020));
    LMainMenu::theMainMenu = previous;
    // Without a Help menu nothing is added; the links still answer their commands.
    LHelpLinks none;
    none.Init(w, table);
    EXPECT_EQ(none.rowCount, 3);
}

}  // namespace
