// Peak limiter: keeps every sample at or below a linear limit, looking two blocks ahead and moving
// the gain in linear ramps. Built by the players and pumps (not stored in voices).
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <memory>

// The limit the players and pumps use: 1 - 2^-15, the largest value that survives conversion to
// 16-bit samples without clipping.
constexpr float kPeakLimitFullScale = 0.999969482421875f;
// How far a source's maximum amplitude may lie above the limit without a limiter: one 16-bit step.
constexpr float kPeakLimitTolerance = 1.0f / 32768.0f;

class LSPPeakLimit : public LSoundProcess {
public:
    float fLimit;

    explicit LSPPeakLimit(float limit = kPeakLimitFullScale) : fLimit(limit) {}
    // A limiter when the input's maximum amplitude exceeds the limit by more than one 16-bit step,
    // else the input itself.
    LSoundSource OpenSource(LSoundSource& input) override;
};

class LSRCPeakLimit : public LSoundProcessBase {
public:
    LSRCPeakLimit(const LSoundSource& input, float limit);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    // 4: frames held back; 1: a position translated past the held-back frames; others go on.
    bool ControlMessage(int code, long* value) override;

    // Block length in frames: rate / 70 for a streaming input, rate / 35 otherwise, in 16..8192.
    long long GetBlockFrames() const { return nBlock; }

private:
    float BlockGain(const float* block) const;
    void ComputeStep();
    void Restart();
    void ReadBlock(float* block);

    float fLimit;
    long long nBlock;
    long long nReadIndex;  // into b0; 3N forces a restart
    std::unique_ptr<float[]> m_b[3];
    float g0 = 1.0f, g1 = 1.0f, g2 = 1.0f, g3 = 1.0f;
    float fGain = 1.0f;
    float fStep = 0.0f;
};

// The peak limiter of the live road, where every millisecond held back is heard as delay: it looks
// ahead a millisecond and a half instead of two blocks of tens of milliseconds. For each frame it
// takes the least gain that frame or any within the look-ahead after it needs (limit / its loudest
// channel), lets that go back towards 1 with a time constant of 50 ms, and applies the average of
// the last look-ahead's worth of those: never more than the frame needs, falling in a straight
// line towards a loud frame instead of a step, and steady over the crests of a loud tone (no
// flat tops). The output is the input delayed by the look-ahead (which starts as silence).
//
// This is the limiter's state apart from any source: the live pump runs one over every block it
// writes, after the chains it reads are mixed, so that a chain swapped in finds the look-ahead
// full and the gain where the last chain left it.
// Real-time: Process allocates nothing and takes no lock; the buffers are made by the constructor.
class LPeakLimiterLive {
public:
    static constexpr double kLookAheadMs = 1.5;
    static constexpr double kReleaseMs = 50.0;

    // Room for frames of up to `maxChannels` channels. IsOK is false when the buffers could not be
    // made.
    LPeakLimiterLive(int sampleRate, int maxChannels, float limit = kPeakLimitFullScale);

    bool IsOK() const { return m_frames && m_need && m_hold; }
    // Limits `frames` frames of `channels` channels in place: each frame out is the one that came
    // in a look-ahead earlier, at the gain it needs. A block of another channel count than the last
    // one starts again from silence (the frames held back do not fit it); one wider than
    // maxChannels is silenced.
    void Process(float* buffer, long long frames, int channels);
    // Forgets the frames held back and the gain: the next frames out are the look-ahead's silence.
    void Restart();

    // The look-ahead in frames: the delay the limiter adds.
    long long GetLookAhead() const { return nLook; }
    float GetLimit() const { return fLimit; }

private:
    // The least need of the frames waiting.
    float WindowNeed() const;

    float fLimit;
    int nMaxChannels;
    int nChannels;
    long long nLook;
    std::unique_ptr<float[]> m_frames;  // ring of nLook frames waiting to go out
    std::unique_ptr<float[]> m_need;    // each waiting frame's own gain: limit / its peak, at most 1
    std::unique_ptr<double[]> m_hold;   // the last nLook + 1 held gains
    long long nHead = 0;                // ring index of the frame going out next
    long long nHoldAt = 0;              // ring index of the oldest held gain
    double dHoldSum = 0;                // their sum
    long long nSinceLoud = 0;           // frames since one needing less than 1 came in (nLook: none waits)
    double dHeld = 1.0;                 // the held gain of the last frame
    double fRelease;                    // share of the way back to 1 taken per frame
};

// The live limiter over a source (the file and test roads' form of it); positions count the frames
// given out.
class LSRCPeakLimitLive : public LSoundProcessBase {
public:
    LSRCPeakLimitLive(const LSoundSource& input, float limit = kPeakLimitFullScale);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;

    // The look-ahead in frames: the delay the limiter adds.
    long long GetLookAhead() const { return limiter.GetLookAhead(); }

private:
    LPeakLimiterLive limiter;
};
