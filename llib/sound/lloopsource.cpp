/*
 * Plays a part of an input sound over and over. LLoopSourceBase repeats a section by seeking the
 * input back at its end; LScrubSourceBase repeats a short window around a position and crossfades
 * the seam. Neither counts frames itself: the input's own position is the play position, so both
 * ask for it on every turn of Read. Their Seek methods fold outside positions into the repeated
 * range, and Read fills what it cannot deliver with silence.
 */
#include <llib/sound/lloopsource.h>

#include <algorithm>
#include <cstring>

// ---- loop

LSoundSource LLoopSource::OpenSource(LSoundSource& input, long long start, long long end)
{
    // A section that ends before it starts would never reach its end: refused like the others.
    if (end < 0 || start >= input->GetEndSample() || start > end)
        return LSoundSource(static_cast<unsigned char>(kSoundStateBadLoop));
    // Tested after the bad cases, so an empty section behind the input's end counts as a bad loop.
    if (start == end) return LSoundSource(static_cast<unsigned char>(kSoundStateEmptyLoop));
    return LSoundSource(new LLoopSourceBase(input, start, end));
}

void LLoopSource::OpenSource(LSoundSource& out, LSoundSource*, LSoundSource& input, long long start, long long end)
{
    out = OpenSource(input, start, end);
}

// Clamps the section to the input: -10 to 2000 on 1000 frames becomes 0 to 1000. The input is not
// moved, so play begins wherever it stands.
LLoopSourceBase::LLoopSourceBase(const LSoundSource& input, long long start, long long end)
    : LSoundSourceBase(input->GetSampleRate(), input->GetChannels(), input->GetMaxAmplitude()), m_input(input)
{
    const long long inEnd = input->GetEndSample();
    long long s = start, e = end;
    if (s < 0) s = 0;
    if (s > inEnd) s = inEnd - (end - start);
    if (e < 0) e = 0;
    if (e > inEnd) e = inEnd;
    if (e < s) e = s;
    m_start = s;
    m_end = e;
    m_length = e - s;
}

void LLoopSourceBase::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    const size_t ch = nChannels;
    long long done = 0;
    if (m_length > 0) {
        while (done < frames) {
            long long p = m_input->GetPositionSample();
            // A position before m_start is also read straight on to m_end. With a section from 100
            // to 200 and the input at 180, 50 frames come as 20, a seek to 100, then 30.
            if (p < m_end) {
                long long n = std::min(m_end - p, frames - done);
                m_input->Read(buffer + done * ch, n);
                done += n;
            } else {
                m_input->Seek(m_start);
                // An input that cannot go back would loop here for ever: it gives silence.
                if (m_input->GetPositionSample() >= m_end) break;
            }
        }
    }
    if (done < frames) std::memset(buffer + done * ch, 0, sizeof(float) * ch * static_cast<size_t>(frames - done));
}

// Needs m_length above zero, which the callers check first. For 100 to 200, 90 gives 190 and 250
// gives 150; m_end itself stays, and the next Read wraps it.
long long LLoopSourceBase::Fold(long long t) const
{
    if (t < m_start) return m_end - ((m_start - t) % m_length);
    if (t > m_end) return m_start + ((t - m_end) % m_length);
    return t;
}

void LLoopSourceBase::Seek(long long frame)
{
    if (m_length == 0) return;
    m_input->Seek(Fold(frame));
}

bool LLoopSourceBase::ControlMessage(int code, long* value)
{
    if (code == 5 || code == 6) {
        if (m_length == 0 || !value) return false;
        if (code == 5) {
            if (*value < m_start) *value = m_end - ((m_start - *value) % m_length);
            return m_input->ControlMessage(code, value);
        }
        // The input adjusts the offset first, then the result is folded: at 190 in a section from
        // 100 to 200, an offset of 20 becomes -80.
        m_input->ControlMessage(code, value);
        long long p = m_input->GetPositionSample();
        *value = Fold(p + *value) - p;
        return true;
    }
    return m_input->ControlMessage(code, value);
}

long long LLoopSourceBase::AdjustRelativeOffset(long long offset, long long position)
{
    if (m_length == 0) return 0;
    // Same order as for code 6, but measured from the caller's position.
    long long r = m_input->AdjustRelativeOffset(offset, position);
    long long t = position + r;
    if (t < m_start || t > m_end) return Fold(t) - position;
    return r;
}

// ---- scrub window

LScrubSourceBase::LScrubSourceBase(const LSoundSource& input, long long position, long long length)
    : LSoundSourceBase(input->GetSampleRate(), input->GetChannels(), input->GetMaxAmplitude()), m_input(input)
{
    const long long rate = nSampleRate;
    // At 48000 Hz the window is at least 4800 frames and the fade 2400. Position 10000 with length
    // 0 gives nStart 7600 and nFadePoint 10000: 2400 frames repeat, and those from 10000 to 12400
    // are heard only while fading out.
    nWindow = std::max(rate / 10, length);
    nStart = std::max(0LL, position - nWindow / 2);
    nFade = std::max(1LL, rate / 20);
    nFadePoint = nStart + nWindow - nFade;
    fFadeStep = 1.0f / static_cast<float>(nFade);
    m_input->Seek(nStart);
    // The first pass has nothing before it to fade from, so its start plays unblended.
    bFirstPass = m_input->GetPositionSample() < nStart + nFade;
    const size_t floats = static_cast<size_t>(kBufferFrames) * nChannels;
    m_a.reset(new float[floats]());
    m_b.reset(new float[floats]());
}

void LScrubSourceBase::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    const size_t ch = nChannels;
    long long done = 0;
    while (done < frames) {
        long long rem = frames - done;
        float* out = buffer + done * ch;
        long long p = m_input->GetPositionSample();
        if (p < nStart || p >= nFadePoint) {
            // Reaching the fade point ends the first pass: from the first wrap on, every seam is
            // faded, whether or not a read happened to stop past the fade zone before it.
            if (p >= nFadePoint) bFirstPass = false;
            Seek(nStart);
            p = nStart;
        }
        long long d = p - nStart;
        long long n;
        if (bFirstPass || d >= nFade) {
            if (d > nFade) bFirstPass = false;
            n = std::min(nFadePoint - p, rem);
            m_input->Read(out, n);
        } else {
            // The seam: the continuation past the fade point fades out while the loop start fades in.
            n = std::min({nFade - d, rem, kBufferFrames});
            // Worked out from d, so a read that stopped inside the seam resumes at the right
            // weight.
            float h = static_cast<float>(d) * fFadeStep;
            // The fade-out part is read first, so that the second read leaves the input at p + n,
            // where the next turn goes on.
            m_input->Seek(nFadePoint + d);
            m_input->Read(m_a.get(), n);
            m_input->Seek(p);
            m_input->Read(m_b.get(), n);
            for (long long f = 0; f < n; ++f, h += fFadeStep)
                for (size_t c = 0; c < ch; ++c)
                    out[f * ch + c] = m_b[f * ch + c] * h + m_a[f * ch + c] * (1.0f - h);
        }
        if (n <= 0) break;  // an input that does not move: nothing more to get from it
        done += n;
    }
    if (done < frames) std::memset(buffer + done * ch, 0, sizeof(float) * ch * static_cast<size_t>(frames - done));
}

void LScrubSourceBase::Seek(long long a)
{
    // Positions repeat every span frames: with nStart 7600 and nFadePoint 10000, 7500 becomes 9900
    // and 10600 becomes 8200.
    const long long span = nWindow - nFade;
    if (span > 0) {
        if (a < nStart)
            a = nFadePoint - ((nStart - a) % span);
        else if (a > nFadePoint)
            a = nStart + ((a - nFadePoint) % span);
    }
    m_input->Seek(a);
}
