// ctest-labels: gui acceptance
// ctest-links: X11
// The noise gate dialog and the user effect presets on a private X display with a private HOME:
// "Default" sets the built-in values and "Select Preset" changes nothing; a user preset named
// "a/b" is listed as typed and stored under the escaped key that python3's urllib.parse.quote
// gives (the settings file read by plistlib); "Apply" hands the values back. Preset arrays read
// from the settings never pass the caller's array, whatever count the file holds. The preview
// loops a short tone file through the gate on a private sound server, and holding bypass swaps
// to the unprocessed audio and back without a gap (parecord of the speakers' monitor: no silence
// longer than 20 ms, both levels heard).
#include <llib/data/lsettings.h>
#include <llib/sound/lwavefile.h>
#include <llib/ui/sound/leffectdialogs.h>
#include <platform/runloop.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pulsefixture.h"
#include "recorderready.h"
#include "../../../app/storedsettings.h"
// Last: the X headers' macros (Bool, None) would clash with names in the headers above.
#include "../guitest.h"

using namespace guitest;

namespace {

// Runs `step` on the main loop once the dialog is up (inside its modal run).
void WhenOpen(LDialog& dialog, std::function<void()> step)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&dialog, step, poll] {
        if (dialog.hWnd && dialog.IsWindowValid() && dialog.GetControlHandle(kCmdOk) && dialog.IsReadyToCallLayoutControls())
            step();
        else
            platform::runloop::AddTimer(20, *poll);
    };
    platform::runloop::AddTimer(0, *poll);
}

// The longest run of samples (one channel of the interleaved pair) quieter than `floor`, counted
// between the first and the last sample louder than it.
size_t LongestSilence(const std::vector<float>& v, float floor, double* atMs = nullptr)
{
    size_t first = 0, last = 0;
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        if (std::fabs(v[i]) > floor) {
            if (!first) first = i;
            last = i;
        }
    size_t longest = 0, run = 0;
    for (size_t i = first; i <= last; i += 2) {
        run = std::fabs(v[i]) <= floor ? run + 1 : 0;
        if (run > longest && atMs) *atMs = double(i - first) / 2 / 44.1;
        longest = std::max(longest, run);
    }
    return longest;
}

double Rms(const std::vector<float>& v, size_t from, size_t frames)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from * 2; i < v.size() && i < (from + frames) * 2; i += 2, ++n) sum += double(v[i]) * v[i];
    return n ? std::sqrt(sum / n) : 0;
}

// First in the file: it needs the sound server from the start of the process (a player made
// earlier without one keeps the null output).
TEST(EffectPreview, LoopsTheFileAndBypassSwitchesWithoutAGap)
{
    qtest::PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    qtest::TempDir dir;
    // One second of tone at -6 dB: the gate (threshold 0 dB, no hold) holds it at -12 dB below.
    ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 1.0, 0.5));
    // One preview with bypass held for 1.2 s of it, as heard on the speakers' monitor.
    auto preview = [&](std::vector<float>& heard, bool& played, bool& looped) {
        LSoundSource play = LWaveFile::OpenSource((dir / "tone.wav").c_str());
        LSoundSource wave = LWaveFile::OpenSource((dir / "tone.wav").c_str());
        ASSERT_TRUE(play.IsOK());
        LSoundPlayer player;
        LdB<signed char> threshold(0), attenuate(-12);
        int hold = 0, release = 0, attack = 0;
        LEfAdvancedNoiseGateDlg dialog(play, wave, player, threshold, hold, release, attack, attenuate);

        std::unique_ptr<qtest::Background> recorder;
        std::vector<std::string> args = qtest::ParecordArgs(qtest::PulseServer::kSpeakersMonitor);
        const std::string raw = dir / "heard.raw";
        std::remove(raw.c_str());
        args.insert(args.end(), {"--raw", "--format=float32le", "--rate=44100", "--channels=2", raw});
        WhenOpen(dialog, [&] {
            recorder = std::make_unique<qtest::Background>(args);
            qtest::WaitForRecorder(pulse, qtest::PulseServer::kSpeakersMonitor);
            dialog.SendCommand(LEfAdvancedNoiseGateDlg::kIdPlay);
            played = dialog.IsPlaying();
            // Over two seconds of a one-second file: the loop goes on; bypass held for 1.2 s of it.
            platform::runloop::RunUntil([] { return false; }, 1500);
            dialog.SendCommand(LEfAdvancedNoiseGateDlg::kCmdBypassOn);
            platform::runloop::RunUntil([] { return false; }, 1200);
            dialog.SendCommand(LEfAdvancedNoiseGateDlg::kCmdBypassOff);
            platform::runloop::RunUntil([] { return false; }, 1200);
            looped = dialog.IsPlaying();
            dialog.SendCommand(LEfAdvancedNoiseGateDlg::kIdPlay);
            platform::runloop::RunUntil([] { return false; }, 300);
            recorder->Stop();
            dialog.SendCommand(kCmdCancel);
        });
        dialog.OpenBlankNonResizable(nullptr, 62.5f, 25.0f);
        const std::string bytes = qtest::ReadFile(raw);
        heard.resize(bytes.size() / sizeof(float));
        std::memcpy(heard.data(), bytes.data(), heard.size() * sizeof(float));
    };

    // A switch that breaks the sound does so every time; a machine too busy to feed the server in
    // time leaves a gap only now and then. So a preview with a gap is heard again, up to three times.
    std::vector<float> heard;
    size_t gap = 0;
    double gapAt = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool played = false, looped = false;
        preview(heard, played, looped);
        ASSERT_TRUE(played);
        EXPECT_TRUE(looped) << "a one-second file still plays after four seconds";
        ASSERT_GT(heard.size(), 44100u * 2 * 3) << "the recording holds the preview";
        float peak = 0;
        for (float x : heard) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0.05f) << "the preview was heard on the speakers";
        gap = LongestSilence(heard, 0.002f, &gapAt);
        if (gap <= 882u) break;
        std::printf("attempt %d: %zu frames of silence ending %.0f ms after the sound began\n", attempt + 1, gap, gapAt);
    }
    EXPECT_LE(gap, 882u) << "no silence longer than 20 ms (the longest ends " << gapAt << " ms after the sound began)";
    // Both levels were heard: the gated tone (about 0.09 RMS) and the bypassed one (about 0.35).
    double loudest = 0, quietest = 1;
    for (size_t at = 0; at + 4410 < heard.size() / 2; at += 2205) {
        const double r = Rms(heard, at, 4410);
        if (r < 0.01) continue;
        loudest = std::max(loudest, r);
        quietest = std::min(quietest, r);
    }
    EXPECT_GT(loudest, 0.25);
    EXPECT_LT(quietest, 0.15);
}

std::string Quote(const std::string& text)
{
    std::string out = qtest::Run({"python3", "-c", "import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=''))", text}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct Values {
    int threshold, hold, release, attack, attenuate;
    bool operator==(const Values& o) const
    {
        return threshold == o.threshold && hold == o.hold && release == o.release && attack == o.attack &&
               attenuate == o.attenuate;
    }
};

void PrintTo(const Values& v, std::ostream* os)
{
    *os << v.threshold << " " << v.hold << " " << v.release << " " << v.attack << " " << v.attenuate;
}

Values Shown(LEfAdvancedNoiseGateDlg& d)
{
    return {d.GetDBEdit(LEfAdvancedNoiseGateDlg::kIdThreshold).GetValue(), d.holdSlider.GetValue(),
            d.releaseSlider.GetValue(), d.attackSlider.GetValue(), d.GetDBEdit(LEfAdvancedNoiseGateDlg::kIdAttenuate).GetValue()};
}

std::vector<std::string> Entries(LWindow& d, int id)
{
    std::vector<std::string> out;
    for (int i = 0; i < d.PDLGetCount(id); ++i) {
        char text[260] = {};
        out.emplace_back(d.PDLGetText(id, i, text));
    }
    return out;
}

bool PromptAB(NSViewHandle, char* name, const char*)
{
    std::snprintf(name, 260, "a/b");
    return true;
}

TEST(NoiseGateDialog, DefaultPresetAndAUserPresetUnderItsEscapedKey)
{
    qtest::ScopedHome home;
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    LSndEffectPresetHandler::pPromptName = PromptAB;
    LSoundSource play, wave;
    LSoundPlayer player;
    LdB<signed char> threshold(-10), attenuate(-60);
    int hold = 50, release = 30, attack = 20;
    LEfAdvancedNoiseGateDlg dialog(play, wave, player, threshold, hold, release, attack, attenuate);
    dialog.bShowPreview = false;
    Values opened{}, afterDefault{}, afterSelect{}, afterTyped{};
    std::vector<std::string> listed;
    constexpr int pdl = LEfAdvancedNoiseGateDlg::kIdPresets;
    WhenOpen(dialog, [&] {
        opened = Shown(dialog);
        dialog.PDLSetCurSel(pdl, 1);
        dialog.SendCommand(LEfAdvancedNoiseGateDlg::kCmdPreset);
        afterDefault = Shown(dialog);
        dialog.PDLSetCurSel(pdl, 0);
        dialog.SendCommand(LEfAdvancedNoiseGateDlg::kCmdPreset);
        afterSelect = Shown(dialog);
        // Hold 300 saved as the user preset "a/b" through "Save Preset...".
        dialog.holdSlider.SetValueNoNotify(300);
        dialog.SendCommand(LEfAdvancedNoiseGateDlg::kIdHold);
        dialog.PDLSetCurSel(pdl, dialog.PDLGetCount(pdl) - 2);
        dialog.SendCommand(LEfAdvancedNoiseGateDlg::kCmdPreset);
        listed = Entries(dialog, pdl);
        // Typing 6000 into the hold field is held to the slider's range.
        dialog.holdSlider.SetValueNoNotify(6000);
        afterTyped = Shown(dialog);
        dialog.holdSlider.SetValueNoNotify(300);
        dialog.SendCommand(kCmdOk);
    });
    EXPECT_TRUE(dialog.OpenBlankNonResizable(nullptr, 62.5f, 25.0f));
    EXPECT_EQ(opened, (Values{-10, 50, 30, 20, -60}));
    EXPECT_EQ(afterDefault, (Values{-30, 200, 0, 0, -127}));
    EXPECT_EQ(afterSelect, afterDefault) << "\"Select Preset\" changes nothing";
    EXPECT_LE(afterTyped.hold, 5000);
    EXPECT_EQ(listed, (std::vector<std::string>{"Select Preset", "Default", "a/b", "Save Preset...", "Delete Preset"}));
    EXPECT_EQ((Values{threshold.GetValue(), hold, release, attack, attenuate.GetValue()}), (Values{-30, 300, 0, 0, -127}))
        << "Apply hands the values back";

    const std::string key = Quote("a/b");
    ASSERT_EQ(key, "a%2Fb");
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["EffectPresets\\Noise Gate/PresetCount"], "1");
    EXPECT_EQ(stored["EffectPresets\\Noise Gate/0"], key);
    const std::string section = "EffectPresets\\Noise Gate\\" + key + "/";
    EXPECT_EQ(stored[section + "NoiseGateHoldMs"], "300");
    EXPECT_EQ(stored[section + "NoiseGateThreshold"], "-30");
    EXPECT_EQ(stored[section + "NoiseGateAttenuate"], "-127");

    // A second opening lists the preset and loading it restores its values.
    LdB<signed char> t2(0), a2(0);
    int h2 = 0, r2 = 0, k2 = 0;
    LEfAdvancedNoiseGateDlg again(play, wave, player, t2, h2, r2, k2, a2);
    again.bShowPreview = false;
    Values loaded{};
    WhenOpen(again, [&] {
        again.PDLSetCurSel(pdl, 2);
        again.SendCommand(LEfAdvancedNoiseGateDlg::kCmdPreset);
        loaded = Shown(again);
        again.SendCommand(kCmdCancel);
    });
    EXPECT_FALSE(again.OpenBlankNonResizable(nullptr, 62.5f, 25.0f));
    EXPECT_EQ(loaded, (Values{-30, 300, 0, 0, -127}));
}

std::string gPromptAnswer;
std::vector<std::string> gTold;
bool PromptAnswer(NSViewHandle, char* name, const char*)
{
    std::snprintf(name, 260, "%s", gPromptAnswer.c_str());
    return true;
}
void Told(NSViewHandle, const char* text, const char* title) { gTold.push_back(std::string(title) + ": " + text); }
bool Yes(NSViewHandle, const char*, const char*, const char*, const char*) { return true; }

TEST(NoiseGateDialog, ABuiltInNameIsRefusedAndDeletingRemovesTheSection)
{
    qtest::ScopedHome home;
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    LSndEffectPresetHandler::pPromptName = PromptAnswer;
    LSndEffectPresetHandler::pTell = Told;
    LSndEffectPresetHandler::pAsk = Yes;
    gTold.clear();
    LSoundSource play, wave;
    LSoundPlayer player;
    LdB<signed char> threshold(-30), attenuate(-127);
    int hold = 200, release = 0, attack = 0;
    LEfAdvancedNoiseGateDlg dialog(play, wave, player, threshold, hold, release, attack, attenuate);
    dialog.bShowPreview = false;
    constexpr int pdl = LEfAdvancedNoiseGateDlg::kIdPresets;
    std::vector<std::string> afterRefusal, afterDelete;
    std::string countAfterSave;
    auto choose = [&](int entry) {
        dialog.PDLSetCurSel(pdl, entry);
        dialog.SendCommand(LEfAdvancedNoiseGateDlg::kCmdPreset);
    };
    WhenOpen(dialog, [&] {
        gPromptAnswer = "Default";
        choose(dialog.PDLGetCount(pdl) - 2);
        afterRefusal = Entries(dialog, pdl);
        gPromptAnswer = "Whisper";
        choose(dialog.PDLGetCount(pdl) - 2);
        countAfterSave = apptest::StoredSettings()["EffectPresets\\Noise Gate/PresetCount"];
        // "Delete Preset" while the built-in "Default" is chosen is refused.
        choose(1);
        choose(dialog.PDLGetCount(pdl) - 1);
        // And allowed for the user's own.
        choose(2);
        choose(dialog.PDLGetCount(pdl) - 1);
        afterDelete = Entries(dialog, pdl);
        dialog.SendCommand(kCmdCancel);
    });
    EXPECT_FALSE(dialog.OpenBlankNonResizable(nullptr, 62.5f, 25.0f));
    ASSERT_EQ(gTold.size(), 2u);
    EXPECT_EQ(gTold[0], "Quelor: You are not allowed to have a user preset name 'Default' same as Quelor's given preset name");
    EXPECT_EQ(gTold[1].rfind("Delete Not Permitted: ", 0), 0u) << gTold[1];
    EXPECT_EQ(afterRefusal, (std::vector<std::string>{"Select Preset", "Default", "Save Preset...", "Delete Preset"}));
    EXPECT_EQ(countAfterSave, "1");
    EXPECT_EQ(afterDelete, afterRefusal);
    auto stored = apptest::StoredSettings();
    EXPECT_EQ(stored["EffectPresets\\Noise Gate/PresetCount"], "0");
    EXPECT_EQ(stored.count("EffectPresets\\Noise Gate\\Whisper/NoiseGateHoldMs"), 0u) << "the preset's section is gone";
    LSndEffectPresetHandler::pPromptName = PromptAB;
}

TEST(EffectPresets, AStoredCountNeverWritesPastTheArray)
{
    qtest::ScopedHome home;
    LSndEffectPresetHandler presets;
    std::snprintf(presets.szEffectName, sizeof presets.szEffectName, "Equalizer");
    std::snprintf(presets.szPresetName, sizeof presets.szPresetName, "Mine");
    const std::string section = "EffectPresets\\Equalizer\\Mine";
    LUserSettingSetString(section.c_str(), "Bands_Count", "1000000");
    for (int i = 0; i < 6; ++i) LUserSettingSetString(section.c_str(), ("Bands_" + std::to_string(i)).c_str(), std::to_string(i * 10).c_str());

    struct {
        int values[4];
        int guard[4];
    } room{{}, {-1, -1, -1, -1}};
    int count = -1;
    presets.GetEffectPresetInfo("Bands", room.values, 4, count, 7);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(room.values[3], 30);
    EXPECT_EQ(room.guard[0], -1) << "nothing written past the array";

    // Doubles are kept as thousandths: 0.0015 is stored as 1 and read back as 0.001.
    const double in[] = {0.0015, 2.5};
    presets.SaveEffectPresetInfo("Gains", in, 2);
    double out[2] = {};
    presets.GetEffectPresetInfo("Gains", out, 2, count, 0.0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(apptest::StoredSettings()[section + "/Gains_0"], "1");
    EXPECT_DOUBLE_EQ(out[0], 0.001);
    EXPECT_DOUBLE_EQ(out[1], 2.5);
    // A negative count reads nothing.
    LUserSettingSetString(section.c_str(), "Bands_Count", "-5");
    presets.GetEffectPresetInfo("Bands", room.values, 4, count, 7);
    EXPECT_EQ(count, 0);
}

}  // namespace
