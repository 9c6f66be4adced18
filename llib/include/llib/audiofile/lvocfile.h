// Creative Voice (VOC) files: a chain of typed blocks of 8-bit, 16-bit, G.711 or Creative ADPCM
// samples, silences and repeats, read as a sound source.
#pragma once

#include <cstdint>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/sound/lsoundstream.h>

// Most sound and silence blocks a file may have.
constexpr int kVocMaxBlocks = 49;

// One block of sound or silence.
struct VocSourceBlockDataNode {
    uint32_t nOffset = 0;   // file offset of the data
    uint32_t nBytes = 0;    // data bytes
    int64_t nSamples = 0;   // samples of all channels together
    int32_t nRepeat = 0;    // extra plays
    int32_t bSilence = 0;
};

// A block header as it is read: type and 24-bit length.
struct VocDataBlock {
    unsigned char type = 0;
    uint32_t length = 0;
};

// What a parse has found so far. Each open has its own, so parses never share state.
struct LVocParse {
    std::vector<VocSourceBlockDataNode> aBlocks;
    int iRepeatCount = 0;
    unsigned short uCompression = 255;  // 255: not known yet
    int sr = 0;
    int ch = 1;
    int uFormat = 8;  // bits
    float iPeak = 0.9999695f;
};

class LVocFile {
public:
    // A source, or an error source: 3 not a VOC file, a malformed block or no sound, 4 unreadable,
    // 5 an RCA VOC file, 8 more than 49 blocks.
    static LSoundSource OpenSource(const char* path);
    // Records a block of `bytes` data bytes at the file's current position (silence: `bytes` is
    // the sample count); false when the table is full.
    static bool AddSoundDataBlock(LVocParse& parse, LReadFileRef& file, uint32_t bytes, bool silence);
    // Samples (all channels) of a block of that many data bytes in the coding.
    static long long GetBlockLengthSamples(long long bytes, unsigned short codec);
};

class LVocSource : public LSoundSourceBase {
public:
    // Takes the descriptor over.
    LVocSource(int fd, const LVocParse& parse);
    ~LVocSource() override;

    // Frames past the end are silence; the position grows by n.
    void Read(float* buffer, long long frames) override;
    void Seek(long long frame) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nEnd; }

    // Decodes f frames of the current block from the file's position (silence: zeros).
    void Decode(float* out, long long frames, bool silence);
    // Where frame f of the block lies in the file.
    long long GetFilePosition(int block, long long frames, unsigned short codec, bool silence) const;

    int nFile = -1;
    long long nPosition = 0;
    long long nEnd = 0;
    std::vector<VocSourceBlockDataNode> aBlocks;
    unsigned short nCodec = 0;
    int nBits = 8;
    int nBlock = 0;
    long long nInBlock = 0;
    int nRepeatsDone = 0;
    // Creative ADPCM state per channel, and whether the block's reference bytes have been read.
    int aPredictor[256] = {};
    int aStep[256] = {};
    bool bReference = false;
    int nReferenceBlock = -1;
    long long nDecoded = 0;  // frames of the block the ADPCM state has reached

private:
    long long BlockFrames(int block) const;
    // A data byte of the block through a read-ahead buffer; `missing` past its data.
    unsigned char CachedByte(const VocSourceBlockDataNode& block, long long index, unsigned char missing);
    unsigned char aCache[8192];
    long long nCacheStart = -1;
    size_t nCacheBytes = 0;
    bool bCacheAtEnd = false;
};
