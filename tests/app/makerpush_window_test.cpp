// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The running program's push-notification client under Xvfb: after the second counted exit the
// main window's client asks the maker's component host (a loopback stand-in) for the notification
// file and the bar shows its first notification; before that nothing is asked; the program still
// quits at once while the client waits.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "makerstandin.h"
#include "appfixture.h"

using namespace apptest;

namespace {

struct StandIn : MakerNotificationsStandIn {
    StandIn() : MakerNotificationsStandIn("id=w1&body=Hello+from+the+maker&btn1act=later&btn1label=Later\n") {}
};

}  // namespace

// One program run with the settings a case gives (a test program keeps one home: one run each).
void RunCase(const char* runs, const char* wait, bool asks)
{
    qtest::ScopedHome home;
    StandIn standIn;
    ASSERT_TRUE(standIn.ready());
    PinMainWindowLayout();
    LUserSettingSetString("Settings", "Runs", runs);
    QuelorRun run({}, {{"QUELOR_PUSH_WAIT_MS", wait}});
    ASSERT_TRUE(run.started());
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u) << "the main window did not appear";
    if (asks) {
        EXPECT_TRUE(qtest::WaitUntil([&] { return standIn.Requests().find("quelor.txt") != std::string::npos; }))
            << "no request for the notification file";
        // The file arrived in the user's data folder.
        EXPECT_TRUE(qtest::WaitUntil([&] {
            const auto found = qtest::Run({"find", home.path(), "-name", "notifications-en.txt"});
            return !found.out.empty() &&
                   qtest::ReadFile(found.out.substr(0, found.out.find('\n'))).find("id=w1") != std::string::npos;
        }));
    } else {
        // A thread that should not ask has had a second to do so.
        qtest::Run({"sleep", "1"});
        EXPECT_EQ(standIn.Requests(), "");
    }
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20)) << "the quit waited for the client";
}

TEST(QuelorPush, AfterTheSecondCountedExitTheProgramFetchesTheNotifications) { RunCase("3", "0", true); }

TEST(QuelorPush, BeforeItNothingIsAsked) { RunCase("1", "0", false); }

TEST(QuelorPush, TheQuitEndsTheClientsWaitAtOnce) { RunCase("3", "300000", false); }

// A host that sends a notification list without end: the program stores no more than a list can
// be (1 MiB), its memory does not follow the stream, and a SIGTERM meanwhile ends it at once.
TEST(QuelorPush, AnEndlessListIsCutAtItsCapAndTheQuitStillEndsTheProgram)
{
    qtest::ScopedHome home;
    MakerNotificationsStandIn standIn("", true);
    ASSERT_TRUE(standIn.ready());
    PinMainWindowLayout();
    LUserSettingSetString("Settings", "Runs", "3");
    QuelorRun run({}, {{"QUELOR_PUSH_WAIT_MS", "0"}});
    ASSERT_TRUE(run.started());
    ASSERT_NE(WaitForMainWindow(run.Pid()), 0u) << "the main window did not appear";
    EXPECT_TRUE(qtest::WaitUntil([&] { return standIn.Requests().find("quelor.txt") != std::string::npos; }))
        << "no request for the notification file";
    EXPECT_TRUE(qtest::WaitUntil([&] { return LogText().find("Push notifications:") != std::string::npos; }))
        << LogText();
    EXPECT_NE(LogText().find("larger than the 1048576 bytes allowed"), std::string::npos) << LogText();
    // Nothing of the stream was kept: no list, no partial file anywhere in the home.
    const auto found = qtest::Run({"find", home.path(), "-size", "+1024k"});
    EXPECT_EQ(found.out, "");
    EXPECT_EQ(qtest::Run({"find", home.path(), "-name", "notifications-en.txt"}).out, "");
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10)) << "the quit waited for the client";
}
