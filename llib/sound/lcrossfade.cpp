/*
 * Blends the start of a newly opened sound into what was played before, using a ring of past
 * output samples owned by LCrossFadeSource. Normal reads store their output in that ring, and
 * while bArmed is set the first piece fades from the ring's old samples to the input. Seek moves
 * the ring position along with the input, so a slot keeps matching the same stream position.
 */
#include <llib/sound/lcrossfade.h>

#include <llib/core/lmemory.h>

#include <algorithm>
#include <cstring>

LCrossFadeSource::LCrossFadeSource() : pHistory(LMemoryLargeArrayNew<float>(kHistorySamples))
{
    if (pHistory) std::memset(pHistory.get(), 0, sizeof(float) * kHistorySamples);
}

LSoundSource LCrossFadeSource::OpenSource(LSoundSource& input)
{
    if (!pHistory) return LSoundSource(LSoundSource::GetErrorSource());
    // The new source keeps a raw pointer into pHistory, so this object must outlive it.
    return LSoundSource(new LSRCCrossFade(input, *this));
}

void LCrossFadeSource::Clear()
{
    if (pHistory) std::memset(pHistory.get(), 0, sizeof(float) * kHistorySamples);
    nWritePosition = 0;
}

LSRCCrossFade::LSRCCrossFade(const LSoundSource& input, LCrossFadeSource& owner)
    : LSoundProcessBase(input),
      m_work(LMemoryLargeArrayNew<float>(kWorkSamples)),
      m_owner(owner),
      m_history(owner.pHistory.get()),
      m_writePosition(owner.nWritePosition)
{
    if (!m_work) nState = kSoundStateNoMemory;
}

void LSRCCrossFade::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    const int c = nChannels;
    if (c > kMaxChannels || !m_work || !m_history) {
        m_input->Read(buffer, frames);
        m_owner.bArmed = false;
        return;
    }
    // The work buffer holds 8192 frames of 32 channels; longer reads go in pieces (a fade spans
    // the first piece).
    const long long piece = kWorkSamples / c;
    for (long long done = 0; done < frames; done += piece)
        ReadPiece(buffer + done * c, std::min(piece, frames - done));
}

void LSRCCrossFade::ReadPiece(float* buffer, long long frames)
{
    const uint64_t c = nChannels, n = static_cast<uint64_t>(frames) * c, N = LCrossFadeSource::kHistorySamples;
    float* work = m_work.get();
    m_input->Read(work, frames);
    if (m_owner.bArmed) {
        // For 4 frames the weights are 0, 0.25, 0.5 and 0.75; the next frame is the new stream
        // alone.
        const float step = 1.0f / static_cast<float>(frames);
        float in = 0.0f;  // weight of the new stream, k / frames
        for (uint64_t k = 0; k < static_cast<uint64_t>(frames); ++k, in += step)
            for (uint64_t ch = 0; ch < c; ++ch) {
                float& w = work[k * c + ch];
                // The old slot is read before the copy below overwrites it, and the ring then
                // records the blend.
                w = m_history[(m_writePosition + k * c + ch) % N] * (1.0f - in) + w * in;
            }
        m_owner.bArmed = false;
    }
    uint64_t at = m_writePosition % N;
    // With 100 slots left and n = 300, 100 samples go to the ring's end and 200 to its front.
    uint64_t first = std::min(n, N - at);
    std::memcpy(m_history + at, work, sizeof(float) * first);
    if (n > first) std::memcpy(m_history, work + first, sizeof(float) * (n - first));
    m_writePosition = (m_writePosition + n) % N;
    std::memcpy(buffer, work, sizeof(float) * n);
}

void LSRCCrossFade::Seek(long long frame)
{
    long long d = frame - m_input->GetPositionSample();
    m_input->Seek(frame);
    const long long N = static_cast<long long>(LCrossFadeSource::kHistorySamples);
    long long moved = (static_cast<long long>(nChannels) * d) % N;
    // moved can be negative, hence the + N: 2 channels and 100 frames back give -200, so position
    // 50 becomes N - 150.
    m_writePosition = static_cast<uint64_t>((static_cast<long long>(m_writePosition) + moved + N) % N);
}
