// ctest-labels: audiofile
// Creative Voice files from outside: the block walk (lengths, repeats, silences, extended and new
// blocks), the decoders of every coding, and reads and seeks across blocks and repeats.
#include <llib/audiofile/lvocfile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("voc", MFD_CLOEXEC);
    if (fd < 0) return 0;
    // The fixed header is given, so the walk of the blocks is what varies.
    static const char kHeader[26] = "Creative Voice File\x1a\x1a\x00\x0a\x01\x29";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, kHeader, 26, 0) != 26 ||
        pwrite(fd, data, size, 26) != static_cast<ssize_t>(size))
        return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    LSoundSource src = LVocFile::OpenSource(path);
    if (!src.IsOK()) return 0;
    const long long end = src->GetEndSample();
    if (end < 0) std::abort();
    static std::vector<float> buf;
    buf.resize(static_cast<size_t>(5000) * src->GetChannels());
    src->Read(buf.data(), 5000);
    if (src->GetPositionSample() != 5000) std::abort();
    // Seeks into Creative ADPCM decode from the block's start, so targets stay near the start
    // (a hostile 16 MB block would make each seek a long decode, not a fault).
    const long long near = std::min(end, 300000LL);
    for (long long at : {near / 3, near - 1, end + 10, 1LL}) {
        src->Seek(at);
        src->Read(buf.data(), 700);
    }
    return 0;
}
