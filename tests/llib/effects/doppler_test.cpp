// ctest-labels: effects
// Doppler: the ratio curve and the envelope against a numpy model of the passing source, the pitch
// heard before and after the passing point, presets and records.
#include <gtest/gtest.h>

#include <llib/effects/lspdoppler.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "effectfixtures.h"
#include "spectralfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// The passing source as numpy sees it, for output frames n: ratio and envelope gain.
std::vector<double> ModelCurves(const std::vector<double>& frames, double c, double v, double d, int rate)
{
    std::vector<double> in = {c, v, d, static_cast<double>(rate)};
    in.insert(in.end(), frames.begin(), frames.end());
    return spectest::RunNumpy(
        "a = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "c, v, d, rate = a[:4]; n = a[4:]\n"
        "s = np.where(n <= c, 1.0, -1.0)\n"
        "x = np.abs(n - c) / rate * v\n"
        "r = 1 + s * v * (x / np.sqrt(x * x + d * d)) / 343.3125\n"
        "g = d / np.sqrt(x * x + d * d)\n"
        "sys.stdout.buffer.write(np.concatenate([r, g]).astype('<f8').tobytes())\n",
        in);
}

// The strongest frequency of a mono signal, from a zero-padded FFT.
double PeakFrequency(const std::vector<float>& v, int rate)
{
    std::vector<double> in = {static_cast<double>(rate)};
    in.insert(in.end(), v.begin(), v.end());
    auto out = spectest::RunNumpy(
        "a = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "rate, x = a[0], a[1:]\n"
        "N = 1 << 20\n"
        "X = np.abs(np.fft.rfft(x * np.hanning(len(x)), N))\n"
        "sys.stdout.buffer.write(np.array([np.argmax(X) * rate / N], dtype='<f8').tobytes())\n",
        in);
    return out.empty() ? -1.0 : out[0];
}

}  // namespace

TEST(Doppler, RatioAndEnvelopeFollowTheModel)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    // "Medium" over a 10-second sound at 44100 Hz: passing frame 220500, 75 m below the path.
    LSoundSource in = MemSource(std::vector<float>(441000, 0.5f), 1);
    LSPDoppler medium;
    medium.SetPreset(1);
    LSoundSource out = medium.OpenSource(in);
    auto* d = static_cast<LSRCDoppler*>(out.Get());
    EXPECT_EQ(d->GetPassingFrame(), 220500);
    EXPECT_NEAR(LSRCDoppler::GetRatiosCallback(0, 0.0, d), 1.0713, 5e-4);
    EXPECT_NEAR(d->GainAt(0), 0.475, 1e-3);
    EXPECT_DOUBLE_EQ(d->GainAt(220500), 1.0);

    std::vector<double> frames;
    for (long long n = 0; n <= 441000; n += 997) frames.push_back(static_cast<double>(n));
    frames.push_back(220500);
    frames.push_back(220501);
    auto ref = ModelCurves(frames, 220500, 100.0 * 5 / 18, 75, 44100);
    ASSERT_EQ(ref.size(), 2 * frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto f = static_cast<long long>(frames[i]);
        ASSERT_NEAR(LSRCDoppler::GetRatiosCallback(f, 0.0, d), ref[i], 1e-12) << f;
        ASSERT_NEAR(d->GainAt(f), ref[frames.size() + i], 1e-12) << f;
    }

    // A constant input comes out shaped by the envelope at each output frame.
    std::vector<float> y;
    for (int k = 0; k < 40; ++k) {
        auto part = Pull(out, 8192);
        y.insert(y.end(), part.begin(), part.end());
    }
    for (size_t n = 0; n < y.size(); n += 101) ASSERT_NEAR(y[n], 0.5 * d->GainAt(static_cast<long long>(n)), 1e-5) << n;

    // Without the envelope the level stays.
    LSoundSource in2 = MemSource(std::vector<float>(44100, 0.5f), 1);
    LSoundSource flat = LSPDoppler(30.0, 50, 10, false).OpenSource(in2);
    auto z = Pull(flat, 20000);
    for (size_t n = 2; n < z.size(); ++n) ASSERT_NEAR(z[n], 0.5f, 1e-5f) << n;
}

TEST(Doppler, PitchRisesBeforeThePassingPointAndFallsAfter)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    // A 1 kHz tone for 10 s, the listener at the middle, 50 m from the path, 200 km/h.
    const int rate = 44100;
    LSoundSource in = MemSource(Sine(441000, 1, 1000.0, 0.5), 1);
    LSoundSource out = LSPDoppler(200.0 * 5 / 18, 50, 50, false).OpenSource(in);
    auto* d = static_cast<LSRCDoppler*>(out.Get());
    const long long total = out->GetEndSample();
    ASSERT_GT(total, 0);
    auto y = Pull(out, total);
    const long long span = 4410;
    const double early = PeakFrequency(std::vector<float>(y.begin(), y.begin() + span), rate);
    const double late = PeakFrequency(std::vector<float>(y.end() - span, y.end()), rate);
    // Over the first and last tenth of a second the ratio hardly changes: compare with its mean.
    auto meanRatio = [&](long long from) {
        double s = 0;
        for (long long n = from; n < from + span; ++n) s += LSRCDoppler::GetRatiosCallback(n, 0.0, d);
        return s / span;
    };
    EXPECT_NEAR(early, 1000.0 * meanRatio(0), 2.0);
    EXPECT_NEAR(late, 1000.0 * meanRatio(total - span), 2.0);
    EXPECT_GT(early, 1100.0);
    EXPECT_LT(late, 900.0);
}

TEST(Doppler, ParametersPresetsAndRecords)
{
    LSPDoppler p;
    EXPECT_DOUBLE_EQ(p.dVelocity, 100.0 * 5 / 18);
    LSoundProcessParameter v;
    p.GetParameterByIndex(0, &v);
    EXPECT_NEAR(v.Value<double>(), 100.0, 1e-9) << "shown in km/h";
    double kmh = 360.0;
    p.SetParameterByIndex(0, &kmh);
    EXPECT_NEAR(p.dVelocity, 100.0, 1e-9);
    bool off = false;
    p.SetParameterByIndex(3, &off);
    EXPECT_FALSE(p.bEnvelopeChange);

    p.SetPreset(0);
    EXPECT_TRUE(p.bEnvelopeChange);
    EXPECT_EQ(p.nVertical, 100);
    p.bEnvelopeChange = false;
    EXPECT_EQ(p.GetIndexInPreset(), 0) << "the envelope flag is not compared";
    p.nVertical = 99;
    EXPECT_EQ(p.GetIndexInPreset(), -1);

    // 100 km/h is stored as the float 27.777779 in chunk 0x2001.
    qtest::TempDir dir;
    LSoundProcessMulti chain;
    chain.Append(new LSPDoppler);
    ASSERT_TRUE(SaveChain(chain, dir / "a.quelor"));
    ASSERT_TRUE(WriteChunkFile(dir / "b.quelor", [](auto& w) {
        return WriteEffect(w, 21, [](auto& r) {
            return WriteBase(r, false) && r.WriteFloat(0x2001, 27.777779f) && r.WriteInt(0x2002, 10) &&
                   r.WriteInt(0x2003, 10) && r.WriteBool(0x2004, true);
        });
    }));
    auto cmp = qtest::Run({"cmp", dir / "a.quelor", dir / "b.quelor"});
    EXPECT_EQ(cmp.status, 0) << cmp.out;

    using Rec = std::function<bool(LSDFWriter<LOutputStreamFile>&)>;
    struct Case {
        const char* what;
        Rec rec;
        double velocity;
        int horizontal, vertical;
        bool envelope;
    } cases[] = {
        {"values kept", [](auto& r) { return r.WriteFloat(0x2001, 50.0f) && r.WriteInt(0x2002, 70) && r.WriteInt(0x2003, 20) && r.WriteBool(0x2004, false); },
         50.0, 70, 20, false},
        {"vertical 0 and velocity 0 held to their minimums", [](auto& r) { return r.WriteInt(0x2003, 0) && r.WriteFloat(0x2001, 0.0f); },
         5.0 / 18, 10, 1, true},
        {"beyond the ranges", [](auto& r) { return r.WriteFloat(0x2001, 1e6f) && r.WriteInt(0x2002, 0x10000 + 300) && r.WriteInt(0x2003, 500); },
         1000.0 * 5 / 18, 100, 100, true},
        {"short chunks", [](auto& r) { return r.WriteBlob(0x2002, nullptr, 0) && r.WriteBlob(0x2004, nullptr, 0); },
         100.0 * 5 / 18, 0, 10, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        auto* q = static_cast<LSPDoppler*>(LoadOne(dir / "c.quelor", 21, c.rec, holder));
        ASSERT_TRUE(q);
        EXPECT_NEAR(q->dVelocity, c.velocity, 1e-5);
        EXPECT_EQ(q->nHorizontal, c.horizontal);
        EXPECT_EQ(q->nVertical, c.vertical);
        EXPECT_EQ(q->bEnvelopeChange, c.envelope);
    }

    // A direct caller's vertical distance of 0 is taken as 1 m: no 0/0 at the passing frame.
    LSoundSource in = MemSource(std::vector<float>(1000, 0.5f), 1);
    LSRCDoppler zero(in, 30.0, 0, 0, true);
    EXPECT_EQ(zero.GetPassingFrame(), 0);
    EXPECT_DOUBLE_EQ(zero.GainAt(0), 1.0);
    EXPECT_TRUE(std::isfinite(LSRCDoppler::GetRatiosCallback(0, 0.0, &zero)));
}
