// The inner loops of the pitch shifters. Each comes in a plain form over two-lane vectors and a wide
// form over four lanes for processors with AVX2, picked at run time (lkernelvariant.h); both keep
// every sum's order of additions and fuse no multiply-add, so the samples are the same on every
// machine.
#pragma once

#include <cstring>

namespace lpitch {

// R[j] = sum over k < n of w[k] w[k + j] for j = 0..order; w holds zeros behind the frame.
void Autocorrelate(const double* w, long long n, int order, double* R);

// The prediction error: r[i] = x[i] + sum over m = 1..order of a[m] x[i - m], for
// i = max(from, order)..n-1.
void PredictionResidual(const double* x, long long from, long long n, const double* a, int order, double* r);

// The all-pole filter y[i] = x[i] - sum over k = 1..order of a[k] y[i - k] over `count` samples.
// `history` holds the `order` last outputs before y[0], oldest first, followed by room for
// `count` outputs; `reversed` holds a[order], a[order - 1], .., a[1].
void AllPole(const float* x, long long count, const double* reversed, int order, double* history);

// AllPole for two channels at once (inputs xa, xb; coefficients ra, rb; memories ha, hb), each
// giving exactly what AllPole gives it alone.
void AllPole2(const float* xa, const float* xb, long long count, const double* ra, const double* rb, int order,
              double* ha, double* hb);

// Levinson-Durbin: a[0] = 1 and a[1..order] from R[0..order]; stops early, keeping the set so
// far, when the prediction error stops being a positive finite number. Returns the order
// reached. `scratch` holds 2 (order + 1) doubles.
int Levinson(const double* R, int order, double* a, double* scratch);

// Levinson for two channels at once (autocorrelations Ra, Rb; sets a, b; work areas scratchA,
// scratchB), each giving exactly what Levinson gives it alone; reached[0], reached[1] are the
// orders reached.
void Levinson2(const double* Ra, const double* Rb, int order, double* a, double* b, double* scratchA, double* scratchB,
               int* reached);

// sum over k < 64 of a[k] b[k] (64 = the 63 taps of the interpolator and a zero). Inline, so that
// the interpolator's loop overlaps one output's sums with the next one's.
// b must be 16-byte aligned (the interpolator's table rows are), so that its pairs are read
// straight into the multiplications.
inline double Dot64(const double* a, const double* b)
{
    // Sixteen running sums, one per k modulo 16, combined as four groups of four lanes: lane l of
    // group g holds k = 4 g + l; groups are added (0 + 1) + (2 + 3), then lanes (0 + 1) + (2 + 3).
    typedef double v2d __attribute__((vector_size(16), aligned(8)));
    typedef double v2da __attribute__((vector_size(16), aligned(16)));
    const double* bb = static_cast<const double*>(__builtin_assume_aligned(b, 16));
    v2d s[8];
    for (int v = 0; v < 8; ++v) s[v] = v2d{0.0, 0.0};
    for (int k = 0; k < 64; k += 16) {
#pragma GCC unroll 8
        for (int v = 0; v < 8; ++v) {
            v2d x;
            v2da y;
            std::memcpy(&x, a + k + 2 * v, sizeof x);
            std::memcpy(&y, bb + k + 2 * v, sizeof y);
            s[v] += x * y;
        }
    }
    const v2d lo = (s[0] + s[2]) + (s[4] + s[6]), hi = (s[1] + s[3]) + (s[5] + s[7]);
    return (lo[0] + lo[1]) + (hi[0] + hi[1]);
}

// The interpolator over n outputs: out[j] = Dot64(exc + i, table + 64 B) / 65536, where the phase
// (B, i) moves between outputs by B += num, then den is taken from B and one added to i while
// B >= den (also before the first output). With pos not null, pos[j] = double(offset + i) +
// fraction[B] too. B and i are left at the phase after the last output. The same samples as
// calling Dot64 in that loop, in either form.
void Interpolate(const double* exc, const double* table, long long num, long long den, long long n, long long* B,
                 long long* i, float* out, double* pos, long long offset, const double* fraction);

// For every offset j < count: X[j] = sum over m < terms of t[m] s[j + m stride], and E[j] the sum
// of the squares of the same samples, read from sq (sq[i] = s[i] s[i], each square worked out once
// for all the offsets that use it).
void Correlate(const double* s, const double* sq, const double* t, long long terms, long long stride, long long count, double* X,
               double* E);

}  // namespace lpitch
