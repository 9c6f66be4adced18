// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The product suite window on a private X display: its tabs in order with the default one
// selected, each tab's painted products pane in the catalogue's order, a click (xdotool) on a
// program's title opening its https page through the page hook, an installed test program run from
// its pane's button and waited for through the file it writes, a missing one named plainly with
// nothing fetched; the banner, the hover highlight and hover texts seen on the screen, and the
// right-click menu's "Launch...".
#include "maker/makersuitewindow.h"
#include "storedsettings.h"

#include <llib/data/lsettings.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/net/lmakersuite.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/theme/ldarktheme.h>
#include <platform/runloop.h>
#include <platform/uicontrols.h>

#include <string>
#include <vector>

#include "makersuitetest.h"

using namespace guitest;
using namespace makertest;
using suitetest::SuiteWindowTest;

namespace {

// This program looks at the light theme; the dark one has a program of its own.
const bool kLightDecided = (LDarkThemeDecideGlobal(false), true);

TEST_F(SuiteWindowTest, TabsInOrderAndEachPaneListsItsProgramsInCatalogueOrder)
{
    VSuiteWindow* w = OpenSuite("");
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> expected = {"Popular", "Audio",    "Dictation", "Business",
                                               "Video",   "Graphics", "Utilities", "Converters"};
    ASSERT_EQ(LSuiteTabs(), expected);
    ASSERT_EQ(w->TABGetCount(VSuiteWindow::kIdTabs), 8);
    for (int i = 0; i < 8; ++i) {
        char text[260] = {};
        w->TABGetText(VSuiteWindow::kIdTabs, i, text);
        EXPECT_EQ(text, expected[static_cast<std::size_t>(i)]);
    }
    // With no start tab and nothing stored, the default tab.
    EXPECT_EQ(w->CurrentTab(), "Audio");
    for (int tab = 0; tab < 8; ++tab) {
        SCOPED_TRACE(expected[static_cast<std::size_t>(tab)]);
        w->SelectTab(tab);
        const std::vector<LSuiteEntry> want = LSuiteProductsPane(expected[static_cast<std::size_t>(tab)], true);
        ASSERT_EQ(w->Products().size(), want.size());
        ASSERT_FALSE(want.empty());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(w->Products()[i].product, want[i].product);
        // A new tab starts at the top; scrolled to its end, the last row ends inside the pane and
        // a point below it (when there is room) is over no program.
        EXPECT_EQ(w->ProductsPane().ScrollOffset(), 0);
        w->ProductsPane().ScrollToRow(static_cast<int>(want.size()) - 1);
        const LRectangle last = w->ProductsPane().RowRect(static_cast<int>(want.size()) - 1);
        EXPECT_LE(last.bottom, w->ProductsPane().height);
        EXPECT_GE(last.top, 0);
        bool onButton = true;
        if (last.bottom + 2 < w->ProductsPane().height) {
            EXPECT_EQ(w->ProductsPane().RowAt(10, last.bottom + 2, onButton), -1);
        }
        // Three different tasks of the tab (every tab has more than three), each with its link.
        ASSERT_EQ(w->Featured().size(), 3u);
        for (int k = 0; k < 3; ++k) {
            const VSuiteWindow::FeaturedTask& f = w->Featured()[static_cast<std::size_t>(k)];
            EXPECT_STRCASEEQ(f.task->tab, expected[static_cast<std::size_t>(tab)].c_str());
            EXPECT_LE(w->FeaturedPane().TaskRect(k).bottom, w->FeaturedPane().height);
            for (int j = 0; j < k; ++j) EXPECT_NE(w->Featured()[static_cast<std::size_t>(j)].task, f.task);
        }
    }
    // The tab in use when the window closes is the next opening's.
    w->SelectTab(5);
    ASSERT_TRUE(CloseAndWait(*w));
    char last[260] = {};
    LUserSettingGetString("Settings", "SelectedTab", "", last);
    EXPECT_STREQ(last, "Graphics");
    VSuiteWindow* again = OpenSuite("");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->CurrentTab(), "Graphics");
    char opened[260] = {};
    LUserSettingGetString("SuiteUsage", "oe", "", opened);
    EXPECT_STREQ(opened, "2");
}

TEST_F(SuiteWindowTest, ClickOnATitleOpensTheProgramsHttpsPage)
{
    VSuiteWindow* w = OpenSuite("Video");
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->Products().empty());
    const std::string want = LSuiteProgramWebPage(*w->Products()[0].product);
    ASSERT_EQ(want.rfind("https://127.0.0.1:9/", 0), 0u) << want;
    // The title's row, left of the button: the program's page, nothing launched.
    const LRectangle row = w->ProductsPane().RowRect(0);
    ClickAt(*w, VSuiteWindow::kIdProducts, row.left + 40, row.top + 10);
    ASSERT_TRUE(PumpPolling([] { return !gPages.empty(); }));
    EXPECT_EQ(gPages.front(), want);
    EXPECT_EQ(w->StatusText(), "");
    EXPECT_NE(want.find("/index.html?ref=tolviksuite"), std::string::npos);
}

TEST_F(SuiteWindowTest, InstalledProgramRunsFromItsPaneAndAMissingOneIsNamedPlainly)
{
    VSuiteWindow* w = OpenAudioWithOneInstalled();
    ASSERT_NE(w, nullptr);
    // The installed program goes after the missing ones and offers "Run It Now"; the others "Open App".
    // The hover text over each button says which.
    const std::vector<LSuiteEntry>& shown = w->Products();
    int run = -1, missing = -1;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].product == installed)
            run = static_cast<int>(i);
        else if (missing < 0)
            missing = static_cast<int>(i);
    }
    ASSERT_GE(run, 0);
    ASSERT_GE(missing, 0);
    EXPECT_GT(run, missing);
    int x = 0, y = 0;
    w->ProductsPane().ScrollToRow(run);
    Centre(w->ProductsPane().ButtonRect(run), x, y);
    const std::string runTip = std::string("Click to run ") + installed->title;
    EXPECT_TRUE(MoveTo(*w, VSuiteWindow::kIdProducts, x, y, [&] { return w->ProductsPane().ToolText() == runTip; }))
        << w->ProductsPane().ToolText();
    EXPECT_EQ(platform::ui::Tooltip(w->GetControlHandle(VSuiteWindow::kIdProducts)), runTip);
    w->ProductsPane().ScrollToRow(missing);
    Centre(w->ProductsPane().ButtonRect(missing), x, y);
    const std::string installTip =
        std::string("Click to install and run ") + shown[static_cast<std::size_t>(missing)].product->title;
    EXPECT_TRUE(MoveTo(*w, VSuiteWindow::kIdProducts, x, y, [&] { return w->ProductsPane().ToolText() == installTip; }))
        << w->ProductsPane().ToolText();

    w->ProductsPane().ScrollToRow(run);
    Centre(w->ProductsPane().ButtonRect(run), x, y);
    ClickAt(*w, VSuiteWindow::kIdProducts, x, y);
    ASSERT_TRUE(PumpPolling([&] { return qtest::ReadFile(marker) == "started 0\n"; }));

    w->ProductsPane().ScrollToRow(missing);
    Centre(w->ProductsPane().ButtonRect(missing), x, y);
    ClickAt(*w, VSuiteWindow::kIdProducts, x, y);
    const std::string said = std::string(shown[static_cast<std::size_t>(missing)].product->buildKey) +
                             " is not installed. Install its package from your distribution to use it.";
    ASSERT_TRUE(PumpPolling([&] { return w->StatusText() == said; })) << w->StatusText();
    EXPECT_TRUE(gPages.empty()) << "nothing is fetched or opened for a missing program";

    // Both clicks counted, in the settings file an outside reader sees.
    char ar[260] = {}, ai[260] = {};
    LUserSettingGetString("SuiteUsage", "ar", "", ar);
    LUserSettingGetString("SuiteUsage", "ai", "", ai);
    EXPECT_STREQ(ar, "1");
    EXPECT_STREQ(ai, "1");
}

}  // namespace

namespace {

TEST_F(SuiteWindowTest, SearchOpensTheMakersSearchWithTheWordsEncodedAndAsksForWordsWhenEmpty)
{
    LUserSettingSetString("Settings", "CGIHost", "127.0.0.1:9");
    VSuiteWindow* w = OpenSuite("Audio");
    ASSERT_NE(w, nullptr);
    ClickControl(*w, VSuiteWindow::kIdSearchButton);
    ASSERT_TRUE(PumpPolling([&] { return w->StatusText() == "Please enter keywords to search for"; }));
    EXPECT_TRUE(gPages.empty());
    w->SetText(VSuiteWindow::kIdSearch, "  voice & pitch  ");
    ClickControl(*w, VSuiteWindow::kIdSearchButton, 6);
    ASSERT_TRUE(PumpPolling([] { return !gPages.empty(); }));
    EXPECT_EQ(gPages.front(), "https://127.0.0.1:9/cgi-bin/search.exe?q=voice%20%26%20pitch&site=127.0.0.1:9");
}

}  // namespace

namespace {

bool Near(const Shot& s, int x, int y, int r, int g, int b, int tolerance = 12)
{
    int pr = 0, pg = 0, pb = 0;
    s.Pixel(x, y, pr, pg, pb);
    return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

// The banner and the products pane as the screen shows them: the banner's band of colour, the
// pane's white, and the row under the pointer highlighted (the others not).
TEST_F(SuiteWindowTest, ScreenShowsTheBannerAndHighlightsTheHoveredRow)
{
    VSuiteWindow* w = OpenSuite("Audio");
    ASSERT_NE(w, nullptr);
    ASSERT_GE(w->Products().size(), 3u);
    int bx = 0, by = 0;
    ToScreen(*w, VSuiteWindow::kIdBanner, 3, 3, bx, by);
    const LRectangle row1 = w->ProductsPane().RowRect(1);
    int hx = 0, hy = 0, ox = 0, oy = 0;
    ToScreen(*w, VSuiteWindow::kIdProducts, 3, row1.top + 3, hx, hy);
    ToScreen(*w, VSuiteWindow::kIdProducts, 3, w->ProductsPane().RowRect(2).top + 3, ox, oy);
    // Before: the banner's blue top, every row white.
    Shot before = ScreenshotWhen("suite-light", [&](const Shot& s) {
        return Near(s, bx, by, 17, 34, 204, 30) && Near(s, hx, hy, 255, 255, 255);
    });
    ASSERT_TRUE(before.ok());
    EXPECT_TRUE(Near(before, bx, by, 17, 34, 204, 30)) << "the banner is painted";
    EXPECT_TRUE(Near(before, hx, hy, 255, 255, 255));

    ASSERT_TRUE(MoveTo(*w, VSuiteWindow::kIdProducts, 60, row1.top + 30, [&] { return w->ProductsPane().Hovered() == 1; }));
    EXPECT_FALSE(w->ProductsPane().HoveredButton());
    EXPECT_EQ(w->ProductsPane().ToolText(),
              std::string("Click to visit the webpage for ") + w->Products()[1].product->title);
    Shot hovered = ScreenshotWhen("suite-hover", [&](const Shot& s) { return Near(s, hx, hy, 232, 240, 255, 4); });
    EXPECT_TRUE(Near(hovered, hx, hy, 232, 240, 255, 4)) << "the hovered row is highlighted";
    EXPECT_TRUE(Near(hovered, ox, oy, 255, 255, 255)) << "the next row is not";

    // The wheel scrolls the list a row a notch; the pane's own bar shows where.
    ASSERT_GT(w->Products().size(), static_cast<std::size_t>(VSuiteProductsPane::kVisibleRows));
    qtest::Run({"xdotool", "click", "5"});
    ASSERT_TRUE(PumpPolling([&] { return w->ProductsPane().ScrollOffset() == VSuiteProductsPane::kRowHeight; }))
        << w->ProductsPane().ScrollOffset();

    // Over the banner: its own hover (the band's colours swap) and its hover text.
    ASSERT_TRUE(MoveTo(*w, VSuiteWindow::kIdBanner, 20, 20, [&] { return w->Banner().Hot(); }));
    EXPECT_EQ(w->ProductsPane().Hovered(), -1) << "leaving the pane clears its hover";
    EXPECT_EQ(w->Banner().ToolText(), "Click to visit our website");
    Shot banner = ScreenshotWhen("suite-banner-hover", [&](const Shot& s) { return !Near(s, bx, by, 17, 34, 204, 30); });
    EXPECT_FALSE(Near(banner, bx, by, 17, 34, 204, 30));
    // A click on it opens the maker's home page.
    ClickAt(*w, VSuiteWindow::kIdBanner, 30, 30);
    ASSERT_TRUE(PumpPolling([] { return !gPages.empty(); }));
    EXPECT_EQ(gPages.front(), "https://127.0.0.1:9/index.html");
}

// Resting the pointer over a program brings up the toolkit's hover-text window beside it.
TEST_F(SuiteWindowTest, HoverTextWindowAppearsOverAProduct)
{
    VSuiteWindow* w = OpenSuite("Audio");
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->Products().empty());
    const std::set<unsigned long> before = VisibleWindows();
    const LRectangle row = w->ProductsPane().RowRect(0);
    ASSERT_TRUE(MoveTo(*w, VSuiteWindow::kIdProducts, 50, row.top + 12, [&] { return w->ProductsPane().Hovered() == 0; }));
    // A small further move: the toolkit asks for the hover text on motion.
    int sx = 0, sy = 0;
    ToScreen(*w, VSuiteWindow::kIdProducts, 52, row.top + 13, sx, sy);
    qtest::Run({"xdotool", "mousemove", std::to_string(sx), std::to_string(sy)});
    unsigned long tip = 0;
    PumpPolling([&] {
        for (unsigned long id : VisibleWindows())
            if (!before.count(id)) tip = id;
        return tip != 0;
    });
    ASSERT_NE(tip, 0u) << "no hover-text window came up";
    // It lies near the pointer.
    const std::string geometry = qtest::Run({"xdotool", "getwindowgeometry", std::to_string(tip)}).out;
    int px = 0, py = 0;
    const std::size_t at = geometry.find("Position: ");
    ASSERT_NE(at, std::string::npos) << geometry;
    ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Position: %d,%d", &px, &py), 2) << geometry;
    EXPECT_LT(std::abs(py - sy), 120) << geometry;
    EXPECT_EQ(platform::ui::Tooltip(w->GetControlHandle(VSuiteWindow::kIdProducts)),
              std::string("Click to visit the webpage for ") + w->Products()[0].product->title);
}

// A featured task under the pointer: its hover text, the pointing hand, and a click that launches
// its program (here one that is not installed, so the window says so) and counts the task's click.
TEST_F(SuiteWindowTest, FeaturedTaskClickLaunchesItsProgramAndCountsTheTask)
{
    VSuiteWindow* w = OpenSuite("Business");
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->Featured().empty());
    const VSuiteWindow::FeaturedTask task = w->Featured()[0];
    int x = 0, y = 0;
    Centre(w->FeaturedPane().TaskRect(0), x, y);
    x = w->FeaturedPane().TaskRect(0).left + 10;
    ASSERT_TRUE(MoveTo(*w, VSuiteWindow::kIdFeatured, x, y, [&] { return w->FeaturedPane().Hovered() == 0; }));
    EXPECT_EQ(w->FeaturedPane().ToolText(), std::string("Click to run ") + task.entry.product->title);
    EXPECT_EQ(platform::ui::CurrentCursor(), platform::ui::Cursor::PointingHand);
    ClickAt(*w, VSuiteWindow::kIdFeatured, x, y);
    const std::string said =
        std::string(task.entry.product->buildKey) + " is not installed. Install its package from your distribution to use it.";
    ASSERT_TRUE(PumpPolling([&] { return w->StatusText() == said; })) << w->StatusText();
    char lk[260] = {}, lt[260] = {}, lf[260] = {}, ai[260] = {};
    LUserSettingGetString("SuiteUsage", "ai", "", ai);
    LUserSettingGetString("SuiteUsage\\Links/1", "lk", "", lk);
    LUserSettingGetString("SuiteUsage\\Links/1", "lt", "", lt);
    LUserSettingGetString("SuiteUsage\\Links/1", "lf", "", lf);
    EXPECT_STREQ(ai, "1");
    EXPECT_STREQ(lk, task.entry.product->buildKey);
    EXPECT_STREQ(lt, "Business");
    EXPECT_STREQ(lf, task.task->task);
    // Off the links the arrow comes back.
    ASSERT_TRUE(MoveTo(*w, VSuiteWindow::kIdFeatured, 3, 3, [&] { return w->FeaturedPane().Hovered() == -1; }));
    EXPECT_EQ(platform::ui::CurrentCursor(), platform::ui::Cursor::Arrow);
    EXPECT_EQ(w->FeaturedPane().ToolText(), "");
}

// Runs `act` once a context menu of `w` is up (the right click's handler is still inside it).
void WhenMenuShown(VSuiteWindow* w, std::function<void()> act)
{
    struct State {
        std::function<void()> act;
        std::set<unsigned long> before;
        int rounds = 0;
    };
    auto s = std::make_shared<State>();
    s->act = std::move(act);
    auto loop = std::make_shared<std::function<void()>>();
    *loop = [s, w, loop] {
        platform::runloop::AddTimer(50, [s, w, loop] {
            if (++s->rounds > 300) return;
            if (LCocoaMenuImpl::currentPopupMenuWindow() == w) {
                s->act();
                return;
            }
            (*loop)();
        });
    };
    (*loop)();
}

// A right click on a product's button or a featured task opens the "Launch..." menu; choosing it
// launches that program as its button would.
TEST_F(SuiteWindowTest, RightClickMenuLaunchesTheProgram)
{
    VSuiteWindow* w = OpenAudioWithOneInstalled();
    ASSERT_NE(w, nullptr);
    const int run = RowOf(*w, installed);
    ASSERT_GE(run, 0);
    // Right-clicks at a pane's point and chooses the menu's one item with the keys once it is up.
    auto chooseFromMenu = [&](int pane, int x, int y) {
        const std::set<unsigned long> before = VisibleWindows();
        auto chosen = std::make_shared<bool>(false);
        WhenMenuShown(w, [before, chosen] {
            unsigned long menu = 0;
            qtest::WaitUntil([&] {
                for (unsigned long id : VisibleWindows())
                    if (!before.count(id)) menu = id;
                return menu != 0;
            });
            Settle(150);
            qtest::Run({"xdotool", "key", "Down", "Return"});
            *chosen = menu != 0;
        });
        ClickAt(*w, pane, x, y, 3);
        return chosen;
    };
    int x = 0, y = 0;
    w->ProductsPane().ScrollToRow(run);
    Centre(w->ProductsPane().ButtonRect(run), x, y);
    auto chosen = chooseFromMenu(VSuiteWindow::kIdProducts, x, y);
    ASSERT_TRUE(PumpPolling([&] { return qtest::ReadFile(marker) == "started 0\n"; })) << "chosen " << *chosen;
    EXPECT_TRUE(*chosen);
    EXPECT_TRUE(gPages.empty()) << "the menu launches; it opens no page";
    char ar[260] = {};
    LUserSettingGetString("SuiteUsage", "ar", "", ar);
    EXPECT_STREQ(ar, "1");

    // The same from a featured task whose program is missing: the window says so.
    ASSERT_FALSE(w->Featured().empty());
    const VSuiteWindow::FeaturedTask task = w->Featured()[0];
    const LRectangle link = w->FeaturedPane().TaskRect(0);
    chosen = chooseFromMenu(VSuiteWindow::kIdFeatured, link.left + 10, (link.top + link.bottom) / 2);
    if (task.entry.product != installed) {
        const std::string said = std::string(task.entry.product->buildKey) +
                                 " is not installed. Install its package from your distribution to use it.";
        ASSERT_TRUE(PumpPolling([&] { return w->StatusText() == said; })) << w->StatusText();
    } else {
        ASSERT_TRUE(PumpPolling([&] { return *chosen; }));
    }
    EXPECT_TRUE(*chosen);
}

}  // namespace
