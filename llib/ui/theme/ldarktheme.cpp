// The dark look of controls: the per-kind set-up after creation and the switch of a whole tree.
#include <llib/ui/theme/ldarktheme.h>

#include <llib/data/lsplittest.h>
#include <llib/graphics/lpaintcontext.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/window/lmacwindowtext.h>
#include <platform/canvas.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

using platform::ui::View;

namespace {

// The run's decision made before the first question: -1 none, 0 off, 1 on.
std::atomic<int> gDecided{-1};

// The kind of control makes no difference: the Init functions for buttons, check boxes, inputs and
// the rest all end here. A control is switched to dark only if its window already has the dark
// theme, and an id without a view is passed over. Nothing is switched back to light here; that is
// left to LDarkThemeInitChildControls.
void EnableIfInForce(LWindow& window, int id) {
    if (!window.IsDarkThemeEnabled()) return;
    if (View* v = window.GetControlHandle(id)) LViewEnableDarkTheme(v, true);
}

// Walks depth first: the view itself, its subviews, then its document view. A window's content
// view is not switched itself, but the walk still goes on to what lies inside it.
void ApplyTree(View* v, bool dark) {
    if (!LCocoaWindowContentView::Of(v)) LViewEnableDarkTheme(v, dark);
    // The loop runs over a copy of the list, so a change to the view's subviews during the switch
    // cannot invalidate the iteration.
    for (View* s : std::vector<View*>(v->Subviews())) ApplyTree(s, dark);
    if (View* d = v->DocumentView()) ApplyTree(d, dark);
}

}  // namespace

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

// Does nothing while the window's dark theme is off, so callers may call it without asking first
// and the text keeps the colours it has.
void LDarkThemeSetStaticTextColorAndBackground(LWindow& window, int id, LGuiColor text, const LGuiBrush& background,
                                               LGuiColor) {
    if (!window.IsDarkThemeEnabled()) return;
    // The background is drawn opaque, whatever the brush's alpha.
    window.SetStaticTextColorAndBackground(id, text, LGuiSolidBrush(static_cast<const LGuiColor&>(background.color)));
}

// Switches everything below the view but not the view itself. Unlike the Init functions it does
// not ask the window: the caller's value is applied either way, so this also turns the dark look
// off.
void LDarkThemeInitChildControls(View* view, bool dark) {
    if (!view) return;
    for (View* s : std::vector<View*>(view->Subviews())) ApplyTree(s, dark);
    if (View* d = view->DocumentView()) ApplyTree(d, dark);
}

// ---- The global flag and the palette

bool LDarkThemeIsEnabledGlobal() {
    // The answer is worked out once and stays the same for the rest of the run. Threads that ask
    // at the same time wait in call_once until it is there.
    static std::once_flag once;
    static bool answer = false;
    std::call_once(once, [] {
        // If LDarkThemeDecideGlobal gets in between the load and the exchange, the exchange fails
        // and writes the stored value into decided. With 1 stored in that gap, decided goes from
        // -1 to 1 and the answer is true, without the split test.
        int decided = gDecided.load();
        // Nothing decided yet: from now on nothing can, the split test answers.
        if (decided < 0 && gDecided.compare_exchange_strong(decided, 2)) decided = 2;
        // 2 is the mark for "taken by the split test", beside the -1, 0 and 1 of the declaration.
        // A decision of 0 or 1 never reaches LSVariant.
        answer = decided == 2 ? LSVariant(kLDarkThemeSplitOn, kLDarkThemeSplitOff) : decided == 1;
    });
    return answer;
}

// The first decision wins: the exchange succeeds only from -1. A second call, or one made after
// LDarkThemeIsEnabledGlobal has claimed the value, changes nothing and reports nothing, so this
// has to run before the first question.
void LDarkThemeDecideGlobal(bool on) {
    int undecided = -1;
    gDecided.compare_exchange_strong(undecided, on ? 1 : 0);
}

LGuiColor LDarkThemeColorBackground() {
    static const LGuiColor background = LGuiColor::FromRGB8(75, 75, 75);
    return background;
}

// ---- Drawing

namespace {

// This is 2 to the power of -23, about 0.00000012, the step between 1 and the next float.
constexpr float kRadiusEpsilon = 1.0f / (1 << 23);

// The absolute value lets a tiny negative rounding error count as square corners too.
bool IsPlain(float radius) { return std::fabs(radius) <= kRadiusEpsilon; }

// For colours that carry no transparency: the alpha is fixed at 1, whatever the conversion gives.
void SetOpaque(platform::draw::Canvas& canvas, const LGuiColor& colour) {
    const platform::draw::Color c = LPaintColor(colour);
    canvas.SetColor(c.r, c.g, c.b, 1);
}

// The rounded rectangle's path with its corners' centres r in from each edge; the quarter circles
// are cut into Bezier curves (the usual 0.5523 control distance).
void RoundedPath(platform::draw::Canvas& c, double l, double t, double r, double b, double radius) {
    // With a radius of 10, q is about 5.52, so the top right corner leaves (r - 10, t), is pulled
    // by (r - 4.48, t) and (r, t + 4.48), and ends at (r, t + 10).
    constexpr double k = 0.5522847498;
    const double q = radius * k;
    c.NewPath();
    // The radius is taken as given and must be at most half the shorter side. With a width of 10
    // and a radius of 8 the top line would run from l + 8 back to l + 2.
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

// Only sets the path, replacing the one before it; the caller then fills or clips with it.
void LDarkThemeCreateRoundedRectangle(LPaintContext& ctx, const LRectangle& rect, float radius) {
    RoundedPath(ctx.canvas, rect.left, rect.top, rect.right, rect.bottom, radius);
}

namespace {
// The path of the rectangle, plain or rounded.
void ShapePath(LPaintContext& ctx, const LRectangle& r, float radius) {
    // Both branches begin with a new path, so nothing left over from earlier drawing is filled or
    // clipped along with the shape.
    if (IsPlain(radius)) {
        ctx.canvas.NewPath();
        ctx.canvas.Rectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else {
        LDarkThemeCreateRoundedRectangle(ctx, r, radius);
    }
}
}  // namespace

// Keeps the alpha of the colour, unlike the frame, ellipse and line functions, which draw opaque.
void LDarkThemeFillRounded(LPaintContext& ctx, const LRectangle& r, const LGuiColorAlpha& colour, float radius) {
    platform::draw::Canvas& c = ctx.canvas;
    const platform::draw::Color k = LPaintColor(colour);
    c.SetColor(k.r, k.g, k.b, k.a);
    ShapePath(ctx, r, radius);
    c.Fill(platform::draw::FillRule::kWinding);
}

// Sets neither path nor clip. A caller that needs a shape has to clip first, as
// LDarkThemeDrawGradientRounded does.
void LDarkThemeDrawGradient(LPaintContext& ctx, const LRectangle& r, const LGuiColor& from, const LGuiColor& to,
                            bool vertical) {
    const platform::draw::Color a = LPaintColor(from), b = LPaintColor(to);
    const std::vector<platform::draw::GradientStop> stops = {{0, a.r, a.g, a.b, 1}, {1, b.r, b.g, b.b, 1}};
    if (vertical) {
        // Both ends share the same x, so the colour changes only from top to bottom. For left 10
        // and right 21 the axis stands at 15.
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
    // The clip would otherwise stay on the canvas and cut off whatever is drawn next; Restore
    // takes it away again.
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
        // For an edge from 0 to 10 the line runs from 0.5 to 9.5, a width of 9, and a one-pixel
        // stroke then covers exactly 0 to 1 and 9 to 10.
        c.Rectangle(l, t, rr - l, b - t);
    } else {
        RoundedPath(c, l, t, rr, b, radius);
    }
    // The line width is not set here, so the one the canvas holds at the time is used.
    c.Stroke();
}

void LDarkThemeFillEllipse(LPaintContext& ctx, const LRectangle& r, const LGuiColor& colour) {
    platform::draw::Canvas& c = ctx.canvas;
    SetOpaque(c, colour);
    c.NewPath();
    c.Ellipse(r.left, r.top, r.right - r.left, r.bottom - r.top);
    c.Fill(platform::draw::FillRule::kWinding);
}

void LDarkThemeDrawLine(LPaintContext& ctx, int x1, int y1, int x2, int y2, const LGuiColor& colour) {
    platform::draw::Canvas& c = ctx.canvas;
    SetOpaque(c, colour);
    c.NewPath();
    // Shifted to the pixel centres as in the frame: a line from (3, 5) to (3, 20) runs at x = 3.5,
    // and one pixel wide it fills the column from 3 to 4.
    c.MoveTo(x1 + 0.5, y1 + 0.5);
    c.LineTo(x2 + 0.5, y2 + 0.5);
    c.Stroke();
}

void LDarkThemeDrawText(LPaintContext& ctx, const LRectangle& r, const char* text, const LGuiColor& colour,
                        const LDrawTextFormat& format, const platform::draw::Font* font) {
    if (!text) return;
    // The font stays in the context after the call, so later text without a font of its own uses
    // it too. A null font means the one already there.
    if (font) ctx.font = *font;
    const LBoundingBox2T<float> box{static_cast<float>(r.left), static_cast<float>(r.top),
                                    static_cast<float>(r.right), static_cast<float>(r.bottom)};
    LPaintSurface::DrawText(ctx, text, box, format, LGuiSolidBrush(colour, 255));
}

// Alignment 1 is centred, 2 is right, and any other value falls back to left. The text always
// starts at the top.
LDrawTextFormat LDarkThemeTextFormat(const LStaticFlags& flags) {
    LDrawTextFormat format;
    format.alignX = flags.nAlignment == 1   ? LAlignmentX::kCenter
                    : flags.nAlignment == 2 ? LAlignmentX::kRight
                                            : LAlignmentX::kLeft;
    format.alignY = LAlignmentY::kTop;
    // Ellipsis modes 1 and 2 both wrap the text and end it in an ellipsis when it does not fit;
    // any other mode does neither.
    const bool cut = flags.nEllipsisMode == 1 || flags.nEllipsisMode == 2;
    format.wrapping = cut ? LTextWrapping::kWrap : LTextWrapping::kNone;
    format.trimming = cut ? LTextTrimming::kEllipsis : LTextTrimming::kNone;
    return format;
}

void LDarkThemeDrawText(LPaintContext& ctx, const LRectangle& rect, const char* text, const LGuiColor& colour,
                        const LStaticFlags& flags, const platform::draw::Font* font) {
    LDarkThemeDrawText(ctx, rect, text, colour, LDarkThemeTextFormat(flags), font);
}
