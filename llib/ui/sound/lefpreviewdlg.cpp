// The effect dialog with a preview strip, and the advanced noise gate dialog built on it.
#include <llib/ui/sound/leffectdialogs.h>

#include <llib/core/lthread.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lspnoisegateadvanced.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/sound/lloopsource.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/layout/llayoutcells.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

// ---------------------------------------------------------------------------------------------
// The hold button

void LHoldButton::EvLButtonDown(int, int)
{
    // Capturing the mouse makes the release arrive here even when the pointer has left the button;
    // without it a hold could end without its release command.
    down = true;
    SetCapture();
    Update();
    if (GetWindow()) GetWindow()->SendCommand(pressCommand);
}

// A release with no press before it is ignored, so releaseCommand follows a press and is sent once
// per hold.
void LHoldButton::EvLButtonUp(int, int)
{
    if (!down) return;
    down = false;
    ReleaseCapture();
    Update();
    if (GetWindow()) GetWindow()->SendCommand(releaseCommand);
}

void LHoldButton::Paint(LPaintContext& ctx)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const unsigned char v = down ? 150 : 215;
    FillRect(ctx, LGuiSolidBrush(LGuiColor::FromRGB8(v, v, v)), 0, 0, w, h);
    // Two bars: the "pass by" sign of the button.
    const LGuiSolidBrush bar(LGuiColor::FromRGB8(60, 60, 60));
    const float thick = std::max(1.0f, h / 10);
    FillRect(ctx, bar, w / 4, h / 3, w / 2, thick);
    FillRect(ctx, bar, w / 4, h * 2 / 3 - thick, w / 2, thick);
}

// ---------------------------------------------------------------------------------------------
// The preview dialog

namespace {

// A listener that adds nothing to its base. DestroyDialog gives it to the player when there was no
// earlier listener, so the player is not left pointing at a closed dialog.
class NoNotify : public LSoundPlayerNotify {};
NoNotify gNoNotify;

}  // namespace

LEfAdvancedPreviewDialog::LEfAdvancedPreviewDialog(LSoundSource& play, LSoundSource& waveform, LSoundPlayer& p,
                                                   const char* text, bool follows)
    : playSource(play), waveformSource(waveform), player(p), bWaveformFollowsEffect(follows), caption(text ? text : "")
{
}

// The worker runs on members of this object, so it is stopped before they go, even if
// DestroyDialog was not called.
LEfAdvancedPreviewDialog::~LEfAdvancedPreviewDialog() { StopThreadNow(); }

// The order matters: the player's listener is taken over, the shared controls are made,
// InitPreviewDialog lets the derived dialog add its own controls and rows, and only then come the
// preview strip and the button row, so that they end up below. The first waveform load comes last.
void LEfAdvancedPreviewDialog::InitDialog()
{
    nResumePosition = 0;
    // Zero means that no length is known yet, and CmPlayPause then leaves the resume position
    // unscaled.
    nKnownLength = 0;
    if (GetPresetPDL() == 0) bUserPresets = false;
    // The previous listener is kept so that DestroyDialog can put it back.
    pPreviousNotify = player.pNotify;
    player.pNotify = this;
    pWindow = this;
    std::snprintf(szEffectName, sizeof szEffectName, "%s", GetEffectName());
    SetCaption(caption.c_str());
    // Registers for message 1, which EvInterWinMessage turns into a seek.
    HandleInterWinMessage(*this, 1);

    AddCoolButtonIconOnly(kIdPlay);
    SetButtonImage(kIdPlay, IsDarkThemeEnabled() ? 383 : 391);
    AddPaintControl(kIdBypass);
    bypassButton.pressCommand = kCmdBypassOn;
    bypassButton.releaseCommand = kCmdBypassOff;
    bypassButton.Init(*this, kIdBypass);
    AddCoolButtonIconOnly(kIdRedraw);
    SetButtonImage(kIdRedraw, IsDarkThemeEnabled() ? 388 : 396);
    AddPaintControl(kIdWaveform);
    waveControl.Init(*this, kIdWaveform);
    AddHLine(kIdLineTop);
    AddHLine(kIdLineBottom);
    // Without a preview these controls still exist but are hidden, and ResponsiveLayoutPreview
    // adds no rows for them.
    if (!bShowPreview)
        for (int id : {static_cast<int>(kIdPlay), static_cast<int>(kIdWaveform), static_cast<int>(kIdBypass),
                       static_cast<int>(kIdRedraw), static_cast<int>(kIdLineBottom)})
            ShowControl(id, false);
    static const ToolListItem kTips[] = {{kIdPlay, "Play/Stop preview"},
                                         {kIdBypass, "Bypass (Hold down to bypass the effect)"},
                                         {kIdRedraw, "Reload the preview waveform"}};
    AddTools(tips, kTips, 3, nullptr, 0);

    AddButton(kCmdOk, "Apply");
    AddButton(kCmdCancel, "Cancel");
    AddHelp(0, 0);

    // Must come before InitPreviewDialog, which already adds rows to this table.
    rootTable.Clear();
    InitPreviewDialog();
    if (bUserPresets && GetPresetPDL() > 0) {
        PresetPDLInsertAddDeleteItems();
        const int list = GetPresetPDL();
        const int selected = PDLGetCurSel(list);
        // Only a user preset is remembered: the built-in ones come first and the last two entries
        // are the add and delete items. With 2 built-in presets and 7 entries in the list, indexes
        // 2 to 4 qualify.
        if (selected >= GetNonUserPresetCount() && selected < PDLGetCount(list) - 2) nSelectedIndex = selected;
    }
    ResponsiveLayoutControls();
    rootTable.StartRow();
    rootTable.AddHVSpace(0, LLayoutPx(0.59f * fCharHeightPixels));
    rootTable.EndRow();
    ResponsiveLayoutPreview(rootTable);
    rootTable.AddOkCancelHelpSpecial(true, true, true, 0, -1, -1, -1);
    int w = 0, h = 0;
    GetClientSize(w, h);
    // The layout has to precede the waveform load below, which gives up while waveControl has no
    // width.
    LayoutControls(0, 0, w, h);
    CenterToParent();
    // Until this is set EvParameterChanged returns at once, so filling the controls above starts
    // no reload.
    bInitialised = true;
    WaveformReloadInBackground();
}

// Builds a strip of three rows: a line, the buttons with the waveform, and another line. The
// buttons have a weight of 0 and stay square, while the waveform's weight of 100 gives it the
// spare width.
void LEfAdvancedPreviewDialog::ResponsiveLayoutPreview(LGUILayoutTable& table)
{
    if (!bShowPreview) return;
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const int square = LLayoutPx(6.75f * W);
    table.StartRow();
    table.AddCell(new LGUILayoutControl(kIdLineTop, LLayoutAttr(1, 1, 100, 0)));
    table.EndRow();
    table.AddVSpaceRowStandard();
    table.StartRow();
    LGUILayoutHBox* box = table.AddHBox(layoutWindow);
    box->attr.weightX = 100;
    box->AddHVSpace(LLayoutPx(2 * W), 0);
    box->AddCell(new LGUILayoutControl(kIdPlay, LLayoutAttr(square, square, 0, 0)));
    box->AddCell(new LGUILayoutControl(kIdBypass, LLayoutAttr(square, square, 0, 0)));
    box->AddCell(new LGUILayoutControl(kIdWaveform, LLayoutAttr(square, square, 100, 0)));
    box->AddCell(new LGUILayoutControl(kIdRedraw, LLayoutAttr(square, square, 0, 0)));
    box->AddHVSpace(LLayoutPx(2 * W), 0);
    table.EndRow();
    table.AddVSpaceRowStandard();
    table.StartRow();
    table.AddCell(new LGUILayoutControl(kIdLineBottom, LLayoutAttr(1, 1, 100, 0)));
    table.EndRow();
    (void)H;
}

// Adds an empty row whose weight takes up the spare height, so rows added later sit at the bottom.
// It must therefore be called after the dialog's own rows.
void LEfAdvancedPreviewDialog::LayoutPushPreviewToBottom()
{
    rootTable.StartRow();
    rootTable.AddHVSpace(0, 0)->attr.weightY = 100;
    rootTable.EndRow();
}

// Takes InitDialog apart. The worker is stopped first because it uses waveControl and
// processedWaveform, and the player is stopped before its listener is handed back, so that it no
// longer plays for this dialog.
void LEfAdvancedPreviewDialog::DestroyDialog()
{
    StopThreadNow();
    player.Stop();
    player.pNotify = pPreviousNotify ? pPreviousNotify : &gNoNotify;
    InterWinMessageHandlerDestroy();
    tips.Destroy();
    bInitialised = false;
    pWindow = nullptr;
    LDialog::DestroyDialog();
}

// The reload button is enabled only while the drawn waveform lags behind the settings.
void LEfAdvancedPreviewDialog::EnableControls()
{
    if (!bShowPreview || !GetControlHandle(kIdRedraw)) return;
    EnableControl(kIdRedraw, bWaveformOutOfDate);
}

// Commands handled here end by refreshing the reload button; others go to LDialog and return
// without that step.
void LEfAdvancedPreviewDialog::Command(int id, int notifyCode)
{
    switch (id) {
    case 1004:
        CmPresetPerformAction();
        CmPresetUpdateDefaultItem();
        break;
    case kIdPlay: CmPlayPause(); break;
    case kIdRedraw: WaveformReloadInBackground(); break;
    case kCmdBypassOn: CmBypassEffect(true); break;
    case kCmdBypassOff: CmBypassEffect(false); break;
    default: LDialog::Command(id, notifyCode); return;
    }
    EnableControls();
}

void LEfAdvancedPreviewDialog::CmHelp() { LOpenHelpPage(hWnd, "effects"); }

void LEfAdvancedPreviewDialog::EvInterWinMessage(int message, long, long b)
{
    if (message == 1) CmSeek(b);
}

// While playing, a change swaps the sound at once but only marks the waveform as out of date,
// leaving its redraw to the button. While stopped, the waveform is redrawn by itself if the dialog
// asks for it and the first load was quick: 40 ms qualifies, 900 ms does not.
void LEfAdvancedPreviewDialog::EvParameterChanged()
{
    if (!bInitialised) return;
    bWaveformOutOfDate = true;
    if (player.IsStarted()) {
        ResyncPlayer(true);
        EnableControls();
        return;
    }
    EnableControls();
    if (bWaveformFollowsEffect && nFirstWaveformMs >= 1 && nFirstWaveformMs <= 500) WaveformReloadInBackground();
}

// Returns the untouched source during bypass, otherwise the processed one. OpenSource takes the
// settings as they are at that moment, so a caller that needs changed settings to be heard must
// pass reopen.
LSoundSource LEfAdvancedPreviewDialog::GetPlaybackSource(bool reopen)
{
    if (bBypass) return playSource;
    if (!reopen && processedPlay.IsOK()) return processedPlay;
    processedPlay = OpenSource(playSource);
    return processedPlay;
}

// Loops the whole sound from 0 to its end. A sound shorter than 8192 samples is returned unlooped
// and plays once, and a source that is not OK is passed through for the caller to test.
LSoundSource LEfAdvancedPreviewDialog::OpenSourceLooped(LSoundSource& source)
{
    if (!source.IsOK()) return source;
    LSoundSource copy = source;
    const long long length = copy->GetEndSample();
    if (length >= 8192) return LLoopSource::OpenSource(copy, 0, length);
    return copy;
}

// Toggles playback. Stopping records the play position, and starting opens the effect afresh with
// the current settings and goes on from that position.
void LEfAdvancedPreviewDialog::CmPlayPause()
{
    if (player.IsStarted()) {
        nResumePosition = player.GetBackend().GetPlayPosition();
        player.Stop();
        SetButtonImage(kIdPlay, IsDarkThemeEnabled() ? 383 : 391);
        return;
    }
    LSoundSource processed = GetPlaybackSource(true);
    LSoundSource looped = OpenSourceLooped(processed);
    if (!looped.IsOK()) return;
    const long long length = processed->GetEndSample();
    // An effect may change the length, so the position is scaled to the same relative place: 30000
    // of 60000 becomes 45000 of 90000.
    if (length != nKnownLength && nKnownLength != 0) nResumePosition = nResumePosition * length / nKnownLength;
    nKnownLength = length;
    // The remainder keeps the position inside the sound, so 70000 in a sound of 60000 samples
    // becomes 10000; the test avoids dividing by a length of 0.
    looped->Seek(length > 0 ? nResumePosition % length : 0);
    if (player.Start(looped)) SetButtonImage(kIdPlay, IsDarkThemeEnabled() ? 385 : 393);
}

// The cursor is set here only when stopped, since during playback spntfTime moves it.
void LEfAdvancedPreviewDialog::CmSeek(long long frame)
{
    nResumePosition = frame;
    player.Seek(frame);
    if (!player.IsStarted()) waveControl.SetCursorPosition(frame);
}

// The flag is set even when nothing plays, so the next start obeys it. During playback the source
// is swapped without reopening, because switching bypass changes no setting of the effect.
void LEfAdvancedPreviewDialog::CmBypassEffect(bool on)
{
    bBypass = on;
    if (!player.IsStarted()) return;
    bypassButton.down = on;
    bypassButton.Update();
    ResyncPlayer(false);
}

// Replaces the sound under a running player without stopping it. If the new source cannot be
// opened, the old one goes on playing.
void LEfAdvancedPreviewDialog::ResyncPlayer(bool reopen)
{
    // The new source is built before the player is held, so that its feeding waits the least.
    LSoundSource source = GetPlaybackSource(reopen);
    LSoundSource looped = OpenSourceLooped(source);
    if (!looped.IsOK()) return;
    LSoundPlayerLLCA& backend = player.GetBackend();
    // The lock spans reading the old position, swapping the source and refilling the buffer, so
    // the player cannot feed from a half-changed state.
    player.Lock();
    // Where the old source's writing reached: the new one goes on from there, less what is still
    // queued beyond the part the device keeps.
    const long long written = backend.GetSource().IsOK() ? backend.GetSource()->GetPositionSample() : 0;
    // After this call the backend's source is the new one, which is why the old position was read
    // first.
    player.SetSoundSource(looped);
    if (player.IsStarted()) {
        backend.ResyncStart();
        const long long lag = backend.GetLagToWriteCursor();
        // With 50000 samples written and a lag of 12000 the new source starts at 38000. A negative
        // lag counts as 0, and a lag larger than the written count starts at 0 instead of before
        // the sound.
        backend.GetSource()->Seek(std::max(0LL, written - std::max(0LL, lag)));
        // Asked for before the buffer is refilled, so that the join between the old and the new
        // sound is faded.
        player.GetCrossFade().DoCrossFade(true);
        backend.ResyncBuffer(true);
        backend.ResyncFinish();
    }
    player.Unlock();
}

// Starts a new load of the waveform, abandoning one still running. The effect is opened here and
// not in the worker, because OpenSource may read the dialog's controls, as the noise gate's does.
void LEfAdvancedPreviewDialog::WaveformReloadInBackground()
{
    if (!bShowPreview) return;
    // The worker reads processedWaveform, so it must have ended before that member is replaced
    // below.
    StopThreadNow();
    if (waveControl.width <= 0) return;
    processedWaveform = OpenSource(waveformSource);
    if (!processedWaveform.IsOK()) return;
    Start(8);
    // Cleared only once a load has started; the early returns leave the mark as it was.
    bWaveformOutOfDate = false;
}

void LEfAdvancedPreviewDialog::ThreadFunction() { WaveformReload(); }

// The worker's body. It draws the waveform, then rewinds the same source and runs through it again
// for the derived dialog's displays, unless a stop was asked for in between.
void LEfAdvancedPreviewDialog::WaveformReload()
{
    if (!bShowPreview || !processedWaveform.IsOK()) return;
    // Gives CmPlayPause a length to scale from if the sound has not been played yet.
    if (nKnownLength == 0) nKnownLength = processedWaveform->GetEndSample();
    processedWaveform->Seek(0);
    const auto start = std::chrono::steady_clock::now();
    waveControl.Load(processedWaveform, *this);
    // The time taken is kept for EvParameterChanged, which decides by it whether reloading on a
    // change is quick enough.
    if (nFirstWaveformMs == 0)
        nFirstWaveformMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (IsToStop()) return;
    processedWaveform->Seek(0);
    UpdatePreviewDisplays(processedWaveform, *this);
}

// Moves the cursor to the time played, converted from milliseconds to samples. It does nothing
// while the worker is running.
void LEfAdvancedPreviewDialog::spntfTime(LSoundTime ms, long)
{
    if (IsRunning()) return;
    const int rate = processedWaveform.IsOK() ? processedWaveform->GetSampleRate() : 44100;
    if (rate < 1) {
        waveControl.SetCursorPosition(0);
        return;
    }
    const long long t = ms;
    // Whole seconds and the remainder are converted separately, which keeps the products small:
    // 2500 ms at 44100 gives 88200 + 22050 = 110250.
    waveControl.SetCursorPosition(rate * (t / 1000) + rate * (t % 1000) / 1000);
}

// Puts the play picture back when the player stops, provided the button still exists.
void LEfAdvancedPreviewDialog::spntfStop(long)
{
    if (GetControlHandle(kIdPlay)) SetButtonImage(kIdPlay, IsDarkThemeEnabled() ? 383 : 391);
}

// ---------------------------------------------------------------------------------------------
// The noise gate dialog

const LEfAdvancedNoiseGateDlg::Preset LEfAdvancedNoiseGateDlg::kPresets[2] = {
    {"Select Preset", 0, 0, 0, 0, 0},
    {"Default", -30, 200, 0, 0, -127},
};

// The final true lets the waveform follow changes of the settings by itself when loading is quick.
LEfAdvancedNoiseGateDlg::LEfAdvancedNoiseGateDlg(LSoundSource& play, LSoundSource& waveform, LSoundPlayer& p,
                                                 LdB<signed char>& t, int& h, int& r, int& a, LdB<signed char>& att)
    : LEfAdvancedPreviewDialog(play, waveform, p, "Noise Gate", true),
      threshold(t), hold(h), release(r), attack(a), attenuate(att)
{
}

namespace {

// Limits a value to what the dB edits and a signed char can hold: -128 becomes -127 and 200
// becomes 127.
signed char ShownDB(int v) { return static_cast<signed char>(std::clamp(v == -128 ? -127 : v, -127, 127)); }

}  // namespace

// Creates the controls, fills them with the caller's values and adds one row for each setting. The
// built-in presets enter the list first, so a list index below 2 is also an index into kPresets
// and user presets start at 2; Command relies on this.
void LEfAdvancedNoiseGateDlg::InitPreviewDialog()
{
    AddStatic(kIdThresholdLabel, "Threshold:");
    AddDBEdit(kIdThreshold);
    DBEditInit(kIdThreshold);
    SetDBEditRange(kIdThreshold, LdB<signed char>(-127), LdB<signed char>(12));
    HandleDBEditChange(kIdThreshold, kCmdThreshold);
    AddStatic(kIdHoldLabel, "Hold (ms):");
    holdSlider.Init(*this, kIdHold);
    AddStatic(kIdReleaseLabel, "Release (ms):");
    releaseSlider.Init(*this, kIdRelease);
    AddStatic(kIdAttackLabel, "Attack (ms):");
    attackSlider.Init(*this, kIdAttack);
    AddStatic(kIdAttenuateLabel, "Attenuate:");
    AddDBEdit(kIdAttenuate);
    DBEditInit(kIdAttenuate);
    SetDBEditRange(kIdAttenuate, LdB<signed char>(-127), LdB<signed char>(0));
    HandleDBEditChange(kIdAttenuate, kCmdAttenuate);
    AddStatic(kIdPresetLabel, "Preset:");
    AddPullDownList(kIdPresets);
    HandlePDLSelChange(kIdPresets, kCmdPreset);
    for (const Preset& p : kPresets) PDLAddString(kIdPresets, p.name);
    PDLSetCurSel(kIdPresets, 0);
    if (bUserPresets) LoadUserPresetNames();

    Show(threshold.GetValue(), hold, release, attack, attenuate.GetValue());

    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const LGUILayoutAttributes label = LLayoutAttr(LLayoutPx(20 * W), LLayoutPx(1.23f * H), 0, 0);
    const LGUILayoutAttributes control = LLayoutAttr(LLayoutPx(35 * W), LLayoutPx(1.29f * H), 100, 0);
    rootTable.StartRow();
    LGUILayoutTable* t = rootTable.AddSubTableWithMargin(LLayoutPx(2 * W), LLayoutPx(0.94f * H), LLayoutPx(2 * W),
                                                         LLayoutPx(0.94f * H));
    t->attr.weightX = 100;
    rootTable.EndRow();
    t->AddRowAutoHVBoxDBEdit(layoutWindow, 0.6, kIdThresholdLabel, label, kIdThreshold, control, true, false);
    t->AddVSpaceRowStandard();
    t->AddRowAutoHVBoxEmbeddedWindow(layoutWindow, 0.6, kIdHoldLabel, label, holdSlider, control, true, false);
    t->AddVSpaceRowStandard();
    t->AddRowAutoHVBoxEmbeddedWindow(layoutWindow, 0.6, kIdReleaseLabel, label, releaseSlider, control, true, false);
    t->AddVSpaceRowStandard();
    t->AddRowAutoHVBoxEmbeddedWindow(layoutWindow, 0.6, kIdAttackLabel, label, attackSlider, control, true, false);
    t->AddVSpaceRowStandard();
    t->AddRowAutoHVBoxDBEdit(layoutWindow, 0.6, kIdAttenuateLabel, label, kIdAttenuate, control, true, false);
    t->AddVSpaceRowStandard();
    t->AddRowAutoHVBoxPDL(layoutWindow, 0.6, kIdPresetLabel, label, kIdPresets, control, true, false);
    t->AddVSpaceRowStandard();
    // Must stay the last row added here, so that the strip that follows is pushed down.
    LayoutPushPreviewToBottom();
}

// Puts a set of values into the controls. The sliders are set silently and their commands then
// sent by hand, so that Command handles them as it would a user's change.
void LEfAdvancedNoiseGateDlg::Show(int t, int h, int r, int a, int att)
{
    SetDBEdit(kIdThreshold, LdB<signed char>(ShownDB(t)));
    holdSlider.SetValueNoNotify(h);
    SendCommand(kIdHold);
    releaseSlider.SetValueNoNotify(r);
    SendCommand(kIdRelease);
    attackSlider.SetValueNoNotify(a);
    SendCommand(kIdAttack);
    SetDBEdit(kIdAttenuate, LdB<signed char>(ShownDB(att)));
}

// The limit of 2 is the size of kPresets; other indexes leave the controls alone.
void LEfAdvancedNoiseGateDlg::SetPreset(int k)
{
    if (k < 0 || k >= 2) return;
    const Preset& p = kPresets[k];
    Show(p.threshold, p.hold, p.release, p.attack, p.attenuation);
}

// A missing entry falls back to the value of the "Default" preset: -30, 200, 0, 0 and -127.
void LEfAdvancedNoiseGateDlg::LoadUserPreset(const char* name)
{
    std::snprintf(szPresetName, sizeof szPresetName, "%s", name ? name : "");
    Show(std::clamp(GetEffectPresetInt("NoiseGateThreshold", -30), -127, 127), GetEffectPresetInt("NoiseGateHoldMs", 200),
         GetEffectPresetInt("NoiseGateReleaseMs", 0), GetEffectPresetInt("NoiseGateAttackMs", 0),
         std::clamp(GetEffectPresetInt("NoiseGateAttenuate", -127), -127, 127));
}

// The keys must match those read by LoadUserPreset, or a saved value would come back as its
// default.
void LEfAdvancedNoiseGateDlg::SaveUserPreset()
{
    SaveEffectPresetInfo("NoiseGateThreshold", static_cast<int>(GetDBEdit(kIdThreshold).GetValue()));
    SaveEffectPresetInfo("NoiseGateHoldMs", holdSlider.GetValue());
    SaveEffectPresetInfo("NoiseGateReleaseMs", releaseSlider.GetValue());
    SaveEffectPresetInfo("NoiseGateAttackMs", attackSlider.GetValue());
    SaveEffectPresetInfo("NoiseGateAttenuate", static_cast<int>(GetDBEdit(kIdAttenuate).GetValue()));
}

// The base class runs first for the shared buttons and presets; the switch then adds the gate's
// own controls.
void LEfAdvancedNoiseGateDlg::Command(int id, int notifyCode)
{
    LEfAdvancedPreviewDialog::Command(id, notifyCode);
    switch (id) {
    case kIdHold:
    case kIdRelease:
    case kIdAttack:
    case kCmdThreshold:
    case kCmdAttenuate: EvParameterChanged(); break;
    case kCmdPreset: {
        if (!GetControlHandle(kIdPresets)) break;
        const int k = PDLGetCurSel(kIdPresets);
        // Index 2 and above is a user preset and 1 is "Default". Index 0 is only the prompt, so it
        // leaves the values as they are.
        if (k >= 2)
            EvUserPresetSelected();
        else if (k == 1)
            SetPreset(1);
        EvParameterChanged();
        break;
    }
    default: break;
    }
}

// Copies the controls into the settings, with times limited to 0 to 5000 ms. It runs on Apply and
// also before each preview source is opened.
void LEfAdvancedNoiseGateDlg::StoreValues()
{
    threshold = GetDBEdit(kIdThreshold);
    hold = std::clamp(holdSlider.GetValue(), 0, 5000);
    release = std::clamp(releaseSlider.GetValue(), 0, 5000);
    attack = std::clamp(attackSlider.GetValue(), 0, 5000);
    attenuate = GetDBEdit(kIdAttenuate);
}

bool LEfAdvancedNoiseGateDlg::CmOk()
{
    StoreValues();
    return true;
}

void LEfAdvancedNoiseGateDlg::CmHelp() { LOpenHelpPage(hWnd, "noisereduction"); }

// The hook through which the base class applies the effect, for playback and waveform alike. It
// reads the controls, so it belongs on the dialog's thread.
LSoundSource LEfAdvancedNoiseGateDlg::OpenSource(LSoundSource& source)
{
    StoreValues();
    LSPNoiseGateAdvanced gate;
    gate.threshold = threshold;
    gate.attenuation = attenuate;
    gate.holdTime = hold;
    gate.releaseTime = release;
    gate.attackTime = attack;
    return gate.OpenSource(source);
}

// The sliders are windows of this class, so they are destroyed before the base takes the dialog
// down.
void LEfAdvancedNoiseGateDlg::DestroyDialog()
{
    holdSlider.Destroy();
    releaseSlider.Destroy();
    attackSlider.Destroy();
    LEfAdvancedPreviewDialog::DestroyDialog();
}

bool OpenAdvancedNoiseGateDialog(NSViewHandle parent, LSoundSource& play, LSoundSource& waveform, LSoundPlayer& player,
                                 LdB<signed char>& threshold, int& hold, int& release, int& attack,
                                 LdB<signed char>& attenuate, bool showPreview)
{
    LEfAdvancedNoiseGateDlg dialog(play, waveform, player, threshold, hold, release, attack, attenuate);
    // Has to be set before the dialog opens, because InitDialog reads it.
    dialog.bShowPreview = showPreview;
    return dialog.OpenBlankNonResizable(parent, 62.5f, 25.0f);
}
