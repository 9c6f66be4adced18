// The conversion table, the RGB row converters and the YUV conversions.
#include <llib/graphics/limageconvert.h>

#include <llib/graphics/limageiterator.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// Converts images between the seven RGB codes and the YUV layouts. RGB to RGB runs through a table
// of row functions built from ReadPx and WritePx, while the YUV conversions handle single pixels
// with ReadRGB and WriteRGB and reach separate planes through Planes, whose Covers test must pass
// before rows are touched. LPFConvertFunc picks the function for a pair of codes.
// LConvertPixelFormat allocates the destination in the format it already carries, then runs that
// function or goes by way of a PF_B8G8R8A8 temporary. The RGB codes must stay consecutive, as
// range tests and the table index depend on it.
bool IsRGB(pixelformat_t c) { return c >= PF_B8G8R8A8 && c <= PF_R8G8B8; }
bool SameSize(const LImageBuffer& a, const LImageBuffer& b) {
    return a.GetWidthPixels() == b.GetWidthPixels() && a.GetHeightPixels() == b.GetHeightPixels();
}
// Puts the word together from bytes, low byte first, so neither the machine's byte order nor an
// odd address matters.
unsigned Word16(const unsigned char* p) { return static_cast<unsigned>(p[0] | p[1] << 8); }
void PutWord16(unsigned char* p, unsigned w) {
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
}
// Each field's own top bits fill its low bits.
unsigned Widen5(unsigned v) { return (v << 3) | (v >> 2); }
// A full field becomes 255 and zero stays 0: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130. A
// plain shift would leave white at 252.
unsigned Widen6(unsigned v) { return (v << 2) | (v >> 4); }

// One pixel of any RGB code, as 8-bit channels, or, for the 16-bit codes, as their fields too.
struct Px {
    // The default alpha of 255 makes pixels from codes without alpha opaque.
    unsigned b = 0, g = 0, r = 0, a = 255;  // 8-bit channels (16-bit sources widened)
    // Filled by 16-bit sources alone. WritePx packs them directly into another 16-bit code, with
    // no detour over the widened channels. Green has both a 5-bit and a 6-bit form, since the
    // codes differ there.
    unsigned b5 = 0, g5 = 0, g6 = 0, r5 = 0;
    // The source word as read, for the pair of codes that copies it whole.
    unsigned word = 0;
    bool alphaBit = true;  // the A1 bit a destination gets
};

// S is known at compile time, so each instance keeps a single branch. The last branch takes
// whatever the others leave, so a new code needs a branch of its own before it.
template <int S>
Px ReadPx(const unsigned char* p) {
    Px x;
    if constexpr (S == PF_B8G8R8A8 || S == PF_B8G8R8) {
        x.b = p[0], x.g = p[1], x.r = p[2];
        // Eight bits of alpha become one by their top bit: 127 gives clear, 128 gives set.
        if constexpr (S == PF_B8G8R8A8) x.a = p[3], x.alphaBit = p[3] >> 7;
    } else if constexpr (S == PF_R8G8B8A8 || S == PF_R8G8B8) {
        x.r = p[0], x.g = p[1], x.b = p[2];
        if constexpr (S == PF_R8G8B8A8) x.a = p[3], x.alphaBit = p[3] >> 7;
    } else if constexpr (S == PF_B5G6R5) {
        x.word = Word16(p);
        x.b5 = x.word & 31, x.g6 = x.word >> 5 & 63, x.r5 = x.word >> 11 & 31;
        // Green loses its lowest bit on the way to 5 bits.
        x.g5 = x.g6 >> 1;
        x.b = Widen5(x.b5), x.g = Widen6(x.g6), x.r = Widen5(x.r5);
    } else {  // B5G5R5A1 and B5G5R5X1
        x.word = Word16(p);
        x.b5 = x.word & 31, x.g5 = x.word >> 5 & 31, x.r5 = x.word >> 10 & 31;
        // The sixth green bit repeats the top one, so the ends of the range are kept: 31 gives 62
        // | 1 = 63, and 16 gives 32 | 1 = 33.
        x.g6 = (x.g5 << 1) | (x.g5 >> 4);
        x.b = Widen5(x.b5), x.g = Widen5(x.g5), x.r = Widen5(x.r5);
        // The single bit becomes 0 or 255. For X1 the defaults stay, so its bit 15 does not count
        // as alpha when it is converted to an 8-bit code.
        if constexpr (S == PF_B5G5R5A1) x.alphaBit = x.word >> 15, x.a = x.alphaBit ? 255 : 0;
    }
    return x;
}

// S does not cause a read here; it tells which fields of `x` were filled. A caller with plain
// 8-bit channels can therefore name PF_B8G8R8, as WriteRGB does.
template <int S, int D>
void WritePx(unsigned char* p, const Px& x) {
    constexpr bool s16 = S == PF_B5G6R5 || S == PF_B5G5R5A1 || S == PF_B5G5R5X1;
    if constexpr (D == PF_B8G8R8A8 || D == PF_B8G8R8) {
        p[0] = static_cast<unsigned char>(x.b), p[1] = static_cast<unsigned char>(x.g), p[2] = static_cast<unsigned char>(x.r);
        if constexpr (D == PF_B8G8R8A8) p[3] = static_cast<unsigned char>(x.a);
    } else if constexpr (D == PF_R8G8B8A8 || D == PF_R8G8B8) {
        p[0] = static_cast<unsigned char>(x.r), p[1] = static_cast<unsigned char>(x.g), p[2] = static_cast<unsigned char>(x.b);
        if constexpr (D == PF_R8G8B8A8) p[3] = static_cast<unsigned char>(x.a);
    } else if constexpr (D == PF_B5G6R5) {
        // Fields of a 16-bit source are packed as they are; 8-bit channels are cut, not rounded.
        // Red 200, green 100, blue 50 become 25, 25 and 6, so the word is 51200 + 800 + 6 = 52006.
        if constexpr (s16)
            PutWord16(p, x.r5 << 11 | x.g6 << 5 | x.b5);
        else
            PutWord16(p, (x.r >> 3) << 11 | (x.g >> 2) << 5 | x.b >> 3);
    } else {  // B5G5R5A1 and B5G5R5X1
        // These two codes differ just in what bit 15 means. Copying the word makes the spare bit
        // of X1 the alpha of A1, so an X1 pixel with bit 15 clear becomes transparent there,
        // unlike X1 to an 8-bit code, which gives alpha 255.
        if constexpr ((S == PF_B5G5R5A1 && D == PF_B5G5R5X1) || (S == PF_B5G5R5X1 && D == PF_B5G5R5A1)) {
            PutWord16(p, x.word);  // the words copied, bit 15 included
            return;
        }
        // The 8-bit green is cut to 5 bits here, not to 6 as for B5G6R5.
        unsigned w = s16 ? (x.r5 << 10 | x.g5 << 5 | x.b5) : ((x.r >> 3) << 10 | (x.g >> 3) << 5 | x.b >> 3);
        if constexpr (D == PF_B5G5R5A1)
            w |= (x.alphaBit ? 1u : 0u) << 15;
        else
            w |= Word16(p) & 0x8000u;  // bit 15 of the destination stays
        PutWord16(p, w);
    }
}

// Mind the order of the parameters: destination first here, source first in WritePx. `count` is in
// pixels, not bytes.
template <int D, int S>
void ConvertPixels(unsigned char* d, const unsigned char* s, unsigned long count) {
    constexpr int ds = D == PF_B8G8R8A8 || D == PF_R8G8B8A8 ? 4 : D == PF_B8G8R8 || D == PF_R8G8B8 ? 3 : 2;
    constexpr int ss = S == PF_B8G8R8A8 || S == PF_R8G8B8A8 ? 4 : S == PF_B8G8R8 || S == PF_R8G8B8 ? 3 : 2;
    if constexpr (D == S) {
        // Equal codes need no unpacking, which also keeps bit 15 of X1 as it was in the source.
        // The two rows must not overlap.
        std::memcpy(d, s, count * ss);
    } else {
        for (unsigned long i = 0; i < count; ++i, d += ds, s += ss) WritePx<S, D>(d, ReadPx<S>(s));
    }
}

using RowConverter = void (*)(unsigned char*, const unsigned char*, unsigned long);

// Holds one source code fixed and lists a converter for each destination code, giving one row of
// the table.
template <int S, int... D>
constexpr std::array<RowConverter, sizeof...(D)> RowOf(std::integer_sequence<int, D...>) {
    return {ConvertPixels<D, S>...};
}
// Builds all 49 converters at compile time. Position equals code, so the RGB codes have to be 0 to
// 6; a further RGB code means raising the sevens here and in the table below.
template <int... S>
constexpr std::array<std::array<RowConverter, 7>, 7> TableOf(std::integer_sequence<int, S...>) {
    return {RowOf<S>(std::make_integer_sequence<int, 7>())...};
}
// [source][destination] among the seven RGB codes.
constexpr auto kRowConverters = TableOf(std::make_integer_sequence<int, 7>());

// Reads any RGB code's pixel as 8-bit channels (16-bit fields widened by their own top bits).
void ReadRGB(pixelformat_t code, const unsigned char* p, int& r, int& g, int& b) {
    // The code is a run-time value here, so the switch picks the matching ReadPx instance.
    // Whatever has no case is read as PF_R8G8B8, hence callers check IsRGB first.
    Px x;
    switch (code) {
        case PF_B8G8R8A8: x = ReadPx<PF_B8G8R8A8>(p); break;
        case PF_B8G8R8: x = ReadPx<PF_B8G8R8>(p); break;
        case PF_B5G6R5: x = ReadPx<PF_B5G6R5>(p); break;
        case PF_B5G5R5A1: x = ReadPx<PF_B5G5R5A1>(p); break;
        case PF_B5G5R5X1: x = ReadPx<PF_B5G5R5X1>(p); break;
        case PF_R8G8B8A8: x = ReadPx<PF_R8G8B8A8>(p); break;
        default: x = ReadPx<PF_R8G8B8>(p); break;
    }
    r = static_cast<int>(x.r), g = static_cast<int>(x.g), b = static_cast<int>(x.b);
}

// Writes 8-bit channels into any RGB code's pixel: alpha 255, 16-bit codes truncated, the A1 bit
// set, bit 15 of X1 kept.
void WriteRGB(pixelformat_t code, unsigned char* p, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Alpha and the A1 bit are left at their defaults, which makes the pixel opaque. Naming
    // PF_B8G8R8 as the source selects the 8-bit branches of WritePx, because the 16-bit fields of
    // `x` are not filled.
    Px x;
    x.r = r, x.g = g, x.b = b;
    switch (code) {
        case PF_B8G8R8A8: WritePx<PF_B8G8R8, PF_B8G8R8A8>(p, x); break;
        case PF_B8G8R8: WritePx<PF_B8G8R8, PF_B8G8R8>(p, x); break;
        case PF_B5G6R5: WritePx<PF_B8G8R8, PF_B5G6R5>(p, x); break;
        case PF_B5G5R5A1: WritePx<PF_B8G8R8, PF_B5G5R5A1>(p, x); break;
        case PF_B5G5R5X1: WritePx<PF_B8G8R8, PF_B5G5R5X1>(p, x); break;
        case PF_R8G8B8A8: WritePx<PF_B8G8R8, PF_R8G8B8A8>(p, x); break;
        default: WritePx<PF_B8G8R8, PF_R8G8B8>(p, x); break;
    }
}

// Plane pointers and row lengths of a three-plane image, gathered once. It borrows the buffer's
// memory, so it must be built after the buffer is allocated and not used after a new allocation.
struct Planes {
    unsigned char* y = nullptr;
    unsigned char* u = nullptr;
    unsigned char* v = nullptr;
    std::uint64_t sy = 0, su = 0, sv = 0;
    std::uint64_t chromaRows = 0;

    explicit Planes(const LImageBuffer& b) {
        const LImageFormat& f = b.GetFormat();
        // Without a store or a valid format the pointers stay null, so Ok and Covers answer false.
        if (!b.GetStore() || !f.IsValid()) return;
        y = b.GetData();
        u = b.GetFirstScanLineU();
        v = b.GetFirstScanLineV();
        sy = f.widthBytes, su = f.widthBytesU, sv = f.widthBytesV;
        // A format without its own chroma height gets half the height, rounded up: 5 rows have 3
        // chroma rows.
        chromaRows = f.heightU ? static_cast<std::uint64_t>(f.heightU) : static_cast<std::uint64_t>((f.height + 1) / 2);
    }
    bool Ok() const { return y && u && v; }
    // The planes hold the rows and samples a w x h 4:2:0 picture needs.
    bool Covers(int w, int h) const {
        // Chroma sizes round up, so a 5 x 3 picture needs 3 x 2 samples in each chroma plane. The
        // number of luma rows is not compared, so callers must pass an h no larger than the
        // image's own height.
        const std::uint64_t cw = (static_cast<std::uint64_t>(w) + 1) / 2, ch = (static_cast<std::uint64_t>(h) + 1) / 2;
        return Ok() && sy >= static_cast<std::uint64_t>(w) && su >= cw && sv >= cw && chromaRows >= ch;
    }
};

// Works in blocks of 2 x 2 pixels: each pixel gets its own luma, and each block gets one U and one
// V. C supplies the formulas. The caller has already checked that the source is RGB and that both
// sizes are equal.
template <class C>
bool RGBTo420(LImageBuffer& destination, const LImageBuffer& source) {
    const pixelformat_t code = source.GetPixelFormat();
    const int w = source.GetWidthPixels(), h = source.GetHeightPixels();
    const unsigned char* src = source.GetData();
    Planes out(destination);
    if (!src || !out.Covers(w, h)) return false;
    const int bpp = LPixelFormatBytes(code);
    const std::uint64_t srcRow = source.GetWidthBytes();
    for (int y = 0; y < h; y += 2) {
        // The last row of an odd height has no partner. `row1` and `y1` then point past the
        // picture and must not be used, which the loop over `dy` ensures.
        const bool pair = y + 1 < h;
        const unsigned char* row0 = src + static_cast<std::uint64_t>(y) * srcRow;
        const unsigned char* row1 = row0 + srcRow;
        unsigned char* y0 = out.y + static_cast<std::uint64_t>(y) * out.sy;
        unsigned char* y1 = y0 + out.sy;
        unsigned char* u = out.u + static_cast<std::uint64_t>(y / 2) * out.su;
        unsigned char* v = out.v + static_cast<std::uint64_t>(y / 2) * out.sv;
        for (int x = 0; x < w; x += 2) {
            int sr = 0, sg = 0, sb = 0, n = 0;
            for (int dy = 0; dy < (pair ? 2 : 1); ++dy) {
                for (int dx = 0; dx < 2 && x + dx < w; ++dx) {
                    int r, g, b;
                    ReadRGB(code, (dy ? row1 : row0) + static_cast<std::uint64_t>(x + dx) * bpp, r, g, b);
                    (dy ? y1 : y0)[x + dx] = static_cast<std::uint8_t>(C::Luma(r, g, b));
                    // The sums go to C undivided, along with the number of pixels in them: 4
                    // inside the picture, 2 at an odd edge and 1 in an odd corner. A 3 x 3 picture
                    // has one block of 4, two of 2 and one of 1.
                    sr += r, sg += g, sb += b, ++n;
                }
            }
            u[x / 2] = static_cast<std::uint8_t>(C::ChromaU(sr, sg, sb, n));
            v[x / 2] = static_cast<std::uint8_t>(C::ChromaV(sr, sg, sb, n));
        }
    }
    return true;
}

// Base turns one set of Y, U and V into 8-bit RGB, and WriteRGB packs that into the destination's
// code.
template <class Base>
bool YUV420ToRGB(LImageBuffer& destination, const LImageBuffer& source) {
    Planes in(source);
    const pixelformat_t code = destination.GetPixelFormat();
    // Different sizes are allowed: the common top left part is converted and the rest of the
    // destination stays as it was.
    const int w = std::min(source.GetWidthPixels(), destination.GetWidthPixels());
    const int h = std::min(source.GetHeightPixels(), destination.GetHeightPixels());
    unsigned char* dst = destination.GetData();
    if (!in.Covers(w, h) || !dst || !IsRGB(code)) return false;
    const int bpp = LPixelFormatBytes(code);
    for (int y = 0; y < h; ++y) {
        const unsigned char* ly = in.y + static_cast<std::uint64_t>(y) * in.sy;
        const unsigned char* u = in.u + static_cast<std::uint64_t>(y / 2) * in.su;
        const unsigned char* v = in.v + static_cast<std::uint64_t>(y / 2) * in.sv;
        unsigned char* o = dst + static_cast<std::uint64_t>(y) * destination.GetWidthBytes();
        for (int x = 0; x < w; ++x, o += bpp) {
            std::uint8_t r, g, b;
            // Each chroma sample is repeated over its 2 x 2 block without smoothing: the pixel at
            // column 5, row 3 takes the sample at column 2, row 1.
            Base::ToRGB(ly[x], u[x / 2], v[x / 2], r, g, b);
            WriteRGB(code, o, r, g, b);
        }
    }
    return true;
}

bool Copy(LImageBuffer& d, const LImageBuffer& s) { return LImageBufferCopy(d, s); }

}  // namespace

std::uint8_t LClampByte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void LConvertYUVBaseBT601CCIR::ToRGB(int y, int u, int v, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
    // Fixed point with 10 fraction bits. 1192 / 1024 stretches luma 16 to 235 over 0 to 255, and
    // 18560 is 16 * 1192 less 512, the half that rounds. Luma 16 gives 512 >> 10 = 0, and 235
    // gives 261560 >> 10 = 255.
    const int yy = 1192 * y - 18560;
    u -= 128, v -= 128;
    // Clamping is needed because strong chroma leaves the byte range: y 235 with u 255 gives
    // 523942 >> 10 = 511, stored as 255.
    b = LClampByte((yy + 2066 * u) >> 10);
    g = LClampByte((yy - 832 * v - 401 * u) >> 10);
    r = LClampByte((yy + 1634 * v) >> 10);
}

void LConvertYUVBaseBT601::ToRGB(int y, int u, int v, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
    // Luma already spans 0 to 255 here, so it is just scaled to 10 fraction bits, with 512 added
    // for rounding.
    const int yy = 1024 * y + 512;
    b = LClampByte((yy + 1815 * (u - 128)) >> 10);
    r = LClampByte((yy + 1436 * (v - 128)) >> 10);
    // Green takes u and v without removing 128 first; the 135 at the end makes up for it. At u = v
    // = 128 the sum is 138751, which shifts to 135, so green equals y and grey stays grey.
    g = LClampByte(y - ((731 * v + 352 * u + 127) >> 10) + 135);
}

bool LConvertPixelFormatRGB(LImageBuffer& destination, const LImageBuffer& source) {
    const pixelformat_t s = source.GetPixelFormat(), d = destination.GetPixelFormat();
    // Sizes must match exactly, with no cropping as in YUV420ToRGB. The code tests also guard the
    // table index below.
    if (!SameSize(destination, source) || !IsRGB(s) || !IsRGB(d)) return false;
    LImageScanlineConstIterator from(source);
    LImageScanlineIterator to(destination);
    const RowConverter convert = kRowConverters[s][d];
    const auto width = static_cast<unsigned long>(source.GetWidthPixels());
    // The iterators step by each image's own row length, so the two may be padded differently.
    for (; from.IsValid() && to.IsValid(); from.Next(), to.Next()) convert(to.Get(), from.Get(), width);
    return true;
}

bool LConvertPixelFormatRGBtoRGBA(LImageBuffer& destination, const LImageBuffer& source) {
    return LConvertPixelFormatRGB(destination, source);
}

bool LConvertRGBToYUV420P(LImageBuffer& destination, const LImageBuffer& source) {
    const pixelformat_t d = destination.GetPixelFormat();
    if (!SameSize(destination, source) || !IsRGB(source.GetPixelFormat())) return false;
    // The destination's code chooses the formulas, which is why it has to be set before the call.
    if (d == PF_YUV420P) return RGBTo420<LConvertRGBToYUV420PBT601>(destination, source);
    if (d == PF_YUVJ420P) return RGBTo420<LConvertRGBToYUVJ420PBT601>(destination, source);
    return false;
}

bool LConvertB8G8R8A8ToYUV420P(LImageBuffer& destination, const LImageBuffer& source) {
    return LConvertRGBToYUV420P(destination, source);
}
// Does the same as LConvertB8G8R8A8ToYUV420P: the variant follows from the destination's code, not
// from the function called.
bool LConvertB8G8R8A8ToYUVJ420P(LImageBuffer& destination, const LImageBuffer& source) {
    return LConvertRGBToYUV420P(destination, source);
}

bool LConvertRGBToYUYV422(LImageBuffer& destination, const LImageBuffer& source) {
    using C = LConvertRGBToYUV420PBT601;
    const pixelformat_t code = source.GetPixelFormat();
    if (!SameSize(destination, source) || !IsRGB(code) || destination.GetPixelFormat() != PF_YUYV422) return false;
    const unsigned char* src = source.GetData();
    unsigned char* dst = destination.GetData();
    if (!src || !dst) return false;
    const int w = source.GetWidthPixels(), h = source.GetHeightPixels(), bpp = LPixelFormatBytes(code);
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = src + static_cast<std::uint64_t>(y) * source.GetWidthBytes();
        unsigned char* o = dst + static_cast<std::uint64_t>(y) * destination.GetWidthBytes();
        // Two pixels share four bytes: first luma, U, second luma, V. An odd width still writes a
        // full group, so a row of 5 pixels needs 12 bytes in the destination.
        for (int x = 0; x < w; x += 2, o += 4) {
            int r0, g0, b0, r1, g1, b1;
            ReadRGB(code, s + static_cast<std::uint64_t>(x) * bpp, r0, g0, b0);
            const bool pair = x + 1 < w;
            if (pair)
                ReadRGB(code, s + static_cast<std::uint64_t>(x + 1) * bpp, r1, g1, b1);
            else
                r1 = r0, g1 = g0, b1 = b0;
            // A last pixel without a partner fills both luma places, but it counts once for the
            // chroma, so n is 1 and the sums hold that pixel alone.
            const int n = pair ? 2 : 1;
            const int sr = pair ? r0 + r1 : r0, sg = pair ? g0 + g1 : g0, sb = pair ? b0 + b1 : b0;
            o[0] = static_cast<std::uint8_t>(C::Luma(r0, g0, b0));
            o[1] = static_cast<std::uint8_t>(C::ChromaU(sr, sg, sb, n));
            o[2] = static_cast<std::uint8_t>(C::Luma(r1, g1, b1));
            o[3] = static_cast<std::uint8_t>(C::ChromaV(sr, sg, sb, n));
        }
    }
    return true;
}

bool LConvertB8G8R8A8ToYUYV422(LImageBuffer& destination, const LImageBuffer& source) {
    return LConvertRGBToYUYV422(destination, source);
}

// The two source codes share one layout and differ in range: PF_YUVJ420P goes through the formula
// with luma from 0, PF_YUV420P through the one with luma from 16.
bool LConvertYUV420PToRGB(LImageBuffer& destination, const LImageBuffer& source) {
    if (source.GetPixelFormat() == PF_YUVJ420P) return YUV420ToRGB<LConvertYUVBaseBT601>(destination, source);
    if (source.GetPixelFormat() == PF_YUV420P) return YUV420ToRGB<LConvertYUVBaseBT601CCIR>(destination, source);
    return false;
}

bool LConvertYUYV422ToRGB(LImageBuffer& destination, const LImageBuffer& source) {
    const pixelformat_t code = destination.GetPixelFormat();
    if (!SameSize(destination, source) || source.GetPixelFormat() != PF_YUYV422 || !IsRGB(code)) return false;
    const unsigned char* src = source.GetData();
    unsigned char* dst = destination.GetData();
    if (!src || !dst) return false;
    const int w = source.GetWidthPixels(), h = source.GetHeightPixels(), bpp = LPixelFormatBytes(code);
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = src + static_cast<std::uint64_t>(y) * source.GetWidthBytes();
        unsigned char* o = dst + static_cast<std::uint64_t>(y) * destination.GetWidthBytes();
        for (int x = 0; x < w; x += 2, s += 4) {
            std::uint8_t r, g, b;
            const bool pair = x + 1 < w;
            // The last pixel of an odd width is read from the second luma byte.
            // LConvertRGBToYUYV422 and LConvertYUV420PToYUYV422 store the same luma in both bytes
            // of that group.
            LConvertYUVBaseBT601CCIR::ToRGB(pair ? s[0] : s[2], s[1], s[3], r, g, b);
            WriteRGB(code, o + static_cast<std::uint64_t>(x) * bpp, r, g, b);
            // Without a partner there is no second pixel to write; going on would pass the end of
            // the row.
            if (!pair) break;
            LConvertYUVBaseBT601CCIR::ToRGB(s[2], s[1], s[3], r, g, b);
            WriteRGB(code, o + static_cast<std::uint64_t>(x + 1) * bpp, r, g, b);
        }
    }
    return true;
}

bool LConvertYUYV422ToYUV420P(LImageBuffer& destination, const LImageBuffer& source) {
    if (!SameSize(destination, source) || source.GetPixelFormat() != PF_YUYV422 ||
        destination.GetPixelFormat() != PF_YUV420P)
        return false;
    const unsigned char* src = source.GetData();
    Planes out(destination);
    const int w = source.GetWidthPixels(), h = source.GetHeightPixels();
    if (!src || !out.Covers(w, h)) return false;
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = src + static_cast<std::uint64_t>(y) * source.GetWidthBytes();
        unsigned char* ly = out.y + static_cast<std::uint64_t>(y) * out.sy;
        unsigned char* u = out.u + static_cast<std::uint64_t>(y / 2) * out.su;
        unsigned char* v = out.v + static_cast<std::uint64_t>(y / 2) * out.sv;
        for (int x = 0; x < w; x += 2, s += 4) {
            ly[x] = s[0];
            if (x + 1 < w) ly[x + 1] = s[2];
            // The source has chroma in every row, the destination in every second one. Chroma of
            // the even rows is taken as it is and that of the odd rows is dropped, not averaged.
            if ((y & 1) == 0) u[x / 2] = s[1], v[x / 2] = s[3];
        }
    }
    return true;
}

bool LConvertYUV420PToYUYV422(LImageBuffer& destination, const LImageBuffer& source) {
    if (!SameSize(destination, source) || source.GetPixelFormat() != PF_YUV420P ||
        destination.GetPixelFormat() != PF_YUYV422)
        return false;
    Planes in(source);
    const int w = source.GetWidthPixels(), h = source.GetHeightPixels();
    if (!in.Covers(w, h)) return false;
    // A destination that has just a format gets its memory here. The format is copied first,
    // because the allocation changes the object that holds it.
    if (!destination.IsValid() || !destination.GetData()) {
        const LImageFormat own = destination.GetFormat();
        destination.AllocateNewBuffer(own);
    }
    unsigned char* dst = destination.GetData();
    if (!dst) return false;
    for (int y = 0; y < h; ++y) {
        const unsigned char* ly = in.y + static_cast<std::uint64_t>(y) * in.sy;
        const unsigned char* u = in.u + static_cast<std::uint64_t>(y / 2) * in.su;
        const unsigned char* v = in.v + static_cast<std::uint64_t>(y / 2) * in.sv;
        unsigned char* o = dst + static_cast<std::uint64_t>(y) * destination.GetWidthBytes();
        // Each turn writes one group for two pixels, with the width rounded up. Every chroma row
        // serves two picture rows, since `u` and `v` step with y / 2.
        for (int i = 0; i < (w + 1) / 2; ++i, o += 4) {
            o[0] = ly[2 * i];
            o[1] = u[i];
            // An odd width has no second luma for its last group, so the last sample is repeated:
            // with w = 5 and i = 2, both places take ly[4].
            o[2] = 2 * i + 1 < w ? ly[2 * i + 1] : ly[w - 1];
            o[3] = v[i];
        }
    }
    return true;
}

namespace {
// Maps every sample of the three planes through one function for luma and one for chroma.
template <class LumaF, class ChromaF>
bool MapPlanes(LImageBuffer& destination, const LImageBuffer& source, LumaF luma, ChromaF chroma) {
    // Both images are viewed as three planes, and their common size is handled. Nothing is
    // allocated, so the destination must have its memory already.
    Planes in(source), out(destination);
    const int w = std::min(source.GetWidthPixels(), destination.GetWidthPixels());
    const int h = std::min(source.GetHeightPixels(), destination.GetHeightPixels());
    if (!in.Covers(w, h) || !out.Covers(w, h)) return false;
    // Rounded up as in Covers, so the last column and row of an odd size get their chroma too.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = in.y + static_cast<std::uint64_t>(y) * in.sy;
        unsigned char* d = out.y + static_cast<std::uint64_t>(y) * out.sy;
        for (int x = 0; x < w; ++x) d[x] = luma(s[x]);
    }
    for (int y = 0; y < ch; ++y) {
        const unsigned char* su = in.u + static_cast<std::uint64_t>(y) * in.su;
        const unsigned char* sv = in.v + static_cast<std::uint64_t>(y) * in.sv;
        unsigned char* du = out.u + static_cast<std::uint64_t>(y) * out.su;
        unsigned char* dv = out.v + static_cast<std::uint64_t>(y) * out.sv;
        for (int x = 0; x < cw; ++x) du[x] = chroma(su[x]), dv[x] = chroma(sv[x]);
    }
    return true;
}
}  // namespace

bool LConvertYUV420PToYUVJ420P(LImageBuffer& destination, const LImageBuffer& source) {
    // Luma is stretched as in LConvertYUVBaseBT601CCIR. Chroma is stretched around 128: 128 gives
    // 131584 >> 10 = 128, and 240 gives 261616 >> 10 = 255. Values outside the narrow range would
    // leave the byte, hence the clamp.
    return MapPlanes(
        destination, source, [](int y) { return LClampByte((1192 * y - 18560) >> 10); },
        [](int c) { return LClampByte((1161 * c - 17024) >> 10); });
}

bool LConvertYUVJ420PToYUV420P(LImageBuffer& destination, const LImageBuffer& source) {
    // The way back needs no clamp: luma 0 gives 16 and 255 gives 235, chroma 255 gives 240. Chroma
    // 0 is the exception, as 16000 >> 10 would be 15, one below the range, so it is set to 16.
    return MapPlanes(
        destination, source, [](int y) { return static_cast<std::uint8_t>((879 * y + 16896) >> 10); },
        [](int c) { return static_cast<std::uint8_t>(c <= 1 ? 16 : (903 * c + 16000) >> 10); });
}

// The source has a luma plane and one plane of alternating U and V bytes, which is split into two
// planes here.
bool LConvertNV12ToYUV420P(LImageBuffer& destination, const LImageBuffer& source) {
    const LImageFormat& f = source.GetFormat();
    if (!source.GetStore() || !f.IsValid() || f.pixelFormat != PF_NV12) return false;
    const unsigned char* luma = source.GetData();
    const unsigned char* chroma = source.GetFirstScanLineU();
    if (!luma || !chroma) return false;
    // Whatever format and memory the destination had is replaced, so the caller need not prepare
    // it, but a row length chosen earlier is lost.
    destination.AllocateNewBufferAlignedRows(LImageFormat(PF_YUV420P, f.width, f.height), 16);
    Planes out(destination);
    if (!out.Covers(f.width, f.height) || f.widthBytes < static_cast<std::uint64_t>(f.width)) return false;
    for (int y = 0; y < f.height; ++y)
        std::memcpy(out.y + static_cast<std::uint64_t>(y) * out.sy, luma + static_cast<std::uint64_t>(y) * f.widthBytes,
                    static_cast<std::size_t>(f.width));
    // A chroma row is limited by its bytes as well as its width, two bytes to a pair, so a short
    // row is not read past its end. A width of 5 without widthU asks for 3 pairs.
    const std::uint64_t cw = std::min<std::uint64_t>(f.widthU ? f.widthU : (f.width + 1) / 2, f.widthBytesU / 2);
    const std::uint64_t rows = f.heightU ? f.heightU : (f.height + 1) / 2;
    for (std::uint64_t y = 0; y < rows; ++y) {
        const unsigned char* s = chroma + y * f.widthBytesU;
        unsigned char* u = out.u + y * out.su;
        unsigned char* v = out.v + y * out.sv;
        // Even bytes are U and odd bytes are V.
        for (std::uint64_t x = 0; x < cw; ++x) u[x] = s[2 * x], v[x] = s[2 * x + 1];
    }
    return true;
}

LPFConvertFunction LPFConvertFunc(pixelformat_t s, pixelformat_t d) {
    // Also keeps codes outside the known range from being taken for RGB. A nullptr answer means
    // that there is no direct conversion, and LConvertPixelFormat then tries two steps.
    if (s < 0 || s >= kPixelFormatCount || d < 0 || d >= kPixelFormatCount) return nullptr;
    if (s == d) return Copy;
    if (IsRGB(s)) {
        if (IsRGB(d)) return LConvertPixelFormatRGB;
        if (d == PF_YUYV422) return s == PF_B8G8R8A8 ? LConvertB8G8R8A8ToYUYV422 : LConvertRGBToYUYV422;
        if (d == PF_YUV420P) return s == PF_B8G8R8A8 ? LConvertB8G8R8A8ToYUV420P : LConvertRGBToYUV420P;
        if (d == PF_YUVJ420P) return s == PF_B8G8R8A8 ? LConvertB8G8R8A8ToYUVJ420P : LConvertRGBToYUV420P;
        return nullptr;
    }
    const bool toDirectRGB = d >= PF_B8G8R8A8 && d <= PF_B5G5R5X1;  // R8G8B8(A8) go through B8G8R8A8
    switch (s) {
        case PF_YUYV422:
            if (toDirectRGB) return LConvertYUYV422ToRGB;
            return d == PF_YUV420P ? LConvertYUYV422ToYUV420P : nullptr;
        case PF_YUV420P:
            if (toDirectRGB) return LConvertYUV420PToRGB;
            if (d == PF_YUYV422) return LConvertYUV420PToYUYV422;
            return d == PF_YUVJ420P ? LConvertYUV420PToYUVJ420P : nullptr;
        case PF_YUVJ420P:
            if (toDirectRGB) return LConvertYUV420PToRGB;
            return d == PF_YUV420P ? LConvertYUVJ420PToYUV420P : nullptr;
        // There is no direct way from NV12 to an RGB code, so the two-step route has no first step
        // either: LConvertPixelFormat answers false for targets other than PF_YUV420P and NV12
        // itself.
        case PF_NV12:
            return d == PF_YUV420P ? LConvertNV12ToYUV420P : nullptr;
        default:
            return nullptr;
    }
}

bool LConvertPixelFormat(LImageBuffer& destination, const LImageBuffer& source) {
    if (!source.GetStore() || !source.GetFormat().IsValid()) return false;
    // The destination's format is the request: its code, size and row lengths say what to produce.
    // It is copied because the allocation below changes the object it comes from.
    const LImageFormat wanted = destination.GetFormat();
    destination.AllocateNewBufferInternal(wanted, wanted.widthBytes, wanted.widthBytesU, wanted.widthBytesV);
    const pixelformat_t s = source.GetPixelFormat(), d = destination.GetPixelFormat();
    if (!destination.IsValid() || !SameSize(destination, source) || s < 0 || s >= kPixelFormatCount || d < 0 ||
        d >= kPixelFormatCount)
        return false;
    // A direct converter's own answer is the result: a conversion that could not be done is not
    // reported as done.
    if (LPFConvertFunction direct = LPFConvertFunc(s, d)) return direct(destination, source);
    // PF_YUV420P to PF_R8G8B8, for example, has no direct function: LConvertYUV420PToRGB fills the
    // temporary, then LConvertPixelFormatRGB reorders it.
    LPFConvertFunction first = LPFConvertFunc(s, PF_B8G8R8A8), second = LPFConvertFunc(PF_B8G8R8A8, d);
    if (!first || !second) return false;
    // The temporary has the source's size, which SameSize has shown to be the destination's size
    // too, as both steps may insist on equal sizes.
    LImageBuffer temporary(LImageFormat(PF_B8G8R8A8, source.GetWidthPixels(), source.GetHeightPixels()), true);
    if (!temporary.IsValid() || !first(temporary, source)) return false;
    return second(destination, temporary);
}

// The answer is `image` itself when the code already fits and `holder` otherwise, so it must not
// outlive either of them. It is nullptr when the conversion failed, and `holder` may then have a
// format but no usable pixels.
const LImageBuffer* LImageInFormat(const LImageBuffer& image, pixelformat_t code, LImageBuffer& holder) {
    if (image.GetPixelFormat() == code) return &image;
    const LImageFormat& own = image.GetFormat();
    LImageFormat f(code, own.width, own.height);
    // A format made from code and size lacks these, so they are carried over for savers that write
    // them into the file.
    f.resolutionX = own.resolutionX, f.resolutionY = own.resolutionY;
    f.aspectX = own.aspectX, f.aspectY = own.aspectY;
    // Sets the request that LConvertPixelFormat reads from its destination, so it must come before
    // the call.
    holder.SetFormat(f);
    if (!LConvertPixelFormat(holder, image) || !holder.IsValid()) return nullptr;
    return &holder;
}
