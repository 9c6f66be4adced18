// The speech synthesis thread of the text-to-speech window: cuts the text into chunks of 100 words,
// has each spoken into a streaming source by the synthesiser on the worker thread, and plays them
// one after the other on a player of its own. Everything that touches the player (and the voice's
// effect chain in "Preview Mode") happens on the main thread: the worker posts a notification and
// waits on a signal until the main thread has handed the chunk to the player, then waits on a
// second signal, set by the player's stop report, until the chunk has been played. The window
// drives the object with queued data notifications (delivered on the main thread).
#pragma once

#include <llib/core/lsignal.h>
#include <llib/core/lstring.h>
#include <llib/core/lthread.h>
#include <llib/devices/lsoundplayer.h>
#include <llib/sound/lsoundstream.h>
#include <llib/system/queuednotify.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

// What the synthesis thread tells its window (on the main thread).
class VOpenTTSThreadNotify {
public:
    virtual ~VOpenTTSThreadNotify() = default;
    virtual void openttsntf() = 0;
};

// The length of the chunk that starts at `index`: it ends just before the `words`-th space that
// follows its first byte, or at the text's end; 0 when index is at or past the end.
size_t VTTSChunkLength(const char* text, size_t length, size_t index, int words);

class VOpenTTSThread : public LThread,
                       public LQueuedNotifyDataHandler,
                       public LThreadQueuedNotify,
                       public LSoundPlayerNotify {
public:
    // The messages of the window (EvQueuedNotifyData codes).
    enum : unsigned int {
        kMsgVoice = 1019,
        kMsgStart = 3001,
        kMsgStop = 3002,
        kMsgText = 3003,
        kMsgResume = 3004,
        kMsgPause = 3005,
        kMsgPrefix = 3006,
        kMsgTextPointer = 3008,
        kMsgStopOnDestroy = 3009,
    };
    static constexpr int kPriority = 20;

    VOpenTTSThread();
    ~VOpenTTSThread() override;

    void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long lengthOrIntData) override;
    void EvNotify() override;
    void spntfStop(long id) override;

    // States the window reads.
    bool HoldsText() const { return !text.IsEmpty(); }
    bool IsPlayerPlaying() const { return player.IsStarted(); }
    bool IsPlayerPaused() { return player.GetBackend().IsPaused(); }
    LSoundPlayer& GetPlayer() { return player; }

    // Pauses and resumes the player as the window's Pause and Continue do (main thread).
    void PausePlayer();
    void ResumePlayer();

    LStringLongTemplate<char> text;
    LStringLongTemplate<char> prefix;
    int voiceIndex = 0;
    std::atomic<bool> idle{true};
    int wordsPerChunk = 100;
    std::atomic<bool> synthesizing{false};
    // "Preview Mode": each chunk plays through the chain this gives (null or an unusable result:
    // the chunk plays unchanged). Called on the main thread.
    bool preview = false;
    std::function<LSoundSource(LSoundSource&)> previewChain;
    VOpenTTSThreadNotify* notifyTarget = nullptr;
    // Chunks handed to the player since the object was made (for tests and the log).
    std::atomic<int> chunksPlayed{0};

protected:
    void ThreadFunction() override;

private:
    void Notify();

    LSoundPlayer player;
    LSoundSource chunkSource;
    std::recursive_mutex lock;
    LSignalObject chunkSignal;   // main thread -> worker: the chunk went to the player
    LSignalObject playedSignal;  // the player stopped (the chunk ended, or Stop)
    bool chunkReady = false;
    bool finished = false;
    bool started = false;
};
