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
    // allocates every buffer: partition count P = ceil((L + 1) / B), a ring of D block spectra (the
    // smallest power of two >= P + kBatchBlocks), FFTs of 2B and B points. The state is cleared and the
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

    // The most block ends one pass handles together (a longer call is cut into passes): the spectral
    // products of all of them are summed bin group by bin group, so each partition's spectrum and
    // each block's are read from memory once per pass instead of once per block end.
    static constexpr unsigned long kBatchBlocks = 16;

private:
    // Filters one pass of n samples holding at most kBatchBlocks block ends.
    void Pass(float* out, const float* in, long long n, long long stride);
    // The spectrum of the 2B samples at x (a completed block and the one before it) into entry.
    void Spectrum(const float* x, unsigned long entry);
    // The later-tap output of the block after a block end from that end's summed products.
    void LaterOutput(const double* accRe, const double* accIm, double* later);
    // An entry is 2B real parts and kPad unused values, then 2B imaginary parts and kPad unused:
    // arrays a power of two apart would share the processor cache's sets and stall each other's
    // loads and stores. Only bins 0..B of a real signal's spectrum are kept (the others mirror them).
    static constexpr unsigned long kPad = 16;
    size_t EntrySize() const { return 4 * static_cast<size_t>(nBlockSize) + 2 * kPad; }
    double* Re(LAlignedArray<double>& a, unsigned long entry) { return a.data() + entry * EntrySize(); }
    double* Im(LAlignedArray<double>& a, unsigned long entry) { return Re(a, entry) + 2 * nBlockSize + kPad; }

    // Partition spectra (entry p: real parts then imaginary parts; entry 0 unused) and the taps of
    // partition 0 in reverse order, so the direct part is a forward dot product.
    LAlignedArray<double> aPartitions;
    LAlignedArray<float> aDirectReversed;
    // The input: the last completed block, then the block being filled, then room for the blocks a
    // pass completes (kBatchBlocks + 1 blocks in all).
    LAlignedArray<float> aInput;
    // The later-tap output of the block being filled, then of each block a pass starts.
    LAlignedArray<double> aLater;
    // Ring of D block spectra laid out like the partitions: a block's spectrum is that of it and the
    // block before it. nWriteIndex is the entry the next completed block's spectrum goes to.
    LAlignedArray<double> aDelay;
    // The summed spectral products of each block end of a pass (B + 1 bins: real, then imaginary).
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
