// What a process holds, read from /proc: open descriptors, threads and resident memory. Tests
// that repeat a cycle compare these before and after to find what each cycle leaves behind.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <string>
#include <utility>

namespace qtest {

// Entries of a /proc folder ("fd", "task") of a process (0: this one); -1 when it cannot be read.
inline int ProcEntryCount(pid_t pid, const char* folder)
{
    std::string path = (pid > 0 ? "/proc/" + std::to_string(pid) : std::string("/proc/self")) + "/" + folder;
    DIR* d = ::opendir(path.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    // Reading our own fd folder holds one descriptor of its own.
    return pid > 0 || std::string(folder) != "fd" ? n : n - 1;
}

inline int OpenDescriptorCount(pid_t pid = 0) { return ProcEntryCount(pid, "fd"); }
inline int ThreadCount(pid_t pid = 0) { return ProcEntryCount(pid, "task"); }

// Resident memory in KiB; -1 when it cannot be read. Counted from the page tables (smaps_rollup):
// the VmRSS of /proc/<pid>/status is kept per CPU and may lag by megabytes on a large machine.
inline long ResidentKiB(pid_t pid = 0)
{
    std::string base = pid > 0 ? "/proc/" + std::to_string(pid) : std::string("/proc/self");
    for (auto [file, key] : {std::pair{"/smaps_rollup", "Rss:"}, std::pair{"/status", "VmRSS:"}}) {
        std::ifstream in(base + file);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0)
                return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}

}  // namespace qtest
