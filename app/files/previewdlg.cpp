// The preview and record dialog.
#include "previewdlg.h"

#include "maker/splittest.h"

#include <llib/core/lfile.h>
#include <llib/system/lmacsystem.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/uicontrols.h>

namespace {
int Px(double v) { return static_cast<int>(v + 0.5); }
const char* const kSpeakText = "Speak into the microphone, then press Stop.";
}  // namespace

VPreviewDlg::VPreviewDlg() = default;

const char* VPreviewDlg::IdleText(bool recordMode) {
    return recordMode ? "Press Record to start recording your voice with selected effect."
                      : "Open another program to use this effect in real-time.";
}

// One text row less one character width. An 8 by 16 cell gives 20 - 8 = 12; an 8 by 4 cell gives 5
// - 8 = -3, and SetImage then leaves the buttons without pictures.
int VPreviewDlg::ImageSide(float cw, float ch) { return Px(1.23 * ch) - Px(cw); }

bool VPreviewDlg::Open(NSViewHandle parent) { return OpenBlankNonResizable(parent, 60.0f, 9.0f); }

// The parent is looked up on each call, so no handle to the main window is kept that could go
// stale.
void VPreviewDlg::Send(int message, long a) {
    LCocoaWindow::SendInterWinMessage(GetParentHandle(hWnd), message, a, 0);
}

void VPreviewDlg::SetImage(int id, int resourceId) {
    if (ImageSide(fCharWidthPixels, fCharHeightPixels) <= 0) return;
    SetButtonImage(id, resourceId);
}

void VPreviewDlg::Press(bool pressed) {
    if (NSViewHandle button = GetControlHandle(kIdRecord)) platform::ui::SetButtonLatched(button, pressed);
}

// Without the variant the picture chosen in InitDialog stays for good. With it, the stopped
// pictures 435 and 528 are the same two that InitDialog starts with, so a stop returns to the
// opening look.
void VPreviewDlg::SetRecordImage(bool recording) {
    if (!variant) return;
    SetImage(kIdRecord, recording ? (dark ? 424 : 439) : (dark ? 435 : 528));
}

void VPreviewDlg::ShowMessage(bool recordingLook, const char* text) {
    SetStaticText(kIdMessage, text);
    const LGuiSolidBrush& brush = recordingLook ? recordingBrush : stoppedBrush;
    // The dark theme sets the text colour as well: black on the light yellow recording brush,
    // white on the blue stopped one. The light theme changes only the background.
    if (dark)
        SetStaticTextColorAndBackground(kIdMessage, recordingLook ? LGuiColor::FromRGB8(0, 0, 0)
                                                                  : LGuiColor::FromRGB8(255, 255, 255),
                                        brush);
    else
        SetStaticTextBackgroundColor(kIdMessage, brush);
}

void VPreviewDlg::InitDialog() {
    // Both flags are read before any control is made, because they decide the kind of button and
    // its picture. They are not read again, so a theme change while the dialog is open does not
    // reach SetRecordImage or ShowMessage.
    dark = LDarkThemeIsEnabledGlobal();
    variant = LSVariantApp("ODbd");
    SetCaption(bRecordMode ? "Record Voice Effect" : "Preview Voice Effect");
    AddStatic(kIdMessage, bRecordMode ? IdleText(true) : kSpeakText);
    // The record button: a picture and text, by the split test and the theme.
    if (dark || variant)
        AddCoolButtonBitmapText(kIdRecord, bRecordMode ? "Record" : "Sample");
    else
        AddCoolButtonIconText(kIdRecord, bRecordMode ? "Record" : "Sample");
    SetImage(kIdRecord, dark ? (variant ? 435 : 424) : (variant ? 528 : 524));
    if (dark)
        AddCoolButtonBitmapText(kIdListen, "Listen");
    else
        AddCoolButtonIconText(kIdListen, "Listen");
    SetImage(kIdListen, dark ? 432 : 523);
    AddCoolButtonBitmapText(kIdStop, "Stop");
    SetImage(kIdStop, dark ? 433 : 527);
    AddCoolButtonTextOnly(kIdEdit, bRecordMode ? "Open" : "Edit");
    // The dB scale with numbers above the bar.
    meter.showNumbers = true;
    AddDBDisplay(kIdMeter);
    // The meter attaches to the control by id, so AddDBDisplay has to come first.
    meter.Init(*this, kIdMeter);
    const ToolListItem tips[] = {
        {kIdRecord, "Start recording"},
        {kIdListen, "Play the recorded voice"},
        {kIdStop, "Stop playing/recording"},
        {kIdEdit, bRecordMode ? "Open folder where recording files are saved" : "Edit current selected effect"},
    };
    AddTools(tip, tips, 4, nullptr, 0);
    Layout();
    if (bRecordMode) {
        // Idle: nothing runs until Record.
        EnableControl(kIdStop, false);
        Press(false);
        ShowMessage(true, IdleText(true));
    } else {
        // The main window has started the sample already.
        EnableControl(kIdStop, true);
        Press(true);
        ShowMessage(true, kSpeakText);
    }
}

// Four equal columns with five margins. For a client width of 480 and a cell width of 8, m is 10
// and q is 430 / 4 = 107. Buttons are placed from the right edge, so the pixels lost in the
// division end up at the left: Edit starts at 363 and Record at 12.
void VPreviewDlg::Layout() {
    int w = 0, h = 0;
    GetClientSize(w, h);
    const float ux = fCharWidthPixels, uy = fCharHeightPixels;
    const int m = Px(1.25 * ux), t = Px(0.59 * uy), text = Px(1.23 * uy), bh = Px(2.06 * uy);
    const int meterHeight = Px(3.18 * uy);
    const int q = (w - 5 * m) / 4;
    MoveControlPixels(kIdMessage, m, t, 4 * q + 3 * m, text);
    MoveControlPixels(kIdMeter, m, text + 2 * t, 4 * q + 3 * m, meterHeight);
    const int y = h - t - bh;
    MoveControlPixels(kIdEdit, w - (m + q), y, q, bh);
    MoveControlPixels(kIdStop, w - 2 * (m + q), y, q, bh);
    MoveControlPixels(kIdListen, w - 3 * (m + q), y, q, bh);
    MoveControlPixels(kIdRecord, w - 4 * (m + q), y, q, bh);
}

// Brings the dialog and the main window to the stopped state, whatever was going on before;
// kMsgStop is sent even if nothing runs. Record and Listen call it first and then set their own
// state, since run afterwards it would disable Stop again and overwrite their message.
void VPreviewDlg::StopSteps() {
    EnableControl(kIdStop, false);
    Press(false);
    Send(kMsgStop);
    ShowMessage(false, "Press Listen to listen to the recorded voice effect.");
    SetRecordImage(false);
}

void VPreviewDlg::Command(int id, int notifyCode) {
    switch (id) {
        case kIdRecord:
            StopSteps();
            EnableControl(kIdStop, true);
            Press(true);
            // The argument tells the main window which kind of recording to start: 1 in record
            // mode, 0 for a preview sample.
            Send(kMsgRecord, bRecordMode ? 1 : 0);
            ShowMessage(true, kSpeakText);
            SetRecordImage(true);
            return;
        case kIdStop:
            StopSteps();
            return;
        case kIdListen:
            StopSteps();
            EnableControl(kIdStop, true);
            ShowMessage(false, "Playing back recording...");
            // Sent last, so if the main window calls PlaybackEnded while handling it, the idle
            // text and the disabled Stop button are not overwritten.
            Send(kMsgListen);
            return;
        case kIdEdit:
            // Neither branch runs StopSteps, so opening the folder does not end a recording in
            // progress.
            if (bRecordMode) {
                LFilePath folder = "";
                LFile::GetUserDataFolderAppSubFolder("Recording", folder);
                LOpenFolder(folder);
            } else {
                Send(kMsgEdit);
            }
            return;
        default:
            LDialog::Command(id, notifyCode);
    }
}

void VPreviewDlg::CmHelp() { LOpenHelpPage(hWnd, bRecordMode ? "recordvoicedlg" : "previewvoicedlg"); }

// Levels that arrive when the window is gone are dropped, so the meter is not touched then.
void VPreviewDlg::ShowLevel(const LDBMultiChannel<LdB<signed char> >& level) {
    if (IsWindowValid()) meter.SetLevel(level);
}

// Sends no kMsgStop, as playback is already over. The Record button needs no reset either, because
// Listen went through StopSteps before it started.
void VPreviewDlg::PlaybackEnded() {
    if (!IsWindowValid()) return;
    ShowMessage(true, IdleText(bRecordMode));
    EnableControl(kIdStop, false);
}

void VPreviewDlg::ShowRecordTip(const char* text) {
    if (!IsWindowValid() || !text) return;
    BubbleTipShow(bubbleTip, kIdRecord, text, 0, nullptr);
}

void VPreviewDlg::DestroyDialog() {
    // However the dialog closes, the main window hears that what ran must stop.
    StopSteps();
    meter.Destroy();
    // The ids and the count must match the tools added in InitDialog, so a button added there
    // needs an entry here too.
    const ToolListItem tips[] = {{kIdRecord, ""}, {kIdListen, ""}, {kIdStop, ""}, {kIdEdit, ""}};
    RemoveTools(tip, tips, 4);
    tip.Destroy();
}
