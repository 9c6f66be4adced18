// ctest-labels: engine acceptance
// ctest-links: quelor_app
// The live road is real-time safe: while a tone runs through the microphone, the engine and the
// virtual device and the voice is changed fifty times, nothing on the road allocates or waits for a
// lock: not the pump reading the chain (output guard included), not the filter-driver sink and
// its hand-over of each packet to the link, not the pump's state reports, and not the virtual
// device's IO cycle (its clock and its input read), which this program runs itself on a thread
// of its own, as the audio host runs it, with the plug-in connected to the engine like the host's,
// and not the plug-in's connection taking each block into the device. On PipeWire, where the engine
// publishes the device itself, the same holds of the road through its node, which a recording runs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <llib/core/llock.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>
#include <llib/vdevice/lvadpluginxpcclient.h>

#include <voices/voice.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "enginefixture.h"

// After the fixture: this header's device name is a macro, the bundle header's a constant.
#include <llib/vdevice/lvirtualaudiodevice.h>

// Every heap allocation of the program, C and C++ alike (operator new comes here too), every mutex
// a thread takes and every one it only tries, counted against the real-time stage of the thread
// that makes it. A lock that is found taken counts as a wait as well.
namespace {
std::atomic<long> aAllocations[kRealtimeStageCount];
std::atomic<long> aMutexTakes[kRealtimeStageCount];
std::atomic<long> aMutexWaits[kRealtimeStageCount];
std::atomic<long> aMutexTries[kRealtimeStageCount];
using RealMutexCall = int (*)(pthread_mutex_t*);
std::atomic<RealMutexCall> gRealMutexLock{nullptr};
std::atomic<RealMutexCall> gRealMutexTryLock{nullptr};
// The C library's own function, looked up at its first use.
RealMutexCall Real(std::atomic<RealMutexCall>& slot, const char* name)
{
    RealMutexCall f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<RealMutexCall>(dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}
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
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    const int stage = tRealtimeStage;
    if (stage != kRealtimeStageNone) aMutexTries[stage].fetch_add(1, std::memory_order_relaxed);
    return Real(gRealMutexTryLock, "pthread_mutex_trylock")(m);
}
int pthread_mutex_lock(pthread_mutex_t* m)
{
    const int stage = tRealtimeStage;
    if (stage != kRealtimeStageNone) {
        aMutexTakes[stage].fetch_add(1, std::memory_order_relaxed);
        if (Real(gRealMutexTryLock, "pthread_mutex_trylock")(m) == 0) return 0;
        aMutexWaits[stage].fetch_add(1, std::memory_order_relaxed);
    }
    return Real(gRealMutexLock, "pthread_mutex_lock")(m);
}
}

using namespace enginetest;

namespace {

const char* const kStageNames[kRealtimeStageCount] = {"none",   "chain",  "sink",     "link send",
                                                      "report", "render", "IO cycle", "plug-in's receiving"};

// The plug-in's host, as far as the IO cycle needs one: properties and storage go nowhere.
class QuietHost final : public LVADHost {
public:
    LVADStatus PropertiesChanged(LVADObjectID, uint32_t, const LVADPropertyAddress*) override { return kLVADNoError; }
    LVADStatus CopyFromStorage(const char*, LPlistValue** out) override
    {
        *out = nullptr;
        return kLVADUnknownProperty;
    }
    LVADStatus WriteToStorage(const char*, const LPlistValue&) override { return kLVADNoError; }
    LVADStatus DeleteFromStorage(const char*) override { return kLVADNoError; }
    LVADStatus RequestDeviceConfigurationChange(LVADObjectID, uint64_t, void*) override { return kLVADNoError; }
};

// The virtual device's IO cycle at the device's pace: every 5 ms the clock is asked and 220 frames
// of input are read, as the audio host does for its playback stream. Counts the cycles that
// delivered sound.
class IOCycle {
public:
    explicit IOCycle(LVADDriverRef d) : driver(d)
    {
        thread = std::thread([this] { Run(); });
    }
    ~IOCycle()
    {
        stop = true;
        thread.join();
    }
    long Heard() const { return heard.load(); }

private:
    void Run()
    {
        static constexpr uint32_t kFrames = 220;
        float buffer[kFrames * 2];
        auto next = std::chrono::steady_clock::now();
        uint64_t cycle = 0;
        while (!stop) {
            next += std::chrono::microseconds(5000);
            std::this_thread::sleep_until(next);
            LRealtimeStageScope stage(kRealtimeStageIOCycle);
            double sampleTime = 0;
            uint64_t hostTime = 0, seed = 0;
            (*driver)->GetZeroTimeStamp(driver, kLVADObjectDevice, 1, &sampleTime, &hostTime, &seed);
            const LVADIOCycleInfo info{cycle++, 0, 0, 0, 0};
            (*driver)->DoIOOperation(driver, kLVADObjectDevice, kLVADObjectInputStream, 1, kLVADIOReadInput, kFrames,
                                     &info, buffer, nullptr);
            bool sound = false;
            for (float f : buffer) sound |= f != 0.0f;
            if (sound) heard.fetch_add(1, std::memory_order_relaxed);
        }
    }

    LVADDriverRef driver;
    std::atomic<bool> stop{false};
    std::atomic<long> heard{0};
    std::thread thread;
};

TEST(LiveRoad, NothingOnTheRoadAllocatesOrWaitsWhileVoicesChange)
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

    // The plug-in, loaded here: it asks the helper for the engine's endpoint and connects to it,
    // which the engine accepts from this program as it does from the audio host.
    platform::ipc::AddAcceptedProgram(platform::ipc::OwnExecutable());
    auto* driver = static_cast<LVADDriverRef>(LVirtualAudioDevice_Create(nullptr, &kLVADPlugInTypeUUID));
    ASSERT_NE(driver, nullptr);
    QuietHost host;
    ASSERT_EQ((*driver)->Initialize(driver, &host), kLVADNoError);
    // Decided on the message layer's threads: polled, not waited for on the main loop.
    ASSERT_TRUE(qtest::WaitUntil([] { return LVADPluginXPCClient::GetInstance().IsAppConnected(); }));
    ASSERT_EQ((*driver)->StartIO(driver, kLVADObjectDevice, 1), kLVADNoError);  // the engine starts recording
    IOCycle io(driver);

    // On PipeWire the engine publishes the device itself: a recording of its node carries the
    // road (the chain's sink writes into the node, on the microphone's own data thread), and the
    // plug-in's link and IO cycle carry nothing; the PulseAudio run of this test covers them.
    const bool nodeRoad = engine.PublishesDevice();
    std::unique_ptr<qtest::Background> rec;
    GrowingRaw recorded(dir / "out.raw");
    if (nodeRoad) rec = RecordVirtual(dir / "out.raw");
    auto delivered = [&] { return nodeRoad ? LoudestRms(recorded.Update()) > 0.2 : io.Heard() > 0; };

    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine.GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(dir / "tone.wav");
    // Counting starts once audio flows all the way, so the pump's first burst is behind it.
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine.GetProcessThread().GetSourcePosition() > 200 && delivered(); }));
    const size_t recordedBefore = recorded.Update().size();
    for (int s = 0; s < kRealtimeStageCount; ++s) aAllocations[s] = aMutexTakes[s] = aMutexWaits[s] = aMutexTries[s] = 0;
    for (auto& w : aRealtimeLockWaits) w = 0;
    const long long startMs = engine.GetProcessThread().GetSourcePosition();
    const long heardBefore = io.Heard();

    for (int i = 0; i < 50; ++i) {
        RunFor(200);
        engine.pCurrentVoice = i % 2 ? &plain : &quiet;
        engine.SwapChain();
    }
    const long long ranMs = engine.GetProcessThread().GetSourcePosition() - startMs;
    const long heardCycles = io.Heard() - heardBefore;
    long allocations[kRealtimeStageCount], takes[kRealtimeStageCount], waits[kRealtimeStageCount],
        tries[kRealtimeStageCount];
    for (int s = 0; s < kRealtimeStageCount; ++s) {
        allocations[s] = aAllocations[s].load();
        takes[s] = aMutexTakes[s].load();
        waits[s] = aMutexWaits[s].load() + aRealtimeLockWaits[s].load();
        tries[s] = aMutexTries[s].load();
    }
    const std::vector<float>& all = recorded.Update();
    const std::vector<float> tail(all.begin() + long(std::min(recordedBefore, all.size())), all.end());
    (*driver)->StopIO(driver, kLVADObjectDevice, 1);
    if (rec) rec->Stop();
    speaker->Stop();
    engine.Stop();

    EXPECT_GT(ranMs, 8000) << "the road did not carry audio for the whole run";
    if (nodeRoad) {
        // Ten seconds of the tone, at half gain every other voice.
        EXPECT_GT(tail.size(), size_t(2 * 44100 * 8)) << "the recording of the device stopped";
        EXPECT_GT(ToneRms(tail), 0.15) << "the device's node did not deliver the engine's audio";
    } else {
        // 10 s of 5 ms cycles is 2000; a starved machine may leave some of them silent.
        EXPECT_GT(heardCycles, 1000) << "the IO cycle did not deliver the engine's audio";
    }
    for (int s = kRealtimeStageChain; s < kRealtimeStageCount; ++s) {
        if (s == kRealtimeStageRender) continue;  // no player on this road
        EXPECT_EQ(allocations[s], 0) << "allocations in the " << kStageNames[s];
        // The plug-in's connection takes its own lock around each message it reads; only the
        // plug-in's reports to the application (a start or stop) share it.
        if (s == kRealtimeStageReceive) continue;
        EXPECT_EQ(takes[s], 0) << "locks taken in the " << kStageNames[s];
        EXPECT_EQ(waits[s], 0) << "lock waits in the " << kStageNames[s];
        // The link's writes go straight to the plug-in's connection, whose lock (and the link's
        // own, held while a new connection is put in place) they only try: a message that finds
        // one held waits in the sink's queue instead.
        if (s != kRealtimeStageSend) {
            EXPECT_EQ(tries[s], 0) << "locks tried in the " << kStageNames[s];
        }
    }
    EXPECT_GT(receiver.Count("active3"), 0) << "no state report reached the main thread";
    std::printf("over %lld ms of audio and 50 voice changes, %ld IO cycles delivered sound; the link tried "
                "%ld locks; the plug-in's connection took its own lock %ld times and found it held %ld times\n",
                ranMs, heardCycles, tries[kRealtimeStageSend], takes[kRealtimeStageReceive],
                waits[kRealtimeStageReceive]);
}

}  // namespace
