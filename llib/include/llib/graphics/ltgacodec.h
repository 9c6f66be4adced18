// TGA files: colour-mapped, true-colour and greyscale images, plain or run-length encoded, in any
// of the four origins, read into PF_B8G8R8A8 (with alpha) or PF_B8G8R8; written in the smallest of
// the grey, colour-mapped and true-colour encodings, run-length encoded when that is smaller, with
// a top-left origin.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum : int {
    LTGA_OK = 0,
    LTGA_REFUSED = 2,
};

// The 18-byte file header, 16-bit fields little-endian.
struct LCODEC_TGA_Header {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 0;  // 1 colour-mapped, 2 true colour, 3 grey; + 8 run-length encoded
    std::uint16_t colourMapFirst = 0;
    std::uint16_t colourMapLength = 0;
    std::uint8_t colourMapEntryBits = 0;
    std::uint16_t xOrigin = 0, yOrigin = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t descriptor = 0;  // bits 0-3 alpha bits, 4 right-to-left, 5 top-to-bottom
};

// Reads a TGA file's bytes. LTGA_REFUSED (the image emptied) for an unknown type or depth, a
// colour map that does not fit the type or holds more than 256 usable entries, an index beyond
// the palette, or data too short for the pixels.
int LTGALoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, int* bitsPerPixel = nullptr);

// Writes `image`; LTGA_REFUSED for an invalid image or one whose sides do not fit the 16-bit fields.
int LTGASave(const LImageBuffer& image, std::vector<std::uint8_t>& out);
