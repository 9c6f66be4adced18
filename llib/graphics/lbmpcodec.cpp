// BMP and DIB reader and writer.
#include <llib/graphics/lbmpcodec.h>

#include "limagebytes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

using Reader = LImageBytes;

// Header fields in one form for each header length accepted. The masks stay zero unless the header
// carries them, and LoadDib consults them only for compression 3.
struct DibHeader {
    std::uint32_t size = 0;
    std::int32_t width = 0, height = 0;
    std::uint32_t planes = 0, bits = 0, compression = 0, imageSize = 0;
    std::int32_t resX = 0, resY = 0;
    std::uint32_t coloursUsed = 0, coloursImportant = 0;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha
};

// Fills h and leaves the reader at the palette. The length field picks the layout: 12 bytes with
// 16-bit sizes, or 40 bytes and up with 32-bit sizes.
bool ReadDibHeader(Reader& in, DibHeader& h) {
    if (!in.U32(h.size)) return false;
    if (h.size == 12) {
        std::uint32_t w = 0, ht = 0;
        if (!in.U16(w) || !in.U16(ht) || !in.U16(h.planes) || !in.U16(h.bits)) return false;
        // The cast through int16_t restores the sign, so 0xFFFF becomes -1 rather than 65535.
        h.width = static_cast<std::int16_t>(w);
        h.height = static_cast<std::int16_t>(ht);
        // This short layout has no colour count, so a paletted picture gets the full palette for
        // its depth, such as 16 entries at 4 bits.
        h.coloursUsed = h.bits <= 8 ? 1u << h.bits : 0;
        return true;
    }
    std::uint32_t w = 0, ht = 0, rx = 0, ry = 0;
    if (!in.U32(w) || !in.U32(ht) || !in.U16(h.planes) || !in.U16(h.bits) || !in.U32(h.compression) ||
        !in.U32(h.imageSize) || !in.U32(rx) || !in.U32(ry) || !in.U32(h.coloursUsed) || !in.U32(h.coloursImportant))
        return false;
    h.width = static_cast<std::int32_t>(w);
    h.height = static_cast<std::int32_t>(ht);
    h.resX = static_cast<std::int32_t>(rx);
    h.resY = static_cast<std::int32_t>(ry);
    // A stored count of zero means a full palette. Deeper pictures keep zero, so no palette is
    // read for them.
    if (h.coloursUsed == 0 && h.bits <= 8) h.coloursUsed = 1u << h.bits;
    // Here the four masks lie inside the header. The skip then passes whatever follows them: 68
    // bytes for a 124-byte header.
    if (h.size >= 56) {
        for (auto& m : h.masks)
            if (!in.U32(m)) return false;
        in.Skip(h.size - 56);
    } else if (h.size == 40 && h.compression == 3) {
        // A 40-byte header is followed by three masks outside its stated length. The alpha mask
        // stays zero, which later means opaque.
        for (int i = 0; i < 3; ++i)
            if (!in.U32(h.masks[i])) return false;
    } else if (h.size > 40) {
        in.Skip(h.size - 40);
    } else if (h.size < 40) {
        return false;  // no layout of this length
    }
    return true;
}

// Extracts one channel from a pixel word. The mask must not be zero, since Read would then divide
// by zero; LoadDib tests each mask before calling.
struct MaskCode {
    std::uint32_t mask = 0;
    // The word's bits under the mask, lowest first, scaled to 0-255.
    std::uint8_t Read(std::uint32_t word) const {
        std::uint64_t v = 0;
        int n = 0;
        // Packs the masked bits together, so a mask with gaps works too. Mask 0x05 with word 0x04
        // gives v = 2 and n = 2, hence top = 3 and a result of (2 * 255 + 1) / 3 = 170.
        for (int bit = 0; bit < 32; ++bit) {
            if (!(mask >> bit & 1)) continue;
            v |= static_cast<std::uint64_t>(word >> bit & 1) << n;
            ++n;
        }
        // The largest value n bits can hold. Adding half of it before dividing rounds to nearest:
        // a 5-bit 16 gives (4080 + 15) / 31 = 132. 64-bit arithmetic leaves room for a full 32-bit
        // mask.
        const std::uint64_t top = (std::uint64_t{1} << n) - 1;
        return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
};

// Bytes in one stored row: bits rounded up to whole bytes, then to a multiple of four. At 24 bits,
// width 5 takes 15 bytes and is stored as 16. The width must not be negative.
std::uint64_t RowBytes(std::uint32_t bits, std::int64_t width) {
    return ((static_cast<std::uint64_t>(bits) * width + 7) / 8 + 3) & ~std::uint64_t{3};
}

// Empties the image on failure, so a caller doesn't see a partly decoded picture. It is needed
// once LoadDib has tried to create the image; before that the image is still the empty one the
// entry points set up.
int Refuse(LImageBuffer& image) {
    image.Create(0, 0);
    return LBMP_REFUSED;
}

// Writes c, laid out as 0xAARRGGBB, as bytes in blue, green, red order. Alpha is dropped for a
// 3-byte format, which is how the fourth palette byte disappears. The caller keeps x and y in
// range.
void Store(LImageBuffer& image, int x, int y, std::uint32_t c) {
    const int bpp = LImageBuffer::BytesPerPixel(image.GetPixelFormat());
    std::uint8_t* q = image.Row(y) + static_cast<std::size_t>(x) * bpp;
    q[0] = static_cast<std::uint8_t>(c);
    q[1] = static_cast<std::uint8_t>(c >> 8);
    q[2] = static_cast<std::uint8_t>(c >> 16);
    if (bpp == 4) q[3] = static_cast<std::uint8_t>(c >> 24);
}

// Decodes run-length data, which is stored bottom row first. It succeeds only if every pixel of
// the image was written, so short rows and missing rows are refused. On failure the image may be
// partly filled, and LoadDib clears it.
int DecodeRle(Reader& in, const DibHeader& h, const std::uint32_t* palette, LImageBuffer& image) {
    const bool four = h.compression == 2;
    const int w = image.GetWidthPixels(), ht = image.GetHeightPixels();
    int x = 0, row = 0;
    // Some writers encode each row out to its 4-byte (RLE8) or 8-pixel (RLE4) boundary; those
    // padding pixels are dropped, anything further past the row end is refused.
    const int padded = four ? (w + 7) & ~7 : (w + 3) & ~3;
    // Places one palette index and advances x. Padding pixels also need a valid index, though they
    // aren't stored.
    auto put = [&](std::uint32_t index) {
        if (index >= h.coloursUsed || x >= padded || row >= ht) return false;
        if (x < w) Store(image, x, ht - 1 - row, palette[index]);
        ++x;
        return true;
    };
    // row may reach ht, because the last row can have its own end of line before the end-of-bitmap
    // record. No pixel can be stored at that point, as put refuses it.
    while (row <= ht) {
        std::uint8_t count = 0, value = 0;
        if (!in.Byte(count) || !in.Byte(value)) return LBMP_REFUSED;
        if (count > 0) {
            // A run of one byte value; in RLE4 the two nibbles alternate, high one first. Count 5
            // with value 0x12 gives 1, 2, 1, 2, 1.
            for (int i = 0; i < count; ++i)
                if (!put(four ? (i & 1 ? value & 15 : value >> 4) : value)) return LBMP_REFUSED;
        } else if (value == 0) {
            if (x != w && x != padded) return LBMP_REFUSED;
            x = 0;
            ++row;
        } else if (value == 1) {
            return (row == ht - 1 && (x == w || x == padded)) || (row == ht && x == 0) ? LBMP_OK : LBMP_REFUSED;
        } else if (value == 2) {
            return LBMP_REFUSED;  // deltas would leave pixels undefined
        } else {
            // Literal pixels, three or more. They are padded to an even byte count, so 5 RLE4
            // pixels take 3 bytes and one more is skipped to keep the next record aligned.
            const int taken = four ? (value + 1) / 2 : value;
            std::uint8_t b = 0;
            for (int i = 0; i < value; ++i) {
                if (!four || (i & 1) == 0)
                    if (!in.Byte(b)) return LBMP_REFUSED;
                if (!put(four ? (i & 1 ? b & 15 : b >> 4) : b)) return LBMP_REFUSED;
            }
            if (taken & 1) in.Skip(1);
        }
    }
    return LBMP_REFUSED;
}

// Shared by both entry points, which must have emptied the image first. It checks the header,
// reads the palette, finds the pixels, checks their size and only then creates and fills the
// image. info is written only on success.
int LoadDib(Reader& in, std::size_t pixelOffset, bool haveOffset, LImageBuffer& image, LBMPInfo* info) {
    DibHeader h;
    if (!ReadDibHeader(in, h)) return LBMP_REFUSED;
    const std::uint32_t c = h.compression, bits = h.bits;
    // The limit of 256 also bounds the writes to the palette array below, whatever the bit depth.
    if (c > 3 || h.coloursUsed > 256) return LBMP_REFUSED;
    if ((c == 1 && bits != 8) || (c == 2 && bits != 4) || (c == 3 && bits != 16 && bits != 32)) return LBMP_REFUSED;
    if (c == 0 && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return LBMP_REFUSED;

    MaskCode masks[4];
    bool useMasks = false;
    if (c == 3) {
        for (int i = 0; i < 4; ++i) {
            // Masks may not share bits, alpha included. Zero masks pass, and their channels keep a
            // default value.
            for (int j = i + 1; j < 4; ++j)
                if (h.masks[i] & h.masks[j]) return LBMP_REFUSED;
            if (bits == 16 && h.masks[i] > 0xffff) return LBMP_REFUSED;
            masks[i].mask = h.masks[i];
        }
        useMasks = true;
    } else if (bits == 16) {
        // Uncompressed 16-bit pixels use five bits per channel, with the top bit ignored.
        masks[0].mask = 0x7c00;
        masks[1].mask = 0x03e0;
        masks[2].mask = 0x001f;
        useMasks = true;
    }
    // Widened before negating, because -2147483648 has no positive 32-bit counterpart. Its
    // negation is then caught by the limit check below.
    std::int64_t height = h.height;
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (topDown && (c == 1 || c == 2)) return LBMP_REFUSED;
    if (h.width <= 0 || height <= 0 || height > std::numeric_limits<int>::max()) return LBMP_REFUSED;

    std::uint32_t palette[256] = {};
    const int entryBytes = h.size == 12 ? 3 : 4;
    for (std::uint32_t i = 0; i < h.coloursUsed; ++i) {
        std::uint8_t b = 0, g = 0, r = 0, x = 0;
        // A short palette just ends the loop with the remaining entries zero.
        if (!in.Byte(b) || !in.Byte(g) || !in.Byte(r) || (entryBytes == 4 && !in.Byte(x))) break;
        palette[i] = b | g << 8 | r << 16 | static_cast<std::uint32_t>(x) << 24;
    }
    if (haveOffset) {
        // An offset that points back into the header or palette is refused. Without an offset, the
        // pixels start right where the palette ended.
        if (in.Pos() > pixelOffset) return LBMP_REFUSED;
        in.Seek(pixelOffset);
    }

    const std::uint64_t rowBytes = RowBytes(bits, h.width);
    const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(height);
    // The least the pixel data can take: every row but the last one's padding, or for run-length
    // data one two-byte record per 255 pixels and one end of line per row.
    const std::uint64_t least = c == 1 || c == 2 ? std::max(pixels / 255, static_cast<std::uint64_t>(height)) * 2
                                                 : rowBytes * (height - 1) + (bits * static_cast<std::uint64_t>(h.width) + 7) / 8;
    // Done before Create, so a header claiming a huge picture is refused without allocating for
    // it. For 24 bits at 5 by 3, the minimum is 16 * 2 + 15 = 47 bytes.
    if (least > in.Left()) return LBMP_REFUSED;
    const int w = h.width, ht = static_cast<int>(height);
    // A 16-bit picture with an alpha mask (ARGB4444, ARGB1555) keeps its alpha as a 32-bit one does.
    const bool alpha = bits == 32 || (bits == 16 && masks[3].mask != 0);
    if (!image.Create(w, ht, alpha ? PF_B8G8R8A8 : PF_B8G8R8)) return Refuse(image);

    if (c == 1 || c == 2) {
        if (DecodeRle(in, h, palette, image) != LBMP_OK) return Refuse(image);
    } else {
        std::vector<std::uint8_t> row(rowBytes);
        for (int r = 0; r < ht; ++r) {
            // Stored rows run bottom to top unless the height was negative.
            const int y = topDown ? r : ht - 1 - r;
            // The size check above leaves at most the last row's padding missing.
            const std::size_t n = std::min<std::size_t>(rowBytes, in.Left());
            std::memcpy(row.data(), in.Here(), n);
            std::memset(row.data() + n, 0, rowBytes - n);
            in.Skip(n);
            // The stored byte order already matches the image format here, so the row is copied
            // without its padding.
            if ((bits == 24 || bits == 32) && !useMasks) {
                std::memcpy(image.Row(y), row.data(), static_cast<std::size_t>(w) * (bits / 8));
                continue;
            }
            for (int x = 0; x < w; ++x) {
                if (bits <= 8) {
                    const std::uint32_t perByte = 8 / bits;
                    const std::uint8_t byte = row[x / perByte];
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 reads byte 1
                    // with shift 8 - 4 - 4 = 0, the low nibble.
                    const std::uint32_t index = byte >> (8 - bits - bits * (x % perByte)) & ((1u << bits) - 1);
                    if (index >= h.coloursUsed) return Refuse(image);
                    Store(image, x, y, palette[index]);
                    continue;
                }
                std::uint32_t word = 0;
                const std::uint8_t* q = row.data() + static_cast<std::size_t>(x) * (bits / 8);
                word = bits == 16 ? (q[0] | q[1] << 8) : (q[0] | q[1] << 8 | q[2] << 16 | static_cast<std::uint32_t>(q[3]) << 24);
                // Starts as opaque black, so a missing colour mask gives 0 and a missing alpha
                // mask gives 255.
                std::uint32_t colour = 0xff000000u;
                if (masks[0].mask) colour = (colour & ~0x00ff0000u) | masks[0].Read(word) << 16;
                if (masks[1].mask) colour = (colour & ~0x0000ff00u) | masks[1].Read(word) << 8;
                if (masks[2].mask) colour = (colour & ~0x000000ffu) | masks[2].Read(word);
                if (masks[3].mask) colour = (colour & 0x00ffffffu) | static_cast<std::uint32_t>(masks[3].Read(word)) << 24;
                Store(image, x, y, colour);
            }
        }
    }

    // If alpha is zero throughout, it is taken as unused and the picture becomes opaque; otherwise
    // it would be wholly transparent. One nonzero value keeps all alpha as read.
    if (alpha) {
        bool anyAlpha = false;
        for (int y = 0; y < ht && !anyAlpha; ++y)
            for (int x = 0; x < w && !anyAlpha; ++x) anyAlpha = image.Row(y)[x * 4 + 3] != 0;
        if (!anyAlpha)
            for (int y = 0; y < ht; ++y)
                for (int x = 0; x < w; ++x) image.Row(y)[x * 4 + 3] = 255;
    }
    if (info) {
        info->bitsPerPixel = static_cast<int>(bits);
        info->resolutionX = h.resX;
        info->resolutionY = h.resY;
        info->aspectX = info->aspectY = 1;
        if (h.resX > 0 && h.resY > 0) {
            const int g = std::gcd(h.resX, h.resY);
            // Pixel shape is the inverse of density: 3000 across by 6000 down gives an aspect of 2
            // to 1.
            info->aspectX = h.resY / g;
            info->aspectY = h.resX / g;
        }
    }
    return LBMP_OK;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
// Overwrites four bytes already in out, low byte first, for sizes known only at the end.
void Patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int LDIBLoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, LBMPInfo* info) {
    image.Create(0, 0);
    Reader in(data, size);
    return LoadDib(in, 0, false, image, info);
}

int LBMPLoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, LBMPInfo* info) {
    image.Create(0, 0);
    Reader in(data, size);
    std::uint32_t sig = 0, fileSize = 0, offset = 0;
    // The signature is the letters BM read as a little-endian word. The stored file size is read
    // only to move past it.
    if (!in.U16(sig) || !in.U32(fileSize) || !in.Skip(4) || !in.U32(offset) || sig != 0x4D42) return LBMP_REFUSED;
    return LoadDib(in, offset, true, image, info);
}

// Writes an uncompressed bottom-up file. depthChoice 0 is 24-bit reduced to 5-6-5 precision, 1 is
// plain 24-bit, and 2 is 32-bit with alpha. After a refusal, out is empty.
int LBMPSave(const LImageBuffer& image, const LBMPSaveOptions& options, std::vector<std::uint8_t>& out,
             const LBMPInfo& info) {
    out.clear();
    if (!image.IsValid() || LImageBuffer::BytesPerPixel(image.GetPixelFormat()) == 0) return LBMP_REFUSED;
    if (options.depthChoice < 0 || options.depthChoice > 2) return LBMP_REFUSED;
    const bool bits32 = options.depthChoice == 2;
    const bool reduce565 = options.depthChoice == 0;
    const std::uint32_t bits = bits32 ? 32 : 24;

    // Horizontal resolution from the vertical one and the pixel aspect.
    std::int32_t resX = info.resolutionX;
    const double ratio = info.aspectY == 0 ? std::numeric_limits<double>::max()
                                           : static_cast<double>(info.aspectX) / info.aspectY;
    // Undoes the aspect computed on loading: 6000 down at 2 to 1 gives 3000 across. A zero aspectY
    // makes the ratio huge and the result 0; a ratio that isn't positive keeps the given
    // resolutionX.
    if (ratio > 0) resX = static_cast<std::int32_t>(std::lround(info.resolutionY / ratio));

    const std::uint32_t headerSize = bits32 ? 124 : 40;
    const std::uint32_t dataOffset = 14 + headerSize;
    out.insert(out.end(), {'B', 'M'});
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, dataOffset);
    Put32(out, headerSize);
    Put32(out, static_cast<std::uint32_t>(image.GetWidthPixels()));
    Put32(out, static_cast<std::uint32_t>(image.GetHeightPixels()));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, bits32 ? 3 : 0);
    const std::size_t imageSizeAt = out.size();
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(resX));
    Put32(out, static_cast<std::uint32_t>(info.resolutionY));
    Put32(out, 0);
    Put32(out, 0);
    if (bits32) {
        // Red, green, blue and alpha masks, matching the byte order written below. With the colour
        // space tag and 64 zero bytes they extend the 40 bytes to the declared 124.
        Put32(out, 0x00ff0000);
        Put32(out, 0x0000ff00);
        Put32(out, 0x000000ff);
        Put32(out, 0xff000000);
        out.insert(out.end(), {'B', 'G', 'R', 's'});
        for (int i = 0; i < 16; ++i) Put32(out, 0);
    }
    const std::size_t dataStart = out.size();
    const std::size_t rowBytes = RowBytes(bits, image.GetWidthPixels());
    // Reused for every row. The pixel loop never touches the padding at its end, so that stays
    // zero.
    std::vector<std::uint8_t> row(rowBytes, 0);
    for (int y = image.GetHeightPixels() - 1; y >= 0; --y) {
        for (int x = 0; x < image.GetWidthPixels(); ++x) {
            std::uint32_t c = LImageBufferPixelBGRA(image, x, y);
            unsigned b = c & 255, g = c >> 8 & 255, r = c >> 16 & 255;
            const unsigned a = c >> 24;
            // A 24-bit file can't hold alpha, so translucent pixels are blended over the
            // background colour. This comes before the 5-6-5 step so that the blended result is
            // what gets reduced.
            if (!bits32 && a < 255) {
                b = (b * a + options.backgroundBlue * (255 - a)) >> 8;
                g = (g * a + options.backgroundGreen * (255 - a)) >> 8;
                r = (r * a + options.backgroundRed * (255 - a)) >> 8;
            }
            if (reduce565) {  // to 5-6-5 precision and back, rounded to the nearest 8-bit value
                // For example, blue 200 becomes 25, then (6375 + 15) / 31 = 206.
                b = ((b >> 3) * 255 + 15) / 31;
                g = ((g >> 2) * 255 + 31) / 63;
                r = ((r >> 3) * 255 + 15) / 31;
            }
            std::uint8_t* q = row.data() + static_cast<std::size_t>(x) * (bits / 8);
            q[0] = static_cast<std::uint8_t>(b);
            q[1] = static_cast<std::uint8_t>(g);
            q[2] = static_cast<std::uint8_t>(r);
            // A 32-bit picture keeps its alpha; others become opaque.
            if (bits32) q[3] = image.GetPixelFormat() == PF_B8G8R8A8 ? static_cast<std::uint8_t>(a) : 255;
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    // Both sizes were written as zero placeholders. The file size sits at byte 2, just after the
    // signature.
    Patch32(out, imageSizeAt, static_cast<std::uint32_t>(out.size() - dataStart));
    Patch32(out, 2, static_cast<std::uint32_t>(out.size()));
    return LBMP_OK;
}
