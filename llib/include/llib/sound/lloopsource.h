// Repeating a section of a source, and the scrub window that loops a short stretch around a
// position with a cross-fade at the seam.
#pragma once

#include <llib/sound/lsoundstream.h>

#include <memory>

class LLoopSource {
public:
    // A source that repeats [start, end) of the input. State 8 when end < 0, start is not below
    // the input's end, or start is after end; state 10 when start = end.
    static LSoundSource OpenSource(LSoundSource& input, long long start, long long end);
    // The same, into `out`; the second argument is not used.
    static void OpenSource(LSoundSource& out, LSoundSource* unused, LSoundSource& input, long long start, long long end);
};

class LLoopSourceBase : public LSoundSourceBase {
public:
    LLoopSourceBase(const LSoundSource& input, long long start, long long end);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return m_input->GetPositionSample(); }
    // The loop never ends: its end stays 8192 frames ahead of the loop end.
    long long GetEndSample() const override { return m_end + 8192; }
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;
    long long AdjustRelativeOffset(long long offset, long long position) override;

    long long GetLoopStart() const { return m_start; }
    long long GetLoopEnd() const { return m_end; }

private:
    long long Fold(long long t) const;

    LSoundSource m_input;
    long long m_start, m_end, m_length;
};

class LScrubSourceBase : public LSoundSourceBase {
public:
    static constexpr long long kBufferFrames = 8192;

    // A window of at least a tenth of a second around `position` (starting half a window before
    // it, not before 0), looped with a fade of a twentieth of a second.
    LScrubSourceBase(const LSoundSource& input, long long position, long long length);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return m_input->GetPositionSample(); }
    long long GetEndSample() const override { return m_input->GetEndSample(); }
    void Seek(long long frame) override;

    long long nWindow;     // W
    long long nStart;      // S
    long long nFade;       // F
    long long nFadePoint;  // P
    float fFadeStep;
    bool bFirstPass;
    LSoundSource m_input;

private:
    std::unique_ptr<float[]> m_a, m_b;
};
