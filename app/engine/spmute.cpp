/*
 * Wraps a source so that each read pulls the real input first, then overwrites those samples with
 * zeros.
 */
#include "spmute.h"

#include <cstring>

LSoundSource VSPMute::OpenSource(LSoundSource& input) { return LSoundSource(new VSRCMute(input)); }

void VSRCMute::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames) * nChannels);
}
