// PCX reader and writer.
#include <llib/graphics/lpcxcodec.h>

#include <llib/core/lprocess.h>

#include "limagebytes.h"

#include <algorithm>
#include <numeric>

namespace {

// The decoded byte stream of the pixel data, with the format's rule for data that ends early:
// the last value read stands in for the missing byte.
class PcxBytes {
public:
    PcxBytes(LImageBytes& r, bool encoded) : in(r), rle(encoded) {}
    // False on a broken run (a marker without its value, or a repeated marker past the end).
    bool Next(std::uint8_t& out) {
        // A count of zero means no run is pending, so a new code is read. Plain bytes return from
        // inside the loop. A marker loads value and count; the marker 0xC0 has a count of zero, so
        // its value byte is consumed and the loop moves on to the next code.
        while (count == 0) {
            std::uint8_t b = last;
            in.Byte(b);
            last = b;
            if (!rle || b < 0xC0) {
                out = b;
                return true;
            }
            if (in.Left() == 0) return false;  // the marker is the last byte: no value
            in.Byte(value);
            last = value;
            // The low six bits are the length: 0xC5 0x20 yields 0x20 five times, one per call.
            count = b & 0x3F;
        }
        --count;
        out = value;
        return true;
    }
    bool RunLeft() const { return count > 0; }

private:
    LImageBytes& in;
    bool rle;
    std::uint8_t last = 0, value = 0;
    int count = 0;
};

// Consumes exactly 128 bytes: 4 single bytes, six 16-bit words, 49 skipped, 1 for the planes, two
// more words and 58 skipped. The pixel data starts where this stops.
bool ReadHeader(LImageBytes& in, LCODEC_PCX_Header& h) {
    std::uint32_t v[6];
    if (!in.Byte(h.manufacturer) || !in.Byte(h.version) || !in.Byte(h.encoding) || !in.Byte(h.bitsPerPixel)) return false;
    for (auto& x : v)
        if (!in.U16(x)) return false;
    h.xMin = v[0], h.yMin = v[1], h.xMax = v[2], h.yMax = v[3], h.horizontalDPI = v[4], h.verticalDPI = v[5];
    std::uint32_t bpl = 0, palette = 0;
    if (!in.Skip(49) || !in.Byte(h.planes) || !in.U16(bpl) || !in.U16(palette) || !in.Skip(58)) return false;
    h.bytesPerLine = static_cast<std::uint16_t>(bpl), h.paletteType = static_cast<std::uint16_t>(palette);
    return true;
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

int LPCXLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
             int* bitsPerPixel) {
    process.SetStatusF(0, "Decoding %s image", "PCX");
    LImageBytes in(data, data ? size : 0);
    LCODEC_PCX_Header h;
    if (!ReadHeader(in, h)) return LProcessResultFailed;
    const int bits = h.bitsPerPixel, planes = h.planes;
    // Refusing a maximum below its minimum keeps width and height at one or more.
    if (h.version == 1 || h.version > 5 || (bits != 1 && bits != 8) || (bits == 1 && planes != 1) ||
        (bits == 8 && planes != 1 && planes != 3 && planes != 4) || h.xMax < h.xMin || h.yMax < h.yMin)
        return LProcessResultFailed;
    const int width = h.xMax - h.xMin + 1, height = h.yMax - h.yMin + 1;
    // This is the width divided by eight, rounded up: nine pixels need (8 + 8) / 8 = 2 bytes.
    if (bits == 1 && h.bytesPerLine < (h.xMax - h.xMin + 8) / 8) return LProcessResultFailed;
    if (bits == 8 && h.bytesPerLine <= h.xMax - h.xMin) return LProcessResultFailed;
    // No encoding turns fewer than one byte into more than 63: a file far shorter than that is
    // refused before its picture is allocated.
    const std::uint64_t decoded = static_cast<std::uint64_t>(h.bytesPerLine) * planes * height;
    if (in.Left() < (decoded + 62) / 63) return LProcessResultFailed;
    // Four planes (red, green, blue, alpha) keep their alpha.
    const bool alpha = bits == 8 && planes == 4;
    const int pixelBytes = alpha ? 4 : 3;
    if (!image.Create(width, height, alpha ? PF_B8G8R8A8 : PF_B8G8R8)) return LProcessResultFailed;
    LImageFormat f = image.GetFormat();
    f.resolutionX = static_cast<std::int32_t>(h.horizontalDPI / 0.0254);
    f.resolutionY = static_cast<std::int32_t>(h.verticalDPI / 0.0254);
    // Both values must be nonzero for a usable ratio. 300 by 150 dpi has the divisor 150 and gives
    // the aspect 1:2, the inverse of the resolutions, because denser pixels are narrower.
    if (h.horizontalDPI && h.verticalDPI) {
        const int g = std::gcd(static_cast<int>(h.horizontalDPI), static_cast<int>(h.verticalDPI));
        f.aspectX = h.verticalDPI / g, f.aspectY = h.horizontalDPI / g;
    }
    image.SetFormat(f);
    process.SetProgress(0);
    if (process.IsToStop()) return LProcessResultStopped;

    // One decoder serves the whole picture, so a run may carry on from one plane or row into the
    // next.
    PcxBytes bytes(in, h.encoding != 0);
    LImageRowProgress progress(process, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int p = 0; p < planes; ++p) {
            // The loop covers bytesPerLine, not width: padding bytes must be consumed as well, or
            // the next plane would start at the wrong byte.
            for (int x = 0; x < h.bytesPerLine; ++x) {
                std::uint8_t b = 0;
                if (!bytes.Next(b)) return LProcessResultFailed;
                if (bits == 1) {
                    // The highest bit is the leftmost pixel. The width test drops the unused bits
                    // of the last byte: at width 10, the second byte supplies two pixels.
                    for (int bit = 0; bit < 8 && x * 8 + bit < width; ++bit) {
                        const std::uint8_t v = (b >> (7 - bit) & 1) ? 255 : 0;
                        std::uint8_t* q = row + (x * 8 + bit) * 3;
                        q[0] = q[1] = q[2] = v;
                    }
                } else if (x < width) {
                    // Planes in the file: red, green, blue (and alpha); pixels in memory: blue, green, red (alpha).
                    row[x * pixelBytes + (p == 3 ? 3 : 2 - p)] = b;
                }
            }
        }
        // A run that reaches beyond the last row means the data does not match the header's size.
        if (y == height - 1 && bytes.RunLeft()) return LProcessResultFailed;
        if (progress.Row(y + 1)) return LProcessResultStopped;
    }
    // With a single plane the loop above stored each index in the red byte, q[2]. The palette
    // follows the pixel data, so indices can be turned into colours only now.
    if (bits == 8 && planes == 1) {
        std::uint8_t marker = 0;
        if (!in.Byte(marker) || marker != 12) return LProcessResultFailed;
        // Entries missing from a short palette stay black.
        std::uint8_t palette[768] = {};
        const std::size_t n = std::min<std::size_t>(768, in.Left());
        in.Copy(palette, n);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* q = image.Row(y);
            for (int x = 0; x < width; ++x, q += 3) {
                // The entry's address is taken before q[2] is overwritten, since q[2] holds the
                // index.
                const std::uint8_t* e = palette + 3 * q[2];
                q[0] = e[2], q[1] = e[1], q[2] = e[0];
            }
        }
    }
    if (bitsPerPixel) *bitsPerPixel = bits * planes;
    return LProcessResultDone;
}

void LPCXRLEEncoder::Init(unsigned long capacity) {
    buffer.clear();
    buffer.reserve(capacity);
    values = 0;
    runValue = runLength = 0;
}

// Extends the pending run or closes it and starts another. The run is written at 63 because its
// length has only six bits; further equal values begin a new run.
void LPCXRLEEncoder::AppendValue(std::uint8_t v) {
    ++values;
    if (runLength > 0 && runValue == v) {
        if (++runLength == 63) EncodeRun();
        return;
    }
    EncodeRun();
    runValue = v;
    runLength = 1;
}

// A lone value below 0xC0 is written as it is. A lone 0xC5 would read as a marker, so it becomes
// 0xC1 0xC5. With nothing pending the call does nothing, which lets the first value and the row
// end call it freely.
void LPCXRLEEncoder::EncodeRun() {
    if (runLength == 0) return;
    if (runLength == 1 && runValue < 0xC0) {
        buffer.push_back(runValue);
    } else {
        buffer.push_back(static_cast<std::uint8_t>(0xC0 | runLength));
        buffer.push_back(runValue);
    }
    runLength = 0;
}

// Ends one plane's line: closing the run first keeps runs from crossing lines. The encoder is then
// empty and ready for the next row.
void LPCXRLEEncoder::WriteRow(std::vector<std::uint8_t>& out) {
    EncodeRun();
    if (values & 1) buffer.push_back(0);  // the padding byte of an odd width
    out.insert(out.end(), buffer.begin(), buffer.end());
    buffer.clear();
    values = 0;
}

int LPCXSave(LProcessInterface& process, const LImageBuffer& image, std::vector<std::uint8_t>& out) {
    process.SetStatusF(0, "Encoding %s image", "PCX");
    const int w = image.GetWidthPixels(), h = image.GetHeightPixels();
    // x max, y max and the bytes per line (the width rounded up to even) are 16-bit fields.
    if (!image.IsValid() || LImageBuffer::BytesPerPixel(image.GetPixelFormat()) == 0 || !image.GetData() ||
        w > 65534 || h > 65536)
        return LProcessResultFailed;
    const LImageFormat& f = image.GetFormat();
    double vertical = f.resolutionY * 0.0254, horizontal = 0;
    // Undoes the loader's ratio: aspect 1:2 with 150 dpi vertically gives 150 / 0.5 = 300
    // horizontally. A ratio of zero or less falls back to the horizontal resolution itself.
    if (f.aspectY != 0) {
        const double ratio = static_cast<double>(f.aspectX) / f.aspectY;
        horizontal = ratio > 0 ? vertical / ratio : f.resolutionX * 0.0254;
    }
    auto dpi = [](double v) { return static_cast<unsigned>(std::clamp(v, 0.0, 65535.0)); };
    const unsigned bytesPerLine = static_cast<unsigned>(w + (w & 1));
    out.push_back(10), out.push_back(5), out.push_back(1), out.push_back(8);
    Put16(out, 0), Put16(out, 0), Put16(out, static_cast<unsigned>(w - 1)), Put16(out, static_cast<unsigned>(h - 1));
    Put16(out, dpi(horizontal)), Put16(out, dpi(vertical));
    static constexpr std::uint8_t kZeros[58] = {};
    out.insert(out.end(), kZeros, kZeros + 49);  // 16-colour palette and the reserved byte
    out.push_back(3);
    Put16(out, bytesPerLine), Put16(out, 1);
    out.insert(out.end(), kZeros, kZeros + 58);
    LPCXRLEEncoder planes[3];
    // At worst a value takes two bytes, and an odd width adds one for padding.
    for (auto& e : planes) e.Init(2 * bytesPerLine + 1);
    LImageRowProgress progress(process, h);
    for (int y = 0; y < h; ++y) {
        // One pass over the pixels feeds all three encoders, but their output is held back until
        // the row ends, because the file wants the whole red line before green and blue.
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = LImageBufferPixelBGRA(image, x, y);
            planes[0].AppendValue(static_cast<std::uint8_t>(c >> 16));
            planes[1].AppendValue(static_cast<std::uint8_t>(c >> 8));
            planes[2].AppendValue(static_cast<std::uint8_t>(c));
        }
        for (auto& e : planes) e.WriteRow(out);
        if (progress.Row(y + 1)) return LProcessResultStopped;
    }
    return LProcessResultDone;
}
