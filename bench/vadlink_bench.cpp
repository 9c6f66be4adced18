// ctest-labels: vdevice
// The application's sink for the virtual device: one engine block written into LFilterDriverSink
// until a plug-in stand-in in this process has received it as AUDIO_DATA (items, packet copy,
// message, socket, queue). A block of 1024 frames is 23 ms of audio, one of 8192 frames 186 ms.
// Everything runs in private folders; the sound server is never contacted (the device lists answer
// from the null back end).
#include <benchmark/benchmark.h>

#include <llib/vdevice/lrizadovavnotify.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lfilterdriver.h>
#include <llib/vdevice/lrizadovavkeys.h>
#include <llib/ipc/lxpcserver.h>

#include <platform/ipc.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Receives what the application sends, as the plug-in does.
class Receiver : public LXPCClientEventNotify {
public:
    Receiver() : LXPCClientEventNotify(true, true) {}
    void EvConnectionError(long, LXPCErrorType) override {}
    void EvMessageSent(long) override {}
    void EvReplyReceived(long, LXPCData const* items, unsigned long count) override
    {
        // Takes the endpoint path from any item that unpacks to an object; with several, the last
        // one wins. Road's constructor polls for this path.
        for (unsigned long i = 0; i < count; ++i)
            if (LXPCObject* o = LXPCObject::FromItem(items[i])) {
                // The polling loop in Road() copies the string under the same mutex.
                std::lock_guard<std::mutex> lk(m);
                endpoint = o->GetEndpoint().path;
            }
    }
    void EvMessageReceived(long, long, LXPCData const* items, unsigned long count) override
    {
        // Only audio items are counted, by payload length, so other messages cannot satisfy a wait
        // on the byte count.
        for (unsigned long i = 0; i < count; ++i)
            if (std::strcmp(items[i].szName, kXPCKeyAudioData) == 0)
                bytes += items[i].nLength;
    }
    std::mutex m;
    std::string endpoint;
    // Running total, never reset: waiters compare it with a target or with zero while callbacks
    // add to it.
    std::atomic<std::uint64_t> bytes{0};
};

// The private folders, the helper and the two ends, made once for all runs.
struct Road {
    std::string root;
    std::unique_ptr<LRIZAdovavNotify> notify;
    std::unique_ptr<LXPCMachServer> server;
    std::unique_ptr<LFilterDriver> link;
    Receiver receiver;
    std::unique_ptr<LXPCClient> plugIn;
    LSoundSink sink;
    // Stays false on each early return of the constructor; the benchmark checks it before touching
    // sink.
    bool ok = false;

    Road()
    {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        char tmpl[] = "/tmp/quelor-bench-XXXXXX";
        if (!::mkdtemp(tmpl))
            return;
        root = tmpl;
        ::setenv("HOME", root.c_str(), 1);
        // Set before the objects below exist, so anything that reads these variables when created
        // already sees the private folders.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            std::string d = root + "/" + v;
            ::mkdir(d.c_str(), 0700);
            ::setenv(v, d.c_str(), 1);
        }
        ::setenv("PULSE_SERVER", (root + "/no-sound-server").c_str(), 1);
        platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()});

        notify = std::make_unique<LRIZAdovavNotify>();
        LRIZAdovavInstallEnv env;
        env.plugInFolder = root + "/HAL";
        // Both hooks just report success, so no real device list is consulted and no audio host is
        // restarted.
        env.isDeviceListed = [] { return true; };
        env.restartAudioHost = [] { return true; };
        notify->SetInstallEnv(env);
        server = std::make_unique<LXPCMachServer>(notify.get());
        notify->SetXPCServer(server.get());
        // The flags mirror those of the plug-in's client further down: the key set passed with
        // true here is passed with false there, and the other way round.
        server->AddKeys(arRIZAdovavTxKeys, true);
        server->AddKeys(arRIZAdovavRxKeys, false);
        if (!server->Listen(kRIZAdovavServiceName))
            return;

        link = std::make_unique<LFilterDriver>();
        link->nReplyWaitMs = 2000;
        link->nDeviceWaitMs = 100;
        link->ConnectToHelperAndLoadDriver(kLVADDriverName);

        plugIn = std::make_unique<LXPCClient>(&receiver);
        plugIn->AddKeys(arRIZAdovavTxKeys, false);
        plugIn->AddKeys(arRIZAdovavRxKeys, true);
        if (!plugIn->Connect(kRIZAdovavServiceName, 0, true))
            return;
        // The answer comes back through Receiver::EvReplyReceived, not from SendMessage.
        LXPCData ask = LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true);
        plugIn->SendMessage(kRIZAdovavServiceName, 0, &ask, 1, true);
        std::string path;
        // Polls up to 200 times 10 ms, about 2 s. The lock is taken after the sleep, so the
        // callback is not kept out while this thread waits.
        for (int i = 0; i < 200 && path.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard<std::mutex> lk(receiver.m);
            path = receiver.endpoint;
        }
        if (path.empty())
            return;
        LXPCObject* e = LXPCObject::CreateEndpoint(platform::ipc::Endpoint{path});
        bool connected = plugIn->ConnectEndPoint(kXPCEndPointConnectionName, kXPCEndPointConnectionId, e);
        // Drops the reference from CreateEndpoint before the result is checked, so the failing
        // path releases it too.
        e->Release();
        if (!connected)
            return;
        sink = LFilterDriverSink::OpenSink(44100, 2, kLVADDriverName, *link);
        // The application accepts the plug-in's connection on its own queue: wait until a block
        // gets through.
        std::vector<float> probe(2 * 16, 0.0f);
        // Again at most about 2 s; each probe is 16 stereo frames of silence, 128 bytes.
        for (int i = 0; i < 200 && receiver.bytes == 0; ++i) {
            sink->Write(probe.data(), 16);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ok = receiver.bytes > 0;
    }
    // Tears down from the users to what they use: the sink before its link, both clients before
    // the server, and the server before the notify object it was given. The folder goes last, and
    // the error code keeps a failed removal from throwing.
    ~Road()
    {
        sink.Close();
        plugIn.reset();
        link.reset();
        server.reset();
        notify.reset();
        if (!root.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
};

Road& TheRoad()
{
    // Built on the first call and kept until the program exits, since the library may call the
    // benchmark function several times.
    static Road road;
    return road;
}

}  // namespace

static void BM_SinkBlockToPlugIn(benchmark::State& state)
{
    Road& road = TheRoad();
    if (!road.ok) {
        state.SkipWithError("the road between the sink and the plug-in stand-in could not be built");
        return;
    }
    const long long frames = state.range(0);
    std::vector<float> block(static_cast<std::size_t>(frames) * 2);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(i % 200) / 200.0f;
    // 1024 stereo frames make 1024 * 2 * 4 = 8192 bytes.
    const std::uint64_t perBlock = block.size() * sizeof(float);
    for (auto _ : state) {
        // Read before the write: the block may arrive before Write returns, and a target taken
        // afterwards would then wait for bytes that never come.
        const std::uint64_t target = road.receiver.bytes + perBlock;
        road.sink->Write(block.data(), frames);
        while (road.receiver.bytes < target)
            std::this_thread::yield();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * perBlock));
    state.counters["audio_ms_per_block"] = static_cast<double>(frames) * 1000.0 / 44100.0;
}
// Wall-clock time is used because part of the delivery runs on other threads, which this thread's
// processor time would leave out.
BENCHMARK(BM_SinkBlockToPlugIn)->Arg(1024)->Arg(8192)->UseRealTime();
