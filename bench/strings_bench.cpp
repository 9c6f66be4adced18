// ctest-labels: core
// Formatting into growable strings: short replacing formats, long appended output, and JSON escaping.
#include <benchmark/benchmark.h>

#include <llib/core/lstring.h>

#include <string>

static void BM_SprintfShortLine(benchmark::State& state) {
    // One string outlives the loop, so each sprintf replaces the text left by the previous
    // iteration.
    LStringLongTemplate<char> s;
    for (auto _ : state) {
        s.sprintf("%s/%d-%.2d-%.2d %5.2f %llu", "voices", 2026, 3, 5, 3.14159, 1234567890123ULL);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_SprintfShortLine);

static void BM_AppendManyLines(benchmark::State& state) {
    const int lines = int(state.range(0));
    for (auto _ : state) {
        // The string is made anew in each iteration, so growing from empty and freeing it are part
        // of the measured time.
        LStringLongTemplate<char> s;
        for (int i = 0; i < lines; ++i) s.tsprintfappend("line %d: %s\n", i, "some text of a log line");
        benchmark::DoNotOptimize(s.data);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_AppendManyLines)->Arg(100)->Arg(10000);

static void BM_JsonEscape(benchmark::State& state) {
    std::string text;
    // Every seventh character is a quote that needs escaping: i = 0, 7, ... 4095, which is 586 of
    // the 4096. The rest are letters.
    for (int i = 0; i < 4096; ++i) text += char(i % 7 == 0 ? '"' : 'a' + i % 26);
    LStringLongTemplate<char> s;
    for (auto _ : state) {
        s.sprintf("{\"k\":\"%J\"}", text.c_str());
        benchmark::DoNotOptimize(s.data);
    }
    // Counts the 4096 input bytes, not the longer escaped output or the braces and key around it.
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_JsonEscape);

static void BM_ShortStringFormat(benchmark::State& state) {
    LStringShortTemplate<char> s;
    for (auto _ : state) {
        s.sprintf("%s %d %x", "name", 42, 0xbeefu);
        benchmark::DoNotOptimize(s.data);
    }
}
BENCHMARK(BM_ShortStringFormat);
