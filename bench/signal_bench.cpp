// ctest-labels: core
// Costs of the pipe signals on the paths audio threads use: setting a signal (allowed on real-time
// threads), testing it, and waking a waiting thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <llib/core/lsignal.h>
#include <llib/core/lthread.h>

namespace {

void BM_SetAndReset(benchmark::State& state) {
    LSignalObject s;
    for (auto _ : state) {
        s.Set();
        s.Reset();
    }
}
BENCHMARK(BM_SetAndReset);

void BM_IsSignaled(benchmark::State& state) {
    LSignalObject s;
    for (auto _ : state) benchmark::DoNotOptimize(s.IsSignaled());
}
BENCHMARK(BM_IsSignaled);

// One round trip: this thread sets a signal, a worker waiting on it through the process interface
// wakes and answers on a second signal.
class Echo : public LThread {
public:
    LSignalObject ping, pong;

protected:
    void ThreadFunction() override {
        while (ProcessWaitSignalForever(ping.Ref()) == LProcessWaitSignaled) {
            ping.Reset();
            pong.Set();
        }
    }
};

void BM_WakeRoundTrip(benchmark::State& state) {
    Echo echo;
    echo.Start(20);
    for (auto _ : state) {
        echo.ping.Set();
        echo.pong.WaitSignal(LWaitForever);
        echo.pong.Reset();
    }
    echo.StopThreadNow();
}
BENCHMARK(BM_WakeRoundTrip)->UseRealTime();

void BM_GroupWait256(benchmark::State& state) {
    // A full group polled by a thread's wait: the cost of watching many signals at once.
    static LSignalObject members[256];
    LSignalObjectGroup g;
    for (auto& m : members) g.Add(m.Ref());
    members[255].Set();
    struct Waiter : LThread {
        void ThreadFunction() override {}
    } waiter;
    for (auto _ : state) benchmark::DoNotOptimize(waiter.ProcessWaitSignalObjectGroup(g, 0));
}
BENCHMARK(BM_GroupWait256);

}  // namespace
