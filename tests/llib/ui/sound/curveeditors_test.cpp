// ctest-labels: gui
// The curve editors without a window: the grid tables and labels of the two graphs, the pixel
// mappings both ways (linear and log frequency, whole-dB gains, the dB-dB corners and read-outs),
// point editing (grab, add, drag bounds, right-press delete, growth), the dynamics and equaliser
// curves converted to points and back, the equaliser shapes (band gains and point lists), the band
// slider's conversions and texts, and the faults: too-short presets are refused, a slope of 0 is a
// brick wall, and a plot without size converts nothing.
#include <llib/effects/leqdisplayfreqs.h>
#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>
#include <llib/ui/sound/lcurveeditors.h>
#include <llib/ui/sound/leqshapes.h>
#include <llib/ui/sound/lpointlinecontrol.h>

#include <gtest/gtest.h>
#include <platform/canvas.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pts = std::vector<std::pair<int, int>>;
using FPts = std::vector<std::pair<float, float>>;

Pts PointsOf(const L2DPointLine<int>& line) {
    Pts out;
    for (uint64_t i = 0; i < line.count; ++i) out.emplace_back(line[i].x, line[i].y);
    return out;
}

FPts PointsOf(const L2DPointLine<float>& line) {
    FPts out;
    for (uint64_t i = 0; i < line.count; ++i) out.emplace_back(line[i].x, line[i].y);
    return out;
}

// A bare point-line control of a given size over its own line.
struct Bare {
    explicit Bare(Pts pts, int w = 200, int h = 100) : control(&line) {
        control.width = w;
        control.height = h;
        for (auto [x, y] : pts) line.AddPoint(x, y);
    }
    L2DPointLine<int> line{128, 128};
    LPointLineControl control;
};

}  // namespace

TEST(CurveAxes, GridTablesAndLabels) {
    LFrequencyDBAxisData f;
    std::vector<int> major;
    for (int i = 0; i < f.GetMajorFrequencyCount(); ++i) major.push_back(static_cast<int>(f.GetMajorFrequency(i)));
    EXPECT_EQ(major, (std::vector<int>{50, 100, 500, 1000, 5000, 10000, 20000}));
    ASSERT_EQ(f.GetFrequencyCount(), 38);
    EXPECT_EQ(f.GetFrequency(0), 10);
    EXPECT_EQ(f.GetFrequency(9), 100);
    EXPECT_EQ(f.GetFrequency(10), 200);
    EXPECT_EQ(f.GetFrequency(18), 1000);
    EXPECT_EQ(f.GetFrequency(19), 2000);
    EXPECT_EQ(f.GetFrequency(37), 20000);
    ASSERT_EQ(f.GetDBCount(), 16);
    EXPECT_EQ(f.GetDB(0), 20);
    EXPECT_EQ(f.GetDB(15), -55);
    std::vector<std::string> labels;
    for (int i = 0; i < f.GetMajorFrequencyCount(); ++i) labels.push_back(LFrequencyDBAxis::FrequencyLabel(f, i));
    EXPECT_EQ(labels, (std::vector<std::string>{"50", "100", "500", "1000", "5000", "10000", "20000Hz"}));
    labels.clear();
    for (int i = 0; i < f.GetMajorDBCount(); ++i) labels.push_back(LFrequencyDBAxis::GainLabel(f.GetMajorDB(i)));
    EXPECT_EQ(labels, (std::vector<std::string>{"+20", "0dB", "-20", "-40"}));

    LDBDBAxisData d;
    EXPECT_EQ(d.GetMajorDBCount(), 4);
    EXPECT_EQ(d.GetMajorDB(0), -60);
    EXPECT_EQ(d.GetMajorDB(3), 0);
    EXPECT_EQ(d.GetDBCount(), 13);
    EXPECT_EQ(d.GetDB(0), -60);
    EXPECT_EQ(d.GetDB(12), 0);
}

TEST(CurveMappings, FrequencyToPixelsLinearAndLog) {
    const int P = 400;  // quarters of 100 pixels
    struct Case {
        double f;
        bool log;
        int x;
    };
    const std::vector<Case> cases = {
        {5, false, 0},       {10, false, 0},      {100, false, 100},   {550, false, 150},  {1000, false, 200},
        {10000, false, 300}, {15000, false, 350}, {20000, false, 400}, {30000, false, 400},
        {5, true, 0},        {10, true, 0},       {100, true, 100},    {1000, true, 200},  {316.23, true, 150},
        {10000, true, 300},  {10500, true, 300},  {11000, true, 300},  {20000, true, 400}, {25000, true, 400},
    };
    for (const Case& c : cases) EXPECT_EQ(lcurvemap::FrequencyToX(c.f, P, c.log), c.x) << c.f << " log " << c.log;
    // The inverse lands back on the pixel's frequency: the middle of the plot is 1000 Hz in linear
    // mode, and every quarter boundary is a decade in both modes.
    EXPECT_DOUBLE_EQ(lcurvemap::FractionToFrequency(0.5, false), 1000);
    EXPECT_DOUBLE_EQ(lcurvemap::FractionToFrequency(0.25, true), 100);
    EXPECT_DOUBLE_EQ(lcurvemap::FractionToFrequency(1.0, false), 20000);
    EXPECT_DOUBLE_EQ(lcurvemap::FractionToFrequency(1.0, true), 20000);
    EXPECT_DOUBLE_EQ(lcurvemap::FractionToFrequency(0.0, false), 10 + 90 * 0.0004) << "clamped to 0.0001";
    for (double v : {-1.0, 2.0, double(NAN), double(INFINITY)}) EXPECT_TRUE(std::isfinite(lcurvemap::FractionToFrequency(v, true)));
}

TEST(CurveMappings, GainToPixelsAndBackInWholeDB) {
    const int Q = 160;  // 2 pixels a dB
    EXPECT_EQ(lcurvemap::GainToY(20, Q), 0);
    EXPECT_EQ(lcurvemap::GainToY(0, Q), 40);
    EXPECT_EQ(lcurvemap::GainToY(-60, Q), 160);
    for (int g = -60; g <= 20; ++g) EXPECT_EQ(lcurvemap::PixelsAboveBottomToGain(Q - lcurvemap::GainToY(g, Q), Q), g);
    // Half a dB rounds away from zero on either side of the bottom.
    EXPECT_EQ(lcurvemap::PixelsAboveBottomToGain(1, Q), -59);
    EXPECT_EQ(lcurvemap::PixelsAboveBottomToGain(-1, Q), -61);
    EXPECT_EQ(lcurvemap::PixelsAboveBottomToGain(10, 0), 0) << "no plot, no division";
}

TEST(CurveMappings, DBDBCornersAndReadOut) {
    LDRCPointLineControl c;
    c.width = 500;
    c.height = 250;
    const lcurvemap::DBDB m = c.Mapping();
    EXPECT_EQ(m.InToX(-60), 20);
    EXPECT_EQ(m.OutToY(-60), 230);
    EXPECT_EQ(m.InToX(0), 480);
    EXPECT_EQ(m.OutToY(0), 20);
    char text[260];
    ASSERT_TRUE(c.CaptionOf(20, 230, text, sizeof text));
    EXPECT_STREQ(text, "-60.00 dB In, -60.00 dB Out");
    ASSERT_TRUE(c.CaptionOf(480, 20, text, sizeof text));
    EXPECT_STREQ(text, " 0.00 dB In,  0.00 dB Out");
    c.width = c.height = 40;  // a plot of no size: nothing to read
    EXPECT_FALSE(c.CaptionOf(20, 20, text, sizeof text));
}

TEST(PointLineControl, PressGrabsNearPointsAndAddsElsewhere) {
    Bare b({{20, 50}, {100, 50}, {180, 50}});
    // 5 pixels away (25 < 36): grabbed, nothing added.
    b.control.HandleLButtonDown(104, 53);
    EXPECT_EQ(b.line.count, 3u);
    EXPECT_EQ(b.control.nSelected, 1u);
    EXPECT_TRUE(b.control.bDragging);
    // Exactly 6 pixels away (36): a new point at the press, after points of equal x, grabbed.
    b.control.bDragging = false;
    b.control.HandleLButtonDown(106, 50);
    EXPECT_EQ(PointsOf(b.line), (Pts{{20, 50}, {100, 50}, {106, 50}, {180, 50}}));
    EXPECT_EQ(b.control.nSelected, 2u);
    b.control.HandleLButtonDown(100, 80);
    EXPECT_EQ(b.line[2].x, 100);
    EXPECT_EQ(b.control.nSelected, 2u) << "equal x goes after the existing point";
}

TEST(PointLineControl, DragStopsAtNeighboursAndEndsSlideVertically) {
    Bare b({{30, 50}, {100, 50}, {180, 50}});
    // A press left of every point inserts it first; dragging it keeps it at the margin.
    b.control.HandleLButtonDown(5, 40);
    ASSERT_EQ(b.control.nSelected, 0u);
    b.control.HandleMouseMove(60, 30);
    EXPECT_EQ(b.line[0].x, 20);
    EXPECT_EQ(b.line[0].y, 30);
    // A middle point stops at its neighbour's x (two points may share it).
    b.control.bDragging = false;
    b.control.HandleLButtonDown(100, 50);
    ASSERT_EQ(b.control.nSelected, 2u);
    b.control.HandleMouseMove(195, 70);
    EXPECT_EQ(b.line[2].x, 180);
    b.control.HandleMouseMove(10, 70);
    EXPECT_EQ(b.line[2].x, 30) << "bounded by the point before";
    // The last point snaps to W - m.
    b.control.bDragging = false;
    b.control.HandleLButtonDown(180, 50);
    b.control.HandleMouseMove(100, 25);
    EXPECT_EQ(b.line[b.line.count - 1].x, 180);
    EXPECT_EQ(b.line[b.line.count - 1].y, 25);
}

TEST(PointLineControl, TraceIsSmoothOnAContextWithoutAntiAliasing) {
    // A slanted segment painted off-screen, where pictures start with anti-aliasing off.
    Bare b({{20, 80}, {180, 20}});
    platform::draw::Surface surface(200, 100);
    LPaintContext ctx(surface.Cairo());
    ctx.paintRegion = {0, 0, 200, 100};
    ctx.canvas.SetAntialias(false);
    ctx.antiAlias = false;
    b.control.PrepaintTrace(ctx);
    // Its edges cover pixels in part: their coverage lies between none and full.
    int partial = 0, full = 0;
    for (int x = 40; x < 160; ++x)
        for (int y = 0; y < 100; ++y) {
            const unsigned alpha = surface.Pixel(x, y) >> 24;
            partial += alpha > 0 && alpha < 255;
            full += alpha == 255;
        }
    EXPECT_GT(partial, 100) << "the trace is drawn without anti-aliasing";
    EXPECT_GT(full, 0);
    // The context's own setting comes back afterwards.
    EXPECT_FALSE(ctx.canvas.Antialias());
    EXPECT_FALSE(ctx.antiAlias);
}

TEST(PointLineControl, RightPressDeletesOnlyMiddlePoints) {
    Bare b({{20, 50}, {100, 50}, {180, 50}});
    b.control.HandleRButtonDown(20, 50);
    b.control.HandleRButtonDown(180, 50);
    b.control.HandleRButtonDown(60, 50);  // between points
    EXPECT_EQ(b.line.count, 3u);
    b.control.HandleRButtonDown(101, 49);
    EXPECT_EQ(PointsOf(b.line), (Pts{{20, 50}, {180, 50}}));
    // A line grows past its capacity by its step.
    Bare many({}, 4000, 100);
    for (int i = 0; i < 300; ++i) many.control.HandleLButtonDown(3990 - i * 13, 20 + i % 60);
    EXPECT_EQ(many.line.count, 300u);
    EXPECT_GE(many.line.GetCapacity(), 300u);
    for (uint64_t i = 1; i < many.line.count; ++i) ASSERT_LE(many.line[i - 1].x, many.line[i].x);
}

TEST(DRCCurve, PointsFollowTheEffectAndGoBackToIt) {
    LSPDRCPointLine fx;
    fx.curve.Clear();
    for (auto [i, o] : FPts{{-60, -60}, {-30, -20}, {-10, -8}, {0, -3}}) fx.curve.AddPoint(i, o);
    LDRCPointLineControl c(&fx);
    c.width = 500;
    c.height = 250;
    c.EvSize();
    EXPECT_EQ(PointsOf(c.line), (Pts{{20, 230}, {250, 90}, {403, 48}, {480, 30}}));
    // Drag the second point to (-20 in, -10 out) and release: the effect holds what the screen shows.
    c.HandleLButtonDown(250, 90);
    ASSERT_EQ(c.nSelected, 1u);
    c.HandleMouseMove(326, 55);
    c.EvLButtonUp(326, 55);
    ASSERT_EQ(fx.curve.count, 4u);
    for (uint64_t i = 0; i < c.line.count; ++i) {
        float in, out;
        ASSERT_TRUE(c.Mapping().XToIn(c.line[i].x, in));
        ASSERT_TRUE(c.Mapping().YToOut(c.line[i].y, out));
        EXPECT_FLOAT_EQ(fx.curve[i].x, in);
        EXPECT_FLOAT_EQ(fx.curve[i].y, out);
    }
    EXPECT_NEAR(fx.curve[1].x, -20, 0.2);
    EXPECT_NEAR(fx.curve[1].y, -10, 0.3);
}

TEST(DRCCurve, PlotWithoutSizeConvertsNothing) {
    LSPDRCPointLine fx;
    const FPts before = PointsOf(fx.curve);
    LDRCPointLineControl c(&fx);
    for (auto [w, h] : std::vector<std::pair<int, int>>{{40, 250}, {500, 40}, {0, 0}}) {
        c.width = w;
        c.height = h;
        c.line.Clear();
        c.line.AddPoint(20, 20);
        c.line.AddPoint(20, 20);
        c.ConvertPointlineToDRCUnits();
        EXPECT_EQ(PointsOf(fx.curve), before) << w << "x" << h;
        for (uint64_t i = 0; i < fx.curve.count; ++i) ASSERT_TRUE(std::isfinite(fx.curve[i].x) && std::isfinite(fx.curve[i].y));
    }
    // A line of one point is never written back either.
    c.width = 500;
    c.height = 250;
    c.line.Clear();
    c.line.AddPoint(100, 100);
    c.ConvertPointlineToDRCUnits();
    EXPECT_EQ(PointsOf(fx.curve), before);
}

TEST(EqCurve, LinLogToggleMovesPointsNotTheCurve) {
    LSPEqPointLine fx;
    fx.curve.Clear();
    for (auto [f, g] : FPts{{10, 0}, {500, -20}, {5000, 10}, {20000, 0}}) fx.curve.AddPoint(f, g);
    LEqPointLineControl c(&fx);
    c.width = 440;
    c.height = 200;
    c.axis.margin = 20;  // plot 400 by 160
    c.EvSize();
    const Pts linear = PointsOf(c.line);
    EXPECT_EQ(linear, (Pts{{20, 60}, {20 + 144, 100}, {20 + 244, 40}, {420, 60}}));
    const FPts curve = PointsOf(fx.curve);
    fx.bFlag = true;
    c.ConvertEqUnitsToPointline();
    EXPECT_NE(PointsOf(c.line), linear);
    EXPECT_EQ(c.line[1].x, 20 + 100 + static_cast<int>(100 * std::log10(5.0)));
    EXPECT_EQ(PointsOf(fx.curve), curve) << "the effect's curve is not touched";
    // The caption at the middle of the plot in linear mode, at 0 dB.
    fx.bFlag = false;
    char text[260];
    ASSERT_TRUE(c.CaptionOf(220, 60, text, sizeof text));
    EXPECT_STREQ(text, "1000.00Hz, 100.00% ( +0dB)");
}

TEST(EqCurve, ReleasedPointsAreWholeDBAndAPlotWithoutSizeConvertsNothing) {
    LSPEqPointLine fx;
    LEqPointLineControl c(&fx);
    c.width = 440;
    c.height = 200;
    c.axis.margin = 20;
    c.EvSize();
    c.HandleLButtonDown(220, 107);  // 73 pixels above the bottom: 36.5 dB -> 37 -> -23 dB
    c.EvLButtonUp(220, 107);
    ASSERT_EQ(fx.curve.count, 3u);
    EXPECT_FLOAT_EQ(fx.curve[1].x, 1000);
    EXPECT_FLOAT_EQ(fx.curve[1].y, -23);
    const FPts before = PointsOf(fx.curve);
    c.width = 40;  // no plot width left
    c.ConvertPointlineToEqUnits();
    EXPECT_EQ(PointsOf(fx.curve), before);
    c.width = 440;
    c.height = 40;
    c.ConvertPointlineToEqUnits();
    EXPECT_EQ(PointsOf(fx.curve), before);
}

TEST(EqShapes, DefaultBandFrequencies) {
    LArray<int> a;
    LEqDisplayFreqsInitDefaults(a, 10);
    EXPECT_EQ(std::vector<int>(a.data, a.data + 10), (std::vector<int>{30, 60, 120, 240, 480, 960, 1920, 3840, 7680, 15360}));
    LEqDisplayFreqsInitDefaults(a, 20);
    EXPECT_EQ(std::vector<int>(a.data, a.data + 5), (std::vector<int>{24, 34, 48, 68, 96}));
    EXPECT_EQ(std::vector<int>(a.data + 17, a.data + 20), (std::vector<int>{8740, 12360, 17480}));
}

TEST(EqShapes, BandGainsOfEachShape) {
    using leqshape::BandGain;
    using leqshape::Params;
    const std::vector<int> centres = {30, 60, 120, 240, 480, 960, 1920, 3840, 7680, 15360};
    auto gains = [&](int shape, Params p) {
        std::vector<int> g;
        for (int f : centres) g.push_back(BandGain(shape, p, f));
        return g;
    };
    Params notch{9750, 10250, 0, 0, 0};
    EXPECT_EQ(gains(kEqShapeNotch, notch), std::vector<int>(10, 0));
    notch.start = 7000;
    EXPECT_EQ(gains(kEqShapeNotch, notch), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, -60, 0}));
    // Band pass 1000..4000, slope 500: 1500..4000 pass, the rest at att.
    Params bp{1000, 4000, 500, 20, 0};
    EXPECT_EQ(gains(kEqShapeBandPass, bp), (std::vector<int>{-20, -20, -20, -20, -20, -20, 0, 0, -20, -20}));
    // Band stop at its defaults: 8000..12000 cut by 20 dB with 1000 Hz ramps.
    Params bs{8000, 12000, 1000, 20, 0};
    EXPECT_EQ(BandGain(kEqShapeBandStop, bs, 10000), -20);
    EXPECT_EQ(BandGain(kEqShapeBandStop, bs, 7500), -10);
    EXPECT_EQ(BandGain(kEqShapeBandStop, bs, 6999), 0);
    EXPECT_EQ(BandGain(kEqShapeBoost, bs, 10000), 20);
    // High pass at 4000 with a 1000 Hz slope, and with slope 0: a brick wall, never 0/0.
    Params hp{0, 0, 1000, 0, 4000};
    EXPECT_EQ(BandGain(kEqShapeHighPass, hp, 3500), -30);
    EXPECT_EQ(BandGain(kEqShapeHighPass, hp, 4001), 0);
    hp.slope = 0;
    EXPECT_EQ(gains(kEqShapeHighPass, hp), (std::vector<int>{-60, -60, -60, -60, -60, -60, -60, -60, 0, 0}));
    EXPECT_EQ(BandGain(kEqShapeHighPass, hp, 4000), -60) << "at the cut-off";
    EXPECT_EQ(gains(kEqShapeLowPass, hp), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, -60, -60}));
    EXPECT_EQ(BandGain(kEqShapeLowPass, hp, 4000), -60);
    // Shelves: 20 dB below/above 4000 with a 1000 Hz ramp.
    Params sh{0, 0, 1000, 20, 4000};
    EXPECT_EQ(BandGain(kEqShapeHighShelf, sh, 3500), -10);
    EXPECT_EQ(BandGain(kEqShapeHighShelf, sh, 1000), -20);
    EXPECT_EQ(BandGain(kEqShapeLowShelf, sh, 4500), -10);
    EXPECT_EQ(BandGain(kEqShapeLowShelf, sh, 9000), -20);
}

TEST(EqShapes, PointListsOfEachShape) {
    using leqshape::Params;
    using leqshape::ShapePoints;
    EXPECT_EQ(ShapePoints(kEqShapeHighPass, Params{0, 0, 1000, 0, 500}), (FPts{{10, -30}, {500, 0}, {20000, 0}}));
    EXPECT_EQ(ShapePoints(kEqShapeHighPass, Params{0, 0, 1000, 0, 4000}),
              (FPts{{10, -60}, {3000, -60}, {4000, 0}, {20000, 0}}));
    EXPECT_EQ(ShapePoints(kEqShapeLowPass, Params{0, 0, 1000, 0, 4000}),
              (FPts{{10, 0}, {4000, 0}, {5000, -60}, {20000, -60}}));
    EXPECT_EQ(ShapePoints(kEqShapeLowPass, Params{0, 0, 2000, 0, 19000}), (FPts{{10, 0}, {19000, 0}, {20000, -30}}));
    EXPECT_EQ(ShapePoints(kEqShapeNotch, Params{9750, 10250, 0, 0, 0}),
              (FPts{{10, 0}, {9750, 0}, {9750, -60}, {10250, -60}, {10250, 0}, {20000, 0}}));
    EXPECT_EQ(ShapePoints(kEqShapeBandStop, Params{8000, 12000, 1000, 20, 0}),
              (FPts{{10, 0}, {7000, 0}, {8000, -20}, {12000, -20}, {13000, 0}, {20000, 0}}));
    EXPECT_EQ(ShapePoints(kEqShapeBandPass, Params{8000, 12000, 1000, 20, 0}),
              (FPts{{10, -20}, {7000, -20}, {8000, 0}, {12000, 0}, {13000, -20}, {20000, -20}}));
    EXPECT_EQ(ShapePoints(kEqShapeBoost, Params{8000, 12000, 1000, 20, 0}),
              (FPts{{10, 0}, {7000, 0}, {8000, 20}, {12000, 20}, {13000, 0}, {20000, 0}}));
    EXPECT_EQ(ShapePoints(kEqShapeHighShelf, Params{0, 0, 1000, 20, 4000}),
              (FPts{{10, -20}, {3000, -20}, {4000, 0}, {20000, 0}}));
    EXPECT_EQ(ShapePoints(kEqShapeLowShelf, Params{0, 0, 1000, 20, 4000}),
              (FPts{{10, 0}, {4000, 0}, {5000, -20}, {20000, -20}}));
    // The notch keeps its two walls in order once inserted into a curve.
    LSPEqPointLine eq;
    leqshape::ApplyToCurve(kEqShapeNotch, Params{9750, 10250, 0, 0, 0}, eq);
    EXPECT_EQ(PointsOf(eq.curve), (FPts{{10, 0}, {9750, 0}, {9750, -60}, {10250, -60}, {10250, 0}, {20000, 0}}));
}

TEST(EqShapes, ApplyingToBandEqualisers) {
    LSPGraphicEqBand eq;
    eq.DeleteBand(10);
    ASSERT_EQ(eq.GetBandsCount(), 10u);
    leqshape::ApplyToBands(kEqShapeNotch, leqshape::Params{9750, 10250, 0, 0, 0}, eq);
    for (unsigned long i = 0; i < 10; ++i) EXPECT_EQ(eq.GetBand(i)->nGain, 0) << i;
    LSPGraphicEqBand twenty;
    leqshape::ApplyToBands(kEqShapeNotch, leqshape::Params{9750, 10250, 0, 0, 0}, twenty);
    for (unsigned long i = 0; i < 20; ++i) EXPECT_EQ(twenty.GetBand(i)->nGain, 0) << i;
}

TEST(EqShapes, TooShortPresetsAreRefused) {
    LSPParametricEqBand eq;
    const unsigned long bands = eq.GetBandsCount();
    eq.GetBand(0)->nGain = -7;
    EXPECT_FALSE(leqshape::LoadBandPreset(eq, {1, 2}, {100, 200}, nullptr));
    EXPECT_FALSE(leqshape::LoadBandPreset(eq, {}, {}, nullptr));
    const std::vector<double> shortQ = {1, 2};
    EXPECT_FALSE(leqshape::LoadBandPreset(eq, {1, 2, 3}, {100, 200, 300}, &shortQ));
    EXPECT_EQ(eq.GetBandsCount(), bands);
    EXPECT_EQ(eq.GetBand(0)->nGain, -7);
    std::vector<double> q = {1, 2, 3, 4};
    ASSERT_TRUE(leqshape::LoadBandPreset(eq, {-3, 0, 6, 1}, {100, 1000, 5000, 9000}, &q));
    ASSERT_EQ(eq.GetBandsCount(), 4u);
    EXPECT_EQ(eq.GetBand(2)->nGain, 6);
    EXPECT_EQ(eq.GetBand(2)->nFrequency, 5000);
    EXPECT_FLOAT_EQ(eq.GetBand(3)->fWidth, 4);

    LSPEqPointLine curve;
    const FPts before = PointsOf(curve.curve);
    EXPECT_FALSE(leqshape::LoadCurvePreset(curve, {500}, {-3}));
    EXPECT_FALSE(leqshape::LoadCurvePreset(curve, {500, NAN}, {-3, 0}));
    EXPECT_EQ(PointsOf(curve.curve), before);
    ASSERT_TRUE(leqshape::LoadCurvePreset(curve, {5000, 10, 20000}, {3, 0, -6}));
    EXPECT_EQ(PointsOf(curve.curve), (FPts{{10, 0}, {5000, 3}, {20000, -6}}));
}

TEST(EqBandSlider, PositionsGainsAndTexts) {
    using leqshape::GainToPosition;
    using leqshape::PositionToGain;
    EXPECT_EQ(GainToPosition(20), 0);
    EXPECT_EQ(GainToPosition(0), 25);
    EXPECT_EQ(GainToPosition(-60), 100);
    EXPECT_EQ(PositionToGain(25), 0);
    EXPECT_EQ(PositionToGain(0), 20);
    EXPECT_EQ(PositionToGain(100), -60);
    // Positions are 0.8 dB apart: gains on a position come back exactly, the others within 1 dB.
    for (int g = -60; g <= 20; g += 4) EXPECT_EQ(PositionToGain(GainToPosition(g)), g) << g;
    for (int g = -60; g <= 20; ++g) EXPECT_LE(std::abs(PositionToGain(GainToPosition(g)) - g), 1) << g;
    EXPECT_EQ(EQVerticalSlider(0, 1000, 5, 10).nPosition, 25);
    EXPECT_EQ(EQVerticalSlider::FrequencyText(15360), "15.4kHz");
    EXPECT_EQ(EQVerticalSlider::FrequencyText(960), "960Hz");
    EXPECT_EQ(EQVerticalSlider::GainText(-60), "-60dB");
    EXPECT_EQ(EQVerticalSlider::QText(5), "5.0");
    // A wheel delta of 1 does not move the slider; 2 moves it one step up.
    EQVerticalSlider s(0, 1000, 5, 10);
    s.EvMouseWheel(0, 0, 1);
    EXPECT_EQ(s.nPosition, 25);
    s.EvMouseWheel(0, 0, 2);
    EXPECT_EQ(s.nPosition, 24);
}
