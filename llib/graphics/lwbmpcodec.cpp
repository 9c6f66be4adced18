// WBMP reader and writer.
#include <llib/graphics/lwbmpcodec.h>

#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>
#include <llib/graphics/limageconvert.h>

#include "limagebytes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// At most four 7-bit groups (28 bits); a longer number is refused.
bool ReadMultiByteInteger(LImageBytes& in, unsigned& v) {
    v = 0;
    for (int groups = 0; groups < 4; ++groups) {
        std::uint8_t b = 0;
        if (!in.Byte(b)) return false;
        // Groups come highest first, and a set top bit says another follows: 0x82 0x2C is 2 * 128
        // + 44 = 300.
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Weighs the channels into a brightness e from 0 to 1. The two early exits settle the extremes and
// keep e away from 0 and 1, where a division below would fail. In between, a coin toss for each
// pixel picks a pattern or a random threshold, so saving one image twice may give different bytes.
bool White(const std::uint8_t* bgr, std::uint64_t index) {
    const double e = 0.3 * bgr[2] / 255 + 0.59 * bgr[1] / 255 + 0.11 * bgr[0] / 255;
    if (e <= 0.1) return false;
    if (e >= 0.9) return true;
    if (LRandomCoinToss()) {
        // e = 0.75 gives on = 3 and off = 1, so indexes 0, 1 and 2 of each 4 are white; e = 0.25
        // gives 1 and 3.
        const double on = e < 0.5 ? 1 : e / (1 - e), off = e < 0.5 ? (1 - e) / e : 1;
        const double m = static_cast<double>(index);
        return m - std::trunc(m / (on + off)) * (on + off) < on;
    }
    // The random threshold lies between 0.25 and 0.75.
    return e > (static_cast<double>(std::rand() % 1000) / 999 - 0.5) * 0.5 + 0.5;
}

}  // namespace

int LWBMPLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
              int* bitsPerPixel) {
    process.SetStatusF(0, "Decoding %s image", "WBMP");
    LImageBytes in(data, data ? size : 0);
    unsigned type = 0, width = 0, height = 0;
    std::uint8_t fixed = 1;
    if (!ReadMultiByteInteger(in, type) || type != 0 || !in.Byte(fixed) || fixed != 0 ||
        !ReadMultiByteInteger(in, width) || !ReadMultiByteInteger(in, height))
        return LProcessResultFailed;
    process.SetProgress(0);
    if (process.IsToStop()) return LProcessResultStopped;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) + 7) / 8;
    // Rows are whole bytes, so 10 pixels take 2. With the full size shown to be there, the loop
    // can read through Here without checking each row.
    if (!LImageSideAllowed(width, height) || in.Left() < rowBytes * height) return LProcessResultFailed;
    if (!image.Create(static_cast<int>(width), static_cast<int>(height), PF_B8G8R8)) return LProcessResultFailed;
    LImageRowProgress progress(process, height);
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t* row = in.Here();
        in.Skip(rowBytes);
        std::uint8_t* q = image.Row(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) std::memset(q + 3 * x, (row[x / 8] >> (7 - x % 8) & 1) ? 255 : 0, 3);
        if (progress.Row(y + 1)) return LProcessResultStopped;
    }
    if (bitsPerPixel) *bitsPerPixel = 2;
    return LProcessResultDone;
}

// Leaves out leading empty groups but writes zero as one byte. v has to fit in 28 bits, since
// higher bits aren't written.
void LWBMPWriteMultiByteInteger(std::vector<std::uint8_t>& out, unsigned v) {
    int top = 3;
    while (top > 0 && (v >> (7 * top) & 0x7F) == 0) --top;
    for (int g = top; g > 0; --g) out.push_back(static_cast<std::uint8_t>(0x80 | (v >> (7 * g) & 0x7F)));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
}

int LWBMPSave(const LImageBuffer& image, std::vector<std::uint8_t>& out) {
    if (!image.IsValid() || !image.GetData()) return LProcessResultFailed;
    LImageBuffer converted;
    const LImageBuffer* source = LImageInFormat(image, PF_B8G8R8, converted);
    if (!source) return LProcessResultFailed;
    const int w = source->GetWidthPixels(), h = source->GetHeightPixels();
    // The type and the fixed byte, both of which LWBMPLoad requires to be 0.
    out.push_back(0);
    out.push_back(0);
    LWBMPWriteMultiByteInteger(out, static_cast<unsigned>(w));
    LWBMPWriteMultiByteInteger(out, static_cast<unsigned>(h));
    std::vector<std::uint8_t> row((static_cast<std::size_t>(w) + 7) / 8);
    for (int y = 0; y < h; ++y) {
        // The buffer is reused and the loop below only sets bits, so white pixels of the row
        // before would stay without this.
        std::fill(row.begin(), row.end(), 0);
        const std::uint8_t* p = source->Row(y);
        for (int x = 0; x < w; ++x)
            if (White(p + 3 * x, static_cast<std::uint64_t>(y) * w + x)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return LProcessResultDone;
}
