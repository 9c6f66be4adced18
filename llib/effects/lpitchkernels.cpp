#include "lpitchkernels.h"

#include <cstring>

// The vector helpers are internal: their calling convention never crosses a library boundary.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Not under ThreadSanitizer: the loader calls the variant picker (an ifunc resolver) while it
// relocates the library, before the TSan runtime is up, and the instrumented picker crashes there.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
#define LPITCH_WIDE __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LPITCH_WIDE
#endif

namespace {

// Unaligned four-lane vectors.
typedef double v4d __attribute__((vector_size(32), aligned(8)));
typedef float v4f __attribute__((vector_size(16), aligned(4)));

inline v4d Load(const double* p)
{
    v4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline v4d LoadF(const float* p)
{
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, v4d);
}
inline void Store(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }
inline v4d Splat(double x) { return v4d{x, x, x, x}; }

inline double Sum(v4d v) { return (v[0] + v[1]) + (v[2] + v[3]); }

// out[l] = start[l] + sum over m < terms of c[m] src[m stride + l] for l < 4 V, summed over m in
// order, the 4 V sums in V vectors side by side (start null: from zero).
template <int V>
__attribute__((always_inline)) inline void SumOfProducts(const double* start, const double* c, long long terms, const double* src,
                                                         long long stride, double* out)
{
    v4d s[V];
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) s[v] = start ? Load(start + 4 * v) : Splat(0);
    for (long long m = 0; m < terms; ++m) {
        const v4d cm = Splat(c[m]);
        const double* p = src + m * stride;
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) s[v] += cm * Load(p + 4 * v);
    }
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) Store(out + 4 * v, s[v]);
}

}  // namespace

namespace lpitch {

LPITCH_WIDE
void Autocorrelate(const double* w, long long n, int order, double* R)
{
    // Thirty-two lags at a time, then sixteen: each frame sample is loaded once per group and
    // multiplies the vectors of its successors, the sums staying in registers. Each sum waits on
    // its own last addition, so eight of them in flight keep the multipliers busy where four left
    // them idle half the time; every lag is still summed over k in the same order.
    int j = 0;
    for (; j + 32 <= order + 1; j += 32) SumOfProducts<8>(nullptr, w, n, w + j, 1, R + j);
    for (; j + 16 <= order + 1; j += 16) SumOfProducts<4>(nullptr, w, n, w + j, 1, R + j);
    for (; j <= order; ++j) {
        const double* b = w + j;
        v4d s0 = Splat(0), s1 = Splat(0);
        long long k = 0;
        for (; k + 8 <= n; k += 8) {
            s0 += Load(w + k) * Load(b + k);
            s1 += Load(w + k + 4) * Load(b + k + 4);
        }
        double s = Sum(s0 + s1);
        for (; k < n; ++k) s += w[k] * b[k];
        R[j] = s;
    }
}

LPITCH_WIDE
void PredictionResidual(const double* x, long long from, long long n, const double* a, int order, double* r)
{
    long long i = from < order ? order : from;
    // Thirty-two outputs at a time share each coefficient (eight independent sums in flight),
    // then sixteen; each output is summed over m in the same order either way.
    for (; i + 32 <= n; i += 32) SumOfProducts<8>(x + i, a + 1, order, x + i - 1, -1, r + i);
    for (; i + 16 <= n; i += 16) SumOfProducts<4>(x + i, a + 1, order, x + i - 1, -1, r + i);
    for (; i < n; ++i) {
        double s = x[i];
        for (int m = 1; m <= order; ++m) s += a[m] * x[i - m];
        r[i] = s;
    }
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
    // filter over known samples and runs across the block; only the few terms inside the block
    // are left to the sample-by-sample recursion.
    constexpr int B = 8;
    double* y[C];  // y[c][i - k] = hist[c][order + i - k]
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) y[c] = hist[c] + order;
    for (long long i0 = 0; i0 < count; i0 += B) {
        const long long nb = count - i0 < B ? count - i0 : B;
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c)
            for (int t = 0; t < B; ++t) y[c][i0 + t] = 0.0;
        v4d p0[C], p1[C], q0[C], q1[C];
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) p0[c] = p1[c] = q0[c] = q1[c] = Splat(0);
        int k = 1;
        for (; k + 1 <= order; k += 2) {
#pragma GCC unroll 2
            for (int c = 0; c < C; ++c) {
                const v4d odd = Splat(rev[c][order - k]), even = Splat(rev[c][order - k - 1]);
                p0[c] += odd * Load(y[c] + i0 - k);
                p1[c] += odd * Load(y[c] + i0 - k + 4);
                q0[c] += even * Load(y[c] + i0 - k - 1);
                q1[c] += even * Load(y[c] + i0 - k + 3);
            }
        }
        for (; k <= order; ++k) {
#pragma GCC unroll 2
            for (int c = 0; c < C; ++c) {
                const v4d odd = Splat(rev[c][order - k]);
                p0[c] += odd * Load(y[c] + i0 - k);
                p1[c] += odd * Load(y[c] + i0 - k + 4);
            }
        }
        double p[C][B];
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) {
            Store(p[c], p0[c] + q0[c]);
            Store(p[c] + 4, p1[c] + q1[c]);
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

LPITCH_WIDE
void AllPole(const float* x, long long count, const double* reversed, int order, double* history)
{
    AllPoleChannels<1>(&x, count, &reversed, order, &history);
}

LPITCH_WIDE
void AllPole2(const float* xa, const float* xb, long long count, const double* ra, const double* rb, int order,
              double* ha, double* hb)
{
    const float* const x[2] = {xa, xb};
    const double* const r[2] = {ra, rb};
    double* const h[2] = {ha, hb};
    AllPoleChannels<2>(x, count, r, order, h);
}

LPITCH_WIDE
double Dot64(const double* a, const double* b)
{
    v4d s0 = Splat(0), s1 = Splat(0), s2 = Splat(0), s3 = Splat(0);
    for (int k = 0; k < 64; k += 16) {
        s0 += Load(a + k) * Load(b + k);
        s1 += Load(a + k + 4) * Load(b + k + 4);
        s2 += Load(a + k + 8) * Load(b + k + 8);
        s3 += Load(a + k + 12) * Load(b + k + 12);
    }
    return Sum((s0 + s1) + (s2 + s3));
}

LPITCH_WIDE
void Correlate(const float* s, const double* t, long long terms, long long stride, long long count, double* X, double* E)
{
    // Sixteen offsets at a time, all terms summed in registers.
    long long j = 0;
    for (; j + 16 <= count; j += 16) {
        v4d x0 = Splat(0), x1 = Splat(0), x2 = Splat(0), x3 = Splat(0);
        v4d e0 = Splat(0), e1 = Splat(0), e2 = Splat(0), e3 = Splat(0);
        for (long long m = 0; m < terms; ++m) {
            const float* p = s + j + m * stride;
            const v4d tv = Splat(t[m]);
            const v4d a0 = LoadF(p), a1 = LoadF(p + 4), a2 = LoadF(p + 8), a3 = LoadF(p + 12);
            x0 += tv * a0;
            x1 += tv * a1;
            x2 += tv * a2;
            x3 += tv * a3;
            e0 += a0 * a0;
            e1 += a1 * a1;
            e2 += a2 * a2;
            e3 += a3 * a3;
        }
        Store(X + j, x0);
        Store(X + j + 4, x1);
        Store(X + j + 8, x2);
        Store(X + j + 12, x3);
        Store(E + j, e0);
        Store(E + j + 4, e1);
        Store(E + j + 8, e2);
        Store(E + j + 12, e3);
    }
    for (; j < count; ++j) {
        double xs = 0, es = 0;
        for (long long m = 0; m < terms; ++m) {
            const double v = s[j + m * stride];
            xs += t[m] * v;
            es += v * v;
        }
        X[j] = xs;
        E[j] = es;
    }
}

LPITCH_WIDE
int Levinson(const double* R, int order, double* a, double* scratch)
{
    // b mirrors a (b[order - i] = a[i]) and Rr mirrors R, so that the reversed sums and updates
    // of the recursion run over ascending indices.
    double* b = scratch;
    double* Rr = scratch + order + 1;
    for (int i = 0; i <= order; ++i) {
        a[i] = 0.0;
        b[i] = 0.0;
        Rr[i] = R[order - i];
    }
    a[0] = 1.0;
    b[order] = 1.0;
    if (R[0] == 0.0 || !(R[0] == R[0]) || R[0] - R[0] != 0.0) return 0;
    double err = R[0];
    for (int j = 1; j <= order; ++j) {
        // sum over k < j of a[k] R[j - k]
        const double* r = Rr + order - j;
        v4d s0 = Splat(0);
        int k = 0;
        for (; k + 4 <= j; k += 4) s0 += Load(a + k) * Load(r + k);
        double acc = Sum(s0);
        for (; k < j; ++k) acc += a[k] * r[k];
        const double m = -acc / err;
        const double nextErr = err * (1.0 - m * m);
        if (!(m - m == 0.0) || !(nextErr > 0.0)) return j - 1;
        // a[k] += m a[j - k] and its mirror, both from the old values, for k = 0..j.
        double* bj = b + order - j;
        const v4d mv = Splat(m);
        k = 0;
        for (; k + 4 <= j + 1; k += 4) {
            const v4d av = Load(a + k), bv = Load(bj + k);
            Store(a + k, av + mv * bv);
            Store(bj + k, bv + mv * av);
        }
        for (; k <= j; ++k) {
            const double av = a[k], bv = bj[k];
            a[k] = av + m * bv;
            bj[k] = bv + m * av;
        }
        err = nextErr;
    }
    return order;
}

}  // namespace lpitch
