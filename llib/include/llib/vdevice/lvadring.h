// The plug-in's sample ring: interleaved 32-bit float samples from the application, taken out by the
// audio server's IO thread. One slot always stays empty, so it buffers at most kCapacity - 1 samples
// (48000 stereo frames, about 1.09 s at 44100 Hz).
//
// Real-time code: it is the library's sound ring, so storage is allocated once and the IO thread's
// Read takes no lock and never waits. The connection's reader thread writes; Flush may come from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include <llib/sound/lringbuffer.h>

class LVADSampleRing {
public:
    static constexpr uint64_t kCapacity = 96001;  // slots
    static constexpr uint64_t kMaxStored = kCapacity - 1;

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
    void Read(void* buffer, size_t b);

    // Drops everything stored.
    void Flush();

    uint64_t Stored();

private:
    LRingBuffer<float> mRing{static_cast<long long>(kMaxStored)};
};
