// Processor use of the live road, voice by voice: the engine runs the voice inside this program on
// a private sound server (the real helper service and audio host with our plug-in, as the engine
// tests run them), a tone plays into the fake microphone and one parecord records "Quelor Virtual
// Device". Over a measured stretch the CPU time of our processes is read from /proc/<pid>/stat:
//
//   engine     this process (recorder thread, pump, chain, link to the device; the main loop)
//   host       quelor-audiohost (the plug-in's ring and IO cycle)
//   helper     the helper service
//
// each as % of one core, and their sum; beside it the wake-ups per second of the engine and the
// host (voluntary context switches of all their threads, from /proc/<pid>/task/*/status: each is
// a thread that slept and was woken). Goal: every stock voice under 5 % of one core. Not a test:
// the figures are the machine's, so nothing is asserted.
//
//   engine_cpu [--seconds=S] [--threads] [VOICE ...]     every stock voice when no name is given
//
// --threads adds, under each voice, the CPU, wake-ups and forced switches (involuntary: the thread
// wanted to run on and was preempted) per second of every engine and host thread that used any.
//
// Run with the allocation counter preloaded (bench/alloccount; QUELOR_ALLOCCOUNT_OUT naming a file
// with "%p"), the engine and the host count from the measured stretch's start (SIGRTMIN+7) and
// write their tables at its end (SIGRTMIN+8); the tables are printed under each voice.
#include <signal.h>
#include <unistd.h>

#include <llib/data/lsettings.h>
#include <llib/system/lrealtime.h>
#include <platform/audio.h>
#include <llib/vdevice/lvadbundle.h>

#include <voices/voice.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enginefixture.h"
#include "threadtimes.h"

using namespace enginetest;

namespace {

constexpr double kGoalPercent = 5.0;

std::string StockFolder() { return std::string(QUELOR_BINARY_DIR) + "/data/install"; }

using threadtimes::StatCpuSeconds;
using threadtimes::Threads;
using threadtimes::ThreadTimes;

double CpuSeconds(pid_t pid) { return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

// Per second over `wall` seconds, per thread: CPU %, wake-ups, forced switches. Threads that
// ended in between are left out; threads that started count from zero.
struct ThreadRate {
    std::string name;
    double cpu, woken, forced;
};

std::vector<ThreadRate> Rates(const std::map<pid_t, ThreadTimes>& a, const std::map<pid_t, ThreadTimes>& b, double wall)
{
    std::vector<ThreadRate> out;
    for (const auto& [tid, t] : b) {
        auto was = a.find(tid);
        const ThreadTimes zero;
        const ThreadTimes& t0 = was == a.end() ? zero : was->second;
        out.push_back({t.name + " (" + std::to_string(tid) + ")", (t.cpu - t0.cpu) / wall * 100.0,
                       static_cast<double>(t.woken - t0.woken) / wall, static_cast<double>(t.forced - t0.forced) / wall});
    }
    return out;
}

double WakeUps(const std::vector<ThreadRate>& rates)
{
    double s = 0;
    for (const auto& r : rates) s += r.woken;
    return s;
}

double Sum(const std::vector<pid_t>& pids)
{
    double s = 0.0;
    for (pid_t p : pids) s += CpuSeconds(p);
    return s;
}

struct Row {
    std::string voice;
    double engine = -1, host = -1, helper = -1;
    double engineWake = 0, hostWake = 0;
    std::vector<ThreadRate> engineThreads, hostThreads;
    std::string counts;  // the allocation counter's tables, when it is preloaded
    bool ran = false;
};

Row Measure(Road& road, const std::string& name, const std::string& tone, const std::string& recording, double seconds)
{
    Row row;
    row.voice = name;
    VVoice voice("");
    if (!voice.LoadFromSDF((StockFolder() + "/" + name + ".quelor").c_str())) return row;
    auto engine = std::make_unique<VSoundEngine>();
    engine->pCurrentVoice = &voice;
    if (!engine->Start(0, 0)) return row;
    auto rec = RecordVirtual(recording);
    if (!RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; })) return row;
    auto speaker = Speak(tone);
    RunFor(700);  // the road fills and the host's client starts
    const std::vector<pid_t> hosts = LVADRunningAudioHosts();
    const std::vector<pid_t> helpers = ChildrenRunning(road.helper);
    const pid_t self = getpid();
    const double e0 = CpuSeconds(self), h0 = Sum(hosts), p0 = Sum(helpers);
    const auto te0 = Threads(self);
    const auto th0 = hosts.empty() ? std::map<pid_t, ThreadTimes>() : Threads(hosts.front());
    const char* counts = std::getenv("QUELOR_ALLOCCOUNT_OUT");
    const bool counting = counts && std::strstr(counts, "%p") && std::getenv("LD_PRELOAD");
    std::vector<pid_t> counted{self};
    counted.insert(counted.end(), hosts.begin(), hosts.end());
    if (counting)
        for (pid_t p : counted) kill(p, SIGRTMIN + 7);
    const auto t0 = std::chrono::steady_clock::now();
    RunFor(static_cast<int>(seconds * 1000));
    if (counting) {
        for (pid_t p : counted) kill(p, SIGRTMIN + 8);
        RunFor(200);  // the tables are written by the processes' signal handlers
        for (pid_t p : counted) {
            std::string file = counts;
            file.replace(file.find("%p"), 2, std::to_string(p));
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) row.counts += "    counts   " + line + "\n";
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    row.engineThreads = Rates(te0, Threads(self), wall);
    if (!hosts.empty()) row.hostThreads = Rates(th0, Threads(hosts.front()), wall);
    row.engineWake = WakeUps(row.engineThreads);
    row.hostWake = WakeUps(row.hostThreads);
    row.engine = (CpuSeconds(self) - e0) / wall * 100.0;
    row.host = (Sum(hosts) - h0) / wall * 100.0;
    row.helper = (Sum(helpers) - p0) / wall * 100.0;
    rec->Stop();
    speaker->Stop();
    engine.reset();
    row.ran = LoudestRms(ReadRaw(recording)) > 0.0;
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 3.0;
    bool threads = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(0.5, std::atof(argv[i] + 10));
        else if (std::strcmp(argv[i], "--threads") == 0) threads = true;
        else names.push_back(argv[i]);
    }
    if (names.empty()) {
        LFile::FolderIterator it;
        if (!it.Open(StockFolder().c_str(), "*.quelor")) {
            std::fprintf(stderr, "no stock voices in %s: build the target quelor_stock_voices\n", StockFolder().c_str());
            return 1;
        }
        do {
            std::string n = it.GetFileName();
            if (n.size() > 7 && n.compare(n.size() - 7, 7, ".quelor") == 0 && n[0] != '.') names.push_back(n.substr(0, n.size() - 7));
        } while (it.Next());
        std::sort(names.begin(), names.end());
    }
    // As the application does: audio threads ask RealtimeKit where the limits refuse them, and
    // the sound server library's delivery thread is raised as it starts.
    LThreadUseRealtimeKit();
    platform::audio::SetDeliveryThreadStart([] { LRaiseCallingAudioThread(); });
    qtest::TempDir dir;
    Road road;
    if (!road.ok()) {
        std::fprintf(stderr, "the road cannot run: %s\n", road.Why().c_str());
        return 1;
    }
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    const std::string tone = dir / "tone.wav";
    if (!qtest::MakeToneWav(tone, 220, seconds + 5.0, 0.3)) {
        std::fprintf(stderr, "sox could not write the tone\n");
        return 1;
    }
    std::printf("%-22s %8s %8s %8s %8s %9s %9s   (CPU %% of one core, wake-ups per second, over %.1f s, one recording application)\n",
                "voice", "engine", "host", "helper", "total", "eng wk/s", "host wk/s", seconds);
    int over = 0;
    for (const std::string& name : names) {
        const Row r = Measure(road, name, tone, dir / "out.raw", seconds);
        if (r.engine < 0) {
            std::printf("%-22s  the road did not start\n", name.c_str());
            continue;
        }
        const double total = r.engine + r.host + r.helper;
        over += total >= kGoalPercent;
        std::printf("%-22s %8.2f %8.2f %8.2f %8.2f %9.0f %9.0f%s%s\n", name.c_str(), r.engine, r.host, r.helper, total,
                    r.engineWake, r.hostWake, total >= kGoalPercent ? "  over 5 %" : "", r.ran ? "" : "  (nothing recorded)");
        if (threads) {
            for (const auto* list : {&r.engineThreads, &r.hostThreads})
                for (const ThreadRate& t : *list)
                    if (t.cpu >= 0.05 || t.woken >= 1)
                        std::printf("    %-8s %-28s %6.2f %% %7.0f wake/s %6.0f forced/s\n",
                                    list == &r.engineThreads ? "engine" : "host", t.name.c_str(), t.cpu, t.woken, t.forced);
        }
        std::fputs(r.counts.c_str(), stdout);
        std::fflush(stdout);
    }
    std::printf("%d of %zu voices at or over %.0f %% of one core\n", over, names.size(), kGoalPercent);
    return 0;
}
