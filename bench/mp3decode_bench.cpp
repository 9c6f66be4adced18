// ctest-labels: audiofile
// MP3 decoding speed in times real time: our decoder and mpg123 (float output, written to
// /dev/null) on the same file made by lame, in one run. The goal is at least mpg123's speed.
// x_realtime counts wall time, x_realtime_cpu the processor time used (ours: this thread; mpg123:
// the child's user and system time), which a busy machine disturbs less.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <llib/audiofile/lmp3source.h>

#include "sidebyside.h"

namespace {

using namespace sidebyside;

constexpr int kSeconds = 60;

// A minute of music-like material (two sweeps and noise) encoded by lame with the options given.
const std::string& File(const std::string& options)
{
    static std::string folder;
    static std::vector<std::pair<std::string, std::string>> made;
    for (auto& m : made) {
        if (m.first == options) return m.second;
    }
    if (folder.empty()) {
        char pattern[] = "/tmp/mp3benchXXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
    }
    std::string wav = folder + "/in.wav";
    if (access(wav.c_str(), R_OK) != 0) {
        RunQuiet({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", std::to_string(kSeconds), "sine",
                  "100-8000", "pinknoise", "vol", "0.4"});
    }
    std::string mp3 = folder + "/" + std::to_string(made.size()) + ".mp3";
    std::vector<std::string> args = {"lame", "--quiet"};
    size_t start = 0;
    while (start < options.size()) {
        size_t space = options.find(' ', start);
        if (space == std::string::npos) space = options.size();
        args.push_back(options.substr(start, space - start));
        start = space + 1;
    }
    args.push_back(wav);
    args.push_back(mp3);
    RunQuiet(args);
    made.emplace_back(options, mp3);
    return made.back().second;
}

void BM_Ours(benchmark::State& state, const char* options)
{
    const std::string& path = File(options);
    std::vector<float> block(8192 * 2);
    double wall = 0, audio = 0, cpu = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = ThreadCpu();
        LMP3Source source(path.c_str(), false, true);
        if (source.GetState() != 0) {
            state.SkipWithError("the file did not open");
            return;
        }
        long long end = source.GetEndSample();
        for (long long done = 0; done < end; done += 8192) {
            source.Read(block.data(), std::min<long long>(8192, end - done));
        }
        benchmark::DoNotOptimize(block.data());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += ThreadCpu() - c0;
        audio += double(end) / source.GetSampleRate();
    }
    Report(state, audio, wall, cpu);
}

void BM_Mpg123(benchmark::State& state, const char* options)
{
    const std::string& path = File(options);
    double wall = 0, audio = 0, cpu = 0, childCpu = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (RunQuiet({"mpg123", "-q", "-e", "f32", "-s", path}, &childCpu) != 0) {
            state.SkipWithError("mpg123 is not there");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += childCpu;
        audio += kSeconds;
    }
    Report(state, audio, wall, cpu);
}

BENCHMARK_CAPTURE(BM_Ours, cbr128, "-b 128")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Mpg123, cbr128, "-b 128")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, vbr_v2, "-V 2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Mpg123, vbr_v2, "-V 2")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ours, cbr320, "-b 320")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Mpg123, cbr320, "-b 320")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
