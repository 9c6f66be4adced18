// A source of silence of a given length.
#pragma once

#include <llib/sound/lsoundstream.h>

// Holds no samples, just a frame position beside a fixed length, and reports a maximum amplitude
// of 0.
class LSilenceSourceBase : public LSoundSourceBase {
public:
    LSilenceSourceBase(int rate, unsigned char channels, long long length)
        : LSoundSourceBase(rate, channels, 0.0f), nEnd(length)
    {
    }
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nEnd; }
    // Not clamped to the length: with nEnd 100, Seek(500) makes GetPositionSample return 500.
    void Seek(long long frame) override { nPosition = frame; }

    long long nPosition = 0;
    long long nEnd;
};
