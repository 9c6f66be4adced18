// Buttons drawn by painters: the gradient face and the frames.
#include <llib/ui/lcoolbutton.h>

#include <algorithm>
#include <cstdlib>

// Paints a button from its state flags: FaceColors shifts a base colour for pressed or hot and
// derives two shades from it, DrawButtonBackground spreads these as a gradient from top to bottom,
// and DrawFrame strokes the outline in a given colour or a grey chosen by state. Pressed wins over
// hot. The sums run in int, since a shifted channel may leave 0 to 255 before the clamp.
void LPaintControlButton::FaceColors(unsigned char red, unsigned char green, unsigned char blue, bool pressed,
                                     bool hot, LGuiColor& top, LGuiColor& bottom) {
    int r = red, g = green, b = blue;
    if (pressed) {
        r -= 10;
        g -= 40;
        b -= 30;
    } else if (hot) {
        r += 30;
        g += 30;
        b += 30;
    }
    // A hot channel of 240 becomes 270: up gives 283, clamped to 255, and down gives 234.
    const auto up = [](int v) { return static_cast<unsigned>(std::clamp(static_cast<int>(v * 1.05), 0, 255)); };
    const auto down = [](int v) { return static_cast<unsigned>(std::clamp(static_cast<int>(v * 0.87), 0, 255)); };
    top = LGuiColor::FromRGB8(up(r), up(g), up(b));
    bottom = LGuiColor::FromRGB8(down(r), down(g), down(b));
}

void LPaintControlButton::DrawButtonBackground(LPaintContext& ctx, unsigned char red, unsigned char green,
                                               unsigned char blue) {
    if (top >= bottom) return;
    LGuiColor t, b;
    FaceColors(red, green, blue, pressed, hot, t, b);
    const float x = static_cast<float>(left), y = static_cast<float>(top);
    const float w = static_cast<float>(right - left), h = static_cast<float>(bottom - top);
    LGuiBrushGradientLinear face({x, y}, {x, y + h});
    face.Add(LGuiColorAlpha::FromRGBA8(t.Red8(), t.Green8(), t.Blue8(), 255), 0);
    face.Add(LGuiColorAlpha::FromRGBA8(b.Red8(), b.Green8(), b.Blue8(), 255), 1);
    FillRect(ctx, face, x, y, w, h);
}

void LPaintControlButton::DrawFrame(LPaintContext& ctx, LGuiColor colour) {
    ctx.canvas.SetColor(colour.Red8() / 255.0, colour.Green8() / 255.0, colour.Blue8() / 255.0, 1);
    const int x = std::min(left, right), y = std::min(top, bottom);
    const int w = std::abs(right - left), h = std::abs(bottom - top);
    ctx.canvas.NewPath();
    // With left 10 and right 20 this runs from 9.5 to 20.5, so a one-pixel line covers columns 9
    // and 20, just outside the button; the second frame of a pressed button lies on columns 10 and
    // 19.
    ctx.canvas.Rectangle(x - 1 + 0.5, y - 1 + 0.5, w + 1, h + 1);
    ctx.canvas.Stroke();
    if (!pressed) return;
    ctx.canvas.NewPath();
    ctx.canvas.Rectangle(x + 0.5, y + 0.5, w - 1, h - 1);
    ctx.canvas.Stroke();
}

void LPaintControlButton::DrawFrame(LPaintContext& ctx) {
    DrawFrame(ctx, pressed ? LGuiColor::FromRGB8(209, 209, 209) : LGuiColor::FromRGB8(129, 130, 135));
}
