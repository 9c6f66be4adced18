// ctest-labels: doc
// The HTML reader's speed on a page with many style rules and many classed elements: the indexed
// rule look-up keeps reading linear in the page (a look-up walking every rule for every element's
// class would grow with rules x elements). Beside it, the walking look-up over the same rules, and
// a plain page of paragraphs, tables and lists.
#include <llib/doc/lhtml.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

#include <string>

namespace {

std::string ManyRulesPage(int rules, int elements)
{
    std::string page = "<html><head><style>";
    for (int i = 0; i < rules; ++i)
        page += ".c" + std::to_string(i) + "{color:#" + std::to_string(100000 + i % 800000) + "} ";
    page += ".hide{display:none}</style></head><body>";
    for (int i = 0; i < elements; ++i)
        page += "<p class=\"c" + std::to_string(i % rules) + "\">word " + std::to_string(i) + "</p>";
    return page + "</body></html>\n";
}

void ReadPage(benchmark::State& state, const std::string& page)
{
    LProcessInterfaceVoid none;
    for (auto _ : state) {
        LHtmlParser parser;
        LDocument doc;
        parser.ParseHtmlBytes(reinterpret_cast<const unsigned char*>(page.data()), page.size(), "page.html", doc, none,
                              nullptr, nullptr);
        benchmark::DoNotOptimize(doc.elements.head);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}

// Rules and classed elements both grow with the argument.
void BM_ManyRulesAndClasses(benchmark::State& state)
{
    const int n = int(state.range(0));
    ReadPage(state, ManyRulesPage(n, n));
    state.SetComplexityN(n);
}
BENCHMARK(BM_ManyRulesAndClasses)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

// The walking look-up of one class over n rules, for comparison with the indexed one.
void BM_ClassLookUp(benchmark::State& state)
{
    const int n = int(state.range(0));
    LCSSParser css;
    std::string sheet;
    for (int i = 0; i < n; ++i)
        sheet += ".c" + std::to_string(i) + "{color:red} ";
    css.AppendCSS(sheet.c_str());
    LList<LCSSSelectorItem> path;
    LCSSParser::ParseSelector(".c7", path, true);
    const bool indexed = state.range(1) != 0;
    for (auto _ : state) {
        LList<LCSSDeclaration> out;
        benchmark::DoNotOptimize(indexed ? css.FindCascadeStyleProperties(path, out)
                                         : css.WalkCascadeStyleProperties(path, out));
    }
    state.SetLabel(indexed ? "indexed" : "walking");
}
BENCHMARK(BM_ClassLookUp)->ArgsProduct({{64, 1024, 16384}, {0, 1}});

// The memory a parsed style sheet holds, per byte of its text (the counter "heap_per_byte", the
// sheet itself not counted; the heap counted with malloc's mapped blocks, where large arrays live),
// and per byte of the text actually read ("heap_per_read_byte": a document's sheets are read up to
// LCSSParser::kMaxRules rules). Three shapes: descendant selectors of many compounds, many tiny rules
// of distinct classes, and few rules of many declarations each. A sheet of 1 MiB should cost a few
// MiB, not hundreds.
std::string MemorySheet(int shape, size_t bytes, size_t& readBytes)
{
    std::string sheet;
    readBytes = 0;
    for (size_t i = 0; sheet.size() < bytes; ++i) {
        if (shape == 0) {
            sheet += "div p.c" + std::to_string(i % 97) + " b i u s q a em{color:red} ";
        } else if (shape == 1) {
            sheet += ".c" + std::to_string(i) + "{color:#" + std::to_string(100000 + i % 800000) + "} ";
        } else {
            sheet += "div.k" + std::to_string(i) + " {";
            for (int d = 0; d < 60; ++d)
                sheet += " p" + std::to_string(d) + ": " + std::to_string(i * 61 + size_t(d)) + "px;";
            sheet += " }\n";
        }
        if (i + 1 == LCSSParser::kMaxRules)
            readBytes = sheet.size();
    }
    if (readBytes == 0 || readBytes > LCSSParser::kMaxParsedBytes)
        readBytes = std::min(sheet.size(), LCSSParser::kMaxParsedBytes);
    return sheet;
}

size_t HeapInUse()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_StyleSheetMemory(benchmark::State& state)
{
    const int shape = int(state.range(1));
    size_t readBytes = 0;
    const std::string sheet = MemorySheet(shape, size_t(state.range(0)), readBytes);
    double held = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        {
            LCSSParser css;
            css.AppendCSS(sheet.c_str());
            held = double(HeapInUse() - before);
            benchmark::DoNotOptimize(&css);
        }
    }
    state.counters["heap_per_byte"] = held / double(sheet.size());
    state.counters["heap_per_read_byte"] = held / double(readBytes);
    state.SetLabel(shape == 0 ? "descendant" : shape == 1 ? "tiny rules" : "many declarations");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet.size()));
}
BENCHMARK(BM_StyleSheetMemory)
    ->ArgsProduct({{1 << 20, 4 << 20}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_PlainPage(benchmark::State& state)
{
    std::string page = "<html><body>";
    for (int i = 0; i < 500; ++i)
        page += "<h2>Part " + std::to_string(i) +
                "</h2><p>Some <b>bold</b> and <i>italic</i> words &amp; an entity.</p>"
                "<ul><li>one<li>two</ul><table><tr><td width=50%>a</td><td width=50%>b</td></tr></table>";
    page += "</body></html>\n";
    ReadPage(state, page);
}
BENCHMARK(BM_PlainPage);

}  // namespace
