/*
 * Plays one section of an input over and over while reporting a chosen total length. OpenSource
 * refuses unusable sections, the constructor fits the bounds to the input, and Read wraps by
 * seeking the input back. The input's own position decides when to wrap, while nPosition counts on
 * across repeats and is what callers see.
 */
#include "finiteloopsource.h"

#include <algorithm>
#include <cstring>

LSoundSource VFiniteLoopSource::OpenSource(LSoundSource& input, long long start, long long end, long long total)
{
    // A section that ends before it starts would never reach its end: refused like any other
    // section that cannot be played.
    if (end < 0 || input->GetEndSample() <= start || end < start) return LSoundSource(kSoundStateBadLoop);
    if (end == start) return LSoundSource(kSoundStateEmptyLoop);
    return LSoundSource(new VFiniteLoopSourceBase(input, start, end, total));
}

VFiniteLoopSourceBase::VFiniteLoopSourceBase(const LSoundSource& input, long long start, long long end, long long total)
    : LSoundSourceBase(input->GetSampleRate(), input->GetChannels(), kSoundMaxAmplitudeUnknown), m_input(input)
{
    nTotal = total;
    nPosition = start;
    nLoopStart = start;
    nLoopEnd = end;
    nLength = end - start;
    // Bounds outside the input are pulled in before the length is taken: -50 to 5000 over 3000
    // frames becomes 0 to 3000.
    const long long inputEnd = input->GetEndSample();
    if (start < 0) nLoopStart = 0;
    else if (inputEnd < start) nLoopStart = inputEnd - nLength;
    if (end < 0) nLoopEnd = 0;
    else if (inputEnd < end) nLoopEnd = inputEnd;
    nLength = nLoopEnd - nLoopStart;
}

void VFiniteLoopSourceBase::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    const int ch = nChannels;
    if (nLoopStart == nLoopEnd) {
        std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames) * ch);
        return;
    }
    bool seeked = false;
    while (frames > 0) {
        const long long p = m_input->GetPositionSample();
        const long long r = nLoopEnd - p;
        if (r <= 0) {
            // An input that does not move when asked would keep this loop spinning.
            if (seeked || nLength <= 0) break;
            m_input->Seek(nLoopStart);
            seeked = true;
            continue;
        }
        seeked = false;
        long long m;
        // The loop end limits a read first, then the total. With total 1000, position 900, 500
        // frames left in the loop and 300 asked, this reads 100, then the other 200 on the next
        // pass.
        if (frames > r) m = r;
        else m = (nTotal - nPosition > 0) ? std::min(frames, nTotal - nPosition) : frames;
        m_input->Read(buffer, m);
        buffer += m * ch;
        frames -= m;
        nPosition += m;
    }
    if (frames > 0) std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames) * ch);
}

void VFiniteLoopSourceBase::Seek(long long frame)
{
    nPosition = frame;
    if (nLoopEnd <= 0) {
        m_input->Seek(0);
        return;
    }
    // Over a loop from 0 to 1000, frame 2500 lands on 500 and -200 on 800, while nPosition keeps
    // the unwrapped frame.
    long long f = frame % nLoopEnd;
    if (f < 0) f += nLoopEnd;
    m_input->Seek(f);
}

// Callers rule out a zero nLength first, since it is the divisor. With a loop from 100 to 300, 350
// folds to 150 and 90 to 290.
long long VFiniteLoopSourceBase::Fold(long long x) const
{
    if (x < nLoopStart) return nLoopEnd - ((nLoopStart - x) % nLength);
    if (x > nLoopEnd) return nLoopStart + ((x - nLoopEnd) % nLength);
    return x;
}

bool VFiniteLoopSourceBase::ControlMessage(int code, long* value)
{
    if (code == 5) {
        if (nLength <= 0) return false;
        if (value && *value < nLoopStart) *value = static_cast<long>(nLoopEnd - ((nLoopStart - *value) % nLength));
        return m_input->ControlMessage(5, value);
    }
    if (code == 6) {
        if (!value || nLength <= 0) return false;
        m_input->ControlMessage(6, value);
        // The offset is folded as a position, then made relative again: at 900 in a loop from 0 to
        // 1000, 300 becomes -700.
        const long long p = m_input->GetPositionSample();
        *value = static_cast<long>(Fold(p + *value) - p);
        return true;
    }
    return m_input->ControlMessage(code, value);
}

long long VFiniteLoopSourceBase::AdjustRelativeOffset(long long offset, long long position)
{
    if (nLength <= 0) return 0;
    const long long x = m_input->AdjustRelativeOffset(offset, position) + position;
    return Fold(x) - position;
}
