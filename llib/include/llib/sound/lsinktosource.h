// The bridge from push to pull: a byte ring that a sink writes into on one thread and a source reads
// from on another (one writer, one reader), each side able to wait for the other.
#pragma once

#include <llib/core/lcountedptr.h>
#include <llib/core/llock.h>
#include <llib/sound/lringbuffer.h>
#include <llib/sound/lsoundstream.h>

#include <atomic>

class LSinkToSourceBase : public LCountedObject {
public:
    // 1234800 bytes of samples: 3.5 s of 44100 Hz stereo float.
    static constexpr long long kRingBytes = 1234800;
    static constexpr unsigned kWriterWaitMs = 200;
    static constexpr unsigned kReaderWaitMs = 1000;
    static constexpr int kReaderEmptyWaits = 3;

    LSinkToSourceBase(int rate, unsigned char channels, float maximumAmplitude);

    // Copies all frames in, waiting for room while a reader is attached; without a reader (or for a
    // writer that never waits), what does not fit is dropped, and so is what finds no room within a
    // wait once the writing LThread is asked to stop.
    void Write(const float* data, long long frames);
    // Fills exactly `frames` frames: from the ring, waiting for a writer that is attached; zeros
    // when no writer is attached or the writer stays silent for three waits in a row.
    void Read(float* data, long long frames);
    // Empties the ring.
    void Reset();

    long long GetFillBytes() const { return ring.GetFill(); }
    // Room for whole frames only, so every transfer keeps the channels of a frame together.
    long long GetSpaceBytes() const { return ring.GetSpace() / nFrameSize * nFrameSize; }

    int nSampleRate;
    unsigned char nChannels;
    float fMaxAmplitude;
    long long nFrameSize;
    std::atomic<bool> bWriterAttached{false};
    std::atomic<bool> bReaderAttached{false};
    // Set by the owner when the writer runs on a thread that must never wait (a capture callback):
    // what finds no room is then dropped at once.
    std::atomic<bool> bWriterNeverWaits{false};
    // Set by a reader that only reads once this much is there (bytes): a write wakes it (sets the
    // data signal) only when the ring holds that much. Without it every write wakes the reader,
    // however little it brings.
    std::atomic<long long> nReaderWakeBytes{0};
    // What a reader waiting inside Read still needs (bytes; 0 while none waits): a write that
    // brings the ring to it wakes the reader, whatever nReaderWakeBytes asks.
    std::atomic<long long> nReaderWaitingFor{0};
    // Set by the owner while the reader runs on the writer's own thread, right after each write,
    // and reads only what is there: nobody waits on either signal, so none is set or cleared (each
    // would be a system call a block on a real-time thread). Clearing it sets both, so a side
    // that waits from then on looks at the ring again.
    void SetNobodyWaits(bool nobodyWaits);
    bool NobodyWaits() const { return bNobodyWaits.load(std::memory_order_relaxed); }
    int nEmptyWaits = 0;
    LRingBuffer<unsigned char> ring;
    LLockObject lock;

private:
    std::atomic<bool> bNobodyWaits{false};
};

// The writing side.
class LSinkToSourceSink : public LSoundSinkBase {
public:
    explicit LSinkToSourceSink(const LCountedPtr<LSinkToSourceBase>& base);
    ~LSinkToSourceSink() override;
    void Write(const float* buffer, long long frames) override;

private:
    LCountedPtr<LSinkToSourceBase> m_base;
};

// The reading side: a streaming source while a writer is attached.
class LSinkToSourceSource : public LSoundSourceBase {
public:
    explicit LSinkToSourceSource(const LCountedPtr<LSinkToSourceBase>& base);
    ~LSinkToSourceSource() override;

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return m_position; }
    // Position plus the whole frames waiting in the ring.
    long long GetEndSample() const override;
    // Relative to the position: forward skips waiting data, backward re-reads data not yet
    // overwritten; each as far as the ring allows.
    void Seek(long long frame) override;
    long long AdjustRelativeOffset(long long offset, long long position) override { return 0; }
    bool IsStreaming() const override { return m_base->bWriterAttached.load(); }
    // Waits up to `milliseconds` for the data signal (it is not reset).
    void WaitForStreamingData(int milliseconds) override;

private:
    LCountedPtr<LSinkToSourceBase> m_base;
    long long m_position = 0;
};

// Owner of a bridge.
class LSinkToSource {
public:
    LSinkToSource(int rate, unsigned char channels, float maximumAmplitude);

    // A new reading source on the ring (marks a reader attached).
    LSoundSource OpenSource();
    // A new writing sink on the ring (marks a writer attached).
    LSoundSink OpenSink();

    LSinkToSourceBase* GetBase() const { return pBase.get(); }
    const LCountedPtr<LSinkToSourceBase>& GetCounted() const { return pBase; }

    LCountedPtr<LSinkToSourceBase> pBase;
};
