// Playing a sound source on an output device.
//
// Three layers: LCARingBuffer, a float ring between the feeder thread and the device's render
// callback; LSoundPlayerLLCA, the device back end (an output stream, the render callback with gain
// and level metering, cueing and resynchronisation); and LSoundPlayerTemplate<LSoundPlayerLLCA>, the
// player: a feeder thread that pulls the source into the ring, a done-handler thread that follows the
// device's progress, and reports to an LSoundPlayerNotify on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <llib/core/lsignal.h>
#include <llib/core/lthread.h>
#include <llib/devices/lsounddevice.h>
#include <llib/system/queuednotify.h>
#include <llib/sound/lcrossfade.h>
#include <llib/sound/ldb.h>
#include <llib/sound/ldbmultichannel.h>
#include <llib/sound/lringbuffer.h>
#include <llib/sound/lsoundstream.h>
#include <llib/sound/lsoundtime.h>

namespace platform::audio {
class PlaybackStream;
}

// Receiver of a player's reports; every operation does nothing by default.
class LSoundPlayerNotify {
public:
    virtual ~LSoundPlayerNotify() = default;
    virtual void spntfPlay(long id) {}
    virtual void spntfStop(long id) {}
    virtual void spntfCue(long id) {}
    virtual void spntfPause(long id) {}
    virtual void spntfTime(LSoundTime position, long id) {}
    virtual void spntfLevel(LDBMultiChannel<LdB<signed char> > const& levels, long id) {}
};

// Float ring between one writer (the feeder) and one reader (the render callback), on the library's
// sound ring counted in samples: one slot stays empty, so capacity - 1 samples can be queued.
class LCARingBuffer {
public:
    LCARingBuffer(std::uint64_t capacitySamples, std::int64_t chunkFrames);

    // Takes a new channel count (capacity in frames and scratch buffers recomputed); empties the ring.
    void SetChannels(int channels);
    int GetChannels() const { return m_nChannels; }

    // Reads up to `frames` frames of the source (limited to what remains of it) into the ring in
    // chunks of at most the chunk size; zeros without a source. Callers test the free space first;
    // what finds no room is dropped.
    void Write(LSoundSourceBase* source, std::int64_t frames);
    // Takes `frames` frames out as 32-bit integers after measuring levels and applying the gain;
    // adds the bytes produced to `bytes`. Callers take no more than is queued; frames beyond it
    // would come out silent.
    void Read(std::int32_t* out, std::uint64_t& bytes, std::int64_t frames, float gain,
              LDBMultiChannel<LdB<signed char> >& levels);

    std::int64_t GetQueuedFrames() const;
    std::int64_t GetFreeFrames() const;
    void Empty();                                  // read index := write index (any thread)
    void DropQueuedBeyond(std::int64_t frames);    // keeps the `frames` oldest queued frames
    std::int64_t GetCapacityFrames() const { return (std::int64_t)m_nCapacityFrames; }
    std::int64_t GetChunkFrames() const { return m_nChunkFrames; }

    std::int64_t nRenderLag = 0;  // four times the device's largest request, in frames
    LSignalObject soWritten;
    LSignalObject soRead;

private:
    std::uint64_t m_nCapacity;  // samples
    LRingBuffer<float> m_ring;  // samples, whatever the channel count
    std::vector<float> m_readScratch, m_writeScratch;
    int m_nChannels = 1;
    std::uint64_t m_nCapacityFrames;
    std::int64_t m_nChunkFrames;
};

// The device back end.
class LSoundPlayerLLCA {
public:
    static constexpr std::uint64_t kRingSamples = 0x40000;
    static constexpr std::int64_t kChunkFrames = 8192;
    static constexpr int kCueFrames = 512;
    enum { kErrorNoData = 12 };

    LSoundPlayerLLCA(LSignalObjectRef dataWritten, LSignalObjectRef feederFinished);
    ~LSoundPlayerLLCA();
    LSoundPlayerLLCA(const LSoundPlayerLLCA&) = delete;
    LSoundPlayerLLCA& operator=(const LSoundPlayerLLCA&) = delete;

    bool Init(LSoundSource& source, unsigned short startMode, LThread* feeder);
    bool OpenAudioUnit();
    void CloseAudioUnit();
    void SetSoundSource(LSoundSource& source);
    void SetDevice(LSoundPlayDevice const& device);
    LSoundPlayDevice const& GetDevice() const { return m_device; }
    void MapChannels();
    bool SetFormat();
    void Start();
    void Play();
    void Pause();
    void Stop();
    void PrepareSeek() {}
    void Seek(long long frame);
    void Cue();
    void WriteCueBuffer();
    bool IsNextBufferReady();
    void WriteBuffer(long long frames);
    void PrefillBuffer() {}
    bool PlayRemainingBuffer();
    bool WaitForEmptyBuffer();
    long long GetLagToPlayCursor();
    long long GetLagToWriteCursor();
    long long _GetPositionSample();
    LSoundTime GetEnd() const;
    void ResyncStart();
    void ResyncBuffer(bool refill);
    void ResyncFinish();
    void SetPlayVolumeStandard(LdB<signed char> const& level);
    void SetPlayVolume(LdB<signed char> const& level) { SetPlayVolumeStandard(level); }

    // The render callback: fills up to `frames` frames; answers how many it filled. Real-time: it
    // only tries the player's lock, and a block that finds it held by a stop, cue or resync on
    // another thread is silence; the levels it publishes are likewise skipped while GetLevels
    // copies them.
    std::size_t RenderData(std::int32_t* out, std::size_t frames);

    long long GetPlayPosition() const { return m_nPosition.load(); }
    int GetSampleRate() const { return m_nRate; }
    int GetChannels() const { return m_nChannels; }
    int GetError() const { return m_nError; }
    bool IsPlaying() const { return m_bPlaying; }
    bool IsPaused() const { return m_nFlags & kPaused; }
    bool IsCueing() const { return m_nFlags & kCueing; }
    float GetPlayGain() const { return m_fPlayGain; }
    LDBMultiChannel<LdB<signed char> > GetLevels() const;
    LCARingBuffer& GetRing() { return m_ring; }
    LSoundSource& GetSource() { return m_source; }
    LThread* GetFeeder() const { return m_pFeeder; }

private:
    enum : unsigned { kPaused = 2, kCueing = 4 };
    bool CreateStream();
    void RecomputePosition();
    std::int64_t FirstWriteFrames() const;

    std::recursive_mutex m_mutex;  // the render callback and resynchronisation
    std::mutex m_levelsMutex;      // m_levels, between the render callback and GetLevels
    LSignalObjectRef m_soDataWritten;
    LSignalObjectRef m_soFeederFinished;
    std::unique_ptr<platform::audio::PlaybackStream> m_stream;
    LSoundSource m_source;
    LSoundPlayDevice m_device;
    LThread* m_pFeeder = nullptr;
    std::atomic<long long> m_nPosition{0};
    unsigned short m_nStartMode = 0;
    int m_nRate = 44100;
    int m_nChannels = 1;
    int m_nStreamRate = 0, m_nStreamChannels = 0;  // the open stream's format
    LCARingBuffer m_ring;
    LSignalObject m_soRendered;
    LDBMultiChannel<LdB<signed char> > m_levels;
    signed char m_nVolume = 0;
    float m_fPlayGain = 1.0f;
    std::vector<std::int32_t> m_cue;
    std::uint64_t m_nCueBytes = 0;
    std::int64_t m_nAccFrames = 0;
    std::int64_t m_nAccCallbacks = 0;
    double m_accLevels[256] = {};
    bool m_bResync = false;
    std::int64_t m_nResyncPending = 0;
    std::atomic<bool> m_bPlaying{false};
    std::atomic<unsigned> m_nFlags{0};
    int m_nError = 0;
    std::vector<float> m_cueScratch;
};

template <class Player>
class LSoundPlayerDoneHandlerThread : public LThread {
public:
    explicit LSoundPlayerDoneHandlerThread(Player& p) : m_player(p) {}
    ~LSoundPlayerDoneHandlerThread() override { StopThreadNow(); }

protected:
    void ThreadFunction() override { m_player.ThreadFunctionDoneHandler(); }

private:
    Player& m_player;
};

template <class Backend>
class LSoundPlayerTemplate : public LThread, public LThreadQueuedNotify, public LSoundPlayerNotify {
public:
    LSoundPlayerTemplate();
    ~LSoundPlayerTemplate() override;

    // Plays the source from its position; start mode 1 prepares everything and stays paused.
    bool Start(LSoundSource& source, unsigned short startMode = 0);
    void Stop();
    void Seek(long long frame);
    // Replaces the source (when stopped, or while the owner holds the player with Lock).
    void SetSoundSource(LSoundSource& source);
    void SetDevice(LSoundPlayDevice device);
    void EvNotify() override;

    // The owner holds the player mutex around a source change of a playing player.
    void Lock();
    void Unlock();

    bool IsStarted() const { return m_bStarted; }
    Backend& GetBackend() { return m_backend; }
    LCrossFadeSource& GetCrossFade() { return m_crossFade; }

    void ThreadFunctionDoneHandler();

    // Who hears the player's reports; null: nobody.
    LSoundPlayerNotify* pNotify;
    long nNotifyID = 0;

protected:
    // The receiver, or one that does nothing when there is none.
    LSoundPlayerNotify& Receiver() {
        static LSoundPlayerNotify nobody;
        return pNotify ? *pNotify : nobody;
    }
    void ThreadFunction() override;

private:
    void StopFeeder();
    void Boost(bool feeder);
    LSoundSource Prepare(LSoundSource& source);

    LSignalObject m_soWakeFeeder;
    LSignalObject m_soDataWritten;
    LSignalObject m_soFeederFinished;
    Backend m_backend;
    LSoundSource m_source;
    std::recursive_mutex m_mutex;
    LCrossFadeSource m_crossFade;
    long long m_nRememberedPosition = 0;
    bool m_bStarted = false;
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bPending{false};
    bool m_bLocked = false;
    std::atomic<bool> m_bFeederBoosted{false};
    std::atomic<bool> m_bDoneBoosted{false};
    std::atomic<long> m_nRenders{0};
    LSoundPlayerDoneHandlerThread<LSoundPlayerTemplate> m_doneHandler;
};

using LSoundPlayer = LSoundPlayerTemplate<LSoundPlayerLLCA>;
extern template class LSoundPlayerTemplate<LSoundPlayerLLCA>;
