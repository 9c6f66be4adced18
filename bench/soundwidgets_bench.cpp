// ctest-labels: gui
// Painting cost of the sound widgets for a view 1000 pixels wide, one frame per iteration, into an
// off-screen picture: the level meter (two channels whose levels change every frame, scale and
// numbers shown) and the scrolling waveform (a full repaint of its columns). The counter
// "core_percent_at_60Hz" is the share of one core that painting 60 frames a second takes; the goal
// is under 2 %.
#include <llib/sound/lsoundstream.h>
#include <llib/ui/sound/llevelmeter.h>
#include <llib/ui/sound/lwaveform.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kWidth = 1000;

// The share of a core that 60 frames a second take: seconds per frame times 60 times 100 %.
void Report(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["core_percent_at_60Hz"] = seconds / std::max<double>(state.iterations(), 1) * 6000.0;
}

void BM_LevelMeterFrame(benchmark::State& state) {
    platform::draw::Surface surface(kWidth, 40);
    LDBDisplayHorizontal meter(false);
    meter.width = kWidth;
    meter.height = 40;
    meter.showNumbers = state.range(0) != 0;
    LDBDisplayBase::Levels levels;
    levels.nChannels = 2;
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        levels.Set(0, static_cast<signed char>(-(i % 48)));
        levels.Set(1, static_cast<signed char>(-((i * 7) % 48)));
        meter.levels = levels;
        LPaintContext ctx(surface.Cairo());
        ctx.paintRegion = {0, 0, kWidth, 40};
        meter.PaintMeter(ctx, true);
        ++i;
    }
    Report(state, start);
}
// With the scale of numbers (as the information panel shows it) and without (as the players do).
BENCHMARK(BM_LevelMeterFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A source that reads silence and never ends: the waveform only needs a usable one to paint.
class Endless : public LSoundSourceBase {
public:
    Endless() : LSoundSourceBase(44100, 2, 1.0f) {}
    void Read(float* buffer, long long frames) override { std::fill(buffer, buffer + frames * 2, 0.0f); }
    long long GetPositionSample() const override { return 0; }
    long long GetEndSample() const override { return 1LL << 40; }
};

void BM_WaveformFrame(benchmark::State& state) {
    platform::draw::Surface surface(kWidth, 100);
    LWaveControl wave;
    LSoundSource source(new Endless);
    wave.Start(source);
    wave.width = kWidth;
    wave.height = 100;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        LPaintContext ctx(surface.Cairo());
        ctx.paintRegion = {0, 0, kWidth, 100};
        wave.Paint(ctx);
    }
    wave.Stop();
    Report(state, start);
}
BENCHMARK(BM_WaveformFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
