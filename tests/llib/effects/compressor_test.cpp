// ctest-labels: effects acceptance
// The compressors: the simple compressor's table and its per-block rate limits, the graphic
// compressor's curve table, presets, side chain, look-ahead, RMS and peak modes, positions, and both
// descriptors' parameters, presets and records (one record read by python3).
#include <gtest/gtest.h>

#include <llib/effects/lspcompressor.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effectfixtures.h"
#include "soundfixtures.h"
#include "testsupport.h"

using namespace fxtest;
using sndtest::MemorySource;

namespace {

double DB(double gain) { return 20.0 * std::log10(gain); }

// A source that records how it is used: every seek, and whether reads follow each other.
class WatchedSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    void Read(float* buffer, long long frames) override
    {
        if (pos != expectedNext) ++jumps;
        MemorySource::Read(buffer, frames);
        framesRead += frames;
        expectedNext = pos;
    }
    void Seek(long long frame) override
    {
        ++seeks;
        MemorySource::Seek(frame);
        expectedNext = frame;
    }
    int seeks = 0;
    int jumps = 0;
    long long framesRead = 0;
    long long expectedNext = 0;
};

// Mono blocks of constant value, one value per block of n frames.
std::vector<float> Steps(const std::vector<double>& values, long long n)
{
    std::vector<float> v;
    for (double x : values) v.insert(v.end(), static_cast<size_t>(n), static_cast<float>(x));
    return v;
}

// The constant value whose block level is the given dB (10 log10(2 x^2) = dB).
double LevelValue(double dB) { return std::sqrt(std::pow(10.0, dB / 10.0) / 2.0); }

std::unique_ptr<LSRCCompressor> Graphic(LSoundSource in, int preset, bool rms, int lookAhead = 0,
                                        signed char low = 0, int attack = -1)
{
    LSPDRCPointLine d;
    if (preset > 0) d.SetPreset(preset);
    return std::make_unique<LSRCCompressor>(in, d.curve, rms, attack > 0 ? attack : d.nAttack, d.nRelease, lookAhead,
                                            d.nBlockTime, low, d.dbMiddle, d.dbHigh);
}

double RmsDB(const std::vector<float>& v, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return 10 * std::log10(2 * s / double(to - from));
}

}  // namespace

TEST(CompressorTable, SimpleTablesFollowThresholdRatioAndLimit)
{
    struct Case {
        signed char threshold;
        double ratio;  // dB per dB
        signed char limit;
    };
    const Case cases[] = {{-60, 1, 0}, {-20, 2, -5}, {-40, 3, -10}, {-10, 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " / " + std::to_string(c.ratio) + " / " + std::to_string(c.limit));
        LCompressorTableGain t;
        t.Build(c.threshold, std::pow(10.0, -c.ratio / 20.0), c.limit);
        const double below = (c.limit - c.threshold) * c.ratio;
        for (int k = 0; k < 256; ++k) {
            const int level = k - 128;
            double expected;
            if (level < c.threshold) expected = below;
            else if (level <= c.limit) expected = below - (level - c.threshold) * c.ratio;
            else expected = -(level - c.limit);  // 0.8913 per dB: slightly off 1 dB, adding up
            ASSERT_NEAR(DB(t[k]), expected, 0.001 + 0.0005 * std::max(0, level - c.limit)) << "level " << level;
        }
    }
    // The default settings: quiet input is raised by 60 dB, -60..0 dB comes out at 0 dB.
    LCompressorTableGain d;
    d.Build(-60, 0.8912509381337456, 0);
    for (int level : {-127, -90, -61}) EXPECT_NEAR(DB(d[level + 128]), 60.0, 1e-3);
    for (int level : {-60, -30, -1, 0, 3}) EXPECT_NEAR(level + DB(d[level + 128]), 0.0, 0.01);
}

TEST(CompressorTable, CurveTablesOfTheDefaultAndThePresets)
{
    LSPDRCPointLine d;
    LCompressorTableGain t;
    t.Build(d.curve);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], 1.0f) << k;

    // Hard Limit: output follows input up to -12 dB and stays at -12 dB above. Each segment steps
    // its input level from its first point's truncated index, so entry k of the segment from -12
    // (index 204) stands for -12 + (k - 204) x 12 / 52 dB, not for its nominal level.
    d.SetPreset(4);
    t.Build(d.curve);
    for (int k = 0; k < 204; ++k) ASSERT_NEAR(DB(t[k]), 0.0, 1e-4) << k;
    for (int k = 204; k < 256; ++k) ASSERT_NEAR(DB(t[k]), -((k - 204) * 12.0 / 52.0), 1e-4) << k;
    // A curve of one point or none fills nothing; points outside -60..0 write no entry outside.
    L2DPointLine<float> odd;
    t.Build(odd);
    odd.AddPoint(-10, -10);
    t.Build(odd);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], 1.0f);
    odd.AddPoint(-200, -200);
    odd.AddPoint(50, 10);
    odd.AddPoint(1e30f, NAN);
    t.Build(odd);
    for (int k = 0; k < 256; ++k) ASSERT_TRUE(std::isfinite(t[k])) << k;
}

TEST(CompressorSimple, SilenceUsesEntryOneAndRateLimitsHoldPerBlock)
{
    LSoundSource in = MemSource(std::vector<float>(44100, 0.0f), 1);
    LSRCCompressorSimple s(in, -60, 0.8912509381337456, 20, 500, 0);
    EXPECT_EQ(s.GetBlockFrames(), 882);
    std::vector<float> silent(882, 0.0f);
    EXPECT_EQ(s.BlockLevel(silent.data()), -127);
    EXPECT_EQ(s.GainOfLevel(-127), static_cast<signed char>(std::lround(DB(s.GetTable()[1]))));
    EXPECT_EQ(s.GainOfLevel(-127), 60);

    // Falling levels take the release limit, rising ones the attack limit; whole dB after
    // rounding, so 500 ms (0.4 dB a block) cannot raise the gain at all.
    struct Case {
        int attack, release;
        double start, step;  // block levels start, start + step, ...
        double maxRise, maxFall;
    };
    const Case cases[] = {
        {20, 500, -10, -3, 0.4, 10},   // falling: gain may rise 0.4 dB per block
        {20, 100, -10, -3, 2.0, 10},   // falling: 2 dB per block
        {20, 500, -59, 3, 0.4, 10},    // rising: falls by up to 10 dB per block
        {100, 500, -59, 3, 0.4, 2.0},  // attack 100 ms: 2 dB per block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attack) + "/" + std::to_string(c.release) + " from " + std::to_string(c.start));
        std::vector<double> values;
        for (int b = 0; b < 20; ++b) values.push_back(LevelValue(c.start + b * c.step + 0.5));
        LSoundSource src = MemSource(Steps(values, 882), 1);
        LSRCCompressorSimple comp(src, -60, 0.8912509381337456, c.attack, c.release, 0);
        std::vector<float> out(882);
        comp.Read(out.data(), 882);
        int prev = comp.GetPreviousGain();
        bool moved = false;
        for (int b = 0; b < 17; ++b) {
            comp.Read(out.data(), 882);
            const int g = comp.GetPreviousGain();
            EXPECT_LE(g - prev, c.maxRise) << "block " << b;
            EXPECT_GE(g - prev, -c.maxFall - 0.5) << "block " << b;
            // The table wants 60 dB below -60 and the negated level above: a rate limit is what
            // holds the gain back.
            const int level = static_cast<int>(std::trunc(c.start + (b + 2) * c.step + 0.5));
            const int wanted = level < -60 ? 60 : -level;
            if (g != wanted) {
                EXPECT_TRUE(g - prev >= std::floor(c.maxRise) || prev - g >= std::floor(c.maxFall)) << b;
            }
            moved |= g != prev;
            prev = g;
        }
        if (c.maxRise >= 1 || c.step > 0) {
            EXPECT_TRUE(moved);
        }
    }
}

TEST(CompressorSimple, BringsSteadyLevelsToTheLimitAndKeepsPositions)
{
    // A -30.5 dB sine under the default settings: its blocks read -30 dB (levels are truncated),
    // so the settled gain of 30 dB brings it to -0.5 dB.
    auto sine = Sine(44100 * 2, 2, 440, std::pow(10.0, -30.5 / 20.0));
    auto* mem = new MemorySource(sine, 44100, 2);
    LSoundSource in(mem);
    LSPDRCSimple d;
    LSoundSource out = d.OpenSource(in);
    ASSERT_NE(out.Get(), in.Get());
    EXPECT_EQ(out->GetMaxAmplitude(), 31.99999237060547f);
    EXPECT_EQ(out->GetPositionSample(), 0);
    std::vector<float> got(sine.size());
    for (long long done = 0; done < 88200; done += 1000) out->Read(got.data() + 2 * done, std::min(1000LL, 88200 - done));
    EXPECT_NEAR(RmsDB(got, 2 * 44100, 2 * 80000), -0.5, 0.2);
    EXPECT_EQ(out->GetPositionSample(), 88200);
    EXPECT_EQ(mem->pos, 88200 + 882) << "at a block's end: the next block is read ahead";
    out->Seek(1000);
    EXPECT_EQ(out->GetPositionSample(), 1000);
    std::vector<float> one(2);
    out->Read(one.data(), 1);
    EXPECT_EQ(out->GetPositionSample(), 1001);
    EXPECT_EQ(mem->pos, 1000 + 2 * 882);
}

TEST(CompressorSimple, OpenSourcePassesTheInputOnlyWhenNothingWouldChange)
{
    LSoundSource in = MemSource(std::vector<float>(100, 0.1f), 1);
    struct Case {
        signed char threshold, limit;
        double ratio;
        bool disabled;
        bool passes;
    };
    const Case cases[] = {
        {0, 0, 1.0, false, true},
        {-60, 0, 0.8912509381337456, false, false},  // the default makes a compressor
        {0, 0, 0.8912509381337456, false, false},
        {-1, 0, 1.0, false, false},
        {-60, 0, 0.5, true, true},
    };
    for (const auto& c : cases) {
        LSPDRCSimple d;
        d.dbThreshold = c.threshold;
        d.dbLimit = c.limit;
        d.dRatioFactor = c.ratio;
        d.bDisabled = c.disabled;
        EXPECT_EQ(d.OpenSource(in).Get() == in.Get(), c.passes) << int(c.threshold) << " " << c.ratio;
    }
}

TEST(CompressorSimple, ParametersPresetsAndCopies)
{
    LSPDRCSimple d;
    ASSERT_EQ(d.GetNumParameters(), 5);
    struct Expect {
        const char* name;
        const char* unit;
        int type;
    };
    const Expect ex[5] = {{"Threshold", "dB", 4}, {"Ratio", "", 3}, {"Attack Time", "ms", 7}, {"Limit", "dB", 4},
                          {"Release Time", "ms", 7}};
    for (int i = 0; i < 5; ++i) {
        LSoundProcessParameter p;
        d.GetParameterByIndex(i, &p);
        EXPECT_STREQ(p.name, ex[i].name);
        EXPECT_STREQ(p.unit, ex[i].unit);
        EXPECT_EQ(p.type, ex[i].type);
    }
    LSoundProcessParameter ratio;
    d.GetParameterByIndex(1, &ratio);
    EXPECT_NEAR(ratio.Value<double>(), 1.0, 1e-9);
    double three = 3.0;
    d.SetParameterByIndex(1, &three);
    EXPECT_NEAR(d.dRatioFactor, std::pow(10.0, -3.0 / 20), 1e-12);
    d.dRatioFactor = 1.0;  // a stored 0 dB ratio shows as the least the parameter offers
    d.GetParameterByIndex(1, &ratio);
    EXPECT_EQ(ratio.Value<double>(), 1.0);

    ASSERT_EQ(d.GetNumPresets(), 2);
    char name[260];
    d.GetPresetsName(1, name);
    EXPECT_STREQ(name, "TV / Radio Advertisement");
    d.SetPreset(0);
    EXPECT_EQ(d.dbThreshold.value, -10);
    EXPECT_EQ(d.dbLimit.value, 4);
    EXPECT_EQ(d.tAttack.ms, 100);
    EXPECT_EQ(d.tRelease.ms, 500);
    EXPECT_NEAR(d.dRatioFactor, std::pow(10.0, -1.0 / 20), 1e-12);
    EXPECT_EQ(d.GetIndexInPreset(), 0);
    d.dRatioFactor += 0.009;
    EXPECT_EQ(d.GetIndexInPreset(), 0) << "ratio factors within 0.01 match";
    d.dRatioFactor += 0.01;
    EXPECT_EQ(d.GetIndexInPreset(), -1);
    d.SetPreset(2);  // no such preset: nothing changes
    EXPECT_EQ(d.dbThreshold.value, -10);

    std::unique_ptr<LSoundProcess> copy(d.GetNewCopy());
    auto* c = dynamic_cast<LSPDRCSimple*>(copy.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->dbThreshold.value, -10);
    EXPECT_EQ(c->dbLimit.value, 4);
    EXPECT_EQ(c->dRatioFactor, d.dRatioFactor);
    d.ResetToDefault();
    EXPECT_EQ(d.dbThreshold.value, -60);
    EXPECT_EQ(d.tAttack.ms, 20);
}

TEST(CompressorSimple, RecordsRoundTripAndOldOrBrokenValuesAreLimited)
{
    qtest::TempDir dir;
    LSPDRCSimple d;
    d.SetPreset(0);
    LSoundProcessMulti chain;
    chain.Append(d.GetNewCopy());
    const std::string path = dir / "c.quelor";
    ASSERT_TRUE(SaveChain(chain, path));
    LSoundProcessMulti back;
    ASSERT_TRUE(LoadChain(path, back));
    auto* r = dynamic_cast<LSPDRCSimple*>(back.head);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetIndexInPreset(), 0) << "a preset survives saving, limit of +4 dB included";

    const char* check = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def walk(start, end):
    out, pos = [], start
    while pos < end:
        cid, ctype, n = struct.unpack_from('<HHQ', data, pos)
        pos += 12
        body = data[pos:pos + n]
        v = walk(pos, pos + n) if ctype == 0 else body
        out.append((cid, ctype, v))
        pos += n
    return out
_, _, rlen = struct.unpack_from('<HHQ', data, 12)
root = walk(24, 24 + rlen)
assert root[0][0] == 0x2000 and struct.unpack('<i', root[0][2])[0] == 2
rec = root[1][2]
assert [(c[0], c[1]) for c in rec] == [(0x1000, 0), (0x2004, 4), (0x2001, 4), (0x2002, 2), (0x2006, 2), (0x2005, 4)], rec
f = lambda c: struct.unpack('<f', c[2])[0]
i = lambda c: struct.unpack('<i', c[2])[0]
assert abs(f(rec[1]) - 10 ** (-10 / 20)) < 1e-6 and abs(f(rec[5]) - 10 ** (4 / 20)) < 1e-6
assert abs(f(rec[2]) - 10 ** (-1 / 20)) < 1e-7 and i(rec[3]) == 100 and i(rec[4]) == 500
print('ok')
)PY";
    auto py = qtest::Run({"python3", "-c", check, path});
    EXPECT_EQ(py.out, "ok\n") << py.err;

    // Old fixed-point chunks, short times, a ratio factor of 0, out-of-range levels.
    struct Case {
        const char* what;
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> record;
        int threshold, limit;
        long long attack, release;
        double ratio;
    };
    const double defRatio = 0.8912509381337456;
    const Case cases[] = {
        {"old fixed point 0.5 is -6 dB",
         [](auto& w) { return WriteBase(w, false) && w.WriteInt(0x2000, 8388608) && w.WriteInt(0x2003, 1 << 24); },
         -6, 0, 20, 500, defRatio},
        {"short time chunks read 0, limited to 1 ms",
         [](auto& w) { return w.WriteBool(0x2002, true) && w.WriteBool(0x2006, true); }, -60, 0, 1, 1, defRatio},
        {"ratio factor 0 would make infinite gains",
         [](auto& w) { return w.WriteFloat(0x2001, 0.0f); }, -60, 0, 20, 500, std::pow(10.0, -5 / 20.0)},
        {"ratio factor of no number",
         [](auto& w) { return w.WriteFloat(0x2001, NAN); }, -60, 0, 20, 500, defRatio},
        {"stored 0 dB ratio is kept",
         [](auto& w) { return w.WriteFloat(0x2001, 1.0f); }, -60, 0, 20, 500, 1.0},
        {"levels and times beyond the ranges",
         [](auto& w) {
             return w.WriteFloat(0x2004, 100.0f) && w.WriteFloat(0x2005, 1e-9f) && w.WriteInt(0x2002, 99999) &&
                    w.WriteInt(0x2006, -5);
         },
         0, -60, 1000, 1, defRatio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        auto* p = dynamic_cast<LSPDRCSimple*>(LoadOne(dir / "r.quelor", 2, c.record, holder));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->dbThreshold.value, c.threshold);
        EXPECT_EQ(p->dbLimit.value, c.limit);
        EXPECT_EQ(p->tAttack.ms, c.attack);
        EXPECT_EQ(p->tRelease.ms, c.release);
        EXPECT_NEAR(p->dRatioFactor, c.ratio, 1e-7);
    }

    // The flat older layout: threshold, ratio factor, attack, limit.
    LSPDRCSimple flat;
    ASSERT_TRUE(LoadFlat(dir / "f.quelor",
                         [](auto& w) {
                             return w.WriteFloat(0x10, 0.5f) && w.WriteFloat(0x11, 0.7f) && w.WriteInt(0x12, 0) &&
                                    w.WriteFloat(0x13, 1.0f);
                         },
                         flat));
    EXPECT_EQ(flat.dbThreshold.value, -6);
    EXPECT_NEAR(flat.dRatioFactor, 0.7, 1e-7);
    EXPECT_EQ(flat.tAttack.ms, 1);
    EXPECT_EQ(flat.dbLimit.value, 0);
}

TEST(GraphicCompressor, PresetsBuildTheirCurvesAndSettings)
{
    struct Case {
        int preset;
        bool rms;
        int attack, release;
        std::vector<std::pair<float, float>> curve;
    };
    const Case cases[] = {
        {1, true, 1, 500, {{-60, -60}, {-60, -60}, {-40, -40}, {-20, -20}, {0, -13.333333f}, {0, 0}, {0, 0}}},
        {2, false, 200, 500, {{-60, -60}, {-60, -60}, {-40, -40}, {-20, -20}, {0, -10}, {0, 0}, {0, 0}}},
        {3, false, 20, 500, {{-60, -60}, {-60, -60}, {-40, -40}, {-30, -30}, {0, -24}, {0, 0}, {0, 0}}},
        {4, true, 1, 20, {{-60, -60}, {-60, -60}, {-40, -40}, {-20, -20}, {-12, -12}, {0, -12}, {0, 0}}},
        {5, false, 20, 500, {{-60, -60}, {-60, -60}, {-40, -40}, {-20, -20}, {-6, -6}, {0, -6}, {0, 0}}},
        {6, false, 20, 500, {{-60, -60}, {-44, -60}, {-40, -40}, {-20, -20}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        LSPDRCPointLine d;
        d.nLookAhead = 7;
        d.dbLow = 5;
        d.SetPreset(c.preset);
        EXPECT_EQ(d.nPreset, c.preset);
        EXPECT_EQ(d.bRMS, c.rms);
        EXPECT_EQ(d.nAttack, c.attack);
        EXPECT_EQ(d.nRelease, c.release);
        EXPECT_EQ(d.nLookAhead, 0);
        EXPECT_EQ(d.nBlockTime, 20);
        EXPECT_EQ(d.dbLow.value, 0);
        ASSERT_EQ(d.curve.GetCount(), c.curve.size());
        for (size_t i = 0; i < c.curve.size(); ++i) {
            EXPECT_NEAR(d.curve[i].x, c.curve[i].first, 1e-4) << i;
            EXPECT_NEAR(d.curve[i].y, c.curve[i].second, 1e-4) << i;
        }
    }
    // Zero and below do nothing; 7 is the tables' last entry (times of 0, limited to 1 ms);
    // numbers past the tables do nothing.
    LSPDRCPointLine d;
    for (int p : {0, -3, 8, 1000}) {
        d.SetPreset(p);
        EXPECT_EQ(d.nPreset, -1) << p;
        EXPECT_EQ(d.curve.GetCount(), 2u) << p;
    }
    d.SetPreset(7);
    EXPECT_EQ(d.nAttack, 1);
    EXPECT_EQ(d.nRelease, 1);
    EXPECT_EQ(d.GetIndexInPreset(), -1);
    int w = 0, h = 0;
    d.GetEditorSize(w, h);
    EXPECT_EQ(d.GetEditorType(), 5);
    EXPECT_EQ(w * 1000 + h, 500250);
}

TEST(GraphicCompressor, HardLimitHoldsLoudInputAtMinus12InBothModes)
{
    for (bool rms : {true, false}) {
        SCOPED_TRACE(rms ? "RMS" : "peak");
        // RMS mode reads a full-scale sine as 0 dB; peak mode reads sample magnitudes.
        auto sine = Sine(44100, 2, 1000, std::pow(10.0, -3 / 20.0));
        auto comp = Graphic(MemSource(sine, 2), 4, rms);
        EXPECT_EQ(comp->GetMaxAmplitude(), 4194303.0f);
        std::vector<float> out(sine.size());
        comp->Read(out.data(), 44100);
        if (rms) {
            EXPECT_NEAR(RmsDB(out, 2 * 22050, 2 * 40000), -12.0, 0.3);
        } else {
            // Per sample, the gain follows each sample's own level: peaks stay at -12 dB (within
            // the table's steps).
            EXPECT_NEAR(DB(Peak(out, 2 * 22050)), -12.0, 0.25);
        }
    }
}

TEST(GraphicCompressor, SideChainEqualiserDecidesWhatIsLoud)
{
    // A loud 100 Hz tone: with the low band of the side chain cut by 60 dB the compressor sees
    // a quiet signal and leaves it; with the side chain flat it limits it to -12 dB.
    auto tone = Sine(44100, 1, 100, std::pow(10.0, -3 / 20.0));
    for (signed char low : {0, -60}) {
        SCOPED_TRACE(int(low));
        auto comp = Graphic(MemSource(tone, 1), 4, true, 0, low);
        std::vector<float> out(tone.size());
        comp->Read(out.data(), 44100);
        EXPECT_NEAR(RmsDB(out, 22050, 40000), low == 0 ? -12.0 : -3.0, 0.3);
    }
}

TEST(GraphicCompressor, InputIsReadOnceInOrderWithoutSeeking)
{
    for (bool rms : {true, false}) {
        auto* src = new WatchedSource(Sine(30000, 2, 300, 0.5), 44100, 2);
        LSoundSource in(src);
        auto comp = Graphic(in, 3, rms, 50);
        std::vector<float> out(2 * 30000);
        for (long long done = 0; done < 30000; done += 777) comp->Read(out.data() + 2 * done, std::min(777LL, 30000 - done));
        EXPECT_EQ(src->seeks, 0);
        EXPECT_EQ(src->jumps, 0);
        // Read ahead: the block being output, the next one, the look-ahead and the side-chain
        // filter's half length.
        const long long ahead = src->framesRead - comp->GetPositionSample();
        EXPECT_LE(ahead, 2 * 882 + 2205 + 2047);
        EXPECT_EQ(comp->GetPositionSample(), 30000);
    }
}

TEST(GraphicCompressor, PeakModeLimitsTheGainRatePerSampleAndLooksAhead)
{
    // Quiet DC, then full scale from frame 5000. Hard Limit wants -12 dB there; attack 20 ms lets
    // the gain fall 10 x 1000 / (20 x 44100) dB per sample. With 10 ms look-ahead the fall starts
    // 441 frames before the step.
    const long long step = 5000;
    std::vector<float> data(12000, 0.01f);
    std::fill(data.begin() + step, data.end(), 1.0f);
    for (int lookAhead : {0, 10}) {
        SCOPED_TRACE(lookAhead);
        auto comp = Graphic(MemSource(data, 1), 4, false, lookAhead, 0, 20);
        EXPECT_EQ(comp->GetLookAheadFrames(), lookAhead * 44100 / 1000);
        std::vector<float> out(data.size());
        comp->Read(out.data(), static_cast<long long>(out.size()));
        const double a = 10.0 * 1000.0 / (20.0 * 44100.0);
        long long firstCut = -1;
        for (size_t i = 1; i < data.size(); ++i) {
            const double g = DB(out[i] / data[i]), gp = DB(out[i - 1] / data[i - 1]);
            ASSERT_GE(g - gp, -a - 1e-3) << i;
            if (firstCut < 0 && g < -1e-3) firstCut = static_cast<long long>(i);
        }
        EXPECT_EQ(firstCut, step - comp->GetLookAheadFrames());
        // Settled at the table's gain for 0 dB (before the end's silence reaches the side chain).
        EXPECT_NEAR(DB(out[11000] / data[11000]), comp->GainOfLevel(0.0f), 1e-4);
        EXPECT_NEAR(comp->GainOfLevel(0.0f), -12.0, 0.5);
    }
}

TEST(GraphicCompressor, PositionsAndSeeks)
{
    auto* mem = new MemorySource(Sine(20000, 1, 200, 0.3), 44100, 1);
    LSoundSource in(mem);
    auto comp = Graphic(in, 1, true);
    EXPECT_EQ(comp->GetPositionSample(), 0);
    std::vector<float> out(5000);
    comp->Read(out.data(), 1234);
    EXPECT_EQ(comp->GetPositionSample(), 1234);
    comp->Seek(7000);
    EXPECT_EQ(comp->GetPositionSample(), 7000);
    comp->Read(out.data(), 100);
    EXPECT_EQ(comp->GetPositionSample(), 7100);
    EXPECT_EQ(comp->GetEndSample(), 20000);
}

TEST(GraphicCompressor, RecordsRoundTripAndLoadedTimesAreLimited)
{
    qtest::TempDir dir;
    LSPDRCPointLine d;
    d.SetPreset(6);
    d.bFlag = true;
    d.dbLow = -5;
    d.dbMiddle = 3;
    d.dbHigh = -127;
    d.nLookAhead = 15;
    // The record is written from the descriptor itself (a copy keeps only the curve).
    LSoundProcessMulti holder;
    ASSERT_TRUE(WriteChunkFile(dir / "g.quelor", [&](auto& w) { return WriteEffect(w, 23, [&](auto& r) { return d.SaveToSDF(r); }); }));
    ASSERT_TRUE(LoadChain(dir / "g.quelor", holder));
    auto* r = dynamic_cast<LSPDRCPointLine*>(holder.head);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nPreset, 6);
    EXPECT_FALSE(r->bRMS);
    EXPECT_TRUE(r->bFlag);
    EXPECT_EQ(r->nLookAhead, 15);
    EXPECT_EQ(r->dbLow.value, -5);
    EXPECT_EQ(r->dbMiddle.value, 3);
    EXPECT_EQ(r->dbHigh.value, -127);
    ASSERT_EQ(r->curve.GetCount(), d.curve.GetCount());
    for (uint64_t i = 0; i < d.curve.GetCount(); ++i) EXPECT_EQ(r->curve[i], d.curve[i]);

    std::unique_ptr<LSoundProcess> dup(d.GetNewCopy());
    auto* c = dynamic_cast<LSPDRCPointLine*>(dup.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->curve.GetCount(), d.curve.GetCount());
    EXPECT_TRUE(c->bRMS);
    EXPECT_EQ(c->nPreset, -1);

    // Times of 0 would divide by zero; points come back sorted; equaliser chunks keep the low byte.
    LSoundProcessMulti h2;
    auto* l = dynamic_cast<LSPDRCPointLine*>(LoadOne(dir / "b.quelor", 23,
                                                     [](auto& w) {
                                                         auto point = [&](float x, float y) {
                                                             return w.StartContainer(0x2000) && w.WriteFloat(0x1001, x) &&
                                                                    w.WriteFloat(0x1002, y) && w.EndContainer(0x2000);
                                                         };
                                                         return w.WriteInt(0x3003, 0) && w.WriteInt(0x3004, -9) &&
                                                                w.WriteInt(0x3006, 0) && w.WriteInt(0x3005, 1 << 30) &&
                                                                w.WriteInt(0x3007, 0x1FB) && point(0, 0) &&
                                                                point(-60, -60) && point(-30, -40);
                                                     },
                                                     h2));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->nAttack, 1);
    EXPECT_EQ(l->nRelease, 1);
    EXPECT_EQ(l->nBlockTime, 1);
    EXPECT_EQ(l->nLookAhead, 1000);
    EXPECT_EQ(l->dbLow.value, -5);
    ASSERT_EQ(l->curve.GetCount(), 3u);
    EXPECT_EQ(l->curve[0].x, -60);
    EXPECT_EQ(l->curve[1].x, -30);
    EXPECT_EQ(l->curve[2].x, 0);
    // And it runs.
    LSoundSource in = MemSource(Sine(5000, 1, 300, 0.5), 1);
    LSoundSource out = l->OpenSource(in);
    std::vector<float> buf(5000);
    out->Read(buf.data(), 5000);
    for (float v : buf) ASSERT_TRUE(std::isfinite(v));
}

namespace {

// A live input: frames arrive over time; reading beyond what has arrived counts as an underrun.
class LiveSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    void Read(float* buffer, long long frames) override
    {
        if (pos + frames > arrived) underrun += pos + frames - arrived;
        MemorySource::Read(buffer, frames);
    }
    long long GetEndSample() const override { return arrived; }
    bool IsStreaming() const override { return true; }
    long long arrived = 0;
    long long underrun = 0;
};

}  // namespace

TEST(Compressors, APumpReadingUpToTheEndOfALiveInputNeverRunsAhead)
{
    struct Case {
        const char* name;
        std::function<LSoundSource(LSoundSource&)> open;
        long long readAhead;
    };
    const Case cases[] = {
        {"compressor", [](LSoundSource& in) { LSPDRCSimple d; return d.OpenSource(in); }, 2 * 882},
        {"graphic compressor", [](LSoundSource& in) {
             LSPDRCPointLine d;
             d.SetPreset(5);
             d.nLookAhead = 30;
             return d.OpenSource(in);
         }, 2 * 882 + 1323 + 2047},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* live = new LiveSource(Sine(44100 * 3, 2, 220, 0.4), 44100, 2);
        LSoundSource in(live);
        LSoundSource out = c.open(in);
        std::vector<float> buf(2 * 44100);
        long long delivered = 0;
        // 10 ms of input arrives between pump turns, which read whatever is available.
        for (int turn = 0; turn < 250; ++turn) {
            live->arrived += 441;
            const long long avail = out->GetEndSample() - out->GetPositionSample();
            if (avail > 0) {
                out->Read(buf.data(), avail);
                delivered += avail;
            }
        }
        EXPECT_EQ(live->underrun, 0);
        EXPECT_EQ(out->GetPositionSample(), delivered);
        EXPECT_GE(delivered, live->arrived - c.readAhead - 882) << "the pump falls behind by more than a block";
    }
}
