// ctest-labels: core
#include <llib/system/queuednotify.h>
#include <llib/system/queuednotifyimpl.h>

#include <platform/runloop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace rl = platform::runloop;

namespace {

struct Delivery {
    unsigned int code;
    // Kept apart from bytes, because a post of an integer, or of no data, arrives with a null
    // pointer while n may still hold a value.
    bool hasPointer;
    std::string bytes;  // a copy of what the pointer showed during the call
    unsigned long n;
    bool onMain;
};

// A handler that records every delivery; `onDelivery` lets a test act from inside the callback.
class Recorder final : public LQueuedNotifyDataHandler {
public:
    Recorder() { sender.handler = this; }
    // Unhooks the handler while got and onDelivery still exist, so no queued notification can
    // reach a half-destroyed recorder.
    ~Recorder() { QueuedNotifyDataHandlerDestroy(); }
    void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long n) override {
        Delivery d{code, data != nullptr, {}, n, rl::IsMainThread()};
        if (data) d.bytes.assign(static_cast<const char*>(data), n);
        got.push_back(d);
        // Must stay the last statement: the callback may delete this recorder. The delivery is
        // passed from a local copy, not from got, so it doesn't go away with the vector.
        if (onDelivery) onDelivery(d);
    }
    LQueuedNotifyDataSender sender;
    std::vector<Delivery> got;
    std::function<void(const Delivery&)> onDelivery;
};

class Counter final : public LThreadQueuedNotify {
public:
    void EvNotify() override {
        ++calls;
        // Once set it stays set, so a single call on the wrong thread is enough to fail the test.
        if (!rl::IsMainThread()) offMain = true;
        if (onNotify) onNotify();
    }
    int calls = 0;
    bool offMain = false;
    std::function<void()> onNotify;
};

class QueuedNotifyTest : public ::testing::Test {
protected:
    // Tests compare against this baseline and not against zero, so objects already alive elsewhere
    // don't matter.
    void SetUp() override { liveBefore_ = LNotifyDataObject::LiveCount(); }
    void TearDown() override {
        // The test body has returned and its local handlers are gone. This run lets the loop get
        // rid of whatever they left queued before the count is compared.
        rl::DispatchPending();
        // Every notification was delivered or dropped, and its data freed either way.
        EXPECT_EQ(LNotifyDataObject::LiveCount(), liveBefore_);
    }
    long liveBefore_ = 0;
};

}  // namespace

TEST_F(QueuedNotifyTest, EachPostingFormDeliversItsCodePointerAndLength) {
    Recorder r;
    const char block[] = "0123456789abcdef";  // 16 bytes + NUL
    const char empty[] = "";
    struct Case {
        const char* what;
        std::function<void(const LQueuedNotifyDataSender&)> post;
        Delivery want;
    };
    // An integer travels in the length argument with a null pointer: 42 arrives as n = 42, and -7
    // as its unsigned wrap-around, which casts back to -7. A block of length 0 also loses its
    // pointer, so a handler can't tell it from a code-only post.
    const std::vector<Case> cases = {
        {"code only", [](auto& s) { s.NotifyData(3); }, {3, false, "", 0, true}},
        {"integer", [](auto& s) { s.NotifyData(5, 42L); }, {5, false, "", 42, true}},
        {"negative integer", [](auto& s) { s.NotifyData(6, -7L); }, {6, false, "", static_cast<unsigned long>(-7L), true}},
        {"16 bytes", [&](auto& s) { s.NotifyData(1, block, 16); }, {1, true, "0123456789abcdef", 16, true}},
        {"string with its zero", [&](auto& s) { s.NotifyData(2, block, sizeof block); },
         {2, true, std::string(block, sizeof block), sizeof block, true}},
        {"empty block", [&](auto& s) { s.NotifyData(3, empty, 0); }, {3, false, "", 0, true}},
        {"PostNotify without bytes", [](auto& s) { s.PostNotify(9, nullptr, 123); }, {9, false, "", 123, true}},
    };
    // Everything is posted before the loop runs, so the deliveries can be matched to the cases by
    // index.
    for (const Case& c : cases) c.post(r.sender);
    ASSERT_TRUE(r.got.empty()) << "nothing is delivered inside the posting call";
    rl::DispatchPending();
    // Has to abort on a mismatch, since the loop below indexes r.got by case number.
    ASSERT_EQ(r.got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Delivery& d = r.got[i];
        EXPECT_EQ(d.code, cases[i].want.code);
        EXPECT_EQ(d.hasPointer, cases[i].want.hasPointer);
        EXPECT_EQ(d.bytes, cases[i].want.bytes);
        EXPECT_EQ(d.n, cases[i].want.n);
        EXPECT_TRUE(d.onMain);
    }
    EXPECT_EQ(static_cast<long>(r.got[2].n), -7L);
}

TEST_F(QueuedNotifyTest, BytesAreCopiedInsideThePostingCall) {
    Recorder r;
    char buf[16];
    std::memset(buf, 'A', sizeof buf);
    r.sender.NotifyData(1, buf, sizeof buf);
    // If the post had kept only the pointer, both deliveries would show 'B', because the loop runs
    // after this change.
    std::memset(buf, 'B', sizeof buf);  // the caller reuses its buffer at once
    r.sender.NotifyData(1, buf, sizeof buf);
    rl::DispatchPending();
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.got[0].bytes, std::string(16, 'A'));
    EXPECT_EQ(r.got[1].bytes, std::string(16, 'B'));
}

TEST_F(QueuedNotifyTest, PostOnTheMainThreadIsDeliveredAfterThePostingCodeReturns) {
    Recorder r;
    std::vector<std::string> log;
    r.onDelivery = [&](const Delivery& d) { log.push_back("delivered " + std::to_string(d.code)); };
    // Posting from inside a loop callback is the telling case: the loop is already running, yet
    // the delivery must wait for this callback to return. PostQueueNotify behaves differently and
    // calls straight through on the main thread.
    rl::Post([&] {
        r.sender.NotifyData(1);
        log.push_back("posted");
    });
    rl::DispatchPending();
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "delivered 1"}));
}

TEST_F(QueuedNotifyTest, UnboundSenderAndDestroyedHandlerIgnorePosts) {
    LQueuedNotifyDataSender unbound;
    unbound.NotifyData(1);
    unbound.NotifyData(2, 5L);
    unbound.NotifyData(3, "abc", 3);
    // Even the post with bytes allocated nothing, so there is nothing for anyone to free.
    EXPECT_EQ(LNotifyDataObject::LiveCount(), liveBefore_) << "an unbound sender makes nothing";

    Recorder r;
    r.QueuedNotifyDataHandlerDestroy();
    EXPECT_EQ(r.impl.load(), nullptr);
    // The sender still points at r, but the handler's impl is null by now, and that is what turns
    // the post away.
    r.sender.NotifyData(4, "abc", 3);
    EXPECT_EQ(LNotifyDataObject::LiveCount(), liveBefore_) << "a destroyed handler takes nothing";
    rl::DispatchPending();
    EXPECT_TRUE(r.got.empty());
}

TEST_F(QueuedNotifyTest, DestroyDropsEverythingStillQueuedAndFreesItsData) {
    Recorder r;
    Counter c;
    for (int i = 0; i < 10; ++i) r.sender.NotifyData(i, "payload", 8);
    // These must come from another thread, because on the main thread PostQueueNotify would call
    // EvNotify at once and leave nothing queued.
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) c.PostQueueNotify();
    });
    worker.join();
    // Only the ten posts with data count as live objects; the ten bare notifications add none.
    EXPECT_EQ(LNotifyDataObject::LiveCount(), liveBefore_ + 10);
    r.QueuedNotifyDataHandlerDestroy();
    c.ThreadQueuedNotifyDestroy();
    r.QueuedNotifyDataHandlerDestroy();  // a second call does nothing
    c.ThreadQueuedNotifyDestroy();
    EXPECT_EQ(r.impl.load(), nullptr);
    EXPECT_EQ(c.impl.load(), nullptr);
    rl::DispatchPending();
    EXPECT_TRUE(r.got.empty());
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(LNotifyDataObject::LiveCount(), liveBefore_);
}

TEST_F(QueuedNotifyTest, HandlerDestroyedInsideItsOwnDeliveryGetsNothingMore) {
    // On the heap, because its own callback deletes it.
    auto* r = new Recorder;
    for (int i = 0; i < 6; ++i) r->sender.NotifyData(i, "x", 1);
    int deliveries = 0;
    r->onDelivery = [&](const Delivery& d) {
        ++deliveries;
        if (d.code == 2) {
            // Deleting the handler from its own callback: the leftovers must find nobody.
            r->onDelivery = nullptr;
            delete r;
        }
    };
    rl::DispatchPending();
    // Codes 0, 1 and 2 are delivered. Codes 3, 4 and 5 were already queued when the handler went
    // and must be dropped.
    EXPECT_EQ(deliveries, 3);
}

TEST_F(QueuedNotifyTest, EightWorkersArriveInPostingOrderPerSenderWhileTheLoopRuns) {
    constexpr int kThreads = 8, kPosts = 5000;
    Recorder r;
    Counter bare;
    // The sequence number expected next from each thread. This and the other counters need no
    // lock, since the callbacks that change them run on the main thread.
    std::vector<int> next(kThreads, 0);
    bool outOfOrder = false;
    int total = 0;
    auto maybeQuit = [&] {
        // 8 × 5000 data posts plus 8 × 10 bare ones make 40080 callbacks, and the last of them
        // ends the loop.
        if (total == kThreads * kPosts + kThreads * 10) rl::Quit();
    };
    r.onDelivery = [&](const Delivery& d) {
        // Each payload names its thread and sequence number.
        int t, i;
        std::memcpy(&t, d.bytes.data(), sizeof t);
        std::memcpy(&i, d.bytes.data() + sizeof t, sizeof i);
        // Order is checked per thread only. Posts from different threads may interleave in any
        // way.
        if (d.code != static_cast<unsigned int>(t) || i != next[t]) outOfOrder = true;
        next[t] = i + 1;
        ++total;
        maybeQuit();
    };
    bare.onNotify = [&] {
        ++total;
        maybeQuit();
    };
    std::vector<std::thread> workers;
    std::atomic<bool> postingReturnedAfterDelivery{false};
    // The workers start from inside the loop, so that posting and delivery overlap instead of one
    // following the other.
    rl::Post([&] {
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < kPosts; ++i) {
                    int payload[2] = {t, i};
                    r.sender.NotifyData(static_cast<unsigned int>(t), payload, sizeof payload);
                    // True for i = 0, 500, up to 4500, which makes ten bare notifications per
                    // thread.
                    if (i % 500 == 0) bare.PostQueueNotify();
                }
            });
    });
    // If a notification is lost, the total is never reached. This timer then ends the loop, and
    // the checks fail instead of the test hanging.
    rl::SourceId guard = rl::AddTimer(60000, [] { rl::Quit(); });
    rl::Run();
    rl::Cancel(guard);
    // The guard may end the loop while threads still post, so they are joined before r and bare go
    // out of scope.
    for (auto& w : workers) w.join();
    EXPECT_FALSE(outOfOrder);
    EXPECT_EQ(total, kThreads * kPosts + kThreads * 10);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPosts);
    for (const Delivery& d : r.got) ASSERT_TRUE(d.onMain);
    EXPECT_EQ(bare.calls, kThreads * 10) << "bare notifications are never merged";
    EXPECT_FALSE(bare.offMain);
}

TEST_F(QueuedNotifyTest, NoWorkerNotificationArrivesAfterTheHandlerIsDestroyed) {
    // Workers post, are joined (as owners must), and the handler goes before the loop turns.
    constexpr int kThreads = 8;
    auto* r = new Recorder;
    auto* c = new Counter;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                r->sender.NotifyData(7, "data", 5);
                c->PostQueueNotify();
            }
        });
    // Joining first means nobody can post while the handlers are destroyed. What remains to be
    // tested is the queue: 1600 data posts and 1600 bare ones.
    for (auto& w : workers) w.join();
    // Part of them are delivered; the 100th delivery destroys both handlers in the middle of the
    // queue, and the rest must be dropped.
    int delivered = 0, callsAtDestroy = -1;
    r->onDelivery = [&](const Delivery&) {
        if (callsAtDestroy >= 0) {
            ADD_FAILURE() << "delivered after destroy";
            return;
        }
        if (++delivered == 100) {
            // Bare notifications may have arrived in between, so their count is noted here and
            // must not have grown afterwards.
            callsAtDestroy = c->calls;
            c->onNotify = [] { ADD_FAILURE() << "notified after destroy"; };
            r->QueuedNotifyDataHandlerDestroy();
            c->ThreadQueuedNotifyDestroy();
        }
    };
    rl::RunUntil([&] { return callsAtDestroy >= 0; }, 10000);
    ASSERT_GE(callsAtDestroy, 0);
    EXPECT_EQ(delivered, 100);
    EXPECT_EQ(c->calls, callsAtDestroy);
    rl::DispatchPending();
    // The recorder's destructor calls QueuedNotifyDataHandlerDestroy a second time, which does
    // nothing.
    delete r;
    delete c;
    rl::DispatchPending();
}

TEST_F(QueuedNotifyTest, PostQueueNotifyRunsAtOnceOnTheMainThreadAndLaterFromWorkers) {
    Counter c;
    c.PostQueueNotify();
    EXPECT_EQ(c.calls, 1) << "on the main thread EvNotify runs before PostQueueNotify returns";

    // One main-thread call plus these 100 give 101, so posts made before the loop runs are not
    // merged into one.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) c.PostQueueNotify();
    });
    worker.join();
    EXPECT_EQ(c.calls, 1) << "a worker's posts wait for the main loop";
    rl::DispatchPending();
    EXPECT_EQ(c.calls, 101);
    EXPECT_FALSE(c.offMain);

    // Once destroyed, even a main-thread post calls nothing.
    c.ThreadQueuedNotifyDestroy();
    // The direct call on the main thread bypasses the queue, so it needs its own check that the
    // object has been destroyed.
    c.PostQueueNotify();
    EXPECT_EQ(c.calls, 101);
}

TEST_F(QueuedNotifyTest, DeliveryGoesOnInsideANestedRun) {
    Recorder r;
    std::vector<unsigned int> order;
    bool nestedSawSecond = false;
    r.onDelivery = [&](const Delivery& d) {
        // Recorded before the nested run starts, which is why the order is 1, 2, 3 although the
        // callback for 1 returns after the one for 2.
        order.push_back(d.code);
        if (d.code == 1) {
            // A modal wait inside a delivery: the next notification must still come through.
            nestedSawSecond = rl::RunUntil([&] { return order.size() >= 2; }, 10000);
        }
    };
    r.sender.NotifyData(1);
    r.sender.NotifyData(2);
    r.sender.NotifyData(3);
    // Notification 3 may arrive in the nested run or in this one; either is accepted.
    rl::RunUntil([&] { return order.size() >= 3; }, 10000);
    EXPECT_TRUE(nestedSawSecond);
    EXPECT_EQ(order, (std::vector<unsigned int>{1, 2, 3}));
}

TEST_F(QueuedNotifyTest, DispatcherRefusesWorkWhileDrainingUntilTheQueueHasCaughtUp) {
    auto* dispatcher = new LNotifyMessageDispatcher;
    EXPECT_FALSE(dispatcher->draining());
    dispatcher->drainMessages();
    EXPECT_TRUE(dispatcher->draining());
    // The dispatcher takes over the object even when it refuses it, so the caller must not free
    // it.
    dispatcher->dispatchData(LNotifyDataObject::Create(1, "abc", 3));  // dropped and freed at once
    EXPECT_EQ(LNotifyDataObject::LiveCount(), liveBefore_);
    // Draining ends only when the loop gets to run, not when drainMessages returns.
    rl::DispatchPending();
    EXPECT_FALSE(dispatcher->draining());
    // The dispatcher is given up with Release and not with delete.
    dispatcher->Release();
}
