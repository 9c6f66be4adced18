// The FFT filter equaliser: an arbitrary magnitude response given as a gain curve of 2049 points,
// turned into a 4095-tap linear-phase FIR filter and run per channel by the partitioned convolver.
// The source reads ahead by the filter's delay, so its output lines up with its input.
#pragma once

#include <llib/effects/lfiltfft.h>
#include <llib/effects/lsoundprocess.h>

#include <memory>
#include <vector>

// The gain curve: point k stands for k x R / 4098 Hz at input rate R (4098, not 4096, in every
// curve builder); values are linear gains in percent (100 = unchanged). Points 0..2047 shape the
// filter; the top point is taken equal to point 2047. Not storable (type 0).
class LSPEq : public LSoundProcess {
public:
    static constexpr int kPoints = 2049;

    // Flat: every point 100.
    LSPEq();

    LSoundSource OpenSource(LSoundSource& input) override;

    double arCurve[kPoints];
};

class LSRCEq : public LSoundProcessBase {
public:
    static constexpr long long kTaps = 4095;
    static constexpr long long kCentre = 2047;   // delay of the filter
    static constexpr long long kWindow = 8192;   // frames read per refill
    static constexpr long long kHistory = kTaps; // frames kept before the window
    static constexpr long long kReadAhead = 2048 + kWindow;
    static constexpr unsigned long kBlock = 128;

    // curve: LSPEq::kPoints values. Reads 10240 frames of the input at once. State 9 when the
    // buffers are refused.
    LSRCEq(const LSoundSource& input, const double* curve);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    void Seek(long long frame) override;

    // The 4095 symmetric taps (centre tap 2047) of a 2049-point curve.
    static void DesignFilter(const double* curve, double* taps);

    const double* GetTaps() const { return arTaps.data(); }

private:
    void Prime();

    std::vector<std::unique_ptr<LFiltFFT>> filters;
    LAlignedArray<double> arTaps;
    // ch x (4095 + 8192) interleaved frames: history, then the window being filtered.
    LAlignedArray<float> aBuffer;
    long long nProduced = 0;
};
