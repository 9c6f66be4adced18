// The status bar: parts, layout at the bottom of the window, painting and clicks.
#include <llib/ui/controls/lstatusbar.h>

#include <llib/core/lstring.h>
#include <llib/ui/theme/ldarktheme.h>
#include <platform/uicontrols.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using platform::draw::Color;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// The bar found from a window's content view.
const char kAssociatedStatusBarKey = 0;

Color Grey(int v) { return Color{v / 255.0, v / 255.0, v / 255.0, 1}; }

// Never below 1, so the conversions between pixels and points can divide by it.
double ScaleOf(View* view) { return std::max(1.0, LMacWindow::GetBackingScaleFactor(view)); }

// One pad: int(1.25 W + 0.5) pixels.
int Pad(const LWindow* w) { return w ? static_cast<int>(1.25f * w->fCharWidthPixels + 0.5f) : 10; }

// Null becomes an empty string. strncpy writes no terminator when the source fills the space, so
// the last byte is set by hand.
void CopyText(char (&out)[260], const char* text) {
    std::strncpy(out, text ? text : "", sizeof out - 1);
    out[sizeof out - 1] = 0;
    // A cut in the middle of a character would leave half of it.
    std::size_t n = std::strlen(out);
    // Only a completely full buffer of 259 bytes can have been cut, so shorter texts skip the
    // check.
    if (n == sizeof out - 1) {
        // Steps back over continuation bytes (10xxxxxx), so that out[i - 1] is the byte that
        // starts the last character.
        std::size_t i = n;
        while (i > 0 && (static_cast<unsigned char>(out[i - 1]) & 0xC0) == 0x80) --i;
        if (i > 0 && (static_cast<unsigned char>(out[i - 1]) & 0x80)) {
            const unsigned char lead = static_cast<unsigned char>(out[i - 1]);
            // The lead byte tells how long the character should be. If a three-byte character
            // starts at index 257, only 2 of its bytes fit before 259, so the text is ended at
            // 257.
            const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (n - (i - 1) < need) out[i - 1] = 0;
        }
    }
}

}  // namespace

// Returns the text unchanged if it fits, otherwise the longest start of it that fits together with
// an ellipsis. If not even the ellipsis fits, the result is empty. The width must be in the units
// TextWidth measures, which is why EvPaint divides its pixels by the scale.
std::string LStatusBarFitText(const platform::draw::Font& font, const std::string& text, double width) {
    if (platform::draw::TextWidth(font, text) <= width) return text;
    static const std::string kDots = "\u2026";
    std::string cut = text;
    while (!cut.empty()) {
        // One character off the end (a UTF-8 character may take several bytes).
        std::size_t n = cut.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
        // n is now the first byte of the last character, so the whole character goes: "aé" has 3
        // bytes, n moves from 2 to 1, and "a" remains.
        cut.resize(n);
        if (platform::draw::TextWidth(font, cut + kDots) <= width) return cut + kDots;
    }
    return platform::draw::TextWidth(font, kDots) <= width ? kDots : std::string();
}

// ---------------------------------------------------------------------------------------------
// Painter

void LStatusBarPainter::EvMouseOut() {
    // The bar sets pStatusBar in its constructor and clears it in its destructor; without a bar
    // the painter's events are dropped.
    if (pStatusBar) pStatusBar->OnPainterMouseOut();
}

void LStatusBarPainter::EvMouseMove(int x, int y) {
    if (pStatusBar) pStatusBar->OnPainterMouseMove(x, y);
}

void LStatusBarPainter::EvLButtonUp(int x, int y) {
    if (pStatusBar) pStatusBar->OnPainterLButtonUp(x, y);
}

void LStatusBarPainter::EvSize() {
    // The progress bar and the zoom controls are controls of the window, not painted here, so they
    // have to be moved when the bar changes size.
    if (pStatusBar) pStatusBar->_StatusBarRelayoutControls();
}

void LStatusBarPainter::EvDisplayScaleFactorChanged() {
    if (View* v = GetPaintView()) font.CreateFromDialog(v, 0, false, false);
}

// Part widths and paddings are counted in pixels, while the context draws in points, so positions
// are summed in pixels and divided by s only when drawing. Only parts that touch the dirty
// rectangle are drawn.
void LStatusBarPainter::EvPaint(platform::draw::Context& context, const Rect& dirty) {
    View* v = GetPaintView();
    LWindow* window = GetWindow();
    if (!v || !window || !pStatusBar || !v->Superview() || v->IsHiddenOrHasHiddenAncestor()) return;
    const double s = ScaleOf(v);
    const bool enabled = window->IsWindowEnabled();
    const bool dark = LDarkThemeIsEnabledGlobal() && window->bDarkThemeAllowed;
    // The test on dirty.x keeps a paint that starts at the left edge from asking for yet another
    // one.
    if (enabled && dirty.x > 0) Update();
    // Background, then the top line.
    context.FillRect(dirty.x, dirty.y, dirty.w, dirty.h, Grey(dark ? 48 : 200));
    // The line is one device pixel high (1 / s points) at the very top, so a repaint that starts
    // lower down leaves it alone.
    if (dirty.y <= 0) {
        const int line = dark ? (enabled ? 32 : 64) : (enabled ? 128 : 211);
        context.FillRect(dirty.x, 0, dirty.w, 1 / s, Grey(line));
    }
    const LStatusBar& bar = *pStatusBar;
    if (bar.partCount <= 0) return;
    const platform::draw::Font font = platform::draw::SystemFont();
    const double g = (dark ? (enabled ? 205 : 100) : 0) / 255.0;
    const Color textColor{g, g, g, 1};
    const int pad = Pad(window);
    const float H = window->fCharHeightPixels, W = window->fCharWidthPixels;
    const int textY = static_cast<int>(0.42f * H + 0.5f);
    const double regionLeft = dirty.x * s, regionRight = (dirty.x + dirty.w) * s;
    int x = 0;
    for (int i = 0; i < bar.partCount && i < kStatusBarMaxParts; ++i) {
        const LStatusBar::Part& p = bar.parts[i];
        const int left = x;
        // From here x is the right edge of this part and left its left edge. With parts of 100,
        // 200 and 300 pixels and a dirty range of 150 to 250, the first part is skipped, the
        // second drawn, and the third, starting at 300, ends the loop.
        x += p.width;
        if (x < regionLeft) continue;
        if (left > regionRight) break;
        int cx = left + pad;
        if (p.image.HasImage()) {
            if (auto pixels = p.image.PixelsFor(s)) context.DrawImage(*pixels, cx / s, textY / s, 16, 16, 1);
            // The image is 16 points wide, so its pixel width grows with the scale. At scale 2
            // with W = 14 the text moves right by 10 + 32 = 42 pixels.
            cx += static_cast<int>(0.7f * W + 0.5f) + static_cast<int>(16 * s);
        }
        // What is left for the text after the left pad and the image: a part of 200 pixels with a
        // pad of 18 and an image step of 42 leaves 140. A part too narrow for both gives 0 rather
        // than a negative width.
        const int w = std::max(0, p.width - pad - (cx - left - pad));
        context.DrawText(cx / s, textY / s, font, LStatusBarFitText(font, p.text, w / s), textColor);
    }
}

// ---------------------------------------------------------------------------------------------
// Bar

LStatusBar::LStatusBar() { painter.pStatusBar = this; }

LStatusBar::~LStatusBar() {
    // This needs the painter and its view, so it runs before the link between painter and bar is
    // cut.
    StatusBarDestroy();
    painter.pStatusBar = nullptr;
}

void LStatusBar::StatusBarDestroy() {
    // The entry is removed only if it still names this bar, so another bar registered on the same
    // view keeps its own. A second call finds view null and does nothing.
    if (view && painter.GetPaintView() && Of(view) == this) view->ClearValue(&kAssociatedStatusBarKey);
    view = nullptr;
}

// The entry is stored by StatusBarInit as an integer made from the bar's address, and the address
// of the key identifies it.
LStatusBar* LStatusBar::Of(NSViewHandle v) {
    return v ? reinterpret_cast<LStatusBar*>(v->GetValue(&kAssociatedStatusBarKey)) : nullptr;
}

LWindow* LStatusBar::StatusBarWindow() const {
    LWindow* w = painter.GetWindow();
    return w && w->IsWindowValid() ? w : nullptr;
}

// Describes each part that has text and a visible width, with frames in points measured from the
// bar's own left edge.
std::vector<platform::ui::AccessibleItem> LStatusBarPainter::AccessibleItems() const {
    std::vector<platform::ui::AccessibleItem> out;
    View* v = GetPaintView();
    if (!v || !pStatusBar) return out;
    const double s = ScaleOf(v), width = v->Frame().w, height = v->Frame().h;
    LStatusBar* bar = pStatusBar;
    int left = 0;
    for (int i = 0; i < bar->partCount && i < kStatusBarMaxParts; ++i) {
        const LStatusBar::Part& p = bar->parts[i];
        // The width is cut at the end of the bar. At scale 2 on a bar 400 points wide, a part of
        // 200 pixels starting at pixel 700 gets x = 350 and w = 50 instead of 100.
        const double x = left / s, w = std::min(p.width / s, width - x);
        // Advanced before the skip below, so parts without text still push the later ones to the
        // right.
        left += p.width;
        if (!p.text[0] || w <= 0) continue;
        platform::ui::AccessibleItem part;
        // A command of -1 means a click does nothing, so such a part is a label and the others are
        // buttons.
        part.role = p.command == -1 ? platform::ui::AccessibleRole::Label : platform::ui::AccessibleRole::PushButton;
        part.name = p.text;
        part.description = p.tooltip;
        part.frame = Rect{x, 0, w, height};
        if (p.command != -1)
            part.press = [bar, command = p.command] {
                // The window is looked up when the press happens, so a window that is no longer
                // valid gets no command. The bar is held by plain pointer and must still exist
                // then.
                if (LWindow* window = bar->StatusBarWindow()) window->Command(command, 0);
            };
        out.push_back(std::move(part));
    }
    return out;
}

// The painter must be attached first, because StatusBarSetParts and StatusBarSetText do nothing
// without its paint view. The bar starts with a single part as wide as the client area.
void LStatusBar::StatusBarInit(NSViewHandle v, int) {
    LWindow* window = LCocoaWindow::GetThisProperty(v);
    if (!window) return;
    window->AddPaintControl(kIdStatusBar);
    painter.Init(*window, kIdStatusBar);
    painter.DescribeAccessibleChildren(platform::ui::AccessibleRole::StatusBar, "");
    painter.font.CreateFromDialog(v, 0, false, false);
    view = v;
    int w = 0, h = 0;
    window->GetClientSizeMinusToolbarMinusStatusBar(w, h);
    StatusBarSetParts(1, &w);
    if (painter.GetPaintView()) {
        // StatusBarLayout finds the bar through this entry, so it is stored before the call below.
        v->SetValue(&kAssociatedStatusBarKey, reinterpret_cast<std::intptr_t>(this));
        window->GetClientSize(w, h);
        StatusBarLayout(v, w, h);
    }
}

// An empty text clears a part, but null is ignored. Writing to a part beyond the current count
// raises the count to include it, without setting the widths of the parts this adds.
void LStatusBar::StatusBarSetText(const char* text, int part) {
    if (!text || part < 0 || part >= kStatusBarMaxParts || !painter.GetPaintView()) return;
    CopyText(parts[part].text, text);
    if (part >= partCount) partCount = part + 1;
    painter.Update();
}

// Takes right edges in pixels and stores widths; an edge of -1 takes all that is left. On a bar of
// 600 pixels, the edges 100, 250 and -1 give widths of 100, 150 and 350. With a null array the
// first part takes the whole bar and the others get 0.
void LStatusBar::StatusBarSetParts(int count, const int* rightEdges) {
    View* v = painter.GetPaintView();
    if (!v || !StatusBarWindow()) return;
    partCount = std::clamp(count, 0, kStatusBarMaxParts);
    const int total = static_cast<int>(v->Frame().w * ScaleOf(v));
    int sum = 0;
    for (int i = 0; i < partCount; ++i) {
        const int edge = rightEdges ? rightEdges[i] : -1;
        // An edge to the left of the previous one gives a width of 0, and sum then stays where it
        // was.
        parts[i].width = edge == -1 ? std::max(0, total - sum) : std::max(0, edge - sum);
        sum += parts[i].width;
    }
    _StatusBarRelayoutControls();
    painter.Update();
}

// Sizes are in pixels. The height is both input and result: it comes back reduced by the bar, so
// the caller can lay out the rest of the window above it.
void LStatusBar::StatusBarLayout(NSViewHandle v, int& width, int& height) {
    LWindow* window = LCocoaWindow::GetThisProperty(v);
    if (!window || !window->GetControlHandle(kIdStatusBar)) return;
    const int barHeight = static_cast<int>(kStatusBarHeightPoints * ScaleOf(v));
    window->MoveControlPixels(kIdStatusBar, 0, height - barHeight, width, barHeight);
    height -= barHeight;
    if (LStatusBar* bar = Of(v)) {
        // A bar that is not shown is still positioned but takes no room: with a height of 800 and
        // a bar of 40, the caller gets 800 back instead of 760.
        if (!bar->shown) height += barHeight;
        bar->_StatusBarRelayoutControls();
    }
}

void LStatusBar::_StatusBarRelayoutControls() {
    if (progressPart > 0) LayoutProgressBar();
    if (zoomPart > 0) LayoutZoom();
}

void LStatusBar::LayoutProgressBar() {
    LWindow* window = StatusBarWindow();
    View* bar = painter.GetPaintView();
    if (!window || !bar || progressPart < 0 || progressPart >= kStatusBarMaxParts ||
        !window->GetControlHandle(kIdStatusBarProgress))
        return;
    const double s = ScaleOf(bar);
    const int pad = Pad(window);
    int left = 0;
    for (int i = 0; i < progressPart; ++i) left += parts[i].width;
    const int partWidth = parts[progressPart].width;
    // The widest the progress bar can be: the part less a pad on both sides and 7 more pixels.
    const int full = partWidth - 2 * pad - 7;
    int x = left + pad, w = full;
    // A fixed width narrower than that is aligned right; otherwise the bar fills the space. For a
    // part of 200 pixels and a pad of 18, full is 157. A fixed width of 100 then starts at left +
    // 75 and ends at left + 175, the same right end as the full bar.
    if (progressWidth != -1 && progressWidth < full) {
        w = progressWidth;
        x = left + partWidth - pad - 7 - progressWidth;
    }
    const Rect f = bar->Frame();
    // Already in points, unlike x and w. The control shares the bar's parent coordinates, hence
    // f.y, and half of the remaining height centres its 6 points.
    const int y = static_cast<int>(f.y + static_cast<int>((kStatusBarHeightPoints - 6) / 2));
    if (View* p = window->GetControlHandle(kIdStatusBarProgress)) p->SetFrame(Rect{x / s, double(y), w / s, 6});
}

void LStatusBar::LayoutZoom() {
    LWindow* window = StatusBarWindow();
    View* bar = painter.GetPaintView();
    if (!window || !bar || zoomPart < 0 || zoomPart >= kStatusBarMaxParts) return;
    View* label = window->GetControlHandle(kIdStatusBarZoomLabel);
    View* slider = window->GetControlHandle(kIdStatusBarZoomSlider);
    if (!label && !slider) return;
    const double s = ScaleOf(bar);
    const int pad = Pad(window);
    const float H = window->fCharHeightPixels;
    int x0 = 0;
    for (int i = 0; i < zoomPart; ++i) x0 += parts[i].width;
    // Kept in pixels, as the left end of the label.
    zoomX = pad + std::max(0, x0);
    platform::draw::Font f = platform::draw::SystemFont();
    // Measured from a fixed three-digit text, so the slider does not shift when the percentage
    // changes.
    const int labelW = static_cast<int>(std::ceil(platform::draw::TextWidth(f, "Zoom: 000%") * s));
    const int labelH = static_cast<int>(1.23f * H + 0.5f);
    const double top = bar->Frame().y;
    if (label)
        label->SetFrame(Rect{zoomX / s, top + static_cast<int>(static_cast<int>(0.17f * H + 0.5f) / s), labelW / s,
                             double(static_cast<int>(labelH / s))});
    if (slider) {
        const int sx = zoomX + labelW + pad;
        // One pad lies before the label, one between label and slider, and two pads and 7 pixels
        // stay free on the right. With a part of 400, a pad of 18 and a label of 150, the slider
        // starts at 186, is 171 wide and ends at 357.
        const int sw = std::max(0, parts[zoomPart].width - 4 * pad - labelW - 7);
        slider->SetFrame(Rect{sx / s, top + static_cast<int>(static_cast<int>(0.36f * H + 0.5f) / s), sw / s,
                              double(static_cast<int>(labelH / s))});
    }
}

// Reacts to the zoom slider alone and ignores others. The label is updated before the command goes
// out, so the command's handler already finds the new text.
void LStatusBar::OnTrackBarValueChanged(NSViewHandle slider) {
    LWindow* window = StatusBarWindow();
    if (!window || !slider || slider != window->GetControlHandle(kIdStatusBarZoomSlider)) return;
    View* label = window->GetControlHandle(kIdStatusBarZoomLabel);
    if (!label) return;
    char text[64];
    std::snprintf(text, sizeof text, "Zoom: %d%%", window->TBGetPosition(kIdStatusBarZoomSlider));
    label->SetText(text);
    window->Command(zoomCommand, 0);
}

// Takes a pixel column of the bar. A column on a border belongs to the part on its right: with
// widths of 100 and 150, column 100 is part 1 and column 250 is -1. A part of width 0 is never
// hit.
int LStatusBar::PartAt(int x) const {
    int left = 0;
    for (int i = 0; i < partCount && i < kStatusBarMaxParts; ++i) {
        if (x >= left && x < left + parts[i].width) return i;
        left += parts[i].width;
    }
    return -1;
}

namespace {
// A window pixel column as a column of the bar.
int BarColumn(const LStatusBarPainter& painter, int x) {
    View* v = painter.GetPaintView();
    // The view's position is in points, so it is scaled first: for a bar 20 points from the left
    // at scale 2, x = 100 becomes 60.
    return v ? x - static_cast<int>(v->FrameInWindow().x * ScaleOf(v)) : x;
}
}  // namespace

void LStatusBar::OnPainterMouseMove(int x, int) {
    View* v = painter.GetPaintView();
    if (!v) return;
    const int part = PartAt(BarColumn(painter, x));
    if (part >= 0) {
        if (parts[part].tooltip[0]) {
            platform::ui::SetTooltip(v, parts[part].tooltip);
            tooltipShown = true;
        }
    } else if (tooltipShown) {
        // The flag limits this to the first move past the parts, instead of clearing the tooltip
        // on every one.
        platform::ui::SetTooltip(v, std::string());
        tooltipShown = false;
    }
}

void LStatusBar::OnPainterMouseOut() {
    if (!tooltipShown) return;
    if (View* v = painter.GetPaintView()) platform::ui::SetTooltip(v, std::string());
    tooltipShown = false;
}

void LStatusBar::OnPainterLButtonUp(int x, int) {
    LWindow* window = StatusBarWindow();
    if (!window) return;
    // A zoom slider that exists but is disabled turns off clicks on the whole bar, not just on its
    // own part.
    if (View* zoom = window->GetControlHandle(kIdStatusBarZoomSlider))
        if (!LMacWindow::IsControlEnabled(zoom)) return;
    const int part = PartAt(BarColumn(painter, x));
    if (part >= 0 && parts[part].command != -1) window->Command(parts[part].command, 0);
}
