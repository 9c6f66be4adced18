// The preview and record dialog: hear the selected voice through a speak-then-listen sample
// ("Preview Voice Effect") or record it into a WAV file in the recordings folder ("Record Voice
// Effect"). The dialog owns no audio: its buttons send inter-window messages to the main window,
// which drives the sound engine; the engine's level reaches the meter through the main window.
#pragma once

#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/window/lmacwindowcontrols.h>
#include <llib/ui/sound/llevelmeter.h>

class VPreviewDlg : public LDialog {
public:
    enum : int {
        kIdMessage = 100,
        kIdListen = 101,
        kIdStop = 102,
        kIdRecord = 103,
        kIdMeter = 104,
        kIdEdit = 105,
    };
    // Messages to the main window.
    enum : int { kMsgEdit = 11, kMsgStop = 15, kMsgListen = 16, kMsgRecord = 17 };

    VPreviewDlg();
    // Runs the dialog modally over the main window's view, 60 by 9 character units.
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    void DestroyDialog() override;
    bool CmOk() override { return true; }
    void Command(int id, int notifyCode) override;
    void CmHelp() override;

    // What the main window calls while the dialog is open: the engine's level, and the end of
    // playback of the recording (the idle text of the mode in the recording look, Stop disabled).
    void ShowLevel(const LDBMultiChannel<LdB<signed char> >& level);
    void PlaybackEnded();
    // A bubble tip pointing at the Record button (no recording to listen to yet).
    void ShowRecordTip(const char* text);
    // The idle text of a mode.
    static const char* IdleText(bool recordMode);
    // The side of a button picture for the character cell (pixels); not positive: no pictures.
    static int ImageSide(float charWidth, float charHeight);

    LMacWindowControls::LToolTip tip;
    bool bRecordMode = false;
    LDBDisplayHorizontal meter{false};
    LGuiColor recordingColour = LGuiColor::FromRGB8(255, 255, 128);
    LGuiSolidBrush recordingBrush{LGuiColor::FromRGB8(255, 255, 128)};
    LGuiColor stoppedColour = LGuiColor::FromRGB8(0, 128, 255);
    LGuiSolidBrush stoppedBrush{LGuiColor::FromRGB8(0, 128, 255)};

private:
    void Layout();
    void Send(int message, long a = 0);
    void StopSteps();
    // The message line in the recording look (true) or the stopped look, with the text.
    void ShowMessage(bool recordingLook, const char* text);
    // Button 103's picture under the split test, for recording (true) or after a stop.
    void SetRecordImage(bool recording);
    void SetImage(int id, int resourceId);
    // Button 103 shown pressed (latched) or released.
    void Press(bool pressed);
    bool dark = false;
    bool variant = false;
};
