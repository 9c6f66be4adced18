// Plays its input backwards: output frame t is input frame end - 1 - t.
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <vector>

class LSPReverse : public LSoundProcess {
public:
    LSoundSource OpenSource(LSoundSource& input) override;
    LSoundProcess* GetNewCopy() const override { return new LSPReverse; }
};

class LSRCReverse : public LSoundProcessBase {
public:
    static constexpr long long kBlock = 8192;

    // Starts at output frame 0 (the input is sought to its end).
    explicit LSRCReverse(const LSoundSource& input);

    // Reads of any length (served in blocks of 8192 frames); before the input's start, silence.
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    void Seek(long long frame) override;

private:
    void ReadBlock(float* buffer, long long frames);
    std::vector<float> m_buffer;
};
