// ctest-labels: net acceptance
// The exit sequence on an injected clock, with pages captured from the page opener and read by
// python3's urllib.parse.parse_qs: the rating menu at the ninth counted exit, a postponed survey
// in its place, the long-term page at days 180 and 365, the related-programs count, the
// first-exit host choice and the comment report's 10-character rule. Nothing waits on the network.
#include <llib/net/lmakerexit.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/net/lmakerservices.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../app/storedsettings.h"
#include "netfixture.h"
#include "testsupport.h"

namespace {

// Runs the exit code with its visible effects redirected into this process: SetUp installs
// recording functions as hooks, so opened addresses land in gPages and the menu, survey and offer
// become call counters. The recorders are free functions, so what they note sits in globals that
// SetUp clears before each test. A test stores settings, calls LMakerExit, then checks the
// counters, the captured addresses and the settings written back. Both clocks read the fixture's
// clock member, and the host settings point to a loopback port.
std::vector<std::string> gPages;
void Capture(const char* address) { gPages.push_back(address); }
// What Menu returns as the user's choice. A test sets it before the exit it drives; SetUp puts it
// back to -1.
int gMenuAnswer = -1;
int gMenuRuns = 0;
int Menu(NSViewHandle) {
    ++gMenuRuns;
    return gMenuAnswer;
}
int gSurveys = 0;
void Survey() { ++gSurveys; }
int gOffers = 0;
void Offer() { ++gOffers; }
// Answers yes to the related-programs check, so in these tests an offer depends on the exit count
// and the split test alone.
bool AllMissing() { return true; }

using nettest::ParseQuery;

// Gives copies in the order opened. Checking the size of the result shows both that a page opened
// and that it did not open twice.
std::vector<std::string> PagesWith(const std::string& part) {
    std::vector<std::string> out;
    for (const auto& p : gPages)
        if (p.find(part) != std::string::npos) out.push_back(p);
    return out;
}

class MakerExitTest : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    // The hooks read this member through the fixture, so assigning to it in the middle of a test
    // moves the time for the code under test.
    std::int64_t clock = 1700000000;
    void SetUp() override {
        gPages.clear();
        gMenuAnswer = -1;
        gMenuRuns = gSurveys = gOffers = 0;
        gLMainWindowOpenPageHook = Capture;
        gLMakerRateMenuHook = Menu;
        gLMakerLikeSurveyHook = Survey;
        gLMakerRelatedProgramsHook = Offer;
        gLMakerRelatedProgramsAllMissing = AllMissing;
        // The exit code and the main window utilities have separate clock hooks; both must follow
        // the same member or they would disagree about the day.
        gLMakerNow = [this] { return clock; };
        LMainWindowUtilBase::now = [this] { return clock; };
        // Nothing here may reach a real host.
        for (const char* kind : {"WebHost", "SecureWebHost", "CGIHost", "ComponentHost"})
            LUserSettingSetString("Settings", kind, "127.0.0.1:9");
    }
    void TearDown() override {
        // The lambdas from SetUp hold a pointer to this fixture, so they must be replaced before
        // it is destroyed.
        gLMakerNow = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
        LMainWindowUtilBase::now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    }
    // A missing key reads as an empty string here. Tests that must tell a missing key from an
    // empty one use count on the whole map instead.
    static std::string Stored(const std::string& key) { return apptest::StoredSettings()[key]; }
};

TEST_F(MakerExitTest, NinthExitAsksForARatingAndNeverWaits) {
    LUserSettingSetString("Software", "InstalledBy", "su");
    LUserSettingSetString("Software", "SVar", "CFRc");
    gMenuAnswer = 5002;  // "It Needs Work"
    // Ten rounds rather than nine, so the last one shows that the menu does not come back after it
    // was answered.
    for (int exitNo = 1; exitNo <= 10; ++exitNo) {
        const auto start = std::chrono::steady_clock::now();
        LMakerExit::MainWindowCloseProgramSequence(nullptr);
        // Measured with the real steady clock, since the injected one stands still.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "exit " << exitNo;
        EXPECT_EQ(gMenuRuns, exitNo >= 9 ? 1 : 0) << "exit " << exitNo;
    }
    EXPECT_EQ(Stored("Settings/Runs"), "10");
    EXPECT_EQ(Stored("Settings/RunsSinceLastInstall"), "10");
    const auto rating = PagesWith("/software/rateit.html");
    // Stops the test here if no page was captured, because rating[0] is read next.
    ASSERT_EQ(rating.size(), 1u);
    const auto q = ParseQuery(rating[0]);
    // The menu's answer 5002 travels in the address as rating 3, not as the raw command number.
    EXPECT_EQ(q.at("rating"), "3");
    EXPECT_EQ(q.at("appname"), "Quelor Voice Changer");
    EXPECT_EQ(q.at("instby"), "su");
    EXPECT_EQ(q.at("svar"), "CFRc");
    EXPECT_EQ(q.at("iid").size(), 11u);
    // A result of 0 from rfind with start 0 means that the address begins with this text.
    EXPECT_EQ(rating[0].rfind("https://", 0), 0u);
    EXPECT_EQ(PagesWith("/software/thanks.html").size(), 1u) << "the first-exit page opens once";
}

TEST_F(MakerExitTest, ClosingTheMenuWithoutAChoiceOpensNothing) {
    // With 8 stored, the next counted exit is the ninth, so the menu is due at once.
    LUserSettingSetString("Settings", "Runs", "8");
    gMenuAnswer = 5004;
    LMakerExit::CheckRateIt(nullptr);
    EXPECT_EQ(gMenuRuns, 1);
    EXPECT_TRUE(PagesWith("rateit").empty());
}

TEST_F(MakerExitTest, APostponedSurveyTakesThePlaceOfTheRatingCheck) {
    // Both conditions hold on purpose: the ninth exit would bring the menu, and the postponed
    // survey has to win over it.
    LUserSettingSetString("Settings", "Runs", "8");
    LUserSettingSetString("Software", "ShowSurvey", "1");
    LMakerExit::MainWindowCloseProgramSequence(nullptr);
    EXPECT_EQ(gSurveys, 1);
    EXPECT_EQ(gMenuRuns, 0);
    const auto s = apptest::StoredSettings();
    EXPECT_EQ(s.at("Settings/Runs"), "8") << "the run is not counted";
    // The postponed flag is moved rather than copied: ShowSurveyNow is set and ShowSurvey is gone,
    // so the same request is not taken up again at the next exit.
    EXPECT_EQ(s.at("Software/ShowSurveyNow"), "1");
    EXPECT_EQ(s.count("Software/ShowSurvey"), 0u);
}

TEST_F(MakerExitTest, LongTermThanksAtDays180And365) {
    const std::int64_t installed = clock;
    LUserSettingSetString("Settings", "InstallDateFirst", std::to_string(installed).c_str());
    struct Step {
        int day;
        bool opens;
        const char* stored;
    };
    // The rows build on each other, so their order matters. Day 200 passes the 180 mark and stores
    // 200; day 300 then opens nothing because that mark is already behind the stored value and 365
    // is not reached. Day 365 opens the second page, and day 400 finds both marks used.
    const Step steps[] = {{179, false, ""}, {200, true, "200"}, {300, false, "200"},
                          {365, true, "365"}, {400, false, "365"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.day);
        // Day 200, for example, is 1700000000 + 17280000 = 1717280000.
        clock = installed + std::int64_t(s.day) * 86400;
        // Emptied for each step so that the size check below counts this step's pages and not
        // earlier ones.
        gPages.clear();
        EXPECT_EQ(LMakerExit::TrackingCheckLongTerm(), s.opens);
        EXPECT_EQ(Stored("Settings/LongTermDays"), s.stored);
        if (s.opens) {
            ASSERT_EQ(gPages.size(), 1u);
            const auto q = ParseQuery(gPages[0]);
            EXPECT_EQ(q.at("days"), std::to_string(s.day));
            EXPECT_EQ(q.at("software"), "Quelor");
        }
    }
}

TEST_F(MakerExitTest, RelatedProgramsAreConsideredAtTheFourthCountedExit) {
    // Pinned on, so the outcome does not depend on which group this installation would fall into.
    LSVariantPin("CFRc", "", true);
    for (int i = 1; i <= 6; ++i) {
        LMakerExit::CheckRelatedPrograms();
        EXPECT_EQ(gOffers, i >= 4 ? 1 : 0) << i;
    }
    EXPECT_EQ(LSharedSettingGet<int>("Settings", "RelatedRuns", 0), 4) << "the count stays at 4";
    // A stored -1 stays as it is instead of counting up towards 4, and the offer count checked at
    // the end shows that it brings no offer either.
    LSharedSettingSetString("Settings", "RelatedRuns", "-1");
    LMakerExit::CheckRelatedPrograms();
    EXPECT_EQ(LSharedSettingGet<int>("Settings", "RelatedRuns", 0), -1);
    // The split test off: counted, but no offer.
    LSVariantPin("CFRc", "", false);
    // One below the threshold, so this call is the fourth counted exit and would make the offer if
    // the split test were on.
    LSharedSettingSetString("Settings", "RelatedRuns", "3");
    LMakerExit::CheckRelatedPrograms();
    EXPECT_EQ(gOffers, 1);
    LSVariantUnpin("CFRc", "");
}

TEST_F(MakerExitTest, FirstExitHostAndCommentReport) {
    LUserSettingSetString("Settings", "WebHost", "web.test");
    LUserSettingSetString("Settings", "SecureWebHost", "secure.test");
    struct Case {
        const char* refdata;
        const char* host;
    };
    // The secure host needs both a ref with a value and a refdate, in either order and with other
    // fields between them. One of the two alone, or an empty ref, leaves the plain web host.
    const Case cases[] = {
        {"", "web.test"},
        {"ref=abc", "web.test"},
        {"ref=abc&refdate=20260101", "secure.test"},
        {"refdate=20260101&x=1&ref=abc", "secure.test"},
        {"xref=abc&refdate=1", "web.test"},  // "ref=" only at the start or after '&'
        {"ref=&refdate=1", "web.test"},
    };
    for (const Case& c : cases) {
        LUserSettingSetString("Software", "RefData", c.refdata);
        EXPECT_EQ(LMakerExit::TrackingDomainThanksPageGet(), c.host) << c.refdata;
    }

    EXPECT_EQ(LMakerExit::CommentReportBody("0123456789"), "") << "10 characters are not sent";
    EXPECT_FALSE(LMakerExit::SendReport("0123456789"));
    // Sixteen characters, so past the limit. The ampersand checks that the text is escaped:
    // unescaped, it would end the text field early.
    const std::string body = LMakerExit::CommentReportBody("Too quiet & slow");
    const auto q = ParseQuery(body);
    EXPECT_EQ(q.at("software"), "Quelor");
    EXPECT_EQ(q.at("report"), "COMMENT");
    EXPECT_EQ(q.at("text"), "COMMENT-Too quiet & slow");
    EXPECT_EQ(q.at("platform"), "Mac");

    const auto like = ParseQuery(LMakerExit::LikeItPageURL());
    EXPECT_EQ(like.count("email"), 1u) << "the email key is always present";
    EXPECT_EQ(like.at("appname"), "Quelor Voice Changer");
}

}  // namespace
