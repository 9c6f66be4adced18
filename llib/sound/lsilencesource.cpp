/*
 * Hands out zero samples for any positive frame count and advances the position.
 */
#include <llib/sound/lsilencesource.h>

#include <cstring>

void LSilenceSourceBase::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    std::memset(buffer, 0, sizeof(float) * nChannels * static_cast<size_t>(frames));
    nPosition += frames;
}
