// Names of WAVE format tags, for error texts that name the codec a WAV file needs.
#pragma once

#include <cstdint>

#include <llib/sound/lwavefile.h>

struct LWaveCodecName {
    uint16_t tag;
    const char* name;
};

// The registered tags, in ascending order.
extern const LWaveCodecName WaveCodecs[];
extern const int WaveCodecsCount;

// The name of a tag, or null when it is not in the table.
const char* LWaveCodecNameOf(uint16_t tag);

// Loads the file's fmt chunk into the record and writes the codec's name into name (260 bytes):
// "Microsoft Unknown Wave Format" when the file has no readable format or its tag is not known.
void LGetWaveFileCodecName(LWaveFormatEx& format, char* name, const char* path);
