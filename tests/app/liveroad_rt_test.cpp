// ctest-labels: engine acceptance
// ctest-links: quelor_app
// The live road is real-time safe: while a tone runs through the microphone, the engine and the
// virtual device and the voice is changed fifty times, the pump thread allocates nothing and waits
// on no lock in the chain, the output guard or the filter-driver sink. What the link's send of a
// packet allocates is counted apart and printed: it belongs to the message layer.
#include <gtest/gtest.h>

#include <llib/core/llock.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>

#include <voice.h>

#include <cstdio>
#include <cstdlib>

#include "enginefixture.h"

// Every heap allocation of the program, C and C++ alike (operator new comes here too), counted
// against the real-time stage of the thread that makes it.
namespace {
std::atomic<long> aAllocations[kRealtimeStageCount];
void CountAllocation()
{
    if (tRealtimeStage != kRealtimeStageNone) aAllocations[tRealtimeStage].fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    CountAllocation();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    CountAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    CountAllocation();
    return __libc_realloc(p, n);
}
}

using namespace enginetest;

namespace {

TEST(LiveRoad, PumpNeitherAllocatesNorWaitsWhileVoicesChange)
{
    Road road;
    if (!road.ok()) GTEST_SKIP() << road.Why();
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    qtest::TempDir dir;
    ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 14.0, 0.5));

    VVoice plain("Plain"), quiet("Quiet");
    quiet.chain.Append(new LSPGain(0.5f));
    Receiver receiver;
    VSoundEngine engine;
    engine.pNotify = &receiver;
    engine.pCurrentVoice = &plain;
    ASSERT_TRUE(engine.Start(0, 0));

    auto rec = RecordVirtual(dir / "out.raw");
    ASSERT_TRUE(RunUntil(5000, [&] { return engine.GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(dir / "tone.wav");
    // Counting starts once audio flows, so the pump's first burst is behind it.
    ASSERT_TRUE(RunUntil(5000, [&] { return engine.GetProcessThread().GetSourcePosition() > 200; }));
    for (auto& a : aAllocations) a = 0;
    for (auto& w : aRealtimeLockWaits) w = 0;
    const long long startMs = engine.GetProcessThread().GetSourcePosition();

    for (int i = 0; i < 50; ++i) {
        RunFor(200);
        engine.pCurrentVoice = i % 2 ? &plain : &quiet;
        engine.SwapChain();
    }
    const long long ranMs = engine.GetProcessThread().GetSourcePosition() - startMs;
    long counts[kRealtimeStageCount], waits[kRealtimeStageCount];
    for (int s = 0; s < kRealtimeStageCount; ++s) {
        counts[s] = aAllocations[s].load();
        waits[s] = aRealtimeLockWaits[s].load();
    }
    rec->Stop();
    speaker->Stop();
    engine.Stop();

    EXPECT_GT(ranMs, 8000) << "the road did not carry audio for the whole run";
    EXPECT_EQ(counts[kRealtimeStageChain], 0) << "allocations reading the chain";
    EXPECT_EQ(counts[kRealtimeStageSink], 0) << "allocations in the sink outside the link's send";
    EXPECT_EQ(waits[kRealtimeStageChain], 0) << "lock waits reading the chain";
    EXPECT_EQ(waits[kRealtimeStageSink], 0) << "lock waits in the sink";
    std::printf("over %lld ms of audio and 50 voice changes: link send %ld allocations, %ld lock waits; "
                "state reports %ld allocations, %ld lock waits\n",
                ranMs, counts[kRealtimeStageSend], waits[kRealtimeStageSend], counts[kRealtimeStageReport],
                waits[kRealtimeStageReport]);
}

}  // namespace
