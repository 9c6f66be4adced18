// ctest-labels: effects
// Reverb: the comb and all-pass network against a float32 numpy model, filter lengths at other
// rates, flushing of decaying tails, mono and multichannel streams, seeking with pre-roll, reads
// of any size, settings that would feed back without bound, presets and records.
#include <gtest/gtest.h>

#include <llib/effects/lspreverb.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "effectfixtures.h"
#include "spectralfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Runs generated sound through the reverb and compares what comes out with a numpy network, with
// another reverb instance, or with a plain gain. Input is built in memory as interleaved floats,
// wrapped as a source, opened through the effect's settings object and pulled in frames, so a
// sample index is the frame times the channel count. Reverb sources hold filter state between
// reads, so comparisons start from fresh instances and read the same frames in the same order. The
// last test leaves audio aside and checks how settings survive presets, saved chains and single
// records, including clamping and conversion to decibels.
std::vector<float> Noise(size_t n, unsigned seed)
{
    std::vector<float> v(n);
    unsigned s = seed;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        // Dropping 8 bits leaves a 24-bit integer, which a float holds exactly; the result runs
        // from -0.5 up to just under 0.5.
        x = static_cast<float>(s >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return v;
}

bool Subnormal(float v) { return v != 0.0f && std::fpclassify(v) == FP_SUBNORMAL; }

}  // namespace

TEST(Reverb, NetworkFollowsAFloat32Model)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    // A noise burst, then silence long enough for the tail to pass through every filter.
    const long long frames = 3000;
    std::vector<float> x(static_cast<size_t>(frames) * 2, 0.0f);
    const auto burst = Noise(2 * 400, 8);
    std::copy(burst.begin(), burst.end(), x.begin());
    struct Case {
        int decay;
        unsigned char diffusion;
        signed char wet, dry;
        int rate;
    } cases[] = {{1000, 50, 0, 0, 44100}, {4000, 0, -6, -127, 22050}, {50, 100, 10, -10, 44100}};
    for (auto c : cases) {
        SCOPED_TRACE(c.decay);
        LSoundSource in = MemSource(x, 2, 1.0f, c.rate);
        LSoundSource r = LSPReverb3(c.decay, c.diffusion, c.wet, c.dry).OpenSource(in);
        auto y = Pull(r, frames);
        // The five settings lead and the samples follow, the order in which the script slices
        // d[:5] and d[5:]. Widening float to double loses nothing, so the script gets back the
        // same float32 samples.
        std::vector<double> params = {static_cast<double>(c.decay), static_cast<double>(c.diffusion),
                                      static_cast<double>(c.wet), static_cast<double>(c.dry), static_cast<double>(c.rate)};
        params.insert(params.end(), x.begin(), x.end());
        // The arithmetic stays in float32 and in per-sample order so that roundings stay close to
        // the effect's. Eight combs per side run in parallel on one summed input, then four
        // all-passes run in series on their sum. A decay of 1000 gives room 0.25 * 0.28 + 0.7 =
        // 0.77, and a diffusion of 50 gives damp 0.2. Each comb reads its slot before writing it,
        // which makes the delay equal to the buffer length.
        auto ref = spectest::RunNumpy(
            "f = np.float32\n"
            "d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
            "decay, diff, wet, dry, rate = d[:5]\n"
            "x = d[5:].astype(np.float32).reshape(-1, 2)\n"
            "scale = f(rate) / f(44100)\n"
            "L = lambda t: [int(f(v) * scale) for v in t]\n"
            "cl = L([1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617]); cr = L([1139, 1211, 1300, 1379, 1455, 1514, 1580, 1640])\n"
            "al = L([556, 441, 341, 225]); ar = L([579, 464, 364, 248])\n"
            "room = f(f(decay) / f(4000)) * f(0.28) + f(0.7); damp = f(f(diff) / f(100)) * f(0.4)\n"
            "w1 = f(3) * f(10 ** (wet / 20)); dr = f(2) * f(10 ** (dry / 20)); d2 = f(1) - damp\n"
            "def flush(v):\n"
            "    return f(0) if v == 0 or abs(v) < np.finfo(np.float32).tiny else v\n"
            "combs = [[np.zeros(n, np.float32), 0, f(0)] for n in cl] , [[np.zeros(n, np.float32), 0, f(0)] for n in cr]\n"
            "aps = [[np.zeros(n, np.float32), 0] for n in al], [[np.zeros(n, np.float32), 0] for n in ar]\n"
            "y = np.zeros(x.shape, np.float32)\n"
            "for i in range(x.shape[0]):\n"
            "    inp = (x[i, 0] + x[i, 1]) * f(0.015)\n"
            "    out = [f(0), f(0)]\n"
            "    for j in range(8):\n"
            "        for s in (0, 1):\n"
            "            c = combs[s][j]; b = c[0]\n"
            "            o = flush(b[c[1]])\n"
            "            c[2] = flush(o * d2 + c[2] * damp)\n"
            "            b[c[1]] = inp + c[2] * room\n"
            "            c[1] = (c[1] + 1) % len(b)\n"
            "            out[s] = out[s] + o\n"
            "    for j in range(4):\n"
            "        for s in (0, 1):\n"
            "            a = aps[s][j]; b = a[0]\n"
            "            h = flush(b[a[1]])\n"
            "            b[a[1]] = out[s] + h * f(0.5)\n"
            "            a[1] = (a[1] + 1) % len(b)\n"
            "            out[s] = h - out[s]\n"
            "    y[i, 0] = x[i, 0] * dr + (out[0] * w1 + out[1] * f(0))\n"
            "    y[i, 1] = x[i, 1] * dr + (out[1] * w1 + out[0] * f(0))\n"
            "sys.stdout.buffer.write(y.astype('<f8').ravel().tobytes())\n",
            params);
        ASSERT_EQ(ref.size(), y.size());
        for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], ref[i], 1e-5f) << i;
        // The wet part is there: the tail after the burst is not silent.
        EXPECT_GT(Peak(y, 2 * 2000), 1e-4f);
    }
}

TEST(Reverb, FilterLengthsScaleWithTheRate)
{
    struct Case {
        int rate;
        // Lengths of the first left comb and the fifth right comb as plain numbers: at 48000 the
        // scale is 1.0884, so 1116 becomes 1214.7 and is cut to 1214.
        int left0, right4;
    } cases[] = {{44100, 1116, 1455}, {48000, 1214, 1583}, {22050, 558, 727}, {96000, 2429, 3167}};
    for (auto c : cases) {
        SCOPED_TRACE(c.rate);
        LSoundSource in = MemSource({0.0f, 0.0f}, 2, 1.0f, c.rate);
        LSRCReverb3 r(in, 100, 20, 0, 0);
        EXPECT_EQ(r.GetComb(0, 0).length, c.left0);
        EXPECT_EQ(r.GetComb(1, 4).length, c.right4);
        // Kept in float because the product is truncated: a scale with other rounding could land
        // on the other side of a whole number.
        const float scale = static_cast<float>(c.rate) / 44100.0f;
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(r.GetComb(0, j).length, static_cast<int>(LSRCReverb3::arCombLeftFilterLength[j] * scale));
            EXPECT_EQ(r.GetComb(1, j).length, static_cast<int>(LSRCReverb3::arCombRightFilterLength[j] * scale));
        }
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(r.GetAllPass(0, j).length, static_cast<int>(LSRCReverb3::arLeftAPFilterLength[j] * scale));
            EXPECT_EQ(r.GetAllPass(1, j).length, static_cast<int>(LSRCReverb3::arRightAPFilterLength[j] * scale));
            EXPECT_EQ(r.GetAllPass(1, j).feedback, 0.5f);
        }
    }
}

TEST(Reverb, TailsDecayToExactZeroWithoutSubnormals)
{
    std::vector<float> x(2 * 44100 * 12, 0.0f);
    x[0] = 1.0f;
    x[1] = -1.0f;
    LSoundSource in = MemSource(x, 2);
    LSoundSource r = LSPReverb3(4000, 0, 40, 0).OpenSource(in);
    std::vector<float> buf(2 * 8192);
    long long zeroRun = 0;
    for (long long done = 0; done < 44100 * 12; done += 8192) {
        r->Read(buf.data(), 8192);
        for (float v : buf) {
            ASSERT_FALSE(Subnormal(v));
            ASSERT_TRUE(std::isfinite(v));
            // A non-zero sample restarts the count, so at the end it holds the number of trailing
            // zero samples. It counts samples, not frames, hence the 2 * 8192 for more than one
            // whole stereo buffer.
            zeroRun = v == 0.0f ? zeroRun + 1 : 0;
        }
    }
    EXPECT_GT(zeroRun, 2 * 8192) << "silence in gives exact silence out once the tail is gone";
}

TEST(Reverb, DryWetMonoAndMoreChannels)
{
    // Wet -127 dB: twice the input plus a residual far below it.
    const auto x = Noise(2 * 4000, 12);
    LSoundSource in = MemSource(x, 2);
    LSoundSource r = LSPReverb3(1000, 50, -127, 0).OpenSource(in);
    auto y = Pull(r, 4000);
    // A dry level of 0 dB means a gain of 2, while -127 dB leaves a wet gain of about 3 * 4.5e-7,
    // or 1.3e-6, which fits within the tolerance.
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], 2.0f * x[i], 1e-5f);

    // Mono: one channel out, the reverb fed by it alone; the same as a stereo input whose right
    // channel is silent, read on the left.
    const auto m = Noise(3000, 13);
    std::vector<float> st(2 * 3000, 0.0f);
    for (size_t i = 0; i < 3000; ++i) st[2 * i] = m[i];
    LSoundSource mi = MemSource(m, 1), si = MemSource(st, 2);
    LSoundSource mr = LSPReverb3(500, 50, 0, 0).OpenSource(mi), sr = LSPReverb3(500, 50, 0, 0).OpenSource(si);
    EXPECT_EQ(mr->GetChannels(), 1);
    auto my = Pull(mr, 3000), sy = Pull(sr, 3000);
    for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(my[i], sy[2 * i]) << i;

    // Four channels: the first two as the stereo pair, the others dry only (twice the input at 0 dB).
    const auto q = Noise(4 * 2000, 14);
    std::vector<float> pair(2 * 2000);
    for (size_t i = 0; i < 2000; ++i) {
        pair[2 * i] = q[4 * i];
        pair[2 * i + 1] = q[4 * i + 1];
    }
    LSoundSource qi = MemSource(q, 4), pi = MemSource(pair, 2);
    LSoundSource qr = LSPReverb3(700, 30, -3, -2).OpenSource(qi), pr = LSPReverb3(700, 30, -3, -2).OpenSource(pi);
    auto qy = Pull(qr, 2000), py = Pull(pr, 2000);
    // The gain is rounded to float, about 1.589 after doubling. The checks on the dry channels are
    // exact, so a gain kept in double could differ from them in the last bit.
    const float dry = 2.0f * static_cast<float>(std::pow(10.0, -2 / 20.0));
    for (size_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(qy[4 * i], py[2 * i]);
        ASSERT_EQ(qy[4 * i + 1], py[2 * i + 1]);
        ASSERT_EQ(qy[4 * i + 2], q[4 * i + 2] * dry);
        ASSERT_EQ(qy[4 * i + 3], q[4 * i + 3] * dry);
    }
}

TEST(Reverb, ReadsOfAnySizeGiveTheSameStream)
{
    const auto x = Noise(2 * 30000, 15);
    LSoundSource a = MemSource(x, 2), b = MemSource(x, 2);
    LSoundSource ra = LSPReverb3().OpenSource(a), rb = LSPReverb3().OpenSource(b);
    auto whole = Pull(ra, 30000);  // more than the 8192-frame work buffers in one call
    std::vector<float> parts;
    // The sizes add up to 30000. The first two end exactly on frame 8192, and the third is one
    // frame more than a work buffer, so both sides of that boundary are met.
    for (long long n : {1LL, 8191LL, 8193LL, 5000LL, 8615LL}) {
        auto p = Pull(rb, n);
        parts.insert(parts.end(), p.begin(), p.end());
    }
    EXPECT_EQ(whole, parts);
}

TEST(Reverb, SeekPreRollsUpTo8192Frames)
{
    const auto x = Noise(2 * 40000, 16);
    struct Case {
        // The pre-roll starts at the larger of 0 and to - 8192: 20000 gives 11808, while 5000 and
        // 8192 go back to the start and 0 needs no read.
        long long to, from;
    } cases[] = {{5000, 0}, {20000, 11808}, {0, 0}, {8192, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.to);
        auto* m = new sndtest::MemorySource(x, 44100, 2);
        LSoundSource in(m);
        LSoundSource r = LSPReverb3(1000, 50, 0, 0).OpenSource(in);
        // Seeking before any read: the combs' damping states (which a seek keeps) are still 0,
        // so the result can be compared exactly.
        r->Seek(c.to);
        EXPECT_EQ(m->pos, c.to);
        EXPECT_EQ(m->largestRead, c.to - c.from);
        auto after = Pull(r, 2000);
        // A fresh reverb that reads from the pre-roll's start gives the same frames.
        auto* m2 = new sndtest::MemorySource(x, 44100, 2);
        m2->pos = c.from;
        LSoundSource in2(m2);
        LSoundSource r2 = LSPReverb3(1000, 50, 0, 0).OpenSource(in2);
        if (c.to > c.from) Pull(r2, c.to - c.from);
        EXPECT_EQ(after, Pull(r2, 2000));
    }
}

TEST(Reverb, SettingsThatWouldFeedBackWithoutBoundStayFinite)
{
    // A direct caller's decay or diffusion past the ranges is held where the combs still lose.
    LSoundSource in = MemSource(Noise(2 * 44100 * 3, 17), 2);
    // Unheld, a decay of 1000000 would give room 250 * 0.28 + 0.7 = 70.7 and a diffusion of 255
    // would give damp 1.02. Held at 4000 and 100 they give 0.98 and 0.4, and a room below 1 keeps
    // each comb losing energy.
    auto* raw = new LSRCReverb3(in, 1000000, 255, 40, 40);
    LSoundSource r(raw);
    EXPECT_FLOAT_EQ(raw->GetRoom(), 0.98f);
    EXPECT_FLOAT_EQ(raw->GetDamp(), 0.4f);
    std::vector<float> buf(2 * 8192);
    for (int i = 0; i < 16; ++i) {
        r->Read(buf.data(), 8192);
        for (float v : buf) ASSERT_TRUE(std::isfinite(v));
    }
    LSoundSource in2 = MemSource({0.0f}, 1);
    // A negative decay is held at 0, which leaves the base of 0.7; taken as given, -50000 would
    // make room -2.8.
    EXPECT_FLOAT_EQ(LSRCReverb3(in2, -50000, 0, 0, 0).GetRoom(), 0.7f);
}

TEST(Reverb, PresetsAndRecords)
{
    LSPReverb3 r;
    EXPECT_EQ(r.nDecay, 100);
    EXPECT_EQ(r.nDiffusion, 20);
    char name[260] = "";
    r.GetPresetsName(4, name);
    EXPECT_STREQ(name, "Error");
    r.GetPresetsName(3, name);
    EXPECT_STREQ(name, "Hangar");
    r.nDecay = 1000;
    r.nDiffusion = 50;
    r.dbWet = -20;
    r.dbDry = 7;
    EXPECT_EQ(r.GetIndexInPreset(), 3) << "wet and dry are not compared";
    r.SetPreset(1);
    EXPECT_EQ(r.nDecay, 250);
    // Choosing a preset also resets the levels, which stood at -20 and 7 just before.
    EXPECT_EQ(r.dbWet.value, 0);
    EXPECT_EQ(r.dbDry.value, 0);

    qtest::TempDir dir;
    LSoundProcessMulti chain, back;
    chain.Append(new LSPReverb3(777, 33, -12, 3));
    ASSERT_TRUE(SaveChain(chain, dir / "a.quelor"));
    ASSERT_TRUE(LoadChain(dir / "a.quelor", back));
    auto* r2 = dynamic_cast<LSPReverb3*>(back.head);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->nDecay, 777);
    EXPECT_EQ(r2->nDiffusion, 33);
    EXPECT_EQ(r2->dbWet.value, -12);
    EXPECT_EQ(r2->dbDry.value, 3);

    using Rec = std::function<bool(LSDFWriter<LOutputStreamFile>&)>;
    struct Case {
        const char* what;
        // Writes a case's records and returns whether the writes worked; fields without a record
        // are expected at their defaults of 100, 20, 0 and 0.
        Rec rec;
        // Levels are whole decibels: 0.5 is 20 log10(0.5) = -6.02, giving -6, and 0 has no
        // logarithm and gives the floor of -127. In fixed point 1 << 24 is unity, so 1 << 23 gives
        // -6 and 1 << 25 gives 6. Diffusion keeps the low byte before it is held, so 0x132 becomes
        // 0x32, or 50, and 1e6, at 120 dB, is held at 40.
        int decay, diffusion, wet, dry;
    } cases[] = {
        {"wet 0.5 as float", [](auto& r) { return r.WriteFloat(0x2005, 0.5f); }, 100, 20, -6, 0},
        {"wet 0 and dry short", [](auto& r) { return r.WriteFloat(0x2005, 0.0f) && r.WriteBlob(0x2006, nullptr, 0); }, 100, 20, -127, -127},
        {"fixed-point levels", [](auto& r) { return r.WriteInt(0x2003, 1 << 23) && r.WriteInt(0x2004, 1 << 25); }, 100, 20, -6, 6},
        {"diffusion low byte", [](auto& r) { return r.WriteInt(0x2002, 0x132); }, 100, 50, 0, 0},
        {"held to the ranges", [](auto& r) { return r.WriteInt(0x2001, 90000) && r.WriteInt(0x2002, 0xFF) && r.WriteFloat(0x2005, 1e6f); }, 4000, 100, 40, 0},
        {"decay below", [](auto& r) { return r.WriteInt(0x2001, -1); }, 1, 20, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        auto* p = static_cast<LSPReverb3*>(LoadOne(dir / "b.quelor", 8, c.rec, holder));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->nDecay, c.decay);
        EXPECT_EQ(p->nDiffusion, c.diffusion);
        EXPECT_EQ(p->dbWet.value, c.wet);
        EXPECT_EQ(p->dbDry.value, c.dry);
    }
    // The older flat layout: the levels are 20 log10 of the integers themselves.
    LSPReverb3 flat;
    ASSERT_TRUE(LoadFlat(dir / "c.quelor", [](auto& w) {
        return w.WriteInt(0x10, 300) && w.WriteInt(0x11, 0x141) && w.WriteInt(0x12, 10) && w.WriteInt(0x13, 0);
    }, flat));
    EXPECT_EQ(flat.nDecay, 300);
    // Only the low byte of 0x141 counts: 0x41 is 65.
    EXPECT_EQ(flat.nDiffusion, 65);
    EXPECT_EQ(flat.dbWet.value, 20);
    EXPECT_EQ(flat.dbDry.value, -127);
}
