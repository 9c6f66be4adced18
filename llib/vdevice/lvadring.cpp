#include <llib/vdevice/lvadring.h>

#include <llib/sound/lsoundbuffer.h>

#include <cstring>

void LVADSampleRing::Write(const void* bytes, size_t n) {
    const uint64_t m = n / 4;
    if (m == 0 || m > kMaxStored) return;
    // Overrun: the oldest audio goes, as much as the new packet needs at most.
    mRing.WriteDroppingOldest(static_cast<const float*>(bytes), static_cast<long long>(m));
}

void LVADSampleRing::Read(void* buffer, size_t b) {
    const uint64_t c = b / 4;
    auto* dst = static_cast<unsigned char*>(buffer);
    if (mFlushed.load(std::memory_order_acquire)) mQuietCount = 0;  // what was kept is from before
    if (b > c * 4) std::memset(dst + c * 4, 0, b - c * 4);
    if (c > 0 && c == mQuietCount && mRepeats < kMostRepeats && Stored() < c + kLowSamples) {
        std::memcpy(dst, mQuiet, c * 4);
        ++mRepeats;
        Watch(c, Stored(), false);
        return;
    }
    if (c > 0 && mRing.ReadWhole(static_cast<float*>(buffer), static_cast<long long>(c)) == 0) {
        std::memset(dst, 0, c * 4);
        mQuietCount = 0;
        Watch(c, Stored(), true);
        return;
    }
    if (c == 0) return;
    KeepIfQuiet(static_cast<const float*>(buffer), c);
    Watch(c, Stored(), false);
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
        mCushion = kCushionSamples;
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
        if (mTrimmed) mCushion = mCushion * 2 < kMaxCushionSamples ? mCushion * 2 : kMaxCushionSamples;
        mTrimmed = false;
        mCalmWatches = 0;
    } else {
        // A long calm: the busy spell that grew the cushion is over.
        if (++mCalmWatches >= kCalmWatchesToShrink) {
            mCalmWatches = 0;
            const uint64_t half = mCushion / 2 / kChannels * kChannels;
            mCushion = half > kCushionSamples ? half : kCushionSamples;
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
