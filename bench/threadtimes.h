// Each thread of a process as /proc shows it at one moment: its name, processor time and context
// switches (those it waited for and those the scheduler forced). Shared by the benchmarks that
// tell where a road's processor time and wake-ups go.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "testsupport.h"

namespace threadtimes {

// User plus system time in seconds from a /proc stat file (a process's: all its threads; or one
// thread's); 0 when it is gone.
inline double StatCpuSeconds(const std::string& path)
{
    const qtest::ProcStat stat = qtest::ReadProcStat(path);
    return static_cast<double>(stat.Number(14) + stat.Number(15)) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One thread's counters at one moment.
struct ThreadTimes {
    std::string name;
    double cpu = 0;                  // seconds
    unsigned long long woken = 0;    // voluntary context switches
    unsigned long long forced = 0;   // involuntary ones
};

// Every thread of a process by thread id.
inline std::map<pid_t, ThreadTimes> Threads(pid_t pid)
{
    std::map<pid_t, ThreadTimes> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(base.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
        ThreadTimes t;
        std::ifstream status(base + "/" + e->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, 5, "Name:") == 0) t.name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0) t.woken = std::stoull(line.substr(24));
            else if (line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0) t.forced = std::stoull(line.substr(27));
        }
        t.cpu = StatCpuSeconds(base + "/" + e->d_name + "/stat");
        out[tid] = t;
    }
    closedir(d);
    return out;
}

}  // namespace threadtimes
