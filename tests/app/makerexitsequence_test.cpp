// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The exit sequence as the application wires it, with its real windows on a private X display:
// the rating menu of the ninth counted exit answered by an xdotool click ("It Needs Work" opens
// the https rating page with rating 3, read back by python3's parse_qs), and the end of a program
// whose user just submitted a comment to a report host that never answers: the exit goes on after
// a short bound and never waits for the host.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/net/lmakerexit.h>
#include <llib/ui/controls/lcommandlink.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <llib/ui/dialogs/lprompt.h>
#include <platform/ui.h>

#include <maker/makerlikesurvey.h>
#include <maker/makerwiring.h>

#include <chrono>
#include <string>
#include <vector>

#include "../llib/net/netfixture.h"
#include "makerwindowfixture.h"
#include "modalsteps.h"
#include "storedsettings.h"

using namespace apptest;
using namespace modaltest;

namespace {

// The window of the modal run going on, if any.
LWindow* ModalDialog()
{
    platform::ui::Window* w = platform::ui::ModalWindow();
    return w && w->ContentView() ? LMacWindow::GetThisProperty(w->ContentView()) : nullptr;
}

class ExitSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        makertest::gPages.clear();
        savedOpen = gLMainWindowOpenPageHook;
        gLMainWindowOpenPageHook = makertest::CapturePage;
        for (const char* kind : {"Component", "SecureWeb", "Web", "SecondaryWeb", "Help", "Forum", "CGI"})
            LUserSettingSetString("Settings", (std::string(kind) + "Host").c_str(), "127.0.0.1:9");
        QuelorMakerWireExitSequence();
    }
    void TearDown() override
    {
        gLMainWindowCloseProgramSequenceHook = nullptr;
        gLMainWindowOpenPageHook = savedOpen;
    }
    // Runs the main window's exit sequence while the steps answer its windows.
    void Exit(std::vector<Step> answer)
    {
        steps.During(
            std::move(answer), [] { return ModalDialog() != nullptr; },
            [] { ModalDialog()->PostCommand(kCmdCancel); },
            [] {
                LMainWindowUtilBase::MainWindowCloseProgramSequence(nullptr);
                return 0;
            });
    }

    qtest::ScopedHome home;
    Steps steps;
    void (*savedOpen)(const char*) = nullptr;
};

TEST_F(ExitSequenceTest, ItNeedsWorkInTheRatingMenuOpensTheRatingPageWithRatingThree)
{
    LUserSettingSetString("Settings", "Runs", "8");
    const int link = LDialogMenu::kIdFirstLink + 2;  // "It Needs Work"
    std::string linkText;
    Exit({{[] { return ModalDialog() && Focused("Rate Quelor"); },
           [&] {
               LWindow& menu = *ModalDialog();
               if (auto* l = LCommandLinkButton::Of(menu.GetControlHandle(link))) linkText = l->mainText;
               PointAt(menu, link);
           }},
          {[&] {
               auto* l = ModalDialog() ? LCommandLinkButton::Of(ModalDialog()->GetControlHandle(link)) : nullptr;
               return l && l->bHot;
           },
           [] { qtest::Run({"xdotool", "click", "1"}); }}});
    EXPECT_EQ(linkText, "It Needs Work");
    EXPECT_EQ(StoredSettings()["Settings/Runs"], "9");
    std::string rating;
    for (const std::string& page : makertest::gPages)
        if (page.find("/software/rateit.html") != std::string::npos) rating = page;
    ASSERT_FALSE(rating.empty()) << "no rating page";
    const auto parsed = qtest::Run({"python3", "-c",
                                    "import sys, urllib.parse as u\n"
                                    "p = u.urlsplit(sys.argv[1]); q = u.parse_qs(p.query)\n"
                                    "print(p.scheme, p.netloc, p.path, q['rating'][0], q['appname'][0],"
                                    " q['instby'][0])\n",
                                    rating});
    EXPECT_EQ(parsed.out, "https 127.0.0.1:9 /software/rateit.html 3 Quelor Voice Changer dl\n") << parsed.err;
}

TEST_F(ExitSequenceTest, ASubmittedCommentNeverHoldsTheExitForASilentHost)
{
    // A report host that never answers: it accepts nothing, and its queue of one is taken by the
    // readiness probe, so a connection to it waits until the client gives up.
    const unsigned short port = nettest::FreePort();
    nettest::LoopbackServer silent({"python3", "-c",
                                    "import socket, sys, time\n"
                                    "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                    "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(0)\n"
                                    "time.sleep(3600)\n",
                                    std::to_string(port)},
                                   port, true);
    ASSERT_TRUE(silent.ready());
    LUserSettingSetString("Settings", "CGIHost", ("127.0.0.1:" + std::to_string(port)).c_str());
    // The survey an earlier exit postponed takes the rating check's place.
    LUserSettingSetString("Software", "ShowSurvey", "1");
    LUserSettingSetString("Settings", "Runs", "8");
    const std::string comment = "The voices crackle on my headset";
    std::chrono::steady_clock::time_point submitted;
    Exit({{[] { return VLikeSurveyCurrent() && VLikeSurveyFirstPage()->hWnd && Focused("Rate Quelor"); },
           [] { PointAt(*VLikeSurveyFirstPage(), LRateProgram::kIdNotLiked); }},
          {[] {
               auto* l = LCommandLinkButton::Of(VLikeSurveyFirstPage()->GetControlHandle(LRateProgram::kIdNotLiked));
               return l && l->bHot;
           },
           [] { qtest::Run({"xdotool", "click", "1"}); }},
          {[] { return VLikeSurveyCurrent() && VLikeSurveyCurrent()->GetCurrentPageIndex() == 1; },
           [&] {
               VLikeSurveySecondPage()->SetText(LRateDislikeComment::kIdComment, comment.c_str());
               submitted = std::chrono::steady_clock::now();
               ClickIn(*VLikeSurveyCurrent(), LWizard::kCmdFinish);
           }}});
    const auto waited = std::chrono::steady_clock::now() - submitted;
    EXPECT_LT(waited, std::chrono::seconds(6)) << "the exit waited for the host";
    EXPECT_EQ(StoredSettings()["Settings/Runs"], "8") << "the survey's exit is not counted";
    EXPECT_EQ(StoredSettings()["Software/ShowSurvey"], "");
    EXPECT_FALSE(LMakerExit::WaitForReports(0)) << "the report is still being posted";
}

}  // namespace
