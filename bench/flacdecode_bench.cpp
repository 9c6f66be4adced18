// ctest-labels: audiofile
// FLAC decoding speed in times real time: our decoder (float output) and `flac -d` (to /dev/null)
// on the same file, made by the flac encoder at the level given, in one run. The goal is at least
// flac's speed. x_realtime counts wall time, x_realtime_cpu the processor time (ours: this thread;
// flac: the child's user and system time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <llib/audiofile/lflacsource.h>

#include "sidebyside.h"

namespace {

using namespace sidebyside;

constexpr int kSeconds = 60;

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
        RunQuiet({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", std::to_string(kSeconds), "sine", "100-8000",
               "pinknoise", "vol", "0.4"});
    const std::string flac = folder + "/" + std::string(level + 1) + ".flac";
    RunQuiet({"flac", "-s", "-f", level, "-o", flac, wav});
    return made[level] = flac;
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
    double wall = 0, audio = 0, cpu = 0, childCpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (RunQuiet({"flac", "-s", "-f", "-d", "-c", path}, &childCpu) != 0) {
            state.SkipWithError("flac is not there");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += childCpu;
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
