// PNG on libpng's simplified interface (with the resolution chunk read and written here), JPEG on
// libjpeg-turbo, TIFF on libtiff through memory I/O.
#include <platform/imageio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace platform::imageio {

namespace {

// The caller may pass a null error when it wants no text. A null text is stored as an empty
// string, because a std::string cannot be assigned from a null pointer.
void SetError(std::string* error, const char* text) {
    if (error) *error = text ? text : "";
}

// Takes 64-bit sides so that an unsigned 32-bit size from a file header keeps its value:
// 4294967295 stays a large number and is refused, where a 32-bit int would turn it into -1. A
// maxSide below 1 refuses every picture.
bool SideOk(std::int64_t w, std::int64_t h, int maxSide) { return w >= 1 && h >= 1 && w <= maxSide && h <= maxSide; }

// Rounds to the nearest whole number: 72 dpi gives 2834.65 + 0.5, cut to 2835. The test is written
// as !(dpi > 0) so that NaN also yields 0, and the upper bound keeps the product (about 39 million
// at most) within 32 bits.
std::int32_t PerInchToPerMetre(double dpi) {
    if (!(dpi > 0) || dpi > 1e6) return 0;
    return static_cast<std::int32_t>(dpi * 39.3701 + 0.5);
}

// PNG stores its numbers with the high byte first. Assembling them byte by byte works on any host
// byte order and at any alignment.
std::uint32_t BE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void PutBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
}

// ---- PNG

// The pHYs chunk's pixels per metre, when it is there before the image data.
void ReadPngResolution(const std::uint8_t* data, std::size_t size, DecodeInfo& info) {
    // The first chunk follows the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type,
    // the data and a 4-byte CRC, hence the 12 bytes of overhead in the steps below.
    std::size_t pos = 8;
    while (pos + 12 <= size) {
        const std::uint32_t length = BE32(data + pos);
        // The loop condition guarantees pos + 12 <= size, so this subtraction cannot wrap. A chunk
        // claiming more data than is left ends the search, which also keeps the reads and the step
        // below inside the buffer.
        if (length > size - pos - 12) return;
        const std::uint8_t* type = data + pos + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) return;
        if (std::memcmp(type, "pHYs", 4) == 0 && length == 9) {
            const std::uint8_t* d = type + 4;
            // Unit 1 means pixels per metre. With another unit the two numbers give only the
            // pixels' aspect ratio, so info is left as it was.
            if (d[8] == 1) {
                // The file's field is unsigned 32-bit and info's is signed, so larger values are
                // held at INT32_MAX instead of turning negative.
                info.resolutionX = static_cast<std::int32_t>(std::min<std::uint32_t>(BE32(d), INT32_MAX));
                info.resolutionY = static_cast<std::int32_t>(std::min<std::uint32_t>(BE32(d + 4), INT32_MAX));
            }
            return;
        }
        pos += 12 + length;
    }
}

// Works in two steps of libpng's simplified interface: the header is read first, so that size and
// depth are known before memory is asked for, and then the pixels are decoded straight into the
// caller's rows as B, G, R, A bytes.
bool DecodePng(const std::uint8_t* data, std::size_t size, int maxSide, const Allocate& allocate, DecodeInfo& info,
               std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng compares this field with its own version and refuses the structure if it is not set;
    // the other fields have to start as zero.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        SetError(error, image.message);
        png_image_free(&image);
        return false;
    }
    if (!SideOk(image.width, image.height, maxSide)) {
        png_image_free(&image);
        SetError(error, "picture too large");
        return false;
    }
    info.width = static_cast<int>(image.width);
    info.height = static_cast<int>(image.height);
    // This must come before image.format is overwritten below: here the format still describes the
    // file, afterwards the output. An 8-bit RGB file gives 3 channels x 1 byte x 8 = 24.
    info.bitsPerPixel = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format) * PNG_IMAGE_SAMPLE_COMPONENT_SIZE(image.format) * 8);
    ReadPngResolution(data, size, info);
    std::size_t stride = 0;
    std::uint8_t* pixels = allocate(info.width, info.height, stride);
    // A row needs 4 bytes per pixel, and libpng takes the row stride as a signed 32-bit number, so
    // both bounds are checked before the cast.
    if (!pixels || stride < static_cast<std::size_t>(info.width) * 4 || stride > INT32_MAX) {
        png_image_free(&image);
        SetError(error, "no memory for the picture");
        return false;
    }
    image.format = PNG_FORMAT_BGRA;
    // The null background and colour map are not needed for this format: the alpha is kept in the
    // output, and the output has no palette.
    if (!png_image_finish_read(&image, nullptr, pixels, static_cast<png_int_32>(stride), nullptr)) {
        SetError(error, image.message);
        png_image_free(&image);
        return false;
    }
    return true;
}

// Builds the whole file in a buffer of its own and appends it to out at the end, so a failure
// leaves out unchanged and anything already in out stays in front.
bool EncodePng(const EncodeSource& s, std::int32_t resolution, std::vector<std::uint8_t>& out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(s.width);
    image.height = static_cast<png_uint_32>(s.height);
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> opaque;
    const std::uint8_t* pixels = s.pixels;
    std::size_t stride = s.stride;
    // Without alpha the pixels are repacked as 3 bytes each, because the simplified writer takes
    // its channels from the format. The colours are copied as they are, not blended with a
    // background.
    if (!s.keepAlpha) {
        image.format = PNG_FORMAT_BGR;
        stride = static_cast<std::size_t>(s.width) * 3;
        opaque.resize(stride * static_cast<std::size_t>(s.height));
        for (int y = 0; y < s.height; ++y) {
            const std::uint8_t* p = s.pixels + static_cast<std::size_t>(y) * s.stride;
            std::uint8_t* q = opaque.data() + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < s.width; ++x, p += 4, q += 3) q[0] = p[0], q[1] = p[1], q[2] = p[2];
        }
        pixels = opaque.data();
    }
    if (stride > INT32_MAX) return false;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size the file will take; the second call below
    // writes into a buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, static_cast<png_int_32>(stride), nullptr)) {
        png_image_free(&image);
        return false;
    }
    std::vector<std::uint8_t> file(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels, static_cast<png_int_32>(stride), nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The second call sets size to the bytes it wrote, so the buffer is trimmed to the actual end
    // of the file.
    file.resize(size);
    constexpr std::size_t kAfterHeader = 8 + 12 + 13;  // signature, then the IHDR chunk
    // The simplified writer has no field for a resolution, so a pHYs chunk is spliced in right
    // after the header chunk, at byte 8 + 12 + 13 = 33. It has to stand before the image data,
    // which is also where ReadPngResolution stops looking.
    if (resolution > 0 && file.size() > kAfterHeader) {
        // The 21 bytes are length (4), type (4), data (9: two 32-bit resolutions and the unit) and
        // CRC (4).
        std::uint8_t chunk[21];
        PutBE32(chunk, 9);
        std::memcpy(chunk + 4, "pHYs", 4);
        PutBE32(chunk + 8, static_cast<std::uint32_t>(resolution));
        PutBE32(chunk + 12, static_cast<std::uint32_t>(resolution));
        chunk[16] = 1;  // per metre
        // A chunk's CRC covers its type and data but not its length: 13 bytes starting at offset
        // 4.
        PutBE32(chunk + 17, static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), chunk + 4, 13)));
        file.insert(file.begin() + kAfterHeader, chunk, chunk + sizeof chunk);
    }
    out.insert(out.end(), file.begin(), file.end());
    return true;
}

// ---- JPEG

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and JpegFail casts
    // that same address to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. libjpeg requires that error_exit
// does not return, so it saves the message and jumps to the setjmp of the frame that made the
// call.
void JpegFail(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}
// Keeps libjpeg's warnings off stderr. They do not stop the decoding, so a damaged file may still
// produce a picture.
void JpegQuiet(j_common_ptr) {}

// Working memory budget of 512 MiB handed to libjpeg's memory manager. The caller's pixel buffer
// comes from the allocate callback and does not count towards it.
constexpr long kJpegMemoryLimit = 512L * 1024 * 1024;

// Only plain data lives in this frame, so the long jump out of libjpeg skips no destructor.
bool DecodeJpegFrame(const std::uint8_t* data, std::size_t size, int maxSide, const Allocate* allocate,
                     DecodeInfo* info, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegFail;
    err.manager.output_message = JpegQuiet;
    err.message[0] = 0;
    // Every libjpeg failure after this point lands here with the text already in err.message. The
    // jump target has to be set before the first library call that can fail. The text is copied to
    // the caller's buffer because err ends with this frame.
    if (setjmp(err.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    // libjpeg reads from the caller's bytes without copying them, so data has to stay in place
    // until the decompressor is destroyed.
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!SideOk(cinfo.image_width, cinfo.image_height, maxSide)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "picture too large");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    info->width = static_cast<int>(cinfo.image_width);
    info->height = static_cast<int>(cinfo.image_height);
    info->bitsPerPixel = cinfo.num_components * 8;
    // Unit 1 is dots per inch, unit 2 dots per centimetre: 300 per inch becomes 11811 per metre,
    // 118 per centimetre becomes 11800. Unit 0 gives only an aspect ratio, so the resolution is
    // left alone.
    if (cinfo.density_unit == 1) {
        info->resolutionX = PerInchToPerMetre(cinfo.X_density);
        info->resolutionY = PerInchToPerMetre(cinfo.Y_density);
    } else if (cinfo.density_unit == 2) {
        info->resolutionX = cinfo.X_density * 100;
        info->resolutionY = cinfo.Y_density * 100;
    }
    // libjpeg can turn YCCK into CMYK but neither of them into RGB, so these pictures are decoded
    // as CMYK and converted row by row below. Other pictures come out directly as B, G, R and an
    // alpha of 255. Both outputs use 4 bytes per pixel, so one buffer layout serves both.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    // The output colour space has to be chosen before this call, which sets up the conversion.
    jpeg_start_decompress(&cinfo);
    std::size_t stride = 0;
    std::uint8_t* pixels = (*allocate)(info->width, info->height, stride);
    if (!pixels || stride < static_cast<std::size_t>(info->width) * 4) {
        std::snprintf(message, JMSG_LENGTH_MAX, "no memory for the picture");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Files with Adobe's marker store CMYK inverted, with 255 meaning no ink. That is the form the
    // formula below wants, so only files without the marker are flipped.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are decoded straight into the caller's picture. jpeg_read_scanlines advances
        // output_scanline, which drives both the loop and this address.
        JSAMPROW row = pixels + static_cast<std::size_t>(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            // In place: each 4-byte C, M, Y, K becomes B, G, R, 255.
            for (int x = 0; x < info->width; ++x) {
                std::uint8_t* p = row + 4 * x;
                // All four inks are read before anything is written, because the result goes over
                // the same bytes. Example without the marker: full cyan (255, 0, 0, 0) flips to
                // (0, 255, 255, 255), giving B = 255, G = 255, R = 0.
                unsigned c = p[0], m = p[1], yv = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, yv = 255 - yv, k = 255 - k;
                p[0] = static_cast<std::uint8_t>(yv * k / 255);
                p[1] = static_cast<std::uint8_t>(m * k / 255);
                p[2] = static_cast<std::uint8_t>(c * k / 255);
                p[3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Compresses into a buffer that libjpeg allocates itself when *buffer is null on entry. The buffer
// belongs to the caller afterwards. As in DecodeJpegFrame, only plain data may live in this frame
// because errors leave it by a long jump.
bool EncodeJpegFrame(const EncodeSource* s, int quality, std::int32_t resolution, unsigned char** buffer,
                     unsigned long* size) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegFail;
    err.manager.output_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(s->width);
    cinfo.image_height = static_cast<JDIMENSION>(s->height);
    cinfo.input_components = 4;
    // The fourth byte of each pixel is skipped, so JPEG output has no alpha whatever keepAlpha
    // says, and the colours are not blended with a background.
    cinfo.in_color_space = JCS_EXT_BGRX;
    // Needs in_color_space to be set already, and resets the other parameters, so quality and
    // density have to be set after it.
    jpeg_set_defaults(&cinfo);
    // A negative quality keeps libjpeg's default and values above 100 count as 100. TRUE keeps the
    // quantization tables within baseline JPEG.
    if (quality >= 0) jpeg_set_quality(&cinfo, quality > 100 ? 100 : quality, TRUE);
    if (resolution > 0) {
        // Per metre to per inch: 11811 x 0.0254 = 299.9994, rounded to 300. The JFIF field has 16
        // bits, so larger values stop at 65535.
        const double dpi = resolution * 0.0254;
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi > 65535 ? 65535 : dpi + 0.5);
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, but the compressor only reads from it.
        JSAMPROW row = const_cast<JSAMPROW>(s->pixels + static_cast<std::size_t>(cinfo.next_scanline) * s->stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- TIFF

struct MemoryFile {
    // A file in memory with two uses: for reading, data and size describe bytes owned by the
    // caller; for writing, out is set and grows as needed. A non-null out is what tells the
    // callbacks below which case they are in.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t>* out = nullptr;
    // Shared by reading, writing and seeking, like a file offset. It may lie beyond the end of the
    // data.
    std::size_t pos = 0;
    std::size_t Size() const { return out ? out->size() : size; }
};

// Also works on a file being written, since libtiff may read back what it wrote. At or past the
// end it returns 0, and near the end it returns a short count: 10 bytes asked for with 4 left
// gives 4.
tmsize_t TiffRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    const std::size_t size = f->Size();
    if (n <= 0 || f->pos >= size) return 0;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), size - f->pos);
    std::memcpy(buffer, (f->out ? f->out->data() : f->data) + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t TiffWrite(thandle_t h, void* buffer, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    // A file opened for reading has no out, so writing to it reports failure.
    if (!f->out || n < 0) return -1;
    const std::size_t end = f->pos + static_cast<std::size_t>(n);
    // Writing after a seek past the end fills the gap with zeros: with 10 bytes stored and pos at
    // 16, writing 4 bytes makes the size 20 and bytes 10 to 15 zero. Writing inside the file
    // overwrites without shrinking it.
    if (end > f->out->size()) f->out->resize(end);
    std::memcpy(f->out->data() + f->pos, buffer, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->Size() : 0;
    // The offset is unsigned, so a backward seek arrives as a huge number and the sum wraps to the
    // right place: pos 100 with an offset of -20 gives 80. A result before the start wraps to a
    // huge value and is refused by the limit of 2^40 below.
    const std::uint64_t to = base + offset;
    if (to > (std::uint64_t{1} << 40)) return static_cast<toff_t>(-1);
    f->pos = static_cast<std::size_t>(to);
    return to;
}
// There is nothing to close: the bytes and the MemoryFile belong to the function that opened the
// file.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->Size(); }
// Returning 0 says the file cannot be mapped, so libtiff goes through TiffRead instead.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// Opens file through the callbacks, or returns null. libtiff keeps the address of file as its
// handle, so the MemoryFile has to outlive the returned TIFF.
TIFF* OpenTiff(MemoryFile& file, const char* mode) {
    static std::once_flag quiet;
    // The handlers are global to the process, not to one file, so they are set once, and this
    // silences other users of libtiff in the process too.
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Caps a single allocation inside libtiff at 256 MiB, so that sizes claimed by a file cannot
    // make it ask for more at once.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 256 * 1024 * 1024);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                  TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Returns 0 when the tag is absent or the unit is neither inch nor centimetre. For centimetres,
// 118.11 becomes 11811 per metre.
std::int32_t TiffResolution(TIFF* tif, ttag_t tag) {
    float value = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &value)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH) return PerInchToPerMetre(value);
    if (unit == RESUNIT_CENTIMETER && value > 0 && value < 1e6) return static_cast<std::int32_t>(value * 100 + 0.5);
    return 0;
}

// What the samples of a TIFF picture are, for the pictures read sample by sample below: 8-, 16-
// or 32-bit (floating point) grey, RGB or CMYK, with or without an alpha sample, in strips or
// tiles, interleaved or in planes.
struct TiffLayout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 8, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    int colours = 1;       // 1 grey, 3 RGB, 4 CMYK
    int alpha = -1;        // the alpha sample's index, -1 when none
    bool associated = false;  // colours stored multiplied by alpha
    double floatMax = 1;   // the value of full intensity of floating-point samples
    bool floatMaxNamed = false;
};

// Returning false is not an error in itself: it means the samples are not of a kind
// ReadTiffSamples handles, and DecodeTiff then tries libtiff's RGBA reader.
bool TiffLayoutOf(TIFF* tif, TiffLayout& l) {
    std::uint16_t inkSet = INKSET_CMYK, extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // This tag has no default in libtiff, and without it the meaning of the samples is unknown.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return false;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // JPEG and the log-luminance codings have their own colour handling in the RGBA reader.
    if (compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG || compression == COMPRESSION_SGILOG ||
        compression == COMPRESSION_SGILOG24)
        return false;
    switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: l.colours = 1; break;
        case PHOTOMETRIC_RGB: l.colours = 3; break;
        case PHOTOMETRIC_SEPARATED:
            // Separated pictures can use inks other than CMYK, for which the conversion in
            // ReadTiffSamples would not hold.
            if (inkSet != INKSET_CMYK) return false;
            l.colours = 4;
            break;
        default: return false;
    }
    const bool integer = l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 16);
    const bool real = l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32;
    if (!integer && !real) return false;
    // The colours and the declared extra samples must account for every sample: RGB with alpha is
    // 4 samples, 3 colours and 1 extra. The limit of 16 matches the fixed array v in
    // ReadTiffSamples, so the two have to change together.
    if (l.samples < l.colours || l.samples > 16 || l.samples - l.colours != extraCount) return false;
    // The first extra sample marked as alpha is used. Extras of other kinds are skipped, and if
    // none is alpha the picture is treated as opaque.
    for (int i = 0; i < extraCount; ++i) {
        if (extra[i] == EXTRASAMPLE_ASSOCALPHA || extra[i] == EXTRASAMPLE_UNASSALPHA) {
            l.alpha = l.colours + i;
            l.associated = extra[i] == EXTRASAMPLE_ASSOCALPHA;
            break;
        }
    }
    if (real) {
        // Floating-point samples run from 0 to 1 unless the file names another greatest value
        // (SMaxSampleValue, which writers of 0-255 floating point pictures set).
        double maxValue = 0;
        if (TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &maxValue) && std::isfinite(maxValue) && maxValue > 0) {
            l.floatMax = maxValue;
            l.floatMaxNamed = true;
        }
    }
    return true;
}

// Reads the picture band by band (a row of strips or of tiles), each sample as it is stored, and
// hands each band to `use`: its first row, its rows, one buffer per plane, the bytes of a row.
using TiffBandUse = std::function<void(std::uint32_t y0, std::uint32_t rows, const std::vector<std::vector<std::uint8_t>>& band,
                                       std::size_t rowBytes)>;
// The band buffers are reused from one band to the next, so `use` must not keep references to
// them. On failure it returns false, possibly after earlier bands have been handed over. It relies
// on the caller having checked that width and height are at least 1.
bool ForEachTiffBand(TIFF* tif, const TiffLayout& l, const TiffBandUse& use) {
    const bool tiled = TIFFIsTiled(tif);
    // With a single sample the two planar settings store the same bytes, so that case is handled
    // as interleaved.
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
    const int planes = separate ? l.samples : 1;
    const int perPlane = separate ? 1 : l.samples;
    const std::size_t bytes = l.bits / 8;
    std::uint32_t bandWidth = l.width, bandRows = 0, tileWidth = 0;
    if (tiled) {
        std::uint32_t th = 0;
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) ||
            tileWidth == 0 || th == 0 || tileWidth > 65536 || th > 65536)
            return false;
        bandRows = th;
        // The width is rounded up to whole tiles, so tiles at the right edge can be copied in
        // full: 1000 pixels in tiles of 256 make (1000 + 255) / 256 = 4 tiles, or 1024 pixels.
        // Columns past l.width are padding.
        bandWidth = (l.width + tileWidth - 1) / tileWidth * tileWidth;
    } else {
        std::uint32_t rps = l.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // An absent tag defaults to a huge number, meaning one strip for the whole picture, so it
        // is cut to the height. A stored 0 is raised to 1, since the loop below advances by
        // bandRows and would otherwise never end.
        bandRows = std::min(std::max<std::uint32_t>(rps, 1), l.height);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(bandWidth) * perPlane * bytes;
    // Limits one band, over all planes, to 1 GiB before any buffer is allocated. The product is
    // formed in 64 bits.
    if (rowBytes == 0 || static_cast<std::uint64_t>(rowBytes) * bandRows * planes > (std::uint64_t{1} << 30)) return false;
    std::vector<std::vector<std::uint8_t>> band(planes, std::vector<std::uint8_t>(rowBytes * bandRows));
    std::vector<std::uint8_t> chunk(tiled ? static_cast<std::size_t>(TIFFTileSize64(tif)) : 0);
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += bandRows) {
        // The last band may be shorter: 100 rows in strips of 32 give bands of 32, 32, 32 and 4.
        const std::uint32_t rows = std::min(bandRows, l.height - y0);
        for (int p = 0; p < planes; ++p) {
            if (tiled) {
                const std::size_t tileRow = static_cast<std::size_t>(tileWidth) * perPlane * bytes;
                for (std::uint32_t x0 = 0; x0 < l.width; x0 += tileWidth) {
                    const ttile_t t = TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(p));
                    // The tile size comes from libtiff and the row size from the layout, so they
                    // are compared first: the copy below reads up to bandRows rows of tileRow
                    // bytes from chunk.
                    if (chunk.size() < tileRow * bandRows ||
                        TIFFReadEncodedTile(tif, t, chunk.data(), static_cast<tmsize_t>(chunk.size())) < 0)
                        return false;
                    // Copies only the rows inside the picture; a tile at the bottom edge is stored
                    // at full height with padding below.
                    for (std::uint32_t r = 0; r < rows; ++r)
                        std::memcpy(band[p].data() + r * rowBytes + static_cast<std::size_t>(x0) * perPlane * bytes,
                                    chunk.data() + r * tileRow, tileRow);
                }
            } else {
                const tstrip_t strip = TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(p));
                // Only the rows that exist are asked for, and a strip that yields fewer bytes
                // fails the whole read rather than leaving old data of the previous band in the
                // buffer.
                const tmsize_t want = static_cast<tmsize_t>(rowBytes * rows);
                if (TIFFReadEncodedStrip(tif, strip, band[p].data(), want) < want) return false;
            }
        }
        // Called once all planes of the band are filled, because one pixel's samples may be spread
        // over several planes.
        use(y0, rows, band, rowBytes);
    }
    return true;
}

// Reads the samples as they are stored, so that an alpha that is not associated is never
// multiplied into the colours on the way.
bool ReadTiffSamples(TIFF* tif, TiffLayout l, std::uint8_t* pixels, std::size_t stride) {
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
    const int perPlane = separate ? 1 : l.samples;
    const std::size_t bytes = l.bits / 8;
    if (l.bits == 32 && !l.floatMaxNamed) {
        // Without a named greatest value, samples above 2 say the picture runs from 0 to 255 (as
        // Pillow writes its floating-point pictures), not from 0 to 1.
        float most = 0;
        if (!ForEachTiffBand(tif, l, [&](std::uint32_t, std::uint32_t rows, const std::vector<std::vector<std::uint8_t>>& band,
                                         std::size_t rowBytes) {
                for (const auto& plane : band)
                    for (std::size_t i = 0; i + 4 <= rows * rowBytes; i += 4) {
                        float f;
                        // Copied rather than read through a float pointer, since the buffer holds
                        // plain bytes.
                        std::memcpy(&f, plane.data() + i, 4);
                        if (std::isfinite(f)) most = std::max(most, f);
                    }
            }))
            return false;
        // A greatest sample of 200.0 selects the 0 to 255 range, so 200 becomes 200 / 255 = 0.784
        // and is written as 200. Up to 2 the range stays 0 to 1 and the excess is clamped, which
        // leaves room for highlights slightly above 1.
        if (most > 2) l.floatMax = 255;
    }
    return ForEachTiffBand(tif, l, [&](std::uint32_t y0, std::uint32_t rows, const std::vector<std::vector<std::uint8_t>>& band,
                                       std::size_t rowBytes) {
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* q = pixels + (y0 + r) * stride;
            for (std::uint32_t x = 0; x < l.width; ++x, q += 4) {
                double v[16];
                for (int i = 0; i < l.samples; ++i) {
                    const int p = separate ? i : 0;
                    // Finds sample i of pixel x. Interleaved 16-bit RGB with x = 10 and i = 2 lies
                    // at (10 x 3 + 2) x 2 = 64 bytes into the row; in planes it lies at 10 x 2 =
                    // 20 bytes into the row of plane 2.
                    const std::uint8_t* b = band[p].data() + r * rowBytes +
                                            (static_cast<std::size_t>(x) * perPlane + (separate ? 0 : i)) * bytes;
                    if (l.bits == 8) {
                        v[i] = b[0] / 255.0;
                    } else if (l.bits == 16) {
                        std::uint16_t u;
                        // libtiff has already put the samples into the host's byte order, so no
                        // swapping is needed here.
                        std::memcpy(&u, b, 2);
                        v[i] = u / 65535.0;
                    } else {
                        float f;
                        std::memcpy(&f, b, 4);
                        // Infinities and NaN become 0, because converting them to a byte later
                        // would be undefined.
                        v[i] = std::isfinite(f) ? std::clamp(f / l.floatMax, 0.0, 1.0) : 0.0;
                    }
                }
                const double a = l.alpha >= 0 ? v[l.alpha] : 1.0;
                double rgb[3];
                if (l.colours == 1) {
                    rgb[0] = rgb[1] = rgb[2] = l.photometric == PHOTOMETRIC_MINISWHITE ? 1 - v[0] : v[0];
                } else if (l.colours == 3) {
                    rgb[0] = v[0], rgb[1] = v[1], rgb[2] = v[2];
                } else {
                    // Each colour is what its ink and the black ink let through: cyan 0.2 with
                    // black 0.5 gives red 0.8 x 0.5 = 0.4, written as 102.
                    for (int c = 0; c < 3; ++c) rgb[c] = (1 - v[c]) * (1 - v[3]);
                }
                for (int c = 0; c < 3; ++c) {
                    // Colours stored multiplied by alpha are divided by it again: 0.25 at alpha
                    // 0.5 becomes 0.5, written as 128. Fully transparent pixels have no colour to
                    // recover and become black, and min holds back colours larger than their
                    // alpha.
                    double value = l.associated ? (a > 0 ? std::min(1.0, rgb[c] / a) : 0.0) : rgb[c];
                    // The index 2 - c turns the R, G, B order into the B, G, R order of the
                    // output.
                    q[2 - c] = static_cast<std::uint8_t>(value * 255 + 0.5);
                }
                q[3] = static_cast<std::uint8_t>(a * 255 + 0.5);
            }
        }
    });
}

// Has two ways to the pixels: ReadTiffSamples for layouts that TiffLayoutOf accepts, and libtiff's
// RGBA reader for the rest and for pictures not stored from the top left.
bool DecodeTiff(const std::uint8_t* data, std::size_t size, int maxSide, const Allocate& allocate, DecodeInfo& info,
                std::string* error) {
    MemoryFile file;
    file.data = data;
    file.size = size;
    TIFF* tif = OpenTiff(file, "rm");
    if (!tif) {
        SetError(error, "not a readable TIFF file");
        return false;
    }
    TiffLayout layout;
    const bool bySample = TiffLayoutOf(tif, layout);
    std::uint32_t w = 0, h = 0;
    std::uint16_t samples = 1, bits = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    char message[1024] = "";
    // The size is checked first, before memory is requested. TIFFRGBAImageOK is asked only when
    // the samples cannot be read directly, and it puts its reason into message.
    bool ok = SideOk(w, h, maxSide) && (bySample || TIFFRGBAImageOK(tif, message));
    if (ok) {
        info.width = static_cast<int>(w);
        info.height = static_cast<int>(h);
        info.bitsPerPixel = samples * bits;
        info.resolutionX = TiffResolution(tif, TIFFTAG_XRESOLUTION);
        info.resolutionY = TiffResolution(tif, TIFFTAG_YRESOLUTION);
        std::size_t stride = 0;
        std::uint8_t* pixels = allocate(info.width, info.height, stride);
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        // ReadTiffSamples writes rows in stored order, so it serves only the top-left orientation.
        // Others go to the RGBA reader, which is told to deliver a top-left picture.
        if (pixels && bySample && orientation == ORIENTATION_TOPLEFT) {
            ok = ReadTiffSamples(tif, layout, pixels, stride);
            TIFFClose(tif);
            if (!ok) SetError(error, "the TIFF picture could not be read");
            return ok;
        }
        // The RGBA reader fills one packed block: the caller's rows must be exactly 4 x width apart.
        ok = pixels && stride == static_cast<std::size_t>(w) * 4 &&
             TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<std::uint32_t*>(pixels), ORIENTATION_TOPLEFT, 0);
        if (ok) {
            // Each word holds red in its low byte: exchange red and blue in every pixel. The reader
            // gives colours multiplied by alpha: they are divided again, as the caller keeps them.
            for (std::uint64_t i = 0, n = static_cast<std::uint64_t>(w) * h; i < n; ++i) {
                std::uint8_t* p = pixels + 4 * i;
                std::swap(p[0], p[2]);
                // Alpha 255 needs no division and alpha 0 allows none. The added p[3] / 2 rounds
                // to nearest: colour 64 at alpha 128 gives (64 x 255 + 64) / 128 = 128.
                if (p[3] != 255 && p[3] != 0)
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
            }
        }
    }
    TIFFClose(tif);
    if (!ok) SetError(error, message[0] ? message : "the TIFF picture could not be read");
    return ok;
}

// Writes to a vector of its own, since the offsets inside a TIFF count from the start of the file
// and out may already hold other bytes.
bool EncodeTiff(const EncodeSource& s, std::int32_t resolution, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> file;
    MemoryFile mf;
    mf.out = &file;
    TIFF* tif = OpenTiff(mf, "w");
    if (!tif) return false;
    const int channels = s.keepAlpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(s.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(s.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (s.keepAlpha) {
        // Marks the fourth sample as straight alpha, matching pixels that are written without
        // multiplying. TiffLayoutOf relies on the same mark to recognise the alpha when reading.
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (resolution > 0) {
        const float dpi = static_cast<float>(resolution * 0.0254);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // The suggested strip height depends on the length of a row, so width, depth and channel count
    // have to be set before this call.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(s.width) * channels);
    bool ok = true;
    for (int y = 0; ok && y < s.height; ++y) {
        const std::uint8_t* p = s.pixels + static_cast<std::size_t>(y) * s.stride;
        std::uint8_t* q = row.data();
        for (int x = 0; x < s.width; ++x, p += 4, q += channels) {
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
            if (channels == 4) q[3] = p[3];
        }
        // Rows go out from top to bottom, as the compressed strips are written in sequence. The
        // first failure ends the loop.
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    // Closing writes the remaining strip data and the directory into file, so the copy to out has
    // to come after it.
    TIFFClose(tif);
    if (!ok) return false;
    out.insert(out.end(), file.begin(), file.end());
    return true;
}

// ---- HEIF

bool DecodeHeif(const std::uint8_t* data, std::size_t size, int maxSide, const Allocate& allocate, DecodeInfo& info,
                std::string* error) {
    heif_context* ctx = heif_context_alloc();
    // Set before the file is read, so that libheif applies the limit while parsing as well as
    // while decoding.
    heif_context_set_maximum_image_size_limit(ctx, maxSide);
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    bool ok = false;
    // The context refers to the caller's bytes instead of copying them, so data has to remain
    // until the context is freed at the end.
    heif_error e = heif_context_read_from_memory_without_copy(ctx, data, size, nullptr);
    if (e.code == heif_error_Ok) e = heif_context_get_primary_image_handle(ctx, &handle);
    if (e.code != heif_error_Ok) {
        SetError(error, e.message);
    } else {
        const int w = heif_image_handle_get_width(handle), h = heif_image_handle_get_height(handle);
        // Checks the size the file declares before the costly decoding. The decoded picture's own
        // size is checked again below, and that one is used for the allocation and the result.
        if (!SideOk(w, h, maxSide)) {
            SetError(error, "picture too large");
        } else {
            const bool alpha = heif_image_handle_has_alpha_channel(handle);
            // libheif returns a negative number when the depth is unknown, so at least 8 bits are
            // assumed. A 10-bit picture with alpha counts as 40, although the output has 8 bits
            // per channel.
            info.bitsPerPixel = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle)) * (alpha ? 4 : 3);
            e = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
            if (e.code != heif_error_Ok) {
                SetError(error, e.message);
            } else {
                int stride = 0;
                const std::uint8_t* p = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
                const int iw = heif_image_get_width(image, heif_channel_interleaved);
                const int ih = heif_image_get_height(image, heif_channel_interleaved);
                std::size_t outStride = 0;
                std::uint8_t* pixels = p && SideOk(iw, ih, maxSide) ? allocate(iw, ih, outStride) : nullptr;
                if (pixels) {
                    info.width = iw, info.height = ih;
                    for (int y = 0; y < ih; ++y) {
                        // libheif's stride may be wider than the row and differ from the caller's,
                        // so each side steps by its own.
                        const std::uint8_t* in = p + static_cast<std::size_t>(y) * stride;
                        std::uint8_t* out = pixels + static_cast<std::size_t>(y) * outStride;
                        for (int x = 0; x < iw; ++x, in += 4, out += 4) out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
                    }
                    ok = true;
                } else {
                    SetError(error, "no memory for the picture");
                }
            }
        }
    }
    // Single exit for success and failure: the pointers stay null for steps that were not reached,
    // and the context goes last because the handle came from it.
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return ok;
}

// libheif's output callback. It appends, so the file comes out right even if it is delivered in
// several pieces.
heif_error HeifWrite(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

bool EncodeHeif(const EncodeSource& s, int quality, std::vector<std::uint8_t>& out) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool ok = false;
    // The conditions run in order and stop at the first failure, for example when libheif has no
    // HEVC encoder. The plane can be added only once the image exists.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_image_create(s.width, s.height, heif_colorspace_RGB,
                          s.keepAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, s.width, s.height, 8).code == heif_error_Ok) {
        // A negative quality leaves the encoder's own default.
        if (quality >= 0) heif_encoder_set_lossy_quality(encoder, std::min(quality, 100));
        int stride = 0;
        std::uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const int n = s.keepAlpha ? 4 : 3;
        for (int y = 0; y < s.height; ++y) {
            const std::uint8_t* in = s.pixels + static_cast<std::size_t>(y) * s.stride;
            // The destination rows are stride bytes apart as chosen by libheif, which may be more
            // than width x n.
            std::uint8_t* q = p + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < s.width; ++x, in += 4, q += n) {
                q[0] = in[2], q[1] = in[1], q[2] = in[0];
                if (n == 4) q[3] = in[3];
            }
        }
        std::vector<std::uint8_t> file;
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = HeifWrite;
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write(ctx, &writer, &file).code == heif_error_Ok;
        // Appended only when both encoding and writing succeeded, so a failure leaves out as it
        // was.
        if (ok) out.insert(out.end(), file.begin(), file.end());
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

// ---- Camera RAW

bool DecodeRaw(const std::uint8_t* data, std::size_t size, int maxSide, const Allocate& allocate, DecodeInfo& info,
               std::string* error) {
    libraw_data_t* raw = libraw_init(0);
    if (!raw) {
        SetError(error, "no RAW decoder");
        return false;
    }
    bool ok = false;
    libraw_processed_image_t* image = nullptr;
    // The cast only satisfies LibRaw's signature. LibRaw goes on reading from this buffer while
    // unpacking, so data has to stay until libraw_close.
    int code = libraw_open_buffer(raw, const_cast<std::uint8_t*>(data), size);
    // The size is known once the file is opened, so oversized pictures are refused before the
    // costly unpacking and processing.
    if (code == LIBRAW_SUCCESS && !SideOk(raw->sizes.width, raw->sizes.height, maxSide)) {
        SetError(error, "picture too large");
    } else if (code == LIBRAW_SUCCESS && (code = libraw_unpack(raw)) == LIBRAW_SUCCESS &&
               (code = libraw_dcraw_process(raw)) == LIBRAW_SUCCESS &&
               (image = libraw_dcraw_make_mem_image(raw, &code)) != nullptr) {
        std::size_t stride = 0;
        std::uint8_t* pixels = nullptr;
        // Accepts 8-bit bitmaps with 3 or 1 colours, the forms the copy loop below can handle. The
        // size is checked again because processing may rotate or resize the picture.
        if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 && (image->colors == 3 || image->colors == 1) &&
            SideOk(image->width, image->height, maxSide))
            pixels = allocate(image->width, image->height, stride);
        if (pixels) {
            info.width = image->width, info.height = image->height;
            info.bitsPerPixel = image->colors * image->bits;
            const int n = image->colors;
            for (int y = 0; y < image->height; ++y) {
                // LibRaw's picture has no padding between rows, so a row is exactly width x n
                // bytes.
                const std::uint8_t* in = image->data + static_cast<std::size_t>(y) * image->width * n;
                std::uint8_t* out = pixels + static_cast<std::size_t>(y) * stride;
                // With three colours this writes in[2], in[1], in[0], turning RGB into BGR. With
                // one colour, n - 1 is 0, so the grey value goes into all three. Alpha is set to
                // opaque.
                for (int x = 0; x < image->width; ++x, in += n, out += 4)
                    out[0] = in[n - 1], out[1] = in[n == 3 ? 1 : 0], out[2] = in[0], out[3] = 255;
            }
            ok = true;
        } else {
            SetError(error, "unsupported RAW picture");
        }
    } else {
        SetError(error, libraw_strerror(code));
    }
    // The processed picture is a separate allocation that libraw_close does not release.
    if (image) libraw_dcraw_clear_mem(image);
    libraw_close(raw);
    return ok;
}

}  // namespace

// Judges by the first bytes alone. Kind::None does not mean the data is unreadable, since Decode
// still offers such data to the RAW decoder.
Kind Sniff(const std::uint8_t* data, std::size_t size) {
    if (!data) return Kind::None;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Kind::JPEG;
    // The two byte orders, each as classic TIFF (*) and BigTIFF (+). The signatures contain zero
    // bytes, so they are compared by memcmp with an explicit length.
    if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0 ||
                      std::memcmp(data, "II+\0", 4) == 0 || std::memcmp(data, "MM\0+", 4) == 0))
        return Kind::TIFF;
    // An ISO media file starts with a box whose 4-byte length precedes the type "ftyp"; the major
    // brand follows at byte 8. Only that brand is compared, not the list of compatible brands
    // after it.
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) {
        static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"};
        for (const char* b : kBrands)
            if (std::memcmp(data + 8, b, 4) == 0) return Kind::HEIF;
    }
    return Kind::None;
}

bool Decode(const std::uint8_t* data, std::size_t size, int maxSide, const Allocate& allocate, DecodeInfo& info,
            std::string* error) {
    // Clears results of an earlier call, since the decoders fill in only the fields they find in
    // the file.
    info = DecodeInfo();
    switch (Sniff(data, size)) {
        case Kind::PNG:
            return DecodePng(data, size, maxSide, allocate, info, error);
        case Kind::JPEG: {
            // The text passes through a plain array because DecodeJpegFrame must not own a
            // std::string while a long jump can leave it.
            char message[JMSG_LENGTH_MAX] = "";
            const bool ok = DecodeJpegFrame(data, size, maxSide, &allocate, &info, message);
            if (!ok) SetError(error, message);
            return ok;
        }
        case Kind::TIFF:
            // Many camera RAW files are TIFF files: when libtiff cannot read the picture, the RAW
            // decoder may.
            if (DecodeTiff(data, size, maxSide, allocate, info, error)) return true;
            // The failed attempt may already have filled in a size or resolution. It may also have
            // called allocate, so the callback can run a second time for one Decode and has to
            // cope with that.
            info = DecodeInfo();
            return DecodeRaw(data, size, maxSide, allocate, info, error);
        case Kind::HEIF:
            return DecodeHeif(data, size, maxSide, allocate, info, error);
        default:
            // Data of an unknown kind goes to the RAW decoder, so missing data is turned away here
            // first with a clearer message.
            if (!data || size == 0) {
                SetError(error, "no data");
                return false;
            }
            return DecodeRaw(data, size, maxSide, allocate, info, error);
    }
}

bool Encode(Kind kind, const EncodeSource& source, int quality, std::int32_t resolution,
            std::vector<std::uint8_t>& out) {
    // The encoders index pixels from width, height and stride without checking them again, so they
    // depend on this test: at least one pixel, and rows of at least 4 bytes per pixel.
    if (!source.pixels || source.width < 1 || source.height < 1 || source.stride < static_cast<std::size_t>(source.width) * 4)
        return false;
    switch (kind) {
        case Kind::PNG:
            return EncodePng(source, resolution, out);
        case Kind::JPEG: {
            unsigned char* buffer = nullptr;
            unsigned long size = 0;
            const bool ok = EncodeJpegFrame(&source, quality, resolution, &buffer, &size);
            if (ok) out.insert(out.end(), buffer, buffer + size);
            // libjpeg's memory destination allocates with malloc, so the buffer is released with
            // free and not delete.
            std::free(buffer);
            return ok;
        }
        case Kind::TIFF:
            return EncodeTiff(source, resolution, out);
        // The resolution is not passed on for HEIF. In the same way, PNG and TIFF take no quality,
        // as both are written without loss.
        case Kind::HEIF:
            return EncodeHeif(source, quality, out);
        default:
            return false;
    }
}

}  // namespace platform::imageio
