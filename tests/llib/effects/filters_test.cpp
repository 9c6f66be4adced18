// ctest-labels: effects acceptance
// High-pass and low-pass against sox's one-pole filters, the AM radio and telephone composites by
// their band energies, and the four effects' parameters, presets and records.
#include <gtest/gtest.h>

#include <llib/effects/lspdistortion.h>
#include <llib/effects/lspeq.h>
#include <llib/effects/lspfilters.h>

#include <cmath>
#include <complex>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effectfixtures.h"
#include "spectralfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// White-ish test signal: a fixed pseudo-random sequence in [-0.5, 0.5].
std::vector<float> Noise(size_t n, unsigned seed = 1)
{
    std::vector<float> v(n);
    unsigned s = seed;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return v;
}

// Runs sox over mono 32-bit float samples with the given effect arguments.
std::vector<float> Sox(const std::vector<float>& in, int rate, const std::vector<std::string>& effect)
{
    std::vector<std::string> argv = {"sox", "-D", "-t", "f32", "-r", std::to_string(rate), "-c", "1", "-",
                                     "-t", "f32", "-"};
    argv.insert(argv.end(), effect.begin(), effect.end());
    auto r = qtest::Run(argv, sndtest::FloatsToBytes(in));
    EXPECT_EQ(r.status, 0) << r.err;
    return sndtest::BytesToFloats(r.out);
}

// Energy of one channel in a band, by numpy's FFT over the whole signal (Hann window).
double BandEnergy(const std::vector<float>& v, int channels, int channel, int rate, double lo, double hi)
{
    std::vector<double> in;
    in.reserve(v.size() / channels + 3);
    in.push_back(rate);
    in.push_back(lo);
    in.push_back(hi);
    for (size_t i = channel; i < v.size(); i += channels) in.push_back(v[i]);
    auto out = spectest::RunNumpy(
        "d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "rate, lo, hi, x = d[0], d[1], d[2], d[3:]\n"
        "X = np.abs(np.fft.rfft(x * np.hanning(len(x))))**2\n"
        "f = np.fft.rfftfreq(len(x), 1.0 / rate)\n"
        "sys.stdout.buffer.write(np.array([X[(f >= lo) & (f < hi)].sum()], dtype='<f8').tobytes())\n",
        in);
    return out.empty() ? -1.0 : out[0];
}

}  // namespace

TEST(OnePoleFilters, LowPassEqualsSoxSinglePole)
{
    ASSERT_TRUE(qtest::HaveProgram("sox"));
    const std::vector<float> x = Noise(20000);
    for (int freq : {50, 1000, 3400, 12000}) {
        SCOPED_TRACE(freq);
        LSoundSource in = MemSource(x, 1);
        LSoundSource lp = LSPLowPass(freq).OpenSource(in);
        const std::vector<float> ours = Pull(lp, static_cast<long long>(x.size()));
        const std::vector<float> ref = Sox(x, 44100, {"lowpass", "-1", std::to_string(freq)});
        ASSERT_EQ(ref.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], ref[i], 2e-5f) << i;
    }
}

TEST(OnePoleFilters, HighPassMatchesSoxSinglePoleUpToItsGain)
{
    ASSERT_TRUE(qtest::HaveProgram("sox"));
    const std::vector<float> x = Noise(20000, 7);
    for (int freq : {50, 200, 4000}) {
        SCOPED_TRACE(freq);
        LSoundSource in = MemSource(x, 1);
        LSoundSource hp = LSPHighPass(freq, 100).OpenSource(in);
        const std::vector<float> ours = Pull(hp, static_cast<long long>(x.size()));
        const std::vector<float> ref = Sox(x, 44100, {"highpass", "-1", std::to_string(freq)});
        // sox scales its single-pole high-pass by (1 + p) / 2 with p = exp(-2 pi f / rate); ours
        // keeps unity gain at the top of the band.
        const double p = std::exp(-2.0 * M_PI * freq / 44100.0);
        const float gain = static_cast<float>((1.0 + p) / 2.0);
        ASSERT_EQ(ref.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i] * gain, ref[i], 3e-5f) << i;
    }
}

TEST(OnePoleFilters, StepsToneAndStatePerChannel)
{
    // High-pass on a step: starts at the step height and decays toward 0; a constant offset is
    // gone within a few thousand frames at 50 Hz.
    LSoundSource step = MemSource(std::vector<float>(10000, 0.5f), 1);
    LSoundSource hp = LSPHighPass().OpenSource(step);
    auto y = Pull(hp, 10000);
    EXPECT_FLOAT_EQ(y[0], 0.5f);
    for (size_t i = 1; i < y.size(); ++i) ASSERT_LE(y[i], y[i - 1]);
    EXPECT_LT(std::fabs(y[5000]), 1e-4f);

    // Low-pass at 20 kHz passes a 1 kHz tone almost unchanged (after the first frames).
    LSoundSource tone = MemSource(Sine(4410, 1, 1000, 0.5), 1);
    LSoundSource lp = LSPLowPass(20000).OpenSource(tone);
    auto t = Pull(lp, 4410);
    EXPECT_NEAR(Peak(t, 100), 0.5f, 0.005f);

    // Stereo: a signal on the left only leaves the right channel exactly silent, and the left
    // channel is what a mono filter gives.
    std::vector<float> st(2 * 3000, 0.0f), mono(3000);
    const auto n = Noise(3000, 3);
    for (size_t i = 0; i < 3000; ++i) st[2 * i] = mono[i] = n[i];
    for (int which = 0; which < 2; ++which) {
        LSoundSource a = MemSource(st, 2), b = MemSource(mono, 1);
        LSoundSource fa = which ? LSPLowPass(800).OpenSource(a) : LSPHighPass(800, 100).OpenSource(a);
        LSoundSource fb = which ? LSPLowPass(800).OpenSource(b) : LSPHighPass(800, 100).OpenSource(b);
        std::vector<float> ys, ym;
        // Several small reads: the state carries across calls.
        for (int k = 0; k < 30; ++k) {
            auto p = Pull(fa, 100), q = Pull(fb, 100);
            ys.insert(ys.end(), p.begin(), p.end());
            ym.insert(ym.end(), q.begin(), q.end());
        }
        for (size_t i = 0; i < 3000; ++i) {
            ASSERT_EQ(ys[2 * i], ym[i]) << which << " " << i;
            ASSERT_EQ(ys[2 * i + 1], 0.0f) << which << " " << i;
        }
    }
}

TEST(OnePoleFilters, CoefficientsMaximumAndDegenerateFrequencies)
{
    struct Case {
        int freq, rate;
        double k;
    } cases[] = {{1000, 44100, 1.0 - std::exp(-2.0 * M_PI * 1000 / 44100)}, {0, 44100, 0.0}, {100000, 8000, 1.0}};
    for (auto c : cases) EXPECT_NEAR(LSoundOnePoleCoefficient(c.freq, c.rate), c.k, 1e-6) << c.freq;

    // The maximum amplitude is doubled up to 8 and an unset one (16) kept.
    for (float maxAmp : {1.0f, 8.0f, 16.0f}) {
        LSoundSource s = MemSource({0.0f}, 1, maxAmp);
        LSRCHighPass h(s, 50, 100);
        LSRCLowPass l(s, 50);
        const float want = maxAmp <= 8.0f ? 2.0f * maxAmp : maxAmp;
        EXPECT_EQ(h.GetMaxAmplitude(), want);
        EXPECT_EQ(l.GetMaxAmplitude(), want);
    }
}

TEST(OnePoleFilters, HighPassSeekPreRollsUpTo512Frames)
{
    const std::vector<float> x = Noise(4000, 11);
    // Continuous reading from frame 0 against a seek: the pre-roll from frame 0 leaves exactly the
    // state continuous reading had.
    LSoundSource a = MemSource(x, 1);
    LSoundSource ha = LSPHighPass(300, 100).OpenSource(a);
    auto whole = Pull(ha, 400);

    auto* raw = new sndtest::MemorySource(x, 44100, 1);
    LSoundSource b(raw);
    LSoundSource hb = LSPHighPass(300, 100).OpenSource(b);
    hb->Seek(100);
    EXPECT_EQ(raw->largestRead, 100) << "pre-roll of exactly 100 frames";
    EXPECT_EQ(raw->pos, 100);
    auto after = Pull(hb, 300);
    for (size_t i = 0; i < 300; ++i) ASSERT_EQ(after[i], whole[100 + i]) << i;

    struct Case {
        long long to, preRoll;
    } cases[] = {{0, 0}, {1, 1}, {512, 512}, {3000, 512}};
    for (auto c : cases) {
        auto* m = new sndtest::MemorySource(x, 44100, 1);
        LSoundSource s(m);
        LSoundSource h = LSPHighPass().OpenSource(s);
        h->Seek(c.to);
        EXPECT_EQ(m->reads, c.preRoll ? 1 : 0) << c.to;
        EXPECT_EQ(m->largestRead, c.preRoll) << c.to;
        EXPECT_EQ(m->pos, c.to);
    }

    // The low-pass clears its state on a seek: the first frame after it is k x input.
    auto* m = new sndtest::MemorySource(std::vector<float>(100, 1.0f), 44100, 1);
    LSoundSource s(m);
    LSoundSource lp = LSPLowPass(1000).OpenSource(s);
    Pull(lp, 50);
    lp->Seek(10);
    EXPECT_FLOAT_EQ(Pull(lp, 1)[0], LSoundOnePoleCoefficient(1000, 44100));
}

TEST(Telephone, CurvePointsFollowTheRate)
{
    struct Case {
        int rate;
        int lo, hi;
    } cases[] = {{44100, 27, 334}, {8000, 153, 1844}, {48000, 25, 307}, {4000, 307, 2048}, {1, 2048, 2048}};
    for (auto c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<double> curve(LSPEq::kPoints, -1.0);
        LSPTelephone::FillCurve(c.rate, curve.data());
        for (int k = 0; k < LSPEq::kPoints; ++k) ASSERT_EQ(curve[k], (k >= c.lo && k < c.hi) ? 100.0 : 0.0) << k;
    }
}

TEST(Telephone, AndAMRadioBandEnergies)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    const int rate = 44100;
    const long long n = 44100;
    // Quiet noise, so the distortion stays on its first, linear segment (slope 1 + 0.66 degree).
    std::vector<float> x = Noise(static_cast<size_t>(n), 5);
    for (float& v : x) v *= 0.1f;
    auto ratioDB = [&](const std::vector<float>& y, double lo, double hi) {
        return 10.0 * std::log10(BandEnergy(y, 1, 0, rate, lo, hi) / BandEnergy(x, 1, 0, rate, lo, hi));
    };

    LSoundSource tin = MemSource(x, 1);
    LSoundSource tel = LSPTelephone().OpenSource(tin);
    const auto t = Pull(tel, n);
    const double slope = 20.0 * std::log10(1.066);
    EXPECT_NEAR(ratioDB(t, 500, 3000), slope, 0.5) << "the voice band passes";
    EXPECT_LT(ratioDB(t, 20, 200), -30.0) << "below 300 Hz";
    EXPECT_LT(ratioDB(t, 4200, 20000), -30.0) << "above 3600 Hz";
    // The edges sit at the curve's points: 27 x 44100 / 4098 and 334 x 44100 / 4098 Hz.
    EXPECT_GT(ratioDB(t, 320, 400), slope - 1.5);
    EXPECT_LT(ratioDB(t, 200, 270), -20.0);

    LSoundSource ain = MemSource(x, 1);
    LSoundSource am = LSPAMRadio().OpenSource(ain);
    const auto a = Pull(am, n);
    // The product of the two one-pole responses at a band's centre, and the distortion's slope.
    auto model = [&](double f) {
        const double w = 2.0 * M_PI * f / rate;
        const double kh = LSoundOnePoleCoefficient(100, rate), kl = LSoundOnePoleCoefficient(5000, rate);
        const std::complex<double> z = std::polar(1.0, -w);
        const auto hp = (1.0 - z) / (1.0 - (1.0 - kh) * z);
        const auto lp = kl / (1.0 - (1.0 - kl) * z);
        return 20.0 * std::log10(std::abs(hp * lp) * 1.033);
    };
    for (double f : {60.0, 1000.0, 5000.0, 12000.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(ratioDB(a, f * 0.95, f * 1.05), model(f), 0.6);
    }
}

TEST(OnePoleFilters, ParametersPresetsRecords)
{
    LSPLowPass lp;
    EXPECT_EQ(lp.nFrequency, 1600);
    lp.nFrequency = 3400;
    EXPECT_EQ(lp.GetIndexInPreset(), 2);
    lp.nFrequency = 3401;
    EXPECT_EQ(lp.GetIndexInPreset(), -1);
    char name[260] = "x";
    lp.GetPresetsName(8, name);
    EXPECT_STREQ(name, "");
    lp.SetPreset(8);
    EXPECT_EQ(lp.nFrequency, 3401);
    lp.SetPreset(7);
    EXPECT_EQ(lp.nFrequency, 20000);

    LSPHighPass hp(123, 60);
    hp.SetPreset(2);
    EXPECT_EQ(hp.nFrequency, 123);
    hp.SetPreset(1);
    EXPECT_EQ(hp.nFrequency, 4000);
    EXPECT_EQ(hp.GetIndexInPreset(), 1);
    std::unique_ptr<LSoundProcess> copy(hp.GetNewCopy());
    EXPECT_EQ(static_cast<LSPHighPass*>(copy.get())->nCut, 60);

    // The cut percentage is not stored: a high-pass with cut 60 comes back with the factory's 100.
    qtest::TempDir dir;
    LSoundProcessMulti chain, back;
    hp.nFrequency = 321;
    chain.Append(hp.GetNewCopy());
    chain.Append(new LSPAMRadio);
    chain.Append(new LSPTelephone);
    ASSERT_TRUE(SaveChain(chain, dir / "a.quelor"));
    ASSERT_TRUE(LoadChain(dir / "a.quelor", back));
    ASSERT_EQ(back.Count(), 3u);
    auto* h = dynamic_cast<LSPHighPass*>(back.head);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nFrequency, 321);
    EXPECT_EQ(h->nCut, 100);

    // AM radio and telephone records hold the base record only.
    ASSERT_TRUE(WriteChunkFile(dir / "b.quelor", [](auto& w) {
        return WriteEffect(w, 6, [](auto& r) { return WriteBase(r, false) && r.WriteInt(0x2000, 321); }) &&
               WriteEffect(w, 28, [](auto& r) { return WriteBase(r, false); }) &&
               WriteEffect(w, 29, [](auto& r) { return WriteBase(r, false); });
    }));
    auto cmp = qtest::Run({"cmp", dir / "a.quelor", dir / "b.quelor"});
    EXPECT_EQ(cmp.status, 0) << cmp.out;

    // Frequencies from a file are held to 1..20000 Hz; a short payload reads as 0, so 1 Hz.
    struct Case {
        int type;
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> rec;
        int want;
    } cases[] = {
        {15, [](auto& r) { return r.WriteInt(0x2000, 50000); }, 20000},
        {6, [](auto& r) { return r.WriteInt(0x2000, -5); }, 1},
        {15, [](auto& r) { return r.WriteBlob(0x2000, reinterpret_cast<const unsigned char*>("ab"), 2); }, 1},
        {6, [](auto& r) { return r.WriteInt(0x2000, 777) && r.WriteInt(0x2001, 5); }, 777},
    };
    for (auto& c : cases) {
        LSoundProcessMulti holder;
        LSoundProcess* p = LoadOne(dir / "c.quelor", c.type, c.rec, holder);
        ASSERT_TRUE(p);
        const int f = c.type == 6 ? static_cast<LSPHighPass*>(p)->nFrequency : static_cast<LSPLowPass*>(p)->nFrequency;
        EXPECT_EQ(f, c.want);
    }
}
