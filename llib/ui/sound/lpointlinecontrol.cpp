/*
 * Draws curves as draggable points over a labelled grid and converts them between pixels and the
 * units of an audio effect. The base control edits a line of pixel points with the mouse; two
 * derived controls lay it over a dB-to-dB plot or a frequency and gain plot. Each derived control
 * fills its pixel line from the effect's curve when it paints with the line still empty, and has a
 * reverse conversion that rebuilds the effect's curve from the pixels. The functions in lcurvemap
 * do the arithmetic for both directions, and the grid must use the same margins as the points. For
 * the frequency plot that margin is known only after the axis has been drawn once.
 */
#include <llib/ui/sound/lpointlinecontrol.h>

#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>
#include <llib/ui/window/lguicursor.h>
#include <llib/ui/window/lmacwindow.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The getters below check their index against the literal sizes 7 and 4, so a change of length
// here must be made there too.
const float kMajorFreq[7] = {50, 100, 500, 1000, 5000, 10000, 20000};
const int kMajorFreqDB[4] = {20, 0, -20, -40};
// Must run from lowest to highest: DrawDBDBAxis takes the first and last entries as the ends of
// its scale.
const int kMajorDBDB[4] = {-60, -40, -20, 0};

LGuiColor Rgb(unsigned r, unsigned g, unsigned b) { return LGuiColor::FromRGB8(r, g, b); }

void Pen(LPaintContext& ctx, LGuiColor c, int width = 1) {
    LGuiPen pen;
    pen.color = c;
    pen.width = width;
    LPaintSurface::SetPen(ctx, pen);
}

// Rounded up, so a box of this width is never narrower than the measured text.
int TextW(const LPaintContext& ctx, const std::string& s) {
    return static_cast<int>(std::ceil(platform::draw::TextWidth(ctx.font, s)));
}
int TextH(const LPaintContext& ctx, const std::string& s) {
    return static_cast<int>(std::ceil(platform::draw::TextLineHeight(ctx.font, s)));
}

void DrawLabel(LPaintContext& ctx, const std::string& s, int x, int y, int w, int h) {
    LPaintSurface::DrawText(ctx, s.c_str(), x, y, w, h, LAlignmentX::kCenter, LAlignmentY::kCenter,
                            LTextWrapping::kNone, LTextTrimming::kNone);
}

// Only zero carries the unit: 20 gives "+20", 0 gives "0dB" and -20 gives "-20".
std::string GainText(int v) {
    char text[32];
    if (v > 0)
        std::snprintf(text, sizeof text, "+%i", v);
    else if (v == 0)
        std::snprintf(text, sizeof text, "%idB", v);
    else
        std::snprintf(text, sizeof text, "%i", v);
    return text;
}

// The window font at 0.8 of its size, or the system font scaled alike without a window.
platform::draw::Font LabelFont(LPaintControl* control) {
    LGuiFont f;
    if (control && control->GetWindow()) control->GetWindow()->FontCreateFromWindow(f, 0.8f, "", 0, 0, 0, 0);
    // An invalid font covers both a control without a window and a font that could not be made;
    // both fall through to the system font.
    if (f.IsValid()) return f.font;
    platform::draw::Font sys = platform::draw::SystemFont();
    sys.size *= 0.8;
    return sys;
}

// Inserts (x, y) after every point of equal or smaller x.
template <class T>
void InsertSorted(L2DPointLine<T>& line, T x, T y) {
    line.AddPoint(x, y);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

float LFrequencyDBAxisData::GetMajorFrequency(int i) const { return i >= 0 && i < 7 ? kMajorFreq[i] : 0.0f; }

// Gives 38 tick frequencies in three runs. Each later run starts at twice its step, so 100 and
// 1000 are not repeated: index 9 is 100, 10 is 200, 18 is 1000, 19 is 2000 and 37 is 20000.
float LFrequencyDBAxisData::GetFrequency(int i) const {
    if (i < 0 || i >= 38) return 0.0f;
    if (i < 10) return 10.0f * (i + 1);         // 10 .. 100
    if (i < 19) return 100.0f * (i - 10 + 2);   // 200 .. 1000
    return 1000.0f * (i - 19 + 2);              // 2000 .. 20000
}

int LFrequencyDBAxisData::GetMajorDB(int i) const { return i >= 0 && i < 4 ? kMajorFreqDB[i] : 0; }

// Runs downward from 20 at index 0 to -55 at index 15; the bottom of the scale, -60, has no tick
// of its own.
float LFrequencyDBAxisData::GetDB(int i) const { return i >= 0 && i < 16 ? static_cast<float>(20 - 5 * i) : 0.0f; }

int LDBDBAxisData::GetMajorDB(int i) const { return i >= 0 && i < 4 ? kMajorDBDB[i] : 0; }

int LDBDBAxisData::GetDB(int i) const { return i >= 0 && i < 13 ? -60 + 5 * i : 0; }

// ---------------------------------------------------------------------------------------------

namespace lcurvemap {

// Splits the width P into four equal quarters: 10 to 100 Hz, to 1000, to 10000 and to 20000.
// Frequencies outside the range land on the nearest end. With P 400 on the linear scale, 550 Hz
// gives 100 + 100 * 450 / 900 = 150. The result is relative to the plot's left edge, so callers
// add the margin.
int FrequencyToX(double f, int P, bool logarithmic) {
    const double q = P / 4.0;
    double v;
    if (!logarithmic) {
        if (f <= 100)
            v = q * (std::max(f, 10.0) - 10) / 90;
        else if (f <= 1000)
            v = q + q * (f - 100) / 900;
        else if (f <= 10000)
            v = 2 * q + q * (f - 1000) / 9000;
        else
            v = 3 * q + q * std::max(0.0, (std::min(f, 20000.0) - 10000) / 10000);
    } else {
        // Within a decade the position follows the logarithm: with q 100, 50 Hz gives 100 *
        // log10(5) = 69.9, cut to 69.
        if (f <= 100)
            v = q * std::log10(std::max(f, 10.0) / 10);
        else if (f <= 1000)
            v = q + q * std::log10(f / 100);
        else if (f <= 10000)
            v = 2 * q + q * std::log10(f / 1000);
        else {
            // The top quarter is not a full decade, so it takes the logarithm of the distance
            // above 10000 in thousands. 15000 Hz gives log10(5), about 0.7 of the quarter.
            // Everything from 10000 to 11000 sits at the quarter's start, which also keeps the
            // logarithm from going negative or infinite.
            const double above = std::min(f, 20000.0) - 10000;
            v = 3 * q + q * (above > 1000 ? std::log10(above / 1000) : 0.0);
        }
    }
    // Converting a NaN or an infinity to int is undefined, so such a value becomes 0 first.
    if (!std::isfinite(v)) v = 0;
    return static_cast<int>(v);
}

// Inverse of FrequencyToX, taking the position as a fraction of the plot width. On the linear
// scale 0.375 is halfway through the second quarter: 100 + 900 * 0.5 = 550 Hz.
double FractionToFrequency(double d, bool logarithmic) {
    // Must come before the clamp, which passes NaN through unchanged; every quarter test would
    // then fail and select the top one. An infinity of either sign also goes to the low end.
    if (!std::isfinite(d)) d = 0.0001;
    d = std::clamp(d, 0.0001, 1.0);
    // A position exactly on a boundary belongs to the lower quarter, with e equal to 1.
    int quarter = d <= 0.25 ? 0 : d <= 0.5 ? 1 : d <= 0.75 ? 2 : 3;
    const double e = 4 * (d - 0.25 * quarter);
    if (!logarithmic) {
        switch (quarter) {
            case 0: return 10 + 90 * e;
            case 1: return 100 + 900 * e;
            case 2: return 1000 + 9000 * e;
            default: return 10000 + 10000 * e;
        }
    }
    // p falls from 10 to 1 across a quarter, so 1000 / p climbs from 100 to 1000. The top quarter
    // runs from 11000 to 20000 instead, matching the start of the logarithmic part in
    // FrequencyToX: 0.875 gives about 13162 Hz, which maps back to the same place.
    const double p = std::pow(10.0, 1 - e);
    switch (quarter) {
        case 0: return 100 / p;
        case 1: return 1000 / p;
        case 2: return 10000 / p;
        default: return 10000 + 10000 / p;
    }
}

// Spans 80 dB from the top: +20 is at 0 and -60 at Q. With Q 400, 0 dB gives 400 - 400 * 60 / 80 =
// 100. Nothing is clamped, and callers add the top margin.
int GainToY(double dB, int Q) { return static_cast<int>(Q - Q * (dB + 60) / 80); }

// Inverse of GainToY in whole dB, but counted upward from the plot's bottom. With Q 400, 300
// pixels up give 300 * 80 / 400 - 60 = 0 dB. A plot without height gives 0.
int PixelsAboveBottomToGain(int above, int Q) {
    if (Q <= 0) return 0;
    const long n = static_cast<long>(above) * 80;
    long r = (std::labs(n) * 2 + Q) / (2L * Q);  // |n| / Q rounded half up
    // Rounding worked on the magnitude, so the sign goes back on here; a point below the plot
    // yields a gain under -60.
    if (n < 0) r = -r;
    return static_cast<int>(r) - 60;
}

// Puts lo at the left margin c and hi at W - c. With W 420, c 10 and a range of -60 to 0, -30
// gives 400 * 30 / 60 + 10 = 210. The cast drops fractions, so a trip to pixels and back can shift
// a value slightly.
int DBDB::InToX(float in) const {
    return static_cast<int>((W - 2 * c) * (in - lo) / (hi - lo) + c);
}

// The scale 2 * c - H is negative because y grows downward: lo lands at H - c and hi at c.
int DBDB::OutToY(float out) const {
    return static_cast<int>((2 * c - H) * (out - lo) / (hi - lo) + (H - c));
}

// Inverse of InToX. Returns false and leaves in untouched when the margins use up the width or the
// range is empty, since either would divide by zero or flip the scale. Positions outside the plot
// are not clamped.
bool DBDB::XToIn(int x, float& in) const {
    if (W - 2 * c <= 0 || hi == lo) return false;
    in = static_cast<float>(x - c) * (hi - lo) / static_cast<float>(W - 2 * c) + lo;
    return true;
}

bool DBDB::YToOut(int y, float& out) const {
    if (H - 2 * c <= 0 || hi == lo) return false;
    // The first factor is 0 on the lo line and negative above it; divided by the negative height
    // it gives a positive share of the range.
    out = static_cast<float>(y + c - H) * (hi - lo) / static_cast<float>(2 * c - H) + lo;
    return true;
}

}  // namespace lcurvemap

// ---------------------------------------------------------------------------------------------
// Axis painters.

std::string LFrequencyDBAxis::FrequencyLabel(const LFrequencyDBAxisData& data, int i) {
    char text[32];
    const int f = static_cast<int>(data.GetMajorFrequency(i));
    std::snprintf(text, sizeof text, i == data.GetMajorFrequencyCount() - 1 ? "%iHz" : "%i", f);
    return text;
}

std::string LFrequencyDBAxis::GainLabel(int dB) { return GainText(dB); }

void LFrequencyDBAxis::DrawFrequencyDBAxis(LPaintContext& ctx) {
    if (!control || !data) return;
    const platform::draw::Font saved = ctx.font;
    ctx.font = LabelFont(control);
    ctx.textColor = LGuiColorAlpha::FromRGBA8(255, 255, 255);
    const int W = control->width, H = control->height;
    const int m = TextW(ctx, "0dB");
    // The left and bottom margins must hold the gain labels, so the margin is measured in the
    // label font and kept in the member. The equaliser control reads it for its conversions, its
    // plot test and its drag limits.
    margin = m;
    const int P = W - 2 * m, Q = H - 2 * m;
    const LGuiColor major = Rgb(125, 160, 170), minor = Rgb(211, 226, 255);

    for (int i = 0; i < data->GetMajorFrequencyCount(); ++i) {
        const int x = m + lcurvemap::FrequencyToX(data->GetMajorFrequency(i), P, logarithmic);
        Pen(ctx, major);
        LPaintSurface::DrawLine(ctx, x, H - m, x, 0);
        const std::string label = FrequencyLabel(*data, i);
        const int w = TextW(ctx, label), h = TextH(ctx, label);
        int left = x - w / 2;
        // Keeps the last label, the one with the unit, inside the control instead of centred past
        // its right edge.
        if (left + w > W) left = W - w;
        DrawLabel(ctx, label, left, H - h, w, h);
    }
    Pen(ctx, minor);
    for (int i = 0; i < data->GetFrequencyCount(); ++i) {
        const int x = m + lcurvemap::FrequencyToX(data->GetFrequency(i), P, logarithmic);
        LPaintSurface::DrawLine(ctx, x, H - m, x, H - m - 8);
    }
    for (int i = 0; i < data->GetMajorDBCount(); ++i) {
        const int v = data->GetMajorDB(i);
        const int y = m + lcurvemap::GainToY(v, Q);
        Pen(ctx, major);
        LPaintSurface::DrawLine(ctx, m, y, W, y);
        const std::string label = GainText(v);
        const int w = TextW(ctx, label), h = TextH(ctx, label);
        DrawLabel(ctx, label, 0, y - h / 2, w, h);
    }
    Pen(ctx, minor);
    for (int i = 0; i < data->GetDBCount(); ++i) {
        const int y = m + lcurvemap::GainToY(data->GetDB(i), Q);
        LPaintSurface::DrawLine(ctx, m, y, m + 5, y);
    }
    // Drawn last so the black axes cover the ends of the grid lines and ticks.
    Pen(ctx, Rgb(0, 0, 0), 2);
    LPaintSurface::DrawLine(ctx, m, 0, m, H - m);
    LPaintSurface::DrawLine(ctx, m, H - m, W, H - m);
    ctx.font = saved;
}

void LDBDBAxis::DrawDBDBAxis(LPaintContext& ctx) {
    if (!control || !data) return;
    const platform::draw::Font saved = ctx.font;
    platform::draw::Font f = platform::draw::SystemFont();
    f.size = 11;
    ctx.font = f;
    ctx.textColor = LGuiColorAlpha::FromRGBA8(255, 255, 255);
    // Unlike the frequency axis, this one uses the margin it was given and does not measure it.
    const int W = control->width, H = control->height, m = margin;
    const int P = W - 2 * m, Q = H - 2 * m;
    const int a = data->GetMajorDB(0), b = data->GetMajorDB(data->GetMajorDBCount() - 1);
    // Ticks are scaled by their own first and last values. They line up with the labelled lines
    // only while both lists cover the same range, here -60 to 0.
    const int mina = data->GetDB(0), minb = data->GetDB(data->GetDBCount() - 1);
    // Multiplies before dividing so integer division loses only the final fraction: with P 400,
    // -40 gives 400 * 20 / 60 = 133. Equal ends would divide by zero and return the margin
    // instead.
    auto xOf = [&](int v, int lo, int hi) { return hi == lo ? m : m + P * (v - lo) / (hi - lo); };
    auto yOf = [&](int v, int lo, int hi) {
        // Measured down from hi, which sits at the top: with Q 400, -20 gives 400 * -20 / -60 =
        // 133 below the margin.
        return hi == lo ? m : m + static_cast<int>(static_cast<double>(Q) * (v - hi) / (lo - hi));
    };
    const LGuiColor major = Rgb(125, 160, 170), minor = Rgb(211, 226, 255);
    for (int i = 0; i < data->GetMajorDBCount(); ++i) {
        const int v = data->GetMajorDB(i);
        const int x = xOf(v, a, b);
        Pen(ctx, major);
        LPaintSurface::DrawLine(ctx, x, H - m, x, 0);
        char text[32];
        std::snprintf(text, sizeof text, i == data->GetMajorDBCount() - 1 ? "%idB" : "%i", v);
        const int w = TextW(ctx, text);
        int left = x - w / 2;
        if (left + w > W) left = W - w;
        DrawLabel(ctx, text, left, H - 15, w, 15);
    }
    Pen(ctx, minor);
    for (int i = 0; i < data->GetDBCount(); ++i) {
        const int x = xOf(data->GetDB(i), mina, minb);
        LPaintSurface::DrawLine(ctx, x, H - m, x, H - m - 8);
    }
    for (int i = 0; i < data->GetMajorDBCount(); ++i) {
        const int v = data->GetMajorDB(i);
        const int y = yOf(v, a, b);
        Pen(ctx, major);
        LPaintSurface::DrawLine(ctx, m, y, W, y);
        DrawLabel(ctx, GainText(v), 0, y - 4, m, 15);
    }
    Pen(ctx, minor);
    for (int i = 0; i < data->GetDBCount(); ++i) {
        const int y = yOf(data->GetDB(i), mina, minb);
        LPaintSurface::DrawLine(ctx, m, y, m + 5, y);
    }
    Pen(ctx, Rgb(0, 0, 0), 2);
    LPaintSurface::DrawLine(ctx, m, 0, m, H - m);
    LPaintSurface::DrawLine(ctx, m, H - m, W, H - m);
    ctx.font = saved;
}

// ---------------------------------------------------------------------------------------------
// The point-line control.

LPointLineControl::LPointLineControl(L2DPointLine<int>* line) : pLine(line), pBackgroundControl(this) {
    LGuiCursor::SetArrow();
}

// Hovering may have left the pointing hand set, so the arrow is put back. The line is not deleted;
// it belongs to whoever supplied it.
LPointLineControl::~LPointLineControl() { LGuiCursor::SetArrow(); }

void LPointLineControl::Init(LWindow& window, int id) {
    LPaintControl::Init(window, id);
    window.FontCreateFromWindow(captionFont, 0.8f, "", 0, 0, 0, 0);
    bDimWhenDisabled = false;
    EvSize();
}

// Finds the first point less than 6 pixels away, comparing squares to avoid a root. An offset of
// (3, 5) gives 34 and hits; (6, 0) gives 36 and misses. Where points overlap, the lowest index
// wins. Returns -1 for no hit.
long LPointLineControl::HitTest(int x, int y) const {
    if (!pLine) return -1;
    for (uint64_t i = 0; i < pLine->count; ++i) {
        const long dx = (*pLine)[i].x - x, dy = (*pLine)[i].y - y;
        if (dx * dx + dy * dy < 36) return static_cast<long>(i);
    }
    return -1;
}

void LPointLineControl::Prepaint(LPaintContext& ctx) {
    if (!pLine) return;
    PrepaintBackground(ctx);
    PrepaintTrace(ctx);
}

void LPointLineControl::PaintGradientAndCaption(LPaintContext& ctx) {
    LGuiBrushGradientLinear gradient({0.0f, 0.0f}, {0.0f, static_cast<float>(height)});
    LGuiColorAlpha top, bottom;
    // Assigns only the colour part, so the alpha that LGuiColorAlpha starts with is kept.
    static_cast<LGuiColor&>(top) = colorDark;
    static_cast<LGuiColor&>(bottom) = colorLight;
    gradient.Add(top, 0.0f);
    gradient.Add(bottom, 1.0f);
    LPaintSurface::FillRect(ctx, gradient, 0, 0, width, height);
    if (szCaption[0] && captionFont.IsValid()) {
        const platform::draw::Font saved = ctx.font;
        ctx.font = captionFont.font;
        ctx.textColor = LGuiColorAlpha::FromRGBA8(255, 255, 255);
        const int w = TextW(ctx, szCaption), h = TextH(ctx, szCaption);
        const int x = width - w - MapCharacterUnitsToPixelsX(0.5f);
        LPaintSurface::DrawText(ctx, szCaption, x, 2, w + 2, h, LAlignmentX::kLeft, LAlignmentY::kTop,
                                LTextWrapping::kNone, LTextTrimming::kNone);
        ctx.font = saved;
    }
}

void LPointLineControl::PrepaintBackground(LPaintContext& ctx) {
    // When disabled, a plain grey fill of the region being painted replaces both gradient and
    // caption.
    if (IsDisabled() && GetPaintView()) {
        LPaintSurface::FillRect(ctx, LGuiSolidBrush(Rgb(100, 100, 100)), ctx.paintRegion.x, ctx.paintRegion.y,
                                ctx.paintRegion.width, ctx.paintRegion.height);
        return;
    }
    PaintGradientAndCaption(ctx);
}

void LPointLineControl::PrepaintTrace(LPaintContext& ctx) {
    if (!pLine || pLine->count == 0) return;
    // Smooth edges for the slanted segments, whatever the context was set to; put back after.
    const bool savedAA = ctx.antiAlias, savedCanvasAA = ctx.canvas.Antialias();
    ctx.antiAlias = true;
    ctx.canvas.SetAntialias(true);
    const int H = height;
    // Keeps the trace two pixels inside the top and bottom. The inner max keeps the upper bound
    // from dropping below 2 on a tiny control, as std::clamp needs ordered bounds. Handles use the
    // unclamped y.
    auto clampY = [H](int y) { return std::clamp(y, 2, std::max(2, H - 2)); };
    const LGuiSolidBrush handle(handleColor);
    const int h = nHandleHalf;
    // Each pass draws a segment and then the handle at its left end, so both segments that meet at
    // a point are already down and the handle lies on top.
    for (uint64_t i = 1; i < pLine->count; ++i) {
        const LPoint& a = (*pLine)[i - 1];
        const LPoint& b = (*pLine)[i];
        LPaintSurface::DrawLine(ctx, static_cast<float>(a.x), static_cast<float>(clampY(a.y)),
                                static_cast<float>(b.x), static_cast<float>(clampY(b.y)), LGuiSolidBrush(traceColor),
                                static_cast<float>(nTraceWidth), nullptr);
        LPaintSurface::FillRect(ctx, handle, a.x - h, a.y - h, 2 * h, 2 * h);
    }
    // The loop never draws the last point's handle; this also covers a line with a single point.
    const LPoint& last = (*pLine)[pLine->count - 1];
    LPaintSurface::FillRect(ctx, handle, last.x - h, last.y - h, 2 * h, 2 * h);
    ctx.antiAlias = savedAA;
    ctx.canvas.SetAntialias(savedCanvasAA);
}

// Capture comes first so that a drag leaving the control still delivers its moves and its release
// here.
void LPointLineControl::EvLButtonDown(int x, int y) {
    SetCapture();
    HandleLButtonDown(x, y);
}

// A press on a point picks it up; a press elsewhere adds a point and starts dragging it at once.
void LPointLineControl::HandleLButtonDown(int x, int y) {
    if (!pLine) return;
    x = std::clamp(x, 0, std::max(0, width));
    y = std::clamp(y, 0, std::max(0, height));
    LGuiCursor::SetPointingHand();
    bHover = true;
    const long hit = HitTest(x, y);
    if (hit >= 0) {
        nSelected = static_cast<unsigned long>(hit);
        bDragging = true;
        return;
    }
    // AddPoint returns where the point landed in x order, and that index is what the following
    // moves drag.
    nSelected = static_cast<unsigned long>(pLine->AddPoint(x, y));
    Update();
    bDragging = true;
}

void LPointLineControl::EvMouseMove(int x, int y) { HandleMouseMove(x, y); }

// While dragging, DragPoint reports the corrected position to the parent; otherwise the clamped
// pointer is reported here and the cursor follows the hit test.
void LPointLineControl::HandleMouseMove(int x, int y) {
    const int m = nMargin;
    x = std::clamp(x, m, std::max(m, width - m));
    y = std::clamp(y, m, std::max(m, height - m));
    if (bDragging && pLine) {
        DragPoint(nSelected, x, y, *pLine);
        return;
    }
    SendParentInterWinMessage(kPLMsgPointer, x, y);
    if (HitTest(x, y) >= 0) {
        LGuiCursor::SetPointingHand();
        // The plot controls also read bHover, to accept a press on a handle that reaches outside
        // the plot.
        bHover = true;
    } else {
        LGuiCursor::SetArrow();
        bHover = false;
    }
}

// Moves one point without letting it pass its neighbours, which keeps the line sorted by x.
// Between neighbours at 100 and 180, a drag to 200 stops at 180; sharing an x is allowed.
void LPointLineControl::DragPoint(unsigned long i, int x, int y, L2DPointLine<int>& line) {
    // The selected index may no longer exist after points were removed.
    if (i >= line.count) return;
    const int m = nMargin;
    const int lower = i == 0 ? m : line[i - 1].x;
    const int upper = i + 1 >= line.count ? width - m : line[i + 1].x;
    x = std::max(lower, std::min(x, upper));
    x = std::clamp(x, 0, std::max(0, width));
    y = std::clamp(y, 0, std::max(0, height));
    // The end points move only vertically: they are pinned to the margins, whatever x was worked
    // out above, so the curve keeps spanning the whole plot.
    if (i == 0) x = m;
    if (i + 1 == line.count) x = width - m;
    SendParentInterWinMessage(kPLMsgPointer, x, y);
    line[i] = LPoint(x, y);
    Update();
}

void LPointLineControl::EvLButtonUp(int x, int y) {
    bDragging = false;
    SendParentInterWinMessage(kPLMsgReleased, x, y);
    ReleaseCapture();
}

void LPointLineControl::EvRButtonUp(int x, int y) {
    bDragging = false;
    SendParentInterWinMessage(kPLMsgReleased, x, y);
    ReleaseCapture();
}

void LPointLineControl::EvRButtonDown(int x, int y) {
    SetCapture();
    HandleRButtonDown(x, y);
    Update();
}

// Removes the point under the pointer, except the first and last, which hold the ends of the
// curve. Of four points only indexes 1 and 2 can go.
void LPointLineControl::HandleRButtonDown(int x, int y) {
    if (!pLine) return;
    const long hit = HitTest(x, y);
    if (hit > 0 && static_cast<uint64_t>(hit) + 1 < pLine->count) pLine->RemovePoint(static_cast<uint64_t>(hit));
    // After a removal this index names the point that followed the removed one; a miss selects 0.
    nSelected = hit >= 0 ? static_cast<unsigned long>(hit) : 0;
}

// ---------------------------------------------------------------------------------------------
// Over a plot.

void LPlotPointLineControl::EvLButtonDown(int x, int y) {
    // Presses in the margins are ignored before the mouse is captured, unless the pointer was last
    // seen over a handle.
    if (!InPlot(x, y) && !bHover) return;
    SetCapture();
    HandleLButtonDown(x, y);
}

void LPlotPointLineControl::EvLButtonUp(int x, int y) {
    // Runs before the base method sends kPLMsgReleased, so the write-back is done when the parent
    // hears of the release. There is no plot test here, so a drag that ends outside still counts.
    WritePointsBack();
    LPointLineControl::EvLButtonUp(x, y);
}

void LPlotPointLineControl::EvRButtonDown(int x, int y) {
    if (!InPlot(x, y) && !bHover) return;
    LPointLineControl::EvRButtonDown(x, y);
}

void LPlotPointLineControl::EvRButtonUp(int x, int y) {
    if (!InPlot(x, y)) return;
    WritePointsBack();
    LPointLineControl::EvRButtonUp(x, y);
}

// ---------------------------------------------------------------------------------------------
// The dynamics transfer curve.

LDRCPointLineControl::LDRCPointLineControl(LSPDRCPointLine* effect) : LPlotPointLineControl(nullptr), pEffect(effect) {
    // The base class is built before the member line, so it starts with null and gets the address
    // here.
    pLine = &line;
    axis.SetPaintControl(this);
    axis.SetPaintData(&axisData);
}

// The scale comes from the same data the axis draws, but the margin is nPlotMargin; points lie on
// the grid only while that equals the axis's margin.
lcurvemap::DBDB LDRCPointLineControl::Mapping() const {
    lcurvemap::DBDB map;
    map.W = width;
    map.H = height;
    map.c = nPlotMargin;
    map.lo = static_cast<float>(axisData.GetDB(0));
    map.hi = static_cast<float>(axisData.GetDB(axisData.GetDBCount() - 1));
    return map;
}

// Returns early without a size or an effect and leaves the line as it was. If it is still empty,
// the next paint tries again.
void LDRCPointLineControl::ConvertDRCUnitsToPointline() {
    if (width <= 0 || height <= 0 || !pEffect) return;
    const lcurvemap::DBDB map = Mapping();
    line.Clear();
    for (uint64_t i = 0; i < pEffect->curve.count; ++i) {
        const auto& p = pEffect->curve[i];
        InsertSorted(line, map.InToX(p.x), map.OutToY(p.y));
    }
}

void LDRCPointLineControl::ConvertPointlineToDRCUnits() {
    // Fewer than two points make no curve, so the effect keeps the one it has.
    if (!pEffect || line.count < 2) return;
    const lcurvemap::DBDB map = Mapping();
    float probe;
    // A plot with no size turns every pixel into infinity: keep the effect's curve.
    if (!map.XToIn(0, probe) || !map.YToOut(0, probe)) return;
    // Cleared only after the probe succeeded. The loop can ignore the results because the same map
    // is used, and they depend on the size and range, not on the point.
    pEffect->curve.Clear();
    for (uint64_t i = 0; i < line.count; ++i) {
        float in = 0, out = 0;
        map.XToIn(line[i].x, in);
        map.YToOut(line[i].y, out);
        InsertSorted(pEffect->curve, in, out);
    }
}

// Returns false and leaves the buffer untouched when the plot has no size.
bool LDRCPointLineControl::CaptionOf(int x, int y, char* out, size_t size) const {
    const lcurvemap::DBDB map = Mapping();
    float in, o;
    if (!map.XToIn(x, in) || !map.YToOut(y, o)) return false;
    std::snprintf(out, size, "%5.2f dB In, %5.2f dB Out", in, o);
    return true;
}

void LDRCPointLineControl::Prepaint(LPaintContext& ctx) {
    PaintGradientAndCaption(ctx);
    axis.DrawDBDBAxis(ctx);
    // Only an empty line is filled, so repainting during a drag does not overwrite the edited
    // points.
    if (line.count == 0) ConvertDRCUnitsToPointline();
    PrepaintTrace(ctx);
}

// The top edge is excluded while the other three edges count as inside.
bool LDRCPointLineControl::InPlot(int x, int y) const {
    const int c = nPlotMargin;
    return c < y && y <= height - c && c <= x && x <= width - c;
}


// ---------------------------------------------------------------------------------------------
// The equaliser curve.

LEqPointLineControl::LEqPointLineControl(LSPEqPointLine* effect) : LPlotPointLineControl(nullptr), pEffect(effect) {
    pLine = &line;
    axis.SetPaintControl(this);
    axis.SetPaintData(&axisData);
}

bool LEqPointLineControl::Logarithmic() const { return pEffect && pEffect->bFlag; }

// Relies on axis.margin, which DrawFrequencyDBAxis measures, so the axis has to be drawn before
// this runs.
void LEqPointLineControl::ConvertEqUnitsToPointline() {
    if (!pEffect || width < 1 || height < 1) return;
    const int m = axis.margin, P = width - 2 * m, Q = height - 2 * m;
    const bool lg = Logarithmic();
    line.Clear();
    for (uint64_t i = 0; i < pEffect->curve.count; ++i) {
        const auto& p = pEffect->curve[i];
        InsertSorted(line, m + lcurvemap::FrequencyToX(p.x, P, lg), m + lcurvemap::GainToY(p.y, Q));
    }
}

// Turns a control pixel into hertz and whole dB. With a 440 by 440 control and margin 20, the plot
// is 400 each way: x 170 gives 150 / 400 = 0.375, or 550 Hz on the linear scale, and y 120 is 300
// above the bottom, or 0 dB.
bool LEqPointLineControl::PixelToEqUnits(int x, int y, double& frequency, int& gain) const {
    const int m = axis.margin, P = width - 2 * m, Q = height - 2 * m;
    if (P <= 0 || Q <= 0) return false;
    frequency = lcurvemap::FractionToFrequency(static_cast<double>(x - m) / P, Logarithmic());
    gain = lcurvemap::PixelsAboveBottomToGain((height - m) - y, Q);
    return true;
}

void LEqPointLineControl::ConvertPointlineToEqUnits() {
    if (!pEffect) return;
    double f;
    int g;
    // A plot with no size has no frequencies: keep the effect's curve.
    if (!PixelToEqUnits(0, 0, f, g)) return;
    pEffect->curve.Clear();
    for (uint64_t i = 0; i < line.count; ++i) {
        PixelToEqUnits(line[i].x, line[i].y, f, g);
        // The gain arrives rounded to whole dB, so writing a curve back snaps finer gains to the
        // nearest step.
        InsertSorted(pEffect->curve, static_cast<float>(f), static_cast<float>(g));
    }
}

bool LEqPointLineControl::CaptionOf(int x, int y, char* out, size_t size) const {
    double f;
    int g;
    if (!PixelToEqUnits(x, y, f, g)) return false;
    // The percentage is the amplitude ratio: -20 dB shows 10% and +20 dB shows 1000%.
    std::snprintf(out, size, "%5.2fHz, %5.2f%% (%+3ddB)", f, 100.0 * std::pow(10.0, g / 20.0), g);
    return true;
}

void LEqPointLineControl::Prepaint(LPaintContext& ctx) {
    PaintGradientAndCaption(ctx);
    // The order matters: the scale is chosen before the grid is drawn, drawing measures the
    // margin, and the conversion and drag limits then use that margin.
    axis.logarithmic = Logarithmic();
    axis.DrawFrequencyDBAxis(ctx);
    if (line.count == 0) ConvertEqUnitsToPointline();
    nMargin = axis.margin;
    PrepaintTrace(ctx);
}

bool LEqPointLineControl::InPlot(int x, int y) const {
    const int m = axis.margin;
    return m < y && y <= height - m && m <= x && x <= width - m;
}

