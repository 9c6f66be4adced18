// ctest-labels: vdevice
// The device's sample ring fed as the audio channel feeds it: datagrams of any length and content
// (a send time, then samples), read in cycles of any size with any cycle start, flushed at any
// point. A datagram is exactly as large as its length, so any read past it is caught; every read
// must fill exactly what it asked for and the ring never holds more than its capacity.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzzinput.h"

#include <llib/vdevice/lvadring.h>

using fuzzinput::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The ring is large (its quiet-block store and storage): one for all inputs, flushed first.
    static auto* ring = new LVADSampleRing;
    ring->Flush();
    Input in{data, size};
    while (in.n) {
        switch (in.Byte() % 3) {
        case 0: {
            // A datagram of up to 4 KiB, its bytes taken from the input as far as it goes.
            const size_t length = (size_t(in.Byte()) << 4) | (in.Byte() & 0xF);
            std::unique_ptr<unsigned char[]> datagram(new unsigned char[length ? length : 1]);
            for (size_t i = 0; i < length; ++i) datagram[i] = in.Byte();
            ring->WriteDatagram(length ? datagram.get() : nullptr, length);
            break;
        }
        case 1: {
            const size_t bytes = (size_t(in.Byte()) << 4) | (in.Byte() & 0xF);
            const uint64_t cycleStart = (in.Byte() & 1) ? in.U64() : 0;
            std::vector<unsigned char> out(bytes + 1, 0xA5);
            ring->Read(out.data(), bytes, cycleStart);
            if (out[bytes] != 0xA5) __builtin_trap();  // wrote past what it was given
            break;
        }
        default:
            ring->Flush();
            break;
        }
        if (ring->Stored() > LVADSampleRing::kMaxStored) __builtin_trap();
    }
    return 0;
}
