// Recording an input device into a sound sink.
//
// Two layers: LSoundRecLLCA, the device back end (a capture stream whose callback fills a ring of
// device buffers holding at least four seconds), and LSoundRecorderTemplate<LSoundRecLLCA>, the
// recorder: a thread that takes the filled buffers, converts them to float, measures levels, applies
// the start- and stop-level logic and writes the sink, and reports to an LSoundRecorderNotify on the
// main thread.
//
// When the setting "Recorder"/"Autotrim" is set and does not begin with "0", the silent tail of a
// recording is cut 450 ms after the last loud buffer when it ends.
//
// The capture callback never waits: when the recorder thread is so late that the ring is full, the
// block is dropped and counted as an overrun.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <llib/core/lsignal.h>
#include <llib/core/lthread.h>
#include <llib/devices/lsounddevice.h>
#include <llib/system/queuednotify.h>
#include <llib/sound/ldb.h>
#include <llib/sound/ldbmultichannel.h>
#include <llib/sound/lsoundstream.h>
#include <llib/sound/lsoundtime.h>

namespace platform::audio {
class CaptureStream;
class SourceNode;
}

enum eRecorderErrorState { kRecorderErrorNone = 0 };

// Receiver of a recorder's reports; every operation does nothing by default.
class LSoundRecorderNotify {
public:
    virtual ~LSoundRecorderNotify() = default;
    virtual void srntfRecord(long id) {}
    virtual void srntfWait(long id) {}
    virtual void srntfStop(long id) {}
    virtual void srntfTime(LSoundTime position, long id) {}
    virtual void srntfLevel(LDBMultiChannel<LdB<signed char> > const& levels, long id) {}
    virtual void srntfError(eRecorderErrorState state, long id) {}
};

// One device buffer of the ring.
struct LSoundRecLLCABuffer {
    std::int64_t nSamples = 0;            // frames per buffer x channels
    std::int64_t nFrames = 0;             // frames per buffer
    std::vector<std::int32_t> samples;
    std::atomic<std::int64_t> nFilled{0};  // filled frames; 0 = free
};

// Where the capture callback hands its audio on, as float, instead of through the ring and the
// recorder's thread: a live road then spends no thread wake-up per buffer. Called on the capture
// thread, which it must never hold up.
class LSoundRecDirect {
public:
    virtual void RecDirectData(const float* samples, std::int64_t frames) = 0;

protected:
    ~LSoundRecDirect() = default;
};

// The device back end.
class LSoundRecLLCA {
public:
    LSoundRecLLCA();
    ~LSoundRecLLCA();
    LSoundRecLLCA(const LSoundRecLLCA&) = delete;
    LSoundRecLLCA& operator=(const LSoundRecLLCA&) = delete;

    // A selection whose index names no input device becomes index -1.
    void SetDevice(LSoundRecordDevice const& device);
    LSoundRecordDevice const& GetDevice() const { return m_device; }
    // Frames per buffer of the next Open, kept within the audio layer's limits; 0 picks a tenth of a
    // second within those limits. A live road asks for small buffers: each buffer's length is time
    // the voice waits before anything can process it.
    void SetFramesPerBuffer(int frames) { m_nRequestedFrames = frames; }
    // Where PipeWire answers, record through a native PipeWire stream at the graph's quantum (the
    // frames per buffer are then not asked for): taken at the next open.
    void SetNativeOnPipeWire(bool native) { m_bNativeOnPipeWire = native; }
    // With a native stream, a published source whose cycle the microphone's drives (taken at the
    // next open; null: none).
    void SetDrives(std::shared_ptr<platform::audio::SourceNode> node) { m_drives = std::move(node); }
    const std::shared_ptr<platform::audio::SourceNode>& Drives() const { return m_drives; }

    // Opens the selected device for the sink (which may be wrapped in rate and channel converters);
    // false when the device is missing or unusable.
    bool Open(LSoundSink& sink, LThread* thread);
    // Starts and stops delivery; Start also empties the ring.
    bool StartDevice();
    void StopDevice();
    void Close();

    // The capture callback: stores `frames` frames of the opened channel count, or drops them when
    // the ring is full; with a direct receiver set, hands them to it instead. Never waits.
    void AudioUnitInputCallback(const std::int32_t* samples, std::size_t frames);
    // Sets (or with null clears) the direct receiver. Once delivery has been stopped (StopDevice),
    // the callback no longer uses the one it had.
    void SetDirect(LSoundRecDirect* receiver) { m_direct.store(receiver, std::memory_order_release); }

    // Waits up to 3000 ms for the next filled buffer and converts it to float into `out` (samples
    // per buffer floats); false on a stop request of the thread or a time-out.
    bool WaitForDataAndRead(LThread& thread, float* out);
    // Takes the next filled buffer without waiting; its frames, 0 when none.
    std::int64_t FlushData(float* out);

    int GetSupportedSampleRate(int wanted) const { return m_device.GetSupportedSampleRate(wanted); }

    std::int64_t GetFramesPerBuffer() const { return m_nFramesPerBuffer; }
    std::int64_t GetSamplesPerBuffer() const { return m_nSamplesPerBuffer; }
    std::uint32_t GetBufferCount() const { return m_nBufferCount; }
    int GetChannels() const { return m_nChannels; }
    int GetRate() const { return m_nRate; }
    // Blocks dropped because the ring was full.
    std::uint64_t GetOverrunCount() const { return m_nOverruns.load(); }

private:
    bool TakeBuffer(float* out);
    void DeliverDirect(LSoundRecDirect& receiver, const std::int32_t* samples, std::size_t frames);

    std::unique_ptr<platform::audio::CaptureStream> m_stream;
    LSoundRecordDevice m_device;
    std::unique_ptr<LSoundRecLLCABuffer[]> m_buffers;
    std::uint32_t m_nBufferCount = 0;
    std::uint32_t m_nReadIndex = 0;
    std::uint32_t m_nWriteIndex = 0;   // the buffer the callback fills
    std::int64_t m_nWritePartial = 0;  // frames already in it
    std::int64_t m_nFramesPerBuffer = 0;
    int m_nRequestedFrames = 0;
    bool m_bNativeOnPipeWire = false;
    std::shared_ptr<platform::audio::SourceNode> m_drives;
    std::int64_t m_nSamplesPerBuffer = 0;
    int m_nChannels = 0;
    int m_nRate = 0;
    bool m_bRunning = false;
    bool m_bMonoDuplicate = false;
    std::atomic<std::uint64_t> m_nOverruns{0};
    // Set by the callback whenever a buffer becomes filled (one signal for the whole ring).
    LSignalObject m_soFilled;
    std::atomic<LSoundRecDirect*> m_direct{nullptr};
    std::vector<float> m_directScratch;  // made at Open, so the callback never allocates
};

template <class Backend>
class LSoundRecorderTemplate : public LThread,
                               public LThreadQueuedNotify,
                               public LSoundRecorderNotify,
                               private LSoundRecDirect {
public:
    enum { kStateStopped = 0, kStateWaiting = 1, kStateRecording = 2 };
    // Direct (with record-at-once, no length limit): the capture callback writes into the sink
    // itself and measures the levels, and the recorder's thread only reports, a few times a
    // second. The sink must never wait (a ring that drops what finds no room).
    enum : unsigned short { kFlagGoGate = 1, kFlagRecordAtOnce = 2, kFlagDirect = 4 };

    LSoundRecorderTemplate();
    ~LSoundRecorderTemplate() override;

    // Records into the sink: at once (flag 2) or from the first buffer at `startLevel`; falls back to
    // waiting after more than `silenceLimit` ms below the stop level; stops after `maxLength` ms
    // (0: no limit). With flag 1 the device starts only once the go signal is set.
    bool Start(LSoundSink& sink, LSoundTime maxLength, LdB<signed char> startLevel, LSoundTime silenceLimit,
               unsigned short flags);
    void Stop();
    void EvNotify() override;

    // The input device of the next Start (the back end's selection).
    void SetDevice(LSoundRecordDevice const& device) { m_backend.SetDevice(device); }

    int GetState() const { return m_nState.load(); }
    LSoundTime GetPosition() const { return m_nPosition.load(); }
    LDBMultiChannel<LdB<signed char> > GetLevels() const;
    Backend& GetBackend() { return m_backend; }

    // Receiver and the id it is given; set by the owner.
    LSoundRecorderNotify* pNotify;
    long nNotifyID = 0;
    // Set by the owner to let a recorder started with the go-gate flag begin.
    LSignalObject soGo;

protected:
    void ThreadFunction() override;

private:
    void MeasureLevels(const float* buffer, std::int64_t frames, LDBMultiChannel<LdB<signed char> >& out) const;
    void PublishLevels(const LDBMultiChannel<LdB<signed char> >& levels);
    void RecDirectData(const float* samples, std::int64_t frames) override;
    // The direct recorder's loop: reports until stopped or until the device stays silent.
    void RunDirect();
    long long SinkLengthMs() const;
    void CutSinkTo(long long ms);

    Backend m_backend;
    std::atomic<int> m_nState{0};
    LSoundSink m_sink;
    int m_nChannels = 1;
    std::atomic<long long> m_nPosition{0};
    long long m_nLastLoud = 0;
    LSignalObject m_soStarted;
    // The last buffer's levels, for readers on other threads. Each channel on its own: the recorder
    // never waits for a reader (a meter may show channels of two neighbouring buffers at once).
    std::atomic<std::uint8_t> m_nLevelChannels{0};
    std::array<std::atomic<signed char>, 256> m_levelValues{};
    signed char m_nStartLevel = -127;
    signed char m_nStopLevel = -127;
    long long m_nMaxLength = 0;
    long long m_nSilenceLimit = 0;
    unsigned short m_nFlags = 0;
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bDataReady{false};
    std::atomic<bool> m_bStateChanged{false};
    std::atomic<std::uint64_t> m_nDirectBlocks{0};  // blocks the callback wrote straight in
};

using LSoundRecorder = LSoundRecorderTemplate<LSoundRecLLCA>;
extern template class LSoundRecorderTemplate<LSoundRecLLCA>;
