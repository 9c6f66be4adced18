// Rectangles, points and boxes of the painting layer, shared with the window layer.
#pragma once

#include <llib/core/lpoint.h>

#include <cstdint>

struct LRectangle {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

using LPoint = LPointTemplate<std::int32_t>;

template <typename T>
struct LBoundingBox2T {
    T left{}, top{}, right{}, bottom{};
};
