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
    static constexpr long long kCentre = 2047;  // delay of the filter
    // Input frames read before the first output frame: the filter's delay and no more, since
    // output frame t is the filter's answer to input frame t + 2047. Each Read of n frames then
    // reads exactly n input frames, so a live input is never asked for more than it must give.
    static constexpr long long kLookAhead = kCentre;
    // Input frames filtered per step (the scratch block): 16 of the convolver's blocks, as many as
    // one of its passes sums together.
    static constexpr long long kChunk = 2048;
    static constexpr unsigned long kBlock = 128;

    // curve: LSPEq::kPoints values. Reads nothing yet: the first Read (or a Seek) reads the 2047
    // frames ahead first, on the thread that reads the stream. Until then the position is the
    // input's, so a live input with nothing waiting offers nothing to read. State 9 when the
    // buffers are refused.
    LSRCEq(const LSoundSource& input, const double* curve);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    void Seek(long long frame) override;

    // The 4095 symmetric taps (centre tap 2047) of a 2049-point curve.
    static void DesignFilter(const double* curve, double* taps);

    const double* GetTaps() const { return arTaps.data(); }

private:
    // Runs `frames` frames through fresh filters, their output dropped: `zeros` frames of silence,
    // then the rest from the input.
    void Prime(long long zeros, long long frames);

    std::vector<std::unique_ptr<LFiltFFT>> filters;
    LAlignedArray<double> arTaps;
    bool bPrimed = false;  // the filters hold the history of the next output frame
    // ch x kChunk interleaved input frames on their way through the filters.
    LAlignedArray<float> aChunk;
};
