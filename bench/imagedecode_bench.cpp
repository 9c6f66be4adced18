// ctest-labels: graphics
// Decoding a 4000 x 3000 picture from BMP (24-bit), PNM (binary pixmap), TGA (true colour), PCX
// (24-bit run-length planes), PSD (PackBits) and Sun raster (24-bit) in memory, beside
// ImageMagick's convert turning the same file into raw RGB, in one run. The files are made by our
// own writers in a private folder.
#include <llib/core/lprocess.h>
#include <llib/graphics/lbmpcodec.h>
#include <llib/graphics/lpcxcodec.h>
#include <llib/graphics/lpnmcodec.h>
#include <llib/graphics/lpsdcodec.h>
#include <llib/graphics/lsunrastercodec.h>
#include <llib/graphics/ltgacodec.h>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A function-static fixture fills one image with pseudo-random bytes, encodes it six ways and
// keeps each result both in a vector and as a file. The decoder benchmarks read the vectors, so no
// disk access enters their time, while the convert benchmarks start a child process on the
// matching file, so theirs includes process start and file reading. Each benchmark fetches the
// fixture before its timed loop, which keeps the encoding out of the figures.
constexpr int kWidth = 4000, kHeight = 3000;

struct Files {
    std::string dir;
    std::vector<std::uint8_t> bmp, pnm, tga, pcx, psd, ras;
    Files() {
        LImageBuffer img;
        img.Create(kWidth, kHeight, PF_B8G8R8);
        std::uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = img.Row(y);
            for (int x = 0; x < kWidth * 3; ++x) {
                // The top byte is taken because the low bits of such a generator repeat after
                // short periods. From seed 12345 the first step wraps to 87628868, whose top byte
                // is 5. Noise leaves the run-length formats few runs, so their decoders work
                // mostly through literal bytes.
                seed = seed * 1664525u + 1013904223u;
                row[x] = static_cast<std::uint8_t>(seed >> 24);
            }
        }
        LBMPSave(img, {1, 255, 255, 255}, bmp);
        LPNMSave(img, {LPNM_PPM_RAW, 128}, pnm);
        LTGASave(img, tga);
        LProcessInterfaceVoid never;
        LPCXSave(never, img, pcx);
        LPSDSave(never, img, psd);
        LRASSave(img, ras);
        char tmpl[] = "/tmp/imagebench.XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        // The suffixes matter: TGA has no signature at its start, so convert needs the name to
        // tell the format.
        Write("p.bmp", bmp);
        Write("p.ppm", pnm);
        Write("p.tga", tga);
        Write("p.pcx", pcx);
        Write("p.psd", psd);
        Write("p.ras", ras);
    }
    // The names must match those written in the constructor, as rmdir removes only an empty
    // folder.
    ~Files() {
        for (const char* n : {"p.bmp", "p.ppm", "p.tga", "p.pcx", "p.psd", "p.ras"}) std::remove((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
    void Write(const char* name, const std::vector<std::uint8_t>& data) const {
        if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
    }
};

Files& TheFiles() {
    // Built on the first call and shared by all later ones, then destroyed at normal program exit,
    // which removes the files.
    static Files files;
    return files;
}

void BM_DecodeBMP(benchmark::State& state) {
    const auto& f = TheFiles().bmp;
    for (auto _ : state) {
        // A fresh image for each pass, so allocating and releasing the pixels is part of the
        // measured time.
        LImageBuffer img;
        benchmark::DoNotOptimize(LBMPLoad(f.data(), f.size(), img));
    }
}
void BM_DecodePNM(benchmark::State& state) {
    const auto& f = TheFiles().pnm;
    for (auto _ : state) {
        LImageBuffer img;
        benchmark::DoNotOptimize(LPNMLoad(f.data(), f.size(), img));
    }
}
void BM_DecodeTGA(benchmark::State& state) {
    const auto& f = TheFiles().tga;
    for (auto _ : state) {
        LImageBuffer img;
        benchmark::DoNotOptimize(LTGALoad(f.data(), f.size(), img));
    }
}

// The decoders that take a process interface.
template <int (*Load)(LProcessInterface&, const std::uint8_t*, std::size_t, LImageBuffer&, int*)>
void DecodeWith(benchmark::State& state, const std::vector<std::uint8_t>& f) {
    LProcessInterfaceVoid never;
    for (auto _ : state) {
        LImageBuffer img;
        benchmark::DoNotOptimize(Load(never, f.data(), f.size(), img, nullptr));
    }
}
void BM_DecodePCX(benchmark::State& state) { DecodeWith<LPCXLoad>(state, TheFiles().pcx); }
void BM_DecodePSD(benchmark::State& state) { DecodeWith<LPSDLoad>(state, TheFiles().psd); }
void BM_DecodeRAS(benchmark::State& state) { DecodeWith<LRASLoad>(state, TheFiles().ras); }

// ImageMagick's convert reading the file and writing raw RGB to /dev/null.
void Magick(benchmark::State& state, const char* name) {
    const std::string path = TheFiles().dir + "/" + name;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("convert", "convert", path.c_str(), "rgb:/dev/null", static_cast<char*>(nullptr));
            // Reached only when execlp fails. _exit skips the static destructors, so the child
            // doesn't run ~Files and delete the files the parent still needs; 127 is nonzero and
            // ends the benchmark below.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit code means something only after a normal exit, so a child killed by a signal is
        // caught first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("convert failed or is missing");
            break;
        }
    }
}
void BM_MagickBMP(benchmark::State& state) { Magick(state, "p.bmp"); }
void BM_MagickPNM(benchmark::State& state) { Magick(state, "p.ppm"); }
void BM_MagickTGA(benchmark::State& state) { Magick(state, "p.tga"); }
void BM_MagickPCX(benchmark::State& state) { Magick(state, "p.pcx"); }
void BM_MagickPSD(benchmark::State& state) { Magick(state, "p.psd"); }
void BM_MagickRAS(benchmark::State& state) { Magick(state, "p.ras"); }

}  // namespace

BENCHMARK(BM_DecodeBMP)->Unit(benchmark::kMillisecond);
// Wall time is used for the convert runs because the work happens in a child; this process mostly
// sleeps in waitpid, and its own processor time would show almost nothing.
BENCHMARK(BM_MagickBMP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePNM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickPNM)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeTGA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickTGA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePCX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickPCX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePSD)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickPSD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeRAS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickRAS)->Unit(benchmark::kMillisecond)->UseRealTime();
