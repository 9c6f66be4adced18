// The information panel: the strip at the top right of the main window with the level meter of the
// changed voice (and a "Good Mic Level" bracket above it), the output volume slider and the
// record-device picture that opens the audio settings. It is also the sound engine's receiver: it
// turns the engine's reports into log lines, meter updates, usage counts and messages to the main
// window (panelmessages.h). Main thread only.
#pragma once

#include <llib/graphics/lguiimage.h>
#include <llib/ui/controls/lcocoatrackbar.h>
#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/window/lguicolor.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/sound/llevelmeter.h>

#include "engine/soundengine.h"

class VInfoPanel;

// The panel's background: a painted control under every other control, drawing the panel's colour,
// the line along its bottom edge and the "Good Mic Level" bracket over the meter.
class VInfoPanelBackground : public LPaintControl {
public:
    explicit VInfoPanelBackground(VInfoPanel& panel) : panel(panel) {}
    void Paint(LPaintContext& ctx) override;
    VInfoPanel& panel;
};

// The record-device picture: a painted control that, when its split test is on, shows a tip and
// asks the main window for the audio settings when clicked.
class VRecordOptionsPC : public LPaintControl {
public:
    explicit VRecordOptionsPC(VInfoPanel& panel);
    void Init(LWindow& window, int id) override;
    void EvMouseIn() override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void Paint(LPaintContext& ctx) override;

    VInfoPanel& panel;
    LGuiColor background;
    LGuiJPG picture;
    LRectangle rect;
    LWindow* window = nullptr;
    int id = 0;
    LMacWindowControls::LToolTip tip;
};

class VInfoPanel : public LEmbeddedWindow, public VSoundEngineNotify {
public:
    enum : int { kIdBackground = 101, kIdMeter = 102, kIdVolume = 105, kIdRecordDevice = 110 };

    VInfoPanel();
    ~VInfoPanel();

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int width, int height) override;

    void vsentfLevel(const LDBMultiChannel<LdB<signed char> >& level) override;
    void vsentfIdle() override;
    void vsentfActive(enStreamState state, VVoice* voice, bool backgroundNoise) override;
    void vsentfError(enStreamState state) override;
    void vsentfWaiting() override;

    // The volume slider's level (0-100) and its dB.
    int GetVolumeLevel() const;
    void SetVolumeLevel(int level);

    // Where the "Good Mic Level" bracket lies over the meter (pixels): its ends and its top.
    void GoodMicLevelSpan(int width, int& left, int& right) const;

    LGuiColor textColor;
    LGuiColor backgroundColor;
    LDBDisplayHorizontal meter{false};
    LVolumeSlider volume;
    VRecordOptionsPC recordButton{*this};
    VInfoPanelBackground background{*this};
    LGuiColor lineColor;
    LGuiFont labelFont;
    LRectangle recordRect;
    int lastState = kStreamStateIdle;
    int levelSum = 0;
    // Level reports since the last check of the output level (shared by every panel).
    static int numLevelReports;

    // Draws the background (pixels of the panel).
    void PaintBackground(LPaintContext& ctx);

private:
    int Round(double v) const { return static_cast<int>(v + 0.5); }
    void SendToParent(int message, long a);
};
