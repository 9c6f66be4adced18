// ctest-labels: audiofile
// FLAC decoding speed in times real time: our decoder (float output) and `flac -d` (to /dev/null)
// on the same file, made by the flac encoder at the level given, in one run. The goal is at least
// flac's speed. x_realtime counts wall time, x_realtime_cpu the processor time (ours: this thread;
// flac: the child's user and system time).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <llib/audiofile/lflacsource.h>

extern char** environ;

namespace {

constexpr int kSeconds = 60;
double gChildCpu = 0;

double ThreadCpu()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs a program with its output to /dev/null; its exit status, and its processor time in gChildCpu.
int Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    gChildCpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A minute of 16-bit stereo (sweep and noise) encoded at the level given; made once per level.
const std::string& File(const char* level)
{
    static std::string folder;
    static std::map<std::string, std::string> made;
    auto found = made.find(level);
    if (found != made.end()) return found->second;
    if (folder.empty()) {
        char pattern[] = "/tmp/flacbenchXXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
    }
    const std::string wav = folder + "/in.wav";
    if (access(wav.c_str(), R_OK) != 0)
        Spawn({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", std::to_string(kSeconds), "sine", "100-8000",
               "pinknoise", "vol", "0.4"});
    const std::string flac = folder + "/" + std::string(level + 1) + ".flac";
    Spawn({"flac", "-s", "-f", level, "-o", flac, wav});
    return made[level] = flac;
}

void Report(benchmark::State& state, double audio, double wall, double cpu)
{
    state.counters["x_realtime"] = audio / wall;
    state.counters["x_realtime_cpu"] = audio / cpu;
}

void BM_Ours(benchmark::State& state, const char* level)
{
    const std::string& path = File(level);
    std::vector<float> block(8192 * 2);
    double wall = 0, audio = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpu();
        LSoundSource source = LFLACFile::OpenSource(path.c_str());
        if (!source.IsOK()) {
            state.SkipWithError("the file did not open");
            return;
        }
        const long long end = source.Get()->GetEndSample();
        for (long long done = 0; done < end; done += 8192)
            source.Get()->Read(block.data(), std::min<long long>(8192, end - done));
        benchmark::DoNotOptimize(block.data());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += ThreadCpu() - c0;
        audio += double(end) / source.Get()->GetSampleRate();
    }
    Report(state, audio, wall, cpu);
}

void BM_FlacProgram(benchmark::State& state, const char* level)
{
    const std::string& path = File(level);
    double wall = 0, audio = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (Spawn({"flac", "-s", "-f", "-d", "-c", path}) != 0) {
            state.SkipWithError("flac is not there");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += gChildCpu;
        audio += kSeconds;
    }
    Report(state, audio, wall, cpu);
}

BENCHMARK_CAPTURE(BM_Ours, level0, "-0")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FlacProgram, level0, "-0")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, level5, "-5")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FlacProgram, level5, "-5")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, level8, "-8")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FlacProgram, level8, "-8")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
