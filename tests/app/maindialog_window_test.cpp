// ctest-labels: gui acceptance
// ctest-links: quelor_app X11
// The program driven through its window, on a private display and sound server with a fresh HOME:
// Reduce Noise (through its dialog) and the background sound change what a recording of the
// virtual device hears; a new voice made with Ctrl-N is asked about when the session ends and
// saved by the answer, and deleted again with Ctrl-Backspace after its question.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>

#include <signal.h>

#include <string>

#include "appfixture.h"

using namespace apptest;

namespace {

constexpr const char* kVirtualSource = enginetest::kVirtualSource;

// Starts the program with the neutral voice and waits until it publishes the device and has the
// keyboard.
unsigned long StartedWindow(QuelorRun& run)
{
    const unsigned long xid = WaitForMainWindow(run.Pid());
    EXPECT_NE(xid, 0u);
    EXPECT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();
    EXPECT_TRUE(FocusMainWindow(xid));
    return xid;
}

// Waits for a window with the title (a regular expression: "?" written "\\?"), then for it to go
// after `key` was pressed in it.
bool AnswerWindow(const std::string& title, const std::string& key)
{
    const unsigned long xid = guitest::WaitForWindowNamed(title);
    if (!xid) return false;
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
    guitest::PressKey(key);
    return qtest::WaitUntil([&] { return qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out.empty(); });
}

std::string UserVoiceFile(const char* name)
{
    char folder[kLFilePathSize];
    LFile::GetUserDataFolderApp(folder);
    return std::string(folder) + "/" + name + ".quelor";
}

}  // namespace

TEST(QuelorWindow, ReduceNoiseAndTheBackgroundChangeWhatTheDeviceSends)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    qtest::TempDir dir;
    // A background sound of its own pitch, at full level.
    const std::string background = dir / "background.wav";
    ASSERT_TRUE(qtest::MakeToneWav(background, 1000, 10, 0.3));
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    LUserSettingSetString("BackgroundNoise", "BackgroundNoiseFile", background.c_str());
    LUserSettingSetString("BackgroundNoise", "BackgroundNoiseVolume", "0");
    QuelorRun run;
    const unsigned long xid = StartedWindow(run);
    ASSERT_NE(xid, 0u);

    // A quiet voice (-40 dB, under the gate's -30 dB) comes through as it is...
    auto recorded = RecordToneThroughQuelor(dir, 440, 0.01);
    EXPECT_GT(enginetest::ToneRms(recorded), 0.003) << LogText();
    // ... until Reduce Noise is on: its dialog is applied and the gate closes on it.
    guitest::PressKey("shift+ctrl+r");
    ASSERT_TRUE(AnswerWindow("Noise Gate", "Return")) << "the noise gate dialog";
    ASSERT_TRUE(FocusMainWindow(xid));
    recorded = RecordToneThroughQuelor(dir, 440, 0.01);
    EXPECT_LT(enginetest::ToneRms(recorded), 0.001) << "the gate lets the quiet voice through";
    guitest::PressKey("shift+ctrl+r");

    // A silent microphone stays silent, until the background sound is turned on: then its tone is
    // what the device sends.
    recorded = RecordToneThroughQuelor(dir, 440, 0.0);
    EXPECT_LT(enginetest::ToneRms(recorded), 0.001);
    guitest::PressKey("shift+ctrl+b");
    recorded = RecordToneThroughQuelor(dir, 440, 0.0);
    EXPECT_GT(enginetest::ToneRms(recorded), 0.01) << "no background heard\n" << LogText();
    EXPECT_NEAR(ToneFrequency(recorded), 1000, 100);
    EXPECT_EQ(run.Stop(), 0);
}

TEST(QuelorWindow, ANewVoiceIsAskedAboutAtTheEndAndDeletedThroughTheWindow)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    const std::string file = UserVoiceFile("Robot Two");
    {
        QuelorRun run;
        const unsigned long xid = StartedWindow(run);
        ASSERT_NE(xid, 0u);
        // Ctrl-N asks for the new voice's name.
        guitest::PressKey("ctrl+n");
        const unsigned long prompt = guitest::WaitForWindowNamed("New Voice Name");
        ASSERT_NE(prompt, 0u);
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(prompt)});
        qtest::Run({"xdotool", "type", "--delay", "20", "Robot Two"});
        guitest::PressKey("Return");
        // The voice is made (unsaved): nothing on disk yet.
        EXPECT_FALSE(LFile::TestFileExists(file.c_str()));
        // The session ends: the question about the unsaved voice comes, and "Yes, save" keeps it.
        kill(run.Pid(), SIGTERM);
        ASSERT_TRUE(AnswerWindow("Some voices have unsaved changes", "Return")) << LogText();
        EXPECT_EQ(run.WaitExit(), 0);
        EXPECT_TRUE(LFile::TestFileExists(file.c_str())) << "the answer saved the voice";
        EXPECT_EQ(StoredSettings()["Settings/LastVoice"], "Robot Two");
    }
    {
        // At the next start the voice is selected again; Ctrl-Backspace deletes it after its question.
        QuelorRun run;
        ASSERT_NE(StartedWindow(run), 0u);
        guitest::PressKey("ctrl+BackSpace");
        ASSERT_TRUE(AnswerWindow("Delete the voice\\?", "Return")) << LogText();
        EXPECT_TRUE(qtest::WaitUntil([&] { return !LFile::TestFileExists(file.c_str()); })) << "the file stayed";
        EXPECT_EQ(run.Stop(), 0);
    }
}
