// ctest-labels: audiofile
// MOH files from outside: the header's skip length, segment counts of any sign and size, widths
// and checksums; the decoded samples stay bounded by what the file could code.
#include <llib/audiofile/lmohfile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("moh", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    LSoundSource s = LMOHSource::OpenSource(path.c_str());
    auto* moh = dynamic_cast<LMOHSource*>(s.Get());
    if (!moh) std::abort();
    if (moh->GetEndSample() > static_cast<long long>(size) * 16 + 8 * static_cast<long long>(size / 12 + 1)) std::abort();
    static std::vector<float> buffer(4096);
    moh->Read(buffer.data(), 4096);
    moh->Seek(moh->GetEndSample() / 2);
    moh->Read(buffer.data(), 4096);
    for (float v : buffer)
        if (!std::isfinite(v) || std::fabs(v) > 1.0001f) std::abort();
    return 0;
}
