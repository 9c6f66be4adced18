/*
 * Raises the scheduling priority of audio threads, with RealtimeKit as a helper beside the
 * system's own limits. LThreadUseRealtimeKit hands LThread two functions that ask it, and must run
 * first if LRaiseCallingAudioThread is to ask it for a nice level. Each kind of refusal is logged
 * once per process.
 */
#include <llib/system/lrealtime.h>

#include <platform/realtime.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <llib/core/llog.h>
#include <llib/core/lthread.h>

namespace {

std::atomic<bool> gRealTimeRefusalLogged{false};
std::atomic<bool> gNiceRefusalLogged{false};
std::atomic<bool> gUsingKit{false};

void LogOnce(std::atomic<bool>& logged, const std::string& line) {
    // The exchange lets just one thread log, even when several are refused together.
    if (!logged.exchange(true)) LOGINFO(line.c_str());
}

bool AskRealTime(pid_t tid, int level) {
    std::string why;
    if (platform::realtime::MakeThreadRealtime(tid, level, &why)) return true;
    LogOnce(gRealTimeRefusalLogged, "Audio threads: no real-time scheduling from RealtimeKit (" + why + ")");
    return false;
}

bool AskNice(pid_t tid, int nice) {
    std::string why;
    if (platform::realtime::MakeThreadHighPriority(tid, nice, &why)) return true;
    LogOnce(gNiceRefusalLogged, "Audio threads: no higher priority from RealtimeKit (" + why + ")");
    return false;
}

}  // namespace

void LThreadUseRealtimeKit() {
    LThread::PriorityBroker broker;
    broker.realTime = &AskRealTime;
    broker.nice = &AskNice;
    LThread::SetPriorityBroker(broker);
    gUsingKit.store(true);
}

bool LRaiseCallingAudioThread() {
    // True is returned only here; a better nice level alone still gives false.
    if (LThread::SetCallingThreadPriority(LThread::kPriorityTimeCritical)) return true;
    // The most favourable nice level the limits allow (nice -20 down to -1)...
    for (int priority = LThread::kPriorityNormal + 40; priority > LThread::kPriorityNormal; priority -= 2)
        if (LThread::SetCallingThreadPriority(priority)) break;
    // ...or RealtimeKit's, when that is better.
    if (!gUsingKit.load()) return false;
    const pid_t tid = gettid();
    // getpriority can rightly return -1, so only errno tells a failure.
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, id_t(tid));
    if (errno != 0 || own <= -20) return false;
    if (AskNice(tid, -20)) {
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, id_t(tid));
        // The level granted can be weaker than the one already held: if own was -15 and now is
        // -11, -15 is asked for again.
        if (errno == 0 && now > own) setpriority(PRIO_PROCESS, id_t(tid), own);
    }
    return false;
}
