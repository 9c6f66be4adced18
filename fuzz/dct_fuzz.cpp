// ctest-labels: audiofile
// DCT dictation files from outside: the header, strings, notes, attachments and channel lengths
// (checked against what is left), then the channel WAV files through the WAV reader; the source
// reads, seeks and reads again, and leaves no temporary file behind.
#include <llib/audiofile/ldctfile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("dct", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    LProcessInterfaceVoid work;
    std::vector<std::string> made;
    {
        LSoundSource s = LDCTSoundSource::Open(work, path.c_str());
        auto* dct = dynamic_cast<LDCTSoundSource*>(s.Get());
        if (!dct) std::abort();
        for (const auto& f : dct->GetFiles()) made.push_back(f.path);
        if (dct->IsOK()) {
            const int channels = dct->GetChannels();
            if (channels < 1 || channels > 32) std::abort();
            std::vector<float> buffer(static_cast<size_t>(channels) * 600);
            dct->Read(buffer.data(), 300);
            dct->Seek(dct->GetEndSample() / 2);
            dct->Read(buffer.data(), 600);
            for (float v : buffer)
                if (std::isnan(v)) std::abort();
        }
    }
    for (const auto& p : made)
        if (access(p.c_str(), F_OK) == 0) std::abort();
    return 0;
}
