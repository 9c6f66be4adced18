// ctest-labels: engine acceptance
// ctest-links: quelor_app
// The native road on PipeWire: the engine records the microphone as a PipeWire stream of its own
// (no client of PipeWire's PulseAudio server for it) and runs the voice's chain in that stream's
// callback. Checked from outside: what pw-dump lists, the graph's quantum as a recording program
// sees it, and a tone through voices as parecord and pw-record hear the device. Voice switches on
// this road are EngineNoGap's (its PipeWire run takes this road). On PulseAudio the road is the
// pump's and these skip.
#include <gtest/gtest.h>

#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>

#include <voices/voice.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "enginefixture.h"

using namespace enginetest;

namespace {

constexpr int kGraphRate = 48000;
const std::string kStock = std::string(QUELOR_BINARY_DIR) + "/data/install";
const std::string kProbe = std::string(QUELOR_BINARY_DIR) + "/quelor-quantumprobe";

class EngineNative : public ::testing::Test {
protected:
    // The rate the private PipeWire's graph runs at (0: PipeWire's own, 48000).
    virtual int GraphRate() const { return 0; }
    void SetUp() override
    {
        if (!qtest::OnPipeWire()) GTEST_SKIP() << "the native road is PipeWire's";
        road = std::make_unique<Road>(GraphRate());
        if (!road->ok()) GTEST_SKIP() << road->Why();
        LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 60.0, 0.5));
    }
    void TearDown() override
    {
        engine.reset();
        road.reset();
    }
    bool StartEngine() { return StartEngineFor(engine, receiver); }
    bool MicrophoneStarted()
    {
        return RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; });
    }

    qtest::TempDir dir;
    std::unique_ptr<Road> road;
    std::unique_ptr<VSoundEngine> engine;
    Receiver receiver;
};

// A recording of the device through PipeWire itself, at the graph's rate, as a program using
// PipeWire directly makes it.
std::unique_ptr<qtest::Background> NativeRecord(const std::string& wav, int rate = kGraphRate)
{
    return std::make_unique<qtest::Background>(std::vector<std::string>{
        "pw-record", "--target", kVirtualSource, "--rate", std::to_string(rate), "--channels", "2", "--format",
        "f32", "--latency", "20ms", wav});
}

// The samples pw-record has written so far into its WAV file (32-bit float stereo): everything
// after the "data" chunk's header, whatever size the header states while the file grows.
std::vector<float> ReadNative(const std::string& wav)
{
    const std::string bytes = qtest::ReadFile(wav);
    const size_t tag = bytes.find("data", 12);
    std::vector<float> out;
    if (tag == std::string::npos || tag + 8 > bytes.size()) return out;
    out.resize((bytes.size() - tag - 8) / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), bytes.data() + tag + 8, out.size() * sizeof(float));
    return out;
}

// The stream nodes of this process that record ("name|client api|latency keys" a line), from
// pw-dump's first document.
std::string OurRecordingNodes()
{
    const auto dump = qtest::Run({"pw-dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const char* code = R"(
import json, sys
pid = sys.argv[1]
objects = json.JSONDecoder().raw_decode(sys.stdin.read().lstrip())[0]
props = lambda o: (o.get('info') or {}).get('props') or {}
# A native stream is a node of one of our clients; one PipeWire's PulseAudio server makes for us
# carries our process id itself.
clients = {o.get('id') for o in objects
           if o.get('type') == 'PipeWire:Interface:Client' and str(props(o).get('application.process.id')) == pid}
lines = []
for o in objects:
    if o.get('type') != 'PipeWire:Interface:Node': continue
    p = props(o)
    if p.get('media.class') != 'Stream/Input/Audio': continue
    if p.get('client.id') not in clients and str(p.get('application.process.id')) != pid: continue
    lines.append('%s|%s|%s' % (p.get('node.name'), p.get('client.api', ''),
        ','.join(k for k in ('node.latency', 'node.force-quantum', 'node.rate', 'node.force-rate', 'node.lock-quantum')
                 if k in p)))
print('\n'.join(sorted(lines)))
)";
    const auto nodes = qtest::Run({"python3", "-c", code, std::to_string(getpid())}, dump.out);
    EXPECT_EQ(nodes.status, 0) << nodes.err;
    return nodes.out;
}

// The nodes named as the device ("<media.class> ours" for one of this process, "... other" for
// another program's, a line each), from pw-dump.
std::string DeviceNodes()
{
    const auto dump = qtest::Run({"pw-dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const char* code = R"(
import json, sys
pid, name = sys.argv[1], sys.argv[2]
objects = json.JSONDecoder().raw_decode(sys.stdin.read().lstrip())[0]
props = lambda o: (o.get('info') or {}).get('props') or {}
clients = {o.get('id') for o in objects
           if o.get('type') == 'PipeWire:Interface:Client' and str(props(o).get('application.process.id')) == pid}
lines = ['%s %s' % (props(o).get('media.class'), 'ours' if props(o).get('client.id') in clients else 'other')
         for o in objects if o.get('type') == 'PipeWire:Interface:Node' and props(o).get('node.name') == name]
print('\n'.join(sorted(lines)))
)";
    const auto nodes = qtest::Run({"python3", "-c", code, std::to_string(getpid()), kVirtualSource}, dump.out);
    EXPECT_EQ(nodes.status, 0) << nodes.err;
    return nodes.out;
}

// The lines of `pactl list short <what>` that name the device (the fixture's own test devices
// carry "quelor_test" names).
int QuelorEntries(const char* what)
{
    const auto list = qtest::Run({"pactl", "list", "short", what});
    EXPECT_EQ(list.status, 0) << list.err;
    int n = 0;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        n += line.find("quelor_virtual") != std::string::npos;
    }
    return n;
}

// Frames of the longest run of exact zeros in `v` (interleaved stereo) from frame `from` on, and
// the frame it starts at.
long LongestZeroRun(const std::vector<float>& v, size_t from, long* at = nullptr)
{
    long longest = 0, run = 0;
    for (size_t f = from; f < v.size() / 2; ++f) {
        run = v[2 * f] == 0.0f && v[2 * f + 1] == 0.0f ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            if (at) *at = long(f) + 1 - run;
        }
    }
    return longest;
}

long FirstLoudFrame(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > 0.01f) return long(i / 2);
    return -1;
}

TEST_F(EngineNative, TheMicrophoneIsANativeStreamOfThisProcessThatForcesNoQuantum)
{
    // The quantum a recording program asking for 20 ms gets of the microphone alone.
    const auto alone = qtest::Run({kProbe, qtest::PulseServer::kMic, "960/48000"});
    ASSERT_EQ(alone.status, 0) << alone.err;

    // The log window says which road the engine takes and why.
    struct Lines : LLogWindowSink {
        void DisplayStatus(const char*, const char* line, unsigned char) override
        {
            std::lock_guard<std::mutex> guard(mutex);
            text += std::string(line) + "\n";
        }
        std::mutex mutex;
        std::string text;
    } logged;
    gLLog.SetWindow(&logged);
    const bool started = StartEngine();
    gLLog.SetWindow(nullptr);
    ASSERT_TRUE(started);
    EXPECT_TRUE(engine->IsNativeRoad());
    EXPECT_NE(logged.text.find("engine: the sound server is \"PulseAudio (on PipeWire"), std::string::npos) << logged.text;
    EXPECT_NE(logged.text.find("the microphone is a native PipeWire stream"), std::string::npos) << logged.text;
    auto rec = RecordVirtual(dir / "out.raw");
    ASSERT_TRUE(MicrophoneStarted());
    // One recording stream of ours, PipeWire's own (no "pipewire-pulse" client API), asking for no
    // latency, quantum or rate.
    std::string nodes;
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return (nodes = OurRecordingNodes()) == "quelor_microphone||\n"; }))
        << nodes;

    // The same recording program on the device, with the whole road running under it: the same quantum.
    const auto withUs = qtest::Run({kProbe, kVirtualSource, "960/48000"});
    ASSERT_EQ(withUs.status, 0) << withUs.err;
    std::printf("20 ms recorder alone: %s with Quelor: %s", alone.out.c_str(), withUs.out.c_str());
    EXPECT_EQ(withUs.out, alone.out);
    rec->Stop();
}

// While the engine runs, the device is a node of the application itself, in the same graph cycle
// as its microphone, and the audio host's node steps aside: one node of that name in the graph, one
// Quelor source and no Quelor sink for PulseAudio clients. When the engine goes, the host's node
// is back under the same name.
TEST_F(EngineNative, TheDeviceIsANodeOfTheApplicationWhileItRunsAndTheAudioHostsOtherwise)
{
    if (!qtest::HaveProgram("pw-dump")) GTEST_SKIP() << "needs pw-dump";
    std::string nodes;
    ASSERT_TRUE(StartEngine());
    EXPECT_TRUE(engine->PublishesDevice());
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return (nodes = DeviceNodes()) == "Audio/Source ours\n"; })) << nodes;
    EXPECT_EQ(QuelorEntries("sources"), 1);
    EXPECT_EQ(QuelorEntries("sinks"), 0);

    // A recording of it runs the microphone, which drives the node.
    auto rec = NativeRecord(dir / "out.wav");
    ASSERT_TRUE(MicrophoneStarted());
    EXPECT_TRUE(engine->GetMicrophoneRecorder().GetBackend().Drives() != nullptr);
    rec->Stop();

    engine.reset();
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return (nodes = DeviceNodes()) == "Audio/Source other\n"; })) << nodes;
    EXPECT_EQ(QuelorEntries("sources"), 1);
}

// A tone through a voice, heard by a PulseAudio client and by a native PipeWire one.
struct NativeCase {
    const char* voice;  // a stock voice's name, or "Normal" for the empty chain
    bool native;        // pw-record, else parecord
};

void PrintTo(const NativeCase& c, std::ostream* os) { *os << c.voice << (c.native ? " pw-record" : " parecord"); }

class EngineNativeVoices : public EngineNative, public ::testing::WithParamInterface<NativeCase> {};

TEST_P(EngineNativeVoices, AToneThroughTheVoiceReachesTheRecorder)
{
    const NativeCase& c = GetParam();
    if (c.native && !qtest::HaveProgram("pw-record")) GTEST_SKIP() << "needs pw-record";
    VVoice voice(c.voice);
    if (std::string(c.voice) != "Normal") {
        ASSERT_TRUE(voice.LoadFromSDF((kStock + "/" + c.voice + ".quelor").c_str())) << c.voice;
    }
    ASSERT_TRUE(StartEngine());
    engine->pCurrentVoice = &voice;
    engine->SwapChain();
    const std::string path = dir / (c.native ? "out.wav" : "out.raw");
    auto rec = c.native ? NativeRecord(path) : RecordVirtual(path);
    ASSERT_TRUE(MicrophoneStarted());
    auto speaker = Speak(dir / "tone.wav");
    const int rate = c.native ? kGraphRate : 44100;
    std::vector<float> v;
    // Two seconds from the first sound.
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
        v = c.native ? ReadNative(path) : ReadRaw(path);
        const long first = FirstLoudFrame(v);
        return first >= 0 && long(v.size() / 2) >= first + 2 * rate;
    }));
    rec->Stop();
    speaker->Stop();
    const long first = FirstLoudFrame(v);
    std::vector<float> heard(v.begin() + 2 * first, v.end());
    const double rms = ToneRms(heard);
    long at = -1;
    const long zeros = LongestZeroRun(v, size_t(first), &at);
    std::printf("%s: first sound %.3f s in, tone RMS %.3f, longest exact silence after it %.1f ms at %.3f s\n",
                c.voice, double(first) / rate, rms, 1000.0 * double(zeros) / rate, double(at) / rate);
    // Normal leaves the tone as it is (0.354 RMS); Robot changes it but keeps it well audible.
    if (std::string(c.voice) == "Normal") {
        EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05);
    } else {
        EXPECT_GT(rms, 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, EngineNativeVoices,
                         ::testing::Values(NativeCase{"Normal", false}, NativeCase{"Normal", true},
                                           NativeCase{"Robot", false}, NativeCase{"Robot", true}));

// The road at the graph's rate, whatever that is: the device's node and the engine's microphone
// stream run at the graph's clock rate (their negotiated formats in pw-dump), so neither PipeWire
// nor we convert, and a 1000 Hz tone recorded from the device at that rate is still 1000 Hz (a road
// whose device ran at another rate than the application sends moves every tone by the ratio:
// 1088 Hz for 44100 Hz audio on a 48000 Hz device).
class EngineNativeRate : public EngineNative, public ::testing::WithParamInterface<int> {
protected:
    int GraphRate() const override { return GetParam(); }
    void SetUp() override
    {
        EngineNative::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"pw-record", "pw-dump", "python3"})
            if (!qtest::HaveProgram(program)) GTEST_SKIP() << "needs " << program;
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone1000.wav", 1000, 60.0, 0.5, 2, GetParam()));
    }
};

// "clock <graph's clock.rate>" and "<node name> <its negotiated rate>" for the device's node and
// our microphone stream, from pw-dump.
std::string RoadRates()
{
    const auto dump = qtest::Run({"pw-dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const char* code = R"(
import json, sys
objects = json.JSONDecoder().raw_decode(sys.stdin.read().lstrip())[0]
lines = []
for o in objects:
    if o.get('type') == 'PipeWire:Interface:Metadata' and (o.get('props') or {}).get('metadata.name') == 'settings':
        lines += ['clock %s' % m.get('value') for m in o.get('metadata') or [] if m.get('key') == 'clock.rate']
    if o.get('type') != 'PipeWire:Interface:Node': continue
    info = o.get('info') or {}
    name = (info.get('props') or {}).get('node.name')
    if name not in (sys.argv[1], 'quelor_microphone'): continue
    formats = (info.get('params') or {}).get('Format') or [{}]
    lines.append('%s %s' % (name, formats[0].get('rate')))
print('\n'.join(sorted(lines)))
)";
    const auto rates = qtest::Run({"python3", "-c", code, kVirtualSource}, dump.out);
    EXPECT_EQ(rates.status, 0) << rates.err;
    return rates.out;
}

// The frequency of the tone in a float WAV file, from the median period between its upward zero
// crossings (between the first and the last loud sample of the left channel; a block the graph
// ran short of moves a few periods, a wrong rate every one), and the rate the file states
// ("<hz> <rate>").
std::string ToneFrequency(const std::string& wav)
{
    const char* code = R"(
import array, struct, sys
data = open(sys.argv[1], 'rb').read()
rate = struct.unpack_from('<I', data, data.find(b'fmt ') + 12)[0]
at = data.find(b'data', 12) + 8
samples = array.array('f', data[at:at + (len(data) - at) // 8 * 8])[0::2]
loud = [i for i, x in enumerate(samples) if abs(x) > 0.1]
ups = []
for i in range(loud[0], loud[-1]):
    a, b = samples[i], samples[i + 1]
    if a < 0 <= b: ups.append(i + a / (a - b))
periods = sorted(b - a for a, b in zip(ups, ups[1:]))
print('%.2f %d' % (rate / periods[len(periods) // 2], rate))
)";
    const auto r = qtest::Run({"python3", "-c", code, wav});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST_P(EngineNativeRate, TheRoadRunsAtTheGraphsRate)
{
    const int graph = GetParam();
    VVoice voice("Normal");
    ASSERT_TRUE(StartEngine());
    ASSERT_TRUE(engine->IsNativeRoad());
    EXPECT_EQ(engine->RoadRate(), graph);
    EXPECT_EQ(engine->GetOutputSink()->GetSampleRate(), graph);
    engine->pCurrentVoice = &voice;
    engine->SwapChain();
    const std::string path = dir / "out.wav";
    auto rec = NativeRecord(path, graph);
    ASSERT_TRUE(MicrophoneStarted());
    auto speaker = Speak(dir / "tone1000.wav");

    // Both ends of the road at the graph's clock rate, once both run.
    const std::string want = "clock " + std::to_string(graph) + "\nquelor_microphone " + std::to_string(graph) + "\n" +
                             kVirtualSource + " " + std::to_string(graph) + "\n";
    std::string rates;
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return (rates = RoadRates()) == want; })) << rates;

    // Two seconds of the tone.
    std::vector<float> v;
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
        v = ReadNative(path);
        const long first = FirstLoudFrame(v);
        return first >= 0 && long(v.size() / 2) >= first + 2 * graph;
    }));
    rec->Stop();
    speaker->Stop();
    const std::string heard = ToneFrequency(path);
    std::printf("graph at %d Hz: %s", graph, heard.c_str());
    double hz = 0;
    int rate = 0;
    ASSERT_EQ(std::sscanf(heard.c_str(), "%lf %d", &hz, &rate), 2) << heard;
    EXPECT_EQ(rate, graph);
    EXPECT_NEAR(hz, 1000.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(GraphRates, EngineNativeRate, ::testing::Values(48000, 44100));

// The sound servers restarted under a running road (pipewire, wireplumber and pipewire-pulse, as a
// desktop's restart does): the road follows them, so a recording made after each restart hears the
// tone again through the voice, without anyone starting the engine again.
TEST_F(EngineNative, AfterEachServerRestartARecordingHearsTheToneAgain)
{
    VVoice voice("Normal");
    ASSERT_TRUE(StartEngine());
    engine->pCurrentVoice = &voice;
    engine->SwapChain();
    for (int round = 0; round <= 3; ++round) {
        SCOPED_TRACE("after " + std::to_string(round) + " restarts");
        if (round > 0) {
            ASSERT_TRUE(road->pulse.Restart()) << road->pulse.why();
        }
        const std::string path = dir / ("out" + std::to_string(round) + ".raw");
        auto rec = RecordVirtualOnceListed(path);
        auto speaker = Speak(dir / "tone.wav");
        std::vector<float> v;
        const auto start = std::chrono::steady_clock::now();
        const bool heard = RunUntil(qtest::kReadyMs, [&] {
            v = ReadRaw(path);
            const long first = FirstLoudFrame(v);
            return first >= 0 && long(v.size() / 2) >= first + 44100;
        });
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rec->Stop();
        speaker->Stop();
        ASSERT_TRUE(heard) << "the device stayed silent (" << v.size() / 2 << " frames recorded)";
        // The application publishes the device again once the server is back.
        EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->PublishesDevice(); }));
        const long first = FirstLoudFrame(v);
        std::vector<float> tone(v.begin() + 2 * first, v.end());
        std::printf("round %d: a second of the tone %.2f s after the recording started, RMS %.3f\n", round, took,
                    ToneRms(tone));
        EXPECT_NEAR(ToneRms(tone), 0.5 / std::sqrt(2.0), 0.05);
    }
}

}  // namespace
