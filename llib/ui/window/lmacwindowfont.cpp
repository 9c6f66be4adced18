// Fonts of controls and text measuring, in window pixels.
#include <llib/ui/window/lmacwindow.h>

#include <llib/core/lcharset.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <platform/uilook.h>

#include <cmath>
#include <cstring>

using platform::ui::View;
using platform::ui::ViewKind;
namespace draw = platform::draw;

namespace {

// Scroll views are not listed, so callers must step to the document view before asking.
bool HasFont(View* v) {
    switch (v->Kind()) {
        case ViewKind::PushButton:
        case ViewKind::CheckBox:
        case ViewKind::RadioButton:
        case ViewKind::Label:
        case ViewKind::Entry:
            return true;
        default:
            return false;
    }
}

bool IsButton(View* v) {
    return v && (v->Kind() == ViewKind::PushButton || v->Kind() == ViewKind::CheckBox ||
                 v->Kind() == ViewKind::RadioButton);
}

// The control's font: a scroll view stands for its document view; false when it shows no text.
bool ResolveFont(View* v, draw::Font& font) {
    if (!v) return false;
    if (v->Kind() == ViewKind::Scroll) v = v->DocumentView();
    if (!v || !HasFont(v)) return false;
    font = v->GetFont();
    return true;
}

int CeilPx(double points, double scale) { return static_cast<int>(std::ceil(points * scale - 1e-9)); }

// The limit is in bytes, and with the terminator the result fits a 260-byte buffer. The cut moves
// back to the start of a UTF-8 character: if a three-byte character begins at index 258, index 259
// is a continuation byte, so n drops to 258 and the whole character goes.
std::string Cut259(const std::string& s) {
    if (s.size() <= 259) return s;
    std::size_t n = 259;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace

int LMacWindow::MeasureStaticTextWidthPixels(const char* text) const {
    if (!text || !*text) return 0;
    return CeilPx(draw::TextWidth(draw::SystemFont(), text), GetBackingScaleFactor());
}

// Ids below 1 stand for no control and are measured in the system font; a control that shows no
// text gives 0.
int LMacWindow::MeasureTextWidth(int id, const char* text) const {
    if (!text || !*text) return 0;
    if (id < 1) return MeasureStaticTextWidthPixels(text);
    View* v = GetControlHandle(id);
    draw::Font font;
    // Success here also proves that v is not null and that a scroll view has a document view,
    // which the next lines rely on.
    if (!ResolveFont(v, font)) return 0;
    if (v->Kind() == ViewKind::Scroll) v = v->DocumentView();
    // As the control lays its text out (its glyph advances rounded to whole pixels), which can be
    // a pixel or two wider than the text's exact width: a control sized by the exact width would
    // wrap or cut its last character.
    return CeilPx(platform::ui::ControlTextWidth(v, text), GetBackingScaleFactor());
}

int LMacWindow::MeasureStaticTextWidthPixels(int id) const {
    View* v = GetControlHandle(id);
    if (!v) return 0;
    return MeasureTextWidth(id, Cut259(v->Text()).c_str());
}

// The width comes in pixels and is turned into points for line breaking; the height goes back to
// pixels at the end.
int LMacWindow::MeasureTextHeight(const draw::Font& font, const char* text, int widthPixels) const {
    if (!text || !*text) return 0;
    const double scale = GetBackingScaleFactor();
    const int lines = draw::LineCount(font, text, widthPixels / scale);
    if (lines == 0) return 0;
    const double size = font.size;
    // Each line counts as the font size, with a gap of a third of it, rounded down, between lines
    // and also above the first and below the last. Two lines at size 13 give 2 * 13 + 3 * 4 = 38
    // points, or 76 pixels at scale 2.
    const double height = lines * size + (lines + 1) * std::floor(size / 3);
    return CeilPx(height, scale);
}

int LMacWindow::MeasureStaticTextHeightPixels(const char* text, int widthPixels) const {
    return MeasureTextHeight(draw::SystemFont(), text, widthPixels);
}

int LMacWindow::MeasureTextHeight(const char* text, int widthPixels) const {
    return MeasureTextHeight(draw::SystemFont(), text, widthPixels);
}

int LMacWindow::MeasureTextHeight(int id, const char* text, int widthPixels) const {
    draw::Font font = draw::SystemFont();
    // An id of 0 or less keeps the system font, while a positive id without a text control ends in
    // 0 rather than falling back to it.
    if (id > 0 && !ResolveFont(GetControlHandle(id), font)) return 0;
    return MeasureTextHeight(font, text, widthPixels);
}

int LMacWindow::MeasureStaticTextHeightPixels(int id, int widthPixels) const {
    View* v = GetControlHandle(id);
    if (!v) return 0;
    return MeasureTextHeight(id, Cut259(v->Text()).c_str(), widthPixels);
}

// Measures the control's whole text, without the 259-byte cut that the static text variant makes.
int LMacWindow::MeasureTextHeight(int id, int widthPixels) const {
    View* v = GetControlHandle(id);
    draw::Font font;
    if (!ResolveFont(v, font)) return 0;
    if (v->Kind() == ViewKind::Scroll) v = v->DocumentView();
    std::string text = v->Text();
    if (text.empty()) return 0;
    return MeasureTextHeight(font, text.c_str(), widthPixels);
}

int LMacWindow::MeasureButtonWidthPixels(int id) const {
    View* v = GetControlHandle(id);
    if (!IsButton(v)) return 0;
    const double f = GetBackingScaleFactor();
    // The fraction is dropped in points, before scaling: a natural width of 70.6 gives 74 points
    // with the 4 added, so 148 pixels at scale 2.
    return static_cast<int>(f * std::trunc(v->NaturalWidth() + 4));
}

// Measures a button that does not exist yet by creating a temporary one, which must be released
// before returning. Here the width is rounded and no extra is added: 70.6 gives 71 points, 142
// pixels at scale 2.
int LMacWindow::MeasureButtonWidthPixels(const char* text) const {
    if (!platform::ui::Init()) return 0;
    View* b = View::Create(ViewKind::PushButton);
    b->SetText(text ? text : "");
    const double natural = b->NaturalWidth();
    b->Release();
    return static_cast<int>(GetBackingScaleFactor() * std::round(natural));
}

// A missing cancel button measures 0, so the minimum of 96 points also serves as the default.
int LMacWindow::MeasureCancelButtonWidthPixels() const {
    return std::max(MeasureButtonWidthPixels(kCmdCancel), static_cast<int>(96 * GetBackingScaleFactor()));
}

// The buffer must hold 260 bytes: up to 259 of text and the terminator. It is emptied first, so an
// id that is no button leaves an empty string.
void LMacWindow::GetButtonText(int id, char* out) const {
    if (!out) return;
    out[0] = 0;
    View* v = GetControlHandle(id);
    if (!IsButton(v)) return;
    std::string t = Cut259(v->Text());
    std::memcpy(out, t.c_str(), t.size() + 1);
}

int LMacWindow::MeasureCheckBoxWidthPixels(int id) const {
    char text[260];
    GetButtonText(id, text);
    // Three character widths are added to the text, rounded to the nearest pixel: 7.5 pixels each
    // make 22.5, so 23. With no button text this margin is the whole result.
    return MeasureStaticTextWidthPixels(text) + static_cast<int>(3 * fCharWidthPixels + 0.5);
}

void LMacWindow::GetTextMetricsPixels(int id, int& ascent, int& descent) const {
    ascent = descent = 0;
    draw::Font font;
    if (!ResolveFont(GetControlHandle(id), font)) return;
    const double f = GetBackingScaleFactor();
    // The absolute value makes the result independent of the sign the font reports; a descent of
    // -3.2 at scale 2 gives 7 pixels.
    ascent = CeilPx(std::fabs(draw::Ascent(font)), f);
    descent = CeilPx(std::fabs(draw::Descent(font)), f);
}

int LMacWindow::MapCharacterUnitsToPixelsX(NSViewHandle view, float units) {
    // A view without a window object counts 8 pixels per unit, so 10 units give 80.
    float w = 8;
    if (LWindow* window = GetThisProperty(view)) w = window->fCharWidthPixels;
    return static_cast<int>(units * w + 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Fonts

void LMacWindow::GetControlFont(NSViewHandle view, LGuiFont& font) {
    // Starting from the system font means a null view or a control without text still yields a
    // valid font.
    draw::Font base = draw::SystemFont();
    if (view && view->Kind() == ViewKind::Scroll) view = view->DocumentView();
    if (view && HasFont(view)) base = view->GetFont();
    const float ratio = LMacFontSizeGetRatio();
    // The ratio is line height over font size, so this rounds the line height to whole points.
    // With size 13 and ratio 1.2, 15.6 becomes 16; at scale 2 that is 32 pixels, and dividing by
    // the ratio gives a size of about 26.67. The result is thus a pixel size, which SetControlFont
    // divides by the scale again.
    const double units = std::round(ratio * base.size);
    const double f = GetBackingScaleFactor(view);
    const double size = std::trunc(f * units) / ratio;
    // This replaces the whole font description, so the decoration has to be set afterwards.
    font.CocoaFontCreate(base.family.c_str(), static_cast<float>(size), base.bold, base.italic, 0);
    // The decoration is the text's: a control without text has none.
    const bool decorated = view && HasFont(view) && !view->Text().empty();
    font.underline = decorated && view->TextUnderline();
    font.strikeThrough = decorated && view->TextStrikeThrough();
    // The decoration is held both in the LGuiFont and in its inner font, and the two must agree.
    font.font.underline = font.underline;
    font.font.strikeThrough = font.strikeThrough;
}

void LMacWindow::SetControlFont(NSViewHandle view, LGuiFont& font) {
    if (!font.IsValid() || !view) return;
    if (view->Kind() == ViewKind::Scroll) view = view->DocumentView();
    if (!view || !HasFont(view)) return;
    // Works on a copy, since the size and decoration changes below must not reach the caller's
    // font.
    draw::Font f = font.font;
    // The decoration goes to the text below, not to the font description.
    f.underline = f.strikeThrough = false;
    // The library's fonts are made at pixel size.
    f.size = f.size / GetBackingScaleFactor(view);
    view->SetFont(f);
    // A static text spaces its lines as the measuring expects: a third of the size between lines
    // of at most the size itself.
    if (view->Kind() == ViewKind::Label) view->SetLineHeight(f.size + std::floor(f.size / 3));
    // Underline and strike-through are added to the text, never taken away.
    if (font.underline || font.strikeThrough)
        view->SetTextDecoration(view->TextUnderline() || font.underline, view->TextStrikeThrough() || font.strikeThrough);
}

void LMacWindow::FontCreateFromWindow(LGuiFont& font, float scale, const char* faceName, int bold, int italic,
                                      int underline, int strikeThrough) const {
    // With a null view there is no base font: the size starts from the system font's, and styles
    // left as the base's turn out off. The backing scale goes into the factor to make it a pixel
    // size.
    font.CreateFromControl(nullptr, static_cast<float>(scale * GetBackingScaleFactor()), faceName, bold, italic,
                           underline, strikeThrough);
}

void LGuiFont::CocoaFontCreate(const char* faceName, float points, bool bold, bool italic, int) {
    // A null or empty name selects the system font just as its own name does, and the family is
    // then left as the system font's.
    const bool system = !faceName || !*faceName || std::strcmp(faceName, ".AppleSystemUIFont") == 0;
    font = draw::SystemFont();
    if (!system) font.family = faceName;
    font.size = points;
    font.bold = bold;
    font.italic = italic;
    systemFont = system;
    valid = true;
}

void LGuiFont::CreateFromControl(NSViewHandle view, float scale, const char* faceName, int bold, int italic,
                                 int underlineStyle, int strikeStyle) {
    LGuiFont base;
    if (view) LMacWindow::GetControlFont(view, base);
    // A request for the base's style takes the control's, "on" gives true, and any other value
    // gives false.
    auto pick = [](int request, bool fromBase) { return request == kLFontStyleAsBase ? fromBase : request == kLFontStyleOn; };
    const bool b = pick(bold, base.valid && base.font.bold);
    const bool i = pick(italic, base.valid && base.font.italic);
    const bool u = pick(underlineStyle, base.valid && base.underline);
    const bool s = pick(strikeStyle, base.valid && base.strikeThrough);
    // A size read from a control is already in pixels, but the system size is in points. Callers
    // that pass no view therefore multiply the backing scale into scale: 13 * 2 = 26.
    const double size = (base.valid ? base.font.size : draw::SystemFontSize()) * scale;
    CocoaFontCreate(faceName, static_cast<float>(size), b, i, 0);
    // Must follow CocoaFontCreate, which resets the inner font.
    underline = font.underline = u;
    strikeThrough = font.strikeThrough = s;
}

// The view supplies just the backing scale; its own font is not used.
void LGuiFont::CreateFromDialog(NSViewHandle view, float scale, const char* faceName, int bold, int italic,
                                int underlineStyle, int strikeStyle) {
    CreateFromControl(nullptr, static_cast<float>(scale * LMacWindow::GetBackingScaleFactor(view)), faceName, bold,
                      italic, underlineStyle, strikeStyle);
}

void LGuiFont::CreateFromDialog(NSViewHandle view, int sizeDelta, bool bold, bool underlined) {
    // sizeDelta is a change in line height, turned into font size by the ratio and not multiplied
    // by the backing scale. With a system size of 13, scale 2, ratio 1.2 and a delta of 3, the
    // size is 26 + 2.5 = 28.5.
    const double size = draw::SystemFontSize() * LMacWindow::GetBackingScaleFactor(view) + sizeDelta / LMacFontSizeGetRatio();
    CocoaFontCreate(nullptr, static_cast<float>(size), bold, false, 0);
    underline = font.underline = underlined;
    strikeThrough = font.strikeThrough = false;
}

void LMacCharacterSize(float& width, float& height) {
    static const char* kSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const draw::Font system = draw::SystemFont();
    // The sample has 26 + 26 + 10 = 62 characters, so the width is their average, in points.
    width = static_cast<float>(draw::TextWidth(system, kSample) / 62.0);
    height = static_cast<float>(draw::TextLineHeight(system, kSample));
}

float LMacFontSizeGetRatio() {
    // Computed on the first call and kept for the life of the process, so a later change of the
    // system font does not alter it. A line height of 15.6 at size 13 gives 1.2.
    static const float ratio = [] {
        float w = 0, h = 0;
        LMacCharacterSize(w, h);
        return static_cast<float>(h / draw::SystemFontSize());
    }();
    return ratio;
}
