// ctest-labels: audiofile
// Raw and VOX files with any raw settings (codec, rate, channels as the settings store could hold
// them): the first nine bytes are the settings, the rest the file.
#include <llib/audiofile/lrawfile.h>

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
    if (size < 9) return 0;
    static int fd = memfd_create("raw", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 9, size - 9, 0) != static_cast<ssize_t>(size - 9)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    LRawSettings s;
    std::memcpy(&s.nSampleRate, data, 4);
    s.nChannels = data[4];
    int32_t codec;
    std::memcpy(&codec, data + 5, 4);
    s.nCodec = codec % 12;
    LSoundSource src = LRawFile::OpenSource(path, s);
    if (!src.IsOK()) return 0;
    static std::vector<float> buf;
    buf.resize(static_cast<size_t>(20000) * src->GetChannels());
    for (long long n : {3LL, 16385LL, 1LL}) {
        long long before = src->GetPositionSample();
        src->Read(buf.data(), n);
        if (src->GetPositionSample() != before + n) std::abort();
        for (long long i = 0; i < n * src->GetChannels(); ++i)
            if (!std::isfinite(buf[static_cast<size_t>(i)])) std::abort();  // never a sample that is no number
    }
    src->Seek(src->GetEndSample() / 2 + 1);
    src->Read(buf.data(), 5);
    return 0;
}
