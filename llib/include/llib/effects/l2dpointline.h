// A growable list of points kept sorted by x: the curves of the curve effects (transfer curves in
// dB, equaliser curves over frequency) and of their editors.
#pragma once

#include <llib/core/larray.h>
#include <llib/core/lpoint.h>

#include <cstdint>

template <class T>
class L2DPointLine {
public:
    // Slots added whenever the list is full.
    uint64_t growStep = 128;
    // Points in use; points.count is the number of allocated slots (the capacity).
    uint64_t count = 0;
    LVector<LPointTemplate<T>> points;

    explicit L2DPointLine(uint64_t step = 128, uint64_t initialSlots = 0) : growStep(step ? step : 1)
    {
        if (initialSlots) SetCapacity(initialSlots);
    }

    uint64_t GetCount() const { return count; }
    uint64_t GetCapacity() const { return points.count; }
    LPointTemplate<T>& operator[](uint64_t i) { return points.data[i]; }
    const LPointTemplate<T>& operator[](uint64_t i) const { return points.data[i]; }

    // Inserts a point after every point whose x is less than or equal to its x; the index it got.
    uint64_t AddPoint(T x, T y)
    {
        if (count >= points.count) SetCapacity(points.count + growStep);
        uint64_t at = count;
        while (at > 0 && points.data[at - 1].x > x) {
            points.data[at] = points.data[at - 1];
            --at;
        }
        points.data[at] = LPointTemplate<T>(x, y);
        ++count;
        return at;
    }

    // Removes the point at an index (later points move down); false past the end.
    bool RemovePoint(uint64_t index)
    {
        if (index >= count) return false;
        for (uint64_t i = index + 1; i < count; ++i) points.data[i - 1] = points.data[i];
        --count;
        return true;
    }

    // Forgets every point, keeping the slots.
    void Clear() { count = 0; }

private:
    void SetCapacity(uint64_t slots)
    {
        points.SetArrayCapacity(slots);
        points.count = slots;
    }
};
