// ctest-labels: audiofile
// GSM 06.10 encoding speed in times real time: our encoder on a minute of speech-like audio at
// 8000 Hz, and sox's GSM encoder on the same samples (WAV to ".gsm" on /dev/null) in the same run.
// x_realtime counts wall time, x_realtime_cpu the processor time (ours: this thread; sox: the
// child's user and system time, which includes reading the WAV).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <llib/audiofile/lgsm.h>

#include "sidebyside.h"

namespace {

using namespace sidebyside;

constexpr int kSeconds = 60;
constexpr int kRate = 8000;

// A gliding buzz with noise and pauses, the shape of speech to the codec.
const std::vector<float>& Samples()
{
    static std::vector<float> samples;
    if (!samples.empty()) return samples;
    samples.resize(kSeconds * kRate);
    double phase = 0;
    unsigned noise = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        phase += 2 * M_PI * (120 + 60 * std::sin(2 * M_PI * 0.7 * t)) / kRate;
        noise = noise * 1103515245u + 12345u;
        const double buzz = std::fmod(phase, 2 * M_PI) / M_PI - 1;
        const double gate = std::sin(2 * M_PI * 2.5 * t) > -0.3 ? 1.0 : 0.05;
        samples[i] = float(gate * (0.4 * buzz + 0.05 * (double(noise >> 8) / (1 << 24) - 0.5)));
    }
    return samples;
}

void BM_Ours(benchmark::State& state)
{
    const std::vector<float>& samples = Samples();
    std::vector<unsigned char> out(samples.size() / 320 * 65);
    double wall = 0, audio = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpu();
        LGSMEncoder encoder;
        for (size_t block = 0; block < samples.size() / 320; ++block)
            encoder.EncodeWave(samples.data() + block * 320, out.data() + block * 65);
        benchmark::DoNotOptimize(out.data());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += ThreadCpu() - c0;
        audio += kSeconds;
    }
    Report(state, audio, wall, cpu);
}

// The same samples as a 16-bit WAV for sox; made once.
const std::string& WaveFile()
{
    static std::string path;
    if (!path.empty()) return path;
    char pattern[] = "/tmp/gsmbenchXXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
    path = folder + "/in.wav";
    std::string raw = folder + "/in.raw";
    std::vector<int16_t> pcm(Samples().size());
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(Samples()[i] * 32767));
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
        std::fwrite(pcm.data(), 2, pcm.size(), f);
        std::fclose(f);
    }
    RunQuiet({"sox", "-t", "s16", "-r", "8000", "-c", "1", raw, path});
    std::remove(raw.c_str());
    // The folder goes when the program ends.
    static std::string made = folder;
    std::atexit([] {
        std::remove((made + "/in.wav").c_str());
        rmdir(made.c_str());
    });
    return path;
}

void BM_SoxProgram(benchmark::State& state)
{
    const std::string& wav = WaveFile();
    double wall = 0, audio = 0, cpu = 0, childCpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (RunQuiet({"sox", wav, "-t", "gsm", "/dev/null"}, &childCpu) != 0) {
            state.SkipWithError("sox is not there");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += childCpu;
        audio += kSeconds;
    }
    Report(state, audio, wall, cpu);
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
