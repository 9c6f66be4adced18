// The plug-in's sample ring: interleaved 32-bit float samples from the application, taken out by the
// audio server's IO thread. One slot always stays empty, so it buffers at most kCapacity - 1 samples
// (48000 stereo frames, about 1.09 s at 44100 Hz).
//
// Real-time code: it is the library's sound ring, so storage is allocated once and the IO thread's
// Read takes no lock and never waits. The connection's reader thread writes; Flush may come from
// any thread.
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

    LVADSampleRing() = default;
    LVADSampleRing(const LVADSampleRing&) = delete;
    LVADSampleRing& operator=(const LVADSampleRing&) = delete;

    // Stores the whole samples of n bytes (a trailing 1 to 3 bytes are ignored). When they do not
    // fit, the oldest samples are dropped first, as many as the packet holds. A packet of more than
    // kMaxStored samples is not stored at all.
    void Write(const void* bytes, size_t n);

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
    void Read(void* buffer, size_t b);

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

    LRingBuffer<float> mRing{static_cast<long long>(kMaxStored)};
    // Set by Flush, taken by the reader: the watch starts afresh.
    std::atomic<bool> mFlushed{false};
    // Reader only.
    bool mArmed = false;          // the ring has fallen short since the last flush
    bool mShortInWatch = false;   // the current watch saw a shortfall
    bool mTrimmed = false;        // the last watch ended in a trim
    uint64_t mCushion = kCushionSamples;
    int mCalmWatches = 0;         // watches in a row without a shortfall
    uint64_t mWatched = 0;        // samples asked for in the current watch
    uint64_t mLowWater = UINT64_MAX;  // the least left stored after a read of the current watch
    // Reader only: the last block read, when it was quiet and small enough to keep, and how many
    // times in a row it has been given again.
    float mQuiet[kRepeatMaxSamples] = {};
    uint64_t mQuietCount = 0;  // 0: the last read was not a quiet block kept here
    int mRepeats = 0;
};
