// The paint context, brushes and the line and shape operations of the painting surface.
#include <llib/graphics/lgraphicspath.h>
#include <llib/graphics/lpaintcontext.h>

#include <algorithm>
#include <cmath>
#include <functional>

using platform::draw::Canvas;
using platform::draw::FillRule;
using platform::draw::GradientStop;
using platform::draw::Matrix;

namespace {

// Turns the toolkit's brushes, pens, colours and shapes into calls on the Canvas held by the paint
// context. Filled rectangles, ellipses and paths share FillShape, which chooses between a colour,
// a gradient painted through a clip, and a texture. The canvas carries state from call to call:
// SetPen, DrawFrameAA and DrawFocusRect leave their colour behind, and the integer line methods
// stroke with whatever is set. The gradient and texture fills and the brush version of DrawLine
// save and restore the canvas instead. The scale methods change its transform for the drawing that
// follows.
constexpr float kTiny = 0x1p-23f;

// Only the high byte of a 16-bit channel counts: 0x80FF gives 128 / 255, about 0.5.
float Channel(std::uint16_t v) { return static_cast<float>(v >> 8) / 255.0f; }

// Half a pixel moves integer coordinates onto pixel centres, so that one-pixel lines cover one row.
double Half(const LPaintContext& ctx) { return ctx.exactCoordinates ? 0.0 : 0.5; }

std::vector<GradientStop> StopsOf(const LGuiGradientStops& g) {
    std::vector<GradientStop> stops;
    const std::size_t n = std::min<std::uint64_t>(g.count, LGuiGradientStops::kMaxStops);
    for (std::size_t i = 0; i < n; ++i) {
        const LGuiColorAlpha& c = g.colors[i];
        stops.push_back({g.positions[i], Channel(c.red), Channel(c.green), Channel(c.blue), c.alpha / 255.0});
    }
    return stops;
}

// Must run inside FillShape's Save and Restore: the clip set there bounds the paint, and the
// Restore undoes the scale set here. The casts rely on kind matching the brush's real type.
void PaintGradient(Canvas& canvas, const LGuiBrush& brush) {
    if (brush.kind == LGuiBrush::kLinearGradient) {
        const auto& g = static_cast<const LGuiBrushGradientLinear&>(brush);
        canvas.PaintLinear(g.start.x, g.start.y, g.end.x, g.end.y, StopsOf(g));
        return;
    }
    // A radiusX near zero gives ratio 0 rather than a division by it, and the early return
    // protects the division of center.y. Radii 40 and 20 give ratio 0.5, so a centre at y 30 is
    // placed at 60 and scaled back to 30.
    const auto& g = static_cast<const LGuiBrushGradientRadial&>(brush);
    // A circle in a space squeezed vertically by the ratio: drawn back through the scale, it is the
    // ellipse of the two radii. Offset 0 lies on the rim and 1 at the centre.
    const float ratio = std::fabs(g.radiusX) < kTiny ? 0.0f : g.radiusY / g.radiusX;
    if (ratio == 0) return;  // a flat ellipse shows nothing
    canvas.Scale(1, ratio);
    const double cy = g.center.y / ratio;
    canvas.PaintRadial(g.center.x, cy, g.radiusX, g.center.x, cy, 0, StopsOf(g));
}

// Fills the shape that `addShape` adds to the path with the brush, by its kind.
void FillShape(LPaintContext& ctx, const LGuiBrush& brush, FillRule rule, const std::function<void()>& addShape) {
    Canvas& canvas = ctx.canvas;
    // NewPath comes before addShape in each branch, or points left from earlier drawing would join
    // the shape. addShape should only add to the path, since colour, clip and painting are handled
    // here.
    switch (brush.kind) {
    case LGuiBrush::kSolid:
        canvas.NewPath();
        brush.Apply(canvas);
        addShape();
        canvas.Fill(rule);
        brush.Restore(canvas);
        break;
    case LGuiBrush::kLinearGradient:
    case LGuiBrush::kRadialGradient:
        canvas.Save();
        canvas.NewPath();
        addShape();
        canvas.Clip(FillRule::kWinding);
        PaintGradient(canvas, brush);
        canvas.Restore();
        break;
    case LGuiBrush::kTexture: {
        const auto& t = static_cast<const LGuiTextureBrush&>(brush);
        canvas.Save();
        canvas.NewPath();
        addShape();
        canvas.SetTextureSource(t.image ? *t.image : platform::draw::Image(), t.transform);
        canvas.Fill(rule);
        canvas.Restore();
        break;
    }
    default:
        break;
    }
}

}  // namespace

platform::draw::Color LPaintColor(const LGuiColor& c, float alpha) {
    return {Channel(c.red), Channel(c.green), Channel(c.blue), alpha};
}

platform::draw::Color LPaintColor(const LGuiColorAlpha& c) { return LPaintColor(c, c.alpha / 255.0f); }

void LGuiBrush::Apply(Canvas& canvas) const {
    const auto c = LPaintColor(color);
    canvas.SetColor(c.r, c.g, c.b, c.a);
}

bool LGuiGradientStops::Add(LGuiColorAlpha c, float position) {
    if (count >= kMaxStops) return false;
    colors[count] = c;
    positions[count] = position;
    ++count;
    return true;
}

LPaintContext::LPaintContext(void* cairoContext)
    : canvas(cairoContext), font(platform::draw::SystemFont()), previousFont(platform::draw::SystemFont()) {
    // Painters expect one-pixel strokes until they set a width; Cairo starts at two.
    if (cairoContext) canvas.SetLineWidth(1);
}

void LPaintContext::GetClientAreaDimensions(int& w, int& h) const {
    w = static_cast<int>(paintRegion.width);
    h = static_cast<int>(paintRegion.height);
}

// The right and bottom edges are summed before the fraction is cut off, so the size can differ
// from GetClientAreaDimensions: x 10.6 and width 5.6 give 10 to 16, while that method reports 5.
void LPaintContext::GetPaintRegion(LRectangle& r) const {
    r.left = static_cast<std::int32_t>(paintRegion.x);
    r.top = static_cast<std::int32_t>(paintRegion.y);
    r.right = static_cast<std::int32_t>(paintRegion.x + paintRegion.width);
    r.bottom = static_cast<std::int32_t>(paintRegion.y + paintRegion.height);
}

void LPaintSurface::SetAlpha(LPaintContext& ctx, float alpha) {
    ctx.alpha = alpha;
    ctx.canvas.SetGlobalAlpha(alpha);
}

void LPaintSurface::DrawLine(LPaintContext& ctx, int x1, int y1, int x2, int y2) {
    const double h = Half(ctx);
    ctx.canvas.NewPath();
    ctx.canvas.MoveTo(x1 + h, y1 + h);
    ctx.canvas.LineTo(x2 + h, y2 + h);
    ctx.canvas.Stroke();
}

// Sets a current point without stroking. The drawing methods here start a new path and so drop
// that point.
bool LPaintSurface::MoveToPoint(LPaintContext& ctx, int x, int y) {
    const double h = Half(ctx);
    ctx.canvas.NewPath();
    ctx.canvas.MoveTo(x + h, y + h);
    return true;
}

void LPaintSurface::DrawLines(LPaintContext& ctx, const LPoint* points, std::size_t count) {
    if (count == 0 || !points) return;
    const double h = Half(ctx);
    ctx.canvas.NewPath();
    ctx.canvas.MoveTo(points[0].x + h, points[0].y + h);
    for (std::size_t i = 1; i < count; ++i) ctx.canvas.LineTo(points[i].x + h, points[i].y + h);
    ctx.canvas.Stroke();
}

void LPaintSurface::DrawLine(LPaintContext& ctx, float x1, float y1, float x2, float y2, const LGuiBrush& brush,
                             float width, const LLineStyle* style) {
    Canvas& canvas = ctx.canvas;
    canvas.Save();
    float w = width;
    if (w == 0) {
        // One device pixel whatever the transform.
        LMatrix<float> m;
        NativeTransformGet(ctx, m);
        const float row0 = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
        const float row1 = std::sqrt(m.m[1][0] * m.m[1][0] + m.m[1][1] * m.m[1][1] + m.m[1][2] * m.m[1][2]);
        // The less stretched axis decides. Under a scale of 2 by 4 the width becomes 0.5, which
        // covers one device pixel along x and two along y.
        const float shorter = std::min(row0, row1);
        w = shorter > 0 ? 1.0f / shorter : 1.0f;
    }
    canvas.SetLineWidth(w);
    if (style) {
        using platform::draw::LineCap;
        const bool dashed = style->dashStyle != LLineStyle::kSolid;
        // One cap serves the line's ends and its dashes alike, so for a dashed line a dashCap of 1
        // overrides the start cap.
        LineCap cap = style->startCap == LLineStyle::kCapSquare  ? LineCap::kSquare
                      : style->startCap == LLineStyle::kCapRound ? LineCap::kRound
                                                                 : LineCap::kButt;
        if (dashed && style->dashCap == 1) cap = LineCap::kRound;
        canvas.SetLineCap(cap);
        const bool capped = cap != LineCap::kButt;
        const double off = style->dashOffset;
        std::vector<double> lengths;
        double phase = off;
        switch (style->dashStyle) {
        // Lengths alternate between dash and gap. Caps add half a width at each end of a dash, so
        // the capped pattern shortens dashes and widens gaps to look the same: at width 4, a dash
        // of 8 shows as 12 and a gap of 8 as 4. The phase moves back by half a width so that the
        // first cap begins at the line's start.
        case LLineStyle::kDash:
            lengths = capped ? std::vector<double>{2 * w, 2 * w} : std::vector<double>{3 * w, w};
            phase = capped ? off - 0.5 * w : off;
            break;
        case LLineStyle::kDot:
            lengths = capped ? std::vector<double>{0, 2 * w} : std::vector<double>{w, w};
            phase = capped ? off - 0.5 * w : w;
            break;
        case LLineStyle::kDashDot:
            lengths = capped ? std::vector<double>{2 * w, 2 * w, 0, 2 * w} : std::vector<double>{3 * w, w, w, w};
            phase = capped ? off - 0.5 * w : off;
            break;
        case LLineStyle::kDashDotDot:
            lengths = capped ? std::vector<double>{2 * w, 2 * w, 0, 2 * w, 0, 2 * w}
                             : std::vector<double>{3 * w, w, w, w, w, w};
            phase = capped ? off - 0.5 * w : off;
            break;
        case LLineStyle::kCustom: {
            // At most 20 entries are used, given in multiples of the width. With caps at width 2,
            // entries 3 and 1 become 4 and 4, which show as 6 and 2. The clamp at 0 matters
            // because Cairo rejects negative dash lengths.
            const std::size_t n = style->customDash ? std::min<std::uint64_t>(style->customDashCount, 20) : 0;
            for (std::size_t i = 0; i < n; ++i) {
                double v = style->customDash[i] * w;
                // Caps reach half a width past each end of a dash: dashes give that back, gaps take it.
                if (capped) v = i % 2 == 0 ? std::max(0.0, v - w) : v + w;
                lengths.push_back(v);
            }
            break;
        }
        default:
            break;
        }
        // For a solid style the list is empty, which turns off dashes left by an earlier SetPen.
        canvas.SetDash(lengths, phase);
        using platform::draw::LineJoin;
        if (style->lineJoin == LLineStyle::kJoinRound)
            canvas.SetLineJoin(LineJoin::kRound);
        else if (style->lineJoin == LLineStyle::kJoinBevel)
            canvas.SetLineJoin(LineJoin::kBevel);
        else {
            canvas.SetLineJoin(LineJoin::kMiter);
            canvas.SetMiterLimit(style->miterLimit);
        }
    }
    const auto c = LPaintColor(brush.color);
    canvas.SetColor(c.r, c.g, c.b, c.a);
    const double h = Half(ctx);
    canvas.NewPath();
    canvas.MoveTo(x1 + h, y1 + h);
    canvas.LineTo(x2 + h, y2 + h);
    canvas.Stroke();
    canvas.Restore();
}

// Takes no half-pixel shift, because whole coordinates already lie on pixel borders: x 2 and width
// 3 fill columns 2 to 4.
void LPaintSurface::FillRect(LPaintContext& ctx, const LGuiBrush& brush, float x, float y, float w, float h) {
    FillShape(ctx, brush, FillRule::kWinding, [&] { ctx.canvas.Rectangle(x, y, w, h); });
}

void LPaintSurface::FillEllipse(LPaintContext& ctx, float x, float y, float w, float h, const LGuiBrush& brush) {
    FillShape(ctx, brush, FillRule::kWinding, [&] { ctx.canvas.Ellipse(x, y, w, h); });
}

void LPaintSurface::FillPath(LPaintContext& ctx, const LGuiBrush& brush, const LGraphicsPath& path) {
    const FillRule rule = path.fillMode == LGraphicsPath::kWinding ? FillRule::kWinding : FillRule::kEvenOdd;
    FillShape(ctx, brush, rule, [&] { path.AddTo(ctx.canvas); });
}

void LPaintSurface::FillTriangle(LPaintContext& ctx, const LGuiBrush& brush, int x1, int y1, int x2, int y2, int x3,
                                 int y3) {
    const double h = Half(ctx);
    Canvas& canvas = ctx.canvas;
    brush.Apply(canvas);
    canvas.NewPath();
    canvas.MoveTo(x1 + h, y1 + h);
    canvas.LineTo(x2 + h, y2 + h);
    canvas.LineTo(x3 + h, y3 + h);
    canvas.ClosePath();
    canvas.Fill(FillRule::kWinding);
    brush.Restore(canvas);
}

void LPaintSurface::DrawFrameAA(LPaintContext& ctx, LGuiColorRef colour, float x, float y, float w, float h,
                                float lineWidth) {
    const auto c = LPaintColor(colour);
    ctx.canvas.SetColor(c.r, c.g, c.b, 1);
    ctx.canvas.SetLineWidth(lineWidth);
    ctx.canvas.NewPath();
    ctx.canvas.Rectangle(x, y, w, h);
    ctx.canvas.Stroke();
}

void LPaintSurface::DrawFocusRect(LPaintContext& ctx, int x, int y, int w, int h) {
    // A negative size moves the origin to the other corner: x 50 with width -20 becomes x 30. The
    // outline then runs from 30.5 to 49.5, so a one-pixel stroke stays within 30 to 50.
    if (w < 0) x += w;
    if (h < 0) y += h;
    // The desktop's keyboard focus colour: a fixed blue, the same on every machine.
    const LGuiColor focus = LGuiColor::FromRGB8(0x30, 0x8C, 0xC6);
    const auto c = LPaintColor(focus);
    ctx.canvas.SetColor(c.r, c.g, c.b, 1);
    ctx.canvas.NewPath();
    ctx.canvas.Rectangle(x + 0.5, y + 0.5, std::abs(w) - 1, std::abs(h) - 1);
    ctx.canvas.Stroke();
}

// The pen stays in force until something else changes the canvas. A pen without dashes passes an
// empty list to clear the previous pattern, and the dash lengths do not grow with the width.
void LPaintSurface::SetPen(LPaintContext& ctx, const LGuiPen& pen) {
    const auto c = LPaintColor(pen.color);
    ctx.canvas.SetColor(c.r, c.g, c.b, 1);
    ctx.canvas.SetLineWidth(pen.width);
    ctx.canvas.SetDash(pen.dashed ? std::vector<double>{3.0, 2.0} : std::vector<double>{}, 0);
}

void LPaintSurface::NativeTransformGet(const LPaintContext& ctx, LMatrix<float>& m) {
    Matrix t = ctx.canvas.GetMatrix();
    const Matrix& base = ctx.baseTransform;
    // The base transform is taken out so that callers see only what was applied on top of it: a
    // canvas scale of 6 over a base scale of 2 is reported as 3. If the base cannot be inverted,
    // the full transform is reported.
    const bool identity = base.xx == 1 && base.yx == 0 && base.xy == 0 && base.yy == 1 && base.x0 == 0 && base.y0 == 0;
    if (!identity) {
        Matrix inverse = base;
        if (platform::draw::Invert(inverse)) t = platform::draw::Multiply(t, inverse);
    }
    // Only these six entries are written, with the translation in row 3; the others keep what the
    // caller had in them.
    m.m[0][0] = static_cast<float>(t.xx);
    m.m[0][1] = static_cast<float>(t.yx);
    m.m[1][0] = static_cast<float>(t.xy);
    m.m[1][1] = static_cast<float>(t.yy);
    m.m[3][0] = static_cast<float>(t.x0);
    m.m[3][1] = static_cast<float>(t.y0);
}

namespace {

// Reports the corner sums of the current transform and, in the flipping modes, makes the
// transform a flip about the old origin. Returns the transform read.
Matrix BeginScale(Canvas& canvas, float& outX, float& outY, LPaintSurface::ScaleMode mode) {
    const Matrix t = canvas.GetMatrix();
    // These sums are where the point (1, 1) lands under the transform.
    outX = static_cast<float>(t.xx + t.xy + t.x0);
    outY = static_cast<float>(t.yx + t.yy + t.y0);
    // An even mode drops the old scale and rotation and keeps only the origin, with y now pointing
    // up. For an origin at y 100, y 0 lands on 99 and y 5 on 94. An odd mode keeps the transform,
    // and the caller's scale is added to it.
    if ((mode & 1) == 0) {
        canvas.SetMatrix(Matrix{});
        canvas.Translate(t.x0, t.y0 - 1);
        canvas.Scale(1, -1);
    }
    return t;
}

}  // namespace

void LPaintSurface::SetScale(LPaintContext& ctx, float sx, float sy, float& outX, float& outY, ScaleMode mode) {
    if (sx == 0 || sy == 0) return;
    BeginScale(ctx.canvas, outX, outY, mode);
    if (mode & 2) {
        // Mode bit 2 asks for one factor on both axes: sx 2 and sy 4 scale by 0.5 each way,
        // instead of 0.5 and 0.25.
        const float f = 1.0f / std::min(sx, sy);
        ctx.canvas.Scale(f, f);
    } else {
        ctx.canvas.Scale(1.0f / sx, 1.0f / sy);
    }
}

void LPaintSurface::SetScaleFromLogicalExtents(LPaintContext& ctx, int logicalWidth, int logicalHeight, float& outX,
                                               float& outY, ScaleMode mode) {
    if (logicalWidth == 0 || logicalHeight == 0) return;
    BeginScale(ctx.canvas, outX, outY, mode);
    if (mode & 2) {
        // The smaller side over the larger extent makes the whole logical area fit: 200 by 100 for
        // 50 by 40 gives 2, a drawing of 100 by 80. The casts prevent an integer division.
        const float f = static_cast<float>(std::min(width, height)) /
                        static_cast<float>(std::max(logicalWidth, logicalHeight));
        ctx.canvas.Scale(f, f);
    } else {
        ctx.canvas.Scale(static_cast<float>(width) / logicalWidth, static_cast<float>(height) / logicalHeight);
    }
}

// Undoes the division in SetScale: on an identity transform, scales of 2 and 4 set in mode 1 come
// back as 2 and 4. A flipping mode makes sy come back negative.
void LPaintSurface::GetScale(LPaintContext& ctx, float& sx, float& sy) const {
    const Matrix t = ctx.canvas.GetMatrix();
    sx = static_cast<float>(1.0 / (t.xx + t.xy));
    sy = static_cast<float>(1.0 / (t.yx + t.yy));
}
