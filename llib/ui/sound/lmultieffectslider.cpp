// The generic slider editor: one labelled control per parameter, written into the effect at once.
#include <llib/ui/sound/lmultieffect.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/layout/llayoutcells.h>

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// The parameter's description, fetched anew; a parameter the effect does not fill keeps a type
// that gets no control.
void Describe(LSoundProcess& effect, int index, LSoundProcessParameter& out)
{
    out.type = INT_MAX;
    effect.GetParameterByIndex(index, &out);
}

template <class T>
bool Differs(T a, T b) { return a != b; }
// NaN compares unequal even to itself, so a NaN on either side counts as a change and is written
// through.
template <>
bool Differs<double>(double a, double b) { return a != b || std::isnan(a) || std::isnan(b); }
template <>
bool Differs<float>(float a, float b) { return a != b || std::isnan(a) || std::isnan(b); }
template <>
bool Differs<LdB<signed char>>(LdB<signed char> a, LdB<signed char> b) { return a.GetValue() != b.GetValue(); }

// SetupSliders and UpdateToModel both sort parameters with this test, so that the nth integer
// parameter keeps matching the nth slider. A type added here also needs its case in IntegerRange
// and in Command unless it is stored as an int.
bool IsIntegerType(int type)
{
    return type == LSPP_INT32 || type == LSPP_INT16 || type == LSPP_UINT8 || type == LSPP_TIME || type == LSPP_UINT16;
}

// The integer range and value of an integer parameter.
void IntegerRange(const LSoundProcessParameter& p, int& lo, int& hi, int& value)
{
    // The cast is there only to call Value; the parameter is read and not changed.
    auto* self = const_cast<LSoundProcessParameter*>(&p);
    switch (p.type) {
    case LSPP_INT16: lo = p.Min<short>(); hi = p.Max<short>(); value = self->Value<short>(); break;
    case LSPP_UINT8: lo = p.Min<unsigned char>(); hi = p.Max<unsigned char>(); value = self->Value<unsigned char>(); break;
    case LSPP_UINT16: lo = p.Min<unsigned short>(); hi = p.Max<unsigned short>(); value = self->Value<unsigned short>(); break;
    // LSPP_INT32 and LSPP_TIME end up here, both stored as int.
    default: lo = p.Min<int>(); hi = p.Max<int>(); value = self->Value<int>(); break;
    }
}

// Any type other than LSPP_DOUBLE is read as float, so the caller must have checked the type
// first. A float survives the trip to double and back unchanged, so widening alone never looks
// like an edit to UpdateEffectParameter.
void DecimalRange(const LSoundProcessParameter& p, double& lo, double& hi, double& value)
{
    auto* self = const_cast<LSoundProcessParameter*>(&p);
    if (p.type == LSPP_DOUBLE) {
        lo = p.Min<double>();
        hi = p.Max<double>();
        value = self->Value<double>();
    } else {
        lo = p.Min<float>();
        hi = p.Max<float>();
        value = self->Value<float>();
    }
}

}  // namespace

// Deletes only the sliders still held. After DestroyDialog the vectors are empty, because
// ClearSliders has already handed the sliders over for deletion.
LMultiEffectPanelSliderEditor::~LMultiEffectPanelSliderEditor()
{
    for (auto* s : sliders) delete s;
    for (auto* s : doubleSliders) delete s;
}

// pEffect must be set before the panel is initialised. Without an effect the panel shows just its
// background. The layout comes second because it reads the control lists that SetupSliders fills.
void LMultiEffectPanelSliderEditor::InitDialog()
{
    PaintBackgroundInit(*this);
    if (IsDarkThemeEnabled())
        SetBackgroundSolidColor(LDarkThemeColorBackground());
    else
        SetBackgroundGradientHorizontal(LGuiColor::FromRGB8(0xCC, 0xCC, 0xCC), LGuiColor::FromRGB8(0xFF, 0xFF, 0xFF));
    if (!pEffect) return;
    SetupSliders();
    SetupResponsiveLayout();
}

void LMultiEffectPanelSliderEditor::DestroyDialog()
{
    ClearSliders();
    PaintBackgroundDestroy(*this);
    rootTable.Clear();
    // The effect is forgotten on closing, so pEffect has to be set again before each new opening.
    pEffect = nullptr;
    LEmbeddedWindow::DestroyDialog();
}

void LMultiEffectPanelSliderEditor::LayoutControls(int x, int y, int w, int h)
{
    LEmbeddedWindow::LayoutControls(x, y, w, h);
    Update();
}

void LMultiEffectPanelSliderEditor::ClearSliders()
{
    // A slider may be reporting a change right now: it goes with the window, not at once.
    for (auto* s : sliders) DeleteChildWindowSafe(s);
    for (auto* s : doubleSliders) DeleteChildWindowSafe(s);
    // The sliders now belong to the delayed deletion; emptying the vectors keeps the destructor
    // from deleting them again.
    sliders.clear();
    doubleSliders.clear();
    dbEdits.clear();
    checkBoxes.clear();
    labelsOnly.clear();
}

// Builds a label and at most one control for each parameter and files the control under its kind.
// Label and control ids are both derived from the parameter's index, and Command uses the same ids
// to find the way back from a control to its parameter.
void LMultiEffectPanelSliderEditor::SetupSliders()
{
    if (!pEffect) return;
    ClearSliders();
    if (pEffect->GetNumParameters() < 1) return;
    for (int i = 0; i < pEffect->GetNumParameters(); ++i) {
        LSoundProcessParameter p;
        Describe(*pEffect, i, p);
        char label[600];
        // A parameter named Gain with the unit dB reads "Gain (dB):", without a unit "Gain:". Text
        // beyond the buffer is cut off.
        if (p.unit[0])
            std::snprintf(label, sizeof label, "%s (%s):", p.name, p.unit);
        else
            std::snprintf(label, sizeof label, "%s:", p.name);
        AddStatic(LabelId(i), label);
        const int id = ControlId(i);
        if (IsIntegerType(p.type)) {
            int lo = 0, hi = 0, value = 0;
            IntegerRange(p, lo, hi, value);
            auto* slider = new LMultiEffectEditSlider(lo, hi, i);
            sliders.push_back(slider);
            slider->Init(*this, id);
            slider->SetSpokenName(p.name, lo, hi);
            // Set without notice, so that showing the current value is not taken for an edit and
            // written back.
            slider->SetValueNoNotify(value);
        } else if (p.type == LSPP_DOUBLE || p.type == LSPP_FLOAT) {
            double lo = 0, hi = 0, value = 0;
            DecimalRange(p, lo, hi, value);
            auto* slider = new LMultiEffectEditSliderDouble(lo, hi, i);
            doubleSliders.push_back(slider);
            slider->Init(*this, id);
            slider->SetSpokenName(p.name, lo, hi);
            slider->SetValueDoubleNoNotify(value);
        } else if (p.type == LSPP_DB) {
            dbEdits.push_back({id, i});
            AddDBEdit(id);
            DBEditInit(id);
            SetDBEditRange(id, p.Min<LdB<signed char>>(), p.Max<LdB<signed char>>());
            SetDBEdit(id, p.Value<LdB<signed char>>());
        } else if (p.type == LSPP_BOOL) {
            checkBoxes.push_back({id, i});
            AddCheckBox(id, "");
            SetCheck(id, p.Value<bool>());
        } else {
            // A type without an editor here still shows its name, and SetupResponsiveLayout gives
            // it a row with a label alone.
            labelsOnly.push_back(i);
        }
    }
}

void LMultiEffectPanelSliderEditor::SetupResponsiveLayout()
{
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const int sliderH = LLayoutPx(1.29f * H), lineH = LLayoutPx(1.23f * H), space = LLayoutPx(0.59f * H);
    rootTable.Clear();
    layoutHeight = 0;
    // Adds a control row and a spacer row and keeps layoutHeight equal to the sum of both. Two
    // sliders 13 high with a space of 6 give 2 * (13 + 6) = 38.
    auto row = [&](int index, LGUILayoutCell* control, int height) {
        rootTable.StartRow();
        rootTable.AddCell(new LGUILayoutControl(LabelId(index), LLayoutAttr(MeasureStaticTextWidthPixels(LabelId(index)), height, 0, 0)));
        rootTable.AddHVSpaceStandard();
        rootTable.AddCell(control);
        rootTable.EndRow();
        rootTable.StartRow();
        rootTable.AddHVSpace(0, space);
        rootTable.EndRow();
        layoutHeight += height + space;
    };
    // Grouped by kind, in parameter order within each kind.
    for (auto* s : sliders)
        row(s->index, new LGUILayoutEmbeddedWindow<LEditSlider>(*s, LLayoutAttr(LLayoutPx(30 * W), sliderH, 100, 0)), sliderH);
    for (auto* s : doubleSliders)
        row(s->index, new LGUILayoutEmbeddedWindow<LEditSlider>(*s, LLayoutAttr(LLayoutPx(30 * W), sliderH, 100, 0)), sliderH);
    for (const Record& r : dbEdits) row(r.index, new LGUILayoutControl(r.id, LLayoutAttr(LLayoutPx(30 * W), lineH, 100, 0)), lineH);
    for (const Record& r : checkBoxes)
        row(r.index, new LGUILayoutControl(r.id, LLayoutAttr(LLayoutPx(30 * W), lineH, 100, 0)), lineH);
    // These rows get no spacer, so only the line height is added to layoutHeight.
    for (int index : labelsOnly) {
        rootTable.StartRow();
        rootTable.AddCell(new LGUILayoutControl(LabelId(index), LLayoutAttr(MeasureStaticTextWidthPixels(LabelId(index)), lineH, 0, 0)));
        rootTable.EndRow();
        layoutHeight += lineH;
    }
}

// Writes a value only if it differs from what the effect holds now, then tells the parent. This
// ends the echo when a control is merely set to the effect's own value. T must be the parameter's
// stored type, because both the comparison and the pointer passed to the effect treat the value as
// a T. A parameter the effect does not describe has no value pointer and is skipped.
template <class T>
void LMultiEffectPanelSliderEditor::UpdateEffectParameter(int index, T value)
{
    if (!pEffect) return;
    LSoundProcessParameter p;
    Describe(*pEffect, index, p);
    if (!p.value || !Differs<T>(value, p.Value<T>())) return;
    pEffect->SetParameterByIndex(index, &value);
    SendParentCommand(kMECmdParameterChanged);
}

// The template's body is in this source file, so other sources can link only against the types
// listed here; a new parameter type needs its own line.
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<unsigned char>(int, unsigned char);
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<short>(int, short);
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<unsigned short>(int, unsigned short);
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<int>(int, int);
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<double>(int, double);
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<float>(int, float);
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<LdB<signed char>>(int, LdB<signed char>);
template void LMultiEffectPanelSliderEditor::UpdateEffectParameter<bool>(int, bool);

// Finds the control by its id and writes its value with the type the parameter has now. The type
// is fetched again for sliders because the command carries only the id.
void LMultiEffectPanelSliderEditor::Command(int id, int notifyCode)
{
    if (!pEffect) return;
    for (auto* s : sliders) {
        if (ControlId(s->index) != id) continue;
        LSoundProcessParameter p;
        Describe(*pEffect, s->index, p);
        // Clamping comes before the narrowing casts below. For an LSPP_UINT8 parameter with range
        // 0 to 100, an entry of 300 becomes 100; cast directly it would wrap to 44.
        const int value = std::clamp(s->GetValue(), s->minimum, s->maximum);
        switch (p.type) {
        case LSPP_INT16: UpdateEffectParameter<short>(s->index, static_cast<short>(value)); break;
        case LSPP_UINT8: UpdateEffectParameter<unsigned char>(s->index, static_cast<unsigned char>(value)); break;
        case LSPP_UINT16: UpdateEffectParameter<unsigned short>(s->index, static_cast<unsigned short>(value)); break;
        default: UpdateEffectParameter<int>(s->index, value); break;
        }
        return;
    }
    for (auto* s : doubleSliders) {
        if (ControlId(s->index) != id) continue;
        LSoundProcessParameter p;
        Describe(*pEffect, s->index, p);
        const double value = std::clamp(s->GetValueDouble(), s->minimumDouble, s->maximumDouble);
        if (p.type == LSPP_DOUBLE)
            UpdateEffectParameter<double>(s->index, value);
        else
            UpdateEffectParameter<float>(s->index, static_cast<float>(value));
        return;
    }
    for (const Record& r : dbEdits)
        if (r.id == id) {
            UpdateEffectParameter<LdB<signed char>>(r.index, GetDBEdit(id));
            return;
        }
    for (const Record& r : checkBoxes)
        if (r.id == id) {
            UpdateEffectParameter<bool>(r.index, GetCheck(id));
            return;
        }
    LEmbeddedWindow::Command(id, notifyCode);
}

// Matches controls to parameters by order, not by id, with one counter per kind. Parameters of
// type int, double, int use sliders[0], doubleSliders[0] and sliders[1]. This holds only while the
// effect keeps the number and types of parameters it had in SetupSliders; the size checks stop a
// counter from running past its vector.
void LMultiEffectPanelSliderEditor::UpdateToModel()
{
    if (!pEffect) return;
    size_t si = 0, di = 0, bi = 0, ci = 0;
    for (int i = 0; i < pEffect->GetNumParameters(); ++i) {
        LSoundProcessParameter p;
        Describe(*pEffect, i, p);
        if (IsIntegerType(p.type) && si < sliders.size()) {
            int lo = 0, hi = 0, value = 0;
            IntegerRange(p, lo, hi, value);
            LMultiEffectEditSlider* s = sliders[si++];
            s->SetValueNoNotify(value);
            // When this reaches Command, the value read back normally equals the effect's and
            // nothing is written. A value outside the range is the exception: 120 in a range of 0
            // to 100 is clamped, and 100 is written to the effect.
            SendCommand(ControlId(s->index));
        } else if ((p.type == LSPP_DOUBLE || p.type == LSPP_FLOAT) && di < doubleSliders.size()) {
            double lo = 0, hi = 0, value = 0;
            DecimalRange(p, lo, hi, value);
            LMultiEffectEditSliderDouble* s = doubleSliders[di++];
            s->SetValueDoubleNoNotify(value);
            SendCommand(ControlId(s->index));
        } else if (p.type == LSPP_DB && bi < dbEdits.size()) {
            SetDBEdit(dbEdits[bi++].id, p.Value<LdB<signed char>>());
        } else if (p.type == LSPP_BOOL && ci < checkBoxes.size()) {
            SetCheck(checkBoxes[ci++].id, p.Value<bool>());
        }
    }
}
