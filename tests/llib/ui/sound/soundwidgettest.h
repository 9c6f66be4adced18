// What the sound widget tests share: colours read back from screenshots and level records.
#pragma once

#include <llib/sound/ldbmultichannel.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace soundwidgettest {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// A pixel of a screenshot (anything with Pixel(x, y, r, g, b)).
template <class Shot>
Rgb PixelAt(const Shot& s, int x, int y) {
    Rgb c{};
    s.Pixel(x, y, c.r, c.g, c.b);
    return c;
}

// A level record of the channels' levels.
inline LDBMultiChannel<LdB<signed char> > Record(const std::vector<int>& values) {
    LDBMultiChannel<LdB<signed char> > l;
    l.nChannels = static_cast<std::uint8_t>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) l.Set(static_cast<int>(i), static_cast<signed char>(values[i]));
    return l;
}

}  // namespace soundwidgettest
