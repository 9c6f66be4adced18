// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The related-programs offer on a private X display: which programs it offers (the first four
// missing ones in table order; with everything installed, every program ticked as installed and
// nothing to install, saying so; "Select all" hidden and
// "Skip" with one), ticking by xdotool clicks enabling Install, an install that fetches nothing
// (a missing program is named with its package, its https page opened once; one installed meanwhile
// is said to be installed) and the exit's modal reminder's "Ask Me Later" and "No Thanks" in the
// shared settings.
#include "maker/makerrelatedwindow.h"

#include <llib/data/lsettings.h>
#include <llib/net/lmakerexit.h>

#include <string>
#include <vector>

#include "makerwindowfixture.h"
#include "modalsteps.h"

using namespace guitest;
using namespace makertest;

namespace {

class RelatedWindowTest : public MakerWindowTest<VRelatedWindow, VRelatedWindowCurrent> {
protected:
    std::string RelatedRuns()
    {
        char value[260] = {};
        LSharedSettingGetString("Settings", "RelatedRuns", "", value);
        return value;
    }
};

TEST_F(RelatedWindowTest, OffersTheFirstFourMissingProgramsOrListsThemAllInstalled)
{
    struct Case {
        std::vector<const char*> installed;
        std::vector<int> shown;
        bool selectAll;
        const char* skip;
    };
    const Case cases[] = {
        {{}, {0, 1, 2, 3}, true, "Skip All"},
        {{"Undalo"}, {0, 2, 3, 4}, true, "Skip All"},
        {{"Brantel", "Undalo", "Fennick", "Halvorn"}, {4}, false, "Skip"},
        // Nothing left to offer: the menu's window lists every program, ticked as installed.
        {{"Brantel", "Undalo", "Fennick", "Halvorn", "Morrant"}, {0, 1, 2, 3, 4}, true, "Close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.size());
        for (const char* key : c.installed) InstallProgram(key);
        VRelatedWindow* w = VRelatedOpenInstallRelatedProgramsDialog(nullptr);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(WaitForWindowNamed("Optional Programs and Extras"), 0u);
        EXPECT_EQ(w->Shown(), c.shown);
        EXPECT_EQ(w->_IsControlVisible(w->GetControlHandle(VRelatedWindow::kIdSelectAll)), c.selectAll);
        EXPECT_EQ(w->GetControlHandle(VRelatedWindow::kIdSkip)->Text(), c.skip);
        EXPECT_EQ(w->GetControlHandle(VRelatedWindow::kIdFirstTitle)->Text(), kVRelatedPrograms[c.shown[0]].title);
        const bool all = c.installed.size() == 5;
        for (int i = 0; i < static_cast<int>(c.shown.size()); ++i) {
            EXPECT_EQ(w->GetCheck(VRelatedWindow::kIdFirstCheck + i), all) << i;
            EXPECT_EQ(w->GetControlHandle(VRelatedWindow::kIdFirstCheck + i)->IsEnabled(), !all) << i;
        }
        EXPECT_EQ(w->GetControlHandle(VRelatedWindow::kIdFirstResult)->Text(),
                  all ? "Every one of these programs is already installed." : "");
        EXPECT_FALSE(w->GetControlHandle(VRelatedWindow::kIdInstall)->IsEnabled());
        ASSERT_TRUE(CloseAndWait(*w));
        EXPECT_EQ(RelatedRuns(), "0") << "closed without a choice: offered again later";
    }
}

TEST_F(RelatedWindowTest, InstallFetchesNothingNamesTheMissingProgramAndOpensItsPageOnce)
{
    VRelatedWindow* w = VRelatedOpenInstallRelatedProgramsDialog(nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(WaitForWindowNamed("Optional Programs and Extras"), 0u);
    EXPECT_FALSE(w->GetControlHandle(VRelatedWindow::kIdInstall)->IsEnabled());
    ClickControl(*w, VRelatedWindow::kIdFirstCheck + 1);  // Undalo
    ASSERT_TRUE(PumpPolling([&] { return w->GetControlHandle(VRelatedWindow::kIdInstall)->IsEnabled(); }));
    ClickControl(*w, VRelatedWindow::kIdFirstCheck + 2);  // Fennick
    ClickControl(*w, VRelatedWindow::kIdFirstCheck);      // Brantel
    ASSERT_TRUE(PumpPolling([&] { return w->GetCheck(VRelatedWindow::kIdFirstCheck); }));
    // Fennick's package was installed meanwhile; Undalo's and Brantel's were not.
    InstallProgram("Fennick");
    ClickControl(*w, VRelatedWindow::kIdInstall);
    ASSERT_TRUE(PumpPolling([&] { return w->Results().size() == 3; }));
    const std::vector<std::string> want = {
        "Brantel is not installed. Install its package from your distribution to use it.",
        "Undalo is not installed. Install its package from your distribution to use it.",
        "Fennick Sound Recording Software is installed.",
    };
    EXPECT_EQ(w->Results(), want);
    EXPECT_EQ(w->GetControlHandle(VRelatedWindow::kIdFirstResult + 1)->Text(), want[1]);
    EXPECT_EQ(gPages, std::vector<std::string>{"https://127.0.0.1:9/brantel/"});
    EXPECT_EQ(RelatedRuns(), "-1");
}

// The exit's reminder runs modally: the hook returns only once the user answered it ("Ask Me Later",
// "No Thanks", or OK and then OK again once the ticked programs were seen to).
TEST_F(RelatedWindowTest, ReminderIsModalWithAskLaterAndNoThanks)
{
    VRelatedWireExitReminder();
    ASSERT_TRUE(gLMakerRelatedProgramsAllMissing());
    struct Case {
        int button;
        const char* runs;
    };
    for (const Case c : {Case{VRelatedWindow::kIdAskLater, "0"}, Case{VRelatedWindow::kIdNoThanks, "-1"}}) {
        SCOPED_TRACE(c.runs);
        bool okAlone = false, othersBack = false;
        modaltest::Steps steps;
        steps.During(
            {{[] { return VRelatedWindowCurrent() && modaltest::Focused("Optional Extras for Quelor"); },
              [&] {
                  VRelatedWindow& w = *VRelatedWindowCurrent();
                  // Ticking a row leaves only OK; unticking brings the others back.
                  w.Tick(0, true);
                  okAlone = !w.GetControlHandle(c.button)->IsEnabled() &&
                            w.GetControlHandle(VRelatedWindow::kIdInstall)->IsEnabled();
                  w.Tick(0, false);
                  othersBack = w.GetControlHandle(c.button)->IsEnabled();
                  modaltest::ClickIn(w, c.button);
              }}},
            [] { return VRelatedWindowCurrent() != nullptr; }, [] { VRelatedWindowCurrent()->PostCommand(kCmdCancel); },
            [] {
                gLMakerRelatedProgramsHook();
                return 0;
            });
        EXPECT_EQ(VRelatedWindowCurrent(), nullptr) << "answered before the hook returned";
        EXPECT_TRUE(okAlone);
        EXPECT_TRUE(othersBack);
        EXPECT_EQ(RelatedRuns(), c.runs);
    }
    // OK installs (here: names the missing program) and a second OK lets the program go on ending.
    std::vector<std::string> results;
    modaltest::Steps steps;
    steps.During(
        {{[] { return VRelatedWindowCurrent() && modaltest::Focused("Optional Extras for Quelor"); },
          [] {
              VRelatedWindow& w = *VRelatedWindowCurrent();
              w.Tick(1, true);
              modaltest::ClickIn(w, VRelatedWindow::kIdInstall);
          }},
         {[] { return VRelatedWindowCurrent() && !VRelatedWindowCurrent()->Results().empty(); },
          [&] {
              VRelatedWindow& w = *VRelatedWindowCurrent();
              results = w.Results();
              modaltest::ClickIn(w, VRelatedWindow::kIdInstall);
          }}},
        [] { return VRelatedWindowCurrent() != nullptr; }, [] { VRelatedWindowCurrent()->PostCommand(kCmdCancel); },
        [] {
            gLMakerRelatedProgramsHook();
            return 0;
        });
    EXPECT_EQ(VRelatedWindowCurrent(), nullptr);
    EXPECT_EQ(results, std::vector<std::string>{
                           "Undalo is not installed. Install its package from your distribution to use it."});
    EXPECT_EQ(gPages, std::vector<std::string>{"https://127.0.0.1:9/undalo/"});
    EXPECT_EQ(RelatedRuns(), "-1");
    // The condition holds while any program is missing, and not once all are installed.
    for (const char* key : {"Brantel", "Undalo", "Fennick", "Halvorn"}) InstallProgram(key);
    EXPECT_TRUE(gLMakerRelatedProgramsAllMissing());
    InstallProgram("Morrant");
    EXPECT_FALSE(gLMakerRelatedProgramsAllMissing());
}

}  // namespace
