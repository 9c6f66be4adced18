// ctest-labels: effects
// Throughput of each effect on 44100 Hz stereo, reported as "x_realtime" (seconds of audio per
// second of work), pulled in the engine's 8192-frame blocks. The peak limiter runs beside sox's
// "gain -l" on the same tone and gain, in the same run.
#include <benchmark/benchmark.h>

#include <llib/effects/lspcrossmix.h>
#include <llib/effects/lspdistortion.h>
#include <llib/effects/lspgain.h>
#include <llib/effects/lspnoisegate.h>
#include <llib/effects/lsppeaklimit.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr long long kBlock = 8192;

// An endless stereo tone with a quiet stretch every second, so gates open and close.
class ToneSource : public LSoundSourceBase {
public:
    // The table holds one second of interleaved stereo. 440 and 660 Hz both complete whole cycles
    // in a second, so the wrap from the last frame to the first makes no click.
    explicit ToneSource(double amp = 0.5) : LSoundSourceBase(kRate, 2, 16.0f), table(kRate * 2)
    {
        for (int i = 0; i < kRate; ++i) {
            // The first 33075 frames are at full level and the last quarter is 60 dB lower: 0.5
            // falls to 0.0005.
            const double a = i < kRate * 3 / 4 ? amp : amp * 0.001;
            table[2 * i] = static_cast<float>(a * std::sin(2 * M_PI * 440 * i / kRate));
            table[2 * i + 1] = static_cast<float>(a * std::sin(2 * M_PI * 660 * i / kRate));
        }
    }
    void Read(float* buffer, long long frames) override
    {
        // `pos` counts frames within the table and wraps at kRate, so a block may cross the end of
        // the table and reading can go on without limit.
        for (long long i = 0; i < frames; ++i, pos = (pos + 1) % kRate) {
            buffer[2 * i] = table[2 * pos];
            buffer[2 * i + 1] = table[2 * pos + 1];
        }
    }
    long long GetPositionSample() const override { return pos; }
    // About 288 days of audio at this rate, far more than a run pulls, so the tone has no end in
    // practice.
    long long GetEndSample() const override { return 1LL << 40; }
    std::vector<float> table;
    long long pos = 0;
};

// `open` wraps the tone in an effect and returns the source to pull from. In the callers below the
// effect object is gone before the first Read, so the returned source must work without it. Setup
// stays outside the timed loop.
void Run(benchmark::State& state, const std::function<LSoundSource(LSoundSource&)>& open, double amp = 0.5)
{
    LSoundSource src(new ToneSource(amp));
    LSoundSource out = open(src);
    std::vector<float> buffer(kBlock * 2);
    long long frames = 0;
    for (auto _ : state) {
        out->Read(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
        frames += kBlock;
    }
    // The audio's seconds are divided by the elapsed time: 100 blocks are 819200 frames or about
    // 18.6 s, and pulled in 0.1 s they give about 186.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_Amplify(benchmark::State& s) { Run(s, [](LSoundSource& in) { return LSPGain(1.5f).OpenSource(in); }); }

void BM_AmplifySeparate(benchmark::State& s)
{
    Run(s, [](LSoundSource& in) {
        LSPGainMultiChannels g;
        // The two channels get different gains, about 0.5 and 1.41 times, so one common factor
        // cannot do the work.
        g.SetGainFromDB(0, -6);
        g.SetGainFromDB(1, 3);
        return g.OpenSource(in);
    });
}

void BM_Distortion(benchmark::State& s) { Run(s, [](LSoundSource& in) { return LSPDistortion(0.6, 0.06f).OpenSource(in); }); }

void BM_NoiseGate(benchmark::State& s)
{
    Run(s, [](LSoundSource& in) {
        LSPNoiseGate g;
        g.hold = 50;
        g.release = 100;
        g.attack = 20;
        return g.OpenSource(in);
    });
}

void BM_MultiBandNoiseGating(benchmark::State& s)
{
    Run(s, [](LSoundSource& in) { return LSPMultiBandNoiseGating().OpenSource(in); });
}

void BM_CrossMix(benchmark::State& s)
{
    Run(s, [](LSoundSource& in) {
        // The second input is a ToneSource of its own because each one holds its read position;
        // sharing one would make the two readers advance each other.
        LSoundSource second(new ToneSource(0.3));
        return LSPCrossMix(second, 4410).OpenSource(in);
    });
}

// Amplify by 2 (+6 dB) and limit at 1 - 2^-15: the same work as sox's "gain -l 6".
void BM_PeakLimiterAfterAmplify(benchmark::State& s)
{
    // With the tone at full scale, doubling takes the peaks to 2.0, so the limiter has to act
    // throughout the loud stretch. The gain must come first for that.
    Run(s, [](LSoundSource& in) {
        LSoundSource loud = LSPGain(2.0f).OpenSource(in);
        return LSPPeakLimit().OpenSource(loud);
    }, 1.0);
}

// Runs a program found through PATH and waits for it. Returns its exit status, or -1 when it could
// not be started, could not be waited for or was ended by a signal, so 0 means success alone.
int Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which must stay unchanged until the spawn
    // returns. The null that follows ends the list, as the call requires.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// sox reading a float WAV of the same tone, applying "gain -l 6" and discarding the result.
void BM_SoxGainLimiter(benchmark::State& state)
{
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the name keeps two runs at the same time from sharing a file. An empty
    // TMPDIR counts as unset.
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/effects_bench." + std::to_string(getpid()) + ".wav";
    const int seconds = 5;
    if (Spawn({"sox", "-q", "-n", "-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32", path, "synth",
               std::to_string(seconds), "sine", "440", "sine", "660"}) != 0) {
        state.SkipWithError("sox is not available");
        return;
    }
    double audio = 0;
    for (auto _ : state) {
        if (Spawn({"sox", "-q", path, "-t", "null", "-", "gain", "-l", "6"}) != 0) {
            state.SkipWithError("sox failed");
            // Leaves the loop instead of the function, so the file is still removed below.
            break;
        }
        // Each pass handles the whole file, so 20 passes are 100 s of audio; done in 2 s, that is
        // 50 times real time.
        audio += seconds;
    }
    state.counters["x_realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
    unlink(path.c_str());
}

}  // namespace

BENCHMARK(BM_Amplify);
BENCHMARK(BM_AmplifySeparate);
BENCHMARK(BM_Distortion);
BENCHMARK(BM_NoiseGate);
BENCHMARK(BM_MultiBandNoiseGating);
BENCHMARK(BM_CrossMix);
BENCHMARK(BM_PeakLimiterAfterAmplify);
// sox works in a child process, so the rate has to come from wall time, which includes starting
// the program.
BENCHMARK(BM_SoxGainLimiter)->Unit(benchmark::kMillisecond)->UseRealTime();
