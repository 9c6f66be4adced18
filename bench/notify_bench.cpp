// ctest-labels: core
// Cost of a queued notification, posted and delivered on the main loop: 100,000 per iteration.
// The "per_message" counter is the wall time of one notification from post to delivery, amortised.
#include <llib/system/queuednotify.h>

#include <platform/runloop.h>

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace rl = platform::runloop;

namespace {

constexpr int kMessages = 100000;

class Sink final : public LQueuedNotifyDataHandler {
public:
    Sink() { sender.handler = this; }
    ~Sink() { QueuedNotifyDataHandlerDestroy(); }
    void EvQueuedNotifyData(unsigned int, const void* data, unsigned long n) override {
        if (data) benchmark::DoNotOptimize(static_cast<const char*>(data)[n - 1]);
        ++received;
    }
    LQueuedNotifyDataSender sender;
    long received = 0;
};

class BareSink final : public LThreadQueuedNotify {
public:
    void EvNotify() override { ++received; }
    long received = 0;
};

void SetCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.counters["per_message"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMessages,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// `threads` workers share the posts of a block (a level record of `bytes` bytes each, or an
// integer when bytes is 0) while the main thread runs the loop until all have been delivered.
void BM_NotifyFromWorkers(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int bytes = static_cast<int>(state.range(1));
    Sink sink;
    std::vector<char> payload(static_cast<size_t>(bytes > 0 ? bytes : 1), 'x');
    for (auto _ : state) {
        sink.received = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = t; i < kMessages; i += threads) {
                    if (bytes > 0)
                        sink.sender.NotifyData(1, payload.data(), static_cast<unsigned long>(bytes));
                    else
                        sink.sender.NotifyData(1, static_cast<long>(i));
                }
            });
        rl::RunUntil([&] { return sink.received == kMessages; }, -1);
        for (auto& w : workers) w.join();
    }
    SetCounters(state);
}
BENCHMARK(BM_NotifyFromWorkers)
    ->ArgNames({"threads", "bytes"})
    ->Args({1, 0})
    ->Args({1, 16})
    ->Args({1, 256})
    ->Args({8, 16})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Posting alone and delivering alone, both on the main thread.
void BM_NotifyPostThenDeliverOnMain(benchmark::State& state) {
    Sink sink;
    char payload[16] = {};
    for (auto _ : state) {
        sink.received = 0;
        for (int i = 0; i < kMessages; ++i) sink.sender.NotifyData(2, payload, sizeof payload);
        while (sink.received < kMessages) rl::DispatchPending();
    }
    SetCounters(state);
}
BENCHMARK(BM_NotifyPostThenDeliverOnMain)->UseRealTime()->Unit(benchmark::kMillisecond);

// Bare notifications (PostQueueNotify) from one worker thread.
void BM_BareNotifyFromWorker(benchmark::State& state) {
    BareSink sink;
    for (auto _ : state) {
        sink.received = 0;
        std::thread worker([&] {
            for (int i = 0; i < kMessages; ++i) sink.PostQueueNotify();
        });
        rl::RunUntil([&] { return sink.received == kMessages; }, -1);
        worker.join();
    }
    SetCounters(state);
}
BENCHMARK(BM_BareNotifyFromWorker)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
