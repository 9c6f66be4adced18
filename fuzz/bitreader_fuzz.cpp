// ctest-labels: core
// The bit reader fed outside bytes in chunks and read with arbitrary widths, compared bit for bit
// with a plain reference that indexes the whole stream.
#include <llib/core/lbitreader.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: the ring size (2..257); second: how the rest splits into commands and payload.
    const size_t ringSize = 2 + data[0];
    const size_t commands = size > 2 ? data[1] % (size - 1) : 0;
    const uint8_t* cmd = data + 2;
    const size_t ncmd = commands < size - 2 ? commands : size - 2;
    const uint8_t* payload = cmd + ncmd;
    const size_t npayload = size - 2 - ncmd;

    std::vector<unsigned char> ring(ringSize);
    LBitReader r(ring.data(), ringSize);
    size_t fed = 0;       // payload bytes appended
    uint64_t readBits = 0;  // bits handed out so far
    for (size_t i = 0; i < ncmd; ++i) {
        const uint8_t c = cmd[i];
        if (c & 0x80) {
            size_t want = c & 0x7F;
            if (want > npayload - fed)
                want = npayload - fed;
            size_t took = r.Append(payload + fed, want);
            if (took > want)
                std::abort();
            fed += took;
            continue;
        }
        const unsigned bits = c & 0x3F;  // 0..63: widths above 32 must be refused
        unsigned int value = 0;
        const bool ok = r.Read(value, static_cast<unsigned char>(bits));
        const uint64_t available = fed * 8 - readBits;
        if (bits > 32 || bits > available) {
            if (ok)
                std::abort();
            continue;
        }
        if (!ok)
            std::abort();
        unsigned int want = 0;
        for (unsigned b = 0; b < bits; ++b) {
            const uint64_t at = readBits + b;
            want = want << 1 | ((payload[at / 8] >> (7 - at % 8)) & 1u);
        }
        if (value != want)
            std::abort();
        readBits += bits;
    }
    return 0;
}
