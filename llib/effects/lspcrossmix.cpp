/*
 * Blends a second sound into both ends of an input: the second fades out while the input fades in
 * over the first nLength frames, and the reverse happens over the last nLength. The constructor
 * builds the two ramps; Read chooses head, middle or tail from nProduced, looping until the
 * request is filled or the input ends.
 */
#include <llib/effects/lspcrossmix.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

LSoundSource LSPCrossMix::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCCrossMix(second, input, nLength));
}

void LSPCrossMix::GetName(char* out) const { lsp::CopyName(out, ""); }

LSRCCrossMix::LSRCCrossMix(const LSoundSource& secondSource, LSoundSource& input, long long length)
    : LSoundProcessBase(input), m_second(secondSource), nLength(length > 0 ? length : 0)
{
    if (nLength == 0) return;
    // If either allocation fails, both ramps go and the length becomes 0, so Read skips both fades
    // and touches no null ramp.
    m_rising.reset(new (std::nothrow) float[static_cast<size_t>(nLength)]);
    m_falling.reset(new (std::nothrow) float[static_cast<size_t>(nLength)]);
    if (!m_rising || !m_falling) {
        m_rising.reset();
        m_falling.reset();
        nLength = 0;
        nState = kSoundStateNoMemory;
        return;
    }
    for (long long i = 0; i < nLength; ++i) {
        // A length of 4 gives rising 0, 0.25, 0.5, 0.75 and falling 1, 0.75, 0.5, 0.25.
        float r = static_cast<float>(i) / static_cast<float>(nLength);
        m_rising[i] = r;
        m_falling[i] = 1.0f - r;
    }
}

void LSRCCrossMix::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    const int ch = nChannels;
    const long long A = m_input->GetEndSample();
    const long long B = m_second->GetEndSample();
    const long long F = nLength;
    const long long E = A - F;
    std::vector<float> a(static_cast<size_t>(frames) * ch), b(static_cast<size_t>(frames) * ch);
    long long c = frames, d = 0;
    while (c > 0) {
        const long long p = nProduced;
        long long h;
        float* out = buffer + d * ch;
        if (p < F) {
            h = std::min(F - p, c);
            m_input->Read(a.data(), h);
            m_second->Read(b.data(), h);
            for (long long k = 0; k < h; ++k)
                for (int j = 0; j < ch; ++j)
                    out[k * ch + j] = b[k * ch + j] * m_falling[p + k] + a[k * ch + j] * m_rising[p + k];
        } else if (p + c <= E) {
            // Leaves the second sound at its last F frames, where the tail starts reading.
            m_second->Seek(B - F);
            m_input->Read(out, c);
            h = c;
        } else if (p < E) {
            m_second->Seek(B - F);
            // Stops at E so the next pass begins the tail: with A 1000, F 100 and 200 frames
            // wanted at 850, this yields 50, the tail 100, and 50 are zeroed.
            h = E - p;
            m_input->Read(out, h);
        } else {
            h = std::min(c, A - p);
            if (h <= 0) break;
            m_input->Read(a.data(), h);
            m_second->Read(b.data(), h);
            for (long long k = 0; k < h; ++k)
                for (int j = 0; j < ch; ++j)
                    out[k * ch + j] =
                        a[k * ch + j] * m_falling[p - E + k] + b[k * ch + j] * m_rising[p - E + k];
        }
        if (h <= 0) break;
        nProduced += h;
        c -= h;
        d += h;
    }
    if (c > 0) std::memset(buffer + d * ch, 0, sizeof(float) * static_cast<size_t>(c * ch));
}
