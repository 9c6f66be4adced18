#include "lpitchkernels.h"

#include <cstdint>
#include <cstring>

#include "lkernelvariant.h"

// The 256-bit vectors are internal to this file: their calling convention never crosses it.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Every kernel is written once over vectors of L lanes and built twice: with two lanes (the width
// every x86-64 processor has) and with four (AVX2, picked at run time). Each lane is one sum, and a
// sum gets the same operations in the same order whatever the width, so both forms give the same
// samples bit for bit; only independent sums share a vector.
#define LPK_INLINE __attribute__((always_inline)) inline

namespace {

template <int L>
struct Lanes;
template <>
struct Lanes<2> {
    typedef double V __attribute__((vector_size(16), aligned(8)));
};
template <>
struct Lanes<4> {
    typedef double V __attribute__((vector_size(32), aligned(8)));
};
template <int L>
using Vec = typename Lanes<L>::V;

template <int L>
LPK_INLINE Vec<L> Load(const double* p)
{
    Vec<L> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <int L>
LPK_INLINE void Store(double* p, Vec<L> v)
{
    std::memcpy(p, &v, sizeof v);
}
// Every lane x (a broadcast, so a negative zero stays negative).
template <int L>
LPK_INLINE Vec<L> Splat(double x)
{
    Vec<L> v;
    for (int l = 0; l < L; ++l) v[l] = x;
    return v;
}

// out[l] = start[l] + sum over m < terms of c[m] src[m stride + l] for l < G L, summed over m in
// order, the G L sums in G vectors side by side (start null: from zero). Twelve vectors and the
// coefficient fill the registers without spilling; each sum waits only on its own last addition.
template <int L, int G>
LPK_INLINE void SumOfProducts(const double* start, const double* c, long long terms, const double* src, long long stride,
                              double* out)
{
    Vec<L> s[G];
#pragma GCC unroll 12
    for (int v = 0; v < G; ++v) s[v] = start ? Load<L>(start + L * v) : Splat<L>(0);
    for (long long m = 0; m < terms; ++m) {
        const Vec<L> cm = Splat<L>(c[m]);
        const double* p = src + m * stride;
#pragma GCC unroll 12
        for (int v = 0; v < G; ++v) s[v] += cm * Load<L>(p + L * v);
    }
#pragma GCC unroll 12
    for (int v = 0; v < G; ++v) Store<L>(out + L * v, s[v]);
}

// SumOfProducts over `count` outputs: groups of 12 L, 4 L, L (and 2 in the wide form), then one
// by one.
template <int L>
LPK_INLINE void SumsOfProducts(const double* start, const double* c, long long terms, const double* src, long long stride,
                               double* out, long long count)
{
    long long i = 0;
    for (; i + 12 * L <= count; i += 12 * L)
        SumOfProducts<L, 12>(start ? start + i : nullptr, c, terms, src + i, stride, out + i);
    for (; i + 4 * L <= count; i += 4 * L) SumOfProducts<L, 4>(start ? start + i : nullptr, c, terms, src + i, stride, out + i);
    for (; i + L <= count; i += L) SumOfProducts<L, 1>(start ? start + i : nullptr, c, terms, src + i, stride, out + i);
    if constexpr (L > 2) {
        for (; i + 2 <= count; i += 2) SumOfProducts<2, 1>(start ? start + i : nullptr, c, terms, src + i, stride, out + i);
    }
    for (; i < count; ++i) {
        double s = start ? start[i] : 0.0;
        for (long long m = 0; m < terms; ++m) s += c[m] * src[m * stride + i];
        out[i] = s;
    }
}

template <int L>
LPK_INLINE void AutocorrelateT(const double* w, long long n, int order, double* R)
{
    // Lags come in two forms, fixed by the order alone: those below the largest multiple of 16
    // that fits in order + 1 are summed over k in order, one running sum per lag (many lags side
    // by side, each frame sample loaded once per group); the last few are summed in eight
    // interleaved running sums (k modulo 8), combined as ((0 + 4) + (1 + 5)) + ((2 + 6) + (3 + 7)),
    // then the tail in order.
    const int sequential = (order + 1) / 32 * 32 + ((order + 1) % 32) / 16 * 16;
    SumsOfProducts<L>(nullptr, w, n, w, 1, R, sequential);
    constexpr int NV = 8 / L;
    for (int j = sequential; j <= order; ++j) {
        const double* b = w + j;
        Vec<L> s[NV];
        for (int v = 0; v < NV; ++v) s[v] = Splat<L>(0);
        long long k = 0;
        for (; k + 8 <= n; k += 8) {
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v) s[v] += Load<L>(w + k + L * v) * Load<L>(b + k + L * v);
        }
        double total;
        if constexpr (L == 2) {
            const Vec<2> lo = s[0] + s[2], hi = s[1] + s[3];
            total = (lo[0] + lo[1]) + (hi[0] + hi[1]);
        } else {
            const Vec<4> t = s[0] + s[1];
            total = (t[0] + t[1]) + (t[2] + t[3]);
        }
        for (; k < n; ++k) total += w[k] * b[k];
        R[j] = total;
    }
}

template <int L>
LPK_INLINE void PredictionResidualT(const double* x, long long from, long long n, const double* a, int order, double* r)
{
    // Many outputs share each coefficient; each output is summed over m in order.
    const long long i = from < order ? order : from;
    if (i < n) SumsOfProducts<L>(x + i, a + 1, order, x + i - 1, -1, r + i, n - i);
}

// The all-pole filter over C channels side by side. Each channel's recursion is one long chain of
// dependent additions that leaves the multipliers idle most of the time; a second channel's chain
// fills those gaps. Every channel's outputs are worked out by the same operations in the same
// order whatever C and L are.
template <int L, int C>
LPK_INLINE void AllPoleChannels(const float* const* x, long long count, const double* const* rev, int order,
                                double* const* hist)
{
    // Blocks of eight outputs: the part of each sum that reaches back before the block is a plain
    // filter over known samples and runs across the block (odd and even terms in two running sums,
    // added at the end); only the few terms inside the block are left to the sample-by-sample
    // recursion. The block's own outputs are zero while the first part runs, so its terms that
    // reach into the block add nothing.
    constexpr int B = 8;
    constexpr int NV = B / L;
    // Channels whose block sums run in one pass: as many as fill the registers (2 NV vectors each).
    constexpr int P = L == 4 ? C : 1;
    double* y[C];  // y[c][i - k] = hist[c][order + i - k]
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) y[c] = hist[c] + order;
    for (long long i0 = 0; i0 < count; i0 += B) {
        const long long nb = count - i0 < B ? count - i0 : B;
        double p[C][B];
        for (int c0 = 0; c0 < C; c0 += P) {
            Vec<L> o[P][NV], e[P][NV];
#pragma GCC unroll 2
            for (int q = 0; q < P; ++q) {
                for (int t = 0; t < B; ++t) y[c0 + q][i0 + t] = 0.0;
                for (int v = 0; v < NV; ++v) o[q][v] = e[q][v] = Splat<L>(0);
            }
            int k = 1;
            for (; k + 1 <= order; k += 2) {
#pragma GCC unroll 2
                for (int q = 0; q < P; ++q) {
                    const double* r = rev[c0 + q];
                    const double* yb = y[c0 + q] + i0;
                    const Vec<L> odd = Splat<L>(r[order - k]), even = Splat<L>(r[order - k - 1]);
#pragma GCC unroll 4
                    for (int v = 0; v < NV; ++v) o[q][v] += odd * Load<L>(yb - k + L * v);
#pragma GCC unroll 4
                    for (int v = 0; v < NV; ++v) e[q][v] += even * Load<L>(yb - k - 1 + L * v);
                }
            }
            for (; k <= order; ++k) {
#pragma GCC unroll 2
                for (int q = 0; q < P; ++q) {
                    const Vec<L> odd = Splat<L>(rev[c0 + q][order - k]);
                    const double* yb = y[c0 + q] + i0;
#pragma GCC unroll 4
                    for (int v = 0; v < NV; ++v) o[q][v] += odd * Load<L>(yb - k + L * v);
                }
            }
#pragma GCC unroll 2
            for (int q = 0; q < P; ++q) {
#pragma GCC unroll 4
                for (int v = 0; v < NV; ++v) Store<L>(p[c0 + q] + L * v, o[q][v] + e[q][v]);
            }
        }
        for (long long t = 0; t < nb; ++t) {
            double s[C];
#pragma GCC unroll 2
            for (int c = 0; c < C; ++c) s[c] = p[c][t];
            // The newest output last: only that term waits for the previous sample.
            for (long long k2 = (t < order ? t : order); k2 >= 1; --k2) {
#pragma GCC unroll 2
                for (int c = 0; c < C; ++c) s[c] += rev[c][order - k2] * y[c][i0 + t - k2];
            }
            // Outputs are single-precision samples.
#pragma GCC unroll 2
            for (int c = 0; c < C; ++c)
                y[c][i0 + t] = static_cast<double>(static_cast<float>(static_cast<double>(x[c][i0 + t]) - s[c]));
        }
    }
}

// Correlate's offsets j0 <= j < j0 + 4 L in four vectors of each sum, all terms summed in
// registers; with Aligned, every pair of squares read starts on 16 bytes and is added straight
// from memory.
template <int L, bool Aligned>
LPK_INLINE void CorrelateGroup(const double* s, const double* sq, const double* t, long long terms, long long stride,
                               long long j0, double* X, double* E)
{
    typedef double v2da __attribute__((vector_size(16), aligned(16)));
    auto squares = [](const double* q) {
        if constexpr (Aligned && L == 2) {
            v2da v;
            std::memcpy(&v, __builtin_assume_aligned(q, 16), sizeof v);
            return v;
        } else {
            return Load<L>(q);
        }
    };
    Vec<L> xs[4], es[4];
    for (int v = 0; v < 4; ++v) xs[v] = es[v] = Splat<L>(0);
    for (long long m = 0; m < terms; ++m) {
        const double* p = s + j0 + m * stride;
        const double* q = sq + j0 + m * stride;
        const Vec<L> tv = Splat<L>(t[m]);
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) xs[v] += tv * Load<L>(p + L * v);
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) es[v] += squares(q + L * v);
    }
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) {
        Store<L>(X + j0 + L * v, xs[v]);
        Store<L>(E + j0 + L * v, es[v]);
    }
}

template <int L, bool Aligned>
LPK_INLINE void CorrelateWith(const double* s, const double* sq, const double* t, long long terms, long long stride,
                              long long count, double* X, double* E)
{
    long long j = 0;
    for (; j + 4 * L <= count; j += 4 * L) CorrelateGroup<L, Aligned>(s, sq, t, terms, stride, j, X, E);
    if constexpr (L > 2) {
        for (; j + 8 <= count; j += 8) CorrelateGroup<2, false>(s, sq, t, terms, stride, j, X, E);
    }
    for (; j < count; ++j) {
        double xs = 0, es = 0;
        for (long long m = 0; m < terms; ++m) {
            xs += t[m] * s[j + m * stride];
            es += sq[j + m * stride];
        }
        X[j] = xs;
        E[j] = es;
    }
}

template <int L>
LPK_INLINE void CorrelateT(const double* s, const double* sq, const double* t, long long terms, long long stride,
                           long long count, double* X, double* E)
{
    if (reinterpret_cast<uintptr_t>(sq) % 16 == 0 && stride % 2 == 0) CorrelateWith<L, true>(s, sq, t, terms, stride, count, X, E);
    else CorrelateWith<L, false>(s, sq, t, terms, stride, count, X, E);
}

// Dot64 over L-lane vectors: the sixteen running sums (one per k modulo 16) as 16 / L vectors,
// combined as Dot64 combines them.
template <int L>
LPK_INLINE double Dot64T(const double* a, const double* b)
{
    if constexpr (L == 2) {
        return lpitch::Dot64(a, b);
    } else {
        // Lane l of vector g holds k = 4 g + l: groups (0 + 1) + (2 + 3), then lanes (0 + 1) + (2 + 3).
        Vec<4> s[4];
        for (int g = 0; g < 4; ++g) s[g] = Splat<4>(0);
        for (int k = 0; k < 64; k += 16) {
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g) s[g] += Load<4>(a + k + 4 * g) * Load<4>(b + k + 4 * g);
        }
        const Vec<4> t = (s[0] + s[1]) + (s[2] + s[3]);
        return (t[0] + t[1]) + (t[2] + t[3]);
    }
}

template <int L>
LPK_INLINE void InterpolateT(const double* exc, const double* table, long long num, long long den, long long n, long long* B,
                             long long* i, float* out, double* pos, long long offset, const double* fraction)
{
    long long b = *B, k = *i;
    for (long long j = 0; j < n; ++j) {
        // A few subtractions, where a division would hold every next output back by its latency.
        while (b >= den) {
            b -= den;
            ++k;
        }
        // Scaling by a power of two: the product by its inverse is the same number.
        out[j] = static_cast<float>(Dot64T<L>(exc + k, table + b * 64) * (1.0 / 65536.0));
        if (pos) pos[j] = static_cast<double>(offset + k) + fraction[b];
        b += num;
    }
    *B = b;
    *i = k;
}

// The Levinson-Durbin recursion over C channels side by side: each step waits on its sum and its
// division, so a second channel's step fills the time one channel leaves idle. Every channel goes
// through the same operations in the same order whatever C and L are, and stops on its own.
template <int L, int C>
LPK_INLINE void LevinsonChannels(const double* const* R, int order, double* const* a, double* const* scratch, int* reached)
{
    // b mirrors a (b[order - i] = a[i]) and Rr mirrors R, so that the reversed sums and updates
    // of the recursion run over ascending indices.
    double err[C];
    bool going[C];
    int left = 0;
    for (int c = 0; c < C; ++c) {
        double* b = scratch[c];
        double* Rr = scratch[c] + order + 1;
        for (int i = 0; i <= order; ++i) {
            a[c][i] = 0.0;
            b[i] = 0.0;
            Rr[i] = R[c][order - i];
        }
        a[c][0] = 1.0;
        b[order] = 1.0;
        const double r0 = R[c][0];
        going[c] = !(r0 == 0.0 || !(r0 == r0) || r0 - r0 != 0.0);
        reached[c] = 0;
        err[c] = r0;
        left += going[c];
    }
    constexpr int NV = 4 / L;
    for (int j = 1; j <= order && left > 0; ++j) {
        for (int c = 0; c < C; ++c) {
            if (!going[c]) continue;
            double* ac = a[c];
            // sum over k < j of a[k] R[j - k]: four running sums (k modulo 4) added (0 + 1) + (2 + 3),
            // then the tail in order.
            const double* r = scratch[c] + order + 1 + order - j;
            Vec<L> s[NV];
            for (int v = 0; v < NV; ++v) s[v] = Splat<L>(0);
            int k = 0;
            for (; k + 4 <= j; k += 4) {
                for (int v = 0; v < NV; ++v) s[v] += Load<L>(ac + k + L * v) * Load<L>(r + k + L * v);
            }
            double acc;
            if constexpr (L == 2) acc = (s[0][0] + s[0][1]) + (s[1][0] + s[1][1]);
            else acc = (s[0][0] + s[0][1]) + (s[0][2] + s[0][3]);
            for (; k < j; ++k) acc += ac[k] * r[k];
            const double m = -acc / err[c];
            const double nextErr = err[c] * (1.0 - m * m);
            if (!(m - m == 0.0) || !(nextErr > 0.0)) {
                going[c] = false;
                --left;
                continue;
            }
            // a[k] += m a[j - k] and its mirror, both from the old values, for k = 0..j.
            double* bj = scratch[c] + order - j;
            const Vec<L> mv = Splat<L>(m);
            k = 0;
            for (; k + L <= j + 1; k += L) {
                const Vec<L> av = Load<L>(ac + k), bv = Load<L>(bj + k);
                Store<L>(ac + k, av + mv * bv);
                Store<L>(bj + k, bv + mv * av);
            }
            for (; k <= j; ++k) {
                const double av = ac[k], bv = bj[k];
                ac[k] = av + m * bv;
                bj[k] = bv + m * av;
            }
            err[c] = nextErr;
            reached[c] = j;
        }
    }
}

// One function per kernel and form: the plain form with two lanes and the processor's baseline,
// the wide form with four lanes built for AVX2 (without FMA).
#define LPK_FORMS(name, params, args)                                 \
    void name##Plain params { name##T<2> args; }                      \
    LKERNEL_WIDE_TARGET void name##Wide params { name##T<LKERNEL_HAS_WIDE ? 4 : 2> args; }

LPK_FORMS(Autocorrelate, (const double* w, long long n, int order, double* R), (w, n, order, R))
LPK_FORMS(PredictionResidual, (const double* x, long long from, long long n, const double* a, int order, double* r),
          (x, from, n, a, order, r))
LPK_FORMS(Correlate,
          (const double* s, const double* sq, const double* t, long long terms, long long stride, long long count, double* X,
           double* E),
          (s, sq, t, terms, stride, count, X, E))

LPK_FORMS(Interpolate,
          (const double* exc, const double* table, long long num, long long den, long long n, long long* B, long long* i,
           float* out, double* pos, long long offset, const double* fraction),
          (exc, table, num, den, n, B, i, out, pos, offset, fraction))

template <int L>
LPK_INLINE void AllPoleT(const float* x, long long count, const double* reversed, int order, double* history)
{
    AllPoleChannels<L, 1>(&x, count, &reversed, order, &history);
}
template <int L>
LPK_INLINE void AllPole2T(const float* xa, const float* xb, long long count, const double* ra, const double* rb, int order,
                          double* ha, double* hb)
{
    const float* const x[2] = {xa, xb};
    const double* const r[2] = {ra, rb};
    double* const h[2] = {ha, hb};
    AllPoleChannels<L, 2>(x, count, r, order, h);
}
template <int L>
LPK_INLINE void LevinsonT(const double* R, int order, double* a, double* scratch, int* reached)
{
    LevinsonChannels<L, 1>(&R, order, &a, &scratch, reached);
}
template <int L>
LPK_INLINE void Levinson2T(const double* Ra, const double* Rb, int order, double* a, double* b, double* scratchA,
                           double* scratchB, int* reached)
{
    const double* const R[2] = {Ra, Rb};
    double* const out[2] = {a, b};
    double* const scratch[2] = {scratchA, scratchB};
    LevinsonChannels<L, 2>(R, order, out, scratch, reached);
}

LPK_FORMS(AllPole, (const float* x, long long count, const double* reversed, int order, double* history),
          (x, count, reversed, order, history))
LPK_FORMS(AllPole2,
          (const float* xa, const float* xb, long long count, const double* ra, const double* rb, int order, double* ha,
           double* hb),
          (xa, xb, count, ra, rb, order, ha, hb))
LPK_FORMS(Levinson, (const double* R, int order, double* a, double* scratch, int* reached), (R, order, a, scratch, reached))
LPK_FORMS(Levinson2,
          (const double* Ra, const double* Rb, int order, double* a, double* b, double* scratchA, double* scratchB,
           int* reached),
          (Ra, Rb, order, a, b, scratchA, scratchB, reached))

}  // namespace

namespace lpitch {

void Autocorrelate(const double* w, long long n, int order, double* R)
{
    lkernel::UseWide() ? AutocorrelateWide(w, n, order, R) : AutocorrelatePlain(w, n, order, R);
}

void PredictionResidual(const double* x, long long from, long long n, const double* a, int order, double* r)
{
    lkernel::UseWide() ? PredictionResidualWide(x, from, n, a, order, r) : PredictionResidualPlain(x, from, n, a, order, r);
}

void AllPole(const float* x, long long count, const double* reversed, int order, double* history)
{
    lkernel::UseWide() ? AllPoleWide(x, count, reversed, order, history) : AllPolePlain(x, count, reversed, order, history);
}

void AllPole2(const float* xa, const float* xb, long long count, const double* ra, const double* rb, int order,
              double* ha, double* hb)
{
    lkernel::UseWide() ? AllPole2Wide(xa, xb, count, ra, rb, order, ha, hb) : AllPole2Plain(xa, xb, count, ra, rb, order, ha, hb);
}

void Correlate(const double* s, const double* sq, const double* t, long long terms, long long stride, long long count, double* X,
               double* E)
{
    lkernel::UseWide() ? CorrelateWide(s, sq, t, terms, stride, count, X, E) : CorrelatePlain(s, sq, t, terms, stride, count, X, E);
}

void Interpolate(const double* exc, const double* table, long long num, long long den, long long n, long long* B,
                 long long* i, float* out, double* pos, long long offset, const double* fraction)
{
    lkernel::UseWide() ? InterpolateWide(exc, table, num, den, n, B, i, out, pos, offset, fraction)
                       : InterpolatePlain(exc, table, num, den, n, B, i, out, pos, offset, fraction);
}

int Levinson(const double* R, int order, double* a, double* scratch)
{
    int reached = 0;
    lkernel::UseWide() ? LevinsonWide(R, order, a, scratch, &reached) : LevinsonPlain(R, order, a, scratch, &reached);
    return reached;
}

void Levinson2(const double* Ra, const double* Rb, int order, double* a, double* b, double* scratchA, double* scratchB,
               int* reached)
{
    lkernel::UseWide() ? Levinson2Wide(Ra, Rb, order, a, b, scratchA, scratchB, reached)
                       : Levinson2Plain(Ra, Rb, order, a, b, scratchA, scratchB, reached);
}

}  // namespace lpitch
