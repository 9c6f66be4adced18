// ctest-labels: effects
// Reading from the equalisers and compressors allocates nothing once they are open: the audio
// thread must not wait on the heap. Counts every allocation made on this thread while reading.
#include <gtest/gtest.h>

#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "allocationcounter.h"
#include "soundfixtures.h"

TEST(SpectralEffects, ReadingAllocatesNothing)
{
    struct Case {
        const char* name;
        std::function<LSoundProcess*()> make;
    };
    const Case cases[] = {
        {"graphic EQ", [] {
             auto* e = new LSPGraphicEqBand;
             e->GetBand(3)->nGain = 6;
             return e;
         }},
        {"visual EQ", [] { return new LSPEqPointLine; }},
        {"3-band EQ", [] {
             auto* e = new LSPEqSimple3Band;
             LdB<signed char> g(5);
             e->SetParameterByIndex(1, &g);
             return e;
         }},
        {"compressor", [] { return new LSPDRCSimple; }},
        {"graphic compressor, RMS", [] {
             auto* c = new LSPDRCPointLine;
             c->SetPreset(1);
             c->nLookAhead = 5;
             return c;
         }},
        {"graphic compressor, peak", [] {
             auto* c = new LSPDRCPointLine;
             c->SetPreset(3);
             return c;
         }},
    };
    std::vector<float> data(2 * 60000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = 0.3f * static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.15f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LSoundProcess> effect(c.make());
        LSoundSource in(new sndtest::MemorySource(data, 44100, 2));
        LSoundSource out = effect->OpenSource(in);
        std::vector<float> buf(2 * 8192);
        out->Read(buf.data(), 100);
        std::optional<alloctest::Scope> counted(std::in_place);
        // Block sizes of every kind, across the equaliser's refills and the compressors' blocks.
        for (long long n : {1LL, 881LL, 8192LL, 5000LL, 8192LL, 333LL, 8192LL})
            out->Read(buf.data(), n);
        out->Seek(1000);
        out->Read(buf.data(), 8192);
        const long allocations = counted->Allocations();
        counted.reset();
        EXPECT_EQ(allocations, 0);
    }
}
