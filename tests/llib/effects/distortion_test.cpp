// ctest-labels: effects
// Distortion (curve, parameters, presets, records) and the cross-mix of the file pumps.
#include <gtest/gtest.h>

#include <llib/effects/lspcrossmix.h>
#include <llib/effects/lspdistortion.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "effectfixtures.h"
#include "testsupport.h"

using namespace fxtest;

// Checks the distortion effect first as bare arithmetic, then as an object with parameters,
// presets and stored records, and last checks the cross-mix against a hand-built result. Audio
// goes one way throughout: samples are wrapped in a memory source, an effect opens a new source
// over it, and reading that source yields the values compared. The record cases instead write
// chunks to a temporary file and load an effect back from it. The tests share no state.
TEST(Distortion, CurveTable)
{
    struct Case {
        double degree;
        float level;
        int mix;
        float x, y;
    } cases[] = {
        {1.0, 0.1f, 100, 0.02f, 0.0332f},  {1.0, 0.1f, 100, 0.05f, 0.061f},  {1.0, 0.1f, 100, 0.2f, 0.1f},
        {1.0, 0.1f, 100, -0.5f, -0.1f},    {1.0, 0.1f, 100, -0.02f, -0.0332f}, {1.0, 0.1f, 100, -0.05f, -0.061f},
        {1.0, 0.1f, 100, 0.1f, 0.1f},      {1.0, 0.1f, 100, 0.025f, 0.0415f},
        {0.0, 0.3f, 100, 0.7f, 0.7f},      {0.0, 0.3f, 100, -0.2f, -0.2f},    {0.0, 0.01f, 100, 0.005f, 0.005f},
        {0.8, 0.2f, 0, 0.9f, 0.9f},        {0.8, 0.2f, 0, -0.05f, -0.05f},
        {1.0, 0.1f, 50, 0.2f, 0.15f},      // half of 0.1 plus half of 0.2
        {0.5, 0.0f, 100, 0.4f, 0.2f},      // level 0: y = (1 - degree) x
        {0.5, 0.1f, 100, 0.0f, 0.0f},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.degree << " " << c.level << " " << c.mix << " " << c.x);
        LSoundSource src = MemSource({c.x}, 1);
        // The effect is a temporary that is gone after this statement, so the opened source has to
        // carry its own degree, level and mix into the read below.
        LSoundSource out = LSPDistortion(c.degree, c.level, c.mix).OpenSource(src);
        EXPECT_NEAR(Pull(out, 1)[0], c.y, 2e-6f);
    }
}

TEST(Distortion, CurveIsContinuousAndOddForEveryDegree)
{
    for (double d : {0.0, 0.1, 0.3, 0.6, 1.0}) {
        LSoundSource none = MemSource({0.0f}, 1);
        // The source is a placeholder; the test calls Shape directly and reads no audio.
        LSRCDistortion s(none, d, 0.25f, 100);
        // The curve changes formula at t1 and at fLevel. Points 1e-6 apart across each knee may
        // differ by 1e-5 at most, which allows for the slope but not for a jump.
        for (float knee : {s.t1, s.fLevel}) {
            EXPECT_NEAR(s.Shape(knee - 1e-6f), s.Shape(knee), 1e-5f) << d;
            EXPECT_NEAR(s.Shape(-knee + 1e-6f), s.Shape(-knee), 1e-5f) << d;
        }
        // Exact equality demands true symmetry, and running past 1.0 covers input above full
        // scale.
        for (float x = 0.0f; x < 1.5f; x += 0.01f) EXPECT_EQ(s.Shape(-x), -s.Shape(x));
    }
}

TEST(Distortion, ParametersPresetsAndCopy)
{
    LSPDistortion d;
    EXPECT_EQ(Name(d), "Distortion");
    EXPECT_EQ(d.GetSoundProcessType(), 5);
    ASSERT_EQ(d.GetNumParameters(), 2);
    LSoundProcessParameter p0, p1;
    d.GetParameterByIndex(0, &p0);
    d.GetParameterByIndex(1, &p1);
    EXPECT_STREQ(p0.name, "Degree");
    EXPECT_STREQ(p0.unit, "%");
    EXPECT_EQ(p0.type, LSPP_DOUBLE);
    EXPECT_EQ(p0.Max<double>(), 100.0);
    // Degree is held as a fraction and shown as a percentage: the default 0.5 reads as 50, and
    // setting 25 below stores 0.25.
    EXPECT_EQ(p0.Value<double>(), 50.0);
    EXPECT_STREQ(p1.name, "Level");
    EXPECT_STREQ(p1.unit, "dB");
    EXPECT_EQ(p1.Min<LdB<signed char>>().value, -32);
    EXPECT_EQ(p1.Max<LdB<signed char>>().value, 0);
    EXPECT_EQ(p1.Value<LdB<signed char>>().value, -20);

    // The value is passed by address, so its type must match the parameter's signed char of whole
    // decibels.
    signed char dB = -20;
    d.SetParameterByIndex(1, &dB);
    d.GetParameterByIndex(1, &p1);
    EXPECT_EQ(p1.Value<LdB<signed char>>().value, -20);
    // Zero amplitude has no finite decibel value; it is reported as -127, below the parameter's
    // own minimum of -32.
    d.fLevel = 0.0f;
    d.GetParameterByIndex(1, &p1);
    EXPECT_EQ(p1.Value<LdB<signed char>>().value, -127);
    double deg = 25.0;
    d.SetParameterByIndex(0, &deg);
    EXPECT_EQ(d.dDegree, 0.25);

    const char* names[4] = {"Clip", "Heavy", "Medium", "Light"};
    const double degrees[4] = {1.0, 0.6, 0.3, 0.1};
    const int levels[4] = {-32, -24, -18, -12};
    EXPECT_EQ(d.GetNumPresets(), 4);
    for (int i = 0; i < 4; ++i) {
        char name[260];
        d.GetPresetsName(i, name);
        EXPECT_STREQ(name, names[i]);
        d.SetPreset(i);
        EXPECT_EQ(d.dDegree, degrees[i]);
        EXPECT_EQ(d.GetLevelDB(), levels[i]);
        EXPECT_EQ(d.GetIndexInPreset(), i);
    }
    // Matches within 0.01 of the degree and under 2 dB of the level.
    d.SetPreset(2);
    // Degree is off by 0.009 and level by 1 dB (-19 against -18), so both are inside the
    // tolerance.
    d.dDegree = 0.309;
    d.fLevel = static_cast<float>(std::pow(10.0, -19.0 / 20));
    EXPECT_EQ(d.GetIndexInPreset(), 2);
    // The level still matches here, so the degree alone, 0.02 off, loses the preset.
    d.dDegree = 0.32;
    EXPECT_EQ(d.GetIndexInPreset(), -1);
    d.dDegree = 0.3;
    // With the degree exact again, -20 dB is a full 2 dB from -18, and the level limit excludes 2
    // itself.
    d.fLevel = static_cast<float>(std::pow(10.0, -20.0 / 20));
    EXPECT_EQ(d.GetIndexInPreset(), -1);

    d.nMix = 40;
    d.bDisabled = true;
    std::unique_ptr<LSoundProcess> c(d.GetNewCopy());
    auto* cd = dynamic_cast<LSPDistortion*>(c.get());
    ASSERT_TRUE(cd);
    EXPECT_EQ(cd->dDegree, d.dDegree);
    EXPECT_EQ(cd->fLevel, d.fLevel);
    EXPECT_EQ(cd->nMix, 40);
    // A copy takes the degree, level and mix but starts enabled, even when the original is
    // disabled.
    EXPECT_FALSE(cd->bDisabled);
    d.ResetToDefault();
    EXPECT_EQ(d.dDegree, 0.5);
    EXPECT_EQ(d.fLevel, 0.1f);
    EXPECT_EQ(d.nMix, 100);
}

TEST(Distortion, RecordsOldAndNewAndOutOfRangeValues)
{
    qtest::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float minLevel = LdB<signed char>::GetTable()[-32].amplitude;
    struct Case {
        const char* what;
        // std::function gives the differing lambdas one type, so they fit in a single table.
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> record;
        double degree;
        float level;
    };
    // Each case writes just the chunks it is about, and a value without a chunk keeps its default
    // of 0.5 or 0.1. NaN also leaves the default, while finite values out of range move to the
    // nearest bound. The older integer level works out as 13107 / 131072 = 0.0999985.
    const Case cases[] = {
        {"saved form", [](auto& w) { return LSPDistortion(0.75, 0.3f).SaveToSDF(w); }, 0.75, 0.3f},
        {"fixed-point level of older files", [](auto& w) { return w.WriteInt(0x2001, 13107); }, 0.5, 0.0999985f},
        {"degree above 1", [](auto& w) { return w.WriteFloat(0x2000, 5.0f); }, 1.0, 0.1f},
        {"negative degree", [](auto& w) { return w.WriteFloat(0x2000, -1.0f); }, 0.0, 0.1f},
        {"NaN degree and level", [&](auto& w) { return w.WriteFloat(0x2000, nan) && w.WriteFloat(0x2002, nan); }, 0.5, 0.1f},
        {"level of silence", [](auto& w) { return w.WriteFloat(0x2002, 0.0f); }, 0.5, minLevel},
        {"level above full scale", [](auto& w) { return w.WriteFloat(0x2002, 3.0f); }, 0.5, 1.0f},
        {"short fixed-point payload",
         [](auto& w) { const unsigned char b[1] = {9}; return w.WriteBlob(0x2001, b, 1); }, 0.5, minLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        auto* d = dynamic_cast<LSPDistortion*>(LoadOne(dir / "d.quelor", 5, c.record, holder));
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->dDegree, c.degree, 1e-7);
        EXPECT_NEAR(d->fLevel, c.level, 1e-7f);
    }
    LSPDistortion flat;
    // The flat form numbers degree and level 1 and 2 instead of 0x2000 and 0x2002, and loads into
    // an existing object.
    ASSERT_TRUE(LoadFlat(dir / "f.quelor", [](auto& w) { return w.WriteFloat(1, 0.9f) && w.WriteFloat(2, 0.5f); }, flat));
    // 0.9f is about 2.4e-8 away from the double 0.9, hence the tolerance; 0.5 is exact in both
    // types.
    EXPECT_NEAR(flat.dDegree, 0.9, 1e-7);
    EXPECT_EQ(flat.fLevel, 0.5f);
}

namespace {

// Stereo frames whose left sample is base + index and right sample its negative.
std::vector<float> Ramp(int frames, float base)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i) {
        v.push_back(base + i);
        v.push_back(-(base + i));
    }
    return v;
}

}  // namespace

TEST(CrossMix, FadesInFromAndOutIntoTheSecondSourceWhateverTheRequestSize)
{
    const auto stream = Ramp(20, 100.0f), second = Ramp(10, 1000.0f);
    // Expected frame by frame: fade-in from the second source's start, fade-out into its last 4.
    std::vector<float> expect;
    for (int i = 0; i < 20; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float s = stream[i * 2 + c];
            float v = s;
            // Frame 0 is purely the second source. Frame 1, left, is 1001 * 0.75 + 101 * 0.25 =
            // 776.
            if (i < 4) v = second[i * 2 + c] * (1.0f - i / 4.0f) + s * (i / 4.0f);
            // The second source has 10 frames, so its last 4 start at index 6. Frame 17, left, is
            // 117 * 0.75 + 1007 * 0.25 = 339.5.
            if (i >= 16) v = s * (1.0f - (i - 16) / 4.0f) + second[(6 + i - 16) * 2 + c] * ((i - 16) / 4.0f);
            expect.push_back(v);
        }
    }
    // Sizes 3 and 7 make single reads straddle the fade borders at frames 4 and 16, where a gain
    // worked out per read would go wrong.
    for (long long request : {20LL, 3LL, 1LL, 7LL}) {
        SCOPED_TRACE(request);
        // Reading moves a source's position, so each request size gets fresh ones.
        LSoundSource a = MemSource(stream, 2), b = MemSource(second, 2);
        LSPCrossMix mix(b, 4);
        EXPECT_EQ(mix.GetSoundProcessType(), 0);
        EXPECT_EQ(Name(mix), "");
        LSoundSource out = mix.OpenSource(a);
        std::vector<float> got(40);
        for (long long done = 0; done < 20; done += request) out->Read(got.data() + done * 2, std::min(request, 20 - done));
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], expect[i]) << i;
        EXPECT_EQ(out->GetPositionSample(), 20);
        EXPECT_EQ(out->GetEndSample(), 20);
    }
}

TEST(CrossMix, ReadsPastTheEndAreSilentAndMissingSecondSourceIsSilence)
{
    const auto stream = Ramp(10, 1.0f);
    LSoundSource a = MemSource(stream, 2);
    LSoundSource none(kSoundStateBadInput);
    LSPCrossMix mix(none, 2);
    LSoundSource out = mix.OpenSource(a);
    // Prefilled with 7 so that the zeros checked at the end must have been written by Read.
    std::vector<float> got(30, 7.0f);
    out->Read(got.data(), 15);
    EXPECT_FLOAT_EQ(got[0], 0.0f);
    EXPECT_FLOAT_EQ(got[2], 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(got[10], 6.0f);
    // Frame 9 is the second of the two fade-out frames: half of 10, with silence making up the
    // rest.
    EXPECT_FLOAT_EQ(got[18], 0.5f * 10.0f);
    for (int i = 20; i < 30; ++i) EXPECT_EQ(got[i], 0.0f);
}
