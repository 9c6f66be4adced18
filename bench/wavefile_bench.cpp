// ctest-labels: sound
// Sample conversion and WAV file throughput: coded samples to float and back per format, and whole
// 16-bit stereo files written and read in engine-sized blocks, in samples or frames per second.
#include <benchmark/benchmark.h>

#include <llib/sound/lwavefile.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 16384 coded or float values: both conversion benches size their buffers by it and multiply their
// rates by it, so it counts single samples, not frames.
constexpr long long kSamples = 8192 * 2;

std::vector<float> Tone()
{
    std::vector<float> x(kSamples);
    // The peak of 0.8 keeps the input inside -1 to 1, so the outward conversions are timed on
    // unclipped values.
    for (long long i = 0; i < kSamples; ++i) x[i] = 0.8f * std::sin(0.01f * static_cast<float>(i));
    return x;
}

template <class T>
void BM_In(benchmark::State& state)
{
    std::vector<T> coded(kSamples);
    auto x = Tone();
    // Byte b of sample i is i * 7 + b modulo 256: with two-byte samples, sample 1 holds 7, 8 and
    // sample 2 holds 14, 15. As 7 is odd, each byte position runs through all 256 values before
    // repeating.
    for (long long i = 0; i < kSamples; ++i)
        for (size_t b = 0; b < sizeof(T); ++b) reinterpret_cast<unsigned char*>(&coded[i])[b] = static_cast<unsigned char>(i * 7 + b);
    std::vector<float> out(kSamples);
    for (auto _ : state) {
        ConvertSamplesIn<T>(out.data(), coded.data(), kSamples);
        // Keeps the compiler from discarding a conversion whose result is not read.
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kSamples), benchmark::Counter::kIsRate);
}

template <class T>
void BM_Out(benchmark::State& state)
{
    auto x = Tone();
    std::vector<T> coded(kSamples);
    for (auto _ : state) {
        ConvertSamplesOut<T>(coded.data(), x.data(), kSamples);
        benchmark::DoNotOptimize(coded.data());
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kSamples), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_In<LSFU8>);
BENCHMARK(BM_In<LSF16>);
BENCHMARK(BM_In<LSFLE24>);
BENCHMARK(BM_In<LSF32>);
BENCHMARK(BM_In<LSFF32>);
BENCHMARK(BM_In<LSFALAW>);
BENCHMARK(BM_In<LSFULAW>);
BENCHMARK(BM_Out<LSFU8>);
BENCHMARK(BM_Out<LSF16>);
BENCHMARK(BM_Out<LSFLE24>);
BENCHMARK(BM_Out<LSF32>);
BENCHMARK(BM_Out<LSFALAW>);
BENCHMARK(BM_Out<LSFULAW>);

std::string TempPath()
{
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps concurrent runs off each
    // other's file.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/quelor_wav_bench_" + std::to_string(::getpid()) + ".wav";
}

// Writes ten seconds of 44100 Hz stereo 16-bit in blocks of the given size.
void BM_WriteWav16(benchmark::State& state)
{
    const long long block = state.range(0);
    const long long total = 441000;
    std::vector<float> x(static_cast<size_t>(block) * 2, 0.25f);
    std::string path = TempPath();
    for (auto _ : state) {
        // Opened inside the timed loop, so the cost of creating the file is part of every
        // iteration.
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 44100, 2, 16, 0);
        // Only whole blocks are written: at 512 frames that is 862 calls, the last starting at
        // frame 440832.
        for (long long done = 0; done < total; done += block) sink->Write(x.data(), block);
    }
    ::unlink(path.c_str());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteWav16)->Arg(512)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_ReadWav16(benchmark::State& state)
{
    const long long block = state.range(0);
    const long long total = 441000;
    std::string path = TempPath();
    {
        // The input file is made once, before timing starts. The sink is a temporary, destroyed at
        // the end of its statement and so before the source opens the same path.
        std::vector<float> x(total * 2, 0.25f);
        LWaveFile::OpenSinkPCM(path.c_str(), 44100, 2, 16, 0)->Write(x.data(), total);
    }
    LSoundSource src = LWaveFile::OpenSource(path.c_str());
    std::vector<float> out(static_cast<size_t>(block) * 2);
    for (auto _ : state) {
        // Each pass leaves the source at the end, so without this rewind later iterations would
        // have no frames left to read.
        src->Seek(0);
        for (long long done = 0; done < total; done += block) src->Read(out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    // The source would otherwise live until the function returns, after the file is unlinked.
    src.Close();
    ::unlink(path.c_str());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadWav16)->Arg(512)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace
