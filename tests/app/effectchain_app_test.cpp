// ctest-labels: gui app acceptance
// ctest-links: quelor_app X11
// The main dialog's Edit command opens the effect-chain editor on the selected voice, on a private
// display over the whole road of the voice (a private sound server with a fake microphone, the
// helper service and the audio host): ten moves of the voice's Amplify slider within 300 ms mark
// the voice changed and rebuild the live chain once, and a recording of "Quelor Virtual Device"
// hears the tone sent into the microphone drop to the new gain. A voice then chosen in the voice
// tree is followed by the editor, and Reduce Noise runs the noise gate dialog whose "Apply" stores
// its values.
#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>
#include <llib/ui/sound/lmultieffect.h>

#include <mainwindow/effectchainglue.h>
#include <mainwindow/maindialog.h>

#include <chrono>
#include <memory>

#include "enginefixture.h"
// Last: it brings Xlib, whose macros (Bool, None) clash with names of the library.
#include "../llib/ui/guitest.h"
#include "storedsettings.h"

using namespace enginetest;

namespace {

// The main dialog, counting the rebuilds of the live chain its effect timer makes.
class CountingMain : public MainDialog {
public:
    void EvTimer(int id) override
    {
        if (id == kTimerEffects) ++rebuilds;
        MainDialog::EvTimer(id);
    }
    int rebuilds = 0;
};

// The level of the last `seconds` of a recording of the virtual device.
double RecentLevel(const std::string& path, double seconds)
{
    const std::vector<float> v = ReadRaw(path);
    const size_t n = std::min(v.size(), static_cast<size_t>(seconds * 44100) * 2);
    return ToneRms(std::vector<float>(v.end() - static_cast<long>(n), v.end()));
}

TEST(EffectChainEditor, EditOpensItAndTenMovesRebuildTheLiveChainOnce)
{
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    Road road;
    if (!road.ok()) GTEST_SKIP() << road.Why();
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    qtest::TempDir dir;
    ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 60.0, 0.5));

    CountingMain main;
    ASSERT_TRUE(main.CreateCocoaWindow(400, 300, platform::ui::kStyleTitled, false, nullptr));
    main.HandleInterWinMessage(main, 2000);
    auto* voice = new VVoice("Loud");
    voice->chain.Append(new LSPGain(1.0f));
    main.data.voices.AddTail(voice);
    main.data.SelectVoice(static_cast<const VVoice*>(voice));
    main.engine.pCurrentVoice = voice;
    ASSERT_TRUE(main.engine.Start(0, 0));

    const std::string raw = dir / "road.raw";
    auto listener = RecordVirtual(raw);
    auto speaker = Speak(dir / "tone.wav");
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
        const std::vector<float> v = ReadRaw(raw);
        return v.size() > 44100 * 2 && Peak(std::vector<float>(v.end() - 8820, v.end())) > 0.1f;
    })) << "the tone never came through the road";
    RunFor(500);
    const double before = RecentLevel(raw, 0.5);

    // Edit opens the editor on the selected voice, its Amplify shown.
    main.Command(MainDialog::kCmVoiceEdit, 0);
    LMultiEffectWindow& window = VEffectChainWindow();
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
        return window.IsOpen() && window.editor.GetHandle() && window.editor.sliderEditor.sliders.size() == 1;
    }));
    EXPECT_EQ(window.GetEffectChain(), &voice->chain);
    EXPECT_EQ(window.pCocoaWindow->Title(), "Quelor - Edit Loud Voice");

    // Ten moves inside 300 ms: 91 %, 82 %, ... 10 %.
    LMultiEffectPanelSliderEditor& sliders = window.editor.sliderEditor;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 10; ++i) {
        sliders.sliders[0]->SetValueNoNotify(100 - 9 * i);
        sliders.SendCommand(LMultiEffectPanelSliderEditor::ControlId(0));
    }
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FLOAT_EQ(static_cast<LSPGain*>(voice->chain.head)->fGain, 0.1f);
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return main.rebuilds > 0; }));
    RunFor(1000);
    EXPECT_EQ(main.rebuilds, 1) << "the live chain is rebuilt once for the ten moves";
    EXPECT_TRUE(voice->bDirty) << "the voice is unsaved";

    // The device now sends the tone at a tenth of its level (-20 dB).
    RunFor(1000);
    const double after = RecentLevel(raw, 0.5);
    EXPECT_GT(before, 0.1);
    EXPECT_LT(after, before * 0.2) << "before " << before << ", after " << after;
    EXPECT_GT(after, before * 0.05) << "the tone goes on, only quieter";

    // A voice chosen in the voice tree (a message to the main window) is followed by the editor.
    auto* quiet = new VVoice("Quiet");
    quiet->chain.Append(new LSPGain(0.5f));
    main.data.voices.AddTail(quiet);
    main.EvInterWinMessage(6, reinterpret_cast<long>(quiet), 0);
    EXPECT_TRUE(RunUntil(5000, [&] { return window.GetEffectChain() == &quiet->chain; }))
        << "the editor follows the voice chosen in the tree";
    EXPECT_EQ(window.pCocoaWindow->Title(), "Quelor - Edit Quiet Voice");

    VEffectChainWindowClose();
    EXPECT_FALSE(window.IsOpen());

    // A double-click on a voice in the tree (its message to the main window) opens the editor on it.
    main.EvInterWinMessage(9, reinterpret_cast<long>(voice), 0);
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return window.IsOpen() && window.GetEffectChain() == &voice->chain; }))
        << "a double-click opens the editor";
    VEffectChainWindowClose();

    // Reduce Noise runs the noise gate dialog; "Apply" (Return) stores its values and turns the
    // noise reduction on.
    std::atomic<unsigned long> answered{0};
    {
        guitest::Later later;
        later.Run([&answered] {
            qtest::WaitUntil([&] {
                answered = std::strtoul(
                    qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^Noise Gate$"}).out.c_str(), nullptr, 10);
                return answered != 0;
            });
            if (!answered) return;
            qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(answered.load())});
            guitest::PressKey("Return");
        });
        main.Command(MainDialog::kCmReduceNoise, 0);
    }
    EXPECT_NE(answered, 0ul) << "the noise gate dialog came up";
    EXPECT_TRUE(main.engine.bNoiseReduction);
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["NoiseGate/Hold"], "200");
    EXPECT_EQ(stored["NoiseGate/Threshold"], "-30");
    EXPECT_EQ(stored["NoiseGate/Attenuate"], "-127");

    speaker.reset();
    listener.reset();
    main.engine.Stop();
    main.engine.pCurrentVoice = nullptr;
    main.InterWinMessageHandlerDestroy();
    main.TimerDestroy();
}

}  // namespace
