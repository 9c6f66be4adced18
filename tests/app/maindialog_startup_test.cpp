// ctest-labels: gui acceptance
// ctest-links: quelor_app X11
// The program as a user starts it, on a private display and sound server with a fresh HOME: the
// first start installs the stock voices, makes "Quelor Virtual Device" the default input and
// carries the microphone through the selected voice to it (a tone sent into the fake microphone
// comes out of a recording of the device an octave higher with "Chipmunk"); the start is counted
// in the settings and welcomed in the log; quitting gives the system its default input back.
// Without any sound server the window still opens and says why there is no sound; a server started
// later is found on its own. A voice clicked in
// the tree is what the device sends, and the detail panel shows one box per effect of it.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/sound/lwavefile.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <string>

#include "appfixture.h"
#include "soundfixtures.h"

using namespace apptest;

namespace {

constexpr const char* kVirtualSource = enginetest::kVirtualSource;

// The effect boxes the detail panel of the main window `xid` shows now (a window of 1000 by 700
// with the pinned layout): the runs of screen rows that hold a stretch of the boxes' green, in the
// panel's area right of the voice tree and between the information panel and the log.
int DetailPanelBoxes(unsigned long xid)
{
    const std::string where = qtest::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(xid)}).out;
    auto value = [&](const char* name) {
        const size_t at = where.find(std::string(name) + "=");
        return at == std::string::npos ? -1 : std::atoi(where.c_str() + at + std::strlen(name) + 1);
    };
    const int x0 = value("X"), y0 = value("Y");
    if (x0 < 0 || y0 < 0) return -1;
    const guitest::Shot shot = guitest::Screenshot("quelor-detail-panel");
    if (!shot.ok()) return -1;
    int boxes = 0, gap = 100;
    for (int y = y0 + 175; y < y0 + 495 && y < shot.height; ++y) {
        int green = 0;
        for (int x = x0 + 405; x < x0 + 995 && x < shot.width; ++x) {
            int r, g, b;
            shot.Pixel(x, y, r, g, b);
            green += std::abs(r - 138) < 30 && std::abs(g - 250) < 30 && std::abs(b - 129) < 30;
        }
        if (green >= 40) {
            if (gap >= 6) ++boxes;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return boxes;
}

// Everything below `root` whose mode is not private (folders 0700, files and sockets 0600), one
// line each ("mode path"); symbolic links are not followed.
std::string NotPrivate(const std::string& root)
{
    std::string out;
    std::vector<std::string> todo{root};
    while (!todo.empty()) {
        const std::string path = todo.back();
        todo.pop_back();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        const unsigned mode = st.st_mode & 07777;
        if (mode != (S_ISDIR(st.st_mode) ? 0700u : 0600u)) {
            char line[32];
            std::snprintf(line, sizeof line, "%04o ", mode);
            out += line + path + "\n";
        }
        if (!S_ISDIR(st.st_mode)) continue;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) todo.push_back(path + "/" + e->d_name);
            closedir(d);
        }
    }
    return out;
}

// What Quelor writes for the user: its data folder, settings, cache and runtime folder.
std::string OwnFilesNotPrivate()
{
    const std::string data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
    std::string out = NotPrivate(data + "/Quelor") + NotPrivate(std::string(std::getenv("XDG_CACHE_HOME")) + "/quelor") +
                      NotPrivate(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quelor");
    if (DIR* d = opendir(config.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "com.tolviksoftware.", 19) == 0) out += NotPrivate(config + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

}  // namespace

// A chat program set to "Quelor Virtual Device" and waiting for it opens it the moment the program
// publishes it, while the window still loads the device: the voice reaches it all the same.
TEST(QuelorProgram, ARecordingThatOpensTheDeviceTheMomentItIsPublishedHearsTheVoice)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    qtest::TempDir dir;
    const std::string raw = dir / "out.raw", tone = dir / "tone.wav";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 8, 0.3));
    auto waiting = enginetest::RecordVirtualOnceListed(raw);
    QuelorRun run;
    ASSERT_TRUE(run.started());
    ASSERT_NE(WaitForMainWindow(run.Pid()), 0u) << "the main window did not appear";
    ASSERT_TRUE(qtest::WaitUntil([&] { return access(raw.c_str(), F_OK) == 0; })) << "the device was never published";
    auto speak = enginetest::Speak(tone);
    speak->Wait(qtest::kReadyMs);
    waiting->Stop();
    const std::vector<float> heard = enginetest::ReadRaw(raw);
    EXPECT_GT(enginetest::ToneRms(heard), 0.01)
        << "the virtual device stayed silent over " << heard.size() / 2 / 44100.0 << " s\n" << LogText();
    EXPECT_TRUE(qtest::WaitUntil([] {
        return LogText().find("An application is using the Quelor Virtual Device.") != std::string::npos;
    })) << LogText();
}

TEST(QuelorProgram, FirstStartPublishesTheSelectedVoiceAndQuitGivesTheInputBack)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    ASSERT_EQ(DefaultSource(), qtest::PulseServer::kMic);
    // The voice the user left selected last time.
    LUserSettingSetString("Settings", "LastVoice", "Chipmunk");

    QuelorRun run;
    ASSERT_TRUE(run.started());
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u) << "the main window did not appear";
    EXPECT_EQ(WindowTitle(xid), "Quelor by Tolvik Software");

    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; }))
        << "default input: " << DefaultSource() << "\n" << LogText();
    const std::string log = LogText();
    EXPECT_NE(log.find("Welcome to Quelor!"), std::string::npos) << log;
    EXPECT_NE(log.find("Quelor has started correctly."), std::string::npos) << log;
    EXPECT_NE(log.find("If you just want to test the selected voice, then click on the 'Preview' button"),
              std::string::npos);
    EXPECT_EQ(StoredSettings()["Settings/QuelorRunTimes"], "1");
    EXPECT_EQ(StoredSettings()["Settings/CurrentVersion"], "10.00");

    qtest::TempDir dir;
    const auto recorded = RecordToneThroughQuelor(dir, 440);
    ASSERT_GT(enginetest::ToneRms(recorded), 0.01) << "the virtual device stayed silent";
    const double hz = ToneFrequency(recorded);
    EXPECT_GT(hz, 440 * 1.7) << "Chipmunk should raise the tone by an octave";
    EXPECT_LT(hz, 440 * 2.3);

    // The call ends and the next one starts: the second recording hears the voice as well (the
    // pitch shifter over an input that has run before once asked for all of it and gave silence).
    // Meanwhile a foreign program of the user's holds the instance socket as long as it can: it
    // announces a line and sends a byte of it every 0.3 s, and connects again each time it is cut
    // off. The program goes on serving the device and keeps its socket.
    const std::string instance = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quelor/com.tolviksoftware.quelor.instance";
    struct stat before {};
    ASSERT_EQ(lstat(instance.c_str(), &before), 0);
    qtest::Background holder({"python3", "-c", R"(
import socket, struct, sys, time
end = time.monotonic() + 60
while time.monotonic() < end:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(sys.argv[1])
        s.sendall(struct.pack("<I", 100))
        while time.monotonic() < end:
            s.sendall(b"x")
            time.sleep(0.3)
    except OSError:
        pass
    s.close()
)", instance});
    const auto again = RecordToneThroughQuelor(dir, 440);
    holder.Stop();
    struct stat after {};
    ASSERT_EQ(lstat(instance.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_GT(enginetest::ToneRms(again), 0.01) << "the second recording stayed silent";
    EXPECT_NEAR(ToneFrequency(again), 880, 880 * 0.15);

    // Every folder and file the run made for the user is private (the instance socket included),
    // and the build's bookkeeping was not installed with the stock voices.
    const std::string shared = std::string(std::getenv("XDG_DATA_HOME")) + "/Quelor/Shared";
    ASSERT_EQ(access((shared + "/Voices").c_str(), F_OK), 0);
    EXPECT_NE(access((shared + "/.stamp").c_str(), F_OK), 0);
    EXPECT_EQ(OwnFilesNotPrivate(), "");

    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(OwnFilesNotPrivate(), "");
    EXPECT_EQ(DefaultSource(), qtest::PulseServer::kMic) << LogText();
    EXPECT_EQ(StoredSettings()["Settings/LastVoice"], "Chipmunk");
}

TEST(QuelorProgram, EveryStartIsCountedAndTheNextStartIsNoInstallation)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    // A volume between the slider's steps survives the starts unchanged.
    LUserSettingSetString("Settings", "LastVolume", "-30");
    const std::string killed = std::string(std::getenv("XDG_DATA_HOME")) + "/Quelor/Recording/killed.wav";
    for (int start = 1; start <= 2; ++start) {
        if (start == 2) {
            // A recording whose process was killed in the middle (0.7 s written): soxi takes it for
            // hours until the next start mends it.
            ASSERT_TRUE(sndtest::WriteKilledRecording(killed, 30870));
            EXPECT_EQ(qtest::Run({"soxi", "-s", killed}).out, "1073741814\n");
        }
        QuelorRun run;
        ASSERT_NE(WaitForMainWindow(run.Pid()), 0u);
        if (start == 2) {
            EXPECT_EQ(qtest::Run({"soxi", "-D", killed}).out, "0.700000\n");
            EXPECT_NE(LogText().find("Quelor mended 1 unfinished recording in"), std::string::npos) << LogText();
        }
        ASSERT_TRUE(qtest::WaitUntil([&] { return StoredSettings()["Settings/QuelorRunTimes"] == std::to_string(start); }));
        const std::string installed = StoredSettings()["Settings/InstallDate"];
        EXPECT_FALSE(installed.empty());
        EXPECT_EQ(run.Stop(), 0);
        EXPECT_EQ(StoredSettings()["Settings/LastVolume"], "-30") << "start " << start;
    }
}

TEST(QuelorProgram, WithoutASoundServerTheWindowOpensAndSaysWhy)
{
    qtest::ScopedHome home;
    qtest::TempDir nowhere;
    QuelorRun run({}, {{"PULSE_SERVER", "unix:" + (nowhere / "no-server")}});
    ASSERT_TRUE(run.started());
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u) << "the main window did not appear";
    ASSERT_TRUE(qtest::WaitUntil([] { return LogText().find("No sound server answers") != std::string::npos; }))
        << LogText();
    // The main loop still answers: the window takes a new size and keeps its title.
    qtest::Run({"xdotool", "windowsize", "--sync", std::to_string(xid), "900", "650"});
    EXPECT_EQ(WindowTitle(xid), "Quelor by Tolvik Software");
    // Nothing waits on a helper or an audio host that could never publish a device.
    EXPECT_TRUE(SessionProcesses(LVADOwnProgramPath(kLVADHelperLabel)).empty());
    EXPECT_EQ(run.Stop(), 0);
}

// A sound server that starts after the program is found by the program on its own (it looks every
// 5 seconds, with nothing asking): the virtual device is published and made the default input,
// and quitting gives the input back.
TEST(QuelorProgram, ASoundServerStartedLaterIsFoundOnItsOwn)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    pulse.Stopped();
    QuelorRun run;
    ASSERT_TRUE(run.started());
    ASSERT_NE(WaitForMainWindow(run.Pid()), 0u) << "the main window did not appear";
    ASSERT_TRUE(qtest::WaitUntil([] { return LogText().find("No sound server answers") != std::string::npos; }))
        << LogText();
    ASSERT_TRUE(pulse.StartAgain()) << pulse.why();
    const std::string before = DefaultSource();
    const auto started = std::chrono::steady_clock::now();
    // Within one period of looking, plus the time a look itself takes on a busy machine.
    ASSERT_TRUE(qtest::WaitUntil([] { return LogText().find("A sound server answers now") != std::string::npos; },
                                 5000 + 3000))
        << LogText();
    const auto found = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("sound server found %lld ms after it started\n", static_cast<long long>(found.count()));
    EXPECT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(DefaultSource(), before);
}

TEST(QuelorProgram, ChoosingAVoiceInTheTreeChangesWhatTheDeviceSends)
{
    if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    SessionBus bus;
    ASSERT_TRUE(bus.ok);
    LUserSettingSetString("Settings", "LastVoice", "Cartoon");
    PinMainWindowLayout();

    QuelorRun run;
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();

    // The tree's top-level categories, in their order, as a screen reader finds them.
    qtest::RunResult categories;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (categories = A11y({"categories"})).status == 0; })) << categories.err;
    EXPECT_EQ(categories.out, "People\nFantasy\nSci-Fi\nStrange & Silly\nEffects\nLocations\n");

    // The detail panel shows the selected voice, one box per effect: two for "Cartoon".
    EXPECT_TRUE(qtest::WaitUntil([&] { return DetailPanelBoxes(xid) == 2; })) << DetailPanelBoxes(xid);

    // The user clicks another voice; every program recording the device hears it from then on, and
    // the panel shows its one effect.
    qtest::RunResult row;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (row = A11y({"row", "Chipmunk"})).status == 0; })) << row.err;
    guitest::Click(std::atoi(row.out.c_str()), std::atoi(row.out.c_str() + row.out.find(' ')));
    EXPECT_TRUE(qtest::WaitUntil([&] { return DetailPanelBoxes(xid) == 1; })) << DetailPanelBoxes(xid);
    qtest::TempDir dir;
    const auto recorded = RecordToneThroughQuelor(dir, 440);
    ASSERT_GT(enginetest::ToneRms(recorded), 0.01) << "the virtual device stayed silent\n" << LogText();
    EXPECT_NEAR(ToneFrequency(recorded), 880, 880 * 0.15) << "Chipmunk should raise the tone by an octave";

    // The main window as the README shows it.
    const std::string shot = guitest::OutputDir() + "/quelor-main-window.png";
    EXPECT_EQ(qtest::Run({"import", "-window", std::to_string(xid), shot}).status, 0);

    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(StoredSettings()["Settings/LastVoice"], "Chipmunk");
}

TEST(QuelorProgram, ASecondStartBringsTheFirstWindowForwardAndEnds)
{
    qtest::ScopedHome home;
    qtest::TempDir nowhere;
    // A runtime folder of this test's own: the running instance is found there, and tests running
    // side by side must not find each other's program.
    const std::string runtime = nowhere / "run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::vector<std::pair<std::string, std::string>> env{{"PULSE_SERVER", "unix:" + (nowhere / "no-server")},
                                                               {"XDG_RUNTIME_DIR", runtime}};
    QuelorRun first({}, env);
    const unsigned long xid = WaitForMainWindow(first.Pid());
    ASSERT_NE(xid, 0u);
    // The user put the window away; starting Quelor again shows it instead of a second program.
    qtest::Run({"xdotool", "windowunmap", "--sync", std::to_string(xid)});
    ASSERT_TRUE(qtest::WaitUntil([&] { return qtest::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(first.Pid())}).out.empty(); }));
    QuelorRun second({}, env);
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_EQ(WaitForMainWindow(first.Pid()), xid);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(first.Stop(), 0);
}

TEST(QuelorProgram, BypassAndMuteKeysChangeWhatTheDeviceSends)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Chipmunk");
    QuelorRun run;
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();
    ASSERT_TRUE(FocusMainWindow(xid));
    qtest::TempDir dir;

    // F3 bypasses the voice: the tone comes through as it went in.
    guitest::PressKey("F3");
    auto recorded = RecordToneThroughQuelor(dir, 440);
    ASSERT_GT(enginetest::ToneRms(recorded), 0.01) << LogText();
    EXPECT_NEAR(ToneFrequency(recorded), 440, 440 * 0.1);

    // Shift-Ctrl-M mutes the microphone: the device goes quiet.
    guitest::PressKey("shift+ctrl+m");
    recorded = RecordToneThroughQuelor(dir, 440);
    EXPECT_LT(enginetest::ToneRms(recorded), 0.001);
    // The same keys again unmute: the tone is back.
    guitest::PressKey("shift+ctrl+m");
    recorded = RecordToneThroughQuelor(dir, 440);
    EXPECT_NEAR(ToneFrequency(recorded), 440, 440 * 0.1);
    EXPECT_EQ(run.Stop(), 0);
}

TEST(QuelorProgram, AGlobalHotKeySelectsItsVoiceWhileAnotherProgramHasTheFocus)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    // Hot key 1 keeps its default key, Shift-Ctrl-1, and names its voice.
    LUserSettingSetString("Hotkey", "VoiceName1", "Chipmunk");
    QuelorRun run;
    const unsigned long xid = WaitForMainWindow(run.Pid());
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(qtest::WaitUntil([] { return DefaultSource() == kVirtualSource; })) << LogText();

    // Another X client takes the keyboard.
    const pid_t other = guitest::StartQuiet({"xmessage", "-name", "otherclient", "another program"});
    ASSERT_GT(other, 0);
    unsigned long otherXid = 0;
    ASSERT_TRUE(qtest::WaitUntil([&] {
        otherXid = std::strtoul(qtest::Run({"xdotool", "search", "--onlyvisible", "--classname", "^otherclient$"}).out.c_str(),
                                nullptr, 10);
        return otherXid != 0;
    }));
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(otherXid)});
    ASSERT_TRUE(guitest::WaitForFocus(otherXid));
    guitest::PressKey("shift+ctrl+1");

    qtest::TempDir dir;
    const auto recorded = RecordToneThroughQuelor(dir, 440);
    ASSERT_GT(enginetest::ToneRms(recorded), 0.01) << LogText();
    EXPECT_NEAR(ToneFrequency(recorded), 880, 880 * 0.15) << "the hot key's voice, Chipmunk\n" << LogText();
    pid_t stop = other;
    guitest::StopChild(stop);
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(StoredSettings()["Settings/LastVoice"], "Chipmunk");
}
