// ctest-labels: vdevice acceptance
// The audio host on a private sound server (PulseAudio or PipeWire): publishing the virtual device
// (on PipeWire as a native node of the host, on PulseAudio as a null sink and remap source),
// recorders as device clients, cleaning up, two hosts at once, a killed host, restarts of the
// server, and what it costs while idle.
#include "audiohost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "vadpeer.h"

using namespace hosttest;

namespace {

constexpr const char* kSource = "quelor_virtual_device";

class AudioHost : public ::testing::Test {
protected:
    void SetUp() override {
        pulse = std::make_unique<qtest::PulseServer>();
        if (!pulse->ok()) GTEST_SKIP() << "no private sound server: " << pulse->why();
        ASSERT_TRUE(InstallBundle());
        logDir = std::make_unique<qtest::TempDir>();
    }
    void TearDown() override {
        if (HasFailure() && host) std::fprintf(stderr, "host log:\n%s\n", host->Log().c_str());
        host.reset();
        pulse.reset();
    }
    void StartHost(bool expectDevice = true) {
        host = std::make_unique<Host>(*logDir / "host.log");
        // The host says "ready" once its devices are published.
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return host->Log().find("ready\n") != std::string::npos || !host->Running(); }));
        ASSERT_TRUE(host->Running());
        ASSERT_EQ(HasSource(*pulse, kSource), expectDevice);
    }
    std::string Modules() { return pulse->Pactl({"list", "short", "modules"}).out; }
    // Lines of `pactl list short <what>` that name something of ours.
    int QuelorEntries(const std::string& what) {
        const std::string list = pulse->Pactl({"list", "short", what}).out;
        int n = 0;
        for (size_t at = 0; at < list.size();) {
            const size_t end = std::min(list.find('\n', at), list.size());
            if (list.substr(at, end - at).find("quelor_v") != std::string::npos) ++n;
            at = end + 1;
        }
        return n;
    }
    // The index of the device's source ("" when it is not listed).
    std::string SourceIndex() {
        const std::string list = pulse->Pactl({"list", "short", "sources"}).out;
        const size_t at = list.find(std::string("\t") + kSource + "\t");
        if (at == std::string::npos) return {};
        const size_t start = list.rfind('\n', at);
        return list.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
    }
    // Records the device until the host has taken the recorder as its client number `nth` (counted
    // over the host's whole log), then stops it.
    bool RecordedAsClient(Host& which, int nth) {
        qtest::TempDir dir;
        auto argv = qtest::ParecordArgs(kSource);
        argv.insert(argv.end(), {"--raw", "--format=float32le", "--rate=44100", "--channels=2", dir / "r.raw"});
        qtest::Background recorder(argv);
        const bool started = Poll(qtest::kReadyMs, [&] { return CountOf(which.Log(), "started (1 running)") >= nth; });
        recorder.Stop();
        return started && Poll(qtest::kReadyMs, [&] { return CountOf(which.Log(), "stopped (0 running)") >= nth; });
    }
    int CountOf(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    std::unique_ptr<qtest::PulseServer> pulse;
    std::unique_ptr<qtest::TempDir> logDir;
    std::unique_ptr<Host> host;
};

TEST_F(AudioHost, PublishesTheDeviceAndUnloadsItsModulesWhenItEnds) {
    StartHost();
    const std::string sources = pulse->Pactl({"list", "sources"}).out;
    EXPECT_NE(sources.find("Name: quelor_virtual_device"), std::string::npos);
    EXPECT_NE(sources.find("Description: Quelor Virtual Device\n"), std::string::npos) << sources;
    // The device's format: float, stereo, 44100 Hz on PulseAudio, the graph's rate (48000 Hz) on
    // PipeWire, where the node itself is the source (no module, no driver name); on PulseAudio it
    // is a remap source of a null sink.
    const std::string shortList = pulse->Pactl({"list", "short", "sources"}).out;
    const std::string format = qtest::OnPipeWire() ? "\tPipeWire\tfloat32le 2ch 48000Hz"
                                                   : "\tmodule-remap-source.c\tfloat32le 2ch 44100Hz";
    EXPECT_NE(shortList.find(std::string(kSource) + format), std::string::npos) << shortList;
    EXPECT_EQ(CountOf(Modules(), "source_name=quelor_virtual_device"), qtest::OnPipeWire() ? 0 : 1);
    EXPECT_NE(host->Log().find(qtest::OnPipeWire() ? "road: native PipeWire nodes (the sound server is \"PulseAudio (on PipeWire"
                                                   : "road: PulseAudio null sink and remap source"),
              std::string::npos)
        << host->Log();

    EXPECT_EQ(host->Stop(), 0);
    EXPECT_FALSE(HasSource(*pulse, kSource));
    const std::string modules = Modules();
    EXPECT_EQ(modules.find(kSource), std::string::npos) << modules;
    EXPECT_EQ(modules.find("quelor_vd_feed"), std::string::npos) << modules;
}

TEST_F(AudioHost, OnPipeWireTheDeviceIsOneNativeSourceNode) {
    if (!qtest::OnPipeWire()) GTEST_SKIP() << "the native road is PipeWire's";
    StartHost();
    // What PipeWire itself lists: our node, a source, named and described as the device, with an
    // icon, and made by the host's process; nothing else of ours.
    const auto dump = qtest::Run({"pw-dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const char* code = R"(
import json, sys
ours = []
# Its first document: the graph as it stood (a change meanwhile may follow it as another).
for o in json.JSONDecoder().raw_decode(sys.stdin.read().lstrip())[0]:
    if o.get('type') != 'PipeWire:Interface:Node': continue
    p = (o.get('info') or {}).get('props') or {}
    if p.get('node.name', '').startswith('quelor_v') or 'Quelor' in p.get('node.description', ''):
        ours.append('%s|%s|%s|%s|%s|%s' % (p.get('node.name'), p.get('media.class'), p.get('node.description'),
              p.get('device.icon-name'), p.get('quelor.host.pid'),
              ','.join(k for k in ('node.latency', 'node.force-quantum', 'node.rate', 'node.force-rate',
                                   'node.lock-quantum') if k in p)))
print('\n'.join(ours))
)";
    const auto nodes = qtest::Run({"python3", "-c", code}, dump.out);
    ASSERT_EQ(nodes.status, 0) << nodes.err;
    EXPECT_EQ(nodes.out, "quelor_virtual_device|Audio/Source|Quelor Virtual Device|audio-input-microphone|" +
                             std::to_string(host->pid()) + "|\n");
    // What PulseAudio clients see: one source, no sink, no monitor, no module.
    EXPECT_EQ(QuelorEntries("sources"), 1) << pulse->Pactl({"list", "short", "sources"}).out;
    EXPECT_EQ(QuelorEntries("sinks"), 0) << pulse->Pactl({"list", "short", "sinks"}).out;
    EXPECT_EQ(QuelorEntries("modules"), 0) << Modules();
}

TEST_F(AudioHost, ANewHostTakesOverWhatAKilledOneLeftBehind) {
    // A node goes with the host that made it: on PipeWire there is nothing to take over (the
    // recording moving back to a new host's node is tested with the application below).
    if (qtest::OnPipeWire()) GTEST_SKIP() << "the PulseAudio road's modules";
    StartHost();
    const std::string index = SourceIndex();
    ASSERT_FALSE(index.empty());
    // A recording runs across the kill: it must stay on the device and become the new host's client.
    qtest::TempDir dir;
    auto argv = qtest::ParecordArgs(kSource);
    argv.insert(argv.end(), {"--raw", "--format=float32le", "--rate=44100", "--channels=2", dir / "r.raw"});
    qtest::Background recorder(argv);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return host->Log().find("started (1 running)") != std::string::npos; }));
    kill(host->pid(), SIGKILL);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return !host->Running(); }));
    ASSERT_TRUE(HasSource(*pulse, kSource));  // the server keeps the modules of a dead client
    StartHost();
    EXPECT_NE(host->Log().find("taking over \"Quelor Virtual Device\""), std::string::npos) << host->Log();
    EXPECT_EQ(host->Log().find("removing module"), std::string::npos) << host->Log();
    EXPECT_EQ(SourceIndex(), index);
    std::string modules = Modules();
    EXPECT_EQ(CountOf(modules, "source_name=quelor_virtual_device"), 1) << modules;
    EXPECT_EQ(CountOf(modules, "sink_name=quelor_vd_feed"), 1) << modules;
    EXPECT_TRUE(Poll(qtest::kReadyMs, [&] { return host->Log().find("started (1 running)") != std::string::npos; }))
        << host->Log();

    // A third host started while this one feeds the taken-over modules leaves them alone.
    Host third(*logDir / "third.log");
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return third.Log().find("ready\n") != std::string::npos || !third.Running(); }))
        << third.Log();
    EXPECT_EQ(third.Log().find("taking over"), std::string::npos) << third.Log();
    EXPECT_EQ(third.Log().find("removing module"), std::string::npos) << third.Log();
    EXPECT_EQ(third.Stop(), 0) << third.Log();
    EXPECT_EQ(SourceIndex(), index);

    recorder.Stop();
    EXPECT_EQ(host->Stop(), 0);
    modules = Modules();
    EXPECT_EQ(modules.find("quelor_vd_feed"), std::string::npos) << modules;
    EXPECT_EQ(modules.find(kSource), std::string::npos) << modules;
}

TEST_F(AudioHost, ModulesOfAHostWhoseNumberNowNamesAThreadAreLeftOvers) {
    // The dead host's number, given since to a thread of another process (here one of ours): the
    // kernel answers for a thread's id too, but no host runs under it.
    std::promise<void> done;
    std::promise<pid_t> tidOut;
    std::thread holder([&] {
        tidOut.set_value(pid_t(syscall(SYS_gettid)));
        done.get_future().wait();
    });
    const pid_t tid = tidOut.get_future().get();
    const auto loaded = pulse->Pactl({"load-module", "module-null-sink", "sink_name=quelor_vd_stale",
                                      "sink_properties=quelor.host.pid=" + std::to_string(tid)});
    const std::string module = loaded.out.substr(0, loaded.out.find('\n'));
    ASSERT_FALSE(module.empty()) << loaded.err;
    StartHost();
    EXPECT_NE(host->Log().find("removing module " + module + " left by an earlier host"), std::string::npos)
        << host->Log();
    EXPECT_EQ(Modules().find("quelor_vd_stale"), std::string::npos) << Modules();
    done.set_value();
    holder.join();
}

TEST_F(AudioHost, OnPipeWireTheNodeTakesTheQuantumItsRecorderAsksFor) {
    if (!qtest::OnPipeWire()) GTEST_SKIP() << "the native road is PipeWire's";
    const std::string probe = std::string(QUELOR_BINARY_DIR) + "/quelor-quantumprobe";
    // A recorder asking for 20 ms, alone on the microphone, then on the device with the host
    // running; and one asking for the longest quantum the graph allows, which only a node that
    // forces a shorter one would deny it.
    const auto alone = qtest::Run({probe, qtest::PulseServer::kMic, "960/48000"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    StartHost();
    const auto withUs = qtest::Run({probe, kSource, "960/48000"});
    ASSERT_EQ(withUs.status, 0) << withUs.err;
    const auto longest = qtest::Run({probe, kSource, "2048/48000"});
    ASSERT_EQ(longest.status, 0) << longest.err;
    std::printf("20 ms recorder alone: %s with the device: %s asking for 2048: %s", alone.out.c_str(),
                withUs.out.c_str(), longest.out.c_str());
    EXPECT_EQ(withUs.out, alone.out);
    EXPECT_EQ(longest.out, "quantum 2048 rate 48000\n");
}

TEST_F(AudioHost, EveryStartPublishesAUsableSource) {
    // The server may answer load-module before the source exists: each start must still find it
    // and take a recorder as its client.
    for (int start = 1; start <= 5; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        StartHost();
        EXPECT_EQ(host->Log().find("index 4294967295"), std::string::npos) << host->Log();
        ASSERT_TRUE(RecordedAsClient(*host, 1)) << host->Log();
        ASSERT_EQ(host->Stop(), 0);
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return !HasSource(*pulse, kSource); }));
    }
}

TEST_F(AudioHost, TwoHostsAtOnceKeepTheirOwnModules) {
    StartHost();
    if (qtest::OnPipeWire()) {
        // Nodes are the host's own, with no module to share: a second host coming and going
        // leaves the first one's device working.
        Host second(*logDir / "second.log");
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return second.Log().find("ready\n") != std::string::npos || !second.Running(); }))
            << second.Log();
        EXPECT_EQ(second.Stop(), 0) << second.Log();
        EXPECT_TRUE(host->Running());
        EXPECT_EQ(QuelorEntries("sources"), 1) << pulse->Pactl({"list", "short", "sources"}).out;
        EXPECT_TRUE(RecordedAsClient(*host, 1)) << host->Log();
        return;
    }
    const std::string firstTag = "quelor.host.pid=" + std::to_string(host->pid()) + " ";
    ASSERT_EQ(CountOf(Modules(), firstTag), 2);  // its null sink and its remap source
    // A second host looks for leftovers while the first one runs: it must leave them alone.
    Host second(*logDir / "second.log");
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return second.Log().find("ready\n") != std::string::npos || !second.Running(); }))
        << second.Log();
    EXPECT_EQ(second.Log().find("removing module"), std::string::npos) << second.Log();
    EXPECT_EQ(CountOf(Modules(), firstTag), 2) << Modules();
    EXPECT_EQ(second.Stop(), 0) << second.Log();
    // What the second one loaded is gone with it; the first one's device still works.
    const std::string modules = Modules();
    EXPECT_EQ(CountOf(modules, firstTag), 2) << modules;
    EXPECT_EQ(CountOf(modules, "quelor.host.pid="), 2) << modules;
    EXPECT_TRUE(host->Running());
    EXPECT_TRUE(RecordedAsClient(*host, 1)) << host->Log();
}

TEST_F(AudioHost, TheDeviceIsPublishedAgainAfterEachOf20ServerRestarts) {
    // As on a desktop, the host finds the server at its usual place, not through PULSE_SERVER: a
    // client that may start a server of its own when none answers does so in the moment of a
    // restart, and the real server then finds its socket taken.
    const std::string server = getenv("PULSE_SERVER");
    unsetenv("PULSE_SERVER");
    StartHost();
    setenv("PULSE_SERVER", server.c_str(), 1);
    double slowest = 0;
    for (int restart = 1; restart <= 20; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_TRUE(pulse->Restart()) << pulse->why();
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count());
        // The server that answers is the one started, not one a client started in the meantime.
        const std::string info = pulse->Pactl({"info"}).out;
        EXPECT_EQ(info.find("on PipeWire") != std::string::npos, qtest::OnPipeWire()) << info;
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return CountOf(host->Log(), "ready\n") >= restart + 1 || !host->Running(); }))
            << host->Log();
        ASSERT_TRUE(host->Running()) << host->Log();
        EXPECT_TRUE(HasSource(*pulse, kSource));
        if (qtest::OnPipeWire())
            EXPECT_EQ(QuelorEntries("sources"), 1) << pulse->Pactl({"list", "short", "sources"}).out;
        else
            EXPECT_EQ(CountOf(Modules(), "source_name=quelor_virtual_device"), 1) << Modules();
    }
    std::printf("20 server restarts with the host running: the slowest answered after %.2f s; the host published "
                "again on a new connection %d times\n",
                slowest, CountOf(host->Log(), "publishing again"));
    EXPECT_TRUE(RecordedAsClient(*host, 1)) << host->Log();
    // And it still cleans up after itself on the new server.
    EXPECT_EQ(host->Stop(), 0);
    EXPECT_EQ(Modules().find("quelor_vd_feed"), std::string::npos) << Modules();
}

TEST_F(AudioHost, PlugInStorageIsReadFromTheHostsPropertyList) {
    // A box released by the user stays released: the host keeps the plug-in's storage in a
    // property list of its own, and the device is not published.
    const std::string folder = std::string(getenv("XDG_CONFIG_HOME")) + "/quelor/audiohost";
    const char* code = R"(
import plistlib, sys, os
os.makedirs(sys.argv[1], exist_ok=True)
with open(os.path.join(sys.argv[1], 'com.tolviksoftware.driver.QuelorVirtualAudioDevice.plist'), 'wb') as f:
    plistlib.dump({'box acquired': False}, f)
)";
    const auto r = qtest::Run({"python3", "-c", code, folder});
    ASSERT_EQ(r.status, 0) << r.err;
    StartHost(false);
    EXPECT_EQ(host->Stop(), 0);
}

TEST_F(AudioHost, RecordersAreClientsOfTheDevice) {
    StartHost();
    qtest::TempDir dir;
    const std::string raw = dir / "first.raw";
    auto argv = qtest::ParecordArgs(kSource);
    argv.insert(argv.end(), {"--raw", "--format=float32le", "--rate=44100", "--channels=2", raw});
    auto recorder = std::make_unique<qtest::Background>(argv);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return host->Log().find("started (1 running)") != std::string::npos; }));
    ASSERT_TRUE(WaitForRecorded(raw, 44100 / 10 + 1));
    recorder->Stop();
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return host->Log().find("stopped (0 running)") != std::string::npos; }));
    // Nothing sends audio: what was recorded is silence, and there was something recorded.
    const std::string data = qtest::ReadFile(raw);
    EXPECT_GT(data.size(), 44100u * 8 / 10);
    EXPECT_EQ(data.find_first_not_of('\0'), std::string::npos);
}

TEST_F(AudioHost, IdleHostUsesNoCpu) {
    StartHost();
    const long before = host->CpuTicks();
    // The sleep is the measurement: two seconds of doing nothing.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = host->CpuTicks() - before;
    const long hz = sysconf(_SC_CLK_TCK);
    std::printf("idle host: %.1f ms of CPU in 2 s\n", 1000.0 * double(used) / double(hz));
    // Only a host that spins fails here; the figure itself is the measurement.
    EXPECT_LT(used, hz / 5);
}

// ---- with the application and the helper service standing by -----------------------------------

int DeviceRate();

// Sends a signal as the application's engine would: after a head start that fills the device's
// ring a little, one block every 10 ms, on time by the clock, at the device's rate.
class Sender {
public:
    Sender(vadpeer::App& app, std::vector<float> signal, int headStartMs)
        : app_(app), signal_(std::move(signal)), headStartMs_(headStartMs) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Sender() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        const size_t block = size_t(DeviceRate() / 100) * 2;  // 10 ms of stereo samples
        size_t pos = 0;
        const size_t head = size_t(headStartMs_) / 10 * block;
        while (pos < head && pos < signal_.size()) {
            const size_t n = std::min(block, signal_.size() - pos);
            app_.SendAudio(signal_.data() + pos, n);
            pos += n;
        }
        auto next = std::chrono::steady_clock::now();
        while (!stop_ && pos < signal_.size()) {
            const size_t n = std::min(block, signal_.size() - pos);
            app_.SendAudio(signal_.data() + pos, n);
            pos += n;
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }

    vadpeer::App& app_;
    std::vector<float> signal_;
    int headStartMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Distinct, never-zero samples, so any stretch of them is found in one place only.
std::vector<float> Noise(size_t n) {
    std::vector<float> v(n);
    uint32_t x = 12345;
    for (auto& f : v) {
        x = x * 1664525u + 1013904223u;
        f = (float(x >> 8) / 16777216.0f - 0.5f) * 0.9f;
        if (f == 0.0f) f = 0.001f;
    }
    return v;
}

std::vector<float> ReadRaw(const std::string& path) {
    const std::string bytes = qtest::ReadFile(path);
    std::vector<float> v(bytes.size() / 4);
    // A recording not yet begun is an empty file (and memcpy takes no null pointer, even for 0 bytes).
    if (!v.empty())
        std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// The audio of a recording: its samples without the zeros. The signal has no zero samples, so
// what remains must be one unbroken stretch of it. (A recorder may get silence in between when the
// machine is too busy to serve the device on time; the device then delivers the same samples
// later, so nothing is lost or changed.)
struct Stretch {
    long signalStart = -1;  // where the recording's audio starts in the signal; -1 not found
    size_t length = 0;      // samples of audio recorded
    size_t matching = 0;    // how many of them follow the signal unchanged
    size_t gaps = 0;        // runs of silence inside the audio
    size_t jumps = 0;       // places where the audio skips ahead in the signal
    bool jumpsAhead = true; // every skip goes forward by whole frames
};
Stretch Compare(const std::vector<float>& rec, const std::vector<float>& sig) {
    Stretch s;
    std::vector<float> audio;
    bool inGap = false;
    for (float f : rec) {
        if (f == 0.0f) {
            inGap = !audio.empty();
            continue;
        }
        if (inGap) ++s.gaps;
        inGap = false;
        audio.push_back(f);
    }
    s.length = audio.size();
    if (audio.size() < 16) return s;
    for (size_t k = 0; k + 16 <= sig.size(); ++k)
        if (std::equal(audio.begin(), audio.begin() + 16, sig.begin() + long(k))) {
            s.signalStart = long(k);
            break;
        }
    if (s.signalStart < 0) return s;
    // After a shortfall the device's ring plays silence and later drops what it holds above its
    // cushion, so the audio may skip ahead in the signal; it never changes a sample or goes back.
    size_t at = size_t(s.signalStart), i = 0;
    while (i < audio.size() && at < sig.size()) {
        if (audio[i] == sig[at]) {
            ++s.matching, ++i, ++at;
            continue;
        }
        if (i + 16 > audio.size()) break;
        size_t k = at + 1;
        while (k + 16 <= sig.size() && !std::equal(audio.begin() + long(i), audio.begin() + long(i) + 16, sig.begin() + long(k))) ++k;
        if (k + 16 > sig.size()) break;
        ++s.jumps;
        s.jumpsAhead = s.jumpsAhead && (k - at) % 2 == 0;
        at = k;
    }
    return s;
}

class AudioHostWithApp : public AudioHost {
protected:
    void SetUp() override {
        AudioHost::SetUp();
        // A base that could not install the plug-in has made no log folder to start a host in.
        if (IsSkipped() || HasFatalFailure()) return;
        // The plug-in runs inside the host: that is the program our listeners accept.
        platform::ipc::SetAcceptedPrograms({HostProgram()});
        helper = std::make_unique<vadpeer::Helper>();
        ASSERT_TRUE(helper->listening);
        app = std::make_unique<vadpeer::App>();
        ASSERT_NE(app->endpoint, nullptr);
        helper->SetEndpoint(app->endpoint, false);
        StartHost();
        ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->DeviceConnected(); })) << "the plug-in did not connect";
    }
    void TearDown() override {
        AudioHost::TearDown();
        app.reset();
        helper.reset();
        platform::ipc::SetAcceptedPrograms({});
    }
    std::unique_ptr<qtest::Background> Record(const std::string& path, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = qtest::ParecordArgs(kSource);
        argv.insert(argv.end(), {"--raw", "--format=float32le", "--rate=44100", "--channels=2"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(path);
        return std::make_unique<qtest::Background>(argv);
    }

    std::unique_ptr<vadpeer::Helper> helper;
    std::unique_ptr<vadpeer::App> app;
};

TEST_F(AudioHostWithApp, ARecorderStartsAndStopsTheApplicationsRecording) {
    qtest::TempDir dir;
    auto recorder = Record(dir / "r.raw");
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->EventText() == "start "; })) << app->EventText();
    ASSERT_TRUE(WaitForRecorded(dir / "r.raw", 2000 / 2 + 1));
    recorder->Stop();
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->EventText() == "start stop "; })) << app->EventText();
    // The application sent nothing: the recording is silence.
    const auto rec = ReadRaw(dir / "r.raw");
    EXPECT_GT(rec.size(), 2000u);
    EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](float f) { return f == 0.0f; }));
}

TEST_F(AudioHostWithApp, SamplesComeOutUnchangedAndASecondRecorderIsNotCutOff) {
    qtest::TempDir dir;
    const auto signal = Noise(44100 * 2 * 4);  // 4 s
    auto first = Record(dir / "first.raw");
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->EventText() == "start "; })) << app->EventText();
    Sender sender(*app, signal, 300);
    // Paced by what the recorders have written: about 1 s of the first before the second starts,
    // 2 s of it when it stops, and 1.5 s more of the second after that.
    ASSERT_TRUE(WaitForRecorded(dir / "first.raw", 44100));
    auto second = Record(dir / "second.raw");
    // Both read at once before the first one stops: a second recorder still connecting when the
    // first ends would rightly make the device stop and start again.
    ASSERT_TRUE(WaitForRecorded(dir / "second.raw", 1));
    ASSERT_TRUE(WaitForRecorded(dir / "first.raw", 44100 * 2));
    first->Stop();
    ASSERT_TRUE(WaitForRecorded(dir / "second.raw", RecordedFrames(dir / "second.raw") + 44100 * 3 / 2));
    // The first recorder's end said nothing: the second one still reads.
    EXPECT_EQ(app->EventText(), "start ");
    second->Stop();
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->EventText() == "start stop "; })) << app->EventText();
    sender.Stop();

    const auto rec1 = ReadRaw(dir / "first.raw");
    const auto rec2 = ReadRaw(dir / "second.raw");
    if (qtest::OnPipeWire()) {
        // PipeWire converts the device's rate to the recorder's 44100 Hz, so no sample comes out as
        // it went in: the recordings hold audio as loud as the signal, the first about 2 s of it,
        // the second going on well past the first one's end (1 s when cut off).
        auto audio = [](const std::vector<float>& rec, double& rms) {
            size_t first = rec.size(), last = 0;
            double sum = 0;
            for (size_t i = 0; i < rec.size(); ++i) {
                if (rec[i] == 0.0f) continue;
                first = std::min(first, i);
                last = i;
                sum += double(rec[i]) * rec[i];
            }
            const size_t n = first < rec.size() ? last - first + 1 : 0;
            rms = n ? std::sqrt(sum / double(n)) : 0.0;
            return n;
        };
        double signalSum = 0;
        for (float f : signal) signalSum += double(f) * f;
        const double signalRms = std::sqrt(signalSum / double(signal.size()));
        double rms1 = 0, rms2 = 0;
        EXPECT_GT(audio(rec1, rms1), 44100u * 2 * 18 / 10);
        EXPECT_GT(audio(rec2, rms2), 44100u * 2 * 15 / 10);
        EXPECT_NEAR(rms1, signalRms, signalRms * 0.2);
        EXPECT_NEAR(rms2, signalRms, signalRms * 0.2);
        return;
    }
    // The first recording holds the signal from its start, sample for sample.
    const Stretch s1 = Compare(rec1, signal);
    ASSERT_EQ(s1.signalStart, 0) << "recorded " << rec1.size() << " samples";
    EXPECT_EQ(s1.matching, s1.length);
    EXPECT_GT(s1.length, 44100u * 2 * 3 / 4);  // about 2 s of it, less what a starved ring dropped
    // The second recording joined later and went on after the first stopped, unchanged too.
    const Stretch s2 = Compare(rec2, signal);
    ASSERT_GT(s2.signalStart, 0);
    EXPECT_EQ(s2.matching, s2.length);
    EXPECT_GT(size_t(s2.signalStart) + s2.length, s1.length + 44100u * 2);  // 1 s past the first one's end
    // What a starved ring drops goes in whole frames.
    EXPECT_TRUE(s1.jumpsAhead);
    EXPECT_TRUE(s2.jumpsAhead);
    std::printf("silent gaps inside the recordings: %zu and %zu; skips ahead: %zu and %zu\n", s1.gaps, s2.gaps,
                s1.jumps, s2.jumps);
}

// The rate the device runs at, which the application sends: the graph's on PipeWire (the
// fixture's graph runs at 48000 Hz), 44100 Hz on PulseAudio.
int DeviceRate() { return qtest::OnPipeWire() ? 48000 : 44100; }

// A stereo sine at the device's rate, for as long as asked.
std::vector<float> Tone(double hz, double seconds, float amplitude) {
    const double rate = DeviceRate();
    std::vector<float> v(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < v.size() / 2; ++i)
        v[2 * i] = v[2 * i + 1] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / rate));
    return v;
}

// The loudness and pitch of a stretch of a recording (first channel of interleaved stereo).
struct Heard {
    double rms = 0;
    double hz = 0;
};
Heard Listen(const std::vector<float>& rec, size_t fromFrame, size_t frames, int rate) {
    Heard h;
    size_t crossings = 0;
    const size_t end = std::min(rec.size() / 2, fromFrame + frames);
    if (end <= fromFrame + 1) return h;
    double sum = 0;
    for (size_t i = fromFrame; i < end; ++i) {
        sum += double(rec[2 * i]) * rec[2 * i];
        if (i > fromFrame && (rec[2 * i - 2] < 0) != (rec[2 * i] < 0)) ++crossings;
    }
    h.rms = std::sqrt(sum / double(end - fromFrame));
    h.hz = double(crossings) / 2.0 / (double(end - fromFrame) / rate);
    return h;
}

// The first frame from `fromFrame` on where a 10 ms window holds the tone (rms above half its
// own); -1 when none.
long FirstToneFrame(const std::vector<float>& rec, size_t fromFrame, int rate, double toneRms) {
    const size_t window = size_t(rate / 100);
    for (size_t f = fromFrame; f + window <= rec.size() / 2; f += window / 2)
        if (Listen(rec, f, window, rate).rms > toneRms / 2) return long(f);
    return -1;
}

TEST_F(AudioHostWithApp, ATonePlaysToAPulseAudioRecorderAndToANativeOne) {
    qtest::TempDir dir;
    const float amplitude = 0.5f;
    const double toneRms = amplitude / std::sqrt(2.0);
    // Both recorders at the graph's rate on PipeWire, which is the device's: nothing converts.
    const int rate = qtest::OnPipeWire() ? 48000 : 44100;
    auto parecord = std::make_unique<qtest::Background>(std::vector<std::string>{
        "parecord", "-d", kSource, qtest::kRecordLatency, "--raw", "--format=float32le",
        "--rate=" + std::to_string(rate), "--channels=2", dir / "pulse.raw"});
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->EventText() == "start "; })) << app->EventText();
    Sender sender(*app, Tone(1000, 30, amplitude), 100);
    std::unique_ptr<qtest::Background> native;
    if (qtest::OnPipeWire()) {
        ASSERT_TRUE(qtest::HaveProgram("pw-record"));
        native = std::make_unique<qtest::Background>(std::vector<std::string>{
            "pw-record", "--target", kSource, "--rate", std::to_string(rate), "--channels", "2", "--format", "f32",
            "--latency", "20ms", dir / "native.wav"});
    }
    ASSERT_TRUE(WaitForRecorded(dir / "pulse.raw", size_t(rate) * 2));
    parecord->Stop();
    std::vector<std::pair<std::string, std::vector<float>>> recordings = {{"parecord", ReadRaw(dir / "pulse.raw")}};
    if (native) {
        // pw-record writes its WAV file as it records (whole once it ends): 2 s of it.
        ASSERT_TRUE(WaitForRecorded(dir / "native.wav", size_t(rate) * 2));
        native->Stop();
        std::vector<float> samples;
        int r = 0, channels = 0;
        ASSERT_TRUE(qtest::ReadAudioFloat(dir / "native.wav", samples, r, channels));
        ASSERT_EQ(r, rate);
        ASSERT_EQ(channels, 2);
        recordings.emplace_back("pw-record", samples);
    }
    sender.Stop();
    for (auto& [who, rec] : recordings) {
        SCOPED_TRACE(who);
        const long start = FirstToneFrame(rec, 0, rate, toneRms);
        ASSERT_GE(start, 0) << rec.size() / 2 << " frames of silence";
        const size_t frames = rec.size() / 2 - size_t(start);
        ASSERT_GT(frames, size_t(rate) / 2);
        // Pitch and level over the 50 ms windows of the first second that hold the tone whole: a
        // wrong rate anywhere on the road changes the pitch. Windows with a gap (the ring run dry
        // on a busy machine: the gap benchmark's subject) are counted, not judged.
        const size_t window = size_t(rate) / 20;
        double hz = 0, rms = 0;
        int whole = 0, gapped = 0;
        for (size_t f = size_t(start); f + window <= std::min(rec.size() / 2, size_t(start) + size_t(rate)); f += window) {
            bool silent = false;
            for (size_t i = f; i + 48 <= f + window && !silent; i += 48) silent = Listen(rec, i, 48, rate).rms < toneRms / 10;
            if (silent) {
                ++gapped;
                continue;
            }
            const Heard h = Listen(rec, f, window, rate);
            hz += h.hz;
            rms += h.rms;
            ++whole;
        }
        ASSERT_GT(whole, 4) << gapped << " windows with gaps";
        hz /= whole;
        rms /= whole;
        std::printf("%s: tone from frame %ld, %.1f Hz, rms %.3f (sent %.3f), %d of %d windows with a gap\n", who.c_str(),
                    start, hz, rms, toneRms, gapped, whole + gapped);
        EXPECT_NEAR(hz, 1000, 25);
        EXPECT_NEAR(rms, toneRms, toneRms * 0.1);
    }
}

TEST_F(AudioHostWithApp, AHostKilledDuringARecordingIsHeardAgainWithinTwoSecondsOfTheNextOne) {
    qtest::TempDir dir;
    const float amplitude = 0.5f;
    const double toneRms = amplitude / std::sqrt(2.0);
    const std::string path = dir / "r.raw";
    auto recorder = Record(path);
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->EventText() == "start "; })) << app->EventText();
    Sender sender(*app, Tone(1000, 60, amplitude), 100);
    ASSERT_TRUE(WaitForRecorded(path, 44100));
    ASSERT_GE(FirstToneFrame(ReadRaw(path), 0, 44100, toneRms), 0) << "no tone before the kill";
    // The host dies; as the helper would, a new one is started at once.
    kill(host->pid(), SIGKILL);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return !host->Running(); }));
    const size_t killedAt = RecordedFrames(path);
    StartHost();
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->DeviceConnected(); }));
    // The recording goes on (on PipeWire the recorder comes back to the new node; on PulseAudio the
    // new host takes the source it reads over) and hears the tone again within 2 s of the kill,
    // counted in the recording's own frames.
    ASSERT_TRUE(WaitForRecorded(path, killedAt + 44100 * 3));
    const std::string outputs = pulse->Pactl({"list", "source-outputs"}).out;
    recorder->Stop();
    const auto rec = ReadRaw(path);
    // The silence the kill left: from its first quiet window (the recorder may have written a
    // little more of the tone by the time its length was read) to the tone's return.
    const size_t window = 441;
    size_t gap = killedAt > 22050 ? killedAt - 22050 : 0;
    while (gap + window <= rec.size() / 2 && Listen(rec, gap, window, 44100).rms > toneRms / 10) gap += window / 2;
    ASSERT_LT(gap + window, rec.size() / 2) << "no silence after the kill";
    const long back = FirstToneFrame(rec, gap, 44100, toneRms);
    ASSERT_GE(back, 0) << "the tone never came back; host log:\n" << host->Log()
                       << outputs << pulse->Pactl({"list", "short", "sources"}).out;
    const double seconds = double(size_t(back) - gap) / 44100.0;
    std::printf("tone back %.2f s of recording after the kill\n", seconds);
    EXPECT_LT(seconds, 2.0);
    sender.Stop();
}

TEST_F(AudioHostWithApp, ClickLatencyFromApplicationToRecorder) {
    qtest::TempDir dir;
    const std::string path = dir / "click.raw";
    auto recorder = Record(path, {"--latency-msec=10"});
    ASSERT_TRUE(vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->EventText() == "start "; }));
    // Silence on time, then one click; the recorder's file is watched for it.
    std::vector<float> block(220 * 2, 0.0f);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {  // 1 s in 5 ms blocks
        app->SendAudio(block.data(), block.size());
        next += std::chrono::microseconds(4989);
        std::this_thread::sleep_until(next);
    }
    block[0] = block[1] = 0.9f;
    const auto sent = std::chrono::steady_clock::now();
    app->SendAudio(block.data(), block.size());
    block[0] = block[1] = 0.0f;
    bool heard = false;
    std::chrono::steady_clock::time_point when;
    size_t scanned = 0;
    for (int i = 0; i < 400 && !heard; ++i) {
        app->SendAudio(block.data(), block.size());
        next += std::chrono::microseconds(4989);
        while (std::chrono::steady_clock::now() < next && !heard) {
            const auto rec = ReadRaw(path);
            for (; scanned < rec.size(); ++scanned)
                if (rec[scanned] > 0.3f) {  // PipeWire's rate conversion changes the click's height
                    heard = true;
                    when = std::chrono::steady_clock::now();
                    break;
                }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    ASSERT_TRUE(heard);
    const double ms = std::chrono::duration<double, std::milli>(when - sent).count();
    std::printf("AUDIO_DATA to parecord: %.1f ms\n", ms);
    RecordProperty("click_latency_ms", std::to_string(ms));
}

}  // namespace
