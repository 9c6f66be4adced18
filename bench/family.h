// This benchmark program's processes: itself and every process it started, directly or through
// another (the private sound server, the helper service, the audio host the helper starts, the
// recorders), as /proc tells them now.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport.h"

namespace family {

struct Relative {
    long pid = 0, parent = 0;
    std::string name;  // as the kernel names it (at most 15 characters)
    long long majorFaults = 0;
    long long cpuTicks = 0;  // user and system time, in clock ticks
};

inline std::vector<Relative> Family()
{
    std::vector<Relative> all;
    DIR* procs = opendir("/proc");
    if (!procs) return all;
    while (dirent* e = readdir(procs)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const qtest::ProcStat stat = qtest::ReadProcStat(std::string("/proc/") + e->d_name + "/stat");
        if (stat.fields.empty()) continue;
        all.push_back({std::atol(e->d_name), long(stat.Number(4)), stat.name, stat.Number(12),
                       stat.Number(14) + stat.Number(15)});
    }
    closedir(procs);
    const long self = long(getpid());
    std::vector<long> ours{self};
    std::vector<Relative> found;
    for (const Relative& p : all)
        if (p.pid == self) found.push_back(p);
    auto isOurs = [&](long pid) { return std::find(ours.begin(), ours.end(), pid) != ours.end(); };
    for (bool grew = true; grew;) {
        grew = false;
        for (const Relative& p : all) {
            if (isOurs(p.pid) || !isOurs(p.parent)) continue;
            ours.push_back(p.pid);
            found.push_back(p);
            grew = true;
        }
    }
    return found;
}

}  // namespace family
