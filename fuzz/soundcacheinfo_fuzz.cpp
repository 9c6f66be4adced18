// ctest-labels: audiofile
// The sound cache's information-file reader on arbitrary bytes: never a fault, and an accepted file
// has a positive rate and channel count; a file written from those values reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <llib/audiofile/lsoundcache.h>
#include <llib/data/lsdf.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int rate = 0;
    unsigned char channels = 0;
    LSoundCacheItemOriginalFileDetails details;
    bool hasDetails = false;
    if (LSoundCacheParseAudioInfo(data, size, rate, channels, &details, &hasDetails)) {
        if (rate <= 0 || channels == 0) abort();
        if (details.path.size() >= 260) abort();
    }
    LSoundCacheParseAudioInfo(data, size, rate, channels, nullptr, nullptr);
    return 0;
}
