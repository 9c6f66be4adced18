// ctest-labels: sound
// Resampler throughput: stereo 44100 -> 48000 through the 63-tap source-side converter and the
// 15-tap sink-side converter, reported as output frames per second.
#include <benchmark/benchmark.h>

#include <llib/snd/lconvertrate.h>

#include <cmath>
#include <vector>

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
}
BENCHMARK(BM_SinkResample44100To48000Stereo)->Arg(512)->Arg(8192);

}  // namespace
