// Processor use of the live road, voice by voice: the engine runs the voice inside this program on
// a private sound server (the real helper service and audio host with our plug-in, as the engine
// tests run them), a tone plays into the fake microphone and one parecord records "Quelor Virtual
// Device". Over a measured stretch the CPU time of our processes is read from /proc/<pid>/stat:
//
//   engine     this process (recorder thread, pump, chain, link to the device; the main loop)
//   host       quelor-audiohost (the plug-in's ring and IO cycle)
//   helper     the helper service
//
// each as % of one core, and their sum. Goal: every stock voice under 5 % of one core. Not a test:
// the figures are the machine's, so nothing is asserted.
//
//   engine_cpu [--seconds=S] [VOICE ...]     every stock voice when no name is given
#include <unistd.h>

#include <llib/data/lsettings.h>
#include <llib/vdevice/lvadbundle.h>

#include <voice.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enginefixture.h"

using namespace enginetest;

namespace {

constexpr double kGoalPercent = 5.0;

std::string StockFolder() { return std::string(QUELOR_BINARY_DIR) + "/data/install"; }

// User plus system time of a process (all its threads) in seconds; 0 when it is gone.
double CpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0.0;
    // The command name may hold spaces; the fields counted here start after its closing ")".
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
    const auto t0 = std::chrono::steady_clock::now();
    RunFor(static_cast<int>(seconds * 1000));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(0.5, std::atof(argv[i] + 10));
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
    std::printf("%-22s %8s %8s %8s %8s   (CPU %% of one core over %.1f s, one recording application)\n", "voice",
                "engine", "host", "helper", "total", seconds);
    int over = 0;
    for (const std::string& name : names) {
        const Row r = Measure(road, name, tone, dir / "out.raw", seconds);
        if (r.engine < 0) {
            std::printf("%-22s  the road did not start\n", name.c_str());
            continue;
        }
        const double total = r.engine + r.host + r.helper;
        over += total >= kGoalPercent;
        std::printf("%-22s %8.2f %8.2f %8.2f %8.2f%s%s\n", name.c_str(), r.engine, r.host, r.helper, total,
                    total >= kGoalPercent ? "  over 5 %" : "", r.ran ? "" : "  (nothing recorded)");
        std::fflush(stdout);
    }
    std::printf("%d of %zu voices at or over %.0f %% of one core\n", over, names.size(), kGoalPercent);
    return 0;
}
