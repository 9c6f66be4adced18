// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The like survey on a private X display, answered by xdotool clicks, keys and typing while it runs
// modally: the first page's answers ("run it again" or, for a postponed survey, "ask me next time";
// the like-it page, opened over https and read back by python3's parse_qs; "Ask Me Later"), and the
// second page's comment, which reaches a loopback stand-in of the maker's report host only after
// Submit and only when longer than 10 characters.
#include "maker/makerlikesurvey.h"

#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/ui/controls/lcommandlink.h>
#include <llib/net/lmakerexit.h>
#include <platform/runloop.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../llib/net/netfixture.h"
#include "makerwindowfixture.h"
#include "modalsteps.h"
#include "storedsettings.h"

using namespace guitest;
using namespace makertest;
using namespace apptest;
using namespace modaltest;

namespace {

// The page a python3 urllib.parse reading of an address finds: "scheme netloc path" and then one
// "key=value" line per query key in order (blank values kept).
std::string ParseAddress(const std::string& address)
{
    return qtest::Run({"python3", "-c",
                       "import sys, urllib.parse as u\n"
                       "p = u.urlsplit(sys.argv[1])\n"
                       "print(p.scheme, p.netloc, p.path)\n"
                       "for k, v in u.parse_qs(p.query, keep_blank_values=True).items(): print(k + '=' + v[0])\n",
                       address})
        .out;
}

class LikeSurveyTest : public MakerWindowTest<LWizard, VLikeSurveyCurrent> {
protected:
    // Runs the survey while the steps answer it.
    bool RunSurvey(std::vector<Step> list)
    {
        return steps.During(
            std::move(list), [] { return VLikeSurveyCurrent() != nullptr; },
            [] { VLikeSurveyCurrent()->PostCommand(kCmdCancel); }, [] { return LApplicationLikeSurvey(nullptr); });
    }
    // A step's condition that holds once `done` does. Until then, while `before` holds (the click
    // has not taken), control `id` of `window()` is clicked again every 3 s: on a busy machine a
    // click that came while the page was still being laid out lands beside its control, and a
    // person clicks again.
    static std::function<bool()> AfterClick(std::function<LWindow*()> window, int id, std::function<bool()> done,
                                            std::function<bool()> before)
    {
        auto clicked = std::make_shared<std::chrono::steady_clock::time_point>();
        return [=] {
            if (done()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (*clicked == std::chrono::steady_clock::time_point{}) *clicked = now;
            if (before() && now - *clicked > std::chrono::seconds(3)) {
                ClickIn(*window(), id);
                *clicked = now;
            }
            return false;
        };
    }
    // A command link of the first page is clicked once the page is on the screen: the pointer goes
    // there, and the click follows once the link has seen it come (it lights up), as a person
    // clicks what is under the pointer.
    static std::vector<Step> ClickLink(int id)
    {
        return {{FirstPageShown, [id] { PointAt(*VLikeSurveyFirstPage(), id); }},
                {[id] {
                     auto* link = LCommandLinkButton::Of(VLikeSurveyFirstPage()->GetControlHandle(id));
                     return link && link->bHot;
                 },
                 [] { qtest::Run({"xdotool", "click", "1"}); }}};
    }
    // The first page is on the screen.
    static bool FirstPageShown()
    {
        LWizard* w = VLikeSurveyCurrent();
        return w && w->GetCurrentPageIndex() == 0 && VLikeSurveyFirstPage()->hWnd && Focused("Rate Quelor");
    }
    static bool SecondPageShown()
    {
        LWizard* w = VLikeSurveyCurrent();
        return w && w->GetCurrentPageIndex() == 1 && VLikeSurveySecondPage()->hWnd;
    }

    Steps steps;
};

TEST_F(LikeSurveyTest, TheFirstPagesAnswers)
{
    struct Case {
        const char* name;
        bool postponed;     // shown by the exit sequence after "Ask Me Later"
        int answer;         // the link clicked, or the wizard's Finish ("Ask Me Later")
        bool runAgain;
        const char* showSurvey;
        bool likeItPage;
    };
    const Case cases[] = {
        {"run it again now", false, LRateProgram::kIdRunAgain, true, "", false},
        {"ask me next time", true, LRateProgram::kIdAskNextTime, false, "1", false},
        {"liked it", false, LRateProgram::kIdLiked, false, "", true},
        {"liked it, postponed", true, LRateProgram::kIdLiked, false, "", true},
        {"Ask Me Later", false, LWizard::kCmdFinish, false, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPages.clear();
        LUserSettingDeleteItem("Software", "ShowSurvey");
        if (c.postponed) LUserSettingSetString("Software", "ShowSurveyNow", "1");
        bool offered114 = false, offered115 = false, cancelShown = true, nextShown = true;
        std::string finishText, text;
        std::vector<Step> answer = {{FirstPageShown, [&] {
                                        LWizard& w = *VLikeSurveyCurrent();
                                        LRateProgram& page = *VLikeSurveyFirstPage();
                                        offered114 = page.GetControlHandle(LRateProgram::kIdRunAgain) != nullptr;
                                        offered115 = page.GetControlHandle(LRateProgram::kIdAskNextTime) != nullptr;
                                        cancelShown = !w.GetControlHandle(kCmdCancel)->IsHidden();
                                        nextShown = !w.GetControlHandle(kCmdOk)->IsHidden();
                                        finishText = w.GetControlHandle(LWizard::kCmdFinish)->Text();
                                        text = page.GetControlHandle(LRateProgram::kIdText)->Text();
                                        if (c.answer == LWizard::kCmdFinish) ClickIn(w, c.answer);
                                    }}};
        if (c.answer != LWizard::kCmdFinish)
            for (Step& s : ClickLink(c.answer)) answer.push_back(s);
        const bool runAgain = RunSurvey(answer);
        EXPECT_EQ(VLikeSurveyCurrent(), nullptr);
        EXPECT_EQ(offered114, !c.postponed);
        EXPECT_EQ(offered115, c.postponed);
        EXPECT_FALSE(cancelShown);
        EXPECT_FALSE(nextShown);
        EXPECT_EQ(finishText, "Ask Me Later");
        EXPECT_EQ(text, "We'd love to hear about your experience. Help us to improve our products by selecting one of "
                        "the answers below.");
        EXPECT_EQ(runAgain, c.runAgain);
        EXPECT_EQ(StoredSettings()["Software/ShowSurvey"], c.showSurvey);
        EXPECT_EQ(StoredSettings()["Software/ShowSurveyNow"], "") << "read once by the first page";
        if (!c.likeItPage) {
            EXPECT_TRUE(gPages.empty()) << gPages.front();
            continue;
        }
        ASSERT_EQ(gPages.size(), 1u);
        const std::string parsed = ParseAddress(gPages[0]);
        EXPECT_EQ(parsed.substr(0, parsed.find('\n')), "https 127.0.0.1:9 /software/likeit.html");
        for (const char* key : {"software=Quelor\n", "version=10.00MAC\n", "appname=Quelor Voice Changer\n",
                                "domain=\n", "base=voicechanger\n", "email="})
            EXPECT_NE(parsed.find(std::string("\n") + key), std::string::npos) << key << " in " << parsed;
    }
}

// From the keyboard alone: the first answer has the focus when the page opens, Tab goes through
// the answers in order and then to the wizard's button (Shift+Tab back), and Return, the keypad's
// Enter or Space choose the focused answer as a click does. Coming back from the second page, the
// keys work again.
TEST_F(LikeSurveyTest, KeysChooseTheFocusedAnswerAndTabGoesThroughTheAnswersInOrder)
{
    struct Case {
        std::vector<std::string> keys;
        bool postponed;
        bool backFirst;   // "did not like it" by Tab and Return, then Back, before the keys
        bool secondPage;  // the keys lead to the second page (left there by its Cancel)
        bool runAgain;
        const char* showSurvey;
        bool likeItPage;
    };
    const Case cases[] = {
        {{"Return"}, false, false, false, false, "", true},
        {{"Tab", "Return"}, false, false, true, false, "", false},
        {{"Tab", "Tab", "space"}, false, false, false, true, "", false},
        {{"Tab", "Tab", "space"}, true, false, false, false, "1", false},
        {{"Tab", "Tab", "shift+Tab", "KP_Enter"}, false, false, true, false, "", false},
        // Past the last answer: the wizard's "Ask Me Later" (Space presses only a focused button).
        {{"Tab", "Tab", "Tab", "space"}, false, false, false, false, "1", false},
        {{"Tab", "Tab", "space"}, false, true, false, true, "", false},
    };
    for (const Case& c : cases) {
        std::string keys;
        for (const std::string& k : c.keys) keys += k + " ";
        SCOPED_TRACE(keys + (c.postponed ? "(postponed)" : "") + (c.backFirst ? "(after Back)" : ""));
        gPages.clear();
        LUserSettingDeleteItem("Software", "ShowSurvey");
        if (c.postponed) LUserSettingSetString("Software", "ShowSurveyNow", "1");
        const auto press = [](const std::vector<std::string>& list) {
            std::vector<std::string> argv = {"xdotool", "key"};
            argv.insert(argv.end(), list.begin(), list.end());
            qtest::Run(argv);
        };
        std::vector<Step> answer;
        if (c.backFirst)
            answer.insert(answer.end(), {{FirstPageShown, [&] { press({"Tab", "Return"}); }},
                                         {SecondPageShown,
                                          [] { ClickIn(*VLikeSurveyCurrent(), LWizard::kCmdBack); }}});
        bool secondShown = false;
        // After Back, the first page again (Back clicked again if the first click did not take).
        answer.push_back({c.backFirst ? AfterClick([] { return VLikeSurveyCurrent(); }, LWizard::kCmdBack, FirstPageShown,
                                                   SecondPageShown)
                                      : std::function<bool()>(FirstPageShown),
                          [&] { press(c.keys); }});
        if (c.secondPage)
            answer.push_back({SecondPageShown, [&] {
                                  secondShown = true;
                                  ClickIn(*VLikeSurveyCurrent(), kCmdCancel);
                              }});
        const bool runAgain = RunSurvey(answer);
        EXPECT_EQ(VLikeSurveyCurrent(), nullptr);
        EXPECT_EQ(secondShown, c.secondPage);
        EXPECT_EQ(runAgain, c.runAgain);
        EXPECT_EQ(StoredSettings()["Software/ShowSurvey"], c.showSurvey);
        ASSERT_EQ(gPages.size(), c.likeItPage ? 1u : 0u);
        if (c.likeItPage) {
            EXPECT_EQ(gPages[0].rfind("https://127.0.0.1:9/software/likeit.html?", 0), 0u) << gPages[0];
        }
    }
}

TEST_F(LikeSurveyTest, TheCommentIsSentOnlyAfterSubmitAndOnlyWhenLongerThanTenCharacters)
{
    const unsigned short port = nettest::FreePort();
    nettest::LoopbackServer server({"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/http_server.py",
                                    std::to_string(port), home.path() + "/cgi.log"},
                                   port, true);
    ASSERT_TRUE(server.ready());
    LUserSettingSetString("Settings", "CGIHost", ("127.0.0.1:" + std::to_string(port)).c_str());
    struct Case {
        const char* comment;
        int button;  // Submit (the wizard's Finish) or "I don't want to tell you" (its Cancel)
    };
    // Only the last one is sent: 10 characters are too few, and Cancel is no consent.
    const Case cases[] = {
        {"0123456789", LWizard::kCmdFinish},
        {"Too many clicks & no help", kCmdCancel},
        {"Too many clicks & no help", LWizard::kCmdFinish},
    };
    const std::string logPath = home.path() + "/cgi.log";
    qtest::WriteFile(logPath, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.comment) + (c.button == kCmdCancel ? " cancelled" : " submitted"));
        std::string finishText, cancelText, logBeforeConsent = "?", seen;
        bool backEnabled = false;
        std::vector<Step> answer = ClickLink(LRateProgram::kIdNotLiked);
        answer.insert(answer.end(), {
            {SecondPageShown,
             [&] {
                 LWizard& w = *VLikeSurveyCurrent();
                 finishText = w.GetControlHandle(LWizard::kCmdFinish)->Text();
                 cancelText = w.GetControlHandle(kCmdCancel)->Text();
                 backEnabled = w.GetControlHandle(LWizard::kCmdBack)->IsEnabled();
                 ClickIn(*VLikeSurveySecondPage(), LRateDislikeComment::kIdComment);
             }},
            // The keys go where the keyboard focus is: typing waits until the click gave it to the box.
            {AfterClick([] { return VLikeSurveySecondPage(); }, LRateDislikeComment::kIdComment,
                        [] { return VLikeSurveySecondPage()->GetControlHandle(LRateDislikeComment::kIdComment)->HasFocus(); },
                        [] { return true; }),
             [&] { qtest::Run({"xdotool", "type", "--delay", "20", c.comment}); }},
            {[&] {
                 LStringLongTemplate<char> typed;
                 VLikeSurveySecondPage()->GetText(LRateDislikeComment::kIdComment, typed);
                 seen = typed.c_str() ? typed.c_str() : "";
                 return seen == c.comment;
             },
             [&] {
                 // Written but not yet agreed to: nothing has gone out (nor in the cases before).
                 logBeforeConsent = qtest::ReadFile(logPath);
                 ClickIn(*VLikeSurveyCurrent(), c.button);
             }},
        });
        RunSurvey(answer);
        EXPECT_EQ(VLikeSurveyCurrent(), nullptr);
        EXPECT_EQ(seen, c.comment) << "the comment box's text";
        EXPECT_EQ(finishText, "Submit");
        EXPECT_EQ(cancelText, "I don't want to tell you");
        EXPECT_TRUE(backEnabled);
        EXPECT_EQ(logBeforeConsent, "");
        EXPECT_EQ(StoredSettings()["Software/ShowSurvey"], "") << "an answer was given";
    }
    // Only the last case's comment reaches the stand-in, once; the post itself never waited for
    // a reply.
    ASSERT_TRUE(LMakerExit::WaitForReports(qtest::kReadyMs));
    ASSERT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(logPath).find("\n=====\n") != std::string::npos; }));
    const std::string log = qtest::ReadFile(logPath);
    ASSERT_EQ(log.rfind("POST /cgi-bin/report.exe HTTP/1.", 0), 0u) << log;
    const std::size_t bodyAt = log.find("\r\n\r\n") + 4, end = log.find("\n=====\n");
    EXPECT_EQ(end + 7, log.size()) << "one report only: " << log;
    const auto parsed = qtest::Run({"python3", "-c",
                                    "import sys, urllib.parse as u\n"
                                    "q = u.parse_qs(sys.argv[1], keep_blank_values=True)\n"
                                    "for k in ('software', 'version', 'report', 'text', 'language', 'platform'):"
                                    " print(k + '=' + q[k][0])\n",
                                    log.substr(bodyAt, end - bodyAt)});
    EXPECT_EQ(parsed.out,
              "software=Quelor\nversion=10.00\nreport=COMMENT\ntext=COMMENT-Too many clicks & no help\n"
              "language=en\nplatform=Mac\n")
        << log << parsed.err;
}

}  // namespace
