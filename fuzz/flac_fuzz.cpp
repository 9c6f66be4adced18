// ctest-labels: audiofile
// FLAC files from outside: ID3 prefixes, the metadata walk and seek table, frame headers, every
// subframe kind and residual coding, the sync search after damage; then reading, seeking and
// reading again.
#include <llib/audiofile/lflacsource.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("flac", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    int own = dup(fd);
    if (own < 0) return 0;
    lseek(own, 0, SEEK_SET);
    LSoundSource s = LFLACFile::OpenDescriptor(own);
    auto* source = dynamic_cast<LFLACSource*>(s.Get());
    if (!source || !source->IsOK()) return 0;
    const int channels = source->GetChannels();
    if (channels < 1 || channels > 8) std::abort();
    static std::vector<float> buffer(5000 * 8);
    static std::vector<int32_t> integers(5000 * 8);
    source->Read(buffer.data(), 3000);
    const long long end = source->GetEndSample();
    source->Seek(std::min(end / 2, 200000LL));
    source->ReadIntegers(integers.data(), 5000);
    source->Seek(1);
    source->Read(buffer.data(), 100);
    // A seek lands where it was asked, and reading moves on by what was asked.
    if (source->GetPositionSample() != 101 && end > 0) std::abort();
    for (int i = 0; i < 100 * channels; ++i)
        if (!std::isfinite(buffer[i]) || std::fabs(buffer[i]) > 1.01f) std::abort();
    return 0;
}
