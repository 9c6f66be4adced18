/*
 * Keeps one process-wide copy of the command line and answers questions about the environment,
 * processes and memory through POSIX calls and /proc. LHelperCopyCommandLine has to run first, as
 * the argument functions see an empty list until then. They share that list without a lock.
 * Failures are reported through the return value.
 */
#include "hprocess.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// A function-local static is built on first use, so the list is ready even for a caller that runs
// during static initialisation.
std::vector<std::string>& Arguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

// Size 4 turns "abcdef" into "abc". strnlen stops at the limit, and size 0 writes nothing. The cut
// counts bytes and can split a UTF-8 character.
void CopyCut(char* out, const char* in, size_t size)
{
    if (!size)
        return;
    size_t n = strnlen(in, size - 1);
    std::memcpy(out, in, n);
    out[n] = 0;
}

}  // namespace

void LHelperCopyCommandLine(int argc, char** argv)
{
    auto& a = Arguments();
    a.clear();
    // Dropping an argument shifts the later ones: in "app -psn_0 -x", "-x" gets index 1.
    for (int i = 0; i < argc; ++i)
        if (!(i == 1 && std::strncmp(argv[i], "-psn", 4) == 0))
            a.push_back(argv[i]);
}

int LHelperGetArgumentCount() { return int(Arguments().size()); }

void LGetCommandLineArgumentValue(const char* name, char* out)
{
    out[0] = 0;
    const auto& a = Arguments();
    // Written as i + 1 < size because size - 1 would wrap on an empty list. The following argument
    // is taken as it is, so for "-a -b" the value of "-a" is "-b".
    for (size_t i = 1; i + 1 < a.size(); ++i)
        if (a[i] == name) {
            CopyCut(out, a[i + 1].c_str(), 260);
            return;
        }
}

int LRemoveCommandLineArgument(int index)
{
    auto& a = Arguments();
    // An index out of range removes nothing. Later arguments move down by one, so a loop that
    // removes must look at the same index again.
    if (index >= 0 && size_t(index) < a.size())
        a.erase(a.begin() + index);
    return int(a.size());
}

bool LSetEnvironmentVariable(const char* name, const char* value)
{
    return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

size_t LGetEnvironmentVariable(const char* name, char* out, unsigned int size)
{
    const char* value = std::getenv(name);
    value = value ? value : "";
    CopyCut(out, value, size);
    // A result of size or more means the text was cut: size 4 with "abcdef" stores "abc" and
    // returns 6.
    return std::strlen(value);
}

int LSetMaximumNumberOfOpenFiles()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    limit.rlim_cur = 1024;
    // This fails when the hard limit is below 1024.
    return setrlimit(RLIMIT_NOFILE, &limit);
}

int LGetBSDProcessUid(const char* name)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return -1;
    int found = -1;
    while (struct dirent* entry = readdir(proc)) {
        char* end;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Entries such as "self" stop strtol before their end and are skipped.
        if (*end || pid <= 0)
            continue;
        char path[64], comm[64] = "";
        std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
        if (FILE* f = std::fopen(path, "re")) {
            if (std::fgets(comm, sizeof comm, f))
                comm[std::strcspn(comm, "\n")] = 0;
            std::fclose(f);
        }
        // comm stays empty if the process ended after readdir listed it.
        if (comm[0] && strcasecmp(comm, name) == 0) {
            found = int(pid);
            break;
        }
    }
    closedir(proc);
    return found;
}

bool LSwitchToUser()
{
    const char* name = std::getenv("LOGNAME");
    if (!name)
        name = std::getenv("USER");
    char user[260];
    CopyCut(user, name ? name : "", sizeof user);
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if (getpwnam_r(user, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return false;
    return setuid(found->pw_uid) == 0;
}

void* LMemoryAlignedNew(size_t size, size_t alignment)
{
    // The alignment asked for is given (a power of two of at least the pointer size), so callers
    // may rely on it; the block is freed with free like any other.
    size_t a = sizeof(void*);
    // Alignment 24 becomes 32; doubling stops at 1 MiB.
    while (a < alignment && a < (size_t(1) << 20))
        a *= 2;
    void* block = nullptr;
    // A request for 0 bytes asks for 1, so null means failure.
    return posix_memalign(&block, a, size ? size : 1) == 0 ? block : nullptr;
}

void LMemoryAlignedDelete(void* block) { std::free(block); }

unsigned long long LMemoryGetPhysicalMemorySize()
{
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value. Both factors are widened before multiplying.
    return pages > 0 && size > 0 ? (unsigned long long)pages * (unsigned long long)size : 0;
}

unsigned long long LMemoryGetTotalVirtualMemorySize() { return LMemoryGetPhysicalMemorySize(); }

unsigned long long LMemoryGetApplicationVirtualMemoryUsage()
{
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

long long LMemoryGetTotalHeapSize()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_DATA, &limit) != 0)
        return -1;
    unsigned long long total = LMemoryGetTotalVirtualMemorySize();
    unsigned long long data = limit.rlim_cur == RLIM_INFINITY ? total : (unsigned long long)limit.rlim_cur;
    // A 1 GiB limit on an 8 GiB machine gives 1 GiB.
    return (long long)(data < total ? data : total);
}
