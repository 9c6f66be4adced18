// A source over one contiguous region of coded samples in an open file, and a sink that writes coded
// samples behind a header that a callback writes. The WAV, AIFF, AU, raw and VOX readers and the
// G.711 WAV writer are built from them.
//
// Both move at most kRawFileDataBufferFrames frames through their conversion buffer at a time; a
// larger request is served in pieces of that size, with the same result as one call.
//
// The source is the one block reader of stored PCM: a reader whose data lies in several pieces (the
// WAV reader's chain of data chunks) derives from it and only says where the bytes are.
#pragma once

#include <llib/core/lfile.h>
#include <llib/sound/lsampleformat.h>
#include <llib/sound/lsoundfilestate.h>
#include <llib/sound/lsoundstream.h>

#include <cstddef>
#include <cstdint>
#include <new>

// Frames held by every conversion buffer of the file readers and writers.
constexpr long long kRawFileDataBufferFrames = 8192;

// Data sizes above this mean "not known yet" (a file still being written).
constexpr unsigned long long kRawFileDataSizeUnknownAbove = 0xFFFFFF00ull;

class LRawFileDataSoundSourceBase : public LSoundSourceBase {
public:
    // Takes over the file's descriptor (the file is left without one; none gives state 4). The file
    // must stand at the first sample. Bytes per sample times channels of 0 gives state 3. A data size
    // above 0xFFFFFF00 leaves the end unknown: it is then the file's current size at every call.
    LRawFileDataSoundSourceBase(LReadFile& file, int rate, unsigned char channels, float maximumAmplitude,
                                unsigned long bytesPerSample, unsigned long dataBytes);
    ~LRawFileDataSoundSourceBase() override;

    // Leading silence before frame 0, silence past the end and for anything the file lacks; the
    // position always advances by `frames`.
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override;
    void Seek(long long frame) override;

    int nFile = -1;
    long long nDataOffset = 0;
    unsigned long long nBytesPerFrame = 0;
    long long nPosition = 0;
    // Frames in the data, -1 while not known. A reader may learn it late, from a const call.
    mutable long long nEnd = -1;

    // pread until n bytes, the end of the file or an error; the count read.
    static size_t ReadAt(int fd, void* bytes, size_t n, long long offset);

protected:
    // Fetches up to `bytes` coded bytes that begin `index` bytes into the data; the count had. By
    // default the data is one region at nDataOffset.
    virtual size_t FetchBytes(void* raw, size_t bytes, unsigned long long index);
    // Converts `samples` coded samples from the conversion buffer into `out`.
    virtual void ConvertBuffer(float* out, long long samples) = 0;
    // The conversion buffer (kRawFileDataBufferFrames frames), null when it could not be had.
    virtual void* Buffer() = 0;
    virtual unsigned SampleSize() const = 0;

private:
    void ReadPiece(float* buffer, long long frames);
};

// The reader of samples coded as T. Base is the block reader or one derived from it that takes the
// same arguments.
template <class T, class Base = LRawFileDataSoundSourceBase>
class LRawFileDataSoundSource : public Base {
public:
    LRawFileDataSoundSource(LReadFile& file, int rate, unsigned char channels, float maximumAmplitude,
                            unsigned long dataBytes)
        : Base(file, rate, channels, maximumAmplitude, sizeof(T), dataBytes)
    {
        pBuffer = new (std::nothrow) T[static_cast<size_t>(kRawFileDataBufferFrames) * this->nChannels];
        if (!pBuffer && this->nState == kSoundStateOK) this->nState = kSoundStateNoMemory;
    }
    ~LRawFileDataSoundSource() override { delete[] pBuffer; }

    T* pBuffer = nullptr;

protected:
    void ConvertBuffer(float* out, long long samples) override { ConvertSamplesIn<T>(out, pBuffer, samples); }
    void* Buffer() override { return pBuffer; }
    unsigned SampleSize() const override { return sizeof(T); }
};

class LRawFileDataSoundSinkBase;

// Writes the header: `final` is false while opening and true at close (with the final counts). The
// file stands at its start. Returns the header length in bytes.
using LRawFileDataHeaderCallback = unsigned long (*)(LRawFileDataSoundSinkBase* sink, bool final);

class LRawFileDataSoundSinkBase : public LSoundSinkBase {
public:
    // Creates or truncates the file (0644 before the umask, so never writable by others; a shared
    // lock taken without waiting; close-on-exec), writes the header and continues at startFrame
    // (held to what the file holds).
    // A file that cannot be opened sets the error flag; the sink stays usable and drops the data.
    LRawFileDataSoundSinkBase(const char* path, int rate, unsigned char channels, long long startFrame,
                              unsigned long bytesPerSample, LRawFileDataHeaderCallback header);
    // Rewrites the header with the final counts and closes the file.
    ~LRawFileDataSoundSinkBase() override;

    void Write(const float* buffer, long long frames) override;
    // Back to an earlier frame; what followed it is cut off the file. Beyond the end: ignored.
    void Seek(long long frame) override;

    int nFile = -1;
    unsigned long long nBytesPerFrame = 0;
    long long nDataOffset = 0;
    LRawFileDataHeaderCallback pHeader = nullptr;

    // For header callbacks: the open descriptor (-1 without a file) and a whole-buffer write at the
    // current position.
    int GetFile() const { return nFile; }
    bool WriteBytes(const void* bytes, size_t n);

protected:
    // Converts `frames` frames into the conversion buffer; the buffer, or null when it could not be had.
    virtual const void* ConvertSamplesOutLocal(const float* buffer, long long frames) = 0;
    // Closes the file after the final header; the typed sink calls it before freeing its buffer.
    void Finish();

private:
    bool bFinished = false;
};

template <class T>
class LRawFileDataSoundSink : public LRawFileDataSoundSinkBase {
public:
    LRawFileDataSoundSink(const char* path, int rate, unsigned char channels, long long startFrame,
                          LRawFileDataHeaderCallback header)
        : LRawFileDataSoundSinkBase(path, rate, channels, startFrame, sizeof(T), header)
    {
        pBuffer = new (std::nothrow) T[static_cast<size_t>(kRawFileDataBufferFrames) * nChannels];
        if (!pBuffer) SetError();
    }
    ~LRawFileDataSoundSink() override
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
