// ctest-labels: app gui acceptance
// ctest-links: quelor_app X11
// How the program ends, run as a user starts it on a private display and sound server: the
// session's SIGTERM while the Settings sheet is open closes the sheet and quits within 2 s, giving
// the system its default input back, with no toolkit critical on the way; killed, the helper
// service gives the input back. A helper service killed is replaced by the program, so
// an audio host killed next is still started again. A second start that
// cannot reach the running instance fails with a message and keeps the address it carried, which
// the next start then opens.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <string>

#include <llib/core/lfile.h>
#include <platform/app.h>

#include "appfixture.h"
#include "../llib/core/heldlock.h"

using namespace apptest;

namespace {

constexpr const char* kVirtualSource = enginetest::kVirtualSource;

long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(Quitting, TheSessionsEndWithTheSettingsOpenClosesThemAndGivesTheInputBack)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    const std::string before = DefaultSource();
    QuelorRun run({}, {}, errors);
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();
    ASSERT_TRUE(FocusMainWindow(xid));
    guitest::PressKey("ctrl+comma");
    ASSERT_NE(guitest::WaitForWindowNamed("Quelor Settings"), 0u) << LogText();

    const auto start = std::chrono::steady_clock::now();
    kill(run.Pid(), SIGTERM);
    ASSERT_NE(run.WaitExit(), -2) << "SIGTERM was not heard with the Settings open\n" << LogText();
    const long took = MillisecondsSince(start);
    std::printf("quit %ld ms after SIGTERM with the Settings open\n", took);
    EXPECT_LT(took, 2000);
    EXPECT_EQ(run.WaitExit(), 0);
    EXPECT_EQ(DefaultSource(), before) << LogText();
    // Saved on the way out: the main window's place and the start count are in the settings.
    EXPECT_EQ(StoredSettings()["Settings/QuelorRunTimes"], "1");
    const std::string stderrText = qtest::ReadFile(errors);
    EXPECT_EQ(stderrText.find("CRITICAL"), std::string::npos) << stderrText;
}

// Killed (kill -9), the program can give nothing back itself: the helper service sees its
// connection end and gives the system its default input back.
TEST(Quitting, AfterTheProgramIsKilledTheHelperGivesTheInputBack)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    const std::string before = DefaultSource();
    QuelorRun run;
    ASSERT_NE(WaitForMainWindow(run.Pid()), 0u);
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();
    const auto start = std::chrono::steady_clock::now();
    kill(run.Pid(), SIGKILL);
    EXPECT_NE(run.WaitExit(), -2);
    // Killed the moment the default moved: what the helper gives back was noted before the move.
    EXPECT_FALSE(StoredSettings()["Audio/InputDefault"].empty()) << "the user's input was not noted";
    ASSERT_TRUE(qtest::WaitUntil([&] { return DefaultSource() == before; })) << DefaultSource() << "\n" << LogText();
    const long took = MillisecondsSince(start);
    std::printf("default input given back %ld ms after kill -9\n", took);
    // About 0.1 s on a calm machine; 2-3 s were seen with four tests a core on two shared cores,
    // where the helper's questions to the sound server wait for a processor.
    EXPECT_LT(took, 5000);
    EXPECT_NE(LogText().find("helper: the application ended without giving the default input back; it is given back now"),
              std::string::npos)
        << LogText();
}

// The program watches its helper service as the helper watches the audio host: the helper killed
// is replaced at once, so an audio host killed after it is still started again within 2 s, and
// a recording of the device hears the voice again.
TEST(Crashes, AHostKilledAfterTheHelperIsStillStartedAgain)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    qtest::TempDir dir;
    QuelorRun run;
    ASSERT_NE(WaitForMainWindow(run.Pid()), 0u);
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();
    ASSERT_GT(enginetest::ToneRms(RecordToneThroughQuelor(dir, 440)), 0.01) << LogText();
    const std::string helperProgram = LVADOwnProgramPath(kLVADHelperLabel);
    const std::string hostProgram = LVADOwnProgramPath(kLVADAudioHostName);

    auto helpers = SessionProcesses(helperProgram);
    ASSERT_EQ(helpers.size(), 1u);
    const pid_t oldHelper = helpers[0];
    auto start = std::chrono::steady_clock::now();
    kill(oldHelper, SIGKILL);
    ASSERT_TRUE(qtest::WaitUntil([&] {
        helpers = SessionProcesses(helperProgram);
        return helpers.size() == 1 && helpers[0] != oldHelper &&
               LogText().find("virtual device: the new helper service runs") != std::string::npos;
    })) << LogText();
    std::printf("a new helper %ld ms after kill -9 of the old one\n", MillisecondsSince(start));

    auto hosts = SessionProcesses(hostProgram);
    ASSERT_EQ(hosts.size(), 1u);
    const pid_t oldHost = hosts[0];
    start = std::chrono::steady_clock::now();
    kill(oldHost, SIGKILL);
    ASSERT_TRUE(qtest::WaitUntil([&] {
        hosts = SessionProcesses(hostProgram);
        return hosts.size() == 1 && hosts[0] != oldHost;
    })) << LogText();
    const long took = MillisecondsSince(start);
    std::printf("a new audio host %ld ms after kill -9 of the old one\n", took);
    EXPECT_LT(took, 2000);
    EXPECT_GT(enginetest::ToneRms(RecordToneThroughQuelor(dir, 440)), 0.01) << "the device stayed silent\n" << LogText();
    EXPECT_EQ(run.Stop(), 0);
}

TEST(Quitting, ASecondStartThatCannotReachTheRunningOneFailsAndKeepsTheAddress)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    qtest::TempDir dir;
    const std::string errors = dir / "stderr.txt";
    const std::string address = "tolvik.quelor://nowhere?kept=1";
    const std::string kept = std::string(getenv("XDG_DATA_HOME")) + "/Quelor/Kept Addresses.txt";
    {
        // A running instance that answers nobody: it holds the instance lock, its socket takes no line.
        const std::string lock = platform::app::InstanceSocketPath("com.tolviksoftware.quelor") + ".lock";
        std::filesystem::create_directories(std::filesystem::path(lock).parent_path());
        std::filesystem::permissions(std::filesystem::path(lock).parent_path(), std::filesystem::perms::owner_all);
        qtest::WriteFile(lock, "");
        qtest::HeldLock running(lock, "-x");
        ASSERT_TRUE(running.held());
        QuelorRun second({address}, {}, errors);
        const int status = second.WaitExit(30000);
        EXPECT_NE(status, -2) << "the second start still runs";
        EXPECT_NE(status, 0);
        const std::string said = qtest::ReadFile(errors);
        EXPECT_NE(said.find("already running but does not answer"), std::string::npos) << said;
        EXPECT_NE(said.find(address), std::string::npos) << said;
        EXPECT_EQ(qtest::ReadFile(kept), ProgramPath() + " " + address + "\n");
    }
    // The next start opens it (nothing waits for this address, which the log says) and forgets it.
    QuelorRun next;
    ASSERT_NE(WaitForMainWindow(next.Pid()), 0u);
    EXPECT_TRUE(qtest::WaitUntil(
        [] { return LogText().find("Address of the program's scheme ignored: nothing waits for \"nowhere\"") != std::string::npos; }))
        << LogText();
    EXPECT_FALSE(LFile::TestFileExists(kept.c_str()));
    EXPECT_EQ(next.Stop(), 0);
}

}  // namespace
