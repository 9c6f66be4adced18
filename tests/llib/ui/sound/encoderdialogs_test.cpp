// ctest-labels: gui acceptance
// ctest-links: X11
// The raw, VOX and WAV encoder option dialogs on a private X display with a private HOME: what
// they show for stored settings, what OK stores (read back by python3's plistlib), the sample rate
// they refuse with a tip, and how the WAV presets follow the choices.
#include "../guitest.h"
#include "../testdialog.h"
#include "../../../app/storedsettings.h"
#include "dialogsteps.h"

#include <llib/audiofile/lgensource.h>
#include <llib/ui/sound/lgensourcegui.h>
#include <llib/ui/sound/lrawsettingsdlg.h>
#include <llib/ui/sound/lwaveencodedlg.h>
#include <platform/uicontrols.h>

#include <functional>

using namespace guitest;

namespace {

std::string Text(LWindow& w, int id)
{
    char text[256] = "";
    return w.PDLGetText(id, text);
}

class EncoderDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
    }
    std::string Stored(const std::string& key)
    {
        auto all = apptest::StoredSettings();
        auto it = all.find(key);
        return it == all.end() ? std::string("(none)") : it->second;
    }
    qtest::ScopedHome home;
    TestDialog parent{720, 480};
};

TEST_F(EncoderDialogs, RawOptionsShowStoreAndRefuseARateWithATip)
{
    LRawSettings settings;
    LRawSettingsLoad(kRawAudioSection, settings);
    LRawSettingsDialog dialog(settings, kRawAudioSection);
    std::string shownCodec, shownRate, shownChannels, title, tip, afterTip;
    bool stillOpen = false, tipShown = false;
    // The user's OK comes once the dialog has the keyboard (becoming active hides any tip).
    std::function<void()> step;
    std::function<void()> whenActive = [&] {
        if (!dialog.hWnd->GetWindow()->IsActive()) {
            platform::runloop::AddTimer(20, whenActive);
            return;
        }
        step();
    };
    int polls = 0;
    std::function<void()> check = [&] {
        auto& t = dialog.bubbleTip.tooltip;
        tipShown = t && t->IsShown();
        if (!tipShown && ++polls < 100) {
            platform::runloop::AddTimer(20, check);
            return;
        }
        // Refused: the dialog stays, the tip says why; a good rate then closes it.
        stillOpen = dialog.IsWindowValid();
        tip = t ? t->Text() : "";
        dialog.CBSetText(LRawSettingsDialog::kIdRate, "8000 Hz");
        Click(dialog, kCmdOk);
    };
    step = [&] {
        title = dialog.hWnd->GetWindow()->Title();
        shownCodec = Text(dialog, LRawSettingsDialog::kIdCodec);
        char rate[64] = "";
        shownRate = dialog.CBGetText(LRawSettingsDialog::kIdRate, rate);
        shownChannels = Text(dialog, LRawSettingsDialog::kIdChannels);
        dialog.PDLSetCurSel(LRawSettingsDialog::kIdCodec, 6);
        dialog.CBSetText(LRawSettingsDialog::kIdRate, "5000");
        dialog.PDLSetCurSel(LRawSettingsDialog::kIdChannels, "Mono");
        Click(dialog, kCmdOk);
        platform::runloop::AddTimer(0, check);
    };
    WhenOpen(dialog, whenActive);
    ASSERT_TRUE(dialog.Open(parent.hWnd));
    EXPECT_EQ(title, "Raw Encoder Options");
    EXPECT_EQ(shownCodec, "16 bit PCM (Intel Endian)");
    EXPECT_EQ(shownRate, "Match Source");
    EXPECT_EQ(shownChannels, "Match Source");
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(tipShown);
    EXPECT_EQ(tip, "Please select a sample rate between 6000 and 196000.");
    EXPECT_EQ(settings.nSampleRate, 8000);
    EXPECT_EQ(settings.nCodec, 6);
    EXPECT_EQ(Stored("RawAudio/SampleRate"), "8000");
    EXPECT_EQ(Stored("RawAudio/Channels"), "1");
    EXPECT_EQ(Stored("RawAudio/Codec"), "6");
    EXPECT_EQ(Stored("RawAudio/MatchSourceChannels"), "0");
    EXPECT_EQ(Stored("RawAudio/MatchSourceSampleRate"), "0");

    // Read back: the stored values come up, and three channels show as "Stereo".
    LRawSettings again;
    LRawSettingsLoad(kRawAudioSection, again);
    EXPECT_EQ(again.nSampleRate, 8000);
    again.nChannels = 3;
    LRawSettingsDialog second(again, kRawAudioSection);
    WhenOpen(second, [&] {
        char rate[64] = "";
        shownRate = second.CBGetText(LRawSettingsDialog::kIdRate, rate);
        shownChannels = Text(second, LRawSettingsDialog::kIdChannels);
        shownCodec = Text(second, LRawSettingsDialog::kIdCodec);
        Click(second, kCmdCancel);
    });
    EXPECT_FALSE(second.Open(parent.hWnd));
    EXPECT_EQ(shownRate, "8000 Hz");
    EXPECT_EQ(shownChannels, "Stereo");
    EXPECT_EQ(shownCodec, "16 bit PCM (Big Endian)");
}

TEST_F(EncoderDialogs, VoxOptionsCaptionAndDefaults)
{
    LRawSettings settings;
    LRawSettingsLoad(kVoxAudioSection, settings);
    EXPECT_EQ(settings.nCodec, kRawCodecVOX);
    EXPECT_EQ(settings.nSampleRate, 8000);
    settings.nCodec = kRawCodecALaw;
    LVoxSettingsDialog dialog(settings, kVoxAudioSection);
    std::string title, codec, channels;
    std::vector<platform::ui::Rect> frames;
    int clientW = 0, clientH = 0;
    WhenOpen(dialog, [&] {
        title = dialog.hWnd->GetWindow()->Title();
        dialog.GetClientSize(clientW, clientH);
        for (int id : std::initializer_list<int>{LRawSettingsDialog::kIdCodecLabel, LRawSettingsDialog::kIdCodec, LRawSettingsDialog::kIdRateLabel,
                       LRawSettingsDialog::kIdRate, LRawSettingsDialog::kIdChannelsLabel, LRawSettingsDialog::kIdChannels,
                       LRawSettingsDialog::kIdRestoreDefaults, int(kCmdCancel), int(kCmdOk)})
            frames.push_back(dialog.GetControlHandle(id)->Frame());
        Click(dialog, LRawSettingsDialog::kIdRestoreDefaults);
        codec = Text(dialog, LRawSettingsDialog::kIdCodec);
        channels = Text(dialog, LRawSettingsDialog::kIdChannels);
        Click(dialog, kCmdOk);
    });
    ASSERT_TRUE(dialog.Open(parent.hWnd));
    EXPECT_EQ(title, "Vox Encoder Options");
    // Laid out as rows: each label left of its list, the rows going down, the buttons below them
    // with Restore Defaults left of Cancel and OK, all inside the window.
    ASSERT_EQ(frames.size(), 9u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_LT(frames[2 * r].x + frames[2 * r].w, frames[2 * r + 1].x + 1) << r;
        if (r) { EXPECT_GT(frames[2 * r].y, frames[2 * r - 2].y) << r; }
    }
    EXPECT_GT(frames[6].y, frames[5].y);
    EXPECT_LT(frames[6].x, frames[7].x);
    EXPECT_LT(frames[7].x, frames[8].x);
    for (const auto& f : frames) {
        EXPECT_GE(f.x, 0);
        EXPECT_GE(f.y, 0);
        EXPECT_LE(f.x + f.w, clientW / dialog.GetBackingScaleFactor() + 1);
        EXPECT_LE(f.y + f.h, clientH / dialog.GetBackingScaleFactor() + 1);
    }
    EXPECT_EQ(codec, "Dialogic ADPCM");
    EXPECT_EQ(channels, "Stereo");
    EXPECT_EQ(Stored("VoxAudio/Codec"), "0");
    EXPECT_EQ(Stored("VoxAudio/Channels"), "2");
    EXPECT_EQ(Stored("VoxAudio/MatchSourceSampleRate"), "1");
}

int gDialogs = 0;
bool CancelDialog(void*, LRawSettings&, bool) { return ++gDialogs, false; }

// The window form of the dispatcher asks for the raw options once (Cancel stops the dispatch),
// then opens the next raw file with the stored settings; its first error pops up.
TEST_F(EncoderDialogs, DispatcherAsksForRawOptionsOnceAndCancelStops)
{
    qtest::TempDir dir;
    const std::string raw = dir / "a.raw";
    qtest::WriteFile(raw, std::string(800, '\0'));
    LGenSourceSetRawDialog(CancelDialog);
    bool interactive = true;
    LGenSourceOpenInterfaceGUI work(&interactive, parent.hWnd);
    LSoundSource s;
    EXPECT_EQ(ProcessGenSourceOpenSource(s, raw.c_str(), work, false, ""), LProcessResultStopped);
    EXPECT_EQ(gDialogs, 1);
    EXPECT_FALSE(interactive);
    EXPECT_EQ(ProcessGenSourceOpenSource(s, raw.c_str(), work, false, ""), LProcessResultDone);
    EXPECT_EQ(gDialogs, 1);
    EXPECT_EQ(s->GetEndSample(), 400);
    LGenSourceSetRawDialog(nullptr);
}

TEST_F(EncoderDialogs, WaveOptionsPresetsFollowTheChoices)
{
    LWaveFileFormat format;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 8;
    // Auto: tag 1 and 16 bits; rate and channels stay as they were.
    {
        LWaveEncodeDlg dialog(format);
        dialog.bAutoAllowed = true;
        std::string preset;
        WhenOpen(dialog, [&] {
            preset = Text(dialog, LWaveEncodeDlg::kIdPreset);
            Click(dialog, kCmdOk);
        });
        ASSERT_TRUE(dialog.Open(parent.hWnd));
        EXPECT_EQ(preset, "Auto (Preserves Original Format)");
        EXPECT_EQ(format.wFormatTag, kWaveTagPCM);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.nSamplesPerSec, 22050u);
        EXPECT_EQ(format.nChannels, 1);
        EXPECT_EQ(Stored("WavSettings/Preset"), "0");
        EXPECT_EQ(Stored("WavSettings/FormatAuto"), "1");
    }
    // PCM, Stereo, 44100 Hz and 16 bits chosen by hand make the preset High Quality.
    {
        LWaveEncodeDlg dialog(format);
        dialog.bAutoAllowed = true;
        std::string preset;
        WhenOpen(dialog, [&] {
            dialog.PDLSetCurSel(LWaveEncodeDlg::kIdPreset, LWaveEncodeDlg::kPresetCustom);
            dialog.Command(1001, 0);
            dialog.PDLSetCurSel(LWaveEncodeDlg::kIdChannels, "Stereo");
            dialog.Command(1003, 0);
            dialog.PDLSetCurSel(LWaveEncodeDlg::kIdRate, "44100 Hz");
            dialog.Command(1004, 0);
            dialog.PDLSetCurSel(LWaveEncodeDlg::kIdSize, "16 bits Integer");
            dialog.Command(1005, 0);
            preset = Text(dialog, LWaveEncodeDlg::kIdPreset);
            Click(dialog, kCmdOk);
        });
        ASSERT_TRUE(dialog.Open(parent.hWnd));
        EXPECT_EQ(preset, "High Quality (CD/DVD Quality)");
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        EXPECT_EQ(Stored("WavSettings/Preset"), "2");
    }
    // GSM: the size row hides, only Mono and 8000 Hz are offered; OK gives tag 49, 8000 Hz, mono, 0 bits.
    {
        LWaveEncodeDlg dialog(format);
        dialog.bAutoAllowed = true;
        bool sizeShown = true;
        int channelEntries = 0, rateEntries = 0;
        std::string preset;
        WhenOpen(dialog, [&] {
            dialog.PDLSetCurSel(LWaveEncodeDlg::kIdCodec, LWaveEncodeDlg::kCodecGSM);
            dialog.Command(1002, 0);
            sizeShown = !dialog.GetControlHandle(LWaveEncodeDlg::kIdSize)->IsHidden();
            channelEntries = dialog.PDLGetCount(LWaveEncodeDlg::kIdChannels);
            rateEntries = dialog.PDLGetCount(LWaveEncodeDlg::kIdRate);
            preset = Text(dialog, LWaveEncodeDlg::kIdPreset);
            Click(dialog, kCmdOk);
        });
        ASSERT_TRUE(dialog.Open(parent.hWnd));
        EXPECT_FALSE(sizeShown);
        EXPECT_EQ(channelEntries, 1);
        EXPECT_EQ(rateEntries, 1);
        EXPECT_EQ(preset, "Custom");
        EXPECT_EQ(format.wFormatTag, kWaveTagGSM610);
        EXPECT_EQ(format.nSamplesPerSec, 8000u);
        EXPECT_EQ(format.nChannels, 1);
        EXPECT_EQ(format.wBitsPerSample, 0);
        EXPECT_EQ(Stored("WavSettings/CodecIndex"), "1");
    }
}

}  // namespace
