/*
 * Wraps a whole input in an endless loop source and forwards reads of at least one frame to it;
 * the repeating happens in the wrapped object held in m_input.
 */
#include "backgroundnoisesetup.h"

#include <llib/sound/lloopsource.h>

LSoundSource LBackgroundNoiseSource::OpenSource(LSoundSource& input)
{
    LSoundSource loop = LLoopSource::OpenSource(input, 0, input->GetEndSample());
    return LSoundSource(new LBackgroundNoiseSource(loop));
}

LBackgroundNoiseSource::LBackgroundNoiseSource(const LSoundSource& loop)
    : LSoundSourceBase(loop->GetSampleRate(), loop->GetChannels(), kSoundMaxAmplitudeUnknown), m_input(loop)
{
}

void LBackgroundNoiseSource::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
}
