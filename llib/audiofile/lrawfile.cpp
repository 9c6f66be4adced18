// Raw and VOX readers.
#include <llib/audiofile/lrawfile.h>

#include <llib/data/lsettings.h>
#include <llib/sound/lrawfiledata.h>
#include <llib/sound/lsampleformat.h>
#include <llib/sound/lsoundfilestate.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens raw audio files as sound sources and loads and saves the settings describing them: rate,
// channels and codec. LRawFile::OpenSource chooses by codec: VOX goes to LSRCVOX, which decodes
// with the tables defined here, and the other codecs go through Make to a source typed by sample
// format. LSRCVOX carries its predictor, step index and a left-over nibble from one Read to the
// next, so each sample depends on those decoded before it.
const int LVox::StepTable[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,   50,   55,   60,   66,  73,
                                 80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230,  253,  279,  307,  337, 371,
                                 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
const int LVox::CodeTable[16] = {16, 48, 80, 112, 144, 176, 208, 240, -16, -48, -80, -112, -144, -176, -208, -240};
const int LVox::StepAdjustTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

constexpr float kVoxMaxAmplitude = 2097152.0f;
constexpr size_t kVoxBufferBytes = 8192;

// The default passed is "1", so an entry that is not set counts as on. An empty text or exactly
// "0" means off, and other text means on.
bool Flag(const char* section, const char* key)
{
    char v[64] = "";
    LUserSettingGetString(section, key, "1", v);
    return v[0] != 0 && std::strcmp(v, "0") != 0;
}

template <class T>
LSoundSource Make(LReadFile& file, const LRawSettings& s, float maxAmp, unsigned long bytes)
{
    return LSoundSource(new LRawFileDataSoundSource<T>(file, s.nSampleRate, s.nChannels, maxAmp, bytes));
}

}  // namespace

void LRawSettingsLoad(const char* section, LRawSettings& s)
{
    const bool vox = std::strcmp(section, "VoxAudio") == 0;
    // The section name alone selects the defaults: "VoxAudio" gets 8000 Hz and the VOX codec,
    // other sections 44100 Hz and 16-bit little-endian.
    s.nSampleRate = LUserSettingGet<int>(section, "SampleRate", vox ? 8000 : 44100);
    // A count the sources cannot carry (0, negative, above 255) is read as one channel rather
    // than wrapped round to some other count.
    int ch = LUserSettingGet<int>(section, "Channels", 1);
    s.nChannels = static_cast<uint8_t>(ch < 1 || ch > 255 ? 1 : ch);
    // The codec number is stored unchecked; OpenSource turns away values outside its range.
    s.nCodec = LUserSettingGet<int>(section, "Codec", vox ? kRawCodecVOX : kRawCodec16LE);
    s.bMatchSourceChannels = Flag(section, "MatchSourceChannels");
    s.bMatchSourceSampleRate = Flag(section, "MatchSourceSampleRate");
}

void LRawSettingsSave(const char* section, const LRawSettings& s)
{
    char v[32];
    std::snprintf(v, sizeof v, "%d", s.nSampleRate);
    LUserSettingSetString(section, "SampleRate", v);
    // A count of 0 is saved as 1, the value LRawSettingsLoad would make of it anyway.
    std::snprintf(v, sizeof v, "%d", s.nChannels ? s.nChannels : 1);
    LUserSettingSetString(section, "Channels", v);
    std::snprintf(v, sizeof v, "%d", s.nCodec);
    LUserSettingSetString(section, "Codec", v);
    LUserSettingSetString(section, "MatchSourceChannels", s.bMatchSourceChannels ? "1" : "0");
    LUserSettingSetString(section, "MatchSourceSampleRate", s.bMatchSourceSampleRate ? "1" : "0");
}

// ---------------------------------------------------------------------------------------------------

LSRCVOX::LSRCVOX(const char* path, int rate) : LSoundSourceBase(rate, 1, kVoxMaxAmplitude)
{
    nFile = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (nFile < 0) SetState(kSoundFileStateCannotOpen);
}

LSRCVOX::~LSRCVOX()
{
    if (nFile >= 0) ::close(nFile);
}

long long LSRCVOX::GetEndSample() const
{
    struct stat st{};
    if (nFile < 0 || ::fstat(nFile, &st) != 0) return 0;
    // Each byte holds two 4-bit samples, so 1000 bytes give 2000 samples.
    return static_cast<long long>(st.st_size) * 2;
}

// Adds the code's share of the current step to the predictor, then moves the step index for the
// next sample. With index 0 and predictor 0, nibble 7 adds 240 * 16 = 3840, returns 3840 / 131072
// (about 0.029) and raises the index by 8.
float LSRCVOX::DecodeNibble(unsigned nibble)
{
    nibble &= 15;
    // The index is clamped on entry, not after the adjustment below, so between calls it may lie
    // just outside the table.
    if (nStepIndex < 0) nStepIndex = 0;
    if (nStepIndex > 48) nStepIndex = 48;
    // The predictor leaks toward zero by 1/64 each sample.
    nPredictor += LVox::CodeTable[nibble] * LVox::StepTable[nStepIndex] - nPredictor / 64;
    nStepIndex += LVox::StepAdjustTable[nibble];
    return static_cast<float>(nPredictor) / 131072.0f;
}

void LSRCVOX::Read(float* out, long long n)
{
    if (!out || n <= 0) return;
    nPosition += n;
    long long done = 0;
    if (bPending) {
        out[done++] = DecodeNibble(nPendingByte & 15);
        bPending = false;
    }
    unsigned char bytes[kVoxBufferBytes];
    while (done < n) {
        // Rounded up so that an odd count still fetches its last byte. For n = 3 this asks for 2
        // bytes: three nibbles are returned and the fourth is kept pending.
        long long want = std::min<long long>((n - done + 1) / 2, static_cast<long long>(kVoxBufferBytes));
        ssize_t got = nFile >= 0 ? ::read(nFile, bytes, static_cast<size_t>(want)) : 0;
        if (got < 0) got = 0;
        // Bytes the file could not supply become zeros but still pass through the decoder as code
        // 0, so the tail follows from decoder state and is not literal silence.
        if (got < want) std::memset(bytes + got, 0, static_cast<size_t>(want - got));
        for (long long i = 0; i < want; ++i) {
            out[done++] = DecodeNibble(bytes[i] >> 4);
            if (done == n) {
                // An odd count leaves this byte's low nibble for the next read.
                nPendingByte = bytes[i];
                bPending = true;
                break;
            }
            out[done++] = DecodeNibble(bytes[i] & 15);
        }
    }
}

void LSRCVOX::Seek(long long p)
{
    nPosition = p;
    if (p >= 0 && nFile >= 0) ::lseek(nFile, static_cast<off_t>(p / 2), SEEK_SET);
}

// ---------------------------------------------------------------------------------------------------

LSoundSource LRawFile::OpenSourceADPCM(const char* path, int rate, unsigned char)
{
    // The channel count is ignored because LSRCVOX is always mono.
    return LSoundSource(new LSRCVOX(path, rate));
}

LSoundSource LRawFile::OpenSource(const char* path, const LRawSettings& s)
{
    // VOX leaves first because LSRCVOX opens the file itself.
    if (s.nCodec == kRawCodecVOX) return OpenSourceADPCM(path, s.nSampleRate, s.nChannels);
    // An unknown codec yields a default source, while a file that will not open yields one
    // carrying the cannot-open state.
    if (s.nCodec < 0 || s.nCodec >= kRawCodecCount) return LSoundSource();
    LReadFile file;
    file.fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (file.fd < 0) return LSoundSource(kSoundFileStateCannotOpen);
    struct stat st{};
    unsigned long bytes = ::fstat(file.fd, &st) == 0 ? static_cast<unsigned long>(st.st_size) : 0;
    switch (s.nCodec) {
    case kRawCodecULaw: return Make<LSFULAW>(file, s, kSoundMaxAmplitudeG711, bytes);
    case kRawCodecALaw: return Make<LSFALAW>(file, s, kSoundMaxAmplitudeG711, bytes);
    case kRawCodec16LE: return Make<LSF16>(file, s, kSoundMaxAmplitudePCM, bytes);
    case kRawCodecU8: return Make<LSFU8>(file, s, kSoundMaxAmplitudePCM, bytes);
    case kRawCodecS8: return Make<LSFS8>(file, s, kSoundMaxAmplitudePCM, bytes);
    case kRawCodec16BE: return Make<LSFBE16>(file, s, kSoundMaxAmplitudePCM, bytes);
    case kRawCodecFloatLE: return Make<LSFF32>(file, s, kSoundMaxAmplitudeUnknown, bytes);
    // The range check above leaves just the remaining valid codec numbers to arrive here.
    default: return Make<LSFFRE32>(file, s, kSoundMaxAmplitudeUnknown, bytes);
    }
}
