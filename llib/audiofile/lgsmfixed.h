// The 16-bit and 32-bit fixed-point arithmetic of GSM 06.10 and the steps its encoder and decoder
// share: LAR decoding and interpolation, the reflection coefficients of interpolated LARs, the
// block maximum's exponent and mantissa, inverse APCM, and the frame's bit packings.
#pragma once

#include <algorithm>
#include <cstdint>

namespace lgsm {

constexpr int16_t kMinWord = -32768;
constexpr int16_t kMaxWord = 32767;

inline int16_t Saturate(int32_t x) { return static_cast<int16_t>(std::clamp<int32_t>(x, kMinWord, kMaxWord)); }
inline int16_t Add(int16_t a, int16_t b) { return Saturate(int32_t(a) + b); }
inline int16_t Sub(int16_t a, int16_t b) { return Saturate(int32_t(a) - b); }
inline int16_t Abs(int16_t a) { return a == kMinWord ? kMaxWord : static_cast<int16_t>(a < 0 ? -a : a); }
// Fractional product, truncated.
inline int16_t Mult(int16_t a, int16_t b)
{
    if (a == kMinWord && b == kMinWord) return kMaxWord;
    return static_cast<int16_t>((int32_t(a) * b) >> 15);
}
// Fractional product, rounded.
inline int16_t MultR(int16_t a, int16_t b)
{
    if (a == kMinWord && b == kMinWord) return kMaxWord;
    return static_cast<int16_t>((int32_t(a) * b + 16384) >> 15);
}
inline int16_t Asr(int16_t a, int n)
{
    if (n >= 16) return a < 0 ? -1 : 0;
    if (n <= -16) return 0;
    if (n < 0) return static_cast<int16_t>(static_cast<int32_t>(a) * (1 << -n));
    return static_cast<int16_t>(a >> n);
}
inline int16_t Asl(int16_t a, int n)
{
    if (n >= 16) return 0;
    if (n <= -16) return a < 0 ? -1 : 0;
    if (n < 0) return Asr(a, -n);
    return static_cast<int16_t>(static_cast<int32_t>(a) * (1 << n));
}

// Bits of the LAR fields, in frame order.
constexpr int kLARBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

// The short-term filters change coefficients at these samples of a frame: each of the four
// stretches interpolates the previous and the current frame's LARs in its own proportion.
struct LARSegment {
    int start, count;
};
constexpr LARSegment kLARSegments[4] = {{0, 13}, {13, 14}, {27, 13}, {40, 120}};

// The coded LARs (offset by -MIC, as packed) to their decoded values.
void DecodeLARs(const int16_t* LARc, int16_t* LARpp);
// The reflection coefficients of stretch `segment`, from the previous and the current decoded LARs.
void InterpolatedCoefficients(const int16_t* previous, const int16_t* current, int segment, int16_t* rp);

// Decodes a frame's LARs into the slot of the frame before last (LARpp[index], then index flips to
// the previous frame's slot) and calls filter(k, rp) for each sample k of the frame, with rp the
// eight reflection coefficients of the sample's stretch.
template <class Filter>
void ForEachSampleCoefficients(int16_t (&LARpp)[2][8], int& index, const int16_t* LARc, Filter&& filter)
{
    int16_t* current = LARpp[index];
    index ^= 1;
    const int16_t* previous = LARpp[index];
    DecodeLARs(LARc, current);
    for (int segment = 0; segment < 4; ++segment) {
        int16_t rp[8];
        InterpolatedCoefficients(previous, current, segment, rp);
        for (int k = kLARSegments[segment].start, end = k + kLARSegments[segment].count; k < end; ++k) filter(k, rp);
    }
}

// The exponent and mantissa of a coded block maximum (0-63).
void ExponentAndMantissa(int16_t xmaxc, int16_t& exp, int16_t& mant);
// The 13 RPE pulses (3-bit codes) back to their values, placed on grid Mc of a 40-sample block.
void InverseAPCM(const int16_t* xMc, int16_t xmaxc, int Mc, int16_t* erp);

// Fields most significant bit first (".gsm" frames) and least significant bit first (WAV blocks);
// the writers set and clear each bit they cover, so two frames can share a byte.
struct MsbBits {
    const unsigned char* p;
    int bit = 0;
    int16_t Get(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        return static_cast<int16_t>(v);
    }
};
struct MsbWriter {
    unsigned char* p;
    int bit = 0;
    void Put(int v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            const auto mask = static_cast<unsigned char>(0x80 >> (bit & 7));
            p[bit >> 3] = static_cast<unsigned char>(((v >> i) & 1) ? p[bit >> 3] | mask : p[bit >> 3] & ~mask);
        }
    }
};
struct LsbBits {
    const unsigned char* p;
    int bit = 0;
    int16_t Get(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v |= ((p[bit >> 3] >> (bit & 7)) & 1) << i;
        return static_cast<int16_t>(v);
    }
};
struct LsbWriter {
    unsigned char* p;
    int bit = 0;
    void Put(int v, int n)
    {
        for (int i = 0; i < n; ++i, ++bit) {
            const auto mask = static_cast<unsigned char>(1 << (bit & 7));
            p[bit >> 3] = static_cast<unsigned char>(((v >> i) & 1) ? p[bit >> 3] | mask : p[bit >> 3] & ~mask);
        }
    }
};

}  // namespace lgsm
