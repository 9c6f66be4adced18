// Wireless bitmaps (type 0: one bit per pixel, set bits white): read into PF_B8G8R8 and written
// from any picture through a dithering black-and-white conversion.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class LProcessInterface;

// 0 read, 1 stopped, 2 refused (another type, a bad header byte, a number of more than four
// 7-bit groups, or rows missing). bitsPerPixel is 2, as the format's readers report it.
int LWBMPLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
              int* bitsPerPixel = nullptr);

// 0 written; 2 for an image without memory or one that cannot be converted to 24 bits.
int LWBMPSave(const LImageBuffer& image, std::vector<std::uint8_t>& out);

// A number in big-endian 7-bit groups, bit 7 set on every byte but the last; bits above 27 are
// not written.
void LWBMPWriteMultiByteInteger(std::vector<std::uint8_t>& out, unsigned v);
