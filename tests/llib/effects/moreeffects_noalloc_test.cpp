// ctest-labels: effects
// Reading from the delay, modulation, reverb and filter effects allocates nothing once they are
// open, seeks included: the audio thread must not wait on the heap. Counts every allocation made
// on this thread while reading.
#include <gtest/gtest.h>

#include <llib/effects/lspchorus.h>
#include <llib/effects/lspdoppler.h>
#include <llib/effects/lspecho.h>
#include <llib/effects/lspfilters.h>
#include <llib/effects/lspmodulation.h>
#include <llib/effects/lspreverb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "allocationcounter.h"
#include "soundfixtures.h"

// Opens a set of effects over the same stereo signal and counts heap allocations while reading and
// seeking. Opening and one small first read happen before counting starts, so setup may still
// allocate. The count is taken and the counter removed before the check, so that the test
// framework's own allocations stay out of it.
TEST(MoreEffects, ReadingAndSeekingAllocateNothing)
{
    struct Case {
        const char* name;
        std::function<LSoundProcess*()> make;
    };
    const Case cases[] = {
        {"echo", [] { return new LSPEcho(60, 120); }},
        {"delay", [] { return new LSPDelay(50, 5, 30); }},
        {"chorus", [] { return new LSPChorus; }},
        {"flanger", [] { return new LSPFlanger; }},
        {"phaser", [] { return new LSPPhaser; }},
        {"tremolo", [] { return new LSPTremolo; }},
        {"vibrato", [] { return new LSPVibrato; }},
        {"wah-wah", [] { return new LSPWahwah; }},
        {"reverb", [] { return new LSPReverb3(1000, 50, 0, 0); }},
        {"high-pass", [] { return new LSPHighPass; }},
        {"low-pass", [] { return new LSPLowPass; }},
        {"AM radio", [] { return new LSPAMRadio; }},
        {"telephone", [] { return new LSPTelephone; }},
        {"doppler", [] { return new LSPDoppler; }},
    };
    std::vector<float> data(2 * 60000);
    // 7919 shares no factor with 1000, so the remainders run through all of 0 to 999. This gives a
    // repeatable signal from -0.15 to just under 0.15.
    for (size_t i = 0; i < data.size(); ++i) data[i] = 0.3f * static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.15f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LSoundProcess> effect(c.make());
        LSoundSource in(new sndtest::MemorySource(data, 44100, 2));
        LSoundSource out = effect->OpenSource(in);
        // Room for the largest read below: 8192 frames of two channels.
        std::vector<float> buf(2 * 8192);
        out->Read(buf.data(), 100);
        // An optional lets the counter end before the scope does, through reset.
        std::optional<alloctest::Scope> counted(std::in_place);
        // Sizes from a single frame to a full buffer cross the effects' internal block edges at
        // different places. The reads total 22599 frames, well inside the 60000 available.
        for (long long n : {1LL, 881LL, 8192LL, 5000LL, 8192LL, 333LL})
            out->Read(buf.data(), n);
        out->Seek(1000);
        out->Read(buf.data(), 8192);
        const long allocations = counted->Allocations();
        counted.reset();
        EXPECT_EQ(allocations, 0);
    }
}
