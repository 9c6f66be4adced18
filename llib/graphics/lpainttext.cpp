// Text drawn and measured in rectangles: alignment, wrapping and trimming.
#include <llib/graphics/lpaintcontext.h>

#include <cstring>

using platform::draw::TextAlign;
using platform::draw::TextLayout;

namespace {

bool Bounded(float width, float height) { return width > 0 && height > 0; }

// Lays the text out as the box shows it: wrapped at the box's width (by characters only when
// trimming cuts at characters), or one line per paragraph.
void Shape(TextLayout& layout, float width, LTextWrapping wrap, LTextTrimming trim) {
    if (wrap != LTextWrapping::kNone && width > 0)
        layout.SetWrap(width, trim == LTextTrimming::kCharacter);
    else
        layout.SetWrap(-1, false);
}

}  // namespace

std::string LPaintSurface::TrimText(const platform::draw::Font& font, const std::string& text, float width,
                                    float height, LTextWrapping wrap, LTextTrimming trim) {
    if (trim != LTextTrimming::kCharacter && trim != LTextTrimming::kWord && trim != LTextTrimming::kEllipsis)
        return text;
    if (text.empty() || !Bounded(width, height)) return text;
    TextLayout layout(font, text);
    Shape(layout, width, wrap, trim);
    const std::vector<platform::draw::CharBox> chars = layout.Chars();

    // A character overflows when it starts at or past the right edge or its line reaches below the
    // bottom. Walking back from the end, the first character that fits decides the cut.
    auto overflows = [&](const platform::draw::CharBox& c) { return c.x >= width || c.y + c.height > height; };
    bool overflowed = false, lastOverflowLetter = false;
    std::size_t i = chars.size();
    while (i > 0 && overflows(chars[i - 1])) {
        overflowed = true;
        lastOverflowLetter = chars[i - 1].letter;
        --i;
    }
    if (!overflowed) return text;
    // i - 1 is the first fitting character (none when i is 0); the text keeps what lies before it.
    std::size_t cut = i == 0 ? 0 : i - 1;
    if (trim == LTextTrimming::kWord && lastOverflowLetter && i > 0) {
        // The overflow splits a word: the cut moves back to the word's start.
        while (cut > 0 && chars[cut].letter && chars[cut - 1].letter) --cut;
    }
    auto prefix = [&](std::size_t n) { return n >= chars.size() ? text : text.substr(0, chars[n].byte); };
    if (trim != LTextTrimming::kEllipsis) return prefix(cut);
    if (cut < 3) return "...";
    return prefix(cut - 3) + "...";
}

void LPaintSurface::MeasureText(const LPaintContext& ctx, float& width, float& height, const char* text,
                                const LBoundingBox2T<float>& box, const LDrawTextFormat& format) {
    width = height = 0;
    if (!text || !*text) return;
    const float w = box.right - box.left, h = box.bottom - box.top;
    std::string shown = text;
    if (Bounded(w, h)) shown = TrimText(ctx.font, shown, w, h, format.wrapping, format.trimming);
    TextLayout layout(ctx.font, shown);
    Shape(layout, Bounded(w, h) ? w : -1, format.wrapping, format.trimming);
    width = static_cast<float>(layout.Width());
    height = static_cast<float>(layout.Height());
}

void LPaintSurface::_DrawText(LPaintContext& ctx, const char* text, float x, float y, float width, float height,
                              LAlignmentX ax, LAlignmentY ay, LTextWrapping wrap, LTextTrimming trim,
                              bool /*transparent: the text has no background of its own to draw*/) {
    if (!text || !*text || width <= 0 || height <= 0) return;
    const std::string shown = TrimText(ctx.font, text, width, height, wrap, trim);
    TextLayout layout(ctx.font, shown);
    Shape(layout, width, wrap, trim);
    const TextAlign align = ax == LAlignmentX::kCenter  ? TextAlign::kCenter
                            : ax == LAlignmentX::kRight ? TextAlign::kRight
                                                        : TextAlign::kLeft;
    double dx = 0;
    if (wrap != LTextWrapping::kNone) {
        layout.SetAlign(align);
    } else if (align != TextAlign::kLeft) {
        const double slack = width - layout.Width();
        dx = align == TextAlign::kCenter ? slack / 2 : slack;
    }
    const double slack = height - layout.Height();
    const double dy = ay == LAlignmentY::kBottom ? slack : ay == LAlignmentY::kCenter ? slack / 2 : 0;

    platform::draw::Canvas& canvas = ctx.canvas;
    canvas.Save();
    canvas.NewPath();
    canvas.Rectangle(x, y, width, height);
    canvas.Clip(platform::draw::FillRule::kWinding);
    canvas.SetAntialias(true);
    canvas.BeginAlpha();
    layout.Draw(canvas, x + dx, y + dy, LPaintColor(ctx.textColor), LPaintColor(ctx.outlineColor),
                ctx.outline ? ctx.outlineWidth : 0);
    canvas.EndAlpha();
    canvas.Restore();
}

void LPaintSurface::DrawText(LPaintContext& ctx, const char* text, int x, int y, int width, int height,
                             LAlignmentX ax, LAlignmentY ay, LTextWrapping wrap, LTextTrimming trim) {
    _DrawText(ctx, text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
              static_cast<float>(height), ax, ay, wrap, trim, false);
}

void LPaintSurface::DrawText(LPaintContext& ctx, const char* text, float x, float y, float width, float height,
                             LAlignmentX ax, LAlignmentY ay, LTextWrapping wrap, LTextTrimming trim) {
    _DrawText(ctx, text, x, y, width, height, ax, ay, wrap, trim, false);
}

void LPaintSurface::DrawTextVertHorzCenter(LPaintContext& ctx, const char* text, int x, int y, int width,
                                           int height) {
    _DrawText(ctx, text, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
              static_cast<float>(height), LAlignmentX::kCenter, LAlignmentY::kCenter, LTextWrapping::kWrap,
              LTextTrimming::kCharacter, false);
}

void LPaintSurface::DrawText(LPaintContext& ctx, const char* text, const LBoundingBox2T<float>& box,
                             const LDrawTextFormat& format, const LGuiBrush& brush) {
    ctx.textColor = brush.color;
    _DrawText(ctx, text, box.left, box.top, box.right - box.left, box.bottom - box.top, format.alignX,
              format.alignY, format.wrapping, format.trimming, true);
}
