// ctest-labels: effects
// The peak limiter and the advanced noise gate.
#include <gtest/gtest.h>

#include <llib/sound/lsoundbuffer.h>
#include <llib/effects/lsppeaklimit.h>
#include <llib/effects/lspnoisegateadvanced.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "effectfixtures.h"

using namespace fxtest;

namespace {

// The limiter worked out over a whole buffer at once, block by block, as an independent model of
// the streaming source: every block's gain needs the two blocks after it.
std::vector<float> ModelLimiter(const std::vector<float>& in, int ch, long long N, float limit, long long frames)
{
    const long long blocks = frames / N + 4;
    std::vector<float> x(static_cast<size_t>(blocks * N * ch), 0.0f);
    std::copy(in.begin(), in.end(), x.begin());
    auto gainOf = [&](long long b) {
        float p = GetBufferPeak(x.data() + b * N * ch, N * ch, 1);
        return p <= limit ? 1.0f : limit / p;
    };
    std::vector<float> out(static_cast<size_t>(frames * ch));
    float g0 = gainOf(0), g1 = g0, g2 = gainOf(1), g3 = gainOf(2), cur = g1;
    for (long long b = 0; b * N < frames; ++b) {
        if (b > 0) {
            g0 = g1;
            g1 = g2;
            g2 = g3;
            g3 = gainOf(b + 2);
        }
        float s = std::min((g0 + g1 + g2 + g3) / 4.0f - cur, std::min(g1, g2) - cur) / static_cast<float>(N);
        if (s < 0) s = std::min(s, -1e-7f);
        const float c = cur;
        for (long long k = 0; k < N && b * N + k < frames; ++k) {
            for (int j = 0; j < ch; ++j) {
                float v = x[(b * N + k) * ch + j];
                if (!(c >= 1.0f && s == 0.0f)) v = std::clamp(v * (c + k * s), -limit, limit);
                out[(b * N + k) * ch + j] = v;
            }
            cur = c + (k + 1) * s;
        }
    }
    return out;
}

// A streaming stand-in: flags itself as streaming so the limiter picks its shorter block.
class StreamingSource : public sndtest::MemorySource {
public:
    using MemorySource::MemorySource;
    bool IsStreaming() const override { return true; }
};

}  // namespace

TEST(PeakLimit, OpensOnlyOverSourcesThatCanExceedTheLimit)
{
    LSPPeakLimit limiter;  // 1 - 2^-15
    EXPECT_EQ(limiter.GetSoundProcessType(), 0);
    struct Case {
        float maxAmp;
        bool wrapped;
    } cases[] = {{1.0f, false}, {0.5f, false}, {0.999969482421875f, false}, {1.001f, true}, {16.0f, true}};
    for (auto c : cases) {
        LSoundSource src = MemSource({0.0f}, 1, c.maxAmp);
        LSoundSource out = limiter.OpenSource(src);
        EXPECT_EQ(out.Get() != src.Get(), c.wrapped) << c.maxAmp;
        if (c.wrapped) { EXPECT_EQ(out->GetMaxAmplitude(), 0.999969482421875f); }
    }
}

TEST(PeakLimit, BlockLengthFollowsRateAndStreaming)
{
    struct Case {
        int rate;
        bool streaming;
        long long block;
    } cases[] = {{44100, false, 1260}, {44100, true, 630}, {8000, false, 228}, {100, false, 16},
                 {1000000, false, 8192}, {1000000, true, 8192}};
    for (auto c : cases) {
        LSoundSource src(c.streaming ? new StreamingSource({0.0f}, c.rate, 1, 16.0f)
                                     : new sndtest::MemorySource({0.0f}, c.rate, 1, 16.0f));
        LSRCPeakLimit lim(src, 1.0f);
        EXPECT_EQ(lim.GetBlockFrames(), c.block) << c.rate;
    }
}

TEST(PeakLimit, LoudBlockGetsHalfGainAndQuietBlocksRecover)
{
    // Mono at 3500 Hz: N = 100. Block 3 holds a peak of 2.0, the rest 0.5.
    const long long N = 100;
    std::vector<float> in(N * 10, 0.5f);
    in[3 * N + 50] = 2.0f;
    LSoundSource src = MemSource(in, 1, 16.0f, 3500);
    LSoundSource lim = LSPPeakLimit(1.0f).OpenSource(src);
    auto out = Pull(lim, N * 10);
    EXPECT_FLOAT_EQ(out[3 * N + 50], 1.0f);
    // Every frame of the loud block is at or below half gain: the ramp got there before it.
    for (long long k = 0; k < N; ++k) EXPECT_LE(out[3 * N + k], 0.5f * in[3 * N + k] + 1e-6f);
    // Blocks before it start unchanged; the gain climbs back towards 1 afterwards.
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_LT(out[4 * N], out[6 * N]);
    EXPECT_LE(out[9 * N + 99], 0.5f);
    EXPECT_EQ(out, ModelLimiter(in, 1, N, 1.0f, N * 10));
}

TEST(PeakLimit, SignalBelowTheLimitPassesBitForBit)
{
    std::vector<float> in = Sine(5000, 2, 440.0, 0.9);
    LSoundSource src = MemSource(in, 2, 16.0f);
    LSoundSource lim = LSPPeakLimit().OpenSource(src);
    ASSERT_NE(lim.Get(), src.Get());
    auto out = Pull(lim, 5000);
    EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0);
}

TEST(PeakLimit, NeverExceedsTheLimitAndMatchesTheModelWhateverTheReadSizes)
{
    const float limit = 0.999969482421875f;
    std::mt19937 rng(12345);
    struct Case {
        const char* what;
        std::vector<float> in;
    };
    std::vector<float> noise(44100 * 2), spikes(44100 * 2, 0.0f), bursts(44100 * 2);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (float& v : noise) v = u(rng);
    for (size_t i = 0; i < spikes.size(); i += 997) spikes[i] = (i % 2 ? -2.0f : 2.0f);
    for (size_t i = 0; i < bursts.size(); ++i) bursts[i] = ((i / 3000) % 2 ? 2.0f : 0.3f) * std::sin(i * 0.05f);
    const Case cases[] = {{"sine peaking at 2.0", Sine(44100, 2, 440.0, 2.0)},
                          {"random", noise},
                          {"isolated spikes", spikes},
                          {"loud and quiet bursts", bursts}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundSource src = MemSource(c.in, 2, 16.0f);
        LSoundSource lim = LSPPeakLimit(limit).OpenSource(src);
        std::vector<float> out(c.in.size());
        std::uniform_int_distribution<long long> size(1, 3000);
        long long done = 0, total = static_cast<long long>(c.in.size()) / 2;
        while (done < total) {
            long long n = std::min(size(rng), total - done);
            lim->Read(out.data() + done * 2, n);
            done += n;
        }
        float peak = 0;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LE(peak, limit);
        EXPECT_GT(peak, 0.9f);
        // Each read starts its ramp from the gain stored at the end of the last one, so the model
        // (one ramp per block) agrees to within float rounding, which the -1e-7 floor of a falling
        // step can stretch to a few parts in 10^4 over a block.
        auto model = ModelLimiter(c.in, 2, 1260, limit, total);
        float worst = 0;
        for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - model[i]));
        EXPECT_LT(worst, 1e-3f);
    }
}

TEST(PeakLimit, PositionsAccountForTheFramesHeldBack)
{
    std::vector<float> in(44100, 0.1f);
    auto* mem = new sndtest::MemorySource(in, 44100, 1, 16.0f);
    LSoundSource src(mem);
    LSRCPeakLimit* raw = new LSRCPeakLimit(src, 0.5f);
    LSoundSource lim(raw);
    EXPECT_EQ(lim->GetPositionSample(), 0);
    auto out = Pull(lim, 100);
    EXPECT_EQ(mem->pos, 3 * 1260);
    EXPECT_EQ(lim->GetPositionSample(), 100);
    long held = 0;
    EXPECT_TRUE(lim->ControlMessage(4, &held));
    EXPECT_EQ(held, 3 * 1260 - 100);
    EXPECT_EQ(lim->GetEndSample(), 44100);
    lim->Seek(1000);
    EXPECT_EQ(mem->pos, 1000 + 3 * 1260);
    EXPECT_EQ(lim->GetPositionSample(), 1000);
}

TEST(NoiseGateAdvanced, LevelsRoundHalfAwayFromZero)
{
    struct Case {
        float peak;
        int level;
    } cases[] = {{0.0f, -127}, {1.0f, 0}, {0.5f, -6}, {2.0f, 6}, {1e-9f, -127}, {1e30f, 127},
                 {0.0316227766f, -30}, {0.0281838f, -31}, {0.0330f, -30}, {0.0336f, -29}};
    for (auto c : cases) EXPECT_EQ(LSRCNoiseGateAdvanced::BlockLevel(c.peak), c.level) << c.peak;
}

TEST(NoiseGateAdvanced, HoldThenCloseAndOpenAtOnce)
{
    // -30 dB threshold, 200 ms hold, no ramps, closing to silence: reads of 4410 frames.
    const float quiet = 0.0281838f;  // -31 dB
    const float loud = 0.04f;        // about -28 dB
    std::vector<float> in;
    for (int r = 0; r < 4; ++r) {
        const float a = r < 2 ? quiet : (r == 2 ? loud : quiet);
        for (int i = 0; i < 4410; ++i) in.push_back(i % 2 ? a : -a);
    }
    LSoundSource src = MemSource(in, 1);
    LSPNoiseGateAdvanced gate;
    LSoundSource g = gate.OpenSource(src);
    auto* raw = static_cast<LSRCNoiseGateAdvanced*>(g.Get());
    EXPECT_EQ(raw->GetHoldFrames(), 8820);
    EXPECT_EQ(raw->GetReleaseStep(), 1.0f);
    auto r1 = Pull(g, 4410);
    EXPECT_EQ(r1, std::vector<float>(in.begin(), in.begin() + 4410)) << "4410 frames below: still holding";
    auto r2 = Pull(g, 4410);
    EXPECT_EQ(Peak(r2), 0.0f) << "8820 frames below: closed at once";
    auto r3 = Pull(g, 4410);
    EXPECT_EQ(r3, std::vector<float>(in.begin() + 8820, in.begin() + 13230)) << "open from the first granule";
    auto r4 = Pull(g, 4410);
    EXPECT_EQ(Peak(r4), quiet) << "the hold starts again";
}

TEST(NoiseGateAdvanced, APeakAtTheThresholdCountsAsBelow)
{
    std::vector<float> in(1000, 0.0316227766f);  // exactly -30 dB
    LSoundSource src = MemSource(in, 1);
    LSPNoiseGateAdvanced gate;
    gate.holdTime = 0;
    LSoundSource g = gate.OpenSource(src);
    EXPECT_EQ(Peak(Pull(g, 1000)), 0.0f);
}

TEST(NoiseGateAdvanced, AttackRisesPerGranuleAndReleaseStartsFromTheStoredGain)
{
    LSPNoiseGateAdvanced gate;
    gate.holdTime = 0;
    gate.attackTime = 100;   // 4410 frames = 68 granules
    gate.releaseTime = 100;
    gate.attenuation = LdB<signed char>(-127);
    std::vector<float> in;
    auto add = [&](int frames, float a) {
        for (int i = 0; i < frames; ++i) in.push_back(a);
    };
    add(69 * 64, 0.001f);  // closes over 68 granules
    add(640, 0.5f);        // opens for 10 granules
    add(1280, 0.001f);     // release from the gain reached
    LSoundSource src = MemSource(in, 1);
    LSoundSource g = gate.OpenSource(src);
    auto* raw = static_cast<LSRCNoiseGateAdvanced*>(g.Get());
    EXPECT_FLOAT_EQ(raw->GetAttackStep(), 1.0f / 68.0f);
    EXPECT_FLOAT_EQ(raw->GetReleaseStep(), 1.0f / 68.0f);
    auto closing0 = Pull(g, 69 * 64);
    EXPECT_FLOAT_EQ(closing0[0], 0.001f * 67.0f / 68.0f);
    EXPECT_EQ(raw->GetGain(), 0.0f);
    auto open = Pull(g, 640);
    for (int gr = 0; gr < 10; ++gr) EXPECT_FLOAT_EQ(open[gr * 64], 0.5f * (gr + 1) / 68.0f) << gr;
    const float reached = raw->GetGain();
    EXPECT_FLOAT_EQ(reached, 10.0f / 68.0f);
    auto closing = Pull(g, 640);
    EXPECT_FLOAT_EQ(closing[0], 0.001f * (reached - 1.0f / 68.0f)) << "not from 1.0";
    auto rest = Pull(g, 640);
    EXPECT_EQ(Peak(rest), 0.0f);
}

TEST(NoiseGateAdvanced, HoldPassesAtFullLevelAfterAShortOpening)
{
    LSPNoiseGateAdvanced gate;
    gate.holdTime = 100;  // 4410 frames
    gate.attackTime = 100;
    gate.releaseTime = 0;
    gate.attenuation = LdB<signed char>(-6);
    std::vector<float> in(64 * 200);
    for (size_t i = 0; i < in.size(); ++i) in[i] = (i < 64 * 100) ? 0.001f : (i < 64 * 110 ? 0.5f : 0.001f);
    LSoundSource src = MemSource(in, 1);
    LSoundSource g = gate.OpenSource(src);
    auto* raw = static_cast<LSRCNoiseGateAdvanced*>(g.Get());
    Pull(g, 64 * 100);  // closes to -6 dB after the hold
    const float closed = LdB<signed char>::GetTable()[-6].amplitude;
    EXPECT_FLOAT_EQ(raw->GetGain(), closed);
    Pull(g, 64 * 10);  // a short opening: the gain climbs only part of the way
    const float reached = raw->GetGain();
    EXPECT_LT(reached, 1.0f);
    auto hold = Pull(g, 64 * 60);  // 3840 frames: within the hold
    EXPECT_EQ(hold[0], 0.001f) << "the hold passes the block unchanged";
    auto after = Pull(g, 64 * 30);
    EXPECT_FLOAT_EQ(after[0], 0.001f * closed) << "release of 0 ms: straight to the closed level";
}

// The live road's limiter: what stays under the limit comes out bit for bit, a look-ahead later;
// a loud stretch of any shape never passes the limit, the gain falls towards it smoothly (by at
// most 1 / (look-ahead + 1) of the way per frame) and climbs back after it; reads of any size give
// the same.
TEST(PeakLimitLive, DelaysByItsLookAheadAndNeverPassesTheLimit)
{
    const float limit = 0.999969482421875f;
    std::vector<float> in = Sine(44100, 2, 300.0, 0.5);
    // A tenth of a second 12 dB over full scale, a click of 8.0, and noise over full scale.
    for (size_t k = 2 * 8820; k < 2 * 13230; ++k) in[k] *= 8.0f;
    in[2 * 20000] = 8.0f;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-3.0f, 3.0f);
    for (size_t k = 2 * 30000; k < 2 * 32000; ++k) in[k] = noise(rng);
    LSoundSource src = MemSource(in, 2, 16.0f);
    LSRCPeakLimitLive* lim = new LSRCPeakLimitLive(src, limit);
    LSoundSource holder(lim);
    const long long look = lim->GetLookAhead();
    EXPECT_EQ(look, 66);  // 1.5 ms at 44100 Hz
    // It holds back what it looks ahead at: as many frames are ready from it as from its input.
    EXPECT_EQ(lim->GetEndSample() - lim->GetPositionSample(), src->GetEndSample() - src->GetPositionSample());
    auto out = Pull(holder, 44100);
    for (long long k = 0; k < look; ++k) EXPECT_EQ(out[2 * k], 0.0f);
    // Before anything loud: the input, delayed.
    for (long long k = look; k < 8000; ++k) ASSERT_EQ(out[2 * k], in[2 * (k - look)]) << k;
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, limit);
    EXPECT_GT(peak, 0.99f);
    // The gain of each frame (output over its input, where the input is large enough to say):
    // it falls smoothly and is back near 1 a quarter of a second after the loud part.
    double lastGain = 1.0;
    long long lastK = 8820 - 100;
    for (long long k = lastK; k < 8820 + 200; ++k) {
        const float x = in[2 * k];
        if (std::fabs(x) < 0.05f) continue;
        const double g = out[2 * (k + look)] / x;
        EXPECT_GE(g, lastGain - static_cast<double>(k - lastK) / (look + 1) - 1e-4) << k;
        lastGain = g;
        lastK = k;
    }
    EXPECT_NEAR(out[2 * (43000 + look)] / in[2 * 43000], 1.0, 0.01);

    // A steady tone 8 dB over full scale, low and high: its crests are brought down whole, not cut
    // flat (no more than the two frames a crest can fall between at the peak).
    for (double hz : {110.0, 440.0, 2000.0}) {
        std::vector<float> tone = Sine(44100, 2, hz, 2.52);
        LSoundSource ts = MemSource(tone, 2, 16.0f);
        LSoundSource tl(new LSRCPeakLimitLive(ts, limit));
        auto t = Pull(tl, 44100);
        float top = 0;
        for (size_t k = 2 * 4410; k < t.size(); ++k) top = std::max(top, std::fabs(t[k]));
        EXPECT_LE(top, limit);
        EXPECT_GT(top, 0.97f) << hz;
        int run = 0, longest = 0;
        for (size_t k = 2 * 4410; k < t.size(); k += 2) {
            run = std::fabs(t[k]) >= top - 1e-6f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, 2) << hz << " Hz: a flat top";
    }

    // Reads of other sizes give the same.
    LSoundSource src2 = MemSource(in, 2, 16.0f);
    LSoundSource lim2(new LSRCPeakLimitLive(src2, limit));
    std::vector<float> pieces;
    for (long long done = 0, n = 1; done < 44100; done += n, n = n % 700 + 37) {
        const long long m = std::min(n, 44100 - done);
        auto part = Pull(lim2, m);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_EQ(pieces, out);
}

// The bare live limiter (the one the live pump runs over its mixed blocks) is the source form's
// state: blocks handed to it one after another come out as the source form gives them, so what it
// holds back and its gain carry over from one block to the next whoever made them. A block of
// another channel count starts again from silence; one wider than it has room for is silenced.
TEST(PeakLimitLive, TheBareLimiterCarriesItsStateFromBlockToBlock)
{
    const float limit = kPeakLimitFullScale;
    std::vector<float> in = Sine(8000, 2, 300.0, 2.5);
    LSoundSource src = MemSource(in, 2, 16.0f);
    LSoundSource lim(new LSRCPeakLimitLive(src, limit));
    const auto reference = Pull(lim, 8000);

    LPeakLimiterLive bare(44100, 8, limit);
    ASSERT_TRUE(bare.IsOK());
    EXPECT_EQ(bare.GetLookAhead(), 66);
    std::vector<float> blocks = in;
    for (long long done = 0, n = 1; done < 8000; done += n, n = n % 300 + 29)
        bare.Process(blocks.data() + done * 2, std::min(n, 8000 - done), 2);
    EXPECT_EQ(blocks, reference);

    // One channel now: the stereo frames held back do not come out in it.
    std::vector<float> mono(200, 0.5f);
    bare.Process(mono.data(), 200, 1);
    for (long long k = 0; k < 66; ++k) ASSERT_EQ(mono[k], 0.0f) << k;
    for (long long k = 66; k < 200; ++k) ASSERT_EQ(mono[k], 0.5f) << k;

    std::vector<float> wide(9 * 10, 0.5f);
    bare.Process(wide.data(), 10, 9);
    for (float v : wide) ASSERT_EQ(v, 0.0f);
}
