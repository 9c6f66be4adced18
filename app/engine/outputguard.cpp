/*
 * Passes audio through, replacing non-finite samples with silence in the caller's buffer and, when
 * given a meter, raising it to the loudest finite magnitude in the block.
 */
#include "outputguard.h"

#include <cmath>

namespace {
// What a source says when it does not know how loud it gets.
constexpr float kUnknownAmplitude = 16.0f;
}  // namespace

VSRCOutputGuard::VSRCOutputGuard(const LSoundSource& input, std::atomic<float>* peak) : LSoundProcessBase(input), pPeak(peak)
{
    fMaxAmplitude = kUnknownAmplitude;
}

void VSRCOutputGuard::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const long long n = frames * nChannels;
    float peak = 0.0f;
    for (long long i = 0; i < n; ++i) {
        const float v = std::fabs(buffer[i]);
        // This test comes before the comparison so that an infinity cannot become the peak.
        if (!std::isfinite(v))
            buffer[i] = 0.0f;
        else if (v > peak)
            peak = v;
    }
    if (pPeak && peak > pPeak->load(std::memory_order_relaxed)) pPeak->store(peak, std::memory_order_relaxed);
}

LSoundSource VSRCOutputGuard::OpenSource(LSoundSource& input, std::atomic<float>* peak)
{
    // A failed input is handed back as it is, so the caller still sees its error state.
    if (!input.IsOK()) return input;
    return LSoundSource(new VSRCOutputGuard(input, peak));
}
