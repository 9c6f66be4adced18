/*
 * Shows the microphone level, the output volume and the record-device picture in a strip of the
 * main window, and turns the sound engine's reports into meter updates, log lines, usage counts
 * and messages to the parent window. InitDialog creates the controls and fixes the picture's
 * rectangle, which LayoutControls relies on afterwards. The background is a control of its own
 * that paints through the panel, and its "Good Mic Level" bracket repeats the meter's layout
 * arithmetic. The stream reports share lastState, which keeps a repeated idle or active report
 * from being logged twice.
 */
#include "infopanel.h"

#include <llib/core/llog.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lioseventhandler.h>

#include <platform/draw.h>
#include <platform/ui.h>
#include <platform/uiaccess.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "panelmessages.h"
#include "maker/splittest.h"
#include "maker/usagestats.h"
#include "voices/voice.h"

namespace {

constexpr const char* kGoodMicLevel = "Good Mic Level";
constexpr const char* kVolumeName = "Output Volume";

// The panel and the record-device picture both take their fill from here, so the picture's control
// blends into the strip. Each stores the colour when it is constructed, so a later theme change
// does not reach the stored values.
LGuiColor PanelBackground()
{
    return LDarkThemeIsEnabledGlobal() ? LGuiColor::FromRGB8(48, 48, 48) : LGuiColor::FromRGB8(199, 227, 247);
}

}  // namespace

// One counter for the whole class, not one per panel; vsentfLevel uses it to space out its
// loudness test.
int VInfoPanel::numLevelReports = 0;

// ---- The record-device picture

VRecordOptionsPC::VRecordOptionsPC(VInfoPanel& owner) : panel(owner), background(PanelBackground())
{
    picture.LoadFromResource(LDarkThemeIsEnabledGlobal() ? "422" : "420");
}

void VRecordOptionsPC::Init(LWindow& w, int controlId)
{
    LPaintControl::Init(w, controlId);
    // Kept because the mouse handlers need the window and the control id to set the tip; they do
    // nothing while the window is null.
    window = &w;
    id = controlId;
}

void VRecordOptionsPC::EvMouseIn()
{
    if (!LSVariantApp("YDDg") || !window) return;
    window->UpdateTool(tip, id, "Click to select recording device", nullptr, nullptr, 0);
}

void VRecordOptionsPC::EvMouseOut()
{
    if (!LSVariantApp("YDDg") || !window) return;
    window->UpdateTool(tip, id, "", nullptr, nullptr, 0);
}

void VRecordOptionsPC::EvLButtonDown(int, int)
{
    if (!LSVariantApp("YDDg")) return;
    // The picture opens no settings itself: the request goes to the panel's parent, as the panel's
    // own messages do.
    LCocoaWindow::SendInterWinMessage(LCocoaWindow::GetParentHandle(panel.hWnd), kVMsgOpenAudioSettings, 0, 0);
}

void VRecordOptionsPC::Paint(LPaintContext& ctx)
{
    // Filled first, so the panel colour shows where the picture is missing or transparent.
    FillRect(ctx, LGuiSolidBrush(background), 0, 0, width, height);
    if (picture.HasImage())
        DrawImage(ctx, picture, 0, 0, rect.right - rect.left, rect.bottom - rect.top, 1.0f);
}

// ---- The panel

VInfoPanel::VInfoPanel()
    : LEmbeddedWindow(false, false),
      textColor(LDarkThemeIsEnabledGlobal() ? LGuiColor::FromRGB8(205, 205, 205) : LGuiColor::FromRGB8(20, 20, 50)),
      backgroundColor(PanelBackground()),
      lineColor(LDarkThemeIsEnabledGlobal() ? LGuiColor::FromRGB8(92, 92, 92) : LGuiColor::FromRGB8(128, 128, 128))
{
    // The top of the range is 0 dB, so the slider can lower the output but not amplify it.
    volume.SetRange(-48, 0);
}

VInfoPanel::~VInfoPanel() = default;

void VInfoPanelBackground::Paint(LPaintContext& ctx) { panel.PaintBackground(ctx); }

void VInfoPanel::InitDialog()
{
    // First, so that every other control lies over it.
    AddPaintControl(kIdBackground);
    background.Init(*this, kIdBackground);
    labelFont.CreateFromDialog(hWnd, 1.0f, "Arial", kLFontStyleAsBase, kLFontStyleAsBase, kLFontStyleAsBase,
                               kLFontStyleAsBase);
    const double c = fCharWidthPixels, d = fCharHeightPixels;
    // The sizes follow the dialog font. With characters 8 wide and 16 high, the left edge is 10,
    // the top 3 * 9 = 27, and the picture is a square of 32 pixels reaching to 42 and 59.
    recordRect.left = Round(1.25 * c);
    recordRect.top = 3 * Round(0.59 * d);
    recordRect.right = recordRect.left + Round(4 * c);
    recordRect.bottom = recordRect.top + Round(4 * c);
    AddPaintControl(kIdRecordDevice);
    if (recordRect.right > recordRect.left && recordRect.bottom > recordRect.top) recordButton.rect = recordRect;
    recordButton.Init(*this, kIdRecordDevice);
    AddDBDisplay(kIdMeter);
    meter.showNumbers = true;
    meter.Init(*this, kIdMeter);
    AddVolumeSlider(kIdVolume);
    volume.Init(*this, kIdVolume, false);
    volume.SetDB(0);
    // The slider is painted: screen readers (and test drivers) know it by its role, name and level.
    if (LCocoaVolumeSliderImpl* s = LCocoaVolumeSliderImpl::Of(volume.pView)) {
        NSViewHandle track = s->slider;
        platform::ui::SetAccessibleControl(
            track, platform::ui::AccessibleRole::Slider, kVolumeName,
            [track] {
                // The bar is looked up on each query and a missing one reads as 0. The handle is
                // captured by value, so the callback does not touch the panel.
                const LCocoaTrackBarImpl* bar = LCocoaTrackBarImpl::Of(track);
                return bar ? bar->value() : 0.0;
            },
            0, 100);
    }
}

void VInfoPanel::DestroyDialog()
{
    // The meter goes before the base class takes down the window it was set up on.
    meter.Destroy();
    LEmbeddedWindow::DestroyDialog();
}

void VInfoPanel::Command(int id, int notifyCode)
{
    if (id == kIdVolume) {
        // The message carries no level; GetVolumeLevel supplies the current one.
        SendToParent(kVMsgVolumeChanged, 0);
        return;
    }
    LEmbeddedWindow::Command(id, notifyCode);
}

void VInfoPanel::LayoutControls(int, int, int width, int height)
{
    const double c = fCharWidthPixels, d = fCharHeightPixels;
    const int e = Round(4 * c), f = Round(1.25 * c), g = Round(0.59 * d);
    // What remains after the picture and five margins is split, 70% to the meter and the rest to
    // the slider. At width 500 with characters 8 by 16, h = 500 - 32 - 50 = 418 and l = 292: the
    // meter runs from 52 to 344 and the slider from 364 to 490, which leaves one margin of 10 at
    // the right.
    const int h = width - e - 5 * f;
    const int l = 7 * h / 10;
    const int m = Round(1.47 * d);
    MoveControlPixels(kIdBackground, 0, 0, width, height);
    MoveControlPixels(kIdMeter, e + 2 * f, 3 * g, l, e);
    MoveControlPixels(kIdVolume, e + 4 * f + l, height - m - 2 * g, h - l, m);
    MoveControlPixels(kIdRecordDevice, recordRect.left, recordRect.top, recordRect.right - recordRect.left,
                      recordRect.bottom - recordRect.top);
}

// Repeats the meter's position and width from LayoutControls, so the two must change together or
// the bracket leaves the meter. For width 500 and characters 8 wide, the meter starts at 52 and is
// 292 wide, which puts the span at 52 + 182 = 234 to 52 + 273 = 325.
void VInfoPanel::GoodMicLevelSpan(int width, int& left, int& right) const
{
    const double c = fCharWidthPixels;
    const int e = Round(4 * c), f = Round(1.25 * c);
    const int l = 7 * (width - e - 5 * f) / 10;
    const int x0 = e + 2 * f;
    left = x0 + static_cast<int>(0.625 * l);
    right = x0 + static_cast<int>(0.9375 * l);
}

void VInfoPanel::PaintBackground(LPaintContext& ctx)
{
    int width = 0, height = 0;
    GetClientSize(width, height);
    LPaintSurface::FillRect(ctx, LGuiSolidBrush(backgroundColor), 0, 0, width, height);
    const LGuiSolidBrush line(lineColor);
    LPaintSurface::FillRect(ctx, line, 0, height - 1, width, 1);

    int a = 0, b = 0;
    GoodMicLevelSpan(width, a, b);
    const double d = fCharHeightPixels;
    // t is the meter's top edge, r the label's height and u the bracket's line, half a label above
    // the meter. With a character height of 16 these are 27, 20 and 17, so the ticks run from 17
    // down to 27.
    const int t = 3 * Round(0.59 * d), r = Round(1.23 * d), u = t - r / 2;
    const platform::draw::Font previous = ctx.font;
    ctx.font = labelFont.IsValid() ? labelFont.font : platform::draw::SystemFont();
    const double scale = GetBackingScaleFactor() > 0 ? GetBackingScaleFactor() : 1.0;
    // Rounded up to a whole pixel, so 40.2 counts as 41 and the label is not given less room than
    // it needs.
    const int w = static_cast<int>(platform::draw::TextWidth(ctx.font, kGoodMicLevel) * scale + 0.999);
    LPaintSurface::FillRect(ctx, line, a, u, 1, t - u);
    LPaintSurface::FillRect(ctx, line, b, u, 1, t - u);
    // The bracket's line is broken around the label. A span of 91 with a label of 61 leaves 30, so
    // 15 pixels on each side; with less than 2 left over, a piece would have no width.
    if (b - a - w > 1) {
        const int piece = (b - a - w) / 2;
        LPaintSurface::FillRect(ctx, line, a, u, piece, 1);
        LPaintSurface::FillRect(ctx, line, b - piece, u, piece, 1);
    }
    ctx.textColor = LGuiColorAlpha{textColor};
    // A label that fits sits between the ticks, level with the line. A wider one moves up to end
    // at the line and is centred on the span, overhanging both ends.
    if (w < b - a)
        LPaintSurface::DrawText(ctx, kGoodMicLevel, a, t - r, b - a, r, LAlignmentX::kCenter, LAlignmentY::kTop, LTextWrapping::kNone,
                 LTextTrimming::kNone);
    else
        LPaintSurface::DrawText(ctx, kGoodMicLevel, a + (b - a) / 2 - w / 2, u - r, w, r, LAlignmentX::kCenter, LAlignmentY::kTop,
                 LTextWrapping::kNone, LTextTrimming::kNone);
    // The context belongs to the caller, so its font is put back.
    ctx.font = previous;
}

int VInfoPanel::GetVolumeLevel() const { return volume.LevelFromDB(volume.GetDB()); }

// Levels outside 0 to 100 are clamped before the slider converts them to decibels: 150 is treated
// as 100.
void VInfoPanel::SetVolumeLevel(int level) { volume.SetDB(volume.DBFromLevel(std::clamp(level, 0, 100))); }

void VInfoPanel::SendToParent(int message, long a)
{
    LCocoaWindow::SendInterWinMessage(LCocoaWindow::GetParentHandle(hWnd), message, a, 0);
}

void VInfoPanel::vsentfLevel(const LDBMultiChannel<LdB<signed char> >& level)
{
    // With no channels the value stays at -127. With two or more, the louder of the first two
    // counts and further channels are ignored.
    int value = -127;
    if (level.GetChannels() == 1) value = level.Get(0).GetValue();
    if (level.GetChannels() > 1) value = std::max<int>(level.Get(0).GetValue(), level.Get(1).GetValue());
    levelSum += value;
    if (numLevelReports >= 10) {
        if (levelSum / numLevelReports >= 7) SendToParent(kVMsgOutputTooHigh, 0);
        // The current value starts the next sum, and the increment below counts it as the first
        // report of the new run.
        levelSum = value;
        numLevelReports = 0;
    }
    ++numLevelReports;
    meter.SetLevel(level);
    // Only the address travels, so the receiver may use the level no longer than the caller's
    // object lives.
    SendToParent(kVMsgLevel, reinterpret_cast<long>(&level));
}

void VInfoPanel::vsentfIdle()
{
    // A repeated idle report is silent. Otherwise the first log line depends on the state being
    // left, so lastState must not be overwritten before it is compared.
    if (lastState == kStreamStateIdle) return;
    if (lastState == kStreamStateActive)
        LOG("The Quelor Virtual Device is no longer being used by any applications.");
    else if (lastState == kStreamStatePreviewActive)
        LOG("Exiting preview mode...");
    lastState = kStreamStateIdle;
    LOG("Quelor is waiting for an application to use the Quelor Virtual Device.");
}

void VInfoPanel::vsentfActive(enStreamState state, VVoice* voice, bool backgroundNoise)
{
    // Returns before the log and the counter, so a call with another voice but the same state
    // leaves no trace in either.
    if (state == lastState) return;
    lastState = state;
    const char* name = voice ? voice->szName : "";
    // Only the shipped voices are counted by name: a voice the user made or renamed may carry
    // personal words and counts as "Custom".
    const char* counted = !voice ? "" : voice->bBuiltIn ? voice->szName : "Custom";
    std::string key = std::string(backgroundNoise ? "B:" : "") + counted;
    // Counters are named by the first nine bytes, never half a character.
    std::size_t cut = std::min<std::size_t>(key.size(), 9);
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
    // The loop has stepped back over continuation bytes: if a two-byte letter fills the ninth and
    // tenth bytes, cut drops from 9 to 8 and the whole letter goes. A shorter key stays whole,
    // because the byte at its end is the terminating zero.
    key.resize(cut);
    LAppUsageStatsSuccess(key.c_str());
    const char* noise = backgroundNoise ? "On" : "Off";
    if (state == kStreamStatePreviewActive) {
        LOGF("PREVIEW MODE started successfully. Speak into your microphone to preview the \"%s\" voice effect. "
             "Background noise is %s.",
             name, noise);
    } else if (state == kStreamStateActive) {
        LOG("An application is using the Quelor Virtual Device.");
        LOGF("Quelor is successfully applying the \"%s\" voice effect to the audio stream. Background noise is %s.",
             name, noise);
    }
}

void VInfoPanel::vsentfError(enStreamState state)
{
    // Stored without a comparison, so a repeated error is logged each time, and the next active or
    // idle report counts as a change. States without a case here are recorded silently.
    lastState = state;
    switch (state) {
    case kStreamStateError:
        LOGERROR("Quelor has experienced an unidentified error. If you keep experiencing problems you may need to "
                 "restart Quelor.");
        break;
    case kStreamStateNoAudio:
        LOGERROR("Quelor is unable to detect an audio stream.");
        LOGERROR("Please check that your audio devices are selected correctly by clicking on the Settings button.");
        LOGERROR("Please read the help documentation for further information.");
        break;
    case kStreamStateDriverFailed:
        LOGERROR("Driver connection failed. Please restart Quelor to try again.");
        break;
    default:
        break;
    }
}

// Logs nothing, but the changed state lets the next idle or active report through even if it
// repeats the one before the wait.
void VInfoPanel::vsentfWaiting() { lastState = kStreamStateWaiting; }
