// ctest-labels: effects
// Chorus, flanger and phaser: the static comb of the phaser, the swept taps of the chorus and the
// flanger against a numpy model of the fractional delay line, line sizes for every setting a file
// can hold, seeking, presets and records.
#include <gtest/gtest.h>

#include <llib/effects/lspchorus.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "effectfixtures.h"
#include "spectralfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Repeatable noise from a linear congruential generator, from -0.5 up to but not including 0.5.
// The same seed gives the same samples, so a failing index can be reproduced.
std::vector<float> Noise(size_t n, unsigned seed)
{
    std::vector<float> v(n);
    unsigned s = seed;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        // Dropping 8 bits leaves a 24-bit number, which a float holds exactly.
        x = static_cast<float>(s >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return v;
}

// The swept delay line as numpy sees it: per frame n the delays d_i = sin(n step_i) W + D, and per
// channel c y = x + float(tap(d_1) g_1(c)) [+ float(tap(d_2) g_2(c))] with tap(d) the linear
// interpolation between the channel's input r and r + 1 frames back (r = trunc d).
std::vector<float> Model(const std::vector<float>& x, int channels, double D, double W, double step1, double step2,
                         double gA, double gB, bool chorus)
{
    // The eight settings travel ahead of the samples in one array of doubles; the script splits
    // them off with d[:8], so the order and count here must match it.
    std::vector<double> in = {static_cast<double>(channels), D, W, step1, step2, gA, gB, chorus ? 1.0 : 0.0};
    in.insert(in.end(), x.begin(), x.end());
    // The zero rows put in front of the input let a tap look back past frame 0. With D = 1764 and
    // W = 88 there are 1856 of them, and the deepest read, 1853 rows back, still lands inside.
    // Each tap is rounded to float32 before it is added and the sum is rounded again, so the
    // reference carries the same float steps as the formula above.
    auto out = spectest::RunNumpy(
        "d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "ch, D, W, s1, s2, gA, gB, chorus = d[:8]\n"
        "ch = int(ch)\n"
        "x = d[8:].astype(np.float32).reshape(-1, ch)\n"
        "n = np.arange(x.shape[0])\n"
        "pad = np.vstack([np.zeros((int(D + W) + 4, ch), np.float32), x])\n"
        "off = int(D + W) + 4\n"
        "def tap(dl):\n"
        "    r = np.trunc(dl).astype(np.int64); f = dl - r\n"
        "    a = pad[off + n - r].astype(np.float64); b = pad[off + n - r - 1].astype(np.float64)\n"
        "    return a * (1 - f)[:, None] + b * f[:, None]\n"
        "y = x.copy()\n"
        "g1 = np.array([gA if c % 2 == 0 else gB for c in range(ch)])\n"
        "g2 = np.array([gB if c % 2 == 0 else gA for c in range(ch)])\n"
        "if chorus:\n"
        "    y = (y + (tap(np.sin(n * s1) * W + D) * g1).astype(np.float32)).astype(np.float32)\n"
        "    y = (y + (tap(np.sin(n * s2) * W + D) * g2).astype(np.float32)).astype(np.float32)\n"
        "else:\n"
        "    y = (y + (tap(np.sin(n * s1) * W + D) * gA).astype(np.float32)).astype(np.float32)\n"
        "sys.stdout.buffer.write(y.astype('<f8').tobytes())\n",
        in);
    return std::vector<float>(out.begin(), out.end());
}

// Reads the source in several calls so that state kept between calls is tested too. The last piece
// is shorter: 5000 frames by 777 are six full pieces and one of 338. Frames are counted in done,
// while y grows by frames times channels.
std::vector<float> PullInPieces(LSoundSource& s, long long frames, long long piece)
{
    std::vector<float> y;
    for (long long done = 0; done < frames;) {
        const long long n = std::min(piece, frames - done);
        auto p = Pull(s, n);
        y.insert(y.end(), p.begin(), p.end());
        done += n;
    }
    return y;
}

}  // namespace

// Checks the phaser with exact float comparisons, first on noise read in pieces, then on a single
// impulse, then with no delay at all.
TEST(Phaser, StaticCombAddsTheInputDelayFramesEarlier)
{
    // "Strong" at 44100 Hz mono: y[n] = x[n] + x[n - 132].
    const auto x = Noise(5000, 3);
    LSPPhaser strong;
    strong.SetPreset(0);
    LSoundSource in = MemSource(x, 1);
    LSoundSource ph = strong.OpenSource(in);
    auto y = PullInPieces(ph, 5000, 777);
    // The first 132 frames have no earlier input and must come out unchanged.
    for (size_t n = 0; n < x.size(); ++n) ASSERT_EQ(y[n], x[n] + (n >= 132 ? x[n - 132] : 0.0f)) << n;

    // The impulse response: two taps.
    std::vector<float> imp(400, 0.0f);
    imp[0] = 1.0f;
    LSoundSource ii = MemSource(imp, 1);
    // 3 ms at 44100 Hz is 132.3 frames, cut to 132, and a gain of 50 % gives the second tap its
    // height of 0.5.
    LSoundSource pi = LSPPhaser(3, 50).OpenSource(ii);
    auto h = Pull(pi, 400);
    for (size_t n = 0; n < h.size(); ++n) EXPECT_EQ(h[n], n == 0 ? 1.0f : n == 132 ? 0.5f : 0.0f) << n;

    // Delay 0 at full gain doubles the signal, on every channel.
    LSoundSource st = MemSource(Sine(100, 2, 440, 0.3), 2);
    LSoundSource dbl = LSPPhaser(0, 100).OpenSource(st);
    auto z = Pull(dbl, 100);
    const auto s = Sine(100, 2, 440, 0.3);
    for (size_t i = 0; i < z.size(); ++i) ASSERT_EQ(z[i], 2.0f * s[i]);
}

// Checks base delay, sweep width and line size on sources built directly from the settings. D is
// rate x delay / 1000 and W is D x depth / 100, both cut to whole frames: 44100 Hz, 5 ms and 70 %
// give 220.5, so 220, and then 154. In each row L is D + W + 2, which leaves room for the older
// neighbour that interpolation needs at the deepest point.
TEST(SweptDelays, LineSizes)
{
    struct Case {
        bool chorus;
        int rate, delay, depth;
        long long D;
        double W;
        long long L;
    } cases[] = {
        {true, 44100, 40, 5, 1764, 88, 1854},
        {true, 44100, 500, 500, 4410, 4410, 8822},  // held to 100 ms and 100 %
        {true, 8000, 10, 30, 80, 24, 106},
        {false, 44100, 5, 70, 220, 154, 376},       // "Strong"
        {false, 48000, 100, 100, 4800, 4800, 9602},
        {false, 44100, 1000, 500, 4410, 4410, 8822},  // beyond the ranges: held, line sized for it
        {false, 44100, -20, -5, 0, 0, 2},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.chorus << " " << c.rate << " " << c.delay << " " << c.depth);
        LSoundSource in = MemSource({0.0f, 0.0f, 0.0f}, 3, 1.0f, c.rate);
        std::unique_ptr<LSRCSweptDelayBase> s;
        if (c.chorus) s = std::make_unique<LSRCChorus>(in, c.delay, 0.5, c.depth, 50);
        else s = std::make_unique<LSRCFlanger>(in, c.delay, 0.5, c.depth, 50);
        EXPECT_EQ(s->GetBaseDelay(), c.D);
        EXPECT_EQ(s->GetSweepWidth(), c.W);
        EXPECT_EQ(s->GetLineFrames(), c.L);
        // The line holds interleaved samples, so three channels need three times the frames.
        EXPECT_EQ(s->GetLineLength(), 3 * c.L);
    }
}

// Compares the output with the numpy model, sample by sample. D and W are taken from the source
// itself, so this test covers the taps and their gains, while LineSizes covers the two values.
TEST(SweptDelays, TapsFollowTheModel)
{
    // Without a Python that has numpy the test fails instead of being skipped.
    ASSERT_FALSE(spectest::NumpyPython().empty());
    struct Case {
        const char* what;
        bool chorus;
        int channels, delay;
        double freq;
        int depth, gain;
    } cases[] = {
        {"chorus defaults, stereo", true, 2, 40, 0.5, 5, 70},
        {"chorus fast and deep, three channels", true, 3, 10, 2.0, 30, 100},
        {"chorus without sweep", true, 2, 20, 0.5, 0, 60},
        {"flanger Strong, stereo", false, 2, 5, 0.5, 70, 100},
        {"flanger at the top of its ranges, 12 channels", false, 12, 100, 10.0, 100, 100},
    };
    const int rate = 44100;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Longer than the deepest delay used here, 4410 + 4410 frames, so even that tap reaches
        // real input and not just the silence before it.
        const long long frames = 12000;
        const auto x = Noise(static_cast<size_t>(frames) * c.channels, 17);
        LSoundSource in = MemSource(x, c.channels);
        LSoundSource s = c.chorus ? LSPChorus(c.delay, c.freq, c.depth, c.gain).OpenSource(in)
                                  : LSPFlanger(c.delay, c.freq, c.depth, c.gain).OpenSource(in);
        // The cast holds only if OpenSource returned the swept delay and not the plain input, so a
        // case must not use settings that leave the sound unchanged.
        auto* src = static_cast<LSRCSweptDelayBase*>(s.Get());
        const double D = static_cast<double>(src->GetBaseDelay()), W = src->GetSweepWidth();
        // The pieces make the sine's phase and the line's write position carry over from call to
        // call.
        auto y = PullInPieces(s, frames, 1001);
        const double gA = c.gain / 100.0;
        // The chorus taps run at 0.75 and 1.25 times the set frequency: at 0.5 Hz that is 0.375
        // and 0.625 Hz. The second gain is half the first, and the model swaps the two on odd
        // channels, so a gain of 70 gives 0.7 and 0.35 on the left and 0.35 and 0.7 on the right.
        // The flanger has one tap at the set frequency.
        const auto ref = c.chorus ? Model(x, c.channels, D, W, c.freq * 1.5 * M_PI / rate, c.freq * 2.5 * M_PI / rate,
                                          gA, gA * 0.5, true)
                                  : Model(x, c.channels, D, W, 2.0 * c.freq * M_PI / rate, 0, gA, 0, false);
        ASSERT_EQ(ref.size(), y.size());
        for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], ref[i], 2e-6f) << i;
    }
}

// Without a sweep both taps read the same frame, so swapping their gains between channels makes no
// difference.
TEST(SweptDelays, ChorusWithoutSweepWeighsEveryChannelTheSame)
{
    // Depth 0: both taps at D frames, so y = x + 1.5 x gain x (input D frames earlier).
    const auto x = Noise(2 * 3000, 5);
    LSoundSource in = MemSource(x, 2);
    LSoundSource s = LSPChorus(20, 1.0, 0, 60).OpenSource(in);
    auto y = Pull(s, 3000);
    // 20 ms at 44100 Hz; the samples are interleaved stereo, hence the 2 * D below.
    const size_t D = 882;
    for (size_t i = 0; i < y.size(); ++i) {
        const float prev = i >= 2 * D ? x[i - 2 * D] : 0.0f;
        // The 1.5 is the full gain plus the half gain, so a gain of 60 adds 0.9 of the earlier
        // sample.
        ASSERT_NEAR(y[i], x[i] + 1.5f * 0.6f * prev, 2e-7f) << i;
    }
}

TEST(SweptDelays, SeekSilencesTheLine)
{
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        std::vector<float> x(20000, 0.0f);
        // Sound only in the first 1000 frames: the input is silent from the seek target on, so
        // whatever is heard after the seek can only come from the line.
        for (int i = 0; i < 1000; ++i) x[i] = 0.5f;
        LSoundSource in = MemSource(x, 1);
        LSoundSource s = which == 0   ? LSPChorus().OpenSource(in)
                         : which == 1 ? LSPFlanger().OpenSource(in)
                                      : LSPPhaser().OpenSource(in);
        Pull(s, 1000);
        s->Seek(5000);
        // The input must stand exactly at the target, not some frames before it to refill the
        // line.
        EXPECT_EQ(in->GetPositionSample(), 5000);
        // 5000 frames are longer than the default chorus can reach back, 1764 + 88 frames, so a
        // leftover anywhere in the line would show up.
        EXPECT_EQ(Peak(Pull(s, 5000)), 0.0f);
    }
}

TEST(SweptDelays, PresetsAndRecords)
{
    LSPChorus ch;
    EXPECT_EQ(ch.GetIndexInPreset(), -1);
    ch.SetPreset(1);
    EXPECT_EQ(ch.nDelay, 65);
    EXPECT_EQ(ch.nGain, 80);
    EXPECT_EQ(ch.GetIndexInPreset(), 1);
    ch.dFrequency = 0.509;
    EXPECT_EQ(ch.GetIndexInPreset(), 1) << "frequencies within 0.01 match";
    ch.dFrequency = 0.52;
    EXPECT_EQ(ch.GetIndexInPreset(), -1);
    // Preset 3 has the very frequency that gave -1 above, so a match needs the other settings to
    // agree as well.
    ch.SetPreset(3);
    EXPECT_EQ(ch.dFrequency, 0.52);
    LSPFlanger fl;
    fl.SetPreset(2);
    EXPECT_EQ(fl.nGain, 50);
    EXPECT_EQ(fl.nDelay, 5);
    EXPECT_EQ(fl.nDepth, 70);
    EXPECT_EQ(fl.GetIndexInPreset(), 2);
    LSPPhaser ph;
    // Starts as "x" so that the empty name for an index without a preset is seen to be written,
    // not just left over.
    char name[260] = "x";
    ph.GetPresetsName(3, name);
    EXPECT_STREQ(name, "");
    ph.GetPresetsName(2, name);
    EXPECT_STREQ(name, "Soft");
    ph.SetPreset(2);
    EXPECT_EQ(ph.nDelay, 7);
    EXPECT_EQ(ph.nGain, 50);

    qtest::TempDir dir;
    LSoundProcessMulti chain, back;
    // The settings differ from one effect to the next, so a field that is lost or mixed up on the
    // way through the file shows.
    chain.Append(new LSPChorus(55, 1.25, 12, 40));
    chain.Append(new LSPFlanger(7, 3.5, 90, 30));
    chain.Append(new LSPPhaser(9, 20));
    ASSERT_TRUE(SaveChain(chain, dir / "a.quelor"));
    ASSERT_TRUE(LoadChain(dir / "a.quelor", back));
    // Checked before the links are followed, since the casts below step through three entries.
    ASSERT_EQ(back.Count(), 3u);
    auto* c2 = dynamic_cast<LSPChorus*>(back.head);
    auto* f2 = dynamic_cast<LSPFlanger*>(back.head->next);
    auto* p2 = dynamic_cast<LSPPhaser*>(back.head->next->next);
    ASSERT_TRUE(c2 && f2 && p2);
    EXPECT_EQ(c2->nDelay, 55);
    EXPECT_EQ(c2->dFrequency, 1.25);
    EXPECT_EQ(c2->nDepth, 12);
    EXPECT_EQ(c2->nGain, 40);
    EXPECT_EQ(f2->dFrequency, 3.5);
    EXPECT_EQ(p2->nDelay, 9);
    EXPECT_EQ(p2->nGain, 20);

    // Values from a file are held to the published ranges.
    using Rec = std::function<bool(LSDFWriter<LOutputStreamFile>&)>;
    struct Case {
        const char* what;
        int type;
        // Writes only the chunks a row is about; settings without a chunk keep their defaults, as
        // the NaN row expects with 5, 70 and 60.
        Rec rec;
        int delay;
        double freq;
        int depth, gain;
    } cases[] = {
        {"flanger beyond every range", 7,
         [](auto& r) { return r.WriteInt(0x2000, 100000) && r.WriteFloat(0x2001, 1e9f) && r.WriteInt(0x2002, 5000) && r.WriteInt(0x2003, 900); },
         100, 10.0, 100, 100},
        {"flanger below", 7,
         [](auto& r) { return r.WriteInt(0x2000, -4) && r.WriteFloat(0x2001, -1.0f) && r.WriteInt(0x2002, -1) && r.WriteInt(0x2003, -9); },
         0, 0.0, 0, 0},
        {"flanger NaN frequency", 7, [](auto& r) { return r.WriteFloat(0x2001, std::nanf("")); }, 5, 0.5, 70, 60},
        {"chorus beyond", 4,
         [](auto& r) { return r.WriteInt(0x2000, 5) && r.WriteFloat(0x2001, 3.0f) && r.WriteInt(0x2002, 31) && r.WriteInt(0x2003, 0); },
         10, 2.0, 30, 1},
        {"phaser beyond", 27, [](auto& r) { return r.WriteInt(0x2001, 11) && r.WriteInt(0x2002, 101); }, 10, 0, 0, 100},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        LSoundProcess* p = LoadOne(dir / "b.quelor", c.type, c.rec, holder);
        ASSERT_TRUE(p);
        // The phaser is compared through its own type and by delay and gain alone; the zeros for
        // frequency and depth in its row are not read.
        if (c.type == 27) {
            auto* q = static_cast<LSPPhaser*>(p);
            EXPECT_EQ(q->nDelay, c.delay);
            EXPECT_EQ(q->nGain, c.gain);
            continue;
        }
        auto* q = static_cast<LSPSweptDelayBase*>(p);
        EXPECT_EQ(q->nDelay, c.delay);
        // NaN equals nothing, itself included, so a NaN kept from the file would fail here.
        EXPECT_EQ(q->dFrequency, c.freq);
        EXPECT_EQ(q->nDepth, c.depth);
        EXPECT_EQ(q->nGain, c.gain);
    }
}
