// ctest-labels: effects
// Speed of the pitch and time effects in multiples of real time (counter "x_realtime"), on ten
// seconds of a 44100 Hz stereo voice-like tone read in the engine's blocks. "BM_PitchVoice/<voice>"
// runs the voice pitch shifters of each stock voice that has them, in the voice's order and
// settings, on the two channel layouts a voice meets: "doubled" is a mono microphone doubled to
// stereo as the engine hears it live, "stereo" two channels that differ, as in a stereo file. Times are processor
// time (of the reading thread; of the rubberband process and all its threads), so the ratios
// hold on a busy machine too. The voice pitch shifter is set beside a formant-preserving shift by
// the rubberband program on the same material, timed in the same run (skipped with a message when
// the program is missing); "speedup_vs_rubberband" is how many times faster the shifter is.
#include <benchmark/benchmark.h>

#include <llib/effects/lspphasevoc.h>
#include <llib/effects/lsppitchshifter.h>
#include <llib/effects/lspvoicepitch.h>

#include "../llib/effects/lkernelvariant.h"
#include "../llib/effects/lpitchkernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "reference.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr long long kFrames = 10LL * kRate;
constexpr long long kBlock = 882;  // the engine's 20 ms

const std::vector<float>& Material()
{
    static const std::vector<float> v = [] {
        std::vector<float> s(static_cast<size_t>(kFrames) * 2);
        unsigned seed = 7;
        for (long long i = 0; i < kFrames; ++i) {
            // A gliding voice of 12 partials over a faint noise floor.
            const double f0 = 140.0 + 40.0 * std::sin(2.0 * M_PI * 0.3 * i / kRate);
            static double phase = 0;
            phase += 2.0 * M_PI * f0 / kRate;
            double x = 0;
            for (int h = 1; h <= 12; ++h) x += std::sin(h * phase) / h;
            seed = seed * 1103515245u + 12345u;
            x = 0.25 * x + (static_cast<double>((seed >> 8) & 0xffff) / 65536.0 - 0.5) * 0.01;
            s[static_cast<size_t>(i) * 2] = static_cast<float>(x);
            s[static_cast<size_t>(i) * 2 + 1] = static_cast<float>(0.9 * x);
        }
        return s;
    }();
    return v;
}

class MemorySource : public LSoundSourceBase {
public:
    // `doubled`: the right channel is the left one's copy.
    explicit MemorySource(bool doubled = false) : LSoundSourceBase(kRate, 2, 1.0f), doubled(doubled) {}
    void Read(float* buffer, long long frames) override
    {
        const std::vector<float>& m = Material();
        for (long long i = 0; i < frames; ++i, ++pos) {
            const long long k = pos % kFrames;
            buffer[i * 2] = m[static_cast<size_t>(k) * 2];
            buffer[i * 2 + 1] = m[static_cast<size_t>(k) * 2 + (doubled ? 0 : 1)];
        }
    }
    bool doubled;
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return kFrames; }
    void Seek(long long frame) override { pos = frame; }
    long long pos = 0;
};

double gVoicePitchSpeed = 0;  // x real time of the shifter, for the comparison

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void RunSource(benchmark::State& state, const std::function<LSoundSource(LSoundSource&)>& open, double* speed,
               bool doubled = false)
{
    std::vector<float> out(static_cast<size_t>(kBlock) * 2);
    double seconds = 0;
    for (auto _ : state) {
        LSoundSource in(new MemorySource(doubled));
        LSoundSource fx = open(in);
        const double t0 = ThreadSeconds();
        for (long long done = 0; done < kFrames; done += kBlock) fx->Read(out.data(), kBlock);
        seconds += ThreadSeconds() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    const double x = static_cast<double>(state.iterations()) * kFrames / kRate / seconds;
    state.counters["x_realtime"] = x;
    if (speed) *speed = x;
}

void BM_VoicePitchShifter(benchmark::State& state)
{
    RunSource(state, [](LSoundSource& in) { return LSoundSource(new LSRCVoicePitch(in, 1.5, true)); }, &gVoicePitchSpeed);
}
BENCHMARK(BM_VoicePitchShifter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The interpolator's kernel alone in each form (0: plain, 1: wide where the processor has it), at
// the 3/2 step of BM_VoicePitchShifter: seconds of 44100 Hz mono output per second of work.
void BM_Interpolator(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    if (wide && !lkernel::WideAvailable()) {
        state.SkipWithError("this processor has no wide form");
        return;
    }
    const long long num = 3, den = 2, n = 4410;
    std::vector<double> exc(static_cast<size_t>(n * num / den + 200)), fraction(static_cast<size_t>(den + num));
    alignas(16) static double table[(3 + 2) * 64];
    unsigned seed = 1;
    for (auto& v : exc) v = ((seed = seed * 1103515245u + 12345u) >> 8 & 0xffff) / 65536.0 - 0.5;
    for (auto& v : table) v = ((seed = seed * 1103515245u + 12345u) >> 8 & 0xffff) / 65536.0 - 0.5;
    std::vector<float> out(static_cast<size_t>(n));
    std::vector<double> pos(static_cast<size_t>(n));
    const bool before = lkernel::UseWide();
    lkernel::SetUseWide(wide);
    for (auto _ : state) {
        long long B = 0, i = 1;
        lpitch::Interpolate(exc.data(), table, num, den, n, &B, &i, out.data(), pos.data(), 0, fraction.data());
        benchmark::DoNotOptimize(out.data());
    }
    lkernel::SetUseWide(before);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * n / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Interpolator)->Arg(0)->Arg(1);

// The voice pitch shifters of the stock voices (data/install/voices.txt), in chain order.
struct PitchVoice {
    const char* name;
    std::vector<std::pair<double, bool>> shifters;  // factor, formants kept
};
const PitchVoice kPitchVoices[] = {
    {"Male", {{0.88, true}, {0.92, false}}},
    {"Male 2", {{0.85, true}, {0.88, false}}},
    {"Old Male", {{0.82, true}, {0.94, false}}},
    {"Big Guy", {{0.90, true}, {0.80, false}}},
    {"Female", {{1.65, true}, {1.15, false}}},
    {"Female 2", {{1.50, true}, {1.12, false}}},
    {"Female 3", {{1.70, true}, {1.20, false}}},
    {"Old Woman", {{1.50, true}, {1.10, false}}},
    {"Child", {{1.75, true}, {1.28, false}}},
    {"Geek", {{1.18, true}}},
    {"Pirate", {{0.90, false}}},
    {"Heroic", {{0.90, true}}},
    {"Announcer", {{0.92, true}}},
    {"Angel", {{1.25, true}}},
    {"Ethereal", {{1.10, true}}},
    {"Fairy", {{1.50, true}, {1.45, false}}},
    {"Pixie", {{1.90, false}}},
    {"Goblin", {{1.30, false}}},
    {"Ogre", {{0.62, false}}},
    {"Demon", {{0.58, false}}},
    {"Dracula", {{0.85, true}}},
    {"Frankenstein", {{0.72, false}}},
    {"Cave Monster", {{0.60, false}}},
    {"Super Villain", {{0.85, true}, {0.88, false}}},
    {"Alien", {{1.35, true}}},
    {"Cyborg", {{0.90, true}}},
    {"Protocol Droid", {{1.15, true}}},
    {"Dark Lord", {{0.78, false}}},
    {"Chipmunk", {{2.00, false}}},
    {"Squeaky", {{1.60, true}, {1.60, false}}},
    {"Cartoon", {{1.50, false}}},
    {"Jumpin' Jack", {{1.30, false}}},
    {"Impossible", {{0.70, true}}},
};

const bool kPitchVoicesRegistered = [] {
    for (const PitchVoice& v : kPitchVoices)
        for (bool doubled : {true, false}) {
            const std::string name = std::string("BM_PitchVoice/") + v.name + (doubled ? "/doubled" : "/stereo");
            benchmark::RegisterBenchmark(name.c_str(), [&v, doubled](benchmark::State& state) {
                RunSource(state, [&v](LSoundSource& in) {
                    LSoundSource s = in;
                    for (const auto& [factor, formants] : v.shifters) s = LSoundSource(new LSRCVoicePitch(s, factor, formants));
                    return s;
                }, nullptr, doubled);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    return true;
}();

void BM_VoicePitchShifterNoFormants(benchmark::State& state)
{
    RunSource(state, [](LSoundSource& in) { return LSoundSource(new LSRCVoicePitch(in, 1.5, false)); }, nullptr);
}
BENCHMARK(BM_VoicePitchShifterNoFormants)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhaseVocoder(benchmark::State& state)
{
    RunSource(state, [](LSoundSource& in) {
        LSPPhaseVoc p{2.0, false};
        return p.OpenSource(in);
    }, nullptr);
}
BENCHMARK(BM_PhaseVocoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PitchShifterType14(benchmark::State& state)
{
    RunSource(state, [](LSoundSource& in) {
        LSPPitch p(1.5, false);
        return p.OpenSource(in);
    }, nullptr);
}
BENCHMARK(BM_PitchShifterType14)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shifter's samples at every factor a stock voice gives it with formants kept, for checking
// that a faster form gives the same output. With QUELOR_PITCH_REFERENCE=DIR set, the first run
// writes each factor's output to DIR ("voicepitch-<factor>.f32", interleaved stereo floats) and
// every later run compares with those files: "max_difference" is the largest difference of any
// sample, "differing" the number of samples that are not bit for bit the same. Skipped unset.
const double kFormantFactors[] = {0.6, 0.7, 0.82, 0.85, 0.88, 0.9, 0.92, 1.0, 1.1, 1.15,
                                  1.18, 1.25, 1.35, 1.5, 1.6, 1.65, 1.7, 1.75};

void BM_VoicePitchSameOutput(benchmark::State& state)
{
    const char* dir = std::getenv("QUELOR_PITCH_REFERENCE");
    if (!dir || !*dir) {
        state.SkipWithError("QUELOR_PITCH_REFERENCE is not set: no reference to compare with");
        return;
    }
    double maxDiff = 0;
    long long differing = 0, compared = 0, written = 0;
    for (auto _ : state) {
        for (double factor : kFormantFactors) {
            LSoundSource in(new MemorySource(false));
            LSoundSource fx(new LSRCVoicePitch(in, factor, true));
            std::vector<float> out(static_cast<size_t>(kFrames) * 2);
            for (long long done = 0; done < kFrames; done += kBlock)
                fx->Read(out.data() + done * 2, std::min(kBlock, kFrames - done));
            char name[64];
            std::snprintf(name, sizeof name, "/voicepitch-%.2f.f32", factor);
            std::string why;
            const auto outcome = benchref::CompareOrWrite(std::string(dir) + name, out, differing, maxDiff, why);
            if (outcome == benchref::Outcome::Failed) {
                state.SkipWithError(why.c_str());
                return;
            }
            ++(outcome == benchref::Outcome::Written ? written : compared);
        }
    }
    state.counters["factors_compared"] = static_cast<double>(compared);
    state.counters["factors_written"] = static_cast<double>(written);
    state.counters["max_difference"] = maxDiff;
    state.counters["differing"] = static_cast<double>(differing);
    if (differing > 0 && maxDiff >= 1e-6) state.SkipWithError("the output differs from the reference by 1e-6 or more");
}
BENCHMARK(BM_VoicePitchSameOutput)->Unit(benchmark::kMillisecond)->Iterations(1);

bool HaveRubberband()
{
    return access("/usr/bin/rubberband", X_OK) == 0 || access("/usr/local/bin/rubberband", X_OK) == 0;
}

// 16-bit PCM WAV of the material.
bool WriteWav(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::vector<float>& m = Material();
    const uint32_t dataBytes = static_cast<uint32_t>(m.size() * 2);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    std::vector<int16_t> pcm(m.size());
    for (size_t i = 0; i < m.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(1.0, m[i])) * 32767.0));
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    return std::fclose(f) == 0;
}

// Runs rubberband with its formant preservation: a fifth up, like the shifter's 1.5. Adds the
// processor time it took to `seconds`.
bool RunRubberband(const std::string& in, const std::string& out, double& seconds)
{
    std::vector<std::string> args = {"rubberband", "-q", "-F", "-f", "1.5", in, out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, "rubberband", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid) return false;
    seconds += static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_RubberbandFormantPreserving(benchmark::State& state)
{
    if (!HaveRubberband()) {
        state.SkipWithError("rubberband is not installed: comparison skipped");
        return;
    }
    char dir[] = "/tmp/pitchbenchXXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
    if (!WriteWav(in)) {
        state.SkipWithError("could not write the input file");
        return;
    }
    double seconds = 0;
    bool ok = true;
    for (auto _ : state) ok = RunRubberband(in, out, seconds) && ok;
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);
    if (!ok) {
        state.SkipWithError("rubberband failed");
        return;
    }
    const double x = static_cast<double>(state.iterations()) * kFrames / kRate / seconds;
    state.counters["x_realtime"] = x;
    if (gVoicePitchSpeed > 0) state.counters["speedup_vs_rubberband"] = gVoicePitchSpeed / x;
}
BENCHMARK(BM_RubberbandFormantPreserving)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
