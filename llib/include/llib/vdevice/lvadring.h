// The plug-in's sample ring: interleaved 32-bit float samples from the application, taken out by the
// audio server's IO thread. One slot always stays empty, so it buffers at most kCapacity - 1 samples
// (48000 stereo frames, about 1.09 s at 44100 Hz).
//
// Real-time code: it is the library's sound ring, so storage is allocated once and the IO thread's
// Read takes no lock and never waits. The connection's reader thread writes; Flush may come from
// any thread.
//
// A reader driven by the same clock as the writer's blocks (a graph that runs both the
// application's microphone and the device) tells Read when its cycle began. The application's
// block of a cycle then comes during that cycle, before the read or after it, in either order and
// in an order that may turn from one cycle to the next: one cycle of latency covers both orders,
// and the ring keeps the road at that one cycle (see Read).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <llib/sound/lringbuffer.h>

class LVADSampleRing {
public:
    static constexpr uint64_t kCapacity = 96001;  // slots
    static constexpr uint64_t kMaxStored = kCapacity - 1;
    static constexpr uint64_t kChannels = 2;
    // 0.5 s, 20 ms and 160 ms of 44100 Hz stereo.
    static constexpr uint64_t kWatchSamples = 44100;
    static constexpr uint64_t kCushionSamples = 1764;
    static constexpr uint64_t kMaxCushionSamples = 14112;
    // Watches in a row without a shortfall (10 s) after which a grown cushion is halved again.
    static constexpr int kCalmWatchesToShrink = 20;
    // A pause is lengthened while a read would leave fewer than kLowSamples stored (one 128-frame
    // cycle); a block is quiet when every sample is below kQuietSample (-60 dBFS). At most
    // kMostRepeats in a row, and only for reads of up to kRepeatMaxSamples.
    static constexpr uint64_t kLowSamples = 256;
    static constexpr float kQuietSample = 0.001f;
    static constexpr int kMostRepeats = 4;
    static constexpr uint64_t kRepeatMaxSamples = 2048;
    // Reads a cycle-driven run's start holds back at most (see Read): one is all the rule needs;
    // more would only come of a cycle start on another clock than the writer's.
    static constexpr int kMostWithheld = 2;

    LVADSampleRing() = default;
    LVADSampleRing(const LVADSampleRing&) = delete;
    LVADSampleRing& operator=(const LVADSampleRing&) = delete;

    // Stores the whole samples of n bytes (a trailing 1 to 3 bytes are ignored). When they do not
    // fit, the oldest samples are dropped first, as many as the packet holds. A packet of more than
    // kMaxStored samples is not stored at all.
    void Write(const void* bytes, size_t n);
    // The same, for samples the writer sent at `sentAt` (host time) and that are stored only now.
    void Write(const void* bytes, size_t n, uint64_t sentAt);
    // One datagram of the application's audio channel: kStampBytes of its send time (host time, this
    // machine's byte order), then the samples, stored as Write with that time. A datagram with no
    // whole sample after the stamp stores nothing.
    static constexpr size_t kStampBytes = 8;
    void WriteDatagram(const unsigned char* datagram, size_t n);

    // Fills b bytes (b / 4 samples) from the ring when that many are stored; otherwise fills the
    // whole buffer with zeros and keeps what is stored for the next call. Any remainder of b beyond
    // whole samples is zeroed.
    //
    // The silence played for a shortfall delays everything still to come by its length, for good:
    // when the late audio then arrives, the ring holds that much more than the cycles need. So once
    // the ring has fallen short, the reader watches how low it runs: at the end of each watch
    // (kWatchSamples asked for) that went by without a shortfall, whatever the ring never gave up
    // during it, less a cushion, is dropped from the oldest end, in whole frames, as far as it is
    // quiet (every sample below kQuietSample): audio is never dropped, what stands in front of a
    // sound goes in the next pause. The cushion
    // starts at kCushionSamples and doubles, up to kMaxCushionSamples, whenever the ring falls
    // short in the watch right after a trim (the road's jitter is larger than the cushion), and
    // is halved again, down to kCushionSamples, after kCalmWatchesToShrink watches in a row
    // without a shortfall (a busy spell of the machine is over: its cushion would otherwise delay
    // everything for the rest of the run); a flush starts afresh. A road that never falls short is
    // never trimmed.
    //
    // The application's clock and the server's are not quite the same: when the server takes a
    // little more than the application gives, the ring slowly runs empty and falls short in the
    // middle of speech, a click each time. So in a pause the ring keeps a little in hand: when the
    // last block read was quiet and this read would leave fewer than kLowSamples stored, the
    // quiet block is given again and nothing is taken, so the pause grows by one read and the ring
    // by as much. Inaudible, and never in the middle of a sound.
    //
    // `cycleStart` (host time: CLOCK_MONOTONIC nanoseconds, as the writer's stamps) is when the
    // reader's cycle began, from a reader whose cycles and the writer's blocks follow one clock;
    // 0 for a reader on a clock of its own, which gets all of the above. With a cycle start:
    // - a run's first read takes only what came before its cycle began (up to kMostWithheld reads
    //   are held back for it). A block that came after would be this cycle's own: read now, the
    //   next cycle would find its block not yet come whenever the order turned, a hole. Started
    //   one cycle behind, the road is a cycle late in either order and never falls short when the
    //   order turns;
    // - no pause is lengthened: both sides follow the graph's clock, so neither drifts;
    // - the trim counts what stood in the ring, beyond the read, before the cycle began (this
    //   cycle's block, come before the read, is not latency), and its cushion counts whole reads
    //   and starts at none: after a late block the road is back to one cycle in the next pause;
    //   a late block right after a trim grows the cushion by a read, doubling from there.
    void Read(void* buffer, size_t b, uint64_t cycleStart = 0);

    // Drops everything stored.
    void Flush();

    uint64_t Stored();
    // Reader: the cushion the trim keeps now.
    uint64_t Cushion() const { return mCushion; }

private:
    // Reader: keeps the c samples just read for a pause to be lengthened, when they are quiet.
    void KeepIfQuiet(const float* block, uint64_t c);
    // Reader: the trim after a shortfall (see Read). `left` is what the read left stored.
    void Watch(uint64_t asked, uint64_t left, bool shortfall);
    // Reader: what is stored less the newest write when it came after the cycle began.
    uint64_t StoredBefore(uint64_t cycleStart);

    LRingBuffer<float> mRing{static_cast<long long>(kMaxStored)};
    // Set by Flush, taken by the reader: the watch starts afresh.
    std::atomic<bool> mFlushed{false};
    // Writer: when the newest write came (host time) and how many samples it stored, set before
    // its samples go in: a reader that finds the samples finds their stamp, and one that finds the
    // stamp before the samples counts too little as having come before the cycle, never too much.
    std::atomic<uint64_t> mLastWriteTime{0};
    std::atomic<uint64_t> mLastWriteSamples{0};
    // Reader only.
    bool mArmed = false;          // the ring has fallen short since the last flush
    bool mShortInWatch = false;   // the current watch saw a shortfall
    bool mTrimmed = false;        // the last watch ended in a trim
    uint64_t mCushion = kCushionSamples;
    int mCalmWatches = 0;         // watches in a row without a shortfall
    uint64_t mWatched = 0;        // samples asked for in the current watch
    uint64_t mLowWater = UINT64_MAX;  // the least left stored after a read of the current watch
    bool mCycled = false;         // the reads give a cycle start
    bool mStarted = false;        // a cycle-driven run has read its first samples since the flush
    int mWithheld = 0;            // reads its start held back
    // Reader only: the last block read, when it was quiet and small enough to keep, and how many
    // times in a row it has been given again.
    float mQuiet[kRepeatMaxSamples] = {};
    uint64_t mQuietCount = 0;  // 0: the last read was not a quiet block kept here
    int mRepeats = 0;
};
