// The pull-model stream layer: sources are asked for frames, sinks are handed frames.
//
// Audio between objects is 32-bit float, interleaved by frame, full scale +-1.0. Counts and
// positions are frames (signed 64-bit). Sources and sinks are owned through counted handles
// (LSoundSource, LSoundSink); a handle is never empty: where it would be, it holds an error object.
#pragma once

#include <atomic>

// Code of a sink's speaker arrangement; -1 where none applies.
using LSpeakerLayout = int;

// State codes of a source (0 = usable; anything else is an error).
enum : unsigned char {
    kSoundStateOK = 0,
    kSoundStateErrorSource = 1,     // the shared error source
    kSoundStateBadInput = 2,        // the input of a processing source is unusable
    kSoundStateBadFormat = 3,       // rate <= 0 or 0 channels was given
    kSoundStateBadLoop = 8,         // loop section invalid
    kSoundStateNoMemory = 9,        // a sample buffer could not be allocated
    kSoundStateEmptyLoop = 10,      // loop section empty
};

// ControlMessage code: a source whose length is only an estimate (a variable-rate MP3 without a
// frame count) finds its real end now, so GetEndSample gives it; the value is not used. It may
// read through the whole file: never on a real-time thread.
constexpr int kSoundControlFindRealEnd = 16;

// Maximum amplitude meaning "not known".
constexpr float kSoundMaxAmplitudeUnknown = 16.0f;

class LSoundSourceBase {
public:
    // A rate <= 0 becomes 44100 and 0 channels become 1; either replacement sets state 3.
    LSoundSourceBase(int rate, unsigned char channels, float maximumAmplitude);
    virtual ~LSoundSourceBase();
    LSoundSourceBase(const LSoundSourceBase&) = delete;
    LSoundSourceBase& operator=(const LSoundSourceBase&) = delete;

    // Fills exactly `frames` frames; past the end of the material, silence.
    virtual void Read(float* buffer, long long frames) = 0;
    // Index of the next frame Read delivers.
    virtual long long GetPositionSample() const = 0;
    // Frames of the material (for a streaming source: what is available so far).
    virtual long long GetEndSample() const = 0;
    virtual void Seek(long long frame);
    // Carries a request down a chain; true when some source handled it.
    virtual bool ControlMessage(int code, long* value);
    virtual long long AdjustRelativeOffset(long long offset, long long position);
    // True for sources whose end grows while they are read.
    virtual bool IsStreaming() const;
    // Sleeps the given time (resumed after an interruption).
    virtual void WaitForStreamingData(int milliseconds);

    int GetSampleRate() const { return nSampleRate; }
    unsigned char GetChannels() const { return nChannels; }
    float GetMaxAmplitude() const { return fMaxAmplitude; }
    unsigned char GetState() const { return nState; }
    bool IsOK() const { return nState == kSoundStateOK; }
    int GetRefCount() const { return nRefCount.load(); }

    void SetSampleRate(int rate);
    void SetChannels(unsigned char channels);
    void SetMaxAmplitude(float amplitude) { fMaxAmplitude = amplitude; }
    void SetState(unsigned char state) { nState = state; }

    int nSampleRate;
    unsigned char nChannels;
    float fMaxAmplitude;
    unsigned char nState;
    std::atomic<int> nRefCount{0};
};

// Reads silence, position and end 0. The shared instance (state 1) is never freed.
class LSoundSourceError : public LSoundSourceBase {
public:
    explicit LSoundSourceError(unsigned char state, int rate = 11025, unsigned char channels = 1,
                               float maximumAmplitude = kSoundMaxAmplitudeUnknown);
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return 0; }
    long long GetEndSample() const override { return 0; }
};

// Counted handle to a source. Reference counts change atomically: handles to one source are
// copied and dropped on several threads.
class LSoundSource {
public:
    LSoundSource();                                  // the shared error source
    LSoundSource(LSoundSourceBase* source);          // takes the object; null gives the error source
    LSoundSource(const LSoundSource& other);
    explicit LSoundSource(unsigned char errorCode);  // a new, unshared error source with this state
    ~LSoundSource();
    LSoundSource& operator=(const LSoundSource& other);
    LSoundSource& operator=(LSoundSourceBase* source);

    // Points the handle at the shared error source and drops the old reference.
    void Close();

    LSoundSourceBase* Get() const { return pSource; }
    LSoundSourceBase* operator->() const { return pSource; }
    LSoundSourceBase& operator*() const { return *pSource; }
    bool IsOK() const { return pSource->IsOK(); }

    // The shared error source (11025 Hz, mono, maximum amplitude 16, state 1).
    static LSoundSourceBase* GetErrorSource();
    static LSoundSourceBase* pErrorSource;

private:
    static void AddRef(LSoundSourceBase* s);
    static void Release(LSoundSourceBase* s);
    LSoundSourceBase* pSource;
};

enum : unsigned char { kSinkFlagError = 1 };

class LSoundSinkBase {
public:
    // 0 channels become 1 and set the error flag. The rate is not checked.
    LSoundSinkBase(int rate, unsigned char channels, LSpeakerLayout layout = -1);
    virtual ~LSoundSinkBase();
    LSoundSinkBase(const LSoundSinkBase&) = delete;
    LSoundSinkBase& operator=(const LSoundSinkBase&) = delete;

    virtual void Write(const float* buffer, long long frames) = 0;
    virtual void Seek(long long frame);

    int GetSampleRate() const { return nSampleRate; }
    unsigned char GetChannels() const { return nChannels; }
    long long GetFramesWritten() const { return nFramesWritten; }
    LSpeakerLayout GetSpeakerLayout() const { return nSpeakerLayout; }
    bool IsError() const { return (nFlags & kSinkFlagError) != 0; }
    void SetError() { nFlags |= kSinkFlagError; }

    long long nFramesWritten = 0;
    int nSampleRate;
    unsigned char nChannels;
    unsigned char nFlags = 0;
    LSpeakerLayout nSpeakerLayout;
    // Plain count: a sink and its handles are used by one thread at a time.
    short nRefCount = 0;
};

// 44100 Hz, mono, error flag set, layout -1; swallows every write.
class LSoundSinkError : public LSoundSinkBase {
public:
    LSoundSinkError();
    void Write(const float* buffer, long long frames) override;
};

class LSoundSink {
public:
    LSoundSink();                          // a new error sink
    LSoundSink(LSoundSinkBase* sink);      // takes the object; null gives a new error sink
    LSoundSink(const LSoundSink& other);
    ~LSoundSink();
    LSoundSink& operator=(const LSoundSink& other);
    LSoundSink& operator=(LSoundSinkBase* sink);

    // Drops the current sink and puts a new error sink in its place.
    void Close();

    LSoundSinkBase* Get() const { return pSink; }
    LSoundSinkBase* operator->() const { return pSink; }
    LSoundSinkBase& operator*() const { return *pSink; }
    bool IsError() const { return pSink->IsError(); }

private:
    static void Release(LSoundSinkBase* s);
    LSoundSinkBase* pSink;
};
