// Two small probes for the media source: the reader of uncompressed Flash movies (header and tag
// list, with the sound tags parsed) and the AVI header probe (frame time, size, video handler).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct LSWFSoundData {
    virtual ~LSWFSoundData() = default;
    virtual int GetSoundFormat() const = 0;
    // Reads up to `bytes` bytes (as far as the file goes); false only where a format needs more.
    virtual bool Read(int fd, unsigned long bytes, long long left);
    std::vector<unsigned char> data;
};
struct LSWFUncompressedData : LSWFSoundData {
    int GetSoundFormat() const override { return 0; }
};
struct LSWFADPCMData : LSWFSoundData {
    int GetSoundFormat() const override { return 1; }
};
struct LSWFNellymoserData : LSWFSoundData {
    int GetSoundFormat() const override { return 6; }
};
struct LSWFMP3Data : LSWFSoundData {
    explicit LSWFMP3Data(bool streamBlock) : bStreamBlock(streamBlock) {}
    int GetSoundFormat() const override { return 2; }
    bool Read(int fd, unsigned long bytes, long long left) override;
    bool bStreamBlock;
    uint16_t nSampleCount = 0;
    int16_t nSeekSamples = 0;
};
std::unique_ptr<LSWFSoundData> LSWFMakeSoundData(int format, bool streamBlock);

struct LSWFTag {
    virtual ~LSWFTag() = default;
    // Reads the body; `left` is what the file still holds.
    virtual bool ReadData(int fd, long long left);
    int16_t nCode = 0;
    int nShortLength = 0;
    uint32_t nLongLength = 0;
    int32_t nFrame = 0;
    unsigned long Length() const { return nLongLength ? nLongLength : static_cast<unsigned long>(nShortLength); }
    std::vector<unsigned char> body;  // raw, place and remove tags
};
struct LSWFPlaceObjectTag : LSWFTag {
    bool ReadData(int fd, long long left) override;
    uint16_t nCharacter = 0, nDepth = 0;
    int nFlags = 0;
};
struct LSWFRemoveObjectTag : LSWFTag {
    bool ReadData(int fd, long long left) override;
};
struct LSWFDefineSoundTag : LSWFTag {
    bool ReadData(int fd, long long left) override;
    uint16_t nSoundId = 0;
    int nFormat = 0, nRate = 0;
    bool b16Bit = false, bStereo = false;
    uint32_t nSamples = 0;
    std::unique_ptr<LSWFSoundData> sound;
};
struct LSWFStartSoundTag : LSWFTag {
    bool ReadData(int fd, long long left) override;
    uint16_t nSoundId = 0;
    int nFlags = 0;
    uint32_t nInPoint = 0, nOutPoint = 0;
    uint16_t nLoops = 0;
    std::vector<unsigned char> envelope;
};
struct LSWFStreamSoundHeadTag : LSWFTag {
    bool ReadData(int fd, long long left) override;
    int nPlaybackByte = 0, nStreamByte = 0;
    int nStreamFormat = 0;
    uint16_t nBlockSamples = 0;
    int16_t nLatencySeek = 0;
};
struct LSWFStreamSoundBlockTag : LSWFTag {
    std::unique_ptr<LSWFSoundData> sound;
};
struct LSWFSpriteTag : LSWFTag {
    bool ReadData(int fd, long long left) override;
    uint16_t nSpriteId = 0, nFrameCount = 0;
    std::vector<std::unique_ptr<LSWFTag>> tags;
};
struct LSWFRegularTag : LSWFTag {};

struct LSWFMovieHeader {
    unsigned char nRectFirst = 0;
    std::vector<unsigned char> rect;
    uint16_t nFrameRate = 0;  // 8.8 fixed point
    uint16_t nFrameCount = 0;
    bool Read(int fd);
};

// Reads the tag header at the descriptor's position and makes the tag of its code; null at the end.
std::unique_ptr<LSWFTag> CreateTag(int fd);

struct LSWFFile {
    int32_t nCompressed = 0;
    unsigned char nVersion = 0;
    uint32_t nFileLength = 0;
    LSWFMovieHeader header;
    std::vector<std::unique_ptr<LSWFTag>> tags;
    bool Read(int fd);
    bool Read(const char* path);
};

struct LAviFormat {
    uint32_t nMicroSecPerFrame = 0;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    unsigned char handler[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};
void LGetAviFormat(LAviFormat& format, const char* path);

// Milliseconds of `frames` at `rate`.
long long LVideoConvertSamplesToVideoPosition(long long frames, int rate);
