#include <llib/vdevice/lvadring.h>

#include <cstring>
#include <mutex>

LVADSampleRing::LVADSampleRing() : mData(new float[kCapacity]()) {}

LVADSampleRing::~LVADSampleRing() { delete[] mData; }

void LVADSampleRing::Write(const void* bytes, size_t n) {
    const uint64_t m = n / 4;
    if (m == 0 || m > kMaxStored) return;
    std::lock_guard<LLockObject> lock(mMutex);
    uint64_t stored = (mWrite + kCapacity - mRead) % kCapacity;
    uint64_t free = kMaxStored - stored;
    if (free < m) {
        // Overrun: the oldest audio goes, as much as the new packet needs at most.
        const uint64_t drop = m < stored ? m : stored;
        mRead = (mRead + drop) % kCapacity;
        stored -= drop;
        free = kMaxStored - stored;
    }
    if (free < m) return;
    const uint64_t first = (kCapacity - mWrite) < m ? (kCapacity - mWrite) : m;
    const auto* src = static_cast<const unsigned char*>(bytes);
    std::memcpy(mData + mWrite, src, first * 4);
    if (first < m) std::memcpy(mData, src + first * 4, (m - first) * 4);
    mWrite = (mWrite + m) % kCapacity;
}

void LVADSampleRing::Read(void* buffer, size_t b) {
    const uint64_t c = b / 4;
    auto* dst = static_cast<unsigned char*>(buffer);
    std::lock_guard<LLockObject> lock(mMutex);
    const uint64_t stored = (mWrite + kCapacity - mRead) % kCapacity;
    if (stored < c) {
        std::memset(dst, 0, b);
        return;
    }
    const uint64_t first = (kCapacity - mRead) < c ? (kCapacity - mRead) : c;
    std::memcpy(dst, mData + mRead, first * 4);
    if (first < c) std::memcpy(dst + first * 4, mData, (c - first) * 4);
    mRead = (mRead + c) % kCapacity;
    if (b > c * 4) std::memset(dst + c * 4, 0, b - c * 4);
}

void LVADSampleRing::Flush() {
    std::lock_guard<LLockObject> lock(mMutex);
    mRead = mWrite;
}

uint64_t LVADSampleRing::Stored() {
    std::lock_guard<LLockObject> lock(mMutex);
    return (mWrite + kCapacity - mRead) % kCapacity;
}
