// The inner loops of the pitch shifters, written over small vectors so that they run four doubles
// at a time; on processors that have them, wider instructions are picked at load time.
#pragma once

namespace lpitch {

// R[j] = sum over k < n of w[k] w[k + j] for j = 0..order; w holds zeros behind the frame.
void Autocorrelate(const double* w, long long n, int order, double* R);

// The prediction error: r[i] = x[i] + sum over m = 1..order of a[m] x[i - m], for i = order..n-1.
void PredictionResidual(const double* x, long long n, const double* a, int order, double* r);

// The all-pole filter y[i] = x[i] - sum over k = 1..order of a[k] y[i - k] over `count` samples.
// `history` holds the `order` last outputs before y[0], oldest first, followed by room for
// `count` outputs; `reversed` holds a[order], a[order - 1], .., a[1].
void AllPole(const float* x, long long count, const double* reversed, int order, double* history);

// sum over k < 64 of a[k] b[k] (64 = the 63 taps of the interpolator and a zero).
double Dot64(const double* a, const double* b);

// For every offset j < count: X[j] += t * s[j] and E[j] += s[j]^2.
void AccumulateCorrelation(const float* s, double t, long long count, double* X, double* E);

}  // namespace lpitch
