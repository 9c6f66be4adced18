// A two-dimensional point of any number type.
#pragma once

template <class T>
struct LPointTemplate {
    T x{};
    T y{};

    LPointTemplate() = default;
    LPointTemplate(T px, T py) : x(px), y(py) {}
    bool operator==(const LPointTemplate& o) const { return x == o.x && y == o.y; }
};
