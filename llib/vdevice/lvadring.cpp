#include <llib/vdevice/lvadring.h>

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
    if (c > 0 && mRing.ReadWhole(static_cast<float*>(buffer), static_cast<long long>(c)) == 0) {
        std::memset(dst, 0, b);
        return;
    }
    if (b > c * 4) std::memset(dst + c * 4, 0, b - c * 4);
}

void LVADSampleRing::Flush() { mRing.Clear(); }

uint64_t LVADSampleRing::Stored() { return static_cast<uint64_t>(mRing.GetFill()); }
