// The sound engine: the user's real microphone, through the effect chain of the selected voice,
// into the virtual input device "Quelor Virtual Device"; with mute, bypass, noise reduction, a
// background sound under the voice, a master volume, and previews of what the device delivers.
//
// The road of one block: the microphone recorder writes into the input ring; the pump thread
// (VProcessThread) reads the chain built over that ring and writes each block into the
// filter-driver sink, which sends it to the virtual device. The device tells us when a recording
// application starts or stops reading it; the engine then starts or stops the microphone recorder.
// Where PipeWire answers (the native road), the microphone is a PipeWire stream of our own and
// there is no pump thread: its callback writes the block into the ring and reads the chain on
// through the pump's own code (VProcessThread::Drive) on the graph's real-time data thread.
//
// Every engine operation runs on the main thread; only the pump has a thread of its own. The
// owner (the main dialog, or a test standing in for it) sets the public flags, voice and volume and
// applies a change by Stop then Start, or swaps the chain of a running pump with SwapChain.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/llock.h>
#include <llib/core/lthread.h>
#include <llib/devices/lsounddevice.h>
#include <llib/devices/lsoundplayer.h>
#include <llib/devices/lsoundrecorder.h>
#include <llib/effects/lsppeaklimit.h>
#include <llib/system/queuednotify.h>
#include <llib/vdevice/lfilterdriver.h>
#include <llib/sound/laudiomixer.h>
#include <llib/sound/ldb.h>
#include <llib/sound/ldbmultichannel.h>
#include <llib/sound/lringbuffer.h>
#include <llib/sound/lsinktosource.h>
#include <llib/sound/lsoundstream.h>
#include <llib/sound/lsoundtime.h>

#include "inputtee.h"

#include <platform/runloop.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class VVoice;
class VSoundEngine;

// What the engine tells its receiver about the stream (numbers as stored and posted).
enum enStreamState : int {
    kStreamStateUnknown = 0,        // set at every start
    kStreamStateWaiting = 1,        // preview on, no audio yet
    kStreamStateIdle = 2,           // nobody reads the virtual device
    kStreamStateActive = 3,         // audio flows to the virtual device
    kStreamStatePreviewActive = 4,  // audio flows while a preview runs
    kStreamStateError = 5,          // unidentified error
    kStreamStateNoAudio = 6,        // no audio stream detected
    kStreamStateDriverFailed = 8,   // the virtual device could not be reached
};

// The receiver the application implements (its information panel). Always called on the main
// thread.
class VSoundEngineNotify {
public:
    virtual ~VSoundEngineNotify() = default;
    // A one-channel level record (the peak of what reaches the virtual device, or of a preview).
    virtual void vsentfLevel(const LDBMultiChannel<LdB<signed char> >& levels) {}
    virtual void vsentfIdle() {}
    // State 3 or 4, the engine's current voice, and whether the background sound is on.
    virtual void vsentfActive(enStreamState state, VVoice* voice, bool backgroundNoise) {}
    // State 5, 6 or 8.
    virtual void vsentfError(enStreamState state) {}
    virtual void vsentfWaiting() {}
};

// The engine's pump: as soon as input arrives (at the latest every 20 ms) moves what the chain can
// deliver into the sink, in blocks of at most 8192 frames, through the road's look-ahead peak
// limiter (LPeakLimiterLive: what reaches the sink is its look-ahead late), measures the peak level
// before the limiter every tenth of a second of audio and keeps the stream state, which it posts
// to the main thread.
//
// Real-time: the pump's loop takes no lock and frees nothing. A new chain is built on the main
// thread and handed over in a slot (Offer); the pump takes it at the start of a burst with one
// atomic exchange, fades the chain it replaced out under the new one (both read the input through
// taps of one tee, so neither misses a frame) and then hands it back in the same slot, which the
// main thread frees later (Reap). A slot that comes back is kept until the main thread collects it, and the
// pump takes no further chain meanwhile, so it never has to drop a reference that could be the last.
class VProcessThread : public LThread, public LQueuedNotifyDataHandler {
public:
    static constexpr long long kBlockFrames = 8192;
    // Small enough that every capture fragment the microphone hands on starts a burst.
    static constexpr long long kMinBurstFrames = 256;
    static constexpr unsigned kPollMs = 20;
    static constexpr int kWaitingPollsToNoAudio = 200;
    static constexpr int kActivePollsToIdle = 50;
    // A swapped-in chain takes over from the one it replaces over this many frames.
    static constexpr long long kCrossFadeFrames = 1024;

    explicit VProcessThread(VSoundEngine& engine);
    ~VProcessThread() override;

    // Main-thread side of the pump's posts: the engine's state report, then the level.
    void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long lengthOrIntData) override;

    // The source's position in milliseconds at the source's rate (44100 without a source). While
    // the pump runs this is the position it published after its last read, so asking never holds
    // the pump up; otherwise it is read from the source.
    LSoundTime GetSourcePosition();

    // The level in whole dB from a block peak: -127 for silence, rounded half away from zero,
    // limited to -127..127.
    static signed char PeakToLevel(float peak);

    // Main thread: the microphone was stopped (true: the recording application went, so the pump
    // reports idle as soon as the input runs out) or started again (false).
    void InputEnded(bool ended) { bInputEnded.store(ended, std::memory_order_release); }

    // The native road: no pump thread; the microphone's capture callback (PipeWire's real-time
    // data thread) runs the chain through Drive, once per graph cycle, right after it wrote its
    // block into the input ring. Everything else is the pump's: the offer slots and their
    // cross-fade, the limiter, the level and the state reports.
    // Main thread, pump stopped: makes the buffers and the limiter and opens Drive. False when
    // they cannot be made.
    bool BeginDriven();
    // Main thread: closes Drive and waits for a Drive under way to return (a block's time at most).
    void EndDriven();
    bool IsDriven() const { return bDriven; }
    // Capture callback: reads what the chain can give of the input now in the ring, into the sink.
    // Takes no lock, allocates nothing and does nothing once EndDriven has begun.
    void Drive();
    // Main thread, driven, after the microphone stopped (its callback has returned): reports idle.
    void DrivenInputEnded();

    enStreamState GetState() const { return static_cast<enStreamState>(nState.load()); }
    void SetState(enStreamState state) { nState.store(state); }
    LdB<signed char> GetLevel() const { return LdB<signed char>(nLevel.load()); }
    void SetLevel(LdB<signed char> level) { nLevel.store(level.GetValue()); }

    // Main thread, pump running: hands a built chain (and the mixer it reads, when it owns one) to
    // the pump, which takes it at its next burst. A chain offered earlier and not yet taken is
    // replaced (and freed here).
    // `tap` is the chain's reader of the live input (null when it has none): the pump starts it
    // where the input stands when it takes the chain.
    void Offer(const LSoundSource& chain, std::unique_ptr<LAudioMixer> mixer, VInputTap* tap = nullptr);
    // Main thread: frees the chains the pump gave back and, when the pump is stopped, an offer it
    // never took.
    void Reap();
    // Main thread, pump stopped: lets go of everything the pump held.
    void CloseChain();

    // Guards source and sink while the pump is stopped (Start, Stop). The running pump never takes
    // it: source and sink belong to the pump thread between Start and Stop.
    LLockObject mtx;
    LSoundSource source;
    LSoundSink sink;

protected:
    void ThreadFunction() override;

private:
    // A chain on its way between the main thread and the pump, with the mixer it reads (each
    // swapped-in chain has a mixer of its own: building one never touches the mixer being read).
    struct ChainSlot {
        LSoundSource chain;
        std::unique_ptr<LAudioMixer> mixer;
        VInputTap* tap = nullptr;  // inside the chain
    };

    // Pump: queues a state report for the main thread (the level travels in nLevel).
    void Post(enStreamState state);
    // Main thread: hands every queued report to EvQueuedNotifyData, in order.
    void DeliverReports();
    // Pump: swaps in an offered chain when there is one and the return slot is free; the chain it
    // replaces fades out under the new one over kCrossFadeFrames.
    void TakeOffer();
    // Pump: mixes the fading chain's frames (read first, into fadeBuffer) under the block the new
    // chain gave.
    void CrossFade(float* block, long long frames, unsigned char channels);
    // Pump: hands the fading chain back through the return slot.
    void EndFade();
    void PublishPosition();
    // The buffers and limiter of a run (pump start or BeginDriven).
    bool Prepare();
    // Reads `frames` of the chain, in blocks, through the cross-fade and the limiter into the sink,
    // with the level and state reports.
    void Burst(long long frames, bool driven);
    // Main thread, driven and waiting for a preview's audio: reports no audio after the pump's wait.
    void WatchWaiting();

    VSoundEngine& engine;
    std::atomic<int> nState{kStreamStateUnknown};
    std::atomic<signed char> nLevel{0};
    std::atomic<bool> bInputEnded{false};
    // The mixer of the running chain when it came through an offer.
    std::unique_ptr<LAudioMixer> mixer;
    std::atomic<ChainSlot*> pOffered{nullptr};
    std::atomic<ChainSlot*> pReturned{nullptr};
    // The chain fading out (pump only) and how far its fade has come.
    ChainSlot* pFading = nullptr;
    long long nFaded = 0;
    std::unique_ptr<float[]> buffer;      // made when the pump starts or is driven
    std::unique_ptr<float[]> fadeBuffer;  // the same
    size_t nBufferChannels = 8;
    long long nLevelInterval = 4410;
    long long nSinceLevel = 0;
    // Driven mode: set and cleared on the main thread around the gate; Drive runs only while the
    // gate is open, and EndDriven waits out a Drive that entered before it closed.
    bool bDriven = false;
    std::atomic<bool> bDriveOpen{false};
    std::atomic<int> nDriving{0};
    long long nDrivenSilentMs = 0;
    platform::runloop::SourceId waitingWatch = 0;
    // The road's limiter, after the cross-fade: made when the pump starts, kept across chain swaps.
    std::unique_ptr<LPeakLimiterLive> limiter;
    std::atomic<long long> nPosition{0};
    std::atomic<int> nPositionRate{44100};
    // State reports on their way to the main thread: a lock-free ring made with the thread, whose
    // data signal the main loop watches. A report that finds the ring full (the main thread has
    // been held up for many seconds) is dropped; the state itself stays in nState.
    static constexpr long long kReportSlots = 256;
    LRingBuffer<std::int32_t> reports{kReportSlots};
    platform::runloop::SourceId reportWatch = 0;
};

namespace platform::audio {
class SourceNode;
}

class VSoundEngine : public LFilterDriverNotify,
                     public LQueuedNotifyDataHandler,
                     public LSoundRecorderNotify,
                     public LSoundPlayerNotify {
public:
    // Event ids on the engine's own queue.
    enum : unsigned {
        kEventRecordStart = 1,
        kEventRecordStop = 2,
        kEventPreviewTime = 3,
        kEventHelperLost = 4,
        // The plug-in's word that a recording of the device began or ended.
        kEventLinkRecordStart = 8,
        kEventLinkRecordStop = 9,
        // The engine's own device node on the native road: a recording of it began or ended, or
        // its connection went (the server ended or restarted).
        kEventNodeRecordStart = 5,
        kEventNodeRecordStop = 6,
        kEventNodeLost = 7
    };
    static constexpr int kDefaultRate = 44100;
    static constexpr unsigned char kDefaultChannels = 2;
    static constexpr long long kLivePreviewDelayMs = 400;

    VSoundEngine();
    ~VSoundEngine() override;
    VSoundEngine(const VSoundEngine&) = delete;
    VSoundEngine& operator=(const VSoundEngine&) = delete;

    // Starts the road at the format of the virtual device (0 for either: 44100 Hz, 2 channels). On
    // the native road the rate is the graph's whatever is asked (RoadRate): the microphone, the
    // input ring, the chain and the device all run at it, so nothing of ours or PipeWire's converts.
    // False, with vsentfError(8), when the device cannot be reached or the input ring is unusable.
    bool Start(int rate, unsigned char channels);
    // Stops the pump. The system default input stays on the virtual device until the engine goes
    // (RestoreSystemDefaultInput), so that a restart does not move other programs' recordings.
    void Stop();

    // The live chain over the live input, ending in the output guard; the pump limits what it
    // reads of it.
    LSoundSource BuildEffectChain();
    // The same chain over a file source (previewing or processing a file with the current voice);
    // `file` is replaced by the chain too.
    LSoundSource BuildEffectChainPreviewFile(LSoundSource& file);
    // Replaces the chain of the pump with a fresh one. The chain is built here, on the caller's
    // thread; a running pump takes it at its next burst, without waiting for this thread.
    void SwapChain();
    // Makes `voice` the current voice (a switch in the voice list or by hot key).
    void SelectVoice(VVoice* voice);
    bool DoesChainContainVoicePitchShifter();

    LSoundRecordDevice GetRealRecordDevice();
    void SetQuelorDeviceSystemDefault();
    // Gives the system its default input back (the one remembered when the engine first switched
    // it to the virtual device). Done once when the engine goes; a run that died is mended at the
    // next start.
    void RestoreSystemDefaultInput();
    void SetStreamState(enStreamState state);

    // Previews.
    void PreviewStartLive();
    void PreviewStartSpeakListen();
    void PreviewStop();
    bool PreviewPlay();
    // "Recording/vocalpreview.wav" in the user data folder, or in record
    // mode the local date and time of the moment ("2024-03-05 09-07-02.wav"). Creates the folder.
    void CreatePreviewFilePath(LFilePath& out);
    void CreatePreviewFilePath(LFilePath& out, time_t moment);
    const char* GetPreviewFilePath() const { return szPreviewFilePath; }

    // Virtual device link (any thread).
    void fdntfVolumeChanged(LdB<signed char> level) override;
    void fdntfMuteChanged(bool muted) override;
    void fdntfRecordStart() override;
    void fdntfRecordStop() override;
    void fdntfHelperLost() override;
    // The engine's queue (main thread).
    void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long lengthOrIntData) override;
    // Preview recorder and monitor player.
    void srntfTime(LSoundTime position, long id) override;
    void spntfLevel(LDBMultiChannel<LdB<signed char> > const& levels, long id) override;
    void spntfStop(long id) override;

    LFilterDriver& GetLink() { return link; }
    VProcessThread& GetProcessThread() { return processThread; }
    LSoundRecorder& GetMicrophoneRecorder() { return micRecorder; }
    LSoundRecorder& GetPreviewRecorder() { return previewRecorder; }
    LSoundPlayer& GetMonitorPlayer() { return monitorPlayer; }
    LSinkToSource& GetInputRing() { return inputRing; }
    const LSoundSink& GetOutputSink() const { return outputSink; }
    // The source the live chain reads: the input ring's reading side once started. Replaceable
    // for an owner (or a test) that feeds the engine from elsewhere.
    const LSoundSource& GetInputSource() const { return inputSource; }
    void SetInputSource(const LSoundSource& source) { inputSource = source; }
    bool IsStarted() const { return processThread.IsRunning() || processThread.IsDriven(); }
    // Whether the running road is the native one (PipeWire answers): the microphone's callback
    // drives the chain instead of the pump thread. Decided at every Start.
    bool IsNativeRoad() const { return bNativeRoad; }
    // True while the engine publishes the device itself (the native road's one-process shape).
    bool PublishesDevice() const;
    // The rate the live road runs at (the input ring's): the graph's on the native road (as the
    // device supports it, LVADNativeRoadRate), 44100 on PulseAudio. Decided at every Start that
    // finds the road stopped: a graph whose rate changes while the road runs is followed at its
    // next start.
    int RoadRate() const { return inputRing.GetBase()->nSampleRate; }
    // The live chain's level before the pump's limiter: the largest magnitude the chain gave since the
    // pump last set it to -1 (-1: no live chain has been read since). Pump thread only.
    std::atomic<float>& ChainPeak() { return fChainPeak; }

    // Set by the application.
    std::atomic<bool> bPreview{false};  // also read by the pump
    bool bLivePreview = false;
    bool bMute = false;
    bool bBypass = false;
    bool bBackgroundNoise = false;
    bool bNoiseReduction = false;
    bool bRecordMode = false;
    VVoice* pCurrentVoice = nullptr;  // not owned
    LdB<signed char> outputVolume{0};
    VSoundEngineNotify* pNotify = nullptr;  // not owned
    // Hears each stop of the monitor player (the end of a recording's playback, main thread),
    // after the engine's own handling; not owned.
    LSoundPlayerNotify* pPlayerStopNotify = nullptr;
    long long nBackgroundResumeMs = 0;
    bool bBackgroundResume = false;

private:
    LSoundSource BuildChainOver(LSoundSource chain, LAudioMixer& mixer, bool live);
    // A reader of the live input of its own, so that the chain swapped in and the one it
    // replaces can both read it while they cross-fade.
    LSoundSource LiveInput(VInputTap** tap = nullptr);
    // The live chain in stereo, for the pump.
    LSoundSource BuildPumpChain(LAudioMixer& mixer, VInputTap** tap = nullptr);
    LSoundSource OpenBackground(bool live, long long voiceEnd);
    void SelectMonitorDevice();
    void StartMicrophone();
    // Follows the server that answers now (logged when it is another than at the last start, or
    // the graph's rate is another); sets nNativeRate on the native road.
    void ChooseRoad();
    // Makes the input ring, and the microphone, input and device sink made on it, run at `rate`
    // (nothing changes while the road runs or when the rate is already that one).
    void FollowRoadRate(int rate);
    // On the native road, publishes the device as a node of this process (the audio host then
    // withdraws its own); logged when it cannot, and the device stays the audio host's.
    void PublishDevice(bool logFailure = true);
    // Tries PublishDevice again shortly, until the node is published.
    void ScheduleRepublish();
    // Stops the microphone and lets the node go.
    void DropDevice();
    // A recording of the device began or ended, as the plug-in or the engine's own node tells it;
    // the recording of the device is the union of both (main thread).
    void RecordingChanged(bool node, bool recording);

    LFilterDriver link;
    // The device as a node of this process (native road), the sink the chain writes into (the
    // node while it is published, else the plug-in's link), and the main-loop timer that publishes
    // it again after the server went.
    std::shared_ptr<platform::audio::SourceNode> deviceNode;
    std::atomic<platform::audio::SourceNode*> pDeviceNode{nullptr};
    int nDeviceNodeRate = 0;
    platform::runloop::SourceId republishWatch = 0;
    bool bLinkRecording = false;
    bool bNodeRecording = false;
    LSoundSource inputSource;
    std::shared_ptr<VInputTee> liveTee;
    LSoundSink outputSink;
    VProcessThread processThread;
    LSoundRecorder previewRecorder;
    LSoundRecorder micRecorder;
    LSinkToSource inputRing;
    LSoundSink inputRingSink;
    LSinkToSource previewRing;
    LSoundPlayer monitorPlayer;
    LSoundSource previewSource;
    LSoundSink previewSink;
    LAudioMixer liveMixer;
    LAudioMixer fileMixer;
    LFilePath szPreviewFilePath = {};
    bool bDefaultInputSwitched = false;
    bool bNativeRoad = false;
    int nNativeRate = kDefaultRate;
    std::string sRoadServer;
    std::atomic<float> fChainPeak{-1.0f};
    LQueuedNotifyDataSender sender;
};
