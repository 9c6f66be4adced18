// The LCD panel and the time display.
#include <llib/ui/sound/llcddisplay.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lmacwindow.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
LGuiColor Grey(unsigned v) { return LGuiColor::FromRGB8(v, v, v); }
}  // namespace

// The colour is built on first use, so the reference is valid even for callers that run during
// static initialisation.
const LGuiColor& LLCDDisplayBackgroundColorTop() {
    static const LGuiColor c = Grey(64);
    return c;
}
const LGuiColor& LLCDDisplayBackgroundColorBottom() {
    static const LGuiColor c = Grey(48);
    return c;
}
const LGuiColor& LLCDDisplayColorFrame() {
    static const LGuiColor c = Grey(32);
    return c;
}

// The theme is read when the display is built, so a later switch of theme does not change an
// existing display.
LLCDDisplay::LLCDDisplay()
    : topColour(LDarkThemeIsEnabledGlobal() ? LLCDDisplayBackgroundColorTop() : Grey(255)),
      bottomColour(LDarkThemeIsEnabledGlobal() ? LLCDDisplayBackgroundColorBottom() : Grey(210)),
      frameBrush(LDarkThemeIsEnabledGlobal() ? LLCDDisplayColorFrame() : Grey(150), 255),
      darkTheme(LDarkThemeIsEnabledGlobal()) {}

LLCDDisplay::~LLCDDisplay() { DestroyPaintControl(); }

void LLCDDisplay::DrawLCDScreen(LPaintContext& ctx) {
    LGuiBrushGradientLinear gradient({0.0f, 0.0f}, {0.0f, static_cast<float>(height)});
    LGuiColorAlpha top, bottom;
    // The casts assign only the colour part and leave the alpha of top and bottom as constructed.
    static_cast<LGuiColor&>(top) = topColour;
    static_cast<LGuiColor&>(bottom) = bottomColour;
    gradient.Add(top, 0.0f);
    gradient.Add(bottom, 1.0f);
    LPaintSurface::FillRect(ctx, gradient, 0, 0, width, height);
    // A one-pixel frame on pixel centres; a negative size is normalised first.
    double x = 0.5, y = 0.5, w = width - 1, h = height - 1;
    // A width of 0 gives w = -1, which becomes a width of 1 starting at -0.5.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    const platform::draw::Color frame = LPaintColor(frameBrush.color);
    ctx.canvas.SetColor(frame.r, frame.g, frame.b, frame.a);
    ctx.canvas.SetLineWidth(1);
    ctx.canvas.SetDash({}, 0);
    ctx.canvas.NewPath();
    ctx.canvas.Rectangle(x, y, w, h);
    ctx.canvas.Stroke();
}

LSndTimeDisplay::LSndTimeDisplay() {
    std::snprintf(text, sizeof text, "0:00:00.000");
    // An empty second text means that no total is drawn.
    secondText[0] = 0;
}

// Draws the panel first and the text over it. The text is measured with the bold font already set,
// because TextOrigin places it by that size.
void LSndTimeDisplay::Prepaint(LPaintContext& ctx) {
    DrawLCDScreen(ctx);
    LGuiFont font;
    LWindow* window = GetWindow();
    font.CreateFromDialog(window ? window->hWnd : nullptr, 1.5f, nullptr, kLFontStyleAsBase, kLFontStyleOn,
                          kLFontStyleAsBase, kLFontStyleAsBase);
    font.font.bold = true;
    const platform::draw::Font saved = ctx.font;
    ctx.font = font.font;
    float tw = 0, th = 0;
    LDrawTextFormat format;
    format.wrapping = LTextWrapping::kWrap;
    // The height limit of 1e6 is in effect none, so wrapped text is measured in full.
    LPaintSurface::MeasureText(ctx, tw, th, text, LBoundingBox2T<float>{0, 0, static_cast<float>(width), 1e6f}, format);
    const int w = static_cast<int>(std::ceil(tw)), h = static_cast<int>(std::ceil(th));
    int x = 0, y = 0;
    TextOrigin(w, h, x, y);
    const LGuiColorAlpha savedColour = ctx.textColor;
    if (darkTheme) {
        LDarkThemeDrawText(ctx, LRectangle{x, y, x + w, y + h}, text, LDarkThemeGrey(205), LDrawTextFormat{});
    } else {
        // Unbounded: as wide as the text needs.
        const int wide = static_cast<int>(std::ceil(platform::draw::TextWidth(ctx.font, text))) + 2;
        LPaintSurface::DrawText(ctx, text, x, y, wide, h, LAlignmentX::kLeft, LAlignmentY::kTop, LTextWrapping::kNone,
                                LTextTrimming::kNone);
        if (secondText[0]) {
            // The total begins where the measured time ends. TextOrigin was given the size of the
            // time alone, so adding a total does not move the time.
            const std::string total = std::string(" / ") + secondText;
            const int more = static_cast<int>(std::ceil(platform::draw::TextWidth(ctx.font, total))) + 2;
            LPaintSurface::DrawText(ctx, total.c_str(), x + w, y, more, h, LAlignmentX::kLeft, LAlignmentY::kTop,
                                    LTextWrapping::kNone, LTextTrimming::kNone);
        }
    }
    // The context is used after this call too, so its colour and font are put back.
    ctx.textColor = savedColour;
    ctx.font = saved;
}
