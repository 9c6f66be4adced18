// ctest-labels: app gui acceptance
// ctest-links: quelor_app X11
// The text-to-speech window on a private display and sound server with a fresh HOME: it lists the
// speech voices espeak-ng lists; Read turns the button into "Pause" with Stop enabled, the
// speakers' monitor (recorded by parecord) carries sound within 2 s, and the button reads "Read"
// again at the end; blank text is "Empty Text". Save as WAV writes what soxi reads as 16-bit PCM,
// 44100 Hz, stereo, the first-use alert comes with the first save only and the stored choices are
// what plistlib reads; an MP3 save is read by sox; Process through an Amplify 200 % chain doubles
// the level of the plain save; while the main window is muted, Process is refused before the panel.
// Documents load into the text; the size limits of reading and saving; companion programs receive
// their files as an argument vector; with no speech voices the maker's page opens only on a click.
#include <gtest/gtest.h>

#include <llib/audiofile/lmp3encode.h>
#include <llib/audiofile/ltts.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>

#include <mainwindow/maindialog.h>
#include <speech/ttsdlg.h>
#include <speech/ttsoptions.h>

#include <platform/runloop.h>
#include <platform/uipanels.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pulsefixture.h"
#include "storedsettings.h"
#include "testsupport.h"
// Last: it brings Xlib, whose macros clash with names of the library.
#include "../llib/ui/guitest.h"
#include "../llib/ui/testdialog.h"
#include "modaldriver.h"

using namespace guitest;

namespace {

int EnglishVoice()
{
    char name[260];
    for (int i = 0; i < TTSGetNumSpeakers(); ++i)
        if (TTSGetDictSpeakerName(i, name) && std::string(name).find("English") != std::string::npos) return i;
    return 0;
}

double Rms(const std::string& path)
{
    std::vector<float> samples;
    int rate = 0, channels = 0;
    if (!qtest::ReadAudioFloat(path, samples, rate, channels) || samples.empty()) return 0;
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

// The median loudness of the sound's 50 ms stretches (their RMS, first channel) that are louder
// than `floor`: the loudness of its body, which neither silence nor the file limiter's work on the
// few peaks near full scale moves much.
double MedianWindowRms(const std::string& path, double floor)
{
    std::vector<float> samples;
    int rate = 0, channels = 0;
    if (!qtest::ReadAudioFloat(path, samples, rate, channels) || channels < 1) return 0;
    const size_t frames = samples.size() / size_t(channels), window = size_t(rate) / 20;
    std::vector<double> levels;
    for (size_t start = 0; start + window <= frames; start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) sum += double(samples[i * channels]) * samples[i * channels];
        const double rms = std::sqrt(sum / double(window));
        if (rms > floor) levels.push_back(rms);
    }
    if (levels.empty()) return 0;
    std::sort(levels.begin(), levels.end());
    return levels[levels.size() / 2];
}

// The largest sample of a raw 16-bit recording from byte `from` on.
int PeakOfRaw(const std::string& path, size_t from)
{
    const std::string bytes = qtest::ReadFile(path);
    int peak = 0;
    for (size_t i = from & ~size_t(1); i + 1 < bytes.size(); i += 2) {
        const int v = int16_t(uint16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
        peak = std::max(peak, std::abs(v));
    }
    return peak;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class SpeechWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pulse.ok()) GTEST_SKIP() << pulse.why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        dialog.answer = [this](const char* text, const char* title) {
            titles.push_back(title);
            return answerWith;
        };
        dialog.choosePath = [this](const char*, const char*, const char*) {
            ++panels;
            return nextPath;
        };
        dialog.openWebPage = [this](const char* page) { pages.push_back(page); };
    }
    void Open()
    {
        ASSERT_TRUE(dialog.OpenModeless(nullptr, "SynthesizeTest", 160, 45, 160, 45));
        dialog.PDLSetCurSel(VTextToSpeechDlg::kIdVoices, EnglishVoice());
    }
    void TearDown() override
    {
        if (dialog.IsOpen()) dialog.Close();
    }
    std::string LastAlert() const { return dialog.alerts.empty() ? "" : dialog.alerts.back(); }
    std::string LastTitle() const { return titles.empty() ? "" : titles.back(); }
    bool Enabled(int id) { return LMacWindow::IsControlEnabled(dialog.GetControlHandle(id)); }
    std::string ButtonText(int id)
    {
        char text[260] = {};
        dialog.GetButtonText(id, text);
        return text;
    }

    qtest::PulseServer pulse;
    qtest::TempDir dir;
    LSoundPlayer monitor;
    VTextToSpeechDlg dialog{nullptr, monitor};
    int answerWith = 1;
    std::vector<std::string> titles;
    int panels = 0;
    std::string nextPath;
    std::vector<std::string> pages;
};

TEST_F(SpeechWindow, ReadsAloudWithPauseAndStop)
{
    Open();
    // The voices espeak-ng lists (the lines after its heading).
    const auto listed = Lines(qtest::Run({"espeak-ng", "--voices"}).out);
    ASSERT_GT(listed.size(), 1u);
    EXPECT_EQ(dialog.PDLGetCount(VTextToSpeechDlg::kIdVoices), int(listed.size() - 1));

    dialog.SetText(VTextToSpeechDlg::kIdEdit, " \t\n  \n");
    dialog.Command(VTextToSpeechDlg::kIdRead, 0);
    EXPECT_EQ(LastAlert(), "There is no text to read.");
    EXPECT_EQ(LastTitle(), "Empty Text");
    dialog.Command(VTextToSpeechDlg::kCmSaveWav, 0);
    EXPECT_EQ(LastAlert(), "There is no text to save.");
    EXPECT_EQ(panels, 0);
    EXPECT_FALSE(Enabled(VTextToSpeechDlg::kIdStop));

    const std::string raw = dir / "monitor.raw";
    qtest::Background recorder({"parecord", "-d", qtest::PulseServer::kSpeakersMonitor, qtest::kRecordLatency,
                                "--raw", "--format=s16le", "--channels=1", "--rate=22050", raw});
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(qtest::WaitUntil([&] { return qtest::ReadFile(raw).size() > 2000; }));

    dialog.SetText(VTextToSpeechDlg::kIdEdit, "Hello there. This is the speech window reading a short text aloud.");
    const size_t before = qtest::ReadFile(raw).size();
    const auto pressed = std::chrono::steady_clock::now();
    dialog.Command(VTextToSpeechDlg::kIdRead, 0);
    EXPECT_EQ(ButtonText(VTextToSpeechDlg::kIdRead), "Pause");
    EXPECT_TRUE(Enabled(VTextToSpeechDlg::kIdStop));
    ASSERT_TRUE(PumpPolling([&] { return PeakOfRaw(raw, before) > 1000; }, 20000)) << "the speakers stay silent";
    const auto heard = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    EXPECT_LT(heard.count(), 2000) << "sound came after " << heard.count() << " ms";

    // Pause and continue while the chunk plays.
    ASSERT_TRUE(PumpUntil([&] { return dialog.thread.IsPlayerPlaying(); }, 20000));
    dialog.Command(VTextToSpeechDlg::kIdRead, 0);
    EXPECT_TRUE(PumpUntil([&] { return dialog.thread.IsPlayerPaused(); }, 5000));
    EXPECT_EQ(ButtonText(VTextToSpeechDlg::kIdRead), "Continue");
    dialog.Command(VTextToSpeechDlg::kIdRead, 0);
    EXPECT_TRUE(PumpUntil([&] { return !dialog.thread.IsPlayerPaused(); }, 5000));
    EXPECT_EQ(ButtonText(VTextToSpeechDlg::kIdRead), "Pause");

    // At the end the button reads "Read" again and Stop is disabled.
    EXPECT_TRUE(PumpUntil([&] { return ButtonText(VTextToSpeechDlg::kIdRead) == "Read"; }, 60000));
    EXPECT_FALSE(Enabled(VTextToSpeechDlg::kIdStop));
    EXPECT_EQ(dialog.thread.chunksPlayed, 1);

    // Stop during a reading ends it at once.
    dialog.Command(VTextToSpeechDlg::kIdRead, 0);
    EXPECT_TRUE(Enabled(VTextToSpeechDlg::kIdStop));
    dialog.Command(VTextToSpeechDlg::kIdStop, 0);
    EXPECT_FALSE(dialog.thread.IsRunning());
    EXPECT_EQ(ButtonText(VTextToSpeechDlg::kIdRead), "Read");
    EXPECT_FALSE(Enabled(VTextToSpeechDlg::kIdStop));
}

TEST_F(SpeechWindow, SavesWavAndProcessesThroughTheVoice)
{
    Open();
    dialog.SetText(VTextToSpeechDlg::kIdEdit, "Saving this sentence as a sound file, twice over.");
    nextPath = dir / "plain.wav";
    dialog.Command(VTextToSpeechDlg::kCmSaveWav, 0);
    EXPECT_EQ(qtest::Run({"soxi", "-b", nextPath}).out, "16\n");
    EXPECT_EQ(qtest::Run({"soxi", "-r", nextPath}).out, "44100\n");
    EXPECT_EQ(qtest::Run({"soxi", "-c", nextPath}).out, "2\n");
    EXPECT_EQ(qtest::Run({"soxi", "-e", nextPath}).out, "Signed Integer PCM\n");
    EXPECT_GT(std::atof(qtest::Run({"soxi", "-D", nextPath}).out.c_str()), 1.0);
    ASSERT_EQ(titles, std::vector<std::string>{"First Use Settings Saved"});
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["Settings/SaveDefaultFormat"], "1");
    EXPECT_EQ(stored["Settings/SaveFormat"], "1");

    // The second save asks nothing more, and no speech file is left in the cache.
    nextPath = dir / "second.wav";
    dialog.Command(VTextToSpeechDlg::kCmSaveCurrent, 0);
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(qtest::Run({"soxi", "-r", nextPath}).out, "44100\n");
    const std::string cache = std::string(getenv("XDG_CACHE_HOME")) + "/quelor";
    EXPECT_EQ(qtest::Run({"find", cache, "-name", "speech*"}).out, "");

    // MP3 on request: the encoder settings are asked for (none are stored yet), and sox reads it.
    int mp3Asked = 0;
    dialog.chooseMp3Settings = [&](LMp3EncodeSettings&) {
        ++mp3Asked;
        return true;
    };
    nextPath = dir / "speech.mp3";
    dialog.Command(VTextToSpeechDlg::kCmSaveMp3, 0);
    EXPECT_EQ(mp3Asked, 1);
    EXPECT_EQ(qtest::Run({"soxi", "-t", nextPath}).out, "mp3\n");
    EXPECT_GT(std::atof(qtest::Run({"soxi", "-D", nextPath}).out.c_str()), 1.0);

    // Process through an Amplify of 200 %: about twice the level of the plain save.
    dialog.voiceChain = [](LSoundSource& source) {
        LSPGain gain(2.0f);
        return gain.OpenSource(source);
    };
    nextPath = dir / "louder.wav";
    dialog.Command(VTextToSpeechDlg::kIdProcess, 0);
    // Speech peaks close to full scale, where the limiter every file passes through holds it, so
    // the body of the sound is what doubles.
    EXPECT_NEAR(MedianWindowRms(dir / "louder.wav", 0.006) / MedianWindowRms(dir / "plain.wav", 0.003), 2.0, 0.2);
    EXPECT_GT(Rms(dir / "louder.wav") / Rms(dir / "plain.wav"), 1.5);
    EXPECT_EQ(qtest::Run({"soxi", "-c", nextPath}).out, "2\n");

    // Without a voice the question decides: Cancel writes nothing.
    dialog.voiceChain = [](LSoundSource&) { return LSoundSource(); };
    answerWith = 2;
    nextPath = dir / "cancelled.wav";
    dialog.Command(VTextToSpeechDlg::kIdProcess, 0);
    EXPECT_EQ(LastTitle(), "Confirm");
    EXPECT_NE(access(nextPath.c_str(), F_OK), 0);
}

// While the main window is muted its voice makes only silence: Process says so before the save
// panel and writes nothing.
TEST_F(SpeechWindow, ProcessWhileMutedIsRefusedBeforeThePanel)
{
    MainDialog main;
    main.engine.bMute = true;
    VTextToSpeechDlg muted{&main, monitor};
    muted.answer = [this](const char*, const char* title) {
        titles.push_back(title);
        return 1;
    };
    muted.choosePath = [this](const char*, const char*, const char*) {
        ++panels;
        return nextPath;
    };
    ASSERT_TRUE(muted.OpenModeless(nullptr, "SynthesizeMuted", 160, 45, 160, 45));
    muted.SetText(VTextToSpeechDlg::kIdEdit, "Nothing of this is heard.");
    nextPath = dir / "muted.wav";
    muted.Command(VTextToSpeechDlg::kIdProcess, 0);
    muted.Close();
    EXPECT_EQ(titles, std::vector<std::string>{"Unmute to process file"});
    EXPECT_EQ(panels, 0);
    EXPECT_NE(access(nextPath.c_str(), F_OK), 0);
}

TEST_F(SpeechWindow, SizeLimitsOfReadingAndSaving)
{
    Open();
    // Saving: 743998 bytes go on to the save panel (cancelled here), 743999 are too long.
    std::string text(743998, 'a');
    for (size_t i = 5; i < text.size(); i += 6) text[i] = ' ';
    dialog.SetText(VTextToSpeechDlg::kIdEdit, text.c_str());
    dialog.Command(VTextToSpeechDlg::kCmSaveWav, 0);
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(dialog.alerts.empty());
    dialog.SetText(VTextToSpeechDlg::kIdEdit, (text + "b").c_str());
    dialog.Command(VTextToSpeechDlg::kCmSaveWav, 0);
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(LastTitle(), "Too Long");

    // Reading: 49999 bytes are copied to the thread, 50000 handed over by address.
    for (size_t size : {size_t(49999), size_t(50000)}) {
        dialog.SetText(VTextToSpeechDlg::kIdEdit, text.substr(0, size).c_str());
        dialog.longText.reset();
        dialog.Command(VTextToSpeechDlg::kIdRead, 0);
        EXPECT_EQ(dialog.longText != nullptr, size == 50000) << size;
        EXPECT_TRUE(PumpUntil([&] { return dialog.thread.text.Length() == size; }, 10000)) << size;
        dialog.Command(VTextToSpeechDlg::kIdStop, 0);
    }
}

// The real open panel starts in the folder the last text came from, read whole though its path is
// over 300 bytes, and the file typed into it loads; its folder is stored whole again.
TEST_F(SpeechWindow, TheOpenPanelStartsInALongLastFolder)
{
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the panel's own settings stay in memory
    const std::string deep = qtest::MakeDeepFolder(dir.path(), "texts-of-the-long-session", 320);
    ASSERT_FALSE(deep.empty());
    qtest::WriteFile(deep + "/words.txt", "Words from a long folder.\n");
    ASSERT_TRUE(LUserSettingSetString("Settings", "OpenFileDir", deep.c_str()));
    Open();
    dialog.choosePath = nullptr;
    guitest::Later later;
    std::string shown;
    later.Run([&] {
        const unsigned long xid = guitest::WaitForWindowNamed("Locate File to Read Text");
        if (!xid) return;
        qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
        guitest::WaitForFocus(xid);
        platform::runloop::PostAndWait([&] { shown = platform::ui::panels::CurrentPanel().folder; });
        guitest::PressKey("ctrl+l");
        qtest::Run({"xdotool", "type", "--clearmodifiers", "--delay", "10", deep + "/words.txt"});
        guitest::PressKey("Return");
    });
    dialog.Command(VTextToSpeechDlg::kCmLoadFile, 0);
    EXPECT_EQ(shown, deep);
    EXPECT_EQ(dialog.GetTextBytes(), "Words from a long folder.");
    EXPECT_EQ(apptest::StoredSettings()["Settings/OpenFileDir"], deep);
}

TEST_F(SpeechWindow, LoadsDocumentsAndRunsCompanionPrograms)
{
    Open();
    if (qtest::HaveProgram("pandoc")) {
        qtest::WriteFile(dir / "in.md", "Loaded words from a *document*.\n\nSecond paragraph.\n");
        ASSERT_EQ(qtest::Run({"pandoc", dir / "in.md", "-o", dir / "Doc.DOCX"}).status, 0);
        nextPath = dir / "Doc.DOCX";
        dialog.Command(VTextToSpeechDlg::kCmLoadFile, 0);
        EXPECT_EQ(dialog.GetTextBytes(), "Loaded words from a document.\nSecond paragraph.\n");
        auto stored = apptest::StoredSettings();
        EXPECT_EQ(stored["Settings/OpenFileExt"], ".DOCX");
        EXPECT_EQ(stored["Settings/OpenFileDir"], dir.path());
    }

    // The maker's programs (installed in PATH) get the speech file as one argument of their own:
    // the editor and the burner are waited for, the converter is not.
    const std::string record = dir / "args.txt";
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record +
                               ".part\"\nmv \"" + record + ".part\" \"" + record + "\"\n";
    const std::string bin = dir / "bin";
    mkdir(bin.c_str(), 0700);
    for (const char* program : {"undalo", "halvorn", "daskerburn"}) {
        qtest::WriteFile(bin + "/" + program, script);
        chmod((bin + "/" + program).c_str(), 0700);
    }
    dialog.SetText(VTextToSpeechDlg::kIdEdit, "Words for the companion program; with a quote \" and $HOME.");
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    const std::string cache = std::string(getenv("XDG_CACHE_HOME")) + "/quelor/";
    struct Case {
        int command;
        std::vector<std::string> before;  // the arguments before the speech file
        const char* extension;
    };
    for (const Case& c : {Case{VTextToSpeechDlg::kCmEditor, {}, ".wav"}, Case{VTextToSpeechDlg::kCmConverter, {}, ".wav"},
                          Case{VTextToSpeechDlg::kCmBurnAudio, {"-burn", "-type", "audio", "-file"}, ".wav"},
                          Case{VTextToSpeechDlg::kCmBurnMp3, {"-burn", "-type", "data", "-file"}, ".mp3"}}) {
        SCOPED_TRACE(c.command);
        unlink(record.c_str());
        dialog.Command(c.command, 0);
        ASSERT_TRUE(qtest::WaitUntil([&] { return access(record.c_str(), F_OK) == 0; }));
        const auto args = Lines(qtest::ReadFile(record));
        ASSERT_EQ(args.size(), c.before.size() + 1);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1), c.before);
        const std::string speech = args.back();
        EXPECT_EQ(speech.rfind(cache, 0), 0u) << speech;
        EXPECT_EQ(speech.substr(speech.size() - 4), c.extension);
        EXPECT_EQ(qtest::Run({"soxi", "-t", speech}).out, std::string(c.extension + 1) + "\n");
        struct stat st{};
        ASSERT_EQ(stat(speech.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    setenv("PATH", oldPath.c_str(), 1);
    dialog.SetText(VTextToSpeechDlg::kIdEdit, "");
    dialog.Command(VTextToSpeechDlg::kCmBurnAudio, 0);
    EXPECT_EQ(LastAlert(), "There is no text to burn.");
}

TEST_F(SpeechWindow, WithoutSpeechVoicesThePageOpensOnlyOnAClick)
{
    dialog.speakerCount = [] { return 0; };
    answerWith = 1;
    Open();
    EXPECT_EQ(LastTitle(), "No Speech Engine Found");
    EXPECT_TRUE(pages.empty());
    dialog.SetText(VTextToSpeechDlg::kIdEdit, "Some words");
    answerWith = 2;
    dialog.Command(VTextToSpeechDlg::kIdRead, 0);
    EXPECT_EQ(LastTitle(), "No Speech Engine Found");
    EXPECT_EQ(pages, std::vector<std::string>{"speech/index"});
    EXPECT_FALSE(dialog.thread.IsRunning());
    EXPECT_EQ(ButtonText(VTextToSpeechDlg::kIdRead), "Read");
    answerWith = 1;
    nextPath = dir / "never.wav";
    dialog.Command(VTextToSpeechDlg::kCmSaveWav, 0);
    EXPECT_EQ(panels, 0);
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(SpeechWindow, OptionDialogsStoreTheirChoices)
{
    Open();
    auto enabled = [](LDialog& d, int id) { return LMacWindow::IsControlEnabled(d.GetControlHandle(id)); };
    VTTSOptionDlg options;
    std::vector<bool> seen;
    apptest::WhenReady([&] { return options.GetControlHandle(VTTSOptionDlg::kIdFormat) != nullptr; },
                       [&] {
                           // Prompting at each save leaves the format and its settings aside.
                           seen.push_back(enabled(options, VTTSOptionDlg::kIdFormat));
                           options.Command(VTTSOptionDlg::kIdUseDefault, 0);
                           seen.push_back(enabled(options, VTTSOptionDlg::kIdFormat));
                           seen.push_back(enabled(options, VTTSOptionDlg::kIdFormatSettings));
                           options.PDLSetCurSel(VTTSOptionDlg::kIdFormat, 1);
                           options.Command(kCmdOk, 0);
                       });
    EXPECT_TRUE(options.Open(dialog.GetHandle()));
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["Settings/SaveDefaultFormat"], "1");
    EXPECT_EQ(stored["Settings/SaveFormat"], "1");

    // The pronunciation dialog: "Speak" and the example only with the global check; OK stores.
    VVoiceCharacteristicsDlg pronunciation(3);
    seen.clear();
    std::string example;
    apptest::WhenReady([&] { return pronunciation.GetControlHandle(VVoiceCharacteristicsDlg::kIdSpeak) != nullptr; },
                       [&] {
                           seen.push_back(enabled(pronunciation, VVoiceCharacteristicsDlg::kIdSpeak));
                           seen.push_back(enabled(pronunciation, VVoiceCharacteristicsDlg::kIdExample));
                           pronunciation.SetCheck(VVoiceCharacteristicsDlg::kIdGlobal, true);
                           pronunciation.Command(VVoiceCharacteristicsDlg::kIdGlobal, 0);
                           seen.push_back(enabled(pronunciation, VVoiceCharacteristicsDlg::kIdSpeak));
                           seen.push_back(enabled(pronunciation, VVoiceCharacteristicsDlg::kIdExample));
                           char text[260] = {};
                           pronunciation.GetText(VVoiceCharacteristicsDlg::kIdExample, text);
                           example = text;
                           pronunciation.Command(kCmdOk, 0);
                       });
    EXPECT_TRUE(pronunciation.Open(dialog.GetHandle()));
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(example, "This is a test of Quelor voice recitation");
    stored = apptest::StoredSettings();
    EXPECT_EQ(stored["Settings/VoiceIndex"], "3");
    EXPECT_EQ(stored["Settings/GlobalCharacteristics"], "1");
}

TEST_F(SpeechWindow, MainWindowCommandOpensIt)
{
    MainDialog main;
    ASSERT_TRUE(main.CreateCocoaWindow(400, 300, platform::ui::kStyleTitled, false, nullptr));
    int voices = -1;
    std::string caption;
    apptest::WhenReady([] { return VTextToSpeechDlg::pOpen && VTextToSpeechDlg::pOpen->IsWindowVisible(); },
                       [&] {
                           VTextToSpeechDlg& window = *VTextToSpeechDlg::pOpen;
                           voices = window.PDLGetCount(VTextToSpeechDlg::kIdVoices);
                           caption = window.pCocoaWindow ? window.pCocoaWindow->Title() : "";
                           window.PDLSetCurSel(VTextToSpeechDlg::kIdVoices, 2);
                           window.Close();
                       });
    main.Command(MainDialog::kCmSynthesize, 0);
    EXPECT_EQ(voices, TTSGetNumSpeakers());
    EXPECT_EQ(caption, "Synthesize Text into Speech");
    EXPECT_EQ(VTextToSpeechDlg::pOpen, nullptr);
    // The voice chosen is kept for the next time.
    EXPECT_EQ(apptest::StoredSettings()["Settings/TextToSpeechVoice"], "2");
}

}  // namespace
