// ctest-labels: core
// Jobs on worker threads reporting to the main thread, and work on the main thread that keeps the
// run loop serviced while it waits; all headless.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <llib/system/lprocessmain.h>
#include <llib/system/lprocessthread.h>
#include <llib/core/lthread.h>
#include <platform/runloop.h>

namespace {

namespace rl = platform::runloop;
using Clock = std::chrono::steady_clock;

// The cast to milliseconds drops the fraction, so a span of 39.9 ms reads as 39. Lower bounds
// tested with this value have to allow for that.
long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Records reports; safe to call from the worker while the main thread reads afterwards.
class ReportLog : public LProcessInterfaceVoid {
public:
    std::mutex m;
    // Add and Count lock m, but the tests also read this vector directly. That is sound only once
    // no other thread can still call Add.
    std::vector<std::string> calls;
    void Add(std::string s) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(std::move(s));
    }
    void SetError(char const* text) override { Add(std::string("Error ") + text); }
    // Puts the line number before the text: SetStatus("x", 2) is recorded as "Status 2 x".
    void SetStatus(char const* text, int line) override { Add("Status " + std::to_string(line) + " " + text); }
    // std::to_string prints six decimals, so 0.25 is recorded as "Progress 0.250000".
    void SetProgress(double x) override { Add("Progress " + std::to_string(x)); }
    void SetProgressIndeterminateOn() override { Add("IndeterminateOn"); }
    void SetProgressIndeterminateOff() override { Add("IndeterminateOff"); }
    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return calls.size();
    }
};

// A worker thread that runs a given job with an LProcessThreadInterface whose parent is itself.
class ReportingThread : public LThread {
public:
    using Job = std::function<void(LProcessInterface&)>;
    explicit ReportingThread(Job j) : job(std::move(j)) {}
    // Bound after construction: a receiver usually needs this thread's stop signal.
    void BindTo(LQueuedNotifyDataHandler& receiver) { sender.handler = &receiver; }
    // Stops the thread while job and sender still exist. Members are destroyed after this body and
    // before the base class, so a stop left to the base destructor would come too late for a job
    // still using them.
    ~ReportingThread() override { StopThreadNow(); }
    // Has no receiver until BindTo is called. Bind before Start, because ThreadFunction reads this
    // member on the new thread as soon as it runs.
    LQueuedNotifyDataSender sender;
    Job job;

protected:
    void ThreadFunction() override {
        // Lives on the worker's stack for the length of the job, so a job must not keep the
        // reference it is given.
        LProcessThreadInterface reports(*this, sender);
        job(reports);
    }
};

TEST(ProcessThreadInterface, ReportsReachTheMainThreadInOrderWithLongStatusTextsCut) {
    ReportLog target;
    // Never set, so the receiver, which drops reports once its stop signal is set, delivers all of
    // them here.
    LSignalObject neverStops;
    LProcessThreadInterfaceReceiver receiver(target, neverStops.Ref());
    const std::string longText(300, 's');
    // The two bytes of the accented letter sit at offsets 258 and 259. A plain cut after 259 bytes
    // would keep only the first of them and leave broken UTF-8, so the whole letter has to go and
    // 258 letters remain.
    const std::string accented = std::string(258, 'a') + "\xc3\xa9" + "tail";  // é across the cut
    ReportingThread worker([&](LProcessInterface& p) {
        p.SetProgressIndeterminateOn();
        p.SetStatus(longText.c_str(), 2);
        p.SetStatus(accented.c_str(), 0);
        p.SetProgress(0.25);
        p.SetError("went wrong");
        // An empty text is still a report: it arrives as "Error " with nothing after it.
        p.SetErrorF("%s", "");
        p.SetProgressIndeterminateOff();
    });
    worker.BindTo(receiver);
    ASSERT_TRUE(worker.Start(20));
    // This wait doesn't run the main loop, so when it returns all seven reports have been made and
    // are still queued.
    ASSERT_TRUE(worker.GetFinishedSignal().WaitSignal(10000));
    // Nothing is delivered before the main loop runs.
    EXPECT_EQ(target.Count(), 0u);
    ASSERT_TRUE(rl::RunUntil([&] { return target.Count() >= 7; }, 10000));
    const std::vector<std::string> expected = {
        "IndeterminateOn",
        "Status 2 " + std::string(259, 's'),
        "Status 0 " + std::string(258, 'a'),
        "Progress 0.250000",
        "Error went wrong",
        "Error ",
        "IndeterminateOff",
    };
    // Reading calls without the lock is fine here: the worker has finished, and the deliveries ran
    // on this thread.
    EXPECT_EQ(target.calls, expected);
}

TEST(ProcessThreadInterface, ReportsAlsoGoToTheParentUncut) {
    ReportLog parent, target;
    LSignalObject neverStops;
    LProcessThreadInterfaceReceiver receiver(target, neverStops.Ref());
    // With a ReportLog as parent, each report takes two ways: a direct call to the parent, and a
    // queued copy to the receiver.
    LProcessThreadInterface reports(parent, LQueuedNotifyDataSender(&receiver));
    const std::string longText(300, 'p');
    reports.SetStatus(longText.c_str(), 1);
    reports.SetProgress(1.0);
    // Checked before the loop has run, so these entries can only come from the direct calls. The
    // parent gets all 300 characters, where a queued text is cut at 259.
    EXPECT_EQ(parent.calls, (std::vector<std::string>{"Status 1 " + longText, "Progress 1.000000"}));
    // Stop and waits are the parent's.
    EXPECT_FALSE(reports.IsToStop());
    EXPECT_EQ(reports.ProcessWaitSignal(neverStops.Ref(), 1), LProcessWaitTimeout);
    // Lets the queued copies arrive while target and receiver still exist.
    rl::RunUntil([&] { return target.Count() >= 2; }, 10000);
}

TEST(ProcessThreadInterface, ReportsOfAStoppedWorkerAreDropped) {
    ReportLog target;
    LSignalObject reported;
    ReportingThread worker([&](LProcessInterface& p) {
        p.SetStatus("before", 0);
        reported.Set();
        // Holds the job until the stop, so the second status is certain to be sent after it.
        p.ProcessWaitUntilStopped();
        p.SetStatus("after the stop", 0);
    });
    // Uses the worker's own stop signal, so stopping the worker also silences what it has already
    // queued.
    LProcessThreadInterfaceReceiver receiver(target, worker.GetStopSignal());
    worker.BindTo(receiver);
    ASSERT_TRUE(worker.Start(20));
    // Blocks without servicing the loop, so "before" is still queued when the stop comes. The
    // decision to drop it is therefore made at delivery, not at posting.
    ASSERT_TRUE(reported.WaitSignal(10000));
    worker.StopThreadSoon();
    ASSERT_TRUE(worker.GetFinishedSignal().WaitSignal(10000));
    rl::DispatchPending();
    rl::RunOnce(50);
    EXPECT_TRUE(target.calls.empty());
}

TEST(ProcessThreadInterface, MalformedNotificationsAreIgnored) {
    ReportLog target;
    const char unterminated[3] = {'a', 'b', 'c'};
    // Deliver is called directly, with no queue between. The length bounds the text, so three
    // bytes without a terminator still give "abc".
    LProcessThreadInterfaceReceiver::Deliver(target, LProcessThreadNotifyError, unterminated, 3);
    LProcessThreadInterfaceReceiver::Deliver(target, LProcessThreadNotifyError, nullptr, 0);
    // Six bytes are too few for a whole status record, so the call is ignored instead of reading
    // past the end.
    LProcessThreadInterfaceReceiver::Deliver(target, LProcessThreadNotifyStatus, "short", 6);
    double d = 0.5;
    // Four bytes can't hold a double, so no progress is reported.
    LProcessThreadInterfaceReceiver::Deliver(target, LProcessThreadNotifyProgress, &d, 4);
    LProcessThreadInterfaceReceiver::Deliver(target, 99, nullptr, 0);
    LProcessThreadStatusRecord full;
    // With every byte filled, the last one gives way to the terminator, which is why 259 letters
    // are expected below.
    memset(full.text, 'z', sizeof full.text);  // no terminator at all
    full.line = 1;
    LProcessThreadInterfaceReceiver::Deliver(target, LProcessThreadNotifyStatus, &full, sizeof full);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"Error abc", "Status 1 " + std::string(259, 'z')}));
}

TEST(ProcessInterfaceMainThread, WaitsKeepTheRunLoopServiced) {
    LProcessInterfaceMainThread p;
    LSignalObject s;
    // Only a serviced loop can run the timer that sets the signal.
    rl::AddTimer(30, [&] { s.Set(); });
    auto start = Clock::now();
    EXPECT_EQ(p.ProcessWaitSignal(s.Ref(), 10000), LProcessWaitSignaled);
    EXPECT_LT(ElapsedMs(start), 5000);

    std::atomic<int> ran{0};
    rl::AddTimer(10, [&] { ++ran; });
    rl::Post([&] { ++ran; });
    // A plain wait that runs its full time returns LProcessWaitSignaled, not a timeout. Both the
    // posted call and the 10 ms timer run within its 60 ms.
    EXPECT_EQ(p.ProcessWait(60), LProcessWaitSignaled);
    EXPECT_EQ(ran, 2);

    LSignalObject never;
    start = Clock::now();
    EXPECT_EQ(p.ProcessWaitSignal(never.Ref(), 40), LProcessWaitTimeout);
    // The bound is 39 because ElapsedMs truncates: a wait measured at 39.9 ms still passes.
    EXPECT_GE(ElapsedMs(start), 39);
}

TEST(ProcessInterfaceMainThread, AStopFromAnotherThreadEndsEveryWait) {
    LProcessInterfaceMainThread p;
    LSignalObject never;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        p.Stop();
    });
    EXPECT_EQ(p.ProcessWaitSignalForever(never.Ref()), LProcessWaitStop);
    canceller.join();
    EXPECT_TRUE(p.IsToStop());
    // The stop persists until ClearStop, so this wait ends although nobody calls Stop again.
    EXPECT_EQ(p.ProcessWaitUntilStopped(), LProcessWaitStop);
    LSignalObjectGroup g;
    g.Add(never.Ref());
    // Now the stop and the signal are both ready, which makes the next wait choose between them.
    never.Set();
    EXPECT_EQ(p.ProcessWaitSignalObjectGroup(g, 1000), LProcessWaitStop);  // the stop wins
    p.ClearStop();
    EXPECT_EQ(p.ProcessWaitSignalObjectGroup(g, 1000), LProcessWaitSignaled);
    EXPECT_NE(g.GetRecords()[0].revents, 0);
    // The group still has just the caller's one entry, so whatever else the wait watches must not
    // be left in it.
    EXPECT_EQ(g.GetCount(), 1u);
}

// Counts processor time of the calling thread, not time passed. A blocked wait adds almost
// nothing, while a spinning one adds about as much as it lasts.
double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST(ProcessInterfaceMainThread, ANestedWaitDoesNotSpinOnTheOuterWaitsSignal) {
    // Work dispatched during a wait (a timer, say) sets the outer wait's signal and then waits
    // itself; the set signal must not keep waking the nested wait.
    LProcessInterfaceMainThread p;
    LSignalObject outer, inner;
    // Starts negative so that the check for at least 0 fails if the timer never ran.
    double innerCpuMs = -1;
    int innerResult = -1;
    rl::AddTimer(10, [&] {
        outer.Set();
        const double before = ThreadCpuMs();
        innerResult = p.ProcessWaitSignal(inner.Ref(), 150);
        innerCpuMs = ThreadCpuMs() - before;
    });
    // Returns only after the timer's callback has, nested wait included, so both inner results are
    // filled in by then.
    EXPECT_EQ(p.ProcessWaitSignal(outer.Ref(), 10000), LProcessWaitSignaled);
    EXPECT_EQ(innerResult, LProcessWaitTimeout);
    EXPECT_GE(innerCpuMs, 0);
    // Half of the 150 ms wait: a spin would use nearly all of it, a blocked wait hardly any.
    EXPECT_LT(innerCpuMs, 75) << "the nested wait busy-looped";
}

TEST(ProcessInterfaceMainThread, IsToStopServicesPostedWork) {
    LProcessInterfaceMainThread p;
    rl::Post([&] { p.Stop(); });
    // The posted stop (a Cancel button, say) is seen on the next test.
    EXPECT_TRUE(p.IsToStop() || p.IsToStop());
}

TEST(ProcessInterfaceMainThread, OffTheMainThreadItOnlyWaits) {
    LProcessInterfaceMainThread p;
    LSignalObject s;
    int result = -1, timeout = -1;
    std::thread t([&] {
        timeout = p.ProcessWaitSignal(s.Ref(), 20);
        s.Set();
        result = p.ProcessWaitSignal(s.Ref(), 10000);
    });
    // The main thread is blocked here and services no loop, so the waits in the other thread must
    // work without it.
    t.join();
    EXPECT_EQ(timeout, LProcessWaitTimeout);
    EXPECT_EQ(result, LProcessWaitSignaled);
}

TEST(ProcessInterfaceMainThread, KeepsTheReports) {
    LProcessInterfaceMainThread p;
    p.SetStatus("first", 0);
    p.SetStatus("third", 2);
    p.SetStatus("ignored", 3);
    p.SetStatus("ignored", -1);
    p.SetErrorF("code %d", 7);
    p.SetProgress(0.5);
    p.SetProgressIndeterminateOn();
    EXPECT_STREQ(p.GetStatus(0), "first");
    EXPECT_STREQ(p.GetStatus(1), "");
    EXPECT_STREQ(p.GetStatus(2), "third");
    EXPECT_STREQ(p.GetStatus(3), "");
    EXPECT_STREQ(p.GetError(), "code 7");
    // Switching to indeterminate keeps the last value. 0.5 is exact in binary, so comparing for
    // equality is fine.
    EXPECT_EQ(p.GetProgress(), 0.5);
    EXPECT_TRUE(p.IsProgressIndeterminate());
}

// The whole headless road: a job on a worker reports through the main loop to the main thread's
// interface while the main thread waits, serviced, for the worker to finish; a stop there cancels it.
TEST(ProcessInterfaceMainThread, ShowsAWorkersJobAndCancelsIt) {
    for (bool cancel : {false, true}) {
        LProcessInterfaceMainThread display;
        std::atomic<int> result{-1};
        LSignalObject step;
        ReportingThread worker([&](LProcessInterface& p) {
            for (int i = 1; i <= 4; ++i) {
                if (p.ProcessWaitSignal(step.Ref(), 10000) != LProcessWaitSignaled) {
                    result = LProcessResultStopped;
                    return;
                }
                // The signal stays set until it is reset. Without this, one timer tick would let
                // the job run through all four steps.
                step.Reset();
                p.SetStatusF(0, "step %d", i);
                p.SetProgress(i / 4.0);
            }
            result = LProcessResultDone;
        });
        LProcessThreadInterfaceReceiver receiver(display, worker.GetStopSignal());
        worker.BindTo(receiver);
        ASSERT_TRUE(worker.Start(20));
        // The steps come from the main loop, as a user's actions would; the cancel comes before
        // the last step.
        std::vector<rl::SourceId> timers;
        // The steps are due at 10, 40, 70 and 100 ms. The cancel at 55 ms falls after the second,
        // so progress should stand at 0.5 or less.
        for (int i = 0; i < 4; ++i) timers.push_back(rl::AddTimer(10 + 30 * i, [&] { step.Set(); }));
        if (cancel) timers.push_back(rl::AddTimer(55, [&] { display.Stop(); }));

        const int waited = display.ProcessWaitSignalForever(worker.GetFinishedSignal());
        // Stopping the worker ends its wait for the next step with something other than
        // LProcessWaitSignaled, so the job stores LProcessResultStopped and returns.
        if (waited == LProcessWaitStop) worker.StopThreadNow();
        if (!cancel) {
            EXPECT_EQ(waited, LProcessWaitSignaled);
            // The finished signal can be seen before the last reports are delivered, so the loop
            // must go on until they have arrived.
            rl::RunUntil([&] { return display.GetProgress() == 1.0; }, 5000);
            EXPECT_EQ(result, LProcessResultDone);
            EXPECT_STREQ(display.GetStatus(0), "step 4");
            EXPECT_EQ(display.GetProgress(), 1.0);
        } else {
            EXPECT_EQ(waited, LProcessWaitStop);
            EXPECT_EQ(result, LProcessResultStopped);
            rl::DispatchPending();
            EXPECT_LT(display.GetProgress(), 1.0);
        }
        // The callbacks hold references to step and display, which end with this round, so no
        // timer may outlive it. Some of these ids have already fired.
        for (auto id : timers) rl::Cancel(id);
        rl::DispatchPending();
    }
}

}  // namespace
