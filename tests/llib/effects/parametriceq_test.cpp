// ctest-labels: effects acceptance
// The peaking biquad: agreement with sox's equalizer, a state per channel, 0 dB passing unchanged,
// the peak of the 3-band equaliser's filter, and filters that cannot be built passing through.
#include <gtest/gtest.h>

#include <llib/effects/lspparametriceq.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "soundfixtures.h"
#include "testsupport.h"

using sndtest::MemorySource;

namespace {

std::vector<float> Noise(size_t n, unsigned seed, float amplitude)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

std::vector<float> Filter(const std::vector<float>& data, int channels, signed char gain, int freq, double q)
{
    LSoundSource in(new MemorySource(data, 44100, static_cast<unsigned char>(channels)));
    LSPParametricEq eq(gain, freq, q);
    LSoundSource out = eq.OpenSource(in);
    std::vector<float> got(data.size());
    const long long frames = static_cast<long long>(data.size()) / channels;
    for (long long done = 0; done < frames; done += 1000)
        out->Read(got.data() + done * channels, std::min(1000LL, frames - done));
    return got;
}

// Steady-state gain in dB of a sine through the filter.
double SineGainDB(double hz, signed char gain, int freq, double q)
{
    const int n = 44100;
    std::vector<float> sine(n);
    for (int i = 0; i < n; ++i) sine[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * hz * i / 44100.0));
    auto out = Filter(sine, 1, gain, freq, q);
    double pi = 0, po = 0;
    for (int i = n / 2; i < n; ++i) {
        pi += double(sine[i]) * sine[i];
        po += double(out[i]) * out[i];
    }
    return 10 * std::log10(po / pi);
}

}  // namespace

// sox's "equalizer f Nq g" is the same cookbook filter, run in double precision on 32-bit
// integer samples; ours keeps its state in float, which costs most near the low-frequency, high-Q
// poles (about 5e-6 at 100 Hz, Q 10.4, +12 dB). Tolerance: 1e-5 on noise of amplitude 0.05.
TEST(ParametricEq, AgreesWithSoxEqualizer)
{
    ASSERT_TRUE(qtest::HaveProgram("sox"));
    qtest::TempDir dir;
    struct Case {
        signed char gain;
        int freq;
        double q;
    };
    const Case cases[] = {
        {12, 100, 10.399999618530273},  // the 3-band equaliser's Q, single precision
        {-9, 900, 10.399999618530273},
        {6, 2500, 10.399999618530273},
        {-20, 5000, 0.7},
        {3, 15000, 2.0},
    };
    auto data = Noise(2 * 44100, 77, 0.05f);
    qtest::WriteFile(dir / "in.raw", sndtest::FloatsToBytes(data));
    for (const auto& c : cases) {
        char q[64], g[16];
        std::snprintf(q, sizeof q, "%.17gq", c.q);
        std::snprintf(g, sizeof g, "%d", c.gain);
        SCOPED_TRACE(std::to_string(c.freq) + " Hz " + g + " dB Q " + q);
        auto r = qtest::Run({"sox", "-t", "f32", "-r", "44100", "-c", "2", dir / "in.raw", "-t", "f32",
                             dir / "out.raw", "equalizer", std::to_string(c.freq), q, g});
        ASSERT_EQ(r.status, 0) << r.err;
        auto ref = sndtest::BytesToFloats(qtest::ReadFile(dir / "out.raw"));
        ASSERT_EQ(ref.size(), data.size());
        auto got = Filter(data, 2, c.gain, c.freq, c.q);
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(double(got[i]) - ref[i]));
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(ParametricEq, ChannelsKeepTheirOwnState)
{
    // Left noise, right silence: a shared state would leak the left channel into the right.
    auto mono = Noise(20000, 3, 0.5f);
    std::vector<float> stereo(2 * mono.size(), 0.0f);
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = mono[i];
    auto both = Filter(stereo, 2, 12, 1000, 2.0);
    auto alone = Filter(mono, 1, 12, 1000, 2.0);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(both[2 * i], alone[i]) << i;
        ASSERT_EQ(both[2 * i + 1], 0.0f) << i;
    }
}

TEST(ParametricEq, ZeroGainPassesAndThePeakSitsAtItsFrequency)
{
    auto data = Noise(10000, 4, 0.5f);
    auto out = Filter(data, 1, 0, 900, 10.4);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_NEAR(out[i], data[i], 1e-6) << i;

    EXPECT_NEAR(SineGainDB(100, 12, 100, 10.399999618530273), 12.0, 0.1);
    EXPECT_NEAR(SineGainDB(50, 12, 100, 10.399999618530273), 0.0, 0.5);
    EXPECT_NEAR(SineGainDB(2500, -12, 2500, 10.399999618530273), -12.0, 0.1);
}

TEST(ParametricEq, FiltersThatCannotBeBuiltPassThrough)
{
    struct Case {
        int freq;
        double q;
    };
    const Case cases[] = {{1000, 0.0}, {1000, -1.0}, {1000, NAN}, {0, 1.0}, {-50, 1.0}, {22050, 1.0}, {30000, 1.0}};
    auto data = Noise(5000, 8, 0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.freq) + " Hz, Q " + std::to_string(c.q));
        LSoundSource in(new MemorySource(data, 44100, 1));
        LSRCParametricEq eq(in, 12, c.freq, c.q);
        EXPECT_TRUE(eq.IsPassThrough());
        std::vector<float> out(data.size());
        eq.Read(out.data(), static_cast<long long>(out.size()));
        EXPECT_EQ(out, data);
    }
}
