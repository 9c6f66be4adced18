// ctest-labels: gui
// Window timers on the main run loop (no display needed): one firing per arming, re-arming restarts
// the countdown, a handler that sets itself again ticks, reset and re-set, negative ids refused, and
// resets from other threads that keep EvTimer from running.
#include <llib/ui/window/ltimer.h>

#include <platform/runloop.h>
#include <testsupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace runloop = platform::runloop;

// Id of the timer that marks "everything due before it has had its turn".
constexpr int kSentinel = 999;

class Recorder : public LTimerHandler {
public:
    void EvTimer(int id) override
    {
        fired.push_back({id, Clock::now()});
        if (id == rearmId && rearms > 0) {
            --rearms;
            TimerSet(id, rearmMs);
        }
    }
    int Count(int id) const
    {
        int n = 0;
        for (const auto& f : fired)
            n += f.id == id;
        return n;
    }
    // Runs the loop until timer `id` has fired `n` times in all.
    bool WaitFor(int id, int n) { return runloop::RunUntil([&] { return Count(id) >= n; }, qtest::kReadyMs); }
    // Sets a sentinel `ms` from now and runs the loop until it has fired: every timer due before it
    // has had its chance to fire.
    bool Settle(unsigned int ms)
    {
        const int before = Count(kSentinel);
        TimerSet(kSentinel, ms);
        return WaitFor(kSentinel, before + 1);
    }

    struct Firing {
        int id;
        Clock::time_point at;
    };
    std::vector<Firing> fired;
    int rearmId = -1, rearms = 0;
    unsigned int rearmMs = 0;
};

long long MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

TEST(WindowTimers, SettingAgainRestartsTheCountdownAndFiresOnce)
{
    // Timer 5 is set again half way through its delay, told by timer 6. A main thread starved past
    // both delays sees them due together and proves nothing, so the round is tried again with
    // longer delays.
    for (unsigned int delay = 300; delay <= 4800; delay *= 2) {
        Recorder r;
        const auto start = Clock::now();
        r.TimerSet(5, delay);
        r.TimerSet(6, delay / 2);
        ASSERT_TRUE(r.WaitFor(6, 1));
        if (r.Count(5) != 0)
            continue;
        const auto again = Clock::now();
        r.TimerSet(5, delay);
        ASSERT_TRUE(r.WaitFor(5, 1));
        EXPECT_GE(MsBetween(again, r.fired[1].at), delay);
        EXPECT_GE(MsBetween(start, r.fired[1].at), delay * 3 / 2);
        EXPECT_TRUE(r.Settle(delay));
        EXPECT_EQ(r.Count(5), 1);
        // A fired timer stays in the table with nothing pending.
        EXPECT_TRUE(r.TimerExists(5));
        EXPECT_FALSE(r.TimerPending(5));
        return;
    }
    FAIL() << "the main loop never turned within half a timer's delay";
}

TEST(WindowTimers, HandlerThatSetsItselfAgainTicks)
{
    Recorder r;
    r.rearmId = 3;
    r.rearms = 3;
    r.rearmMs = 50;
    r.TimerSet(3, 50);
    ASSERT_TRUE(r.WaitFor(3, 4));
    for (size_t i = 1; i < r.fired.size(); ++i)
        EXPECT_GE(MsBetween(r.fired[i - 1].at, r.fired[i].at), 50);
    EXPECT_TRUE(r.Settle(200));
    EXPECT_EQ(r.Count(3), 4);  // without the call in the handler it stops
}

TEST(WindowTimers, ResetRemovesAndSetInstallsAgain)
{
    Recorder r;
    r.TimerSet(7, 0);
    ASSERT_TRUE(r.WaitFor(7, 1));
    r.TimerReset(7);
    EXPECT_FALSE(r.TimerExists(7));
    r.TimerSet(7, 10);
    EXPECT_TRUE(r.TimerPending(7));
    ASSERT_TRUE(r.WaitFor(7, 2));

    // A pending timer reset before its time never fires; neither do timers destroyed together.
    r.TimerSet(8, 20);
    r.TimerSet(9, 20);
    r.TimerSet(10, 20);
    r.TimerReset(8);
    r.TimerDestroy();
    EXPECT_FALSE(r.TimerExists(9));
    EXPECT_TRUE(r.Settle(100));
    EXPECT_EQ(r.Count(8) + r.Count(9) + r.Count(10), 0);
}

TEST(WindowTimers, NegativeIdsChangeNothing)
{
    Recorder r;
    r.TimerSet(-1, 10);
    r.TimerSet(-1000, 0);
    EXPECT_FALSE(r.TimerExists(-1));
    r.TimerSet(4, 10);
    r.TimerReset(-1);
    EXPECT_TRUE(r.TimerPending(4));
    EXPECT_TRUE(r.Settle(60));
    EXPECT_EQ(r.Count(-1), 0);
    EXPECT_EQ(r.Count(-1000), 0);
    EXPECT_EQ(r.Count(4), 1);
}

TEST(WindowTimers, ResetFromAnotherThreadKeepsEvTimerFromRunning)
{
    // Due at once, reset by a thread before the main loop has turned: the firing finds nothing.
    Recorder r;
    for (int round = 0; round < 50; ++round) {
        r.TimerSet(1, 0);
        std::thread([&] { r.TimerReset(1); }).join();
    }
    EXPECT_TRUE(r.Settle(20));
    EXPECT_EQ(r.Count(1), 0);

    // Set on other threads, they fire on the main thread.
    const std::thread::id mainThread = std::this_thread::get_id();
    struct OnMain : LTimerHandlerBase {
        std::thread::id seen;
        std::atomic<int> count{0};
        void EvTimer(int) override
        {
            seen = std::this_thread::get_id();
            ++count;
        }
    } onMain;
    std::thread([&] { onMain.TimerSet(2, 0); }).join();
    ASSERT_TRUE(runloop::RunUntil([&] { return onMain.count.load() == 1; }, qtest::kReadyMs));
    EXPECT_EQ(onMain.seen, mainThread);
}

TEST(WindowTimers, ThreadsSettingAndResettingWhileTheLoopRuns)
{
    // Threads arm and reset ids while the main loop fires them; each id ends reset by its thread,
    // and nothing fires after that.
    Recorder r;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                r.TimerSet(100 + t, i % 3);
                if (i % 2)
                    r.TimerReset(100 + t);
            }
            r.TimerReset(100 + t);
            ++done;
        });
    ASSERT_TRUE(runloop::RunUntil([&] { return done.load() == 4; }, qtest::kReadyMs));
    for (auto& th : threads)
        th.join();
    const size_t firedBefore = r.fired.size();
    EXPECT_TRUE(r.Settle(50));
    EXPECT_EQ(r.fired.size(), firedBefore + 1);  // only the sentinel
    for (int t = 0; t < 4; ++t)
        EXPECT_FALSE(r.TimerExists(100 + t));
}

}  // namespace
