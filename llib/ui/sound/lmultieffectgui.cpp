// The effect editor panel of the chain editor: a title strip, the editor that suits the shown
// effect and its presets strip. Every change made in them becomes command 2000 for the window.
#include <llib/ui/sound/lmultieffect.h>

#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>
#include <llib/ui/layout/llayoutcells.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Takes a 16-bit grey and uses its high byte: 0xDD00 becomes 221.
LGuiColor Grey16(unsigned v) { return LGuiColor::FromRGB8(v >> 8, v >> 8, v >> 8); }

// The background of the editor's panels: the dark theme's colour, else a light grey gradient.
void PanelBackground(LWindow& window, LPaintBackground& background)
{
    // The background has to be initialised before a colour or gradient is set, and released again
    // with PaintBackgroundDestroy when the window goes.
    background.PaintBackgroundInit(window);
    if (window.IsDarkThemeEnabled())
        background.SetBackgroundSolidColor(LDarkThemeColorBackground());
    else
        background.SetBackgroundGradientHorizontal(Grey16(0xCC00), Grey16(0xFF00));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Title strip

void LMultiEffectPanelGUITitle::InitDialog()
{
    AddStatic(kIdText, LMultiEffectPanelGUI::kNoEffect);
    // The font outlives the strip's window. The panel is set up anew for each effect, and the flag
    // keeps the font from being created every time; the static control is new each time and needs
    // the font assigned again.
    if (!bFontMade) {
        FontCreateFromWindow(font, 1.4f, nullptr, 1, 0, 0, 0);
        bFontMade = true;
    }
    SetControlFont(GetControlHandle(kIdText), font);
    const LGuiSolidBrush brush(LGuiColor::FromRGB8(75, 75, 75));
    SetStaticTextColorAndBackground(kIdText, Grey16(0xDD00), brush);
}

void LMultiEffectPanelGUITitle::SetTitle(const char* text) { SetText(kIdText, text); }

void LMultiEffectPanelGUITitle::LayoutControls(int x, int y, int w, int h)
{
    const int side = LLayoutPx(1.25f * fCharWidthPixels), top = LLayoutPx(0.59f * fCharHeightPixels);
    // In a very small panel the subtraction can go below zero, so the size is held at 1 or more: a
    // width of 10 with side margins of 6 gives 1 instead of -2.
    MoveControlPixels(kIdText, x + side, y + top, std::max(1, w - 2 * side), std::max(1, h - top));
}

// ---------------------------------------------------------------------------------------------
// Editor panel

int LMultiEffectPanelGUI::EditorTypeShown(int editorType)
{
    // Lets the types pass that this panel treats specially; any other type gets the generic slider
    // editor.
    switch (editorType) {
    case LSP_EDITOR_POINT_LIST_EQ:
    case LSP_EDITOR_TEXT:
    case LSP_EDITOR_BAND_EQ:
    case LSP_EDITOR_POINT_LINE_EQ:
    case LSP_EDITOR_DRC_CURVE: return editorType;
    default: return LSP_EDITOR_GENERIC;
    }
}

// The effect's own answer wins unless it is the generic one; then the process type decides. A
// telephone effect that answers generic, for example, ends up with the text editor.
int LMultiEffectPanelGUI::EditorTypeOf(LSoundProcess& effect)
{
    const int asked = effect.GetEditorType();
    if (asked != LSP_EDITOR_GENERIC) return asked;
    // The effects that keep the base's answer still have their own kind of editor.
    switch (effect.GetSoundProcessType()) {
    case LSP_TYPE_POINT_LIST_EQ: return LSP_EDITOR_POINT_LIST_EQ;
    case LSP_TYPE_PARAMETRIC_EQ:
    case LSP_TYPE_GRAPHIC_EQ: return LSP_EDITOR_BAND_EQ;
    case LSP_TYPE_EQ_POINT_LINE: return LSP_EDITOR_POINT_LINE_EQ;
    case LSP_TYPE_DRC_POINT_LINE: return LSP_EDITOR_DRC_CURVE;
    case LSP_TYPE_AM_RADIO:
    case LSP_TYPE_TELEPHONE: return LSP_EDITOR_TEXT;
    default: return LSP_EDITOR_GENERIC;
    }
}

// Works out the type in two steps: what the effect asks for, then what the panel can show.
// InitDialog, UIUpdateToModel and the preset handling rely on this one answer, so they agree on
// which editor is up.
int LMultiEffectPanelGUI::ShownEditorType() const { return pEffect ? EditorTypeShown(EditorTypeOf(*pEffect)) : 0; }

// Builds the panel for pEffect, which must be set beforehand. The editor type decides which child
// windows are created; each child gets its effect before its Init. The layout comes last, since it
// needs the sizes and handles of the children.
void LMultiEffectPanelGUI::InitDialog()
{
    HandleInterWinMessage(*this, kMEMsgFactoryPreset);
    AddStatic(kIdNote, kNoParameters);
    SetStaticTextColor(kIdNote, Grey16(0xDD00));

    PaintBackgroundInit(*this);
    title.Init(*this);
    if (!pEffect) SetContentSize(0, 0);

    const int type = ShownEditorType();
    // Only the generic and point list types get the presets strip. The flag is kept because the
    // layout below has to add a row for exactly the strip that was created.
    bPresetsUp = type == LSP_EDITOR_GENERIC || type == LSP_EDITOR_POINT_LIST_EQ;
    if (bPresetsUp) {
        presets.pEffect = pEffect;
        presets.Init(*this);
    }
    bSliderEditorUp = type == LSP_EDITOR_GENERIC;
    if (bSliderEditorUp) {
        sliderEditor.pEffect = pEffect;
        sliderEditor.Init(*this);
    } else if (type == LSP_EDITOR_POINT_LIST_EQ) {
        SetContentSize(LLayoutPx(83 * fCharWidthPixels), LLayoutPx(20 * fCharHeightPixels));
    } else if (type == LSP_EDITOR_BAND_EQ) {
        // The cast gives null if the effect is not of the class its editor type suggests, so the
        // display may be set up without an effect.
        bandDisplay.pEffect = dynamic_cast<LSPEqBand*>(pEffect);
        bandDisplay.Init(*this);
        // The content size is read after Init, which gives the display the chance to measure
        // itself.
        SetContentSize(bandDisplay.nContentWidth, bandDisplay.nContentHeight);
    } else if (type == LSP_EDITOR_POINT_LINE_EQ) {
        curveDisplay.pEffect = dynamic_cast<LSPEqPointLine*>(pEffect);
        // Converting the effect's units into a point line is needed only when the control held
        // another effect, and it is done before Init so that the display opens with the right
        // curve. DestroyDialog clears curveDisplay.pEffect but not control.pEffect, so opening the
        // same effect again skips the conversion. The DRC editor below follows the same pattern.
        if (curveDisplay.control.pEffect != curveDisplay.pEffect) {
            curveDisplay.control.pEffect = curveDisplay.pEffect;
            curveDisplay.control.ConvertEqUnitsToPointline();
        }
        curveDisplay.Init(*this);
        SetContentSize(LLayoutPx(120 * curveDisplay.fCharWidthPixels), LLayoutPx(20 * curveDisplay.fCharHeightPixels));
    } else if (type == LSP_EDITOR_DRC_CURVE) {
        drcEditor.pEffect = dynamic_cast<LSPDRCPointLine*>(pEffect);
        if (drcEditor.control.pEffect != drcEditor.pEffect) {
            drcEditor.control.pEffect = drcEditor.pEffect;
            drcEditor.control.ConvertDRCUnitsToPointline();
        }
        drcEditor.Init(*this);
        int w = 0, h = 0;
        // This editor's size comes from the effect itself, not from character sizes as for the
        // point line curve.
        pEffect->GetEditorSize(w, h);
        SetContentSize(w, h);
    }
    if (IsDarkThemeEnabled())
        SetBackgroundSolidColor(LDarkThemeColorBackground());
    else
        SetBackgroundGradientHorizontal(Grey16(0xCC00), Grey16(0xFF00));

    char name[260] = {};
    if (pEffect)
        pEffect->GetName(name);
    else
        std::snprintf(name, sizeof name, "%s", kNoEffect);
    title.SetTitle(name);

    const float W = fCharWidthPixels, H = fCharHeightPixels;
    // The layout is one outer row holding a table with margins. That table stacks the title, the
    // note or the editor, and the presets strip. It is cleared first, so cells from an earlier
    // effect cannot remain.
    rootTable.Clear();
    rootTable.StartRow();
    LGUILayoutTable* t = rootTable.AddSubTableWithMargin(LLayoutPx(2 * W), LLayoutPx(0.94f * H), LLayoutPx(2 * W),
                                                         LLayoutPx(0.94f * H));
    t->attr.weightX = 100;
    rootTable.EndRow();
    t->StartRow();
    t->AddCell(new LGUILayoutEmbeddedWindow<LMultiEffectPanelGUITitle>(
        title, LLayoutAttr(LLayoutPx(15 * W), LLayoutPx(1.23f * H) + LLayoutPx(H), 100, 0)));
    t->EndRow();
    if (type == LSP_EDITOR_TEXT) {
        t->AddVSpaceRowStandard();
        t->AddRowControl(kIdNote, LLayoutAttr(MeasureStaticTextWidthPixels(kIdNote), LLayoutPx(1.23f * H), 100, 0));
        t->AddVSpaceRowStandard();
    }
    if (bSliderEditorUp) {
        t->StartRow();
        t->AddCell(new LGUILayoutEmbeddedWindow<LMultiEffectPanelSliderEditor>(
            sliderEditor, LLayoutAttr(LLayoutPx(15 * W), std::max(sliderEditor.layoutHeight, 1), 100, 0)));
        t->EndRow();
    }
    // The editor gets a cell only if its window was really created. The second weight of 100 lets
    // it take up spare height, while the title, slider and preset rows have 0 there and keep
    // theirs.
    if (type == LSP_EDITOR_BAND_EQ && bandDisplay.GetHandle()) {
        t->StartRow();
        t->AddCell(new LGUILayoutEmbeddedWindow<LEqBandDisplay>(
            bandDisplay, LLayoutAttr(bandDisplay.nContentWidth, bandDisplay.nContentHeight, 100, 100)));
        t->EndRow();
    }
    if (type == LSP_EDITOR_POINT_LINE_EQ && curveDisplay.GetHandle()) {
        t->StartRow();
        t->AddCell(new LGUILayoutEmbeddedWindow<LEqPointLineDisplay>(
            curveDisplay, LLayoutAttr(LLayoutPx(15 * W), LLayoutPx(20 * curveDisplay.fCharHeightPixels), 100, 100)));
        t->EndRow();
    }
    if (type == LSP_EDITOR_DRC_CURVE && drcEditor.GetHandle()) {
        t->StartRow();
        t->AddCell(new LGUILayoutEmbeddedWindow<LDRCPointLineEditor>(
            drcEditor, LLayoutAttr(LLayoutPx(15 * W), LLayoutPx(10 * H), 100, 100)));
        t->EndRow();
    }
    if (bPresetsUp) {
        t->AddVSpaceRowStandard();
        t->StartRow();
        t->AddCell(new LGUILayoutEmbeddedWindow<LMultiEffectPanelPresets>(
            presets, LLayoutAttr(LLayoutPx(15 * W), 2 * LLayoutPx(1.23f * H), 100, 0)));
        t->EndRow();
    }
    // The note exists for every effect but is visible only with the text editor, the one type that
    // gives it a row in the layout.
    ShowControl(kIdNote, type == LSP_EDITOR_TEXT);
}

// Takes the panel down so that InitDialog can run again for another effect. Handles are tested
// because only the children of the shown type were created. The effect pointers of the child
// windows are cleared as well, so those windows do not hold on to an effect that may go away.
// pEffect ends up null and must be set before the next Init.
void LMultiEffectPanelGUI::DestroyDialog()
{
    if (sliderEditor.GetHandle()) sliderEditor.Destroy();
    if (bandDisplay.GetHandle()) bandDisplay.Destroy();
    if (curveDisplay.GetHandle()) curveDisplay.Destroy();
    if (drcEditor.GetHandle()) drcEditor.Destroy();
    bandDisplay.pEffect = nullptr;
    curveDisplay.pEffect = nullptr;
    drcEditor.pEffect = nullptr;
    if (presets.GetHandle()) presets.Destroy();
    if (title.GetHandle()) title.Destroy();
    sliderEditor.pEffect = nullptr;
    presets.pEffect = nullptr;
    bSliderEditorUp = bPresetsUp = false;
    PaintBackgroundDestroy(*this);
    InterWinMessageHandlerDestroy();
    rootTable.Clear();
    pEffect = nullptr;
    LEmbeddedWindow::DestroyDialog();
}

void LMultiEffectPanelGUI::LayoutControls(int x, int y, int w, int h)
{
    Update();
    LEmbeddedWindow::LayoutControls(x, y, w, h);
}

// Brings the visible editor in line with the effect after its parameters were changed from
// elsewhere. The presets list and the title are not touched here.
void LMultiEffectPanelGUI::UIUpdateToModel()
{
    if (!pEffect) return;
    const int type = ShownEditorType();
    if (type == LSP_EDITOR_GENERIC && sliderEditor.GetHandle()) sliderEditor.UpdateToModel();
    if (type == LSP_EDITOR_BAND_EQ && bandDisplay.GetHandle()) bandDisplay.UpdateSlidersFromData();
    if (type == LSP_EDITOR_POINT_LINE_EQ && curveDisplay.GetHandle()) curveDisplay.UpdateGraph();
    if (type == LSP_EDITOR_DRC_CURVE && drcEditor.GetHandle()) drcEditor.UIUpdateToModel();
}

void LMultiEffectPanelGUI::Command(int id, int notifyCode)
{
    // A child editor reports a changed parameter. The strip first selects the preset that now
    // matches, then the command goes on to the parent. Without an effect it is dropped.
    if (id == kMECmdParameterChanged) {
        if (!pEffect) return;
        if (presets.GetHandle()) presets.UpdatePresetsFromParameterChange();
        PostParentCommand(kMECmdParameterChanged);
        return;
    }
    LEmbeddedWindow::Command(id, notifyCode);
}

// Receives messages from other windows, among them those of the presets strip. Messages 10 and 11
// are passed on only if the shown effect has a matching process type. For kMEMsgFactoryPreset, a
// is the preset's index counted from 0.
void LMultiEffectPanelGUI::EvInterWinMessage(int message, long a, long)
{
    switch (message) {
    case 10:
        if (pEffect) {
            const int type = pEffect->GetSoundProcessType();
            if (type == 10 || type == 11 || type == 12) SendParentCommand(kMECmdParameterChanged);
        }
        break;
    case 11:
        if (pEffect && pEffect->GetSoundProcessType() == 23) SendParentCommand(kMECmdParameterChanged);
        break;
    case kMEMsgFactoryPreset: EvFactoryPresetChanged(static_cast<int>(a)); break;
    case kMEMsgReset:
        // The strip has already reset the effect before it sends this, so what remains is to tell
        // the parent and refresh the editor.
        if (pEffect) {
            SendParentCommand(kMECmdParameterChanged);
            UIUpdateToModel();
        }
        break;
    default: break;
    }
}

// Applies a preset chosen in the strip. The order matters: the sliders and the parent look at the
// effect, so it must hold the new values before either is told. An index of -1 stands for no
// preset and is ignored.
void LMultiEffectPanelGUI::EvFactoryPresetChanged(int index)
{
    if (index == -1 || !pEffect) return;
    pEffect->SetPreset(index);
    if (pEffect->GetSoundProcessType() < 0x4000 && ShownEditorType() == LSP_EDITOR_GENERIC && sliderEditor.GetHandle())
        sliderEditor.UpdateToModel();
    SendParentCommand(kMECmdParameterChanged);
}

// ---------------------------------------------------------------------------------------------
// Presets strip

std::vector<std::string> LMultiEffectPanelPresets::NumberedNames(const std::vector<std::string>& names)
{
    // Makes repeated names distinct by numbering them, with one result per input in the same
    // order, so that position k still means preset k. Three times "Hall" becomes "Hall 1", "Hall
    // 2", "Hall 3": the second one renames the first, and the third no longer finds "Hall" but
    // finds "Hall 2" and takes the next free number.
    std::vector<std::string> out;
    auto has = [&out](const std::string& name) { return std::find(out.begin(), out.end(), name) != out.end(); };
    for (const std::string& name : names) {
        auto same = std::find(out.begin(), out.end(), name);
        if (same != out.end()) {
            *same = name + " 1";
            // The rename above has to come before this push_back, which may move the vector's
            // storage and make the iterator invalid.
            out.push_back(name + " 2");
        } else if (has(name + " 2")) {
            int n = 3;
            while (has(name + " " + std::to_string(n))) ++n;
            out.push_back(name + " " + std::to_string(n));
        } else {
            out.push_back(name);
        }
    }
    return out;
}

void LMultiEffectPanelPresets::InitDialog()
{
    PanelBackground(*this, *this);
    AddStatic(kIdLabel, "Presets:");
    AddPullDownList(kIdList);
    AddCoolButtonTextOnly(kIdReset, "Reset");
    // Buttons of effects kept only as unknown records: they have no command of their own, so
    // they are not offered at all.
    HandlePDLSelChange(kIdList, kCmdSelect);
    // The order counts: EnableControls sets bListShown, and the layout below reads it to decide
    // whether the list gets a cell.
    UpdatePresets();
    EnableControls();

    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const int line = LLayoutPx(1.23f * H);
    rootTable.Clear();
    rootTable.StartRow();
    if (bListShown) {
        rootTable.AddCell(new LGUILayoutControl(kIdLabel, LLayoutAttr(MeasureStaticTextWidthPixels(kIdLabel), line, 0, 0)));
        rootTable.AddHVSpaceStandard();
        rootTable.AddCell(new LGUILayoutControlPDL(kIdList, LLayoutAttr(LLayoutPx(15 * W), line, 100, 0)));
        rootTable.AddHVSpaceStandard();
    } else {
        // Without a list, an empty cell takes all the spare width and keeps the Reset button at
        // the right edge.
        rootTable.AddHVSpace(0, 0)->attr.weightX = 100;
    }
    rootTable.AddCell(new LGUILayoutControl(kIdReset, LLayoutAttr(LLayoutPx(12.5f * W), line, 0, 0)));
    rootTable.EndRow();
    preferredWidth = LLayoutPx(8 * W);
}

void LMultiEffectPanelPresets::DestroyDialog()
{
    PaintBackgroundDestroy(*this);
    rootTable.Clear();
    LEmbeddedWindow::DestroyDialog();
}

// Refills the list from the effect. Entry 0 is a prompt, so preset k sits at entry k + 1;
// CmSelectPreset and UpdatePresetsFromParameterChange count on that shift.
void LMultiEffectPanelPresets::UpdatePresets()
{
    PDLClear(kIdList);
    if (!pEffect) {
        PDLAddString(kIdList, "--- No Presets ---");
        PDLSetCurSel(kIdList, 0);
        return;
    }
    const int count = pEffect->GetNumPresets();
    if (pEffect->GetSoundProcessType() == 32767 && count < 1) {
        PDLAddString(kIdList, "No Presets Available");
        PDLSetCurSel(kIdList, 0);
        return;
    }
    PDLAddString(kIdList, "--- Select Preset ---");
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
        char name[260] = {};
        pEffect->GetPresetsName(k, name);
        names.emplace_back(name);
    }
    for (const std::string& name : NumberedNames(names)) PDLAddString(kIdList, name.c_str());
    // A preset index of 2 selects entry 3, and an index of -1 falls on the prompt.
    PDLSetCurSel(kIdList, pEffect->GetIndexInPreset() + 1);
}

// Called by the panel after each parameter change, so it leaves the list's contents alone and
// moves the selection only if it differs.
void LMultiEffectPanelPresets::UpdatePresetsFromParameterChange()
{
    if (!pEffect || pEffect->GetNumPresets() < 1) return;
    const int entry = pEffect->GetIndexInPreset() + 1;
    if (entry != PDLGetCurSel(kIdList)) PDLSetCurSel(kIdList, entry);
}

void LMultiEffectPanelPresets::CmSelectPreset()
{
    const int entry = PDLGetCurSel(kIdList);
    // The prompt at entry 0 is no preset and does nothing. Entry 3 is sent as index 2. The effect
    // is not changed here; the parent panel does that when it gets the message.
    if (entry > 0)
        if (NSViewHandle parent = GetParentHandle(hWnd)) SendInterWinMessage(parent, kMEMsgFactoryPreset, entry - 1, 0);
}

// Unlike a preset choice, the reset is applied to the effect right here, and the panel is told
// afterwards. The list goes back to the prompt.
void LMultiEffectPanelPresets::CmReset()
{
    if (!pEffect) return;
    pEffect->ResetToDefault();
    PDLSetCurSel(kIdList, 0);
    if (NSViewHandle parent = GetParentHandle(hWnd)) SendInterWinMessage(parent, kMEMsgReset, 0, 0);
}

void LMultiEffectPanelPresets::Command(int id, int notifyCode)
{
    switch (id) {
    case kIdReset: CmReset(); break;
    case kCmdSelect: CmSelectPreset(); break;
    default: LEmbeddedWindow::Command(id, notifyCode); return;
    }
    // Reached only for the strip's two own commands; others return from the switch after going to
    // the base class.
    EnableControls();
}

// Shows the list and its label only if the effect has presets; the Reset button is not affected.
// Without a window there are no controls to change, so nothing happens and bListShown keeps its
// value.
void LMultiEffectPanelPresets::EnableControls()
{
    if (!hWnd) return;
    const bool hasPresets = pEffect && pEffect->GetNumPresets() > 0;
    EnableControl(kIdList, hasPresets);
    bListShown = hasPresets;
    ShowControl(kIdList, hasPresets);
    ShowControl(kIdLabel, hasPresets);
}
