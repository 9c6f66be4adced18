// ctest-labels: doc
// Flattening a 200-page DOCX (paragraphs with bold and italic words, lists and tables, made by
// pandoc in a private folder) to the text text-to-speech reads, beside `pandoc -t plain` reading
// the same file, in one run.
#include <llib/doc/ldocloaders.h>
#include <llib/doc/ldocx.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sidebyside.h"

namespace {

constexpr int kPages = 200;

// Makes the document once and removes it at exit. An empty `docx` is the sign of failure, whether
// the folder or the conversion failed, and both benchmarks test it before they start.
struct Fixture {
    std::string dir, docx, markdown;
    Fixture()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/docxbench.XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        markdown = dir + "/d.md";
        docx = dir + "/d.docx";
        std::ofstream md(markdown);
        const char* words[] = {"voice", "sound", "recording", "**loud**", "*soft*", "pitch", "echo", "filter"};
        // A fixed seed gives the same text in every run, which keeps results comparable.
        unsigned seed = 7;
        for (int page = 0; page < kPages; ++page) {
            md << "## Page " << page + 1 << "\n\n";
            for (int p = 0; p < 5; ++p) {
                for (int w = 0; w < 90; ++w) {
                    seed = seed * 1103515245u + 12345u;
                    // The high bits pick the word because the low bits of such a generator repeat
                    // after a few steps. Every twelfth word ends a sentence: in 90 words that is
                    // at w = 11, 23, ... 83, seven sentences and six words left over.
                    md << words[(seed >> 16) % 8] << (w % 12 == 11 ? ". " : " ");
                }
                md << "\n\n";
            }
            md << "- first point\n- second point\n    - deeper point\n\n";
            md << "| a | b | c |\n|---|---|---|\n| one | two | three |\n| four | five | six |\n\n";
        }
        // Closing flushes the text to disk before pandoc opens the file.
        md.close();
        if (sidebyside::RunQuiet({"pandoc", markdown, "-o", docx}) != 0)
            docx.clear();
    }
    ~Fixture()
    {
        std::remove(docx.c_str());
        std::remove(markdown.c_str());
        // rmdir removes only an empty folder, so both files have to go first.
        rmdir(dir.c_str());
    }
};

Fixture& TheFixture()
{
    // Built on the first call, which both benchmarks make before their timed loop, so pandoc's
    // conversion is not part of any figure.
    static Fixture fixture;
    return fixture;
}

void BM_DocxFlatten(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (f.docx.empty()) {
        state.SkipWithError("pandoc could not make the document");
        return;
    }
    LProcessInterfaceVoid none;
    size_t length = 0;
    for (auto _ : state) {
        LDocument doc;
        // Opening and parsing the file stay inside the loop, since pandoc also reads the file anew
        // on every pass.
        if (!LDocLoadDocX(f.docx.c_str(), ".docx", doc, none)) {
            state.SkipWithError("the document did not load");
            return;
        }
        LStringLongTemplate<char> text;
        LDocFlattenToText(doc, text, none);
        length = text.len;
        benchmark::DoNotOptimize(text.data);
    }
    // This counter kind multiplies by the iterations and divides by the time: 10 passes in 2 s
    // give 200 * 10 / 2 = 1000 pages/s.
    state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["text_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_DocxFlatten)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PandocPlain(benchmark::State& state)
{
    Fixture& f = TheFixture();
    if (f.docx.empty()) {
        state.SkipWithError("pandoc could not make the document");
        return;
    }
    for (auto _ : state) {
        if (sidebyside::RunQuiet({"pandoc", f.docx, "-t", "plain"}) != 0) {
            state.SkipWithError("pandoc failed");
            return;
        }
    }
    state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is needed here because the work happens in a child process, whose processor time is
// not counted as this thread's. BM_DocxFlatten uses it too, so the two rates compare.
BENCHMARK(BM_PandocPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
