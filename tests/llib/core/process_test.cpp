// ctest-labels: core
// The process interface: the silent implementation, nesting, sub-steps, formatted reports, and one
// job run unchanged on a worker thread and without any display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <llib/core/lprocess.h>
#include <llib/core/lthread.h>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set. The result is cut to whole
// milliseconds, so 39.9 ms reads as 39, and the lower bounds in the tests leave room for that.
long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Records every call it receives; stop and wait results are set by the test.
class Recorder : public LProcessInterface {
public:
    std::vector<std::string> calls;
    bool stop = false;
    int waitResult = LProcessWaitTimeout;

    bool IsToStop() override {
        calls.push_back("IsToStop");
        return stop;
    }
    int ProcessWait(unsigned int ms) override {
        calls.push_back("Wait " + std::to_string(ms));
        return waitResult;
    }
    int ProcessWaitSignal(LSignalObjectRef s, unsigned int ms) override {
        // The descriptor in the record shows that the very same signal was passed on, not just
        // some signal.
        calls.push_back("WaitSignal " + std::to_string(s.GetReadDescriptor()) + " " + std::to_string(ms));
        return waitResult;
    }
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& g, unsigned int ms) override {
        calls.push_back("WaitGroup " + std::to_string(g.GetCount()) + " " + std::to_string(ms));
        return waitResult;
    }
    void SetError(char const* text) override { calls.push_back(std::string("Error ") + text); }
    void SetStatus(char const* text, int line) override {
        calls.push_back("Status " + std::to_string(line) + " " + text);
    }
    // std::to_string writes six decimals, which is why the expected lists say "0.750000".
    void SetProgress(double x) override { calls.push_back("Progress " + std::to_string(x)); }
    void SetProgressIndeterminateOn() override { calls.push_back("IndeterminateOn"); }
    void SetProgressIndeterminateOff() override { calls.push_back("IndeterminateOff"); }
};

// Drives every operation of an interface once.
void DriveAll(LProcessInterface& p, LSignalObjectRef s, LSignalObjectGroup& g) {
    // The three waits use different times, 5, 6 and 7, so a mixed-up argument shows in the record.
    p.IsToStop();
    p.ProcessWait(5);
    p.ProcessWaitSignal(s, 6);
    p.ProcessWaitSignalObjectGroup(g, 7);
    p.SetError("bad");
    p.SetStatus("line", 0);
    p.SetProgress(1.0);
    p.SetProgressIndeterminateOn();
    p.SetProgressIndeterminateOff();
}

TEST(ProcessInterface, NestedForwardsEverythingUnchanged) {
    Recorder parent;
    LProcessInterfaceNested nested(parent);
    LSignalObject s;
    LSignalObjectGroup g;
    g.Add(s.Ref());
    // Set away from the default result, so that the check of the returned value below proves it
    // came from the parent.
    parent.waitResult = LProcessWaitStop;
    DriveAll(nested, s.Ref(), g);
    const std::string fd = std::to_string(s.GetReadDescriptor());
    const std::vector<std::string> expected = {
        "IsToStop", "Wait 5", "WaitSignal " + fd + " 6", "WaitGroup 1 7", "Error bad", "Status 0 line",
        "Progress 1.000000", "IndeterminateOn", "IndeterminateOff"};
    EXPECT_EQ(parent.calls, expected);
    // The waits without limit arrive at the parent as ordinary timed waits with the largest
    // unsigned int, 4294967295.
    EXPECT_EQ(nested.ProcessWaitSignalForever(s.Ref()), LProcessWaitStop);
    EXPECT_EQ(parent.calls.back(), "WaitSignal " + fd + " 4294967295");
    nested.ProcessWaitUntilStopped();
    EXPECT_EQ(parent.calls.back(), "Wait 4294967295");
    nested.ProcessWaitSignalObjectGroupForever(g);
    EXPECT_EQ(parent.calls.back(), "WaitGroup 1 4294967295");
}

TEST(ProcessInterface, SubProcessMapsProgressAndStatusLines) {
    Recorder parent;
    LProcessInterfaceSubProcess step(parent, 0.5, 0.25);
    LSignalObject s;
    LSignalObjectGroup g;
    DriveAll(step, s.Ref(), g);
    const std::string fd = std::to_string(s.GetReadDescriptor());
    const std::vector<std::string> expected = {"IsToStop", "Wait 5", "WaitSignal " + fd + " 6",
                                               "WaitGroup 0 7", "Error bad", "Status 1 line",
                                               "Progress 0.750000"};
    EXPECT_EQ(parent.calls, expected);
    parent.stop = true;
    EXPECT_TRUE(step.IsToStop());
}

TEST(ProcessInterface, SubProcessesNest) {
    // The second half of a job whose step is itself split in two: 0.5 + (0.5 + x * 0.5) * 0.5.
    Recorder parent;
    LProcessInterfaceSubProcess half(parent, 0.5, 0.5);
    // A value passes through both steps: 0.0 becomes 0.5 in this one and 0.5 + 0.5 * 0.5 = 0.75 in
    // the outer one. Each level also adds one to the status line, so 0 arrives as 2.
    LProcessInterfaceSubProcess quarter(half, 0.5, 0.5);
    quarter.SetProgress(0.0);
    quarter.SetProgress(1.0);
    quarter.SetStatus("deep", 0);
    const std::vector<std::string> expected = {"Progress 0.750000", "Progress 1.000000", "Status 2 deep"};
    EXPECT_EQ(parent.calls, expected);
}

TEST(ProcessInterface, FormattedReportsAreCutAt8191Characters) {
    Recorder r;
    std::string longText(10000, 'x');
    // Recorder implements only the plain calls; the formatted ones build the text and hand it to
    // those. The result here has 10,001 characters, so the cut also removes the "!".
    r.SetErrorF("%s!", longText.c_str());
    r.SetStatusF(3, "%d-%s", 42, "done");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0], "Error " + std::string(8191, 'x'));
    EXPECT_EQ(r.calls[1], "Status 3 42-done");
}

TEST(ProcessInterfaceVoid, NeverStopsAndShowsNothing) {
    LProcessInterfaceVoid v;
    EXPECT_FALSE(v.IsToStop());
    v.SetError("ignored");
    v.SetStatus("ignored", 0);
    v.SetProgress(0.5);
    v.SetProgressIndeterminateOn();
    v.SetProgressIndeterminateOff();
    auto start = Clock::now();
    // A plain wait that runs its full time reports LProcessWaitSignaled, whereas a wait for a
    // signal reports LProcessWaitTimeout when its time runs out.
    EXPECT_EQ(v.ProcessWait(40), LProcessWaitSignaled);
    EXPECT_GE(ElapsedMs(start), 39);
}

TEST(ProcessInterfaceVoid, SignalWaits) {
    LProcessInterfaceVoid v;
    LSignalObject s;
    auto start = Clock::now();
    EXPECT_EQ(v.ProcessWaitSignal(s.Ref(), 40), LProcessWaitTimeout);
    EXPECT_GE(ElapsedMs(start), 39);

    // Without limit it waits until the signal comes, however long.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.Set();
    });
    // The clock starts after the thread does, so part of its 50 ms may already be over; hence the
    // bound of 45.
    start = Clock::now();
    EXPECT_EQ(v.ProcessWaitSignalForever(s.Ref()), LProcessWaitSignaled);
    EXPECT_GE(ElapsedMs(start), 45);
    setter.join();
}

TEST(ProcessInterfaceVoid, GroupWaits) {
    LProcessInterfaceVoid v;
    LSignalObjectGroup empty;
    auto start = Clock::now();
    // Nothing could ever end a wait on an empty group, so even the form without limit returns at
    // once with a timeout.
    EXPECT_EQ(v.ProcessWaitSignalObjectGroupForever(empty), LProcessWaitTimeout);
    EXPECT_LT(ElapsedMs(start), 1000);

    LSignalObject a, b;
    LSignalObjectGroup g;
    g.Add(a.Ref());
    g.Add(b.Ref());
    EXPECT_EQ(v.ProcessWaitSignalObjectGroup(g, 20), LProcessWaitTimeout);
    b.Set();
    // One set member is enough, a stays unset. The 10 seconds are only an upper bound, and the
    // wait leaves both members in the group.
    EXPECT_EQ(v.ProcessWaitSignalObjectGroup(g, 10000), LProcessWaitSignaled);
    EXPECT_EQ(g.GetCount(), 2u);
}

// A job written only against the process interface: counts signals until it has three or is told
// to stop.
struct CountJob {
    LSignalObjectRef tick;
    int counted = 0;
};

// A stop request arrives as a wait result, so the loop needs no separate IsToStop call. Ten
// seconds without a tick count as a failure and are reported through the interface.
LProcessResult Process(LProcessInterface& p, CountJob& job) {
    p.SetProgressIndeterminateOn();
    while (job.counted < 3) {
        int r = p.ProcessWaitSignal(job.tick, 10000);
        if (r == LProcessWaitStop) return LProcessResultStopped;
        if (r == LProcessWaitTimeout) {
            p.SetError("no tick");
            return LProcessResultFailed;
        }
        // The signal stays set until it is reset; without this the next pass would count the same
        // tick again. The reset also tells the sender that it may set the next one.
        job.tick.Reset();
        ++job.counted;
        p.SetStatusF(0, "%d of 3", job.counted);
    }
    return LProcessResultDone;
}

// Runs a CountJob on its own thread, with the thread as the interface.
class JobThread : public LThread {
public:
    CountJob job;
    // Written by the job's thread and read by the test, hence atomic. It stays -1 until the job
    // returns.
    std::atomic<int> result{-1};
    // The thread has to end here, while job and result still exist; the base class destructor runs
    // only after they are gone.
    ~JobThread() override { StopThreadNow(); }

protected:
    void ThreadFunction() override { result = Process(*this, job); }
};

TEST(ProcessInterface, AJobRunsUnchangedOnAThreadAndWithoutADisplay) {
    LSignalObject tick;
    {
        JobThread t;
        t.job.tick = tick.Ref();
        ASSERT_TRUE(t.Start(20));
        // Each tick waits until the job has reset the one before, since two sets without a reset
        // between them would count as one.
        for (int i = 0; i < 3; ++i) {
            tick.Set();
            while (tick.IsSignaled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
        EXPECT_EQ(t.result, LProcessResultDone);
        // counted is a plain int, so it is read only after the finished signal, when the job no
        // longer changes it.
        EXPECT_EQ(t.job.counted, 3);
    }
    {
        // Stopped half-way through: the job honours the stop and says so.
        JobThread t;
        t.job.tick = tick.Ref();
        ASSERT_TRUE(t.Start(20));
        tick.Set();
        while (tick.IsSignaled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The job may have reset the tick but not yet counted it. It still counts before its next
        // wait, where the stop reaches it, so the result is 1 either way.
        t.StopThreadSoon();
        ASSERT_TRUE(t.GetFinishedSignal().WaitSignal(10000));
        EXPECT_EQ(t.result, LProcessResultStopped);
        EXPECT_EQ(t.job.counted, 1);
    }
    {
        LProcessInterfaceVoid v;
        CountJob job{tick.Ref()};
        // Process blocks the calling thread here, so the ticks must come from another one. It is
        // joined before the locals it uses by reference go away.
        std::thread ticker([&] {
            for (int i = 0; i < 3; ++i) {
                tick.Set();
                while (tick.IsSignaled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        EXPECT_EQ(Process(v, job), LProcessResultDone);
        ticker.join();
    }
}

}  // namespace
