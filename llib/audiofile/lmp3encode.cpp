#include <llib/audiofile/lmp3encode.h>

LMp3EncodeSettings::LMp3EncodeSettings() {}
LMp3EncodeSettings LMp3EncodeSettings::Defaults() { return LMp3EncodeSettings(NoLoad{}); }
void LMp3EncodeSettings::Load() {}
bool LMp3EncodeSettings::SaveAsDefaultSettings() const { return false; }
int LMp3EncodeGetOutputRate(const LMp3EncodeSettings&, int requestedRate) { return requestedRate; }

LMp3EncodeSinkDLL::LMp3EncodeSinkDLL(const char* path, const LMp3EncodeSettings&, int rate, unsigned char channels)
    : LSoundSinkBase(rate, channels)
{
    (void)path;
    SetError();
}
LMp3EncodeSinkDLL::~LMp3EncodeSinkDLL() = default;
void LMp3EncodeSinkDLL::Write(const float*, long long) {}
LSoundSink OpenMp3Sink(const char*, const LMp3EncodeSettings&, int, unsigned char) { return LSoundSink(); }
bool LFileTestFolderWritable(const char*) { return false; }
