// ctest-labels: effects
// Echo and delay: impulse responses against the tap positions and gains, line sizes, seeking,
// gains that would feed back without bound, presets and records.
#include <gtest/gtest.h>

#include <llib/effects/lspecho.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "effectfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// An impulse of 1 at frame 0 of `channel`, then silence.
std::vector<float> Impulse(long long frames, int channels, int channel = 0)
{
    // Samples are interleaved, so index `channel` falls inside frame 0. That holds for at least
    // one frame and a `channel` below `channels`.
    std::vector<float> v(static_cast<size_t>(frames) * channels, 0.0f);
    v[channel] = 1.0f;
    return v;
}

// Every non-zero sample as (index, value).
std::vector<std::pair<size_t, float>> NonZero(const std::vector<float>& v)
{
    // The test against 0 is exact, with no tolerance, so even the faintest leak or stray repeat
    // adds an entry and breaks the counts the tests expect.
    std::vector<std::pair<size_t, float>> out;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) out.emplace_back(i, v[i]);
    return out;
}

}  // namespace

TEST(Echo, ImpulseRepeatsInItsOwnChannelAtTheEchoTime)
{
    // Four seconds and ten frames: the repeats fall at frames 0, 44100, 88200, 132300 and 176400,
    // and the last still fits below 176410.
    const long long frames = 44100 * 4 + 10;
    LSoundSource in = MemSource(Impulse(frames, 2), 2);
    LSoundSource echo = LSPEcho(50, 1000).OpenSource(in);
    // Odd read sizes: the line's write index carries across calls.
    std::vector<float> y;
    for (long long done = 0; done < frames;) {
        // 3001 does not divide the 44100-frame line, so the wrap falls inside a read. The last
        // read is cut to the 2352 frames that remain.
        const long long n = std::min<long long>(frames - done, 3001);
        auto part = Pull(echo, n);
        y.insert(y.end(), part.begin(), part.end());
        done += n;
    }
    const auto nz = NonZero(y);
    ASSERT_EQ(nz.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        // Indices count interleaved samples, so an even index is the left channel; a leak to the
        // right would show up as an odd index or an extra entry.
        EXPECT_EQ(nz[k].first, 2 * 44100 * k) << "left channel, frame 44100 x " << k;
        EXPECT_FLOAT_EQ(nz[k].second, std::pow(0.5f, static_cast<float>(k)));
    }
}

TEST(Echo, LineLengthsFollowTimeRateAndChannels)
{
    // `line` counts samples over all channels, not frames: 1000 ms at 48000 Hz in stereo is 48000
    // frames x 2 = 96000.
    struct Case {
        int rate, channels;
        long long time, line;
    } cases[] = {
        {44100, 2, 0, 88},       // 0 ms becomes 1 ms: 44 frames
        {44100, 1, -30, 44},
        {8000, 1, 0, 20},        // 8 samples, raised to the 20-sample minimum
        {8000, 3, 0, 24},        // the minimum rounded up to whole frames
        {48000, 2, 1000, 96000},
        {44100, 1, 99999, 176400},  // 4000 ms at most
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.channels << " " << c.time);
        LSoundSource in = MemSource(std::vector<float>(c.channels, 0.0f), c.channels, 1.0f, c.rate);
        // The source gets the raw time here, without LSPEcho in between, so this checks the
        // source's own limits. The effect's limits are checked after the loop.
        LSRCEcho e(in, 50, c.time);
        EXPECT_EQ(e.GetLineLength(), c.line);
    }
    EXPECT_EQ(LSPEcho(50, 0).tTime.ms, 1);
    EXPECT_EQ(LSPEcho(50, 5000).tTime.ms, 4000);
    EXPECT_EQ(LSPEcho(250, 10).nGain, 250) << "the constructor keeps the gain";
}

TEST(Echo, FeedbackAtOrAbove100PercentIsHeldBelowOne)
{
    // A loop gain of 1 or more would grow without end; the source holds it at 0.99.
    for (int gain : {100, 150, 100000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(gain);
        // A constant input is the worst case for a feedback loop, since each pass adds to the one
        // before. With a 1 ms line of 44 samples, 2000 samples go round about 45 times.
        LSoundSource in = MemSource(std::vector<float>(2000, 0.9f), 1);
        LSRCEcho* raw = new LSRCEcho(in, gain, 1);
        // `raw` stays in use for GetFeedback, which LSoundSource does not offer here, so `e` has
        // to live as long as `raw` is read.
        LSoundSource e(raw);
        EXPECT_FLOAT_EQ(raw->GetFeedback(), 0.99f);
        auto y = Pull(e, 2000);
        for (float v : y) ASSERT_TRUE(std::isfinite(v));
        // The bound is the sum of the endless series 0.9 x (1 + 0.99 + 0.99^2 + ...) = 90, with a
        // little room for rounding.
        EXPECT_LT(Peak(y), 0.9f / (1.0f - 0.99f) + 1e-3f);
    }
    // Below the cap the feedback is gain / 100, and a negative gain becomes 0 rather than an
    // inverted echo.
    LSoundSource in = MemSource({0.0f}, 1);
    EXPECT_FLOAT_EQ(LSRCEcho(in, -20, 10).GetFeedback(), 0.0f);
    EXPECT_FLOAT_EQ(LSRCEcho(in, 75, 10).GetFeedback(), 0.75f);
}

TEST(Delay, FadeOutTapsAndNothingAfter)
{
    // Long enough to show a fourth tap if there were one: it would land at frame 4 x 35280 =
    // 141120, with gain 0.0016.
    const long long frames = 150000;
    LSoundSource in = MemSource(Impulse(frames, 1), 1);
    LSPDelay fade;
    fade.SetPreset(1);
    LSoundSource d = fade.OpenSource(in);
    const auto nz = NonZero(Pull(d, frames));
    ASSERT_EQ(nz.size(), 4u);
    // Preset 1 is 20 %, 3 repeats, 800 ms: 0.8 x 44100 = 35280 frames between taps, and tap k has
    // gain 0.2^k.
    const size_t at[4] = {0, 35280, 70560, 105840};
    const float gain[4] = {1.0f, 0.2f, 0.04f, 0.008f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(nz[k].first, at[k]);
        EXPECT_NEAR(nz[k].second, gain[k], 1e-7f);
    }
}

TEST(Delay, StereoTapsStayInTheirChannelsAndLineSizes)
{
    // "Double Up" at 48000 Hz stereo: 100 ms spacing, 9600 samples, one tap at full gain.
    LSoundSource in = MemSource(Impulse(20000, 2, 1), 2, 1.0f, 48000);
    LSPDelay up(100, 1, 100);
    LSoundSource d = up.OpenSource(in);
    auto* src = static_cast<LSRCDelay*>(d.Get());
    EXPECT_EQ(src->GetTapSpacing(), 9600);
    EXPECT_EQ(src->GetLineLength(), 9600);
    EXPECT_EQ(src->GetTapCount(), 1);
    // 20000 frames span four spacings of 4800, so a second repeat, at index 19201, would be
    // caught.
    const auto nz = NonZero(Pull(d, 20000));
    ASSERT_EQ(nz.size(), 2u);
    EXPECT_EQ(nz[0].first, 1u);
    EXPECT_EQ(nz[1].first, 9601u) << "the right channel, 4800 frames later";
    EXPECT_FLOAT_EQ(nz[1].second, 1.0f);

    // Five taps at 1 ms on a three-channel stream, gain 50 %: gains 1/2^k, every tap in its channel.
    LSoundSource in3 = MemSource(Impulse(400, 3, 2), 3);
    // The effect is a temporary, gone after this statement, so the opened source has to work
    // without it.
    LSoundSource d3 = LSPDelay(50, 5, 1).OpenSource(in3);
    const auto nz3 = NonZero(Pull(d3, 400));
    ASSERT_EQ(nz3.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        // 1 ms is 44 frames of 3 samples, and the impulse sits at offset 2: the fifth tap is at 2
        // + 132 x 5 = 662.
        EXPECT_EQ(nz3[k].first, 2 + 3 * 44 * k);
        EXPECT_FLOAT_EQ(nz3[k].second, std::pow(0.5f, static_cast<float>(k)));
    }

    // The tap gains follow SetGain, held to 1..100 %.
    LSRCDelay* s = static_cast<LSRCDelay*>(d3.Get());
    // Taps count from 1, and tap n has the gain to the power n: 1 % gives 0.01 for tap 1 and
    // 0.0001 for tap 2.
    s->SetGain(250);
    EXPECT_FLOAT_EQ(s->GetTapGain(3), 1.0f);
    s->SetGain(0);
    EXPECT_FLOAT_EQ(s->GetTapGain(1), 0.01f);
    EXPECT_FLOAT_EQ(s->GetTapGain(2), 0.0001f);
}

TEST(EchoAndDelay, SeekSilencesTheLine)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        std::vector<float> x(2000, 0.0f);
        x[10] = 1.0f;  // material before the seek
        LSoundSource in = MemSource(x, 1);
        LSoundSource e = which ? LSPDelay(80, 3, 5).OpenSource(in) : LSPEcho(80, 5).OpenSource(in);
        // Reads the impulse at frame 10 into the line but stops before its first repeat, due about
        // 220 frames later. Were the line kept across the seek, that repeat would sound some 130
        // frames into the next read.
        Pull(e, 100);
        e->Seek(1000);
        EXPECT_EQ(in->GetPositionSample(), 1000);
        EXPECT_EQ(Peak(Pull(e, 1000)), 0.0f) << "no echo of the material before the seek";
    }
}

TEST(EchoAndDelay, PresetsAndDefaults)
{
    LSPEcho e;
    EXPECT_EQ(e.nGain, 50);
    EXPECT_EQ(e.tTime.ms, 1000);
    const char* names[3] = {"Living Room", "Cave", "Grand Canyon"};
    const int times[3] = {50, 400, 750}, gains[3] = {10, 40, 75};
    for (int i = 0; i < 3; ++i) {
        char n[260] = "";
        e.GetPresetsName(i, n);
        EXPECT_STREQ(n, names[i]);
        e.SetPreset(i);
        EXPECT_EQ(e.tTime.ms, times[i]);
        EXPECT_EQ(e.nGain, gains[i]);
        EXPECT_EQ(e.GetIndexInPreset(), i);
    }
    // An index past the last preset leaves the settings at preset 2, which the loop had already
    // set.
    e.SetPreset(3);
    EXPECT_EQ(e.GetIndexInPreset(), 2);
    // The index is found by comparing the settings with the presets, so one step away from 75
    // matches none.
    e.nGain = 76;
    EXPECT_EQ(e.GetIndexInPreset(), -1);
    e.ResetToDefault();
    EXPECT_EQ(e.nGain, 50);

    LSPDelay d;
    // A delay has presets 0 and 1; for index 2 the buffer must stay untouched.
    char n[260] = "unchanged";
    d.GetPresetsName(2, n);
    EXPECT_STREQ(n, "unchanged");
    d.GetPresetsName(0, n);
    EXPECT_STREQ(n, "Double Up");
    EXPECT_EQ(d.GetIndexInPreset(), -1);
    d.SetPreset(0);
    EXPECT_EQ(d.GetIndexInPreset(), 0);
    EXPECT_EQ(d.nGain, 100);
    EXPECT_EQ(d.tTime.ms, 100);
    // Inputs g, r, t, then the values wanted: gain 1..100, repeats 1..5, time 1..4000 ms. Unlike
    // the echo's, this constructor limits the gain too.
    struct Case {
        int g, r;
        long long t;
        int wg, wr;
        long long wt;
    } cases[] = {{0, 0, 0, 1, 1, 1}, {-5, -5, -5, 1, 1, 1}, {150, 9, 9000, 100, 5, 4000}, {30, 2, 700, 30, 2, 700}};
    for (auto c : cases) {
        LSPDelay x(c.g, c.r, c.t);
        EXPECT_EQ(x.nGain, c.wg);
        EXPECT_EQ(x.nRepeats, c.wr);
        EXPECT_EQ(x.tTime.ms, c.wt);
    }
}

TEST(EchoAndDelay, RecordsRoundTripAndAreHeldToTheirRanges)
{
    qtest::TempDir dir;
    {
        LSoundProcessMulti chain, back;
        auto* e = new LSPEcho(40, 400);
        e->nKeptValue = 9;
        chain.Append(e);
        chain.Append(new LSPDelay(20, 3, 800));
        ASSERT_TRUE(SaveChain(chain, dir / "a.quelor"));
        ASSERT_TRUE(LoadChain(dir / "a.quelor", back));
        ASSERT_EQ(back.Count(), 2u);
        auto* e2 = dynamic_cast<LSPEcho*>(back.head);
        auto* d2 = dynamic_cast<LSPDelay*>(back.head->next);
        ASSERT_TRUE(e2 && d2);
        EXPECT_EQ(e2->nGain, 40);
        EXPECT_EQ(e2->tTime.ms, 400);
        EXPECT_EQ(e2->nKeptValue, 9);
        // 20 %, 3 repeats and 800 ms make up preset 1, so this one index covers all three fields.
        EXPECT_EQ(d2->GetIndexInPreset(), 1);
    }
    // The time is written twice, 32 and 64 bits; the reader keeps the last it meets.
    ASSERT_TRUE(WriteChunkFile(dir / "b.quelor", [](auto& w) {
        return WriteEffect(w, 3, [](auto& r) {
            return WriteBase(r, false) && r.WriteInt(0x2001, 40) && r.WriteInt(0x2002, 400) && r.WriteInt64(0x2003, 400);
        });
    }));
    {
        LSoundProcessMulti chain;
        LSPEcho mine(40, 400);
        chain.Append(mine.GetNewCopy());
        ASSERT_TRUE(SaveChain(chain, dir / "c.quelor"));
        // Compares byte for byte, which fixes the chunk ids, their order and their widths, not
        // just the values read back.
        auto cmp = qtest::Run({"cmp", dir / "b.quelor", dir / "c.quelor"});
        EXPECT_EQ(cmp.status, 0) << cmp.out;
    }

    using Rec = std::function<bool(LSDFWriter<LOutputStreamFile>&)>;
    // Low byte first: 0x10 + 0x02 x 256 = 528, with the bytes not supplied counting as 0.
    const unsigned char three[3] = {0x10, 0x02, 0x00};
    // A chunk left out of `rec` keeps the default, hence gain 50 or time 1000 in some rows.
    // `repeats` is 0 for echoes, where it is not checked. The same id can differ by type: 0x2002
    // is the echo's time but the delay's repeats.
    struct Case {
        const char* what;
        int type;
        Rec rec;
        int gain, repeats;
        long long time;
    } cases[] = {
        {"echo, last time chunk wins", 3, [](auto& r) { return r.WriteInt64(0x2003, 700) && r.WriteInt(0x2002, 300); }, 50, 0, 300},
        {"echo, partial int64 keeps the bytes read", 3, [&](auto& r) { return r.WriteBlob(0x2003, three, 3); }, 50, 0, 528},
        {"echo gain 100 and more held to 99", 3, [](auto& r) { return r.WriteInt(0x2001, 100) && r.WriteInt(0x2002, 10); }, 99, 0, 10},
        {"echo gain below 1 and huge time", 3, [](auto& r) { return r.WriteInt(0x2001, -3) && r.WriteInt64(0x2003, 1LL << 40); }, 1, 0, 4000},
        {"echo short time chunk reads 0, held to 1", 3, [](auto& r) { return r.WriteBlob(0x2002, nullptr, 0); }, 50, 0, 1},
        {"delay repeats 9 held to 5", 40, [](auto& r) { return r.WriteInt(0x2002, 9) && r.WriteInt(0x2001, 20); }, 20, 5, 1000},
        {"delay gain 0 and negative time", 40, [](auto& r) { return r.WriteInt(0x2001, 0) && r.WriteInt64(0x2004, -8); }, 1, 1, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundProcessMulti holder;
        LSoundProcess* p = LoadOne(dir / "d.quelor", c.type, c.rec, holder);
        ASSERT_TRUE(p);
        if (c.type == 3) {
            auto* e = static_cast<LSPEcho*>(p);
            EXPECT_EQ(e->nGain, c.gain);
            EXPECT_EQ(e->tTime.ms, c.time);
        } else {
            auto* d = static_cast<LSPDelay*>(p);
            EXPECT_EQ(d->nGain, c.gain);
            EXPECT_EQ(d->nRepeats, c.repeats);
            EXPECT_EQ(d->tTime.ms, c.time);
        }
    }

    // The older flat layout: consecutive int32 chunks.
    LSPDelay flat;
    // Ids run on from 0x10 in field order: gain, repeats, time. The echo has no repeats, so its
    // time moves up to 0x11.
    ASSERT_TRUE(LoadFlat(dir / "e.quelor", [](auto& w) { return w.WriteInt(0x10, 30) && w.WriteInt(0x11, 4) && w.WriteInt(0x12, 250); }, flat));
    EXPECT_EQ(flat.nGain, 30);
    EXPECT_EQ(flat.nRepeats, 4);
    EXPECT_EQ(flat.tTime.ms, 250);
    LSPEcho flatEcho;
    ASSERT_TRUE(LoadFlat(dir / "f.quelor", [](auto& w) { return w.WriteInt(0x10, 30) && w.WriteInt(0x11, 250); }, flatEcho));
    EXPECT_EQ(flatEcho.nGain, 30);
    EXPECT_EQ(flatEcho.tTime.ms, 250);
}
