// ctest-labels: vdevice
// The audio road between the application and the plug-in: one engine block (8192 stereo frames of
// 32-bit floats, 64 KiB) encoded and decoded as a frame, and blocks carried over a live connection
// between two queues of this process. One block is about 186 ms of audio, so the live figure shows
// how much of that the messaging takes.
#include <benchmark/benchmark.h>

#include <llib/vdevice/lrizadovavkeys.h>
#include <platform/ipc.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace platform::ipc;

namespace {

platform::ipc::Dictionary AudioBlock()
{
    std::vector<float> block(8192 * 2);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = float(i % 200) / 200.0f;
    Dictionary d;
    d.Set(kXPCKeyAudioData, Value::Data(block.data(), block.size() * sizeof(float)));
    return d;
}

}  // namespace

static void BM_AudioFrameEncodeDecode(benchmark::State& state)
{
    Frame f;
    f.body = AudioBlock();
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
    for (auto _ : state) {
        EncodeFrame(f, bytes, fds);
        std::vector<UniqueFd> none;
        Frame out;
        benchmark::DoNotOptimize(DecodeFramePayload(bytes.data() + 4, bytes.size() - 4, none, out));
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_AudioFrameEncodeDecode);

static void BM_AudioBlocksOverAConnection(benchmark::State& state)
{
    // Sockets in a private folder of their own.
    char folder[] = "/tmp/quelor-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temp folder");
        return;
    }
    setenv("XDG_RUNTIME_DIR", folder, 1);
    SetAcceptedPrograms({OwnExecutable()});
    auto listener = Listener::CreateAnonymous();
    std::mutex m;
    std::condition_variable cv;
    std::atomic<long> received{0};
    std::shared_ptr<Connection> server;
    listener->SetHandlers([&](std::shared_ptr<Connection> c) {
        c->SetHandlers(
            [&](Message&) {
                ++received;
                cv.notify_all();
            },
            nullptr);
        c->Resume();
        std::lock_guard<std::mutex> lk(m);
        server = c;
    });
    listener->Resume();
    auto client = Connection::ConnectEndpoint(listener->GetEndpoint());
    client->Resume();
    Dictionary block = AudioBlock();
    long sent = 0;
    for (auto _ : state) {
        client->Send(block);
        ++sent;
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return received.load() >= sent; });
    }
    state.SetBytesProcessed(state.iterations() * 65536);
    client->Cancel();
    if (server)
        server->Cancel();
    listener->Cancel();
    rmdir((std::string(folder) + "/quelor").c_str());
    rmdir(folder);
}
BENCHMARK(BM_AudioBlocksOverAConnection)->UseRealTime();
