// Loading and saving image files in memory: the codec ids, the read-only byte view a loader reads,
// the growable byte array a saver writes, the save settings, and the two dispatchers that choose
// the codec by id. Loaders replace the image's format and memory; savers append the encoded file.
//
//     LInputStreamBuffer in(bytes, length);
//     LImageBuffer image;
//     LProcessImageLoad<LInputStreamBuffer> load{in, LIMAGECODEC_JPEG, image};
//     if (Process(process, load) == LProcessResultDone) { ... }
//
//     LSizedArray<unsigned char> png;
//     LOutputStreamByteArray sink(png);
//     LImageSaveOptions options;
//     LProcessImageSave<LOutputStreamByteArray> save{image, LIMAGECODEC_PNG, options, sink};
//     Process(process, save);  // png.data / png.count: the file
#pragma once

#include <llib/core/larray.h>
#include <llib/core/lprocess.h>
#include <llib/core/lstream.h>
#include <llib/graphics/limagebuffer.h>

#include <cstdint>

enum LImageCodecID : std::int32_t {
    LIMAGECODEC_BMP = 0,
    LIMAGECODEC_DNG = 1,
    LIMAGECODEC_HEIF = 3,
    LIMAGECODEC_JPEG = 4,
    LIMAGECODEC_PCX = 6,
    LIMAGECODEC_PNG = 8,
    LIMAGECODEC_PNM = 9,
    LIMAGECODEC_PBM = 10,
    LIMAGECODEC_PGM = 11,
    LIMAGECODEC_PPM = 12,
    LIMAGECODEC_PSD = 13,
    LIMAGECODEC_RAS = 14,
    LIMAGECODEC_RAW = 15,  // 15-27: camera RAW files of the makers' extensions
    LIMAGECODEC_RAW_LAST = 27,
    LIMAGECODEC_TGA = 28,
    LIMAGECODEC_TIFF = 29,
    LIMAGECODEC_WBMP = 30,
};

// The codec of a file name's extension (compared without regard to case); -1 for none.
std::int32_t LImageCodecFromPath(const char* path);
// The first extension the table gives a codec, without its dot ("jpg" for JPEG); "" for none.
const char* LImageCodecExtension(std::int32_t codec);

// A read-only view of bytes the caller owns. A read copies what is left of what it asks for and
// advances; a short read is the codecs' end-of-data test.
class LInputStreamBuffer {
public:
    LInputStreamBuffer(const unsigned char* bytes, std::uint64_t length)
        : start(bytes), size(bytes ? length : 0), current(bytes), remaining(bytes ? length : 0) {}
    std::uint64_t Read(void* to, std::uint64_t n);
    // Moves to an absolute offset (clamped to the end).
    void Seek(std::uint64_t offset);

    const unsigned char* start;
    std::uint64_t size;
    const unsigned char* current;
    std::uint64_t remaining;
};

// The sink of every saver: appends to the caller's array (which it grows through the guarded
// allocator); seeking is allowed within what was written.
class LOutputStreamByteArray : public LOutputStreamByteArrayBase {
public:
    using LOutputStreamByteArrayBase::LOutputStreamByteArrayBase;
    // Writes in chunks of 8192 bytes, reporting progress and asking the stop test after each:
    // 0 written, 1 stopped, 2 a short write.
    LProcessResult Write(LProcessInterface& process, const unsigned char* data, std::uint64_t length);
};

struct LImageBMPSaveOptions {
    std::int32_t depthChoice = 2;  // 0: 24-bit from 5-6-5 colours, 1: 24-bit, 2: 32-bit with bit fields
    std::uint8_t backgroundBlue = 255, backgroundGreen = 255, backgroundRed = 255;
};
struct LImageTransparencyOptions {
    std::int32_t mode = 0;
    std::uint8_t enabled = 0;
    std::uint8_t colour[4] = {};
    std::uint8_t flag = 0;
};
struct LImagePNMSaveOptions {
    std::int32_t subFormat = 5;  // 0-5: P1-P6
    std::int32_t threshold = 32;
};
struct LImageHEIFSaveOptions {
    std::int32_t mode = 0;
    std::int32_t quality = 90;
};

// One record of settings for every saver (the defaults are those the document readers use).
struct LImageSaveOptions {
    std::int32_t jpegQuality = 100;  // 0-100
    LImageBMPSaveOptions bmp;
    LImageTransparencyOptions transparency;
    LImagePNMSaveOptions pnm;
    LImageHEIFSaveOptions heif;
};

template <class Stream>
struct LProcessImageLoad;
template <>
struct LProcessImageLoad<LInputStreamBuffer> {
    LInputStreamBuffer& stream;
    std::int32_t codec;
    LImageBuffer& image;
    std::int32_t bitsPerPixel = 0;  // out: of the file, as the loader reports it
};

template <class Stream>
struct LProcessImageSave;
template <>
struct LProcessImageSave<LOutputStreamByteArray> {
    const LImageBuffer& image;
    std::int32_t codec;
    const LImageSaveOptions& options;
    LOutputStreamByteArray& sink;
};

// The load dispatcher: 1 when a stop was asked before decoding; 2 (no message) for no bytes or an
// id without a loader; a loader's failure, or a "success" without a valid image, sets the error
// "The image could not be loaded." and gives 2. Every loader refuses pictures above 16384 pixels
// a side before allocating.
LProcessResult Process(LProcessInterface& process, LProcessImageLoad<LInputStreamBuffer>& job);
// The save dispatcher: 2 (no message) for an image without memory or an id without a saver; a
// saver's failure sets "The image could not be saved" and gives 2.
LProcessResult Process(LProcessInterface& process, LProcessImageSave<LOutputStreamByteArray>& job);

// Conveniences over the two dispatchers: decode `length` bytes of a file of `codec`; encode an
// image into `out` (its old contents freed first).
LProcessResult LImageLoad(LProcessInterface& process, std::int32_t codec, const unsigned char* bytes,
                          std::uint64_t length, LImageBuffer& image, std::int32_t* bitsPerPixel = nullptr);
LProcessResult LImageSave(LProcessInterface& process, std::int32_t codec, const LImageBuffer& image,
                          const LImageSaveOptions& options, LSizedArray<unsigned char>& out);
