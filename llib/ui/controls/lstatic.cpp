// Labels of a window: created by id at a rectangle, aligned and cut with an ellipsis as their flags
// say, with a text colour and a background of their own.
#include <llib/ui/window/lmacwindowtext.h>

#include <llib/core/lcharset.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/controls/ltextcontrols.h>
#include <platform/uitext.h>

#include <cmath>

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;
namespace text = platform::ui::text;

namespace {

// Each 8-bit channel is divided by 255, so 48 becomes about 0.188. The colour's own alpha is
// dropped and the result is always opaque.
platform::draw::Color DeviceColor(LGuiColor c) { return platform::draw::Color{c.Red8() / 255.0, c.Green8() / 255.0, c.Blue8() / 255.0, 1}; }

// An alignment outside 0 to 2, or an ellipsis mode other than 1 and 2, leaves the view's setting
// as it was created.
void ApplyStaticFlags(View& v, const LStaticFlags& flags) {
    switch (flags.nAlignment) {
        case 0: v.SetTextAlignment(View::TextAlign::Left); break;
        case 1: v.SetTextAlignment(View::TextAlign::Center); break;
        case 2: v.SetTextAlignment(View::TextAlign::Right); break;
        default: break;
    }
    if (flags.nEllipsisMode == 1 || flags.nEllipsisMode == 2) text::SetEllipsis(v, static_cast<int>(flags.nEllipsisMode));
}

}  // namespace

// Rounds the four edges rather than the size, so two rectangles that share an edge still share it
// afterwards. At scale 2, x = 10.3 and w = 5.3 give edges 10.5 and 15.5 and so a width of 5, where
// rounding the width alone would give 5.5.
Rect LTextBackingAligned(const Rect& r, double scale) {
    // A scale of zero or less would break the division below, so it counts as 1.
    if (scale <= 0) scale = 1;
    auto near = [scale](double v) { return std::round(v * scale) / scale; };
    const double x0 = near(r.x), y0 = near(r.y), x1 = near(r.x + r.w), y1 = near(r.y + r.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

void LTextCopyOut(const std::string& t, char* out, unsigned long size) {
    if (!out || size == 0) return;
    utf8strlcpy(out, t.c_str(), size);
}

LMacWindow& LMacWindowText::Self() { return static_cast<LMacWindow&>(*this); }
const LMacWindow& LMacWindowText::Self() const { return static_cast<const LMacWindow&>(*this); }

// Every AddStatic overload ends here. The frame is in points, a null text gives an empty label,
// and the result is null while the window has no hWnd.
NSViewHandle LMacWindowText::AddStaticAt(int id, const char* t, const LStaticFlags* flags, const Rect& frame) {
    LMacWindow& self = Self();
    if (!self.hWnd) return nullptr;
    View* v = View::Create(ViewKind::Label, frame);
    v->SetText(t ? t : "");
    v->SetTag(id);
    if (flags) ApplyStaticFlags(*v, *flags);
    self.hWnd->AddSubview(v);
    // This gives up the reference from Create. The view is still used and returned below, so it
    // has to be added to its parent first, and the caller does not own the handle.
    v->Release();
    // The theme call finds the label again by its id, so the tag and the parent must be set before
    // it.
    if (LDarkThemeIsEnabledGlobal() && self.bDarkThemeAllowed)
        LDarkThemeStaticInit(static_cast<LWindow&>(self), id, flags ? *flags : LStaticFlags{}, LGuiColor::FromRGB8(255, 255, 255),
                             LGuiBrush::Solid(LDarkThemeColorBackground(), 255), LGuiColor::FromRGB8(48, 48, 48));
    return v;
}

NSViewHandle LMacWindowText::AddStatic(int id, const char* t) {
    // Rounds 1.23 character heights to the nearest whole number: a height of 20 gives 24.6 and so
    // 25. The frame below is a placeholder at y = -300, to be replaced by a real position.
    const int h = static_cast<int>(Self().fCharHeightPixels * 1.23f + 0.5f);
    return AddStaticAt(id, t, nullptr, Rect{0, -300, 8, double(h)});
}

NSViewHandle LMacWindowText::AddStatic(int id, const char* t, const LStaticFlags& flags) {
    const int h = static_cast<int>(Self().fCharHeightPixels * 1.23f + 0.5f);
    return AddStaticAt(id, t, &flags, Rect{0, -300, 8, double(h)});
}

NSViewHandle LMacWindowText::AddStatic(int id, const char* t, int x, int y, int w, int h) {
    // The arguments are pixels and the frame is points: at scale 2, an x of 100 becomes 50.
    const double f = Self().GetBackingScaleFactor();
    return AddStaticAt(id, t, nullptr, Rect{x / f, y / f, w / f, h / f});
}

NSViewHandle LMacWindowText::AddStatic(int id, const char* t, const LStaticFlags& flags, int x, int y, int w, int h) {
    // Here the rectangle is already in points and is only snapped to device pixels, unlike the
    // overload without flags, which divides by the scale. Without an hWnd the scale is not asked
    // for, and AddStaticAt returns null.
    const Rect frame = Self().hWnd ? LTextBackingAligned(Rect{double(x), double(y), double(w), double(h)}, Self().GetBackingScaleFactor())
                                   : Rect{};
    return AddStaticAt(id, t, &flags, frame);
}

// A control of another kind under the same id counts as not found, so the setters that go through
// here leave it alone.
NSViewHandle LMacWindowText::GetStaticImpl(int id) const {
    View* v = Self().GetControlHandle(id);
    return v && v->Kind() == ViewKind::Label ? v : nullptr;
}

void LMacWindowText::SetStaticText(int id, const char* t) {
    if (View* v = GetStaticImpl(id)) v->SetText(t ? t : "");
}

// Unlike GetStaticImpl, this also reads the text of push buttons, check boxes and radio buttons.
// The caller's buffer must hold at least 260 bytes, and it becomes an empty string when nothing
// matches.
void LMacWindowText::GetStaticText(int id, char* out) const {
    if (!out) return;
    out[0] = 0;
    View* v = Self().GetControlHandle(id);
    if (!v) return;
    switch (v->Kind()) {
        case ViewKind::Label:
        case ViewKind::PushButton:
        case ViewKind::CheckBox:
        case ViewKind::RadioButton:
            // Cut before a character that does not fit whole.
            LTextCopyOut(v->Text(), out, 260);
            break;
        default:
            break;
    }
}

// This overload reads labels only and leaves out unchanged when there is none, where the buffer
// version empties it.
void LMacWindowText::GetStaticText(int id, LStringLongTemplate<char>& out) const {
    if (View* v = GetStaticImpl(id)) out = v->Text().c_str();
}

void LMacWindowText::SetStaticTextColor(int id, LGuiColor color) {
    if (View* v = GetStaticImpl(id)) {
        const platform::draw::Color c = DeviceColor(color);
        v->SetTextColor(&c);
    }
}

void LMacWindowText::SetStaticTextBackgroundColor(int id, const LGuiBrush& brush) {
    View* v = GetStaticImpl(id);
    if (!v) return;
    // The brush's alpha turns the background on or off; the colour is always opaque.
    const platform::draw::Color c = DeviceColor(brush.color);
    text::SetBackgroundColor(*v, brush.color.alpha > 0 ? &c : nullptr);
}

void LMacWindowText::SetStaticTextColorAndBackground(int id, LGuiColor color, const LGuiBrush& brush) {
    SetStaticTextColor(id, color);
    SetStaticTextBackgroundColor(id, brush);
}

// Only the text colour is used; the flags, the brush and the last colour have no effect. Nothing
// happens unless the window itself reports its dark theme as enabled.
void LDarkThemeStaticInit(LWindow& window, int id, const LStaticFlags&, LGuiColor textColor, const LGuiBrush&, LGuiColor) {
    if (!window.IsDarkThemeEnabled()) return;
    View* v = window.GetStaticImpl(id);
    if (!v) return;
    LViewEnableDarkTheme(v, true);
    // The label shows the window's dark background through itself, in the given text colour.
    window.SetStaticTextColor(id, textColor);
}
