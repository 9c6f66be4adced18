// Vector paths: moves, lines, cubic curves and elliptical arcs (as curves) in device pixels with y
// pointing down, filled with any brush by the even-odd or the winding rule.
#pragma once

#include <llib/graphics/lpaintcontext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class LGraphicsPathSegment {
public:
    enum Kind : std::int32_t { kMove = 0, kLine = 1, kBezier = 3, kPolyline = 17, kPolyBezier = 19, kClose = 128 };
    explicit LGraphicsPathSegment(std::int32_t k) : kind(k) {}
    // Replaces the points; false when the count does not suit the kind (moves and lines take one,
    // curves a multiple of three, of which the largest fitting part is kept).
    bool SetPoints(const LPointTemplate<float>* points, std::size_t count);

    std::unique_ptr<LGraphicsPathSegment> next;
    std::int32_t kind;
    std::vector<LPointTemplate<float>> points;
};

// The path's outline in drawing order, ready for the canvas: one entry per move, line, curve or close.
struct LPathCommand {
    enum Op : std::uint8_t { kMoveTo, kLineTo, kCurveTo, kClose } op;
    float p[6];
};

class LGraphicsPath {
public:
    enum FillMode : std::uint8_t { kAlternate = 0, kWinding = 1 };
    LGraphicsPath() = default;
    ~LGraphicsPath();
    LGraphicsPath(const LGraphicsPath&) = delete;
    LGraphicsPath& operator=(const LGraphicsPath&) = delete;

    void AddLine(float x1, float y1, float x2, float y2);
    void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle);
    void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle, float rotation);
    void AddBezier(const LPointTemplate<float>& p0, const LPointTemplate<float>& p1, const LPointTemplate<float>& p2,
                   const LPointTemplate<float>& p3);
    void CloseFigure();

    // The cached outline (built on first use after a change).
    const std::vector<LPathCommand>& Commands() const;
    // Adds the outline to the canvas's current path.
    void AddTo(platform::draw::Canvas& canvas) const;
    void DestroyCachedPath() { cacheValid = false; }
    bool HasCachedPath() const { return cacheValid; }

    const LGraphicsPathSegment* FirstSegment() const { return first.get(); }
    std::size_t SegmentCount() const;

    std::uint8_t fillMode = kAlternate;
    bool figureOpen = false;

private:
    void Append(std::int32_t kind, std::initializer_list<LPointTemplate<float>> pts);

    std::unique_ptr<LGraphicsPathSegment> first;
    LGraphicsPathSegment* last = nullptr;
    mutable std::vector<LPathCommand> cache;
    mutable bool cacheValid = false;
};
