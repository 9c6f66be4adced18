#include <llib/core/lmemory.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>

namespace {

// Reads a whole small /proc file into buf (terminated); false when it cannot be read.
bool ReadProcFile(const char* path, char* buf, size_t size)
{
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    size_t got = std::fread(buf, 1, size - 1, f);
    std::fclose(f);
    buf[got] = 0;
    return got > 0;
}

// The value in kB of a "Name:   123 kB" line of /proc/meminfo, in bytes; false when missing.
bool MemInfoField(const char* text, const char* name, uint64_t& bytes)
{
    size_t len = std::strlen(name);
    for (const char* p = text; p && *p;) {
        if (std::strncmp(p, name, len) == 0 && p[len] == ':') {
            char* end = nullptr;
            errno = 0;
            unsigned long long kb = std::strtoull(p + len + 1, &end, 10);
            if (end == p + len + 1 || errno != 0)
                return false;
            return LMemoryCheckedSize(kb, 1024, bytes);
        }
        p = std::strchr(p, '\n');
        if (p)
            ++p;
    }
    return false;
}

}  // namespace

uint64_t LMemoryGetAvailableVirtualMemorySize()
{
    char text[8192];
    if (!ReadProcFile("/proc/meminfo", text, sizeof text))
        return 0;
    uint64_t freeBytes = 0, inactiveBytes = 0;
    if (!MemInfoField(text, "MemFree", freeBytes) || !MemInfoField(text, "Inactive", inactiveBytes))
        return 0;
    uint64_t sum = freeBytes + inactiveBytes;
    return sum < freeBytes ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t LMemoryGetProcessVirtualSize()
{
    char text[256];
    if (!ReadProcFile("/proc/self/statm", text, sizeof text))
        return 0;
    char* end = nullptr;
    unsigned long long pages = std::strtoull(text, &end, 10);
    if (end == text)
        return 0;
    long pageSize = sysconf(_SC_PAGESIZE);
    uint64_t bytes = 0;
    if (pageSize <= 0 || !LMemoryCheckedSize(pages, static_cast<uint64_t>(pageSize), bytes))
        return 0;
    return bytes;
}

uint64_t LMemoryGetFreeHeapSize()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_DATA, &rl) != 0)
        return std::numeric_limits<uint64_t>::max();

    const int64_t available = static_cast<int64_t>(
        std::min<uint64_t>(LMemoryGetAvailableVirtualMemorySize(), std::numeric_limits<int64_t>::max()));

    // On Linux an unlimited data size is the all-ones value, which read as a signed number would
    // look like a negative limit and refuse everything; it means no limit.
    int64_t byLimit = std::numeric_limits<int64_t>::max();
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur <= static_cast<rlim_t>(std::numeric_limits<int64_t>::max()))
        byLimit = static_cast<int64_t>(rl.rlim_cur) - static_cast<int64_t>(
            std::min<uint64_t>(LMemoryGetProcessVirtualSize(), std::numeric_limits<int64_t>::max()));

    int64_t smaller = byLimit < available ? byLimit : available;
    return smaller < 0 ? 0 : static_cast<uint64_t>(smaller);
}
