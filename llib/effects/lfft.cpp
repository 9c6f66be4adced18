#include <llib/effects/lfft.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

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

}  // namespace

LFFT::LFFT(unsigned long exponent) : nExponent(exponent)
{
    if (exponent > kMaxExponent)
        return;
    const unsigned long n = 1UL << exponent;
    if (!aBitReverse.Allocate(n) || !aCos.Allocate(n) || !aSin.Allocate(n)) {
        aBitReverse.Free();
        aCos.Free();
        aSin.Free();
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
    for (unsigned long s = 0; s < nExponent; ++s) {
        const unsigned long half = n >> (s + 1);
        if (half == 1) {
            // Last stage: one butterfly per block; a flat loop avoids the inner loop's overhead.
            for (unsigned long b = 0; b < n / 2; ++b) {
                const unsigned long j = rev[2 * b];
                const double c = cosTab[j];
                const double sn = inverse ? sinTab[j] : -sinTab[j];
                const unsigned long a = 2 * b;
                const double tr = re[a + 1] * c - im[a + 1] * sn;
                const double ti = re[a + 1] * sn + im[a + 1] * c;
                const double xr = re[a], xi = im[a];
                re[a + 1] = xr - tr;
                im[a + 1] = xi - ti;
                re[a] = xr + tr;
                im[a] = xi + ti;
            }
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
    for (unsigned long i = 0; i < n; ++i) {
        const unsigned long r = rev[i];
        if (i < r) {
            const double tr = re[i];
            re[i] = re[r];
            re[r] = tr;
            const double ti = im[i];
            im[i] = im[r];
            im[r] = ti;
        }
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
