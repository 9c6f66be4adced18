// Audio files through the system's audio file services: every file the installed FFmpeg decodes
// becomes a float sound source, and WAV and the other formats below can be written from a float
// sink. The source and the sink move at most 8192 frames per call.
#pragma once

#include <cstdint>

#include <llib/sound/lsoundstream.h>

namespace pav {
struct Reader;
struct Writer;
}

constexpr uint32_t LFourCC(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

// States of a source that could not open its file.
constexpr unsigned char kSoundStateFileUnreadable = 1;
constexpr unsigned char kSoundStateFileNoClientFormat = 7;
constexpr unsigned char kSoundStateFileNoFormat = 18;

// A stream's description, in the fields the audio file services use (format flags: 1 float,
// 2 big-endian, 4 signed integer, 8 packed).
struct LAudioStreamDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

// What a file is written as.
struct LAudioToolBoxFileFormatInfo {
    int32_t nSampleRate = 44100;
    uint8_t nChannels = 2;
    uint8_t nBitsPerSample = 16;
    bool bFloat = false;
    bool bBigEndian = false;
    uint32_t nFileType = LFourCC("WAVE");    // 'WAVE' 'AIFF' 'AIFC' 'caff' 'm4af' 'mp4f' 'adts' 'NeXT'
    uint32_t nDataFormat = LFourCC("lpcm");  // 'lpcm' 'alaw' 'ulaw' 'aac ' 'aach' 'aacp' 'alac'
    uint32_t nBitRateKbps = 0;
    uint32_t nVBRQuality = 0;
    uint32_t nBitRateControlMode = 0;        // 3: variable

    // A WAV file of the coding: 1 integer PCM, 3 float PCM, 6 A-law, 7 mu-law (any other coding
    // leaves the data format as it was).
    void SetWavInfo(int rate, unsigned char channels, unsigned char bits, unsigned int coding);
    // The description of the file's coding; returns the rate.
    int FillASBD(LAudioStreamDescription& description) const;
};

class LSoundSourceAudioToolBoxFile : public LSoundSourceBase {
public:
    explicit LSoundSourceAudioToolBoxFile(const char* path);
    ~LSoundSourceAudioToolBoxFile() override;

    // Past the end, and on a read error, zeros; the position always advances by the frames asked
    // for, except on a read error.
    void Read(float* buffer, long long frames) override;
    // The file goes to the frame limited to 0..end; the position reports the frame as asked.
    void Seek(long long frame) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nEnd; }

private:
    pav::Reader* pReader = nullptr;
    float* aBuffers = nullptr;  // one 8192-frame buffer per channel
    long long nEnd = 0;
    long long nPosition = 0;
    long long nFilePosition = 0;
};

class LSoundSinkAudioToolBoxFile : public LSoundSinkBase {
public:
    LSoundSinkAudioToolBoxFile(const char* path, const LAudioToolBoxFileFormatInfo& info);
    // Finishes the file.
    ~LSoundSinkAudioToolBoxFile() override;
    void Write(const float* buffer, long long frames) override;
    // Finishes the file now; false when it could not be finished (the sink is then in error).
    bool Finish();

    // The encoder's bit rate mode and rate, or its quality for mode 3.
    static void ConfigConverterVariablePacket(const LAudioToolBoxFileFormatInfo& info, uint32_t& bitRate,
                                              bool& variable, uint32_t& quality);
    // The supported bit rate nearest above kbps in the encoder's ranges (bits per second): inside a
    // range as asked; below a range its minimum; above all ranges the last maximum.
    static uint32_t GetSupportedBitRate(const uint32_t (*ranges)[2], int count, uint32_t kbps);

private:
    pav::Writer* pWriter = nullptr;
    float* aBuffers = nullptr;
};

class LAudioToolBoxFile {
public:
    static LSoundSource OpenSource(const char* path);
    // A rate below 8000 becomes 8000 and 'aacp' with more than 2 channels becomes stereo (both
    // written back into info). A file that cannot be made gives a sink in error.
    static LSoundSink OpenSink(const char* path, LAudioToolBoxFileFormatInfo& info);
};
