// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The product suite window on a private X display: its tabs in order with the default one
// selected, each tab's products pane in the catalogue's order, a click (xdotool) on a program's
// title opening its https page through the page hook, an installed test program run from its pane
// and waited for through the file it writes, and a missing one named plainly with nothing fetched.
#include "makersuitewindow.h"
#include "storedsettings.h"

#include <llib/data/lsettings.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/net/lmakersuite.h>

#include <string>
#include <vector>

#include "makerwindowfixture.h"

using namespace guitest;
using namespace makertest;

namespace {

class SuiteWindowTest : public MakerWindowTest<VSuiteWindow, VSuiteWindowCurrent> {
protected:
    VSuiteWindow* OpenSuite(const char* tab)
    {
        VSuiteWindow* w = VSuiteLaunch(nullptr, tab);
        if (!w) return nullptr;
        WaitForWindowNamed("Tolvik Software Suite");
        return w;
    }
    // A program of the build key that writes its argument count into `marker`.
    void InstallTestProgram(const char* buildKey, const std::string& marker)
    {
        InstallProgram(LLaunchGetApplicationKeyFromBuildKey(buildKey), "echo \"started $#\" > '" + marker + "'\n");
    }
};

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
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(w->Products()[i].product, want[i].product);
            const int n = static_cast<int>(i);
            EXPECT_TRUE(w->_IsControlVisible(w->GetControlHandle(VSuiteWindow::kIdFirstTitle + n)));
            EXPECT_EQ(w->GetControlHandle(VSuiteWindow::kIdFirstTitle + n)->Text(), want[i].product->title);
        }
        EXPECT_FALSE(w->_IsControlVisible(w->GetControlHandle(VSuiteWindow::kIdFirstTitle + static_cast<int>(want.size()))));
        // Three different tasks of the tab (every tab has more than three), each on its button.
        ASSERT_EQ(w->Featured().size(), 3u);
        for (int k = 0; k < 3; ++k) {
            const VSuiteWindow::FeaturedTask& f = w->Featured()[static_cast<std::size_t>(k)];
            EXPECT_STRCASEEQ(f.task->tab, expected[static_cast<std::size_t>(tab)].c_str());
            EXPECT_EQ(w->GetControlHandle(VSuiteWindow::kIdFirstFeatured + k)->Text(),
                      std::string(f.task->task) + " (" + f.entry.product->title + ")");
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
    ClickControl(*w, VSuiteWindow::kIdFirstTitle);
    ASSERT_TRUE(PumpPolling([] { return !gPages.empty(); }));
    EXPECT_EQ(gPages.front(), want);
    EXPECT_NE(want.find("/index.html?ref=tolviksuite"), std::string::npos);
}

TEST_F(SuiteWindowTest, InstalledProgramRunsFromItsPaneAndAMissingOneIsNamedPlainly)
{
    const std::vector<LSuiteEntry> pane = LSuiteProductsPane("Audio", true);
    ASSERT_GE(pane.size(), 2u);
    const LSuiteProduct* installed = pane[0].product;
    const std::string marker = home.path() + "/started";
    InstallTestProgram(installed->buildKey, marker);
    VSuiteWindow* w = OpenSuite("Audio");
    ASSERT_NE(w, nullptr);
    // The installed program goes after the missing ones and offers "Run It Now"; the others "Open App".
    const std::vector<LSuiteEntry>& shown = w->Products();
    int run = -1, missing = -1;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string text = w->GetControlHandle(VSuiteWindow::kIdFirstRun + static_cast<int>(i))->Text();
        if (shown[i].product == installed) {
            run = static_cast<int>(i);
            EXPECT_EQ(text, "Run It Now");
        } else {
            if (missing < 0) missing = static_cast<int>(i);
            EXPECT_EQ(text, "Open App");
        }
    }
    ASSERT_GE(run, 0);
    ASSERT_GE(missing, 0);
    EXPECT_GT(run, missing);

    ClickControl(*w, VSuiteWindow::kIdFirstRun + run);
    ASSERT_TRUE(PumpPolling([&] { return qtest::ReadFile(marker) == "started 0\n"; }));

    ClickControl(*w, VSuiteWindow::kIdFirstRun + missing);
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
