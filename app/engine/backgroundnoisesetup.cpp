#include "backgroundnoisesetup.h"

#include <llib/audiofile/lgensource.h>
#include <llib/audiofile/limaadpcm.h>
#include <llib/sound/lloopsource.h>
#include <llib/sound/lwavefile.h>

#include <cstring>
#include <strings.h>

LSoundSource LBackgroundNoiseSource::OpenFile(const char* path, bool& used)
{
    used = false;
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot || std::strchr(dot, '/')) return LSoundSource();
    if (strcasecmp(dot, ".wav") == 0) {
        used = true;
        // WAV files of the codecs that plug into the reader (IMA ADPCM, MPEG layer 3) too.
        LAudioFileRegisterWaveCodecs();
        return LWaveFile::OpenSource(path);
    }
    if (strcasecmp(dot, ".mp3") != 0) return LSoundSource();
    used = true;
    // Quietly: a background that does not open is left out, as a WAV that does not.
    LProcessInterfaceVoid none;
    LGenSourceOpenInterfaceProcess work(none);
    LSoundSource source;
    ProcessGenSourceOpenSource(source, path, work, true, "");
    return source;
}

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
