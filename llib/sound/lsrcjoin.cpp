/*
 * Joins two sources into one stereo stream, the first on the left channel and the second on the
 * right. Both are reduced to one channel and the second takes the first one's rate, so one frame
 * number fits both when seeking.
 */
#include <llib/sound/lsrcjoin.h>

#include <llib/sound/lsoundconvert.h>

#include <algorithm>

LSRCJoin::LSRCJoin(LSoundSource& left, LSoundSource& right)
    : LSoundSourceBase(left->GetSampleRate(), 2, left->GetMaxAmplitude()), m_left(left), m_right(right)
{
    m_work.reset(new float[kBlockFrames]());
    // Only two unusable inputs make the join fail.
    if (!left->IsOK() && !right->IsOK()) {
        nState = kSoundStateBadInput;
        return;
    }
    m_left = LSPConvChannels(1).OpenSource(m_left);
    m_right = LSPConvChannels(1).OpenSource(m_right);
    int rate = m_left->GetSampleRate();
    m_right = LSPConvertRate(rate <= 0 ? 44100 : rate, false).OpenSource(m_right);
}

void LSRCJoin::Read(float* buffer, long long frames)
{
    for (long long done = 0; done < frames; done += kBlockFrames) {
        long long n = std::min(kBlockFrames, frames - done);
        float* out = buffer + done * 2;
        m_left->Read(m_work.get(), n);
        for (long long i = 0; i < n; ++i) out[2 * i] = m_work[i];
        // One work buffer serves both sides, so the left samples are stored before this read
        // overwrites them.
        m_right->Read(m_work.get(), n);
        for (long long i = 0; i < n; ++i) out[2 * i + 1] = m_work[i];
    }
}

void LSRCJoin::Seek(long long frame)
{
    m_left->Seek(frame);
    m_right->Seek(frame);
}
