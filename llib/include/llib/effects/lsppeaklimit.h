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
