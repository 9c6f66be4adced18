// The dark look of controls: the per-kind set-up after creation and the switch of a whole tree.
#include <llib/ui/ldarktheme.h>

#include <llib/data/lsplittest.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/lcocoaview.h>
#include <llib/ui/lcontrolclass.h>
#include <llib/ui/lmacwindow.h>
#include <llib/ui/lmacwindowtext.h>
#include <platform/canvas.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

using platform::ui::View;

namespace {

// The run's decision made before the first question: -1 none, 0 off, 1 on.
std::atomic<int> gDecided{-1};

// Asks the window's own setting, not the global flag, and passes over an id that has no control.
void EnableIfInForce(LWindow& window, int id) {
    if (!window.IsDarkThemeEnabled()) return;
    if (View* v = window.GetControlHandle(id)) LViewEnableDarkTheme(v, true);
}

// Switches a view and then its descendants, parents first. A window content view is not switched
// itself, but its children still are. The subviews are walked in a copy, so a change to the list
// during the switch cannot upset the loop.
void ApplyTree(View* v, bool dark) {
    if (!LCocoaWindowContentView::Of(v)) LViewEnableDarkTheme(v, dark);
    for (View* s : std::vector<View*>(v->Subviews())) ApplyTree(s, dark);
    // The document view is asked for separately, so the walk reaches it even when it is not among
    // the subviews.
    if (View* d = v->DocumentView()) ApplyTree(d, dark);
}

}  // namespace

// The set-up is the same for the control kinds down to the input field; each needs its control to
// exist already, as it is looked up by id.
void LDarkThemeButtonInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeCheckBoxInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeRadioInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeGroupInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeHLineInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeTrackBarInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemePullDownListInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeComboBoxInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeUpDownInit(LWindow& window, int id) { EnableIfInForce(window, id); }
void LDarkThemeInputInit(LWindow& window, int id) { EnableIfInForce(window, id); }

// Does nothing in a window without the dark theme, so the text keeps its former colours. The last
// colour is accepted but not used.
void LDarkThemeSetStaticTextColorAndBackground(LWindow& window, int id, LGuiColor text, const LGuiBrush& background,
                                               LGuiColor) {
    if (!window.IsDarkThemeEnabled()) return;
    // The background is drawn opaque, whatever the brush's alpha.
    window.SetStaticTextColorAndBackground(id, text, LGuiSolidBrush(static_cast<const LGuiColor&>(background.color)));
}

// Works on the descendants and leaves the given view itself as it is; a null view is ignored.
void LDarkThemeInitChildControls(View* view, bool dark) {
    if (!view) return;
    for (View* s : std::vector<View*>(view->Subviews())) ApplyTree(s, dark);
    if (View* d = view->DocumentView()) ApplyTree(d, dark);
}

// ---- The global flag and the palette

bool LDarkThemeIsEnabledGlobal() {
    // The answer is worked out once, under call_once, so threads that ask at the same time wait
    // for it and later calls return the same value for the rest of the run.
    static std::once_flag once;
    static bool answer = false;
    std::call_once(once, [] {
        // The value 2 marks that the split test decides. If LDarkThemeDecideGlobal gets in between
        // the load and the exchange, the exchange fails and writes the stored 0 or 1 into decided,
        // so that decision is still honoured.
        int decided = gDecided.load();
        // Nothing decided yet: from now on nothing can, the split test answers.
        if (decided < 0 && gDecided.compare_exchange_strong(decided, 2)) decided = 2;
        answer = decided == 2 ? LSVariant(kLDarkThemeSplitOn, kLDarkThemeSplitOff) : decided == 1;
    });
    return answer;
}

// The first decision wins: the exchange succeeds only while the value is -1. A second call, or a
// call after LDarkThemeIsEnabledGlobal has been asked, changes nothing.
void LDarkThemeDecideGlobal(bool on) {
    int undecided = -1;
    gDecided.compare_exchange_strong(undecided, on ? 1 : 0);
}

LGuiColor LDarkThemeColorBackground() {
    static const LGuiColor background = LGuiColor::FromRGB8(75, 75, 75);
    return background;
}

// Normal and hovered faces run from light at the top to dark at the bottom; pressed faces run the
// other way, which makes the button look sunken. The normal state leaves its switch and takes the
// return after it.
LDarkThemeGradient LDarkThemeButtonGradient(LDarkThemeButtonState state, bool defaultButton) {
    using S = LDarkThemeButtonState;
    if (defaultButton) {
        switch (state) {
        case S::kPressed: return {LGuiColor::FromRGB8(32, 79, 174), LGuiColor::FromRGB8(72, 119, 214)};
        case S::kHovered: return {LGuiColor::FromRGB8(106, 158, 255), LGuiColor::FromRGB8(66, 118, 218)};
        case S::kNormal: break;
        }
        return {LGuiColor::FromRGB8(87, 132, 223), LGuiColor::FromRGB8(47, 92, 183)};
    }
    switch (state) {
    case S::kPressed: return {LDarkThemeGrey(64), LDarkThemeGrey(92)};
    case S::kHovered: return {LDarkThemeGrey(100), LDarkThemeGrey(75)};
    case S::kNormal: break;
    }
    return {LDarkThemeGrey(92), LDarkThemeGrey(64)};
}

// ---- Drawing

namespace {

// Two to the power of -23, the float epsilon: a radius this near to zero counts as no rounding.
constexpr float kRadiusEpsilon = 1.0f / (1 << 23);

bool IsPlain(float radius) { return std::fabs(radius) <= kRadiusEpsilon; }

// Drops whatever alpha the converted colour has; LDarkThemeFillRounded is the way to paint
// see-through colours.
void SetOpaque(platform::draw::Canvas& canvas, const LGuiColor& colour) {
    const platform::draw::Color c = LPaintColor(colour);
    canvas.SetColor(c.r, c.g, c.b, 1);
}

// The rounded rectangle's path with its corners' centres r in from each edge; the quarter circles
// are cut into Bezier curves (the usual 0.5523 control distance).
void RoundedPath(platform::draw::Canvas& c, double l, double t, double r, double b, double radius) {
    // The control points lie q from the arc's ends towards the corner. For a radius of 4, q is
    // about 2.21, which leaves them about 1.79 short of the corner.
    constexpr double k = 0.5522847498;
    const double q = radius * k;
    c.NewPath();
    // Starts on the top edge just after the left corner and goes round clockwise; each straight
    // edge ends where the next curve begins. The radius should be at most half the shorter side,
    // or the straight edges run backwards.
    c.MoveTo(l + radius, t);
    c.LineTo(r - radius, t);
    c.CurveTo(r - radius + q, t, r, t + radius - q, r, t + radius);
    c.LineTo(r, b - radius);
    c.CurveTo(r, b - radius + q, r - radius + q, b, r - radius, b);
    c.LineTo(l + radius, b);
    c.CurveTo(l + radius - q, b, l, b - radius + q, l, b - radius);
    c.LineTo(l, t + radius);
    c.CurveTo(l, t + radius - q, l + radius - q, t, l + radius, t);
    c.ClosePath();
}

}  // namespace

// Only sets the current path, replacing an earlier one; the caller then fills, strokes or clips
// it.
void LDarkThemeCreateRoundedRectangle(LPaintContext& ctx, const LRectangle& rect, float radius) {
    RoundedPath(ctx.canvas, rect.left, rect.top, rect.right, rect.bottom, radius);
}

namespace {
// The path of the rectangle, plain or rounded.
void ShapePath(LPaintContext& ctx, const LRectangle& r, float radius) {
    // Square corners take a simple rectangle, which spares four curves of no size.
    if (IsPlain(radius)) {
        ctx.canvas.NewPath();
        ctx.canvas.Rectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else {
        LDarkThemeCreateRoundedRectangle(ctx, r, radius);
    }
}
}  // namespace

// Keeps the colour's alpha, which is what lets the disabled overlays be laid over a finished
// control.
void LDarkThemeFillRounded(LPaintContext& ctx, const LRectangle& r, const LGuiColorAlpha& colour, float radius) {
    platform::draw::Canvas& c = ctx.canvas;
    const platform::draw::Color k = LPaintColor(colour);
    c.SetColor(k.r, k.g, k.b, k.a);
    ShapePath(ctx, r, radius);
    c.Fill(platform::draw::FillRule::kWinding);
}

// Both ends are painted opaque. PaintLinear gets the axis and the stops but not the rectangle, so
// a caller that needs sharp bounds sets a clip first, as LDarkThemeDrawGradientRounded does.
void LDarkThemeDrawGradient(LPaintContext& ctx, const LRectangle& r, const LGuiColor& from, const LGuiColor& to,
                            bool vertical) {
    const platform::draw::Color a = LPaintColor(from), b = LPaintColor(to);
    const std::vector<platform::draw::GradientStop> stops = {{0, a.r, a.g, a.b, 1}, {1, b.r, b.g, b.b, 1}};
    if (vertical) {
        // The axis runs down the middle: left 10 and right 21 give 15. Its x does not affect the
        // colours, as they change along y alone.
        const int mx = r.left + (r.right - r.left) / 2;
        ctx.canvas.PaintLinear(mx, r.top, mx, r.bottom, stops);
    } else {
        const int my = r.top + (r.bottom - r.top) / 2;
        ctx.canvas.PaintLinear(r.left, my, r.right, my, stops);
    }
}

void LDarkThemeDrawGradientRounded(LPaintContext& ctx, const LRectangle& r, const LGuiColor& from,
                                   const LGuiColor& to, float radius) {
    platform::draw::Canvas& c = ctx.canvas;
    // The clip is part of the saved state. Without the matching Restore, later drawing would stay
    // cut to this shape.
    c.Save();
    ShapePath(ctx, r, radius);
    c.Clip(platform::draw::FillRule::kWinding);
    LDarkThemeDrawGradient(ctx, r, from, to, true);
    c.Restore();
}

void LDarkThemeDrawFrameRounded(LPaintContext& ctx, const LRectangle& r, const LGuiColor& colour, float radius) {
    platform::draw::Canvas& c = ctx.canvas;
    SetOpaque(c, colour);
    // Along the pixel centres of the outermost row and column, so that a one-pixel line covers
    // whole pixels.
    const double l = r.left + 0.5, t = r.top + 0.5, rr = r.right - 0.5, b = r.bottom - 0.5;
    if (IsPlain(radius)) {
        c.NewPath();
        // A rectangle from 0 to 10 is stroked from 0.5 to 9.5, so the line covers pixels 0 and 9
        // and stays inside the rectangle.
        c.Rectangle(l, t, rr - l, b - t);
    } else {
        RoundedPath(c, l, t, rr, b, radius);
    }
    c.Stroke();
}

void LDarkThemeDrawEllipse(LPaintContext& ctx, const LRectangle& r, const LGuiColor& colour) {
    platform::draw::Canvas& c = ctx.canvas;
    SetOpaque(c, colour);
    c.NewPath();
    // The size is one less than the rectangle's, for the same half-pixel reason as in the frame: 0
    // to 10 gives an outline from 0.5 to 9.5.
    c.Ellipse(r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
    c.Stroke();
}

void LDarkThemeFillEllipse(LPaintContext& ctx, const LRectangle& r, const LGuiColor& colour) {
    platform::draw::Canvas& c = ctx.canvas;
    SetOpaque(c, colour);
    c.NewPath();
    // A fill covers the area up to its edges, so it takes the full rectangle with no half-pixel
    // shift.
    c.Ellipse(r.left, r.top, r.right - r.left, r.bottom - r.top);
    c.Fill(platform::draw::FillRule::kWinding);
}

void LDarkThemeDrawLine(LPaintContext& ctx, int x1, int y1, int x2, int y2, const LGuiColor& colour) {
    platform::draw::Canvas& c = ctx.canvas;
    SetOpaque(c, colour);
    c.NewPath();
    // The half pixel puts a horizontal or vertical line on the centre of its row or column;
    // without it the line would be smeared over two.
    c.MoveTo(x1 + 0.5, y1 + 0.5);
    c.LineTo(x2 + 0.5, y2 + 0.5);
    c.Stroke();
}

void LDarkThemeDrawText(LPaintContext& ctx, const LRectangle& r, const char* text, const LGuiColor& colour,
                        const LDrawTextFormat& format, const platform::draw::Font* font) {
    if (!text) return;
    if (font) ctx.font = *font;
    const LBoundingBox2T<float> box{static_cast<float>(r.left), static_cast<float>(r.top),
                                    static_cast<float>(r.right), static_cast<float>(r.bottom)};
    LPaintSurface::DrawText(ctx, text, box, format, LGuiSolidBrush(colour, 255));
}

// Alignment 1 is centred, 2 is right, and other values fall back to left. Ellipsis modes 1 and 2
// have the same effect: the text wraps and is trimmed with an ellipsis; otherwise it does neither.
LDrawTextFormat LDarkThemeTextFormat(const LStaticFlags& flags) {
    LDrawTextFormat format;
    format.alignX = flags.nAlignment == 1   ? LAlignmentX::kCenter
                    : flags.nAlignment == 2 ? LAlignmentX::kRight
                                            : LAlignmentX::kLeft;
    format.alignY = LAlignmentY::kTop;
    const bool cut = flags.nEllipsisMode == 1 || flags.nEllipsisMode == 2;
    format.wrapping = cut ? LTextWrapping::kWrap : LTextWrapping::kNone;
    format.trimming = cut ? LTextTrimming::kEllipsis : LTextTrimming::kNone;
    return format;
}

void LDarkThemeDrawText(LPaintContext& ctx, const LRectangle& rect, const char* text, const LGuiColor& colour,
                        const LStaticFlags& flags, const platform::draw::Font* font) {
    LDarkThemeDrawText(ctx, rect, text, colour, LDarkThemeTextFormat(flags), font);
}

void LDarkThemeDrawTextShadow(LPaintContext& ctx, const LRectangle& r, const char* text, const LGuiColor& colour,
                              const LGuiColor& shadow, const LDrawTextFormat& format,
                              const platform::draw::Font* font) {
    // The whole box moves by one pixel right and down, keeping its size, so the shadow wraps at
    // the same places as the text. The shadow goes first, as the text must lie over it.
    const LRectangle moved{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    LDarkThemeDrawText(ctx, moved, text, shadow, format, font);
    LDarkThemeDrawText(ctx, r, text, colour, format, font);
}

// Paints from back to front: gradient, frame, title, and for a disabled button the overlay, which
// has to come last to cover the frame and title too.
void LDarkThemeDrawPushButton(LPaintContext& ctx, const LRectangle& r, const char* title,
                              LDarkThemeButtonState state, bool enabled, bool defaultButton,
                              const platform::draw::Font* font) {
    const LDarkThemeGradient g =
        LDarkThemeButtonGradient(enabled ? state : LDarkThemeButtonState::kNormal, defaultButton);
    LDarkThemeDrawGradientRounded(ctx, r, g.top, g.bottom, 0);
    LDarkThemeDrawFrameRounded(ctx, r, LDarkThemeColorFrame(), 0);
    LDrawTextFormat format;
    format.alignX = LAlignmentX::kCenter;
    format.alignY = LAlignmentY::kCenter;
    format.wrapping = LTextWrapping::kWrap;
    LDarkThemeDrawTextShadow(ctx, r, title, LDarkThemeColorText(enabled), LDarkThemeColorTextShadow(), format, font);
    if (!enabled) LDarkThemeFillRounded(ctx, r, LDarkThemeColorDisabledOverlay(), 0);
}

namespace {
// The integer part of x + 0.5.
int Px(double x) { return static_cast<int>(x + 0.5); }
}  // namespace

namespace {
// Turns a plain colour into the type with alpha that LDarkThemeFillRounded takes.
LGuiColorAlpha Opaque(const LGuiColor& c) { return LGuiColorAlpha::FromRGBA8(c.Red8(), c.Green8(), c.Blue8()); }

// The fill of a check box or radio button.
LGuiColor ToggleFill(bool on, bool hover, bool enabled) {
    // Disabled wins over the other states, and a set mark wins over hover: on gives grey 32, hover
    // alone 64, neither 48.
    if (!enabled) return LDarkThemeColorField();
    return LDarkThemeGrey(on ? 32 : hover ? 64 : 48);
}

// A title beside a check box or radio button: left-aligned, vertically centred, wrapping.
void ToggleTitle(LPaintContext& ctx, const LRectangle& r, const char* title, bool enabled,
                 const platform::draw::Font* font) {
    // Also leaves out the title when the control is so narrow that no room remains to the right of
    // the mark.
    if (!title || !*title || r.right <= r.left) return;
    LDrawTextFormat format;
    format.alignY = LAlignmentY::kCenter;
    format.wrapping = LTextWrapping::kWrap;
    LDarkThemeDrawTextShadow(ctx, r, title, LDarkThemeColorText(enabled), LDarkThemeColorTextShadow(), format, font);
}

// Needs at least one point, as the first is read without a check of count. The width goes back to
// 1 afterwards because the frames and lines here set no width of their own and count on a
// one-pixel line.
void StrokePolyline(platform::draw::Canvas& c, const double (*points)[2], int count, double width) {
    c.NewPath();
    c.MoveTo(points[0][0], points[0][1]);
    for (int i = 1; i < count; ++i) c.LineTo(points[i][0], points[i][1]);
    c.SetLineWidth(width);
    c.Stroke();
    c.SetLineWidth(1);
}
}  // namespace

void LDarkThemeDrawCheckBox(LPaintContext& ctx, const LRectangle& r, const char* title, int charWidth, bool on,
                            bool mixed, bool hover, bool enabled, const platform::draw::Font* font) {
    // The box is sized by the character width and centred in the height, with the same margin on
    // its left. A charWidth of 8 in a height of 20 gives e = 14 and f = 3, so the box spans 3 to
    // 17 both ways.
    const int e = Px(1.75 * charWidth);
    const int f = (r.bottom - r.top - e) / 2;
    const LRectangle box{r.left + f, r.top + f, r.left + f + e, r.top + f + e};
    LDarkThemeDrawFrameRounded(ctx, box, LDarkThemeGrey(0), 0);
    // The fill is one pixel smaller on each side, so it does not paint over the frame just drawn.
    LDarkThemeFillRounded(ctx, LRectangle{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                          Opaque(ToggleFill(on || mixed, hover, enabled)), 0);
    // The mark's square inside the box.
    const double inset = (e - Px(1.25 * charWidth)) / 2.0;
    const double x0 = box.left + inset, y0 = box.top + inset, side = e - 2 * inset;
    platform::draw::Canvas& c = ctx.canvas;
    SetOpaque(c, LDarkThemeGrey(255));
    // On wins if both on and mixed are set. The tick goes from the left down to its low point and
    // up to the right; the points are fractions of the square, so it grows with the font.
    if (on) {
        const double mark[3][2] = {{x0 + side * 0.15, y0 + side * 0.55},
                                   {x0 + side * 0.40, y0 + side * 0.80},
                                   {x0 + side * 0.85, y0 + side * 0.20}};
        StrokePolyline(c, mark, 3, std::max(1.5, side / 6));
    } else if (mixed) {
        const double bar[2][2] = {{x0 + side * 0.2, y0 + side * 0.5}, {x0 + side * 0.8, y0 + side * 0.5}};
        StrokePolyline(c, bar, 2, std::max(1.5, side / 6));
    }
    // The bottom is box.bottom + f rather than r.bottom, so the title centres on the box. In a
    // height of 21 with a box of 14, f is 3 and the title area is 20 high, sharing the box's
    // centre at 10.
    ToggleTitle(ctx, LRectangle{box.right + Px(0.75 * charWidth), r.top, r.right, box.bottom + f}, title, enabled, font);
    if (!enabled) LDarkThemeFillRounded(ctx, r, LDarkThemeColorDisabledOverlay(), 0);
}

void LDarkThemeDrawRadioButton(LPaintContext& ctx, const LRectangle& r, const char* title, int charWidth,
                               int charHeight, bool selected, bool hover, bool enabled,
                               const platform::draw::Font* font) {
    // A charWidth of 8 and a charHeight of 16 give d = 12 and a column of Px(19.68) = 20, so the
    // circle starts 4 pixels from the left edge.
    const int d = Px(1.5 * charWidth);
    const int left = r.left + (Px(1.23 * charHeight) - d) / 2, top = r.top + (r.bottom - r.top - d) / 2;
    const LRectangle circle{left, top, left + d, top + d};
    LDarkThemeDrawEllipse(ctx, circle, LDarkThemeGrey(0));
    LDarkThemeFillEllipse(ctx, LRectangle{circle.left + 1, circle.top + 1, circle.right - 1, circle.bottom - 1},
                          ToggleFill(selected, hover, enabled));
    if (selected) {
        // The dot is two fifths of the circle but at least 2 pixels: for d = 12 it is 4 wide and
        // starts at 4, and for d = 4 the division gives 1, which is raised to 2.
        const int dot = std::max(2, d * 2 / 5), at = (d - dot) / 2;
        LDarkThemeFillEllipse(ctx, LRectangle{left + at, top + at, left + at + dot, top + at + dot}, LDarkThemeGrey(255));
    }
    ToggleTitle(ctx, LRectangle{circle.right + 5, r.top, r.right, r.bottom}, title, enabled, font);
    if (!enabled) LDarkThemeFillRounded(ctx, r, LDarkThemeColorDisabledOverlay(), 0);
}

// The rectangle's size matters for the hover background alone; the arrow is placed from its top
// left corner.
void LDarkThemeDrawDisclosureTriangle(LPaintContext& ctx, const LRectangle& r, bool open, bool hover, double scale) {
    if (hover) LDarkThemeFillRounded(ctx, r, LGuiColorAlpha::FromRGBA8(125, 125, 125), 0);
    // A scale below 1 is raised to 1, so the arrow keeps a minimum size.
    const double t = std::max(1.0, scale);
    const double x = r.left, y = r.top;
    // At scale 1 the closed arrow runs (6, 5), (9.5, 8.5), (6, 12) and points right; the opened
    // one has its tip at the bottom and points down. Both are open strokes of two lines, not
    // filled triangles.
    const double closed[3][2] = {{x + 6 * t, y + 5 * t}, {x + 9.5 * t, y + 8.5 * t}, {x + 6 * t, y + 12 * t}};
    const double opened[3][2] = {{x + 3 * t, y + 7 * t}, {x + 6.5 * t, y + 10.5 * t}, {x + 10 * t, y + 7 * t}};
    SetOpaque(ctx.canvas, LDarkThemeGrey(255));
    StrokePolyline(ctx.canvas, open ? opened : closed, 3, 1.5 * t);
}

void LDarkThemeGroupDraw(LPaintContext& ctx, const LRectangle& r, const char* title, int charWidth, bool enabled,
                         const platform::draw::Font* font) {
    // One copy of the font serves both to measure and to draw the title, so the height kept free
    // fits the text.
    const platform::draw::Font f = font ? *font : ctx.font;
    const std::string text = title ? title : "";
    // Rounded up so the frame cannot cut into the title: a line height of 14.2 gives 15, and the
    // box starts 16 below the top. Without a title it starts 1 below.
    const int titleHeight =
        text.empty() ? 0 : static_cast<int>(std::ceil(platform::draw::TextLineHeight(f, text)));
    const LRectangle box{r.left, r.top + titleHeight + 1, r.right, r.bottom};
    const float radius = static_cast<float>(Px(0.5 * charWidth));
    // Two outlines, the lighter one outside and the frame colour one pixel inside it, make the
    // edge look engraved.
    LDarkThemeDrawFrameRounded(ctx, box, LDarkThemeGrey(100), radius);
    LDarkThemeDrawFrameRounded(ctx, LRectangle{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                               LDarkThemeColorFrame(), radius);
    if (!text.empty()) {
        LDrawTextFormat format;
        // The title is set in by one character width and ends at the top of the box, so it stands
        // above the frame and does not interrupt it.
        LDarkThemeDrawTextShadow(ctx, LRectangle{r.left + Px(charWidth), r.top, r.right, box.top}, text.c_str(),
                                 LDarkThemeColorGroupTitle(), LDarkThemeColorTextShadow(), format, &f);
    }
    if (!enabled) LDarkThemeFillRounded(ctx, r, LDarkThemeColorDisabledOverlay(), 0);
}

void LDarkThemeHLineDraw(LPaintContext& ctx, const LRectangle& r, bool enabled) {
    // The two lines lie on rows top and top + 2, and the row between them keeps the background.
    // The end is right - 1 because the line's end is a pixel inside the rectangle, not its outer
    // edge.
    LDarkThemeDrawLine(ctx, r.left, r.top, r.right - 1, r.top, LDarkThemeColorFrame());
    LDarkThemeDrawLine(ctx, r.left, r.top + 2, r.right - 1, r.top + 2, LDarkThemeGrey(100));
    if (!enabled) LDarkThemeFillRounded(ctx, r, LDarkThemeColorDisabledOverlay(), 0);
}

// The knob is drawn only on an enabled bar; a disabled one shows the bare track under the overlay.
// The knob's rectangle comes from the caller and is just trimmed here.
void LDarkThemeScrollBarDraw(LPaintContext& ctx, const LRectangle& r, const LRectangle& knob, int charWidth,
                             bool enabled) {
    LDarkThemeFillRounded(ctx, r, LGuiColorAlpha::FromRGBA8(64, 64, 64, 255), 0);
    LDarkThemeDrawFrameRounded(ctx, r, LDarkThemeColorFrame(), 0);
    if (enabled) {
        // The longer side gives the direction; a square bar counts as horizontal.
        const bool vertical = r.bottom - r.top > r.right - r.left;
        const int across = Px(0.25 * charWidth);
        LRectangle k = knob;
        // With a charWidth of 8, across is 2: a vertical knob 16 wide and 40 high shrinks to 12 by
        // 38, which keeps it off the track's frame. The same 2 is its corner radius.
        if (vertical) {
            k.left += across;
            k.right -= across;
            k.top += 1;
            k.bottom -= 1;
        } else {
            k.top += across;
            k.bottom -= across;
            k.left += 1;
            k.right -= 1;
        }
        const float radius = static_cast<float>(across);
        LDarkThemeFillRounded(ctx, k, LGuiColorAlpha::FromRGBA8(100, 100, 100, 255), radius);
        LDarkThemeDrawFrameRounded(ctx, k, LDarkThemeColorField(), radius);
    } else {
        LDarkThemeFillRounded(ctx, r, LDarkThemeColorDisabledOverlay(), 0);
    }
}
