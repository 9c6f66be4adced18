// ctest-labels: effects
// The telephone band filter beside sox's band-pass "sinc 300-3400" on the same ten seconds of
// 44100 Hz stereo noise, both offline from a raw float file to a raw float file: ours read, filtered
// in the engine's 8192-frame blocks and written by this process, sox as a whole program run (its
// start-up included, small beside ten seconds of audio). Each side is timed by the processor time it
// used (ours: this thread's; sox: the child's user and system time), so other work on a busy machine
// does not count against either. "x_realtime" is seconds of audio per second of that time; the goal
// is ours at least as high as sox's.
#include <benchmark/benchmark.h>

#include <llib/effects/lspfilters.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sidebyside.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr long long kBlock = 8192;

double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; }

// A raw float file of noise in a private temp folder, gone with the object.
class NoiseFile {
public:
    NoiseFile()
    {
        if (!mkdtemp(dir_)) return;
        in = std::string(dir_) + "/in.f32";
        out = std::string(dir_) + "/out.f32";
        std::vector<float> data(size_t(kRate) * 2 * kSeconds);
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
        for (auto& x : data) x = dist(gen);
        ok_ = sidebyside::WriteRawFloats(in, data);
    }
    ~NoiseFile()
    {
        unlink(in.c_str());
        unlink(out.c_str());
        rmdir(dir_);
    }
    bool ok() const { return ok_; }
    std::string in, out;

private:
    char dir_[32] = "/tmp/quelor-bench-XXXXXX";
    bool ok_ = false;
};

// Reads raw stereo floats from a file, silence after its end.
class RawSource : public LSoundSourceBase {
public:
    explicit RawSource(FILE* f) : LSoundSourceBase(kRate, 2, 1.0f), file(f) {}
    void Read(float* b, long long frames) override
    {
        const size_t got = file ? std::fread(b, sizeof(float) * 2, size_t(frames), file) : 0;
        std::fill(b + 2 * got, b + 2 * frames, 0.0f);
        pos += frames;
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return static_cast<long long>(kRate) * kSeconds; }
    FILE* file;
    long long pos = 0;
};

void BM_TelephoneFileToFile(benchmark::State& state)
{
    NoiseFile files;
    if (!files.ok()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    std::vector<float> buffer(kBlock * 2);
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        FILE* in = std::fopen(files.in.c_str(), "rb");
        FILE* out = std::fopen(files.out.c_str(), "wb");
        if (!in || !out) {
            state.SkipWithError("cannot open the files");
            if (in) std::fclose(in);
            if (out) std::fclose(out);
            break;
        }
        {
            LSoundSource src(new RawSource(in));
            LSPTelephone telephone;
            LSoundSource filtered = telephone.OpenSource(src);
            for (long long left = filtered->GetEndSample() - filtered->GetPositionSample(); left > 0; left -= kBlock) {
                const long long n = std::min(left, kBlock);
                filtered->Read(buffer.data(), n);
                std::fwrite(buffer.data(), sizeof(float) * 2, size_t(n), out);
            }
        }
        std::fclose(in);
        std::fclose(out);
        state.SetIterationTime(ThreadCpuSeconds() - t0);
    }
    state.counters["x_realtime"] = benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TelephoneFileToFile)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SoxSinc300To3400FileToFile(benchmark::State& state)
{
    NoiseFile files;
    if (!files.ok()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const char* argv[] = {"sox",      "-t", "f32", "-r",          "44100", "-c",   "2",    files.in.c_str(),
                          "-t",       "f32", files.out.c_str(), "sinc", "300-3400", nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "sox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("sox is not installed");
            break;
        }
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        state.SetIterationTime(Seconds(ru.ru_utime) + Seconds(ru.ru_stime));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxSinc300To3400FileToFile)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
