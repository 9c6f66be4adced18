// Pixels in memory in one of the library's pixel formats, and their hand-over to a picture the
// painting layer draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LGuiImage;

enum LPixelFormat : std::int32_t {
    PF_B8G8R8A8 = 0,  // bytes blue, green, red, alpha
    PF_B8G8R8 = 1,    // bytes blue, green, red
    PF_R8G8B8A8 = 5,  // bytes red, green, blue, alpha
    PF_R8G8B8 = 6,    // bytes red, green, blue
};

class LImageBuffer {
public:
    // Bytes per pixel of a format; 0 for a format this buffer does not hold.
    static int BytesPerPixel(LPixelFormat format);
    // A zeroed picture of width by height pixels, rows packed; false (the buffer emptied) for a size
    // below 1, a format it does not hold, or a size beyond 16384 pixels a side.
    bool Create(int width, int height, LPixelFormat format = PF_B8G8R8A8);
    bool IsValid() const { return width > 0 && height > 0 && !data.empty(); }
    std::uint8_t* Row(int y) { return data.data() + static_cast<std::size_t>(y) * rowBytes; }
    const std::uint8_t* Row(int y) const { return data.data() + static_cast<std::size_t>(y) * rowBytes; }
    // One pixel from 8-bit components (alpha ignored by the formats without it); nothing outside.
    void SetPixel(int x, int y, unsigned r, unsigned g, unsigned b, unsigned a = 255);

    int width = 0, height = 0;
    int rowBytes = 0;
    LPixelFormat format = PF_B8G8R8A8;
    std::vector<std::uint8_t> data;
};

// A pixel of any format the buffer holds as one 32-bit colour: blue in bits 0-7, green 8-15, red
// 16-23, alpha 24-31 (255 for formats without alpha).
std::uint32_t LImageBufferPixelBGRA(const LImageBuffer& image, int x, int y);

// Makes the buffer's pixels the picture of `image` (its 1x picture; no 2x one). Formats without
// alpha, or `dropAlpha`, give opaque pixels. False (the picture kept) for an invalid buffer.
bool LGuiImageSetFromImageBuffer(LGuiImage& image, const LImageBuffer& buffer, bool dropAlpha = false);
