#include <llib/effects/lfft.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "lkernelvariant.h"

// The vector helpers are internal: their calling convention never crosses a library boundary.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// ---------------------------------------------------------------------------------------------
// LFFT

namespace {

// Two doubles handled as one value; loads and stores need no alignment.
typedef double V2 __attribute__((vector_size(16)));
inline V2 Load(const double* p)
{
    V2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }

// Four doubles, for the wide form.
typedef double V4 __attribute__((vector_size(32), aligned(8)));
__attribute__((always_inline)) inline V4 Load4(const double* p)
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
__attribute__((always_inline)) inline void Store4(double* p, V4 v) { std::memcpy(p, &v, sizeof v); }

// The last stage's butterflies of blocks from..to-1, one at a time.
__attribute__((always_inline)) inline void LastButterflies(double* re, double* im, bool inverse, unsigned long from,
                                                           unsigned long to, const double* lastCos, const double* lastSin)
{
    for (unsigned long b = from; b < to; ++b) {
        const unsigned long a = 2 * b;
        const double c = lastCos[b];
        const double sn = inverse ? lastSin[b] : -lastSin[b];
        const double tr = re[a + 1] * c - im[a + 1] * sn;
        const double ti = re[a + 1] * sn + im[a + 1] * c;
        const double xr = re[a], xi = im[a];
        re[a + 1] = xr - tr;
        im[a + 1] = xi - ti;
        re[a] = xr + tr;
        im[a] = xi + ti;
    }
}

// The plain form's butterflies (see LFFT::Butterflies).
void ButterfliesPlain(double* re, double* im, bool inverse, unsigned long n, unsigned long exponent,
                      const unsigned long* rev, const double* cosTab, const double* sinTab, const double* lastCos,
                      const double* lastSin)
{
    for (unsigned long s = 0; s < exponent; ++s) {
        const unsigned long half = n >> (s + 1);
        if (half == 1) {
            // Last stage: one butterfly per block; a flat loop avoids the inner loop's overhead.
            LastButterflies(re, im, inverse, 0, n / 2, lastCos, lastSin);
            continue;
        }
        // Two butterflies at a time (half is a power of two of at least 2 here).
        unsigned long b = 0;
        for (unsigned long a = 0; a < n; a += 2 * half, ++b) {
            const unsigned long j = rev[2 * b];
            const V2 c = {cosTab[j], cosTab[j]};
            const double snv = inverse ? sinTab[j] : -sinTab[j];
            const V2 sn = {snv, snv};
            double* topRe = re + a;
            double* topIm = im + a;
            double* botRe = re + a + half;
            double* botIm = im + a + half;
            for (unsigned long k = 0; k < half; k += 2) {
                const V2 br = Load(botRe + k), bi = Load(botIm + k);
                const V2 tr = br * c - bi * sn;
                const V2 ti = br * sn + bi * c;
                const V2 xr = Load(topRe + k), xi = Load(topIm + k);
                Store(botRe + k, xr - tr);
                Store(botIm + k, xi - ti);
                Store(topRe + k, xr + tr);
                Store(topIm + k, xi + ti);
            }
        }
    }
}

// Vectors of W doubles: loads, stores and a broadcast.
template <typename V>
__attribute__((always_inline)) inline V LoadV(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
__attribute__((always_inline)) inline void StoreV(double* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}
template <typename V>
__attribute__((always_inline)) inline V Broadcast(double x)
{
    V v;
    for (unsigned i = 0; i < sizeof(V) / sizeof(double); ++i) v[i] = x;
    return v;
}
typedef double V8 __attribute__((vector_size(64), aligned(8)));

// One butterfly of W pairs: (x, y) becomes (x + t, x - t) with t = y w.
template <typename V>
__attribute__((always_inline)) inline void Butterfly(V& xr, V& xi, V& yr, V& yi, V c, V sn)
{
    const V tr = yr * c - yi * sn;
    const V ti = yr * sn + yi * c;
    yr = xr - tr;
    yi = xi - ti;
    xr = xr + tr;
    xi = xi + ti;
}

// The butterflies of the wide forms (AVX2, and AVX-512F for the widest; neither with FMA): each
// butterfly does the plain form's operations on the same values, so the result is the same bit for
// bit; only more of them run side by side. Stages are taken two at a time in one pass over memory
// while a stage's half is at least 2W and 8, in vectors VP of W doubles; a single stage with half
// >= 4 takes four butterflies of a block at once, the half = 2 stage two, and the last stage four
// blocks at once (their one butterfly each: the even points of eight against the odd ones, with
// the blocks' twiddles from a table in block order).
template <typename VP>
__attribute__((always_inline)) inline void ButterfliesVector(double* re, double* im, bool inverse, unsigned long n,
                                                            unsigned long exponent, const unsigned long* rev,
                                                            const double* cosTab, const double* sinTab,
                                                            const double* lastCos, const double* lastSin)
{
    constexpr unsigned long W = sizeof(VP) / sizeof(double);
    auto twiddle = [&](unsigned long j, auto& c, auto& sn) __attribute__((always_inline)) {
        using V = std::remove_reference_t<decltype(c)>;
        c = Broadcast<V>(cosTab[j]);
        sn = Broadcast<V>(inverse ? sinTab[j] : -sinTab[j]);
    };
    for (unsigned long s = 0; s < exponent; ++s) {
        const unsigned long half = n >> (s + 1);
        if (half >= 2 * W && half >= 8) {
            // This stage and the next in one pass over memory: block b's butterflies, then those of
            // its two halves (blocks 2b and 2b + 1 of the next stage) on the values still in registers.
            const unsigned long q = half / 2;
            unsigned long b = 0;
            for (unsigned long a = 0; a < n; a += 2 * half, ++b) {
                VP c, sn, c0, sn0, c1, sn1;
                twiddle(rev[2 * b], c, sn);
                twiddle(rev[4 * b], c0, sn0);
                twiddle(rev[4 * b + 2], c1, sn1);
                for (unsigned long k = 0; k < q; k += W) {
                    double* p0r = re + a + k;
                    double* p0i = im + a + k;
                    VP x0r = LoadV<VP>(p0r), x0i = LoadV<VP>(p0i), x1r = LoadV<VP>(p0r + q), x1i = LoadV<VP>(p0i + q);
                    VP x2r = LoadV<VP>(p0r + half), x2i = LoadV<VP>(p0i + half), x3r = LoadV<VP>(p0r + half + q),
                       x3i = LoadV<VP>(p0i + half + q);
                    Butterfly(x0r, x0i, x2r, x2i, c, sn);
                    Butterfly(x1r, x1i, x3r, x3i, c, sn);
                    Butterfly(x0r, x0i, x1r, x1i, c0, sn0);
                    Butterfly(x2r, x2i, x3r, x3i, c1, sn1);
                    StoreV(p0r, x0r);
                    StoreV(p0i, x0i);
                    StoreV(p0r + q, x1r);
                    StoreV(p0i + q, x1i);
                    StoreV(p0r + half, x2r);
                    StoreV(p0i + half, x2i);
                    StoreV(p0r + half + q, x3r);
                    StoreV(p0i + half + q, x3i);
                }
            }
            ++s;
            continue;
        }
        if (half == 1) {
            unsigned long b = 0;
            for (; b + 4 <= n / 2; b += 4) {
                const unsigned long a = 2 * b;
                const V4 r0 = Load4(re + a), r1 = Load4(re + a + 4), i0 = Load4(im + a), i1 = Load4(im + a + 4);
                const V4 topRe = __builtin_shufflevector(r0, r1, 0, 2, 4, 6),
                         botRe = __builtin_shufflevector(r0, r1, 1, 3, 5, 7);
                const V4 topIm = __builtin_shufflevector(i0, i1, 0, 2, 4, 6),
                         botIm = __builtin_shufflevector(i0, i1, 1, 3, 5, 7);
                const V4 c = Load4(lastCos + b);
                const V4 sn = inverse ? Load4(lastSin + b) : -Load4(lastSin + b);
                const V4 tr = botRe * c - botIm * sn;
                const V4 ti = botRe * sn + botIm * c;
                const V4 upRe = topRe + tr, upIm = topIm + ti, downRe = topRe - tr, downIm = topIm - ti;
                Store4(re + a, __builtin_shufflevector(upRe, downRe, 0, 4, 1, 5));
                Store4(re + a + 4, __builtin_shufflevector(upRe, downRe, 2, 6, 3, 7));
                Store4(im + a, __builtin_shufflevector(upIm, downIm, 0, 4, 1, 5));
                Store4(im + a + 4, __builtin_shufflevector(upIm, downIm, 2, 6, 3, 7));
            }
            LastButterflies(re, im, inverse, b, n / 2, lastCos, lastSin);
            continue;
        }
        unsigned long b = 0;
        for (unsigned long a = 0; a < n; a += 2 * half, ++b) {
            const unsigned long j = rev[2 * b];
            const double snv = inverse ? sinTab[j] : -sinTab[j];
            double* topRe = re + a;
            double* topIm = im + a;
            double* botRe = re + a + half;
            double* botIm = im + a + half;
            if (half >= 4) {
                V4 c, sn;
                twiddle(j, c, sn);
                for (unsigned long k = 0; k < half; k += 4) {
                    V4 xr = Load4(topRe + k), xi = Load4(topIm + k), br = Load4(botRe + k), bi = Load4(botIm + k);
                    Butterfly(xr, xi, br, bi, c, sn);
                    Store4(botRe + k, br);
                    Store4(botIm + k, bi);
                    Store4(topRe + k, xr);
                    Store4(topIm + k, xi);
                }
            } else {
                const V2 c = {cosTab[j], cosTab[j]};
                const V2 sn = {snv, snv};
                const V2 br = Load(botRe), bi = Load(botIm);
                const V2 tr = br * c - bi * sn;
                const V2 ti = br * sn + bi * c;
                const V2 xr = Load(topRe), xi = Load(topIm);
                Store(botRe, xr - tr);
                Store(botIm, xi - ti);
                Store(topRe, xr + tr);
                Store(topIm, xi + ti);
            }
        }
    }
}

LKERNEL_WIDE_TARGET void ButterfliesWide(double* re, double* im, bool inverse, unsigned long n, unsigned long exponent,
                                         const unsigned long* rev, const double* cosTab, const double* sinTab,
                                         const double* lastCos, const double* lastSin)
{
    ButterfliesVector<V4>(re, im, inverse, n, exponent, rev, cosTab, sinTab, lastCos, lastSin);
}
LKERNEL_WIDEST_TARGET void ButterfliesWidest(double* re, double* im, bool inverse, unsigned long n,
                                             unsigned long exponent, const unsigned long* rev, const double* cosTab,
                                             const double* sinTab, const double* lastCos, const double* lastSin)
{
    ButterfliesVector<V8>(re, im, inverse, n, exponent, rev, cosTab, sinTab, lastCos, lastSin);
}

}  // namespace

LFFT::LFFT(unsigned long exponent) : nExponent(exponent)
{
    if (exponent > kMaxExponent)
        return;
    const unsigned long n = 1UL << exponent;
    auto refused = [this] {
        aBitReverse.Free();
        aSwaps.Free();
        for (LAlignedArray<double>* a : {&aCos, &aSin, &aLastCos, &aLastSin}) a->Free();
    };
    if (!aBitReverse.Allocate(n) || !aCos.Allocate(n) || !aSin.Allocate(n) || !aLastCos.Allocate(n / 2) ||
        !aLastSin.Allocate(n / 2)) {
        refused();
        return;
    }
    for (unsigned long i = 0; i < n; ++i) {
        unsigned long r = 0;
        for (unsigned long b = 0; b < exponent; ++b)
            r = (r << 1) | ((i >> b) & 1UL);
        aBitReverse[i] = r;
        const double angle = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        aCos[i] = std::cos(angle);
        aSin[i] = std::sin(angle);
    }
    for (unsigned long b = 0; b < n / 2; ++b) {
        aLastCos[b] = aCos[aBitReverse[2 * b]];
        aLastSin[b] = aSin[aBitReverse[2 * b]];
    }
    size_t swaps = 0;
    for (unsigned long i = 0; i < n; ++i)
        swaps += i < aBitReverse[i];
    if (!aSwaps.Allocate(2 * swaps)) {
        refused();
        return;
    }
    for (unsigned long i = 0, k = 0; i < n; ++i)
        if (i < aBitReverse[i]) {
            aSwaps[k++] = i;
            aSwaps[k++] = aBitReverse[i];
        }
    nSize = n;
}

// Stage s works on blocks of 2 * half points, half = n / 2^(s+1). Block b takes the twiddle of
// angle 2 pi r(2b) / n (r = bit reversal), so each block has a single twiddle and its inner loop
// runs over contiguous memory; the output comes out in bit-reversed order.
void LFFT::Butterflies(double* re, double* im, bool inverse) const
{
    const unsigned long n = nSize;
    const unsigned long* rev = aBitReverse.data();
    const double* cosTab = aCos.data();
    const double* sinTab = aSin.data();
    if (lkernel::UseWide())
        (lkernel::UseWidest() ? ButterfliesWidest : ButterfliesWide)(re, im, inverse, n, nExponent, rev, cosTab, sinTab,
                                                                     aLastCos.data(), aLastSin.data());
    else
        ButterfliesPlain(re, im, inverse, n, nExponent, rev, cosTab, sinTab, aLastCos.data(), aLastSin.data());
    // The pairs to swap, listed once: a test per index would be mispredicted about half the time.
    const unsigned long* pairs = aSwaps.data();
    for (size_t k = 0; k < aSwaps.size(); k += 2) {
        const unsigned long i = pairs[k], r = pairs[k + 1];
        const double tr = re[i];
        re[i] = re[r];
        re[r] = tr;
        const double ti = im[i];
        im[i] = im[r];
        im[r] = ti;
    }
}

void LFFT::DoFFTNoOpt(double* re, double* im) const
{
    if (!nSize)
        return;
    Butterflies(re, im, false);
    const double scale = 1.0 / static_cast<double>(nSize);
    for (unsigned long i = 0; i < nSize; ++i) {
        re[i] *= scale;
        im[i] *= scale;
    }
}

void LFFT::DoFFTUnscaled(double* re, double* im) const
{
    if (!nSize)
        return;
    Butterflies(re, im, false);
}

void LFFT::DoInverseFFT(double* re, double* im) const
{
    if (!nSize)
        return;
    Butterflies(re, im, true);
}

// ---------------------------------------------------------------------------------------------
// Windows and frames

LHanningWindow::LHanningWindow(unsigned long n)
{
    if (!aWindow.Allocate(n))
        return;
    for (unsigned long i = 0; i < n; ++i)
        aWindow[i] = 0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
}

LCosineWindow::LCosineWindow(unsigned long n)
{
    if (!aWindow.Allocate(n))
        return;
    if (n == 1)
        return;  // both ends at once: zero (the buffer is cleared)
    for (unsigned long i = 0; i < n; ++i)
        aWindow[i] = std::cos(M_PI * static_cast<double>(i) / static_cast<double>(n - 1) - M_PI / 2.0);
}

bool LFFTFrame::Allocate(unsigned long n)
{
    re = im = nullptr;
    if (!aReal.Allocate(n) || !aImag.Allocate(n)) {
        aReal.Free();
        aImag.Free();
        return n == 0;
    }
    re = aReal.data();
    im = aImag.data();
    return true;
}

void LFFTFrame::LoadRealSamples(const float* samples, unsigned long count, LFFTWindow& window,
                                unsigned char stride, unsigned char offset)
{
    const float* src = samples + offset;
    const double* w = window.GetData();
    for (unsigned long i = 0; i < count; ++i) {
        re[i] = static_cast<double>(src[static_cast<size_t>(i) * stride]) * w[i];
        im[i] = 0.0;
    }
}

void LFFTFrame::MirrorTopHalf(unsigned long n)
{
    for (unsigned long j = n / 2 + 1; j < n; ++j) {
        re[j] = re[n - j];
        im[j] = -im[n - j];
    }
}

// ---------------------------------------------------------------------------------------------
// Peaks and phase

void FindPeaks(LArray<double>& magnitudes, int count, LArray<int>& peaks, int& peakCount,
               LdB<signed char> threshold)
{
    peakCount = 0;
    if (count < 3)
        return;
    const double* m = magnitudes.data;
    double maximum = m[0];
    for (int i = 1; i < count; ++i)
        if (m[i] > maximum)
            maximum = m[i];
    // Differences are formed on the fly: d[i] = m[i] - m[i-1], d[0] = 0.
    auto d = [m](int i) { return i == 0 ? 0.0 : m[i] - m[i - 1]; };
    for (int j = 2; j < count; ++j) {
        const double dj = d(j);
        if (!(dj < 0))
            continue;
        const double before = d(j - 1);
        if (!(before > 0 || (before == 0 && d(j - 2) > 0)))
            continue;
        // The level is read at the bin after the peak.
        double level = 20.0 * std::log10(m[j] / maximum);
        if (std::isnan(level) || level < -127.0)
            level = -127.0;
        else if (level > 127.0)
            level = 127.0;
        const int rounded = static_cast<int>(std::round(level));
        if (static_cast<int>(threshold.GetValue()) < rounded)
            peaks[static_cast<uint64_t>(peakCount++)] = j - 1;
    }
}

void UnwrapPhase(LArray<double>& phase, LArray<double>& unwrapped, int count)
{
    if (count <= 0)
        return;
    double offset = 0.0;
    for (int i = 0; i + 1 < count; ++i) {
        unwrapped[i] = phase[i] + offset;
        const double step = phase[i + 1] - phase[i];
        if (step > M_PI)
            offset -= 2.0 * M_PI;
        else if (step < -M_PI)
            offset += 2.0 * M_PI;
    }
    unwrapped[count - 1] = phase[count - 1] + offset;
}
