// How late this machine wakes a real-time audio thread: the thread is raised as the road's threads
// are (directly, or through RealtimeKit, else the best nice level), then sleeps in steps of 5 ms
// (the audio host's request step) for S seconds (60 unless --seconds says otherwise) and measures
// how far past each step it woke. Printed: the worst lateness, how many wakes came more than 2,
// 5 and 10 ms late, and the processor time each sleep and wake cost the thread itself (the road's
// threads pay it for every block before doing any work). The live road keeps about 10 ms in hand
// between the sound server and the device: a machine whose worst wake is later than that drops
// out now and then whatever the road does (a virtual machine's idle processors can be woken that
// late by its host). Run it beside the same load as the other tools to compare. Nothing is
// asserted: the figures are the machine's.
//
//   wake_lateness [--seconds=S]
#include <llib/system/lrealtime.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kStepNs = 5000000;

double Ms(const timespec& a, const timespec& b)
{
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(1.0, std::atof(argv[i] + 10));
    LThreadUseRealtimeKit();
    const bool raised = LRaiseCallingAudioThread();
    const long steps = long(seconds * 1e9 / double(kStepNs));
    double worst = 0;
    long over2 = 0, over5 = 0, over10 = 0;
    timespec due{}, cpu0{}, cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long i = 0; i < steps; ++i) {
        // Absolute steps, as a timer-driven server has them: a late wake does not shift the next.
        due.tv_nsec += kStepNs;
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double late = Ms(due, now);
        worst = std::max(worst, late);
        over2 += late > 2;
        over5 += late > 5;
        over10 += late > 10;
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    std::printf("%ld wakes every 5 ms over %.0f s (%s): worst %.2f ms late; "
                "later than 2 ms: %ld, 5 ms: %ld, 10 ms: %ld; %.1f us of processor time a wake\n",
                steps, seconds, raised ? "real-time" : "not real-time: the limits and RealtimeKit refused", worst, over2,
                over5, over10, Ms(cpu0, cpu1) * 1e3 / double(std::max(1L, steps)));
    return 0;
}
