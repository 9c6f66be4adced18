// ctest-labels: effects
// Tremolo, vibrato and wah-wah against small numpy models of their formulas, their fixed points,
// settings from files, presets and records.
#include <gtest/gtest.h>

#include <llib/effects/lspmodulation.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "effectfixtures.h"
#include "spectralfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Drives tremolo, vibrato and wah-wah sources with repeatable noise and compares their samples
// with the same formulas run in numpy. Noise builds the input, PullInPieces reads the effect in
// uneven blocks so that phase and filter state must carry from one read to the next, Model sends
// parameters and input to a Python script, and ExpectClose compares sample by sample. The other
// tests need no model: they check exact gains and sweep positions, stability at extreme settings,
// preset matching, and settings saved to a file or read from odd records.
std::vector<float> Noise(size_t n, unsigned seed)
{
    // The generator relies on unsigned wrap-around. The top 24 bits fit a float exactly, so the
    // values lie from -0.5 up to but not including 0.5, and a seed gives the same signal on every
    // run.
    std::vector<float> v(n);
    unsigned s = seed;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return v;
}

// Runs `body` in numpy with p (the parameters) and x (frames x channels, float32) set; the
// script leaves its result in y.
std::vector<float> Model(const std::string& body, const std::vector<double>& params, const std::vector<float>& x,
                         int channels)
{
    // Everything travels as one array of doubles: the parameter count, the channel count, the
    // parameters, then the samples. The script finds the samples at 2 + k, so this order must
    // match its slicing. Float samples survive the trip through double unchanged.
    std::vector<double> in = {static_cast<double>(params.size()), static_cast<double>(channels)};
    in.insert(in.end(), params.begin(), params.end());
    in.insert(in.end(), x.begin(), x.end());
    auto out = spectest::RunNumpy(
        "d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "k = int(d[0]); ch = int(d[1]); p = d[2:2 + k]\n"
        "x = d[2 + k:].astype(np.float32).reshape(-1, ch)\n" +
            body + "sys.stdout.buffer.write(np.asarray(y, dtype='<f8').ravel().tobytes())\n",
        in);
    return std::vector<float>(out.begin(), out.end());
}

// The last piece is whatever is left: 30000 frames in pieces of 4097 make seven full reads and one
// of 1321. An effect that restarted its phase or dropped its history at a read boundary would
// differ from the model there.
std::vector<float> PullInPieces(LSoundSource& s, long long frames, long long piece)
{
    std::vector<float> y;
    for (long long done = 0; done < frames;) {
        const long long n = std::min(piece, frames - done);
        auto part = Pull(s, n);
        y.insert(y.end(), part.begin(), part.end());
        done += n;
    }
    return y;
}

// The size check must come first, because the loop indexes both vectors by the length of y. A
// failed ASSERT leaves only this helper, and the calling test carries on.
void ExpectClose(const std::vector<float>& y, const std::vector<float>& ref, float tol)
{
    ASSERT_EQ(y.size(), ref.size());
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], ref[i], tol) << i;
}

}  // namespace

TEST(Tremolo, FollowsTheModel)
{
    // A machine without a numpy Python fails here instead of passing with nothing compared.
    ASSERT_FALSE(spectest::NumpyPython().empty());
    struct Case {
        double freq;
        unsigned short depth;
        int channels, rate;
    } cases[] = {{5.0, 50, 2, 44100}, {12.0, 100, 1, 44100}, {1.0, 75, 3, 8000}};
    for (auto c : cases) {
        SCOPED_TRACE(c.freq);
        const long long frames = 30000;
        const auto x = Noise(static_cast<size_t>(frames) * c.channels, 2);
        LSoundSource in = MemSource(x, c.channels, 1.0f, c.rate);
        LSoundSource t = LSPTremolo(c.freq, c.depth).OpenSource(in);
        auto y = PullInPieces(t, frames, 4097);
        // p[0] is in cycles per frame, so the sine depends only on the frame number. For 5 Hz,
        // depth 50 and 44100 Hz a period is 8820 frames, and the gain at frame 2205 is 1 + 0.5 * 1
        // = 1.5. All channels of a frame share that gain.
        auto ref = Model(
            "n = np.arange(x.shape[0])\n"
            "g = 1 + p[1] * np.sin(p[0] * 2 * np.pi * n)\n"
            "y = (x * g[:, None]).astype(np.float32)\n",
            {c.freq / c.rate, c.depth / 100.0}, x, c.channels);
        ExpectClose(y, ref, 1e-6f);
    }
}

TEST(Tremolo, FixedPoints)
{
    // Depth 0 passes the input unchanged.
    const auto x = Noise(2000, 4);
    // With depth 0 the gain is exactly 1, so the comparison is for equality, with no tolerance.
    LSoundSource in = MemSource(x, 2);
    LSoundSource t = LSPTremolo(7.0, 0).OpenSource(in);
    EXPECT_EQ(Pull(t, 1000), x);
    // 12 Hz, full depth: gain 1 at frames 0 and 3675 (one period), close to 2 at frame 918.
    LSoundSource ones = MemSource(std::vector<float>(4000, 1.0f), 1);
    LSoundSource s = LSPTremolo(12.0, 100).OpenSource(ones);
    auto g = Pull(s, 4000);
    // A period of 3675 frames puts the peak at 918.75 and the trough at 2756.25. Frames 918 and
    // 2756 miss them by less than one frame, hence the wider tolerance of 1e-4.
    EXPECT_FLOAT_EQ(g[0], 1.0f);
    EXPECT_NEAR(g[3675], 1.0f, 1e-6f);
    EXPECT_NEAR(g[918], 2.0f, 1e-4f);
    EXPECT_NEAR(g[2756], 0.0f, 1e-4f);
}

TEST(Vibrato, FollowsTheModel)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    struct Case {
        double freq, depth;
        int channels;
        // The expected centre delay in frames; 0 means that the case does not check it.
        long long M;
    } cases[] = {{10.0, 0.19, 2, 13}, {10.0, 0.9, 1, 59}, {3.0, 0.25, 2, 54}, {1.0, 0.9, 3, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.freq);
        const long long frames = 20000;
        const auto x = Noise(static_cast<size_t>(frames) * c.channels, 9);
        LSoundSource in = MemSource(x, c.channels);
        LSoundSource v = LSPVibrato(c.freq, c.depth).OpenSource(in);
        auto* src = static_cast<LSRCVibrato*>(v.Get());
        // The delay comes from the opened source and goes into the model, so the case without an
        // expected M is still compared sample by sample.
        const long long M = src->GetCentreDelay();
        if (c.M) { EXPECT_EQ(M, c.M); }
        // The delay swings between 0 and 2M frames and interpolation reads one frame further back,
        // so delays 0 to 2M + 1 must be held. That is 2M + 2 frames, or 28 when M is 13.
        EXPECT_EQ(src->GetLineFrames(), 2 * M + 2);
        auto y = PullInPieces(v, frames, 3333);
        // The model is an all-pass interpolator: each output uses two neighbouring delayed inputs
        // and the previous output. At k = 0 the delay is exactly M, so a is 1. The zeros put
        // before the input stand for an empty delay line, and keep the index in range even at the
        // longest delay.
        auto ref = Model(
            "M = p[1]\n"
            "pad = np.vstack([np.zeros((int(2 * M) + 2, ch), np.float32), x]).astype(np.float64)\n"
            "off = int(2 * M) + 2\n"
            "y = np.zeros(x.shape)\n"
            "state = np.zeros(ch)\n"
            "for k in range(x.shape[0]):\n"
            "    h = np.sin(k * 2 * np.pi * p[0]) * M + M\n"
            "    m = int(np.floor(h)); a = m + 1 - h\n"
            "    state = a * pad[off + k - m] + pad[off + k - m - 1] - a * state\n"
            "    y[k] = state\n",
            {c.freq / 44100.0, static_cast<double>(M)}, x, c.channels);
        // The tolerance is twice the tremolo's, since the previous output feeds back and rounding
        // differences are carried along.
        ExpectClose(y, ref, 2e-6f);
    }
}

TEST(WahWah, FollowsTheModel)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    struct Case {
        unsigned short res, depth, centre;
        double wah;
        int channels;
    } cases[] = {{80, 100, 500, 5.0, 2}, {75, 100, 500, 5.0, 1}, {1, 30, 2000, 0.5, 2}, {100, 100, 5000, 10.0, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.centre);
        const long long frames = 12000;
        const auto x = Noise(static_cast<size_t>(frames) * c.channels, 21);
        LSoundSource in = MemSource(x, c.channels);
        LSoundSource w = LSPWahwah(c.res, c.depth, c.centre, c.wah).OpenSource(in);
        auto y = PullInPieces(w, frames, 2047);
        for (float v : y) ASSERT_TRUE(std::isfinite(v));
        // The centre moves in a triangle between lo and hi, and y is the band-pass state b. Centre
        // 2000 with depth 30 sweeps 1400 to 2600 Hz. The order of updates matters: l uses the b
        // just computed, not the one from the frame before.
        auto ref = Model(
            "R, P, F0, fw, rate = p\n"
            "q = 2 * (1 - (R - 1) / 100); lo = F0 * (1 - P / 100); hi = F0 * (1 + P / 100)\n"
            "step = (hi - lo) * 2 * fw / rate; half = rate / (2 * fw)\n"
            "b = np.zeros(ch); l = np.zeros(ch); y = np.zeros(x.shape)\n"
            "for t in range(x.shape[0]):\n"
            "    u = t / half; j = int(u); e = u - j\n"
            "    f = lo + half * e * step if j % 2 == 0 else hi - half * e * step\n"
            "    F = 2 * np.sin(np.pi * f / rate)\n"
            "    high = x[t] - l - q * b; b = high * F + b; l = b * F + l\n"
            "    y[t] = b\n",
            {static_cast<double>(c.res), static_cast<double>(c.depth), static_cast<double>(c.centre), c.wah, 44100.0},
            x, c.channels);
        ExpectClose(y, ref, 2e-5f);
    }
}

TEST(WahWah, SweepAndDamping)
{
    // One silent sample is enough, because only the sweep and damping values are queried and no
    // audio is read.
    LSoundSource in = MemSource({0.0f}, 1);
    LSRCWahwah w(in, 80, 100, 500, 5.0);
    EXPECT_DOUBLE_EQ(w.GetLowest(), 0.0);
    EXPECT_DOUBLE_EQ(w.GetHighest(), 1000.0);
    // Half a sweep lasts rate / (2 * wah frequency) frames: 44100 / 10 = 4410.
    EXPECT_DOUBLE_EQ(w.GetHalfPeriod(), 4410.0);
    // Damping is 2 * (1 - (resonance - 1) / 100), so resonance 80 gives 2 * 0.21 = 0.42.
    EXPECT_NEAR(w.GetDamping(), 0.42, 1e-12);
    // A triangle: up over one half period, down over the next.
    EXPECT_DOUBLE_EQ(w.CentreAt(0), 0.0);
    // Frame 2205 is halfway up the first rise from 0 to 1000 Hz, so the centre is 500 Hz.
    EXPECT_NEAR(w.CentreAt(2205), 500.0, 1e-9);
    EXPECT_NEAR(w.CentreAt(4410), 1000.0, 1e-9);
    EXPECT_NEAR(w.CentreAt(6615), 500.0, 1e-9);
    EXPECT_NEAR(w.CentreAt(8820), 0.0, 1e-9);
    // Rising on even half periods and falling on odd ones, exactly as the definition with fmod,
    // up to frames hours and years into a stream and before its start.
    for (long long t : {-8821LL, -4410LL, -1LL, 13229LL, 13230LL, 17640LL, 158760000LL + 2205, 1LL << 40, (1LL << 40) + 4410,
                        (1LL << 53) + 2, 9007199254740993LL * 3}) {
        // Rounding must be downwards, not towards zero, for frames before the start. At t = -1, j
        // is -1 and e is just under 1, so the sweep is at the end of a fall, near 0.23 Hz, and
        // joins the rise that starts at frame 0.
        const double u = static_cast<double>(t) / w.GetHalfPeriod(), j = std::floor(u), e = u - j;
        const double want = std::fmod(j, 2.0) == 0.0 ? w.GetLowest() + w.GetHalfPeriod() * e * ((1000.0 - 0.0) * 2.0 * 5.0 / 44100)
                                                     : w.GetHighest() - w.GetHalfPeriod() * e * ((1000.0 - 0.0) * 2.0 * 5.0 / 44100);
        // Equality is exact, so the expected value has to be computed with its operations in the
        // order written above; regrouping them could change the last bit.
        EXPECT_EQ(w.CentreAt(t), want) << t;
    }

    // A wah frequency of 0 (or NaN) from a direct caller sweeps at the slowest published rate
    // instead of dividing by zero; resonance past 100 % keeps the damping at its floor.
    for (double fw : {0.0, -3.0, std::nan("")}) {
        LSRCWahwah z(in, 500, 100, 500, fw);
        // The slowest rate is 0.001 Hz, which makes half a sweep 44100 / 0.002 = 22,050,000
        // frames.
        EXPECT_NEAR(z.GetHalfPeriod(), 44100 / 0.002, 1e-6) << fw;
        // Resonance 500 counts as 100, and 2 * (1 - 0.99) leaves a damping of 0.02.
        EXPECT_NEAR(z.GetDamping(), 0.02, 1e-12);
    }
}

TEST(WahWah, HeavyDampingWithAHighCentreStaysFinite)
{
    // Resonance 1 % (q = 2) with the centre swept up to 10 kHz: the plain filter's loop turns
    // unstable above about 5.9 kHz at 44100 Hz; the coefficient is held inside the stable range.
    for (int rate : {44100, 8000}) {
        SCOPED_TRACE(rate);
        // Two seconds of mono noise cover twenty full sweeps at 10 Hz, so growth near the top of
        // the sweep has many chances to build up. At 8000 Hz the 10 kHz top lies above half the
        // sample rate.
        const auto x = Noise(static_cast<size_t>(rate) * 2, 31);
        LSoundSource in = MemSource(x, 1, 1.0f, rate);
        LSoundSource w = LSPWahwah(1, 100, 5000, 10.0).OpenSource(in);
        auto* src = static_cast<LSRCWahwah*>(w.Get());
        const double F = src->GetMaxCoefficient(), q = src->GetDamping();
        // This is the stability condition of the two-state filter loop for positive F and q. With
        // q = 2 it holds while F is below about 0.83.
        EXPECT_LT(F * F + 2 * F * q, 4.0);
        auto y = Pull(w, rate * 2);
        for (float v : y) ASSERT_TRUE(std::isfinite(v));
        // The input stays within 0.5 either way, so 50 is a loose ceiling that catches growth
        // without fixing the exact resonance peak.
        EXPECT_LT(Peak(y), 50.0f);
    }
}

TEST(Modulation, PresetsAndRecords)
{
    LSPTremolo t;
    // The default settings, 5 Hz and depth 50, belong to no preset, so the index is -1.
    EXPECT_EQ(t.GetIndexInPreset(), -1);
    t.SetPreset(0);
    EXPECT_EQ(t.dFrequency, 12.0);
    EXPECT_EQ(t.nDepth, 100);
    // Preset matching allows a small difference in frequency: 12.005 still counts as the 12 Hz
    // preset.
    t.dFrequency = 12.005;
    EXPECT_EQ(t.GetIndexInPreset(), 0);
    LSPVibrato v;
    v.SetPreset(2);
    EXPECT_EQ(v.dFrequency, 3.0);
    EXPECT_EQ(v.dDepth, 0.25);
    EXPECT_EQ(v.GetIndexInPreset(), 2);
    // There are three presets, so index 3 is out of range and must leave the settings of preset 2
    // in place.
    v.SetPreset(3);
    EXPECT_EQ(v.GetIndexInPreset(), 2);
    LSPWahwah w;
    EXPECT_EQ(w.GetIndexInPreset(), -1);
    w.SetPreset(1);
    EXPECT_EQ(w.nResonance, 60);
    EXPECT_EQ(w.nDepth, 80);
    EXPECT_EQ(w.nCenter, 450);
    EXPECT_EQ(w.dWahFrequency, 5.0);
    EXPECT_EQ(w.GetIndexInPreset(), 1);

    qtest::TempDir dir;
    LSoundProcessMulti chain, back;
    // The fractions used here are exact in binary, so the equality checks after loading hold
    // whether a value was stored as a float or a double.
    chain.Append(new LSPTremolo(6.5, 33));
    chain.Append(new LSPVibrato(4.25, 0.5));
    chain.Append(new LSPWahwah(70, 90, 1200, 2.5));
    ASSERT_TRUE(SaveChain(chain, dir / "a.quelor"));
    ASSERT_TRUE(LoadChain(dir / "a.quelor", back));
    ASSERT_EQ(back.Count(), 3u);
    auto* t2 = dynamic_cast<LSPTremolo*>(back.head);
    auto* v2 = dynamic_cast<LSPVibrato*>(back.head->next);
    auto* w2 = dynamic_cast<LSPWahwah*>(back.head->next->next);
    // The casts also check that the order in the chain survived; a null here must stop the test
    // before the fields are read.
    ASSERT_TRUE(t2 && v2 && w2);
    EXPECT_EQ(t2->dFrequency, 6.5);
    EXPECT_EQ(t2->nDepth, 33);
    EXPECT_EQ(v2->dFrequency, 4.25);
    EXPECT_EQ(v2->dDepth, 0.5);
    EXPECT_EQ(w2->nResonance, 70);
    EXPECT_EQ(w2->nDepth, 90);
    EXPECT_EQ(w2->nCenter, 1200);
    EXPECT_EQ(w2->dWahFrequency, 2.5);

    // From a file: short int32 chunks read 0, the low 16 bits count, everything is held to the
    // published ranges (a vibrato or wah frequency of 0 would divide by zero).
    using Rec = std::function<bool(LSDFWriter<LOutputStreamFile>&)>;
    struct Case {
        const char* what;
        int type;
        Rec rec;
        // The checks use static_cast, so the type code in a case has to belong to the class that
        // its check names.
        std::function<void(LSoundProcess*)> check;
    } cases[] = {
        {"tremolo depth low bits and frequency 0", 19,
         [](auto& r) { return r.WriteFloat(0x2001, 0.0f) && r.WriteInt(0x2002, 0x10032); },
         [](LSoundProcess* p) {
             auto* q = static_cast<LSPTremolo*>(p);
             EXPECT_EQ(q->dFrequency, 1.0);
             // 0x10032 has the low 16 bits 0x0032, which is 50; the higher bit is dropped before
             // the range is applied.
             EXPECT_EQ(q->nDepth, 50);
         }},
        {"tremolo short depth", 19, [](auto& r) { return r.WriteBlob(0x2002, nullptr, 0); },
         [](LSoundProcess* p) { EXPECT_EQ(static_cast<LSPTremolo*>(p)->nDepth, 0); }},
        {"vibrato zero frequency and depth", 20,
         [](auto& r) { return r.WriteFloat(0x2001, 0.0f) && r.WriteFloat(0x2002, 50.0f); },
         [](LSoundProcess* p) {
             auto* q = static_cast<LSPVibrato*>(p);
             EXPECT_EQ(q->dFrequency, 1.0);
             // A depth of 50 is held to the largest allowed value, 0.9 semitone, and the frequency
             // of 0 to the smallest, 1 Hz.
             EXPECT_EQ(q->dDepth, 0.9);
         }},
        {"wah zeros", 22,
         [](auto& r) {
             return r.WriteInt(0x2001, 0) && r.WriteInt(0x2002, 0) && r.WriteInt(0x2003, 0) && r.WriteFloat(0x2004, 0.0f);
         },
         [](LSoundProcess* p) {
             auto* q = static_cast<LSPWahwah*>(p);
             // A zero is raised to the lower end of each range, and for the wah-wah none of those
             // ends is 0.
             EXPECT_EQ(q->nResonance, 1);
             EXPECT_EQ(q->nDepth, 1);
             EXPECT_EQ(q->nCenter, 1);
             EXPECT_EQ(q->dWahFrequency, 0.001);
         }},
        {"wah beyond", 22,
         [](auto& r) {
             return r.WriteInt(0x2001, 0xFFFF) && r.WriteInt(0x2003, 9000) && r.WriteFloat(0x2004, std::nanf(""));
         },
         [](LSoundProcess* p) {
             auto* q = static_cast<LSPWahwah*>(p);
             EXPECT_EQ(q->nResonance, 100);
             EXPECT_EQ(q->nCenter, 5000);
             // NaN cannot be ordered against the limits, so it gives the default of 5 Hz and not
             // one of the range ends.
             EXPECT_EQ(q->dWahFrequency, 5.0);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh holder for each case keeps effects loaded by earlier cases out of this one.
        LSoundProcessMulti holder;
        LSoundProcess* p = LoadOne(dir / "b.quelor", c.type, c.rec, holder);
        ASSERT_TRUE(p);
        c.check(p);
    }
}
