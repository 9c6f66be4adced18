// ctest-labels: sound
// WAV files from outside: the RIFF search, the chunk walk, fmt checks, the data-chunk chain, and
// reading and seeking whatever reader comes out (every sample a finite number); the fmt loader on
// the same bytes.
#include <llib/sound/lwavefile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("wav", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

    LWaveFormatEx fmt;
    fmt.Load(path);

    LSoundSource src = LWaveFile::OpenSource(path);
    if (!src.IsOK()) {
        unsigned char s = src->GetState();
        if (s != 3 && s != 5 && s != 7) std::abort();
        return 0;
    }
    const int channels = src->GetChannels();
    if (src->GetSampleRate() < 1 || src->GetSampleRate() > 196000) std::abort();
    static std::vector<float> buf;
    buf.resize(static_cast<size_t>(9000) * channels);

    long long end = src->GetEndSample();
    (void)src->IsStreaming();
    // Request lengths and a seek target taken from the tail of the input.
    long long n1 = size > 0 ? 1 + data[size - 1] * 37 % 9000 : 1;
    long long seek = size > 1 ? static_cast<long long>(data[size - 2]) - 64 : 0;
    long long n2 = size > 2 ? 1 + data[size - 3] % 300 : 5;
    for (long long n : {n1, n2}) {
        long long before = src->GetPositionSample();
        src->Read(buf.data(), n);
        if (src->GetPositionSample() != before + n) std::abort();
        // Whatever the file holds, no reader hands on a sample that is not a number.
        for (long long i = 0; i < n * channels; ++i)
            if (!std::isfinite(buf[static_cast<size_t>(i)])) std::abort();
    }
    src->Seek(seek);
    src->Read(buf.data(), n2);
    if (src->GetPositionSample() != seek + n2) std::abort();
    src->Seek(end > 3 ? end - 3 : 0);
    src->Read(buf.data(), 8);
    return 0;
}
