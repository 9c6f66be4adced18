// ctest-labels: vdevice
// The virtual device's IO path: one application block into the sample ring and one IO cycle out
// of it, and the IO cycle through the driver's entry point (silence while no application is
// connected). Both run under locks the audio server's IO thread shares.
#include <benchmark/benchmark.h>

#include <vector>

#include <llib/vdevice/lvadring.h>
#include <llib/vdevice/lvirtualaudiodevice.h>

namespace {

// A block of `frames` stereo frames written, then read back as one IO cycle.
void BM_RingBlockInAndOut(benchmark::State& state) {
    const size_t samples = size_t(state.range(0)) * 2;
    LVADSampleRing ring;
    std::vector<float> in(samples, 0.25f), out(samples);
    for (auto _ : state) {
        ring.Write(in.data(), samples * 4);
        ring.Read(out.data(), samples * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(samples) * 4);
}
BENCHMARK(BM_RingBlockInAndOut)->Arg(441)->Arg(512)->Arg(8192);

void BM_DoIOOperationRead(benchmark::State& state) {
    auto driver = static_cast<LVADDriverRef>(LVirtualAudioDevice_Create(nullptr, &kLVADPlugInTypeUUID));
    const uint32_t frames = uint32_t(state.range(0));
    std::vector<float> out(frames * 2);
    for (auto _ : state) {
        (*driver)->DoIOOperation(driver, kLVADObjectDevice, kLVADObjectInputStream, 0, kLVADIOReadInput, frames,
                                 nullptr, out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DoIOOperationRead)->Arg(512);

}  // namespace
