// ctest-labels: gui app acceptance
// ctest-links: quelor_app X11
// The first-run installation's related-programs page and the progress page of the second copy, in
// the test's process under Xvfb. A program counts as installed when a test puts its package's
// program (the build key lower-cased) into a private folder first in PATH. Clicks and keys go
// through xdotool; the offer's memory is read back from the shared settings.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <maker/makerfirstrun.h>
#include <maker/makerrelatedwindow.h>

#include <platform/runloop.h>

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "makerwindowfixture.h"
#include "modaldriver.h"
#include "testsupport.h"

using namespace apptest;
using makertest::gPages;

namespace {

class Wizard : public LWizard {
public:
    void EvWindowReady() override
    {
        LWizard::EvWindowReady();
        if (onReady) onReady(*this);
    }
    std::function<void(Wizard&)> onReady;
};

LWindow* NoWindow() { return nullptr; }

// The maker windows' fixture (private home and PATH, pages recorded, hosts at loopback) around
// wizards that the test runs to their end itself.
class FirstRunOffer : public makertest::MakerWindowTest<LWindow, NoWindow> {
protected:
    void SetUp() override
    {
        MakerWindowTest::SetUp();
        gLRelatedProgToInstall = 0;
    }
    // Installs the programs of the offer table's rows as their packages would.
    void Install(const std::vector<int>& rows)
    {
        qtest::Run({"sh", "-c", "rm -f \"$0\"/bin/*", home.path()});
        for (int row : rows) InstallProgram(kVRelatedPrograms[row].buildKey);
    }
    static std::string RelatedRuns()
    {
        char value[64] = {};
        LSharedSettingGetString("Settings", "RelatedRuns", "", value);
        return value;
    }
};

}  // namespace

// Which rows the installer's page offers, whether "Select all" shows, what the wizard's cancel
// button says and how high the page asks to be, for the programs already installed.
TEST_F(FirstRunOffer, ThePageOffersTheFirstFourMissingProgramsInTableOrder)
{
    struct Case {
        std::vector<int> installed;
        std::vector<int> shown;
        bool selectAll;
        const char* cancel;
        int height;
    } cases[] = {
        {{}, {0, 1, 2, 3}, true, "Skip All", 202},
        {{1, 3, 4}, {0, 2}, true, "Skip All", 176},
        {{0, 1, 3, 4}, {2}, false, "Skip", 176},
        {{0}, {1, 2, 3, 4}, true, "Skip All", 202},
    };
    for (const Case& c : cases) {
        Install(c.installed);
        ASSERT_TRUE(LRelatedProgramsPage::AnyRelatedProgramsNotInstalled());
        LRelatedProgramsPage page(true);
        int w = 0, h = 0;
        page.GetRequiredPageSize(w, h);
        EXPECT_EQ(w, 325);
        EXPECT_EQ(h, c.height) << c.installed.size();
        Wizard wizard;
        wizard.AddPage(page, "Optional Programs and Extras", "Optional useful programs and utilities", w, h, false);
        guitest::Later later;
        bool selectAll = false, finishEnabled = true;
        char cancel[260] = {};
        std::vector<std::string> titles;
        wizard.onReady = [&](Wizard& z) {
            selectAll = page._IsControlVisible(page.GetControlHandle(LRelatedProgramsPage::kIdSelectAll));
            z.GetButtonText(kCmdCancel, cancel);
            finishEnabled = LWindow::IsControlEnabled(z.GetControlHandle(LWizard::kCmdFinish));
            for (std::size_t i = 0; i < page.Shown().size(); ++i) {
                char text[1024] = {};
                page.GetStaticText(LRelatedProgramsPage::kIdFirstTitle + static_cast<int>(i), text);
                titles.emplace_back(text);
            }
            if (c.shown.size() != 4) {
                z.PostCommand(kCmdCancel);
                return;
            }
            // A picture of the full page for a person to look at, once it is drawn.
            later.Run([&z] {
                guitest::WaitForWindowNamed("Installing Quelor v 10.00");
                qtest::WaitUntil([] {
                    const guitest::Shot shot = guitest::Screenshot("firstrun-related-offer");
                    return shot.ok() && shot.rgb.find_first_not_of('\0') != std::string::npos;
                });
                platform::runloop::Post([&z] { z.PostCommand(kCmdCancel); });
            });
        };
        // Skipping moves on: the wizard ends as finished, with nothing chosen.
        EXPECT_TRUE(wizard.Open(nullptr, "Installing Quelor v 10.00"));
        EXPECT_EQ(page.Shown(), c.shown);
        EXPECT_EQ(selectAll, c.selectAll);
        EXPECT_STREQ(cancel, c.cancel);
        EXPECT_FALSE(finishEnabled) << "Finish before any tick";
        ASSERT_EQ(titles.size(), c.shown.size());
        for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(titles[i], kVRelatedPrograms[c.shown[i]].title);
        EXPECT_EQ(gLRelatedProgToInstall, 0u);
        EXPECT_EQ(RelatedRuns(), "0");
    }
    Install({0, 1, 2, 3, 4});
    EXPECT_FALSE(LRelatedProgramsPage::AnyRelatedProgramsNotInstalled());
}

// Esc does nothing on the installer's page; a tick enables Finish, and Finish turns the ticked rows
// into the mask and remembers that the offer was answered.
TEST_F(FirstRunOffer, EscapeDoesNothingAndFinishTakesTheTickedRows)
{
    Install({1, 3, 4});  // rows 0 and 2 are offered
    LRelatedProgramsPage page(true);
    int w = 0, h = 0;
    page.GetRequiredPageSize(w, h);
    Wizard wizard;
    wizard.AddPage(page, "Optional Programs and Extras", "Optional useful programs and utilities", w, h, false);
    std::atomic<bool> ready{false};
    bool finishAfterTick = false, openAfterEscape = false;
    wizard.onReady = [&](Wizard&) { ready = true; };
    guitest::Later later;
    later.Run([&] {
        ASSERT_TRUE(qtest::WaitUntil([&] { return ready.load(); }));
        const unsigned long xid = guitest::WaitForWindowNamed("Installing Quelor v 10.00");
        ASSERT_NE(xid, 0u);
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
        guitest::WaitForFocus(xid);
        guitest::PressKey("Escape");
        // The second row's box, clicked after the key: once it is ticked the key has been handled.
        platform::runloop::Post([&] { ClickControl(page, LRelatedProgramsPage::kIdFirstCheck + 1); });
    });
    WhenReady([&] { return ready && page.hWnd && page.GetCheck(LRelatedProgramsPage::kIdFirstCheck + 1); },
              [&] {
                  openAfterEscape = wizard.IsWindowValid() && !wizard.bDestroying;
                  finishAfterTick = LWindow::IsControlEnabled(wizard.GetControlHandle(LWizard::kCmdFinish));
                  ClickControl(wizard, LWizard::kCmdFinish);
              });
    EXPECT_TRUE(wizard.Open(nullptr, "Installing Quelor v 10.00"));
    EXPECT_TRUE(openAfterEscape) << "Esc closed the installer's page";
    EXPECT_TRUE(finishAfterTick);
    EXPECT_FALSE(page.Skipped());
    EXPECT_EQ(gLRelatedProgToInstall, 1u << 2);
    EXPECT_EQ(RelatedRuns(), "-1");
}

// The second copy's progress page for the mask 5 (rows 0 and 2). A missing program is asked about
// once per run and the answer holds for later rows; the product page (https) opens at most once; a
// run that found its programs finishes by itself.
TEST_F(FirstRunOffer, TheProgressPageAsksOnceAndOpensOnePage)
{
    struct Case {
        const char* name;
        std::vector<int> installed;
        std::vector<std::string> keys;  // the answers, in order: Return takes the first button
        std::vector<int> found;
        std::vector<std::string> missing;
        std::vector<std::string> pages;
    } cases[] = {
        {"both installed", {0, 2}, {}, {0, 2}, {}, {}},
        // Try Again: each program is tried twice; the page of the first opens, the second is passed
        // over without a word.
        {"try again",
         {},
         {"Return", "Return"},
         {},
         {kVRelatedPrograms[0].title, kVRelatedPrograms[0].title, kVRelatedPrograms[2].title,
          kVRelatedPrograms[2].title},
         {"https://127.0.0.1:9/brantel/"}},
        // Skip (Esc answers the second button): the page of the first at once, the second silently.
        {"skip",
         {},
         {"Escape", "Return"},
         {},
         {kVRelatedPrograms[0].title, kVRelatedPrograms[2].title},
         {"https://127.0.0.1:9/brantel/"}},
        // The first is there; the second is missing and skipped: its own page opens.
        {"second missing", {0}, {"Escape", "Return"}, {0}, {kVRelatedPrograms[2].title},
         {"https://127.0.0.1:9/fennick/"}},
    };
    for (const Case& c : cases) {
        Install(c.installed);
        gPages.clear();
        gLRelatedProgToInstall = 5;
        LRelatedInstallProgressPage progress;
        Wizard wizard;
        wizard.AddPage(progress, "Installing Related Programs",
                       "Please wait while setup installs the selected related programs on your computer.", 304, 72,
                       false);
        guitest::Later later;
        std::atomic<unsigned long> answered{0};
        later.Run([&] {
            unsigned long last = 0;
            for (const std::string& key : c.keys) {
                unsigned long xid = 0;
                qtest::WaitUntil([&] {
                    std::istringstream ids(qtest::Run({"xdotool", "search", "--onlyvisible", "--name",
                                                       "^Related Program Not Installed$"})
                                               .out);
                    unsigned long id = 0;
                    while (ids >> id)
                        if (id != last) xid = id;
                    return xid != 0;
                });
                if (!xid) return;
                last = xid;
                ++answered;
                guitest::WaitForFocus(xid);
                guitest::PressKey(key);
            }
        });
        // The page finishes the wizard by itself once its work is done.
        EXPECT_TRUE(wizard.Open(nullptr, "Optional Programs and Extras")) << c.name;
        EXPECT_EQ(answered.load(), c.keys.size()) << c.name;
        EXPECT_EQ(progress.installed, c.found) << c.name;
        EXPECT_EQ(progress.missing, c.missing) << c.name;
        EXPECT_EQ(gPages, c.pages) << c.name;
    }
}
