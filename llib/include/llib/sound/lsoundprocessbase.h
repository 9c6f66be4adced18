// Base of every processing source: a source that pulls from an input source inside its own Read.
#pragma once

#include <llib/sound/lsoundstream.h>

class LSoundProcessBase : public LSoundSourceBase {
public:
    // Takes the input's rate, channel count and maximum amplitude and holds the handle; an unusable
    // input gives state 2.
    explicit LSoundProcessBase(const LSoundSource& input);

    // Positions, seeks and the rest go to the input; a subclass that changes rate, channels or
    // timing overrides what it affects.
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;
    long long AdjustRelativeOffset(long long offset, long long position) override;
    bool IsStreaming() const override;
    void WaitForStreamingData(int milliseconds) override;

    LSoundSource& GetInput() { return m_input; }
    const LSoundSource& GetInput() const { return m_input; }

protected:
    LSoundSource m_input;
};
