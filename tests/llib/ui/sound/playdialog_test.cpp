// ctest-labels: devices acceptance gui
// ctest-links: X11
// The play dialog on a private display and a private sound server with fake speakers: it plays a
// sox tone on the speakers as soon as it opens (parecord on their monitor, frequency and level by
// sox), Space pauses and plays on, the track navigation rules of Home and End (previous within the
// first second, next at once or only at the end), Page Up and Down, F5 doing nothing, and the
// volume slider at its bottom stored as -127 (python3's plistlib reads the settings back).
#include <llib/sound/lwavefile.h>
#include <llib/ui/sound/lplayerdlg.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "pulsefixture.h"
#include "soundwidgettest.h"
#include "../../../app/storedsettings.h"
// Last: it brings Xlib, whose macros clash with names of the library.
#include "../guitest.h"
#include "../testdialog.h"

using namespace guitest;

namespace {

// A field of sox's statistics of the left channel of a raw recording, silences taken out (before
// the dialog plays and while it pauses), so a slow start does not thin the figures.
std::string SoxStat(const std::string& raw, const std::string& field) {
    const auto r = qtest::Run({"sox", "-t", "raw", "-r", "44100", "-c", "2", "-e", "signed", "-b", "16", raw, "-n",
                               "remix", "1", "silence", "1", "0.02", "1%", "-1", "0.02", "1%", "stat"});
    const size_t at = r.err.find(field);
    if (at == std::string::npos) return "";
    const size_t colon = r.err.find(':', at);
    return r.err.substr(colon + 1, r.err.find('\n', colon) - colon - 1);
}

class PlayDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pulse.ok()) GTEST_SKIP() << pulse.why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 4.0, 0.5));
        std::snprintf(info.path, sizeof info.path, "%s", (dir / "tone.wav").c_str());
        std::snprintf(info.caption, sizeof info.caption, "tone.wav");
        parent.onMessage = [this](int message, long, long) { messages.push_back(message); };
        ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
    }
    // Opens the play dialog over the parent and runs `step` on it until it answers true; the
    // dialog's result.
    int Run(LPlayDlg& dialog, std::function<bool(LPlayDlg&)> step) {
        soundwidgettest::DriveModal<LPlayDlg>(dialog, LPlayerBaseDlg::kIdPlay, step, [&] {
            return dialog.Open(parent.hWnd, "PlayDlg", 80, 30, 60, 20);
        });
        return result;
    }
    std::string Stored(const std::string& key) {
        auto all = apptest::StoredSettings();
        auto it = all.find(key);
        return it == all.end() ? std::string("(none)") : it->second;
    }

    qtest::PulseServer pulse;
    qtest::TempDir dir;
    LPlayerInfoWav info;
    TestDialog parent{720, 480};
    std::vector<int> messages;
    int result = LPlayDlg::kResultClosed;
};

TEST_F(PlayDialogTest, PlaysAtOnceAndSpacePausesAndPlaysOn) {
    const std::string raw = dir / "speakers.raw";
    std::vector<std::string> args = qtest::ParecordArgs(qtest::PulseServer::kSpeakersMonitor);
    args.insert(args.end(), {"--raw", "--format=s16le", "--rate=44100", "--channels=2", raw});
    auto rec = std::make_unique<qtest::Background>(args);
    LPlayDlg dialog(info, &result);
    bool startedAtOnce = false, paused = false, playedOn = false;
    LSoundTime pausedAt = 0;
    int stage = 0;
    Run(dialog, [&](LPlayDlg& d) {
        switch (stage) {
            case 0:
                // Nobody pressed Play: the dialog starts by itself.
                if (!d.player.IsStarted() || d.currentTime.ms < 1000) return false;
                startedAtOnce = true;
                d.EvKeyDown(LKey(' '));
                paused = d.bPaused && !d.player.IsStarted();
                pausedAt = d.currentTime;
                stage = 1;
                return false;
            case 1:
                d.EvKeyDown(LKey(' '));
                playedOn = d.player.IsStarted() && !d.bPaused && d.currentTime.ms >= pausedAt.ms;
                stage = 2;
                return false;
            default:
                d.Command(LPlayerBaseDlg::kCmClose, 0);
                return true;
        }
    });
    rec->Stop();
    EXPECT_TRUE(startedAtOnce);
    EXPECT_TRUE(paused) << "Space pauses";
    EXPECT_GE(pausedAt.ms, 1000) << "the pause keeps the position";
    EXPECT_TRUE(playedOn) << "Space plays on from there";
    // What reached the speakers: the tone at its own frequency and level.
    const double freq = std::atof(SoxStat(raw, "Rough   frequency").c_str());
    EXPECT_NEAR(freq, 440, 15);
    const double rms = std::atof(SoxStat(raw, "RMS     amplitude").c_str());
    EXPECT_NEAR(rms, 0.354, 0.03) << "a 0.5 tone at full volume";
}

TEST_F(PlayDialogTest, TrackNavigationFollowsTheTimeAndTheFlags) {
    struct Case {
        const char* name;
        std::uint16_t flags;
        long long ms;
        int command;  // or a key code below
        unsigned keyCode;
        int result, message;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"Home at 0.5 s: previous", 0x60, 500, LPlayerBaseDlg::kIdStart, 0, 2, 4, true},
        {"Home at 1.5 s: to the start", 0x60, 1500, LPlayerBaseDlg::kIdStart, 0, 1, 0, false},
        {"Home without a previous track", 0x40, 500, LPlayerBaseDlg::kIdStart, 0, 1, 0, false},
        {"End: next at once", 0x60, 1500, LPlayerBaseDlg::kIdEnd, 0, 3, 3, true},
        {"End with next only at the end, before it", 0xE0, 1500, LPlayerBaseDlg::kIdEnd, 0, 1, 0, false},
        {"End with next only at the end, at it", 0xE0, 4000, LPlayerBaseDlg::kIdEnd, 0, 3, 3, true},
        {"Page Down: next, no message", 0x60, 1500, 0, 0x79, 3, 0, true},
        {"Page Up: previous, no message", 0x60, 1500, 0, 0x74, 2, 0, true},
        {"Page Down without a next track", 0x20, 1500, 0, 0x79, 1, 0, false},
        {"F5 does nothing", 0x60, 1500, 0, LKey::kCodeF5, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info.flags = c.flags;
        result = LPlayDlg::kResultClosed;
        messages.clear();
        LPlayDlg dialog(info, &result);
        bool closedByStep = false;
        int stage = 0;
        Run(dialog, [&](LPlayDlg& d) {
            if (stage == 0) {
                if (!d.player.IsStarted()) return false;
                d.CmPause();
                d.currentTime = c.ms;
                if (c.command)
                    d.Command(c.command, 0);
                else
                    d.EvKeyDown(LKey(static_cast<std::uint32_t>(c.keyCode) << 24));
                stage = 1;
                return false;
            }
            // Still open: the step closes it.
            closedByStep = true;
            d.Command(LPlayerBaseDlg::kCmClose, 0);
            return true;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(closedByStep, !c.closes);
        if (c.message) {
            EXPECT_EQ(messages, std::vector<int>{c.message});
        }
        else
            EXPECT_TRUE(messages.empty());
        if (!c.closes && c.command == LPlayerBaseDlg::kIdStart) { EXPECT_EQ(dialog.currentTime.ms, 0) << "to the start"; }
    }
}

TEST_F(PlayDialogTest, PlayNearTheEndStartsOverAndTheLayoutFollowsTheWindow) {
    LPlayDlg dialog(info, &result);
    long long fromNearEnd = -1, fromBeforeIt = -1;
    int waveX = 0, waveW = 0, timeX = -1;
    Run(dialog, [&](LPlayDlg& d) {
        if (!d.player.IsStarted()) return false;
        // The tone is 4 s long: 400 ms before its end Play starts over, 600 ms before it plays on.
        for (auto [at, out] : {std::pair<long long, long long*>{3600, &fromNearEnd}, {3400, &fromBeforeIt}}) {
            d.CmPause();
            d.currentTime = at;
            d.Command(LPlayerBaseDlg::kIdPlay, 0);
            *out = d.currentTime.ms;
        }
        // A window wider than 2048 pixels centres a 2048-pixel waveform.
        d.LayoutControls(3000, 800);
        int y = 0, w = 0, h = 0;
        d.GetControlPixels(LPlayerBaseDlg::kIdWave, waveX, y, waveW, h);
        // Narrower than high and over 17 lines: the tall layout puts the information column under
        // the buttons' width, from 2 margins in.
        d.LayoutControls(400, 900);
        d.GetControlPixels(LPlayerBaseDlg::kIdTime, timeX, y, w, h);
        d.Command(LPlayerBaseDlg::kCmClose, 0);
        return true;
    });
    EXPECT_EQ(fromNearEnd, 0);
    EXPECT_EQ(fromBeforeIt, 3400);
    const int m = static_cast<int>(dialog.fCharWidthPixels * 0.5 + 0.5);
    EXPECT_EQ(waveW, 2048);
    EXPECT_EQ(waveX, m + (3000 - 2 * m - 2048) / 2);
    EXPECT_EQ(timeX, 2 * m);
}

TEST_F(PlayDialogTest, VolumeAtTheBottomIsStoredAsMinus127) {
    LPlayDlg first(info, &result);
    int shown = -1;
    Run(first, [&](LPlayDlg& d) {
        shown = d.VolumePosition();
        d.SetVolumePosition(0);
        d.Command(LPlayerBaseDlg::kIdVolume, 0);
        d.Command(LPlayerBaseDlg::kCmClose, 0);
        return true;
    });
    EXPECT_EQ(shown, 100) << "never stored: 0 dB, the top";
    EXPECT_EQ(Stored("Player/VolumeDB"), "-127");
    // Read back: the slider stays at the bottom.
    LPlayDlg second(info, &result);
    Run(second, [&](LPlayDlg& d) {
        shown = d.VolumePosition();
        d.SetVolumePosition(50);
        d.Command(LPlayerBaseDlg::kIdVolume, 0);
        d.Command(LPlayerBaseDlg::kCmClose, 0);
        return true;
    });
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(Stored("Player/VolumeDB"), "-24") << "half way on -48..0 dB";
}

TEST_F(PlayDialogTest, ModelessDialogPlaysBesideItsOwnerAndKeepsItsSize) {
    LPlayDlgModeless dialog(info, &result, parent.hWnd);
    dialog.OpenBeside(parent.hWnd);
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsPlaying() && dialog.currentTime.ms > 200; })) << "plays at once";
    EXPECT_FALSE(dialog.IsPaused());
    dialog.Seek(2500);
    EXPECT_EQ(dialog.currentTime.ms, 2500);
    ASSERT_TRUE(PumpUntil([&] { return dialog.currentTime.ms >= 2500 && dialog.currentTime.ms < 3500; }))
        << "the player goes on from there";
    // A device change tells the owner.
    messages.clear();
    dialog.Command(LPlayerBaseDlg::kCmDevice, 0);
    EXPECT_EQ(messages, std::vector<int>{2});
    dialog.Close(kCmdCancel);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.IsWindowValid(); }));
    bool stored = false;
    for (const auto& [key, value] : apptest::StoredSettings()) stored |= key.rfind("LPlayDlgModeless", 0) == 0;
    EXPECT_TRUE(stored) << "the size is kept under LPlayDlgModeless";
}

// Fast forward on a device that does not start says so in a box titled "Sound Device Error".
TEST_F(PlayDialogTest, ForwardOnADeviceThatDoesNotStartSaysSoUnderItsTitle) {
    LPlayDlg dialog(info, &result);
    std::atomic<bool> boxSeen{false};
    Later later;
    bool asked = false;
    Run(dialog, [&](LPlayDlg& d) {
        if (!asked) {
            if (!d.player.IsStarted()) return false;
            asked = true;
            // The output goes to a device that is not there, then Forward is pressed.
            d.Command(LPlayerBaseDlg::kIdStop, 0);
            d.player.SetDevice(LSoundPlayDevice(9, 0, 1));
            later.Run([&] {
                const unsigned long xid = WaitForWindowNamed("Sound Device Error");
                boxSeen = xid != 0;
                qtest::Run({"xdotool", "key", "Return"});
            });
            d.Command(LPlayerBaseDlg::kIdForward, 0);
            return false;
        }
        d.Command(LPlayerBaseDlg::kCmClose, 0);
        return true;
    });
    EXPECT_TRUE(boxSeen);
}

// Scrubbing follows the slider: the looped section moves to each new place, and the player reads
// inside it (a seek alone kept it in the first section).
TEST_F(PlayDialogTest, ScrubbingMovesTheLoopedSectionWithTheSlider) {
    LSoundPlayer player;
    player.pNotify = nullptr;
    LSoundSource source = LWaveFile::OpenSource(info.path);
    ASSERT_TRUE(source.IsOK());
    LScrub scrub(player);
    const long long section = 4410;
    scrub.Start(source, 44100, section);
    ASSERT_TRUE(player.IsStarted());
    ASSERT_TRUE(scrub.pScrub);
    for (long long frame : {3 * 44100LL, 44100LL / 2, 2 * 44100LL}) {
        scrub.SetPosition(frame);
        EXPECT_EQ(scrub.pScrub->nStart, frame - section / 2) << frame;
        EXPECT_EQ(scrub.pScrub->nFadePoint, scrub.pScrub->nStart + scrub.pScrub->nWindow - scrub.pScrub->nFade);
        const long long at = scrub.pScrub->GetPositionSample();
        EXPECT_GE(at, scrub.pScrub->nStart) << frame;
        EXPECT_LE(at, scrub.pScrub->nFadePoint + section) << frame;
    }
    player.Stop();
}

// Forward and Rewind work while held with the mouse: the press starts the fast play, the release
// ends it and normal playback goes on (the release is not taken for another press).
TEST_F(PlayDialogTest, HeldForwardAndRewindButtonsEndOnTheirRelease) {
    LPlayDlg dialog(info, &result);
    int stage = 0, index = 0;
    std::vector<std::string> seen;
    const int buttons[] = {LPlayerBaseDlg::kIdForward, LPlayerBaseDlg::kIdRewind};
    auto at = [](LPlayDlg& d, int id) {
        int x, y, w, h;
        d.GetControlPixels(id, x, y, w, h);
        const platform::ui::Rect p = d.ConvertToCocoaPointScreen(x + w / 2, y + h / 2);
        const double s = d.GetBackingScaleFactor();
        return std::pair<std::string, std::string>{std::to_string(static_cast<int>(p.x * s)),
                                                    std::to_string(static_cast<int>(p.y * s))};
    };
    Run(dialog, [&](LPlayDlg& d) {
        const int id = buttons[index];
        const bool fast = id == LPlayerBaseDlg::kIdForward ? d.bFastForwarding : d.bRewinding;
        switch (stage) {
            case 0: {
                // Playing for a while first, so there is room to rewind.
                if (!d.player.IsStarted() || d.currentTime.ms < 1500) return false;
                const auto [x, y] = at(d, id);
                qtest::Run({"xdotool", "mousemove", "--sync", x, y, "mousedown", "1"});
                stage = 1;
                return false;
            }
            case 1:
                if (!fast) return false;
                seen.push_back(std::to_string(id) + " held");
                qtest::Run({"xdotool", "mouseup", "1"});
                stage = 2;
                return false;
            case 2:
                if (fast) return false;
                seen.push_back(std::to_string(id) + std::string(d.player.IsStarted() && !d.bPaused ? " plays on" : " stopped"));
                stage = 0;
                if (++index < 2) return false;
                d.Command(LPlayerBaseDlg::kCmClose, 0);
                return true;
        }
        return false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"113 held", "113 plays on", "112 held", "112 plays on"}));
}

}  // namespace
