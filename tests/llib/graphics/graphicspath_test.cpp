// ctest-labels: graphics
// Vector paths: segments appended by lines, curves and arcs, points kept by kind, the cached
// outline and the rounded box.
#include <llib/graphics/lgraphicspath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The list is walked through the owning next links from the first segment, so the kinds come out
// in the order in which they were appended.
std::vector<int> Kinds(const LGraphicsPath& path) {
    std::vector<int> kinds;
    for (const LGraphicsPathSegment* s = path.FirstSegment(); s; s = s->next.get()) kinds.push_back(s->kind);
    return kinds;
}

// This counts commands of the flattened outline, not segments: one arc adds several curves here.
// Each comparison adds 0 or 1.
int Curves(const LGraphicsPath& path) {
    int n = 0;
    for (const LPathCommand& c : path.Commands()) n += c.op == LPathCommand::kCurveTo;
    return n;
}

// Points along every curve of the path, with the start of each.
std::vector<LPointTemplate<double>> CurvePoints(const LGraphicsPath& path) {
    // A curve command holds its two control points and its end but not its start, so the loop
    // carries the end of the previous command along in at.
    std::vector<LPointTemplate<double>> out;
    LPointTemplate<double> at{};
    for (const LPathCommand& c : path.Commands()) {
        if (c.op == LPathCommand::kCurveTo) {
            // Steps of 0.125 are exact in binary, so t reaches 1 exactly and each curve gives nine
            // points, both ends included.
            for (double t = 0; t <= 1.0001; t += 0.125) {
                const double u = 1 - t;
                out.push_back({u * u * u * at.x + 3 * u * u * t * c.p[0] + 3 * u * t * t * c.p[2] + t * t * t * c.p[4],
                               u * u * u * at.y + 3 * u * u * t * c.p[1] + 3 * u * t * t * c.p[3] + t * t * t * c.p[5]});
            }
            // A curve ends at p[4], p[5], while moves and lines keep their point in p[0], p[1]. A
            // close leaves at where it was.
            at = {c.p[4], c.p[5]};
        } else if (c.op != LPathCommand::kClose) {
            at = {c.p[0], c.p[1]};
        }
    }
    return out;
}

TEST(GraphicsPath, ArcsAreCutIntoPiecesOfAtMost45Degrees) {
    struct Case {
        float start, sweep;
        int curves;
    } cases[] = {{0, 90, 2}, {0, 100, 3}, {0, 0, 0}, {0, 500, 8}, {0, -90, 2}, {30, 45, 1}, {0, -500, 8}};
    // The piece count is the sweep over 45, rounded up: 100 / 45 is 2.2, so 3. A sweep past a
    // whole turn in either direction is cut to 360, which gives 8, and a zero sweep adds nothing
    // and opens no figure.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.sweep);
        LGraphicsPath path;
        path.AddArc(0, 0, 100, 50, c.start, c.sweep);
        EXPECT_EQ(Curves(path), c.curves);
        EXPECT_EQ(path.figureOpen, c.curves > 0);
    }
}

TEST(GraphicsPath, ArcPointsLieOnTheEllipse) {
    struct Case {
        float w, h, start, sweep;
        LPointTemplate<float> first, last;
    } cases[] = {
        {100, 50, 0, 90, {100, 25}, {50, 50}},    // clockwise on screen: right, then down
        {100, 50, -90, 90, {50, 0}, {100, 25}},   // -90 is 270: the top
        {100, 50, 0, 500, {100, 25}, {100, 25}},  // 500 is a whole turn
        {100, 100, 180, -90, {0, 50}, {50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.sweep);
        LGraphicsPath path;
        path.AddArc(0, 0, c.w, c.h, c.start, c.sweep);
        // The outline begins with a move to the arc's first point and ends with a curve, hence
        // p[0] at the front but p[4] at the back. For the box 100 x 50 the centre is (50, 25), so
        // angle 0 is (100, 25).
        const auto& commands = path.Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_NEAR(commands.front().p[0], c.first.x, 1e-3);
        EXPECT_NEAR(commands.front().p[1], c.first.y, 1e-3);
        EXPECT_NEAR(commands.back().p[4], c.last.x, 1e-3);
        EXPECT_NEAR(commands.back().p[5], c.last.y, 1e-3);
        const double rx = c.w / 2, ry = c.h / 2;
        for (const auto& p : CurvePoints(path)) {
            // Dividing by the radii turns the ellipse into a unit circle, so each point must lie
            // at distance 1. The tolerance is needed because a cubic only approximates an arc.
            const double e = std::hypot((p.x - rx) / rx, (p.y - ry) / ry);
            EXPECT_NEAR(e, 1.0, 1e-3) << p.x << "," << p.y;
        }
    }
}

TEST(GraphicsPath, LinesAndCurvesJoinTheOpenFigure) {
    LGraphicsPath path;
    path.AddLine(0, 0, 10, 0);
    // This line starts at (20, 0) while the figure ends at (10, 0), so the gap has to be bridged.
    path.AddLine(20, 0, 20, 10);
    EXPECT_EQ(Kinds(path), (std::vector<int>{LGraphicsPathSegment::kMove, LGraphicsPathSegment::kLine,
                                             LGraphicsPathSegment::kPolyline}));
    // The polyline draws from the end of the first line to its own start.
    const auto& c = path.Commands();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[2].op, LPathCommand::kLineTo);
    EXPECT_FLOAT_EQ(c[2].p[0], 20);
    // The curve starts exactly where the figure ends, yet a joining line still goes in before it,
    // at index 3.
    path.AddBezier({20, 10}, {25, 15}, {30, 15}, {35, 10});
    EXPECT_EQ(Kinds(path).back(), LGraphicsPathSegment::kBezier);
    EXPECT_EQ(Kinds(path)[3], LGraphicsPathSegment::kLine);
    path.CloseFigure();
    EXPECT_FALSE(path.figureOpen);
    path.AddBezier({0, 0}, {1, 1}, {2, 2}, {3, 3});
    // The close is segment 5. With no figure open, the next curve starts with a move at 6 instead
    // of a joining line.
    EXPECT_EQ(Kinds(path)[6], LGraphicsPathSegment::kMove);
}

TEST(GraphicsPath, TheOutlineIsCachedUntilTheNextChange) {
    LGraphicsPath path;
    path.AddLine(0, 0, 10, 10);
    const auto* first = &path.Commands();
    EXPECT_TRUE(path.HasCachedPath());
    EXPECT_EQ(&path.Commands(), first);
    EXPECT_EQ(path.Commands().size(), 2u);
    path.AddLine(10, 10, 20, 0);
    EXPECT_FALSE(path.HasCachedPath());
    // Four commands: move, line, the joining line to (10, 10), which is kept though its length is
    // zero, and the line to (20, 0).
    EXPECT_EQ(path.Commands().size(), 4u);
    path.DestroyCachedPath();
    EXPECT_FALSE(path.HasCachedPath());
}

TEST(GraphicsPath, SegmentPointsByKind) {
    const LPointTemplate<float> seven[7] = {};
    struct Case {
        int kind;
        std::size_t count;
        bool ok;
        std::size_t kept;
    } cases[] = {
        {LGraphicsPathSegment::kBezier, 7, false, 6}, {LGraphicsPathSegment::kBezier, 6, true, 6},
        {LGraphicsPathSegment::kPolyBezier, 2, false, 0}, {LGraphicsPathSegment::kMove, 1, true, 1},
        {LGraphicsPathSegment::kLine, 3, false, 1},       {LGraphicsPathSegment::kPolyline, 7, true, 7},
        {LGraphicsPathSegment::kClose, 1, false, 0},      {LGraphicsPathSegment::kLine, 0, false, 0},
    };
    // Surplus points are cut to what the kind can hold, but the call still reports failure: a line
    // given 3 keeps 1. Too few keep none.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " with " << c.count);
        LGraphicsPathSegment s(c.kind);
        EXPECT_EQ(s.SetPoints(seven, c.count), c.ok);
        EXPECT_EQ(s.points.size(), c.kept);
    }
    LGraphicsPathSegment s(LGraphicsPathSegment::kLine);
    EXPECT_FALSE(s.SetPoints(nullptr, 3));
}

TEST(GraphicsPath, RoundedBoxOutline) {
    LGraphicsPath square;
    LPaintSurface::GetRoundedBoxPath(square, 10, 20, 30, 40, 5, false, false, false, false);
    EXPECT_EQ(Curves(square), 0);
    // Move, then four sides: the corners in clockwise order, back at the start.
    std::vector<std::pair<float, float>> corners;
    // Repeated points collapse into one, so the corners are compared and not the number of
    // commands. With x 10, y 20, width 30 and height 40 the far corner is (40, 60).
    for (const LPathCommand& c : square.Commands())
        if (corners.empty() || corners.back() != std::pair{c.p[0], c.p[1]}) corners.emplace_back(c.p[0], c.p[1]);
    EXPECT_EQ(corners, (std::vector<std::pair<float, float>>{{10, 20}, {40, 20}, {40, 60}, {10, 60}, {10, 20}}));

    LGraphicsPath round;
    LPaintSurface::GetRoundedBoxPath(round, 10, 20, 30, 40, 5, true, true, true, true);
    EXPECT_EQ(Curves(round), 8);  // two 45-degree pieces a corner
    LGraphicsPath one;
    LPaintSurface::GetRoundedBoxPath(one, 10, 20, 30, 40, 5, false, true, false, false);
    EXPECT_EQ(Curves(one), 2);
    EXPECT_FLOAT_EQ(one.Commands().front().p[0], 10);  // a square top-left corner starts at x
}

TEST(GraphicsPath, ALongPathIsFreedWithoutDeepRecursion) {
    auto path = std::make_unique<LGraphicsPath>();
    // Each line starts one unit away from the end of the last, and all share one figure: a single
    // move plus one segment per call makes 200001.
    for (int i = 0; i < 200000; ++i) path->AddLine(i, 0, i + 1, 1);
    EXPECT_EQ(path->SegmentCount(), 200001u);
    // Each segment owns the next, so plain member destruction would nest one call per segment and
    // could exhaust the stack. Getting past this line is the check.
    path.reset();
}

}  // namespace
