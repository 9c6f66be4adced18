// ctest-labels: effects
// "Noise Gate" and "Multiband Noise Gating": parameters, presets, records, and the four-band gate's
// band split and gains.
#include <gtest/gtest.h>

#include <llib/effects/lspnoisegate.h>
#include <llib/effects/lspnoisegateadvanced.h>

#include <cmath>
#include <limits>
#include <memory>

#include "effectfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

using dB = LdB<signed char>;

// Checks the simple noise gate and the four-band one, from their settings and file records down to
// the samples they give out. Settings are tested through parameter records, presets, copies and
// loaded files, where levels stored as gains become whole decibels within a range. The four-band
// source is then taken apart: block size and read-ahead first, then the gain targets, then the
// band filters. A last test runs the whole effect and compares loudness before and after with Rms.
float Rms(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0;
    // The range counts interleaved samples, not frames, and must not be empty because the sum is
    // divided by its length. Summing in double keeps rounding small over tens of thousands of
    // samples.
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return static_cast<float>(std::sqrt(s / double(to - from)));
}

}  // namespace

TEST(NoiseGate, ParametersAndPreset)
{
    LSPNoiseGate g;
    EXPECT_EQ(Name(g), "Noise Gate");
    EXPECT_EQ(g.GetSoundProcessType(), 30);
    ASSERT_EQ(g.GetNumParameters(), 5);
    struct Case {
        const char* name;
        const char* unit;
        int type, min, max, value;
    } cases[] = {{"Threshold", "dB", LSPP_DB, -127, 12, -30}, {"Hold", "ms", LSPP_INT32, 0, 5000, 200},
                 {"Release", "ms", LSPP_INT32, 0, 5000, 0},    {"Attack", "ms", LSPP_INT32, 0, 5000, 0},
                 {"Attenuate", "dB", LSPP_DB, -127, 0, -127}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        LSoundProcessParameter p;
        g.GetParameterByIndex(i, &p);
        EXPECT_STREQ(p.name, cases[i].name);
        EXPECT_STREQ(p.unit, cases[i].unit);
        EXPECT_EQ(p.type, cases[i].type);
        // Levels are stored as a one-byte dB type and times as int, so the accessor's template
        // type has to follow p.type.
        if (p.type == LSPP_DB) {
            EXPECT_EQ(p.Min<dB>().value, cases[i].min);
            EXPECT_EQ(p.Max<dB>().value, cases[i].max);
            EXPECT_EQ(p.Value<dB>().value, cases[i].value);
        } else {
            EXPECT_EQ(p.Min<int>(), cases[i].min);
            EXPECT_EQ(p.Max<int>(), cases[i].max);
            EXPECT_EQ(p.Value<int>(), cases[i].value);
        }
    }
    EXPECT_EQ(g.GetIndexInPreset(), 0);
    char name[260] = "x";
    g.GetPresetsName(0, name);
    EXPECT_STREQ(name, "Default");
    // An index past the last preset empties the buffer; the name from the call before must not
    // remain.
    g.GetPresetsName(1, name);
    EXPECT_STREQ(name, "");
    int one = 1;
    // Index 2 is the release time. A change of 1 ms is enough for the settings to stop matching
    // the preset.
    g.SetParameterByIndex(2, &one);
    EXPECT_EQ(g.release, 1);
    EXPECT_EQ(g.GetIndexInPreset(), -1);
    // A level is passed as a single signed byte, so a plain signed char serves as the parameter's
    // buffer.
    signed char t = -50;
    g.SetParameterByIndex(0, &t);
    std::unique_ptr<LSoundProcess> c(g.GetNewCopy());
    auto* cg = dynamic_cast<LSPNoiseGate*>(c.get());
    ASSERT_TRUE(cg);
    EXPECT_EQ(cg->threshold.value, -50);
    EXPECT_EQ(cg->release, 1);
    g.SetPreset(0);
    EXPECT_EQ(g.GetIndexInPreset(), 0);
}

TEST(NoiseGate, OpensTheAdvancedGateWithItsSettings)
{
    LSPNoiseGate g;
    g.hold = 10;  // 441 frames
    std::vector<float> in(2000, 0.01f);  // -40 dB: below the threshold
    LSoundSource src = MemSource(in, 1);
    LSoundSource out = g.OpenSource(src);
    ASSERT_TRUE(dynamic_cast<LSRCNoiseGateAdvanced*>(out.Get()));
    // Only the very first sample is checked for passing at full level. The next 400 frames must be
    // exactly zero, so the gate has to be shut by frame 400; the default attenuation of -127 dB
    // counts as silence.
    EXPECT_EQ(Pull(out, 400)[0], 0.01f);
    EXPECT_EQ(Peak(Pull(out, 400)), 0.0f);
}

TEST(NoiseGate, RecordsOldAndNewAndOutOfRangeValues)
{
    qtest::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> record;
        int threshold, hold, release, attack, attenuate;
    };
    // Levels in these records are gains, converted by 20 * log10: 100 is +40 dB and 2 is about +6
    // dB. The older integer form has 2^24 as full scale, so 8388608 is 0.5, or -6 dB, and 530542
    // is about 0.0316, or -30 dB. Fields that a case does not write are expected at their
    // defaults.
    const Case cases[] = {
        {"saved form",
         [](auto& w) {
             LSPNoiseGate g;
             g.threshold = dB(-45);
             g.hold = 1000;
             g.release = 30;
             g.attack = 5;
             g.attenuate = dB(-12);
             return g.SaveToSDF(w);
         },
         -45, 1000, 30, 5, -12},
        {"fixed-point levels of older files",
         [](auto& w) { return w.WriteInt(0x2001, 530542) && w.WriteInt(0x2003, 8388608); }, -30, 200, 0, 0, -6},
        {"short time payloads leave the times",
         [](auto& w) { const unsigned char b[2] = {1, 1}; return w.WriteBlob(0x2005, b, 2) && w.WriteBlob(0x2007, b, 2); },
         -30, 200, 0, 0, -127},
        {"times out of range", [](auto& w) { return w.WriteInt(0x2005, -5) && w.WriteInt(0x2006, 1000000) && w.WriteInt(0x2007, 5001); },
         -30, 0, 5000, 5000, -127},
        {"levels above their ranges", [](auto& w) { return w.WriteFloat(0x2002, 100.0f) && w.WriteFloat(0x2004, 2.0f); },
         -30 + 70, 200, 0, 0, 0},
        {"NaN levels keep the defaults", [&](auto& w) { return w.WriteFloat(0x2002, nan) && w.WriteFloat(0x2004, nan); },
         -30, 200, 0, 0, -127},
        {"zero gain is silence", [](auto& w) { return w.WriteFloat(0x2002, 0.0f); }, -127, 200, 0, 0, -127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        auto* g = dynamic_cast<LSPNoiseGate*>(LoadOne(dir / "g.quelor", 30, c.record, holder));
        ASSERT_TRUE(g);
        // The case with a gain of 100 states the unlimited result, -30 + 70 = 40, and min brings
        // it down to the threshold's upper limit of 12.
        EXPECT_EQ(g->threshold.value, std::min(c.threshold, 12));
        EXPECT_EQ(g->hold, c.hold);
        EXPECT_EQ(g->release, c.release);
        EXPECT_EQ(g->attack, c.attack);
        EXPECT_EQ(g->attenuate.value, c.attenuate);
    }
    LSPNoiseGate flat;
    ASSERT_TRUE(LoadFlat(dir / "f.quelor", [](auto& w) {
        return w.WriteFloat(1, 0.1f) && w.WriteInt(2, 50) && w.WriteInt(3, 60) && w.WriteInt(4, 70) && w.WriteFloat(5, 0.5f);
    }, flat));
    // The flat form uses the field numbers 1 to 5. A gain of 0.1 is -20 dB, and 0.5 is -6.02 dB,
    // which becomes -6.
    EXPECT_EQ(flat.threshold.value, -20);
    EXPECT_EQ(flat.hold, 50);
    EXPECT_EQ(flat.release, 60);
    EXPECT_EQ(flat.attack, 70);
    EXPECT_EQ(flat.attenuate.value, -6);
}

TEST(MultiBandGating, ParameterPresetRecordAndThresholds)
{
    LSPMultiBandNoiseGating m;
    EXPECT_EQ(Name(m), "Multiband Noise Gating");
    EXPECT_EQ(m.GetSoundProcessType(), 31);
    LSoundProcessParameter p;
    m.GetParameterByIndex(0, &p);
    EXPECT_STREQ(p.name, "Noise Gate Level");
    EXPECT_EQ(p.Min<dB>().value, -40);
    EXPECT_EQ(p.Max<dB>().value, 0);
    EXPECT_EQ(p.Value<dB>().value, -20);
    char name[260];
    m.GetPresetsName(0, name);
    EXPECT_STREQ(name, "Remove Hum and Hiss");
    EXPECT_EQ(m.GetIndexInPreset(), 0);

    // The four thresholds are the level plus 3, 0, -3 and 0 dB, held to -127 to 127. Level 126
    // would give 129 for the first band, which does not fit a signed char and has to stop at 127
    // instead of wrapping to a negative level.
    struct Case {
        int level;
        int t[4];
    } cases[] = {{-20, {-17, -20, -23, -20}}, {126, {127, 126, 123, 126}}, {-126, {-123, -126, -127, -126}}};
    for (auto c : cases) {
        m.level = dB(static_cast<signed char>(c.level));
        dB t[4];
        m.GetThresholds(t);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i].value, c.t[i]) << c.level << " " << i;
    }
    // The loop above left the level at -126, which is not the preset's -20.
    EXPECT_EQ(m.GetIndexInPreset(), -1);
    m.SetPreset(0);
    EXPECT_EQ(m.level.value, -20);

    qtest::TempDir dir;
    // Level -33 makes a round trip. 1677722 is 0.1 of 2^24, so -20 dB. The gains 1e-9 and 10 are
    // -180 and +20 dB and end at the range limits, -40 and 0.
    struct Rec {
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> record;
        int level;
    } recs[] = {{[](auto& w) { LSPMultiBandNoiseGating s; s.level = dB(-33); return s.SaveToSDF(w); }, -33},
                {[](auto& w) { return w.WriteInt(0x2001, 1677722); }, -20},
                {[](auto& w) { return w.WriteFloat(0x2002, 1e-9f); }, -40},
                {[](auto& w) { return w.WriteFloat(0x2002, 10.0f); }, 0}};
    for (auto& r : recs) {
        LSoundProcessMulti holder;
        auto* g = dynamic_cast<LSPMultiBandNoiseGating*>(LoadOne(dir / "m.quelor", 31, r.record, holder));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->level.value, r.level);
    }
    LSPMultiBandNoiseGating flat;
    ASSERT_TRUE(LoadFlat(dir / "f.quelor", [](auto& w) { return w.WriteFloat(1, 0.05f); }, flat));
    // 20 * log10(0.05) is -26.02, which becomes -26.
    EXPECT_EQ(flat.level.value, -26);
}

TEST(MultiBandGating, BlockSizeAndTheTwoBlocksReadAhead)
{
    // A block is a thirtieth of a second, rounded down and held between 20 and 8192 frames. 44100
    // gives 1470, 599 gives 19 and is raised to 20, and 300000 gives 10000 and is cut to 8192.
    struct Case {
        int rate;
        long long block;
    } cases[] = {{44100, 1470}, {500, 20}, {599, 20}, {600, 20}, {8000, 266}, {300000, 8192}};
    for (auto c : cases) {
        // The plain pointer is kept beside the LSoundSource so that the test can see how far the
        // input has been read.
        auto* mem = new sndtest::MemorySource(std::vector<float>(100, 0.0f), c.rate, 1);
        LSoundSource src(mem);
        LSRCNoiseGates g(src, -20, -20, -20, -20);
        EXPECT_EQ(g.GetBlockFrames(), c.block) << c.rate;
        // The constructor alone moves the input on by two blocks, while the gate still reports
        // position 0. The input holds just 100 samples, so for most rates pos counts frames asked
        // for beyond its end.
        EXPECT_EQ(mem->pos, 2 * c.block);
        EXPECT_EQ(g.GetPositionSample(), 0);
    }
}

TEST(MultiBandGating, UnusableInputPassesThroughAndSilenceStaysSilent)
{
    LSPNoiseGates gates;
    LSoundSource bad(kSoundStateBadLoop);
    // OpenSource gets a second handle, so bad stays as it was for the comparison of pointers.
    LSoundSource same = bad;
    EXPECT_EQ(gates.OpenSource(same).Get(), bad.Get());

    LSoundSource quiet = MemSource(std::vector<float>(44100 * 2, 0.0f), 2);
    LSoundSource out = LSPMultiBandNoiseGating().OpenSource(quiet);
    auto v = Pull(out, 44100);
    EXPECT_EQ(Peak(v), 0.0f);
}

TEST(MultiBandGating, TargetsFollowEachBandsPeakAgainstItsThreshold)
{
    // Weights are reciprocals of the band thresholds, so peak times weight is 1 exactly at the
    // threshold.
    const float w[4] = {1 / 0.1f, 1 / 0.2f, 1 / 0.05f, 1 / 0.01f};
    struct Case {
        const char* what;
        float peaks[4];
        float targets[4];
    } cases[] = {
        {"each band alone at its threshold", {0.1f, 0, 0, 0}, {1, 0, 0, 0}},
        {"half the threshold", {0, 0.1f, 0, 0}, {0, 0.5f, 0, 0}},
        {"a loud band is limited to 1", {0, 0, 0, 5.0f}, {0, 0, 0, 1}},
        {"neighbour leaking in", {0.1f, 0.2f, 0, 0}, {0.5f, 0.96875f, 0, 0}},
        {"a band swamped by its neighbour closes instead of inverting", {0.01f, 0.4f, 0, 0}, {0, 1, 0, 0}},
        {"silence", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        float t[4];
        LSRCNoiseGates::Targets(c.peaks, w, t);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(t[i], c.targets[i], 1e-6f) << i;
    }
    // A threshold of silence opens at any sound and stays a number.
    const float open[4] = {std::numeric_limits<float>::max(), 1, 1, 1};
    const float tiny[4] = {1e-20f, 0, 0, 0};
    float t[4];
    LSRCNoiseGates::Targets(tiny, open, t);
    EXPECT_EQ(t[0], 1.0f);
}

TEST(MultiBandGating, BandsSplitAtTheirCrossoverFrequencies)
{
    // Each sine lands mostly in the band its frequency belongs to: below 50 Hz nowhere, then 50-400,
    // 400-1100, 1100-2600 Hz and the residual above.
    struct Case {
        double freq;
        int band;  // -1: removed
    } cases[] = {{5, -1}, {200, 0}, {700, 1}, {1700, 2}, {6000, 3}, {12000, 3}};
    for (auto c : cases) {
        SCOPED_TRACE(c.freq);
        LSoundSource src = MemSource(Sine(44100, 1, c.freq, 0.5), 1);
        LSRCNoiseGates g(src, -20, -20, -20, -20);
        const long long h = g.GetBlockFrames();
        std::vector<float> parts[4];
        for (auto& p : parts) p.assign(h, 0.0f);
        float energy[4] = {0, 0, 0, 0};
        for (int block = 0; block < 20; ++block) {
            // The input goes into the fourth buffer, and Filter leaves the residual band there in
            // its place. The other three buffers receive the low, middle and upper bands.
            src->Read(parts[3].data(), h);
            g.Filter(parts[0].data(), parts[1].data(), parts[2].data(), parts[3].data());
            // The first ten blocks, a third of a second, are left out so that the filters'
            // start-up does not count.
            if (block >= 10)
                for (int b = 0; b < 4; ++b) energy[b] += Rms(parts[b], 0, h);
        }
        int best = 0;
        for (int b = 1; b < 4; ++b)
            if (energy[b] > energy[best]) best = b;
        if (c.band < 0) {
            // Energy is a sum over ten blocks, so a tenth of it is the mean RMS. The limit is 20 %
            // of the sine's own RMS of 0.5 * 0.707, about 0.07.
            for (int b = 0; b < 4; ++b) EXPECT_LT(energy[b] / 10, 0.5f * 0.707f * 0.2f) << b;
        } else {
            EXPECT_EQ(best, c.band);
        }
    }
    // At a crossover the low band holds about -3 dB of what it is given.
    LSoundSource src = MemSource(Sine(44100, 1, 400, 1.0), 1);
    LSRCNoiseGates g(src, -20, -20, -20, -20);
    const long long h = g.GetBlockFrames();
    std::vector<float> p1(h), p2(h), p3(h), r(h);
    float rms = 0;
    for (int block = 0; block < 20; ++block) {
        src->Read(r.data(), h);
        g.Filter(p1.data(), p2.data(), p3.data(), r.data());
        // Only the last block is measured, once the filter has settled.
        if (block == 19) rms = Rms(p1, 0, h);
    }
    // A full-scale sine has an RMS of 0.707, and -3 dB is another factor of 0.707, so about 0.5 is
    // expected.
    EXPECT_NEAR(rms, 0.707f * 0.707f, 0.04f);
}

TEST(MultiBandGating, LoudSpeechBandPassesAndQuietHissIsRemoved)
{
    // At the default level of -20 dB both tones face a threshold of 0.1. An amplitude of 0.5 is
    // above it and opens the band fully. 0.002 and 0.003 reach only 2 % and 3 % of it, so the gain
    // stays below the 0.05 allowed.
    struct Case {
        const char* what;
        double freq, amp;
        float minRatio, maxRatio;
    } cases[] = {{"loud 700 Hz tone", 700, 0.5, 0.85f, 1.2f}, {"quiet 700 Hz tone", 700, 0.002, 0.0f, 0.05f},
                 {"loud 6 kHz tone", 6000, 0.5, 0.85f, 1.2f}, {"quiet 6 kHz hiss", 6000, 0.003, 0.0f, 0.05f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = Sine(44100, 2, c.freq, c.amp);
        LSoundSource src = MemSource(in, 2);
        LSoundSource out = LSPMultiBandNoiseGating().OpenSource(src);
        auto v = Pull(out, 44100);
        for (float x : v) ASSERT_TRUE(std::isfinite(x));
        // The stereo samples 20000 to 80000 are frames 10000 to 40000, which leaves out the
        // opening of the gate and the end of the signal.
        const float ratio = Rms(v, 20000, 80000) / Rms(in, 20000, 80000);
        EXPECT_GE(ratio, c.minRatio);
        EXPECT_LE(ratio, c.maxRatio);
    }
}
