// Headerless sample files: raw samples in the coding the user states, and Dialogic VOX ADPCM.
#pragma once

#include <cstdint>

#include <llib/sound/lsoundstream.h>

// How a raw file is read (and, through the match flags, written).
struct LRawSettings {
    int32_t nSampleRate = 44100;
    uint8_t nChannels = 1;
    int32_t nCodec = 3;
    bool bMatchSourceChannels = true;
    bool bMatchSourceSampleRate = true;
};

// Raw codecs: the index into the codec list of the raw settings.
enum : int32_t {
    kRawCodecVOX = 0,
    kRawCodecULaw = 1,
    kRawCodecALaw = 2,
    kRawCodec16LE = 3,
    kRawCodecU8 = 4,
    kRawCodecS8 = 5,
    kRawCodec16BE = 6,
    kRawCodecFloatLE = 7,
    kRawCodecFloatBE = 8,
    kRawCodecCount = 9,
};

// The settings stored under a section ("RawAudio" or "VoxAudio"), with that section's defaults
// (44100 Hz 16-bit little-endian mono, or 8000 Hz VOX mono). Channels read as 0 become 1.
void LRawSettingsLoad(const char* section, LRawSettings& settings);
// Stores every field as text ("%d"; the flags "1" or "0"; channels 0 as 1).
void LRawSettingsSave(const char* section, const LRawSettings& settings);

// Dialogic ADPCM tables.
struct LVox {
    static const int StepTable[49];
    static const int CodeTable[16];
    static const int StepAdjustTable[16];
};

// A VOX ADPCM file: one channel, two samples per byte, high nibble first.
class LSRCVOX : public LSoundSourceBase {
public:
    // A rate of 0 or less gives 44100 and state 3; a file that cannot be opened state 4.
    LSRCVOX(const char* path, int rate);
    ~LSRCVOX() override;

    // Bytes missing at the end of the file decode as zero bytes; the position grows by n.
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override;
    // Moves the file to byte p / 2; the decoder state stays as it was.
    void Seek(long long frame) override;

    // One nibble through the decoder: the sample on the 2^17 scale.
    float DecodeNibble(unsigned nibble);

    int nStepIndex = 0;
    int nPredictor = 0;
    int nFile = -1;
    long long nPosition = 0;
    bool bPending = false;
    unsigned char nPendingByte = 0;
};

class LRawFile {
public:
    // Codec 0 is VOX; an unknown codec gives the shared error source; a file that cannot be opened
    // a source in state 4.
    static LSoundSource OpenSource(const char* path, const LRawSettings& settings);
    static LSoundSource OpenSourceADPCM(const char* path, int rate, unsigned char channels);
};
