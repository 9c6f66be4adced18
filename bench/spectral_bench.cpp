// ctest-labels: effects
// Spectral toolkit and dynamics throughput: FFT sizes (a forward and an inverse pass), and the FFT
// equaliser, the peaking-biquad 3-band equaliser and both compressors on 44100 Hz stereo, reported
// as "x_realtime" (seconds of audio per second).
#include <benchmark/benchmark.h>

#include <llib/effects/lfft.h>
#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>

#include <cmath>
#include <vector>

namespace {

// An endless stereo signal from a table: a voice-like mix of tones under a slow swell.
class VoiceSource : public LSoundSourceBase {
public:
    VoiceSource() : LSoundSourceBase(44100, 2, 1.0f), table(2 * 44100)
    {
        for (size_t i = 0; i < 44100; ++i) {
            const double t = i / 44100.0;
            const double env = 0.05 + 0.45 * (0.5 + 0.5 * std::sin(2 * M_PI * 2 * t));
            const double s = env * (0.6 * std::sin(2 * M_PI * 180 * t) + 0.3 * std::sin(2 * M_PI * 900 * t) +
                                    0.1 * std::sin(2 * M_PI * 2500 * t));
            table[2 * i] = static_cast<float>(s);
            table[2 * i + 1] = static_cast<float>(0.8 * s);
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

void FFTPasses(benchmark::State& state)
{
    const unsigned long e = static_cast<unsigned long>(state.range(0));
    LFFT fft(e);
    const size_t n = size_t{1} << e;
    std::vector<double> re(n), im(n);
    for (size_t i = 0; i < n; ++i) re[i] = std::sin(0.37 * static_cast<double>(i));
    for (auto _ : state) {
        fft.DoFFTNoOpt(re.data(), im.data());
        fft.DoInverseFFT(re.data(), im.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(FFTPasses)->DenseRange(8, 12, 2);

// Pulls 8192-frame blocks, as the engine's pump does at most.
void RunEffect(benchmark::State& state, LSoundProcess& effect)
{
    LSoundSource in(new VoiceSource);
    LSoundSource out = effect.OpenSource(in);
    std::vector<float> buf(2 * 8192);
    const long long frames = 8192;
    for (auto _ : state) {
        out->Read(buf.data(), frames);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / 44100.0, benchmark::Counter::kIsRate);
}

void FFTEqualizer(benchmark::State& state)
{
    LSPGraphicEqBand eq;
    for (unsigned long i = 0; i < eq.GetBandsCount(); ++i) eq.GetBand(i)->nGain = (i % 3 == 0) ? 6 : -4;
    RunEffect(state, eq);
}
BENCHMARK(FFTEqualizer)->Unit(benchmark::kMillisecond);

void ThreeBandEqualizer(benchmark::State& state)
{
    LSPEqSimple3Band eq;
    LdB<signed char> g(6);
    for (int i = 0; i < 3; ++i) eq.SetParameterByIndex(i, &g);
    RunEffect(state, eq);
}
BENCHMARK(ThreeBandEqualizer)->Unit(benchmark::kMillisecond);

void SimpleCompressor(benchmark::State& state)
{
    LSPDRCSimple c;
    c.SetPreset(0);
    RunEffect(state, c);
}
BENCHMARK(SimpleCompressor)->Unit(benchmark::kMillisecond);

void GraphicCompressor(benchmark::State& state)
{
    LSPDRCPointLine c;
    c.SetPreset(static_cast<int>(state.range(0)));  // 1: RMS, 3: peak
    c.dbLow = -6;
    RunEffect(state, c);
}
BENCHMARK(GraphicCompressor)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
