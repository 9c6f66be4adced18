#include <llib/vdevice/lvadring.h>

#include <llib/sound/lsoundbuffer.h>
#include <llib/vdevice/lvadinterface.h>

#include <cstring>

void LVADSampleRing::Write(const void* bytes, size_t n) { Write(bytes, n, LVADHostTimeNow()); }

void LVADSampleRing::Write(const void* bytes, size_t n, uint64_t sentAt) {
    const uint64_t m = n / 4;
    if (m == 0 || m > kMaxStored) return;
    // Overrun: the oldest audio goes, as much as the new packet needs at most.
    mLastWriteSamples.store(m, std::memory_order_relaxed);
    mLastWriteTime.store(sentAt, std::memory_order_release);
    mRing.WriteDroppingOldest(static_cast<const float*>(bytes), static_cast<long long>(m));
}

void LVADSampleRing::WriteDatagram(const unsigned char* datagram, size_t n) {
    if (!datagram || n < kStampBytes + 4) return;
    uint64_t sentAt = 0;
    std::memcpy(&sentAt, datagram, kStampBytes);
    Write(datagram + kStampBytes, n - kStampBytes, sentAt);
}

uint64_t LVADSampleRing::StoredBefore(uint64_t cycleStart) {
    const bool came = cycleStart != 0 && mLastWriteTime.load(std::memory_order_acquire) >= cycleStart;
    const uint64_t newest = came ? mLastWriteSamples.load(std::memory_order_relaxed) : 0, stored = Stored();
    return stored > newest ? stored - newest : 0;
}

void LVADSampleRing::Read(void* buffer, size_t b, uint64_t cycleStart) {
    const uint64_t c = b / 4;
    auto* dst = static_cast<unsigned char*>(buffer);
    if (mFlushed.load(std::memory_order_acquire)) {
        // What was kept is from before, and a cycle-driven run starts again.
        mQuietCount = 0;
        mStarted = false;
        mWithheld = 0;
    }
    mCycled = cycleStart != 0;
    // What stood in the ring before the cycle began: latency beyond the cycle's own.
    auto before = [&] { return StoredBefore(cycleStart); };
    if (b > c * 4) std::memset(dst + c * 4, 0, b - c * 4);
    if (!mCycled && c > 0 && c == mQuietCount && mRepeats < kMostRepeats && Stored() < c + kLowSamples) {
        std::memcpy(dst, mQuiet, c * 4);
        ++mRepeats;
        Watch(c, Stored(), false);
        return;
    }
    const bool withheld = mCycled && !mStarted && c > 0 && before() < c && Stored() >= c && mWithheld < kMostWithheld;
    if (withheld) ++mWithheld;
    if (c > 0 && (withheld || mRing.ReadWhole(static_cast<float*>(buffer), static_cast<long long>(c)) == 0)) {
        std::memset(dst, 0, c * 4);
        mQuietCount = 0;
        Watch(c, before(), true);
        return;
    }
    if (c == 0) return;
    mStarted = true;
    KeepIfQuiet(static_cast<const float*>(buffer), c);
    Watch(c, before(), false);
}

void LVADSampleRing::KeepIfQuiet(const float* block, uint64_t c)
{
    mRepeats = 0;
    mQuietCount = 0;
    if (c > kRepeatMaxSamples || !(GetBufferPeak(block, static_cast<long long>(c), 1) < kQuietSample)) return;
    std::memcpy(mQuiet, block, c * 4);
    mQuietCount = c;
}

void LVADSampleRing::Watch(uint64_t asked, uint64_t left, bool shortfall)
{
    if (mFlushed.exchange(false, std::memory_order_acq_rel)) {
        mArmed = mShortInWatch = mTrimmed = false;
        mCushion = mCycled ? 0 : kCushionSamples;
        mCalmWatches = 0;
        mWatched = 0;
        mLowWater = UINT64_MAX;
    }
    if (shortfall) {
        mArmed = true;
        mShortInWatch = true;
    }
    if (!mArmed) return;
    mLowWater = left < mLowWater ? left : mLowWater;
    mWatched += asked;
    if (mWatched < kWatchSamples) return;
    if (mShortInWatch) {
        // Run dry at least once: nothing stood in the ring unused. Right after a trim, the trim
        // took too much.
        if (mTrimmed) {
            // Cycle-driven, in whole reads from none.
            const uint64_t grown = mCycled && mCushion < asked ? asked : mCushion * 2;
            mCushion = grown < kMaxCushionSamples ? grown : kMaxCushionSamples;
        }
        mTrimmed = false;
        mCalmWatches = 0;
    } else {
        // A long calm: the busy spell that grew the cushion is over.
        if (++mCalmWatches >= kCalmWatchesToShrink) {
            mCalmWatches = 0;
            const uint64_t unit = mCycled ? asked : kChannels, least = mCycled ? 0 : kCushionSamples;
            const uint64_t half = mCushion / 2 / unit * unit;
            mCushion = half > least ? half : least;
        }
        // Only quiet audio goes: what stands in front of a sound waits for the next pause, so a
        // trim never cuts into speech (a lost syllable, a click), at the cost of the latency
        // staying up until then.
        mTrimmed = mLowWater > mCushion &&
                   mRing.SkipWhile(static_cast<long long>(mLowWater - mCushion), static_cast<long long>(kChannels),
                                   [](float v) { return v < kQuietSample && v > -kQuietSample; }) > 0;
    }
    mShortInWatch = false;
    mWatched = 0;
    mLowWater = UINT64_MAX;
}

void LVADSampleRing::Flush()
{
    mRing.Clear();
    mFlushed.store(true, std::memory_order_release);
}

uint64_t LVADSampleRing::Stored() { return static_cast<uint64_t>(mRing.GetFill()); }
