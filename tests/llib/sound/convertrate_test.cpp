// ctest-labels: sound
// The rate converters: filter bank ratios, source-side positions and seeks, the two-stage path,
// and the sink-side converter's block handling and flushed tail.
#include <gtest/gtest.h>

#include <llib/sound/lconvertrate.h>

#include <cmath>
#include <vector>

#include "soundfixtures.h"

using sndtest::MemorySink;
using sndtest::MemorySource;

namespace {

// Interleaved sine of level 0.5. Channel c runs at freq * (c + 1), so with 440 Hz the second
// channel carries 880 Hz and mixed-up channels show.
std::vector<float> Sine(long long frames, int channels, int rate, double freq)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (long long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * channels + c] = static_cast<float>(0.5 * std::sin(2 * M_PI * freq * (c + 1) * i / rate));
    return v;
}

// Reads on from the current position and moves the source forward, so two calls in a row give
// consecutive stretches.
std::vector<float> ReadAll(LSoundSource& s, long long frames)
{
    std::vector<float> v(static_cast<size_t>(frames) * s->GetChannels());
    s->Read(v.data(), frames);
    return v;
}

}  // namespace

// Phases and step are the output and input rates divided by their greatest common divisor. For
// 44100 to 48000 that is 300, giving 160 phases and a step of 147: each 147 input frames yield 160
// output frames.
TEST(ConvertRateFilter, ExactRatiosAreReducedFractions)
{
    struct Case {
        int in, out;
        int L, M;
    } cases[] = {
        {44100, 48000, 160, 147}, {48000, 44100, 147, 160}, {22050, 44100, 2, 1}, {44100, 22050, 1, 2},
        {44100, 44100, 1, 1},     {8000, 44100, 441, 80},   {192000, 32000, 1, 6}, {96000, 44100, 147, 320},
        {44100, 0, 160, 147},  // an output rate <= 0 means 44100... of the 44100 -> 44100 kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
        LConvertRateBase f(c.in, c.out, 63, false, false);
        // Rate 0 is taken as 44100, so the ratio is 44100 / 44100 and reduces to 1 : 1. This row
        // is checked against that, not against its own L and M.
        if (c.out == 0) {
            EXPECT_EQ(f.GetPhases(), 1);
            EXPECT_EQ(f.GetStep(), 1);
            continue;
        }
        EXPECT_EQ(f.GetPhases(), c.L);
        EXPECT_EQ(f.GetStep(), c.M);
        EXPECT_TRUE(f.IsValid());
    }
}

TEST(ConvertRateFilter, BadTapCountsBuildNothing)
{
    // The refused counts are even or below 15; 15 and 63, used elsewhere in these tests, both
    // build.
    for (int taps : {0, 13, 14, 16, 64}) {
        LConvertRateBase f(44100, 48000, taps, false, false);
        EXPECT_EQ(f.GetPhases(), 0) << taps;
        EXPECT_EQ(f.GetStep(), 0) << taps;
        // A refused filter has 0 phases, so IsValid must be asked before dividing by them.
        EXPECT_FALSE(f.IsValid()) << taps;
    }
    LConvertRateBase ok(44100, 48000, 15, false, false);
    EXPECT_TRUE(ok.IsValid());
}

// In approximate mode the denominator, which is the number of phases, stays at or below 255. An
// exact fraction with a larger denominator, such as 147 / 640 for 11025 to 48000, has to be
// replaced by a near one.
TEST(ConvertRateFilter, ApproximateRatiosAreWithinTheToleranceOrTheBestSmallFraction)
{
    const int pairs[][2] = {{44100, 48000}, {48000, 44100}, {44100, 22050}, {11025, 48000}, {44100, 32000},
                            {32000, 44100}, {8000, 44100},  {44100, 8000},  {96000, 44100}, {16000, 11025},
                            {44101, 48000}, {48000, 16000}, {22050, 48000}};
    // Counts the pairs that reach the tolerance, so the test also fails if nearly all of them slip
    // into the weaker branch.
    int reached = 0;
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << p[0] << " -> " << p[1]);
        LConvertRateBase f(p[0], p[1], 63, false, true);
        // Stops before the division below if no filter was built.
        ASSERT_GT(f.GetPhases(), 0);
        EXPECT_LE(f.GetPhases(), 255);
        double r = static_cast<double>(p[0]) / p[1];
        double err = std::fabs(r - static_cast<double>(f.GetStep()) / f.GetPhases());
        // Independently: the first denominator that reaches 1e-5, else the best one up to 255.
        int firstGood = 0;
        double best = 1e9;
        for (int n = 1; n <= 255 && !firstGood; ++n) {
            // floor(x + 0.5) rounds to the nearest numerator for this denominator. For 44100 /
            // 48000 = 0.91875, n = 160 gives 147 with no error.
            double e = std::fabs(r - std::floor(r * n + 0.5) / n);
            best = std::min(best, e);
            if (e < 1e-5) firstGood = n;
        }
        if (firstGood) {
            ++reached;
            EXPECT_EQ(f.GetPhases(), firstGood);
            EXPECT_LT(err, 1e-5);
        } else {
            EXPECT_NEAR(err, best, 1e-15);
        }
    }
    EXPECT_GE(reached, 5);
    LConvertRateBase exact(44100, 48000, 63, false, true);
    // Any other fraction with a denominator below 160 is at least 1 / (160 * 159), about 3.9e-5,
    // away from 147 / 160. The search therefore cannot stop early and finds the exact ratio.
    EXPECT_EQ(exact.GetPhases(), 160);
    EXPECT_EQ(exact.GetStep(), 147);
}

TEST(ConvertRateSource, FormatStateAndAmplitude)
{
    LSoundSource in(new MemorySource(Sine(1000, 2, 44100, 440), 44100, 2, 1.0f));
    LSRCConvertRate up(in, 48000);
    EXPECT_EQ(up.GetSampleRate(), 48000);
    EXPECT_EQ(up.GetChannels(), 2);
    EXPECT_EQ(up.GetState(), 0);
    // The reported peak is twice the input's, which leaves room for overshoot of the filter. An
    // input that reports 16 keeps its value, as the next case shows.
    EXPECT_EQ(up.GetMaxAmplitude(), 2.0f);

    LSoundSource unknown(new MemorySource({}, 44100, 1, 16.0f));
    EXPECT_EQ(LSRCConvertRate(unknown, 48000).GetMaxAmplitude(), 16.0f);

    LSRCConvertRate zero(in, 0);
    EXPECT_EQ(zero.GetSampleRate(), 44100);
    // The rate reads as a normal 44100 although 0 was asked for, so only the state tells a caller
    // about the bad argument.
    EXPECT_EQ(zero.GetState(), 3);

    LSoundSource bad;
    LSRCConvertRate overBad(bad, 48000);
    // A failed input gives another state than a bad rate, so the two causes can be told apart.
    EXPECT_EQ(overBad.GetState(), 2);

    LSoundSource eight(new MemorySource({}, 44100, 8, 1.0f));
    EXPECT_EQ(LSRCConvertRate(eight, 48000).GetState(), 0);
}

TEST(ConvertRateSource, PositionAndEndFollowTheRatio)
{
    auto* mem = new MemorySource(Sine(44100, 1, 44100, 440), 44100, 1);
    LSoundSource in(mem);
    LSRCConvertRate up(in, 48000);
    EXPECT_EQ(up.GetEndSample(), 48000);
    EXPECT_EQ(up.GetPositionSample(), 0);
    std::vector<float> buf(1000);
    long long total = 0;
    // Positions count output frames, whatever the size of the reads. These sizes are not multiples
    // of the 160 phases, so most reads end in the middle of a cycle; the largest just fills buf.
    for (long long n : {1LL, 99LL, 1000LL, 7LL}) {
        up.Read(buf.data(), n);
        total += n;
        EXPECT_EQ(up.GetPositionSample(), total);
    }
}

// A seek has to restore both the phase and the input frames that the filter looks back on. Each
// target is checked against a second converter that got there by reading.
TEST(ConvertRateSource, SeekMatchesReadingFromTheStart)
{
    const auto data = Sine(30000, 2, 44100, 997);
    // The small targets lie where the filter reaches back before the first input frame; 159 and
    // 160 lie on either side of one full cycle of phases.
    for (long long a : {0LL, 1LL, 5LL, 20LL, 33LL, 159LL, 160LL, 1234LL, 20000LL}) {
        SCOPED_TRACE(a);
        LSoundSource straight(new LSRCConvertRate(LSoundSource(new MemorySource(data, 44100, 2)), 48000));
        // One spare frame keeps the buffer from being empty when the target is 0.
        std::vector<float> skip(static_cast<size_t>(a + 1) * 2);
        straight->Read(skip.data(), a);
        auto want = ReadAll(straight, 500);

        LSoundSource sought(new LSRCConvertRate(LSoundSource(new MemorySource(data, 44100, 2)), 48000));
        std::vector<float> junk(64);
        sought->Read(junk.data(), 17);  // a seek must forget what was read before it
        sought->Seek(a);
        EXPECT_EQ(sought->GetPositionSample(), a);
        auto got = ReadAll(sought, 500);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << "sample " << i;
    }
}

TEST(ConvertRateSource, ReadsTheInputInBoundedPieces)
{
    auto* mem = new MemorySource(Sine(200000, 1, 48000, 440), 48000, 1);
    LSoundSource in(mem);
    LSRCConvertRate down(in, 44100);
    std::vector<float> buf(100000);
    down.Read(buf.data(), 100000);
    // 100000 output frames need about 108 844 input frames, so a single read would be far above
    // the limit.
    EXPECT_LE(mem->largestRead, 8192);
}

TEST(ConvertRateDescriptor, OpensNothingOneOrTwoStages)
{
    // Gives the rate going into a converter, or -1 if the source is not one.
    auto rateOfInput = [](const LSoundSource& s) {
        auto* p = dynamic_cast<LSRCConvertRate*>(s.Get());
        return p ? p->GetInput()->GetSampleRate() : -1;
    };
    LSoundSource in48(new MemorySource({}, 48000, 2));
    EXPECT_EQ(LSPConvertRate(48000).OpenSource(in48).Get(), in48.Get());

    LSoundSource one = LSPConvertRate(16000).OpenSource(in48);
    EXPECT_EQ(one->GetSampleRate(), 16000);
    EXPECT_EQ(rateOfInput(one), 48000);  // 16000 is not below 48000 / 4

    LSoundSource in192(new MemorySource({}, 192000, 2));
    LSoundSource two = LSPConvertRate(16000).OpenSource(in192);
    EXPECT_EQ(two->GetSampleRate(), 16000);
    // 16000 is below 192000 / 4, so a first stage goes down to 32000, twice the wanted rate, and
    // the second halves it. The cast below relies on this check.
    ASSERT_EQ(rateOfInput(two), 32000);
    auto* first = dynamic_cast<LSRCConvertRate*>(static_cast<LSRCConvertRate*>(two.Get())->GetInput().Get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetInput().Get(), in192.Get());

    LSoundSource bad(static_cast<unsigned char>(9));
    // A failed input is answered with the shared error source, while the channel descriptor hands
    // back the handle it was given.
    EXPECT_EQ(LSPConvertRate(48000).OpenSource(bad).Get(), LSoundSource::GetErrorSource());
    EXPECT_EQ(LSPConvertRate(48000).GetSoundProcessType(), 0);
}

TEST(ConvertRateSink, FlushedTailBringsTheTotalToTheRatio)
{
    struct Case {
        int own, sink;
        long long frames;
    } cases[] = {{44100, 48000, 100}, {48000, 44100, 100}, {22050, 44100, 100}, {44100, 8000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own << " -> " << c.sink);
        auto* mem = new MemorySink(c.sink, 2);
        LSoundSink out(mem);
        {
            LSoundSink conv = LSinkConvertRate(c.own).OpenSink(out, false);
            ASSERT_NE(conv.Get(), out.Get());
            EXPECT_EQ(conv->GetSampleRate(), c.own);
            EXPECT_EQ(conv->GetChannels(), 2);
            auto data = Sine(c.frames, 2, c.own, 300);
            conv->Write(data.data(), c.frames);
            // The converter counts frames at its own rate as they are written, including those the
            // filter still holds back.
            EXPECT_EQ(conv->GetFramesWritten(), c.frames);
        }
        double want = static_cast<double>(c.frames) * c.sink / c.own;
        // The total need not be a whole number: 100 frames from 44100 to 48000 make 108.8.
        EXPECT_NEAR(static_cast<double>(mem->GetFramesWritten()), want, 2.0);
    }
    auto* same = new MemorySink(44100, 1);
    LSoundSink s(same);
    EXPECT_EQ(LSinkConvertRate(44100).OpenSink(s, false).Get(), same);
}

TEST(ConvertRateSink, LargeWritesArePiecedAndGiveTheSameStream)
{
    const long long frames = 30000;
    auto data = Sine(frames, 2, 44100, 1000);
    // Converts the same data in pieces of the given size. The inner block closes the converter, so
    // the returned samples include the tail.
    auto convert = [&](long long piece) {
        auto* mem = new MemorySink(48000, 2);
        LSoundSink out(mem);
        {
            LSoundSink conv(new LSinkConvertRateBase(out, 44100, false));
            for (long long done = 0; done < frames; done += piece)
                conv->Write(data.data() + done * 2, std::min(piece, frames - done));
        }
        EXPECT_LE(mem->largestWrite, 8192);
        return mem->samples;
    };
    auto whole = convert(frames);
    // 441 frames make exactly 480 output frames. 30000 is 68 such pieces and 12 frames over, which
    // the std::min above takes care of.
    auto small = convert(441);
    ASSERT_EQ(whole.size(), small.size());
    // Exact equality is meant: where a write ends must not change even the rounding of a sample.
    EXPECT_EQ(whole, small);
    EXPECT_NEAR(static_cast<double>(whole.size()) / 2, frames * 48000.0 / 44100.0, 2.0);
}

TEST(ConvertRateSink, LargeDownsamplingStepsKeepTheRatio)
{
    // 192000 -> 8000: in one step the cut-off would be below zero and each output frame would step
    // over 24 input frames, more than the filter's overlap.
    auto* mem = new MemorySink(8000, 1);
    LSoundSink out(mem);
    {
        LSoundSink conv = LSinkConvertRate(192000).OpenSink(out, false);
        // 192000 -> 64000 -> 32000 -> 16000 -> 8000
        std::vector<int> rates;
        // Walks inwards through the chain and notes the rate each converter writes to. The cast
        // gives null at the memory sink, which ends the loop.
        for (LSinkConvertRateBase* c = dynamic_cast<LSinkConvertRateBase*>(conv.Get()); c;
             c = dynamic_cast<LSinkConvertRateBase*>(c->GetSink().Get()))
            rates.push_back(c->GetSink()->GetSampleRate());
        // The factor of 24 is split into 3 * 2 * 2 * 2.
        EXPECT_EQ(rates, (std::vector<int>{64000, 32000, 16000, 8000}));
        auto data = Sine(192000, 1, 192000, 100);
        for (long long done = 0; done < 192000; done += 1000) conv->Write(data.data() + done, 1000);
    }
    EXPECT_NEAR(static_cast<double>(mem->GetFramesWritten()), 8000.0, 2.0);
    // A 100 Hz tone comes through with its level.
    float peak = 0;
    // The first and last 1000 samples are left out because the filters fade in and out there. At
    // 8000 Hz a cycle of 100 Hz has 80 samples, so the highest one lies close to the true peak.
    for (size_t i = 1000; i < mem->samples.size() - 1000; ++i) peak = std::max(peak, std::fabs(mem->samples[i]));
    EXPECT_NEAR(peak, 0.5f, 0.02f);

    // A single converter asked for such a step still keeps count and stays inside its buffers.
    auto* direct = new MemorySink(8000, 1);
    LSoundSink directOut(direct);
    {
        // Building the class directly bypasses the splitting into stages done by the descriptor.
        LSoundSink conv(new LSinkConvertRateBase(directOut, 192000, false));
        std::vector<float> data(1000, 0.25f);
        for (int i = 0; i < 192; ++i) conv->Write(data.data(), 1000);
    }
    // 192 writes of 1000 frames, divided by 24, make 8000.
    EXPECT_NEAR(static_cast<double>(direct->GetFramesWritten()), 8000.0, 2.0);
}

TEST(ConvertRateSink, SeekFlushesAndMapsThePosition)
{
    auto* mem = new MemorySink(48000, 1);
    LSoundSink out(mem);
    LSoundSink conv(new LSinkConvertRateBase(out, 44100, false));
    auto data = Sine(4410, 1, 44100, 500);
    conv->Write(data.data(), 4410);
    // Taken before the seek, while the filter still holds back the end of the signal.
    long long before = mem->GetFramesWritten();
    conv->Seek(44100);
    EXPECT_EQ(conv->GetFramesWritten(), 44100);
    // Frame 44100 is 1 s at the writer's rate, which is frame 48000 in the wrapped sink.
    EXPECT_EQ(mem->GetFramesWritten(), 48000);
    EXPECT_GT(mem->samples.size(), static_cast<size_t>(before));  // the tail went out first
}

TEST(ConvertRateSink, StartsAtTheWrappedSinksTimeAndInheritsItsFailure)
{
    auto* mem = new MemorySink(48000, 2);
    LSoundSink out(mem);
    std::vector<float> z(96000 * 2);
    mem->Write(z.data(), 96000);  // 2 s
    LSoundSink conv(new LSinkConvertRateBase(out, 44100, false));
    // The wrapped sink already holds 96000 frames, or 2 s, so the converter starts at 2 * 44100 =
    // 88200 frames and both sinks agree on the time.
    EXPECT_EQ(conv->GetFramesWritten(), 88200);
    EXPECT_FALSE(conv.IsError());

    LSoundSink failed;
    LSoundSink overFailed(new LSinkConvertRateBase(failed, 48000, false));
    EXPECT_TRUE(overFailed.IsError());
}
