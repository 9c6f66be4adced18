// Windows bitmaps: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, 8- and 4-bit run-length
// encoded and 16/32-bit bit fields, bottom-up or top-down, core or information headers; read into
// PF_B8G8R8A8 (32-bit files) or PF_B8G8R8. Written as uncompressed 24-bit files or 32-bit files
// with a version-5 header and bit fields.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum : int {
    LBMP_OK = 0,
    LBMP_REFUSED = 2,
};

// What the file says beside the pixels (reading), or what the writer records (saving).
struct LBMPInfo {
    int bitsPerPixel = 0;
    std::int32_t resolutionX = 0, resolutionY = 0;  // pixels per metre, 0 unknown
    std::int32_t aspectX = 1, aspectY = 1;
};

struct LBMPSaveOptions {
    int depthChoice = 1;  // 0: 24-bit from 5-6-5 colours, 1: 24-bit, 2: 32-bit with bit fields
    std::uint8_t backgroundBlue = 255, backgroundGreen = 255, backgroundRed = 255;  // under partial alpha
};

// Reads a BMP file's bytes. LBMP_REFUSED (the image emptied) for a bad header or combination, an
// index beyond the palette, broken run-length data, or pixel data too short for the rows.
int LBMPLoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, LBMPInfo* info = nullptr);

// Reads a device-independent bitmap (information header, palette or masks, rows) without the
// file header; the rows follow the palette.
int LDIBLoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, LBMPInfo* info = nullptr);

// Writes `image` as a BMP file; LBMP_REFUSED for an invalid image or an unknown depth choice.
int LBMPSave(const LImageBuffer& image, const LBMPSaveOptions& options, std::vector<std::uint8_t>& out,
             const LBMPInfo& info = LBMPInfo());
