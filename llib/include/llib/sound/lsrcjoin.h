// Joining two sources into the left and right channels of one stereo stream.
#pragma once

#include <llib/sound/lsoundstream.h>

#include <memory>

class LSRCJoin : public LSoundSourceBase {
public:
    static constexpr long long kBlockFrames = 8192;

    // Each input is reduced to mono; the right one is converted to the left one's rate. Unusable
    // (state 2) only when both inputs are; one unusable input gives a silent channel.
    LSRCJoin(LSoundSource& left, LSoundSource& right);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return m_left->GetPositionSample(); }
    long long GetEndSample() const override { return m_left->GetEndSample(); }
    void Seek(long long frame) override;

private:
    LSoundSource m_left, m_right;
    std::unique_ptr<float[]> m_work;
};
