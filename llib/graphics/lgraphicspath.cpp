// Vector paths and their fills.
#include <llib/graphics/lgraphicspath.h>

#include <algorithm>
#include <cmath>

// Builds outlines as a singly linked chain of segments and turns them into drawing commands for a
// canvas. Additions go to the tail, and whether a figure is open decides between starting with a
// move and joining with a line. Playback runs through a flat command list, rebuilt from the chain
// after something was appended. Arcs become cubic curves before they are stored, and the rounded
// box is made of lines and such arcs. A segment can also take raw points, trimmed to what its kind
// uses; the result tells whether the count fitted.
bool LGraphicsPathSegment::SetPoints(const LPointTemplate<float>* pts, std::size_t count) {
    points.clear();
    if (!pts || count == 0) return false;
    switch (kind) {
    case kMove:
    case kLine:
        points.assign(pts, pts + 1);
        return count == 1;
    case kBezier:
    case kPolyBezier:
        points.assign(pts, pts + count / 3 * 3);
        return count % 3 == 0;
    case kPolyline:
        points.assign(pts, pts + count);
        return true;
    default:
        return false;
    }
}

// The move assignment takes next out of the old head before that head is destroyed, so each
// segment dies with an empty next.
LGraphicsPath::~LGraphicsPath() {
    // Unlinked one by one: a long path would otherwise be freed by a recursion as deep as it is long.
    while (first) first = std::move(first->next);
}

// The chain owns its segments through next, while last is a plain pointer to the tail. Points are
// stored without the count check of SetPoints, so callers must pass the number that fits the kind.
void LGraphicsPath::Append(std::int32_t kind, std::initializer_list<LPointTemplate<float>> pts) {
    auto segment = std::make_unique<LGraphicsPathSegment>(kind);
    segment->points.assign(pts.begin(), pts.end());
    LGraphicsPathSegment* raw = segment.get();
    if (last)
        last->next = std::move(segment);
    else
        first = std::move(segment);
    last = raw;
    cacheValid = false;
}

std::size_t LGraphicsPath::SegmentCount() const {
    std::size_t n = 0;
    for (const LGraphicsPathSegment* s = first.get(); s; s = s->next.get()) ++n;
    return n;
}

// In an open figure both points are stored, so a start that differs from the current point is
// reached by a connecting line. After a line ending at (5,0), adding (9,0) to (9,4) draws (5,0) to
// (9,0) to (9,4).
void LGraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
    if (!figureOpen) {
        Append(LGraphicsPathSegment::kMove, {{x1, y1}});
        figureOpen = true;
        Append(LGraphicsPathSegment::kLine, {{x2, y2}});
    } else {
        Append(LGraphicsPathSegment::kPolyline, {{x1, y1}, {x2, y2}});
    }
}

void LGraphicsPath::AddBezier(const LPointTemplate<float>& p0, const LPointTemplate<float>& p1,
                              const LPointTemplate<float>& p2, const LPointTemplate<float>& p3) {
    if (!figureOpen) {
        Append(LGraphicsPathSegment::kMove, {p0});
        figureOpen = true;
    } else {
        Append(LGraphicsPathSegment::kLine, {p0});
    }
    Append(LGraphicsPathSegment::kBezier, {p1, p2, p3});
}

// The close segment has no points. Clearing figureOpen makes the next line or curve begin with a
// move of its own.
void LGraphicsPath::CloseFigure() {
    Append(LGraphicsPathSegment::kClose, {});
    figureOpen = false;
}

void LGraphicsPath::AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) {
    AddArc(x, y, width, height, startAngle, sweepAngle, 0);
}

void LGraphicsPath::AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle,
                           float rotation) {
    const double sweep = std::clamp<double>(sweepAngle, -360, 360);
    const double rot = std::clamp<double>(rotation, -360, 360);
    double start = startAngle;
    // Negative starts are brought into range by one turn: -90 becomes 270.
    if (start < 0) start += 360;
    start = std::clamp(start, 0.0, 360.0);
    // Pieces span at most 45 degrees, in either direction: a sweep of 100 gives ceil(2.22) = 3
    // pieces, and -90 gives 2. A zero sweep gives none and adds nothing.
    const int n = static_cast<int>(sweep >= 0 ? std::ceil(sweep / 45) : std::ceil(sweep / -45));
    if (n <= 0) return;

    const double rx = std::fabs(width / 2.0), ry = std::fabs(height / 2.0);
    const double cx = x + rx, cy = y + ry;
    const double phi = rot * M_PI / 180, cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const bool flat = rx < 0x1p-52 || ry < 0x1p-52;
    // Converts an angle seen from the centre into the ellipse's own parameter; the two differ
    // unless rx equals ry. A flat ellipse would divide by zero, so its parameter is fixed at 0.
    auto param = [&](double a) { return flat ? 0.0 : std::atan2(std::sin(a) / ry, std::cos(a) / rx); };
    auto point = [&](double t) {
        return LPointTemplate<double>{cx + rx * cosPhi * std::cos(t) - ry * sinPhi * std::sin(t),
                                      cy + rx * sinPhi * std::cos(t) + ry * cosPhi * std::sin(t)};
    };
    auto slope = [&](double t) {
        return LPointTemplate<double>{-rx * cosPhi * std::sin(t) - ry * sinPhi * std::cos(t),
                                      -rx * sinPhi * std::sin(t) + ry * cosPhi * std::cos(t)};
    };
    auto f = [](const LPointTemplate<double>& p) {
        return LPointTemplate<float>{static_cast<float>(p.x), static_cast<float>(p.y)};
    };
    const double step = sweep >= 0 ? 45 : -45;
    for (int i = 0; i < n; ++i) {
        const double from = start + step * i;
        // The last piece ends on the requested angle instead of a full step, so a sweep of 100 has
        // pieces of 45, 45 and 10.
        const double to = i == n - 1 ? start + sweep : start + step * (i + 1);
        const double t1 = param(from * M_PI / 180), t2 = param(to * M_PI / 180);
        const double half = std::tan((t2 - t1) / 2);
        // Length of the control handles relative to the slope; a 45 degree piece of a circle gives
        // about 0.265. The parameter may jump by a full turn between t1 and t2, but sin and the
        // squared tan give the same value then.
        const double k = std::sin(t2 - t1) * (std::sqrt(4 + 3 * half * half) - 1) / 3;
        const LPointTemplate<double> p0 = point(t1), p3 = point(t2), d1 = slope(t1), d2 = slope(t2);
        const LPointTemplate<double> p1{p0.x + k * d1.x, p0.y + k * d1.y};
        const LPointTemplate<double> p2{p3.x - k * d2.x, p3.y - k * d2.y};
        // Only the first piece has to be joined to the path or start a figure. Later ones begin
        // where the previous curve ended.
        if (i == 0)
            AddBezier(f(p0), f(p1), f(p2), f(p3));
        else
            Append(LGraphicsPathSegment::kBezier, {f(p1), f(p2), f(p3)});
    }
}

// The returned reference points at the cache, whose contents are replaced by the first call after
// an Append.
const std::vector<LPathCommand>& LGraphicsPath::Commands() const {
    if (cacheValid) return cache;
    cache.clear();
    for (const LGraphicsPathSegment* s = first.get(); s; s = s->next.get()) {
        const auto& p = s->points;
        switch (s->kind) {
        case LGraphicsPathSegment::kMove:
            if (!p.empty()) cache.push_back({LPathCommand::kMoveTo, {p[0].x, p[0].y}});
            break;
        case LGraphicsPathSegment::kLine:
            if (!p.empty()) cache.push_back({LPathCommand::kLineTo, {p[0].x, p[0].y}});
            break;
        case LGraphicsPathSegment::kPolyline:
            for (const auto& q : p) cache.push_back({LPathCommand::kLineTo, {q.x, q.y}});
            break;
        case LGraphicsPathSegment::kBezier:
        case LGraphicsPathSegment::kPolyBezier:
            // Takes whole triples only: 7 points give two curves. Adding to i avoids subtracting
            // from an unsigned size that may be 0.
            for (std::size_t i = 0; i + 2 < p.size(); i += 3)
                cache.push_back(
                    {LPathCommand::kCurveTo, {p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y}});
            break;
        case LGraphicsPathSegment::kClose:
            cache.push_back({LPathCommand::kClose, {}});
            break;
        default:
            break;
        }
    }
    cacheValid = true;
    return cache;
}

void LGraphicsPath::AddTo(platform::draw::Canvas& canvas) const {
    bool started = false;
    for (const LPathCommand& c : Commands()) {
        switch (c.op) {
        case LPathCommand::kMoveTo:
            canvas.MoveTo(c.p[0], c.p[1]);
            started = true;
            break;
        case LPathCommand::kLineTo:
            // A line with no current point starts the figure there, as a move would.
            if (started)
                canvas.LineTo(c.p[0], c.p[1]);
            else
                canvas.MoveTo(c.p[0], c.p[1]);
            started = true;
            break;
        case LPathCommand::kCurveTo:
            // A curve needs a current point, so without one its first control point serves as the
            // start.
            if (!started) canvas.MoveTo(c.p[0], c.p[1]);
            canvas.CurveTo(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]);
            started = true;
            break;
        case LPathCommand::kClose:
            canvas.ClosePath();
            break;
        }
    }
}

// Runs clockwise on screen from the top edge, where each edge stops one radius short of a rounded
// corner. For a box 100 by 50 at 0,0 with radius 10, the top edge goes from 10 to 90 and the arc
// ends at (100,10). The radius is used as given and must fit the sides. No CloseFigure follows, so
// the figure stays open.
void LPaintSurface::GetRoundedBoxPath(LGraphicsPath& path, float x, float y, float width, float height, float radius,
                                      bool topLeft, bool topRight, bool bottomLeft, bool bottomRight) {
    const float right = x + width, bottom = y + height, d = 2 * radius;
    path.AddLine(topLeft ? x + radius : x, y, topRight ? right - radius : right, y);
    if (topRight) path.AddArc(right - d, y, d, d, -90, 90);
    path.AddLine(right, topRight ? y + radius : y, right, bottomRight ? bottom - radius : bottom);
    if (bottomRight) path.AddArc(right - d, bottom - d, d, d, 0, 90);
    path.AddLine(bottomRight ? right - radius : right, bottom, bottomLeft ? x + radius : x, bottom);
    if (bottomLeft) path.AddArc(x, bottom - d, d, d, 90, 90);
    path.AddLine(x, bottomLeft ? bottom - radius : bottom, x, topLeft ? y + radius : y);
    if (topLeft) path.AddArc(x, y, d, d, 180, 90);
}

void LPaintSurface::FillRoundedBox(LPaintContext& ctx, LGuiColorRef colour, float x, float y, float width,
                                   float height, float radius, bool topLeft, bool topRight, bool bottomLeft,
                                   bool bottomRight) {
    LGraphicsPath path;
    GetRoundedBoxPath(path, x, y, width, height, radius, topLeft, topRight, bottomLeft, bottomRight);
    FillPath(ctx, LGuiSolidBrush(colour, 255), path);
}
