// Track bars, their value tip, and the volume slider.
#include <llib/ui/controls/lcocoatrackbar.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/theme/ldarktheme.h>

#include <algorithm>
#include <cmath>

using platform::draw::Color;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace ui = platform::ui;

namespace {

// A track bar turns pointer, key and wheel input into a value between dMin and dMax and sends its
// window separate commands for the start of a press, a change and the release. User input goes
// through userSetValue, which reports only real changes, while setValue and setRange stay silent.
// The volume slider is a plain view that places such a track bar between two images;
// initializeControl builds these parts, and until then its level calls have nothing to act on.
// LVolumeSlider sits on top and converts between decibels and the slider's level, using the range
// given to SetRange.
const char kTrackBarKey = 0;
const char kVolumeSliderKey = 0;
constexpr double kBar = 4;     // thickness of the bar
constexpr double kTickGap = 6;  // from the bar's edge to the tick marks
constexpr double kTickLength = 4;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Track bar

NSViewHandle LCocoaTrackBarImpl::Create(const Rect& frame, LWindow* window) {
    View* v = View::Create(ViewKind::Paint, frame);
    auto t = std::make_shared<LCocoaTrackBarImpl>();
    t->view = v;
    t->pWindow = window;
    v->SetObject(&kTrackBarKey, t);
    LCocoaTrackBarImpl* self = t.get();
    v->onPaint = [self](View&, platform::draw::Context& c, const Rect&) { self->paint(c); };
    v->onMouseButton = [self](View&, const ui::MouseEvent& e) { self->mouseButton(e); };
    v->onMouseMove = [self](View&, double x, double y, bool dragging) {
        // Moves without a held button are dropped here; mouseMoved additionally requires that the
        // press was taken up by mouseButton.
        if (dragging) self->mouseMoved(x, y);
    };
    v->onKeyDown = [self](View&, const ui::KeyEvent& e) { return self->key(e); };
    v->onScroll = [self](View&, double, double, double dx, double dy, bool) { self->wheel(dx, dy); };
    LSetControlClass(v, LControlClass::Other);
    return v;
}

LCocoaTrackBarImpl* LCocoaTrackBarImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaTrackBarImpl*>(view->GetObject(&kTrackBarKey).get()) : nullptr;
}

bool LCocoaTrackBarImpl::isVertical() const {
    Rect f = view->Frame();
    return f.h > f.w;
}

void LCocoaTrackBarImpl::setRange(double min, double max) {
    dMin = min;
    dMax = max;
    // The range may run backwards, so the bounds are sorted before clamping: setRange(100, 0)
    // still keeps the value within 0 to 100. A value pulled in by a new range sends no command.
    dValue = std::clamp(dValue, std::min(min, max), std::max(min, max));
    view->QueueDraw();
}

void LCocoaTrackBarImpl::setValue(double value) {
    dValue = std::clamp(value, std::min(dMin, dMax), std::max(dMin, dMax));
    view->QueueDraw();
}

// A twentieth of the range, but at least 1: a range of 0 to 100 steps by 5, and 0 to 1 steps by 1.
double LCocoaTrackBarImpl::WheelStep() const { return std::max(1.0, std::round(std::fabs(dMax - dMin) / 20)); }

double LCocoaTrackBarImpl::ValueAt(double x, double y) const {
    Rect f = view->Frame();
    const bool vertical = f.h > f.w;
    // The knob's centre can only run from half a knob after one end to half a knob before the
    // other, so the usable length is one knob shorter than the view.
    const double travel = (vertical ? f.h : f.w) - kKnob;
    if (travel <= 0) return dMin;
    // With a travel of 100 and a range of 0 to 100, a pointer 25 beyond kKnob / 2 on a horizontal
    // bar gives 0.25 and so the value 25. Nothing is rounded, so values can be fractional.
    double frac = ((vertical ? y : x) - kKnob / 2) / travel;
    if (vertical) frac = 1 - frac;  // the minimum sits at the bottom
    return dMin + std::clamp(frac, 0.0, 1.0) * (dMax - dMin);
}

// The dark look draws its bar without tick marks.
int LCocoaTrackBarImpl::ShownTickMarks() const { return LViewIsDarkThemeEnabled(view) ? 0 : tickMarks; }

// The inverse of ValueAt: it places the knob so that its centre lies where ValueAt would return
// dValue. The two must use the same travel and the same flip for vertical bars, or the knob would
// drift from the pointer.
Rect LCocoaTrackBarImpl::KnobRect() const {
    Rect f = view->Frame();
    const bool vertical = f.h > f.w;
    const double span = dMax - dMin;
    // Equal bounds would divide by zero, so the knob then rests at the minimum's end. A backwards
    // range works as well: from 100 to 0, the value 25 gives -75 / -100 = 0.75.
    double frac = span != 0 ? (dValue - dMin) / span : 0;
    if (vertical) frac = 1 - frac;
    const double travel = std::max(0.0, (vertical ? f.h : f.w) - kKnob);
    // With tick marks the bar keeps to the top (left) so that the marks fit below (right of) it.
    const double across = vertical ? f.w : f.h;
    // Taking the smaller of the two keeps the knob centred when the view is too narrow for the
    // shifted position.
    const double c = ShownTickMarks() > 0 ? std::min(across / 2, kKnob / 2 + 1) : across / 2;
    if (vertical) return Rect{c - kKnob / 2, frac * travel, kKnob, kKnob};
    return Rect{frac * travel, c - kKnob / 2, kKnob, kKnob};
}

void LCocoaTrackBarImpl::paint(platform::draw::Context& c) {
    Rect f = view->Frame();
    const bool vertical = f.h > f.w;
    const bool dark = LViewIsDarkThemeEnabled(view);
    const bool enabled = view->IsEnabled();
    Rect knob = KnobRect();
    cell.knobBounds = knob;
    const double kc = vertical ? knob.x + kKnob / 2 : knob.y + kKnob / 2;
    const Color track = dark ? Color{0.35, 0.35, 0.35, 1} : Color{0.75, 0.75, 0.75, 1};
    const Color fill = enabled ? Color{0.20, 0.47, 0.86, 1} : Color{0.6, 0.6, 0.6, 1};
    // The bar is inset by half a knob at both ends, so the knob's centre always lies on it, also
    // at the extremes.
    Rect bar = vertical ? Rect{kc - kBar / 2, kKnob / 2, kBar, f.h - kKnob} : Rect{kKnob / 2, kc - kBar / 2, f.w - kKnob, kBar};
    c.FillRect(bar.x, bar.y, bar.w, bar.h, track);
    // The filled part lies on the side of dMin: below the knob when vertical, left of it when
    // horizontal.
    if (vertical)
        c.FillRect(bar.x, knob.y + kKnob / 2, bar.w, bar.y + bar.h - knob.y - kKnob / 2, fill);
    else
        c.FillRect(bar.x, bar.y, knob.x + kKnob / 2 - bar.x, bar.h, fill);
    // Tick marks: thin grey lines a little off the bar, spread evenly over the knob's travel.
    const Color tickColor{64 / 255.0, 64 / 255.0, 64 / 255.0, 1};
    const int ticks = ShownTickMarks();
    // A single tick mark draws nothing, since the spacing divides by ticks - 1. Five marks over a
    // travel of 100 stand 25 apart.
    for (int i = 0; i < ticks && ticks > 1; ++i) {
        const double along = kKnob / 2 + i * ((vertical ? f.h : f.w) - kKnob) / (ticks - 1);
        if (vertical)
            c.FillRect(bar.x + bar.w + kTickGap, std::round(along), kTickLength, 1, tickColor);
        else
            c.FillRect(std::round(along), bar.y + bar.h + kTickGap, 1, kTickLength, tickColor);
    }
    const Color face = dark ? Color{0.85, 0.85, 0.85, 1} : Color{1, 1, 1, 1};
    c.FillRect(knob.x + 2, knob.y + 2, knob.w - 4, knob.h - 4, enabled ? face : Color{0.9, 0.9, 0.9, 1});
    c.StrokeRect(knob.x + 2, knob.y + 2, knob.w - 4, knob.h - 4, 1, Color{0.45, 0.45, 0.45, 1});
}

void LCocoaTrackBarImpl::mouseButton(const ui::MouseEvent& e) {
    if (e.button != 1 || !view->IsEnabled()) return;
    if (e.down) {
        LViewLoseEditControlFocus(view);
        view->Focus();
        View* keep = view;
        // The start command runs the window's code, which may take this view out of its window.
        // The extra reference keeps the view, and the control object it holds, alive until that
        // has been checked.
        keep->Retain();
        // Sent before the knob moves, so the receiver can still read the value from before the
        // press.
        LViewSendCommandWithKey(view, &keyCmdTrackBarStart, pWindow);
        // The view has left its window: after this Release the object may be gone, so the function
        // returns without touching a member.
        if (!keep->GetWindow()) {
            keep->Release();
            return;
        }
        keep->Release();
        // From here on mouseMoved and updateToolTip take effect; both do nothing while this is
        // false.
        cell.bTracking = true;
        // A press on the knob drags it from where it was taken; elsewhere the knob jumps there.
        Rect k = KnobRect();
        const bool onKnob = e.x >= k.x && e.x < k.x + k.w && e.y >= k.y && e.y < k.y + k.h;
        // Measured from the knob's centre, because ValueAt maps a point to the value whose knob is
        // centred there. A press 3 to the right of the centre stores 3, so moving back to the same
        // point leaves the value as it was. Off the knob it is 0, which centres the knob under the
        // pointer.
        grabOffset = onKnob ? (isVertical() ? e.y - (k.y + kKnob / 2) : e.x - (k.x + kKnob / 2)) : 0;
        if (!onKnob) userSetValue(ValueAt(e.x, e.y));
        // A press on the knob changes no value and so never passes through trackBarChanged; this
        // call shows the tip in that case too.
        updateToolTip();
        return;
    }
    if (!cell.bTracking) return;
    // The knob ends where the pointer let go, whatever moves the toolkit merged on the way.
    mouseMoved(e.x, e.y);
    // Cleared only after the last move, which mouseMoved would otherwise ignore. The end command
    // below therefore follows the final change command.
    cell.bTracking = false;
    if (cell.sliderValueTooltip) cell.sliderValueTooltip->Hide();
    LViewSendCommandWithKey(view, &keyCmdTrackBarEnd, pWindow);
}

void LCocoaTrackBarImpl::mouseMoved(double x, double y) {
    if (!cell.bTracking) return;
    userSetValue(isVertical() ? ValueAt(x, y - grabOffset) : ValueAt(x - grabOffset, y));
}

bool LCocoaTrackBarImpl::key(const ui::KeyEvent& e) {
    if (!view->IsEnabled()) return false;
    double sign = 0;
    if (e.key == ui::kKeyRight || e.key == ui::kKeyUp) sign = 1;
    if (e.key == ui::kKeyLeft || e.key == ui::kKeyDown) sign = -1;
    if (sign == 0) return false;
    // The last factor makes Right and Up head for dMax even when the range runs backwards: from
    // 100 to 0 with a step of 5, Right takes 50 to 45, and the knob still moves right.
    userSetValue(dValue + sign * WheelStep() * (dMax >= dMin ? 1 : -1));
    return true;
}

void LCocoaTrackBarImpl::wheel(double dx, double dy) {
    if (!view->IsEnabled()) return;
    // Up and right raise the value.
    const double notches = dx - dy;
    if (notches == 0) return;
    userSetValue(dValue + notches * WheelStep() * (dMax >= dMin ? 1 : -1));
}

void LCocoaTrackBarImpl::userSetValue(double value) {
    const double before = dValue;
    setValue(value);
    // Compared after clamping, so pushing against an end of the range sends nothing.
    if (dValue == before) return;
    trackBarChanged();
}

void LCocoaTrackBarImpl::trackBarChanged() {
    if (!pWindow) return;
    // The tip is updated before the command, so nothing here touches the object once the window's
    // code has run.
    if (showToolTip) updateToolTip();
    LViewSendCommandWithKey(view, &keyCmdTrackBarChanged, pWindow);
}

void LCocoaTrackBarImpl::updateToolTip() {
    // The tip belongs to a press: changes by key or wheel outside one do not show it.
    if (!showToolTip || !cell.bTracking) return;
    // Created at the first need and then kept and reused by later presses.
    if (!cell.sliderValueTooltip) cell.sliderValueTooltip = std::make_shared<ui::TipWindow>(true);
    ui::TipWindow& tip = *cell.sliderValueTooltip;
    // Hidden while its parent, text and place change, and shown again only at the end.
    tip.Hide();
    ui::Window* w = view->GetWindow();
    tip.SetParent(w);
    if (!w) return;
    char text[32];
    // The fraction is cut off, not rounded: 49.8 shows as 49, the same as TBGetPosition returns
    // for a horizontal bar.
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(dValue));
    tip.SetText(text);
    Rect k = KnobRect();
    cell.knobBounds = k;
    Rect content = w->ContentFrame();
    Rect f = view->FrameInWindow();
    // The middle of the knob's lower edge.
    tip.MoveToScreenPoint(content.x + f.x + k.x + k.w / 2, content.y + f.y + k.y + k.h);
    tip.Show();
}

// ---------------------------------------------------------------------------------------------
// The window's track bar interface

namespace {

LCocoaTrackBarImpl* TrackBarOf(const LMacWindow& w, int id) { return LCocoaTrackBarImpl::Of(w.GetControlHandle(id)); }

}  // namespace

NSViewHandle LMacWindowControls::AddHTrackBar(int id) { return AddHTrackBar(id, LTrackBarFlags{}); }

NSViewHandle LMacWindowControls::AddHTrackBar(int id, LTrackBarFlags flags) {
    NSViewHandle v = LCocoaTrackBarImpl::Create(Rect{0, -300, 500, 20}, static_cast<LWindow*>(&Self()));
    LCocoaTrackBarImpl::Of(v)->showToolTip = flags.showToolTip != 0;
    AddControlView(v, id);
    // The theme code receives only the window and the id, so the view has to be registered under
    // that id first.
    if (Self().IsDarkThemeEnabled()) LDarkThemeTrackBarInit(static_cast<LWindow&>(Self()), id);
    return v;
}

void LMacWindowControls::TBSetRange(int id, int min, int max) {
    if (LCocoaTrackBarImpl* t = TrackBarOf(Self(), id)) t->setRange(min, max);
}

void LMacWindowControls::TBSetPosition(int id, int pos) {
    LCocoaTrackBarImpl* t = TrackBarOf(Self(), id);
    if (!t) return;
    // For a vertical bar, callers count from the top while the control has its minimum at the
    // bottom, so the position is mirrored: in a range of 0 to 100, position 30 is stored as 70.
    // setValue then clamps the result.
    t->setValue(t->isVertical() ? std::trunc(t->dMax + t->dMin - pos) : pos);
}

int LMacWindowControls::TBGetPosition(int id) const {
    LCocoaTrackBarImpl* t = TrackBarOf(Self(), id);
    if (!t) return 0;
    const int v = static_cast<int>(std::trunc(t->value()));
    // Undoes the mirroring of TBSetPosition, so a stored 70 comes back as 30. The value is cut to
    // an integer before it is mirrored: 70.6 also gives 30.
    return t->isVertical() ? static_cast<int>(std::trunc(t->dMax + t->dMin - v)) : v;
}

void LMacWindowControls::HandleHTBChange(int id, int cmd) {
    // Only stores the id on the view under this key; trackBarChanged later sends with the same
    // key. The start and end handlers work alike with their own keys.
    if (LCocoaTrackBarImpl* t = TrackBarOf(Self(), id)) LViewSetCommandId(t->view, cmd, &keyCmdTrackBarChanged);
}

void LMacWindowControls::HandleHTBStart(int id, int cmd) {
    if (LCocoaTrackBarImpl* t = TrackBarOf(Self(), id)) LViewSetCommandId(t->view, cmd, &keyCmdTrackBarStart);
}

void LMacWindowControls::HandleHTBEnd(int id, int cmd) {
    if (LCocoaTrackBarImpl* t = TrackBarOf(Self(), id)) LViewSetCommandId(t->view, cmd, &keyCmdTrackBarEnd);
}

// ---------------------------------------------------------------------------------------------
// Volume slider

NSViewHandle LCocoaVolumeSliderImpl::Create(const Rect& frame) {
    View* v = View::Create(ViewKind::Plain, frame);
    auto s = std::make_shared<LCocoaVolumeSliderImpl>();
    s->view = v;
    v->SetObject(&kVolumeSliderKey, s);
    LSetControlClass(v, LControlClass::VolumeSlider);
    LCocoaVolumeSliderImpl* self = s.get();
    // May run before initializeControl; layout returns at once while there is no slider.
    v->onFrameChanged = [self](View&) { self->layout(); };
    v->onMouseButton = [](View& view, const ui::MouseEvent& e) {
        if (e.down) LViewLoseEditControlFocus(&view);
    };
    return v;
}

LCocoaVolumeSliderImpl* LCocoaVolumeSliderImpl::Of(NSViewHandle view) {
    return view ? static_cast<LCocoaVolumeSliderImpl*>(view->GetObject(&kVolumeSliderKey).get()) : nullptr;
}

void LCocoaVolumeSliderImpl::initializeControl(LWindow* window, int iconVolMin, int iconVolMax) {
    // Only the first call builds the parts; a later one leaves the window and the images
    // unchanged.
    if (slider) return;
    pWindow = window;
    slider = LCocoaTrackBarImpl::Create(Rect{0, -300, 500, kIcon}, window);
    LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(slider);
    // Changes of the inner bar go out under the outer control's own id. The tag is read once,
    // here, so it must be set before this call.
    LViewSetCommandId(slider, static_cast<int>(view->Tag()), &keyCmdTrackBarChanged);
    t->setNumberOfTickMarks(0);
    t->setRange(0, 100);
    t->showToolTip = true;
    viewVolMin = ui::CreateHosted(ui::HostedKind::Image, Rect{0, 0, kIcon, kIcon});
    viewVolMax = ui::CreateHosted(ui::HostedKind::Image, Rect{0, 0, kIcon, kIcon});
    ui::ImageSetFile(viewVolMin, LImageResourcePath(iconVolMin));
    ui::ImageSetFile(viewVolMax, LImageResourcePath(iconVolMax));
    view->AddSubview(viewVolMin);
    view->AddSubview(slider);
    view->AddSubview(viewVolMax);
    layout();
}

void LCocoaVolumeSliderImpl::layout() {
    if (!slider) return;
    const double w = view->Frame().w;
    // What remains after two icons and one gap, never below 0. The gap lies between the left icon
    // and the slider; the right icon follows the slider directly.
    const double sw = std::trunc(std::max(0.0, w - 2 * kIcon - kGap));
    if (viewVolMin->Frame() != Rect{0, 0, kIcon, kIcon}) viewVolMin->SetFrame(Rect{0, 0, kIcon, kIcon});
    const Rect s{kIcon + kGap, 0, sw, kIcon}, hi{sw + kIcon + kGap, 0, kIcon, kIcon};
    // Frames are set only when they differ, which spares the child views needless frame changes.
    if (slider->Frame() != s) slider->SetFrame(s);
    if (viewVolMax->Frame() != hi) viewVolMax->SetFrame(hi);
}

void LCocoaVolumeSliderImpl::setLevel(int level) {
    if (LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(slider)) t->setValue(level);
}

int LCocoaVolumeSliderImpl::level() const {
    LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(slider);
    return t ? static_cast<int>(t->value()) : 0;
}

void LCocoaVolumeSliderImpl::setMinLevel(int level) {
    // Keeps the other bound and silently clamps the level. The bounds may cross for a moment: with
    // 0 to 100 and level 50, a new minimum of 200 makes the level 100.
    if (LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(slider)) t->setRange(level, t->dMax);
}

void LCocoaVolumeSliderImpl::setMaxLevel(int level) {
    if (LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(slider)) t->setRange(t->dMin, level);
}

int LCocoaVolumeSliderImpl::minLevel() const {
    LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(slider);
    return t ? static_cast<int>(t->dMin) : 0;
}

int LCocoaVolumeSliderImpl::maxLevel() const {
    LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(slider);
    return t ? static_cast<int>(t->dMax) : 0;
}

void LCocoaVolumeSliderImpl::setEnabled(bool enabled) {
    for (View* v : {slider, viewVolMin, viewVolMax})
        if (v) {
            v->SetEnabled(enabled);
            v->QueueDraw();
        }
}

NSViewHandle LMacWindowControls::AddVolumeSlider(int id) {
    // The view is empty at first; LVolumeSlider::Init fills it through initializeControl.
    NSViewHandle v = LCocoaVolumeSliderImpl::Create(Rect{0, -300, 500, 30});
    return AddControlView(v, id);
}

// ---------------------------------------------------------------------------------------------
// LVolumeSlider

void LVolumeSlider::Init(LWindow& window, int id, bool alternative) {
    pWindow = &window;
    NSViewHandle v = window.GetControlHandle(id);
    LCocoaVolumeSliderImpl* s = LCocoaVolumeSliderImpl::Of(v);
    if (!s) return;
    // Stored only when the id really names a volume slider, since SetDB and GetDB look the control
    // up through it.
    pView = v;
    s->initializeControl(&window, alternative ? 329 : 326, alternative ? 330 : 327);
}

void LVolumeSlider::SetRange(signed char min, signed char max) {
    minDB = min;
    maxDB = max;
    spanDB = max - min;
}

int LVolumeSlider::LevelFromDB(int decibels) const {
    // An empty or reversed range gives level 0 and avoids both the division by zero and a clamp
    // with swapped bounds.
    if (spanDB <= 0) return 0;
    const int d = std::clamp(decibels, static_cast<int>(minDB), static_cast<int>(maxDB));
    // Multiplying first keeps the precision of the integer division: for -60 to 0, -15 gives 45 *
    // 100 / 60 = 75.
    return (d - minDB) * 100 / spanDB;
}

// The division drops the fraction here as well, so a round trip may not be exact: for -60 to 0,
// -20 becomes level 66, and 66 gives -60 + 39 = -21.
int LVolumeSlider::DBFromLevel(int level) const { return minDB + level * spanDB / 100; }

void LVolumeSlider::SetDB(int decibels) {
    if (LCocoaVolumeSliderImpl* s = LCocoaVolumeSliderImpl::Of(pView)) s->setLevel(LevelFromDB(decibels));
}

int LVolumeSlider::GetDB() const {
    LCocoaVolumeSliderImpl* s = LCocoaVolumeSliderImpl::Of(pView);
    // Without a control the level counts as 0, so the result is minDB.
    return DBFromLevel(s ? s->level() : 0);
}
