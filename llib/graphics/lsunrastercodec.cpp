// Sun raster reader and writer.
#include <llib/graphics/lsunrastercodec.h>

#include <llib/core/lprocess.h>
#include <llib/graphics/limageconvert.h>

#include "limagebytes.h"

#include <cstring>

namespace {

// The byte-run decoder; a run may continue into the next row.
class RunDecoder {
public:
    explicit RunDecoder(LImageBytes& r) : in(r) {}
    // Fills exactly length bytes, or returns false when the input ends first. owed and value
    // outlive the call, so the rows have to be decoded in order with one decoder.
    bool Row(std::uint8_t* row, std::uint64_t length) {
        for (std::uint64_t i = 0; i < length; ++i) {
            if (owed == 0) {
                std::uint8_t b = 0;
                if (!in.Byte(b)) return false;
                // 0x80 is the escape byte; other bytes stand for themselves. 0x80 0x00 is a
                // literal 0x80, while 0x80 0x04 0x07 gives five bytes of 7.
                if (b != 0x80) {
                    row[i] = b;
                    continue;
                }
                std::uint8_t n = 0;
                if (!in.Byte(n)) return false;
                if (n == 0) {
                    row[i] = 0x80;
                    continue;
                }
                if (!in.Byte(value)) return false;
                // The count byte is one less than the run length. Zero was taken above, so a run
                // is 2 to 256 bytes, and control falls through to write the first of them now.
                owed = static_cast<std::uint64_t>(n) + 1;
            }
            row[i] = value;
            --owed;
        }
        return true;
    }

private:
    LImageBytes& in;
    std::uint64_t owed = 0;
    std::uint8_t value = 0;
};

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

int LRASLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
             int* bitsPerPixel) {
    process.SetStatusF(0, "Decoding %s image", "RAS");
    LImageBytes in(data, data ? size : 0);
    LCODEC_RAS_Header h;
    if (!in.BE32(h.magic) || !in.BE32(h.width) || !in.BE32(h.height) || !in.BE32(h.depth) || !in.BE32(h.length) ||
        !in.BE32(h.type) || !in.BE32(h.colourMapType) || !in.BE32(h.colourMapLength))
        return LProcessResultFailed;
    if (h.magic != 0x59A66A95 || h.type > 3) return LProcessResultFailed;
    // Only these depths are stored; any other (0 among them) would make an image no row fills.
    if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32) return LProcessResultFailed;
    if (h.depth == 8 && h.colourMapType > 1) return LProcessResultFailed;
    if ((h.depth == 24 || h.depth == 32) && (h.colourMapType != 0 || h.colourMapLength != 0)) return LProcessResultFailed;
    // This bound keeps the three plane reads in mapped inside the input.
    if (h.colourMapLength > in.Left()) return LProcessResultFailed;
    const std::uint8_t* map = in.Here();
    // The map is three planes, red, then green, then blue. A length of 768 gives 256 entries in
    // each.
    const std::uint32_t mapEntries = h.colourMapType == 1 ? h.colourMapLength / 3 : 0;
    in.Skip(h.colourMapLength);
    if (!LImageSideAllowed(h.width, h.height)) return LProcessResultFailed;
    // Rows are padded to an even number of bytes: 3 pixels of 24 bits take 9 bytes and are stored
    // as 10.
    const std::uint64_t rowBytes = ((static_cast<std::uint64_t>(h.depth) * h.width + 7) / 8 + 1) & ~std::uint64_t{1};
    // Stored rows must all be there; a run of three bytes gives at most 256.
    const std::uint64_t needed = rowBytes * h.height;
    // 256 / 3 is a little over 85, so dividing by 86 gives a bound that no complete run-length
    // file falls below. Testing before Create turns down a tiny file with huge sides before memory
    // is taken for it.
    if (h.type == 2 ? in.Left() < needed / 86 : in.Left() < needed) return LProcessResultFailed;
    const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
    if (!image.Create(w, ht, h.depth == 32 ? PF_B8G8R8A8 : PF_B8G8R8)) return LProcessResultFailed;
    process.SetProgress(0);
    std::vector<std::uint8_t> row(rowBytes);
    RunDecoder runs(in);
    LImageRowProgress progress(process, ht);
    for (int y = 0; y < ht; ++y) {
        if (!(h.type == 2 ? runs.Row(row.data(), rowBytes) : in.Copy(row.data(), rowBytes))) return LProcessResultFailed;
        std::uint8_t* q = image.Row(y);
        auto mapped = [&](std::uint32_t index, std::uint8_t* p) {
            if (index >= mapEntries) {
                p[0] = p[1] = p[2] = 0;  // past the map: black
                return;
            }
            p[2] = map[index], p[1] = map[mapEntries + index], p[0] = map[2 * mapEntries + index];
        };
        if (h.depth == 1) {
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is in the top bit: x = 10 reads bit 5 of byte 1. Without a
                // map, a set bit is black.
                const unsigned bit = row[x / 8] >> (7 - x % 8) & 1;
                if (mapEntries)
                    mapped(bit, q + 3 * x);
                else
                    std::memset(q + 3 * x, bit ? 0 : 255, 3);
            }
        } else if (h.depth == 8) {
            for (int x = 0; x < w; ++x) {
                if (mapEntries)
                    mapped(row[x], q + 3 * x);
                else
                    std::memset(q + 3 * x, row[x], 3);
            }
        } else if (h.depth == 24 || h.depth == 32) {
            const int n = static_cast<int>(h.depth / 8);
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = row.data() + n * x;
                // 32-bit pixels lead with a pad byte; the standard type stores blue, green, red,
                // the RGB type red, green, blue.
                const std::uint8_t* c = n == 4 ? p + 1 : p;
                std::uint8_t* o = q + n * x;
                if (h.type == 3)
                    o[0] = c[2], o[1] = c[1], o[2] = c[0];
                else
                    o[0] = c[0], o[1] = c[1], o[2] = c[2];
                // The pad byte is dropped rather than used as alpha, so the pixel is made opaque.
                if (n == 4) o[3] = 255;
            }
        }
        if (progress.Row(y + 1)) return LProcessResultStopped;
    }
    if (bitsPerPixel) *bitsPerPixel = 24;
    return LProcessResultDone;
}

// Appends an uncompressed 24-bit file to out without clearing it. The failure returns come before
// the first write, so they leave out unchanged.
int LRASSave(const LImageBuffer& image, std::vector<std::uint8_t>& out) {
    if (!image.IsValid() || !image.GetData()) return LProcessResultFailed;
    LImageBuffer converted;
    const LImageBuffer* source = LImageInFormat(image, PF_B8G8R8, converted);
    if (!source) return LProcessResultFailed;
    const int w = source->GetWidthPixels(), h = source->GetHeightPixels();
    // An odd width makes 3 * w odd, so one pad byte evens the row: w = 5 gives 16, the size
    // LRASLoad works out too.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(w * 3 + (w & 1));
    PutBE32(out, 0x59A66A95);
    PutBE32(out, static_cast<std::uint32_t>(w));
    PutBE32(out, static_cast<std::uint32_t>(h));
    PutBE32(out, 24);
    PutBE32(out, rowBytes * static_cast<std::uint32_t>(h));
    // Type 1 rows are blue, green, red, so the loop below can copy image rows as they are. The two
    // zeros that follow mean no colour map, which LRASLoad demands at this depth.
    PutBE32(out, 1);
    PutBE32(out, 0);
    PutBE32(out, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = source->Row(y);
        out.insert(out.end(), p, p + 3 * w);
        if (w & 1) out.push_back(0);
    }
    return LProcessResultDone;
}
