#include "ioqueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void LIOQueuePolicy::Restart() {
    mShort = false;
    mCalm = 0;
    mCalmNeeded = kFirstCalmFrames;
    mOwed = 0;
    mSounded = false;
}

LIOQueuePolicy::Change LIOQueuePolicy::Played(uint32_t frames) {
    if (mShort) return Change::None;
    mCalm += frames;
    if (mCalm < mCalmNeeded) return Change::None;
    mShort = true;
    mOwed = kLongFrames - kShortFrames;
    return Change::Shorten;
}

LIOQueuePolicy::Change LIOQueuePolicy::Underflow() {
    mCalm = 0;
    mOwed = 0;
    if (!mShort) return Change::None;
    mShort = false;
    mCalmNeeded = mCalmNeeded * 2 < kMostCalmFrames ? mCalmNeeded * 2 : kMostCalmFrames;
    return Change::Lengthen;
}

bool LIOQueuePolicy::Drop(const float* samples, uint32_t frames) {
    if (mOwed == 0 || frames > mOwed) return false;
    for (uint32_t i = 0; i < frames * 2; ++i)
        if (std::fabs(samples[i]) >= kQuiet) return false;
    mOwed -= frames;
    return true;
}

void LIOQueuePolicy::SilenceFirst(float* samples, uint32_t frames, uint32_t cycleFrames) {
    if (mSounded || frames == 0 || cycleFrames == 0) return;
    auto silent = [samples](uint32_t from, uint32_t n) {
        for (uint32_t i = from * 2; i < (from + n) * 2; ++i)
            if (samples[i] != 0.0f) return false;
        return true;
    };
    // From the last cycle back: each one with sound moves up against those already moved (never
    // onto a cycle not yet looked at), then the front is zeroed.
    uint32_t end = frames;  // where the cycles with sound moved so far begin
    const uint32_t cycles = (frames + cycleFrames - 1) / cycleFrames;
    for (uint32_t k = cycles; k-- > 0;) {
        const uint32_t from = k * cycleFrames, n = std::min(cycleFrames, frames - from);
        if (silent(from, n)) continue;
        end -= n;
        if (end != from) std::memmove(samples + size_t(end) * 2, samples + size_t(from) * 2, size_t(n) * 8);
    }
    if (end == frames) return;  // nothing but silence yet
    std::memset(samples, 0, size_t(end) * 8);
    mSounded = true;
}
