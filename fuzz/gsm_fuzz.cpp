// ctest-labels: audiofile
// GSM 06.10 from outside: any bytes as a ".gsm" file and as the data of a WAV file with GSM audio
// (tag 49); reading, seeking and reading again give finite samples within the decoder's range.
#include <llib/audiofile/lgsm.h>
#include <llib/core/lfile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(LSoundSourceBase& s, long long end)
{
    static std::vector<float> buffer(4000);
    s.Read(buffer.data(), 1000);
    s.Seek(end / 2 + 7);
    if (s.GetPositionSample() != end / 2 + 7) std::abort();
    s.Read(buffer.data() + 1000, 3000);
    for (float v : buffer)
        if (!std::isfinite(v) || std::fabs(v) > 2.0f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("gsm", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        LGSMFileSource source(path.c_str());
        if (source.GetEndSample() != static_cast<long long>(size / 33) * 160) std::abort();
        Check(source, source.GetEndSample());
    }
    {
        LReadFile file;
        file.fd = dup(fd);
        lseek(file.fd, 0, SEEK_SET);
        // The first bytes stand for the data length the WAV header would give.
        uint32_t length = size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24 : 0;
        LSoundSource s = LGSMWaveOpenSource(file, length, 8000);
        if (s.Get()->GetEndSample() > static_cast<long long>(size / 65) * 320) std::abort();
        Check(*s.Get(), s.Get()->GetEndSample());
    }
    return 0;
}
