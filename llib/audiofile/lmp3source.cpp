#include <llib/audiofile/lmp3source.h>

#include <cstring>

#include <llib/sound/lwavefile.h>

struct LMP3Decoder {};

LMP3Source::LMP3Source(const char*, bool, bool) : LSoundSourceBase(44100, 2, kSoundMaxAmplitudeUnknown)
{
    SetState(kMP3StateCannotOpen);
}

LMP3Source::LMP3Source(int, long long, long long, bool, bool) : LSoundSourceBase(44100, 2, kSoundMaxAmplitudeUnknown)
{
    SetState(kMP3StateCannotOpen);
}

LMP3Source::~LMP3Source() = default;

void LMP3Source::Read(float* buffer, long long frames) { std::memset(buffer, 0, sizeof(float) * frames * nChannels); }
void LMP3Source::Read(int* buffer, long long frames) { std::memset(buffer, 0, sizeof(int) * frames * nChannels); }
long long LMP3Source::GetPositionSample() const { return 0; }
long long LMP3Source::GetEndSample() const { return 0; }
void LMP3Source::Seek(long long) {}

LSoundSource LMP3File::OpenSource(const char* path, bool accurate) { return LSoundSource(new LMP3Source(path, accurate, true)); }
LSoundSource LMP3File::OpenWaveCodecSource(LWaveCodecSourceArgs& args)
{
    (void)args;
    return LSoundSource(kMP3StateCorrupt);
}
int LMP3DecodeBuffer(const unsigned char*, size_t, int*, size_t) { return 0; }
