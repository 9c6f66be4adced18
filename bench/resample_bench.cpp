// ctest-labels: sound
// Resampler throughput: stereo 44100 -> 48000 through the 63-tap source-side converter and the
// 15-tap sink-side converter, reported as output frames per second and as multiples of real time,
// beside `sox rate -v` converting the same ten seconds of audio in the same run.
#include <benchmark/benchmark.h>

#include <llib/sound/lconvertrate.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

// An endless stereo tone from a table, cheap enough not to weigh on the measurement.
class ToneSource : public LSoundSourceBase {
public:
    ToneSource() : LSoundSourceBase(44100, 2, 0.5f), table(44100 * 2)
    {
        for (size_t i = 0; i < 44100; ++i) {
            table[2 * i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 44100.0));
            table[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1500 * i / 44100.0));
        }
    }
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, pos = (pos + 1) % 44100) {
            buffer[2 * i] = table[2 * pos];
            buffer[2 * i + 1] = table[2 * pos + 1];
        }
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return 1LL << 60; }

    std::vector<float> table;
    long long pos = 0;
};

class NullSink : public LSoundSinkBase {
public:
    NullSink() : LSoundSinkBase(48000, 2, -1) {}
    void Write(const float* buffer, long long frames) override
    {
        benchmark::DoNotOptimize(buffer[0]);
        nFramesWritten += frames;
    }
};

void BM_SourceResample44100To48000Stereo(benchmark::State& state)
{
    LSoundSource conv(new LSRCConvertRate(LSoundSource(new ToneSource), 48000));
    const long long block = state.range(0);
    std::vector<float> out(static_cast<size_t>(block) * 2);
    for (auto _ : state) {
        conv->Read(out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * block),
                                                    benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * block) / 48000.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SourceResample44100To48000Stereo)->Arg(512)->Arg(8192);

void BM_SinkResample44100To48000Stereo(benchmark::State& state)
{
    LSoundSink out(new NullSink);
    LSoundSink conv(new LSinkConvertRateBase(out, 44100, false));
    const long long block = state.range(0);
    std::vector<float> in(static_cast<size_t>(block) * 2);
    ToneSource tone;
    tone.Read(in.data(), block);
    for (auto _ : state) conv->Write(in.data(), block);
    // Output frames: the input count scaled by the ratio.
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * block) * 48000.0 / 44100.0, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations() * block) / 44100.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SinkResample44100To48000Stereo)->Arg(512)->Arg(8192);

// sox's very-high-quality resampler on ten seconds of the same tone, as raw float files, timed as a
// whole program run (its start-up included, which is small beside ten seconds of audio).
void BM_SoxRateV44100To48000Stereo(benchmark::State& state)
{
    char dir[] = "/tmp/quelor-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temp folder");
        return;
    }
    const std::string in = std::string(dir) + "/in.f32", out = std::string(dir) + "/out.f32";
    {
        ToneSource tone;
        std::vector<float> data(44100 * 2 * 10);
        tone.Read(data.data(), 44100 * 10);
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot write the input");
            return;
        }
        std::fwrite(data.data(), sizeof(float), data.size(), f);
        std::fclose(f);
    }
    const char* argv[] = {"sox", "-t", "f32", "-r", "44100", "-c", "2", in.c_str(), "-t", "f32", out.c_str(),
                          "rate", "-v", "48000", nullptr};
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawnp(&pid, "sox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("sox is not installed");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    state.counters["x realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);
}
BENCHMARK(BM_SoxRateV44100To48000Stereo)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
