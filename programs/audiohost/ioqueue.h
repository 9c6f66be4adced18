#pragma once
// How much audio the audio host keeps queued in the server ahead of the device's recorders.
//
// Every frame queued is heard that much later, but the queue must cover the host's own wake-ups.
// A run starts with the long queue, which held on a machine busy with other work; once the run has
// played a while without the server running dry, the queue is shortened. What the long queue held
// beyond the short one then stands in the plug-in's ring: the host drops that much of the quiet
// cycles that follow (a pause between words), so the shortening is never heard as a jump. The
// first time the server runs dry the queue goes back to the long length, and the next shortening
// waits twice as long. Runs on the host's server thread only; nothing here allocates.
#include <cstdint>

class LIOQueuePolicy {
public:
    static constexpr uint32_t kLongFrames = 1764;   // 40 ms at 44100 Hz
    static constexpr uint32_t kShortFrames = 882;   // 20 ms
    static constexpr uint64_t kFirstCalmFrames = 44100 * 2;
    static constexpr uint64_t kMostCalmFrames = 44100 * 64;
    // A cycle whose every sample is below this (-60 dBFS) may be dropped while the shortening is
    // being paid off.
    static constexpr float kQuiet = 0.001f;

    enum class Change { None, Shorten, Lengthen };

    // A new run (the first recorder started): long queue, first calm time.
    void Restart();
    // `frames` were written to the server; may ask for the short queue.
    Change Played(uint32_t frames);
    // The server ran dry: back to the long queue.
    Change Underflow();
    // Whether a cycle of `frames` (interleaved stereo `samples`) just read from the ring is dropped
    // instead of written: only while the shortening is being paid off, and only quiet cycles.
    bool Drop(const float* samples, uint32_t frames);

    // Until a run's first sound is written, puts the silent cycles of `frames` (interleaved stereo
    // `samples`, read in cycles of `cycleFrames`) in front of the ones with sound, each group in
    // its order. A run's first sound finds the plug-in's ring holding only the application's first
    // burst, often less than the server asks for at once: the cycles the ring cannot fill come back
    // silent after the ones it could, a hole right after the first sound. Moved in front, that
    // silence is heard before the voice starts and the voice plays unbroken, as late as it would
    // have been after the hole. Cycles of exact zeros only (what a short ring gives); the run's
    // first sound has then been written, and later writes are left as they are.
    void SilenceFirst(float* samples, uint32_t frames, uint32_t cycleFrames);

    uint32_t QueueFrames() const { return mShort ? kShortFrames : kLongFrames; }
    uint32_t Owed() const { return mOwed; }
    uint64_t CalmNeeded() const { return mCalmNeeded; }

private:
    bool mShort = false;
    uint64_t mCalm = 0;
    uint64_t mCalmNeeded = kFirstCalmFrames;
    uint32_t mOwed = 0;
    bool mSounded = false;  // the run has written a cycle with sound
};
