// Whole-image operations: mirroring, the black-and-white effect, removing alpha against a
// background colour, compositing one 32-bit image centred over another, and the HLS-to-RGB colour
// conversion the painted hue bars use.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstdint>

typedef int LProcessResult;

// Mirrors in place: kind 0 none, 1 horizontal (left to right), 2 vertical (upside down), 3 both.
// 0 done; 2 for a buffer without memory, a code it cannot mirror (B5G5R5X1, R8G8B8, NV12, 4BIT,
// I8), an unknown kind, or a vertical flip of a single row (a 32-bit image of one row gives 0).
class LImgProFlip {
public:
    enum : std::int32_t { kNone = 0, kHorizontal = 1, kVertical = 2, kBoth = 3 };
    explicit LImgProFlip(std::int32_t k = kNone) : kind(k) {}
    LProcessResult ProcessImage(LImageBuffer& buffer) const;
    LProcessResult ProcessImageYUYV(LImageBuffer& buffer) const;
    LProcessResult ProcessImageYUV420P(LImageBuffer& buffer) const;

    std::int32_t kind;
};

// Every pixel becomes its grey level (76 R + 155 G + 25 B) >> 8; alpha stays.
struct LImageProcessBlackAndWhite {};
// Codes 0-5 are processed; other codes are left as they are. 0 done, 2 no memory.
LProcessResult LApplyImageProcess(LImageBuffer& buffer, LImageProcessBlackAndWhite& effect);

namespace LImage {
// destination = source as PF_B8G8R8A8 made opaque: with background -1 only the alpha becomes 255;
// otherwise each pixel is blended over the background colour (blue bits 0-7, green 8-15, red
// 16-23) by its alpha. Resolution and aspect carried over. False when the destination cannot be
// allocated or the source cannot be converted.
bool DeleteAlpha(const LImageBuffer& source, LImageBuffer& destination, int background);
}  // namespace LImage

// Composites `source` centred over `destination` (both PF_B8G8R8A8, not premultiplied); false
// when the source is larger than the destination in either direction or either has no memory.
bool LAlphaBlendB8G8R8A8vImage(LImageBuffer& destination, const LImageBuffer& source);

struct LColourHLS {
    double hue = 0;         // fraction of a turn; only the fractional part counts (0 red, 1/3 green)
    double saturation = 0;  // 0-1
    double lightness = 0;   // 0-1
};

struct LColourRGB {
    std::uint8_t red = 0, green = 0, blue = 0;
    LColourRGB& operator=(const LColourHLS& hls);
};
