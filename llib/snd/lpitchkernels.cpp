/*
 * Computes sums of products over sample arrays: autocorrelation, prediction error, recursive
 * filtering, a fixed-length dot product and running correlation. The kernels keep no state between
 * calls and share only the small load, store and sum helpers. Except for Dot64, each finishes the
 * elements that don't fill a vector block in a scalar loop.
 */
#include "lpitchkernels.h"

#include <cstring>

// The vector helpers are internal: their calling convention never crosses a library boundary.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
// GCC builds each marked function twice and a load-time resolver picks one; elsewhere the macro is
// empty and a single build remains.
#define LPITCH_WIDE __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LPITCH_WIDE
#endif

namespace {

// Unaligned four-lane vectors.
typedef double v4d __attribute__((vector_size(32), aligned(8)));
typedef float v4f __attribute__((vector_size(16), aligned(4)));

// Copying through memcpy lets p have any double alignment.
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
// Lanes are added in pairs; another order could round differently.
inline double Sum(v4d v) { return (v[0] + v[1]) + (v[2] + v[3]); }

}  // namespace

namespace lpitch {

// Reads w up to index n - 1 + order, so that many values must exist. With n = 19, the vector loop
// covers k = 0..15 and the scalar loop 16..18.
LPITCH_WIDE
void Autocorrelate(const double* w, long long n, int order, double* R)
{
    for (int j = 0; j <= order; ++j) {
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

// r must not overlap x, since later outputs still read earlier inputs. a[0] is not read, and
// r[0..order-1] stays untouched.
LPITCH_WIDE
void PredictionResidual(const double* x, long long n, const double* a, int order, double* r)
{
    long long i = order;
    // Sixteen outputs at a time share each coefficient.
    for (; i + 16 <= n; i += 16) {
        v4d s0 = Load(x + i), s1 = Load(x + i + 4), s2 = Load(x + i + 8), s3 = Load(x + i + 12);
        for (int m = 1; m <= order; ++m) {
            const v4d c = Splat(a[m]);
            const double* p = x + i - m;
            s0 += c * Load(p);
            s1 += c * Load(p + 4);
            s2 += c * Load(p + 8);
            s3 += c * Load(p + 12);
        }
        Store(r + i, s0);
        Store(r + i + 4, s1);
        Store(r + i + 8, s2);
        Store(r + i + 12, s3);
    }
    for (; i < n; ++i) {
        double s = x[i];
        for (int m = 1; m <= order; ++m) s += a[m] * x[i - m];
        r[i] = s;
    }
}

// Each output feeds the next, so only the sum over coefficients is vectorised. For order 2, y = x
// - (reversed[0] * h[0] + reversed[1] * h[1]), with h[1] the latest output.
LPITCH_WIDE
void AllPole(const float* x, long long count, const double* reversed, int order, double* history)
{
    for (long long i = 0; i < count; ++i) {
        const double* h = history + i;  // y[i - order] .. y[i - 1]
        v4d s0 = Splat(0), s1 = Splat(0);
        int k = 0;
        for (; k + 8 <= order; k += 8) {
            s0 += Load(reversed + k) * Load(h + k);
            s1 += Load(reversed + k + 4) * Load(h + k + 4);
        }
        double s = Sum(s0 + s1);
        for (; k < order; ++k) s += reversed[k] * h[k];
        // Outputs are single-precision samples.
        history[order + i] = static_cast<double>(static_cast<float>(static_cast<double>(x[i]) - s));
    }
}

// Reads exactly 64 values from each array, so shorter ones need padding.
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

// X and E are added to, so the caller clears them before the first call.
LPITCH_WIDE
void AccumulateCorrelation(const float* s, double t, long long count, double* X, double* E)
{
    const v4d tv = Splat(t);
    long long j = 0;
    for (; j + 4 <= count; j += 4) {
        const v4d v = LoadF(s + j);
        Store(X + j, Load(X + j) + tv * v);
        Store(E + j, Load(E + j) + v * v);
    }
    for (; j < count; ++j) {
        const double v = s[j];
        X[j] += t * v;
        E[j] += v * v;
    }
}

}  // namespace lpitch
