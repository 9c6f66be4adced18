// RIFF WAVE files: the reader (PCM of 8 to 32 bits, 32- and 64-bit float, A-law, mu-law, and the
// codecs that plug in by format tag), the PCM, float and G.711 writers, and the fmt-chunk loader.
//
// Data larger than a 32-bit chunk size can hold are written and read as a run of "data" chunks that
// follow each other directly. Readers and writers move at most kRawFileDataBufferFrames frames
// through their buffers at a time and serve larger requests in pieces.
#pragma once

#include <llib/core/lfile.h>
#include <llib/sound/lrawfiledata.h>

#include <cstdint>
#include <vector>

// WAV format tags the reader and writers know.
enum : unsigned short {
    kWaveTagPCM = 1,
    kWaveTagADPCM = 2,
    kWaveTagFloat = 3,
    kWaveTagALaw = 6,
    kWaveTagULaw = 7,
    kWaveTagIMAADPCM = 17,
    kWaveTagGSM610 = 49,
    kWaveTagMPEGLayer3 = 85,
    kWaveTagExtensible = 0xFFFE,
};

// Largest data chunk sizes the PCM writer uses: the first chunk so that the RIFF size still fits in
// 32 bits, the following ones up to a 16-byte margin.
constexpr uint32_t kWaveFirstDataChunkCapacity = 0xFFFFFFD8u;
constexpr uint32_t kWaveExtraDataChunkCapacity = 0xFFFFFFF0u;
// Header sizes while a PCM file is being written.
constexpr uint32_t kWaveRiffSizePlaceholder = 0xFFFFFFFFu;
constexpr uint32_t kWaveDataSizePlaceholder = 0xFFFFFFD9u;
// A single data chunk this large or larger is a file still being written.
constexpr uint32_t kWaveDataSizeStreaming = 0xFFFFFF01u;
constexpr unsigned kWavePCMHeaderBytes = 46;
constexpr unsigned kWaveG711HeaderBytes = 58;
// fmt chunk sizes the reader accepts.
constexpr uint32_t kWaveFmtMinBytes = 16;
constexpr uint32_t kWaveFmtMaxBytes = 8192;
constexpr int kWaveMaxRate = 196000;

// The output format that LWaveFile::OpenSink takes.
struct LWaveFileFormat {
    uint16_t wFormatTag = kWaveTagPCM;
    uint16_t nChannels = 1;
    uint32_t nSamplesPerSec = 44100;
    uint32_t nAvgBytesPerSec = 88200;
    uint16_t nBlockAlign = 2;
    uint16_t wBitsPerSample = 16;
};

// The fixed 18 bytes at the start of a fmt chunk.
struct LWaveFormatExData {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

// Loads the fmt chunk of a file (for codec names in error texts).
class LWaveFormatEx {
public:
    LWaveFormatEx() = default;
    virtual ~LWaveFormatEx() { Destroy(); }
    LWaveFormatEx(const LWaveFormatEx&) = delete;
    LWaveFormatEx& operator=(const LWaveFormatEx&) = delete;

    // Reads the fmt chunk; true when it was read and its tag, channels and rate are all non-zero.
    // A chunk of 17 bytes or fewer gives an extra size of 0. Replaces any format held before.
    bool Load(const char* path);
    void Destroy();
    // The format loaded, null before a successful read.
    const LWaveFormatExData* Get() const { return pFormat; }

    // Puts an opened file at its RIFF data before the search; the base leaves it where it is.
    virtual bool AdjustCurrentFileReadPos(LReadFileRef& file);

    LWaveFormatExData* pFormat = nullptr;
};

// One data chunk: byte offsets of its first byte and one past its last.
struct LWaveDataSegment {
    long long nStart;
    long long nEnd;
};

// The PCM and float reader: the raw block reader over the chain of data chunks.
class LSRCPCMFileBase : public LRawFileDataSoundSourceBase {
public:
    // Takes over the descriptor of a file positioned at the first data byte and looks for further
    // data chunks directly behind the first.
    LSRCPCMFileBase(LReadFile& file, int rate, unsigned char channels, float maximumAmplitude,
                    unsigned long bytesPerSample, uint32_t dataBytes);

    // While the end is unknown: taken from the header once the writer has finished it, until then
    // from the file's current size. A file shorter than its header says ends with its last frame.
    long long GetEndSample() const override;
    // The frames the header states (-1 while unknown); more than GetEndSample for a cut file.
    long long GetStatedEndSample() const { return nStatedEnd; }
    // Bytes come from where the position lies in the chunk chain, so no file offset is kept.
    void Seek(long long frame) override;
    bool IsStreaming() const override { return nEnd < 0; }
    // kSoundControlFindRealEnd: a file whose header never got its sizes (written to a pipe, or
    // still being written) is taken as complete as it is now: the end stays at the frames there
    // are, and the source is no longer a stream that readers hold back from the end of.
    bool ControlMessage(int code, long* value) override;

    mutable std::vector<LWaveDataSegment> aSegments;

protected:
    size_t FetchBytes(void* raw, size_t bytes, unsigned long long index) override;

private:
    long long nStatedEnd = -1;
    // Walks the chain of data chunks from the first; the end it gives (-1 = unknown).
    long long ScanSegments(uint32_t firstSize) const;
};

template <class T>
using LSRCPCMFile = LRawFileDataSoundSource<T, LSRCPCMFileBase>;

// The PCM and float writer.
class LSNKPCMFileBase : public LSoundSinkBase {
public:
    // Opens the file (created 0644 before the umask, not truncated), writes the header with
    // placeholders and continues at startFrame when the file already holds that many frames (else
    // behind the frames it holds).
    LSNKPCMFileBase(const char* path, int rate, unsigned char channels, unsigned bytesPerSample,
                    unsigned short formatTag, long long startFrame);
    // Writes the final sizes and closes the file.
    ~LSNKPCMFileBase() override;

    void Write(const float* buffer, long long frames) override;
    void Seek(long long frame) override;

    int nBytesPerSample = 0;
    unsigned long long nBytesPerFrame = 0;
    int nFile = -1;
    unsigned short nFormatTag = kWaveTagPCM;
    // Chunk capacities (lowered only by tests, through LWaveFile::SetDataChunkCapacities).
    uint32_t nFirstCapacity = kWaveFirstDataChunkCapacity;
    uint32_t nExtraCapacity = kWaveExtraDataChunkCapacity;
    // Data bytes in the chunk being written, and its index (0 = the first).
    unsigned long long nChunkBytes = 0;
    unsigned long long nChunkIndex = 0;

protected:
    virtual const void* ConvertSamplesOutLocal(const float* buffer, long long frames) = 0;
    void Finish();

private:
    bool WriteBytes(const void* bytes, size_t n);
    bool WriteHeader(uint32_t riffSize, uint32_t dataSize);
    void WriteData(const unsigned char* bytes, unsigned long long n);
    bool bFinished = false;
};

template <class T>
class LSNKPCMFile : public LSNKPCMFileBase {
public:
    LSNKPCMFile(const char* path, int rate, unsigned char channels, unsigned short formatTag, long long startFrame)
        : LSNKPCMFileBase(path, rate, channels, sizeof(T), formatTag, startFrame)
    {
        pBuffer = new (std::nothrow) T[static_cast<size_t>(kRawFileDataBufferFrames) * nChannels];
        if (!pBuffer) SetError();
    }
    ~LSNKPCMFile() override
    {
        Finish();
        delete[] pBuffer;
    }

    T* pBuffer = nullptr;

protected:
    const void* ConvertSamplesOutLocal(const float* buffer, long long frames) override
    {
        if (!pBuffer) return nullptr;
        ConvertSamplesOut<T>(pBuffer, buffer, frames * nChannels);
        return pBuffer;
    }
};

// Wraps a source and deletes a file once the last handle to the wrapper is gone.
class LWavSourceDeleteWhenClosed : public LSoundSourceBase {
public:
    LWavSourceDeleteWhenClosed(const char* path, const LSoundSource& source);
    // Closes the wrapped source first, then deletes the file.
    ~LWavSourceDeleteWhenClosed() override;

    void Read(float* buffer, long long frames) override { pSource->Read(buffer, frames); }
    long long GetPositionSample() const override { return pSource->GetPositionSample(); }
    long long GetEndSample() const override { return pSource->GetEndSample(); }
    void Seek(long long frame) override { pSource->Seek(frame); }
    bool IsStreaming() const override { return pSource->IsStreaming(); }
    void WaitForStreamingData(int milliseconds) override { pSource->WaitForStreamingData(milliseconds); }

    char szPath[kLFilePathSize] = {};
    LSoundSource pSource;
};

// Header callbacks of the G.711 writer: the 58-byte header with a fact chunk; return 58.
unsigned long WriteHeaderWaveG711(LRawFileDataSoundSinkBase* sink, unsigned short tag, bool final);
unsigned long WriteHeaderWaveG711ALAW(LRawFileDataSoundSinkBase* sink, bool final);
unsigned long WriteHeaderWaveG711MULAW(LRawFileDataSoundSinkBase* sink, bool final);

// What the reader hands a codec that plugs in for a format tag: the file stands at the first byte of
// the data chunk.
struct LWaveCodecSourceArgs {
    LReadFile& file;
    uint32_t nDataBytes;  // 0xFFFFFF01 or more: not known (a file still being written)
    int nRate;
    unsigned char nChannels;
    unsigned nBlockAlign;
    unsigned nBitsPerSample;
    const unsigned char* pFmt;  // the whole fmt chunk
    uint32_t nFmtBytes;
};
using LWaveCodecSourceOpener = LSoundSource (*)(LWaveCodecSourceArgs& args);
using LWaveCodecSinkOpener = LSoundSink (*)(const char* path, const LWaveFileFormat& format);

class LWaveFile {
public:
    // A reader for the file, or an error source with a file state code (3, 4, 5 or 7).
    static LSoundSource OpenSource(const char* path);
    // OpenSource wrapped so that the file is deleted when the source is released.
    static LSoundSource OpenSourceDeletingFileWhenClosed(const char* path);

    // bits <= 8: unsigned 8-bit; 9-16: 16-bit; 17-24: 24-bit; more: 32-bit integer.
    static LSoundSink OpenSinkPCM(const char* path, int rate, unsigned char channels, unsigned short bits,
                                  long long startFrame);
    static LSoundSink OpenSinkFloat(const char* path, int rate, unsigned char channels, long long startFrame);
    // tag 6 A-law, 7 mu-law; any other tag gives an error sink.
    static LSoundSink OpenSinkG711(const char* path, int rate, unsigned char channels, unsigned short tag,
                                   long long startFrame);
    // By format tag: 1 PCM, 3 (32 bits) float, 6/7 G.711, 17 and 49 through their codecs when those
    // are plugged in; anything else an error sink.
    static LSoundSink OpenSink(const char* path, const LWaveFileFormat& format);

    // Plugs a codec in for IMA ADPCM (17), GSM 06.10 (49) or MPEG layer 3 (85); null removes it.
    // False for any other tag. Without a codec the reader gives state 5 and OpenSink an error sink.
    static bool SetCodec(unsigned short tag, LWaveCodecSourceOpener source, LWaveCodecSinkOpener sink);

    // Chunk capacities of PCM writers opened from now on; 0 restores the standard value. For tests of
    // the multi-chunk layout without writing gigabytes.
    static void SetDataChunkCapacities(uint32_t first, uint32_t extra);

    // A recording whose writer ended without closing it (the process was killed) keeps the
    // placeholder sizes of a file still being written. Mending gives its header (and the sizes of
    // its further chunks) the whole frames the file holds, so every player reads what was recorded.
    // A file a writer still holds, or one that is not an unfinished PCM file of ours, is left
    // alone. True when the file was mended.
    static bool MendUnfinished(const char* path);
    // Mends every unfinished ".wav" file in the folder (not below it); how many were mended.
    static int MendUnfinishedIn(const char* folder);
};
