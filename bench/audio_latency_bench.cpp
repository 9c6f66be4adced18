// ctest-labels: devices
// Round-trip latency through the fake devices of a private PulseAudio server: a click is handed to
// an output stream playing into the fake microphone's feed, and our recorder (device buffers and
// recorder thread included) records the fake microphone into a sink that notes when the click
// arrives. The "latency_ms" counter is that time; "device_ms" is the same measured at the capture
// callback, before the recorder's buffering. Never touches the machine's own sound server.
#include <llib/devices/lsoundrecorder.h>

#include <platform/audio.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

// The tests' private-server fixture, built into this program (benchmarks link no test support).
#include "../tests/support/pulsefixture.cpp"
#include "../tests/support/testsupport.cpp"

namespace pa = platform::audio;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<long long> g_clickSentNs{0};
std::atomic<long long> g_clickHeardNs{0};

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Notes the time of the first loud sample after each click was sent.
class ClickSink : public LSoundSinkBase {
public:
    ClickSink() : LSoundSinkBase(44100, 2) {}
    void Write(const float* b, long long frames) override {
        nFramesWritten += frames;
        if (g_clickSentNs.load() == 0 || g_clickHeardNs.load() != 0) return;
        for (long long i = 0; i < frames * 2; ++i)
            if (std::fabs(b[i]) > 0.3f) {
                g_clickHeardNs = NowNs();
                return;
            }
    }
};

struct Rig {
    std::unique_ptr<qtest::PulseServer> server;
    std::unique_ptr<pa::PlaybackStream> out;
    std::unique_ptr<pa::CaptureStream> probe;
    std::unique_ptr<LSoundRecorder> recorder;
    std::atomic<bool> sendClick{false};
    std::atomic<long long> deviceHeardNs{0};
    bool ok = false;

    Rig() {
        server = std::make_unique<qtest::PulseServer>();
        if (!server->ok()) return;
        pa::Disconnect();
        std::uint32_t feed = 0, mic = 0;
        for (auto& d : pa::ListDevices(pa::Direction::Output))
            if (d.uid == qtest::PulseServer::kMicFeed) feed = d.id;
        for (auto& d : pa::ListDevices(pa::Direction::Input))
            if (d.uid == qtest::PulseServer::kMic) mic = d.id;
        pa::PlaybackParams p;
        p.deviceId = feed;
        p.channels = 2;
        p.onRender = [this](std::int32_t* s, std::size_t n) {
            std::fill(s, s + 2 * n, 0);
            if (sendClick.exchange(false)) {
                for (std::size_t i = 0; i < std::min<std::size_t>(n, 32); ++i) s[2 * i] = s[2 * i + 1] = 2147483647;
                g_clickSentNs = NowNs();
            }
            return n;
        };
        out = pa::OpenPlayback(p);
        pa::CaptureParams c;
        c.deviceId = mic;
        c.channels = 2;
        c.fragmentFrames = pa::kMaxBufferFrames;
        c.onData = [this](const std::int32_t* s, std::size_t n) {
            if (g_clickSentNs.load() == 0 || deviceHeardNs.load() != 0) return;
            for (std::size_t i = 0; i < 2 * n; ++i)
                if (s[i] > 700000000) {
                    deviceHeardNs = NowNs();
                    return;
                }
        };
        probe = pa::OpenCapture(c);
        recorder = std::make_unique<LSoundRecorder>();
        recorder->GetBackend().SetDevice(LSoundRecordDevice(qtest::PulseServer::kMic, 0));
        LSoundSink sink(new ClickSink);
        ok = out && probe && out->Play() && probe->Start() &&
             recorder->Start(sink, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagRecordAtOnce);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Rig() {
        recorder.reset();
        probe.reset();
        out.reset();
        pa::Disconnect();
    }
};

void BM_ClickRoundTrip(benchmark::State& state) {
    static Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no private PulseAudio server could be started");
        return;
    }
    double total = 0, device = 0;
    long n = 0;
    for (auto _ : state) {
        g_clickSentNs = 0;
        g_clickHeardNs = 0;
        rig.deviceHeardNs = 0;
        rig.sendClick = true;
        auto until = Clock::now() + std::chrono::seconds(2);
        while ((g_clickHeardNs.load() == 0 || rig.deviceHeardNs.load() == 0) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (g_clickHeardNs.load() == 0 || rig.deviceHeardNs.load() == 0) {
            state.SkipWithError("the click never came back");
            return;
        }
        double s = (g_clickHeardNs.load() - g_clickSentNs.load()) / 1e9;
        state.SetIterationTime(s);
        total += s;
        device += (rig.deviceHeardNs.load() - g_clickSentNs.load()) / 1e9;
        ++n;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the click's echo pass
    }
    state.counters["latency_ms"] = 1000.0 * total / n;
    state.counters["device_ms"] = 1000.0 * device / n;
}
BENCHMARK(BM_ClickRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
