#include <llib/effects/lfiltfft.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lkernelvariant.h"

// The vector helpers are internal: their calling convention never crosses a library boundary.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The two loops that take the time (the direct part per sample, the spectral products per block)
// are built twice, for processors with AVX2 and for the rest, and picked at run time. Both forms do
// the same operations in the same order on every value, with no fused multiply-adds (AVX2 without
// FMA, and contraction off for this file), so they give the same samples bit for bit.
#define LFILT_INLINE __attribute__((always_inline)) inline
#define LFILT_INLINE_LAMBDA __attribute__((always_inline))

namespace {

// Four doubles handled as one value; loads and stores need no alignment.
typedef double V4 __attribute__((vector_size(32), aligned(8)));
LFILT_INLINE V4 Load(const double* p)
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
LFILT_INLINE void Store(double* p, V4 v) { std::memcpy(p, &v, sizeof v); }

// Any vector of doubles; and the 512-bit ones of the widest form.
template <typename V>
LFILT_INLINE V LoadAs(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
LFILT_INLINE void StoreAs(double* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}
typedef double V8 __attribute__((vector_size(64), aligned(8)));
typedef float V16F __attribute__((vector_size(64), aligned(4)));

// Eight floats handled as one value.
typedef float V8F __attribute__((vector_size(32), aligned(4)));
LFILT_INLINE V8F LoadF(const float* p)
{
    V8F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight outputs from their lanes v[q] (each (a0 + a1) + (a2 + a3) of its four sums), added up side
// by side, each in the one-output form's order ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)),
// plus +0.0f (the tail sum of a B that is a multiple of 32), then the later taps' part.
LFILT_INLINE void Finish8(const V8F* v, const double* later, float* out, long long stride)
{
    // Pairs of neighbouring lanes of two outputs: [x01 x23 y01 y23 x45 x67 y45 y67].
    auto pairs = [](V8F x, V8F y) LFILT_INLINE_LAMBDA {
        return __builtin_shufflevector(x, y, 0, 2, 8, 10, 4, 6, 12, 14) +
               __builtin_shufflevector(x, y, 1, 3, 9, 11, 5, 7, 13, 15);
    };
    // [o0 o1 o2 o3] of (l0..l3) then of (l4..l7), for outputs 0-3 and 4-7.
    const V8F lo = pairs(pairs(v[0], v[1]), pairs(v[2], v[3])), hi = pairs(pairs(v[4], v[5]), pairs(v[6], v[7]));
    const V8F zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const V8F d = (__builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11) +
                   __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15)) +
                  zero;
    for (int q = 0; q < 8; ++q)
        out[q * stride] = static_cast<float>(static_cast<double>(d[q]) + later[q]);
}

// The direct part over the newest B samples for `run` outputs from position pos0 of the block:
// h[k] x[t-k] = hr[B-1-k] recent[B+pos-k]. Single precision is enough for these B products: their
// rounding stays far below the output's. Four sums side by side, so the additions do not wait for
// each other. out[r stride] receives output r plus later[pos0 + r], the later taps' part.
// With Pair (the wide form, whose sixteen registers hold both outputs' sums), two outputs at a time
// share each load of the taps, and the lanes of eight outputs are added up side by side; each
// output's sums are the one-output form's, added in the same order, so the samples are the same.
template <bool Pair>
LFILT_INLINE void DirectPart(const float* __restrict hr, const float* __restrict recent, unsigned long B, unsigned long pos0,
                             long long run, const double* later, float* out, long long stride)
{
    long long r = 0;
    // The eight lanes of output pos's four sums, added in pairs: (a0 + a1) + (a2 + a3); and of the
    // output after it in b. (For B a multiple of 32.) Each sum starts at its first product instead
    // of at zero plus it: the two differ only for a product of -0, whose sum then keeps -0 where the
    // other gets +0; a zero's sign changes no other value, and the output's final addition of +0.0f
    // turns -0 into +0, so the output is the same.
    auto lanes = [&](unsigned long pos, V8F& a, V8F& b) LFILT_INLINE_LAMBDA {
        const float* __restrict xs = recent + pos + 1;
        const V8F g0 = LoadF(hr), g1 = LoadF(hr + 8), g2 = LoadF(hr + 16), g3 = LoadF(hr + 24);
        V8F a0 = g0 * LoadF(xs), a1 = g1 * LoadF(xs + 8), a2 = g2 * LoadF(xs + 16), a3 = g3 * LoadF(xs + 24);
        V8F b0 = g0 * LoadF(xs + 1), b1 = g1 * LoadF(xs + 9), b2 = g2 * LoadF(xs + 17), b3 = g3 * LoadF(xs + 25);
        for (unsigned long j = 32; j < B; j += 32) {
            const V8F h0 = LoadF(hr + j), h1 = LoadF(hr + j + 8), h2 = LoadF(hr + j + 16), h3 = LoadF(hr + j + 24);
            a0 += h0 * LoadF(xs + j);
            a1 += h1 * LoadF(xs + j + 8);
            a2 += h2 * LoadF(xs + j + 16);
            a3 += h3 * LoadF(xs + j + 24);
            b0 += h0 * LoadF(xs + j + 1);
            b1 += h1 * LoadF(xs + j + 9);
            b2 += h2 * LoadF(xs + j + 17);
            b3 += h3 * LoadF(xs + j + 25);
        }
        a = (a0 + a1) + (a2 + a3);
        b = (b0 + b1) + (b2 + b3);
    };
    if (Pair && B % 32 == 0) {
        // Eight outputs at a time: their lanes are summed side by side, each output's additions
        // those of the one-output form, in its order ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)).
        for (; r + 8 <= run; r += 8) {
            const unsigned long pos = pos0 + static_cast<unsigned long>(r);
            V8F v[8];
            for (int q = 0; q < 8; q += 2)
                lanes(pos + static_cast<unsigned long>(q), v[q], v[q + 1]);
            Finish8(v, later + pos, out + r * stride, stride);
        }
        for (; r + 2 <= run; r += 2) {
            const unsigned long pos = pos0 + static_cast<unsigned long>(r);
            V8F a, b;
            lanes(pos, a, b);
            // As below with no tail: the tail sum of a B that is a multiple of 32 is +0.0f.
            const float da = ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7])) + 0.0f;
            const float db = ((b[0] + b[1]) + (b[2] + b[3])) + ((b[4] + b[5]) + (b[6] + b[7])) + 0.0f;
            out[r * stride] = static_cast<float>(static_cast<double>(da) + later[pos]);
            out[(r + 1) * stride] = static_cast<float>(static_cast<double>(db) + later[pos + 1]);
        }
    }
    for (; r < run; ++r) {
        const unsigned long pos = pos0 + static_cast<unsigned long>(r);
        const float* __restrict xs = recent + pos + 1;
        V8F v0 = {0, 0, 0, 0, 0, 0, 0, 0}, v1 = v0, v2 = v0, v3 = v0;
        unsigned long j = 0;
        for (; j + 32 <= B; j += 32) {
            v0 += LoadF(hr + j) * LoadF(xs + j);
            v1 += LoadF(hr + j + 8) * LoadF(xs + j + 8);
            v2 += LoadF(hr + j + 16) * LoadF(xs + j + 16);
            v3 += LoadF(hr + j + 24) * LoadF(xs + j + 24);
        }
        float tail = 0.0f;
        for (; j < B; ++j)
            tail += hr[j] * xs[j];
        const V8F v = (v0 + v1) + (v2 + v3);
        const float direct = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7])) + tail;
        out[r * stride] = static_cast<float>(static_cast<double>(direct) + later[pos]);
    }
}

// E ends of one group of N bins at a time: each partition's values are read once for the E ends.
template <int N, int E, typename V = V4>
LFILT_INLINE void SumGroup(double* __restrict acc, size_t accStride, const double* __restrict parts,
                           const double* __restrict delay, size_t entrySize, size_t imOffset, unsigned long first,
                           unsigned long e0, unsigned long mask, unsigned long P, unsigned long bins, unsigned long k)
{
    constexpr int W = sizeof(V) / sizeof(double);
    constexpr int G = N / W;
    V re[E][G], im[E][G];
    for (int e = 0; e < E; ++e)
        for (int g = 0; g < G; ++g) re[e][g] = im[e][g] = V{};
    for (unsigned long p = 1; p < P; ++p) {
        const double* hRe = parts + p * entrySize + k;
        const double* hIm = hRe + imOffset;
#pragma GCC unroll 4
        for (int e = 0; e < E; ++e) {
            const double* xRe = delay + ((first + e0 + e - (p - 1)) & mask) * entrySize + k;
            const double* xIm = xRe + imOffset;
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g) {
                const V hr = LoadAs<V>(hRe + W * g), hi = LoadAs<V>(hIm + W * g), xr = LoadAs<V>(xRe + W * g),
                        xi = LoadAs<V>(xIm + W * g);
                re[e][g] = re[e][g] + hr * xr - hi * xi;
                im[e][g] = im[e][g] + hr * xi + hi * xr;
            }
        }
    }
    for (int e = 0; e < E; ++e) {
        double* accRe = acc + (e0 + e) * accStride;
        for (int g = 0; g < G; ++g) {
            StoreAs(accRe + k + W * g, re[e][g]);
            StoreAs(accRe + bins + k + W * g, im[e][g]);
        }
    }
}

// The spectral products of `ends` consecutive block ends: for end e, whose newest spectrum is in
// entry first + e, acc_e[k] = sum over p = 1..P-1 of H_p[k] X_p[k] for the `bins` complex bins,
// summed over p in order from zero (acc_e's real parts at acc + e accStride, its imaginary parts
// `bins` further). H_p's real parts start at parts + p entrySize, X_p's at
// delay + ((first + e - (p - 1)) & mask) entrySize; the imaginary parts are imOffset further. Bins
// are taken N at a time and ends E at a time with their sums in registers, and all the ends of a
// group of bins are summed before the next group, so the group's partitions and spectra stay in the
// nearest cache across the ends.
template <int N, int E, typename V = V4>
LFILT_INLINE void SpectralSums(double* __restrict acc, size_t accStride, const double* __restrict parts,
                               const double* __restrict delay, size_t entrySize, size_t imOffset, unsigned long first,
                               unsigned long ends, unsigned long mask, unsigned long P, unsigned long bins)
{
    unsigned long k = 0;
    for (; k + N <= bins; k += N) {
        unsigned long e = 0;
        for (; e + E <= ends; e += E)
            SumGroup<N, E, V>(acc, accStride, parts, delay, entrySize, imOffset, first, e, mask, P, bins, k);
        for (; e < ends; ++e)
            SumGroup<N, 1, V>(acc, accStride, parts, delay, entrySize, imOffset, first, e, mask, P, bins, k);
    }
    for (; k < bins; ++k)
        for (unsigned long e = 0; e < ends; ++e) {
            const unsigned long newest = first + e;
            double re = 0.0, im = 0.0;
            for (unsigned long p = 1; p < P; ++p) {
                const double* hRe = parts + p * entrySize + k;
                const double* xRe = delay + ((newest - (p - 1)) & mask) * entrySize + k;
                const double hr = hRe[0], hi = hRe[imOffset], xr = xRe[0], xi = xRe[imOffset];
                re = re + hr * xr - hi * xi;
                im = im + hr * xi + hi * xr;
            }
            acc[e * accStride + k] = re;
            acc[e * accStride + bins + k] = im;
        }
}

void DirectPartPlain(const float* hr, const float* recent, unsigned long B, unsigned long pos0, long long run,
                     const double* later, float* out, long long stride)
{
    DirectPart<false>(hr, recent, B, pos0, run, later, out, stride);
}
LKERNEL_WIDE_TARGET void DirectPartWide(const float* hr, const float* recent, unsigned long B, unsigned long pos0,
                                        long long run, const double* later, float* out, long long stride)
{
    DirectPart<true>(hr, recent, B, pos0, run, later, out, stride);
}
void SpectralSumsPlain(double* acc, size_t accStride, const double* parts, const double* delay, size_t entrySize,
                       size_t imOffset, unsigned long first, unsigned long ends, unsigned long mask, unsigned long P,
                       unsigned long bins)
{
    SpectralSums<8, 1>(acc, accStride, parts, delay, entrySize, imOffset, first, ends, mask, P, bins);
}
LKERNEL_WIDE_TARGET void SpectralSumsWide(double* acc, size_t accStride, const double* parts, const double* delay,
                                          size_t entrySize, size_t imOffset, unsigned long first, unsigned long ends,
                                          unsigned long mask, unsigned long P, unsigned long bins)
{
    SpectralSums<8, 2>(acc, accStride, parts, delay, entrySize, imOffset, first, ends, mask, P, bins);
}

// The widest form: the same sums again in 512-bit vectors. The direct part makes eight outputs at a
// time, each of its four sums of eight lanes held as two halves of two vectors (taps j..j+15 and
// j+16..j+31 of every 32), started at its first product as in the wide form.
LKERNEL_WIDEST_TARGET void DirectPartWidest(const float* hr, const float* recent, unsigned long B, unsigned long pos0,
                                            long long run, const double* later, float* out, long long stride)
{
    long long r = 0;
    if (B % 32 == 0) {
        for (; r + 8 <= run; r += 8) {
            const unsigned long pos = pos0 + static_cast<unsigned long>(r);
            const float* __restrict xs = recent + pos + 1;
            V16F s01[8], s23[8];
            {
                V16F g01, g23;
                std::memcpy(&g01, hr, sizeof g01);
                std::memcpy(&g23, hr + 16, sizeof g23);
#pragma GCC unroll 8
                for (int q = 0; q < 8; ++q) {
                    V16F x01, x23;
                    std::memcpy(&x01, xs + q, sizeof x01);
                    std::memcpy(&x23, xs + q + 16, sizeof x23);
                    s01[q] = g01 * x01;
                    s23[q] = g23 * x23;
                }
            }
            for (unsigned long j = 32; j < B; j += 32) {
                V16F h01, h23;
                std::memcpy(&h01, hr + j, sizeof h01);
                std::memcpy(&h23, hr + j + 16, sizeof h23);
#pragma GCC unroll 8
                for (int q = 0; q < 8; ++q) {
                    V16F x01, x23;
                    std::memcpy(&x01, xs + j + q, sizeof x01);
                    std::memcpy(&x23, xs + j + q + 16, sizeof x23);
                    s01[q] += h01 * x01;
                    s23[q] += h23 * x23;
                }
            }
            V8F v[8];
            for (int q = 0; q < 8; ++q) {
                V8F a0, a1, a2, a3;
                std::memcpy(&a0, &s01[q], sizeof a0);
                std::memcpy(&a1, reinterpret_cast<const char*>(&s01[q]) + sizeof a0, sizeof a1);
                std::memcpy(&a2, &s23[q], sizeof a2);
                std::memcpy(&a3, reinterpret_cast<const char*>(&s23[q]) + sizeof a2, sizeof a3);
                v[q] = (a0 + a1) + (a2 + a3);
            }
            Finish8(v, later + pos, out + r * stride, stride);
        }
    }
    DirectPart<true>(hr, recent, B, pos0 + static_cast<unsigned long>(r), run - r, later, out + r * stride, stride);
}
LKERNEL_WIDEST_TARGET void SpectralSumsWidest(double* acc, size_t accStride, const double* parts, const double* delay,
                                              size_t entrySize, size_t imOffset, unsigned long first, unsigned long ends,
                                              unsigned long mask, unsigned long P, unsigned long bins)
{
    SpectralSums<16, 4, V8>(acc, accStride, parts, delay, entrySize, imOffset, first, ends, mask, P, bins);
}

// Splitting a B-point transform Z (unscaled; each value is scaled as it is read) of a 2B-point real
// signal (even samples as real parts, odd ones as imaginary parts) into bins k = from..to-1 of the
// signal's spectrum:
// X[k] = (A + e^(-i pi k / B) (-i D)) / 4 with A = Z[k] + conj Z[B-k], D = Z[k] - conj Z[B-k]
// (indices modulo B), and -i D = (di, -dr).
LFILT_INLINE void SplitBins(const double* zr, const double* zi, double scale, const double* cosTab,
                            const double* sinTab, double* re, double* im, unsigned long B, unsigned long from,
                            unsigned long to)
{
    for (unsigned long k = from; k < to; ++k) {
        const unsigned long a = k == B ? 0 : k, b = k == 0 ? 0 : B - k;
        const double zar = zr[a] * scale, zai = zi[a] * scale, zbr = zr[b] * scale, zbi = zi[b] * scale;
        const double ar = zar + zbr, ai = zai - zbi;
        const double dr = zar - zbr, di = zai + zbi;
        const double c = cosTab[k], sn = sinTab[k];
        re[k] = 0.25 * (ar + c * di - sn * dr);
        im[k] = 0.25 * (ai - c * dr - sn * di);
    }
}

// Joining bins k = from..to-1 of a 2B-point real signal's spectrum Y (bins 0..B) into the B-point
// spectrum whose inverse holds the even samples as real parts and the odd ones as imaginary parts:
// E + i O with E = Y[k] + conj Y[B-k] and O = (Y[k] - conj Y[B-k]) e^(i pi k / B).
LFILT_INLINE void JoinBins(const double* accRe, const double* accIm, const double* cosTab, const double* sinTab,
                           double* zr, double* zi, unsigned long B, unsigned long from, unsigned long to)
{
    for (unsigned long k = from; k < to; ++k) {
        const double er = accRe[k] + accRe[B - k], ei = accIm[k] - accIm[B - k];
        const double dr = accRe[k] - accRe[B - k], di = accIm[k] + accIm[B - k];
        const double c = cosTab[k], sn = sinTab[k];
        const double orr = dr * c - di * sn, oi = dr * sn + di * c;
        zr[k] = er - oi;
        zi[k] = ei + orr;
    }
}

// Four doubles from p - 3 .. p, last first.
LFILT_INLINE V4 LoadReversed(const double* p)
{
    const V4 v = Load(p - 3);
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

void SplitPlain(const double* zr, const double* zi, double scale, const double* cosTab, const double* sinTab, double* re,
                double* im, unsigned long B)
{
    SplitBins(zr, zi, scale, cosTab, sinTab, re, im, B, 0, B + 1);
}
void JoinPlain(const double* accRe, const double* accIm, const double* cosTab, const double* sinTab, double* zr,
               double* zi, unsigned long B)
{
    JoinBins(accRe, accIm, cosTab, sinTab, zr, zi, B, 0, B);
}
// The wide forms take four bins at a time, each with the plain form's operations. Their loops are
// inlined into the functions built for AVX2, so no vector value is passed to a function built
// without it (a calling convention some compilers refuse across the two).
LFILT_INLINE void SplitFours(const double* zr, const double* zi, double scale, const double* cosTab,
                             const double* sinTab, double* re, double* im, unsigned long B)
{
    SplitBins(zr, zi, scale, cosTab, sinTab, re, im, B, 0, 1);
    unsigned long k = 1;
    const V4 quarter = {0.25, 0.25, 0.25, 0.25}, s = {scale, scale, scale, scale};
    for (; k + 4 <= B; k += 4) {
        const V4 zar = Load(zr + k) * s, zai = Load(zi + k) * s, zbr = LoadReversed(zr + B - k) * s,
                 zbi = LoadReversed(zi + B - k) * s;
        const V4 ar = zar + zbr, ai = zai - zbi;
        const V4 dr = zar - zbr, di = zai + zbi;
        const V4 c = Load(cosTab + k), sn = Load(sinTab + k);
        Store(re + k, quarter * (ar + c * di - sn * dr));
        Store(im + k, quarter * (ai - c * dr - sn * di));
    }
    SplitBins(zr, zi, scale, cosTab, sinTab, re, im, B, k, B + 1);
}
LFILT_INLINE void JoinFours(const double* accRe, const double* accIm, const double* cosTab, const double* sinTab,
                            double* zr, double* zi, unsigned long B)
{
    unsigned long k = 0;
    for (; k + 4 <= B; k += 4) {
        const V4 ar = Load(accRe + k), ai = Load(accIm + k), br = LoadReversed(accRe + B - k),
                 bi = LoadReversed(accIm + B - k);
        const V4 er = ar + br, ei = ai - bi;
        const V4 dr = ar - br, di = ai + bi;
        const V4 c = Load(cosTab + k), sn = Load(sinTab + k);
        const V4 orr = dr * c - di * sn, oi = dr * sn + di * c;
        Store(zr + k, er - oi);
        Store(zi + k, ei + orr);
    }
    JoinBins(accRe, accIm, cosTab, sinTab, zr, zi, B, k, B);
}
LKERNEL_WIDE_TARGET void SplitWide(const double* zr, const double* zi, double scale, const double* cosTab,
                                   const double* sinTab, double* re, double* im, unsigned long B)
{
    SplitFours(zr, zi, scale, cosTab, sinTab, re, im, B);
}
LKERNEL_WIDE_TARGET void JoinWide(const double* accRe, const double* accIm, const double* cosTab, const double* sinTab,
                                  double* zr, double* zi, unsigned long B)
{
    JoinFours(accRe, accIm, cosTab, sinTab, zr, zi, B);
}

}  // namespace

bool LFiltFFT::SetBlkSize(unsigned long blockSize)
{
    nBlockSize = nPartitions = nDelayEntries = 0;
    pFFT.reset();
    pHalfFFT.reset();
    LAlignedArray<double>* doubles[] = {&aPartitions, &aLater, &aDelay, &aAccumulator, &aHalf, &aTwiddle};
    auto freeAll = [&] {
        for (LAlignedArray<double>* a : doubles) a->Free();
        aDirectReversed.Free();
        aInput.Free();
    };
    freeAll();
    if (blockSize == 0 || (blockSize & (blockSize - 1)) != 0 || blockSize > (1UL << (LFFT::kMaxExponent - 1)))
        return false;
    unsigned long exponent = 1;
    while ((1UL << (exponent - 1)) < blockSize)
        ++exponent;
    const unsigned long partitions = nLastTap / blockSize + 1;  // ceil((L + 1) / B)
    // A pass reads the spectra of its kBatchBlocks newest block ends and the P - 2 before them.
    unsigned long entries = 2;
    while (entries < partitions + kBatchBlocks)
        entries <<= 1;
    auto fft = std::make_unique<LFFT>(exponent);
    auto half = std::make_unique<LFFT>(exponent - 1);
    const size_t entrySize = 4 * static_cast<size_t>(blockSize) + 2 * kPad;
    const size_t B = blockSize;
    if (!fft->IsOK() || !half->IsOK() || !aPartitions.Allocate(entrySize * partitions) ||
        !aDirectReversed.Allocate(B) || !aInput.Allocate((kBatchBlocks + 1) * B) ||
        !aLater.Allocate((kBatchBlocks + 1) * B) || !aDelay.Allocate(entrySize * entries) ||
        !aAccumulator.Allocate(kBatchBlocks * 2 * (B + 1)) || !aHalf.Allocate(2 * B) || !aTwiddle.Allocate(2 * (B + 1))) {
        freeAll();
        return false;
    }
    // e^(i pi k / B) for k = 0..B: the step between the even and the odd samples of a 2B-point block.
    for (unsigned long k = 0; k <= blockSize; ++k) {
        const double angle = M_PI * static_cast<double>(k) / static_cast<double>(blockSize);
        aTwiddle[k] = std::cos(angle);
        aTwiddle[blockSize + 1 + k] = std::sin(angle);
    }
    pFFT = std::move(fft);
    pHalfFFT = std::move(half);
    nBlockSize = blockSize;
    nPartitions = partitions;
    nDelayEntries = entries;
    nIndexMask = entries - 1;
    nWriteIndex = 0;
    nPosition = 0;
    return true;
}

bool LFiltFFT::SetCoeff(const double* taps, unsigned long lastTap)
{
    if (!IsOK() || lastTap != nLastTap || !taps)
        return false;
    const unsigned long B = nBlockSize;
    for (unsigned long j = 0; j < B; ++j)
        aDirectReversed[B - 1 - j] = static_cast<float>(j <= lastTap ? taps[j] : 0.0);
    // Later partitions: taps scaled by 2B so the 1/(2B) of the forward transform leaves the plain
    // spectrum; the signal spectra keep their 1/(2B), which the unscaled inverse needs.
    const double scale = 2.0 * static_cast<double>(B);
    for (unsigned long p = 1; p < nPartitions; ++p) {
        double* re = Re(aPartitions, p);
        double* im = Im(aPartitions, p);
        std::fill(re, re + 2 * B, 0.0);
        std::fill(im, im + 2 * B, 0.0);
        for (unsigned long j = 0; j < B && p * B + j <= lastTap; ++j)
            re[j] = taps[p * B + j] * scale;
        pFFT->DoFFTNoOpt(re, im);
    }
    return true;
}

void LFiltFFT::Reset()
{
    if (!IsOK())
        return;
    std::fill(aDelay.data(), aDelay.data() + aDelay.size(), 0.0);
    std::fill(aLater.data(), aLater.data() + aLater.size(), 0.0);
    std::fill(aInput.data(), aInput.data() + aInput.size(), 0.0f);
    nWriteIndex = 0;
    nPosition = 0;
}

void LFiltFFT::ApplyFilter(float* out, float* in, long long n, long long stride)
{
    if (!IsOK() || n <= 0)
        return;
    const long long room = static_cast<long long>(kBatchBlocks * nBlockSize);
    for (long long i = 0; i < n;) {
        // Up to the kBatchBlocks-th block end from here.
        const long long len = std::min(n - i, room - static_cast<long long>(nPosition));
        Pass(out ? out + i * stride : nullptr, in + i * stride, len, stride);
        i += len;
    }
}

// All of a pass's input is known before any of its output is made, and the later-tap output of a
// block needs only the blocks before it: so the pass first takes in its input and the spectra of
// the blocks it completes, then sums the spectral products of all its block ends together, then
// makes the outputs block by block from the direct part and the later-tap output. Every value is
// worked out by the same operations in the same order as one block at a time would.
void LFiltFFT::Pass(float* out, const float* in, long long n, long long stride)
{
    const unsigned long B = nBlockSize;
    const unsigned long pos0 = nPosition;
    float* __restrict input = aInput.data();
    for (long long r = 0; r < n; ++r)
        input[B + pos0 + static_cast<unsigned long>(r)] = in[r * stride];
    const unsigned long end = pos0 + static_cast<unsigned long>(n);
    const unsigned long ends = end / B;  // block ends in this pass
    const unsigned long first = nWriteIndex;
    for (unsigned long e = 0; e < ends; ++e)
        Spectrum(input + e * B, (first + e) & nIndexMask);
    if (ends > 0) {
        const size_t imOffset = static_cast<size_t>(Im(aDelay, 0) - Re(aDelay, 0));
        const size_t accStride = 2 * (static_cast<size_t>(B) + 1);
        double* acc = aAccumulator.data();
        auto sums = !lkernel::UseWide()   ? SpectralSumsPlain
                    : lkernel::UseWidest() ? SpectralSumsWidest
                                           : SpectralSumsWide;
        sums(acc, accStride, aPartitions.data(), aDelay.data(), EntrySize(), imOffset, first, ends, nIndexMask, nPartitions,
             B + 1);
        for (unsigned long e = 0; e < ends; ++e)
            LaterOutput(acc + e * accStride, acc + e * accStride + B + 1, aLater.data() + (e + 1) * B);
        nWriteIndex = (first + ends) & nIndexMask;
    }
    if (out) {
        const float* hr = aDirectReversed.data();
        auto direct = !lkernel::UseWide() ? DirectPartPlain : lkernel::UseWidest() ? DirectPartWidest : DirectPartWide;
        // Block b of the pass: its input at input + (b + 1) B, the one before it just below.
        for (unsigned long t = pos0; t < end;) {
            const unsigned long b = t / B, pos = t % B;
            const long long run = static_cast<long long>(std::min(B - pos, end - t));
            const float* recent = input + b * B;
            const double* later = aLater.data() + b * B;
            float* o = out + static_cast<long long>(t - pos0) * stride;
            direct(hr, recent, B, pos, run, later, o, stride);
            t += static_cast<unsigned long>(run);
        }
    }
    // The last completed block and the one being filled (with its later-tap output) move to the front.
    if (ends > 0) {
        std::memmove(input, input + ends * B, (B + end % B) * sizeof(float));
        std::memcpy(aLater.data(), aLater.data() + ends * B, B * sizeof(double));
    }
    nPosition = end % B;
}

// Both transforms are of real 2B-point signals, each done as one B-point complex transform: the even
// samples as real parts and the odd ones as imaginary parts, then split into (or joined from) the
// B + 1 bins of the real signal's spectrum. The spectra keep the scale of a 2B-point forward
// transform scaled by 1/(2B).
void LFiltFFT::Spectrum(const float* x, unsigned long entry)
{
    const unsigned long B = nBlockSize;
    const double* __restrict cosTab = aTwiddle.data();
    const double* __restrict sinTab = aTwiddle.data() + B + 1;
    double* __restrict zr = aHalf.data();
    double* __restrict zi = aHalf.data() + B;
    double* __restrict re = Re(aDelay, entry);
    double* __restrict im = Im(aDelay, entry);
    for (unsigned long m = 0; m < B; ++m) {
        zr[m] = x[2 * m];
        zi[m] = x[2 * m + 1];
    }
    pHalfFFT->DoFFTUnscaled(zr, zi);  // the B-point spectrum, scaled by 1/B as the split reads it
    const double scale = 1.0 / static_cast<double>(B);
    lkernel::UseWide() ? SplitWide(zr, zi, scale, cosTab, sinTab, re, im, B)
                       : SplitPlain(zr, zi, scale, cosTab, sinTab, re, im, B);
}

void LFiltFFT::LaterOutput(const double* accRe, const double* accIm, double* later)
{
    const unsigned long B = nBlockSize;
    const double* __restrict cosTab = aTwiddle.data();
    const double* __restrict sinTab = aTwiddle.data() + B + 1;
    double* __restrict zr = aHalf.data();
    double* __restrict zi = aHalf.data() + B;
    // Join the B + 1 bins into the B-point spectrum whose inverse holds the 2B outputs.
    lkernel::UseWide() ? JoinWide(accRe, accIm, cosTab, sinTab, zr, zi, B)
                       : JoinPlain(accRe, accIm, cosTab, sinTab, zr, zi, B);
    pHalfFFT->DoInverseFFT(zr, zi);
    // Only the second half of the 2B outputs is the next block's (the first overlaps the past).
    for (unsigned long t = B; t < 2 * B; ++t)
        later[t - B] = (t & 1) ? zi[t / 2] : zr[t / 2];
}
