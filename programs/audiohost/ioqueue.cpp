#include "ioqueue.h"

#include <cmath>

void LIOQueuePolicy::Restart() {
    mShort = false;
    mCalm = 0;
    mCalmNeeded = kFirstCalmFrames;
    mOwed = 0;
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
