// ctest-labels: app gui acceptance
// ctest-links: quelor_app X11
// How the program ends, run as a user starts it on a private display and sound server: the
// session's SIGTERM while the Settings sheet is open closes the sheet and quits within 2 s, giving
// the system its default input back, with no toolkit critical on the way.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "appfixture.h"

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

}  // namespace
