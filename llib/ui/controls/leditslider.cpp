// Edit sliders for whole and decimal numbers.
#include <llib/ui/controls/leditslider.h>

#include <llib/ui/controls/lcocoatrackbar.h>
#include <llib/ui/layout/llayout.h>
#include <platform/uiaccess.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

LEditSlider::LEditSlider(int min, int max) : LEmbeddedWindow(false, false), minimum(min), maximum(max) {}

LEditSlider::~LEditSlider() = default;

// Takes the place of the control that has this id in the owner: its rectangle is read before it is
// removed, and this window moves there once it exists. The same id is later sent to the owner as
// the change command.
void LEditSlider::Init(LWindow& owner, int id) {
    notifyCommand = id;
    if (!owner.IsDarkThemeEnabled()) bDarkThemeAllowed = false;
    int x = 0, y = 0, w = 0, h = 0;
    NSViewHandle placeholder = owner.GetControlHandle(id);
    if (placeholder) {
        owner.GetControlPixels(id, x, y, w, h);
        placeholder->RemoveFromSuperview();
    }
    LEmbeddedWindow::Init(owner);
    if (placeholder && w > 0) MovePixels(x, y, w, h);
}

// Shared by the whole-number and the decimal slider. The changes of both controls are tied to
// command ids that come back through Command.
void LEditSlider::AddFieldAndBar(double step) {
    PaintBackgroundInit(*this);
    AddInputUpDown(kIdField, LInputFlags{});
    UDInit(kIdField, minimum, maximum, static_cast<int>(step));
    HandleUDChange(kIdField, kCmdUpDown);
    HandleUDTextFocusLost(kIdField, kCmdFocusLost);
    AddHTrackBar(kIdTrackBar);
    // The bar counts percent of the range whatever the limits are, so each transfer between bar
    // and field converts.
    TBSetRange(kIdTrackBar, 0, 100);
    HandleHTBChange(kIdTrackBar, kCmdTrackBar);
}

void LEditSlider::SetSpokenName(const std::string& name, double lo, double hi) {
    NSViewHandle track = GetControlHandle(kIdTrackBar);
    if (!track) return;
    // The bar runs 0..100 over the range; the view, not this window, is kept, so an answer after
    // the window went reads nothing of it.
    platform::ui::SetAccessibleControl(
        track, platform::ui::AccessibleRole::Slider, name,
        [track, lo, hi] {
            // With lo -10 and hi 10, a bar at 50 is spoken as 0.
            const LCocoaTrackBarImpl* bar = LCocoaTrackBarImpl::Of(track);
            return bar ? lo + bar->value() / 100.0 * (hi - lo) : lo;
        },
        lo, hi);
}

// A step is 1/32 of the range but at least 1: 0 to 320 steps by 10, while 0 to 10 would otherwise
// get 0 from the integer division.
void LEditSlider::InitDialog() { AddFieldAndBar(std::max(1, (maximum - minimum) / 32)); }

void LEditSlider::LayoutControls(int, int, int w, int h) {
    const int field = LLayoutPx(12 * fCharWidthPixels);
    MoveControlPixels(kIdField, 5, 0, field, LLayoutPx(1.29f * fCharHeightPixels));
    // The bar starts 5 pixels after the field and ends 5 pixels before the right edge: field + 10
    // + (w - field - 15) is w - 5.
    MoveControlPixels(kIdTrackBar, field + 10, 0, w - field - 15, h);
}

// Sets field and bar together without sending the owner a command.
void LEditSlider::SetValueNoNotify(int value) {
    Quietly([&] {
        UDSetInt(kIdField, value);
        const double span = maximum - minimum;
        // Rounds to the nearest percent: 5 in 0 to 30 is 16.67 and becomes 17. An empty range puts
        // the bar at 0 instead of dividing by zero.
        TBSetPosition(kIdTrackBar, span > 0 ? static_cast<int>((value - minimum) / span * 100 + 0.5) : 0);
    });
}

int LEditSlider::GetValue() const { return UDGetInt(kIdField); }

// Judges the typed text itself, not the number the field makes of it. Empty text, a lone minus and
// any character that is no digit fail; a leading minus passes only if the range goes below zero.
bool LEditSlider::IsValueValid() const {
    char text[64] = {};
    GetText(kIdFieldText, text, sizeof text);
    if (!text[0]) return false;
    const char* p = text;
    if (*p == '-' && minimum < 0) ++p;
    if (!*p) return false;
    for (; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    const long v = std::strtol(text, nullptr, 10);
    return v >= minimum && v <= maximum;
}

// The three commands of the controls are handled here only while updating is false; otherwise they
// go on to the base class like any other id.
void LEditSlider::Command(int id, int notifyCode) {
    if (!updating) {
        switch (id) {
            case kCmdTrackBar: UpdateFromTrackbar(); return;
            case kCmdUpDown: UpdateFromUpDownEdit(); return;
            case kCmdFocusLost: EvEditFocusLost(); return;
            default: break;
        }
    }
    LEmbeddedWindow::Command(id, notifyCode);
}

void LEditSlider::NotifyOwner() {
    // An id of 0 means that no command is sent.
    if (pParent && notifyCommand) pParent->SendCommand(notifyCommand);
}

// Wrong text brings up the tip and is selected for retyping, yet the bar still follows the field's
// number and the owner is still told. An owner can call IsValueValid to tell the cases apart.
void LEditSlider::UpdateFromUpDownEdit() {
    if (IsValueValid()) {
        BubbleTipHide();
    } else {
        char tip[96];
        std::snprintf(tip, sizeof tip, "Please enter values from %d to %d.", minimum, maximum);
        BubbleTipShow(bubbleTip, kIdFieldText, tip, 0, "Invalid Value Entered");
        SetTextSelectionAll(kIdFieldText);
    }
    const int value = UDGetInt(kIdField);
    const double span = maximum - minimum;
    Quietly([&] { TBSetPosition(kIdTrackBar, span > 0 ? static_cast<int>((value - minimum) / span * 100 + 0.5) : 0); });
    NotifyOwner();
}

void LEditSlider::UpdateFromTrackbar() {
    const int position = TBGetPosition(kIdTrackBar);
    // The product is formed in double and cut to a whole number at the end: position 17 in 0 to 30
    // is 5.1 and gives 5. In ranges wider than 100 the bar cannot reach every value; 0 to 1000
    // moves by tens.
    Quietly([&] { UDSetInt(kIdField, static_cast<int>(static_cast<double>(maximum - minimum) * position / 100 + minimum)); });
    NotifyOwner();
}

void LEditSlider::EvEditFocusLost() {
    // Writes the field's own number back, so the text shows the value that GetValue returns.
    Quietly([&] { UDSetInt(kIdField, UDGetInt(kIdField)); });
}

void LEditSlider::CmHelp() {
    if (pParent) pParent->SendCommand(kCmdHelp);
}

void LEditSlider::DestroyDialog() {
    BubbleTipHide();
    // Counterpart of PaintBackgroundInit in AddFieldAndBar.
    PaintBackgroundDestroy(*this);
}

// ---- Decimal numbers

LEditSliderDouble::LEditSliderDouble(double min, double max, unsigned char places)
    : LEditSlider(0, 100), minimumDouble(min), maximumDouble(max), decimals(places) {}

void LEditSliderDouble::InitDialog() {
    AddFieldAndBar(1);
    decimal.SetMinValue(minimumDouble);
    decimal.SetMaxValue(maximumDouble);
    decimal.SetStep((maximumDouble - minimumDouble) / 32);
    decimal.Init(*this, kIdField);
    decimal.SetDecimalFormat(*this, decimals);
}

void LEditSliderDouble::SetValueDoubleNoNotify(double value) {
    Quietly([&] {
        decimal.SetValue(*this, value);
        const double span = maximumDouble - minimumDouble;
        TBSetPosition(kIdTrackBar, span > 0 ? static_cast<int>((value - minimumDouble) / span * 100) : 0);
    });
}

double LEditSliderDouble::GetValueDouble() const { return decimal.GetValue(*this); }

void LEditSliderDouble::UpdateFromUpDownEdit() {
    char text[64] = {};
    GetText(kIdFieldText, text, sizeof text);
    char* end = nullptr;
    std::strtod(text, &end);
    // The whole text has to be used up by strtod: "1.5x" stops at the x and shows the tip. Empty
    // text needs its own test, because end then points at the terminator just as after a full
    // number. The range is not checked here.
    if (!text[0] || (end && *end))
        BubbleTipShow(bubbleTip, kIdFieldText, "You can only type a number here.", 0, "Unacceptable Character");
    else
        BubbleTipHide();
    const double span = maximumDouble - minimumDouble;
    const double value = decimal.GetValue(*this);
    Quietly([&] { TBSetPosition(kIdTrackBar, span > 0 ? static_cast<int>((value - minimumDouble) / span * 100) : 0); });
    NotifyOwner();
}

void LEditSliderDouble::UpdateFromTrackbar() {
    const int position = TBGetPosition(kIdTrackBar);
    // In a range of -1 to 1, position 75 gives 2 * 75 / 100 - 1, which is 0.5.
    Quietly([&] { decimal.SetValue(*this, (maximumDouble - minimumDouble) * position / 100 + minimumDouble); });
    NotifyOwner();
}

void LEditSliderDouble::EvEditFocusLost() {
    // Reading and setting through decimal replaces what was typed with the value it was read as.
    Quietly([&] { decimal.SetValue(*this, decimal.GetValue(*this)); });
}
