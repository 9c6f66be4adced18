// ctest-labels: effects
// The sources that change the time axis: grain speed change (forwards, backwards, ramped),
// the variable-ratio resampler and reverse; their positions and offsets; live inputs and reads
// that allocate nothing.
#include <gtest/gtest.h>

#include <llib/effects/lspreverse.h>
#include <llib/effects/lspspeed.h>
#include <llib/effects/lspvarpitchshift.h>

#include <cmath>

#include "allocationcounter.h"
#include "pitchfixtures.h"
#include "testsupport.h"

using namespace fxtest;
using namespace pitchtest;

namespace {

// Frame i of channel c holds a value that names it.
std::vector<float> Ramp(long long frames, int channels)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (long long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v[i * channels + c] = static_cast<float>(i) / 100000.0f + (c ? 0.5f : 0.0f);
    return v;
}

template <class T>
T* As(LSoundSource& s)
{
    return dynamic_cast<T*>(s.Get());
}

// Frequency of the strongest bin of a mono signal (numpy).
double PeakFrequency(const std::vector<float>& mono, int rate)
{
    auto r = spectest::RunNumpy(
        "x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float64)\n"
        "s = np.abs(np.fft.rfft(x * np.hanning(len(x)), 8 * len(x)))\n"
        "sys.stdout.buffer.write(np.array([np.argmax(s) * " + std::to_string(rate) + " / (8 * len(x))]).tobytes())\n",
        std::vector<double>(mono.begin(), mono.end()));
    return r.empty() ? -1 : r[0];
}

}  // namespace

TEST(SpeedSource, GrainAndFade)
{
    LSoundSource in = MemSource(std::vector<float>(2000), 2);
    LSoundSource s(new LSRCSpeed(in, 1.0, 1.0, 0, false));
    auto* sp = As<LSRCSpeed>(s);
    EXPECT_EQ(sp->GetGrain(), 980);
    const auto& fade = sp->GetFade();
    ASSERT_EQ(fade.size(), 980u);
    for (int i = 0; i < 490; ++i) ASSERT_EQ(fade[i], 1.0f) << i;
    for (int i = 0; i < 490; ++i) ASSERT_FLOAT_EQ(fade[490 + i], static_cast<float>(0.5 + 0.5 * std::cos(M_PI * i / 490))) << i;
    // Low rates take grains of 20 frames.
    LSoundSource low(new LSRCSpeed(MemSource(std::vector<float>(100), 1, 1.0f, 1000), 1.0, 1.0, 0, false));
    EXPECT_EQ(As<LSRCSpeed>(low)->GetGrain(), 20);
}

TEST(SpeedSource, UnitSpeedReproducesTheInput)
{
    const long long frames = 50000;
    auto v = Ramp(frames, 2);
    LSoundSource s(new LSRCSpeed(MemSource(v, 2), 1.0, 1.0, 0, false));
    auto out = Pull(s, 40000);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], v[i]) << i;
}

// Double speed: the input is consumed twice as fast and a tone keeps its frequency; channels stay
// apart even when the speed's hop is an odd number of samples.
TEST(SpeedSource, FasterKeepsPitchAndChannels)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    const long long frames = 44100 * 4;
    // 450 Hz: five periods to a grain, so grains join in phase and the tone stays clean.
    auto tone = Sine(frames, 1, 450.0, 0.5);
    std::vector<float> stereo(static_cast<size_t>(frames) * 2, 0.0f);
    for (long long i = 0; i < frames; ++i) stereo[i * 2] = tone[i];
    for (double speed : {2.0, 1.25}) {
        LSoundSource s(new LSRCSpeed(MemSource(stereo, 2), speed, speed, 0, false));
        EXPECT_EQ(As<LSRCSpeed>(s)->GetHop() % 2, 0) << speed;
        auto out = Pull(s, 44100);
        EXPECT_EQ(Peak(Channel(out, 2, 1)), 0.0f) << "right stays silent at " << speed;
        if (speed == 2.0) { EXPECT_NEAR(PeakFrequency(Channel(out, 2, 0), 44100), 450.0, 3.0); }
        EXPECT_NEAR(static_cast<double>(s->GetPositionSample()), 44100 * speed, 2 * 980) << speed;
    }
}

// The player's rewind: -0.5 ramping to -7.0 over 8000 ms ends its ramp after 8000 ms of output,
// every hop a whole number of frames.
TEST(SpeedSource, RewindRamp)
{
    const long long frames = 44100 * 60;
    LSoundSource in = MemSource(Sine(frames, 2, 300.0, 0.3), 2);
    in->Seek(frames);
    LSoundSource s(new LSRCSpeed(in, -0.5, -7.0, 8000, false));
    auto* sp = As<LSRCSpeed>(s);
    const long long endHop = static_cast<long long>(-7.0 * 980);
    std::vector<float> buf(490 * 2);
    for (long long done = 0; done < 352800 - 490; done += 490) {
        s->Read(buf.data(), 490);
        ASSERT_EQ(sp->GetHop() % 2, 0) << done;
        ASSERT_GT(sp->GetRampLeft(), 0) << done;
    }
    s->Read(buf.data(), 490);
    EXPECT_LE(sp->GetRampLeft(), 0);
    EXPECT_EQ(sp->GetHop(), endHop);
}

// Output-time positions: a seek to t reads back as t, and reading moves it by what was read.
TEST(SpeedSource, PositionsAndOffsets)
{
    const long long frames = 200000;
    LSoundSource s(new LSRCSpeed(MemSource(Ramp(frames, 1), 1), 2.0, 2.0, 0, true));
    EXPECT_EQ(s->GetEndSample(), frames / 2);
    s->Seek(10000);
    auto* in = static_cast<sndtest::MemorySource*>(As<LSRCSpeed>(s)->GetInput().Get());
    EXPECT_EQ(s->GetPositionSample(), 10000);
    Pull(s, 20000);
    EXPECT_NEAR(static_cast<double>(s->GetPositionSample()), 30000, 490);  // within a grain
    EXPECT_NEAR(static_cast<double>(in->pos), 60000 + 8 * 490, 8 * 490);
    // A negative output offset is worth twice the input frames; positive ones pass unchanged.
    EXPECT_EQ(As<LSRCSpeed>(s)->AdjustOffsetFromPosition(-1000, s->GetPositionSample()), -2000);
    EXPECT_EQ(As<LSRCSpeed>(s)->AdjustOffsetFromPosition(700, 0), 700);
    long v = -4000;
    EXPECT_TRUE(s->ControlMessage(6, &v));
    EXPECT_EQ(v, -8000);
    EXPECT_FALSE(s->ControlMessage(6, nullptr));
}

TEST(VarPitchSource, RatioCurve)
{
    LList<LPSPoint> points;
    points.head = new LPSPoint(44100, 2.0);
    LSoundSource s(new LSRCVarPitchShift(MemSource(std::vector<float>(1000), 1), &points, 0));
    struct Case {
        double x, ratio;
    } cases[] = {{-5, 1.0}, {0, 1.0}, {22050, 1.5}, {44100, 2.0}, {90000, 2.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(LSRCVarPitchShift::GetPitchChangeRatio(0, c.x, s.Get()), c.ratio) << c.x;
    // A ratio of zero counts as 1.0; an empty list is 1.0 everywhere; the step quantises the position.
    points.head->ratio = 0.0;
    EXPECT_DOUBLE_EQ(LSRCVarPitchShift::GetPitchChangeRatio(0, 50000, s.Get()), 1.0);
    LList<LPSPoint> none;
    LSoundSource e(new LSRCVarPitchShift(MemSource(std::vector<float>(1000), 1), &none, 0));
    EXPECT_DOUBLE_EQ(LSRCVarPitchShift::GetPitchChangeRatio(0, 500, e.Get()), 1.0);
    points.head->ratio = 2.0;
    LSoundSource q(new LSRCVarPitchShift(MemSource(std::vector<float>(1000), 1), &points, 1000));
    EXPECT_DOUBLE_EQ(LSRCVarPitchShift::GetPitchChangeRatio(0, 22999, q.Get()), 1.0 + 22000.0 / 44100.0);
}

TEST(VarPitchSource, FramesLengthAndSeek)
{
    // No points: output frame k is input frame k + 1.
    const long long frames = 30000;
    auto v = Ramp(frames, 2);
    LList<LPSPoint> none;
    LSoundSource s(new LSRCVarPitchShift(MemSource(v, 2), &none, 0));
    EXPECT_EQ(s->GetEndSample(), frames);
    auto out = Pull(s, 20000);
    for (long long k = 0; k < 20000; ++k) {
        ASSERT_FLOAT_EQ(out[k * 2], v[(k + 1) * 2]) << k;
        ASSERT_FLOAT_EQ(out[k * 2 + 1], v[(k + 1) * 2 + 1]) << k;
    }
    // Past the length: zeros, and the position still moves on.
    Pull(s, 9999);
    auto tail = Pull(s, 100);
    EXPECT_EQ(Peak(tail, 2), 0.0f);
    EXPECT_EQ(s->GetPositionSample(), 30099);
    // A constant ratio of 2 halves the length and reads every other frame.
    LList<LPSPoint> twice;
    twice.head = new LPSPoint(0, 2.0);
    LSoundSource d(new LSRCVarPitchShift(MemSource(v, 2), &twice, 0));
    EXPECT_EQ(d->GetEndSample(), frames / 2);
    d->Seek(1000);
    auto o = Pull(d, 10);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(o[k * 2], v[(2002 + 2 * k) * 2]) << k;
}

// Over a live input the resampler is endless: its length does not come from the input's end at
// the moment it opens, so it never falls silent. Steady reads allocate nothing.
TEST(VarPitchSource, LiveInputIsEndlessAndReadsDoNotAllocate)
{
    auto tone = Sine(44100 * 4, 1, 500.0, 0.5);
    LList<LPSPoint> points;
    points.head = new LPSPoint(10000, 1.5);
    LSoundSource s(new LSRCVarPitchShift(LiveSource(tone, 1), &points, 0));
    std::vector<float> buf(882);
    for (int i = 0; i < 20; ++i) s->Read(buf.data(), 882);
    {
        alloctest::Scope scope;
        for (int i = 0; i < 50; ++i) {
            s->Read(buf.data(), 882);
            ASSERT_GT(Peak(buf), 0.3f) << i;
        }
        EXPECT_EQ(scope.Allocations(), 0);
    }
    // Ratios out of range are limited, and not-a-number counts as 1.0: the source still ends.
    LList<LPSPoint> wild;
    wild.head = new LPSPoint(0, 1e-12);
    wild.head->next = new LPSPoint(100, std::nan(""));
    LSoundSource w(new LSRCVarPitchShift(MemSource(std::vector<float>(1000), 1), &wild, 0));
    EXPECT_GT(w->GetEndSample(), 0);
    EXPECT_LE(w->GetEndSample(), 1000 * 64);
}

TEST(ReverseSource, ReadsBackwards)
{
    const long long frames = 20000;
    auto v = Ramp(frames, 2);
    LSoundSource r(new LSRCReverse(MemSource(v, 2)));
    EXPECT_EQ(r->GetPositionSample(), 0);
    auto out = Pull(r, frames);
    for (long long t = 0; t < frames; ++t) {
        ASSERT_EQ(out[t * 2], v[(frames - 1 - t) * 2]) << t;
        ASSERT_EQ(out[t * 2 + 1], v[(frames - 1 - t) * 2 + 1]) << t;
    }
    // At input position 100, a read of 256 gives those 100 frames reversed, then 156 silent ones.
    r->Seek(frames - 100);
    EXPECT_EQ(r->GetPositionSample(), frames - 100);
    auto head = Pull(r, 256);
    for (int t = 0; t < 100; ++t) ASSERT_EQ(head[t * 2], v[(99 - t) * 2]) << t;
    EXPECT_EQ(Peak(head, 200), 0.0f);
}

TEST(TimeSources, SteadyReadsDoNotAllocate)
{
    auto tone = Sine(44100 * 10, 2, 300.0, 0.5);
    LSoundSource speed(new LSRCSpeed(MemSource(tone, 2), 1.5, 1.5, 0, false));
    LSoundSource rev(new LSRCReverse(MemSource(tone, 2)));
    std::vector<float> buf(882 * 2);
    for (int i = 0; i < 10; ++i) {
        speed->Read(buf.data(), 882);
        rev->Read(buf.data(), 882);
    }
    alloctest::Scope scope;
    for (int i = 0; i < 100; ++i) {
        speed->Read(buf.data(), 882);
        rev->Read(buf.data(), 882);
    }
    EXPECT_EQ(scope.Allocations(), 0);
}
