// ctest-labels: effects
// A live-style chain over a sine: Amplify, Amplify Advanced, the peak limiter and the noise gate,
// read in the pump's 10 ms blocks, checked sample by sample against the effects' own arithmetic.
#include <gtest/gtest.h>

#include <llib/effects/lspdistortion.h>
#include <llib/effects/lspgain.h>
#include <llib/effects/lspnoisegate.h>
#include <llib/effects/lspnoisegateadvanced.h>
#include <llib/effects/lsppeaklimit.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "effectfixtures.h"

using namespace fxtest;

TEST(EffectChainOverSine, SamplesFollowEachEffectInTurn)
{
    // One second of a 441 Hz sine (period 100 frames, so every limiter block holds the crest), then
    // one second of the same tone 40 dB lower.
    const long long second = 44100;
    std::vector<float> in;
    for (long long i = 0; i < 2 * second; ++i) {
        const float a = i < second ? 0.25f : 0.0025f;
        const float v = static_cast<float>(a * std::sin(2.0 * M_PI * i / 100.0));
        in.push_back(v);
        in.push_back(v);
    }
    LSoundProcessMulti chain;
    chain.Append(new LSPGain(2.0f));
    auto* sep = new LSPGainMultiChannels;
    sep->SetGainFromDB(0, -6);
    sep->SetGainFromDB(1, 12);
    chain.Append(sep);
    chain.Append(new LSPPeakLimit());
    chain.Append(new LSPNoiseGate());  // -30 dB, 200 ms hold, closes to silence at once

    LSoundSource src = MemSource(in, 2, 1.0f);
    LSoundSource out = chain.OpenSource(src);
    EXPECT_EQ(out->GetMaxAmplitude(), 0.999969482421875f) << "the limiter's promise reaches the end";

    std::vector<float> got(in.size());
    for (long long at = 0; at < 2 * second; at += 441) out->Read(got.data() + at * 2, 441);

    const float gl = LdB<signed char>::GetTable()[-6].amplitude;
    const float gr = LdB<signed char>::GetTable()[12].amplitude;
    // Loud part: each limiter block peaks at the right channel's crest, so the limiter holds one
    // gain, limit / crest.
    const float crest = (0.25f * 2.0f) * gr;
    const float g = 0.999969482421875f / (static_cast<float>(0.25f * std::sin(2.0 * M_PI * 25 / 100.0)) * 2.0f * gr);
    ASSERT_NEAR(crest * g, 0.99997f, 1e-5f);
    // (limit / crest) x crest can round one ulp above the limit; the limiter never lets it out.
    const float limit = 0.999969482421875f;
    for (long long i = 0; i < second - 3 * 1260; ++i) {
        ASSERT_EQ(got[i * 2], std::clamp(((in[i * 2] * 2.0f) * gl) * g, -limit, limit)) << i;
        ASSERT_EQ(got[i * 2 + 1], std::clamp(((in[i * 2 + 1] * 2.0f) * gr) * g, -limit, limit)) << i;
    }
    // Quiet part: the gate holds for 200 ms (19 reads of 441 frames pass, scaled by the limiter's
    // rising gain), then closes to silence.
    for (long long r = 0; r < 100; ++r) {
        const long long from = (second + r * 441) * 2, to = from + 441 * 2;
        float peak = 0, inPeak = 0;
        for (long long k = from; k < to; ++k) {
            peak = std::max(peak, std::fabs(got[k]));
            inPeak = std::max(inPeak, std::fabs(in[k] * 2.0f * gr));
        }
        if (r < 19) {
            EXPECT_GT(peak, 0.4f * inPeak) << r;
            EXPECT_LE(peak, inPeak) << r;
        } else {
            EXPECT_EQ(peak, 0.0f) << r;
        }
    }
    for (float v : got) ASSERT_LE(std::fabs(v), 0.999969482421875f);
}

TEST(EffectChainOverSine, OutputStaysFiniteForAnyStoredSettings)
{
    // Extreme but storable settings of every effect here, over loud random input.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> noise(44100 * 2);
    for (float& v : noise) v = u(rng);
    struct Setting {
        const char* what;
        std::function<void(LSoundProcessMulti&)> build;
    } settings[] = {
        {"loudest gains, hard clip at the lowest level",
         [](auto& c) {
             c.Append(new LSPGain(4.0f));
             auto* s = new LSPGainMultiChannels;
             s->SetGainFromDB(0, 12);
             s->SetGainFromDB(1, 12);
             c.Append(s);
             c.Append(new LSPDistortion(1.0, LdB<signed char>::GetTable()[-32].amplitude));
         }},
        {"gates at their extremes",
         [](auto& c) {
             auto* g = new LSPNoiseGate;
             g->threshold = LdB<signed char>(12);
             g->attenuate = LdB<signed char>(0);
             g->hold = 0;
             g->release = 5000;
             g->attack = 5000;
             c.Append(g);
             auto* m = new LSPMultiBandNoiseGating;
             m->level = LdB<signed char>(-40);
             c.Append(m);
             auto* m0 = new LSPMultiBandNoiseGating;
             m0->level = LdB<signed char>(0);
             c.Append(m0);
         }},
        {"a four-band gate whose thresholds mean silence",
         [](auto& c) {
             auto* g = new LSPNoiseGates;
             for (auto& t : g->threshold) t = LdB<signed char>(-127);
             c.Append(g);
             auto* g2 = new LSPNoiseGates;
             for (auto& t : g2->threshold) t = LdB<signed char>(127);
             c.Append(g2);
         }},
    };
    for (auto& s : settings) {
        SCOPED_TRACE(s.what);
        LSoundProcessMulti chain;
        s.build(chain);
        LSoundSource src = MemSource(noise, 2);
        LSoundSource out = chain.OpenSource(src);
        auto v = Pull(out, 44100);
        for (float x : v) ASSERT_TRUE(std::isfinite(x));
    }
}
