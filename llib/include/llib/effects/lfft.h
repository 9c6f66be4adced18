// The spectral toolkit: a radix-2 complex FFT on separate real and imaginary arrays, a frame that
// loads windowed real samples, two analysis windows, a peak picker over a magnitude spectrum and a
// phase unwrapper.
//
// Arrays are doubles, 16-byte aligned inside allocations that carry 16 bytes of slack; the aligned
// pointer is kept beside the raw one for freeing. Nothing here allocates once constructed.
#pragma once

#include <llib/core/larray.h>
#include <llib/core/lmemory.h>
#include <llib/sound/ldb.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// An owned array of T (a type that may be zero-filled) whose first element sits on a 16-byte
// boundary. Empty after a refused allocation (data() is null, size() 0).
template <class T>
class LAlignedArray {
public:
    LAlignedArray() = default;
    explicit LAlignedArray(size_t n) { Allocate(n); }
    ~LAlignedArray() { Free(); }
    LAlignedArray(const LAlignedArray&) = delete;
    LAlignedArray& operator=(const LAlignedArray&) = delete;
    LAlignedArray(LAlignedArray&& o) noexcept : pRaw(o.pRaw), pData(o.pData), nCount(o.nCount)
    {
        o.pRaw = nullptr;
        o.pData = nullptr;
        o.nCount = 0;
    }
    LAlignedArray& operator=(LAlignedArray&& o) noexcept
    {
        if (this != &o) {
            Free();
            pRaw = o.pRaw;
            pData = o.pData;
            nCount = o.nCount;
            o.pRaw = nullptr;
            o.pData = nullptr;
            o.nCount = 0;
        }
        return *this;
    }

    // Replaces the contents with n elements, all zero. False (and empty) when refused.
    bool Allocate(size_t n)
    {
        Free();
        if (n == 0)
            return true;
        // 16 bytes of slack so the first element can be moved up to a 16-byte boundary.
        uint64_t bytes = 0;
        if (!LMemoryCheckedSize(n, sizeof(T), bytes) || bytes > UINT64_MAX - 16)
            return false;
        pRaw = LMemoryLargeArrayNew<unsigned char>(bytes + 16);
        if (!pRaw)
            return false;
        const uintptr_t p = reinterpret_cast<uintptr_t>(pRaw);
        pData = reinterpret_cast<T*>((p + 15) & ~static_cast<uintptr_t>(15));
        nCount = n;
        std::memset(static_cast<void*>(pData), 0, bytes);
        return true;
    }
    void Free()
    {
        delete[] pRaw;
        pRaw = nullptr;
        pData = nullptr;
        nCount = 0;
    }

    T* data() { return pData; }
    const T* data() const { return pData; }
    size_t size() const { return nCount; }
    T& operator[](size_t i) { return pData[i]; }
    const T& operator[](size_t i) const { return pData[i]; }

private:
    unsigned char* pRaw = nullptr;
    T* pData = nullptr;
    size_t nCount = 0;
};

// Radix-2 complex FFT of 2^e points. The tables are built once by the constructor; the passes do
// not allocate and may run on several threads at once over different arrays.
class LFFT {
public:
    // Exponents above kMaxExponent, and tables the memory guard refuses, give an unusable
    // transform (GetSize() 0) whose passes do nothing.
    static constexpr unsigned long kMaxExponent = 30;

    explicit LFFT(unsigned long exponent);
    LFFT(const LFFT&) = delete;
    LFFT& operator=(const LFFT&) = delete;

    bool IsOK() const { return nSize != 0; }
    unsigned long GetExponent() const { return nExponent; }
    unsigned long GetSize() const { return nSize; }

    // Forward transform in place: X[k] = (1/n) sum_t x[t] e^(-2 pi i k t / n).
    void DoFFTNoOpt(double* re, double* im) const;
    // The same without the scaling: n X[k]. Multiplying each value by 1.0 / n afterwards gives
    // DoFFTNoOpt's values bit for bit.
    void DoFFTUnscaled(double* re, double* im) const;
    // Inverse transform in place, unscaled: x[t] = sum_k X[k] e^(+2 pi i k t / n). A forward pass
    // followed by an inverse pass gives back the input.
    void DoInverseFFT(double* re, double* im) const;

    // The tables: entry i of the first is i with its e low bits reversed; the others hold
    // cos(2 pi j / n) and sin(2 pi j / n).
    const unsigned long* GetBitReverse() const { return aBitReverse.data(); }
    const double* GetCos() const { return aCos.data(); }
    const double* GetSin() const { return aSin.data(); }

private:
    void Butterflies(double* re, double* im, bool inverse) const;

    unsigned long nExponent = 0;
    unsigned long nSize = 0;
    LAlignedArray<unsigned long> aBitReverse;
    LAlignedArray<double> aCos;
    LAlignedArray<double> aSin;
    // The last stage's twiddles in block order: cos and sin of the angle of r(2b), b < n / 2.
    LAlignedArray<double> aLastCos;
    LAlignedArray<double> aLastSin;
    // The bit reversal's swaps: pairs (i, r(i)) with i < r(i).
    LAlignedArray<unsigned long> aSwaps;
};

// An analysis window of n doubles.
class LFFTWindow {
public:
    virtual ~LFFTWindow() = default;
    unsigned long GetSize() const { return static_cast<unsigned long>(aWindow.size()); }
    double operator[](unsigned long i) const { return aWindow[i]; }
    const double* GetData() const { return aWindow.data(); }

protected:
    LFFTWindow() = default;
    LAlignedArray<double> aWindow;
};

// Periodic Hanning window: w[i] = 0.5 (1 - cos(2 pi i / n)).
class LHanningWindow : public LFFTWindow {
public:
    explicit LHanningWindow(unsigned long n);
};

// Sine arch, zero at both ends: w[i] = cos(pi i / (n - 1) - pi / 2). A window of one point is 0.
class LCosineWindow : public LFFTWindow {
public:
    explicit LCosineWindow(unsigned long n);
};

// One frame of spectrum: real and imaginary arrays of the FFT size, owned by the frame.
class LFFTFrame {
public:
    LFFTFrame() = default;
    explicit LFFTFrame(unsigned long n) { Allocate(n); }

    // Replaces both arrays with n zeros. False (and empty) when refused.
    bool Allocate(unsigned long n);
    unsigned long GetSize() const { return static_cast<unsigned long>(aReal.size()); }

    // re[i] = samples[offset + i * stride] * window[i], im[i] = 0, for i < count: one channel of
    // an interleaved block (stride = channel count, offset = channel index). The caller keeps
    // count within the frame and the window.
    void LoadRealSamples(const float* samples, unsigned long count, LFFTWindow& window,
                         unsigned char stride, unsigned char offset);
    // Completes the spectrum of a real signal of n points from bins 0..n/2: for j = n/2 + 1 ..
    // n - 1, re[j] = re[n - j] and im[j] = -im[n - j].
    void MirrorTopHalf(unsigned long n);

    double* re = nullptr;
    double* im = nullptr;

private:
    LAlignedArray<double> aReal;
    LAlignedArray<double> aImag;
};

// Picks the local maxima of magnitudes[0..count-1] whose level, taken at the bin after the peak
// relative to the largest magnitude and rounded to whole dB (limited to -127..127), is above
// threshold. A two-bin plateau counts as a peak at its second bin; longer plateaus do not. The
// bins go to peaks in ascending order (room for count / 2 entries is enough), their number to
// peakCount (0 when count < 3). Uses no memory of its own.
void FindPeaks(LArray<double>& magnitudes, int count, LArray<int>& peaks, int& peakCount,
               LdB<signed char> threshold);

// Removes the 2 pi jumps from phase[0..count-1] into unwrapped: a step of more than pi (strictly)
// either way moves every later value by 2 pi against it.
void UnwrapPhase(LArray<double>& phase, LArray<double>& unwrapped, int count);
