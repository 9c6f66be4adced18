// ctest-labels: app
// The stored WAV format record of saved speech over any bytes: only a record of exactly its size
// with every field in range is taken, and what is taken is a format the WAV writer accepts.
#include <speech/ttswaverecord.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    LWaveFileFormat format = VTTSDefaultWaveFormat();
    if (!VTTSParseWaveRecord(bytes, size, format)) return 0;
    if (size != kVTTSWaveRecordBytes) std::abort();
    if (format.nChannels < 1 || format.nChannels > 8) std::abort();
    if (format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8) std::abort();
    if (format.nSamplesPerSec < 1 || format.nAvgBytesPerSec != format.nSamplesPerSec * format.nBlockAlign) std::abort();
    return 0;
}
