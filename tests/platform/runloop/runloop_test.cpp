// ctest-labels: platform
// ctest-links: platform_runloop
#include <platform/runloop.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace rl = platform::runloop;
using Clock = std::chrono::steady_clock;

namespace {

long MsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Leaves no posted work or pending source behind for the next test in the same process.
class RunLoopTest : public ::testing::Test {
protected:
    void TearDown() override { rl::DispatchPending(); }
};

// A pipe whose ends are closed when the test ends (unless a test closed one itself).
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    int r() const { return fds[0]; }
    int w() const { return fds[1]; }
    void CloseWrite() {
        close(fds[1]);
        fds[1] = -1;
    }
};

}  // namespace

TEST_F(RunLoopTest, PostedWorkRunsLaterOnTheMainThreadInPostingOrder) {
    ASSERT_TRUE(rl::IsMainThread());
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) rl::Post([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty()) << "posting from the main thread must not run the work inside the call";
    EXPECT_GT(rl::DispatchPending(), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(RunLoopTest, WorkersPostWhileTheLoopRunsAndEachThreadKeepsItsOrder) {
    constexpr int kThreads = 8, kPosts = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<bool> offMain{false};
    int delivered = 0;
    std::vector<std::thread> workers;
    // The workers start once the loop runs, so every post lands in a running loop.
    rl::Post([&] {
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < kPosts; ++i)
                    rl::Post([&, t, i] {
                        if (!rl::IsMainThread()) offMain = true;
                        seen[t].push_back(i);
                        if (++delivered == kThreads * kPosts) rl::Quit();
                    });
            });
    });
    // A safety net: a lost post would otherwise hang the test.
    rl::SourceId guard = rl::AddTimer(30000, [] { rl::Quit(); });
    ASSERT_TRUE(rl::Run());
    rl::Cancel(guard);
    for (auto& w : workers) w.join();
    EXPECT_FALSE(offMain);
    ASSERT_EQ(delivered, kThreads * kPosts);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPosts));
        for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(RunLoopTest, PostAndWaitRunsOnTheMainThreadBeforeReturning) {
    // On the main thread it runs inline.
    bool inline_ = false;
    rl::PostAndWait([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    // From a worker it blocks until the running main loop has run it.
    std::atomic<int> value{0};
    std::atomic<bool> ranOnMain{false}, sawValue{false};
    std::thread worker([&] {
        rl::PostAndWait([&] {
            ranOnMain = rl::IsMainThread();
            value = 42;
        });
        sawValue = value.load() == 42;
        rl::Quit();
    });
    rl::SourceId guard = rl::AddTimer(30000, [] { rl::Quit(); });
    rl::Run();
    rl::Cancel(guard);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sawValue);
}

TEST_F(RunLoopTest, TimerFiresOnceAtAboutItsTime) {
    int fired = 0;
    long firedAfter = -1;
    auto start = Clock::now();
    rl::AddTimer(60, [&] {
        ++fired;
        firedAfter = MsSince(start);
    });
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(rl::RunUntil([&] { return fired > 0; }, 10000));
    EXPECT_GE(firedAfter, 55);
    EXPECT_LT(firedAfter, 5000);
    // It is one-shot: another stretch of running does not fire it again.
    rl::RunUntil([] { return false; }, 200);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, TimersFireInDeadlineOrderAndCancelledOnesNever) {
    std::vector<char> order;
    rl::AddTimer(150, [&] { order.push_back('c'); });
    rl::SourceId cancelled = rl::AddTimer(50, [&] { order.push_back('x'); });
    rl::AddTimer(10, [&] { order.push_back('a'); });
    rl::SourceId b = rl::AddTimer(80, [&] { order.push_back('b'); });
    EXPECT_TRUE(rl::Cancel(cancelled));
    EXPECT_FALSE(rl::Cancel(cancelled)) << "a second cancel finds nothing";
    ASSERT_TRUE(rl::RunUntil([&] { return order.size() >= 3; }, 10000));
    rl::RunUntil([] { return false; }, 100);
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c'}));
    EXPECT_FALSE(rl::Cancel(b)) << "a timer that has run can no longer be cancelled";
    EXPECT_FALSE(rl::Cancel(0));
    EXPECT_FALSE(rl::Cancel(987654321));
}

TEST_F(RunLoopTest, TimerAddedAndCancelledFromWorkerThreads) {
    std::atomic<bool> firedOnMain{false};
    std::atomic<int> fired{0};
    std::thread worker([&] {
        rl::AddTimer(20, [&] {
            firedOnMain = rl::IsMainThread();
            ++fired;
        });
        rl::SourceId never = rl::AddTimer(40, [&] { fired += 100; });
        EXPECT_TRUE(rl::Cancel(never));
    });
    worker.join();
    ASSERT_TRUE(rl::RunUntil([&] { return fired.load() > 0; }, 10000));
    rl::RunUntil([] { return false; }, 100);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_TRUE(firedOnMain);
}

TEST_F(RunLoopTest, TimerCancelledByAnEarlierCallbackOfTheSameTurnDoesNotRun) {
    // Both are due by the time the loop turns; whichever runs first cancels the other.
    int ran = 0;
    rl::SourceId first = 0, second = 0;
    first = rl::AddTimer(5, [&] { ++ran; rl::Cancel(second); });
    second = rl::AddTimer(5, [&] { ++ran; rl::Cancel(first); });
    usleep(30000);
    rl::RunUntil([] { return false; }, 100);
    EXPECT_EQ(ran, 1);
}

TEST_F(RunLoopTest, FdWatchFiresOnReadabilityFromAnotherThread) {
    Pipe p;
    std::string got;
    int calls = 0;
    unsigned int lastEvents = 0;
    rl::SourceId watch = rl::WatchFd(p.r(), rl::kFdReadable, [&](int fd, unsigned int events) {
        ++calls;
        lastEvents = events;
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return true;
    });
    ASSERT_NE(watch, 0u);
    // Nothing to read: nothing fires.
    rl::RunUntil([] { return false; }, 50);
    EXPECT_EQ(calls, 0);

    std::thread writer([&] {
        usleep(20000);
        EXPECT_EQ(write(p.w(), "hello", 5), 5);
    });
    ASSERT_TRUE(rl::RunUntil([&] { return got == "hello"; }, 10000));
    writer.join();
    EXPECT_TRUE(lastEvents & rl::kFdReadable);
    EXPECT_TRUE(rl::Cancel(watch));
    // Cancelled: more data does not fire it any more.
    int before = calls;
    ASSERT_EQ(write(p.w(), "more", 4), 4);
    rl::RunUntil([] { return false; }, 50);
    EXPECT_EQ(calls, before);
    EXPECT_FALSE(rl::Cancel(watch));
}

TEST_F(RunLoopTest, FdWatchReportsHangupAndEndsWhenTheCallbackSaysSo) {
    Pipe p;
    unsigned int events = 0;
    int calls = 0;
    rl::SourceId watch = rl::WatchFd(p.r(), rl::kFdReadable, [&](int, unsigned int e) {
        ++calls;
        events = e;
        return false;  // stop after the first report
    });
    p.CloseWrite();
    ASSERT_TRUE(rl::RunUntil([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(events & rl::kFdHangup);
    // The end of the stream is still readable (read() answers 0); that would fire on every turn,
    // but the watch has ended.
    rl::RunUntil([] { return false; }, 50);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(rl::Cancel(watch)) << "the watch ended itself";
}

TEST_F(RunLoopTest, FdWatchOnWritableDescriptorAndOnAClosedOne) {
    Pipe p;
    int writable = 0;
    rl::WatchFd(p.w(), rl::kFdWritable, [&](int, unsigned int e) {
        if (e & rl::kFdWritable) ++writable;
        return false;
    });
    ASSERT_TRUE(rl::RunUntil([&] { return writable > 0; }, 10000));

    // A descriptor closed while watched reports an error once and the watch ends, rather than
    // firing on every turn.
    int fd = dup(p.r());
    int calls = 0;
    unsigned int events = 0;
    rl::SourceId watch = rl::WatchFd(fd, rl::kFdReadable, [&](int, unsigned int e) {
        ++calls;
        events = e;
        return true;
    });
    close(fd);
    ASSERT_TRUE(rl::RunUntil([&] { return calls > 0; }, 10000));
    rl::RunUntil([] { return false; }, 50);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(events & rl::kFdError);
    EXPECT_FALSE(rl::Cancel(watch));
}

TEST_F(RunLoopTest, NestedRunsEachEndWithTheirOwnQuit) {
    std::vector<std::string> log;
    EXPECT_EQ(rl::RunDepth(), 0);
    rl::Quit();  // nothing runs: does nothing, and the next Run is not cut short by it
    rl::Post([&] {
        log.push_back("outer depth " + std::to_string(rl::RunDepth()));
        // A modal run inside a callback: posted work and timers go on inside it.
        rl::Post([&] { log.push_back("posted inside"); });
        rl::AddTimer(10, [&] {
            log.push_back("timer inside depth " + std::to_string(rl::RunDepth()));
            rl::Quit();  // ends the inner level only
        });
        rl::Run();
        log.push_back("inner returned");
        rl::Post([&] { rl::Quit(); });
    });
    rl::SourceId guard = rl::AddTimer(30000, [] { rl::Quit(); });
    ASSERT_TRUE(rl::Run());
    rl::Cancel(guard);
    EXPECT_EQ(rl::RunDepth(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"outer depth 1", "posted inside", "timer inside depth 2", "inner returned"}));
}

TEST_F(RunLoopTest, QuitFromAWorkerEndsTheRunningLoop) {
    std::thread worker([] {
        usleep(20000);
        rl::Quit();
    });
    auto start = Clock::now();
    rl::SourceId guard = rl::AddTimer(30000, [] { rl::Quit(); });
    ASSERT_TRUE(rl::Run());
    EXPECT_LT(MsSince(start), 20000);
    EXPECT_TRUE(rl::Cancel(guard)) << "the worker's quit ended the loop, not the guard";
    worker.join();
}

TEST_F(RunLoopTest, RunningTheLoopIsRefusedOffTheMainThread) {
    std::atomic<bool> main{true}, run{true}, once{true}, until{true};
    std::atomic<int> pending{-1};
    bool posted = false;
    std::thread worker([&] {
        main = rl::IsMainThread();
        run = rl::Run();
        once = rl::RunOnce(0);
        until = rl::RunUntil([] { return true; }, 0);
        pending = rl::DispatchPending();
        rl::Post([&] { posted = true; });
    });
    worker.join();
    EXPECT_FALSE(main);
    EXPECT_FALSE(run);
    EXPECT_FALSE(once);
    EXPECT_FALSE(until);
    EXPECT_EQ(pending.load(), 0);
    // The work the worker posted waited for the main thread.
    EXPECT_FALSE(posted);
    rl::DispatchPending();
    EXPECT_TRUE(posted);
}

TEST_F(RunLoopTest, RunUntilAndRunOnceHonourTheirLimits) {
    // A condition that holds on entry runs nothing.
    bool ran = false;
    rl::Post([&] { ran = true; });
    EXPECT_TRUE(rl::RunUntil([] { return true; }, 0));
    EXPECT_FALSE(ran);
    rl::DispatchPending();
    EXPECT_TRUE(ran);

    // With nothing to do, the limits end the waits.
    auto start = Clock::now();
    EXPECT_FALSE(rl::RunUntil([] { return false; }, 100));
    EXPECT_GE(MsSince(start), 95);
    EXPECT_LT(MsSince(start), 5000);

    start = Clock::now();
    EXPECT_TRUE(rl::RunOnce(80));
    EXPECT_LT(MsSince(start), 5000);

    start = Clock::now();
    EXPECT_TRUE(rl::RunOnce(0));
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(RunLoopTest, DispatchPendingDoesNotWaitAndCannotBeHeldBySelfPostingWork) {
    auto start = Clock::now();
    EXPECT_EQ(rl::DispatchPending(), 0);
    EXPECT_LT(MsSince(start), 1000);

    std::function<void()> again;
    int runs = 0;
    again = [&] {
        ++runs;
        rl::Post(again);
    };
    rl::Post(again);
    EXPECT_EQ(rl::DispatchPending(50), 50);
    EXPECT_EQ(runs, 50) << "each turn runs only the work queued when it began";
    // Break the chain: the last re-post is still queued; let it run without re-posting.
    again = [&] { ++runs; };
    rl::DispatchPending();
}
