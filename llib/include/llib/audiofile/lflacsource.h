// FLAC files as sound sources: the stream information, the metadata walk (the seek table is read
// and kept), and our own frame decoder (constant, verbatim, fixed and linear-prediction subframes,
// Rice-coded residuals, the three stereo decorrelations).
//
// Samples of 8 and 16 bits read as value / 127 and value / 32767; 12, 20, 24 and 32 bits are brought
// to 32-bit scale (value << (32 - bits)) and divided by 2^31 - 1. A stated length longer than the
// file could hold is replaced by the samples counted at open. A damaged frame is skipped by searching the next sync code; its samples are lost
// and the end is padded with silence. CRCs and the MD5 signature are not verified.
//
// Every buffer is made at open for the largest block the stream information announces, so reading
// and seeking allocate nothing unless a frame holds a larger block than announced.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <llib/sound/lsoundstream.h>

struct LFLACMetaDataBlockHeader {
    bool bLast = false;
    int nType = 0;
    uint32_t nLength = 0;
    // Parses the 4-byte big-endian word.
    void Parse(const unsigned char* bytes);
};

struct LFLACMetaDataBlockStreamInfo {
    uint16_t nMinBlockSize = 0;
    uint16_t nMaxBlockSize = 0;
    uint32_t nMinFrameSize = 0;
    uint32_t nMaxFrameSize = 0;
    uint32_t nSampleRate = 0;
    uint32_t nChannels = 0;       // 1..8
    uint32_t nBitsPerSample = 0;  // 4..32
    uint64_t nTotalSamples = 0;   // 0: unknown
    unsigned char md5[16] = {};
    // Parses the 34-byte block body.
    void Parse(const unsigned char* bytes);
    // Reads the block body at the descriptor's position; false when the file is short.
    bool ReadBlock(int fd);
};

struct LFLACSeekPoint {
    uint64_t nSample = 0;
    uint64_t nOffset = 0;
    uint16_t nFrameSamples = 0;
};

struct LFLACFrameHeader {
    bool bValid = false;
    int64_t nBlockSize = 0;
    uint32_t nSampleRate = 0;
    uint64_t nNumber = 0;  // frame or sample number, as coded
    int nChannels = 0;
    int nChannelAssignment = 0;  // 0 independent, 1 left/side, 2 side/right, 3 mid/side
    int nBitsPerSample = 0;
    int nCRC8 = 0;
};

struct LFLACDecoderState;  // the bit reader and the subframe buffers

class LFLACSource : public LSoundSourceBase {
public:
    // Takes over the descriptor, positioned just after the STREAMINFO body; reads the remaining
    // metadata blocks when that was not the last one.
    LFLACSource(int descriptor, const LFLACMetaDataBlockHeader& header, const LFLACMetaDataBlockStreamInfo& info);
    ~LFLACSource() override;

    void Read(float* buffer, long long frames) override;
    // The same as integers at the stream's own bits per sample (for checks against other decoders).
    void ReadIntegers(int32_t* buffer, long long frames);
    long long GetPositionSample() const override { return nPosition; }
    // The stream information's total, unless no file of this size could hold it: then the samples
    // the frames really hold, counted at open.
    long long GetEndSample() const override { return nEnd; }
    void Seek(long long frame) override;

    const LFLACMetaDataBlockStreamInfo& GetStreamInfo() const { return streamInfo; }
    const std::vector<LFLACSeekPoint>& GetSeekTable() const { return seekTable; }
    long long GetFirstFrameOffset() const { return nFirstFrameOffset; }
    // Frames that failed to decode so far (each was skipped by a sync search).
    long long GetLostFrames() const { return nLostFrames; }

private:
    void ReadMetaDataBlocks();
    bool ReadSeekTable(uint32_t length);
    // Decodes the next frame into the state's buffers; false when none could be decoded before the
    // end of the file.
    bool NextFrame();
    // Decodes every frame from the first; the samples they hold.
    long long CountSamples();
    template <class T>
    void Deliver(T* buffer, long long frames);

    int nFd = -1;
    LFLACMetaDataBlockHeader blockHeader;
    LFLACMetaDataBlockStreamInfo streamInfo;
    std::vector<LFLACSeekPoint> seekTable;
    std::unique_ptr<LFLACDecoderState> state;
    long long nFirstFrameOffset = 0;
    long long nFileSize = 0;
    long long nEnd = 0;
    long long nPosition = 0;
    long long nDelivered = 0;   // samples of the current frame already delivered
    long long nFrameSamples = 0;
    long long nLostFrames = 0;
    bool bAtEnd = false;
};

class LFLACFile {
public:
    // Checks the "fLaC" marker (after any ID3v2 tags) and the STREAMINFO block, then makes the
    // source; an error source (kSoundFileState...) when the file cannot be opened or is no FLAC.
    static LSoundSource OpenSource(const char* path);
    // The same on an open descriptor at its start, which the source takes over (closed on failure).
    static LSoundSource OpenDescriptor(int descriptor);
};
