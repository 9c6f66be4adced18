// ctest-labels: engine acceptance
// What the live road costs on PipeWire beside the floor, measured in the same run: a private
// PipeWire (pipewire, wireplumber and pipewire-pulse with a private XDG_RUNTIME_DIR, as the tests'
// fixture starts them) with a fake microphone (a remap source of a null sink's monitor, fed by
// pw-play), and two roads from that microphone to a device a recording application reads:
//
//   floor    pw-loopback, capture of the microphone -> playback with media.class=Audio/Source
//   Quelor   the engine, the helper service and the audio host with the plug-in (as the engine
//            tests start them), with each voice named on the command line ("Normal" unless named)
//
// Each road is measured at each quantum (256 and 1024 unless --quantum says otherwise), forced
// with `pw-metadata -n settings 0 clock.force-quantum N` for the measurement only and cleared
// after it (the road itself never forces one). One `parecord --latency-msec=20` of the device is
// the consuming application (on Quelor's road it is what starts the road). Printed per row:
//
//   latency   added latency from the microphone to the device, median and worst of the impulses
//             (1 ms at 0.9, one a second): the microphone and the device are recorded in one
//             4-channel pw-record linked to both, so both come from the same graph cycle. The
//             arrival of an impulse on the device is its first sample above max(0.02, 4 x the
//             loudest sample of the 250 ms before the microphone's impulse)
//   CPU       utime+stime of every process of the path while the impulses play, servers included
//             (pipewire, wireplumber, pipewire-pulse, and pw-loopback, or this program, which runs
//             the engine, the helper and the audio host), in % of one core; the measuring
//             programs (pw-play, pw-record, parecord) are left out of both rows alike
//   wake-ups  voluntary and involuntary context switches of every thread of those processes, per
//             second
//   x floor   the row's CPU and wake-ups divided by the floor's at the same quantum, and its
//             latency less the floor's
//
// Before the rows, with no quantum forced: the graph's quantum as a 20 ms recorder (parecord
// --latency-msec=20 of the microphone) alone sees it, then with the floor running and with
// Quelor running (pw-profiler's cycle periods, as pw-top reads them).
//
//   road_cost [--quantum=N ...] [--impulses=N] [--rounds=N] [--smoke] [--verbose] [--threads] [--one-process] [VOICE ...]
//   road_cost --lookahead      every stock voice's own look-ahead, and nothing else
//
// --verbose prints each impulse's time on the microphone and its delay (or "missed").
// --threads prints, after each row, every thread of the path that woke at least once a second
// while the impulses played: its process, its name, wake-ups a second and CPU in % of a core (where
// a road's wake-ups beyond the floor's come from).
//
// --one-process adds a row after each floor: the road's other possible shape, the microphone's
// stream and the device's node in this one process on one data thread, the device's cycle
// triggered by the microphone's and running the live limiter (bench/oneprocess.h); its path is the
// servers and this program.
//
// --rounds repeats the floor and the voices in turn (interleaved, so a change of the machine's
// load meets both). --smoke: one quantum (1024), two impulses, Normal: the short run CTest makes;
// it fails only when a road carries no impulse at all. Exit status 77: no PipeWire to run on.
#include <llib/data/lsettings.h>
#include <llib/system/lrealtime.h>
#include <platform/audio.h>

#include <voices/voice.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "enginefixture.h"
#include "family.h"
#include "threadtimes.h"
#include "lookahead.h"
#include "oneprocess.h"

using namespace enginetest;

namespace {

constexpr int kGraphRate = 48000;
constexpr const char* kProbe = "quelor_bench_probe";
constexpr const char* kFloorDevice = "quelor_bench_floor";
constexpr const char* kOneProcessDevice = "quelor_bench_oneprocess";
constexpr int kSkipped = 77;

std::string StockFolder() { return std::string(QUELOR_BINARY_DIR) + "/data/install"; }

// A 16-bit stereo WAV at the graph's rate: `lead` seconds of silence, then `count` impulses of
// 1 ms at 0.9, `spacing` seconds apart, and `spacing` seconds of silence after the last.
bool WriteImpulses(const std::string& path, int count, double lead, double spacing)
{
    const long frames = long((lead + spacing * count) * kGraphRate);
    std::vector<int16_t> data(size_t(frames) * 2, 0);
    for (int k = 0; k < count; ++k) {
        const long at = long((lead + spacing * k) * kGraphRate);
        for (long i = at; i < at + kGraphRate / 1000 && i < frames; ++i)
            data[size_t(2 * i)] = data[size_t(2 * i + 1)] = int16_t(0.9 * 32767);
    }
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(data.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kGraphRate);
    u32(kGraphRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(bytes));
    return bool(out);
}

bool ForceQuantum(int quantum)
{
    return qtest::Run({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", std::to_string(quantum)}).status == 0;
}

// The graph's quantum now: the median period of the cycles pw-profiler sees in about a second (its
// fourth column: the cycle's period in microseconds), in frames at the graph's rate; 0 if none.
int GraphQuantum(const qtest::TempDir& dir)
{
    const std::string log = dir / "profiler.log";
    qtest::Run({"rm", "-f", log});
    // Run in the private folder: on its end pw-profiler writes its plot files into its working folder.
    qtest::Run({"env", "-C", dir.path(), "timeout", "-s", "INT", "1.2", "pw-profiler", "-o", log});
    std::ifstream in(log);
    std::vector<long> periods;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long v[4] = {};
        if (fields >> v[0] >> v[1] >> v[2] >> v[3]) periods.push_back(v[3]);
    }
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    return int(std::lround(double(periods[periods.size() / 2]) * kGraphRate / 1e6));
}

// The node's ports as pw-link lists them (`which`: "-o" outputs, "-i" inputs), in order.
std::vector<std::string> Ports(const std::string& node, const char* which)
{
    std::vector<std::string> out;
    std::istringstream lines(qtest::Run({"pw-link", which}).out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(node + ":", 0) == 0 && line.find(":monitor_") == std::string::npos) out.push_back(line);
    return out;
}

bool WaitForPorts(const std::string& node, const char* which, size_t count)
{
    return RunUntil(qtest::kReadyMs, [&] { return Ports(node, which).size() >= count; });
}

// A program in the background with its output thrown away (a consuming recorder).
std::unique_ptr<qtest::Background> Quietly(const std::string& command)
{
    return std::make_unique<qtest::Background>(std::vector<std::string>{"sh", "-c", "exec " + command + " >/dev/null"});
}

// What a set of processes had used at one moment: processor ticks and context switches (all
// threads).
struct Usage {
    long long ticks = 0, switches = 0;
};

long long ContextSwitches(long pid)
{
    long long n = 0;
    for (const auto& [tid, t] : threadtimes::Threads(pid_t(pid))) n += (long long)(t.woken + t.forced);
    return n;
}

std::string ExeName(long pid)
{
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    const char* slash = std::strrchr(exe, '/');
    return slash ? slash + 1 : exe;
}

bool threadsVerbose = false;

enum class Path { Floor, Quelor, OneProcess };

// The processes of a road's path, servers included.
std::vector<family::Relative> PathProcesses(Path road, const std::string& helperName)
{
    std::vector<family::Relative> out;
    const long self = long(getpid());
    for (const family::Relative& p : family::Family()) {
        const bool server = p.name == "pipewire" || p.name == "wireplumber" || p.name == "pipewire-pulse";
        bool ours = false;
        if (road == Path::Floor) {
            ours = p.name == "pw-loopback";
        } else if (road == Path::OneProcess) {
            ours = p.pid == self;
        } else {
            const std::string exe = ExeName(p.pid);
            ours = p.pid == self || exe == "quelor-audiohost" || exe == helperName;
        }
        if (server || ours) out.push_back(p);
    }
    return out;
}

// The path's usage at this moment, by process id.
std::map<long, Usage> PathUsage(Path road, const std::string& helperName)
{
    std::map<long, Usage> out;
    for (const family::Relative& p : PathProcesses(road, helperName))
        out[p.pid] = {p.cpuTicks, ContextSwitches(p.pid)};
    return out;
}

// The path's threads at this moment, by thread id, named "process/thread".
std::map<pid_t, threadtimes::ThreadTimes> PathThreads(Path road, const std::string& helperName)
{
    std::map<pid_t, threadtimes::ThreadTimes> out;
    for (const family::Relative& p : PathProcesses(road, helperName)) {
        const std::string exe = ExeName(p.pid);
        auto threads = threadtimes::Threads(pid_t(p.pid));
        for (auto& [tid, t] : threads) t.name = (exe.empty() ? p.name : exe) + "/" + t.name;
        out.merge(threads);
    }
    return out;
}

// Every thread that woke at least once a second between the two moments, busiest first.
void PrintThreads(const std::map<pid_t, threadtimes::ThreadTimes>& before,
                  const std::map<pid_t, threadtimes::ThreadTimes>& after, double seconds)
{
    std::vector<std::pair<double, std::string>> lines;
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        if (was == before.end()) continue;
        const double wakeups = double(now.woken + now.forced - was->second.woken - was->second.forced) / seconds;
        if (wakeups < 1) continue;
        const double cpu = 100.0 * (now.cpu - was->second.cpu) / seconds;
        const double involuntary = double(now.forced - was->second.forced) / seconds;
        char line[256];
        std::snprintf(line, sizeof line, "        %-36s %7ld %8.0f wake-ups/s (%5.0f preempted) %7.2f %% CPU",
                      now.name.c_str(), long(tid), wakeups, involuntary, cpu);
        lines.emplace_back(wakeups, line);
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& l : lines) std::printf("%s\n", l.second.c_str());
}

struct Row {
    std::string road;
    int quantum = 0;
    std::vector<double> latencies;  // ms, one per impulse heard
    int sent = 0;
    double cpuPercent = 0, wakeups = 0;
    // With --threads: the path's threads before and after, and the seconds between.
    struct {
        std::map<pid_t, threadtimes::ThreadTimes> before, after;
        double seconds = 0;
    } threads;
    double Median() const
    {
        if (latencies.empty()) return NAN;
        std::vector<double> t = latencies;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
    double Worst() const { return latencies.empty() ? NAN : *std::max_element(latencies.begin(), latencies.end()); }
};

// The impulses in a 4-channel recording (microphone in channels 0-1, device in 2-3): for each
// impulse found on the microphone, the delay to its arrival on the device.
bool verbose = false;

std::vector<double> Latencies(const std::vector<float>& v, int rate, double spacing)
{
    std::vector<double> out;
    const long frames = long(v.size() / 4);
    auto mic = [&](long i) { return std::fabs(v[size_t(4 * i)]); };
    auto dev = [&](long i) { return std::fabs(v[size_t(4 * i + 2)]); };
    const long before = long(0.25 * rate), window = long(spacing * 0.8 * rate);
    for (long i = 0; i < frames; ++i) {
        if (mic(i) < 0.3f) continue;
        float loudest = 0;
        for (long j = std::max(0L, i - before); j < i; ++j) loudest = std::max(loudest, dev(j));
        const float threshold = std::max(0.02f, 4 * loudest);
        const size_t heard = out.size();
        for (long j = i; j < std::min(frames, i + window); ++j)
            if (dev(j) > threshold) {
                out.push_back(1000.0 * double(j - i) / rate);
                break;
            }
        if (verbose)
            std::printf("    impulse at %.3f s on the microphone: %s (threshold %.3f)\n", double(i) / rate,
                        out.size() > heard ? (std::to_string(out.back()) + " ms").c_str() : "missed", threshold);
        i += long(spacing * 0.5 * rate);  // past this impulse
    }
    return out;
}

struct Bench {
    qtest::TempDir dir;
    enginetest::Road road;
    std::unique_ptr<VSoundEngine> engine;
    std::string helperName;
    int impulses = 10;
    double spacing = 1.0;

    bool Link(const std::string& from, const std::vector<std::string>& to)
    {
        const std::vector<std::string> out = Ports(from, "-o");
        if (out.size() < to.size()) return false;
        for (size_t k = 0; k < to.size(); ++k)
            if (qtest::Run({"pw-link", out[k], to[k]}).status != 0) return false;
        return true;
    }

    // Starts the floor's loopback; true once its device is in the graph.
    std::unique_ptr<qtest::Background> StartFloor()
    {
        auto loop = std::make_unique<qtest::Background>(std::vector<std::string>{
            "pw-loopback", "-C", qtest::PulseServer::kMic, "--capture-props=node.name=quelor_bench_floor_in",
            std::string("--playback-props=media.class=Audio/Source node.name=") + kFloorDevice +
                " node.description=\"Floor Device\""});
        if (!WaitForPorts(kFloorDevice, "-o", 2)) return nullptr;
        return loop;
    }

    // One row: the road to `device` runs (started by the caller), a recorder consumes it, and the
    // impulses play while the path's usage is counted.
    bool Measure(Path which, const std::string& device, Row& row)
    {
        auto consumer = Quietly("parecord --latency-msec=20 --raw --format=float32le --rate=48000 --channels=2 -d " + device);
        if (which == Path::Quelor &&
            !RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; })) {
            std::fprintf(stderr, "the engine never heard of the recording\n");
            return false;
        }
        const std::string probePath = dir / "probe.wav";
        qtest::Run({"rm", "-f", probePath});
        auto probe = std::make_unique<qtest::Background>(std::vector<std::string>{
            "pw-record", "--target", "0", "--channels", "4", "--channel-map", "FL,FR,RL,RR", "--format", "f32", "--rate",
            std::to_string(kGraphRate), "--latency", "256", "-P",
            std::string("{ node.name = ") + kProbe + " node.autoconnect = false }", probePath});
        if (!WaitForPorts(kProbe, "-i", 4) ||
            !Link(qtest::PulseServer::kMic, {std::string(kProbe) + ":input_FL", std::string(kProbe) + ":input_FR"}) ||
            !Link(device, {std::string(kProbe) + ":input_RL", std::string(kProbe) + ":input_RR"})) {
            std::fprintf(stderr, "cannot link the probe to %s and %s: %s\n", qtest::PulseServer::kMic, device.c_str(),
                         qtest::Run({"pw-link", "-o"}).out.c_str());
            return false;
        }
        RunFor(1000);  // the road settles (the audio host's first queue, the graph's first cycles)
        const auto before = PathUsage(which, helperName);
        const auto threadsBefore = threadsVerbose ? PathThreads(which, helperName) : std::map<pid_t, threadtimes::ThreadTimes>{};
        const auto start = std::chrono::steady_clock::now();
        auto player = std::make_unique<qtest::Background>(
            std::vector<std::string>{"pw-play", "--target", qtest::PulseServer::kMicFeed, dir / "impulses.wav"});
        RunUntil(int((spacing * impulses + 30) * 1000), [&] { return player->Wait(0) != -2; });
        const auto after = PathUsage(which, helperName);
        const auto threadsAfter = threadsVerbose ? PathThreads(which, helperName) : std::map<pid_t, threadtimes::ThreadTimes>{};
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (threadsVerbose) row.threads = {threadsBefore, threadsAfter, seconds};
        long long ticks = 0, switches = 0;
        for (const auto& [pid, now] : after) {
            auto was = before.find(pid);
            if (was == before.end()) continue;
            ticks += now.ticks - was->second.ticks;
            switches += now.switches - was->second.switches;
        }
        row.cpuPercent = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / seconds;
        row.wakeups = double(switches) / seconds;
        RunFor(300);
        probe->Stop();
        consumer->Stop();
        std::vector<float> samples;
        int rate = 0, channels = 0;
        if (!qtest::ReadAudioFloat(probePath, samples, rate, channels) || channels != 4) {
            std::fprintf(stderr, "the probe's recording cannot be read\n");
            return false;
        }
        row.latencies = Latencies(samples, rate, spacing);
        row.sent = impulses;
        return true;
    }
};

// A voice's own look-ahead in milliseconds: what its enabled effects declare they read ahead.
double LookAheadMs(VVoice& voice)
{
    long long frames = 0;
    for (LSoundProcess* p = voice.chain.head; p; p = p->next)
        if (!p->bDisabled) frames += lookahead::LookAheadFrames(*p);
    return 1000.0 * double(frames) / lookahead::kRate;
}

// Every stock voice's look-ahead, by name; false when there are none.
bool PrintStockLookAheads()
{
    std::vector<std::string> files;
    if (DIR* d = opendir(StockFolder().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".quelor") == 0) files.push_back(name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        VVoice voice("");
        if (!voice.LoadFromSDF((StockFolder() + "/" + file).c_str())) continue;
        std::printf("    %-20s %7.1f ms\n", file.substr(0, file.size() - 7).c_str(), LookAheadMs(voice));
    }
    return !files.empty();
}

void PrintRow(const Row& r, const Row* floor)
{
    std::printf("%7d  %-22s %8.1f %8.1f %5zu/%-3d %9.2f %11.0f", r.quantum, r.road.c_str(), r.Median(), r.Worst(),
                r.latencies.size(), r.sent, r.cpuPercent, r.wakeups);
    if (floor && floor != &r && floor->cpuPercent > 0 && floor->wakeups > 0)
        std::printf("  %7.2f %7.2f %+9.1f", r.cpuPercent / floor->cpuPercent, r.wakeups / floor->wakeups,
                    r.Median() - floor->Median());
    std::printf("\n");
    if (r.threads.seconds > 0) PrintThreads(r.threads.before, r.threads.after, r.threads.seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> quanta;
    std::vector<std::string> names;
    int impulses = 10, rounds = 1;
    bool smoke = false, oneProcess = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--quantum=", 10) == 0) quanta.push_back(std::max(16, std::atoi(argv[i] + 10)));
        else if (std::strncmp(argv[i], "--impulses=", 11) == 0) impulses = std::max(1, std::atoi(argv[i] + 11));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
        else if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
        else if (std::strcmp(argv[i], "--threads") == 0) threadsVerbose = true;
        else if (std::strcmp(argv[i], "--one-process") == 0) oneProcess = true;
        else if (std::strcmp(argv[i], "--lookahead") == 0) return PrintStockLookAheads() ? 0 : 1;
        else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: road_cost [--quantum=N ...] [--impulses=N] [--rounds=N] [--smoke] [--verbose] [--threads] [--one-process] [--lookahead] [VOICE ...]\n");
            return 2;
        } else names.push_back(argv[i]);
    }
    if (smoke) {
        quanta = {1024};
        impulses = 2;
        rounds = 1;
        names = {"Normal"};
    }
    if (quanta.empty()) quanta = {256, 1024};
    if (names.empty()) names = {"Normal"};
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "pw-loopback", "pw-record", "pw-play",
                                "pw-metadata", "pw-link", "pw-profiler", "parecord", "sox", "timeout"})
        if (!qtest::HaveProgram(program)) {
            std::fprintf(stderr, "road_cost: %s is not installed\n", program);
            return kSkipped;
        }
    // The fixture starts PipeWire's servers instead of PulseAudio when told so.
    setenv("QUELOR_SOUND_SERVER", "pipewire", 1);
    // As the application does: audio threads ask RealtimeKit where the limits refuse them, and
    // the sound server library's delivery thread is raised as it starts.
    LThreadUseRealtimeKit();
    platform::audio::SetDeliveryThreadStart([] { LRaiseCallingAudioThread(); });
    Bench bench;
    bench.impulses = impulses;
    if (!bench.road.ok()) {
        std::fprintf(stderr, "road_cost: the road cannot run: %s\n", bench.road.Why().c_str());
        return kSkipped;
    }
    bench.helperName = bench.road.helper.substr(bench.road.helper.rfind('/') + 1);
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    std::vector<std::unique_ptr<VVoice>> voices;
    for (const std::string& name : names) {
        voices.push_back(std::make_unique<VVoice>(""));
        if (!voices.back()->LoadFromSDF((StockFolder() + "/" + name + ".quelor").c_str())) {
            std::fprintf(stderr, "road_cost: no stock voice %s in %s\n", name.c_str(), StockFolder().c_str());
            return 1;
        }
    }
    if (!WriteImpulses(bench.dir / "impulses.wav", impulses, 1.0, bench.spacing)) {
        std::fprintf(stderr, "road_cost: cannot write the impulses\n");
        return 1;
    }

    // The quantum a 20 ms recorder sees: alone, beside the floor, beside Quelor (nothing forced).
    ForceQuantum(0);
    auto recorder20 = Quietly(std::string("parecord --latency-msec=20 --raw -d ") + qtest::PulseServer::kMic);
    RunFor(1000);
    const int alone = GraphQuantum(bench.dir);
    int withFloor = 0, withQuelor = 0;
    {
        auto floor = bench.StartFloor();
        auto consumer = Quietly(std::string("parecord --latency-msec=20 --raw -d ") + kFloorDevice);
        RunFor(1000);
        withFloor = floor ? GraphQuantum(bench.dir) : 0;
    }
    bench.engine = std::make_unique<VSoundEngine>();
    bench.engine->pCurrentVoice = voices[0].get();
    if (!bench.engine->Start(0, 0)) {
        std::fprintf(stderr, "road_cost: the engine did not start\n");
        return 1;
    }
    {
        auto consumer = Quietly(std::string("parecord --latency-msec=20 --raw -d ") + kVirtualSource);
        RunUntil(qtest::kReadyMs, [&] { return bench.engine->GetMicrophoneRecorder().GetState() != 0; });
        RunFor(1000);
        withQuelor = GraphQuantum(bench.dir);
    }
    recorder20->Stop();
    std::printf("graph quantum seen by a 20 ms recorder: alone %d, with the floor %d, with Quelor %d\n\n", alone,
                withFloor, withQuelor);

    std::vector<Row> rows;
    bool failed = false;
    for (int round = 0; round < rounds; ++round)
        for (int quantum : quanta) {
            ForceQuantum(quantum);
            Row floor;
            floor.road = "floor (pw-loopback)";
            floor.quantum = quantum;
            {
                auto loop = bench.StartFloor();
                if (!loop || !bench.Measure(Path::Floor, kFloorDevice, floor)) failed = true;
            }
            rows.push_back(floor);
            if (oneProcess) {
                Row one;
                one.road = "one process (shape)";
                one.quantum = quantum;
                oneprocess::Road road;
                std::string why;
                if (!road.Open(qtest::PulseServer::kMic, kOneProcessDevice, kGraphRate, why)) {
                    std::fprintf(stderr, "road_cost: the one-process road cannot run: %s\n", why.c_str());
                    failed = true;
                } else if (!bench.Measure(Path::OneProcess, kOneProcessDevice, one)) {
                    failed = true;
                }
                rows.push_back(one);
            }
            for (size_t v = 0; v < voices.size(); ++v) {
                bench.engine->SelectVoice(voices[v].get());
                Row r;
                r.road = "Quelor " + names[v];
                r.quantum = quantum;
                if (!bench.Measure(Path::Quelor, kVirtualSource, r)) failed = true;
                rows.push_back(r);
            }
            ForceQuantum(0);
        }
    bench.engine->Stop();

    std::printf("%7s  %-22s %8s %8s %9s %9s %11s  %7s %7s %9s\n", "quantum", "road", "median", "worst", "heard",
                "CPU %", "wake-ups/s", "CPU x", "wakes x", "latency+");
    const Row* floor = nullptr;
    for (const Row& r : rows) {
        if (r.road.rfind("floor", 0) == 0) floor = &r;
        PrintRow(r, floor);
        if (r.latencies.empty()) failed = true;
    }
    std::printf("\nlatency in ms (microphone to device, same graph cycle); CPU in %% of one core over the path's processes, servers included\n");
    std::printf("\neach voice's own look-ahead (its effects' declared latencies, at 44100 Hz):\n");
    for (size_t v = 0; v < voices.size(); ++v) std::printf("    %-20s %7.1f ms\n", names[v].c_str(), LookAheadMs(*voices[v]));
    return failed ? 1 : 0;
}
