// ctest-labels: audiofile
// The Layer III frame decoder on raw bytes: side information, the bit reservoir, scale factors,
// Huffman data (bounded by the granule and the bytes present), stereo processing and synthesis.
#include <llib/audiofile/lmp3source.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<int> output(1152 * 2);
    LMP3DecodeBuffer(data, size, output.data(), 1152);
    for (int v : output) {
        if (v > (1 << 30) || v < -(1 << 30)) std::abort();
    }
    return 0;
}
