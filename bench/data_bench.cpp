// ctest-labels: data
// Throughput of the chunk-file writer and reader, the JSON reader and the XML reader and writer on
// records of the size the program handles (voice files, settings files, service replies).
#include <benchmark/benchmark.h>

#include <string>

#include <llib/data/ljson.h>
#include <llib/core/lprocess.h>
#include <llib/data/lsdf.h>
#include <llib/data/lxml.h>

namespace {

// A voice-like record: a chain of effects, each a container of a few parameters.
void WriteRecord(LSDFWriter<LSDFMemoryOutputStream>& w, int effects) {
    for (int e = 0; e < effects; ++e) {
        // The same id opens and closes the container, and each pass leaves one top-level
        // container. BM_SDFRead depends on this nesting: its outer loop steps over the containers
        // and its inner loop over the six values in each.
        w.StartContainer(0x100);
        w.WriteInt(1, e);
        w.WriteBool(0x2000, false);
        w.WriteFloat(2, 0.5f);
        w.WriteInt64(3, e * 1000LL);
        w.WriteString(4, "Effect name");
        w.EndContainer(0x100);
    }
}

// Stream and writer are built anew in every iteration, so each pass starts from an empty stream
// and the time includes opening, closing and growing the buffer. Items are effects, not values:
// with Arg(16) one iteration counts as 16 items.
void BM_SDFWrite(benchmark::State& state) {
    for (auto _ : state) {
        LSDFMemoryOutputStream out;
        LSDFWriter<LSDFMemoryOutputStream> w;
        w.Open(out, 12, 1);
        WriteRecord(w, (int)state.range(0));
        w.Close();
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SDFWrite)->Arg(16)->Arg(1024);

void BM_SDFRead(benchmark::State& state) {
    // The records are written once, ahead of the timed loop, so only reading is measured. `out`
    // must outlive the loop, because every iteration reads from its data.
    LSDFMemoryOutputStream out;
    LSDFWriter<LSDFMemoryOutputStream> w;
    w.Open(out, 12, 1);
    WriteRecord(w, (int)state.range(0));
    w.Close();
    for (auto _ : state) {
        LSDFMemoryInputStream in(out.GetData(), out.GetSize());
        LSDFReader<LSDFMemoryInputStream> r;
        // The 12 matches the first number given to the writer's Open above; change both together.
        r.Open(in, 12);
        long long sum = 0;
        for (LSDFReaderChunkIterator<LSDFMemoryInputStream> it(r); it.IsValid(); it.Next()) {
            // The inner iterator is bounded by the container the outer one stands on. Chunks with
            // ids other than 1 and 4 are stepped over without reading their value.
            for (LSDFReaderChunkIterator<LSDFMemoryInputStream> c(r, it.Current()); c.IsValid(); c.Next()) {
                int v = 0;
                char text[260];
                // Adding up the values gives the reads a result that must be kept: for 16 effects
                // the sum is 0 + 1 + ... + 15 = 120.
                if (c.GetId() == 1 && c.Current().ReadInt(v)) sum += v;
                if (c.GetId() == 4) c.Current().ReadString(text);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)out.GetSize());
}
BENCHMARK(BM_SDFRead)->Arg(16)->Arg(1024);

std::string JsonDocument(int items) {
    std::string s = "{\"entries\": [";
    for (int i = 0; i < items; ++i) {
        if (i) s += ",\n";
        s += "{\"name\": \"file " + std::to_string(i) + ".wav\", \"size\": " + std::to_string(i * 4096) +
             ", \"shared\": false, \"rev\": \"a1b2c3\\u00e9\", \"ratio\": 0.25}";
    }
    return s + "], \"cursor\": \"abc\", \"has_more\": true}";
}

void BM_JSONRead(benchmark::State& state) {
    std::string doc = JsonDocument((int)state.range(0));
    LProcessInterfaceVoid pi;
    for (auto _ : state) {
        LJSONValue v;
        LJSONValueReader r;
        benchmark::DoNotOptimize(r.Read(pi, v, doc.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_JSONRead)->Arg(10)->Arg(1000);

std::string XmlDocument(int sections) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n";
    for (int i = 0; i < sections; ++i) {
        s += "\t<section name=\"S" + std::to_string(i) + "\">\n";
        // Eight values per section, so Arg(10) gives 80 value elements. The &amp; in each makes
        // the parser resolve an entity.
        for (int k = 0; k < 8; ++k)
            s += "\t\t<value key=\"K" + std::to_string(k) + "\">text &amp; more " + std::to_string(k) + "</value>\n";
        s += "\t</section>\n";
    }
    return s + "</settings>\n";
}

void BM_XMLLoadSave(benchmark::State& state) {
    std::string doc = XmlDocument((int)state.range(0));
    for (auto _ : state) {
        LXMLDocument d;
        char error[260];
        d.LoadFromBuffer(doc.c_str(), error);
        LStringLongTemplate<char> out;
        d.SaveToString(out);
        benchmark::DoNotOptimize(out.len);
    }
    // Bytes are those of the input document, counted once per iteration although the time covers
    // both loading and saving.
    state.SetBytesProcessed(state.iterations() * (int64_t)doc.size());
}
BENCHMARK(BM_XMLLoadSave)->Arg(10)->Arg(1000);

}  // namespace
