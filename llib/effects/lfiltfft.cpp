#include <llib/effects/lfiltfft.h>

#include <algorithm>
#include <cstring>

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

bool LFiltFFT::SetBlkSize(unsigned long blockSize)
{
    nBlockSize = nPartitions = nDelayEntries = 0;
    pFFT.reset();
    aPartitions.Free();
    aDirectReversed.Free();
    aDelay.Free();
    aAccumulator.Free();
    if (blockSize == 0 || (blockSize & (blockSize - 1)) != 0 || blockSize > (1UL << (LFFT::kMaxExponent - 1)))
        return false;
    unsigned long exponent = 1;
    while ((1UL << (exponent - 1)) < blockSize)
        ++exponent;
    const unsigned long partitions = nLastTap / blockSize + 1;  // ceil((L + 1) / B)
    unsigned long entries = 2;
    while (entries < partitions)
        entries <<= 1;
    auto fft = std::make_unique<LFFT>(exponent);
    const size_t entrySize = 4 * static_cast<size_t>(blockSize);
    if (!fft->IsOK() || !aPartitions.Allocate(entrySize * partitions) || !aDirectReversed.Allocate(blockSize) ||
        !aDelay.Allocate(entrySize * entries) || !aAccumulator.Allocate(2 * (blockSize + 1))) {
        aPartitions.Free();
        aDirectReversed.Free();
        aDelay.Free();
        aAccumulator.Free();
        return false;
    }
    pFFT = std::move(fft);
    nBlockSize = blockSize;
    nPartitions = partitions;
    nDelayEntries = entries;
    nIndexMask = entries - 1;
    nWriteIndex = 0;
    nPosition = 0;
    return true;
}

bool LFiltFFT::SetCoeff(const double* taps, unsigned long lastTap)
{
    if (!IsOK() || lastTap != nLastTap || !taps)
        return false;
    const unsigned long B = nBlockSize;
    for (unsigned long j = 0; j < B; ++j)
        aDirectReversed[B - 1 - j] = j <= lastTap ? taps[j] : 0.0;
    // Later partitions: taps scaled by 2B so the 1/(2B) of the forward transform leaves the plain
    // spectrum; the signal spectra keep their 1/(2B), which the unscaled inverse needs.
    const double scale = 2.0 * static_cast<double>(B);
    for (unsigned long p = 1; p < nPartitions; ++p) {
        double* re = Re(aPartitions, p);
        double* im = Im(aPartitions, p);
        std::fill(re, re + 2 * B, 0.0);
        std::fill(im, im + 2 * B, 0.0);
        for (unsigned long j = 0; j < B && p * B + j <= lastTap; ++j)
            re[j] = taps[p * B + j] * scale;
        pFFT->DoFFTNoOpt(re, im);
    }
    return true;
}

void LFiltFFT::Reset()
{
    if (!IsOK())
        return;
    std::fill(aDelay.data(), aDelay.data() + aDelay.size(), 0.0);
    nWriteIndex = 0;
    nPosition = 0;
}

void LFiltFFT::ApplyFilter(float* out, float* in, long long n, long long stride)
{
    if (!IsOK() || n <= 0)
        return;
    const unsigned long B = nBlockSize;
    const double* __restrict hr = aDirectReversed.data();
    for (long long i = 0; i < n; ++i) {
        const double x = in[i * stride];
        double* cur = Re(aDelay, nWriteIndex);
        double* nxt = Re(aDelay, (nWriteIndex + 1) & nIndexMask);
        const unsigned long pos = nPosition;
        cur[B + pos] = x;
        nxt[pos] = x;
        // Direct part over the newest B samples: h[k] x[t-k] = hr[B-1-k] cur[B+pos-k].
        const double* __restrict xs = cur + pos + 1;
        V2 v0 = {0.0, 0.0}, v1 = {0.0, 0.0};
        unsigned long j = 0;
        for (; j + 4 <= B; j += 4) {
            v0 += Load(hr + j) * Load(xs + j);
            v1 += Load(hr + j + 2) * Load(xs + j + 2);
        }
        double tail = 0.0;
        for (; j < B; ++j)
            tail += hr[j] * xs[j];
        const V2 v = v0 + v1;
        const double y = (v[0] + v[1]) + tail + nxt[B + pos];
        if (out)
            out[i * stride] = static_cast<float>(y);
        if (++nPosition == B)
            BlockBoundary();
    }
}

// The block just completed becomes the newest spectrum; the entry after the new current one
// receives the later-tap part of the next block's output.
void LFiltFFT::BlockBoundary()
{
    const unsigned long B = nBlockSize;
    const unsigned long newest = nWriteIndex;
    {
        double* im = Im(aDelay, newest);
        std::fill(im, im + 2 * B, 0.0);
        pFFT->DoFFTNoOpt(Re(aDelay, newest), im);
    }
    nWriteIndex = (nWriteIndex + 1) & nIndexMask;
    nPosition = 0;
    const unsigned long target = (nWriteIndex + 1) & nIndexMask;

    double* __restrict accRe = aAccumulator.data();
    double* __restrict accIm = aAccumulator.data() + B + 1;
    std::fill(accRe, accRe + 2 * (B + 1), 0.0);
    for (unsigned long p = 1; p < nPartitions; ++p) {
        const unsigned long entry = (newest - (p - 1)) & nIndexMask;
        const double* __restrict hRe = Re(aPartitions, p);
        const double* __restrict hIm = Im(aPartitions, p);
        const double* __restrict xRe = Re(aDelay, entry);
        const double* __restrict xIm = Im(aDelay, entry);
        unsigned long k = 0;
        for (; k + 2 <= B + 1; k += 2) {
            const V2 hr = Load(hRe + k), hi = Load(hIm + k), xr = Load(xRe + k), xi = Load(xIm + k);
            Store(accRe + k, Load(accRe + k) + hr * xr - hi * xi);
            Store(accIm + k, Load(accIm + k) + hr * xi + hi * xr);
        }
        for (; k <= B; ++k) {
            accRe[k] += hRe[k] * xRe[k] - hIm[k] * xIm[k];
            accIm[k] += hRe[k] * xIm[k] + hIm[k] * xRe[k];
        }
    }
    // The target may be the oldest spectrum just used; it is written only now.
    double* re = Re(aDelay, target);
    double* im = Im(aDelay, target);
    std::memcpy(re, accRe, (B + 1) * sizeof(double));
    std::memcpy(im, accIm, (B + 1) * sizeof(double));
    for (unsigned long k = B + 1; k < 2 * B; ++k) {
        re[k] = re[2 * B - k];
        im[k] = -im[2 * B - k];
    }
    pFFT->DoInverseFFT(re, im);
}
