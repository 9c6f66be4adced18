// A zero-latency uniformly partitioned FFT convolver for one channel: a long FIR filter whose first
// block of taps runs in direct form and whose later taps run block-wise in the frequency domain.
#pragma once

#include <llib/effects/lfft.h>

#include <memory>

class LFiltFFT {
public:
    // lastTap: index of the last tap (the filter has lastTap + 1 taps).
    explicit LFiltFFT(unsigned long lastTap = 0) : nLastTap(lastTap) {}
    LFiltFFT(const LFiltFFT&) = delete;
    LFiltFFT& operator=(const LFiltFFT&) = delete;

    // Sets the block size B (a power of two, at least 1) for the tap count already set, and
    // allocates every buffer: partition count P = ceil((L + 1) / B), a delay line of D entries (the
    // smallest power of two >= P, at least 2), FFTs of 2B and B points. The state is cleared and the
    // taps are zero until SetCoeff. False (and unusable) when memory is refused or B is no power
    // of two.
    bool SetBlkSize(unsigned long blockSize);
    // Takes taps[0..lastTap]: partition 0 as plain values, the later partitions as the spectra of
    // their B taps zero-padded to 2B. Needs SetBlkSize for this lastTap first; false otherwise.
    bool SetCoeff(const double* taps, unsigned long lastTap);
    // Clears the signal history (taps stay).
    void Reset();

    // Filters n samples taken every `stride` floats of `in` and writes them at the same stride in
    // `out` (null: the output is dropped, to prime the history). out may equal in. Full
    // convolution y[t] = sum_k h[k] x[t - k] with no added delay. Does not allocate.
    void ApplyFilter(float* out, float* in, long long n, long long stride);

    bool IsOK() const { return nBlockSize != 0; }
    unsigned long GetLastTap() const { return nLastTap; }
    unsigned long GetBlockSize() const { return nBlockSize; }
    unsigned long GetPartitions() const { return nPartitions; }
    unsigned long GetDelayEntries() const { return nDelayEntries; }

private:
    void BlockBoundary();
    // An entry is 2B real parts and kPad unused values, then 2B imaginary parts and kPad unused:
    // arrays a power of two apart would share the processor cache's sets and stall each other's
    // loads and stores.
    static constexpr unsigned long kPad = 16;
    size_t EntrySize() const { return 4 * static_cast<size_t>(nBlockSize) + 2 * kPad; }
    double* Re(LAlignedArray<double>& a, unsigned long entry) { return a.data() + entry * EntrySize(); }
    double* Im(LAlignedArray<double>& a, unsigned long entry) { return Re(a, entry) + 2 * nBlockSize + kPad; }

    // Partition spectra (entry p: 2B real parts then 2B imaginary parts; entry 0 unused) and the
    // taps of partition 0 in reverse order, so the direct part is a forward dot product.
    LAlignedArray<double> aPartitions;
    LAlignedArray<float> aDirectReversed;
    // The previous block and the block being filled, for the direct part.
    LAlignedArray<float> aRecent;
    // Delay line: D entries laid out like the partitions. The current entry holds the previous
    // block then the block being filled; the entry after it holds, in its second half, the
    // later-tap output for the block being filled, and gathers that block in its first half. Once
    // a block is complete its entry holds bins 0..B of its spectrum (a real signal's others mirror
    // them).
    LAlignedArray<double> aDelay;
    // Accumulator of the spectral products (B + 1 bins, real then imaginary).
    LAlignedArray<double> aAccumulator;
    // The B-point transform's real and imaginary parts, and cos then sin of pi k / B for k = 0..B.
    LAlignedArray<double> aHalf;
    LAlignedArray<double> aTwiddle;
    unsigned long nWriteIndex = 0;
    unsigned long nIndexMask = 0;
    unsigned long nPosition = 0;
    std::unique_ptr<LFFT> pFFT;      // 2B points: the partitions' spectra, once
    std::unique_ptr<LFFT> pHalfFFT;  // B points: every block, for real signals of 2B points
    unsigned long nLastTap = 0;
    unsigned long nBlockSize = 0;
    unsigned long nPartitions = 0;
    unsigned long nDelayEntries = 0;
};
