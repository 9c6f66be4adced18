// Whether this machine's processors stop: one thread per processor, pinned to it at the most
// favourable nice level it may take, reads the clock in a loop for S seconds (60 unless --seconds
// says otherwise) and keeps the longest time between two reads. Beside a load at nice 19 such a
// thread loses its processor only for the load's shortest turns (a few milliseconds); a longer
// pause means the processor itself did not run (a virtual machine's host ran something else on
// it), and every thread of the road that was on it stopped as long. Printed per processor: the
// longest pause, when it came (seconds after the start) and how many pauses were longer than 5
// and 20 ms. Nothing is asserted: the figures are the machine's.
//
//   cpu_pauses [--seconds=S]
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Pauses {
    int cpu = 0;
    bool pinned = false, favoured = false;
    double longest = 0, longestAt = 0;
    long over5 = 0, over20 = 0;
};

void Spin(Pauses& p, double seconds)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(p.cpu, &set);
    p.pinned = sched_setaffinity(0, sizeof set, &set) == 0;
    // The most favourable level first; each refusal tries the next.
    for (int nice = -20; nice < 0 && !p.favoured; ++nice)
        p.favoured = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice) == 0;
    const double start = Now();
    double last = start;
    while (last - start < seconds) {
        const double now = Now(), pause = now - last;
        if (pause > p.longest) {
            p.longest = pause;
            p.longestAt = now - start;
        }
        p.over5 += pause > 0.005;
        p.over20 += pause > 0.020;
        last = now;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::max(1.0, std::atof(argv[i] + 10));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds=S]\n", argv[0]);
            return 2;
        }
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::perror("sched_getaffinity");
        return 1;
    }
    std::vector<Pauses> all;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) all.push_back(Pauses{cpu});
    std::vector<std::thread> spinners;
    for (Pauses& p : all) spinners.emplace_back(Spin, std::ref(p), seconds);
    for (std::thread& t : spinners) t.join();
    std::printf("processor  longest pause (ms)  at (s)  over 5 ms  over 20 ms   (%.0f s)\n", seconds);
    for (const Pauses& p : all)
        std::printf("%9d  %18.1f  %6.1f  %9ld  %10ld%s%s\n", p.cpu, p.longest * 1e3, p.longestAt, p.over5, p.over20,
                    p.pinned ? "" : "  (not pinned)", p.favoured ? "" : "  (no favoured nice level)");
    return 0;
}
