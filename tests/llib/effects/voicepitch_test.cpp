// ctest-labels: effects
// The voice pitch shifter: frame constants, the interpolator, the descriptor and its record, the
// pitch it produces (measured by numpy), its per-channel envelopes, the live cushion and its
// handling of reads, seeks and bad samples.
#include <gtest/gtest.h>

#include <llib/effects/llpc.h>
#include <llib/effects/lspvoicepitch.h>
#include <llib/sound/lsinktosource.h>

#include <cmath>
#include <limits>

#include "allocationcounter.h"
#include "pitchfixtures.h"
#include "testsupport.h"

using namespace fxtest;
using namespace pitchtest;

namespace {

LSRCVoicePitch* Open(LSoundSource& holder, LSoundSource input, double pitch, bool formants)
{
    holder = LSoundSource(new LSRCVoicePitch(input, pitch, formants));
    return static_cast<LSRCVoicePitch*>(holder.Get());
}

}  // namespace

TEST(VoicePitchSizes, FollowTheRate)
{
    struct Case {
        int rate;
        long long t, N, H, D, S;
    } cases[] = {
        {1000, 216, 222, 74, 37, 8192},       {4000, 216, 222, 74, 37, 8192},
        {8000, 434, 438, 146, 73, 8192},      {15999, 870, 876, 292, 146, 8192},
        {16000, 435, 438, 146, 73, 8192},     {22050, 600, 606, 202, 101, 8192},
        {44100, 1200, 1206, 402, 201, 8192},  {48000, 1307, 1308, 436, 218, 8192},
        {96000, 2614, 2616, 872, 436, 10464}, {192000, 3510, 3516, 1172, 586, 14064},
    };
    for (const Case& c : cases) {
        auto s = LSRCVoicePitch::SizesForRate(c.rate);
        EXPECT_EQ(s.t, c.t) << c.rate;
        EXPECT_EQ(s.N, c.N) << c.rate;
        EXPECT_EQ(s.H, c.H) << c.rate;
        EXPECT_EQ(s.D, c.D) << c.rate;
        EXPECT_EQ(s.S, c.S) << c.rate;
    }
}

TEST(VoicePitchInterpolator, RatioAndShape)
{
    struct Case {
        double pitch;
        int num, den;
        double cutoff, beta;
    } cases[] = {
        {1.0, 1, 1, 0.953125, 4.538}, {1.5, 3, 2, 1 / 1.5 - 0.046875, 4.538}, {0.8, 4, 5, 0.975, 2.12},
        {0.5, 1, 2, 0.975, 2.12},     {2.0, 2, 1, 0.453125, 4.538},           {0.75, 3, 4, 0.975, 2.12},
    };
    for (const Case& c : cases) {
        LSoundSource h;
        auto* s = Open(h, MemSource(std::vector<float>(100), 1), c.pitch, true);
        EXPECT_EQ(s->GetNumerator(), c.num) << c.pitch;
        EXPECT_EQ(s->GetDenominator(), c.den) << c.pitch;
        EXPECT_DOUBLE_EQ(s->GetCutoff(), c.cutoff) << c.pitch;
        EXPECT_DOUBLE_EQ(s->GetBeta(), c.beta) << c.pitch;
        // The centre tap of phase 0 is the cutoff itself, scaled and rounded.
        EXPECT_EQ(s->GetTap(0, 31), static_cast<float>(65536.0 * c.cutoff + 0.5)) << c.pitch;
        // The window is symmetric around the centre for phase 0.
        EXPECT_EQ(s->GetTap(0, 30), s->GetTap(0, 32)) << c.pitch;
    }
    // An irrational-looking factor finds its best fraction with a denominator below 512.
    LSoundSource h;
    auto* s = Open(h, MemSource(std::vector<float>(100), 1), 1.2345, true);
    EXPECT_LT(std::fabs(1.2345 - static_cast<double>(s->GetNumerator()) / s->GetDenominator()), 0.001);
    EXPECT_LE(s->GetDenominator(), 511);
}

TEST(LinearPrediction, WindowAndCoefficients)
{
    // The Tukey window: tapers of floor(ceil(n/2)/2) samples, the middle untouched.
    LLPC<float> lpc(4);
    std::vector<float> ones(10, 1.0f);
    lpc.Tukey(ones.data(), 10);
    const double* w = lpc.GetWindowed();
    // ceil(10/2) = 5, taper 2: w[0] = 0, w[1] = 0.5 (1 + cos(2 pi / 5 + pi)).
    EXPECT_DOUBLE_EQ(w[0], 0.0);
    EXPECT_NEAR(w[1], 0.5 * (1 + std::cos(2 * M_PI / 5 + M_PI)), 1e-15);
    EXPECT_DOUBLE_EQ(w[8], w[1]);
    for (int i = 2; i < 8; ++i) EXPECT_DOUBLE_EQ(w[i], 1.0) << i;
    for (int i = 10; i < 14; ++i) EXPECT_DOUBLE_EQ(w[i], 0.0) << i;

    // An AR(2) process is recovered by the recursion: x[n] = 1.6 x[n-1] - 0.8 x[n-2] + noise.
    LLPC<float> ar(2);
    std::vector<float> x(4000);
    unsigned seed = 1;
    double y1 = 0, y2 = 0;
    for (auto& v : x) {
        seed = seed * 1103515245u + 12345u;
        const double e = (static_cast<double>((seed >> 8) & 0xffff) / 65536.0 - 0.5) * 0.01;
        const double y = 1.6 * y1 - 0.8 * y2 + e;
        y2 = y1;
        y1 = y;
        v = static_cast<float>(y);
    }
    ar.Tukey(x.data(), 4000);
    ar.Autocorrelation();
    double a[3];
    ar.LevinsonDurbin(a);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_NEAR(a[1], -1.6, 0.03);
    EXPECT_NEAR(a[2], 0.8, 0.03);

    // A silent frame keeps every coefficient but a[0] at zero.
    std::vector<float> zero(500, 0.0f);
    LLPC<float> z(100);
    z.Tukey(zero.data(), 500);
    z.Autocorrelation();
    std::vector<double> c(101, 7.0);
    z.LevinsonDurbin(c.data());
    EXPECT_EQ(c[0], 1.0);
    for (int k = 1; k <= 100; ++k) ASSERT_EQ(c[k], 0.0) << k;
}

TEST(VoicePitchDescriptor, ParametersNameAndDefaults)
{
    LSPVoicePitch p;
    EXPECT_EQ(Name(p), "Voice Pitch Shifter");
    EXPECT_EQ(p.GetSoundProcessType(), 24);
    EXPECT_EQ(p.GetNumParameters(), 2);
    LSoundProcessParameter q;
    p.GetParameterByIndex(0, &q);
    EXPECT_STREQ(q.name, "Pitch");
    EXPECT_STREQ(q.unit, "%");
    EXPECT_EQ(q.type, LSPP_DOUBLE);
    EXPECT_EQ(q.Min<double>(), 50.0);
    EXPECT_EQ(q.Max<double>(), 400.0);
    EXPECT_EQ(q.Value<double>(), 100.0);
    double v = 150.0;
    p.SetParameterByIndex(0, &v);
    EXPECT_DOUBLE_EQ(p.dPitch, 1.5);
    LSoundProcessParameter f;
    p.GetParameterByIndex(1, &f);
    EXPECT_STREQ(f.name, "Preserve Formants");
    EXPECT_EQ(f.type, LSPP_BOOL);
    EXPECT_TRUE(f.Value<bool>());
    bool off = false;
    p.SetParameterByIndex(1, &off);
    EXPECT_FALSE(p.bPreserveFormants);
    p.SetParameterByIndex(7, &v);  // ignored
    p.ResetToDefault();
    EXPECT_EQ(p.dPitch, 1.0);
    EXPECT_TRUE(p.bPreserveFormants);

    LSPVoicePitch wild(9.0, false);
    std::unique_ptr<LSoundProcess> copy(wild.GetNewCopy());
    auto* c = static_cast<LSPVoicePitch*>(copy.get());
    EXPECT_EQ(c->dPitch, 4.0);
    EXPECT_FALSE(c->bPreserveFormants);

    LSoundProcessType t = 24;
    std::unique_ptr<LSoundProcess> made(LSoundProcessMulti::CreateSoundProcessByType(t));
    ASSERT_NE(dynamic_cast<LSPVoicePitch*>(made.get()), nullptr);
    EXPECT_EQ(static_cast<LSPVoicePitch*>(made.get())->dPitch, 1.0);
    EXPECT_TRUE(static_cast<LSPVoicePitch*>(made.get())->bPreserveFormants);
}

TEST(VoicePitchDescriptor, RecordRoundTripAndLoadedValuesClamped)
{
    qtest::TempDir dir;
    {
        LSoundProcessMulti chain;
        auto* p = new LSPVoicePitch(1.75, false);
        p->bDisabled = true;
        p->nKeptValue = 5;
        chain.Append(p);
        ASSERT_TRUE(SaveChain(chain, dir.path() + "/a.quelor"));
        LSoundProcessMulti back;
        ASSERT_TRUE(LoadChain(dir.path() + "/a.quelor", back));
        auto* q = dynamic_cast<LSPVoicePitch*>(back.head);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->dPitch, 1.75);
        EXPECT_FALSE(q->bPreserveFormants);
        EXPECT_TRUE(q->bDisabled);
        EXPECT_EQ(q->nKeptValue, 5);
    }
    // Stored factors outside the range, not a number, or too short to read come back usable.
    struct Case {
        const char* what;
        std::string bytes;
        double expect;
    } cases[] = {
        {"zero", std::string("\0\0\0\0", 4), 0.5},
        {"negative", std::string("\0\0\x80\xbf", 4), 0.5},  // -1.0f
        {"huge", std::string("\0\0\x20\x41", 4), 4.0},      // 10.0f
        {"nan", std::string("\0\0\xc0\x7f", 4), 1.0},
        {"two bytes", std::string("\0\0", 2), 0.5},         // zero-filled: 0
        {"in range", std::string("\0\0\xc0\x3f", 4), 1.5},
    };
    for (const Case& c : cases) {
        LSoundProcessMulti holder;
        auto* p = LoadOne(dir.path() + "/c.quelor", 24, [&](LSDFWriter<LOutputStreamFile>& w) {
            return WriteBase(w, false) && w.WriteBlob(0x2000, reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        }, holder);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(static_cast<LSPVoicePitch*>(p)->dPitch, c.expect) << c.what;
        // And the shifter opens on it and produces finite sound.
        LSoundSource src = MemSource(HarmonicTone(20000, 200), 1);
        LSoundSource out = p->OpenSource(src);
        auto v = Pull(out, 20000);
        for (float s : v) ASSERT_TRUE(std::isfinite(s)) << c.what;
    }
    // The older flat layout: a float, then the flag only when its byte is there.
    {
        LSPVoicePitch p;
        ASSERT_TRUE(LoadFlat(dir.path() + "/f.quelor", [](LSDFWriter<LOutputStreamFile>& w) {
            const unsigned char b[5] = {0, 0, 0, 0x40, 0};  // 2.0f, flag off
            return w.WriteBlob(0x2000, b, 5);
        }, p));
        EXPECT_EQ(p.dPitch, 2.0);
        EXPECT_FALSE(p.bPreserveFormants);
        LSPVoicePitch q;
        ASSERT_TRUE(LoadFlat(dir.path() + "/g.quelor", [](LSDFWriter<LOutputStreamFile>& w) {
            const unsigned char b[4] = {0, 0, 0x40, 0x40};  // 3.0f, no flag byte
            return w.WriteBlob(0x2000, b, 4);
        }, q));
        EXPECT_EQ(q.dPitch, 3.0);
        EXPECT_TRUE(q.bPreserveFormants);
    }
}

// The fundamental moves by the factor, formants on and off, and the length is kept.
TEST(VoicePitchSound, FundamentalMovesByTheFactor)
{
    ASSERT_FALSE(spectest::NumpyPython().empty()) << "python3 with numpy is needed";
    const long long frames = 44100 * 2;
    auto tone = HarmonicTone(frames, 180.0);
    const double f0In = MedianF0(tone, 44100);
    ASSERT_NEAR(f0In, 180.0, 0.5);
    for (bool formants : {true, false}) {
        for (double factor : {0.75, 1.0, 1.5, 2.0}) {
            LSoundSource h;
            Open(h, MemSource(tone, 1), factor, formants);
            auto out = Pull(h, frames);
            ASSERT_EQ(out.size(), static_cast<size_t>(frames));
            const double f0 = MedianF0(out, 44100);
            EXPECT_NEAR(f0 / f0In, factor, 0.01 * factor) << "factor " << factor << " formants " << formants;
        }
    }
}

// A sound that starts after a pause comes out when it went in, within 1 ms, at every factor,
// with and without formants, wherever it falls among the shifter's frames and segments; the pause
// holds a noise floor 90 dB down, as a 16-bit file or a microphone does. (The stretch's search once
// took the first candidate with sound in it and started such sounds up to 60 ms early; the level
// guard, held down through the pause, faded them in over tens of milliseconds.)
TEST(VoicePitchSound, SoundsAfterAPauseStartWhenTheyWentIn)
{
    const int rate = 44100;
    // Sound starts at uneven places; each burst is 0.3 s of a voice-like tone.
    const long long starts[] = {22050, 81111, 140717, 200042, 259999, 318888};
    const long long burst = rate * 3 / 10, frames = 380000;
    std::vector<float> in(static_cast<size_t>(frames));
    unsigned noise = 12345;
    for (float& x : in) {
        noise = noise * 1103515245u + 12345u;
        x = (static_cast<float>((noise >> 16) & 0x7fff) / 32768.0f - 0.5f) * 6e-5f;
    }
    const auto tone = HarmonicTone(burst, 150.0, rate);
    for (long long s : starts)
        for (long long k = 0; k < burst; ++k) in[static_cast<size_t>(s + k)] += tone[static_cast<size_t>(k)];
    // The first frame from `from` on that reaches a tenth of the burst's peak.
    auto onset = [&](const std::vector<float>& v, long long from) {
        float peak = 0;
        for (long long k = from; k < from + burst; ++k) peak = std::max(peak, std::fabs(v[static_cast<size_t>(k)]));
        for (long long k = from; k < from + burst; ++k)
            if (std::fabs(v[static_cast<size_t>(k)]) >= 0.1f * peak) return k;
        return -1LL;
    };
    for (bool formants : {true, false}) {
        for (double factor : {0.5, 0.62, 0.8, 0.88, 1.25, 1.6, 2.0, 3.0, 4.0}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << " formants " << formants);
            LSoundSource h;
            Open(h, MemSource(in, 1, 1.0f, rate), factor, formants);
            const auto out = Pull(h, frames);
            for (long long s : starts) {
                const long long want = onset(in, s - 2000), got = onset(out, s - 2000);
                EXPECT_LE(std::llabs(got - want), rate / 1000) << "sound at " << s << ": " << (got - want) * 1000.0 / rate << " ms";
            }
        }
    }
}

// Each channel keeps its own envelope: a stereo pair of different signals gives channel 1 the
// coefficients its own signal has, and channel 0 exactly the output it has alone.
TEST(VoicePitchSound, ChannelsKeepTheirOwnEnvelopes)
{
    const long long frames = 30000;
    auto left = HarmonicTone(frames, 150.0);
    auto right = Sine(frames, 1, 2500.0, 0.3);
    std::vector<float> stereo(static_cast<size_t>(frames) * 2);
    for (long long i = 0; i < frames; ++i) {
        stereo[i * 2] = left[i];
        stereo[i * 2 + 1] = right[i];
    }
    LSoundSource hs, hl, hr;
    auto* s = Open(hs, MemSource(stereo, 2), 1.5, true);
    auto* l = Open(hl, MemSource(left, 1), 1.5, true);
    auto* r = Open(hr, MemSource(right, 1), 1.5, true);
    auto outS = Pull(hs, frames);
    auto outL = Pull(hl, frames);
    Pull(hr, frames);
    EXPECT_EQ(Channel(outS, 2, 0), outL);
    for (int k = 0; k <= 100; ++k) {
        ASSERT_EQ(s->GetLastCoefficients(0)[k], l->GetLastCoefficients(0)[k]) << k;
        ASSERT_EQ(s->GetLastCoefficients(1)[k], r->GetLastCoefficients(0)[k]) << k;
    }
    // Identical channels stay identical.
    std::vector<float> dup(static_cast<size_t>(frames) * 2);
    for (long long i = 0; i < frames; ++i) dup[i * 2] = dup[i * 2 + 1] = left[i];
    LSoundSource hd;
    Open(hd, MemSource(dup, 2), 0.75, true);
    auto outD = Pull(hd, frames);
    EXPECT_EQ(Channel(outD, 2, 0), Channel(outD, 2, 1));
}

// A mono voice doubled to stereo (the engine's microphone) is worked out once and copied; the
// moment the channels part, each goes on from the state it would have had anyway. The reference
// works every channel out: the same two channels with a third of its own beside them (channel 0
// leads the stretch, and every channel follows it).
TEST(VoicePitchSound, DoubledChannelsAreWorkedOutOnce)
{
    const long long frames = 50000;
    const auto left = HarmonicTone(frames, 150.0);
    const auto other = HarmonicTone(frames, 230.0);
    // From which frame on the right channel is its own (frames: never).
    for (long long parting : {frames, 20000LL, 1LL}) {
        for (bool formants : {true, false}) {
            SCOPED_TRACE(testing::Message() << "parting at " << parting << ", formants " << formants);
            std::vector<float> stereo(static_cast<size_t>(frames) * 2), three(static_cast<size_t>(frames) * 3);
            for (long long i = 0; i < frames; ++i) {
                const size_t k = static_cast<size_t>(i);
                const float r = i < parting ? left[k] : other[k];
                stereo[k * 2] = three[k * 3] = left[k];
                stereo[k * 2 + 1] = three[k * 3 + 1] = r;
                three[k * 3 + 2] = other[k];
            }
            LSoundSource hs, ht, hl;
            Open(hs, MemSource(stereo, 2), 1.5, formants);
            Open(ht, MemSource(three, 3), 1.5, formants);
            Open(hl, MemSource(left, 1), 1.5, formants);
            const auto outS = Pull(hs, frames), outT = Pull(ht, frames);
            EXPECT_EQ(Channel(outS, 2, 0), Pull(hl, frames));
            EXPECT_EQ(Channel(outS, 2, 0), Channel(outT, 3, 0));
            EXPECT_EQ(Channel(outS, 2, 1), Channel(outT, 3, 1));
            EXPECT_GT(Peak(outS, 40000), 0.05f);
        }
    }
}

// A live input gets silence in front, then exactly the samples a file gets. The silence is the
// least that keeps the shifter from reading input a live source has not delivered yet: after every
// read the input read (what a live input must have delivered by then) stays within the output asked
// for, and with reads of one frame it reaches it, so one frame less would read ahead. (It was S
// frames whatever the factor: 8192 at 44100 Hz, nearly twice what the stock factors need, and at
// 96000 Hz too little, so a live input there was read before it had arrived.)
TEST(VoicePitchSound, LiveInputGetsTheLeastCushion)
{
    struct Case {
        int rate;
        double factor;
        bool formants;
    } const cases[] = {{44100, 0.88, true}, {44100, 1.5, true}, {44100, 0.6, false},
                       {44100, 4.0, true}, {96000, 1.5, true},  {8000, 0.75, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, factor " << k.factor);
        const long long S = LSRCVoicePitch::SizesForRate(k.rate).S;
        const long long frames = 3 * S;
        auto tone = HarmonicTone(frames, 220.0, k.rate);
        LSoundSource hf, hl;
        Open(hf, MemSource(tone, 1, 1.0f, k.rate), k.factor, k.formants);
        auto* live = Open(hl, LiveSource(tone, 1, k.rate), k.factor, k.formants);
        auto* in = static_cast<sndtest::MemorySource*>(live->GetInput().Get());
        const long long C = live->GetLiveCushion();
        EXPECT_GT(C, 0);
        if (k.rate == 44100 && k.factor <= 2.0) {
            EXPECT_LT(C, S * 3 / 4);
        }
        std::vector<float> file = Pull(hf, frames);
        std::vector<float> out;
        // The engine's pace: blocks of 20 ms.
        const long long block = k.rate / 50;
        for (long long done = 0; done < frames + C; done += block) {
            auto b = Pull(hl, block);
            out.insert(out.end(), b.begin(), b.end());
            ASSERT_LE(in->pos, done + block);
        }
        for (long long i = 0; i < C; ++i) ASSERT_EQ(out[i], 0.0f) << i;
        for (long long i = 0; i < frames; ++i) ASSERT_EQ(out[C + i], file[i]) << i;
        EXPECT_GT(Peak(out, C), 0.1f);

        // Frame by frame the input read meets the output asked for, and never passes it.
        LSoundSource hs;
        auto* single = Open(hs, LiveSource(tone, 1, k.rate), k.factor, k.formants);
        auto* sin = static_cast<sndtest::MemorySource*>(single->GetInput().Get());
        long long closest = -1;
        float one;
        for (long long t = 1; t <= frames; ++t) {
            single->Read(&one, 1);
            ASSERT_LE(sin->pos, t);
            closest = std::max(closest, sin->pos - t);
        }
        EXPECT_EQ(closest, 0);
    }
    // A file gets none.
    LSoundSource hf;
    EXPECT_EQ(Open(hf, MemSource(std::vector<float>(1000), 1), 1.5, true)->GetLiveCushion(), 0);
}

// On the engine's live input (a ring that reports no relative offsets) the shifter's position
// moves with what it gives out, so a reader that takes what the chain says is ready after each
// delivery takes exactly what arrived and never reads past the microphone (a read past it would
// wait for input and then stand silence in for it).
TEST(VoicePitchSound, OnALiveRingAReaderTakesWhatArrivedAndTheCushionIsTheWholeDelay)
{
    for (double factor : {0.75, 1.5}) {
        SCOPED_TRACE(factor);
        const long long S = LSRCVoicePitch::SizesForRate(44100).S;
        const long long frames = 3 * S;
        auto tone = HarmonicTone(frames, 220.0);
        LSoundSource hf;
        Open(hf, MemSource(tone, 1), factor, true);
        const std::vector<float> file = Pull(hf, frames);

        LSinkToSource ring(44100, 1, 1.0f);
        LSoundSink mic = ring.OpenSink();
        LSoundSource hl;
        auto* live = Open(hl, ring.OpenSource(), factor, true);
        const long long C = live->GetLiveCushion();
        ASSERT_GT(C, 0);
        std::vector<float> out, block(256, 0.0f);
        for (long long done = 0; done < frames + C; done += 256) {
            for (long long i = 0; i < 256; ++i) block[i] = done + i < frames ? tone[done + i] : 0.0f;
            mic->Write(block.data(), 256);
            const long long ready = hl->GetEndSample() - hl->GetPositionSample();
            ASSERT_EQ(ready, 256) << "at " << done;
            auto b = Pull(hl, ready);
            out.insert(out.end(), b.begin(), b.end());
        }
        for (long long i = 0; i < C; ++i) ASSERT_EQ(out[i], 0.0f) << i;
        for (long long i = 0; i < frames; ++i) ASSERT_EQ(out[C + i], file[i]) << i;
    }
}

// Reads of any size give the same stream; long reads are served in pieces instead of overrunning
// the output ring.
TEST(VoicePitchSound, ReadSizesDoNotMatter)
{
    const long long frames = 60000;
    auto tone = HarmonicTone(frames, 130.0);
    std::vector<float> stereo(static_cast<size_t>(frames) * 2);
    for (long long i = 0; i < frames; ++i) stereo[i * 2] = stereo[i * 2 + 1] = tone[i];
    LSoundSource a, b;
    Open(a, MemSource(stereo, 2), 0.5, true);
    Open(b, MemSource(stereo, 2), 0.5, true);
    auto whole = Pull(a, frames);
    std::vector<float> pieces;
    for (long long done = 0; done < frames;) {
        const long long n = std::min<long long>(frames - done, 1 + (done * 7919) % 3000);
        auto p = Pull(b, n);
        pieces.insert(pieces.end(), p.begin(), p.end());
        done += n;
    }
    EXPECT_EQ(whole, pieces);
    EXPECT_GT(Peak(whole, 20000), 0.1f);
}

TEST(VoicePitchSound, PositionAndSeek)
{
    auto tone = HarmonicTone(100000, 200.0);
    LSoundSource h;
    auto* s = Open(h, MemSource(tone, 1), 1.5, true);
    Pull(h, 8192);
    auto* in = static_cast<sndtest::MemorySource*>(s->GetInput().Get());
    // The position counts what the input gave minus what is still held inside.
    EXPECT_LE(s->GetPositionSample(), in->pos - s->GetBufferedOutput());
    EXPECT_LE(s->GetPositionSample(), 8192);
    EXPECT_GT(s->GetPositionSample(), 8192 - 3 * 1206);
    s->Seek(50000);
    EXPECT_EQ(s->GetPositionSample(), 50000);
    EXPECT_EQ(in->pos, 50000);
    EXPECT_EQ(s->GetBufferedOutput(), 0);
    auto after = Pull(h, 20000);
    EXPECT_GT(Peak(after, 10000), 0.1f);
}

// A sample that is not a number does not silence the shifter for good.
TEST(VoicePitchSound, BadSamplesDoNotStick)
{
    const long long frames = 60000;
    auto tone = HarmonicTone(frames, 200.0);
    tone[5000] = std::numeric_limits<float>::quiet_NaN();
    tone[5001] = std::numeric_limits<float>::infinity();
    LSoundSource h;
    Open(h, MemSource(tone, 1), 1.5, true);
    auto out = Pull(h, frames);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(Peak(out, 40000), 0.1f);
}

// Every buffer is made when the shifter opens: steady reads, live or not, allocate nothing.
TEST(VoicePitchSound, SteadyReadsDoNotAllocate)
{
    auto tone = HarmonicTone(44100 * 4, 160.0);
    std::vector<float> stereo(tone.size() * 2);
    for (size_t i = 0; i < tone.size(); ++i) stereo[i * 2] = stereo[i * 2 + 1] = tone[i];
    LSoundSource file, live;
    Open(file, MemSource(stereo, 2), 1.5, true);
    Open(live, LiveSource(stereo, 2), 0.75, false);
    std::vector<float> buf(882 * 2);
    for (int i = 0; i < 20; ++i) {
        file->Read(buf.data(), 882);
        live->Read(buf.data(), 882);
    }
    alloctest::Scope scope;
    for (int i = 0; i < 100; ++i) {
        file->Read(buf.data(), 882);
        live->Read(buf.data(), 882);
    }
    EXPECT_EQ(scope.Allocations(), 0);
}
