// Layered image files (PSD): the merged image of greyscale, indexed, RGB and CMYK files at 8 or 16
// bits per channel, stored or PackBits-compressed, read into PF_B8G8R8 or, with an extra channel,
// PF_B8G8R8A8; written as 8-bit RGB with alpha, one layer per reserved image plus the merged
// image, every channel PackBits-compressed when that is smaller.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LProcessInterface;

// 0 read, 1 stopped, 2 refused (a bad header, mode or depth, a section that runs past the end or
// has a negative length, or too little channel data).
int LPSDLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
             int* bitsPerPixel = nullptr);

// A file of layers built in three steps: reserve every layer, write each in the order reserved,
// then write the merged image. Each step answers 0 done, 1 stopped, 2 refused.
class LLayeredPSDSave {
public:
    explicit LLayeredPSDSave(std::vector<std::uint8_t>& sink) : out(sink) {}

    // An image of 8-bit RGB (codes 0, 1, 2, 3, 5, 6) with memory; the name is cut to 255 bytes of
    // UTF-8 on a character boundary (null: "Layer <n>"). Refused once the header is written.
    int ReserveLayer(LProcessInterface& process, const LImageBuffer& image, const char* name);
    int WriteLayer(LProcessInterface& process, const LImageBuffer& image);
    int WriteFinalRender(LProcessInterface& process, const LImageBuffer& image);

    // Packs a plane of width x height bytes: a table of 2-byte row counts, then the rows. 2 when
    // it would not come out smaller than the plane (or the width is below 5).
    static int CompressChannel(LProcessInterface& process, const std::uint8_t* plane, int width, int height,
                               std::vector<std::uint8_t>& packed);

private:
    struct Layer {
        std::int32_t sizes[4] = {};  // red, green, blue, alpha: packed size, or width x height raw
        std::int32_t width = 0, height = 0;
        std::string name;
    };
    int PopulateChannels(LProcessInterface& process, const LImageBuffer& image, std::vector<std::uint8_t> planes[4],
                         std::vector<std::uint8_t> packed[4], std::int32_t sizes[4]);
    int WriteHeaderInfo(LProcessInterface& process);

    std::vector<std::uint8_t>& out;
    std::vector<Layer> layers;
    int written = 0;
    bool headerWritten = false, finalWritten = false;
    std::int32_t documentWidth = -1, documentHeight = -1;
};

// The single-layer save: the image as "Layer 0" and as the merged image. 2 for an image the PSD
// fields cannot hold (a side above 30000) or without memory.
int LPSDSave(LProcessInterface& process, const LImageBuffer& image, std::vector<std::uint8_t>& out);
