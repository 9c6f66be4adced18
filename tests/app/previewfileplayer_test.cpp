// ctest-labels: devices acceptance gui
// ctest-links: quelor_app X11
// The preview-file player on a private display and sound server: a sox tone file plays at once
// through the selected voice (the meter shows the voice's level), a change of voice while it plays
// goes on from the same position at the new voice's level, Save As closes with OK and Close
// without; MIDI paths are told by their extension; an MP3 opens through the file dispatcher.
#include <llib/effects/lspgain.h>

#include <files/previewfileplayer.h>
#include <engine/soundengine.h>
#include <voices/voice.h>

#include <algorithm>
#include <cmath>

#include <chrono>
#include <functional>
#include <memory>

#include "pulsefixture.h"
#include "../llib/ui/sound/soundwidgettest.h"
// Last: it brings Xlib, whose macros clash with names of the library.
#include "../llib/ui/guitest.h"
#include "../llib/ui/testdialog.h"

using namespace guitest;

namespace {

class PreviewFilePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulse.ok()) GTEST_SKIP() << pulse.why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 6.0, 0.5));
        half.chain.Append(new LSPGain(0.5f));
        quarter.chain.Append(new LSPGain(0.25f));
        engine = std::make_unique<VSoundEngine>();
        engine->pCurrentVoice = &half;
        info.flags = kPlayerNoWaveform;
        info.pVoice = &half;
        info.pEngine = engine.get();
        std::snprintf(info.path, sizeof info.path, "%s", (dir / "tone.wav").c_str());
        std::snprintf(info.caption, sizeof info.caption, "tone.wav");
        ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
    }
    // Opens the player and runs `step` on it until it answers true; whether it closed with OK.
    bool Run(std::function<bool(LPlayDlgPreviewFile&)> step) {
        int result = 1;
        LPlayDlgPreviewFile dialog(info, nullptr, &result);
        const bool ok = soundwidgettest::DriveModal<LPlayDlgPreviewFile>(
            dialog, LPlayDlgPreviewFile::kIdSaveAs, step,
            [&] { return dialog.Open(parent.hWnd, "PreviewFileDlgNowave", 80, 20, 60, 20); });
        return ok;
    }
    static int Level(LPlayDlgPreviewFile& d) { return d.meter.ShownLevels().levels[0]; }

    qtest::PulseServer pulse;
    qtest::TempDir dir;
    VVoice half{""}, quarter{""};
    std::unique_ptr<VSoundEngine> engine;
    LPlayerVoiceSourceInfo info;
    TestDialog parent{720, 480};
};

TEST_F(PreviewFilePlayer, VoiceChangeWhilePlayingGoesOnFromTheSamePlace) {
    int before = 0, after = 0;
    long long changedAt = -1, resumedAt = -1;
    int stage = 0;
    const bool ok = Run([&](LPlayDlgPreviewFile& d) {
        switch (stage) {
            case 0:
                // Plays at once, through the voice: a 0.5 tone halved peaks near -12 dB.
                // (A level report of a starved block may come lower; the next one is whole again.)
                if (!d.player.IsStarted() || d.currentTime.ms < 1500 || Level(d) < -13 || Level(d) > -11)
                    return false;
                before = Level(d);
                changedAt = d.currentTime.ms;
                engine->pCurrentVoice = &quarter;
                d.SetVoice(&quarter);
                resumedAt = d.currentTime.ms;
                stage = 1;
                return false;
            case 1:
                // A quarter peaks near -18 dB.
                if (!d.player.IsStarted() || Level(d) > -17 || Level(d) < -19 || d.currentTime.ms < changedAt + 300)
                    return false;
                after = Level(d);
                d.Command(LPlayDlgPreviewFile::kIdSaveAs, 0);
                return true;
        }
        return true;
    });
    EXPECT_TRUE(ok) << "Save As closes with OK";
    EXPECT_NEAR(before, -12, 1);
    EXPECT_NEAR(after, -18, 1);
    EXPECT_GE(resumedAt, changedAt) << "the position is kept";
    EXPECT_EQ(info.pVoice, &quarter);
}

TEST_F(PreviewFilePlayer, CloseEndsWithoutOkAndMidiIsToldByItsExtension) {
    EXPECT_FALSE(Run([](LPlayDlgPreviewFile& d) {
        d.Command(LPlayDlgPreviewFile::kIdClose, 0);
        return true;
    }));
    for (auto [path, midi] : std::vector<std::pair<const char*, bool>>{
             {"a.mid", true}, {"b.MIDI", true}, {"c.Mid", true}, {"d.wav", false}, {"mid", false}, {"e.midx", false}})
        EXPECT_EQ(LPlayerVoiceSourceInfo::IsMidiPath(path), midi) << path;
    // Any sound file the dispatcher reads opens through the voice: an MP3 made by lame plays at the
    // voice's level (half the tone's 0.5).
    const std::string mp3 = dir / "tone.mp3";
    ASSERT_EQ(qtest::Run({"lame", "--quiet", "-b", "192", dir / "tone.wav", mp3}).status, 0);
    std::snprintf(info.path, sizeof info.path, "%s", mp3.c_str());
    LSoundSource opened;
    info.OpenSource(opened);
    ASSERT_TRUE(opened.IsOK());
    std::vector<float> block(size_t(44100) * opened->GetChannels());
    opened->Read(block.data(), 22050);  // past the encoder's start
    opened->Read(block.data(), 44100);
    float peak = 0;
    for (float x : block) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(peak, 0.25f, 0.03f);
    // Without a voice nothing is opened.
    info.pVoice = nullptr;
    LSoundSource untouched(new LSoundSourceError(0));
    LSoundSourceBase* before = untouched.Get();
    info.OpenSource(untouched);
    EXPECT_EQ(untouched.Get(), before);
}

}  // namespace
