// ctest-labels: audiofile
// AIFF/AIFF-C, AU (and Audacity block) files and IMA ADPCM WAV files from outside: the header
// walks, the sample-region sources over whatever the headers claim, reads and seeks. The first
// byte chooses the reader.
#include <llib/audiofile/laiffile.h>
#include <llib/audiofile/limaadpcm.h>
#include <llib/sound/lwavefile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static int fd = memfd_create("aiffau", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    LAudioFileRegisterWaveCodecs();

    LSoundSource src;
    switch (data[0] % 3) {
    case 0: src = LAifFile::OpenSource(path); break;
    case 1: src = LAuFile::OpenSource(path); break;
    default: src = LWaveFile::OpenSource(path); break;
    }
    if (!src.IsOK()) return 0;
    static std::vector<float> buf;
    buf.resize(static_cast<size_t>(9000) * src->GetChannels());
    const long long n = 1 + data[size - 1] * 37 % 9000;
    long long before = src->GetPositionSample();
    src->Read(buf.data(), n);
    if (src->GetPositionSample() != before + n) std::abort();
    for (long long i = 0; i < n * src->GetChannels(); ++i)
        if (!std::isfinite(buf[static_cast<size_t>(i)])) std::abort();  // never a sample that is no number
    const long long end = src->GetEndSample();
    src->Seek(end / 2);
    src->Read(buf.data(), 17);
    src->Seek(end > 3 ? end - 3 : 0);
    src->Read(buf.data(), 8);
    return 0;
}
