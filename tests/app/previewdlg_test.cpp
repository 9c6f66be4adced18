// ctest-labels: engine acceptance gui
// ctest-links: quelor_app X11
// The record dialog on a private display over the whole road of the voice (a private sound server
// with a fake microphone, the helper service and the audio host): Record starts a recording of the
// voice, a tone played into the fake microphone goes through a voice that halves it, Stop ends it,
// and a new WAV file is in "Recording" as soxi and sox read it (44100 Hz, 2 channels, 16 bits,
// about 2 s at the voice's level); Listen plays it, closing the dialog stops what runs. A small
// host window answers the dialog's messages the way the main window does.
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/effects/lspgain.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/lmacwindow.h>

#include <files/previewdlg.h>
#include <voices/voice.h>

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <regex>

#include "enginefixture.h"
// Last: it brings Xlib, whose macros (Bool, None) clash with names of the library.
#include "../llib/ui/guitest.h"

using namespace enginetest;

namespace {

// Answers the dialog's messages as the main window does: 17 starts a recording (record mode) or
// a sample, 15 stops, 16 plays the last recording.
class Host : public LWindow, public LInterWinMessageHandler {
public:
    explicit Host(VSoundEngine& e) : engine(e) { CreateCocoaWindow(640, 400, platform::ui::kStyleTitled, false, nullptr); }
    ~Host() {
        if (hWnd) DestroyCommon();
    }
    void InitDialog() override {
        for (int m : {15, 16, 17}) HandleInterWinMessage(*this, m);
    }
    void DestroyDialog() override { InterWinMessageHandlerDestroy(); }
    void EvInterWinMessage(int message, long a, long) override {
        messages.push_back(message);
        if (message == 17) {
            engine.bPreview = true;
            engine.bLivePreview = false;
            engine.PreviewStartSpeakListen();
        } else if (message == 15) {
            engine.bPreview = false;
            engine.PreviewStop();
        } else if (message == 16) {
            played = engine.PreviewPlay();
        }
    }
    VSoundEngine& engine;
    std::vector<int> messages;
    bool played = false;
};

long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string Soxi(const std::string& flag, const std::string& path) {
    std::string out = qtest::Run({"soxi", flag, path}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class PreviewDialogRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        road = std::make_unique<Road>();
        if (!road->ok()) GTEST_SKIP() << road->Why();
        LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
        // The split test's picture choice is pinned so every run looks the same.
        LSVariantPin("ODbd", "", false);
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 30.0, 0.5));
        voice.chain.Append(new LSPGain(0.5f));
        engine = std::make_unique<VSoundEngine>();
        engine->pNotify = &receiver;
        engine->pCurrentVoice = &voice;
        ASSERT_TRUE(engine->Start(0, 0));
    }
    void TearDown() override {
        if (engine) engine->PreviewStop();
        speaker.reset();
        listener.reset();
        engine.reset();
        road.reset();
    }

    qtest::TempDir dir;
    std::unique_ptr<Road> road;
    std::unique_ptr<VSoundEngine> engine;
    Receiver receiver;
    VVoice voice{""};
    std::unique_ptr<qtest::Background> speaker, listener;
};

TEST_F(PreviewDialogRecord, RecordsTwoSecondsOfTheVoiceIntoANewWav) {
    // The road runs before the recording starts: a recording of the virtual device starts the
    // microphone, and the tone is heard there first.
    listener = RecordVirtual(dir / "road.raw");
    speaker = Speak(dir / "tone.wav");
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
        const std::vector<float> v = ReadRaw(dir / "road.raw");
        return v.size() > 8820 && Peak(std::vector<float>(v.end() - 8820, v.end())) > 0.1f;
    })) << "the tone never came through the road";

    Host host(*engine);
    ASSERT_TRUE(host.RunFloating(nullptr, kCenterScreen, true));
    VPreviewDlg dialog;
    dialog.bRecordMode = true;
    engine->bRecordMode = true;

    // The dialog is driven from the main loop while it runs modally.
    enum Step { kOpen, kRecording, kStopped, kListening, kDone };
    Step step = kOpen;
    std::string path;
    bool stopEnabledAtStart = true, stopEnabledWhileRecording = false;
    std::string idleText, recordingText, stoppedText;
    // The poll names itself through the test's own pointer: holding a copy of that pointer inside
    // itself would keep it alive for ever.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&] {
        auto again = [&] { platform::runloop::AddTimer(20, *poll); };
        if (!dialog.hWnd || !dialog.IsWindowValid() || !dialog.GetControlHandle(VPreviewDlg::kIdRecord)) return again();
        auto text = [&] { return dialog.GetControlHandle(VPreviewDlg::kIdMessage)->Text(); };
        auto stopEnabled = [&] { return dialog.GetControlHandle(VPreviewDlg::kIdStop)->IsEnabled(); };
        switch (step) {
            case kOpen:
                stopEnabledAtStart = stopEnabled();
                idleText = text();
                dialog.GetControlHandle(VPreviewDlg::kIdRecord)->PerformClick();
                path = engine->GetPreviewFilePath();
                stopEnabledWhileRecording = stopEnabled();
                recordingText = text();
                step = kRecording;
                return again();
            case kRecording:
                // Two seconds of 16-bit stereo written past the header.
                if (FileSize(path) < 44 + 2 * 44100 * 4) return again();
                dialog.GetControlHandle(VPreviewDlg::kIdStop)->PerformClick();
                stoppedText = text();
                step = kStopped;
                return again();
            case kStopped:
                dialog.GetControlHandle(VPreviewDlg::kIdListen)->PerformClick();
                step = kListening;
                return again();
            case kListening:
                step = kDone;
                dialog.PostCommand(kCmdCancel);
                return;
            case kDone:
                return;
        }
    };
    platform::runloop::AddTimer(0, *poll);
    dialog.Open(host.hWnd);
    ASSERT_EQ(step, kDone);

    EXPECT_FALSE(stopEnabledAtStart) << "record mode opens idle";
    EXPECT_EQ(idleText, VPreviewDlg::IdleText(true));
    EXPECT_TRUE(stopEnabledWhileRecording);
    EXPECT_EQ(recordingText, "Speak into the microphone, then press Stop.");
    EXPECT_EQ(stoppedText, "Press Listen to listen to the recorded voice effect.");
    EXPECT_TRUE(host.played) << "Listen plays the recording";
    // Every stop reaches the host: before Record, Stop, before Listen, and at the close.
    const std::vector<int> want = {15, 17, 15, 15, 16, 15};
    EXPECT_EQ(host.messages, want);

    // A new file named by date and time in the recordings folder.
    LFilePath folder = "";
    LFile::GetUserDataFolderAppSubFolder("Recording", folder);
    EXPECT_EQ(path.rfind(std::string(folder) + "/", 0), 0u) << path;
    EXPECT_TRUE(std::regex_search(path, std::regex(R"(/\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.wav$)"))) << path;
    EXPECT_EQ(Soxi("-r", path), "44100");
    EXPECT_EQ(Soxi("-c", path), "2");
    EXPECT_EQ(Soxi("-b", path), "16");
    const double seconds = std::atof(Soxi("-D", path).c_str());
    EXPECT_GE(seconds, 1.9);
    EXPECT_LE(seconds, 5.0) << "about two seconds (a busy machine stops a little late)";
    // The tone at the voice's level: half of 0.5.
    std::vector<float> samples;
    int rate = 0, channels = 0;
    ASSERT_TRUE(qtest::ReadAudioFloat(path, samples, rate, channels));
    EXPECT_NEAR(ToneRms(samples), 0.25 / std::sqrt(2.0), 0.04);
}

}  // namespace
