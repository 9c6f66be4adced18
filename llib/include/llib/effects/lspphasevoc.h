// Time stretching by a phase vocoder with peak-locked phases: the input is consumed `factor` times
// faster than output is produced (2.0 halves the duration) while the pitch stays.
//
// Frames of Nf samples (about 46 ms) are analysed every Ha input frames and resynthesised every
// Hs = Nf / 8 output frames. Spectral peaks carry their phases forward at their own instantaneous
// frequency; the bins around each peak keep their phase relation to it; a frame whose energy sits
// late in a region (a transient) reuses the previous frame's values there.
#pragma once

#include <llib/effects/lfft.h>
#include <llib/effects/lsoundprocess.h>

#include <memory>
#include <vector>

// A plain record: the stretch factor (negative = the input reversed first) and whether positions
// count output time.
struct LSPPhaseVoc {
    double dFactor = 1.0;
    bool bScaledPositions = false;

    // Factors above 8 go to the grain speed source instead of the vocoder.
    LSoundSource OpenSource(LSoundSource& input) const;
};

class LSRCPhaseVoc : public LSoundProcessBase {
public:
    LSRCPhaseVoc(const LSoundSource& input, double factor, bool scaledPositions, int hopShift = 3);
    ~LSRCPhaseVoc() override;

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;
    long long AdjustRelativeOffset(long long offset, long long position) override;

    // Computes the next output frame of every channel.
    virtual void NextBuffer();

    long long GetFrameSize() const { return Nf; }
    long long GetAnalysisHop() const { return Ha; }
    long long GetSynthesisHop() const { return Hs; }

private:
    struct Channel;

    void Restart();
    void ReadInput(long long frame, long long count);
    void SynthesiseChannel(Channel& c, int channel);

    double dFactor;
    bool bScaled;
    unsigned long nExponent = 3;
    long long Nf = 8, K = 4, Hs = 1, Ha = 1;
    long long nCapacity = 0;             // frames of the input buffer
    std::unique_ptr<float[]> m_buffer;
    long long nBufferPos = 0;
    long long nReadPos = 0;
    long long nReadAhead = 0;
    bool bRestartPending = true;

    std::unique_ptr<LFFT> m_fft;
    std::unique_ptr<LHanningWindow> m_hann;
    std::unique_ptr<LFFTWindow> m_timeWeighted;
    LFFTFrame m_weighted;                // the centre-of-gravity frame
    LArray<double> m_mag, m_phase, m_freq, m_unwrapped, m_cog;
    LArray<int> m_starts, m_peaks, m_regionOf;
    int nPeaks = 0;
    std::vector<std::unique_ptr<Channel>> m_channels;
};
