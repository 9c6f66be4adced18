#include <llib/core/lthread.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// SCHED_FIFO level asked for time-critical threads: above ordinary real-time helpers of the
// desktop, well below the kernel's own interrupt threads.
constexpr int kFifoLevel = 10;

int NiceForPriority(int priority) {
    // Two priority steps per nice level, halves rounded away from 20 (the normal level).
    int diff = 20 - priority;
    int nice = diff >= 0 ? (diff + 1) / 2 : -((-diff + 1) / 2);
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    return nice;
}

int PriorityForNice(int nice) { return 20 - 2 * nice; }

bool IsRealTime(int policy) {
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Set once at start-up, before threads ask; read without a lock afterwards.
std::atomic<bool (*)(pid_t, int)> gBrokerRealTime{nullptr};
std::atomic<bool (*)(pid_t, int)> gBrokerNice{nullptr};

// What we last applied to each of our threads, so GetPriority can give back the exact value and
// can find a thread's kernel id (glibc has no public call for that on this system).
struct PriorityRecord {
    pthread_t thread;
    pid_t tid;
    int priority;  // the value GetPriority reports while the nice level is unchanged; -1 none
    int nice;
    bool used;
};
constexpr int kRecords = 256;
std::mutex gRecordsLock;
PriorityRecord gRecords[kRecords];

void RecordThread(pthread_t thread, pid_t tid) {
    std::lock_guard<std::mutex> l(gRecordsLock);
    for (auto& r : gRecords) {
        if (!r.used) {
            r = PriorityRecord{thread, tid, -1, 0, true};
            return;
        }
    }
}

void ForgetThread(pid_t tid) {
    std::lock_guard<std::mutex> l(gRecordsLock);
    for (auto& r : gRecords) {
        if (r.used && r.tid == tid) r.used = false;
    }
}

void NotePriority(pid_t tid, int priority, int nice) {
    std::lock_guard<std::mutex> l(gRecordsLock);
    for (auto& r : gRecords) {
        if (r.used && r.tid == tid) {
            r.priority = priority;
            r.nice = nice;
        }
    }
}

bool FindThread(pthread_t thread, pid_t& tid, int& priority, int& nice) {
    std::lock_guard<std::mutex> l(gRecordsLock);
    for (auto& r : gRecords) {
        if (r.used && pthread_equal(r.thread, thread)) {
            tid = r.tid;
            priority = r.priority;
            nice = r.nice;
            return true;
        }
    }
    return false;
}

bool ReadNice(pid_t tid, int& nice) {
    errno = 0;
    int n = getpriority(PRIO_PROCESS, id_t(tid));
    if (n == -1 && errno != 0) return false;
    nice = n;
    return true;
}

// Sets the thread's nice level to the target, or when the process may not go that far, to the most
// favourable level it may take. Returns the level the thread has afterwards.
int SetNiceBest(pid_t tid, int target) {
    if (setpriority(PRIO_PROCESS, id_t(tid), target) != 0) {
        int current = 0;
        if (ReadNice(tid, current) && target < current) {
            rlimit rl{};
            int floor = 19;  // without a limit to read, stay where we are
            if (getrlimit(RLIMIT_NICE, &rl) == 0) {
                floor = rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= 40 ? -20 : 20 - int(rl.rlim_cur);
            }
            int best = target > floor ? target : floor;
            if (best < current) setpriority(PRIO_PROCESS, id_t(tid), best);
        }
    }
    int now = target;
    ReadNice(tid, now);
    if (now > target) {
        if (auto ask = gBrokerNice.load()) {
            if (ask(tid, target)) ReadNice(tid, now);
        }
    }
    return now;
}

bool TrySetFifo(pid_t tid) {
    sched_param sp{};
    sp.sched_priority = kFifoLevel;
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &sp) == 0) return true;
    rlimit rl{};
    if (getrlimit(RLIMIT_RTPRIO, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0 &&
        rl.rlim_cur < rlim_t(kFifoLevel)) {
        sp.sched_priority = int(rl.rlim_cur);
        if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &sp) == 0) return true;
    }
    // Not permitted here: a broker may grant it (RealtimeKit gives SCHED_RR).
    if (auto ask = gBrokerRealTime.load()) {
        if (ask(tid, kFifoLevel) && IsRealTime(sched_getscheduler(tid))) return true;
    }
    return false;
}

// A real-time thread goes back to the ordinary policy, where nice levels count. Returns false when
// the thread was not real-time (nothing to undo); otherwise `before` and `param` tell what it had.
bool LeaveRealTime(pid_t tid, int* before = nullptr, sched_param* param = nullptr) {
    int policy = sched_getscheduler(tid);
    if (policy < 0 || !IsRealTime(policy)) return false;
    if (before) *before = policy;
    if (param) sched_getparam(tid, param);
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(tid, SCHED_OTHER, &sp);
    return true;
}

// Applies a priority to a thread; returns the value GetPriority should report for it and leaves
// the thread's nice level afterwards in nice.
int ApplyPriority(pid_t tid, int priority, int& nice) {
    nice = 0;
    if (priority == LThread::kPriorityTimeCritical && TrySetFifo(tid)) {
        ReadNice(tid, nice);
        return priority;
    }
    LeaveRealTime(tid);
    int wanted = NiceForPriority(priority);
    nice = SetNiceBest(tid, wanted);
    return nice == wanted ? priority : PriorityForNice(nice);
}

}  // namespace

LThread::LThread() = default;

LThread::LThread(char const*) {}

LThread::~LThread() { StopThreadNow(); }

bool LThread::Start(int priority) {
    {
        std::lock_guard<LLockObject> l(mtx);
        if (bHasThread) {
            if (bRunning) return true;
            // The previous run ended: it no longer touches this object once joined.
            pthread_join(hThread, nullptr);
            bHasThread = false;
            iThreadId = -1;
        }
        soStop.Reset();
        soFinished.Reset();
        soStarted.Reset();
        bRunning = true;
        iPriority = priority;
        if (pthread_create(&hThread, nullptr, &LThread::ThreadEntry, this) != 0) {
            bRunning = false;
            return false;
        }
        bHasThread = true;
        // The new thread sets this signal before it ever takes the mutex.
        soStarted.WaitSignal(LWaitForever);
    }
    SetPriority(priority);
    return true;
}

namespace {
thread_local LThread* tCurrent = nullptr;
}  // namespace

LThread* LThread::Current() { return tCurrent; }

void* LThread::ThreadEntry(void* self) {
    LThread* t = static_cast<LThread*>(self);
    if (t) {
        t->ThreadCallback();
        // Last touch of the object: after this write its owner may destroy it.
        t->soFinished.Set();
    }
    return nullptr;
}

void LThread::ThreadCallback() {
    tCurrent = this;
    const pid_t tid = gettid();
    RecordThread(pthread_self(), tid);
    iThreadId = tid;
    soStarted.Set();
    ThreadFunction();
    ForgetThread(tid);
    std::lock_guard<LLockObject> l(mtx);
    bRunning = false;
    iThreadId = -1;
}

void LThread::StopThreadSoon() { soStop.Set(); }

void LThread::StopThreadNow() {
    soStop.Set();
    if (soStarted.IsSignaled()) soFinished.WaitSignal(LWaitForever);
    JoinFinished();
}

void LThread::JoinFinished() {
    pthread_t h{};
    {
        std::lock_guard<LLockObject> l(mtx);
        if (!bHasThread || bRunning) return;
        h = hThread;
        bHasThread = false;
    }
    pthread_join(h, nullptr);
}

void LThread::SetPriority(int priority) {
    std::lock_guard<LLockObject> l(mtx);
    if (!bHasThread || !bRunning) return;
    const int tid = iThreadId;
    if (tid <= 0) return;
    int nice = 0;
    const int reported = ApplyPriority(tid, priority, nice);
    NotePriority(tid, reported, nice);
}

void LThread::SetPriorityBroker(const PriorityBroker& broker) {
    gBrokerRealTime.store(broker.realTime);
    gBrokerNice.store(broker.nice);
}

bool LThread::SetCallingThreadPriority(int priority) {
    const pid_t tid = gettid();
    int nice = 0;
    if (priority == kPriorityTimeCritical) {
        if (!TrySetFifo(tid)) return false;
        ReadNice(tid, nice);
        NotePriority(tid, priority, nice);
        return true;
    }
    const int wanted = NiceForPriority(priority);
    int policy = SCHED_OTHER;
    sched_param param{};
    const bool wasRealTime = LeaveRealTime(tid, &policy, &param);
    if (setpriority(PRIO_PROCESS, id_t(tid), wanted) != 0) {
        // Not permitted (a more favourable level than RLIMIT_NICE allows without the right to
        // raise priorities): the thread goes on as it was.
        if (wasRealTime) sched_setscheduler(tid, policy, &param);
        return false;
    }
    NotePriority(tid, priority, wanted);
    return true;
}

void LThread::RememberStartPriority(int priority) {
    std::lock_guard<LLockObject> l(mtx);
    iPriority = priority;
}

int LThread::GetPriority(pthread_t thread) {
    pid_t tid = -1;
    int recorded = -1, recordedNice = 0;
    if (!FindThread(thread, tid, recorded, recordedNice) && pthread_equal(thread, pthread_self())) {
        tid = gettid();
    }
    if (tid <= 0) {
        // Not a thread we can name to the kernel: only its policy can be read.
        int policy = 0;
        sched_param sp{};
        if (pthread_getschedparam(thread, &policy, &sp) != 0) return kPriorityNormal;
        return IsRealTime(policy) ? kPriorityTimeCritical : kPriorityNormal;
    }
    int policy = sched_getscheduler(tid);
    if (policy < 0) return kPriorityNormal;
    if (IsRealTime(policy)) return kPriorityTimeCritical;
    int nice = 0;
    if (!ReadNice(tid, nice)) return kPriorityNormal;
    if (recorded >= 0 && recorded != kPriorityTimeCritical && nice == recordedNice) return recorded;
    return PriorityForNice(nice);
}

bool LThread::IsRunning() const {
    std::lock_guard<LLockObject> l(mtx);
    return bRunning;
}

int LThread::GetStartPriority() const {
    std::lock_guard<LLockObject> l(mtx);
    return iPriority;
}

int LThread::GetThreadId() const { return iThreadId; }

bool LThread::IsToStop() { return soStop.IsSignaled(); }

int LThread::ProcessWait(unsigned int ms) {
    return soStop.WaitSignal(ms) ? LProcessWaitStop : LProcessWaitSignaled;
}

int LThread::ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) {
    pollfd p[2] = {{soStop.GetReadDescriptor(), POLLIN, 0}, {signal.GetReadDescriptor(), POLLIN, 0}};
    if (LSignalPoll(p, 2, ms) <= 0) return LProcessWaitTimeout;
    if (p[0].revents) return LProcessWaitStop;
    return LProcessWaitSignaled;
}

int LThread::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) {
    // The stop signal joins the members in a copy of the records, so the group neither grows with
    // every wait nor, when full, leaves the stop request unseen.
    pollfd p[LSignalObjectGroup::kMaxSignals + 1];
    const uint64_t n = group.GetCount();
    pollfd* members = group.GetRecords();
    for (uint64_t i = 0; i < n; ++i) p[i] = members[i];
    p[n] = pollfd{soStop.GetReadDescriptor(), POLLIN, 0};
    const int r = LSignalPoll(p, n + 1, ms);
    for (uint64_t i = 0; i < n; ++i) members[i].revents = p[i].revents;
    if (r <= 0) return LProcessWaitTimeout;
    if (p[n].revents) return LProcessWaitStop;
    return LProcessWaitSignaled;
}
