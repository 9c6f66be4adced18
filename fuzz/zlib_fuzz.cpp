// ctest-labels: core
// Arbitrary bytes through the zlib binding, with and without the checksum tolerance: it must end,
// never read past the input, and never keep growing its output for a stream that stopped early.
#include <cstddef>
#include <cstdint>

#include <llib/core/lzlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LZLib zlib;
    if (size == 0 || size > 1 << 20) return 0;
    LProcessInterfaceVoid work;
    LSizedArray<unsigned char> out;
    unsigned int length = unsigned(size - 1);
    zlib.InflateRaw(work, data + 1, length, out, (data[0] & 1) != 0);
    if (length > size - 1) __builtin_trap();
    return 0;
}
