// ctest-labels: audiofile
// MP3 files from outside: ID3 tags, the header search, VBRI/Xing/Info/LAME tags, the opening scan,
// then reading, seeking and reading again whatever stream comes out (accurate scan on and off).
#include <llib/audiofile/lmp3source.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("mp3", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    static std::vector<float> buffer(5000 * 2);
    for (bool accurate : {false, true}) {
        LMP3Source source(fd, 0, (long long)size, accurate, true);
        if (source.GetState() != 0) {
            if (source.GetState() != kMP3StateCorrupt) std::abort();
            continue;
        }
        if (source.GetChannels() < 1 || source.GetChannels() > 2) std::abort();
        source.Read(buffer.data(), 3000);
        long long end = source.GetEndSample();
        source.Seek(end / 2);
        source.Read(buffer.data(), 5000);
        bool known = source.GetEndSample() > 0;
        source.Seek(1);
        source.Read(buffer.data(), 100);
        // A seek in a stream of known length lands, and reading moves the position on by what was
        // asked, inside the stream or past its end.
        if (known && source.GetPositionSample() != 101) std::abort();
        for (float v : buffer) {
            if (v != v) std::abort();  // no NaN from any input
        }
    }
    return 0;
}
