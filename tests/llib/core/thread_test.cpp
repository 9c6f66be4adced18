// ctest-labels: core
// LThread with real threads: start, stop, restart, the process-interface waits and priorities.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <llib/core/lthread.h>

namespace {

using Clock = std::chrono::steady_clock;

// Durations are cut to whole milliseconds, so 39.9 ms comes out as 39. The steady clock is not
// moved by changes to the system time.
long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A thread whose body is a function given by the test.
class FunctionThread : public LThread {
public:
    // Constructing the object does not start a thread; each test calls Start itself. The body
    // receives the thread object so that it can use the waits and the stop state from inside.
    explicit FunctionThread(std::function<void(FunctionThread&)> f) : body(std::move(f)) {}
    // The stop has to happen here and not be left to the base class: body and runs are destroyed
    // before the base destructor runs, and a thread still inside ThreadFunction would be using
    // them. For the same reason, whatever a body captures by reference must be declared before its
    // FunctionThread, so that it outlives the thread.
    ~FunctionThread() override { StopThreadNow(); }
    std::function<void(FunctionThread&)> body;
    // Counts entries into ThreadFunction over all restarts of the object. It is atomic because the
    // thread writes it while the test reads it.
    std::atomic<int> runs{0};

protected:
    void ThreadFunction() override {
        // Counted before the body runs, so a test that has seen any effect of the body also sees
        // its run counted.
        ++runs;
        body(*this);
    }
};

// Runs until asked to stop.
void UntilStopped(FunctionThread& t) { t.ProcessWaitUntilStopped(); }

TEST(Thread, StartRunsTheFunctionAndSignalsStartAndFinish) {
    // Holds the body until the checks on the running state are done. Without it the thread could
    // finish before IsRunning is looked at.
    LSignalObject go;
    std::atomic<bool> sawRunning{false};
    FunctionThread t([&](FunctionThread& self) {
        // gettid gives the kernel's thread id, so GetThreadId has to return that and not a pthread
        // handle. The priority tests rely on this when they pass the id to getpriority and
        // sched_getscheduler.
        sawRunning = self.IsRunning() && self.GetThreadId() == gettid();
        self.ProcessWaitSignalForever(go.Ref());
    });
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetThreadId(), -1);
    ASSERT_TRUE(t.Start(20));
    // Start returns only after the thread began.
    EXPECT_TRUE(t.GetStartedSignal().IsSignaled());
    EXPECT_TRUE(t.IsRunning());
    EXPECT_GT(t.GetThreadId(), 0);
    EXPECT_FALSE(t.GetFinishedSignal().IsSignaled());
    go.Set();
    // The checks that follow come straight after the signal, so the running state and the id must
    // be cleared by the time a waiter sees the finish.
    EXPECT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.GetThreadId(), -1);
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(t.runs, 1);
}

TEST(Thread, StartOnARunningThreadChangesNothing) {
    FunctionThread t(UntilStopped);
    ASSERT_TRUE(t.Start(8));
    const int tid = t.GetThreadId();
    // On Linux the nice level belongs to each thread, and PRIO_PROCESS with a thread id reads the
    // level of that one thread.
    const int nice = getpriority(PRIO_PROCESS, tid);
    // A second Start reports success but must ignore its argument: the start priority stays 8, and
    // the same thread keeps the same nice level.
    EXPECT_TRUE(t.Start(40));
    EXPECT_EQ(t.GetStartPriority(), 8);
    EXPECT_EQ(t.GetThreadId(), tid);
    EXPECT_EQ(getpriority(PRIO_PROCESS, tid), nice);
    t.StopThreadNow();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.runs, 1);
}

TEST(Thread, AFinishedThreadStartsAgainWithoutTheOldStopRequest) {
    // -1 means that the body never got as far as reading the flag, which keeps that case apart
    // from 0 (no stop pending) and 1 (stop pending).
    std::atomic<int> stopSeenAtStart{-1};
    LSignalObject entered;
    FunctionThread t([&](FunctionThread& self) {
        stopSeenAtStart = self.IsToStop();
        entered.Set();
        self.ProcessWaitUntilStopped();
    });
    for (int run = 1; run <= 3; ++run) {
        // Each round must wait for its own body. If the signal were still set from the round
        // before, StopThreadSoon could come before the body reads IsToStop, and a correct restart
        // would be recorded as 1.
        entered.Reset();
        ASSERT_TRUE(t.Start(20));
        EXPECT_TRUE(t.IsRunning());
        ASSERT_TRUE(entered.WaitSignal(10000));
        t.StopThreadSoon();
        ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000)) << "run " << run;
        EXPECT_EQ(stopSeenAtStart, 0) << "run " << run;
        EXPECT_EQ(t.runs, run);
    }
}

TEST(Thread, RestartingRightAfterTheFinishIsNotConfusedByTheOldRun) {
    // The previous run's finished signal must not leak into the next run.
    FunctionThread t(UntilStopped);
    // The loop polls IsRunning instead of waiting for the finished signal, so the next Start
    // follows as closely as possible on the end of the old run. Repeating it 50 times gives a late
    // signal from an old run many chances to show up.
    for (int run = 0; run < 50; ++run) {
        ASSERT_TRUE(t.Start(20));
        // The new body waits for a stop that has not been requested yet, so a finished signal seen
        // here could only come from an earlier run.
        EXPECT_FALSE(t.GetFinishedSignal().IsSignaled()) << run;
        t.StopThreadSoon();
        while (t.IsRunning()) std::this_thread::yield();
    }
    EXPECT_EQ(t.runs, 50);
}

TEST(Thread, AThreadThatCannotBeMadeIsNotLeftRunning) {
    // In a child allowed no more processes, thread creation fails: Start says so and the object
    // is not left claiming to run (which would make anyone waiting for its end wait forever).
    if (getuid() != 0) GTEST_SKIP() << "needs to change users";
    // User, group and limits belong to the whole process and could not be taken back afterwards,
    // so they are changed in a child.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, since setgid would be refused once root is given up. The child
        // leaves through _exit so that it does not run the exit handlers it inherited from the
        // test program.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        // Linux counts threads against RLIMIT_NPROC but does not hold root to it, which is why the
        // user is changed before the limit can have an effect.
        rlimit rl{0, 0};
        if (setrlimit(RLIMIT_NPROC, &rl) != 0) _exit(11);
        // One bit for each broken expectation, returned as the exit status: 5, for example, means
        // still running (1) and started signalled (4).
        int bad = 0;
        {
            // The inner block makes the destructor run before _exit, which would not run it.
            FunctionThread t(UntilStopped);
            if (t.Start(20)) _exit(12);  // the system still made a thread: nothing to check here
            bad |= t.IsRunning() ? 1 : 0;
            bad |= t.GetThreadId() != -1 ? 2 : 0;
            bad |= t.GetStartedSignal().IsSignaled() ? 4 : 0;
        }  // destroying it must not block
        _exit(bad);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 12 means the limit did not bite and nothing was tested. 10 and 11, a failed
    // preparation, are not skipped and fail the check below.
    if (WEXITSTATUS(status) == 12) GTEST_SKIP() << "thread creation could not be made to fail here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Thread, DestroyingANeverStartedThreadDoesNotBlock) {
    auto start = Clock::now();
    { FunctionThread t(UntilStopped); }
    EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(Thread, DestroyingARunningThreadStopsItAndWaitsForIt) {
    std::atomic<bool> returned{false};
    {
        FunctionThread t([&](FunctionThread& self) {
            self.ProcessWaitUntilStopped();
            // The pause separates asking for the stop from the end of the body. A destructor that
            // only asked, without waiting, would return about 30 ms before the flag is set.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            returned = true;
        });
        ASSERT_TRUE(t.Start(20));
    }
    EXPECT_TRUE(returned);
}

// The waits of the process interface, each from inside the thread.
struct WaitCase {
    const char* name;
    bool setSignal;      // the waited signal is set before the wait
    bool setStop;        // the stop signal is set before the wait
    // Time-out of the wait in milliseconds: long where a signal should end it at once, short where
    // running out is the expected result.
    unsigned ms;
    int expected;
};

TEST(Thread, ProcessWaitSignalResults) {
    const WaitCase cases[] = {
        {"signalled", true, false, 10000, LProcessWaitSignaled},
        {"stop", false, true, 10000, LProcessWaitStop},
        {"stop wins over the signal", true, true, 10000, LProcessWaitStop},
        {"time-out", false, false, 30, LProcessWaitTimeout},
    };
    for (const auto& c : cases) {
        LSignalObject s;
        std::atomic<int> result{-1};
        LSignalObject ready;
        FunctionThread t([&](FunctionThread& self) {
            // Holds the body until the signals of the case are in place. In the stop cases the
            // stop request itself may end this wait before ready is set; the body then goes on to
            // the measured wait with the stop still pending.
            self.ProcessWaitSignalForever(ready.Ref());
            result = self.ProcessWaitSignal(s.Ref(), c.ms);
        });
        ASSERT_TRUE(t.Start(20));
        // s has to be set before the stop is requested, because the stop alone already releases
        // the body. In the other order the case with both signals could begin its wait with only
        // the stop set.
        if (c.setSignal) s.Set();
        if (c.setStop) t.StopThreadSoon();
        ready.Set();
        ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000)) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(Thread, ProcessWaitEndsWithTheTimeOrTheStop) {
    std::atomic<int> first{-1}, second{-1};
    std::atomic<long> firstMs{0};
    LSignalObject waiting;
    FunctionThread t([&](FunctionThread& self) {
        auto start = Clock::now();
        first = self.ProcessWait(40);
        firstMs = ElapsedMs(start);
        // Set between the two waits, so the stop request cannot cut the timed wait short.
        waiting.Set();
        second = self.ProcessWait(LWaitForever);
    });
    ASSERT_TRUE(t.Start(20));
    ASSERT_TRUE(waiting.WaitSignal(10000));
    t.StopThreadSoon();
    ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
    // For ProcessWait, the time running out is the normal end and gives LProcessWaitSignaled,
    // unlike ProcessWaitSignal, which gives LProcessWaitTimeout.
    EXPECT_EQ(first, LProcessWaitSignaled);
    // 39 and not 40, because ElapsedMs cuts off fractions.
    EXPECT_GE(firstMs, 39);
    EXPECT_EQ(second, LProcessWaitStop);
}

TEST(Thread, StopIsSeenByASignalWaitFromAnotherThread) {
    LSignalObject never;
    std::atomic<int> result{-1};
    FunctionThread t([&](FunctionThread& self) { result = self.ProcessWaitSignalForever(never.Ref()); });
    ASSERT_TRUE(t.Start(20));
    // Gives the thread time to block, so the stop normally reaches a wait already in progress. If
    // the thread is slower than that, the expected result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.StopThreadSoon();
    ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
    EXPECT_EQ(result, LProcessWaitStop);
}

class ThreadGroupWait : public ::testing::Test {
protected:
    // All 256 objects are made at once and the vector keeps its size, since the group is filled
    // with references obtained from its elements.
    std::vector<LSignalObject> members = std::vector<LSignalObject>(256);
    LSignalObjectGroup group;
    // Adds to what the group already holds, so a test that fills it again must clear it first. n
    // may be at most 256, the size of members.
    void Fill(int n) {
        for (int i = 0; i < n; ++i) group.Add(members[i].Ref());
    }
};

TEST_F(ThreadGroupWait, RepeatedWaitsLeaveTheGroupAsItWas) {
    Fill(3);
    std::atomic<int> timeouts{0};
    FunctionThread t([&](FunctionThread& self) {
        // A time-out of 0 only looks at the signals, and none is set. If each wait left one extra
        // record behind, the group would grow from 3 to 303.
        for (int i = 0; i < 300; ++i) timeouts += self.ProcessWaitSignalObjectGroup(group, 0) == LProcessWaitTimeout;
    });
    ASSERT_TRUE(t.Start(20));
    ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
    EXPECT_EQ(timeouts, 300);
    EXPECT_EQ(group.GetCount(), 3u);
}

TEST_F(ThreadGroupWait, AFullGroupStillSeesTheStopRequest) {
    // None of the 256 members is ever set here, so the stop request is the only thing that can end
    // the wait.
    Fill(256);
    std::atomic<int> result{-1};
    FunctionThread t([&](FunctionThread& self) { result = self.ProcessWaitSignalObjectGroupForever(group); });
    ASSERT_TRUE(t.Start(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.StopThreadSoon();
    ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
    EXPECT_EQ(result, LProcessWaitStop);
    EXPECT_EQ(group.GetCount(), 256u);
}

TEST_F(ThreadGroupWait, AMemberGivesZeroAndTheLastMemberIsNotTakenForTheStop) {
    // The smallest group, one short of 256, and 256 itself. Only the last member, index n - 1, is
    // set, so mistaking the last record for the stop would show as LProcessWaitStop.
    for (int n : {1, 255, 256}) {
        group.Clear();
        Fill(n);
        // Clears the member set in the round before. Member 0 from the round with n = 1 could
        // otherwise end the wait with n = 255 by itself.
        for (auto& m : members) m.Reset();
        members[n - 1].Set();
        std::atomic<int> result{-1};
        FunctionThread t([&](FunctionThread& self) { result = self.ProcessWaitSignalObjectGroup(group, 10000); });
        ASSERT_TRUE(t.Start(20));
        ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
        EXPECT_EQ(result, LProcessWaitSignaled) << n << " members";
        // The caller's own group has to show which member fired, so the results of the wait must
        // end up in its records.
        EXPECT_NE(group.GetRecords()[n - 1].revents, 0) << n << " members";
        EXPECT_EQ(group.GetCount(), uint64_t(n));
    }
}

TEST_F(ThreadGroupWait, TimeOutAndStopWinningOverAMember) {
    Fill(10);
    members[4].Set();
    std::atomic<int> withStop{-1}, empty{-1};
    LSignalObjectGroup none;
    FunctionThread t([&](FunctionThread& self) {
        withStop = self.ProcessWaitSignalObjectGroup(group, 10000);
        self.GetStopSignal().Reset();
        empty = self.ProcessWaitSignalObjectGroup(none, 20);
    });
    t.StopThreadSoon();  // before Start: Start clears it, so set it from inside instead
    FunctionThread t2([&](FunctionThread& self) {
        // Requested from inside the body, so the stop and member 4 are both set when the wait
        // begins.
        self.StopThreadSoon();
        withStop = self.ProcessWaitSignalObjectGroup(group, 10000);
        // With the stop still set, the next wait would end at once with LProcessWaitStop instead
        // of running out of time.
        self.GetStopSignal().Reset();
        empty = self.ProcessWaitSignalObjectGroup(none, 20);
    });
    ASSERT_TRUE(t2.Start(20));
    ASSERT_TRUE(t2.GetFinishedSignal().WaitSignal(10000));
    EXPECT_EQ(withStop, LProcessWaitStop);
    EXPECT_EQ(empty, LProcessWaitTimeout);
}

// Priorities. Each case starts a thread at a priority and reads, from inside it, what the kernel
// gave it and what GetPriority reports.
struct Observed {
    int policy = -1;
    // The starting values are ones the kernel does not give: nice levels run from -20 to 19, and
    // -1 is no scheduling policy.
    int nice = 99;
    int reported = -1;
};

Observed ObserveStart(int priority) {
    Observed o;
    std::atomic<int> reported{-1};
    LSignalObject measure, measured;
    FunctionThread t([&](FunctionThread& self) {
        // Start applies the priority after the thread began: read it once Start has returned.
        self.ProcessWaitSignalForever(measure.Ref());
        reported = LThread::GetPriority(pthread_self());
        measured.Set();
        self.ProcessWaitUntilStopped();
    });
    EXPECT_TRUE(t.Start(priority));
    const int tid = t.GetThreadId();
    // The kernel may add the reset-on-fork flag to the policy it returns, so the flag is masked
    // out before comparing.
    o.policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
    o.nice = getpriority(PRIO_PROCESS, tid);
    // The policy and nice level are read from outside while the body is held; only now may it go
    // on and ask for its own priority.
    measure.Set();
    EXPECT_TRUE(measured.WaitSignal(10000));
    o.reported = reported;
    t.StopThreadNow();
    return o;
}

bool MayUseFifo() {
    // Whether this process may make a real-time thread at all (containers may forbid it even to root).
    bool ok = false;
    // The attempt runs on a thread of its own, so the scheduling of the test thread stays as it
    // was. The join makes the plain bool fit to read.
    std::thread probe([&] {
        sched_param sp{};
        sp.sched_priority = 1;
        ok = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
    });
    probe.join();
    return ok;
}

bool MayLowerNice() {
    // Whether this process may take favourable (negative) nice levels: try it on a scratch thread.
    bool ok = false;
    // -20 is the most favourable level, so if it is granted, the levels between it and 0 are too.
    std::thread probe([&] { ok = setpriority(PRIO_PROCESS, gettid(), -20) == 0; });
    probe.join();
    return ok;
}

TEST(ThreadPriority, PlainPrioritiesMapToNiceLevels) {
    const bool privileged = MayLowerNice();
    struct Case {
        int priority;
        // Below 20 these cases take two priorities for one nice level: 4 gives (20 - 4) / 2 = 8,
        // and 0 gives 10. Above 20 the level turns negative and reaches -20 at 63.
        int nice;
    } cases[] = {{20, 0}, {4, 8}, {8, 6}, {21, -1}, {0, 10}, {40, -10}, {63, -20}};
    for (const auto& c : cases) {
        if (c.nice < 0 && !privileged) continue;
        Observed o = ObserveStart(c.priority);
        EXPECT_EQ(o.policy, SCHED_OTHER) << c.priority;
        EXPECT_EQ(o.nice, c.nice) << c.priority;
        EXPECT_EQ(o.reported, c.priority) << c.priority;
    }
}

TEST(ThreadPriority, TimeCriticalUsesFifoWhenAllowed) {
    if (!MayUseFifo()) GTEST_SKIP() << "real-time scheduling is not permitted here";
    Observed o = ObserveStart(91);
    EXPECT_EQ(o.policy, SCHED_FIFO);
    EXPECT_EQ(o.reported, 91);
}

TEST(ThreadPriority, SetPriorityBeforeStartDoesNothing) {
    FunctionThread t(UntilStopped);
    // Neither value may be kept for the later Start: a remembered 91 would show as SCHED_FIFO, and
    // a remembered 4 as nice 8.
    t.SetPriority(91);
    t.SetPriority(4);
    EXPECT_FALSE(t.IsRunning());
    ASSERT_TRUE(t.Start(20));
    EXPECT_EQ(getpriority(PRIO_PROCESS, t.GetThreadId()), 0);
    EXPECT_EQ(sched_getscheduler(t.GetThreadId()) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
}

TEST(ThreadPriority, ARunningThreadMovesBetweenLevels) {
    FunctionThread t(UntilStopped);
    ASSERT_TRUE(t.Start(4));
    const int tid = t.GetThreadId();
    EXPECT_EQ(getpriority(PRIO_PROCESS, tid), 8);
    // Both rights are needed: one for SCHED_FIFO, the other because going from nice 8 to 6 is a
    // raise, which an ordinary process may be refused.
    if (MayUseFifo() && MayLowerNice()) {
        t.SetPriority(91);
        EXPECT_EQ(sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
        // Back from real time to a plain level.
        t.SetPriority(8);
        EXPECT_EQ(sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
        EXPECT_EQ(getpriority(PRIO_PROCESS, tid), 6);
    }
}

TEST(ThreadPriority, GetPriorityOfANiceChangedElsewhereFollowsTheKernel) {
    std::atomic<int> reported{-1};
    LSignalObject changed;
    FunctionThread t([&](FunctionThread& self) {
        self.ProcessWaitSignalForever(changed.Ref());
        reported = LThread::GetPriority(pthread_self());
    });
    ASSERT_TRUE(t.Start(20));
    // Changes the level behind the object's back. Raising the nice number needs no special rights.
    ASSERT_EQ(setpriority(PRIO_PROCESS, t.GetThreadId(), 5), 0);
    changed.Set();
    ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
    // Nice 5 corresponds to 20 - 2 * 5 = 10, so the answer follows the kernel's current level and
    // not the 20 given to Start.
    EXPECT_EQ(reported, 10);
}

// Unprivileged processes: run in a child that gives up root and its real-time allowance, and report
// back through the exit status what the thread got. Never a failure, always the best allowed.
int RunUnprivileged(rlim_t rtprio, int priority, int& policy, int& nice, int& reported) {
    // Results come back through a pipe, since an exit status has only 8 bits and a nice level may
    // be negative. The three output arguments are written only when 0 is returned.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rlimit rl{rtprio, rtprio};
        // The limits are set while the process may still be root, because raising a hard limit
        // needs that right.
        setrlimit(RLIMIT_RTPRIO, &rl);
        rlimit nl{0, 0};
        setrlimit(RLIMIT_NICE, &nl);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        int out[3] = {-1, 99, -1};
        {
            FunctionThread t(UntilStopped);
            if (!t.Start(priority)) _exit(4);
            out[0] = sched_getscheduler(t.GetThreadId()) & ~SCHED_RESET_ON_FORK;
            out[1] = getpriority(PRIO_PROCESS, t.GetThreadId());
            std::atomic<int> r{-1};
            LSignalObject go;
            // GetPriority is asked about pthread_self, so it has to run inside a thread. A second
            // thread started at the same priority does this, since the body of t only waits.
            FunctionThread probe([&](FunctionThread& self) {
                self.ProcessWaitSignalForever(go.Ref());
                r = LThread::GetPriority(pthread_self());
            });
            probe.Start(priority);
            go.Set();
            probe.GetFinishedSignal().WaitSignal(10000);
            out[2] = r;
        }
        if (write(fds[1], out, sizeof out) != sizeof out) _exit(5);
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would not see the end of the pipe
    // when the child exits early.
    close(fds[1]);
    int out[3] = {-1, 99, -1};
    ssize_t n = read(fds[0], out, sizeof out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An incomplete result means the child gave up: its exit status (3, 4 or 5) is passed on, or
    // -1 if it did not exit normally.
    if (n != sizeof out) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    policy = out[0];
    nice = out[1];
    reported = out[2];
    return 0;
}

TEST(ThreadPriority, WithoutRealTimeRightsTimeCriticalFallsBackQuietly) {
    int policy, nice, reported;
    ASSERT_EQ(RunUnprivileged(0, 91, policy, nice, reported), 0);
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, 0);  // RLIMIT_NICE 0: the best an unprivileged thread may keep is where it was
    // The report is the level really held, nice 0 and so 20, not the 91 that was asked for.
    EXPECT_EQ(reported, 20);
}

TEST(ThreadPriority, WithoutRightsAHighPlainPriorityKeepsTheBestAllowed) {
    int policy, nice, reported;
    ASSERT_EQ(RunUnprivileged(0, 40, policy, nice, reported), 0);
    // 40 would need nice -10, which is refused, so the thread stays at nice 0 and reports 20.
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, 0);
    EXPECT_EQ(reported, 20);
    // Lowering stays possible.
    ASSERT_EQ(RunUnprivileged(0, 4, policy, nice, reported), 0);
    EXPECT_EQ(nice, 8);
    EXPECT_EQ(reported, 4);
}

TEST(ThreadPriority, ARealTimeAllowanceIsUsedUpToItsLimit) {
    if (!MayUseFifo()) GTEST_SKIP() << "real-time scheduling is not permitted here";
    int policy, nice, reported;
    ASSERT_EQ(RunUnprivileged(3, 91, policy, nice, reported), 0);
    if (policy != SCHED_FIFO) GTEST_SKIP() << "no real-time allowance could be given to an ordinary user here";
    // The allowance of 3 caps the kernel's real-time priority, yet a thread that got SCHED_FIFO
    // still reports 91.
    EXPECT_EQ(reported, 91);
}

}  // namespace
