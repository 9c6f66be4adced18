// A section of a source repeated up to a given total length: the background sound under a voice
// applied to a file, which repeats from its start for the whole length of the processed file.
#pragma once

#include <llib/sound/lsoundstream.h>

class VFiniteLoopSourceBase : public LSoundSourceBase {
public:
    VFiniteLoopSourceBase(const LSoundSource& input, long long start, long long end, long long total);

    // Loops [start, end); the total only shortens the read that crosses it, later reads go on
    // looping.
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nTotal; }
    void Seek(long long frame) override;
    // 5 and 6 fold positions and offsets into the loop; others go to the input.
    bool ControlMessage(int code, long* value) override;
    long long AdjustRelativeOffset(long long offset, long long position) override;

    long long GetLoopStart() const { return nLoopStart; }
    long long GetLoopEnd() const { return nLoopEnd; }

private:
    long long Fold(long long x) const;

    LSoundSource m_input;
    long long nLoopStart, nLoopEnd, nLength, nTotal, nPosition;
};

class VFiniteLoopSource {
public:
    // A finite loop, or an error source: state 8 when end < 0 or the input ends at or before
    // start, state 10 when end equals start.
    static LSoundSource OpenSource(LSoundSource& input, long long start, long long end, long long total);
};
