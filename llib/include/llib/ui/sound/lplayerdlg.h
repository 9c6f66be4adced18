// The sound player windows: transport buttons, a seek slider with scrubbing, the scrolling waveform
// of the two seconds around the play position, a level meter, an LCD time display, a volume slider
// in dB and an output-device list. A player info object opens what is played; the modal play
// dialog starts playing as soon as it opens and can end with "previous" or "next track".
//
// Everything here runs on the main thread: commands, keys, timers, messages and the player's
// notifications (which the player delivers on the main thread).
#pragma once

#include <llib/devices/lsoundplayer.h>
#include <llib/sound/lloopsource.h>
#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/controls/lcocoatrackbar.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/lkey.h>
#include <llib/ui/dialogs/lresizabledialog.h>
#include <llib/ui/window/ltimer.h>
#include <llib/ui/sound/llcddisplay.h>
#include <llib/ui/sound/llevelmeter.h>
#include <llib/ui/sound/lwaveform.h>

#include <cstdint>

// Player options of a player info.
enum : std::uint16_t {
    kPlayerNoWaveform = 0x04,
    kPlayerVolumeTo127 = 0x08,
    kPlayerTimerAtEnd = 0x10,
    kPlayerHasPrevious = 0x20,
    kPlayerHasNext = 0x40,
    kPlayerNextOnlyAtEnd = 0x80,
};

// Opens the sound a player plays. The dialog keeps a reference and never owns it.
class LPlayerBaseInfo {
public:
    virtual ~LPlayerBaseInfo() = default;
    virtual void OpenSource(LSoundSource& source) = 0;
    // Opens at normal speed; the speed in percent at which OpenSource plays.
    virtual int OpenSourceNormalSpeed(LSoundSource& source) {
        OpenSource(source);
        return 100;
    }
    std::uint16_t flags = 1;
    char caption[260] = {};
};

// Plays a WAV file; a file that cannot be opened gives the error source.
class LPlayerInfoWav : public LPlayerBaseInfo {
public:
    void OpenSource(LSoundSource& source) override;
    char path[260] = {};
};

// Scrub playback while the seek slider is dragged: a short section around the slider's position,
// looped with cross-fades, follows the slider.
class LScrub {
public:
    explicit LScrub(LSoundPlayer& p) : player(&p) {}
    void Start(LSoundSource source, long long frame, long long section);
    void SetPosition(long long frame);
    LSoundPlayer* player;
    LSoundSource scrubSource;
    bool active = false;
    LScrubSourceBase* pScrub = nullptr;
    long long section = 0;
};

// Frames of a time at a rate (44100 when the rate is unknown), and back.
long long LPlayerFramesOf(LSoundTime t, int rate);
LSoundTime LPlayerTimeOf(long long frames, int rate);

class LPlayerBaseDlg : public LResizableDialog,
                       public LSoundPlayerNotify,
                       public LTimerHandler,
                       public LInterWinMessageHandler {
public:
    enum : int {
        kIdDevices = 102,
        kIdVolume = 103,
        kIdMeter = 104,
        kIdWave = 105,
        kIdTime = 106,
        kIdSeek = 107,
        kIdPlay = 108,
        kIdPause = 109,
        kIdStop = 110,
        kIdStart = 111,
        kIdRewind = 112,
        kIdForward = 113,
        kIdEnd = 114,
    };
    enum : int {
        kCmSeekMove = 119,
        kCmSeekEnd = 120,
        kCmClose = 123,
        kCmPlayEnd = 124,
        kCmPlayPause = 125,
        kTmScrub = 126,
        kTmHoldClickEnd = 127,  // the click that follows a held button's release has passed
        kCmRewindUp = 128,
        kCmForwardUp = 129,
        kCmDevice = 133,
        kCmSeekStart = 134,
    };

    explicit LPlayerBaseDlg(LPlayerBaseInfo& info);
    ~LPlayerBaseDlg() override;

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void EnableControls() override;
    bool EvKeyDown(LKey key) override;
    bool EvKeyRepeat(LKey key) override;
    bool EvKeyUp(LKey key) override;
    void EvTimer(int id) override;
    void EvInterWinMessage(int message, long a, long b) override;
    bool LayoutControls(int w, int h) override { return true; }
    using LResizableDialog::LayoutControls;

    // Player notifications.
    void spntfPlay(long id) override { EnableControls(); }
    void spntfCue(long id) override { EnableControls(); }
    void spntfPause(long id) override { EnableControls(); }
    void spntfTime(LSoundTime t, long id) override { SetTime(t); }
    void spntfLevel(const LDBMultiChannel<LdB<signed char> >& levels, long id) override;
    void spntfStop(long id) override;

    virtual void CmStop();
    virtual void CmPause();
    virtual void CmSetPlayDevice();

    void SetTime(LSoundTime t);
    void Seek(LSoundTime t);
    void StartWaveScan();
    void CmPlay();
    void CmStart();
    void CmEnd();
    void CmPlayEnd();
    void CmBack();
    void CmFwd();
    void CmBackFwdStop();
    void CmSeekSliderMouseMove();
    void SeekSliderMouseMove();
    void SeekSliderMouseUp();
    void TmStartScrub();

    // The volume slider's level in dB as stored (-127 at its minimum), and its position (0..100).
    int VolumeDB() const;
    int VolumePosition() const;
    void SetVolumePosition(int position);
    // The key's command in the player's key map; 0 for none.
    int KeyCommand(LKey key) const;
    bool IsPlayerRunning() { return player.IsStarted() && !player.GetBackend().IsCueing(); }
    bool IsDeviceStopped() { return !player.IsStarted(); }

    bool bSliderHeld = false;
    bool bPaused = false;
    LPlayerBaseInfo& info;
    int nSampleRate = 44100;
    LSoundTime currentTime = 0;
    LSoundTime length = 0;
    LSoundPlayer player;
    LScrub scrub{player};
    LDBDisplayHorizontal meter{false};
    LVolumeSlider volume;
    LSndTimeDisplay timeDisplay;
    LMacWindowControls::LToolTip tip;
    bool bRewinding = false;
    bool bFastForwarding = false;
    bool bIgnoreNextStop = false;
    bool bScrubbing = false;
    bool bScrubPending = false;
    int heldButtonReleased = 0;  // Rewind or Forward just let go: its click that follows is no press
    LWaveControl wave;
    bool bShowWave;
    int nWasStopped = 0;
    LSoundSource playSource;
    LSoundSource waveSource;

protected:
    // Starts the player on a source; false when the device did not start.
    bool StartPlayer(LSoundSource& source);
    // Rewind (negative speeds) or fast forward from the current time; false when nothing starts
    // (no source, or rewinding at the start).
    bool PlaySpeed(double startSpeed, double endSpeed);
    void StopPlayer();
};

class LPlayDlg : public LPlayerBaseDlg {
public:
    enum : int { kTmPlay = 200, kTmEnd = 127 };
    enum : int { kResultClosed = 1, kResultPrevious = 2, kResultNext = 3 };
    LPlayDlg(LPlayerBaseInfo& info, int* result) : LPlayerBaseDlg(info), pResult(result) {}

    void InitDialog() override;
    void InitFile();
    // The tips of Home and End name the track they go to when there is one.
    void UpdateTrackTips();
    void LayoutControls();
    bool LayoutControls(int w, int h) override;
    void Command(int id, int notifyCode) override;
    bool EvKeyDown(LKey key) override;
    void EvTimer(int id) override;
    void spntfPlay(long id) override { EnableControls(); }
    void spntfStop(long id) override;
    void CmPlayPreviousTrack();
    void CmPlayNextTrack();

    int* pResult;
    bool bStoppedByUser = false;
};

// The play dialog kept open beside other windows (the recordings browser's player): its own
// remembered size, and small query and seek operations for its owner.
class LPlayDlgModeless : public LPlayDlg {
public:
    static constexpr const char* kSizeKey = "LPlayDlgModeless";
    LPlayDlgModeless(LPlayerBaseInfo& info, int* result, NSViewHandle owner)
        : LPlayDlg(info, result), pOwnerView(owner) {}
    // Shows the dialog beside its parent (not modal) and starts playing.
    bool OpenBeside(NSViewHandle parent);
    void InitDialog() override;
    void Close(int code) override;
    using LPlayDlg::Close;
    // Tells the owner's view (message 2) after the device changed.
    void CmSetPlayDevice() override;
    // Moves the play position; the player's time report then updates the display.
    void Seek(LSoundTime t);
    bool IsPlaying() { return player.IsStarted(); }
    bool IsPaused() { return player.GetBackend().IsPaused(); }

    NSViewHandle pOwnerView;
};

// Runs a play dialog on the info modally over the parent; 1 closed, 2 previous track, 3 next.
int LOpenPlayDialog(NSViewHandle parent, LPlayerBaseInfo& info);
