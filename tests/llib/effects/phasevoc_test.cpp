// ctest-labels: effects
// The phase vocoder and the two pitch shifters: sizes, what each does to pitch and duration
// (measured by numpy), how the record opens, positions and seeks, the descriptors and their
// records, bad samples and reads that allocate nothing.
#include <gtest/gtest.h>

#include <llib/effects/lspphasevoc.h>
#include <llib/effects/lsppitchshifter.h>
#include <llib/effects/lspspeed.h>

#include <cmath>
#include <limits>

#include "allocationcounter.h"
#include "pitchfixtures.h"
#include "testsupport.h"

using namespace fxtest;
using namespace pitchtest;

namespace {

template <class T>
T* As(LSoundSource& s)
{
    return dynamic_cast<T*>(s.Get());
}

sndtest::MemorySource* Input(LSoundSource& s)
{
    return static_cast<sndtest::MemorySource*>(static_cast<LSoundProcessBase*>(s.Get())->GetInput().Get());
}

}  // namespace

TEST(PhaseVocoder, SizesFollowTheRate)
{
    struct Case {
        int rate;
        long long Nf, Hs;
    } cases[] = {{8000, 256, 32}, {11025, 512, 64}, {16000, 512, 64}, {22050, 1024, 128},
                 {32000, 1024, 128}, {44100, 2048, 256}, {48000, 2048, 256}, {96000, 4096, 512}};
    for (const Case& c : cases) {
        LSRCPhaseVoc v(MemSource(std::vector<float>(10), 1, 1.0f, c.rate), 1.0, false, 3);
        EXPECT_EQ(v.GetFrameSize(), c.Nf) << c.rate;
        EXPECT_EQ(v.GetSynthesisHop(), c.Hs) << c.rate;
        EXPECT_EQ(v.GetAnalysisHop(), c.Hs) << c.rate;
    }
    LSRCPhaseVoc twice(MemSource(std::vector<float>(10), 1), 2.0, false, 3);
    EXPECT_EQ(twice.GetAnalysisHop(), 512);
    LSRCPhaseVoc odd(MemSource(std::vector<float>(10), 1), 1.001953125, false, 3);  // 256.5 rounds up
    EXPECT_EQ(odd.GetAnalysisHop(), 257);
    // The level bound doubles a known one, and an unknown one stays unknown.
    LSRCPhaseVoc loud(MemSource(std::vector<float>(10), 1, 9.0f), 1.0, false, 3);
    EXPECT_EQ(loud.GetMaxAmplitude(), kSoundMaxAmplitudeUnknown);
    EXPECT_EQ(twice.GetMaxAmplitude(), 2.0f);
}

// Factor 2 halves the duration and keeps the pitch; the pitch shifters move the pitch by their
// factor, type 14 keeping the duration and type 13 changing it.
TEST(PhaseVocoder, PitchAndDuration)
{
    ASSERT_FALSE(spectest::NumpyPython().empty()) << "python3 with numpy is needed";
    const long long frames = 44100 * 12;
    auto tone = HarmonicTone(frames, 200.0);
    const double f0In = MedianF0(std::vector<float>(tone.begin(), tone.begin() + 44100 * 2), 44100);
    struct Case {
        const char* what;
        std::function<LSoundSource(LSoundSource&)> open;
        double pitch;        // expected F0 ratio
        double consumption;  // input frames per output frame
    } cases[] = {
        {"vocoder x2", [](LSoundSource& in) { return LSPPhaseVoc{2.0, false}.OpenSource(in); }, 1.0, 2.0},
        {"vocoder x0.5", [](LSoundSource& in) { return LSPPhaseVoc{0.5, false}.OpenSource(in); }, 1.0, 0.5},
        {"type 14 x1.5", [](LSoundSource& in) { LSPPitch p(1.5, false); return p.OpenSource(in); }, 1.5, 1.0},
        {"type 14 x0.75", [](LSoundSource& in) { LSPPitch p(0.75, true); return p.OpenSource(in); }, 0.75, 1.0},
        {"type 13 x1.5", [](LSoundSource& in) { LSPPitchSpeed p(1.5, false); return p.OpenSource(in); }, 1.5, 1.5},
        {"type 13 x0.8", [](LSoundSource& in) { LSPPitchSpeed p(0.8, true); return p.OpenSource(in); }, 0.8, 0.8},
    };
    for (const Case& c : cases) {
        LSoundSource in = MemSource(tone, 1);
        auto* mem = static_cast<sndtest::MemorySource*>(in.Get());
        LSoundSource s = c.open(in);
        const long long n = 44100;
        auto out = Pull(s, n);
        EXPECT_NEAR(MedianF0(out, 44100) / f0In, c.pitch, 0.01 * c.pitch) << c.what;
        // Input consumed per output frame over four more seconds: the read-ahead of the
        // converters and the vocoder cancels out.
        const long long before = mem->pos;
        Pull(s, 4 * n);
        EXPECT_NEAR(static_cast<double>(mem->pos - before) / (4 * n), c.consumption, 0.05) << c.what;
    }
}

TEST(PhaseVocoder, RecordOpensTheRightSource)
{
    // Negative: reversed first. Above 8: the grain speed source.
    auto tone = HarmonicTone(44100, 300.0);
    for (long long i = 22050; i < 44100; ++i) tone[i] = 0.0f;  // sound, then silence
    LSoundSource in = MemSource(tone, 1);
    LSoundSource back = LSPPhaseVoc{-1.0, false}.OpenSource(in);
    ASSERT_NE(As<LSRCPhaseVoc>(back), nullptr);
    auto out = Pull(back, 44100);
    EXPECT_LT(Peak(out, 0, 18000), 0.01f);   // the silence comes first
    EXPECT_GT(Peak(out, 26000, 44100), 0.1f);
    LSoundSource in2 = MemSource(tone, 1);
    LSoundSource fast = LSPPhaseVoc{9.0, true}.OpenSource(in2);
    ASSERT_NE(As<LSRCSpeed>(fast), nullptr);
    EXPECT_EQ(fast->GetEndSample(), 44100 / 9);
}

TEST(PhaseVocoder, PositionsAndSeeks)
{
    auto tone = HarmonicTone(44100 * 4, 200.0);
    LSoundSource s(new LSRCPhaseVoc(MemSource(tone, 1), 2.0, true, 3));
    EXPECT_EQ(s->GetEndSample(), 44100 * 2);
    s->Seek(10000);
    // Input at t x Ha / Hs, then the restart's reads.
    const long long expectInput = 10000 * 512 / 256;
    // Pre-roll up to t x Ha / Hs, then the rest of the first frame (2048 - 1536) and one hop.
    EXPECT_EQ(Input(s)->pos, expectInput + 512 + 512);
    EXPECT_NEAR(static_cast<double>(s->GetPositionSample()), 10000, 2048);
    LSoundSource f(new LSRCPhaseVoc(MemSource(tone, 1), 1.0, false, 3));
    long val = 1000;
    EXPECT_TRUE(f->ControlMessage(6, &val));
    EXPECT_FALSE(s->ControlMessage(6, &val));
    EXPECT_FALSE(f->ControlMessage(5, &val));
    EXPECT_EQ(f->GetEndSample(), 44100 * 4);
}

TEST(PhaseVocoder, BadSamplesAndAllocation)
{
    auto tone = HarmonicTone(44100 * 3, 200.0);
    tone[3000] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> stereo(tone.size() * 2);
    for (size_t i = 0; i < tone.size(); ++i) stereo[i * 2] = stereo[i * 2 + 1] = tone[i];
    LSoundSource in = MemSource(stereo, 2);
    LSoundSource s = LSPPhaseVoc{1.5, false}.OpenSource(in);
    std::vector<float> buf(882 * 2);
    for (int i = 0; i < 10; ++i) s->Read(buf.data(), 882);
    alloctest::Scope scope;
    float peak = 0;
    for (int i = 0; i < 40; ++i) {
        s->Read(buf.data(), 882);
        for (float x : buf) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
    }
    EXPECT_EQ(scope.Allocations(), 0);
    EXPECT_GT(peak, 0.1f);
}

TEST(PitchShifters, Descriptors)
{
    struct Case {
        int type;
        const char* param;
        double min;
        double factor;
        bool flag;
    } cases[] = {{13, "Pitch", static_cast<double>(0.1f), 1.0, false}, {14, "Pitch Shift", 0.6, 1.0, true}};
    for (const Case& c : cases) {
        LSoundProcessType t = c.type;
        std::unique_ptr<LSoundProcess> p(LSoundProcessMulti::CreateSoundProcessByType(t));
        auto* b = dynamic_cast<LSPPitchBase*>(p.get());
        ASSERT_NE(b, nullptr) << c.type;
        EXPECT_EQ(Name(*p), "Pitch Shifter");
        EXPECT_EQ(p->GetSoundProcessType(), c.type);
        EXPECT_EQ(b->dFactor, c.factor);
        EXPECT_EQ(b->bFlag, c.flag);
        EXPECT_EQ(p->GetNumParameters(), 1);
        LSoundProcessParameter q;
        p->GetParameterByIndex(0, &q);
        EXPECT_STREQ(q.name, c.param);
        EXPECT_STREQ(q.unit, "");
        EXPECT_EQ(q.type, LSPP_DOUBLE);
        EXPECT_EQ(q.Min<double>(), c.min);
        EXPECT_EQ(q.Max<double>(), 2.0);
        double v = 1.25;
        p->SetParameterByIndex(0, &v);
        EXPECT_EQ(b->dFactor, 1.25);
        b->bFlag = true;
        std::unique_ptr<LSoundProcess> copy(p->GetNewCopy());
        EXPECT_EQ(static_cast<LSPPitchBase*>(copy.get())->dFactor, 1.25);
        EXPECT_TRUE(static_cast<LSPPitchBase*>(copy.get())->bFlag);
    }
    // Only type 14 resets (and to flag off).
    LSPPitch p(1.7, true);
    p.ResetToDefault();
    EXPECT_EQ(p.dFactor, 1.0);
    EXPECT_FALSE(p.bFlag);
    LSPPitchSpeed ps(1.7, true);
    ps.ResetToDefault();
    EXPECT_EQ(ps.dFactor, 1.7);
    // Type 14 raises a factor of 0.1 or less to 0.1 when it opens, and keeps it.
    LSPPitch low(0.05, false);
    LSoundSource in = MemSource(HarmonicTone(44100, 200.0), 1);
    LSoundSource out = low.OpenSource(in);
    EXPECT_EQ(low.dFactor, 0.1);
    auto v = Pull(out, 4096);
    for (float x : v) ASSERT_TRUE(std::isfinite(x));
    // Type 13 converts to R / factor.
    LSRCPitchSpeed conv(MemSource(std::vector<float>(10), 1), 1.5, false);
    EXPECT_EQ(conv.GetTargetRate(), 29400);
    EXPECT_EQ(conv.GetSampleRate(), 44100);
}

TEST(PitchShifters, RecordsRoundTripAndClamp)
{
    qtest::TempDir dir;
    LSoundProcessMulti chain;
    chain.Append(new LSPPitchSpeed(0.5, true));
    auto* second = new LSPPitch(1.5, true);
    second->bDisabled = true;
    chain.Append(second);
    ASSERT_TRUE(SaveChain(chain, dir.path() + "/a.quelor"));
    LSoundProcessMulti back;
    ASSERT_TRUE(LoadChain(dir.path() + "/a.quelor", back));
    ASSERT_EQ(back.Count(), 2u);
    auto* a = dynamic_cast<LSPPitchSpeed*>(back.head);
    auto* b = dynamic_cast<LSPPitch*>(back.head->next);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->dFactor, 0.5);
    EXPECT_FALSE(a->bFlag);  // the flag is not stored: the factory's value stays
    EXPECT_EQ(b->dFactor, 1.5);
    EXPECT_TRUE(b->bDisabled);

    struct Case {
        int type;
        std::string bytes;
        double expect;
    } cases[] = {
        {13, std::string("\0\0\0\0", 4), static_cast<double>(0.1f)},
        {14, std::string("\0\0\0\0", 4), 0.6},
        {13, std::string("\0\0\xc0\x7f", 4), 1.0},  // not a number
        {14, std::string("\0\0\x20\x41", 4), 2.0},  // 10
        {14, std::string("\x00", 1), 0.6},           // one byte over zeros
    };
    for (const Case& c : cases) {
        LSoundProcessMulti holder;
        auto* p = LoadOne(dir.path() + "/c.quelor", c.type, [&](LSDFWriter<LOutputStreamFile>& w) {
            return WriteBase(w, false) && w.WriteBlob(0x2000, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        }, holder);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<LSPPitchBase*>(p)->dFactor, c.expect) << c.type;
    }
    // Flat layouts: type 13 reads the current chunk, type 14 the next one.
    LSPPitchSpeed f13;
    ASSERT_TRUE(LoadFlat(dir.path() + "/f13", [](LSDFWriter<LOutputStreamFile>& w) {
        return w.WriteFloat(0x2000, 1.5f) && w.WriteFloat(0x2001, 0.75f);
    }, f13));
    EXPECT_EQ(f13.dFactor, 1.5);
    LSPPitch f14;
    ASSERT_TRUE(LoadFlat(dir.path() + "/f14", [](LSDFWriter<LOutputStreamFile>& w) {
        return w.WriteFloat(0x2000, 1.5f) && w.WriteFloat(0x2001, 0.75f);
    }, f14));
    EXPECT_EQ(f14.dFactor, 0.75);
}
