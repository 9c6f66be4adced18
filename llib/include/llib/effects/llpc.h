// Linear prediction: a Tukey-windowed frame, its autocorrelation and the Levinson-Durbin recursion
// that turns it into prediction coefficients a[0] = 1, a[1..p] (the all-pole model of the frame's
// spectral envelope).
//
// One object is one channel's work area: it owns every buffer it uses, so a channel analyses its
// frames without allocating.
#pragma once

#include <llib/core/larray.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

template <class T>
class LLPC {
public:
    // Longest frame the windowed-frame buffer holds, lags included.
    static constexpr long long kFrameCapacity = 16384;

    explicit LLPC(int order) : nOrder(order < 1 ? 1 : order), aAutocorrelation(nOrder + 1), aWindowed(kFrameCapacity)
    {
    }

    int GetOrder() const { return nOrder; }
    // The windowed frame; entries from n on read zero, so lags reaching past the frame add nothing.
    const double* GetWindowed() const { return aWindowed.data(); }
    const double* GetAutocorrelation() const { return aAutocorrelation.data(); }
    // Longest frame Tukey accepts (the lags of the autocorrelation need room behind it).
    long long GetMaxFrame() const { return kFrameCapacity - nOrder; }

    // Writes frame[0..n-1] through a Tukey window with alpha 0.5 into the windowed-frame buffer:
    // taper T = floor(ceil(n / 2) / 2) samples at each end follow the rising half of a Hann
    // window of length ceil(n / 2); the middle passes unchanged. n is limited to GetMaxFrame().
    void Tukey(const LArray<T>& frame, long long n) { Tukey(frame.data, n); }
    void Tukey(const T* frame, long long n)
    {
        n = std::clamp(n, 0LL, GetMaxFrame());
        nFrame = n;
        double* w = aWindowed.data();
        for (long long i = 0; i < n; ++i) w[i] = static_cast<double>(frame[i]);
        // Only what the autocorrelation can reach behind the frame needs clearing.
        std::fill(w + n, w + std::min(kFrameCapacity, n + nOrder + 1), 0.0);
        const long long half = (n + 1) / 2;
        const long long taper = half / 2;
        if (half <= 1 || taper == 0) return;
        if (n != nTaperFor) {
            // The rising half depends on n only; frames of one length share it.
            aTaper.assign(static_cast<size_t>(taper), 0.0);
            for (long long i = 0; i < taper; ++i)
                aTaper[static_cast<size_t>(i)] = 0.5 * (1.0 + std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(half) + M_PI));
            nTaperFor = n;
        }
        for (long long i = 0; i < taper; ++i) {
            w[i] *= aTaper[static_cast<size_t>(i)];
            w[n - 1 - i] *= aTaper[static_cast<size_t>(i)];
        }
    }

    // R[j] = sum over k < n of w[k] w[k + j], j = 0..order, over the last windowed frame.
    void Autocorrelation();

    // Conditions the last autocorrelation before the recursion: R[j] *= exp(-(lagSigma j)^2 / 2)
    // smooths the envelope the coefficients describe by a Gaussian of lagSigma radians per sample,
    // and R[0] *= 1 + floorRatio lays a white floor floorRatio below the frame's power under it. A
    // nearly pure spectrum (a steady tone, a decaying tail) otherwise gives a model whose peaks
    // have far more gain than any real envelope, which turns any excitation it was not fitted to
    // into a burst.
    void Condition(double floorRatio, double lagSigma)
    {
        double* R = aAutocorrelation.data();
        // The weights depend on lagSigma alone, so the frames of one rate share them.
        double* g = aLagWeights.data();
        if (!(lagSigma == dWeightsFor)) {
            for (int j = 1; j <= nOrder; ++j) g[j] = std::exp(-0.5 * (lagSigma * j) * (lagSigma * j));
            dWeightsFor = lagSigma;
        }
        for (int j = 1; j <= nOrder; ++j) R[j] *= g[j];
        R[0] *= 1.0 + floorRatio;
    }

    // a[0] = 1 and a[1..order] from the autocorrelation. A silent frame (R[0] = 0) leaves
    // a[1..order] = 0. The recursion stops early, keeping the coefficients so far, when the
    // prediction error stops being a positive finite number: a degenerate frame then still gives a
    // usable (stable) filter instead of dividing by zero.
    void LevinsonDurbin(double* a) const;
    // LevinsonDurbin of two work areas at once (x into a, y into b), each giving what it gives
    // alone; the two recursions fill each other's waits.
    static void LevinsonDurbin2(const LLPC& x, double* a, const LLPC& y, double* b);

private:
    int nOrder;
    long long nFrame = 0;
    long long nTaperFor = -1;
    std::vector<double> aAutocorrelation;
    std::vector<double> aWindowed;
    std::vector<double> aTaper;
    std::vector<double> aLagWeights = std::vector<double>(static_cast<size_t>(nOrder) + 1, 1.0);
    double dWeightsFor = std::nan("");  // the lagSigma aLagWeights were worked out for
    mutable std::vector<double> aScratch = std::vector<double>(2 * (static_cast<size_t>(nOrder) + 1));
};

// The two hot loops of the analysis have vector bodies compiled once, in the library.
namespace llpc_detail {
void Autocorrelate(const double* w, long long n, int order, double* R);
void Levinson(const double* R, int order, double* a, double* scratch);
void Levinson2(const double* Ra, const double* Rb, int order, double* a, double* b, double* scratchA, double* scratchB);
}

template <class T>
void LLPC<T>::LevinsonDurbin(double* a) const
{
    llpc_detail::Levinson(aAutocorrelation.data(), nOrder, a, aScratch.data());
}

template <class T>
void LLPC<T>::LevinsonDurbin2(const LLPC& x, double* a, const LLPC& y, double* b)
{
    if (x.nOrder != y.nOrder) {
        x.LevinsonDurbin(a);
        y.LevinsonDurbin(b);
        return;
    }
    llpc_detail::Levinson2(x.aAutocorrelation.data(), y.aAutocorrelation.data(), x.nOrder, a, b, x.aScratch.data(), y.aScratch.data());
}

template <class T>
void LLPC<T>::Autocorrelation()
{
    llpc_detail::Autocorrelate(aWindowed.data(), nFrame, nOrder, aAutocorrelation.data());
}
