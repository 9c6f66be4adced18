// The stand-alone scroll bar and the stepper arrows.
#include <llib/ui/controls/lcocoascrollbar.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <platform/draw.h>

#include <algorithm>
#include <cmath>

using platform::draw::Color;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace ui = platform::ui;
namespace draw = platform::draw;

namespace {

// Two self-painted controls live here: a scroll bar that holds a value and a knob proportion, both
// from 0 to 1, and a stepper with an up half and a down half. Each Create builds a paint view,
// hangs the control object on it under its own key and routes the view's events to that object,
// which Of later finds by the same key. In the scroll bar, wheel, key and mouse input all end in
// userSetValue, which sends a command only when the clamped value really changed; setDoubleValue
// alone changes it silently. The stepper stores no value and just calls onStep with 1 or -1.
const char kScrollBarKey = 0;
// Both keys hold 0; it is their distinct addresses that tell the two kinds of control apart in
// SetObject and GetObject.
const char kStepperKey = 0;
constexpr double kWheelStep = 0.05;  // a twentieth of the bar per notch or arrow key

// The two looks of the painted bars: light, and the dark theme's.
struct BarColours {
    Color track, knob, edge, ink, lit, pressed;
};
const BarColours kLight{{0.93, 0.93, 0.93, 1}, {0.70, 0.70, 0.70, 1}, {0.6, 0.6, 0.6, 1},
                        {0.2, 0.2, 0.2, 1},    {0.85, 0.85, 0.85, 1}, {0.75, 0.75, 0.75, 1}};
const BarColours kDark{{0.19, 0.19, 0.19, 1}, {0.45, 0.45, 0.45, 1}, {0.35, 0.35, 0.35, 1},
                       {0.9, 0.9, 0.9, 1},    {0.30, 0.30, 0.30, 1}, {0.40, 0.40, 0.40, 1}};
const BarColours& ColoursOf(View* v) { return LViewIsDarkThemeEnabled(v) ? kDark : kLight; }

// An arrow of rows of pixels, pointing up or down, centred in the rectangle.
void PaintArrow(draw::Context& c, double x, double y, double w, double h, bool up, const Color& color) {
    // At least two rows are drawn even in a tiny rectangle. For 20 by 20 this gives min(9, 16) = 9
    // rows, whose half widths grow from 1 to 9.
    const int rows = std::max(2, static_cast<int>(std::min(w / 2 - 1, h - 4)));
    const double top = y + (h - rows) / 2;
    for (int i = 0; i < rows; ++i) {
        // A down arrow takes the same rows in reverse, so the widest comes first.
        const int r = up ? i : rows - 1 - i;
        const double half = (r + 1) * (w / 2 - 1) / rows;
        c.FillRect(x + w / 2 - half, top + i, 2 * half, 1, color);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scroll bar

NSViewHandle LCocoaScrollBarImpl::Create(const Rect& frame, LWindow* window) {
    View* v = View::Create(ViewKind::Paint, frame);
    auto s = std::make_shared<LCocoaScrollBarImpl>();
    s->view = v;
    s->pWindow = window;
    v->SetObject(&kScrollBarKey, s);
    // The handlers capture a plain pointer. The local shared pointer ends with this function, so
    // the reference held by the view is what keeps the object alive for them.
    LCocoaScrollBarImpl* self = s.get();
    v->onPaint = [self](View&, draw::Context& c, const Rect&) { self->paint(c); };
    v->onMouseButton = [self](View&, const ui::MouseEvent& e) { self->mouseButton(e); };
    v->onMouseMove = [self](View&, double x, double y, bool dragging) {
        if (dragging) self->mouseMoved(x, y);
    };
    v->onKeyDown = [self](View&, const ui::KeyEvent& e) { return self->key(e); };
    v->onScroll = [self](View& sv, double, double, double dx, double dy, bool) {
        // userSetValue does not look at the enabled state, so each input path has to test it
        // first.
        if (!sv.IsEnabled()) return;
        // A horizontal bar prefers sideways scrolling but falls back to dy, so a plain vertical
        // wheel moves it too. A delta of 2 changes the value by 0.1.
        const double notches = self->isVertical() ? dy : (dx != 0 ? dx : dy);
        if (notches != 0) self->userSetValue(self->dValue + notches * kWheelStep);
    };
    LSetControlClass(v, LControlClass::Other);
    return v;
}

LCocoaScrollBarImpl* LCocoaScrollBarImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaScrollBarImpl*>(view->GetObject(&kScrollBarKey).get()) : nullptr;
}

void LCocoaScrollBarImpl::setID(int id) {
    view->SetTag(id);
    // Until an id has been set, scrollBarChanged sends nothing.
    bTarget = true;
}

bool LCocoaScrollBarImpl::isVertical() const {
    const Rect f = view->Frame();
    // A square view counts as horizontal.
    return f.h > f.w;
}

void LCocoaScrollBarImpl::setDoubleValue(double value) {
    // The finite test comes first because clamp would let a NaN through. Infinity also becomes 0,
    // not 1.
    dValue = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0);
    view->QueueDraw();
}

void LCocoaScrollBarImpl::setKnobProportion(double proportion) {
    dProportion = std::clamp(std::isfinite(proportion) ? proportion : 0.0, 0.0, 1.0);
    view->QueueDraw();
}

double LCocoaScrollBarImpl::travel() const {
    const Rect f = view->Frame(), k = KnobRect();
    return isVertical() ? f.h - k.h : f.w - k.w;
}

Rect LCocoaScrollBarImpl::KnobRect() const {
    const Rect f = view->Frame();
    const bool vertical = f.h > f.w;
    const double length = vertical ? f.h : f.w, across = vertical ? f.w : f.h;
    // The outer min wins over kMinKnob, so on a very short bar the knob fills the length and never
    // sticks out. With length 200 and a knob of 50, a value of 0.5 puts the knob at 75.
    const double knob = std::min(length, std::max(kMinKnob, dProportion * length));
    const double at = dValue * (length - knob);
    return vertical ? Rect{1, at, across - 2, knob} : Rect{at, 1, knob, across - 2};
}

void LCocoaScrollBarImpl::paint(draw::Context& c) {
    const Rect f = view->Frame();
    if (f.w <= 0 || f.h <= 0) return;
    const BarColours& col = ColoursOf(view);
    c.FillRect(0, 0, f.w, f.h, col.track);
    c.StrokeRect(0.5, 0.5, f.w - 1, f.h - 1, 1, col.edge);
    if (!view->IsEnabled() || dProportion >= 1) return;  // nothing to move
    const Rect k = KnobRect();
    c.FillRect(k.x + 1, k.y + 1, k.w - 2, k.h - 2, bDragging ? col.pressed : col.knob);
}

void LCocoaScrollBarImpl::mouseButton(const ui::MouseEvent& e) {
    if (e.button != 1 || !view->IsEnabled()) return;
    if (!e.down) {
        // The release counts as a last move, and has to come before the flag is cleared because
        // mouseMoved ignores calls outside a drag.
        if (bDragging) mouseMoved(e.x, e.y);
        bDragging = false;
        view->QueueDraw();
        return;
    }
    LViewLoseEditControlFocus(view);
    const Rect k = KnobRect();
    const bool vertical = isVertical();
    const double at = vertical ? e.y : e.x, start = vertical ? k.y : k.x, len = vertical ? k.h : k.w;
    if (at >= start && at < start + len) {
        // The knob moves with the pointer from where it was taken.
        bDragging = true;
        // Measured from the knob's leading edge. With a travel of 150 and a grab 10 into the knob,
        // a pointer at 85 gives (85 - 10) / 150 = 0.5.
        grabOffset = at - start;
        view->QueueDraw();
        return;
    }
    // Beside the knob: a page towards the pointer.
    const double page = std::max(kWheelStep, dProportion / std::max(1e-9, 1 - dProportion));
    userSetValue(dValue + (at < start ? -page : page));
}

void LCocoaScrollBarImpl::mouseMoved(double x, double y) {
    if (!bDragging) return;
    const double t = travel();
    // A knob as long as the bar leaves no travel to divide by.
    if (t <= 0) return;
    userSetValue(((isVertical() ? y : x) - grabOffset) / t);
}

bool LCocoaScrollBarImpl::key(const ui::KeyEvent& e) {
    if (!view->IsEnabled()) return false;
    double sign = 0;
    if (e.key == ui::kKeyDown || e.key == ui::kKeyRight) sign = 1;
    if (e.key == ui::kKeyUp || e.key == ui::kKeyLeft) sign = -1;
    if (sign == 0) return false;
    userSetValue(dValue + sign * kWheelStep);
    return true;
}

void LCocoaScrollBarImpl::userSetValue(double value) {
    const double before = dValue;
    setDoubleValue(value);
    // The comparison uses the clamped result, so pressing Down at value 1 sends no command.
    if (dValue != before) scrollBarChanged();
}

void LCocoaScrollBarImpl::scrollBarChanged() {
    if (bTarget && pWindow) LViewSendCommandWithKey(view, &keyCmdScrollBarChanged, pWindow);
}

// ---------------------------------------------------------------------------------------------
// Stepper

NSViewHandle LCocoaStepperImpl::Create(const Rect& frame) {
    View* v = View::Create(ViewKind::Paint, frame);
    auto s = std::make_shared<LCocoaStepperImpl>();
    s->view = v;
    v->SetObject(&kStepperKey, s);
    LCocoaStepperImpl* self = s.get();
    v->onPaint = [self](View&, draw::Context& c, const Rect&) { self->paint(c); };
    v->onMouseButton = [self](View& sv, const ui::MouseEvent& e) {
        if (e.button != 1) return;
        if (!e.down) {
            // The release is handled before the enabled test, so a stepper disabled during a press
            // still drops its pressed look.
            self->pressedPart = 0;
            sv.QueueDraw();
            return;
        }
        if (!sv.IsEnabled()) return;
        self->pressedPart = self->partAt(e.y);
        sv.QueueDraw();
        // The step fires once, on the press; the release only repaints.
        if (self->onStep) self->onStep(self->pressedPart);
    };
    v->onMouseMove = [self](View& sv, double, double y, bool) {
        const int part = self->partAt(y);
        // Repaints only when the pointer crosses into the other half.
        if (part == self->hoverPart) return;
        self->hoverPart = part;
        sv.QueueDraw();
    };
    v->onMouseCrossing = [self](View& sv, bool entered) {
        if (entered) return;
        // 0 matches neither half in paint, so no arrow stays lit.
        self->hoverPart = 0;
        sv.QueueDraw();
    };
    LSetControlClass(v, LControlClass::Other);
    return v;
}

LCocoaStepperImpl* LCocoaStepperImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaStepperImpl*>(view->GetObject(&kStepperKey).get()) : nullptr;
}

// The middle itself belongs to the lower half: at height 20, y = 9.9 gives 1 and y = 10 gives -1.
int LCocoaStepperImpl::partAt(double y) const { return y < view->Frame().h / 2 ? 1 : -1; }

void LCocoaStepperImpl::paint(draw::Context& c) {
    const Rect f = view->Frame();
    if (f.w <= 0 || f.h <= 0) return;
    const bool dark = LViewIsDarkThemeEnabled(view);
    const BarColours& col = dark ? kDark : kLight;
    const bool on = view->IsEnabled();
    c.FillRect(0, 0, f.w, f.h, col.track);
    // The dark look has its own feedback: the arrow under the pointer is lit, the pressed one more.
    for (int part : {1, -1}) {
        const double y = part > 0 ? 0 : f.h / 2;
        if (dark && on && part == pressedPart)
            c.FillRect(1, y + 1, f.w - 2, f.h / 2 - 1, col.pressed);
        else if (dark && on && part == hoverPart)
            c.FillRect(1, y + 1, f.w - 2, f.h / 2 - 1, col.lit);
    }
    c.StrokeRect(0.5, 0.5, f.w - 1, f.h - 1, 1, col.edge);
    // Rounded down to keep the dividing line on a whole coordinate: height 21 puts it at 10, not
    // 10.5.
    c.FillRect(1, std::floor(f.h / 2), f.w - 2, 1, col.edge);
    const Color ink = on ? col.ink : Color{0.65, 0.65, 0.65, 1};
    PaintArrow(c, 0, 0, f.w, f.h / 2, true, ink);
    PaintArrow(c, 0, f.h / 2, f.w, f.h / 2, false, ink);
}
