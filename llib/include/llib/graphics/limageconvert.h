// Pixel-format conversion: a 13 x 13 table of converters indexed by the source and destination
// codes, routes through PF_B8G8R8A8 where the table has no cell, the conversions among the seven
// RGB codes, and the YUV cells (RGB to and from packed 4:2:2 and planar 4:2:0, the range change
// between limited and full-range 4:2:0, and NV12 to planar 4:2:0). All arithmetic is integer with
// 10-bit fixed-point coefficients (BT.601).
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstdint>

using LPFConvertFunction = bool (*)(LImageBuffer& destination, const LImageBuffer& source);

// The table, [source code][destination code]; null where there is no direct converter.
LPFConvertFunction LPFConvertFunc(pixelformat_t source, pixelformat_t destination);

// Converts source's pixels into destination, which the caller has given the wanted code and size
// (SetFormat or an allocation); its memory is allocated or reused here. A direct cell gives its own
// answer; an empty cell goes through a temporary PF_B8G8R8A8 image. False for a source without
// memory, a size mismatch, a pair with no route (NV12, 4BIT and I8 other than copies and NV12 to
// YUV420P), or a converter that could not do its work (4:2:0 rows shorter than the width).
bool LConvertPixelFormat(LImageBuffer& destination, const LImageBuffer& source);

// RGB to RGB among codes 0-6 (false for a size mismatch or a code above 6), and 3-byte to 4-byte
// with alpha 255.
bool LConvertPixelFormatRGB(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertPixelFormatRGBtoRGBA(LImageBuffer& destination, const LImageBuffer& source);

// Coefficient sets. Luma per pixel; chroma over a sum of n pixels (n = 1, 2 or 4) as the rounded
// average (halves round down); the results are stored as their low byte.
struct LConvertRGBToYUV420PBT601 {  // limited range (luma 16-235)
    static int Luma(int r, int g, int b) { return (263 * r + 516 * g + 100 * b + 16896) >> 10; }
    static int ChromaU(int sr, int sg, int sb, int n) { return 128 + ((450 * sb - 298 * sg - 152 * sr + Half(n)) >> Shift(n)); }
    static int ChromaV(int sr, int sg, int sb, int n) { return 128 + ((450 * sr - 377 * sg - 73 * sb + Half(n)) >> Shift(n)); }
    static int Shift(int n) { return n == 4 ? 12 : n == 2 ? 11 : 10; }
    static int Half(int n) { return (1 << (Shift(n) - 1)) - 1; }
};
struct LConvertRGBToYUVJ420PBT601 {  // full range
    static int Luma(int r, int g, int b) { return (306 * r + 601 * g + 117 * b + 512) >> 10; }
    static int ChromaU(int sr, int sg, int sb, int n) { return 128 + ((512 * sb - 339 * sg - 173 * sr + Half(n)) >> Shift(n)); }
    static int ChromaV(int sr, int sg, int sb, int n) { return 128 + ((512 * sr - 429 * sg - 83 * sb + Half(n)) >> Shift(n)); }
    static int Shift(int n) { return LConvertRGBToYUV420PBT601::Shift(n); }
    static int Half(int n) { return LConvertRGBToYUV420PBT601::Half(n); }
};
// Reading YUV: limited-range input (CCIR) and full-range input. Each gives B, G, R clamped to 0-255.
struct LConvertYUVBaseBT601CCIR {
    static void ToRGB(int y, int u, int v, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
};
struct LConvertYUVBaseBT601 {
    static void ToRGB(int y, int u, int v, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
};

// Clamps any value to 0-255 (a constant table; safe from any thread).
std::uint8_t LClampByte(int v);

// The YUV cells (all: destination, source).
bool LConvertB8G8R8A8ToYUV420P(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertB8G8R8A8ToYUVJ420P(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertB8G8R8A8ToYUYV422(LImageBuffer& destination, const LImageBuffer& source);
// Any RGB source code (0-6) to planar 4:2:0 (limited or full range by the destination code 8 or 9)
// and to YUYV422.
bool LConvertRGBToYUV420P(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertRGBToYUYV422(LImageBuffer& destination, const LImageBuffer& source);
// Planar 4:2:0 (limited range for code 8, full for 9) and YUYV422 to RGB codes 0-4.
bool LConvertYUV420PToRGB(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertYUYV422ToRGB(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertYUYV422ToYUV420P(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertYUV420PToYUYV422(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertYUV420PToYUVJ420P(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertYUVJ420PToYUV420P(LImageBuffer& destination, const LImageBuffer& source);
bool LConvertNV12ToYUV420P(LImageBuffer& destination, const LImageBuffer& source);

// The image itself when it already has `code`, else a converted copy of it (aspect and resolution
// kept) held in `holder`; null when it cannot be converted.
const LImageBuffer* LImageInFormat(const LImageBuffer& image, pixelformat_t code, LImageBuffer& holder);
