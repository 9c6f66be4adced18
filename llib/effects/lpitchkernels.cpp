#include "lpitchkernels.h"

#include <cstdint>
#include <cstring>

namespace {

// Unaligned two-lane vectors: the width every x86-64 processor has, so the same instructions run
// everywhere and give the same samples. The groups below are sized for its sixteen registers.
typedef double v2d __attribute__((vector_size(16), aligned(8)));

inline v2d Load(const double* p)
{
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }
inline v2d Splat(double x) { return v2d{x, x}; }

// out[l] = start[l] + sum over m < terms of c[m] src[m stride + l] for l < 2 V, summed over m in
// order, the 2 V sums in V vectors side by side (start null: from zero). Twelve vectors and the
// coefficient fill the registers without spilling; each sum waits only on its own last addition.
template <int V>
__attribute__((always_inline)) inline void SumOfProducts(const double* start, const double* c, long long terms, const double* src,
                                                         long long stride, double* out)
{
    v2d s[V];
#pragma GCC unroll 12
    for (int v = 0; v < V; ++v) s[v] = start ? Load(start + 2 * v) : Splat(0);
    for (long long m = 0; m < terms; ++m) {
        const v2d cm = Splat(c[m]);
        const double* p = src + m * stride;
#pragma GCC unroll 12
        for (int v = 0; v < V; ++v) s[v] += cm * Load(p + 2 * v);
    }
#pragma GCC unroll 12
    for (int v = 0; v < V; ++v) Store(out + 2 * v, s[v]);
}

// SumOfProducts over `count` outputs: groups of 24, then 8, then 2, then one by one.
void SumsOfProducts(const double* start, const double* c, long long terms, const double* src, long long stride, double* out,
                    long long count)
{
    long long i = 0;
    for (; i + 24 <= count; i += 24) SumOfProducts<12>(start ? start + i : nullptr, c, terms, src + i, stride, out + i);
    for (; i + 8 <= count; i += 8) SumOfProducts<4>(start ? start + i : nullptr, c, terms, src + i, stride, out + i);
    for (; i + 2 <= count; i += 2) SumOfProducts<1>(start ? start + i : nullptr, c, terms, src + i, stride, out + i);
    for (; i < count; ++i) {
        double s = start ? start[i] : 0.0;
        for (long long m = 0; m < terms; ++m) s += c[m] * src[m * stride + i];
        out[i] = s;
    }
}

}  // namespace

namespace lpitch {

void Autocorrelate(const double* w, long long n, int order, double* R)
{
    // Lags come in two forms, fixed by the order alone: those below the largest multiple of 16
    // that fits in order + 1 are summed over k in order, one running sum per lag (many lags side
    // by side, each frame sample loaded once per group); the last few are summed in eight
    // interleaved running sums (k modulo 8), combined pairwise, then the tail in order.
    const int sequential = (order + 1) / 32 * 32 + ((order + 1) % 32) / 16 * 16;
    SumsOfProducts(nullptr, w, n, w, 1, R, sequential);
    for (int j = sequential; j <= order; ++j) {
        const double* b = w + j;
        v2d s01 = Splat(0), s23 = Splat(0), s45 = Splat(0), s67 = Splat(0);
        long long k = 0;
        for (; k + 8 <= n; k += 8) {
            s01 += Load(w + k) * Load(b + k);
            s23 += Load(w + k + 2) * Load(b + k + 2);
            s45 += Load(w + k + 4) * Load(b + k + 4);
            s67 += Load(w + k + 6) * Load(b + k + 6);
        }
        const v2d lo = s01 + s45, hi = s23 + s67;
        double s = (lo[0] + lo[1]) + (hi[0] + hi[1]);
        for (; k < n; ++k) s += w[k] * b[k];
        R[j] = s;
    }
}

void PredictionResidual(const double* x, long long from, long long n, const double* a, int order, double* r)
{
    // Many outputs share each coefficient; each output is summed over m in order.
    const long long i = from < order ? order : from;
    if (i < n) SumsOfProducts(x + i, a + 1, order, x + i - 1, -1, r + i, n - i);
}

// The all-pole filter over C channels side by side. Each channel's recursion is one long chain of
// dependent additions that leaves the multipliers idle most of the time; a second channel's chain
// fills those gaps. Every channel's outputs are worked out by the same operations in the same
// order whatever C is.
template <int C>
__attribute__((always_inline)) inline void AllPoleChannels(const float* const* x, long long count, const double* const* rev,
                                                           int order, double* const* hist)
{
    // Blocks of eight outputs: the part of each sum that reaches back before the block is a plain
    // filter over known samples and runs across the block (odd and even terms in two running sums,
    // added at the end); only the few terms inside the block are left to the sample-by-sample
    // recursion. The block's own outputs are zero while the first part runs, so its terms that
    // reach into the block add nothing.
    constexpr int B = 8;
    double* y[C];  // y[c][i - k] = hist[c][order + i - k]
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) y[c] = hist[c] + order;
    for (long long i0 = 0; i0 < count; i0 += B) {
        const long long nb = count - i0 < B ? count - i0 : B;
        double p[C][B];
        // One channel at a time: eight vectors of sums fill the registers.
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) {
            for (int t = 0; t < B; ++t) y[c][i0 + t] = 0.0;
            const double* r = rev[c];
            const double* yb = y[c] + i0;
            v2d o0 = Splat(0), o1 = Splat(0), o2 = Splat(0), o3 = Splat(0);
            v2d e0 = Splat(0), e1 = Splat(0), e2 = Splat(0), e3 = Splat(0);
            int k = 1;
            for (; k + 1 <= order; k += 2) {
                const v2d odd = Splat(r[order - k]), even = Splat(r[order - k - 1]);
                o0 += odd * Load(yb - k);
                o1 += odd * Load(yb - k + 2);
                o2 += odd * Load(yb - k + 4);
                o3 += odd * Load(yb - k + 6);
                e0 += even * Load(yb - k - 1);
                e1 += even * Load(yb - k + 1);
                e2 += even * Load(yb - k + 3);
                e3 += even * Load(yb - k + 5);
            }
            for (; k <= order; ++k) {
                const v2d odd = Splat(r[order - k]);
                o0 += odd * Load(yb - k);
                o1 += odd * Load(yb - k + 2);
                o2 += odd * Load(yb - k + 4);
                o3 += odd * Load(yb - k + 6);
            }
            Store(p[c], o0 + e0);
            Store(p[c] + 2, o1 + e1);
            Store(p[c] + 4, o2 + e2);
            Store(p[c] + 6, o3 + e3);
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

void AllPole(const float* x, long long count, const double* reversed, int order, double* history)
{
    AllPoleChannels<1>(&x, count, &reversed, order, &history);
}

void AllPole2(const float* xa, const float* xb, long long count, const double* ra, const double* rb, int order,
              double* ha, double* hb)
{
    const float* const x[2] = {xa, xb};
    const double* const r[2] = {ra, rb};
    double* const h[2] = {ha, hb};
    AllPoleChannels<2>(x, count, r, order, h);
}

// Correlate's body; with SquaresAligned, every pair of squares it reads starts on 16 bytes and is
// added straight from memory.
template <bool SquaresAligned>
__attribute__((always_inline)) inline void CorrelateWith(const double* s, const double* sq, const double* t, long long terms,
                                                         long long stride, long long count, double* X, double* E)
{
    typedef double v2da __attribute__((vector_size(16), aligned(16)));
    auto pair = [](const double* p) {
        if constexpr (SquaresAligned) {
            v2da v;
            std::memcpy(&v, __builtin_assume_aligned(p, 16), sizeof v);
            return v;
        } else {
            return Load(p);
        }
    };
    // Eight offsets at a time (four vectors of each sum), all terms summed in registers.
    long long j = 0;
    for (; j + 8 <= count; j += 8) {
        v2d x0 = Splat(0), x1 = Splat(0), x2 = Splat(0), x3 = Splat(0);
        v2d e0 = Splat(0), e1 = Splat(0), e2 = Splat(0), e3 = Splat(0);
        for (long long m = 0; m < terms; ++m) {
            const double* p = s + j + m * stride;
            const double* q = sq + j + m * stride;
            const v2d tv = Splat(t[m]);
            x0 += tv * Load(p);
            x1 += tv * Load(p + 2);
            x2 += tv * Load(p + 4);
            x3 += tv * Load(p + 6);
            e0 += pair(q);
            e1 += pair(q + 2);
            e2 += pair(q + 4);
            e3 += pair(q + 6);
        }
        Store(X + j, x0);
        Store(X + j + 2, x1);
        Store(X + j + 4, x2);
        Store(X + j + 6, x3);
        Store(E + j, e0);
        Store(E + j + 2, e1);
        Store(E + j + 4, e2);
        Store(E + j + 6, e3);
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

void Correlate(const double* s, const double* sq, const double* t, long long terms, long long stride, long long count, double* X,
               double* E)
{
    if (reinterpret_cast<uintptr_t>(sq) % 16 == 0 && stride % 2 == 0) CorrelateWith<true>(s, sq, t, terms, stride, count, X, E);
    else CorrelateWith<false>(s, sq, t, terms, stride, count, X, E);
}

// The Levinson-Durbin recursion over C channels side by side: each step waits on its sum and its
// division, so a second channel's step fills the time one channel leaves idle. Every channel goes
// through the same operations in the same order whatever C is, and stops on its own.
template <int C>
__attribute__((always_inline)) inline void LevinsonChannels(const double* const* R, int order, double* const* a,
                                                            double* const* scratch, int* reached)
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
    for (int j = 1; j <= order && left > 0; ++j) {
        for (int c = 0; c < C; ++c) {
            if (!going[c]) continue;
            double* ac = a[c];
            // sum over k < j of a[k] R[j - k]: four running sums (k modulo 4) added (0 + 1) + (2 + 3),
            // then the tail in order.
            const double* r = scratch[c] + order + 1 + order - j;
            v2d s01 = Splat(0), s23 = Splat(0);
            int k = 0;
            for (; k + 4 <= j; k += 4) {
                s01 += Load(ac + k) * Load(r + k);
                s23 += Load(ac + k + 2) * Load(r + k + 2);
            }
            double acc = (s01[0] + s01[1]) + (s23[0] + s23[1]);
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
            const v2d mv = Splat(m);
            k = 0;
            for (; k + 2 <= j + 1; k += 2) {
                const v2d av = Load(ac + k), bv = Load(bj + k);
                Store(ac + k, av + mv * bv);
                Store(bj + k, bv + mv * av);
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

int Levinson(const double* R, int order, double* a, double* scratch)
{
    int reached = 0;
    LevinsonChannels<1>(&R, order, &a, &scratch, &reached);
    return reached;
}

void Levinson2(const double* Ra, const double* Rb, int order, double* a, double* b, double* scratchA, double* scratchB,
               int* reached)
{
    const double* const R[2] = {Ra, Rb};
    double* const out[2] = {a, b};
    double* const scratch[2] = {scratchA, scratchB};
    LevinsonChannels<2>(R, order, out, scratch, reached);
}

}  // namespace lpitch
