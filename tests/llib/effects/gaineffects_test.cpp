// ctest-labels: effects
// Amplify and Amplify Advanced (Separate Channels): parameters, presets, records old and new, and
// what they do to the samples.
#include <gtest/gtest.h>

#include <llib/effects/lspgain.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "effectfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Goes through the parameter interface rather than fGain, so the tests see the percentage with the
// rounding an editor would show.
int ShownPercent(LSPGain& g)
{
    LSoundProcessParameter p;
    g.GetParameterByIndex(0, &p);
    return p.Value<int>();
}

}  // namespace

TEST(Amplify, ParameterShowsTheCeilingOfThePercentage)
{
    LSPGain g;
    EXPECT_EQ(g.GetNumParameters(), 1);
    LSoundProcessParameter p;
    g.GetParameterByIndex(0, &p);
    EXPECT_STREQ(p.name, "Gain Percentage");
    EXPECT_STREQ(p.unit, "%");
    EXPECT_EQ(p.type, LSPP_INT32);
    EXPECT_EQ(p.Min<int>(), 1);
    EXPECT_EQ(p.Max<int>(), 400);
    EXPECT_EQ(p.Value<int>(), 100);

    g.fGain = 1.005f;
    EXPECT_EQ(ShownPercent(g), 101);
    int v = 75;
    g.SetParameterByIndex(0, &v);
    EXPECT_EQ(g.fGain, 0.75f);
    // Every value the editor can set shows itself again.
    for (int pc = 1; pc <= 400; ++pc) {
        g.SetParameterByIndex(0, &pc);
        // Steps such as 0.07 are not exact in a float: 0.07f lies slightly above 0.07, and a bare
        // ceiling of a hundred times it could show 8 instead of 7. The round trip over the whole
        // range guards against that.
        ASSERT_EQ(ShownPercent(g), pc) << pc;
    }
    // v is still 75, so an accepted call would leave 0.75 here; the gain stays at the 4.0 from the
    // loop's last pass.
    g.SetParameterByIndex(1, &v);  // no such parameter
    EXPECT_EQ(g.fGain, 4.0f);
}

TEST(Amplify, PresetsAndTheirMatch)
{
    LSPGain g;
    EXPECT_EQ(g.GetNumPresets(), 4);
    const char* names[4] = {"Quarter Volume", "Half Volume", "Double Volume", "Triple Volume"};
    const float gains[4] = {0.25f, 0.5f, 2.0f, 3.0f};
    for (int i = 0; i < 4; ++i) {
        char name[260];
        g.GetPresetsName(i, name);
        EXPECT_STREQ(name, names[i]);
        g.SetPreset(i);
        EXPECT_EQ(g.fGain, gains[i]);
        EXPECT_EQ(g.GetIndexInPreset(), i);
    }
    g.SetPreset(4);
    EXPECT_EQ(g.fGain, 3.0f);
    g.fGain = 1.0f;
    EXPECT_EQ(g.GetIndexInPreset(), -1);
    // The match goes by the shown percentage, not by equal gains: 24.01 % rounds up to 25, which
    // is the percentage of preset 0.
    g.fGain = 0.2401f;  // shows 25
    EXPECT_EQ(g.GetIndexInPreset(), 0);
    g.ResetToDefault();
    EXPECT_EQ(g.fGain, 1.0f);
}

TEST(Amplify, CopyIsEnabledWithTheSameGain)
{
    LSPGain g(2.5f);
    // Both fields get non-default values so that the checks below can tell a fresh state from a
    // copied one: the gain carries over, these two do not.
    g.bDisabled = true;
    g.nKeptValue = 9;
    std::unique_ptr<LSoundProcess> c(g.GetNewCopy());
    auto* cg = dynamic_cast<LSPGain*>(c.get());
    ASSERT_TRUE(cg);
    EXPECT_EQ(cg->fGain, 2.5f);
    EXPECT_FALSE(cg->bDisabled);
    EXPECT_EQ(cg->nKeptValue, 0);
    EXPECT_EQ(Name(*cg), "Amplify");
}

TEST(Amplify, SamplesAreScaledWithoutClipping)
{
    // Doubling -1.0 gives -2.0, which clipping would cut, and 1e-30 would expose small values
    // being flushed to zero.
    const std::vector<float> in = {0.3f, -0.7f, 0.9f, -1.0f, 0.123456f, 1e-30f};
    struct Case {
        float gain;
    } cases[] = {{1.0f}, {0.0f}, {2.0f}, {0.37f}};
    for (auto c : cases) {
        SCOPED_TRACE(c.gain);
        LSPGain g(c.gain);
        LSoundSource src = MemSource(in, 2);
        LSoundSource out = g.OpenSource(src);
        auto v = Pull(out, 3);
        for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(v[i], in[i] * c.gain);
        if (c.gain == 1.0f) { EXPECT_EQ(std::memcmp(v.data(), in.data(), in.size() * 4), 0); }
    }
    // The maximum amplitude becomes unknown once the gain can raise it.
    LSoundSource src = MemSource(in, 2, 0.5f);
    // A gain below one keeps the source's 0.5 as the bound instead of halving it; a gain of 1.5
    // gives 16, the value for an unset maximum.
    EXPECT_EQ(LSPGain(0.5f).OpenSource(src)->GetMaxAmplitude(), 0.5f);
    EXPECT_EQ(LSPGain(1.5f).OpenSource(src)->GetMaxAmplitude(), 16.0f);
}

TEST(Amplify, RecordsOldAndNewAndOutOfRangeValues)
{
    qtest::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> record;
        float gain;
    };
    // Chunk 0x2001 holds the gain as a float, 0x2000 as an integer where 16777216 stands for 1.0,
    // so 8388608 reads as 0.5. Values that are not finite fall back to 1.0, while finite ones are
    // held to 0.01..4.0.
    const Case cases[] = {
        {"float gain", [](auto& w) { return WriteBase(w, false) && w.WriteFloat(0x2001, 1.5f); }, 1.5f},
        {"fixed-point gain of older files", [](auto& w) { return w.WriteInt(0x2000, 16777216); }, 1.0f},
        {"fixed-point half", [](auto& w) { return w.WriteInt(0x2000, 8388608); }, 0.5f},
        {"short fixed-point payload gives the least gain",
         [](auto& w) { const unsigned char b[2] = {1, 2}; return w.WriteBlob(0x2000, b, 2); }, 0.01f},
        {"no gain chunk keeps the default", [](auto& w) { return WriteBase(w, true); }, 1.0f},
        {"NaN becomes the default", [&](auto& w) { return w.WriteFloat(0x2001, nan); }, 1.0f},
        {"infinity becomes the default", [&](auto& w) { return w.WriteFloat(0x2001, inf); }, 1.0f},
        {"too loud is limited to 400 %", [](auto& w) { return w.WriteFloat(0x2001, 1e9f); }, 4.0f},
        {"negative is limited to 1 %", [](auto& w) { return w.WriteFloat(0x2001, -3.0f); }, 0.01f},
        {"zero is limited to 1 %", [](auto& w) { return w.WriteFloat(0x2001, 0.0f); }, 0.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        auto* g = dynamic_cast<LSPGain*>(LoadOne(dir / "g.quelor", 1, c.record, holder));
        ASSERT_TRUE(g);
        EXPECT_FLOAT_EQ(g->fGain, c.gain);
    }
    // The older flat layout: four bytes straight into the gain.
    LSPGain flat;
    ASSERT_TRUE(LoadFlat(dir / "f.quelor", [](auto& w) { return w.WriteFloat(0x10, 0.25f); }, flat));
    EXPECT_EQ(flat.fGain, 0.25f);
}

TEST(AmplifySeparate, ParameterNamesFollowTheChannelCount)
{
    struct Case {
        int channels;
        std::vector<const char*> names;
    };
    // One and two channels use the side names, six the speaker names, and channels past the eighth
    // a number counted from 1. Names are compared character for character, trailing spaces
    // included.
    const Case cases[] = {
        {1, {"Left Gain"}},
        {2, {"Left Gain", "Right Gain"}},
        {6, {"FL Gain", "FR Gain", "Center Gain", "LFE Gain", "RL Gain ", "RR Gain "}},
        {10, {"FL Gain", "FR Gain", "Center Gain", "LFE Gain", "RL Gain ", "RR Gain ", "SL Gain", "SR Gain",
              "Channle 9 Gain Percentage", "Channle 10 Gain Percentage"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        LSPGainMultiChannels g;
        LSoundSource src = MemSource(std::vector<float>(c.channels * 4, 0.5f), c.channels);
        // Opening a source is what sets the channel count, and with it the number of parameters.
        // The returned source is not needed.
        g.OpenSource(src);
        ASSERT_EQ(g.GetNumParameters(), c.channels);
        for (int i = 0; i < c.channels; ++i) {
            LSoundProcessParameter p;
            g.GetParameterByIndex(i, &p);
            EXPECT_STREQ(p.name, c.names[i]);
            EXPECT_STREQ(p.unit, "dB");
            EXPECT_EQ(p.type, LSPP_DB);
            EXPECT_EQ(p.Min<LdB<signed char>>().value, -40);
            EXPECT_EQ(p.Max<LdB<signed char>>().value, 12);
        }
        LSoundProcessParameter none;
        g.GetParameterByIndex(c.channels, &none);
        EXPECT_FALSE(none.initialised);
    }
}

TEST(AmplifySeparate, GainsShownInWholeDB)
{
    // The level is 20 log10 of the gain rounded to the nearest whole number: 1.2 is 1.58 dB and
    // shows 2, 1.18 is 1.44 dB and shows 1. Results are held to -127..127, and zero or negative
    // gains, which have no real logarithm, give -127.
    struct Case {
        float gain;
        int dB;
    } cases[] = {{0.5f, -6}, {2.0f, 6}, {0.0f, -127}, {-1.0f, -127}, {1.0f, 0},
                 {1e-9f, -127}, {1e9f, 127}, {0.7079458f, -3}, {1.2f, 2}, {1.18f, 1}};
    LSPGainMultiChannels g;
    for (auto c : cases) {
        g.arGains[0] = c.gain;
        EXPECT_EQ(g.GetDBFromGain(0), c.dB) << c.gain;
    }
    // The gains occupy slots 0 to 255; an index to either side gives the lowest level instead of
    // reading outside the array.
    EXPECT_EQ(g.GetDBFromGain(-1), -127);
    EXPECT_EQ(g.GetDBFromGain(256), -127);
    // The value is passed through a pointer, so it has to be a signed char, the type the dB
    // parameter is built on. The setter takes the amplitude from the dB table, hence the exact
    // comparison.
    signed char v = -6;
    g.SetParameterByIndex(1, &v);
    EXPECT_EQ(g.arGains[1], LdB<signed char>::GetTable()[-6].amplitude);
    LSoundProcessParameter p;
    g.GetParameterByIndex(1, &p);
    EXPECT_EQ(p.Value<LdB<signed char>>().value, -6);
}

TEST(AmplifySeparate, EachChannelGetsItsOwnGainAndMonoIsNoError)
{
    LSPGainMultiChannels g;
    g.arGains[0] = 0.5f;
    g.arGains[1] = 2.0f;
    // Both channels carry the same samples, so a difference in the output comes from the gains.
    // Factors of 0.5 and 2 are exact in binary, which allows comparing without a tolerance.
    LSoundSource st = MemSource({0.1f, 0.1f, -0.2f, -0.2f}, 2);
    LSoundSource out = g.OpenSource(st);
    EXPECT_EQ(out->GetState(), kSoundStateOK);
    auto v = Pull(out, 2);
    EXPECT_EQ(v, (std::vector<float>{0.05f, 0.2f, -0.1f, -0.4f}));

    // Mono is an ordinary input: the first gain applies and the source is usable.
    LSoundSource mono = MemSource({0.1f, -0.2f}, 1);
    // The same effect object is opened again, and its channel count follows the new input down to
    // 1.
    LSoundSource mout = g.OpenSource(mono);
    EXPECT_EQ(mout->GetState(), kSoundStateOK);
    EXPECT_EQ(g.nChannels, 1);
    EXPECT_EQ(Pull(mout, 2), (std::vector<float>{0.05f, -0.1f}));
}

TEST(AmplifySeparate, RecordKeepsTheGainsInUseAndWiderInputsGetUnity)
{
    qtest::TempDir dir;
    LSPGainMultiChannels g;
    g.arGains[0] = 0.5f;
    g.arGains[1] = 2.0f;
    g.arGains[2] = 3.0f;  // not in use with 2 channels: not stored
    LSoundProcessMulti chain;
    chain.Append(g.GetNewCopy());
    ASSERT_TRUE(SaveChain(chain, dir / "c.quelor"));
    LSoundProcessMulti back;
    ASSERT_TRUE(LoadChain(dir / "c.quelor", back));
    auto* b = dynamic_cast<LSPGainMultiChannels*>(back.head);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->arGains[0], 0.5f);
    EXPECT_EQ(b->arGains[1], 2.0f);
    // A gain that was not stored loads as unity, not as the 3.0 set above.
    EXPECT_EQ(b->arGains[2], 1.0f);

    std::vector<float> six(6 * 2, 1.0f);
    LSoundSource src = MemSource(six, 6);
    LSoundSource out = b->OpenSource(src);
    auto v = Pull(out, 2);
    EXPECT_EQ(v, (std::vector<float>{0.5f, 2.0f, 1, 1, 1, 1, 0.5f, 2.0f, 1, 1, 1, 1}));
    EXPECT_EQ(b->GetNumParameters(), 6);
    b->ResetToDefault();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b->arGains[i], 1.0f);
}

TEST(AmplifySeparate, StoredGainsOutsideTheRangeAreLimited)
{
    qtest::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LSoundProcessMulti holder;
    auto* g = dynamic_cast<LSPGainMultiChannels*>(LoadOne(dir / "g.quelor", 39, [&](auto& w) {
        // Chunk 0x2100 + n carries the gain of channel n, so 0x21FF is channel 255, the last one.
        // NaN becomes unity, 1e6 is lowered to 12 dB, and 0 and -2 are raised to -40 dB.
        return WriteBase(w, false) && w.WriteFloat(0x2100, nan) && w.WriteFloat(0x2101, 1e6f) &&
               w.WriteFloat(0x2102, 0.0f) && w.WriteFloat(0x2103, 0.5f) && w.WriteFloat(0x21FF, -2.0f);
    }, holder));
    ASSERT_TRUE(g);
    const auto& tab = LdB<signed char>::GetTable();
    EXPECT_EQ(g->arGains[0], 1.0f);
    EXPECT_EQ(g->arGains[1], tab[12].amplitude);
    EXPECT_EQ(g->arGains[2], tab[-40].amplitude);
    // A gain within the range keeps its exact value and is not moved to the nearest table entry,
    // which for -6 dB is about 0.501.
    EXPECT_EQ(g->arGains[3], 0.5f);
    EXPECT_EQ(g->arGains[255], tab[-40].amplitude);
}
