// Flips, black and white, alpha removal, centred compositing and HLS colours.
#include <llib/graphics/limageprocess.h>

#include <llib/core/lprocess.h>
#include <llib/graphics/limageconvert.h>
#include <llib/graphics/limageiterator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Edits image pixels in place, fills a second buffer when alpha is removed, and turns HLS colours
// into 8-bit RGB. A flip enters through LImgProFlip::ProcessImage, which checks the memory and
// picks a path by layout: packed pixels of 2 to 4 bytes, YUYV groups that share chroma, or three
// separate planes. Rows are found by their byte stride, so padded rows work. DeleteAlpha has its
// destination set up by LImage::New, while the blend needs two B8G8R8A8 buffers that already
// exist.
bool HasMemory(const LImageBuffer& b) { return b.GetStore() && b.GetFormat().IsValid() && b.GetData(); }

unsigned char* RowOf(const LImageBuffer& b, std::uint64_t y) { return b.GetData() + y * b.GetWidthBytes(); }

// size may be at most 4, the room in t, and the two pixels must not overlap, since memcpy forbids
// it.
void SwapPixels(unsigned char* a, unsigned char* b, int size) {
    unsigned char t[4];
    std::memcpy(t, a, size);
    std::memcpy(a, b, size);
    std::memcpy(b, t, size);
}

// Stopping at width / 2 matters, as going on would swap the pairs back. Width 5 swaps 0 with 4 and
// 1 with 3, and pixel 2 stays.
void ReverseRow(unsigned char* row, int width, int size) {
    for (int i = 0; i < width / 2; ++i) SwapPixels(row + i * size, row + (width - 1 - i) * size, size);
}

void SwapRows(unsigned char* a, unsigned char* b, std::uint64_t bytes) {
    unsigned char block[256];
    for (std::uint64_t done = 0; done < bytes;) {
        const std::uint64_t n = std::min<std::uint64_t>(sizeof block, bytes - done);
        std::memcpy(block, a + done, n);
        std::memcpy(a + done, b + done, n);
        std::memcpy(b + done, block, n);
        done += n;
    }
}

// Mirrors a packed image whose pixels are `size` bytes.
LProcessResult FlipPacked(LImageBuffer& b, std::int32_t kind, int size) {
    const int w = b.GetWidthPixels(), h = b.GetHeightPixels();
    const bool thirtyTwo = b.GetPixelFormat() == PF_B8G8R8A8;
    switch (kind) {
        case LImgProFlip::kNone:
            return LProcessResultDone;
        case LImgProFlip::kHorizontal:
            for (int y = 0; y < h; ++y) ReverseRow(RowOf(b, y), w, size);
            return LProcessResultDone;
        case LImgProFlip::kVertical:
            if (h < 2) return thirtyTwo ? LProcessResultDone : LProcessResultFailed;
            for (int y = 0; y < h / 2; ++y) SwapRows(RowOf(b, y), RowOf(b, h - 1 - y), b.GetWidthBytes());
            return LProcessResultDone;
        case LImgProFlip::kBoth:
            // A half turn in one pass: pixel x of the upper row trades places with pixel w - 1 - x
            // of its mirror row. In a 4 by 2 image, (0, 0) trades with (3, 1).
            for (int y = 0; y < h / 2; ++y) {
                unsigned char* top = RowOf(b, y);
                unsigned char* bottom = RowOf(b, h - 1 - y);
                for (int x = 0; x < w; ++x) SwapPixels(top + x * size, bottom + (w - 1 - x) * size, size);
            }
            // The middle row of an odd height is its own mirror row. The loop above would swap its
            // pairs twice and change nothing, so it is reversed here.
            if (h & 1) ReverseRow(RowOf(b, h / 2), w, size);
            return LProcessResultDone;
        default:
            return LProcessResultFailed;
    }
}

}  // namespace

LProcessResult LImgProFlip::ProcessImage(LImageBuffer& b) const {
    if (!HasMemory(b)) return LProcessResultFailed;
    switch (b.GetPixelFormat()) {
        case PF_B8G8R8A8:
        case PF_R8G8B8A8:
            return FlipPacked(b, kind, 4);
        case PF_B8G8R8:
            return FlipPacked(b, kind, 3);
        case PF_B5G6R5:
        case PF_B5G5R5A1:
            return FlipPacked(b, kind, 2);
        case PF_YUYV422:
            return ProcessImageYUYV(b);
        case PF_YUV420P:
        case PF_YUVJ420P:
            return ProcessImageYUV420P(b);
        default:
            return LProcessResultFailed;
    }
}

LProcessResult LImgProFlip::ProcessImageYUYV(LImageBuffer& b) const {
    if (kind == kNone) return LProcessResultDone;
    if (!HasMemory(b)) return LProcessResultFailed;
    const int w = b.GetWidthPixels(), h = b.GetHeightPixels();
    if ((kind == kVertical || kind == kBoth) && h > 1)
        for (int y = 0; y < h / 2; ++y) SwapRows(RowOf(b, y), RowOf(b, h - 1 - y), b.GetWidthBytes());
    if (kind == kHorizontal || kind == kBoth) {
        // Pixels with their group's chroma, reversed, then packed again in pairs taking the
        // chroma of each pair's first pixel. For an even width this exchanges whole groups and
        // their two luma bytes; an odd row's last group holds one pixel, whose luma fills both.
        std::vector<unsigned char> ys(w), us(w), vs(w);
        // Each row refills the scratch arrays before they are read, so they can be reused. Luma a
        // b c with chroma groups 0 and 1 is packed as c, b with chroma 1, then a, a with chroma 0.
        for (int y = 0; y < h; ++y) {
            unsigned char* row = RowOf(b, y);
            for (int x = 0; x < w; ++x) {
                const unsigned char* g = row + 4 * (x / 2);
                ys[w - 1 - x] = g[x & 1 ? 2 : 0], us[w - 1 - x] = g[1], vs[w - 1 - x] = g[3];
            }
            for (int x = 0; x < w; x += 2) {
                unsigned char* g = row + 2 * x;
                g[0] = ys[x], g[1] = us[x], g[2] = x + 1 < w ? ys[x + 1] : ys[x], g[3] = vs[x];
            }
        }
    }
    return LProcessResultDone;
}

LProcessResult LImgProFlip::ProcessImageYUV420P(LImageBuffer& b) const {
    if (kind == kNone) return LProcessResultDone;
    const LImageFormat& f = b.GetFormat();
    unsigned char* y0 = HasMemory(b) ? b.GetData() : nullptr;
    unsigned char* u0 = b.GetFirstScanLineU();
    unsigned char* v0 = b.GetFirstScanLineV();
    if (!y0 || !u0 || !v0) return LProcessResultFailed;
    // Chroma sizes round up so that a last odd column or row still has its sample: 5 by 3 pixels
    // have 3 by 2 chroma samples.
    const int w = f.width, h = f.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Each plane brings its own stride, and only its visible width moves, so the padding stays as
    // it was.
    auto plane = [&](unsigned char* base, std::uint64_t stride, int rows, int width) {
        if (kind == kVertical || kind == kBoth)
            for (int y = 0; y < rows / 2; ++y) SwapRows(base + y * stride, base + (rows - 1 - y) * stride, width);
        if (kind == kHorizontal || kind == kBoth)
            for (int y = 0; y < rows; ++y) std::reverse(base + y * stride, base + y * stride + width);
    };
    plane(y0, f.widthBytes, h, w);
    plane(u0, f.widthBytesU, ch, cw);
    plane(v0, f.widthBytesV, ch, cw);
    return LProcessResultDone;
}

LProcessResult LApplyImageProcess(LImageBuffer& b, LImageProcessBlackAndWhite&) {
    const pixelformat_t code = b.GetPixelFormat();
    // Formats outside this span of codes are left as they are and count as done, even without
    // memory.
    if (code < PF_B8G8R8A8 || code > PF_R8G8B8A8) return LProcessResultDone;
    if (!HasMemory(b)) return LProcessResultFailed;
    const int size = LPixelFormatBytes(code);
    for (int y = 0; y < b.GetHeightPixels(); ++y) {
        unsigned char* p = RowOf(b, y);
        for (int x = 0; x < b.GetWidthPixels(); ++x, p += size) {
            if (size >= 3) {
                const int r = code == PF_R8G8B8A8 ? p[0] : p[2], g = p[1], bl = code == PF_R8G8B8A8 ? p[2] : p[0];
                // The weights add up to 256, so the shift by 8 keeps white at 255. Red 200, green
                // 100 and blue 50 give 31950 >> 8 = 124.
                const auto grey = static_cast<unsigned char>((76 * r + 155 * g + 25 * bl) >> 8);
                p[0] = p[1] = p[2] = grey;
                continue;
            }
            const unsigned w = static_cast<unsigned>(p[0] | p[1] << 8);
            unsigned r, g, bl;
            if (code == PF_B5G6R5) {
                bl = w & 31, g = w >> 5 & 63, r = w >> 11 & 31;
                // Each channel's top bits are repeated in its low bits to stretch it over 0 to
                // 255: a 5-bit 31 becomes 248 | 7 = 255, where a plain shift would stop at 248.
                r = r << 3 | r >> 2, g = g << 2 | g >> 4, bl = bl << 3 | bl >> 2;
            } else {
                bl = w & 31, g = w >> 5 & 31, r = w >> 10 & 31;
                r = r << 3 | r >> 2, g = g << 3 | g >> 2, bl = bl << 3 | bl >> 2;
            }
            const unsigned grey = (76 * r + 155 * g + 25 * bl) >> 8;
            unsigned out;
            if (code == PF_B5G6R5)
                out = (grey >> 3) << 11 | (grey >> 2) << 5 | grey >> 3;
            else
                out = (code == PF_B5G5R5A1 ? 0x8000u : (w & 0x8000u)) | (grey >> 3) << 10 | (grey >> 3) << 5 | grey >> 3;
            p[0] = static_cast<unsigned char>(out), p[1] = static_cast<unsigned char>(out >> 8);
        }
    }
    return LProcessResultDone;
}

bool LImage::DeleteAlpha(const LImageBuffer& source, LImageBuffer& destination, int background) {
    const LImageFormat& sf = source.GetFormat();
    LImage::New(destination, sf.width, sf.height, PF_B8G8R8A8);
    if (!destination.GetStore() || !destination.GetFormat().IsValid()) return false;
    LImageFormat df = destination.GetFormat();
    df.resolutionX = sf.resolutionX, df.resolutionY = sf.resolutionY;
    // The aspect is stored in lowest terms, 4:2 as 2:1. Without two positive values the new image
    // keeps the aspect it was created with.
    if (sf.aspectX > 0 && sf.aspectY > 0) {
        const int g = std::gcd(sf.aspectX, sf.aspectY);
        df.aspectX = sf.aspectX / g, df.aspectY = sf.aspectY / g;
    }
    destination.SetFormat(df);
    if (!LConvertPixelFormat(destination, source)) return false;
    // A background of -1 asks for no blending: the converted colours stay and only alpha becomes
    // opaque.
    if (background == -1) {
        for (int y = 0; y < df.height; ++y) {
            unsigned char* p = RowOf(destination, y);
            for (int x = 0; x < df.width; ++x) p[4 * x + 3] = 255;
        }
        return true;
    }
    const int bg[3] = {background & 255, background >> 8 & 255, background >> 16 & 255};
    // The source is read again for its alpha, and the iterator's order has to match the two loops
    // below.
    LImageConstIterator in(source, LISO_TopLeftRightDown);
    for (int y = 0; y < df.height; ++y) {
        unsigned char* p = RowOf(destination, y);
        for (int x = 0; x < df.width && !in.AtEnd(); ++x, in.Next(), p += 4) {
            const LPixelColour c = in.Read();
            // The factor and the added 255 make both ends exact. Alpha 0 gives the background, and
            // at alpha 255 a difference of 255 gives (255 * 65535 + 255) >> 16 = 255.
            const int f = 257 * c.alpha;
            const int channel[3] = {c.blue, c.green, c.red};
            for (int i = 0; i < 3; ++i) p[i] = static_cast<unsigned char>(bg[i] + (((channel[i] - bg[i]) * f + 255) >> 16));
            p[3] = 255;
        }
    }
    return true;
}

bool LAlphaBlendB8G8R8A8vImage(LImageBuffer& destination, const LImageBuffer& source) {
    if (!HasMemory(destination) || !HasMemory(source)) return false;
    if (destination.GetPixelFormat() != PF_B8G8R8A8 || source.GetPixelFormat() != PF_B8G8R8A8) return false;
    const int dw = destination.GetWidthPixels(), dh = destination.GetHeightPixels();
    const int sw = source.GetWidthPixels(), sh = source.GetHeightPixels();
    // Refusing a larger source keeps x0 and y0 from going negative and the writes inside the
    // destination. An odd gap leaves its extra pixel at the right or bottom: 10 minus 7 gives x0 =
    // 1.
    if (sw > dw || sh > dh) return false;
    const int x0 = (dw - sw) / 2, y0 = (dh - sh) / 2;
    // Outside the source the top layer is transparent and leaves the destination as it is.
    for (int y = 0; y < sh; ++y) {
        const unsigned char* top = RowOf(source, y);
        unsigned char* bottom = RowOf(destination, y + y0) + 4 * x0;
        for (int x = 0; x < sw; ++x, top += 4, bottom += 4) {
            const int ta = top[3], ba = bottom[3];
            // The weight left to the destination, with 127 added to round. Over an opaque pixel,
            // alpha 128 leaves 127, so 200 over 100 gives 38427 / 255 = 150.
            const int under = ((255 - ta) * ba + 127) / 255;
            for (int i = 0; i < 3; ++i) bottom[i] = static_cast<unsigned char>((ta * top[i] + under * bottom[i] + 127) / 255);
            bottom[3] = static_cast<unsigned char>((ta * 255 + (255 - ta) * ba + 127) / 255);
        }
    }
    return true;
}

LColourRGB& LColourRGB::operator=(const LColourHLS& hls) {
    // Hue is a fraction of a full turn and wraps around: -0.25 becomes 0.75, so h is 4.5.
    const double h = (hls.hue - std::floor(hls.hue)) * 6;
    double base[3];
    if (h < 2) {
        base[0] = std::min(2 - h, 1.0), base[1] = std::min(h, 1.0), base[2] = 0;
    } else if (h < 4) {
        base[0] = 0, base[1] = std::min(4 - h, 1.0), base[2] = std::min(h - 2, 1.0);
    } else {
        base[0] = std::min(h - 4, 1.0), base[1] = 0, base[2] = std::min(6 - h, 1.0);
    }
    const double s = hls.saturation, l = hls.lightness;
    std::uint8_t* out[3] = {&red, &green, &blue};
    for (int i = 0; i < 3; ++i) {
        // Saturation 0 makes m 1 and v equal to the lightness, a grey. The two formulas for v meet
        // at lightness 0.5, and lightness 1 gives white whatever m is. Hue 0, saturation 1 and
        // lightness 0.5 give 255, 0, 0.
        const double m = 1 + s * (2 * base[i] - 1);
        const double v = l < 0.5 ? l * m : 2 * l + (1 - l) * m - 1;
        *out[i] = static_cast<std::uint8_t>(std::clamp(v * 255 + 0.5, 0.0, 255.0));
    }
    return *this;
}
