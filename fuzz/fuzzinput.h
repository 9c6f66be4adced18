// A harness's input read as a stream of numbers, big-endian; past its end every read gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzinput {

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    uint64_t U64() { return (uint64_t(U32()) << 32) | U32(); }
};

}  // namespace fuzzinput
