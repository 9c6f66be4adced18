// ctest-labels: core
// Pipe signals and signal groups, set and waited on from real threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <llib/core/lsignal.h>

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions of a millisecond, so 59.9 ms gives 59. Lower bounds on a wait must
// allow for that.
long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(SignalObject, BothEndsAreNonBlockingAndCloseOnExec) {
    LSignalObject s;
    ASSERT_TRUE(s.IsValid());
    // The two ends of a pipe carry their flags separately, so each descriptor is checked.
    for (int fd : {s.GetReadDescriptor(), s.GetWriteDescriptor()}) {
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
}

TEST(SignalObject, SeveralSetsAreClearedByOneReset) {
    LSignalObject s;
    EXPECT_FALSE(s.IsSignaled());
    for (int i = 0; i < 5; ++i) s.Set();
    EXPECT_TRUE(s.IsSignaled());
    // The reference works on the same pipe as s, so a reset through it clears s as well.
    LSignalObjectRef r = s.Ref();
    r.Reset();
    EXPECT_FALSE(s.IsSignaled());
    // Resetting a clear signal is harmless.
    r.Reset();
    EXPECT_FALSE(s.IsSignaled());
}

TEST(SignalObject, OnlyOneByteOfValueOneIsEverWritten) {
    LSignalObject s;
    s.Set();
    s.Set();
    unsigned char buf[8] = {};
    // The read asks for 8 bytes and gets 2, which proves that each Set added exactly one byte and
    // nothing more is waiting.
    ASSERT_EQ(read(s.GetReadDescriptor(), buf, sizeof buf), 2);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 1);
}

TEST(SignalObject, SettingAFullPipeNeverBlocks) {
    // An audio callback may set a signal nobody resets for a long time; it must never block.
    LSignalObject s;
    auto start = Clock::now();
    // This is more than the 65536 bytes a Linux pipe holds by default, so later writes find it
    // full.
    for (int i = 0; i < 200000; ++i) s.Set();
    EXPECT_LT(ElapsedMs(start), 20000);
    EXPECT_TRUE(s.IsSignaled());
    // One reset must empty the whole pipe, however many bytes have piled up; a single small read
    // would leave the signal set.
    s.Reset();
    EXPECT_FALSE(s.IsSignaled());
}

TEST(SignalObject, WaitTimesOutWithoutTheSignal) {
    LSignalObject s;
    auto start = Clock::now();
    EXPECT_FALSE(s.WaitSignal(60));
    // The limit is 59, not 60, because ElapsedMs rounds down.
    EXPECT_GE(ElapsedMs(start), 59);
    // A timeout of 0 only looks at the state and returns.
    EXPECT_FALSE(s.WaitSignal(0));
}

TEST(SignalObject, WaitWakesWhenAnotherThreadSets) {
    LSignalObject s;
    // The thread uses s by reference, so it must be joined before s goes out of scope. If it sets
    // the signal before the wait begins, the wait still succeeds, because the signal stays set.
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.Set();
    });
    EXPECT_TRUE(s.WaitSignal(LWaitForever));
    t.join();
    // The wait does not consume the signal.
    EXPECT_TRUE(s.IsSignaled());
}

TEST(SignalObject, DualWaitWakesOnEitherSignal) {
    for (int which = 0; which < 2; ++which) {
        // Each round needs a fresh pair, since a wait leaves the signal set and would spoil the
        // next round's timeout check.
        LSignalObject a, b;
        EXPECT_FALSE(a.WaitSignalDual(b.Ref(), 10));
        std::thread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            (which == 0 ? a : b).Set();
        });
        EXPECT_TRUE(a.WaitSignalDual(b.Ref(), 10000)) << "signal " << which;
        t.join();
    }
}

TEST(SignalObject, AnUnusableSignalNeverHangsAWait) {
    // A signal without a pipe (its creation failed) reports "not set" at once, even without limit.
    LSignalObjectRef none;
    EXPECT_FALSE(none.IsValid());
    none.Set();
    none.Reset();
    EXPECT_FALSE(none.IsSignaled());
    EXPECT_FALSE(none.WaitSignal(LWaitForever));
    LSignalObject real;
    real.Set();
    // The unusable signal must not end the wait early with false: the valid second one is already
    // set and decides the result.
    EXPECT_TRUE(none.WaitSignalDual(real.Ref(), LWaitForever));
}

TEST(SignalObject, WaitsLongerThanPollCanTakeAtOnceStillWake) {
    // Timeouts above INT_MAX milliseconds must not turn into "forever" or a negative timeout.
    LSignalObject s;
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Set();
    });
    // The value is 4294967280 ms, about 49 days. Squeezed into an int it would be -16, which poll
    // takes as no limit.
    EXPECT_TRUE(s.WaitSignal(0xFFFFFFF0u));
    t.join();
}

class SignalGroup : public ::testing::Test {
protected:
    // 300 signals are more than the 256 a group takes. Each holds two descriptors, so a test keeps
    // 600 open and the process limit must allow that. The fixture is rebuilt for each test, so no
    // signal is left set from an earlier one.
    std::vector<LSignalObject> signals = std::vector<LSignalObject>(300);
};

TEST_F(SignalGroup, HoldsAtMost256Members) {
    LSignalObjectGroup g;
    for (int i = 0; i < 256; ++i) g.Add(signals[i].Ref());
    EXPECT_EQ(g.GetCount(), 256u);
    // A member beyond the limit is dropped without an error; only the count shows it.
    g.Add(signals[256].Ref());
    EXPECT_EQ(g.GetCount(), 256u);
    EXPECT_EQ(g.GetRecords()[255].fd, signals[255].GetReadDescriptor());
    // The 257th was not taken: setting it leaves the group clear.
    signals[256].Set();
    EXPECT_FALSE(g.IsSignaled());
    signals[255].Set();
    EXPECT_TRUE(g.IsSignaled());
}

TEST_F(SignalGroup, AddingAGroupAppendsWhatStillFits) {
    LSignalObjectGroup big, small;
    for (int i = 0; i < 250; ++i) big.Add(signals[i].Ref());
    for (int i = 250; i < 260; ++i) small.Add(signals[i].Ref());
    // Of the ten members only signals 250 to 255 fit, and the last four are dropped.
    big.Add(small);
    EXPECT_EQ(big.GetCount(), 256u);
    EXPECT_EQ(big.GetRecords()[250].fd, signals[250].GetReadDescriptor());
    EXPECT_EQ(big.GetRecords()[255].fd, signals[255].GetReadDescriptor());

    LSignalObjectGroup self;
    for (int i = 0; i < 3; ++i) self.Add(signals[i].Ref());
    // The source grows while it is being read. Only the 3 members present at the start may be
    // copied; a loop that followed the growing count would run up to the limit.
    self.Add(self);
    EXPECT_EQ(self.GetCount(), 6u);
}

TEST_F(SignalGroup, EmptyGroupIsNeverSignaled) {
    LSignalObjectGroup g;
    EXPECT_FALSE(g.IsSignaled());
    auto start = Clock::now();
    // With no member nothing could ever end the wait, so it returns false at once even without a
    // time limit.
    EXPECT_FALSE(g.Select(LWaitForever));
    EXPECT_LT(ElapsedMs(start), 1000);
}

TEST_F(SignalGroup, SelectWakesOnAnyMemberAndMarksIt) {
    LSignalObjectGroup g;
    for (int i = 0; i < 100; ++i) g.Add(signals[i].Ref());
    EXPECT_FALSE(g.Select(20));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        signals[77].Set();
    });
    EXPECT_TRUE(g.Select(10000));
    t.join();
    // After a successful Select, revents is nonzero just for the member that was set, so a caller
    // can tell which one woke it.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(g.GetRecords()[i].revents != 0, i == 77) << i;
    g.Clear();
    EXPECT_EQ(g.GetCount(), 0u);
}

}  // namespace
