// ctest-labels: core
// Byte-level tools and the guarded allocator: how fast small requests stay (they never read the
// free-memory figures) against large ones (which do), vector growth, Blowfish and Base64 throughput.
#include <benchmark/benchmark.h>

#include <llib/core/larray.h>
#include <llib/core/lbase64.h>
#include <llib/core/lblowfish.h>
#include <llib/core/lbitreader.h>
#include <llib/core/lmemory.h>

#include <string>
#include <vector>

// Times the allocator, container, cipher, text coding and bit reader calls one at a time under
// Google Benchmark. Code before a state loop is set-up and stays out of the time, while the loop
// body is repeated until the library has a steady figure. DoNotOptimize keeps the compiler from
// dropping results that nothing else uses. Sizes come from the Arg values through state.range(0).
static void BM_LargeArrayNewBelowThreshold(benchmark::State& state)
{
    for (auto _ : state) {
        unsigned char* p = LMemoryLargeArrayNew<unsigned char>(999999);
        benchmark::DoNotOptimize(p);
        delete[] p;
    }
}
BENCHMARK(BM_LargeArrayNewBelowThreshold);

static void BM_LargeArrayNewAboveThreshold(benchmark::State& state)
{
    for (auto _ : state) {
        unsigned char* p = LMemoryLargeArrayNew<unsigned char>(1000001);
        benchmark::DoNotOptimize(p);
        delete[] p;
    }
}
BENCHMARK(BM_LargeArrayNewAboveThreshold);

static void BM_VectorAddGrowth(benchmark::State& state)
{
    for (auto _ : state) {
        // A new vector in every pass puts growth from empty, and the release at the end, inside
        // the measured time.
        LVector<int> v;
        for (int i = 0; i < state.range(0); ++i)
            v.Add(i);
        benchmark::DoNotOptimize(v.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorAddGrowth)->Arg(1 << 16);

static void BM_BlowFishEncode(benchmark::State& state)
{
    LBlowFish bf("benchmark key");
    std::vector<unsigned char> data(state.range(0), 0x5A);
    for (auto _ : state) {
        // The buffer is not refilled between passes, so what Encode leaves there is the next
        // input. Its 4096 bytes make 512 whole Blowfish blocks of 8.
        bf.Encode(data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowFishEncode)->Arg(4096);

static void BM_BlowFishSetKey(benchmark::State& state)
{
    LBlowFish bf;
    for (auto _ : state) {
        bf.SetKey("benchmark key");
        benchmark::DoNotOptimize(bf.P);
    }
}
BENCHMARK(BM_BlowFishSetKey);

static void BM_Base64EncodeDecode(benchmark::State& state)
{
    std::string data(state.range(0), '\0');
    // As 31 is odd, the low byte takes all 256 values before it repeats.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31);
    LStringLongTemplate<char> text;
    LSizedArray<unsigned char> back;
    for (auto _ : state) {
        LBase64Encode(data.data(), data.size(), text, 0);
        LBase64Decode(text.c_str(), text.len, back);
        benchmark::DoNotOptimize(back.data);
    }
    // Counts the raw bytes once per pass, so the rate covers encoding and decoding together.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64EncodeDecode)->Arg(1 << 16);

static void BM_BitReaderRead(benchmark::State& state)
{
    std::vector<unsigned char> data(1 << 16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 37);
    std::vector<unsigned char> ring(data.size() + 1);
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        LBitReader r(ring.data(), ring.size());
        r.Append(data.data(), data.size());
        unsigned int v = 0, sum = 0;
        // The number of calls depends on the width: 65536 bytes hold 524288 bits, enough for
        // 524288 reads of 1 bit, 43690 of 12 (8 bits left over) or 16384 of 32. The unsigned sum
        // may wrap harmlessly.
        while (r.Read(v, static_cast<unsigned char>(width)))
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_BitReaderRead)->Arg(1)->Arg(12)->Arg(32);
