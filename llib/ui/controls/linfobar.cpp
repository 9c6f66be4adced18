// The info bar: showing and hiding, its strip in the owner's layout, painting and clicks.
#include <llib/ui/controls/linfobar.h>

#include <llib/ui/controls/lstatusbar.h>
#include <platform/uiaccess.h>
#include <platform/uicontrols.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using platform::draw::Color;
using platform::ui::Rect;
using platform::ui::View;

namespace {

Color Rgb(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1}; }

// The painter's colours: primary and secondary borders and texts.
const Color kPrimaryBorder = Rgb(155, 138, 50);
const Color kSecondaryBorder = Rgb(185, 173, 111);
const Color kPrimaryText = Rgb(0, 0, 0);
const Color kSecondaryText = Rgb(185, 173, 111);

// Keeps at most 259 bytes and takes null as empty. The last byte is set by hand because strncpy
// adds no terminator when the text fills the space.
void Copy(char (&out)[260], const char* text) {
    std::strncpy(out, text ? text : "", sizeof out - 1);
    out[sizeof out - 1] = 0;
}

// Rounds by adding a half: 2.375 units of 16 pixels are 38.
int Units(float value, float unit) { return static_cast<int>(value * unit + 0.5f); }

// The right and bottom edges are outside, so a zeroed rectangle contains no point. HitTest relies
// on this for buttons that have not been painted yet.
bool Inside(int x, int y, int l, int t, int r, int b) { return l <= x && x < r && t <= y && y < b; }

// The text broken into lines of at most `width` points: at blanks, and inside a word too long for
// a line of its own.
std::vector<std::string> WrapLines(const platform::draw::Font& font, const std::string& text, double width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(i, end - i);
        const std::string tryLine = line.empty() ? word : line + " " + word;
        // The second test lets a leading blank through even when the width is too small for
        // anything.
        if (platform::draw::TextWidth(font, tryLine) <= width || (line.empty() && word.empty())) {
            line = tryLine;
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
            continue;  // the word again, on a line of its own
        } else {
            // A word wider than the line: as many characters as fit.
            std::size_t n = word.size();
            // Shortens by a byte and then past UTF-8 continuation bytes, back to the start of a
            // character. At least one byte is taken, or the outer loop would not advance.
            while (n > 1 && platform::draw::TextWidth(font, word.substr(0, n)) > width) {
                --n;
                while (n > 1 && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) --n;
            }
            lines.push_back(word.substr(0, n));
            // Moves past the piece alone; what is left of the word is measured again as a word of
            // its own.
            i += n;
            continue;
        }
        i = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A one-pixel line between pixel centres, pixel by pixel (pixels of the bar, s pixels a point).
void PixelLine(platform::draw::Context& context, int x0, int y0, int x1, int y1, double s, const Color& color) {
    // Bresenham's line, both ends included: from (0,0) to (3,1) it fills (0,0), (1,0), (2,1) and
    // (3,1). `err` weighs the two axes, so a step may move along one or both.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        context.FillRect(x0 / s, y0 / s, 1 / s, 1 / s, color);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

LInfoBarBase::LInfoBarBase(LWindow* window, LResizable* layout, bool controlFont)
    : pOwner(window), pLayout(layout), bControlFont(controlFont) {}

LInfoBarBase::~LInfoBarBase() = default;

// Does nothing until the owner has a window. The control is added before the painter is attached
// to its id, and stays hidden until Show.
void LInfoBarBase::Init() {
    if (!pOwner || !pOwner->hWnd) return;
    pOwner->AddPaintControl(kIdInfoBar, 0, 0, 0, 0, LPaintControlFlags{});
    LPaintControl::Init(*pOwner, kIdInfoBar);
    DescribeAccessibleChildren(platform::ui::AccessibleRole::InfoBar, "");
    pOwner->ShowControl(kIdInfoBar, false);
}

int LInfoBarBase::BarHeight() const { return pOwner ? Units(2.375f, pOwner->fCharHeightPixels) : 40; }

// Shows the bar or replaces the contents of one already up. The strings are copied, so the caller
// may free them; a null label leaves that button out.
void LInfoBarBase::Show(const char* text, const char* label1, int command1, const char* label2, int command2,
                        const char* label3, int command3, int closeCommand) {
    const char* labels[3] = {label1, label2, label3};
    const int commands[3] = {command1, command2, command3};
    Copy(message, text);
    for (int i = 0; i < 3; ++i) {
        LInfoBarButton& b = buttons[i];
        b.label[0] = 0;
        // The old places no longer fit the new labels. Empty rectangles catch no clicks until
        // EvPaint has worked out new ones.
        b.left = b.top = b.right = b.bottom = 0;
        if (labels[i]) Copy(b.label, labels[i]);
        b.command = commands[i];
    }
    closeButton = LInfoBarCloseButton{};
    // -1 is HitTest's answer for "nothing here", so a cross with that command could not be
    // clicked. It becomes 0, which Press treats as closing without sending a command.
    closeButton.command = closeCommand == -1 ? 0 : closeCommand;
    if (View* v = GetPaintView()) {
        platform::ui::SetTooltip(v, message);
        v->QueueDraw();
    }
    // The bar's height does not depend on its text, so new contents need a repaint but no new
    // layout.
    if (bShown) return;
    // Set before Relayout, because Layout reserves no room while the flag is off.
    bShown = true;
    if (pOwner) {
        pOwner->EnableControl(kIdInfoBar, true);
        pOwner->ShowControl(kIdInfoBar, true);
    }
    Relayout();
}

// Returns what the owner's layout reports, or false if the bar was hidden already or there is no
// layout to run.
bool LInfoBarBase::Hide() {
    if (!bShown) return false;
    bShown = false;
    if (pOwner) {
        pOwner->EnableControl(kIdInfoBar, false);
        pOwner->ShowControl(kIdInfoBar, false);
    }
    Update();
    ++relayouts;
    return pLayout && pOwner ? pLayout->RelayoutControls(*pOwner) : false;
}

void LInfoBarBase::Relayout() {
    ++relayouts;
    if (pLayout && pOwner) pLayout->RelayoutControls(*pOwner);
}

// Takes a strip off the bottom of the area and leaves the rest to the caller: with a height of 600
// from y 0 and a bar of 38, the bar sits at 562 and the height left is 562.
void LInfoBarBase::Layout(int& x, int& y, int& width, int& height) {
    if (!bShown || !pOwner) return;
    const int h = BarHeight();
    pOwner->MoveControlPixels(kIdInfoBar, x, y + height - h, width, h);
    height -= h;
}

// In pixels. With a character width of 8 the padding is 16 on either side and the minimum 120, so
// a text of 100 gives 132 and one of 60 gives 120.
int LInfoBarBase::MeasureCommandButtonWidth(const char* label) const {
    const float W = pOwner ? pOwner->fCharWidthPixels : 8;
    const double s = std::max(1.0, LMacWindow::GetBackingScaleFactor(GetPaintView()));
    const int text = static_cast<int>(std::ceil(platform::draw::TextWidth(platform::draw::SystemFont(), label) * s));
    return std::max(text + 2 * Units(2, W), Units(15, W));
}

// Hides first and sends afterwards, so a command handler that calls Show again gets a bar that
// stays up. Commands below 1 just close it.
void LInfoBarBase::Press(int command) {
    Hide();
    hover = pressed = -1;
    if (command >= 1 && pOwner) pOwner->SendCommand(command);
}

// Describes the bar as a label, its links and the close button, using the rectangles stored by the
// last EvPaint, converted from pixels to points.
std::vector<platform::ui::AccessibleItem> LInfoBarBase::AccessibleItems() const {
    using platform::ui::AccessibleItem;
    using platform::ui::AccessibleRole;
    std::vector<AccessibleItem> out;
    View* v = GetPaintView();
    if (!v || !bShown) return out;
    const double s = std::max(1.0, LMacWindow::GetBackingScaleFactor(v));
    const auto frame = [s](int l, int t, int r, int b) { return Rect{l / s, t / s, (r - l) / s, (b - t) / s}; };
    // The press actions change the bar, which this const method may not do itself. They hold a
    // plain pointer to it, so they must not be run after the bar is gone.
    auto* self = const_cast<LInfoBarBase*>(this);
    AccessibleItem text;
    text.role = AccessibleRole::Label;
    text.name = message;
    // Until the cross has been placed, the label covers the whole bar.
    text.frame = Rect{0, 0, closeButton.left > 0 ? closeButton.left / s : v->Frame().w, v->Frame().h};
    out.push_back(std::move(text));
    // The buttons open what they name (a page, a window): links, as the bar's own look says.
    for (const LInfoBarButton& b : buttons) {
        if (!b.label[0]) continue;
        AccessibleItem link;
        link.role = AccessibleRole::Link;
        link.name = b.label;
        link.frame = frame(b.left, b.top, b.right, b.bottom);
        // The command is copied, so a later Show does not alter what an item handed out earlier
        // will send.
        link.press = [self, command = b.command] { self->Press(command); };
        out.push_back(std::move(link));
    }
    AccessibleItem close;
    close.name = "Close";
    close.frame = frame(closeButton.left, closeButton.top, closeButton.right, closeButton.bottom);
    close.press = [self, command = closeButton.command] { self->Press(command); };
    out.push_back(std::move(close));
    return out;
}

// Answers with the command rather than an index, so two buttons sharing a command light up and
// press together. -1 means neither a button nor the cross.
int LInfoBarBase::HitTest(int x, int y) const {
    for (const LInfoBarButton& b : buttons)
        if (b.label[0] && Inside(x, y, b.left, b.top, b.right, b.bottom)) return b.command;
    const LInfoBarCloseButton& c = closeButton;
    if (Inside(x, y, c.left, c.top, c.right, c.bottom)) return c.command;
    return -1;
}

void LInfoBarBase::EvMouseMove(int x, int y) {
    const int now = HitTest(x, y);
    // Repaints when the target changes, not on every movement.
    if (now == hover) return;
    hover = now;
    Update();
}

void LInfoBarBase::EvMouseOut() { hover = pressed = -1; }

void LInfoBarBase::EvLButtonDown(int x, int y) {
    hover = pressed = HitTest(x, y);
    Update();
}

void LInfoBarBase::EvLButtonUp(int x, int y) {
    const int under = HitTest(x, y);
    // A click counts if it ends on the target it began on; sliding off before letting go cancels
    // it.
    if (pressed != -1 && pressed == under) {
        Press(under);
        return;
    }
    hover = pressed = -1;
    Update();
}

// Works out the places of the cross and the buttons while drawing them, and stores them for
// HitTest and AccessibleItems. Sums are in whole pixels of the bar, and `px` turns them into
// points for drawing.
void LInfoBarBase::EvPaint(platform::draw::Context& context, const Rect& dirty) {
    View* v = GetPaintView();
    if (!v || !pOwner) return;
    const double s = std::max(1.0, LMacWindow::GetBackingScaleFactor(v));
    const float W = pOwner->fCharWidthPixels, H = pOwner->fCharHeightPixels;
    const int barW = static_cast<int>(std::lround(v->Frame().w * s));
    const int barH = static_cast<int>(std::lround(v->Frame().h * s));
    auto px = [s](double p) { return p / s; };
    const platform::draw::Font font = platform::draw::SystemFont();
    // 1. Background; 2. the top line.
    context.FillRect(dirty.x, dirty.y, dirty.w, dirty.h, Rgb(255, 245, 131));
    if (dashedLine) {
        // Dashes of 3 pixels with gaps of 3, the last one trimmed to the bar: at a width of 8 they
        // cover 0 to 3 and 6 to 8.
        for (int x = 0; x < barW; x += 6) context.FillRect(px(x), 0, px(std::min(3, barW - x)), px(lineWidth), lineColor);
    } else {
        context.FillRect(0, 0, px(barW), px(lineWidth), lineColor);
    }
    // 4. The close cross, its left edge bounding the free space.
    {
        // The cross is drawn on a grid of `u` pixels and is 8 of them wide: a character width of 8
        // gives 12 / 6 = 2, so 16 pixels.
        const int u = Units(1.5f, W) / 6;
        // Moves the cross by one pixel while it is held down with the mouse still on it. The last
        // test keeps -1, "nothing pressed", from matching.
        const int p = (pressed == closeButton.command && hover == closeButton.command && pressed != -1) ? 1 : 0;
        const int right = barW + p - Units(2, W);
        const int left = right - 8 * u;
        const int c = p + (barH - 1) / 2;
        const int top = c + 1 - 4 * u, bottom = c + 4 * u + 1;
        // Three parallel lines fall and three rise, which gives the strokes their thickness.
        const int lines[6][4] = {{left, top, right, bottom},
                                 {right - 7 * u, top, right, c + 3 * u + 1},
                                 {left, c + 1 - 3 * u, right - u, bottom},
                                 {left, c + 3 * u + 1, right, c + 1 - 5 * u},
                                 {left, c + 2 * u + 1, right - u, c + 1 - 5 * u},
                                 {right - 7 * u, c + 3 * u + 1, right, top}};
        for (const auto& l : lines) PixelLine(context, l[0], l[1], l[2], l[3], s, kPrimaryBorder);
        // The area that takes clicks is wider than the cross by two units on either side and as
        // high as the bar.
        closeButton.left = left - Units(2, W);
        closeButton.right = right + Units(2, W);
        closeButton.top = 0;
        closeButton.bottom = barH;
    }
    // 5. The buttons' widths and total.
    int widths[3] = {0, 0, 0};
    int count = 0, total = 0;
    for (int i = 0; i < 3; ++i)
        if (buttons[i].label[0]) {
            widths[i] = MeasureCommandButtonWidth(buttons[i].label);
            total += widths[i] + Units(1.25f, W);
            ++count;
        }
    // One extra gap between the message and the first button. The same gap is added to `x` further
    // down, and the two must agree or the group is off centre.
    if (count) total += Units(2, W);
    // 6. and 7. The message, centred with the buttons in the space left of the cross.
    const int avail = std::max(1, closeButton.left + Units(2, W) - total - Units(2, W));
    const int oneLine = static_cast<int>(std::ceil(platform::draw::TextWidth(font, message) * s));
    const int msgW = std::min(oneLine, avail);
    const std::vector<std::string> wrapped =
        oneLine <= avail ? std::vector<std::string>{message} : WrapLines(font, message, avail / s);
    const double lineH = platform::draw::TextLineHeight(font, message);
    int textH = static_cast<int>(std::ceil(std::max<std::size_t>(1, wrapped.size()) * lineH * s));
    // Keeps the text within the bar, leaving a pixel for the top line.
    textH = std::min(textH, barH - 1);
    const int crossLeft = closeButton.left + Units(2, W);
    const int msgX = (crossLeft - total - msgW) / 2;
    const int msgY = (barH - textH - 1) / 2 + 1;
    // A message that fits is one line; a longer one wraps, as many lines as the bar holds.
    for (std::size_t n = 0; n < wrapped.size(); ++n) {
        const double top = px(msgY) + n * lineH;
        // The first line is drawn even if it is too tall; later ones must fit, with half a point
        // of tolerance for rounding. At scale 1, three lines of 17 in a bar of 38 start at 1, 18
        // and 35, and the third would end at 52, beyond 38.5, so two are drawn.
        if (n > 0 && top + lineH > px(msgY + textH) + 0.5) break;
        context.DrawText(px(msgX), top, font, wrapped[n], kPrimaryText);
    }
    // 8. The buttons after the message.
    int x = msgX + msgW + (count ? Units(2, W) : 0);
    const int bh = Units(1.23f, H);
    for (int i = 0; i < 3; ++i) {
        LInfoBarButton& b = buttons[i];
        if (!b.label[0]) continue;
        x += Units(1.25f, W);
        const int off = (pressed == b.command && hover == b.command && pressed != -1) ? 1 : 0;
        const int bx = x + off, by = (barH - 1) / 2 - bh / 2 + off;
        context.FillRect(px(bx + 1), px(by + 1), px(widths[i] - 2), px(bh - 2), Rgb(245, 245, 245));
        context.StrokeRect(px(bx + 0.5), px(by + 0.5), px(widths[i] - 1), px(bh - 1), 1 / s,
                           b.style == 1 ? kPrimaryBorder : kSecondaryBorder);
        // Labels are cut to 259 bytes but not to a width, so the text is fitted to the button
        // here.
        const std::string label = LStatusBarFitText(font, b.label, px(widths[i]));
        const double tw = platform::draw::TextWidth(font, label), th = platform::draw::TextLineHeight(font, label);
        context.DrawText(px(bx) + (px(widths[i]) - tw) / 2, px(by) + (px(bh - 1) - th) / 2, font, label,
                         b.style == 1 ? kPrimaryText : kSecondaryText);
        // Stored with the pressed offset included, so the area that takes clicks follows the
        // button as drawn.
        b.left = bx;
        b.top = by;
        b.right = bx + widths[i];
        b.bottom = by + bh;
        x += widths[i];
    }
}

