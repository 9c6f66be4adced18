/*
 * Read pulls a block from the input and corrects it in place; the constructor caps the announced
 * peak at 1 to match what Read can deliver.
 */
#include "outputguard.h"

#include <cmath>

VSRCOutputGuard::VSRCOutputGuard(const LSoundSource& input) : LSoundProcessBase(input)
{
    if (fMaxAmplitude > 1.0f || !std::isfinite(fMaxAmplitude)) fMaxAmplitude = 1.0f;
}

void VSRCOutputGuard::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const long long n = frames * nChannels;
    for (long long i = 0; i < n; ++i) {
        const float v = buffer[i];
        // Tested first, because a NaN fails both comparisons below and would pass through
        // unchanged.
        if (!std::isfinite(v))
            buffer[i] = 0.0f;
        else if (v > 1.0f)
            buffer[i] = 1.0f;
        else if (v < -1.0f)
            buffer[i] = -1.0f;
    }
}

LSoundSource VSRCOutputGuard::OpenSource(LSoundSource& input)
{
    if (!input.IsOK()) return input;
    return LSoundSource(new VSRCOutputGuard(input));
}
