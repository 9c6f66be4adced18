// The portable bitmap, grey map and pixmap formats, text ("P1"-"P3") and binary ("P4"-"P6"), and the
// portable arbitrary map ("P7", read only): read into PF_B8G8R8 pictures (PF_B8G8R8A8 for a PAM
// with alpha; maximum sample values up to 65535) and written with a maximum of 255.
#pragma once

#include <llib/graphics/limagebuffer.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The form: the magic digit minus 1.
enum LPNM_FileType : int {
    LPNM_PBM_ASCII = 0,
    LPNM_PGM_ASCII = 1,
    LPNM_PPM_ASCII = 2,
    LPNM_PBM_RAW = 3,
    LPNM_PGM_RAW = 4,
    LPNM_PPM_RAW = 5,
};

// Results of the reader and the writer.
enum : int {
    LPNM_OK = 0,
    LPNM_REFUSED = 2,
};

struct LPNMSaveOptions {
    int subFormat = LPNM_PPM_RAW;  // 0-5, as LPNM_FileType
    int threshold = 128;           // bitmaps: a grey at or above it is white (0)
};

// Reads a PNM file's bytes into `image` (PF_B8G8R8, top row first). LPNM_REFUSED for a bad header,
// a maximum of 0 or above 65535, too few samples, or a picture larger than the buffer holds; the
// image is then emptied. `bitsPerPixel`, when given, receives 1, 8, 16, 24 or 48.
int LPNMLoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, int* bitsPerPixel = nullptr);

// Writes `image` in the sub-format of `options`; LPNM_REFUSED for an invalid image or sub-format.
int LPNMSave(const LImageBuffer& image, const LPNMSaveOptions& options, std::vector<std::uint8_t>& out);
