// The latency budget of the live road, voice by voice: an impulse written into the fake microphone
// of a private sound server, timed until it arrives in a parecord of "Quelor Virtual Device", 20
// times per voice, with what each stage of the road holds beside it. One table per run.
//
//   mic        the measuring side: the impulse's arrival in a recording of the fake microphone
//   capture    the recorder's fragment: it hands the microphone on in buffers of this length
//   bridge     the input ring between the recorder and the pump, mean fill while measuring; the
//              pump wakes when input arrives and moves bursts of at least 256 frames
//   chain      what the voice's effects read ahead of their output, per effect below the table
//   io         the audio host's playback stream into the null sink (buffered plus the sink's own)
//   nullsink   the null sink the device plays into
//   remap      "Quelor Virtual Device", the remap source, with the recorder's buffer
//   rest       median minus all of the above: the link's send and the plug-in's ring
//
// Not a test: timings depend on the machine, so nothing is asserted. Goals: "Normal" at most 50 ms
// median, every stock voice at most 150 ms. See bench/README.md.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <llib/data/lsettings.h>
#include <llib/effects/lsoundprocess.h>

#include <voices/voice.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "enginefixture.h"
#include "lookahead.h"

extern char** environ;

using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;
constexpr double kGoalNormalMs = 50.0;
constexpr double kGoalVoiceMs = 150.0;
bool verbose = false;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double FramesMs(double frames) { return frames * 1000.0 / kRate; }

using lookahead::LookAheadFrames;

// pacat playing what we write into the microphone's feed, with a small buffer, so we decide when
// each sample enters the road.
class Microphone {
public:
    Microphone()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        const char* argv[] = {"pacat", "--playback", "-d", qtest::PulseServer::kMicFeed, "--raw",
                              "--format=float32le", "--rate=44100", "--channels=2", "--latency-msec=10", nullptr};
        if (posix_spawnp(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[0]);
        fd_ = fds[1];
    }
    ~Microphone()
    {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) EndProcess(pid_);
    }
    bool ok() const { return pid_ > 0 && fd_ >= 0; }
    void Write(const std::vector<float>& v) { (void)!write(fd_, v.data(), v.size() * sizeof(float)); }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Reads what parecord appended to its file since the last call.
class Tail {
public:
    explicit Tail(const std::string& path) : path_(path) {}
    ~Tail()
    {
        if (fd_ >= 0) close(fd_);
    }
    const std::vector<float>& Fresh()
    {
        fresh_.clear();
        if (fd_ < 0) fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return fresh_;
        char buf[65536];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) pending_.append(buf, size_t(n));
        const size_t whole = pending_.size() / sizeof(float);
        fresh_.resize(whole);
        std::memcpy(fresh_.data(), pending_.data(), whole * sizeof(float));
        pending_.erase(0, whole * sizeof(float));
        return fresh_;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::string pending_;
    std::vector<float> fresh_;
};

// "Key: value" lines and "key = "value"" properties of each object `pactl list <kind>` shows.
std::vector<std::map<std::string, std::string>> PactlList(Road& road, const std::string& kind)
{
    std::vector<std::map<std::string, std::string>> out;
    const auto r = road.pulse.Pactl({"list", kind});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
            out.emplace_back();
            continue;
        }
        if (out.empty()) continue;
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        const size_t eq = line.find(" = \""), colon = line.find(": ");
        if (eq != std::string::npos && (colon == std::string::npos || eq < colon))
            out.back()[line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
        else if (colon != std::string::npos)
            out.back()[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return out;
}

// Milliseconds from "1234 usec" (the first number of a latency line); 0 when absent.
double Usec(const std::map<std::string, std::string>& o, const std::string& key)
{
    auto it = o.find(key);
    return it == o.end() ? 0.0 : std::atof(it->second.c_str()) / 1000.0;
}

// Milliseconds from the "configured" part of "Latency: 0 usec, configured 10000 usec".
double Configured(const std::map<std::string, std::string>& o)
{
    auto it = o.find("Latency");
    if (it == o.end()) return 0.0;
    const size_t at = it->second.find("configured ");
    return at == std::string::npos ? 0.0 : std::atof(it->second.c_str() + at + 11) / 1000.0;
}

bool Has(const std::map<std::string, std::string>& o, const std::string& key, const std::string& part)
{
    auto it = o.find(key);
    return it != o.end() && it->second.find(part) != std::string::npos;
}

struct ServerStages {
    double io = 0, nullSink = 0, remap = 0;
};

// What the server holds for the audio host's stream, its null sink, and the recording of the
// virtual device, at this moment.
ServerStages ReadServerStages(Road& road)
{
    ServerStages s;
    for (const auto& o : PactlList(road, "sink-inputs"))
        if (Has(o, "application.process.binary", "quelor-audiohost") || Has(o, "application.name", "quelor-audiohost")) {
            s.io = Usec(o, "Buffer Latency");
            s.nullSink = Usec(o, "Sink Latency");
        }
    // A source's own latency reads 0 between its posts, so the remap source counts with what it is
    // configured to hold, and the recording with its buffer.
    for (const auto& o : PactlList(road, "sources"))
        if (Has(o, "Name", kVirtualSource)) s.remap += Configured(o);
    for (const auto& o : PactlList(road, "source-outputs"))
        if (Has(o, "application.name", "parecord")) s.remap += Usec(o, "Buffer Latency") + Usec(o, "Source Latency");
    return s;
}

struct Result {
    std::string name;
    std::vector<double> times;
    std::vector<double> micTimes;  // arrivals in the recording of the fake microphone
    std::vector<double> roadTimes;  // arrivals in the device's recording after the microphone's
    int sent = 0;
    double captureMs = 0, bridgeMs = 0, chainMs = 0;
    ServerStages server;
    std::string effects;
    static double MedianOf(std::vector<double> t)
    {
        if (t.empty()) return -1;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
    double Median() const { return MedianOf(times); }
    double RoadMedian() const { return MedianOf(roadTimes); }
    double RoadWorst() const { return roadTimes.empty() ? -1 : *std::max_element(roadTimes.begin(), roadTimes.end()); }
    double Worst() const { return times.empty() ? -1 : *std::max_element(times.begin(), times.end()); }
};

// The impulse is 1 ms at 0.9, so a voice that smears it (a pitch shifter, a reverb) still lets
// something through. Before each impulse the road stays silent for `settleMs`, and longer (up to
// 5 s) while the last 1.5 s still hold a sample above 0.005, so an echo of the impulse before is
// not taken for this one. Arrival is the first recorded sample above
//     T = max(0.02, 4 x the loudest sample of the last 1.5 s before the impulse).
void MeasureVoice(Road& road, const std::string& path, VVoice& voice, int impulses, int settleMs, Result& r)
{
    r.sent = impulses;
    for (LSoundProcess* p = voice.chain.head; p; p = p->next) {
        if (p->bDisabled) continue;
        const long long ahead = LookAheadFrames(*p);
        r.chainMs += FramesMs(double(ahead));
        if (ahead != 0) {
            char name[260] = {};
            p->GetName(name);
            char part[320];
            std::snprintf(part, sizeof part, "%s%s %.1f", r.effects.empty() ? "" : ", ", name, FramesMs(double(ahead)));
            r.effects += part;
        }
    }

    VSoundEngine engine;
    engine.pCurrentVoice = &voice;
    if (!engine.Start(0, 0)) return;
    // A pacat that ran short (a busy machine) plays everything after that much later, for good;
    // a fresh one for every impulse keeps that out of the next impulse's time.
    auto mic = std::make_unique<Microphone>();
    if (!mic->ok()) return;
    unlink(path.c_str());
    auto rec = RecordVirtual(path, {"--latency-msec=10"});
    // The fake microphone itself, recorded beside: what the measuring tools take before the road.
    const std::string micPath = path + ".mic";
    unlink(micPath.c_str());
    qtest::Background micRec({"parecord", "--latency-msec=10", "-d", qtest::PulseServer::kMic, "--raw",
                              "--format=float32le", "--rate=44100", "--channels=2", micPath});
    if (!RunUntil(qtest::kReadyMs, [&] { return engine.GetMicrophoneRecorder().GetState() != 0; })) return;
    Tail tail(path), micTail(micPath);

    std::vector<float> block(220 * 2, 0.0f);  // 5 ms
    auto next = Clock::now();
    double fillSum = 0;
    long long fillCount = 0;
    const double frameBytes = 2.0 * sizeof(float);
    auto pace = [&] {
        mic->Write(block);
        next += std::chrono::microseconds(4989);
        while (Clock::now() < next) platform::runloop::RunOnce(1);
        fillSum += double(engine.GetInputRing().GetBase()->GetFillBytes()) / frameBytes;
        ++fillCount;
    };
    std::vector<float> recent;  // the last 1.5 s of the recording
    auto keep = [&](const std::vector<float>& fresh) {
        recent.insert(recent.end(), fresh.begin(), fresh.end());
        if (recent.size() > 2 * 66150) recent.erase(recent.begin(), recent.end() - 2 * 66150);
    };
    for (int impulse = 0; impulse < impulses; ++impulse) {
        if (impulse > 0) {
            mic.reset();
            mic = std::make_unique<Microphone>();
            if (!mic->ok()) return;
        }
        float floor = 0;
        for (int waited = 0; waited < 5000; waited += 5) {
            pace();
            keep(tail.Fresh());
            if (waited < settleMs || waited % 100) continue;
            floor = 0;
            for (float x : recent) floor = std::max(floor, std::fabs(x));
            if (floor < 0.005f) break;
        }
        keep(tail.Fresh());
        const float threshold = std::max(0.02f, 4 * floor);
        std::fill(block.begin(), block.begin() + 2 * 44, 0.9f);
        const auto sent = Clock::now();
        pace();
        std::fill(block.begin(), block.end(), 0.0f);
        double micAt = -1;
        for (int i = 0; i < 400; ++i) {  // up to 2 s
            pace();
            if (micAt < 0) {
                const auto& m = micTail.Fresh();
                if (std::any_of(m.begin(), m.end(), [](float x) { return std::fabs(x) > 0.3f; })) {
                    micAt = Ms(Clock::now() - sent);
                    r.micTimes.push_back(micAt);
                }
            }
            const auto& fresh = tail.Fresh();
            keep(fresh);
            if (std::any_of(fresh.begin(), fresh.end(), [&](float x) { return std::fabs(x) > threshold; })) {
                const double at = Ms(Clock::now() - sent);
                r.times.push_back(at);
                // The road's own share: from the impulse's arrival in the microphone's recording to
                // its arrival in the device's (both recordings ask for the same latency).
                if (micAt >= 0) r.roadTimes.push_back(at - micAt);
                if (verbose) std::printf("  impulse %d: %.1f ms (microphone %.1f ms)\n", impulse + 1, at, micAt);
                break;
            }
        }
    }
    // Read once at the end: pactl runs take the main loop away for a moment, and the road must not
    // be disturbed while it is being timed.
    r.server = ReadServerStages(road);
    r.captureMs = FramesMs(double(engine.GetMicrophoneRecorder().GetBackend().GetFramesPerBuffer()));
    r.bridgeMs = fillCount ? FramesMs(fillSum / double(fillCount)) : 0;
    rec->Stop();
}

std::string StockFolder() { return std::string(QUELOR_BINARY_DIR) + "/data/install"; }

std::vector<std::string> StockVoices()
{
    std::vector<std::string> names;
    DIR* d = opendir(StockFolder().c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 7 && n.compare(n.size() - 7, 7, ".quelor") == 0 && n[0] != '.') names.push_back(n.substr(0, n.size() - 7));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    auto normal = std::find(names.begin(), names.end(), "Normal");
    if (normal != names.end()) std::rotate(names.begin(), normal, normal + 1);
    return names;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: latency_budget [--impulses N] [--settle MS] [--voice NAME]... [--verbose]\n"
                 "  every stock voice when no --voice is given; 20 impulses, 300 ms of silence before each;\n"
                 "  --verbose prints every impulse's time\n");
}

}  // namespace

int main(int argc, char** argv)
{
    int impulses = 20, settleMs = 300;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--impulses" && i + 1 < argc) impulses = std::max(1, std::atoi(argv[++i]));
        else if (a == "--settle" && i + 1 < argc) settleMs = std::max(0, std::atoi(argv[++i]));
        else if (a == "--voice" && i + 1 < argc) names.push_back(argv[++i]);
        else if (a == "--verbose") verbose = true;
        else {
            Usage();
            return 2;
        }
    }
    if (names.empty()) names = StockVoices();
    if (names.empty()) {
        std::fprintf(stderr, "no stock voices in %s: build the project first\n", StockFolder().c_str());
        return 1;
    }

    Road road;
    if (!road.ok()) {
        std::fprintf(stderr, "the road could not be set up: %s\n", road.Why().c_str());
        return 1;
    }
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    qtest::TempDir dir;
    const std::string path = dir / "latency.raw";

    std::printf("Latency of the live road, %d impulses per voice, on %s (ms)\n", impulses,
                qtest::OnPipeWire() ? "PipeWire" : "PulseAudio");
    std::printf("%-22s %7s %7s %6s %6s %6s | %5s %7s %7s %7s %7s %8s %7s %7s\n", "voice", "median", "worst", "heard", "road",
                "roadw", "mic", "capture", "bridge", "chain", "io", "nullsink", "remap", "rest");
    std::fflush(stdout);
    std::vector<Result> results;
    for (const std::string& name : names) {
        VVoice voice("");
        Result r;
        r.name = name;
        if (!voice.LoadFromSDF((StockFolder() + "/" + name + ".quelor").c_str())) {
            std::printf("%-22s (does not load)\n", name.c_str());
            continue;
        }
        MeasureVoice(road, path, voice, impulses, settleMs, r);
        const double median = r.Median();
        const double mic = std::max(0.0, Result::MedianOf(r.micTimes));
        const double rest = median - mic - r.captureMs - r.bridgeMs - r.chainMs - r.server.io - r.server.nullSink - r.server.remap;
        const double goal = name == "Normal" ? kGoalNormalMs : kGoalVoiceMs;
        std::printf("%-22s %7.1f %7.1f %3d/%-2d %6.1f %6.1f | %5.1f %7.1f %7.1f %7.1f %7.1f %8.1f %7.1f %7.1f%s\n", name.c_str(),
                    median, r.Worst(), int(r.times.size()), r.sent, r.RoadMedian(), r.RoadWorst(), mic, r.captureMs,
                    r.bridgeMs, r.chainMs, r.server.io,
                    r.server.nullSink, r.server.remap, median < 0 ? 0.0 : rest,
                    median < 0 || median > goal ? "  over goal" : "");
        std::fflush(stdout);
        results.push_back(r);
    }

    std::printf("\nEffects reading ahead of their output (ms):\n");
    for (const Result& r : results)
        if (!r.effects.empty()) std::printf("  %-22s %s\n", r.name.c_str(), r.effects.c_str());
    int over = 0;
    for (const Result& r : results)
        over += r.Median() < 0 || r.Median() > (r.name == "Normal" ? kGoalNormalMs : kGoalVoiceMs);
    std::printf("\n%d of %zu voices over their goal (Normal %.0f ms, every voice %.0f ms, median)\n", over,
                results.size(), kGoalNormalMs, kGoalVoiceMs);
    return 0;
}
