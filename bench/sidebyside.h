// What the side-by-side decoder benchmarks share: this thread's processor time, running an outside
// program quietly with its processor time, and the times-real-time counters.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace sidebyside {

inline double ThreadCpu()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs a program (found in PATH) with its output to /dev/null; its exit status (-1 when it did not
// start or did not exit), and its user and system time in `childCpu` when given.
inline int RunQuiet(const std::vector<std::string>& args, double* childCpu = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (childCpu)
        *childCpu = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) * 1e-6 +
                    double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes floats to a raw file; false when any of it could not be written.
inline bool WriteRawFloats(const std::string& path, const std::vector<float>& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(data.data(), sizeof(float), data.size(), f) == data.size();
    return std::fclose(f) == 0 && written;
}

// x_realtime counts wall time, x_realtime_cpu processor time.
inline void Report(benchmark::State& state, double audioSeconds, double wallSeconds, double cpuSeconds)
{
    state.counters["x_realtime"] = audioSeconds / wallSeconds;
    state.counters["x_realtime_cpu"] = audioSeconds / cpuSeconds;
}

}  // namespace sidebyside
