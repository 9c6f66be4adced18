// ctest-labels: gui acceptance
// ctest-links: quelor_app X11
// The program driven through its window, on a private display and sound server with a fresh HOME:
// Reduce Noise (through its dialog) and the background sound change what a recording of the
// virtual device hears; a new voice made with Ctrl-N is asked about when the session ends and
// saved by the answer, and deleted again with Ctrl-Backspace after its question. The volume
// slider, found by a screen reader's view of the window and dragged to its bottom with the mouse,
// silences the device 300 ms after the last move. A voice renamed through the tree's context menu
// is refused a name of another case and a name with a slash, then moves its file to the new name; a
// new category is refused a stock category's name in another case, then written to the categories
// file.
// While muted, bypass and preview say why they do nothing, and do nothing. Live preview plays the
// changed voice on the speakers until it is turned off; preview in the other mode opens its dialog.
// The settings sheet's microphone list leaves the virtual device out, and the microphone chosen in
// it is the one the device carries at once. The toolbar's Record button opens the record dialog.
// A voice over full scale brings the info bar about the output level, and is limited on its way.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/effects/lspgain.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "appfixture.h"
#include "voices/voice.h"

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

// Waits for a window with the title, then for it to go after `key` was pressed in it.
bool AnswerWindow(const std::string& title, const std::string& key)
{
    const unsigned long xid = guitest::WaitForWindowNamed(title);
    if (!xid) return false;
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
    guitest::PressKey(key);
    return WindowGone(title);
}

// The box and value of the slider named `name` as the accessibility tree reports them.
struct SliderSeen {
    int x = 0, y = 0, width = 0, height = 0;
    double value = -1, minimum = 0, maximum = 0;
};

bool FindSlider(const std::string& name, SliderSeen& out)
{
    const auto r = A11y({"slider", name});
    if (r.status != 0) return false;
    std::istringstream in(r.out);
    return static_cast<bool>(in >> out.x >> out.y >> out.width >> out.height >> out.value >> out.minimum >> out.maximum);
}

long FileSize(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Types `text` into the prompt titled `title` (replacing what it holds) and accepts it.
bool AnswerPrompt(const std::string& title, const std::string& text)
{
    const unsigned long xid = guitest::WaitForWindowNamed(title);
    if (!xid) return false;
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
    if (!guitest::WaitForFocus(xid)) return false;
    guitest::PressKey("ctrl+a");
    qtest::Run({"xdotool", "type", "--delay", "20", text});
    guitest::PressKey("Return");
    return WindowGone(title);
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
    // The engine restarts with the gate once the dialog has gone; on a loaded machine the first
    // recording may still begin before that, so a few are allowed for the gate to close.
    double gated = 1;
    for (int attempt = 0; attempt < 3 && gated >= 0.001; ++attempt)
        gated = enginetest::ToneRms(RecordToneThroughQuelor(dir, 440, 0.01));
    EXPECT_LT(gated, 0.001) << "the gate lets the quiet voice through";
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

TEST(QuelorWindow, TheVolumeSliderAtItsBottomSilencesTheDevice300msAfterTheLastMove)
{
    if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    SessionBus bus;
    ASSERT_TRUE(bus.ok);
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    qtest::TempDir dir;
    QuelorRun run;
    const unsigned long xid = StartedWindow(run);
    ASSERT_NE(xid, 0u);

    // A tone goes into the microphone while a program records the device the whole time.
    const std::string tone = dir / "tone.wav";
    const std::string raw = dir / "out.raw";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 120, 0.3));
    auto record = enginetest::RecordVirtual(raw);
    auto speak = enginetest::Speak(tone);
    // The tail of the recording: the last tenth of a second's peak.
    auto tailPeak = [&] {
        const auto v = enginetest::ReadRaw(raw);
        const size_t n = std::min<size_t>(v.size(), 8820);
        float peak = 0;
        for (size_t i = v.size() - n; i < v.size(); ++i) peak = std::max(peak, std::abs(v[i]));
        return v.size() < 8820 ? 0.f : peak;
    };
    ASSERT_TRUE(qtest::WaitUntil([&] { return tailPeak() > 0.1f; })) << "the tone never came through\n" << LogText();

    // A screen reader finds the painted slider by its role and name, at full volume.
    SliderSeen slider;
    ASSERT_TRUE(qtest::WaitUntil([&] { return FindSlider("Output Volume", slider); }));
    EXPECT_EQ(slider.value, 100);
    EXPECT_EQ(slider.minimum, 0);
    EXPECT_EQ(slider.maximum, 100);
    ASSERT_GT(slider.width, 40);

    // The user drags the knob from the right end to the left end, in two moves.
    const int y = slider.y + slider.height / 2;
    const int knob = slider.x + slider.width - 8;
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(knob), std::to_string(y), "mousedown", "1"});
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(slider.x + slider.width / 2), std::to_string(y)});
    // The last move leaves no earlier than now: the program cannot apply it before.
    const auto lastMove = std::chrono::steady_clock::now();
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(slider.x + 1), std::to_string(y), "mouseup", "1"});

    // When the recording reached each size (bytes), until a second of silence has come.
    std::vector<std::pair<long, double>> grew;
    auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lastMove).count(); };
    const bool silenced = qtest::WaitUntil([&] {
        const long size = FileSize(raw);
        if (grew.empty() || grew.back().first != size) grew.emplace_back(size, since());
        const auto v = enginetest::ReadRaw(raw);
        if (v.size() < 88200) return false;
        for (size_t i = v.size() - 88200; i < v.size(); ++i)
            if (std::abs(v[i]) > 1e-4f) return false;
        return true;
    }, 30000);
    record->Stop();
    speak->Stop();
    ASSERT_TRUE(silenced) << "the device was never silenced\n" << LogText();
    ASSERT_TRUE(FindSlider("Output Volume", slider));
    EXPECT_EQ(slider.value, 0) << "the knob is not at the bottom";

    // The silence begins after the recording's last loud sample. The program applies a volume
    // 300 ms after the last move, so the first samples of silence can reach the file no sooner.
    const auto v = enginetest::ReadRaw(raw);
    size_t onset = v.size();
    while (onset > 0 && std::abs(v[onset - 1]) <= 1e-4f) --onset;
    ASSERT_GT(onset, 0u);
    const long silenceBytes = static_cast<long>((onset + 64) * sizeof(float));
    double reached = -1;
    for (const auto& [size, ms] : grew)
        if (size >= silenceBytes) {
            reached = ms;
            break;
        }
    ASSERT_GE(reached, 0);
    EXPECT_GE(reached, 300) << "the volume was applied before 300 ms had passed";
    std::printf("silence reached the recording %.0f ms after the last move\n", reached);

    // The volume at the bottom is stored as silence.
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(StoredSettings()["Settings/LastVolume"], "-127");
}

TEST(QuelorWindow, RenamingAVoiceMovesItsFileAndANewCategoryIsWritten)
{
    if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    SessionBus bus;
    ASSERT_TRUE(bus.ok);
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    // The voice tree's context menu is on.
    LSVariantPin("CXrg", "", true);
    const std::string before = UserVoiceFile("Robot Two"), after = UserVoiceFile("Robot Three");
    QuelorRun run;
    const unsigned long xid = StartedWindow(run);
    ASSERT_NE(xid, 0u);

    // A voice of the user's, saved.
    guitest::PressKey("ctrl+n");
    ASSERT_TRUE(AnswerPrompt("New Voice Name", "Robot Two")) << LogText();
    // The new voice opens in the effect editor, over the tree: the user closes it.
    const std::string editorTitle = "Quelor - Edit Robot Two Voice";
    const unsigned long editor = guitest::WaitForWindowNamed(editorTitle);
    ASSERT_NE(editor, 0u);
    guitest::CloseBox(editor);
    ASSERT_TRUE(WindowGone(editorTitle));
    ASSERT_TRUE(FocusMainWindow(xid));
    guitest::PressKey("ctrl+s");
    ASSERT_TRUE(qtest::WaitUntil([&] { return LFile::TestFileExists(before.c_str()); })) << LogText();

    // A right click on its row opens the menu; "Rename Voice..." is chosen in it once it shows.
    qtest::RunResult row;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (row = A11y({"row", "Robot Two"})).status == 0; })) << row.err;
    std::istringstream at(row.out);
    int x = 0, y = 0;
    ASSERT_TRUE(static_cast<bool>(at >> x >> y));
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"});
    ASSERT_TRUE(qtest::WaitUntil([] { return A11y({"activate", "Rename Voice..."}).status == 0; }))
        << "the tree's menu did not show";

    // A name that differs only in case, then one with a slash, are refused with their alerts; the
    // prompt comes back each time.
    const struct {
        const char *name, *alert;
    } refused[] = {{"robot two", "Voice Name Already Exists"}, {"Robot/Three", "Invalid characters"}};
    for (const auto& r : refused) {
        ASSERT_TRUE(AnswerPrompt("Rename Voice", r.name)) << r.name;
        ASSERT_TRUE(AnswerWindow(r.alert, "Return")) << r.name;
    }
    ASSERT_TRUE(AnswerPrompt("Rename Voice", "Robot Three"));

    // The file moves to the new name.
    EXPECT_TRUE(qtest::WaitUntil([&] { return LFile::TestFileExists(after.c_str()); })) << LogText();
    EXPECT_FALSE(LFile::TestFileExists(before.c_str()));

    // A new category: the name of a stock category in another case is refused with its alert; the
    // next name is written to the categories file.
    ASSERT_TRUE(FocusMainWindow(xid));
    guitest::PressKey("shift+ctrl+n");
    ASSERT_TRUE(AnswerPrompt("New Category Name", "people"));
    ASSERT_TRUE(AnswerWindow("Category Name Already Exists", "Return"));
    ASSERT_TRUE(AnswerPrompt("New Category Name", "My Voices"));
    char shared[kLFilePathSize];
    ASSERT_TRUE(LFile::GetSharedDataFolderAppSubFolder("Voices", shared));
    const std::string categories = std::string(shared) + "/categories.quelorcat";
    EXPECT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(categories).find("My Voices") != std::string::npos; }))
        << categories;
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(StoredSettings()["Settings/LastVoice"], "Robot Three");
}

TEST(QuelorWindow, WhileMutedBypassAndPreviewSayWhyAndChangeNothing)
{
    if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    SessionBus bus;
    ASSERT_TRUE(bus.ok);
    LUserSettingSetString("Settings", "LastVoice", "Chipmunk");
    qtest::TempDir dir;
    QuelorRun run;
    const unsigned long xid = StartedWindow(run);
    ASSERT_NE(xid, 0u);

    // Muted: the device is silent.
    guitest::PressKey("shift+ctrl+m");
    auto recorded = RecordToneThroughQuelor(dir, 440);
    EXPECT_LT(enginetest::ToneRms(recorded), 0.001) << LogText();
    // Bypass and preview, sent by their keys, are refused with a tip on the Mute button each.
    const struct {
        const char *key, *tip;
    } refused[] = {{"F3", "Unmute to bypass effects"}, {"shift+ctrl+p", "Unmute to toggle preview"}};
    for (const auto& r : refused) {
        ASSERT_TRUE(FocusMainWindow(xid));
        guitest::PressKey(r.key);
        EXPECT_TRUE(qtest::WaitUntil([&] { return A11y({"shows", r.tip}).status == 0; })) << r.key;
    }

    // Unmuted, the voice comes back as it was: Chipmunk's octave, not bypassed.
    ASSERT_TRUE(FocusMainWindow(xid));
    guitest::PressKey("shift+ctrl+m");
    recorded = RecordToneThroughQuelor(dir, 440);
    ASSERT_GT(enginetest::ToneRms(recorded), 0.01) << LogText();
    EXPECT_NEAR(ToneFrequency(recorded), 880, 880 * 0.15) << "the bypass pressed while muted took effect";
    EXPECT_EQ(run.Stop(), 0);
}

// A voice 8 dB over full scale: after a second of it the main window's info bar says the output
// level is too high, with its "More Info..." button, as a screen reader finds them; what the
// device sends meanwhile is limited, not clipped (under full scale, no flat top).
TEST(QuelorWindow, TooLoudAVoiceBringsTheInfoBarAndIsLimited)
{
    if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    SessionBus bus;
    ASSERT_TRUE(bus.ok);
    qtest::TempDir dir;
    // A user voice that adds 12 dB.
    {
        char folder[kLFilePathSize];
        LFile::GetUserDataFolderApp(folder);
        ASSERT_EQ(qtest::Run({"mkdir", "-p", folder}).status, 0);
        VVoice loud("Loud");
        loud.chain.Append(new LSPGain(4.0f));
        ASSERT_TRUE(loud.SaveToSDF(UserVoiceFile("Loud").c_str()));
    }
    LUserSettingSetString("Settings", "LastVoice", "Loud");
    QuelorRun run;
    const unsigned long xid = StartedWindow(run);
    ASSERT_NE(xid, 0u);
    EXPECT_NE(A11y({"shows", "output level is too high"}).status, 0);

    // Three seconds of a tone at -4 dBFS: +8 dB after the voice.
    const std::string tone = dir / "tone.wav", raw = dir / "out.raw";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 3, 0.63));
    auto record = enginetest::RecordVirtual(raw);
    auto speak = enginetest::Speak(tone);
    speak->Wait(qtest::kReadyMs);
    record->Stop();
    EXPECT_TRUE(qtest::WaitUntil([] { return A11y({"shows", "Quelor's output level is too high. Try reducing the output volume."}).status == 0; }))
        << LogText();
    EXPECT_EQ(A11y({"shows", "More Info..."}).status, 0);

    const std::vector<float> sent = enginetest::ReadRaw(raw);
    float peak = 0;
    for (float v : sent) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.9f) << "the tone did not come through loud";
    EXPECT_LT(peak, 1.0f);
    // The longest run of frames at the peak's magnitude: a clamp cuts a flat top.
    size_t run0 = 0, longest = 0;
    for (size_t i = 0; i + 1 < sent.size(); i += 2) {
        run0 = std::max(std::fabs(sent[i]), std::fabs(sent[i + 1])) == peak ? run0 + 1 : 0;
        longest = std::max(longest, run0);
    }
    EXPECT_LE(longest, 2u) << "a flat top at " << peak;
    guitest::Screenshot("loud-infobar");
    EXPECT_EQ(run.Stop(), 0);
}

TEST(QuelorWindow, LivePreviewPlaysTheVoiceOnTheSpeakers)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Chipmunk");
    qtest::TempDir dir;
    const std::string tone = dir / "tone.wav", raw = dir / "speakers.raw";
    ASSERT_TRUE(qtest::MakeToneWav(tone, 440, 120, 0.3));
    {
        QuelorRun run;
        const unsigned long xid = StartedWindow(run);
        ASSERT_NE(xid, 0u);
        // Live preview: whoever sits at the speakers hears the microphone through the voice.
        auto speakers = std::make_unique<qtest::Background>(std::vector<std::string>{
            "parecord", qtest::kRecordLatency, "-d", qtest::PulseServer::kSpeakersMonitor, "--raw",
            "--format=float32le", "--rate=44100", "--channels=2", raw});
        auto speak = enginetest::Speak(tone);
        guitest::PressKey("shift+ctrl+p");
        auto heard = [&] {
            const auto v = enginetest::ReadRaw(raw);
            return v.size() > 4 * 44100 && enginetest::ToneRms(std::vector<float>(v.end() - 4 * 44100, v.end())) > 0.01;
        };
        ASSERT_TRUE(qtest::WaitUntil(heard)) << "the preview is not heard\n" << LogText();
        // Two more seconds of it, then the frequency of what was heard.
        const size_t from = enginetest::ReadRaw(raw).size();
        ASSERT_TRUE(qtest::WaitUntil([&] { return enginetest::ReadRaw(raw).size() > from + 4 * 44100; }));
        auto v = enginetest::ReadRaw(raw);
        EXPECT_NEAR(ToneFrequency(std::vector<float>(v.begin() + static_cast<long>(from), v.end())), 880, 880 * 0.15)
            << "the speakers should hear Chipmunk's octave";
        // Turned off, the speakers go quiet.
        ASSERT_TRUE(FocusMainWindow(xid));
        guitest::PressKey("shift+ctrl+p");
        EXPECT_TRUE(qtest::WaitUntil([&] {
            const auto w = enginetest::ReadRaw(raw);
            if (w.size() < 2 * 44100) return false;
            for (size_t i = w.size() - 2 * 44100; i < w.size(); ++i)
                if (std::abs(w[i]) > 1e-3f) return false;
            return true;
        })) << "the preview went on";
        speakers->Stop();
        speak->Stop();
        EXPECT_EQ(run.Stop(), 0);
    }
}

TEST(QuelorWindow, TheSettingsSheetsMicrophoneIsUsedAtOnceAndTheVirtualDeviceIsNotOffered)
{
    if (!HaveA11y()) GTEST_SKIP() << "python3-pyatspi is not installed";
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    // A microphone that hears nothing of what the test plays.
    ASSERT_EQ(pulse.Pactl({"load-module", "module-null-sink", "sink_name=quelor_test_quiet_feed"}).status, 0);
    ASSERT_EQ(pulse.Pactl({"load-module", "module-remap-source", "source_name=quelor_test_quiet",
                           "master=quelor_test_quiet_feed.monitor",
                           "source_properties=\"device.description='Test Quiet Microphone'\""})
                  .status,
              0);
    SessionBus bus;
    ASSERT_TRUE(bus.ok);
    LUserSettingSetString("Settings", "LastVoice", "Normal");
    qtest::TempDir dir;
    QuelorRun run;
    const unsigned long xid = StartedWindow(run);
    ASSERT_NE(xid, 0u);
    auto recorded = RecordToneThroughQuelor(dir, 440);
    ASSERT_GT(enginetest::ToneRms(recorded), 0.01) << LogText();

    // Ctrl-comma opens the sheet; its microphone list offers every microphone but the virtual device.
    ASSERT_TRUE(FocusMainWindow(xid));
    guitest::PressKey("ctrl+comma");
    ASSERT_NE(guitest::WaitForWindowNamed("Quelor Settings"), 0u);
    qtest::RunResult list;
    ASSERT_TRUE(qtest::WaitUntil([&] { return (list = A11y({"items", "Test Microphone"})).status == 0; })) << list.err;
    EXPECT_EQ(list.out.find("Quelor"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Test Quiet Microphone\n"), std::string::npos) << list.out;
    // The user picks the quiet one and closes the sheet with OK.
    ASSERT_EQ(A11y({"choose", "Test Microphone", "Test Quiet Microphone"}).status, 0);
    ASSERT_EQ(A11y({"press", "OK"}).status, 0);
    ASSERT_TRUE(WindowGone("Quelor Settings"));
    EXPECT_EQ(StoredSettings()["Audio/Recorder"], "quelor_test_quiet");
    // From now on the device carries that microphone: the tone is no longer heard.
    recorded = RecordToneThroughQuelor(dir, 440);
    EXPECT_LT(enginetest::ToneRms(recorded), 0.001) << "the old microphone is still used\n" << LogText();
    EXPECT_EQ(run.Stop(), 0);
}

// Commands that open a dialog of their own: the program starts with the case's settings, the
// command is given by a key or a click at a point of the main window, and the dialog comes and goes
// again by its close box.
struct DialogCommand {
    const char* name;
    const char* liveMode;  // Audio/LiveMode before the start, or null to leave it
    bool pinLayout;        // the main window's layout pinned (a click needs its buttons in place)
    const char* key;       // the key that gives the command, or null to click at (x, y)
    int x, y;
    const char* title;
};

const DialogCommand kDialogCommands[] = {
    // Preview that listens first and plays back after.
    {"PreviewInTheListenFirstMode", "0", false, "shift+ctrl+p", 0, 0, "Preview Voice Effect"},
    // "Record" is the seventh button of the Voice tab.
    {"TheToolbarsRecordButton", nullptr, true, nullptr, 448, 75, "Record Voice Effect"},
};

void PrintTo(const DialogCommand& c, std::ostream* os) { *os << c.name; }

class QuelorDialogCommand : public ::testing::TestWithParam<DialogCommand> {};

TEST_P(QuelorDialogCommand, OpensItsDialogWhichClosesAgain)
{
    const DialogCommand& c = GetParam();
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    LUserSettingSetString("Settings", "LastVoice", "Chipmunk");
    if (c.liveMode) LUserSettingSetString("Audio", "LiveMode", c.liveMode);
    if (c.pinLayout) PinMainWindowLayout();
    QuelorRun run;
    const unsigned long xid = StartedWindow(run);
    ASSERT_NE(xid, 0u);
    if (c.key) {
        guitest::PressKey(c.key);
    } else {
        const std::string where = qtest::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(xid)}).out;
        const int x = std::atoi(where.c_str() + where.find("X=") + 2), y = std::atoi(where.c_str() + where.find("Y=") + 2);
        guitest::Click(x + c.x, y + c.y);
    }
    const unsigned long dialog = guitest::WaitForWindowNamed(c.title);
    ASSERT_NE(dialog, 0u) << LogText();
    guitest::CloseBox(dialog);
    EXPECT_TRUE(WindowGone(c.title));
    EXPECT_EQ(run.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(QuelorWindow, QuelorDialogCommand, ::testing::ValuesIn(kDialogCommands),
                         [](const ::testing::TestParamInfo<DialogCommand>& info) { return std::string(info.param.name); });
