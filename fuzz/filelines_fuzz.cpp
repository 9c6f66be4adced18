// ctest-labels: core
// Text files from outside read line by line (descriptor and buffered readers, fixed buffers and
// growable strings) and in chunks of every size through the buffered reader.
#include <llib/core/lfile.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = memfd_create("lines", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    const size_t small = size > 0 ? data[0] % 16 : 0;
    char line[16];
    size_t total = 0;
    lseek(fd, 0, SEEK_SET);
    LReadFileRef ref(fd);
    while (ref.ReadLine(line, small)) {
        if (small > 0) total += strlen(line);
        if (small > 0 && strlen(line) >= small) std::abort();
    }
    if (total > size) std::abort();

    lseek(fd, 0, SEEK_SET);
    LStringLongTemplate<char> text;
    total = 0;
    size_t lines = 0;
    while (ref.ReadLine(text)) {
        total += text.Length();
        if (++lines > size) std::abort();  // every line consumes at least one byte
    }
    if (total > size) std::abort();

    lseek(fd, 0, SEEK_SET);
    LReadFileBuffered buffered(fd);
    while (buffered.ReadLine(line, sizeof line)) {
    }

    // Chunks of sizes taken from the data itself give back the data.
    lseek(fd, 0, SEEK_SET);
    buffered.DropBuffer();
    std::string back;
    size_t i = 0;
    for (;;) {
        size_t want = size > 0 ? (static_cast<size_t>(data[i % size]) * 7) % 700 + 1 : 1;
        ++i;
        std::string chunk(want, '\0');
        size_t got = buffered.Read(&chunk[0], want);
        back.append(chunk, 0, got);
        if (got < want) break;
    }
    if (back.size() != size || memcmp(back.data(), data, size) != 0) std::abort();
    return 0;
}
