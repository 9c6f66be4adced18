// ctest-labels: net acceptance
// The start-up version check on an injected clock and system version, against a loopback stand-in
// of the component host: at once within 18 months of the build, after a crash, on an old system,
// and the two questions when a newer version is published; the menu command's outcomes.
#include <llib/net/lmakerupdate.h>

#include <llib/data/lsettings.h>
#include <llib/net/lmakerservices.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../app/storedsettings.h"
#include "netfixture.h"
#include "testsupport.h"

namespace {

// Runs the start-up version check against a scripted world and observes what it asks, opens and
// downloads. SetUp starts a loopback server that answers with the published text, points
// ComponentHost at it and fills env with a system version and two callbacks. The callbacks record
// titles and addresses, and the alert returns whatever answer holds at that moment. A test sets
// the clock with MonthsAfterBuild, calls the check, then looks at its result, the recorded lists,
// the server's log and the stored settings. Settings written by one check influence the next one
// in the same test, so some tests delete or set them in between.
class UpdateTest : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir dir;
    unsigned short port = nettest::FreePort();
    std::vector<std::string> titles, opened;
    int answer = 1;
    LMakerUpdateEnv env;
    // Declared last and therefore destroyed first: the server process is stopped while the folder
    // with its log and replies still exists.
    std::unique_ptr<nettest::LoopbackServer> server;

    void SetUp() override {
        mkdir((dir / "r").c_str(), 0700);
        Publish("10.01");
        server = std::make_unique<nettest::LoopbackServer>(
            std::vector<std::string>{"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/maker_server.py",
                                     std::to_string(port), dir / "log", dir / "r"},
            port, true);
        // The readiness probe connects without sending a request. It must leave the log empty,
        // because tests take an empty log as proof that nothing was downloaded.
        ASSERT_TRUE(server->ready());
        LUserSettingSetString("Settings", "ComponentHost", ("127.0.0.1:" + std::to_string(port)).c_str());
        LUserSettingSetString("Settings", "WebHost", "web.test");
        // Passes through the same function that MonthsAfterBuild uses, so the build date and the
        // clock are derived alike.
        env.buildDate = LMakerAdjustByMonths(1700000000, 0);
        env.osMajor = 14;
        env.osMinor = 2;
        env.alert = [this](const char* title, const char*) {
            titles.push_back(title);
            return answer;
        };
        env.open = [this](const std::string& a) { opened.push_back(a); };
    }
    void Publish(const std::string& version) {
        const std::string body = "version=" + version + "&info=https://web.test/new.html&download=https://web.test/q.zip";
        // The file holds the complete HTTP reply, so Content-Length has to be computed from the
        // body that follows it.
        qtest::WriteFile(dir / "r/quelor_mac.txt",
                         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // Returns the log's length in bytes, not a number of requests, so compare it with zero or with
    // an earlier value. A log that does not exist yet gives 0.
    std::size_t Requests() {
        std::ifstream in(dir / "log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str().size();
    }
    void MonthsAfterBuild(int months) { env.now = LMakerAdjustByMonths(env.buildDate, months); }
};

TEST_F(UpdateTest, QuietStartsNeedNoDownload) {
    MonthsAfterBuild(10);
    EXPECT_TRUE(LAboutCheckOSVersion(false, env));
    MonthsAfterBuild(19);
    // Major times 100 plus minor: 14.2 becomes 1402. With this system already recorded, the check
    // stays quiet even 19 months after the build.
    LUserSettingSetString("Settings", "OSCheck", "1402");
    EXPECT_TRUE(LAboutCheckOSVersion(false, env));
    // macOS 10.13 was released more than 60 months before: no download either.
    env.osMajor = 10;
    env.osMinor = 13;
    EXPECT_TRUE(LAboutCheckOSVersion(false, env));
    // The log is never cleared, so one look at the end covers the three starts above.
    EXPECT_EQ(Requests(), 0u);
    EXPECT_TRUE(titles.empty());
}

TEST_F(UpdateTest, NewerVersionAsksAndGettingItKeepsTheProgramFromStarting) {
    MonthsAfterBuild(19);
    env.osMajor = 15;
    env.osMinor = 0;
    answer = 1;  // "Maybe later"
    EXPECT_TRUE(LAboutCheckOSVersion(false, env));
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Updated Version Available");
    // "Maybe later" lets the program start and records 15.0 as 1500, which would silence the next
    // check on this system. That is why the setting is deleted before the second round.
    EXPECT_EQ(apptest::StoredSettings().at("Settings/OSCheck"), "1500");
    EXPECT_GT(Requests(), 0u);

    LUserSettingDeleteItem("Settings", "OSCheck");
    answer = 0;  // "Get New Version"
    EXPECT_FALSE(LAboutCheckOSVersion(false, env));
    ASSERT_EQ(opened.size(), 1u);
    // The page is built from the WebHost setting; neither address in the published text is opened.
    EXPECT_EQ(opened[0], "https://web.test/voicechanger/index.html");
}

TEST_F(UpdateTest, TooNewASystemRequiresTheUpdate) {
    env.osMajor = 16;
    env.osMinor = 0;
    MonthsAfterBuild(10);
    EXPECT_TRUE(LAboutCheckOSVersion(true, env)) << "within 18 months of the build it starts at once";
    MonthsAfterBuild(19);
    // OSCheck is not deleted between the rounds, yet the question must come both times. Clearing
    // titles makes the count of one apply to the current round.
    for (int button : {0, 1}) {
        answer = button;
        titles.clear();
        EXPECT_FALSE(LAboutCheckOSVersion(true, env)) << "both buttons keep the program from starting";
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0], "Updated Version Required");
    }
}

TEST_F(UpdateTest, CrashFlagRunsTheCheckUnlessOneRanRecently) {
    // Two months is well within the 18, so a download here can come from the crash flag alone.
    MonthsAfterBuild(2);
    LUserSettingSetString("Settings", "VersionCheckAfterCrash", "1");
    LUserSettingSetString("Settings", "LastCrashCheck", std::to_string(env.now - 10 * 86400).c_str());
    EXPECT_TRUE(LAboutCheckOSVersion(false, env));
    EXPECT_EQ(Requests(), 0u) << "a check 10 days ago: like a start without a crash";
    // The flag is used up even when the recent check makes this start a quiet one, so it has to be
    // set again below.
    EXPECT_EQ(apptest::StoredSettings().count("Settings/VersionCheckAfterCrash"), 0u);

    LUserSettingSetString("Settings", "VersionCheckAfterCrash", "1");
    // 30 days is long enough ago for a new check, where 10 days was not. The test does not pin
    // down the limit between them.
    LUserSettingSetString("Settings", "LastCrashCheck", std::to_string(env.now - 30 * 86400).c_str());
    Publish("10.00");
    EXPECT_TRUE(LAboutCheckOSVersion(false, env));
    EXPECT_GT(Requests(), 0u);
    // The check stores the injected time, not the real one, as the start of the next waiting
    // period.
    EXPECT_EQ(apptest::StoredSettings().at("Settings/LastCrashCheck"), std::to_string(env.now));
}

TEST_F(UpdateTest, MenuOutcomes) {
    EXPECT_EQ(LAboutCheckForVersionUpdateOutcome(LProcessResultFailed, 0), LMakerUpdateOutcome::NoInformation);
    // An equal version is not an update: 10.00 is current and 10.01 is available. A failed
    // download gives no information, and the disabling setting silences even a newer version.
    EXPECT_EQ(LAboutCheckForVersionUpdateOutcome(LProcessResultDone, 10.00), LMakerUpdateOutcome::Current);
    EXPECT_EQ(LAboutCheckForVersionUpdateOutcome(LProcessResultDone, 10.01), LMakerUpdateOutcome::Available);
    LUserSettingSetString("Settings", "PromptUpdateDisabled", "1");
    EXPECT_EQ(LAboutCheckForVersionUpdateOutcome(LProcessResultDone, 10.01), LMakerUpdateOutcome::Silent);
    EXPECT_EQ(LOSReleaseDate(16, 0) > LOSReleaseDate(15, 3), true);
}

}  // namespace
