// ctest-labels: effects
// Throughput of the delay, modulation, doppler, reverb and filter effects on 44100 Hz stereo, reported as
// "x_realtime" (seconds of audio per second of work), pulled in the engine's 8192-frame blocks.
#include <benchmark/benchmark.h>

#include <llib/effects/lspchorus.h>
#include <llib/effects/lspdoppler.h>
#include <llib/effects/lspecho.h>
#include <llib/effects/lspfilters.h>
#include <llib/effects/lspmodulation.h>
#include <llib/effects/lspreverb.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr long long kBlock = 8192;

// An endless stereo tone, one second long and repeated.
class ToneSource : public LSoundSourceBase {
public:
    ToneSource() : LSoundSourceBase(kRate, 2, 1.0f), table(kRate * 2)
    {
        for (int i = 0; i < kRate; ++i) {
            table[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * i / kRate));
            table[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 330 * i / kRate));
        }
    }
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, pos = (pos + 1) % kRate) {
            buffer[2 * i] = table[2 * pos];
            buffer[2 * i + 1] = table[2 * pos + 1];
        }
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return bLive ? pos : 1LL << 40; }
    bool IsStreaming() const override { return bLive; }
    bool bLive = false;
    std::vector<float> table;
    long long pos = 0;
};

// Pulls blocks through the effect that `make` returns, counted against the audio's duration.
void Run(benchmark::State& state, const std::function<LSoundProcess*()>& make, bool live = false)
{
    std::unique_ptr<LSoundProcess> effect(make());
    auto* tone = new ToneSource;
    tone->bLive = live;
    LSoundSource src(tone);
    LSoundSource out = effect->OpenSource(src);
    std::vector<float> buffer(kBlock * 2);
    long long frames = 0;
    for (auto _ : state) {
        out->Read(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
        frames += kBlock;
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_Echo(benchmark::State& s) { Run(s, [] { return new LSPEcho(40, 400); }); }
void BM_DelayFiveTaps(benchmark::State& s) { Run(s, [] { return new LSPDelay(60, 5, 300); }); }
void BM_Chorus(benchmark::State& s) { Run(s, [] { return new LSPChorus; }); }
void BM_Flanger(benchmark::State& s) { Run(s, [] { return new LSPFlanger; }); }
void BM_Phaser(benchmark::State& s) { Run(s, [] { return new LSPPhaser; }); }
void BM_Tremolo(benchmark::State& s) { Run(s, [] { return new LSPTremolo; }); }
void BM_VibratoDeep(benchmark::State& s) { Run(s, [] { return new LSPVibrato(1.0, 0.9); }); }
void BM_WahWah(benchmark::State& s) { Run(s, [] { return new LSPWahwah; }); }
// Over a live input, as in the engine: the resampler has no fixed length to compute first.
void BM_Doppler(benchmark::State& s) { Run(s, [] { return new LSPDoppler; }, true); }
void BM_Reverb(benchmark::State& s) { Run(s, [] { return new LSPReverb3(1000, 50, 0, 0); }); }
void BM_HighPass(benchmark::State& s) { Run(s, [] { return new LSPHighPass; }); }
void BM_LowPass(benchmark::State& s) { Run(s, [] { return new LSPLowPass; }); }
void BM_AMRadio(benchmark::State& s) { Run(s, [] { return new LSPAMRadio; }); }
void BM_Telephone(benchmark::State& s) { Run(s, [] { return new LSPTelephone; }); }

}  // namespace

BENCHMARK(BM_Echo);
BENCHMARK(BM_DelayFiveTaps);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_Phaser);
BENCHMARK(BM_Tremolo);
BENCHMARK(BM_VibratoDeep);
BENCHMARK(BM_WahWah);
BENCHMARK(BM_Doppler);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_HighPass);
BENCHMARK(BM_LowPass);
BENCHMARK(BM_AMRadio);
BENCHMARK(BM_Telephone);
