// Sun raster files: 1, 8, 24 and 32 bits, with or without a colour map, stored or byte-run
// encoded; read into PF_B8G8R8 (PF_B8G8R8A8 for 32 bits) and written as uncompressed 24-bit files.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class LProcessInterface;

// Eight big-endian 32-bit fields.
struct LCODEC_RAS_Header {
    std::uint32_t magic = 0x59A66A95;
    std::uint32_t width = 0, height = 0, depth = 24, length = 0;
    std::uint32_t type = 1;         // 0 old, 1 standard, 2 byte-encoded, 3 RGB order
    std::uint32_t colourMapType = 0, colourMapLength = 0;
};

// 0 read, 1 stopped, 2 refused (a bad header or combination, a short colour map or row, or data
// too short for the rows). Indices past the colour map's entries read as black.
int LRASLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
             int* bitsPerPixel = nullptr);

// 0 written; 2 for an image without memory or one that cannot be converted to 24 bits.
int LRASSave(const LImageBuffer& image, std::vector<std::uint8_t>& out);
