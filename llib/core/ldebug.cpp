/*
 * Answers small questions about the running process and keeps a table that gives registered
 * threads a name of up to four characters. A thread enters itself with
 * LDebugThreadDataStartThread, may then rename or read its entry, and frees the slot when it ends.
 * The thread calls find the caller's slot by its kernel thread id, under one mutex.
 */
#include <llib/core/ldebug.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>


uint64_t LMemoryGetLargestFreeRegionSize()
{
    long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

// On Linux the first thread of a process has a thread id equal to the process id.
bool LIsMainThread() { return syscall(SYS_gettid) == getpid(); }

void LGetBundleExeFile(char* path, unsigned long size)
{
    if (!path || size == 0) return;
    path[0] = 0;
    char buffer[4096];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return;
    buffer[n] = 0;
    snprintf(path, size, "%s", buffer);
}

namespace {

struct ThreadEntry {
    int32_t id = -1;  // -1 free, -2 being filled
    char name[5] = {};
};
std::recursive_mutex loDebugThreads;
ThreadEntry gThreads[64];
// Slots from here up were never used; freed ones below are reused, so this never shrinks.
int gThreadsUsed = 0;

int32_t ThreadId() { return int32_t(syscall(SYS_gettid)); }

void SetName(ThreadEntry& e, const char* name, int32_t id)
{
    // Without a name the last four digits of the id serve, zero-padded: 123456 gives "3456", 42
    // gives "0042".
    if (name && *name) snprintf(e.name, sizeof e.name, "%.4s", name);
    else snprintf(e.name, sizeof e.name, "%.4u", unsigned(id) % 10000u);
}

}  // namespace

void LDebugThreadDataStartThread(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(loDebugThreads);
    int32_t id = ThreadId();
    ThreadEntry* entry = nullptr;
    for (int i = 0; i < gThreadsUsed && !entry; ++i)
        if (gThreads[i].id == -1) entry = &gThreads[i];
    if (!entry && gThreadsUsed < 64) entry = &gThreads[gThreadsUsed++];
    // With all 64 slots taken the thread stays unlisted, and LDebugThreadGetName gives it an empty
    // name.
    if (!entry) return;
    entry->id = -2;
    SetName(*entry, name, id);
    entry->id = id;
}

void LDebugThreadDataEndThread()
{
    std::lock_guard<std::recursive_mutex> lock(loDebugThreads);
    int32_t id = ThreadId();
    for (int i = 0; i < gThreadsUsed; ++i)
        if (gThreads[i].id == id) gThreads[i].id = -1;
}

void LDebugThreadSetName(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(loDebugThreads);
    int32_t id = ThreadId();
    for (int i = 0; i < gThreadsUsed; ++i)
        if (gThreads[i].id == id) {
            SetName(gThreads[i], name, id);
            return;
        }
}

void LDebugThreadGetName(char* out)
{
    if (!out) return;
    std::lock_guard<std::recursive_mutex> lock(loDebugThreads);
    out[0] = 0;
    int32_t id = ThreadId();
    for (int i = 0; i < gThreadsUsed; ++i)
        if (gThreads[i].id == id) {
            snprintf(out, 5, "%s", gThreads[i].name);
            return;
        }
}
