// What a raster image's memory holds: the pixel format code, the size, the row lengths of each
// plane and the sizes of the chroma planes of the 4:2:0 formats, with the row and buffer size rules
// every image reader, writer and converter relies on.
#pragma once

#include <cstdint>

// Pixel format codes; multi-byte words are stored little-endian.
using pixelformat_t = std::int32_t;
constexpr pixelformat_t PF_INVALID = -1;
constexpr pixelformat_t PF_B8G8R8A8 = 0;   // bytes blue, green, red, alpha
constexpr pixelformat_t PF_B8G8R8 = 1;     // bytes blue, green, red
constexpr pixelformat_t PF_B5G6R5 = 2;     // 16-bit word: blue 0-4, green 5-10, red 11-15
constexpr pixelformat_t PF_B5G5R5A1 = 3;   // 16-bit word: blue 0-4, green 5-9, red 10-14, alpha 15
constexpr pixelformat_t PF_B5G5R5X1 = 4;   // as PF_B5G5R5A1, bit 15 unused
constexpr pixelformat_t PF_R8G8B8A8 = 5;   // bytes red, green, blue, alpha
constexpr pixelformat_t PF_R8G8B8 = 6;     // bytes red, green, blue
constexpr pixelformat_t PF_YUYV422 = 7;    // packed 4:2:2, Y0 U Y1 V
constexpr pixelformat_t PF_YUV420P = 8;    // planar 4:2:0, limited range
constexpr pixelformat_t PF_YUVJ420P = 9;   // planar 4:2:0, full range
constexpr pixelformat_t PF_NV12 = 10;      // luma plane, then interleaved U V at half size
constexpr pixelformat_t PF_4BIT = 11;      // 4 bits per pixel, only copied
constexpr pixelformat_t PF_I8 = 12;        // one byte per pixel
constexpr int kPixelFormatCount = 13;

// Bits per pixel (for row lengths) and bytes per pixel (the iterators' step) of a code; a code
// outside 0-12 has 0 bits and a step of 1.
std::int64_t LPixelFormatBits(pixelformat_t code);
int LPixelFormatBytes(pixelformat_t code);

class LImageFormat {
public:
    LImageFormat() = default;
    LImageFormat(pixelformat_t code, int width, int height);
    LImageFormat(const LImageFormat&) = default;
    LImageFormat& operator=(const LImageFormat&) = default;

    // The code, the size and the first plane's row length; aspect and resolution stay as they were.
    void Set(pixelformat_t code, int width, int height, unsigned long widthBytes);
    void SetDefaultAlignment();
    // Row lengths of the 4:2:0 planes (0: unpadded); for other codes it clears the chroma fields.
    void SetPlanarSize(unsigned long widthBytes, unsigned long widthBytesU, unsigned long widthBytesV);
    unsigned long GetMinWidthBytes() const;
    std::uint64_t CalculateBufferSize64() const;
    std::uint64_t CalculateMinBufferSize64() const;
    bool IsValid() const;
    bool IsSameSize(const LImageFormat& o) const { return width == o.width && height == o.height; }
    bool IsSamePixelFormat(const LImageFormat& o) const { return pixelFormat == o.pixelFormat; }

    pixelformat_t pixelFormat = PF_INVALID;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t aspectX = 1, aspectY = 1;
    std::int32_t resolutionX = 0, resolutionY = 0;  // dots per metre; 0 unknown
    std::uint64_t widthBytes = 0;
    std::uint64_t widthBytesU = 0;
    std::uint64_t widthBytesV = 0;
    std::int32_t widthU = 0, widthV = 0;
    std::int32_t heightU = 0, heightV = 0;
    std::int32_t planeMode = 0;  // 0 planes in one block; 1 the block is a table of three plane pointers

private:
    bool IsPlanar420() const { return pixelFormat == PF_YUV420P || pixelFormat == PF_YUVJ420P; }
    std::uint64_t ChromaRows() const;
};
