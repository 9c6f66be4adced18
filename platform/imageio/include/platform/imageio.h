// The system's image codecs: PNG, JPEG, TIFF and HEIF files, and camera RAW files, decoded from
// memory into 8-bit blue, green, red, alpha pixels (not premultiplied); PNG, JPEG, TIFF and HEIF
// encoded from them, with the resolution and, for JPEG and HEIF, the quality under the caller's
// control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::imageio {

enum class Kind { None, PNG, JPEG, TIFF, HEIF, RAW };

// What the bytes are, by their signature (RAW is never guessed: any other bytes are offered to
// the RAW decoder).
Kind Sniff(const std::uint8_t* data, std::size_t size);

struct DecodeInfo {
    int width = 0, height = 0;
    int bitsPerPixel = 0;                 // of the file: channels x bits per sample
    std::int32_t resolutionX = 0, resolutionY = 0;  // dots per metre; 0 when the file has none
};

// Called once the size is known, before any pixel memory exists: returns the first byte of
// `height` rows of `width` 4-byte pixels, `stride` bytes apart, or null to refuse the picture.
using Allocate = std::function<std::uint8_t*(int width, int height, std::size_t& stride)>;

// Decodes a PNG, JPEG, TIFF or HEIF file, or a camera RAW file (developed to 8-bit RGB). Pictures
// wider or higher than maxSide are refused before any pixel memory is asked for; libjpeg's and
// libtiff's working memory is capped. False with a reason otherwise.
bool Decode(const std::uint8_t* data, std::size_t size, int maxSide, const Allocate& allocate, DecodeInfo& info,
            std::string* error = nullptr);

struct EncodeSource {
    const std::uint8_t* pixels = nullptr;  // blue, green, red, alpha
    int width = 0, height = 0;
    std::size_t stride = 0;
    bool keepAlpha = true;                 // JPEG never keeps it
};

// Encodes as PNG, JPEG, TIFF or HEIF. quality 0-100 (JPEG, HEIF; negative: the library's default);
// resolution in dots per metre (0: none written). False on any failure.
bool Encode(Kind kind, const EncodeSource& source, int quality, std::int32_t resolution,
            std::vector<std::uint8_t>& out);

}  // namespace platform::imageio
