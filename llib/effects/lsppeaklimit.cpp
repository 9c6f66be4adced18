#include <llib/effects/lsppeaklimit.h>
#include <llib/sound/lsoundbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

LSoundSource LSPPeakLimit::OpenSource(LSoundSource& input)
{
    // Within one 16-bit step of the limit counts as within it: a source that promises full scale
    // (1.0) needs no limiter in front of the players at 1 - 2^-15.
    if (input->GetMaxAmplitude() > fLimit + kPeakLimitTolerance) return LSoundSource(new LSRCPeakLimit(input, fLimit));
    return input;
}

LSRCPeakLimit::LSRCPeakLimit(const LSoundSource& input, float limit) : LSoundProcessBase(input), fLimit(limit)
{
    fMaxAmplitude = limit;
    long long n = input->IsStreaming() ? nSampleRate / 70 : nSampleRate / 35;
    nBlock = std::clamp<long long>(n, 16, 8192);
    nReadIndex = 3 * nBlock;
    for (auto& b : m_b) {
        b.reset(new float[static_cast<size_t>(nBlock) * nChannels]);
        std::memset(b.get(), 0, sizeof(float) * static_cast<size_t>(nBlock) * nChannels);
    }
}

float LSRCPeakLimit::BlockGain(const float* block) const
{
    float p = GetBufferPeak(block, nBlock * nChannels, 1);
    return p <= fLimit ? 1.0f : fLimit / p;
}

void LSRCPeakLimit::ComputeStep()
{
    float s = std::min((g0 + g1 + g2 + g3) / 4.0f - fGain, std::min(g1, g2) - fGain) / static_cast<float>(nBlock);
    if (s < 0.0f) s = std::min(s, -1e-7f);
    fStep = s;
}

void LSRCPeakLimit::ReadBlock(float* block) { m_input->Read(block, nBlock); }

void LSRCPeakLimit::Restart()
{
    for (auto& b : m_b) ReadBlock(b.get());
    g1 = g0 = BlockGain(m_b[0].get());
    g2 = BlockGain(m_b[1].get());
    g3 = BlockGain(m_b[2].get());
    fGain = g1;
    ComputeStep();
    nReadIndex = 0;
}

void LSRCPeakLimit::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    const int ch = nChannels;
    while (frames > 0) {
        if (nReadIndex >= 3 * nBlock) {
            Restart();
        } else if (nReadIndex >= nBlock) {
            std::swap(m_b[0], m_b[1]);  // b0 := b1
            std::swap(m_b[1], m_b[2]);  // b1 := b2, b2 := the old b0
            g0 = g1;
            g1 = g2;
            g2 = g3;
            ReadBlock(m_b[2].get());
            g3 = BlockGain(m_b[2].get());
            ComputeStep();
            nReadIndex = 0;
        }
        long long m = std::min(frames, nBlock - nReadIndex);
        const float* src = m_b[0].get() + nReadIndex * ch;
        if (fGain >= 1.0f && fStep == 0.0f) {
            std::memcpy(buffer, src, sizeof(float) * static_cast<size_t>(m * ch));
        } else {
            const float c = fGain;
            for (long long k = 0; k < m; ++k) {
                const float g = c + static_cast<float>(k) * fStep;
                for (int j = 0; j < ch; ++j) {
                    float y = src[k * ch + j] * g;
                    // The ramp ends at or below the gain the next blocks need; rounding in the
                    // ramp may overshoot it by an ulp, which must not carry a sample past the limit.
                    if (y > fLimit) y = fLimit;
                    else if (y < -fLimit) y = -fLimit;
                    buffer[k * ch + j] = y;
                }
                fGain = c + static_cast<float>(k + 1) * fStep;
            }
        }
        buffer += m * ch;
        frames -= m;
        nReadIndex += m;
    }
}

long long LSRCPeakLimit::GetPositionSample() const
{
    long long p = m_input->GetPositionSample();
    return p + m_input->AdjustRelativeOffset(nReadIndex - 3 * nBlock, p);
}

long long LSRCPeakLimit::GetEndSample() const
{
    long long e = m_input->GetEndSample();
    return m_input->IsStreaming() ? e - 3 * nBlock : e;
}

void LSRCPeakLimit::Seek(long long frame)
{
    m_input->Seek(frame);
    Restart();
}

bool LSRCPeakLimit::ControlMessage(int code, long* value)
{
    if (code == 4) {
        if (value) *value = static_cast<long>(3 * nBlock - nReadIndex);
        return true;
    }
    if (code == 1) {
        long offset = static_cast<long>(nReadIndex - 3 * nBlock);
        m_input->ControlMessage(6, &offset);
        if (value) {
            *value -= offset;
            m_input->ControlMessage(1, value);
        }
        return true;
    }
    return m_input->ControlMessage(code, value);
}

// ---- the live limiter

LPeakLimiterLive::LPeakLimiterLive(int sampleRate, int maxChannels, float limit)
    : fLimit(limit), nMaxChannels(std::max(1, maxChannels)), nChannels(nMaxChannels)
{
    const double rate = sampleRate > 0 ? sampleRate : 44100;
    nLook = std::max<long long>(1, static_cast<long long>(rate * kLookAheadMs / 1000.0));
    m_frames.reset(new (std::nothrow) float[static_cast<size_t>(nLook * nMaxChannels)]);
    m_need.reset(new (std::nothrow) float[static_cast<size_t>(nLook)]);
    m_hold.reset(new (std::nothrow) double[static_cast<size_t>(nLook + 1)]);
    fRelease = 1.0 - std::exp(-1000.0 / (kReleaseMs * rate));
    Restart();
}

void LPeakLimiterLive::Restart()
{
    if (!IsOK()) return;
    std::memset(m_frames.get(), 0, sizeof(float) * static_cast<size_t>(nLook * nMaxChannels));
    for (long long k = 0; k < nLook; ++k) m_need[k] = 1.0f;
    for (long long k = 0; k <= nLook; ++k) m_hold[k] = 1.0;
    nHead = 0;
    nHoldAt = 0;
    dHoldSum = static_cast<double>(nLook + 1);
    nSinceLoud = nLook;
    dHeld = 1.0;
}

float LPeakLimiterLive::WindowNeed() const
{
    float g = 1.0f;
    for (long long k = 0; k < nLook; ++k) g = std::min(g, m_need[k]);
    return g;
}

void LPeakLimiterLive::Process(float* buffer, long long frames, int channels)
{
    if (!buffer || frames <= 0) return;
    const int ch = std::max(1, channels);
    if (!IsOK() || ch > nMaxChannels) {
        std::fill(buffer, buffer + frames * ch, 0.0f);
        return;
    }
    if (ch != nChannels) {
        nChannels = ch;
        Restart();
    }
    const double span = static_cast<double>(nLook + 1);
    for (long long k = 0; k < frames; ++k) {
        float* frame = buffer + k * ch;
        float peak = 0.0f;
        for (int c = 0; c < ch; ++c) peak = std::max(peak, std::fabs(frame[c]));
        // The frame coming in takes the slot of the one going out, the look-ahead's length older.
        float* held = m_frames.get() + nHead * ch;
        for (int c = 0; c < ch; ++c) std::swap(held[c], frame[c]);
        const float need = m_need[nHead];
        m_need[nHead] = peak > fLimit ? fLimit / peak : 1.0f;
        nSinceLoud = m_need[nHead] < 1.0f ? 0 : std::min(nSinceLoud + 1, nLook);
        // The rings wrap by a compare: a division for every frame was the largest cost of a
        // quiet block.
        if (++nHead == nLook) nHead = 0;

        // The least gain any frame from this one to the newest needs, held and let go slowly...
        double hold = std::min<double>(need, nSinceLoud < nLook ? WindowNeed() : 1.0f);
        hold = std::min(hold, dHeld + (1.0 - dHeld) * fRelease);
        dHeld = hold;
        // ... and averaged over the frames from the look-ahead's length ago to this one: each of
        // those holds saw this frame coming, so the average is at most what this frame needs, and a
        // new need is met by a straight fall over the look-ahead instead of a step.
        dHoldSum += hold - m_hold[nHoldAt];
        m_hold[nHoldAt] = hold;
        if (++nHoldAt > nLook) nHoldAt = 0;
        const float g = static_cast<float>(dHoldSum / span);
        if (g >= 1.0f) continue;
        for (int c = 0; c < ch; ++c) {
            // Rounding in the sum or the product must not carry a sample past the limit.
            const float y = frame[c] * g;
            frame[c] = y > fLimit ? fLimit : (y < -fLimit ? -fLimit : y);
        }
    }
}

LSRCPeakLimitLive::LSRCPeakLimitLive(const LSoundSource& input, float limit)
    : LSoundProcessBase(input), limiter(nSampleRate, nChannels, limit)
{
    fMaxAmplitude = limit;
}

void LSRCPeakLimitLive::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    limiter.Process(buffer, frames, nChannels);
}

long long LSRCPeakLimitLive::GetPositionSample() const { return m_input->GetPositionSample() - GetLookAhead(); }

long long LSRCPeakLimitLive::GetEndSample() const { return m_input->GetEndSample() - GetLookAhead(); }

void LSRCPeakLimitLive::Seek(long long frame)
{
    m_input->Seek(frame);
    limiter.Restart();
}
