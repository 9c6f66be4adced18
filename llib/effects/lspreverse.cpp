#include <llib/effects/lspreverse.h>

#include <algorithm>
#include <cstring>

LSoundSource LSPReverse::OpenSource(LSoundSource& input) { return LSoundSource(new LSRCReverse(input)); }

LSRCReverse::LSRCReverse(const LSoundSource& input) : LSoundProcessBase(input)
{
    m_buffer.assign(static_cast<size_t>(kBlock) * nChannels, 0.0f);
    // A new reverse source stands at its own start, the input's end: read at once, it plays.
    Seek(0);
}

void LSRCReverse::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    while (frames > 0) {
        const long long n = std::min(frames, kBlock);
        ReadBlock(buffer, n);
        buffer += n * nChannels;
        frames -= n;
    }
}

void LSRCReverse::ReadBlock(float* buffer, long long n)
{
    const long long ch = nChannels;
    const long long P = m_input->GetPositionSample();
    // The n frames before P; those before the input's start are silence.
    const long long k = P >= n ? n : std::max(P, 0LL);
    const long long start = std::max(P - n, 0LL);
    m_input->Seek(start);
    m_input->Read(m_buffer.data(), k);
    m_input->Seek(start);
    for (long long i = 0; i < k; ++i) std::memcpy(buffer + i * ch, m_buffer.data() + (k - 1 - i) * ch, sizeof(float) * static_cast<size_t>(ch));
    std::memset(buffer + k * ch, 0, sizeof(float) * static_cast<size_t>((n - k) * ch));
}

long long LSRCReverse::GetPositionSample() const { return m_input->GetEndSample() - m_input->GetPositionSample(); }

void LSRCReverse::Seek(long long frame) { m_input->Seek(m_input->GetEndSample() - frame); }
