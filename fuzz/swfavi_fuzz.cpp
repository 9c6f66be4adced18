// ctest-labels: audiofile
// Flash movies and AVI headers from outside: the SWF reader's header, tag list, sound tags and
// sprites, and the AVI probe's list walk, on the same bytes.
#include <llib/audiofile/lswffile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("swfavi", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    LSWFFile swf;
    const bool ok = swf.Read(path.c_str());
    if (ok && swf.nCompressed) std::abort();
    LAviFormat avi;
    LGetAviFormat(avi, path.c_str());
    return 0;
}
