/*
 * Builds the editor windows for a dynamics curve and for an equaliser, shown either as a curve of
 * points or as a row of band sliders, with the modal dialogs that set the numbers behind each
 * shape. An edit travels as a window message to the editor, which brings the shared effect object
 * and its own picture into step and then notifies its parent window. Shape dialogs take a longer
 * path: they store their numbers, post a message to the display, and the display loads the stored
 * numbers to redraw itself. The effect pointer has to be set before an editor's InitDialog runs,
 * because without it no controls are created.
 */
#include <llib/ui/sound/lcurveeditors.h>

#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/controls/leditslider.h>
#include <llib/ui/layout/llayoutcells.h>
#include <llib/ui/controls/ltextcontrols.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char* const kSettingsTip = "Adjust frequency values of selected preset";
const char* const kResetTip = "Set to the default values";

// Posts the message, so the caller does not wait for the parent to handle it. A window without a
// parent drops the notice silently.
void PostToParent(LWindow& w, int message) {
    if (NSViewHandle parent = LWindow::GetParentHandle(w.GetHandle())) LWindow::PostInterWinMessage(parent, message, 0, 0);
}

// Items are added in the order of kEqShapeNames, so a list index is also the shape number passed
// to ForShape, StoredParams and BandGain. Reordering one without the other would open the wrong
// dialog.
void AddShapeItems(LWindow& w, int id) {
    for (const char* name : kEqShapeNames) w.PDLAddString(id, name);
}

// Labels 21 high, number fields from a column; the separator and, when asked, the button row.
struct GenRow {
    int labelId;
    const char* text;
    // Offsets from the origin handed to Generate, not absolute positions.
    int labelX, labelY, labelW;
    int fieldId, fieldX, fieldY, fieldW;
};

// Rows are placed at their own offsets, while the buttons hang 16 below the separator: GenNotch
// passes sepY 102, so its buttons start at y + 118. Without withButtons the Reset button is still
// made, but Help, Cancel and OK are left out.
void Generate(LDialog& d, int x, int y, bool withButtons, const std::vector<GenRow>& rows, int sepY, int sepW,
              int resetId, int resetX, int resetW, int cancelX, int okX) {
    LInputFlags number;
    number.bNumberOnly = true;
    for (const GenRow& r : rows) {
        d.AddStatic(r.labelId, r.text, x + r.labelX, y + r.labelY, r.labelW, 21);
        d.AddInputUpDown(r.fieldId, number, x + r.fieldX, y + r.fieldY, r.fieldW);
    }
    d.AddHLine(9501, x + 18, y + sepY, sepW);
    d.AddPushButton(resetId, "Reset Defaults", x + resetX, y + sepY + 16, resetW, 21);
    if (withButtons) {
        d.AddHelp(x + 18, y + sepY + 16);
        d.AddCancel(x + cancelX, y + sepY + 16, 100);
        d.AddOk(x + okX, y + sepY + 16, 100);
    }
}

// The ids tie the layout to the rest: Labels has to list the same label ids, and the shape's value
// fields have to use the same field ids. Field and separator share a right edge, 280 + 262 = 18 +
// 524 = 542, so a change to one width calls for the other.
void GenNotch(LDialog& d, int x, int y, bool b) {
    Generate(d, x, y, b, {{103, "Start Frequency (Hz):", 18, 16, 254, 101, 280, 14, 262},
                          {106, "End Frequency (Hz):", 18, 48, 254, 104, 280, 46, 262}},
             102, 524, 108, 140, 176, 330, 444);
}

// The Reset id depends on the number of rows and ids used: 113 here, 108 in GenNotch and 111 in
// the other two layouts. That is why Command compares with nResetId instead of one constant.
void GenBandPass(LDialog& d, int x, int y, bool b) {
    Generate(d, x, y, b, {{103, "Start Frequency (Hz):", 18, 16, 334, 101, 360, 14, 342},
                          {106, "End Frequency (Hz):", 18, 48, 334, 104, 360, 46, 342},
                          {109, "Slope Length (Hz):", 18, 80, 334, 107, 360, 78, 342},
                          {112, "Rejection (dB):", 18, 112, 334, 110, 360, 110, 342}},
             142, 684, 113, 276, 200, 490, 604);
}

// The first row uses label 105 and field 103, unlike the other layouts, where 103 is a label and
// 101 its field. Code that assumes one numbering for all shapes would address the wrong control.
void GenHighPass(LDialog& d, int x, int y, bool b) {
    Generate(d, x, y, b, {{105, "Start Frequency (Hz):", 18, 16, 314, 103, 340, 14, 322},
                          {109, "Slope (Hz):", 18, 48, 314, 107, 340, 46, 322}},
             94, 644, 111, 236, 200, 450, 564);
}

void GenHighShelf(LDialog& d, int x, int y, bool b) {
    Generate(d, x, y, b, {{103, "Start Frequency (Hz):", 18, 16, 254, 101, 280, 14, 262},
                          {106, "Slope (Hz):", 18, 48, 254, 104, 280, 46, 262},
                          {109, "Rejection (dB):", 18, 80, 254, 107, 280, 78, 262}},
             126, 524, 111, 116, 200, 330, 444);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shape dialogs

bool LEqShapeDialog::Open(LWindow& display) {
    pDisplay = &display;
    return LDialog::Open(display.GetHandle(),
                         LDialog::OpenGenData(DialogCaption(), DialogWidth(), DialogHeight(), Generator(), false));
}

// Stored values are loaded before the fields are filled, and a field gets its range before its
// number. The layout then replaces the positions given by the generator.
void LEqShapeDialog::InitDialog() {
    SetCaption(szCaption);
    values.Load();
    for (size_t i = 0; i < values.fields.size(); ++i) {
        const LEqShapeField& f = values.fields[i];
        UDInit(f.fieldId, f.minimum, f.maximum, f.step);
        UDSetInt(f.fieldId, values.values[i]);
        // The change command carries the field's own id, which is what Command searches for among
        // the value fields.
        HandleUDChange(f.fieldId, f.fieldId);
    }
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    LGUILayoutTable* t = GetDialogLayout().ApplyMargins(layoutWindow, LLayoutPx(2 * W), LLayoutPx(0.94f * H),
                                                       LLayoutPx(2 * W), LLayoutPx(0.94f * H));
    const auto labels = Labels();
    // Labels and value fields are paired by index, so both lists must keep the same order. The
    // loop ends with the shorter list.
    for (size_t i = 0; i < labels.size() && i < values.fields.size(); ++i) {
        t->StartRow();
        t->AddCell(new LGUILayoutControl(labels[i].first, LLayoutAttr(LLayoutPx(25 * W), LLayoutPx(1.23f * H), 0, 0)));
        t->AddHVSpaceStandard();
        t->AddCell(new LGUILayoutControl(values.fields[i].fieldId, LLayoutAttr(LLayoutPx(10 * W), LLayoutPx(1.29f * H), 60, 0)));
        t->EndRow();
        t->AddVSpaceRowStandard();
    }
    t->StartRow();
    // Two empty cells of equal weight, one on either side, share the spare width and keep the
    // Reset button centred.
    t->AddHVSpace(0, 0)->attr.weightX = 50;
    t->AddCell(new LGUILayoutControl(nResetId, LLayoutAttr(LLayoutPx(15 * W), LLayoutPx(1.23f * H), 0, 0)));
    t->AddHVSpace(0, 0)->attr.weightX = 50;
    t->EndRow();
    t->AddVSpaceRowStandard();
    t->AddOkCancelHelpSpecial(true, true, true, 0, -1, -1, -1);
    int w = 0, h = 0;
    GetClientSize(w, h);
    LayoutControls(0, 0, w, h);
    // Stores the starting values and notifies the display at once, so the chosen shape appears
    // before the user has edited anything.
    CmUpdateGraph();
}

// An edit in a value field is stored and drawn immediately rather than held back until OK. Other
// commands go on to the base class.
void LEqShapeDialog::Command(int id, int notifyCode) {
    for (const LEqShapeField& f : values.fields)
        if (f.fieldId == id) {
            CmUpdateGraph();
            return;
        }
    if (id == nResetId) {
        CmResetDefaults();
        return;
    }
    // Reads the fields once more before the base class handles OK, while the controls still exist.
    if (id == kCmdOk) CmUpdateGraph();
    LDialog::Command(id, notifyCode);
}

void LEqShapeDialog::CmHelp() { LOpenHelpPage(GetHandle(), "equalizer"); }

// Copies the fields into the values, stores them, then posts the notice. The order matters: the
// display does not receive the numbers in the message but loads them through StoredParams, so
// posting before Store could draw the old ones. Without a window the values are stored as they
// stand.
void LEqShapeDialog::CmUpdateGraph() {
    if (GetHandle())
        for (size_t i = 0; i < values.fields.size(); ++i) values.Set(values.fields[i].fieldId, UDGetInt(values.fields[i].fieldId));
    values.Store();
    if (pDisplay && pDisplay->GetHandle())
        LWindow::PostInterWinMessage(pDisplay->GetHandle(), kPLMsgParamChanged, 0, 0);
}

// The defaults must be written into the fields before CmUpdateGraph runs, since that call reads
// the fields back and would otherwise overwrite the defaults with the old numbers.
void LEqShapeDialog::CmResetDefaults() {
    values.ResetDefaults();
    if (GetHandle())
        for (size_t i = 0; i < values.fields.size(); ++i) UDSetInt(values.fields[i].fieldId, values.values[i]);
    CmUpdateGraph();
}

// One dialog object serves band pass, band stop and boost, so the value set is exchanged here.
// Call it before Open, because InitDialog loads and shows whatever set is in place.
void LEQBandPassDlg::SetKind(int k) {
    nKind = k;
    values = LEqShapeValues::BandPass(k);
}

// The label is renamed after the base call because GenBandPass creates control 112 with the text
// for rejection.
void LEQBandPassDlg::InitDialog() {
    LEqShapeDialog::InitDialog();
    SetStaticText(112, "Amplitude (dB):");
}

LDialogGenerator LEQBandPassDlg::Generator() const { return GenBandPass; }
LDialogGenerator LEQNotchDlg::Generator() const { return GenNotch; }
LDialogGenerator LEQHighPassDlg::Generator() const { return GenHighPass; }
LDialogGenerator LEQHighShelfDlg::Generator() const { return GenHighShelf; }

// InitDialog takes just the ids from this list; the texts on screen come from the generator.
// Changing a caption here alone therefore does not change the dialog.
std::vector<std::pair<int, const char*>> LEQBandPassDlg::Labels() const {
    return {{103, "Start Frequency (Hz):"}, {106, "End Frequency (Hz):"}, {109, "Slope Length (Hz):"}, {112, "Rejection (dB):"}};
}
std::vector<std::pair<int, const char*>> LEQNotchDlg::Labels() const {
    return {{103, "Start Frequency (Hz):"}, {106, "End Frequency (Hz):"}};
}
std::vector<std::pair<int, const char*>> LEQHighPassDlg::Labels() const {
    return {{105, "Start Frequency (Hz):"}, {109, "Slope (Hz):"}};
}
std::vector<std::pair<int, const char*>> LEQHighShelfDlg::Labels() const {
    return {{103, "Start Frequency (Hz):"}, {106, "Slope (Hz):"}, {109, "Rejection (dB):"}};
}

// Returns a dialog held as a member, so the caller must not delete it, and related shapes share
// one object. The result is null for a number outside the eight shapes, which is why
// CmPresetSettings lets through 1 to 8 before asking.
LEqShapeDialog* LEqShapeDialogs::ForShape(int shape) {
    switch (shape) {
        case kEqShapeBandPass:
        case kEqShapeBandStop:
        case kEqShapeBoost: bandPass.SetKind(shape); return &bandPass;
        case kEqShapeNotch: return &notch;
        case kEqShapeHighPass:
        case kEqShapeLowPass: return &highPass;
        case kEqShapeHighShelf:
        case kEqShapeLowShelf: return &highShelf;
        default: return nullptr;
    }
}

// Loads a fresh value set on each call instead of asking a dialog, so it works with no dialog open
// and picks up what CmUpdateGraph has just stored.
leqshape::Params LEqShapeDialogs::StoredParams(int shape) {
    LEqShapeValues v = LEqShapeValues::ForShape(shape);
    v.Load();
    return leqshape::ParamsOf(shape, v);
}

// ---------------------------------------------------------------------------------------------
// The dynamics curve editor

const char* const LDRCPointLineEditor::kPresetItems[7] = {"Select Preset", "Fast Compressor", "Smooth Compressor",
                                                          "Heavy Compressor", "Hard Limit", "Soft Limit", "Noise Gate"};

// The curve control is given the effect before Init, and the list is filled before a selection is
// made in it.
void LDRCPointLineEditor::InitDialog() {
    if (!pEffect) return;
    HandleInterWinMessage(*this, kPLMsgReleased);
    AddPaintControl(kIdCurve);
    control.pEffect = pEffect;
    control.Init(*this, kIdCurve);
    AddStatic(kIdLabel, "Presets: ");
    AddPullDownList(kIdPresets);
    // The list index goes straight to SetPreset in CmPreset, so the order of kPresetItems is the
    // preset numbering. Entry 0 is the prompt.
    for (const char* item : kPresetItems) PDLAddString(kIdPresets, item);
    const int preset = pEffect->nPreset;
    // A preset number outside 0 to 6 shows the prompt: both -1 and 7 select entry 0.
    PDLSetCurSel(kIdPresets, preset < 0 || preset > 6 ? 0 : preset);
    HandlePDLSelChange(kIdPresets, kCmdPreset);
    AddCoolButtonTextOnly(kIdDefault, "Default");
}

// Timer and message handling stop first, so neither can call into the curve control once it is
// torn down. The base class comes last because it ends the window that the others depend on.
void LDRCPointLineEditor::DestroyDialog() {
    TimerDestroy();
    InterWinMessageHandlerDestroy();
    control.DestroyPaintControl();
    LEmbeddedWindow::DestroyDialog();
}

void LDRCPointLineEditor::LayoutControls(int x, int y, int w, int h) {
    if (!pEffect) return;
    const float ux = fCharWidthPixels, uy = fCharHeightPixels;
    const int margin = LLayoutPx(2 * ux), top = LLayoutPx(0.94f * uy), gap = LLayoutPx(1.25f * ux),
              row = LLayoutPx(1.23f * uy), space = LLayoutPx(0.59f * uy);
    const int labelW = MeasureStaticTextWidthPixels(kIdLabel);
    MoveControlPixels(kIdLabel, x + margin, top, labelW, row);
    const int listX = x + margin + labelW + gap;
    // The width is meant as 160 points and the move call takes pixels, so at a scale factor of 2
    // the list is 320 pixels wide.
    const int listW = static_cast<int>(160 * GetBackingScaleFactor());
    MoveControlPixels(kIdPresets, listX, top + 1, listW, row);
    MoveControlPixels(kIdDefault, listX + listW + gap, top, MeasureTextWidth(kIdDefault, "Default"), row);
    // The curve takes the height left after the top margin, the control row, the space below it
    // and an equal margin at the bottom. The lower bound of 1 keeps a very small window from
    // producing a zero or negative size.
    MoveControlPixels(kIdCurve, margin, top + row + space, std::max(1, w - 2 * margin),
                      std::max(1, h - 2 * top - row - space));
}

void LDRCPointLineEditor::Command(int id, int notifyCode) {
    if (id == kIdDefault) {
        CmDefault();
        return;
    }
    if (id == kCmdPreset) {
        CmPreset();
        return;
    }
    LEmbeddedWindow::Command(id, notifyCode);
}

void LDRCPointLineEditor::PostChanged() { PostToParent(*this, kCEMsgDRCChanged); }

// The effect changes first, since the control rebuilds its points from the effect, and the parent
// is told last, when both agree.
void LDRCPointLineEditor::CmPreset() {
    if (!pEffect) return;
    pEffect->SetPreset(PDLGetCurSel(kIdPresets));
    control.ConvertDRCUnitsToPointline();
    control.Update();
    PostChanged();
}

void LDRCPointLineEditor::CmDefault() {
    if (!pEffect) return;
    pEffect->SetPreset(-1);
    pEffect->SetDefault();
    control.ConvertDRCUnitsToPointline();
    control.Update();
    PostChanged();
}

// Points are rebuilt when the editor has been given a different effect object. For the same object
// this comes down to a repaint of the existing points.
void LDRCPointLineEditor::UIUpdateToModel() {
    if (pEffect && control.pEffect != pEffect) {
        control.pEffect = pEffect;
        control.ConvertDRCUnitsToPointline();
    }
    control.Update();
}

void LDRCPointLineEditor::EvInterWinMessage(int message, long a, long b) {
    switch (message) {
        case kPLMsgPointer:
            // The caption is written into the control's own buffer, and the repaint is skipped
            // when CaptionOf returns false, which spares drawing on pointer moves.
            if (control.CaptionOf(static_cast<int>(a), static_cast<int>(b), control.szCaption, sizeof control.szCaption))
                control.Update();
            break;
        // The parent is told by timer rather than at once, so a run of changes while a point is
        // dragged can reach it as one notice.
        case kPLMsgParamChanged: TimerSet(1, kCEChangeDelayMs); break;
        case kPLMsgReleased:
            // A curve edited by hand no longer matches the chosen preset, so the list goes back to
            // its prompt.
            PDLSetCurSel(kIdPresets, 0);
            TimerSet(1, kCEChangeDelayMs);
            break;
        default: break;
    }
}

void LDRCPointLineEditor::EvTimer(int id) {
    if (id != 1) return;
    TimerReset(1);
    PostChanged();
}

// ---------------------------------------------------------------------------------------------
// Equaliser displays

void LEqDisplay::PresetChosen(LSndEffectPresetHandler& presets, const std::function<void()>& openSettings) {
    // Index 0 is the prompt, 1 to 8 are the built-in shapes, user presets follow, and the last two
    // entries are actions. In a list of 14 entries, index 11 still selects a user preset while 12
    // and 13 go to CmPresetPerformAction.
    const int index = PDLGetCurSel(kIdPresets);
    if (index < 1) return;
    if (index <= 8) {
        openSettings();
        EnableControl(kIdSettings, true);
        return;
    }
    // User presets and actions have no shape dialog behind them, so the Settings button is
    // disabled before they are handled.
    EnableControl(kIdSettings, false);
    if (index < PDLGetCount(kIdPresets) - 2)
        presets.EvUserPresetSelected();
    else
        presets.CmPresetPerformAction();
}

// Settings and Reset stand one above the other, so both get the width of the longer caption, with
// 12 character widths as the minimum.
int LEqDisplay::ButtonsWidth() const {
    return std::max(LLayoutPx(12 * fCharWidthPixels),
                    std::max(MeasureTextWidth(kIdSettings, "Settings..."), MeasureTextWidth(kIdReset, "Reset")));
}

void LEqDisplay::AddButtonTips() {
    const ToolListItem items[] = {{kIdSettings, kSettingsTip}, {kIdReset, kResetTip}};
    AddTools(tips, items, 2, nullptr, 0);
}

// The items must name the same ids as AddButtonTips, or a tip would stay registered for a button
// about to go.
void LEqDisplay::RemoveButtonTips() {
    const ToolListItem items[] = {{kIdSettings, kSettingsTip}, {kIdReset, kResetTip}};
    RemoveTools(tips, items, 2);
    tips.Destroy();
}

// Shared by both equaliser displays. Timer 1 is the delayed change notice, and other ids are
// ignored.
void LEqDisplay::EvTimer(int id) {
    if (id != 1) return;
    TimerReset(1);
    PostToParent(*this, kCEMsgEqChanged);
}

// The order carries several dependencies: the effect goes to the control before Init, the preset
// handler gets its window and name before loading, and the list is complete before the stored
// selection is applied.
void LEqPointLineDisplay::InitDialog() {
    if (!pEffect) return;
    HandleInterWinMessage(*this, kPLMsgReleased);
    AddPaintControl(kIdCurve);
    control.pEffect = pEffect;
    control.Init(*this, kIdCurve);
    AddStatic(kIdPresetLabel, "Preset:");
    AddPullDownList(kIdPresets);
    AddShapeItems(*this, kIdPresets);
    pWindow = this;
    std::snprintf(szEffectName, sizeof szEffectName, "%s", "EqBandDispVisual");
    LoadUserPresetNames();
    PresetPDLInsertAddDeleteItems();
    const int preset = pEffect->GetIndexInPreset();
    // The index may point at a user preset, so it is checked after those have been added. Checked
    // earlier, against the shapes alone, a valid user preset would fall back to entry 0.
    PDLSetCurSel(kIdPresets, preset < 0 || preset >= PDLGetCount(kIdPresets) ? 0 : preset);
    HandlePDLSelChange(kIdPresets, kCmdPresetSelected);
    AddCoolButtonTextOnly(kIdSettings, "Settings...");
    AddCoolButtonTextOnly(kIdReset, "Reset");
    AddStatic(kIdScaleLabel, "Frequency Scale:");
    AddRadioButton(kIdLinear, "Linear");
    AddRadioButton(kIdLog, "Log");
    // bFlag in the effect holds the scale choice, with true for logarithmic, so it outlives this
    // window.
    SetRadioCheck(kIdLog, pEffect->bFlag);
    SetRadioCheck(kIdLinear, !pEffect->bFlag);
    // Reads the list selection, so it has to follow PDLSetCurSel.
    EnableControls();
    AddButtonTips();
}

void LEqPointLineDisplay::DestroyDialog() {
    // The tips refer to the two buttons by id and are therefore removed while the buttons still
    // exist.
    RemoveButtonTips();
    TimerDestroy();
    InterWinMessageHandlerDestroy();
    control.DestroyPaintControl();
    LEmbeddedWindow::DestroyDialog();
}

void LEqPointLineDisplay::LayoutControls(int x, int y, int w, int h) {
    if (!pEffect) return;
    const float ux = fCharWidthPixels, uy = fCharHeightPixels;
    const int margin = LLayoutPx(2 * ux), top = LLayoutPx(0.94f * uy), row = LLayoutPx(1.23f * uy),
              gap = LLayoutPx(1.25f * ux), space = LLayoutPx(0.59f * uy);
    const int bottomH = 2 * row + space;
    // The curve takes the height left over by two control rows, but no less than 10 character
    // heights. In a lower window the content grows past the window instead of squeezing the curve.
    const int curveH = std::max(LLayoutPx(10 * uy), h - 2 * top - bottomH - space);
    const int curveW = std::max(LLayoutPx(30 * ux), w - 2 * margin);
    MoveControlPixels(kIdCurve, x + margin, y + top, curveW, curveH);
    int cx = x + margin;
    const int by = y + top + curveH + space;
    const int labelW = MeasureStaticTextWidthPixels(kIdPresetLabel);
    MoveControlPixels(kIdPresetLabel, cx, by, labelW, row);
    cx += labelW + gap;
    const int listW = LLayoutPx(18 * ux);
    MoveControlPixels(kIdPresets, cx, by, listW, row);
    cx += listW + gap;
    const int buttonW = ButtonsWidth();
    MoveControlPixels(kIdSettings, cx, by, buttonW, row);
    MoveControlPixels(kIdReset, cx, by + row + space, buttonW, row);
    cx += buttonW + gap;
    const int scaleW = MeasureStaticTextWidthPixels(kIdScaleLabel);
    MoveControlPixels(kIdScaleLabel, cx, by, scaleW, row);
    cx += scaleW + gap;
    const int radioW = std::max(MeasureTextWidth(kIdLinear, "Linear"), MeasureTextWidth(kIdLog, "Log")) + LLayoutPx(2.63f * ux);
    MoveControlPixels(kIdLinear, cx, by, radioW, row);
    MoveControlPixels(kIdLog, cx + radioW + gap, by, radioW, row);
    // Above the minimum height the parts add up to exactly y + h, so with y at 0 the content is as
    // high as the window. Once the curve is held at its minimum, or the bottom row is wider than
    // w, the larger size is reported.
    SetContentSize(std::max(w, cx + 2 * radioW + gap + margin), std::max(h, by + 2 * row + space + top));
}

// Settings is enabled for selections 1 to 8, the shapes that have a dialog. A user preset at index
// 9 disables it.
void LEqPointLineDisplay::EnableControls() {
    if (GetHandle()) EnableControl(kIdSettings, PDLGetCurSel(kIdPresets) > 0 && PDLGetCurSel(kIdPresets) < 9);
}

// Changes how frequencies are spread across the picture, not the curve itself, so the points are
// converted again but Changed is not called. Clicking the active choice returns early.
void LEqPointLineDisplay::SetLogarithmic(bool on) {
    if (!pEffect || pEffect->bFlag == on) return;
    pEffect->bFlag = on;
    SetRadioCheck(kIdLog, on);
    SetRadioCheck(kIdLinear, !on);
    control.ConvertEqUnitsToPointline();
    control.Update();
}

void LEqPointLineDisplay::Command(int id, int notifyCode) {
    switch (id) {
        case kCmdPresetSelected:
        // The Settings button takes the same route as picking from the list, so it reopens the
        // dialog of the current shape. With the prompt selected, PresetChosen returns without
        // doing anything.
        case kIdSettings: PresetChosen(*this, [this] { CmPresetSettings(); }); return;
        case kIdLog: SetLogarithmic(true); return;
        case kIdLinear: SetLogarithmic(false); return;
        case kIdReset: CmSetFlat(); return;
        default: LEmbeddedWindow::Command(id, notifyCode);
    }
}

// A flat curve is two points of gain 0, at 10 and 20000. Clearing alone would not do, as the
// editor cannot show or edit fewer than two points. The list is reset before EnableControls, which
// reads it.
void LEqPointLineDisplay::CmSetFlat() {
    if (!pEffect) return;
    PDLSetCurSel(kIdPresets, 0);
    pEffect->curve.Clear();
    pEffect->curve.AddPoint(10.0f, 0.0f);
    pEffect->curve.AddPoint(20000.0f, 0.0f);
    control.ConvertEqUnitsToPointline();
    control.Update();
    EnableControls();
    Changed();
}

// Opens the dialog without drawing anything itself. The dialog posts a message as it starts, and
// UpdateGraph shapes the curve when that arrives. The caption is filled in before Open because
// InitDialog copies it to the window.
void LEqPointLineDisplay::CmPresetSettings() {
    EnableControls();
    const int a = PDLGetCurSel(kIdPresets);
    if (!pEffect || a < 1 || a > 8) return;
    pEffect->SetPreset(a);
    LEqShapeDialog* dialog = dialogs.ForShape(a);
    std::snprintf(dialog->szCaption, sizeof dialog->szCaption, "%s Options", kEqShapeNames[a]);
    dialog->Open(*this);
}

// Rebuilds the curve from the stored numbers of the selected shape. Without a window the shape
// number comes from the effect instead of the list. Numbers outside 1 to 8 leave the curve alone.
void LEqPointLineDisplay::UpdateGraph() {
    const int a = GetHandle() ? PDLGetCurSel(kIdPresets) : (pEffect ? pEffect->GetIndexInPreset() : 0);
    if (!pEffect || a < 1 || a > 8) return;
    leqshape::ApplyToCurve(a, LEqShapeDialogs::StoredParams(a), *pEffect);
    control.ConvertEqUnitsToPointline();
    control.Update();
}

void LEqPointLineDisplay::EvInterWinMessage(int message, long a, long b) {
    switch (message) {
        case kPLMsgPointer:
            if (control.CaptionOf(static_cast<int>(a), static_cast<int>(b), control.szCaption, sizeof control.szCaption))
                control.Update();
            break;
        case kPLMsgParamChanged:
            // The curve is reshaped before the change is announced, so that the parent finds the
            // new one.
            UpdateGraph();
            Changed();
            break;
        case kPLMsgReleased:
            // A point moved by hand ends the link to the preset, in the list and in the effect
            // alike. EnableControls then finds entry 0 and disables Settings.
            PDLSetCurSel(kIdPresets, 0);
            if (pEffect) pEffect->SetPreset(0);
            EnableControls();
            Changed();
            break;
        default: break;
    }
}

// The value 0 under EQDisplay marks a curve preset, while the band display writes 1 or 2.
// Frequencies and gains go into two separate arrays, so a point is recovered by equal index in
// both. An empty curve is not saved.
void LEqPointLineDisplay::SaveUserPreset() {
    if (!pEffect || pEffect->curve.count == 0) return;
    SaveEffectPresetInfo("EQDisplay", 0);
    std::vector<float> xs, ys;
    for (uint64_t i = 0; i < pEffect->curve.count; ++i) {
        xs.push_back(pEffect->curve[i].x);
        ys.push_back(pEffect->curve[i].y);
    }
    SaveEffectPresetInfo("PointsX", xs.data(), static_cast<int>(xs.size()));
    SaveEffectPresetInfo("PointsY", ys.data(), static_cast<int>(ys.size()));
}

void LEqPointLineDisplay::LoadUserPreset(const char* name) {
    if (!name || !name[0] || !pEffect) return;
    // The lookups below take no preset name, so it has to be in szPresetName before they run.
    std::snprintf(szPresetName, sizeof szPresetName, "%s", name);
    std::vector<float> xs(1000), ys(1000);
    int nx = 0, ny = 0;
    GetEffectPresetInfo("PointsX", xs.data(), 1000, nx, 0.0f);
    GetEffectPresetInfo("PointsY", ys.data(), 1000, ny, 0.0f);
    // The buffers hold up to 1000 entries, but nx and ny say how many were read. Cutting the lists
    // to those counts keeps unused zeros from becoming points.
    std::vector<double> x(xs.begin(), xs.begin() + nx), y(ys.begin(), ys.begin() + ny);
    // A preset of fewer than two points would leave a curve the editor cannot show or edit.
    if (!leqshape::LoadCurvePreset(*pEffect, x, y)) return;
    // Reached when the effect accepted the preset. A refused one returns above, with no redraw and
    // no change notice.
    control.ConvertEqUnitsToPointline();
    control.Update();
    Changed();
}

// ---------------------------------------------------------------------------------------------
// Band slider

EQVerticalSlider::EQVerticalSlider(int gain, int frequency, float q, int fontSize)
    : nPosition(static_cast<int>((gain + 60) * -1.25 + 100.5)), nFrequency(frequency), fQ(q), nFontSize(fontSize) {}

std::string EQVerticalSlider::GainText(int gain) { return std::to_string(gain) + "dB"; }

// Below 1000 the number is shown as it is, from there on in thousands with one decimal: 999 gives
// 999Hz, 1000 gives 1.0kHz and 12340 gives 12.3kHz.
std::string EQVerticalSlider::FrequencyText(int f) {
    char text[32];
    if (f < 1000)
        std::snprintf(text, sizeof text, "%iHz", f);
    else
        std::snprintf(text, sizeof text, "%2.1fkHz", f / 1000.0);
    return text;
}

std::string EQVerticalSlider::QText(float q) {
    char text[32];
    std::snprintf(text, sizeof text, "%2.1f", q);
    return text;
}

// Position 0 is the top of the track and 100 the bottom: the constructor turns gain 20 into 0,
// gain 0 into 25 and gain -60 into 100. An unchanged position causes neither repaint nor message.
// Pass notify as false when the display sets the value itself, since a moved message would be
// taken for a user edit and drop the preset.
void EQVerticalSlider::SetPosition(int p, bool notify) {
    if (p == nPosition) return;
    nPosition = p;
    Update();
    if (notify) SendParentInterWinMessage(kMsgMoved, nId, 0);
}

// Turns a mouse height into a position, so the top offset of 1.54 must match the one in Prepaint,
// which also sets nTrackHeight. With a track of 200 pixels, a click 50 below its top gives 25.
// Heights beyond either end give 0 or 100.
int EQVerticalSlider::PositionFromY(int y) const {
    const int t = MapCharacterUnitsToPixelsY(1.54f);
    const double v = static_cast<double>(y - t) / std::max(1, nTrackHeight);
    if (v < 0) return 0;
    if (v > 1) return 100;
    return static_cast<int>(v * 100);
}

// Clicks low enough to hit the frequency or Q text open a dialog, and the rest start a drag. The
// limits come from the last Prepaint, and the test for nFreqTop above 0 skips the dialogs until
// they have been recorded.
void EQVerticalSlider::EvLButtonDown(int x, int y) {
    if (bShowBandWidth && nFreqTop > 0 && y >= nFreqTop) {
        if (y >= nQTop)
            ChangeBandWidthDialog();
        else
            ChangeFrequencyDialog();
        Update();
        return;
    }
    // The pressed slider takes the keyboard focus (and shows it; the display repaints the others).
    if (platform::ui::View* v = GetPaintView()) v->Focus();
    SetCapture();
    bDragging = true;
    SetPosition(PositionFromY(y), true);
    // Sent even if the position did not change, because the display answers by repainting its
    // sliders, which moves the focus frame to this one.
    SendParentInterWinMessage(kMsgPressed, nId, 0);
}

void EQVerticalSlider::EvMouseMove(int, int y) {
    // Movement counts only between press and release. A pointer dragged past the track holds the
    // knob at its end, thanks to the limits in PositionFromY.
    if (bDragging) SetPosition(PositionFromY(y), true);
}

void EQVerticalSlider::EvLButtonUp(int, int) {
    ReleaseCapture();
    bDragging = false;
}

// A quarter of the delta, rounded, is taken off the position, so a positive delta raises the gain.
// From position 25 a delta of 120 gives 25 - 30 = -5, which is held at 0; a delta of 1 rounds to
// no step.
void EQVerticalSlider::EvMouseWheel(int, int, int delta) {
    const int step = static_cast<int>(std::lround(delta * 0.125 * 2));
    SetPosition(std::clamp(nPosition - step, 0, 100), true);
}

namespace {

// The small modal dialogs of one band: its frequency or its Q, on an edit slider (a number
// field with arrows beside a track bar) that the layout stretches across the dialog.
class LEqChangeDialog : public LDialog {
public:
    void CmHelp() override { LOpenHelpPage(GetHandle(), "equalizer"); }
    void DestroyDialog() override {
        // The slider is released before the dialog it sits in. The pointer is still null if
        // InitSlider did not run.
        if (pSlider) pSlider->Destroy();
        LDialog::DestroyDialog();
    }

protected:
    // Binds the slider to its placeholder 101 and lays the label, the slider and the buttons out.
    void InitSlider(LEditSlider& slider) {
        pSlider = &slider;
        // Control 101 is created by GenFrequency or GenBandwidth and must exist by now. Init comes
        // before the layout, which places the slider as an embedded window.
        slider.Init(*this, 101);
        const float W = fCharWidthPixels, H = fCharHeightPixels;
        LGUILayoutTable* t = GetDialogLayout().ApplyMargins(layoutWindow, LLayoutPx(2 * W), LLayoutPx(0.94f * H),
                                                           LLayoutPx(2 * W), 0);
        t->StartRow();
        t->AddCell(new LGUILayoutControl(102, LLayoutAttr(MeasureStaticTextWidthPixels(102), LLayoutPx(1.23f * H), 0, 0)));
        t->AddHVSpaceStandard();
        // The slider cell has weight 100 and the label cell 0, so extra dialog width goes to the
        // slider.
        t->AddCell(new LGUILayoutEmbeddedWindow<LEditSlider>(slider, LLayoutAttr(LLayoutPx(10 * W), LLayoutPx(1.29f * H), 100, 0)));
        t->EndRow();
        t->AddVSpaceRowStandard();
        t->AddOkCancelHelpSpecial(true, true, true, 0, -1, -1, -1);
        int w = 0, h = 0;
        GetClientSize(w, h);
        LayoutControls(0, 0, w, h);
    }

    // Set by InitSlider to the slider the derived class holds as a member, so it is not deleted
    // here.
    LEditSlider* pSlider = nullptr;
};

// Works on its own copy of the frequency and changes it on OK alone. The caller reads the result
// after Open has returned true.
class LEqFrequencyDialog : public LEqChangeDialog {
public:
    explicit LEqFrequencyDialog(int f) : frequency(f) {}
    void InitDialog() override {
        InitSlider(slider);
        // Shows the starting value without a notice, as it is not an edit. The slider must have
        // been bound by InitSlider first.
        slider.SetValueNoNotify(frequency);
    }
    void Command(int id, int notifyCode) override {
        // Taken before the base class handles OK, while the slider is still there. The limits
        // apply here as well, so a value of 5 becomes 10.
        if (id == kCmdOk) frequency = std::clamp(slider.GetValue(), slider.minimum, slider.maximum);
        LDialog::Command(id, notifyCode);
    }
    LEditSlider slider{10, 20000};
    int frequency;
};

class LEqBandwidthDialog : public LEqChangeDialog {
public:
    explicit LEqBandwidthDialog(float value) : q(value) {}
    void InitDialog() override {
        InitSlider(slider);
        slider.SetValueDoubleNoNotify(q);
    }
    void Command(int id, int notifyCode) override {
        if (id == kCmdOk) {
            const double v = slider.GetValueDouble();
            // A result that is not a finite number leaves q as it was. The test is needed because
            // std::clamp passes a NaN through unchanged.
            if (std::isfinite(v)) q = static_cast<float>(std::clamp(v, slider.minimumDouble, slider.maximumDouble));
        }
        LDialog::Command(id, notifyCode);
    }
    LEditSliderDouble slider{0.01, 20, 3};
    float q;
};

void GenFrequency(LDialog& d, int x, int y, bool b) {
    d.AddStatic(102, "Frequency (Hz):", x + 18, y + 16, 241, 21);
    // This input is the placeholder that InitSlider binds the edit slider to, so its id must stay
    // 101, and the label's must stay 102.
    d.AddInput(101, LInputFlags{}, x + 260, y + 14, 242);
    d.AddHLine(9501, x + 18, y + 46, 484);
    if (b) {
        d.AddHelp(x + 18, y + 62);
        d.AddOk(x + 402, y + 62, 100);
        d.AddCancel(x + 288, y + 62, 100);
    }
}

void GenBandwidth(LDialog& d, int x, int y, bool b) {
    d.AddStatic(102, "Bandwidth Q:", x + 18, y + 16, 221, 21);
    d.AddInput(101, LInputFlags{}, x + 240, y + 14, 222);
    d.AddHLine(9501, x + 18, y + 46, 444);
    if (b) {
        d.AddHelp(x + 18, y + 62);
        d.AddOk(x + 362, y + 62, 100);
        d.AddCancel(x + 248, y + 62, 100);
    }
}

}  // namespace

// Opens a modal dialog on a copy of the value. The new frequency is stored before the message is
// sent, because the display reacts by reading it from the slider. If Open returns false, nothing
// changes and nothing is sent.
void EQVerticalSlider::ChangeFrequencyDialog() {
    if (!GetWindow()) return;
    LEqFrequencyDialog dlg(nFrequency);
    if (dlg.Open(GetWindow()->GetHandle(), LDialog::OpenGenData("Change Frequency", 520, 99, GenFrequency, false))) {
        nFrequency = dlg.frequency;
        SendParentInterWinMessage(kMsgFrequency, nId, 0);
    }
}

// Works like ChangeFrequencyDialog for the Q value, which the display copies into the band's
// fWidth.
void EQVerticalSlider::ChangeBandWidthDialog() {
    if (!GetWindow()) return;
    LEqBandwidthDialog dlg(fQ);
    if (dlg.Open(GetWindow()->GetHandle(), LDialog::OpenGenData("Change Bandwidth Q", 480, 99, GenBandwidth, false))) {
        fQ = dlg.q;
        SendParentInterWinMessage(kMsgQ, nId, 0);
    }
}

// Draws the texts from the bottom edge upwards and gives the height left over to the track. It
// also records nQTop, nFreqTop and nTrackHeight, which the mouse methods use, so a change to the
// layout here moves the clickable areas too.
void EQVerticalSlider::Prepaint(LPaintContext& ctx) {
    const int W = width, H = height;
    const bool dark = GetWindow() && GetWindow()->IsDarkThemeEnabled();
    const LGuiColor background = dark ? LGuiColor::FromRGB8(92, 92, 92) : LGuiColor::FromRGB8(200, 200, 200);
    LPaintSurface::FillRect(ctx, LGuiSolidBrush(background), 0, 0, W, H);
    // The context belongs to the caller, so its font is kept and put back after the texts are
    // drawn.
    const platform::draw::Font saved = ctx.font;
    platform::draw::Font font = platform::draw::SystemFont();
    font.size = std::max(6, nFontSize);
    ctx.font = font;
    const int rowH = std::max(1, MapCharacterUnitsToPixelsY(0.923f));
    const int gapH = MapCharacterUnitsToPixelsY(1.0f);
    int y = H - 6;
    // The values that open a dialog when clicked are underlined.
    auto text = [&](const std::string& s, LGuiColor light, LGuiColor darkColour, bool link = false) {
        // y moves up before the row is drawn and afterwards marks the row's top. A value drawn
        // first therefore ends up below its label.
        y -= rowH;
        static_cast<LGuiColor&>(ctx.textColor) = dark ? darkColour : light;
        ctx.textColor.alpha = 255;
        ctx.font.underline = link;
        LPaintSurface::DrawText(ctx, s.c_str(), 0, y, W, rowH, LAlignmentX::kCenter, LAlignmentY::kCenter,
                                LTextWrapping::kNone, LTextTrimming::kNone);
        ctx.font.underline = false;
    };
    const LGuiColor value = LGuiColor::FromRGB8(205, 205, 205), label = LGuiColor::FromRGB8(160, 160, 160);
    // Lets a narrow slider use the short label when the full word would not fit its width.
    auto fits = [&](const char* s) { return platform::draw::TextWidth(ctx.font, s) <= W; };
    if (bShowBandWidth) {
        text(QText(fQ), LGuiColor::FromRGB8(0, 102, 0), value, true);
        text("Q", LGuiColor::FromRGB8(0, 51, 0), label);
        // From here down a click means Q. With H 200, rowH 12 and gapH 13 the Q rows start at 170
        // and the frequency rows at 133, so a click at 160, in the gap between them, still opens
        // the frequency dialog.
        nQTop = y;
        y -= gapH;
    }
    if (bShowFrequency) {
        // The frequency is underlined only while Q is shown as well, matching EvLButtonDown, which
        // opens the dialogs under the same condition.
        text(FrequencyText(nFrequency), LGuiColor::FromRGB8(163, 0, 0), value, bShowBandWidth);
        text(fits("FREQ") ? "FREQ" : "F.", LGuiColor::FromRGB8(90, 0, 0), label);
        nFreqTop = y;
        y -= gapH;
    }
    if (bShowDepth) {
        text(GainText(Gain()), LGuiColor::FromRGB8(0, 51, 204), value);
        text(fits("DEPTH") ? "DEPTH" : "D.", LGuiColor::FromRGB8(0, 0, 102), label);
        y -= gapH;
    }
    ctx.font = saved;
    const int t = MapCharacterUnitsToPixelsY(1.54f);
    // At least 1, so a slider too low for its texts still has a track height that PositionFromY
    // can divide by.
    nTrackHeight = std::max(1, y - t - MapCharacterUnitsToPixelsY(0.77f));
    const int T = nTrackHeight, c = W / 2, m = MapCharacterUnitsToPixelsX(0.5f), d = MapCharacterUnitsToPixelsX(1.33f);
    auto line = [&](int x1, int y1, int x2, int y2, LGuiColor col) {
        LGuiPen pen;
        pen.color = col;
        LPaintSurface::SetPen(ctx, pen);
        LPaintSurface::DrawLine(ctx, x1, y1, x2, y2);
    };
    const LGuiColor markDark = LGuiColor::FromRGB8(40, 40, 40), markLight = LGuiColor::FromRGB8(150, 150, 150);
    // Marks the quarters of the track: with T at 200 they lie 50, 100 and 150 below its top. A
    // dark line with a light one under it makes the mark look engraved.
    for (int k = 1; k <= 3; ++k) {
        const int my = t + k * T / 4;
        for (int dy = 0; dy < 2; ++dy) {
            const LGuiColor col = dy ? markLight : markDark;
            line(c + 1 - m - d, my + dy, c + 1 - m, my + dy, col);
            line(c + m - 1, my + dy, c + m - 1 + d, my + dy, col);
        }
    }
    for (int my : {t, t + T - 1})
        for (int dy = 0; dy < 2; ++dy) line(c + 1 - m - d, my + dy, c + m - 1 + d, my + dy, dy ? markLight : markDark);
    line(c, t + 1, c, t + 1 + T, LGuiColor::FromRGB8(30, 30, 30));
    line(c + 1, t + 1, c + 1, t + 1 + T, dark ? LGuiColor::FromRGB8(140, 140, 140) : LGuiColor::FromRGB8(200, 200, 200));
    line(c - 1, t + 1, c - 1, t + 1 + T, LGuiColor::FromRGB8(100, 100, 100));
    const int tw = MapCharacterUnitsToPixelsX(2.67f), th = std::max(3, MapCharacterUnitsToPixelsY(0.54f));
    // Dividing by 101 keeps the knob's centre inside the track at the last position: with T at
    // 200, position 100 lands 198 below the top. The product is formed as a long before the
    // division.
    const int cy = static_cast<int>(static_cast<long>(T) * std::max(0, nPosition) / 101) + t;
    const int tx = c - tw / 2, ty = cy - th / 2;
    LPaintSurface::FillRect(ctx, LGuiSolidBrush(LGuiColor::FromRGB8(180, 180, 180)), tx, ty, tw, th);
    line(tx, ty, tx + tw - 1, ty, LGuiColor::FromRGB8(255, 255, 255));
    line(tx, ty, tx, ty + th - 1, LGuiColor::FromRGB8(255, 255, 255));
    line(tx + tw - 1, ty, tx + tw - 1, ty + th - 1, LGuiColor::FromRGB8(80, 80, 80));
    line(tx, ty + th - 1, tx + tw - 1, ty + th - 1, LGuiColor::FromRGB8(80, 80, 80));
    line(tx + 3, cy, tx + tw - 4, cy, LGuiColor::FromRGB8(80, 80, 80));
    line(tx + 3, cy + 1, tx + tw - 4, cy + 1, LGuiColor::FromRGB8(230, 230, 230));
    line(tx + 3, cy - 1, tx + tw - 4, cy - 1, LGuiColor::FromRGB8(160, 160, 160));
    // Drawn last so that the fill and the knob do not cover the frame.
    if (HasKeyboardFocus())
        LPaintSurface::DrawFocusRect(ctx, 0, 0, W, H);
}

bool EQVerticalSlider::HasKeyboardFocus() const {
    const platform::ui::View* v = GetPaintView();
    // A slider without a paint view counts as unfocused.
    return v && v->HasFocus();
}

// ---------------------------------------------------------------------------------------------
// Band display

LEqBandDisplay::~LEqBandDisplay() { ClearSliders(); }

// The display owns its sliders. Each is detached from its paint control before it is deleted, and
// emptying the list lets the destructor call this again after DestroyDialog.
void LEqBandDisplay::ClearSliders() {
    for (EQVerticalSlider* s : sliders) {
        s->DestroyPaintControl();
        delete s;
    }
    sliders.clear();
}

void LEqBandDisplay::InitDialog() {
    if (!pEffect) return;
    HandleInterWinMessage(*this, EQVerticalSlider::kMsgMoved);
    AddStatic(kIdPresetLabel, "Preset:");
    AddPullDownList(kIdPresets);
    AddShapeItems(*this, kIdPresets);
    pWindow = this;
    // The two modes give the preset handler different names, set before the names are loaded.
    // Their presets differ too: a parametric one also carries Q values.
    std::snprintf(szEffectName, sizeof szEffectName, "%s",
                  pEffect->IsShowBandWidth() ? "EqBandDispParametric" : "EqBandDispGraphic");
    LoadUserPresetNames();
    PresetPDLInsertAddDeleteItems();
    AddCoolButtonTextOnly(kIdSettings, "Settings...");
    AddCoolButtonTextOnly(kIdReset, "Reset");
    AddStatic(kIdBandsLabel, "Number of Bands:");
    LInputFlags number;
    number.bNumberOnly = true;
    AddInputUpDown(kIdBands, number);
    UDInit(kIdBands, 3, 20, 1);
    UDSetInt(kIdBands, static_cast<int>(pEffect->GetBandsCount()));
    HandleUDChange(kIdBands, kIdBands);
    // Leaving the field has its own command, so a wrong number can stay visible while it is being
    // typed and be replaced afterwards.
    HandleUDTextFocusLost(kIdBands, kCmdBandsFocusLost);
    // Paint controls for the full 20 bands are made once. Sliders attach to the first of them and
    // LayoutControls hides the rest, so changing the band count needs no new controls.
    for (int i = 0; i < 20; ++i) AddPaintControl(SliderId(i));
    const int p = pEffect->GetIndexInPreset();
    if (p < 0 || p >= PDLGetCount(kIdPresets)) {
        PDLSetCurSel(kIdPresets, 0);
        EnableControl(kIdSettings, false);
    } else {
        PDLSetCurSel(kIdPresets, p);
        EnableControl(kIdSettings, p != 0);
    }
    HandlePDLSelChange(kIdPresets, kCmdPresetSelected);
    // Must follow the creation of the paint controls, because a new slider binds to one of them by
    // id.
    UpdateSlidersFromData();
    ContentSize(nContentWidth, nContentHeight);
    AddButtonTips();
}

void LEqBandDisplay::DestroyDialog() {
    RemoveButtonTips();
    // The sliders let go of their paint controls before the base class ends the window.
    ClearSliders();
    TimerDestroy();
    InterWinMessageHandlerDestroy();
    LEmbeddedWindow::DestroyDialog();
}

// Allows for 20 sliders whatever the current count, so the content size stays the same when bands
// are added or removed.
void LEqBandDisplay::ContentSize(int& w, int& h) const {
    const float ux = fCharWidthPixels, uy = fCharHeightPixels;
    const int row = LLayoutPx(1.23f * uy), space = LLayoutPx(0.59f * uy);
    w = 20 * LLayoutPx(5 * ux);
    h = LLayoutPx(14 * uy) + space + (row + space) * 3 + LLayoutPx(1.29f * uy) + space;
}

void LEqBandDisplay::LayoutControls(int x, int y, int, int) {
    if (!pEffect) return;
    const float ux = fCharWidthPixels, uy = fCharHeightPixels;
    const int sw = LLayoutPx(5 * ux), sh = LLayoutPx(14 * uy), row = LLayoutPx(1.23f * uy),
              space = LLayoutPx(0.59f * uy), gap = LLayoutPx(1.25f * ux);
    const unsigned long count = pEffect->GetBandsCount();
    for (int i = 0; i < 20; ++i) {
        MoveControlPixels(SliderId(i), x + i * sw, y, sw, sh);
        ShowControl(SliderId(i), static_cast<unsigned long>(i) < count);
    }
    int cx = x;
    const int by = y + sh + space;
    const int labelW = MeasureStaticTextWidthPixels(kIdPresetLabel);
    MoveControlPixels(kIdPresetLabel, cx, by, labelW, row);
    cx += labelW + gap;
    MoveControlPixels(kIdPresets, cx, by, LLayoutPx(18 * ux), row);
    cx += LLayoutPx(18 * ux) + gap;
    const int buttonW = ButtonsWidth();
    MoveControlPixels(kIdSettings, cx, by, buttonW, row);
    MoveControlPixels(kIdReset, cx, by + row + space, buttonW, row);
    cx += buttonW + gap;
    MoveControlPixels(kIdBandsLabel, cx, by, LLayoutPx(18 * ux), row);
    // The up-down lays its field and arrows out only through its own frame setter (moving the
    // container alone leaves the field at no width).
    const double f = GetBackingScaleFactor();
    if (LCocoaInputUpDownImpl* u = LCocoaInputUpDownImpl::Of(GetControlHandle(kIdBands)))
        u->setFrame(platform::ui::Rect{(cx + LLayoutPx(18 * ux)) / f, by / f, LLayoutPx(8 * ux) / f, LLayoutPx(1.29f * uy) / f});
    UpdateSlidersFromData();
    // SetPosition repaints after a position change alone, so this loop is what makes new
    // frequencies, Q values and the band width setting visible.
    for (EQVerticalSlider* s : sliders) {
        s->bShowBandWidth = pEffect->IsShowBandWidth();
        s->Update();
    }
}

// Copies the effect's bands to the sliders after matching their number, up to 20. Slider index,
// band index and control id run in step, which is why sliders are added and removed at the end of
// the list. Positions are set without notice, so loading data does not look like a user's move.
void LEqBandDisplay::UpdateSlidersFromData() {
    if (!pEffect) return;
    const size_t count = pEffect->GetBandsCount();
    const int fontSize = GetHandle() ? static_cast<int>(std::lround(0.7 * fCharHeightPixels)) : 10;
    while (sliders.size() < count && sliders.size() < 20) {
        // These starting values are replaced from the band data in the loop below.
        auto* s = new EQVerticalSlider(0, 0, 5.0f, fontSize);
        s->nId = SliderId(static_cast<int>(sliders.size()));
        if (GetHandle()) s->Init(*this, s->nId);
        sliders.push_back(s);
    }
    while (sliders.size() > count) {
        sliders.back()->DestroyPaintControl();
        delete sliders.back();
        sliders.pop_back();
    }
    for (size_t i = 0; i < sliders.size(); ++i) {
        LEqBand* band = pEffect->GetBand(static_cast<unsigned long>(i));
        sliders[i]->SetPosition(leqshape::GainToPosition(band->nGain), false);
        sliders[i]->nFrequency = band->nFrequency;
        sliders[i]->fQ = band->fWidth;
        sliders[i]->bShowBandWidth = pEffect->IsShowBandWidth();
    }
}

// The reverse of UpdateSlidersFromData. It writes gain, frequency and Q together, so a slider must
// hold current values in all three before this is called.
void LEqBandDisplay::UpdateDataFromSliders() {
    if (!pEffect) return;
    for (size_t i = 0; i < pEffect->GetBandsCount() && i < sliders.size(); ++i) {
        LEqBand* band = pEffect->GetBand(static_cast<unsigned long>(i));
        band->nGain = sliders[i]->Gain();
        band->nFrequency = sliders[i]->nFrequency;
        band->fWidth = sliders[i]->fQ;
    }
}

// Takes the difference to the present count: going from 10 to 12 adds 2 bands, going to 8 deletes
// 2. The range of 3 to 20 is checked by the caller. New sliders still need LayoutControls
// afterwards to be shown.
void LEqBandDisplay::SetNumSliders(int n) {
    if (!pEffect || n == static_cast<int>(pEffect->GetBandsCount())) return;
    const int count = static_cast<int>(pEffect->GetBandsCount());
    if (n > count)
        pEffect->AddBand(static_cast<unsigned long>(n - count));
    else
        pEffect->DeleteBand(static_cast<unsigned long>(count - n));
    UpdateSlidersFromData();
}

// Moves the sliders silently and leaves frequencies and Q alone. The effect is not touched, so the
// caller follows up with UpdateDataFromSliders and Changed.
void LEqBandDisplay::CmSetFlat() {
    if (GetHandle()) PDLSetCurSel(kIdPresets, 0);
    for (EQVerticalSlider* s : sliders) s->SetPosition(leqshape::GainToPosition(0), false);
}

// Evaluates the chosen shape at each slider's own frequency and moves the slider to that gain. The
// effect keeps its old gains until UpdateDataFromSliders runs.
void LEqBandDisplay::UpdateGraph() {
    const int a = GetHandle() ? PDLGetCurSel(kIdPresets) : 0;
    if (a < 1 || a > 8) return;
    const leqshape::Params p = LEqShapeDialogs::StoredParams(a);
    for (EQVerticalSlider* s : sliders) s->SetPosition(leqshape::GainToPosition(leqshape::BandGain(a, p, s->nFrequency)), false);
}

void LEqBandDisplay::CmPresetSettings() {
    const int a = PDLGetCurSel(kIdPresets);
    if (a < 1) {
        ::PopupBoxWarning(GetHandle(), "Please select a preset first before opening the Settings window.",
                        "Quelor Voice Changer");
        return;
    }
    if (!pEffect || a > 8) return;
    // The effect learns the shape before the dialog opens. The sliders follow when the dialog's
    // first message arrives.
    pEffect->SetPreset(a);
    LEqShapeDialog* dialog = dialogs.ForShape(a);
    std::snprintf(dialog->szCaption, sizeof dialog->szCaption, "%s Options", kEqShapeNames[a]);
    dialog->Open(*this);
}

void LEqBandDisplay::Command(int id, int notifyCode) {
    switch (id) {
        case kCmdPresetSelected: PresetChosen(*this, [this] { CmPresetSettings(); }); return;
        case kIdBands:
        case kIdBandsText: {
            if (!pEffect) return;
            // Read without limits so that a number out of range can be reported instead of being
            // quietly corrected.
            const int v = UDGetIntUnclamped(kIdBands);
            if (v >= 3 && v <= 20) {
                // An unchanged count stops here, so the preset selection survives, for instance
                // when the field is set back to the current count.
                if (v == static_cast<int>(pEffect->GetBandsCount())) return;
                PDLSetCurSel(kIdPresets, 0);
                pEffect->SetPreset(0);
                // Bands and sliders change first, then the layout shows or hides the paint
                // controls, and the parent is told last.
                SetNumSliders(v);
                int w = 0, h = 0;
                GetClientSize(w, h);
                LayoutControls(0, 0, w, h);
                Changed();
            } else {
                // The band count stays as it was, and the text is selected so that typing replaces
                // it. With limits of 3 and 20, both 2 and 21 end up here.
                char text[128];
                std::snprintf(text, sizeof text, "Please enter values from %d to %d.", 3, 20);
                lastTip = text;
                BubbleTipShow(bubbleTip, kIdBandsText, text, 0, "Invalid Value Entered");
                SetTextSelectionAll(kIdBandsText);
            }
            return;
        }
        case kCmdBandsFocusLost: {
            if (!pEffect) return;
            const int v = UDGetIntUnclamped(kIdBands);
            // Puts the real band count back if the field is left with a number out of range.
            if (v < 3 || v > 20) UDSetInt(kIdBands, static_cast<int>(pEffect->GetBandsCount()));
            return;
        }
        case kIdSettings: CmPresetSettings(); return;
        case kIdReset:
            CmSetFlat();
            UpdateDataFromSliders();
            Changed();
            return;
        default: LEmbeddedWindow::Command(id, notifyCode);
    }
}

void LEqBandDisplay::EvInterWinMessage(int message, long, long) {
    switch (message) {
        case kPLMsgParamChanged:
            // Stored numbers move the sliders, the sliders fill the bands, and then the parent is
            // told. Swapping the first two would save the old gains.
            UpdateGraph();
            UpdateDataFromSliders();
            Changed();
            break;
        case EQVerticalSlider::kMsgMoved:
            if (pEffect) {
                // A slider moved by hand no longer follows a preset, so list and effect both go
                // back to 0 before the new gains are copied.
                PDLSetCurSel(kIdPresets, 0);
                pEffect->SetPreset(0);
            }
            UpdateDataFromSliders();
            Changed();
            break;
        case EQVerticalSlider::kMsgQ:
        case EQVerticalSlider::kMsgFrequency:
            // Changing a frequency or Q leaves the preset selection as it is, unlike moving a
            // slider.
            UpdateDataFromSliders();
            Changed();
            break;
        case EQVerticalSlider::kMsgPressed:
            // The slider that lost the focus must be redrawn too, or its frame would remain.
            for (EQVerticalSlider* s : sliders) s->Update();
            break;
        default: break;
    }
}

// Gains, frequencies and Q values are saved as parallel arrays in slider order, so one index
// describes one band. EQDisplay is 2 for parametric and 1 for graphic, and the Q array is written
// for parametric alone.
void LEqBandDisplay::SaveUserPreset() {
    if (!pEffect || sliders.empty()) return;
    const bool parametric = pEffect->IsShowBandWidth();
    SaveEffectPresetInfo("EQDisplay", parametric ? 2 : 1);
    std::vector<int> db, freq;
    std::vector<double> q;
    for (size_t i = 0; i < sliders.size() && i < 20; ++i) {
        db.push_back(sliders[i]->Gain());
        freq.push_back(sliders[i]->nFrequency);
        q.push_back(sliders[i]->fQ);
    }
    SaveEffectPresetInfo("DB", db.data(), static_cast<int>(db.size()));
    SaveEffectPresetInfo("Frequency", freq.data(), static_cast<int>(freq.size()));
    if (parametric) SaveEffectPresetInfo("Q", q.data(), static_cast<int>(q.size()));
}

void LEqBandDisplay::LoadUserPreset(const char* name) {
    if (!name || !name[0] || !pEffect) return;
    std::snprintf(szPresetName, sizeof szPresetName, "%s", name);
    int db[20] = {}, freq[20] = {};
    double q[20] = {};
    int ndb = 0, nf = 0, nq = 0;
    GetEffectPresetInfo("DB", db, 20, ndb, 0);
    GetEffectPresetInfo("Frequency", freq, 20, nf, 0);
    const bool parametric = pEffect->IsShowBandWidth();
    // Missing Q values default to 5.0, the same Q that a new slider starts with.
    if (parametric) GetEffectPresetInfo("Q", q, 20, nq, 5.0);
    // Cuts the arrays to the number of entries read, so that unused zeros do not count as bands.
    std::vector<double> vdb(db, db + ndb), vf(freq, freq + nf), vq(q, q + nq);
    // A preset of fewer bands than the equaliser allows would leave it without a usable band list.
    if (!leqshape::LoadBandPreset(*pEffect, vdb, vf, parametric ? &vq : nullptr)) return;
    // The preset may hold a different number of bands, so the sliders are rebuilt and the window
    // is laid out again before the parent is told.
    UpdateSlidersFromData();
    int w = 0, h = 0;
    GetClientSize(w, h);
    LayoutControls(0, 0, w, h);
    Changed();
}
