// ctest-labels: graphics
// The paint context drawing into off-screen pictures, checked at sample pixels: one-pixel lines,
// dash patterns, gradients, textures, rounded boxes, fill rules, the global alpha and transforms.
#include <llib/graphics/lgraphicspath.h>
#include <llib/graphics/lpaintcontext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using platform::draw::Surface;

struct Rgba {
    int r, g, b, a;
};

Rgba At(const Surface& s, int x, int y) {
    const std::uint32_t p = s.Pixel(x, y);
    return {static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff), static_cast<int>(p & 0xff),
            static_cast<int>(p >> 24)};
}

// '#' for a covered pixel, '.' for an untouched one, '?' for anything between, along a row or a
// column from (x, y).
std::string Coverage(const Surface& s, int x, int y, int dx, int dy, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const int a = At(s, x + i * dx, y + i * dy).a;
        out += a > 200 ? '#' : a < 55 ? '.' : '?';
    }
    return out;
}

std::string Row(const Surface& s, int y, int from, int count) { return Coverage(s, from, y, 1, 0, count); }
std::string Column(const Surface& s, int x, int from, int count) { return Coverage(s, x, from, 0, 1, count); }

void ExpectColor(const Surface& s, int x, int y, Rgba want, int tolerance = 2) {
    const Rgba got = At(s, x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, tolerance) << "blue at " << x << "," << y;
    EXPECT_NEAR(got.a, want.a, tolerance) << "alpha at " << x << "," << y;
}

// A picture and a paint context drawing into it.
struct Paint {
    Paint(int w, int h) : surface(w, h), ctx(surface.Cairo()) {
        ctx.paintRegion = {0, 0, static_cast<double>(w), static_cast<double>(h)};
    }
    Surface surface;
    LPaintContext ctx;
};

const LGuiColorAlpha kBlack = LGuiColorAlpha::FromRGBA8(0, 0, 0);

TEST(PaintLines, OnePixelLinesFallOnPixelCentres) {
    Paint p(16, 8);
    LPaintSurface::DrawLine(p.ctx, 0, 2, 10, 2);
    // From (0.5, 2.5) to (10.5, 2.5): row 2 only, the first and last columns half covered by the
    // flat ends.
    EXPECT_EQ(Row(p.surface, 2, 0, 12), "?#########?.");
    EXPECT_EQ(Row(p.surface, 1, 0, 12), "............");
    EXPECT_EQ(Row(p.surface, 3, 0, 12), "............");
    // Exact coordinates leave the line on the pixel border: two rows half covered.
    p.ctx.exactCoordinates = true;
    LPaintSurface::DrawLine(p.ctx, 0, 6, 10, 6);
    EXPECT_EQ(Row(p.surface, 5, 0, 4), "????");
    EXPECT_EQ(Row(p.surface, 6, 0, 4), "????");
}

TEST(PaintLines, DeviceUnitsAtBackingScaleTwo) {
    // A view at backing scale 2 scales its points; the painter sets the scale back so that one unit
    // is one device pixel, and a one-unit line covers one device row.
    Paint p(32, 16);
    p.ctx.canvas.Scale(2, 2);
    LPaintSurface painter;
    float outX = 0, outY = 0;
    painter.SetScale(p.ctx, 2, 2, outX, outY, LPaintSurface::kEach);
    EXPECT_FLOAT_EQ(outX, 2);
    EXPECT_FLOAT_EQ(outY, 2);
    float sx = 0, sy = 0;
    painter.GetScale(p.ctx, sx, sy);
    EXPECT_FLOAT_EQ(sx, 1);
    EXPECT_FLOAT_EQ(sy, 1);
    LPaintSurface::DrawLine(p.ctx, 0, 4, 20, 4);
    EXPECT_EQ(Column(p.surface, 8, 2, 5), "..#..");

    // Width 0 is one device pixel whatever the transform: half a unit at a scale of 2.
    Paint q(32, 16);
    q.ctx.canvas.Scale(2, 2);
    q.ctx.exactCoordinates = true;
    LPaintSurface::DrawLine(q.ctx, 0.0f, 2.25f, 12.0f, 2.25f, LGuiSolidBrush(kBlack), 0, nullptr);
    EXPECT_EQ(Column(q.surface, 8, 2, 5), "..#..");
    // Width 0 at scale 1 is one unit.
    Paint r(32, 16);
    LPaintSurface::DrawLine(r.ctx, 0.0f, 4.0f, 12.0f, 4.0f, LGuiSolidBrush(kBlack), 0, nullptr);
    EXPECT_EQ(Column(r.surface, 8, 2, 5), "..#..");
}

TEST(PaintLines, DashTable) {
    static const float twenty[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 10, 10, 10, 10};
    static const float threeOne[2] = {3, 1};
    struct Case {
        const char* name;
        int startCap;
        int dashStyle;
        const float* custom;
        int customCount;
        const char* row;  // x 0..31 of a line two pixels wide from x 0
    } cases[] = {
        {"dash flat", 0, 1, nullptr, 0, "######..######..######..######.."},
        {"dash square", 1, 1, nullptr, 0, "######..######..######..######.."},
        {"dot flat", 0, 2, nullptr, 0, "..##..##..##..##..##..##..##..##"},
        {"dot square", 1, 2, nullptr, 0, "##..##..##..##..##..##..##..##.."},
        {"dash-dot flat", 0, 3, nullptr, 0, "######..##..######..##..######.."},
        {"dash-dot square", 1, 3, nullptr, 0, "######..##..######..##..######.."},
        {"dash-dot-dot flat", 0, 4, nullptr, 0, "######..##..##..######..##..##.."},
        {"custom flat", 0, 5, threeOne, 2, "######..######..######..######.."},
        {"custom square", 1, 5, threeOne, 2, "#####..######..######..######..#"},
        {"solid", 0, 0, nullptr, 0, "################################"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paint p(64, 12);
        p.ctx.exactCoordinates = true;
        LLineStyle style;
        style.startCap = c.startCap;
        style.dashStyle = c.dashStyle;
        style.customDash = c.custom;
        style.customDashCount = c.customCount;
        LPaintSurface::DrawLine(p.ctx, 0.0f, 5.0f, 60.0f, 5.0f, LGuiSolidBrush(kBlack), 2, &style);
        EXPECT_EQ(Row(p.surface, 4, 0, 32), c.row);
        EXPECT_EQ(Row(p.surface, 5, 0, 32), c.row);
        EXPECT_EQ(Row(p.surface, 3, 0, 32), std::string(32, '.'));
    }
    // Of 25 custom lengths only the first 20 count: past the first 40 pixels the pattern repeats
    // two on, two off instead of reaching the long dashes.
    Paint p(64, 12);
    p.ctx.exactCoordinates = true;
    LLineStyle style;
    style.dashStyle = LLineStyle::kCustom;
    style.customDash = twenty;
    style.customDashCount = 25;
    LPaintSurface::DrawLine(p.ctx, 0.0f, 5.0f, 60.0f, 5.0f, LGuiSolidBrush(kBlack), 2, &style);
    EXPECT_EQ(Row(p.surface, 4, 36, 12), "##..##..##..");
}

TEST(PaintLines, PenAndPolylines) {
    Paint p(24, 8);
    LGuiPen pen;
    pen.dashed = true;
    pen.color = LGuiColor::FromRGB8(200, 0, 0);
    LPaintSurface::SetPen(p.ctx, pen);
    p.ctx.canvas.Translate(-0.5, 0);  // the dash starts on a pixel border
    LPaintSurface::DrawLine(p.ctx, 0, 1, 20, 1);
    EXPECT_EQ(Row(p.surface, 1, 0, 15), "###..###..###..");
    ExpectColor(p.surface, 1, 1, {200, 0, 0, 255});
    // The pen stays in the context: a polyline drawn next is dashed and red as well.
    Paint q(24, 24);
    LPaintSurface::SetPen(q.ctx, pen);
    const LPoint points[] = {{2, 2}, {2, 20}, {20, 20}};
    LPaintSurface::DrawLines(q.ctx, points, 3);
    // Its dashes start half a pixel down, at the pixel centre.
    EXPECT_EQ(Column(q.surface, 2, 2, 10), "?##?.?##?.");
    LPaintSurface::DrawLines(q.ctx, points, 0);  // nothing to draw
}

LGuiColorAlpha Rgb(unsigned r, unsigned g, unsigned b, unsigned a = 255) { return LGuiColorAlpha::FromRGBA8(r, g, b, a); }

// The colour of a gradient at t between sorted stops, channel by channel.
Rgba Between(const LGuiGradientStops& g, double t) {
    std::size_t i = 1;
    while (i + 1 < g.count && g.positions[i] < t) ++i;
    const double lo = g.positions[i - 1], hi = g.positions[i];
    const double w = hi - lo < 1e-7 ? 0 : std::clamp((t - lo) / (hi - lo), 0.0, 1.0);
    auto mix = [&](unsigned a, unsigned b) { return static_cast<int>(std::lround(a + (double(b) - a) * w)); };
    const LGuiColorAlpha &a = g.colors[i - 1], &b = g.colors[i];
    return {mix(a.Red8(), b.Red8()), mix(a.Green8(), b.Green8()), mix(a.Blue8(), b.Blue8()), mix(a.alpha, b.alpha)};
}

TEST(PaintGradients, LinearWithTwentyStops) {
    // Stop i sits on the centre of column 10 i.
    LGuiBrushGradientLinear brush({0.5f, 0}, {190.5f, 0});
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(brush.Add(Rgb(i * 13, 255 - i * 13, (i % 2) * 255), i / 19.0f));
    EXPECT_FALSE(brush.Add(Rgb(0, 0, 0), 1.0f)) << "a 21st stop";
    Paint p(200, 10);
    LPaintSurface::FillRect(p.ctx, brush, 0, 0, 200, 10);
    for (int x : {0, 5, 10, 95, 100, 104, 185, 190}) {
        SCOPED_TRACE(x);
        ExpectColor(p.surface, x, 5, Between(brush, x / 190.0));
    }
    // Before the start and past the end the end colours go on.
    ExpectColor(p.surface, 197, 5, Between(brush, 1.0));
}

TEST(PaintGradients, ThreeStopsInARectangleOnly) {
    LGuiBrushGradientLinear brush({10.5f, 0}, {110.5f, 0});
    brush.Add(Rgb(255, 0, 0), 0);
    brush.Add(Rgb(0, 255, 0, 128), 0.25f);
    brush.Add(Rgb(0, 0, 255), 1);
    Paint p(130, 20);
    LPaintSurface::FillRect(p.ctx, brush, 10, 5, 100, 10);
    ExpectColor(p.surface, 10, 8, {255, 0, 0, 255});
    ExpectColor(p.surface, 35, 8, {0, 255, 0, 128}, 3);
    ExpectColor(p.surface, 60, 8, Between(brush, 0.5), 3);
    EXPECT_EQ(At(p.surface, 60, 4).a, 0) << "the gradient stays inside the rectangle";
    EXPECT_EQ(At(p.surface, 115, 8).a, 0);
}

TEST(PaintGradients, RadialAndElliptical) {
    struct Case {
        float rx, ry;
        int x, y;
        double t;  // 1 at the centre, 0 on the rim
    } cases[] = {
        {40, 40, 50, 50, 1.0}, {40, 40, 70, 50, 0.5}, {40, 40, 50, 30, 0.5}, {40, 40, 50, 80, 0.25},
        {40, 20, 50, 60, 0.5}, {40, 20, 70, 50, 0.5}, {40, 20, 50, 65, 0.25}, {20, 40, 50, 70, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rx << "x" << c.ry << " at " << c.x << "," << c.y);
        LGuiBrushGradientRadial brush({50.5f, 50.5f}, c.rx, c.ry);
        brush.Add(Rgb(0, 0, 255), 0);
        brush.Add(Rgb(255, 255, 0), 1);
        Paint p(101, 101);
        LPaintSurface::FillEllipse(p.ctx, 50.5f - c.rx, 50.5f - c.ry, 2 * c.rx, 2 * c.ry, brush);
        ExpectColor(p.surface, c.x, c.y, Between(brush, c.t), 3);
        // Outside the ellipse nothing is painted.
        EXPECT_EQ(At(p.surface, 50, static_cast<int>(50.5f + c.ry + 3)).a, 0);
    }
    // A radius x of 0 is a flat ellipse: nothing shows.
    LGuiBrushGradientRadial flat({50.5f, 50.5f}, 0, 40);
    flat.Add(Rgb(0, 0, 255), 0);
    flat.Add(Rgb(255, 255, 0), 1);
    Paint p(101, 101);
    LPaintSurface::FillRect(p.ctx, flat, 0, 0, 101, 101);
    EXPECT_EQ(At(p.surface, 50, 50).a, 0);
}

TEST(PaintTextures, TilesThePictureUnderItsTransform) {
    auto picture = std::make_shared<platform::draw::Image>(2, 2);
    const std::uint32_t red = 0xffff0000, green = 0xff00ff00, blue = 0xff0000ff, white = 0xffffffff;
    picture->SetPixel(0, 0, red);
    picture->SetPixel(1, 0, green);
    picture->SetPixel(0, 1, blue);
    picture->SetPixel(1, 1, white);
    const std::uint32_t cells[2][2] = {{red, green}, {blue, white}};
    for (int shift : {0, 1}) {
        SCOPED_TRACE(shift);
        platform::draw::Matrix m;
        m.x0 = shift;
        Paint p(12, 12);
        LPaintSurface::FillRect(p.ctx, LGuiTextureBrush(picture, m), 0, 0, 10, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(p.surface.Pixel(x, y), cells[y % 2][(x + 2 - shift) % 2]) << x << "," << y;
        EXPECT_EQ(p.surface.Pixel(10, 10), 0u);
    }
    // Without a picture the fill is empty.
    Paint p(12, 12);
    LPaintSurface::FillRect(p.ctx, LGuiTextureBrush(nullptr), 0, 0, 10, 10);
    EXPECT_EQ(p.surface.Pixel(5, 5), 0u);
}

TEST(PaintShapes, RoundedBoxCorners) {
    // A box from (10, 10) to (50, 40) with radius 8: a rounded corner leaves its corner pixel empty.
    const struct {
        bool tl, tr, bl, br;
    } cases[] = {{true, true, true, true}, {false, false, false, false}, {true, false, false, true},
                 {false, true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tl << c.tr << c.bl << c.br);
        Paint p(60, 50);
        LPaintSurface::FillRoundedBox(p.ctx, LGuiColor::FromRGB8(0, 128, 0), 10, 10, 40, 30, 8, c.tl, c.tr, c.bl,
                                      c.br);
        EXPECT_EQ(At(p.surface, 10, 10).a, c.tl ? 0 : 255);
        EXPECT_EQ(At(p.surface, 49, 10).a, c.tr ? 0 : 255);
        EXPECT_EQ(At(p.surface, 10, 39).a, c.bl ? 0 : 255);
        EXPECT_EQ(At(p.surface, 49, 39).a, c.br ? 0 : 255);
        // Edges and middle are filled, and nothing outside.
        for (auto [x, y] : {std::pair{30, 10}, {30, 39}, {10, 25}, {49, 25}, {30, 25}, {13, 13}})
            ExpectColor(p.surface, x, y, {0, 128, 0, 255});
        EXPECT_EQ(At(p.surface, 9, 25).a, 0);
        EXPECT_EQ(At(p.surface, 50, 25).a, 0);
        EXPECT_EQ(At(p.surface, 30, 40).a, 0);
    }
}

TEST(PaintShapes, FillRules) {
    // Two overlapping squares drawn the same way round: the overlap is inside by the winding rule
    // and outside by the even-odd rule.
    for (auto mode : {LGraphicsPath::kAlternate, LGraphicsPath::kWinding}) {
        SCOPED_TRACE(int(mode));
        LGraphicsPath path;
        path.fillMode = mode;
        LPaintSurface::GetRoundedBoxPath(path, 0, 0, 20, 20, 0, false, false, false, false);
        path.CloseFigure();
        LPaintSurface::GetRoundedBoxPath(path, 10, 10, 20, 20, 0, false, false, false, false);
        path.CloseFigure();
        Paint p(40, 40);
        LPaintSurface::FillPath(p.ctx, LGuiSolidBrush(kBlack), path);
        EXPECT_EQ(At(p.surface, 5, 5).a, 255);
        EXPECT_EQ(At(p.surface, 25, 25).a, 255);
        EXPECT_EQ(At(p.surface, 15, 15).a, mode == LGraphicsPath::kWinding ? 255 : 0);
        EXPECT_EQ(At(p.surface, 25, 5).a, 0);
    }
}

TEST(PaintShapes, TrianglesEllipsesFramesAndKinds) {
    Paint p(40, 40);
    LPaintSurface::FillTriangle(p.ctx, LGuiSolidBrush(kBlack), 0, 0, 30, 0, 0, 30);
    EXPECT_EQ(At(p.surface, 3, 3).a, 255);
    EXPECT_EQ(At(p.surface, 25, 25).a, 0);

    Paint e(40, 40);
    LPaintSurface::FillEllipse(e.ctx, 0, 0, 40, 20, LGuiSolidBrush(kBlack));
    EXPECT_EQ(At(e.surface, 20, 10).a, 255);
    EXPECT_EQ(At(e.surface, 1, 1).a, 0);
    EXPECT_EQ(At(e.surface, 20, 25).a, 0);

    Paint f(20, 20);
    LPaintSurface::DrawFrameAA(f.ctx, LGuiColor::FromRGB8(0, 0, 255), 2.5f, 2.5f, 10, 10, 1);
    EXPECT_EQ(Row(f.surface, 2, 0, 16), "..###########...");
    EXPECT_EQ(Row(f.surface, 7, 0, 16), "..#.........#...");

    // A brush of a kind outside the four draws nothing.
    struct Odd : LGuiBrush {
        Odd() { kind = 7; }
    };
    Paint o(10, 10);
    LPaintSurface::FillRect(o.ctx, Odd(), 0, 0, 10, 10);
    EXPECT_EQ(At(o.surface, 5, 5).a, 0);
}

TEST(PaintAlpha, GlobalAlphaAppliesToEveryFill) {
    auto picture = std::make_shared<platform::draw::Image>(1, 1, 0xff00ff00);
    LGuiBrushGradientLinear gradient({0, 0}, {10, 0});
    gradient.Add(Rgb(0, 0, 255), 0);
    gradient.Add(Rgb(0, 0, 255), 1);
    struct Case {
        const char* name;
        const LGuiBrush* brush;
        Rgba want;
    };
    const LGuiSolidBrush red(Rgb(255, 0, 0));
    const LGuiSolidBrush halfRed(Rgb(255, 0, 0, 128));
    const LGuiTextureBrush green(picture);
    const Case cases[] = {{"solid", &red, {255, 0, 0, 128}},
                          {"half-transparent solid", &halfRed, {255, 0, 0, 64}},
                          {"gradient", &gradient, {0, 0, 255, 128}},
                          {"texture", &green, {0, 255, 0, 128}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paint p(10, 10);
        LPaintSurface::SetAlpha(p.ctx, 0.5f);
        EXPECT_FLOAT_EQ(p.ctx.alpha, 0.5f);
        LPaintSurface::FillRect(p.ctx, *c.brush, 0, 0, 10, 10);
        ExpectColor(p.surface, 5, 5, c.want, 3);
    }
    // One path stroked at half alpha is laid over once: where it crosses itself it is no darker.
    Paint p(20, 20);
    LPaintSurface::SetAlpha(p.ctx, 0.5f);
    const LPoint cross[] = {{0, 10}, {19, 10}, {10, 0}, {10, 19}};
    LPaintSurface::DrawLines(p.ctx, cross, 4);
    EXPECT_NEAR(At(p.surface, 10, 10).a, 128, 3);
    EXPECT_NEAR(At(p.surface, 5, 10).a, 128, 3);
    // Saving and restoring keep the alpha with the rest of the state.
    p.ctx.canvas.Save();
    p.ctx.canvas.SetGlobalAlpha(1);
    p.ctx.canvas.Restore();
    EXPECT_DOUBLE_EQ(p.ctx.canvas.GlobalAlpha(), 0.5);
}

TEST(PaintTransforms, RegionsScalesAndTheNativeTransform) {
    Paint p(10, 10);
    p.ctx.paintRegion = {1.7, 2.2, 100.9, 50.5};
    LRectangle r;
    p.ctx.GetPaintRegion(r);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 102);
    EXPECT_EQ(r.bottom, 52);
    int w = 0, h = 0;
    p.ctx.GetClientAreaDimensions(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);

    // The native transform is the canvas's relative to the base transform.
    p.ctx.canvas.Translate(3, 4);
    p.ctx.canvas.Scale(2, 2);
    LMatrix<float> m;
    m.m[2][2] = 7;  // left as the caller put it
    LPaintSurface::NativeTransformGet(p.ctx, m);
    EXPECT_FLOAT_EQ(m.m[0][0], 2);
    EXPECT_FLOAT_EQ(m.m[1][1], 2);
    EXPECT_FLOAT_EQ(m.m[3][0], 3);
    EXPECT_FLOAT_EQ(m.m[3][1], 4);
    EXPECT_FLOAT_EQ(m.m[2][2], 7);
    p.ctx.baseTransform = platform::draw::Matrix{1, 0, 0, 1, 3, 4};
    LPaintSurface::NativeTransformGet(p.ctx, m);
    EXPECT_FLOAT_EQ(m.m[0][0], 2);
    EXPECT_FLOAT_EQ(m.m[3][0], 0);
    EXPECT_FLOAT_EQ(m.m[3][1], 0);

    // Logical extents: a 200 x 100 painter showing 100 x 100 units scales 2 and 1, or 1 alike.
    LPaintSurface painter;
    painter.width = 200;
    painter.height = 100;
    struct Case {
        LPaintSurface::ScaleMode mode;
        float sx, sy;
    } cases[] = {{LPaintSurface::kEach, 0.5f, 1}, {LPaintSurface::kUniform, 1, 1}};
    for (const Case& c : cases) {
        Paint q(10, 10);
        float ox = 0, oy = 0, sx = 0, sy = 0;
        painter.SetScaleFromLogicalExtents(q.ctx, 100, 100, ox, oy, c.mode);
        painter.GetScale(q.ctx, sx, sy);
        EXPECT_FLOAT_EQ(sx, c.sx);
        EXPECT_FLOAT_EQ(sy, c.sy);
    }
    // A zero extent or scale changes nothing.
    Paint q(10, 10);
    float ox = -1, oy = -1, sx = 0, sy = 0;
    painter.SetScaleFromLogicalExtents(q.ctx, 0, 100, ox, oy, LPaintSurface::kEach);
    painter.SetScale(q.ctx, 0, 2, ox, oy, LPaintSurface::kEach);
    EXPECT_FLOAT_EQ(ox, -1);
    painter.GetScale(q.ctx, sx, sy);
    EXPECT_FLOAT_EQ(sx, 1);
    // The flipping modes turn y upward about the old origin: (0, 0) lands on the row above it.
    Paint f(10, 10);
    f.ctx.canvas.Translate(0, 8);
    painter.SetScale(f.ctx, 1, 1, ox, oy, LPaintSurface::kFlipEach);
    f.ctx.exactCoordinates = true;
    LPaintSurface::FillRect(f.ctx, LGuiSolidBrush(kBlack), 0, 0, 1, 2);
    EXPECT_EQ(Column(f.surface, 0, 4, 5), ".##..");
}

}  // namespace
