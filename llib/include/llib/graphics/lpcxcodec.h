// PCX files: monochrome (1 bit, one plane), 256 colours (8 bits, one plane, the palette after the
// pixels) and true colour (8 bits, three planes), run-length encoded or not, read into PF_B8G8R8;
// written as version 5, run-length encoded, 8 bits in three planes.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class LProcessInterface;

// The 128-byte header, 16-bit fields little-endian.
struct LCODEC_PCX_Header {
    std::uint8_t manufacturer = 10, version = 5, encoding = 1, bitsPerPixel = 8;
    std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint16_t horizontalDPI = 0, verticalDPI = 0;
    std::uint8_t planes = 3;
    std::uint16_t bytesPerLine = 0;
    std::uint16_t paletteType = 1;
};

// 0 read, 1 stopped, 2 refused (a bad header, a run marker without its value, a palette without
// its marker, or far too little data for the picture: less than one byte for every 63 it
// decodes to; a file a little short repeats its last value as the format's readers do).
int LPCXLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
             int* bitsPerPixel = nullptr);

// Run-length encoder of one plane line.
class LPCXRLEEncoder {
public:
    void Init(unsigned long capacity);
    void AppendValue(std::uint8_t v);
    void EncodeRun();
    // Closes the line (a padding 0 after an odd count) and appends its bytes to out.
    void WriteRow(std::vector<std::uint8_t>& out);

private:
    std::vector<std::uint8_t> buffer;
    unsigned long values = 0;
    std::uint8_t runValue = 0, runLength = 0;
};

// 0 written, 1 stopped, 2 refused (an image that is not 8-bit RGB with memory, or wider or higher
// than the 16-bit fields hold).
int LPCXSave(LProcessInterface& process, const LImageBuffer& image, std::vector<std::uint8_t>& out);
