// A colour of the painting layer: three 16-bit channels, each holding its 8-bit value in the high byte.
#pragma once

#include <cstdint>

struct LGuiColor {
    std::uint16_t red = 0, green = 0, blue = 0;
    static LGuiColor FromRGB8(unsigned r, unsigned g, unsigned b) {
        return LGuiColor{static_cast<std::uint16_t>(r << 8), static_cast<std::uint16_t>(g << 8),
                         static_cast<std::uint16_t>(b << 8)};
    }
    unsigned Red8() const { return red >> 8; }
    unsigned Green8() const { return green >> 8; }
    unsigned Blue8() const { return blue >> 8; }
};
using LGuiColorRef = LGuiColor;
