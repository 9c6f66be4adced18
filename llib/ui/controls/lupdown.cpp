// Up-down inputs: a number input with a pair of arrows beside it, kept between a minimum and a
// maximum; and the decimal-input value class that binds one to a window's decimal setting.
//
// The container carries the control id, the inner input id + 1. The arrows are a painted view
// that never takes the keyboard focus, so clicking them leaves the typing where it is.
#include <llib/ui/controls/ltextcontrols.h>

#include <llib/ui/controls/lcocoascrollbar.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/draw.h>
#include <platform/uitext.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace text = platform::ui::text;
namespace draw = platform::draw;

namespace {

// Combines a text input and an arrow view into one number control that holds two values, the text
// and stepperValue. Typing updates stepperValue, a click on an arrow moves stepperValue and
// rewrites the text, and setValue writes both. Typed text may lie outside the bounds until editing
// ends, when it is formatted again or a tip is shown. The window's UD functions find the control
// by id, while LDecimalInputControl keeps its own format, bounds and step and copies them into the
// control.
const char kUpDownKey = 0;
constexpr double kStepperWidth = 13;
constexpr double kStepperGap = 3;

}  // namespace

// The kind is checked before the unchecked cast. The object is found by the address of kUpDownKey,
// so the value of that constant does not matter.
LCocoaInputUpDownImpl* LCocoaInputUpDownImpl::Of(NSViewHandle view) {
    if (!view || view->Kind() != ViewKind::UpDown) return nullptr;
    return static_cast<LCocoaInputUpDownImpl*>(view->GetObject(&kUpDownKey).get());
}

NSViewHandle LCocoaInputUpDownImpl::Create(const Rect& frame, LWindow* window) {
    View* v = View::Create(ViewKind::UpDown, frame);
    auto self = std::make_shared<LCocoaInputUpDownImpl>();
    LCocoaInputUpDownImpl* s = self.get();
    s->view = v;
    s->pWindow = window;
    // The view now owns the object. The callbacks below capture the raw pointer s, which stays
    // valid only as long as the view keeps that object.
    v->SetObject(&kUpDownKey, self);
    s->textField = LCocoaTextInputImpl::Create(Rect{0, 0, frame.w, frame.h}, window, false);
    s->stepper = LCocoaStepperImpl::Create(Rect{0, 0, kStepperWidth, frame.h});
    LCocoaStepperImpl::Of(s->stepper)->onStep = [s](int direction) {
        if (s->isEnabled()) s->stepperAction(direction);
    };
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(s->textField);
    input->onChanged = [s] { s->handleTextFieldChanged(); };
    input->onEndEditing = [s] { s->handleEndEditing(); };
    input->onKey = [s](const platform::ui::KeyEvent& k) { return s->handleKey(k); };
    s->setFormatInteger();
    s->showText(0);
    v->AddSubview(s->textField);
    s->textField->Release();
    v->AddSubview(s->stepper);
    s->stepper->Release();
    // The layout comes last because setFrame moves both children and so needs them to exist.
    s->setFrame(frame);
    return v;
}

void LCocoaInputUpDownImpl::setFrame(const Rect& frame) {
    view->SetFrame(frame);
    // A width of 100 puts the arrows at 87 and leaves 84 for the input, with a gap of 3. The lower
    // limit of 0 keeps a very narrow frame from giving negative widths.
    const double stepperX = std::max(0.0, frame.w - kStepperWidth);
    const double inputW = std::max(0.0, stepperX - kStepperGap);
    textField->SetFrame(Rect{0, 0, inputW, frame.h});
    stepper->SetFrame(Rect{inputW + kStepperGap, 0, kStepperWidth, frame.h});
    stepper->QueueDraw();
}

// The window's functions reach the inner input as id + 1, so that number must stay free of other
// controls.
void LCocoaInputUpDownImpl::setID(int id) {
    view->SetTag(id);
    textField->SetTag(id + 1);
}

void LCocoaInputUpDownImpl::setReadOnly(bool readOnly) { text::SetEditable(*textField, !readOnly); }

void LCocoaInputUpDownImpl::setFormatDouble(int places) {
    LCocoaTextInputImpl::Of(textField)->setFormatDecimal(true);
    decimalPlaces = places;
}

void LCocoaInputUpDownImpl::setFormatInteger() {
    LCocoaTextInputImpl::Of(textField)->setFormatDecimal(false);
    decimalPlaces = 0;
}

// Changes how later values are shown and whether decimals are accepted; the text already on
// display is not rewritten here.
void LCocoaInputUpDownImpl::setDecimalPlaces(int places) {
    LCocoaTextInputImpl::Of(textField)->formatter().decimal = places != 0;
    decimalPlaces = places;
}

double LCocoaInputUpDownImpl::value() const { return LCocoaTextInputImpl::Of(textField)->doubleValue(); }

void LCocoaInputUpDownImpl::showText(double v) {
    // A half-typed number remembered by the formatter must be forgotten before the text is
    // replaced.
    LCocoaTextInputImpl::Of(textField)->formatter().clearPartialString();
    char buf[64];
    // With 0 places, -0.4 prints as "-0" and the next step turns it into "0". The move copies
    // strlen bytes from the second character on, which includes the terminator.
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimalPlaces, 0, 15), v);
    // "-0" reads as a number, but a person expects 0.
    if (std::strtod(buf, nullptr) == 0 && buf[0] == '-') std::memmove(buf, buf + 1, std::strlen(buf));
    text::SetText(*textField, buf);
}

void LCocoaInputUpDownImpl::setTextFieldValue(double v) {
    // Showing the value reports the inner input's own id, whatever command is registered on it.
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(textField);
    // Taking the callback away keeps the new text from running handleTextFieldChanged, which would
    // replace stepperValue with the number rounded for display. The callback and any registered
    // command are put back after the text is set.
    auto changed = std::move(input->onChanged);
    const int registered = LViewGetCommandId(textField, &keyCmdTextChanged);
    LViewSetCommandId(textField, -1, &keyCmdTextChanged);
    textField->ClearValue(&keyCmdTextChanged);
    showText(v);
    if (registered >= 0) LViewSetCommandId(textField, registered, &keyCmdTextChanged);
    input->onChanged = std::move(changed);
    if (pNotify) pNotify->DecimalInputValueSet();
}

void LCocoaInputUpDownImpl::setStepperValue(double v) {
    // The bounds are ordered first because std::clamp needs the lower one first, and min and max
    // are set one at a time. With min 10 and max 5 the range used is 5 to 10.
    stepperValue = std::clamp(v, std::min(min, max), std::max(min, max));
    if (pNotify) pNotify->DecimalInputValueSet();
}

void LCocoaInputUpDownImpl::setValue(double v) {
    LDecimalInputControlNotify* notify = pNotify;
    // Both calls below notify, the first while stepperValue is still old. Muting the listener
    // gives it one notification, after both values are set. Only the stepper is clamped: with max
    // 100, setValue(150) shows 150 and stores 100.
    pNotify = nullptr;
    setTextFieldValue(v);
    setStepperValue(v);
    pNotify = notify;
    if (pNotify) pNotify->DecimalInputValueSet();
}

void LCocoaInputUpDownImpl::stepperAction(int direction) {
    // Arrows do not wrap around: they stop at the bounds.
    setStepperValue(stepperValue + direction * step);
    // Focus moves to the input so that typing can go on there after an arrow click.
    if (!textField->HasFocus()) textField->Focus();
    setTextFieldValue(stepperValue);
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(textField);
    // setTextFieldValue suppressed the usual change report, so the changed mark and the command
    // are supplied by hand. Without a registered command the inner input's own id is sent.
    input->textChanged = true;
    const int command = LViewGetCommandId(textField, &keyCmdTextChanged);
    LViewSendCommand(textField, command < 0 ? textField->Tag() : command, pWindow);
}

// The text is left alone while typing. With max 100, typing 150 sets stepperValue to 100, so a
// click on the down arrow with step 1 then shows 99.
void LCocoaInputUpDownImpl::handleTextFieldChanged() { setStepperValue(value()); }

bool LCocoaInputUpDownImpl::handleKey(const platform::ui::KeyEvent& key) {
    if (!textField->HasFocus()) return false;
    // Masking leaves just the four listed modifiers, so other bits in the event do not stop the
    // keys from working.
    const unsigned mods = key.modifiers & (platform::ui::kModControl | platform::ui::kModShift | platform::ui::kModAlt |
                                           platform::ui::kModSuper);
    if (key.key == platform::ui::kKeyReturn && mods == 0 && pNotify) {
        pNotify->DecimalInputReturn();
        return true;
    }
    if ((key.key == platform::ui::kKeyUp || key.key == platform::ui::kKeyDown) && mods == 0) {
        // Counts from the number in the text, whereas the arrow view counts from stepperValue.
        setValue(value() + (key.key == platform::ui::kKeyUp ? step : -step));
        return true;
    }
    return false;
}

void LCocoaInputUpDownImpl::handleEndEditing() {
    LCocoaTextInputImpl* input = LCocoaTextInputImpl::Of(textField);
    input->formatter().clearPartialString();
    const double v = value();
    if (v < min || v > max) {
        // Comparing as float forgives tiny rounding errors. With max 100, a value of 100.0000001
        // equals 100 as a float and is pulled to the bound; 101 gets the tip and stays in the
        // input as typed.
        const float fv = static_cast<float>(v);
        const bool nearMin = std::fabs(fv - static_cast<float>(min)) <= FLT_EPSILON;
        const bool nearMax = std::fabs(fv - static_cast<float>(max)) <= FLT_EPSILON;
        if (!nearMin && !nearMax) {
            char tip[260];
            const int digits = input->formatter().decimal ? decimalPlaces : 0;
            std::snprintf(tip, sizeof tip, "Please input a number between %0.*f and %0.*f", digits, min, digits, max);
            if (pWindow) pWindow->BubbleTipShow(pWindow->bubbleTip, textField->Tag(), tip, 0, nullptr);
            return;
        }
    }
    const double c = v <= min ? min : std::min(v, max);
    setValue(c);
    // Reads the text back after formatting. With one decimal place, 1.26 is shown as 1.3, so the
    // value differs from c and the change is reported; setValue itself does not send the
    // registered command.
    if (value() != c) LViewSendCommandWithKey(textField, &keyCmdTextChanged, pWindow);
}

bool LCocoaInputUpDownImpl::isEnabled() const { return textField->IsEnabled(); }

void LCocoaInputUpDownImpl::setEnabled(bool enabled) {
    LCocoaTextInputImpl::Of(textField)->setEnabled(enabled);
    stepper->SetEnabled(enabled);
    stepper->QueueDraw();
}

// ---- The window's side

NSViewHandle LMacWindowText::AddInputUpDownAt(int id, const LInputFlags& flags, const Rect& frame) {
    LMacWindow& self = Self();
    if (!self.hWnd) return nullptr;
    View* v = LCocoaInputUpDownImpl::Create(frame, static_cast<LWindow*>(&self));
    LCocoaInputUpDownImpl* u = LCocoaInputUpDownImpl::Of(v);
    if (flags.bReadOnly) u->setReadOnly(true);
    self.hWnd->AddSubview(v);
    v->Release();
    u->setID(id);
    // Typing reports the container's id.
    LViewSetCommandId(u->textField, id, &keyCmdTextChanged);
    // Finds the control by id, so it has to come after both AddSubview and setID.
    if (LDarkThemeIsEnabledGlobal() && self.bDarkThemeAllowed) LDarkThemeUpDownInit(static_cast<LWindow&>(self), id);
    return v;
}

NSViewHandle LMacWindowText::AddInputUpDown(int id, const LInputFlags& flags) {
    const double f = Self().GetBackingScaleFactor();
    // The height is rounded to a whole pixel and then converted to view units. A character height
    // of 20 at scale 2 gives 25.8, rounded to 26, and so 13. A scale of 0 is replaced by 1 to
    // avoid dividing by it.
    const double h = static_cast<int>(Self().fCharHeightPixels * 1.29 + 0.5) / (f > 0 ? f : 1);
    return AddInputUpDownAt(id, flags, Rect{0, -300, 13, h});
}

NSViewHandle LMacWindowText::AddInputUpDown(int id, const LInputFlags& flags, int x, int y, int w) {
    const double f = Self().GetBackingScaleFactor();
    const double h = static_cast<int>(Self().fCharHeightPixels * 1.29 + 0.5) / (f > 0 ? f : 1);
    const Rect frame = Self().hWnd ? LTextBackingAligned(Rect{double(x), double(y), double(w), h}, f) : Rect{};
    return AddInputUpDownAt(id, flags, frame);
}

void LMacWindowText::UDInit(int id, int min, int max, int step) {
    if (LCocoaInputUpDownImpl* u = LCocoaInputUpDownImpl::Of(Self().GetControlHandle(id))) {
        u->setMin(min);
        u->setMax(max);
        u->setStep(step);
    }
}

void LMacWindowText::UDSetInt(int id, int value) {
    if (LCocoaInputUpDownImpl* u = LCocoaInputUpDownImpl::Of(Self().GetControlHandle(id))) u->setValue(value);
}

int LMacWindowText::UDGetInt(int id) const {
    LCocoaInputUpDownImpl* u = LCocoaInputUpDownImpl::Of(Self().GetControlHandle(id));
    if (!u) return 0;
    const double v = u->value();
    // Clamps to the bounds and then drops the fraction, so the result can differ from the text:
    // with max 100, a typed 150 returns 100.
    return static_cast<int>(v <= u->min ? u->min : std::min(v, u->max));
}

int LMacWindowText::UDGetIntUnclamped(int id) const {
    LCocoaInputUpDownImpl* u = LCocoaInputUpDownImpl::Of(Self().GetControlHandle(id));
    if (!u) return 0;
    // Limits only to the range of int, because converting a larger double to int is undefined.
    return static_cast<int>(std::clamp(u->value(), -2147483648.0, 2147483647.0));
}

void LMacWindowText::HandleUDChange(int id, int command) {
    // Registered on the inner input, where it replaces the container id that AddInputUpDownAt put
    // there.
    LViewSetCommandId(Self().GetControlHandle(id + 1), command, &keyCmdTextChanged);
}

void LMacWindowText::HandleUDTextFocusLost(int id, int command) {
    LViewSetCommandId(Self().GetControlHandle(id + 1), command, &keyCmdTextFocusLost);
}

// ---- Decimal input

void LDecimalInputControl::Apply() {
    if (!control) return;
    control->setFormatDouble(decimalPlaces);
    control->setMin(minimum);
    control->setMax(maximum);
    control->setStep(step);
}

// Must come before the setters, which ignore calls while controlId is 0. The control is null when
// the id does not name an up-down input.
void LDecimalInputControl::Init(LWindow& w, int id) {
    window = &w;
    controlId = id;
    control = LCocoaInputUpDownImpl::Of(w.GetControlHandle(id));
    Apply();
}

void LDecimalInputControl::SetDecimalFormat(LWindow&, int places) {
    if (controlId == 0) return;
    // Zero places means the default of 3 here; SetNoDecimalPlaces is the way to ask for none.
    decimalPlaces = static_cast<std::uint8_t>(places == 0 ? 3 : places);
    if (control) control->setDecimalPlaces(decimalPlaces);
}

void LDecimalInputControl::SetNoDecimalPlaces(LWindow&) {
    if (controlId == 0) return;
    decimalPlaces = 0;
    if (control) control->setDecimalPlaces(0);
}

double LDecimalInputControl::GetValue(const LWindow&) const {
    if (controlId == 0 || !control) return minimum;
    // Taking the larger bound as upper limit keeps std::clamp valid when maximum is below minimum;
    // the result is then minimum.
    return std::clamp(control->value(), minimum, std::max(minimum, maximum));
}

void LDecimalInputControl::SetValue(LWindow& w, double value) {
    if (controlId == 0 || !control) return;
    control->setValue(value);
    Apply();
    // Setting the text suppresses the registered command, so the change is sent explicitly here.
    if (changeCommand >= 0) w.SendCommand(changeCommand);
}

void LDecimalInputControl::SetMinValue(double value) {
    if (controlId == 0) return;
    minimum = value;
    if (control) control->setMin(value);
}

void LDecimalInputControl::SetMaxValue(double value) {
    if (controlId == 0) return;
    maximum = value;
    if (control) control->setMax(value);
}

void LDecimalInputControl::SetStep(double value) {
    if (controlId == 0) return;
    step = value;
    if (control) control->setStep(value);
}

void LDecimalInputControl::HandleChange(LWindow& w, int command) {
    if (controlId == 0) return;
    // Stored twice on purpose: SetValue sends changeCommand itself, while typing uses the command
    // registered on the inner input.
    changeCommand = command;
    LViewSetCommandId(w.GetControlHandle(controlId + 1), command, &keyCmdTextChanged);
}
