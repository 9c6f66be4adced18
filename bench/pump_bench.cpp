// ctest-labels: sound
// Throughput of the mixer and of the offline pump, in multiples of real time at 44100 Hz stereo.
#include <benchmark/benchmark.h>

#include <llib/core/lprocess.h>
#include <llib/sound/laudiomixer.h>
#include <llib/effects/lsoundpump.h>

#include <cmath>
#include <vector>

namespace {

// A stereo tone of a given length read from a table.
class ToneSource : public LSoundSourceBase {
public:
    explicit ToneSource(long long frames) : LSoundSourceBase(44100, 2, 0.5f), end(frames), table(44100 * 2)
    {
        // One second holds exactly 440 whole cycles, so reading can wrap from entry 44099 to entry
        // 0 without a jump in the wave.
        for (size_t i = 0; i < 44100; ++i)
            table[2 * i] = table[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * i / 44100.0));
    }
    void Read(float* buffer, long long frames) override
    {
        // The position carries on between calls, and end is not consulted here: stopping there is
        // up to whoever reads GetEndSample.
        for (long long i = 0; i < frames; ++i, ++pos) {
            buffer[2 * i] = table[2 * (pos % 44100)];
            buffer[2 * i + 1] = table[2 * (pos % 44100) + 1];
        }
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return end; }
    void Seek(long long frame) override { pos = frame; }

    long long pos = 0, end;
    std::vector<float> table;
};

class NullSink : public LSoundSinkBase {
public:
    NullSink() : LSoundSinkBase(44100, 2, -1) {}
    void Write(const float* buffer, long long frames) override
    {
        // Reads the first sample, so a block must hold at least one frame.
        benchmark::DoNotOptimize(buffer[0]);
        nFramesWritten += frames;
    }
};

void BM_MixerTwoStereoInputs(benchmark::State& state)
{
    LAudioMixer mixer(false);
    for (int key = 0; key < 2; ++key) {
        // 2^40 frames are about 288 days of audio, so the tone doesn't end during the run.
        LSoundSource tone(new ToneSource(1LL << 40));
        mixer.AddSource(tone, key);
        mixer.AddChannelDesignation(key, 0, 0);
        mixer.AddChannelDesignation(key, 1, 1);
    }
    LSoundSource mix = mixer.OpenSource();
    std::vector<float> out(8192 * 2);
    for (auto _ : state) {
        mix->Read(out.data(), 8192);
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides by the elapsed time: each iteration makes 8192 / 44100 = 0.186 s of audio,
    // so 1000 iterations in one second show as about 186.
    state.counters["x realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 8192.0 / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerTwoStereoInputs);

void BM_PumpTenSecondsIntoASink(benchmark::State& state)
{
    for (auto _ : state) {
        // Built anew each time because a pumped source is left at its end; filling its table is
        // therefore timed too. The 441000 frames are the 10 seconds counted below, so change both
        // together.
        LSoundSource source(new ToneSource(441000));
        LSoundSink sink(new NullSink);
        LPRSourceToSink job("Bench", source, sink, false);
        LProcessInterfaceVoid pi;
        benchmark::DoNotOptimize(Process(pi, job));
    }
    state.counters["x realtime"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PumpTenSecondsIntoASink)->Unit(benchmark::kMillisecond);

}  // namespace
