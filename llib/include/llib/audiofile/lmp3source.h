// MPEG audio Layer III ("MP3") files as sound sources: the file reader with its tag skipping, the
// frame-header search, the stream analysis at open (VBRI, Xing/Info and LAME tags or a 50-frame
// scan), gapless trimming, the frame cache used for seeking, and our own Layer III frame decoder
// (MPEG-1, MPEG-2 and MPEG-2.5; mono, stereo, dual channel, M/S and intensity stereo).
//
// The decoder works in floats and hands the source 32-bit integers whose full scale is 2^19; float
// reads divide by 2^19, so nothing is clipped and overshoot above 1.0 is kept. Every position
// counts output frames and already excludes the decoder's delay of 529 samples (and, with gapless
// trimming, the encoder's delay and padding from a LAME tag).
//
// Nothing is allocated while frames are read, decoded or sought: every buffer and the frame cache
// are made at open, so a source may feed a real-time thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <llib/sound/lsoundstream.h>

struct LWaveCodecSourceArgs;

// Samples the decoder delays its output by.
constexpr int kMP3DecoderDelay = 529;
// Full scale of the decoder's integer output.
constexpr int kMP3IntegerScale = 1 << 19;

// State of a source whose file opened but holds no usable Layer III stream.
constexpr unsigned char kMP3StateCorrupt = 3;
// State of a source whose file could not be opened.
constexpr unsigned char kMP3StateCannotOpen = 4;

// One parsed 4-byte frame header.
struct LMP3Header {
    int32_t nVersion = 3;       // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5, 3 reserved
    int32_t nNoCRC = 1;         // the protection bit: 1 = no CRC follows
    int32_t nBitRate = 0;       // bit/s
    int32_t nSampleRateIndex = 3;
    int32_t nPadding = 0;
    int32_t nMode = 0;          // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t nModeExtension = 0;
    int32_t nSkippedBytes = 0;  // bytes passed over before this header was found

    static const int VersionTable[4];
    static const int BitRateTable[2][16];
    static const int SampleRateTable[4];

    // Parses a 4-byte window; false when it is not a Layer III header we accept (no sync, another
    // layer, free format or bit-rate index 15, sample-rate index 3). The version may be reserved.
    bool Parse(const unsigned char* bytes);
    int GetSampleRate() const;
    int GetSamplesPerFrame() const { return nVersion == 0 ? 1152 : 576; }
    int GetFrameLength() const;        // whole frame, header included, in bytes
    int GetSideInfoLength() const;     // 32, 17 or 9
    bool IsMono() const { return nMode == 3; }
};

struct LMP3SourceState;  // the read buffer and the frame decoder (bit reservoir, overlap, synthesis)

class LMP3Source : public LSoundSourceBase {
public:
    // Opens the file read-only (close-on-exec). Every frame header is read at open, so the length
    // is exact from the start whatever `accurate` says; gapless: trim the encoder delay and padding
    // of a LAME tag.
    LMP3Source(const char* path, bool accurate, bool gapless);
    // Layer III data inside another file: takes a duplicate of the descriptor and reads the bytes
    // [dataStart, dataEnd) only.
    LMP3Source(int descriptor, long long dataStart, long long dataEnd, bool accurate, bool gapless);
    ~LMP3Source() override;

    void Read(float* buffer, long long frames) override;
    // The same at the decoder's integer scale (full scale 2^19).
    void Read(int* buffer, long long frames);
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    // kSoundControlFindRealEnd: nothing to do (the frames are counted at open); kept so callers
    // that ask any source for its real end need not know.
    bool ControlMessage(int code, long* value) override;
    // The same, called directly.
    void FindRealEnd();

    // What the analysis found (for tests and the file information).
    const LMP3Header& GetFirstHeader() const { return hFirst; }
    long long GetTotalFrames() const { return nTotalFrames; }
    long long GetEncoderDelay() const { return nEncoderDelay; }
    long long GetEncoderPadding() const { return nEncoderPadding; }
    long long GetFirstAudioFrameOffset() const { return nFirstFrameOffset; }
    long long GetDataEnd() const { return nDataEnd; }
    bool IsVariable() const { return bVariable; }
    // The length is the frames counted (at most a tag's frame count).
    bool IsCounted() const { return bCounted; }

private:
    struct FramePosition {
        long long nFrame = -1;
        unsigned long long nOffset = 0;
    };

    void OpenDescriptor(int fd, long long dataStart, long long dataEnd, bool accurate);
    bool SetUpReader(long long dataStart, long long dataEnd);
    bool DecodeInitialHeader();
    void DecodeLameTag();
    void Init(bool found, bool accurate);
    // Every header from the first audio frame to the end: the total becomes the count (at most a
    // tag's), and the frame cache holds every frame's start.
    void CountFrames();
    // Decoder and reader back to position 0.
    void RewindToStart();
    // Decodes the frame at the reader: 1 decoded, 0 its bit reservoir is missing, -1 none there.
    int DecodeNextFrame(int* output);
    // Reader primitives over [nDataStart, nDataEnd).
    long long ReadBytes(void* bytes, long long n);
    bool SeekTo(long long offset);
    bool ReadHeader(LMP3Header& header);
    bool DecodeHeader(LMP3Header& header, long long& start, long long& end);
    bool SkipFrame();
    bool BufferAudio(int* destination);
    void FrameFound(long long frame, long long start, long long end);
    bool GetNearestPreviousFrame(long long frame, long long& foundFrame, long long& offset);
    void CacheInit(long long samples);
    void ResetDecoder();
    // Decodes the next whole frame; false at the end of the data or on a broken frame.
    bool DecodeFrame(int* output);
    long long CurrentSample() const { return nIndex * nSamplesPerFrame + nOffset; }
    long long LimitFrames() const { return nTotalFrames - nLeadingDropped; }
    // The most frames the data can hold (every count taken from a tag or a cache is bounded by it).
    long long MostFrames() const;

    int nFd = -1;
    long long nDataStart = 0;   // first byte of the stream (0 for a plain file)
    long long nFileEnd = 0;     // end of the bytes we may read
    long long nDataEnd = 0;     // file end less a trailing ID3v1 tag
    long long nFilePos = 0;
    long long nFirstFrameOffset = 0;
    long long nTagOffset = 0;

    LMP3Header hFirst;
    long long nTotalFrames = 0;
    long long nTagFrames = 0;  // the frame count of a VBRI, Xing or Info tag (0 when none)
    long long nLeadingDropped = 0;
    long long nIndex = 0;
    long long nSamplesPerFrame = 1152;
    long long nOffset = 0;
    long long nBuffered = 0;
    bool bGapless = false;
    long long nEncoderDelay = 0;
    long long nEncoderPadding = 0;
    double dBytesPerFrame = 0;
    bool bVariable = false;
    bool bCounted = false;

    std::vector<FramePosition> aCache;
    long long nCacheStep = 1;
    long long nCacheHighest = 0;

    std::unique_ptr<int[]> aFrameBuffer;  // 1152 x 2
    std::unique_ptr<int[]> aConvert;      // 8192 x 2, for float reads
    long long nHeaderIndex = 0;  // the frame (counted from the first audio frame) the reader is at
    std::unique_ptr<LMP3SourceState> pState;
};

class LMP3File {
public:
    // An LMP3Source on the path with gapless trimming on.
    static LSoundSource OpenSource(const char* path, bool accurate);
    // The opener of Layer III data in a WAV file (format tag 85), for LWaveFile::SetCodec: accurate
    // scanning and gapless trimming on.
    static LSoundSource OpenWaveCodecSource(LWaveCodecSourceArgs& args);
};

// Decodes one frame from raw bytes without a file (for the fuzz harness and tests): feeds the
// bytes to a fresh decoder frame after frame and returns the number of frames decoded.
int LMP3DecodeBuffer(const unsigned char* bytes, size_t size, int* output, size_t outputFrames);
