// The graphic editors of the effect editor panel: the dynamics curve editor of "Graphic
// Compressor", the curve display of "Visual EQ", the band display of "Parametric EQ" and "Graphic
// EQ" with its band sliders, and the four shape dialogs both equaliser displays open.
//
// Messages to the parent (the effect editor panel), posted from one-shot 300 ms timers so that a
// run of edits is reported once:
//   10 (0, 0)  an equaliser display changed its effect
//   11 (0, 0)  the dynamics editor changed its effect
//
// Main thread only.
#pragma once

#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/ltimer.h>
#include <llib/ui/sound/leffectdialogs.h>
#include <llib/ui/sound/leqshapes.h>
#include <llib/ui/sound/lpointlinecontrol.h>

#include <functional>
#include <vector>

class LSPEqBand;

enum : int { kCEMsgEqChanged = 10, kCEMsgDRCChanged = 11, kCEChangeDelayMs = 300 };

// ---------------------------------------------------------------------------------------------
// The shape dialogs. Each change of a field is stored in the settings at once and announced to the
// display with message 69, so the display follows while the dialog is still open.

class LEqShapeDialog : public LDialog {
public:
    explicit LEqShapeDialog(LEqShapeValues v, int resetId) : values(std::move(v)), nResetId(resetId) {}

    // Runs the dialog modally over the display; true when closed with OK.
    bool Open(LWindow& display);
    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;

    // Reads every field into the values, stores them and tells the display.
    void CmUpdateGraph();
    void CmResetDefaults();

    virtual const char* DialogCaption() const = 0;
    virtual LDialogGenerator Generator() const = 0;
    virtual int DialogWidth() const = 0;
    virtual int DialogHeight() const = 0;
    // The label of each field, in field order.
    virtual std::vector<std::pair<int, const char*>> Labels() const = 0;

    LEqShapeValues values;
    int nResetId;
    char szCaption[260] = {};
    LWindow* pDisplay = nullptr;
};

class LEQBandPassDlg : public LEqShapeDialog {
public:
    LEQBandPassDlg() : LEqShapeDialog(LEqShapeValues::BandPass(kEqShapeBandPass), 113) {}
    // 1 band pass, 2 band stop, 6 boost: each keeps its own values.
    void SetKind(int k);
    void InitDialog() override;
    const char* DialogCaption() const override { return "BandPass Settings"; }
    LDialogGenerator Generator() const override;
    int DialogWidth() const override { return 720; }
    int DialogHeight() const override { return 195; }
    std::vector<std::pair<int, const char*>> Labels() const override;
    int nKind = kEqShapeBandPass;
};

class LEQNotchDlg : public LEqShapeDialog {
public:
    LEQNotchDlg() : LEqShapeDialog(LEqShapeValues::Notch(), 108) {}
    const char* DialogCaption() const override { return "Notch Settings"; }
    LDialogGenerator Generator() const override;
    int DialogWidth() const override { return 560; }
    int DialogHeight() const override { return 155; }
    std::vector<std::pair<int, const char*>> Labels() const override;
};

class LEQHighPassDlg : public LEqShapeDialog {
public:
    LEQHighPassDlg() : LEqShapeDialog(LEqShapeValues::HighPass(), 111) {}
    const char* DialogCaption() const override { return "HighPass Settings"; }
    LDialogGenerator Generator() const override;
    int DialogWidth() const override { return 680; }
    int DialogHeight() const override { return 147; }
    std::vector<std::pair<int, const char*>> Labels() const override;
};

class LEQHighShelfDlg : public LEqShapeDialog {
public:
    LEQHighShelfDlg() : LEqShapeDialog(LEqShapeValues::HighShelf(), 111) {}
    const char* DialogCaption() const override { return ""; }
    LDialogGenerator Generator() const override;
    int DialogWidth() const override { return 560; }
    int DialogHeight() const override { return 179; }
    std::vector<std::pair<int, const char*>> Labels() const override;
};

// The four dialogs a display owns, and the one that fits a shape.
struct LEqShapeDialogs {
    LEQNotchDlg notch;
    LEQBandPassDlg bandPass;
    LEQHighPassDlg highPass;
    LEQHighShelfDlg highShelf;
    // Null outside 1..8; the band-pass dialog is told its kind.
    LEqShapeDialog* ForShape(int shape);
    // The parameters of a shape as its dialog last stored them in the settings.
    static leqshape::Params StoredParams(int shape);
};

// ---------------------------------------------------------------------------------------------
// The dynamics curve editor.

class LDRCPointLineEditor : public LEmbeddedWindow, public LInterWinMessageHandler, public LTimerHandler {
public:
    enum : int { kIdCurve = 4096, kIdLabel = 4097, kIdPresets = 4098, kIdDefault = 4099, kCmdPreset = 4101 };
    static const char* const kPresetItems[7];

    LDRCPointLineEditor() : LEmbeddedWindow(false, false) {}

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;
    void EvTimer(int id) override;
    void EvInterWinMessage(int message, long a, long b) override;

    void CmPreset();
    void CmDefault();
    void UIUpdateToModel();
    void PostChanged();

    LDRCPointLineControl control;
    LSPDRCPointLine* pEffect = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The equaliser displays.

class LEqDisplay : public LEmbeddedWindow, public LInterWinMessageHandler, public LTimerHandler {
public:
    enum : int { kIdPresetLabel = 16003, kIdPresets = 16002, kIdSettings = 16004, kIdReset = 16005,
                 kCmdPresetSelected = 1004 };
    LEqDisplay() : LEmbeddedWindow(true, true) {}
    void EvTimer(int id) override;
    // (Re)arms the one-shot timer that reports the change.
    void Changed() { TimerSet(1, kCEChangeDelayMs); }
    // A choice in the preset list: a shape opens its settings, a user preset loads, the last two
    // items add or delete a user preset.
    void PresetChosen(LSndEffectPresetHandler& presets, const std::function<void()>& openSettings);
    // The hover texts of "Settings..." and "Reset", added once both buttons exist and taken away
    // when the display goes.
    void AddButtonTips();
    void RemoveButtonTips();
    // "Settings..." and "Reset" are stacked, as wide as the wider of their texts and at least 12
    // dialog units (pixels).
    int ButtonsWidth() const;

    LEqShapeDialogs dialogs;
    LToolTip tips;
};

class LEqPointLineDisplay : public LEqDisplay, public LSndEffectPresetHandler {
public:
    enum : int { kIdCurve = 4096, kIdScaleLabel = 9121, kIdLinear = 9120, kIdLog = 9119 };

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;
    void EnableControls() override;
    void EvInterWinMessage(int message, long a, long b) override;
    int GetPresetPDL() override { return kIdPresets; }
    int GetNonUserPresetCount() override { return 9; }
    void SaveUserPreset() override;
    void LoadUserPreset(const char* name) override;

    void CmSetFlat();
    void CmPresetSettings();
    void UpdateGraph();
    void SetLogarithmic(bool on);

    LEqPointLineControl control;
    LSPEqPointLine* pEffect = nullptr;
};

// The vertical gain slider of one band.
class EQVerticalSlider : public LPaintControlPrePaint {
public:
    enum : int { kMsgMoved = 9122, kMsgQ = 9300, kMsgFrequency = 9301, kMsgPressed = 9303 };

    EQVerticalSlider(int gain, int frequency, float q, int fontSize);

    void SetPosition(int p, bool notify);
    void Prepaint(LPaintContext& ctx) override;
    void EvLButtonDown(int x, int y) override;
    void EvMouseMove(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvMouseWheel(int x, int y, int delta) override;
    int PositionFromY(int y) const;
    // Whether the slider's view has the keyboard focus (it then draws the focus rectangle).
    bool HasKeyboardFocus() const;
    int Gain() const { return leqshape::PositionToGain(nPosition); }
    void ChangeFrequencyDialog();
    void ChangeBandWidthDialog();
    // The texts under the track: gain, frequency and Q.
    static std::string GainText(int gain);
    static std::string FrequencyText(int frequency);
    static std::string QText(float q);

    int nPosition = -1;
    int nFrequency = 0;
    float fQ = 5.0f;
    int nTrackHeight = 1;
    bool bShowDepth = true, bShowFrequency = true, bShowBandWidth = true;
    bool bDragging = false;
    int nQTop = 0, nFreqTop = 0;
    int nFontSize = 10;
    int nId = 0;
};

class LEqBandDisplay : public LEqDisplay, public LSndEffectPresetHandler {
public:
    enum : int { kIdBandsLabel = 9125, kIdBands = 10784, kIdBandsText = 10785, kCmdBandsFocusLost = 10786 };

    LEqBandDisplay(int idBase = 1000, int = 5000) : nIdBase(idBase) {}
    ~LEqBandDisplay();

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;
    void EvInterWinMessage(int message, long a, long b) override;
    int GetPresetPDL() override { return kIdPresets; }
    int GetNonUserPresetCount() override { return 9; }
    void SaveUserPreset() override;
    void LoadUserPreset(const char* name) override;

    void UpdateSlidersFromData();
    void UpdateDataFromSliders();
    void SetNumSliders(int n);
    void CmSetFlat();
    void CmPresetSettings();
    void UpdateGraph();
    void ClearSliders();
    // The size of the display's content at the window's dialog units.
    void ContentSize(int& w, int& h) const;
    int SliderId(int i) const { return nIdBase + 100 + i; }

    std::vector<EQVerticalSlider*> sliders;
    int nIdBase;
    LSPEqBand* pEffect = nullptr;
    int nContentWidth = 0, nContentHeight = 0;
    // The text of the last refusal of a band count (the bubble tip shows it).
    std::string lastTip;
};
