// The player dialog base, the modal play dialog and the player infos.
#include <llib/ui/sound/lplayerdlg.h>

#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>
#include <llib/effects/lspspeed.h>
#include <llib/sound/lwavefile.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/window/lmacwindowpulldown.h>
#include <llib/ui/controls/lstatusbar.h>
#include <platform/uicontrols.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int Px(double v) { return static_cast<int>(v + 0.5); }

constexpr const char* kDefaultDevice = "Default Playback Device";

// Keys of the player: a character key by its character, the others by their key code.
constexpr unsigned kCodeHome = 0x73, kCodeEnd = 0x77, kCodePageUp = 0x74, kCodePageDown = 0x79;
// Modifiers must be absent, so an arrow pressed together with Command, for example, is not taken
// for a player key.
bool IsCode(LKey k, unsigned code) { return k.GetKeyCode() == code && k.GetModifiers() == 0; }
bool IsSpace(LKey k) { return k.GetModifiers() == 0 && (k.GetChar() == ' ' || k.GetKeyCode() == LKey::kCodeSpace); }
bool IsReturn(LKey k) { return k.GetModifiers() == 0 && (k.GetChar() == '\r' || k.GetKeyCode() == LKey::kCodeReturn); }

}  // namespace

// Whole seconds and the remaining milliseconds are converted separately, which keeps the products
// small for long times. At 44100 frames a second, 90500 ms gives 3969000 + 22050 = 3991050 frames.
// A rate of zero or less gives 0 instead of a division by zero in the code that uses the rate.
long long LPlayerFramesOf(LSoundTime t, int r) {
    if (r <= 0) return 0;
    const long long ms = t.ms;
    return static_cast<long long>(r) * (ms / 1000) + static_cast<long long>(r) * (ms % 1000) / 1000;
}

// The reverse of LPlayerFramesOf, split the same way: 66150 frames at 44100 give 1000 + 500 = 1500
// ms. Both directions cut fractions off, so a round trip can lose a millisecond: 1 ms becomes 44
// frames, and 44 frames become 0 ms.
LSoundTime LPlayerTimeOf(long long frames, int r) {
    if (r <= 0) return 0;
    return frames / r * 1000 + (frames % r) * 1000 / r;
}

void LPlayerInfoWav::OpenSource(LSoundSource& source) { source = LWaveFile::OpenSource(path); }

// ---------------------------------------------------------------------------------------------
// Scrubbing

void LScrub::Start(LSoundSource source, long long frame, long long length) {
    active = true;
    section = length;
    // pScrub points to the same object that scrubSource holds. It is kept so that SetPosition can
    // reach the section's fields, and it must be cleared whenever scrubSource is closed.
    pScrub = new LScrubSourceBase(source, frame, length);
    scrubSource = pScrub;
    player->Start(scrubSource, 0);
}

// Moves the looped section while the player goes on playing. If the player has stopped in the
// meantime, the scrub is wound up here instead. Both early exits come before Lock, so no path
// leaves with the player locked.
void LScrub::SetPosition(long long frame) {
    if (!player->IsStarted()) {
        active = false;
        pScrub = nullptr;
        scrubSource.Close();
        return;
    }
    if (!active || !pScrub) return;
    // The player's feeder must not read the section while it moves.
    player->Lock();
    // The looped section moves to the slider's place (a seek alone would stay inside the old one).
    const long long start = std::max(frame - section / 2, 0LL);
    pScrub->nStart = start;
    // The fade begins nFade frames before the end of the window and must move with nStart. With a
    // start of 4000, a window of 2000 and a fade of 200, it begins at frame 5800.
    pScrub->nFadePoint = start + pScrub->nWindow - pScrub->nFade;
    pScrub->m_input->Seek(start);
    // The position is read back after the seek, so the flag depends on where the input really
    // stands: it is set only if that is before the end of the first nFade frames.
    pScrub->bFirstPass = pScrub->m_input->GetPositionSample() < start + pScrub->nFade;
    LSoundPlayerLLCA& backend = player->GetBackend();
    backend.ResyncStart();
    // What the player queued beyond what is heard now is given up by the resync: the source goes
    // back by as much, so nothing of the section is skipped.
    if (const long long lag = backend.GetLagToWriteCursor(); lag > 0) pScrub->Seek(pScrub->GetPositionSample() - lag);
    player->GetCrossFade().DoCrossFade(true);
    backend.ResyncBuffer(true);
    backend.ResyncFinish();
    player->Unlock();
}

// ---------------------------------------------------------------------------------------------
// LPlayerBaseDlg

LPlayerBaseDlg::LPlayerBaseDlg(LPlayerBaseInfo& i) : info(i), bShowWave(!(i.flags & kPlayerNoWaveform)) {}

// Repeats the shutdown steps of DestroyDialog. The listener is removed before the stop, because a
// stop notice would otherwise reach spntfStop and touch controls of a dialog that is going away.
LPlayerBaseDlg::~LPlayerBaseDlg() {
    wave.Stop();
    player.pNotify = nullptr;  // the dialog no longer listens
    player.Stop();
}

// Sets up the controls first and the player last, because the player's device and volume are read
// back from the controls. Derived dialogs call this before their own setup.
void LPlayerBaseDlg::InitDialog() {
    SetCaption(info.caption);
    info.OpenSource(playSource);
    // The waveform gets a source of its own, so its scan and the playback do not share one read
    // position.
    if (bShowWave) info.OpenSource(waveSource);
    const bool dark = LDarkThemeIsEnabledGlobal();
    const struct {
        int id, icon, darkIcon;
    } buttons[] = {{kIdPlay, 372, 380},   {kIdPause, 371, 379},  {kIdStop, 374, 382}, {kIdStart, 368, 376},
                   {kIdRewind, 373, 381}, {kIdForward, 369, 377}, {kIdEnd, 370, 378}};
    for (const auto& b : buttons) {
        AddCoolButtonIconOnly(b.id);
        SetButtonImage(b.id, dark ? b.darkIcon : b.icon);
    }
    // Rewind and Forward work while held: the press sends the button's command, the release (also
    // off the button) sends its release command, and the click the toolkit makes of the release
    // is not taken for another press.
    const std::pair<int, int> held[] = {{kIdRewind, kCmRewindUp}, {kIdForward, kCmForwardUp}};
    for (const auto& [id, up] : held)
        if (NSViewHandle v = GetControlHandle(id))
            v->onMouseButton = [this, id = id, up = up](platform::ui::View&, const platform::ui::MouseEvent& e) {
                if (e.button != 1) return;
                if (e.down) {
                    Command(id, 0);
                    return;
                }
                // Marks this button so that Command drops the click that follows the release.
                // Without the mark, that click would start winding again just after it ended.
                heldButtonReleased = id;
                TimerSet(kTmHoldClickEnd, 0);
                Command(up, 0);
            };
    if (dark) timeDisplay.topColour = timeDisplay.bottomColour = LGuiColor::FromRGB8(64, 64, 64);
    else timeDisplay.topColour = timeDisplay.bottomColour = LGuiColor::FromRGB8(255, 255, 255);
    AddPaintControl(kIdTime);
    timeDisplay.Init(*this, kIdTime);
    AddPaintControl(kIdWave);
    AddVolumeSlider(kIdVolume);
    AddHTrackBar(kIdSeek);
    AddDBDisplay(kIdMeter);
    meter.Init(*this, kIdMeter);
    LDBDisplayBase::Levels silent;
    silent.nChannels = 1;
    silent.Set(0, -127);
    meter.SetLevel(silent);
    meter.numbersFont.font.size = static_cast<int>(fCharHeightPixels * 0.7 + 0.5);
    if (bShowWave)
        wave.Init(*this, kIdWave);
    else if (NSViewHandle w = GetControlHandle(kIdWave))
        w->SetHidden(true);
    // The volume from the settings: 100 (never stored) is 0 dB at the top of the range.
    volume.Init(*this, kIdVolume, false);
    // The stored value is limited twice: first to what a signed char level can hold, then to the
    // range of the slider, so the position computed from it stays within 0 to 100.
    int dB = std::clamp(LUserSettingGet<int>("Player", "VolumeDB", 100), -127, 127);
    dB = std::clamp(dB, static_cast<int>(volume.minDB), static_cast<int>(volume.maxDB));
    // Turns decibels into a slider position in percent of the range. On a range from -60 to 0, a
    // level of -15 gives 45 * 100 / 60 = 75. VolumeDB does the reverse.
    SetVolumePosition((dB - volume.minDB) * 100 / volume.spanDB);
    if (info.flags & kPlayerVolumeTo127) volume.SetRange(-127, 0);
    // Output devices: the default entry first.
    AddPullDownList(kIdDevices);
    char stored[260] = "";
    LUserSettingGetString("Player", "Device", "", stored);
    // This stored name also means the default entry, so it is replaced by the text used in the
    // list, which PDLFindString can then match.
    if (std::strcmp(stored, "[Default Sound Out]") == 0) std::snprintf(stored, sizeof stored, "%s", kDefaultDevice);
    PDLAddString(kIdDevices, kDefaultDevice);
    // Starts at 1 because row 0 is taken by the default entry. Row and device index therefore
    // agree, and SetDevice below relies on this when it passes the selected row as the device. Any
    // change to the order of the list must keep that match.
    for (int i = 1; i < LSoundPlayDevice::GetListDeviceCount(); ++i) {
        char name[260] = "";
        LSoundPlayDevice::GetListDeviceName(i, name);
        PDLAddString(kIdDevices, name);
    }
    const int chosen = stored[0] ? PDLFindString(kIdDevices, stored) : 0;
    // An empty setting selects row 0, and so does a stored device that is no longer in the list,
    // for which the search gives a negative result.
    PDLSetCurSel(kIdDevices, chosen < 0 ? 0 : chosen);
    HandlePDLSelChange(kIdDevices, kCmDevice);
    const ToolListItem tips[] = {{kIdDevices, "Playback Device"}, {kIdVolume, "Volume"}, {kIdPlay, "Play"},
                                 {kIdPause, "Pause"},           {kIdStop, "Stop"},     {kIdStart, "Go to Start"},
                                 {kIdRewind, "Rewind"},         {kIdForward, "Forward"}, {kIdEnd, "Go to End"}};
    AddTools(tip, tips, sizeof tips / sizeof tips[0], nullptr, 0);
    // The player reports to the dialog; its device and volume from the controls.
    player.pNotify = this;
    player.Stop();
    player.SetDevice(LSoundPlayDevice(PDLGetCurSel(kIdDevices), 0, 1));
    player.GetBackend().SetPlayVolumeStandard(LdB<signed char>(static_cast<signed char>(VolumeDB())));
    // The seek slider counts in thousandths of the length, whatever the length is. SetTime and the
    // slider handlers all convert with this 1000.
    TBSetRange(kIdSeek, 0, 1000);
    HandleHTBStart(kIdSeek, kCmSeekStart);
    HandleHTBChange(kIdSeek, kCmSeekMove);
    HandleHTBEnd(kIdSeek, kCmSeekEnd);
    HandleInterWinMessage(*this, 1);
}

// The waveform scan and the player are stopped before their sources are closed, because both read
// from them. The listener is removed before the stop, so the stop cannot update the display during
// the teardown.
void LPlayerBaseDlg::DestroyDialog() {
    LResizableDialog::DestroyDialog();
    ResizableHandlerSet(nullptr);
    if (section) WindowSizeSettingsStore(section);
    wave.Stop();
    player.pNotify = nullptr;  // the dialog no longer listens
    player.Stop();
    TimerDestroy();
    char value[16];
    std::snprintf(value, sizeof value, "%d", VolumeDB());
    LUserSettingSetString("Player", "VolumeDB", value);
    InterWinMessageHandlerDestroy();
    playSource.Close();
    waveSource.Close();
    bPaused = false;
    meter.Destroy();
    timeDisplay.DestroyPaintControl();
    wave.DestroyPaintControl();
}

// A missing slider counts as position 0, which VolumeDB turns into -127 dB.
int LPlayerBaseDlg::VolumePosition() const {
    const LCocoaVolumeSliderImpl* s = LCocoaVolumeSliderImpl::Of(GetControlHandle(kIdVolume));
    return s ? s->level() : 0;
}

void LPlayerBaseDlg::SetVolumePosition(int position) {
    if (LCocoaVolumeSliderImpl* s = LCocoaVolumeSliderImpl::Of(GetControlHandle(kIdVolume))) s->setLevel(position);
}

// Position 0 is a special case: it gives -127 dB and not the lower end of the range, so the far
// end of the slider is silence. On a range from -60 to 0, position 75 gives -60 + 75 * 60 / 100 =
// -15. The last clamp keeps the result within the signed char that callers cast it to.
int LPlayerBaseDlg::VolumeDB() const {
    const int pos = VolumePosition();
    if (pos <= 0) return -127;
    int dB = volume.minDB + pos * volume.spanDB / 100;
    dB = std::clamp(dB, static_cast<int>(volume.minDB), static_cast<int>(volume.maxDB));
    return std::clamp(dB, -127, 127);
}

bool LPlayerBaseDlg::StartPlayer(LSoundSource& source) { return player.Start(source, 0); }

void LPlayerBaseDlg::StopPlayer() { player.Stop(); }

// Translates a key into a command id, with 0 for keys the player does not use, which EvKeyDown
// then passes on to the base class. The arrows give the same ids as the Rewind and Forward
// buttons, so both ways run through Command.
int LPlayerBaseDlg::KeyCommand(LKey key) const {
    if (IsSpace(key)) return kCmPlayPause;
    if (key.value == kLKeyEscape || IsReturn(key) || key.value == (LKey::kCommand | 'W')) return kCmClose;
    if (IsCode(key, LKey::kCodeLeft)) return kIdRewind;
    if (IsCode(key, LKey::kCodeRight)) return kIdForward;
    if (IsCode(key, kCodeHome)) return kIdStart;
    if (IsCode(key, kCodeEnd)) return kIdEnd;
    return 0;
}

bool LPlayerBaseDlg::EvKeyDown(LKey key) {
    const int command = KeyCommand(key);
    if (!command) return LResizableDialog::EvKeyDown(key);
    Command(command, 0);
    return true;
}

// Repeats of the held arrow keys are swallowed: winding began with the first press and lasts until
// EvKeyUp.
bool LPlayerBaseDlg::EvKeyRepeat(LKey key) {
    return IsCode(key, LKey::kCodeLeft) || IsCode(key, LKey::kCodeRight);
}

bool LPlayerBaseDlg::EvKeyUp(LKey key) {
    if (IsCode(key, LKey::kCodeRight)) {
        Command(kCmForwardUp, 0);
        return true;
    }
    if (IsCode(key, LKey::kCodeLeft)) {
        Command(kCmRewindUp, 0);
        return true;
    }
    return false;
}

void LPlayerBaseDlg::EvTimer(int id) {
    if (id == kTmScrub) TmStartScrub();
    if (id == kTmHoldClickEnd) heldButtonReleased = 0;
}

void LPlayerBaseDlg::EvInterWinMessage(int message, long, long b) {
    if (message != 1) return;
    wave.SetWaveCursor(b);
    const LSoundTime t = LPlayerTimeOf(b, playSource.IsOK() ? playSource->GetSampleRate() : 44100);
    Seek(t);
    // Seek updates the time display only when nothing is playing, so the time is set here as well
    // for the running case.
    currentTime = t;
    SetTime(t);
}

void LPlayerBaseDlg::spntfLevel(const LDBMultiChannel<LdB<signed char> >& levels, long) {
    // Levels that arrive after the device has stopped are dropped. They would otherwise overwrite
    // the silent level that spntfStop has shown.
    if (!IsDeviceStopped()) meter.SetLevel(levels);
}

// Derives the pressed look of the buttons from the current state, so it has to be called after
// each change of that state. While the player is cueing, Pause looks pressed and Play does not,
// although the player has started.
void LPlayerBaseDlg::EnableControls() {
    auto latch = [&](int id, bool down) {
        if (NSViewHandle b = GetControlHandle(id)) platform::ui::SetButtonLatched(b, down);
    };
    const bool running = player.IsStarted();
    const bool cueing = player.GetBackend().IsCueing();
    latch(kIdPlay, running && !cueing);
    latch(kIdPause, bPaused || cueing);
    latch(kIdStop, !bPaused && !running);
    latch(kIdForward, bFastForwarding);
    latch(kIdRewind, bRewinding);
}

void LPlayerBaseDlg::Command(int id, int notifyCode) {
    auto focus = [&](int control) {
        if (NSViewHandle v = GetControlHandle(control)) v->Focus();
    };
    switch (id) {
        case kIdVolume:
            player.GetBackend().SetPlayVolumeStandard(LdB<signed char>(static_cast<signed char>(VolumeDB())));
            return;
        case kIdPlay:
            focus(kIdPlay);
            if (IsPlayerRunning()) return;
            bPaused = false;
            CmPlay();
            return;
        case kIdPause:
            focus(kIdPause);
            if (bPaused) return;
            CmPause();
            return;
        case kIdStop:
            focus(kIdStop);
            // The order matters: CmStart restarts playback from the beginning if the player is
            // still running, so CmStop has to come first.
            CmStop();
            CmStart();
            return;
        case kIdStart: CmStart(); return;
        case kIdRewind:
        case kIdForward:
            // This is the click that follows a mouse release on the held button. It is dropped
            // once and the mark is cleared, so the next press works again.
            if (heldButtonReleased == id) {
                heldButtonReleased = 0;
                return;
            }
            if (id == kIdForward) {
                focus(kIdForward);
                CmFwd();
                EnableControls();
                return;
            }
            focus(kIdRewind);
            CmBack();
            EnableControls();
            return;
        case kIdEnd:
            CmEnd();
            EnableControls();
            return;
        case kCmSeekMove: CmSeekSliderMouseMove(); return;
        case kCmSeekEnd:
            // Cleared before the final seek, because SetTime leaves the slider alone while it is
            // held.
            bSliderHeld = false;
            SeekSliderMouseUp();
            // Lets the first move of the next drag arm the scrub timer again.
            bScrubPending = false;
            if (IsPlayerRunning()) bPaused = false;
            return;
        case kCmClose: Close(kCmdOk); return;
        case kCmPlayEnd: CmPlayEnd(); return;
        case kCmPlayPause:
            if (IsPlayerRunning()) {
                CmPause();
            } else {
                bPaused = false;
                CmPlay();
            }
            return;
        case kCmRewindUp:
        case kCmForwardUp:
            CmBackFwdStop();
            EnableControls();
            return;
        case kCmDevice: CmSetPlayDevice(); return;
        case kCmSeekStart: bSliderHeld = true; return;
        default: LResizableDialog::Command(id, notifyCode);
    }
}

// The one place that brings currentTime, the time text, the slider and the waveform cursor into
// line. Negative times become 0. The slider is not moved while the user drags it or a scrub is
// running, as it would jump away from the mouse.
void LPlayerBaseDlg::SetTime(LSoundTime t) {
    if (t.ms < 0) t = 0;
    currentTime = t;
    t._GetText2(timeDisplay.text);
    timeDisplay.Update();
    if (!bScrubbing && !bSliderHeld)
        TBSetPosition(kIdSeek, length.ms == 0 ? 0 : static_cast<int>(t.ms * 1000 / length.ms));
    if (bShowWave) {
        const int r = nSampleRate;
        const long long cursor = LPlayerFramesOf(t, r);
        // The waveform shows two seconds, with the cursor one second from the left edge where
        // there is room. At 44100 frames a second, a cursor at 430000 in a source of 441000 frames
        // gives a left edge of 385900; that view would pass the end, so the edge moves back to
        // 352800.
        long long left = std::max(cursor - r, 0LL);
        const long long end = playSource.IsOK() ? playSource->GetEndSample() : 0;
        if (left + 2LL * r > end) left = end - 2LL * r;
        wave.SetFrameAndWaveCursor(cursor, left, 2LL * r);
    }
}

// A running player is stopped, its source repositioned, and playback started again. Otherwise only
// the player's position and the display move.
void LPlayerBaseDlg::Seek(LSoundTime t) {
    if (IsPlayerRunning()) {
        // Must be set before the stop. Without it, spntfStop would take this for the end of
        // playback and set the time back to 0.
        bIgnoreNextStop = true;
        StopPlayer();
        if (playSource.IsOK()) playSource->Seek(LPlayerFramesOf(t, playSource->GetSampleRate()));
        StartPlayer(playSource);
    } else {
        player.Seek(LPlayerFramesOf(t, playSource.IsOK() ? playSource->GetSampleRate() : 44100));
        SetTime(t);
    }
}

// Opens both sources again and scans from the beginning. Without a waveform it returns at once, so
// the length then has to come from InitFile.
void LPlayerBaseDlg::StartWaveScan() {
    if (!bShowWave) return;
    info.OpenSource(playSource);
    info.OpenSource(waveSource);
    length = waveSource.IsOK() ? LPlayerTimeOf(waveSource->GetEndSample(), waveSource->GetSampleRate()) : LSoundTime(0);
    SetTime(0);
    wave.Start(waveSource);
}

// Starts from currentTime, which is why pausing, seeking and winding all store their place there.
// The source is repositioned each time, since something else may have read from it.
void LPlayerBaseDlg::CmPlay() {
    if (!playSource.IsOK()) return;
    if (LSoundPlayDevice::GetListDeviceCount() == 0) {
        LAlert(hWnd, "There are no audio playback devices available. Please check your audio settings.",
               "No Playback Devices")
            .Run();
        return;
    }
    const LSoundTime sourceLength = LPlayerTimeOf(playSource->GetEndSample(), playSource->GetSampleRate());
    // Less than half a second before the end, playback starts over: in a source of 10000 ms, 9600
    // goes back to 0 while 9500 still plays on.
    if (currentTime.ms + 500 > sourceLength.ms) currentTime = 0;
    playSource->Seek(LPlayerFramesOf(currentTime, playSource->GetSampleRate()));
    nSampleRate = playSource->GetSampleRate();
    StartPlayer(playSource);
}

// Unlike the other stops, this one does not set bIgnoreNextStop, so the notice is free to reset
// the meter, the time and the buttons.
void LPlayerBaseDlg::CmStop() {
    StopPlayer();
    currentTime = 0;
    TBSetPosition(kIdSeek, 0);
    bPaused = false;
}

void LPlayerBaseDlg::CmPause() {
    if (bPaused) return;
    // The position has to be read before the stop below, while the device is still playing.
    currentTime = IsDeviceStopped() ? LSoundTime(0)
                                    : LPlayerTimeOf(player.GetBackend().GetPlayPosition(), player.GetBackend().GetSampleRate());
    // During winding, Pause ends the winding only, and CmBackFwdStop decides whether playback
    // resumes.
    if (bRewinding || bFastForwarding) {
        CmBackFwdStop();
    } else {
        if (!IsDeviceStopped()) {
            bIgnoreNextStop = true;
            StopPlayer();
        }
        bPaused = true;
    }
    EnableControls();
}

void LPlayerBaseDlg::CmStart() {
    SetTime(0);
    if (!IsPlayerRunning()) {
        player.Seek(0);
    } else {
        bIgnoreNextStop = true;
        StopPlayer();
        if (playSource.IsOK()) playSource->Seek(0);
        StartPlayer(playSource);
    }
}

void LPlayerBaseDlg::CmEnd() {
    // Set only if there is a stop to ignore. Set on an idle player, the flag would stay and
    // swallow the next real end of playback.
    bIgnoreNextStop = player.IsStarted();
    StopPlayer();
    currentTime = playSource.IsOK() ? LPlayerTimeOf(playSource->GetEndSample(), playSource->GetSampleRate()) : LSoundTime(0);
    SetTime(currentTime);
    player.Seek(LPlayerFramesOf(currentTime, nSampleRate));
}

void LPlayerBaseDlg::CmPlayEnd() {
    StopPlayer();
    if (!playSource.IsOK()) return;
    length = LPlayerTimeOf(playSource->GetEndSample(), playSource->GetSampleRate());
    // Plays the last three seconds: a length of 60000 ms starts at 57000, and anything shorter
    // than three seconds starts at 0.
    currentTime = std::max(length.ms - 3000, 0LL);
    playSource->Seek(LPlayerFramesOf(currentTime, playSource->GetSampleRate()));
    nSampleRate = playSource->GetSampleRate();
    StartPlayer(playSource);
}

// Negative speeds play backwards. Forward winding is ended first, so the two flags are not set
// together, and bRewinding is set only when PlaySpeed has accepted the request.
void LPlayerBaseDlg::CmBack() {
    if (bRewinding) return;
    if (bFastForwarding) CmBackFwdStop();
    if (!PlaySpeed(-0.5, -7.0)) return;
    bRewinding = true;
}

void LPlayerBaseDlg::CmFwd() {
    if (bFastForwarding) return;
    if (bRewinding) CmBackFwdStop();
    if (!PlaySpeed(1.5, 7.0)) return;
    bFastForwarding = true;
}

// Stores the current place, stops normal playback and starts a sped-up source over playSource from
// that place. nWasStopped remembers whether anything was playing, so that CmBackFwdStop knows
// whether to resume. Returns false at the start of the source when rewinding, and when there is no
// source.
bool LPlayerBaseDlg::PlaySpeed(double startSpeed, double endSpeed) {
    if (!IsDeviceStopped()) {
        currentTime = LPlayerTimeOf(player.GetBackend().GetPlayPosition(), player.GetBackend().GetSampleRate());
        bIgnoreNextStop = true;
        StopPlayer();
        bPaused = false;
        nWasStopped = 0;
    } else {
        nWasStopped = 1;
    }
    // Nothing to rewind at the start.
    if (startSpeed < 0 && currentTime.ms <= 0) {
        currentTime = 0;
        return false;
    }
    if (!playSource.IsOK()) return false;
    playSource->Seek(LPlayerFramesOf(currentTime, playSource->GetSampleRate()));
    // Tempo without pitch, ramping from the start to the end speed over eight seconds.
    LSPSpeed speed(startSpeed, endSpeed, 8000, false);
    LSoundSource moving = speed.OpenSource(playSource);
    if (!StartPlayer(moving)) PopupBoxError("There was an unknown problem when starting the sound device.", "Sound Device Error");
    return true;
}

// Ends winding in either direction. Playback goes on if it was running before (nWasStopped is 0);
// if it was not, forward winding leaves the dialog paused at the new place.
void LPlayerBaseDlg::CmBackFwdStop() {
    if (bFastForwarding && playSource.IsOK()) {
        const LSoundTime end = LPlayerTimeOf(playSource->GetEndSample(), playSource->GetSampleRate());
        // Fast playback can carry the time past the end, so it is brought back before anything
        // resumes from it.
        if (currentTime.ms > end.ms) {
            currentTime = end;
            player.Seek(LPlayerFramesOf(end, nSampleRate));
        }
    }
    // Kept across the stop, because a stop notice that is not ignored clears bPaused.
    const bool paused = bPaused;
    if (!IsDeviceStopped()) {
        bIgnoreNextStop = true;
        StopPlayer();
    }
    bPaused = paused;
    if (nWasStopped == 0)
        CmPlay();
    else if (bFastForwarding)
        bPaused = true;
    // Cleared last: the choice above depends on bFastForwarding, and spntfStop ignores stops for
    // as long as it is set.
    bRewinding = bFastForwarding = false;
}

// Separates stops the dialog caused itself, as part of a seek or a pause, from playback that
// really ended. Only the latter puts everything back to the beginning. bIgnoreNextStop covers a
// single notice, so each deliberate stop has to set it again.
void LPlayerBaseDlg::spntfStop(long) {
    if (bIgnoreNextStop || bFastForwarding) {
        bIgnoreNextStop = false;
        return;
    }
    LDBDisplayBase::Levels silent;
    silent.nChannels = 1;
    silent.Set(0, -127);
    meter.SetLevel(silent);
    bRewinding = false;
    bPaused = false;
    SetTime(0);
    TBSetPosition(kIdSeek, 0);
    EnableControls();
}

// The first move of a drag only arms a 100 ms timer, and later moves seek or scrub. A short click
// on the slider therefore ends in a plain seek.
void LPlayerBaseDlg::CmSeekSliderMouseMove() {
    if (!bScrubPending) {
        TimerSet(kTmScrub, 100);
        bScrubPending = true;
    } else {
        SeekSliderMouseMove();
    }
    if (IsPlayerRunning()) bPaused = false;
}

void LPlayerBaseDlg::TmStartScrub() {
    if (bScrubbing || !playSource.IsOK()) return;
    const int p = TBGetPosition(kIdSeek);
    const LSoundTime t = p * length.ms / 1000;
    // The looped section is as long as one column of the waveform: 4410000 frames over 1000
    // columns give 4410 frames. The inner limit avoids dividing by a width of zero, the outer one
    // keeps the section at one frame or more.
    const long long section = std::max(playSource->GetEndSample() / std::max(wave.WidthInColumns(), 1), 1LL);
    bIgnoreNextStop = player.IsStarted();
    StopPlayer();
    scrub.Start(playSource, LPlayerFramesOf(t, playSource->GetSampleRate()), section);
    bScrubbing = true;
}

void LPlayerBaseDlg::SeekSliderMouseMove() {
    const LSoundTime t = length.ms * TBGetPosition(kIdSeek) / 1000;
    if (bScrubbing) {
        scrub.SetPosition(LPlayerFramesOf(t, nSampleRate));
        // Moving the scrub section does not touch the display, so the time is shown here; in the
        // other branch, that is left to Seek.
        SetTime(t);
    } else {
        Seek(t);
    }
}

void LPlayerBaseDlg::SeekSliderMouseUp() {
    // Stops a timer that has not fired yet, as a scrub would otherwise begin after the button is
    // released.
    TimerReset(kTmScrub);
    const LSoundTime t = length.ms * TBGetPosition(kIdSeek) / 1000;
    if (!bScrubbing) {
        Seek(t);
        return;
    }
    bIgnoreNextStop = player.IsStarted();
    StopPlayer();
    scrub.active = false;
    if (playSource.IsOK()) playSource->Seek(LPlayerFramesOf(t, playSource->GetSampleRate()));
    // After a scrub, playback of the normal source starts at the slider's place, even if nothing
    // was playing before the drag.
    StartPlayer(playSource);
    bScrubbing = false;
}

// Playback is stopped and not resumed. The device is stored by name, because InitDialog looks it
// up by name, while the player is given the row. The volume is applied again after the change of
// device.
void LPlayerBaseDlg::CmSetPlayDevice() {
    bIgnoreNextStop = player.IsStarted();
    StopPlayer();
    char name[260] = "";
    PDLGetText(kIdDevices, name);
    LUserSettingSetString("Player", "Device", name);
    player.SetDevice(LSoundPlayDevice(PDLGetCurSel(kIdDevices), 0, 1));
    player.GetBackend().SetPlayVolumeStandard(LdB<signed char>(static_cast<signed char>(VolumeDB())));
}

// ---------------------------------------------------------------------------------------------
// LPlayDlg

void LPlayDlg::InitDialog() {
    LPlayerBaseDlg::InitDialog();
    UpdateTrackTips();
    InitFile();
    LayoutControls();
    StartWaveScan();
    // Playback starts right after the window is shown.
    TimerSet(kTmPlay, 0);
}

void LPlayDlg::UpdateTrackTips() {
    if (info.flags & kPlayerHasPrevious) UpdateTool(tip, kIdStart, "Go to Start / Previous Track", nullptr, nullptr, 0);
    if (info.flags & kPlayerHasNext) UpdateTool(tip, kIdEnd, "Go to End / Next Track", nullptr, nullptr, 0);
}

// Reads rate and length through a source of its own, leaving the playback source alone. Without a
// readable source, the rate falls back to 44100 and the length to 0, which SetTime allows for.
void LPlayDlg::InitFile() {
    LSoundSource probe;
    info.OpenSource(probe);
    nSampleRate = probe.IsOK() ? probe->GetSampleRate() : 44100;
    length = probe.IsOK() && nSampleRate > 0 ? LPlayerTimeOf(probe->GetEndSample(), nSampleRate) : LSoundTime(0);
    SetTime(0);
    if (bShowWave) wave.Update();
}

void LPlayDlg::LayoutControls() {
    int w = 0, h = 0;
    GetClientSize(w, h);
    // The other overload expects a height that includes the status bar and takes 1.25 character
    // heights off again, so they are added here.
    LayoutControls(w, h + Px(1.25 * fCharHeightPixels));
}

bool LPlayDlg::LayoutControls(int w, int h) {
    const float cw = fCharWidthPixels, ch = fCharHeightPixels;
    const int m = Px(cw * 0.5), s = Px(1.29 * ch), d = Px(1.8 * ch);
    LStatusBar::StatusBarLayout(hWnd, w, h);
    // A tall window stacks all controls in one column. Otherwise the buttons take the left half,
    // and the time, meter, volume and device list take the right half.
    const bool tall = w < h && h > Px(17 * ch);
    h -= Px(1.25 * ch);
    // The controls get a fixed height in characters, limited to what is there, and the waveform
    // gets the rest. At 16 pixels a character, a wide window with 480 pixels left gives 192 to the
    // controls and 288 to the waveform.
    const int c = std::min(tall ? Px(ch * 25) : Px(ch * 12), h);
    const int W = w - 2 * m;
    int waveHeight = 0;
    if (bShowWave) {
        waveHeight = h - c;
        NSViewHandle v = GetControlHandle(kIdWave);
        if (v) v->SetHidden(waveHeight <= 0);
        // The waveform is no wider than its column capacity; in a wider window it is centred.
        if (W > LWaveControl::kColumnCapacity)
            MoveControlPixels(kIdWave, m + (W - LWaveControl::kColumnCapacity) / 2, m, LWaveControl::kColumnCapacity,
                              waveHeight);
        else
            MoveControlPixels(kIdWave, m, m, W, waveHeight);
    }
    MoveControlPixels(kIdSeek, m, waveHeight + 2 * m, W, s);
    const int y0 = waveHeight + 2 * m + s + m;
    const int k = tall ? W : W / 2;
    const int x = tall ? 2 * m : W / 2 + 3 * m;
    // Height of one of three equal rows, after the margins and the device list are taken off. In
    // the wide example with margins of 4, y0 is 321 and the list is 29 high, so each row gets (151
    // - 8 - 29) / 3 = 38. A tall window gives only half the space to these rows and leaves the
    // rest for the buttons.
    const int u = ((h - y0 - 2 * m) / (tall ? 2 : 1) - 2 * m - d) / 3;
    const int y1 = tall ? y0 : y0 + Px(0.13 * ch);
    MoveControlPixels(kIdTime, x, y1, k - 2 * m, u);
    const int y2 = y1 + u + m;
    // Limited so that the meter does not run into the bottom margin of a low window.
    MoveControlPixels(kIdMeter, x, y2, k - 2 * m, std::min(u, h - 4 * m - y2));
    const int y3 = y2 + u + m;
    const int v = tall ? d : u;
    MoveControlPixels(kIdVolume, x, y3, k - 2 * m, v);
    const int y4 = y3 + v + m;
    MoveControlPixels(kIdDevices, x, y4, k - 2 * m, d);
    const int yb = tall ? y4 + d + 2 * m : y0;
    const int b = h - 2 * m - yb;
    const int w1 = (k - 2 * m) / 3, w2 = (k - 3 * m) / 4;
    const int top = static_cast<int>(0.55 * b), bottom = static_cast<int>(0.45 * b);
    const int row2 = yb + top + m;
    MoveControlPixels(kIdPlay, m, yb, w1, top);
    MoveControlPixels(kIdPause, w1 + 2 * m, yb, w1, top);
    MoveControlPixels(kIdStop, 2 * w1 + 3 * m, yb, w1, top);
    MoveControlPixels(kIdStart, m, row2, w2, bottom);
    MoveControlPixels(kIdRewind, w2 + 2 * m, row2, w2, bottom);
    MoveControlPixels(kIdForward, 2 * w2 + 3 * m, row2, w2, bottom);
    MoveControlPixels(kIdEnd, 3 * w2 + 4 * m, row2, w2, bottom);
    return true;
}

// Gives End and Start a second meaning before the base class sees them. With kPlayerNextOnlyAtEnd,
// End changes track only from the last millisecond on: 59999 for a length of 60000. Start goes to
// the previous track only within the first second; later it returns to the beginning of this one.
void LPlayDlg::Command(int id, int notifyCode) {
    if (id == kIdEnd && (info.flags & kPlayerHasNext) &&
        (!(info.flags & kPlayerNextOnlyAtEnd) || currentTime.ms >= length.ms - 1)) {
        CmPlayNextTrack();
        return;
    }
    if (id == kIdStart && (info.flags & kPlayerHasPrevious) && currentTime.ms <= 999) {
        CmPlayPreviousTrack();
        return;
    }
    // Noted before the base class stops the player, because spntfStop reads it when the notice
    // arrives.
    if (id == kIdStop) bStoppedByUser = true;
    LPlayerBaseDlg::Command(id, notifyCode);
}

void LPlayDlg::CmPlayPreviousTrack() {
    // Written before closing, so that LOpenPlayDialog can return it. The message to the parent
    // reports the same choice, 4 for the previous track and 3 for the next.
    if (pResult) *pResult = kResultPrevious;
    Close(kCmdCancel);
    LCocoaWindow::SendInterWinMessage(GetParentHandle(hWnd), 4, 0, 0);
}

void LPlayDlg::CmPlayNextTrack() {
    if (pResult) *pResult = kResultNext;
    Close(kCmdCancel);
    LCocoaWindow::SendInterWinMessage(GetParentHandle(hWnd), 3, 0, 0);
}

bool LPlayDlg::EvKeyDown(LKey key) {
    if (IsCode(key, LKey::kCodeF5)) return true;
    // The page keys change track at any time, without the position checks that Command makes for
    // the buttons.
    if (IsCode(key, kCodePageDown) && (info.flags & kPlayerHasNext)) {
        if (pResult) *pResult = kResultNext;
        Close(kCmdCancel);
        return true;
    }
    if (IsCode(key, kCodePageUp) && (info.flags & kPlayerHasPrevious)) {
        if (pResult) *pResult = kResultPrevious;
        Close(kCmdCancel);
        return true;
    }
    return LPlayerBaseDlg::EvKeyDown(key);
}

void LPlayDlg::EvTimer(int id) {
    if (id == kTmPlay)
        CmPlay();
    else if (id == kTmScrub)
        TmStartScrub();
}

void LPlayDlg::spntfStop(long id) {
    LPlayerBaseDlg::spntfStop(id);
    if (!bStoppedByUser && (info.flags & kPlayerTimerAtEnd) && !bRewinding) TimerSet(kTmEnd, 1200);
    // The mark is good for one notice. Left set, it would make the next natural end look like a
    // stop by the user.
    bStoppedByUser = false;
}

int LOpenPlayDialog(NSViewHandle parent, LPlayerBaseInfo& info) {
    // This value stands unless one of the track commands writes another through the pointer given
    // to the dialog.
    int result = LPlayDlg::kResultClosed;
    LPlayDlg dialog(info, &result);
    if (info.flags & kPlayerNoWaveform)
        dialog.Open(parent, "PlayDlgNowave", 80, 15, 60, 15);
    else
        dialog.Open(parent, "PlayDlg", 80, 30, 60, 20);
    return result;
}

// ---------------------------------------------------------------------------------------------
// LPlayDlgModeless

bool LPlayDlgModeless::OpenBeside(NSViewHandle parent) { return OpenModeless(parent, kSizeKey, 81, 32, 60, 20); }

// The window size is restored before the base setup, because that lays out the controls from the
// client size. A window that cannot be resized has its default size as the minimum.
void LPlayDlgModeless::InitDialog() {
    const int w = Px(81 * fCharWidthPixels), h = Px(32.23 * fCharHeightPixels);
    int minW = w, minH = h;
    if (IsWindowResizable()) GetWindowMinSizePixels(minW, minH);
    WindowSizeSettingsRestore(kSizeKey, w, h, minW, minH, false);
    LPlayDlg::InitDialog();
}

void LPlayDlgModeless::Close(int code) {
    // Stored before the base class closes the window, while its size can still be read.
    WindowSizeSettingsStore(kSizeKey);
    LPlayDlg::Close(code);
}

void LPlayDlgModeless::CmSetPlayDevice() {
    // The device is changed first, so the owner already finds the new choice stored when message 2
    // arrives.
    LPlayDlg::CmSetPlayDevice();
    if (pOwnerView) LCocoaWindow::SendInterWinMessage(pOwnerView, 2, 0, 0);
}

// Moves the player directly, without the stop and restart of the base version, and uses the rate
// of the backend. It does not refresh the display, so callers that need the new time shown must
// call SetTime, as EvInterWinMessage does.
void LPlayDlgModeless::Seek(LSoundTime t) {
    player.Seek(LPlayerFramesOf(t, player.GetBackend().GetSampleRate()));
    currentTime = t;
}
