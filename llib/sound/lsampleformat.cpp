/*
 * Converts coded samples to floats with full scale at 1.0, and floats back to coded samples.
 * Multi-byte values are put together and taken apart with shifts, so the result does not depend on
 * the machine's byte order. Integer input is divided by the largest positive value of its coding,
 * so the lowest code lands slightly below -1. Output to integer and G.711 codings passes through
 * Held first, while float output is copied bit for bit.
 */
#include <llib/sound/lsampleformat.h>

#include <cstdint>

// 127 gives exactly 1.0, and -128 gives about -1.008.
template <>
void ConvertSamplesIn<LSFS8>(float* out, const LSFS8* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = static_cast<float>(in[i].v) / 127.0f;
}

template <>
void ConvertSamplesIn<LSF16>(float* out, const LSF16* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        // The step through uint16_t to int16_t brings in the sign: bytes FF 7F give 32767, and 00
        // 80 give -32768.
        auto v = static_cast<int16_t>(static_cast<uint16_t>(in[i].b[0] | (in[i].b[1] << 8)));
        out[i] = static_cast<float>(v) / 32767.0f;
    }
}

template <>
void ConvertSamplesIn<LSFBE16>(float* out, const LSFBE16* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        auto v = static_cast<int16_t>(static_cast<uint16_t>(in[i].b[1] | (in[i].b[0] << 8)));
        out[i] = static_cast<float>(v) / 32767.0f;
    }
}

namespace {

// The three bytes fill the top of a 32-bit word, so the sign bit falls into place without extra
// work. 7FFFFF becomes 7FFFFF00, just under 1.0. Big-endian callers pass their bytes in reverse.
inline float From24(unsigned char low, unsigned char mid, unsigned char high)
{
    auto v = static_cast<int32_t>((static_cast<uint32_t>(high) << 24) | (static_cast<uint32_t>(mid) << 16) |
                                  (static_cast<uint32_t>(low) << 8));
    return static_cast<float>(static_cast<double>(v) / 2147483647.0);
}

}  // namespace

template <>
void ConvertSamplesIn<LSFLE24>(float* out, const LSFLE24* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = From24(in[i].b[0], in[i].b[1], in[i].b[2]);
}

template <>
void ConvertSamplesIn<LSFBE24>(float* out, const LSFBE24* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = From24(in[i].b[2], in[i].b[1], in[i].b[0]);
}

// ---------------------------------------------------------------------------------------------------

#include <cmath>
#include <cstring>

namespace {

inline uint32_t LE32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

inline uint32_t BE32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[3]) | (static_cast<uint32_t>(b[2]) << 8) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[0]) << 24);
}

inline uint64_t LE64(const unsigned char* b) { return LE32(b) | (static_cast<uint64_t>(LE32(b + 4)) << 32); }
// The first four bytes are the high half here, the last four in LE64.
inline uint64_t BE64(const unsigned char* b) { return BE32(b + 4) | (static_cast<uint64_t>(BE32(b)) << 32); }

inline float From32(uint32_t bits)
{
    // Divided in double, since a float cannot hold all 32-bit values; rounding happens once, at
    // the end.
    return static_cast<float>(static_cast<double>(static_cast<int32_t>(bits)) / 2147483647.0);
}

// Full scale or below; NaN becomes silence. Integer conversion of anything larger would overflow
// (undefined) or, for the narrow codings, wrap round to the opposite sign.
inline float Held(float x)
{
    if (x >= -1.0f && x <= 1.0f) return x;
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    // NaN fails all three comparisons and so ends up here.
    return 0.0f;
}

// x * 2147483647 rounded half away from zero; exact at both ends of the held range.
inline int32_t Scale32(float x)
{
    double d = static_cast<double>(x) * 2147483647.0;
    // The cast cuts towards zero, so half is added away from zero first. 1.0 gives 2147483647.5
    // and is cut to 2147483647, which still fits; x must therefore have passed through Held.
    d += x >= 0.0f ? 0.5 : -0.5;
    return static_cast<int32_t>(d);
}

}  // namespace

// Silence is 128: it gives 0, 255 gives 1.0 and 0 gives about -1.008, the same scale as for LSFS8.
template <>
void ConvertSamplesIn<LSFU8>(float* out, const LSFU8* in, long long count)
{
    for (long long i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<signed char>(static_cast<unsigned char>(in[i].v - 128))) / 127.0f;
}

// Each sample takes four bytes and must already be sign-extended to 32 bits, as nothing is masked
// or shifted. The divisor is 2^19 - 1.
template <>
void ConvertSamplesIn<LSF20>(float* out, const LSF20* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = static_cast<float>(static_cast<int32_t>(LE32(in[i].b))) / 524287.0f;
}

template <>
void ConvertSamplesIn<LSF32>(float* out, const LSF32* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = From32(LE32(in[i].b));
}

template <>
void ConvertSamplesIn<LSFBE32>(float* out, const LSFBE32* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = From32(BE32(in[i].b));
}

namespace {

// A float file from outside may hold NaN or infinity (or a double too large for a float); one such
// sample would stay in every filter's state for the rest of the sound, so it reads as silence.
inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Values beyond full scale pass unchanged; only NaN and infinity are replaced.
template <>
void ConvertSamplesIn<LSFF32>(float* out, const LSFF32* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        uint32_t bits = LE32(in[i].b);
        std::memcpy(&out[i], &bits, 4);
        out[i] = Finite(out[i]);
    }
}

template <>
void ConvertSamplesIn<LSFFRE32>(float* out, const LSFFRE32* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        uint32_t bits = BE32(in[i].b);
        std::memcpy(&out[i], &bits, 4);
        out[i] = Finite(out[i]);
    }
}

template <>
void ConvertSamplesIn<LSFF64>(float* out, const LSFF64* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        uint64_t bits = LE64(in[i].b);
        double d;
        std::memcpy(&d, &bits, 8);
        // Checked after narrowing, because a finite double such as 1e300 becomes infinite only as
        // a float.
        out[i] = Finite(static_cast<float>(d));
    }
}

template <>
void ConvertSamplesIn<LSFFRE64>(float* out, const LSFFRE64* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        uint64_t bits = BE64(in[i].b);
        double d;
        std::memcpy(&d, &bits, 8);
        out[i] = Finite(static_cast<float>(d));
    }
}

// ---- G.711

int LG711ALawToLinear(unsigned char code)
{
    // XOR with 0x55 undoes the inversion of alternate bits. What remains is a sign bit (set for
    // positive), three segment bits and four step bits.
    int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    // The 8, also part of 0x108, puts the result in the middle of its step, so no code decodes to
    // 0: D5 gives 8. AA becomes FF, segment 7, and (240 + 264) << 6 = 32256.
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return (a & 0x80) ? t : -t;
}

int LG711ULawToLinear(unsigned char code)
{
    // All bits are stored inverted, and here a set sign bit means negative.
    int u = ~code & 0xFF;
    // The bias of 132 is added before the shift and removed after it. FF gives 132 - 132 = 0, and
    // 80 gives (252 << 7) - 132 = 32124.
    int t = (((u & 0x0F) << 3) + 132) << ((u & 0x70) >> 4);
    return (u & 0x80) ? 132 - t : t - 132;
}

// 32256 is the largest decoded value, so the loudest code gives exactly 1.0.
template <>
void ConvertSamplesIn<LSFALAW>(float* out, const LSFALAW* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = static_cast<float>(LG711ALawToLinear(in[i].v)) / 32256.0f;
}

// Shares the A-law divisor; the loudest code gives 32124 / 32256, about 0.996.
template <>
void ConvertSamplesIn<LSFULAW>(float* out, const LSFULAW* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i] = static_cast<float>(LG711ULawToLinear(in[i].v)) / 32256.0f;
}

// The magnitude is worked out at 16 times the 16-bit scale (32256 * 16 = 516096), so the segment
// and step of a sample are found without first rounding it to 16 bits.
void LSFALAW::Set(float x)
{
    // 0.5 gives 258048, which lies in segment 6 (from 131072, step 8192). (258048 - 131072) / 8192
    // is cut to 15, the code is EF ^ 55 = BA, and that decodes to 16128, again 0.5.
    int m = static_cast<int>(Held(x) * 516096.0f);
    unsigned char sign = 0x80;
    if (m < 0) {
        m = -m;
        sign = 0;
    }
    // Segment boundaries 256 << (seg - 1) for seg >= 1; segments 0 and 1 step by 16, then doubling.
    int seg = 0;
    // The last boundary reached wins, so the loop runs on without a break.
    for (int s = 1; s < 8; ++s)
        if (m >= (256 * 16) << (s - 1)) seg = s;
    int base = seg == 0 ? 0 : (256 * 16) << (seg - 1);
    int step = seg < 2 ? 16 * 16 : (16 * 16) << (seg - 1);
    int mant = (m - base) / step;
    if (mant > 15) mant = 15;
    v = static_cast<unsigned char>((sign | (seg << 4) | mant) ^ 0x55);
}

// Biased by 132 (in 16-bit units) as the standard encoder is: segment s then spans biased values
// [128 << s, 256 << s) (segment 0 from 0) and every code's interval is centred on the value it
// decodes to, including the eight smallest steps.
void LSFULAW::Set(float x)
{
    int m = static_cast<int>(Held(x) * 516096.0f);
    unsigned char sign = 0;
    if (m < 0) {
        m = -m;
        sign = 0x80;
    }
    // The bias keeps b at 2112 or more, so the shift below yields at least 16 and mant cannot be
    // negative.
    int b = m + 132 * 16;
    int seg = 0;
    for (int s = 1; s < 8; ++s)
        if (b >= (128 * 16) << s) seg = s;
    // Shifting leaves a leading 16 plus the four step bits. For 1.0, b is 518208 in segment 7; b
    // >> 14 is 31, mant is 15 and the stored code is 80.
    int mant = (b >> (seg + 7)) - 16;
    if (mant > 15) mant = 15;
    v = static_cast<unsigned char>(~(sign | (seg << 4) | mant));
}

// ---- output

template <>
void ConvertSamplesOut<LSFU8>(LSFU8* out, const float* in, long long count)
{
    // The sum is positive, so the cast rounds down: -1 gives 1, 0 gives 128, 0.5 gives 191 and 1
    // gives 255. Code 0 is not produced.
    for (long long i = 0; i < count; ++i)
        out[i].v = static_cast<unsigned char>(static_cast<int>(Held(in[i]) * 127.0f + 128.0f) & 0xFF);
}

template <>
void ConvertSamplesOut<LSF16>(LSF16* out, const float* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        float x = Held(in[i]);
        // Rounds half away from zero: 0.5 gives 16384. The ends give 32767 and -32767, so -32768
        // is not written.
        double d = static_cast<double>(x * 32767.0f) + (x >= 0.0f ? 0.5 : -0.5);
        auto v = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int>(d)));
        out[i].b[0] = static_cast<unsigned char>(v);
        out[i].b[1] = static_cast<unsigned char>(v >> 8);
    }
}

template <>
void ConvertSamplesOut<LSFLE24>(LSFLE24* out, const float* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        auto v = static_cast<uint32_t>(Scale32(Held(in[i])));
        // The lowest byte is dropped, which rounds down: 1.0 is stored as 7FFFFF, and -1.0, scaled
        // to 80000001, as 800000.
        out[i].b[0] = static_cast<unsigned char>(v >> 8);
        out[i].b[1] = static_cast<unsigned char>(v >> 16);
        out[i].b[2] = static_cast<unsigned char>(v >> 24);
    }
}

// Keeps all four bytes, so -1.0 is written as 80000001 and reads back as exactly -1.0.
template <>
void ConvertSamplesOut<LSF32>(LSF32* out, const float* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        auto v = static_cast<uint32_t>(Scale32(Held(in[i])));
        out[i].b[0] = static_cast<unsigned char>(v);
        out[i].b[1] = static_cast<unsigned char>(v >> 8);
        out[i].b[2] = static_cast<unsigned char>(v >> 16);
        out[i].b[3] = static_cast<unsigned char>(v >> 24);
    }
}

// No limiting here: values beyond full scale, and even NaN, reach the output as they are.
template <>
void ConvertSamplesOut<LSFF32>(LSFF32* out, const float* in, long long count)
{
    for (long long i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &in[i], 4);
        out[i].b[0] = static_cast<unsigned char>(bits);
        out[i].b[1] = static_cast<unsigned char>(bits >> 8);
        out[i].b[2] = static_cast<unsigned char>(bits >> 16);
        out[i].b[3] = static_cast<unsigned char>(bits >> 24);
    }
}

// Set does the limiting itself; NaN is coded like 0, as D5.
template <>
void ConvertSamplesOut<LSFALAW>(LSFALAW* out, const float* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i].Set(in[i]);
}

// As for A-law, but 0 and NaN become FF.
template <>
void ConvertSamplesOut<LSFULAW>(LSFULAW* out, const float* in, long long count)
{
    for (long long i = 0; i < count; ++i) out[i].Set(in[i]);
}
