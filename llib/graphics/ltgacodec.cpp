// TGA reader and writer.
#include <llib/graphics/ltgacodec.h>

#include "limagebytes.h"

#include <algorithm>

namespace {

constexpr int kMaxPalette = 256;

using Reader = LImageBytes;

// The calls run left to right and stop at the first short read, so their order is the byte order
// of the header, 18 bytes in all.
bool ReadHeader(Reader& in, LCODEC_TGA_Header& h) {
    return in.Byte(h.idLength) && in.Byte(h.colourMapType) && in.Byte(h.imageType) && in.U16(h.colourMapFirst) &&
           in.U16(h.colourMapLength) && in.Byte(h.colourMapEntryBits) && in.U16(h.xOrigin) && in.U16(h.yOrigin) &&
           in.U16(h.width) && in.U16(h.height) && in.Byte(h.pixelDepth) && in.Byte(h.descriptor);
}

// Pixel kinds: 1 index, 2 grey, 3 grey and alpha, 4 15/16-bit, 5 24-bit, 6 32-bit.
int PixelBytes(int kind) {
    static constexpr int kBytes[] = {0, 1, 1, 2, 2, 3, 4};
    return kBytes[kind];
}

// The operands are unsigned so that an alpha of 128 or more can be shifted into the top byte
// without overflowing a signed int.
inline std::uint32_t Bgra(unsigned b, unsigned g, unsigned r, unsigned a) { return b | g << 8 | r << 16 | a << 24; }

// One pixel as a 32-bit colour (blue in the low byte, alpha in the top one); false for a short
// read or an index beyond the palette.
bool ReadPixel(Reader& in, int kind, const std::uint32_t* palette, int count, std::uint32_t& colour) {
    std::uint8_t b = 0, g = 0, r = 0, a = 255;
    switch (kind) {
        case 1:
            // count is the number of palette entries kept, so an index past a short palette fails
            // instead of giving a zero colour.
            if (!in.Byte(b) || b >= count) return false;
            colour = palette[b];
            return true;
        case 2:
            if (!in.Byte(b)) return false;
            colour = Bgra(b, b, b, 255);
            return true;
        case 3:
            if (!in.Byte(b) || !in.Byte(a)) return false;
            colour = Bgra(b, b, b, a);
            return true;
        case 4: {
            std::uint16_t w = 0;
            if (!in.U16(w)) return false;
            // Repeats the top three bits at the bottom so that 0 to 31 spans 0 to 255: 31 gives
            // 248 | 7 = 255, and 16 gives 128 | 4 = 132. The sixteenth bit is ignored.
            auto five = [](unsigned v) { return (v << 3) | (v >> 2); };
            colour = Bgra(five(w & 31), five((w >> 5) & 31), five((w >> 10) & 31), 255);
            return true;
        }
        case 5:
            if (!in.Byte(b) || !in.Byte(g) || !in.Byte(r)) return false;
            colour = Bgra(b, g, r, 255);
            return true;
        case 6:
            if (!in.Byte(b) || !in.Byte(g) || !in.Byte(r) || !in.Byte(a)) return false;
            colour = Bgra(b, g, r, a);
            return true;
    }
    return false;
}

// For failures once the image may have its size: setting it back to 0 by 0 keeps a half-decoded
// picture from the caller. Earlier refusals return directly, since LTGALoad begins with the same
// reset.
int Refuse(LImageBuffer& image) {
    image.Create(0, 0);
    return LTGA_REFUSED;
}

}  // namespace

// Picks a pixel kind from the header, skips the id, reads or skips the colour map, checks the
// remaining size and then decodes the rows. The order matters, as each step leaves the reader
// where the next one starts.
int LTGALoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, int* bitsPerPixel) {
    image.Create(0, 0);
    Reader in(data, size);
    LCODEC_TGA_Header h;
    if (!ReadHeader(in, h) || h.imageType > 15 || h.width == 0 || h.height == 0) return LTGA_REFUSED;
    // Bit 3 marks run-length data and the low three bits give the base type: 10 is type 2 packed,
    // 9 is type 1 packed.
    const int type = h.imageType & 7;
    const bool rle = (h.imageType & 8) != 0;
    const int alphaBits = h.descriptor & 15;
    bool alpha = false;
    int kind = 0;
    const bool bilevel = type == 3 && h.pixelDepth == 1 && !rle;
    if (bilevel) {
        kind = 2;  // one bit a pixel, eight to a byte, each row whole bytes (as Pillow writes it)
    } else if (type == 3 && h.pixelDepth == 8) {
        kind = 2;
    } else if (type == 3 && h.pixelDepth == 16) {
        kind = 3;
        alpha = true;
    } else if (type == 2 && (h.pixelDepth == 15 || h.pixelDepth == 16)) {
        kind = 4;
    } else if (type == 2 && h.pixelDepth == 24) {
        kind = 5;
    } else if (type == 2 && h.pixelDepth == 32 && (alphaBits == 0 || alphaBits == 8)) {
        // The fourth byte is read either way, but with no alpha bits in the descriptor it is
        // dropped and the image has three bytes a pixel.
        kind = 6;
        alpha = alphaBits == 8;
    } else if (type == 1 && h.colourMapType == 1 && h.colourMapLength != 0 && h.pixelDepth == 8) {
        kind = 1;
        // For mapped images alpha depends on the palette entry size, not on the descriptor.
        alpha = h.colourMapEntryBits == 32;
    } else {
        return LTGA_REFUSED;
    }
    if (!in.Skip(h.idLength)) return LTGA_REFUSED;
    if (h.colourMapType > 1 || (h.colourMapType == 0 && h.colourMapLength != 0)) return LTGA_REFUSED;

    std::uint32_t palette[kMaxPalette] = {};
    int paletteCount = 0;
    if (h.colourMapLength != 0) {
        const int entryBytes = (h.colourMapEntryBits + 7) / 8;
        if (kind == 1) {
            int entryKind = 0;
            if (h.colourMapEntryBits == 15 || h.colourMapEntryBits == 16) entryKind = 4;
            if (h.colourMapEntryBits == 24) entryKind = 5;
            if (h.colourMapEntryBits == 32) entryKind = 6;
            // The first entry must lie within the map, and the entries kept fit the 256 an index reaches.
            if (entryKind == 0 || h.colourMapFirst > h.colourMapLength) return LTGA_REFUSED;
            if (!in.Skip(static_cast<std::size_t>(h.colourMapFirst) * entryBytes)) return LTGA_REFUSED;
            const int entries = h.colourMapLength - h.colourMapFirst;
            for (int i = 0; i < entries; ++i) {
                std::uint32_t c = 0;
                // Entry kinds 4 to 6 don't look at the palette, so null and zero will do. Entries
                // past the 256th are still read, as the pixel data starts after them.
                if (!ReadPixel(in, entryKind, nullptr, 0, c)) return LTGA_REFUSED;
                if (i < kMaxPalette) palette[paletteCount++] = c;
            }
        } else if (!in.Skip(static_cast<std::size_t>(entryBytes) * h.colourMapLength)) {
            return LTGA_REFUSED;
        }
    }

    const int w = h.width, hgt = h.height;
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * hgt;
    const int pixelBytes = PixelBytes(kind);
    const std::uint64_t bilevelRow = (static_cast<std::uint64_t>(w) + 7) / 8;
    // The least the pixel data can take: every pixel stored, or for run-length data one packet of
    // a header and a pixel per 128 pixels.
    const std::uint64_t least = bilevel ? bilevelRow * hgt : rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (least > in.Left()) return LTGA_REFUSED;
    if (!image.Create(w, hgt, alpha ? PF_B8G8R8A8 : PF_B8G8R8)) return Refuse(image);

    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    if (bilevel) {
        for (int row = 0; row < hgt; ++row) {
            std::uint8_t* line = image.Row(topDown ? row : hgt - 1 - row);
            // The bits are read straight from the input without a check for each byte, because the
            // size test above has shown that bilevelRow * hgt bytes are there.
            const std::uint8_t* bits = in.Here();
            for (int col = 0; col < w; ++col) {
                const std::uint8_t v = (bits[col / 8] >> (7 - col % 8) & 1) ? 255 : 0;
                std::uint8_t* q = line + static_cast<std::size_t>(rightToLeft ? w - 1 - col : col) * 3;
                q[0] = q[1] = q[2] = v;
            }
            in.Skip(static_cast<std::size_t>(bilevelRow));
        }
        if (bitsPerPixel) *bitsPerPixel = 1;
        return LTGA_OK;
    }
    const int step = alpha ? 4 : 3;
    // Packet state lives outside the row loop, so a packet may run on into the next row. colour
    // keeps the pixel of a run until its count is used up.
    int packetLeft = 0;
    bool packetRun = false;
    std::uint32_t colour = 0;
    for (int row = 0; row < hgt; ++row) {
        std::uint8_t* line = image.Row(topDown ? row : hgt - 1 - row);
        for (int col = 0; col < w; ++col) {
            if (rle) {
                if (packetLeft == 0) {
                    std::uint8_t head = 0;
                    if (!in.Byte(head)) return Refuse(image);
                    packetRun = (head & 0x80) != 0;
                    // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, and
                    // 0x7f is 128 separate pixels.
                    packetLeft = (head & 0x7f) + 1;
                    if (packetRun && !ReadPixel(in, kind, palette, paletteCount, colour)) return Refuse(image);
                }
                if (!packetRun && !ReadPixel(in, kind, palette, paletteCount, colour)) return Refuse(image);
                --packetLeft;
            } else if (!ReadPixel(in, kind, palette, paletteCount, colour)) {
                return Refuse(image);
            }
            std::uint8_t* q = line + static_cast<std::size_t>(rightToLeft ? w - 1 - col : col) * step;
            q[0] = static_cast<std::uint8_t>(colour);
            q[1] = static_cast<std::uint8_t>(colour >> 8);
            q[2] = static_cast<std::uint8_t>(colour >> 16);
            if (alpha) q[3] = static_cast<std::uint8_t>(colour >> 24);
        }
    }
    if (bitsPerPixel) *bitsPerPixel = h.pixelDepth;
    return LTGA_OK;
}

namespace {

std::uint32_t PixelAt(const LImageBuffer& img, int x, int y) { return LImageBufferPixelBGRA(img, x, y); }

// For type 1 the palette must be sorted and hold every colour of the image, because PutPixel
// searches it; for the other types LTGASave empties it.
struct Encoding {
    int type;  // 1, 2 or 3
    bool alpha;
    std::vector<std::uint32_t> palette;
};

// A mapped pixel is written as its position in the sorted palette. Grey takes the red byte alone,
// which is enough because LTGASave picks type 3 only when the three channels are equal throughout.
void PutPixel(std::vector<std::uint8_t>& out, const Encoding& e, std::uint32_t c) {
    if (e.type == 1) {
        out.push_back(static_cast<std::uint8_t>(
            std::lower_bound(e.palette.begin(), e.palette.end(), c) - e.palette.begin()));
    } else if (e.type == 3) {
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        if (e.alpha) out.push_back(static_cast<std::uint8_t>(c >> 24));
    } else {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c >> 16));
        if (e.alpha) out.push_back(static_cast<std::uint8_t>(c >> 24));
    }
}

// Run-length data within `budget` bytes; false when it would reach the budget.
bool EncodeRle(const LImageBuffer& img, const Encoding& e, std::size_t budget, std::vector<std::uint8_t>& out) {
    // Each row is packed on its own, so packets written here don't cross rows, although LTGALoad
    // accepts ones that do.
    std::vector<std::uint32_t> row(static_cast<std::size_t>(img.GetWidthPixels()));
    for (int y = 0; y < img.GetHeightPixels(); ++y) {
        for (int x = 0; x < img.GetWidthPixels(); ++x) row[x] = PixelAt(img, x, y);
        int x = 0;
        while (x < img.GetWidthPixels()) {
            const int n = std::min(128, img.GetWidthPixels() - x);
            // The first place where three or more equal pixels begin.
            int start = -1;
            // A pair stays inside a raw packet. A start of 0 makes a run, a later one ends the raw
            // packet just before it, and none makes the whole window raw.
            for (int i = 0; i + 2 < n && start < 0; ++i)
                if (row[x + i] == row[x + i + 1] && row[x + i] == row[x + i + 2]) start = i;
            bool run = false;
            int count = n;
            if (start == 0) {
                int equal = 1;
                while (equal < n && row[x + equal] == row[x]) ++equal;
                run = true;
                // Five equal pixels give count 4 and the header 0x83. As start is 0 only for three
                // or more, count is at least 2 and x moves on.
                count = equal - 1;  // the last equal pixel begins the next packet
            } else if (start > 0) {
                count = start;
            }
            const std::size_t pixelsOut = run ? 1 : static_cast<std::size_t>(count);
            const std::size_t before = out.size();
            out.push_back(static_cast<std::uint8_t>((run ? 0x80 : 0) | (count - 1)));
            for (std::size_t i = 0; i < pixelsOut; ++i) PutPixel(out, e, row[x + i]);
            // Just meeting the budget already counts as too long. The caller then discards the
            // packets written so far and stores plain pixels.
            if (out.size() >= budget) {
                out.resize(before);
                return false;
            }
            x += count;
        }
    }
    return true;
}

}  // namespace

// Scans for grey, alpha and distinct colours, picks the type with the fewest bytes, then tries
// run-length packing and falls back to plain pixels. The header is built last because it records
// which form was used. A refusal leaves out empty.
int LTGASave(const LImageBuffer& image, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!image.IsValid() || LImageBuffer::BytesPerPixel(image.GetPixelFormat()) == 0) return LTGA_REFUSED;
    if (image.GetWidthPixels() > 0xffff || image.GetHeightPixels() > 0xffff) return LTGA_REFUSED;  // beyond the 16-bit size fields

    Encoding e{2, false, {}};
    bool grey = true, many = false;
    const bool formatHasAlpha = image.GetPixelFormat() == PF_B8G8R8A8 || image.GetPixelFormat() == PF_R8G8B8A8;
    for (int y = 0; y < image.GetHeightPixels(); ++y) {
        for (int x = 0; x < image.GetWidthPixels(); ++x) {
            const std::uint32_t c = PixelAt(image, x, y);
            if (grey && ((c & 0xff) != ((c >> 8) & 0xff) || (c & 0xff) != ((c >> 16) & 0xff))) grey = false;
            if ((c >> 24) < 255) e.alpha = true;
            if (!many && std::find(e.palette.begin(), e.palette.end(), c) == e.palette.end()) {
                // 256 colours still fit; the 257th sets many, and the list is dropped for good.
                if (e.palette.size() == kMaxPalette) {
                    many = true;
                    e.palette.clear();
                } else {
                    e.palette.push_back(c);
                }
            }
        }
        // Stops once later pixels can't change the outcome. While the format has alpha and no
        // pixel below 255 has turned up, the scan must go on, or alpha could be lost.
        if (!grey && many && (e.alpha || !formatHasAlpha)) break;
    }
    // PutPixel's binary search needs this order, and the palette is written in the same order so
    // that the indexes match.
    std::sort(e.palette.begin(), e.palette.end());

    const std::uint64_t p = static_cast<std::uint64_t>(image.GetWidthPixels()) * image.GetHeightPixels();
    const std::uint64_t c = e.alpha ? 4 : 3;
    // The largest value, so a form that can't hold the image loses the comparisons below.
    const std::uint64_t none = ~std::uint64_t{0};
    const std::uint64_t trueSize = c * p;
    const std::uint64_t mappedSize = many ? none : p + c * e.palette.size();
    const std::uint64_t greySize = grey ? p * (e.alpha ? 2 : 1) : none;
    // Four opaque pixels in two strong colours take 12 bytes as true colour and 4 + 3 * 2 = 10
    // mapped, so type 1 wins. A tie also goes to type 1, while grey must be strictly smaller.
    e.type = trueSize < mappedSize ? 2 : 1;
    std::uint64_t budget = std::min(trueSize, mappedSize);
    if (greySize < budget) {
        e.type = 3;
        budget = greySize;
    }
    // An empty palette gives a map length of 0 in the header and makes the palette loop below
    // write nothing.
    if (e.type != 1) e.palette.clear();

    std::vector<std::uint8_t> pixels;
    pixels.reserve(budget);
    bool rle = EncodeRle(image, e, budget, pixels);
    if (!rle) {
        pixels.clear();
        for (int y = 0; y < image.GetHeightPixels(); ++y)
            for (int x = 0; x < image.GetWidthPixels(); ++x) PutPixel(pixels, e, PixelAt(image, x, y));
    }

    const int depth = e.type == 1 ? 8 : e.type == 3 ? (e.alpha ? 16 : 8) : (e.alpha ? 32 : 24);
    const std::uint16_t mapLength = static_cast<std::uint16_t>(e.palette.size());
    // The layout ReadHeader expects. Packing adds 8 to the type, so packed grey is 11. 0x20 says
    // that rows go from top to bottom, as they were written above, and the 8 beside it is the
    // alpha bit count LTGALoad needs to keep alpha in 32-bit pixels.
    const std::uint8_t header[18] = {0,
                                     static_cast<std::uint8_t>(e.type == 1 ? 1 : 0),
                                     static_cast<std::uint8_t>(e.type + (rle ? 8 : 0)),
                                     0, 0,
                                     static_cast<std::uint8_t>(mapLength), static_cast<std::uint8_t>(mapLength >> 8),
                                     static_cast<std::uint8_t>(e.type == 1 ? (e.alpha ? 32 : 24) : 0),
                                     0, 0, 0, 0,
                                     static_cast<std::uint8_t>(image.GetWidthPixels()), static_cast<std::uint8_t>(image.GetWidthPixels() >> 8),
                                     static_cast<std::uint8_t>(image.GetHeightPixels()), static_cast<std::uint8_t>(image.GetHeightPixels() >> 8),
                                     static_cast<std::uint8_t>(depth),
                                     static_cast<std::uint8_t>(0x20 | (e.alpha ? 8 : 0))};
    out.assign(header, header + 18);
    for (std::uint32_t colour : e.palette) {
        out.push_back(static_cast<std::uint8_t>(colour));
        out.push_back(static_cast<std::uint8_t>(colour >> 8));
        out.push_back(static_cast<std::uint8_t>(colour >> 16));
        if (e.alpha) out.push_back(static_cast<std::uint8_t>(colour >> 24));
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return LTGA_OK;
}
