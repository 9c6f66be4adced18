// ctest-labels: sound
// Sources that rearrange other sources: concatenation, loop, scrub window, cross-fade, join and
// silence.
#include <gtest/gtest.h>

#include <llib/sound/lconvertrate.h>
#include <llib/sound/lcrossfade.h>
#include <llib/sound/lloopsource.h>
#include <llib/sound/lsilencesource.h>
#include <llib/sound/lsoundcat.h>
#include <llib/sound/lsrcjoin.h>

#include <cmath>
#include <vector>

#include "soundfixtures.h"

using sndtest::MemorySource;

namespace {

// Mono frames whose value is base + their index, so every frame says where it came from.
LSoundSource Indexed(long long frames, float base, int rate = 44100)
{
    std::vector<float> v(static_cast<size_t>(frames));
    // A float holds every whole number up to 16777216 exactly, so these values can be compared
    // with EXPECT_EQ; the longest input built here has 100000 frames.
    for (long long i = 0; i < frames; ++i) v[i] = base + static_cast<float>(i);
    return LSoundSource(new MemorySource(std::move(v), rate, 1));
}

// Returns interleaved samples: channel c of frame f is at f * channels + c. The stream moves on by
// what it reads, so successive calls continue where the last one stopped.
std::vector<float> ReadFrames(LSoundSource& s, long long frames)
{
    std::vector<float> v(static_cast<size_t>(frames) * s->GetChannels());
    s->Read(v.data(), frames);
    return v;
}

}  // namespace

TEST(SoundCat, PlaysItemsInTurnAndSeeksAcrossThem)
{
    LSoundSourceCat cat;
    LSoundSource a = Indexed(1000, 0), b = Indexed(500, 10000);
    cat.AddSource(a);
    cat.AddSource(b);
    LSoundSource s = cat.OpenSource(44100, 1);
    EXPECT_EQ(s->GetEndSample(), 1500);
    // The read crosses the border at frame 1000 in one call: frame 1199 is frame 199 of the second
    // item, hence 10199.
    auto v = ReadFrames(s, 1200);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[999], 999.0f);
    EXPECT_EQ(v[1000], 10000.0f);
    EXPECT_EQ(v[1199], 10199.0f);
    EXPECT_EQ(s->GetPositionSample(), 1200);
    EXPECT_EQ(s->GetEndSample(), 1500);

    // Stream frame 1100 is frame 100 of the second item, so 10100 is due. The later seek to 200
    // goes back over the border into the first item.
    s->Seek(1100);
    EXPECT_EQ(s->GetPositionSample(), 1100);
    v = ReadFrames(s, 10);
    EXPECT_EQ(v[0], 10100.0f);
    s->Seek(200);
    v = ReadFrames(s, 1);
    EXPECT_EQ(v[0], 200.0f);

    // Past the end: position as asked, one second of silence to come.
    s->Seek(2000);
    EXPECT_EQ(s->GetPositionSample(), 2000);
    EXPECT_EQ(s->GetEndSample(), 2000 + 44100);
    v = ReadFrames(s, 100);
    for (float f : v) EXPECT_EQ(f, 0.0f);

    // Before the start: silence up to frame 0, then the first item.
    s->Seek(-5);
    // The seven frames are -5 to 1. The sixth zero is already the first item's frame 0, whose
    // value is 0, and the closing 1 is its frame 1.
    v = ReadFrames(s, 7);
    EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>{0, 0, 0, 0, 0, 0, 1}));
}

TEST(SoundCat, UnusableItemsPlayTheirSilence)
{
    LSoundSourceCat cat;
    // The second source is built from an error state instead of an implementation, so it has no
    // sound and contributes only the silence given to AddSource.
    LSoundSource a = Indexed(100, 1), bad(static_cast<unsigned char>(2)), b = Indexed(100, 500);
    cat.AddSource(a);
    cat.AddSource(bad, 10);  // 10 ms = 441 frames
    cat.AddSource(bad);      // 0 ms: skipped
    cat.AddSource(b);
    LSoundSource s = cat.OpenSource(44100, 1);
    EXPECT_EQ(s->GetEndSample(), 100 + 441 + 100);
    // Reads 59 frames more than the 641 the items fill, to check that the rest of the buffer is
    // silent.
    auto v = ReadFrames(s, 700);
    EXPECT_EQ(v[99], 100.0f);
    for (int i = 100; i < 541; ++i) ASSERT_EQ(v[i], 0.0f) << i;
    EXPECT_EQ(v[541], 500.0f);
    EXPECT_EQ(v[640], 599.0f);
    for (int i = 641; i < 700; ++i) ASSERT_EQ(v[i], 0.0f) << i;
    EXPECT_EQ(s->GetMaxAmplitude(), 1.0f);

    // The only item holds nothing louder than 0.1, yet the maximum expected from the concatenation
    // stays just below 1 instead of dropping to the item's level.
    LSoundSourceCat quiet;
    LSoundSource low(new MemorySource({0.1f}, 44100, 1, 0.1f));
    quiet.AddSource(low);
    EXPECT_FLOAT_EQ(quiet.OpenSource(44100, 1)->GetMaxAmplitude(), 0.9999695f);
}

TEST(SoundCat, ItemsAtAnotherRateAreConvertedAndCountedAtTheStreamsRate)
{
    LSoundSourceCat cat;
    LSoundSource first = Indexed(4800, 0, 48000);
    LSoundSource second(new MemorySource(std::vector<float>(44100, 0.5f), 44100, 1));
    cat.AddSource(first);
    cat.AddSource(second);
    LSoundSource s = cat.OpenSource(48000, 2);
    EXPECT_EQ(s->GetChannels(), 2);
    // The 44100-Hz item counts as the 48000 frames it will play, not its own 44100.
    EXPECT_EQ(s->GetEndSample(), 4800 + 48000);
    auto v = ReadFrames(s, 4800 + 24000);
    // The mono item must appear in both channels of the stereo stream. Its rate equals the
    // stream's, so the value is compared exactly.
    EXPECT_EQ(v[2 * 10], 10.0f);
    EXPECT_EQ(v[2 * 10 + 1], 10.0f);
    // Stream frame 16800 lies 12000 frames into the converted item, away from both its ends, where
    // a constant input should come out constant within the tolerance.
    EXPECT_NEAR(v[2 * (4800 + 12000)], 0.5f, 1e-3);
    // With the converted item partly played, the length may differ from the first count by up to 2
    // frames.
    EXPECT_NEAR(static_cast<double>(s->GetEndSample()), 4800 + 48000, 2.0);
}

TEST(LoopSource, RepeatsTheSection)
{
    LSoundSource in = Indexed(5000, 0);
    LSoundSource loop = LLoopSource::OpenSource(in, 1000, 2000);
    ASSERT_EQ(loop->GetState(), 0);
    EXPECT_EQ(loop->GetEndSample(), 10192);
    loop->Seek(1000);
    auto v = ReadFrames(loop, 2500);
    // The section is half-open: index 999 gives 1999, and index 1000 gives 1000 again, so frame
    // 2000 is never heard. The 2500 frames cover two and a half passes.
    for (int i = 0; i < 2500; ++i) ASSERT_EQ(v[i], static_cast<float>(1000 + i % 1000)) << i;

    // Without the seek the first pass starts wherever the input stands.
    LSoundSource in2 = Indexed(5000, 0);
    LSoundSource loop2 = LLoopSource::OpenSource(in2, 1000, 2000);
    // The fresh input stands at frame 0, so frames 0 to 999 are heard once as a lead-in; after
    // 1999 the stream jumps to 1000.
    v = ReadFrames(loop2, 2100);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1999], 1999.0f);
    EXPECT_EQ(v[2000], 1000.0f);
}

TEST(LoopSource, BadSectionsAreErrorSources)
{
    LSoundSource in = Indexed(5000, 0);
    // Equal bounds give state 10, and bounds that are reversed or outside the input give 8. The
    // pair -1, -1 is both, and must give 8, so the range check takes precedence.
    struct Case {
        long long start, end;
        int state;
    } cases[] = {{100, 100, 10}, {0, -1, 8}, {5000, 6000, 8}, {-1, -1, 8}, {3000, 2000, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        EXPECT_EQ(LLoopSource::OpenSource(in, c.start, c.end)->GetState(), c.state);
    }
    LSoundSource out;
    LLoopSource::OpenSource(out, nullptr, in, 10, 20);
    EXPECT_EQ(out->GetState(), 0);
    // A start before 0 and an end past the input are clamped to the input.
    LLoopSourceBase clamped(in, -50, 9000);
    EXPECT_EQ(clamped.GetLoopStart(), 0);
    EXPECT_EQ(clamped.GetLoopEnd(), 5000);
}

TEST(LoopSource, PositionsFoldIntoTheSection)
{
    LSoundSource in = Indexed(5000, 0);
    // Points into the source that the loop reads from, so the test can see where the loop's seeks
    // land and can place the input itself.
    auto* mem = static_cast<MemorySource*>(in.Get());
    LLoopSourceBase loop(in, 1000, 2000);
    struct Case {
        long long a, want;
    } seeks[] = {{1500, 1500}, {900, 1900}, {0, 2000}, {2300, 1300}, {2000, 2000}, {-1, 1999}};
    // Positions outside the section move by whole section lengths of 1000: 900 becomes 1900, 2300
    // becomes 1300 and -1 becomes 1999. The end itself is accepted, so 2000 stays and 0 becomes
    // 2000.
    for (const auto& c : seeks) {
        loop.Seek(c.a);
        EXPECT_EQ(mem->pos, c.want) << c.a;
    }
    mem->pos = 1800;
    // 1800 + 500 = 2300 folds to 1300, so the offset becomes -500. In the next call 1900 is inside
    // the section and the offset is unchanged.
    EXPECT_EQ(loop.AdjustRelativeOffset(500, 1800), 1300 - 1800);
    EXPECT_EQ(loop.AdjustRelativeOffset(100, 1800), 100);
    // Code 5 carries an absolute position: 700 is folded to 1700 in the caller's variable even
    // though the message ends up unhandled.
    long v = 700;
    EXPECT_FALSE(loop.ControlMessage(5, &v));  // the memory input does not know code 5
    EXPECT_EQ(v, 1700);
    // Code 6 carries a relative offset: 1800 + 300 = 2100 folds to 1100, which is -700 from the
    // present position. The memory input accepts the message without moving, so the position is
    // still 1800.
    v = 300;
    EXPECT_TRUE(loop.ControlMessage(6, &v));
    EXPECT_EQ(v, 1100 - 1800);
    EXPECT_EQ(loop.GetPositionSample(), 1800);
}

TEST(LoopSource, AnInputThatCannotSeekGivesSilenceInsteadOfHanging)
{
    struct NoSeek : MemorySource {
        NoSeek() : MemorySource(std::vector<float>(100, 1.0f), 44100, 1) {}
        // Ignoring the seek leaves the input at 50 when the loop tries to return to 10. The loop
        // must notice this and give silence, not play on through the 50 ones that remain.
        void Seek(long long) override {}
    };
    LSoundSource in(new NoSeek);
    LSoundSource loop = LLoopSource::OpenSource(in, 10, 50);
    auto v = ReadFrames(loop, 120);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(v[i], 1.0f) << i;
    for (int i = 50; i < 120; ++i) ASSERT_EQ(v[i], 0.0f) << i;
}

TEST(ScrubSource, WindowConstantsAndASeamlessLoop)
{
    LSoundSource in = Indexed(100000, 0);
    // A requested window of 0 becomes 4410 frames centred on 10000: the start is 10000 - 2205 =
    // 7795, and the fade point is 7795 + 4410 - 2205 = 10000.
    LScrubSourceBase small(in, 10000, 0);
    EXPECT_EQ(small.nWindow, 4410);
    EXPECT_EQ(small.nStart, 7795);
    EXPECT_EQ(small.nFade, 2205);
    EXPECT_EQ(small.nFadePoint, 10000);

    LSoundSource in2 = Indexed(100000, 0);
    LSoundSource scrub(new LScrubSourceBase(in2, 10000, 8820));
    auto* s = static_cast<LScrubSourceBase*>(scrub.Get());
    const long long S = s->nStart, P = s->nFadePoint, F = s->nFade;
    EXPECT_EQ(S, 5590);
    EXPECT_EQ(P, 12205);
    std::vector<float> v;
    // Blocks of 1000 make the wrap after P - S = 6615 frames fall inside the seventh block, so the
    // seam is tested away from a block border.
    for (int block = 0; block < 20; ++block) {
        auto b = ReadFrames(scrub, 1000);
        v.insert(v.end(), b.begin(), b.end());
    }
    // First pass: straight from S to P.
    for (long long i = 0; i < P - S; ++i) ASSERT_EQ(v[i], static_cast<float>(S + i)) << i;
    // After the wrap: the continuation past P fades into the loop start over F frames.
    const long long w = P - S;
    for (long long k = 0; k < F; k += 97) {
        double h = static_cast<double>(k) / F;
        // At k = 0 the value is P, which directly follows the P - 1 heard last; as k nears F it
        // approaches S + F. Neither end of the fade makes a jump.
        double want = (S + k) * h + (P + k) * (1 - h);
        ASSERT_NEAR(v[w + k], want, 0.02 * want / 1000 + 0.05) << k;
    }
    // Then straight again from S + F.
    EXPECT_EQ(v[w + F], static_cast<float>(S + F));
}

TEST(ScrubSource, TheSmallestWindowFadesItsSeamsToo)
{
    // Window 4410 and fade 2205: every position of the window lies in the fade zone, so the
    // first pass can only end at the first wrap. Read in one go, the seam must still be faded.
    LSoundSource in = Indexed(100000, 0);
    LSoundSource scrub(new LScrubSourceBase(in, 10000, 0));
    auto* s = static_cast<LScrubSourceBase*>(scrub.Get());
    // Here w equals F: 10000 - 7795 = 2205. Each fade therefore ends at S + F = P, exactly where
    // the next one begins, and the same formula holds for every later pass.
    const long long S = s->nStart, P = s->nFadePoint, F = s->nFade, w = P - S;
    auto v = ReadFrames(scrub, 3 * w);
    for (long long i = 0; i < w; ++i) ASSERT_EQ(v[i], static_cast<float>(S + i)) << i;
    for (long long pass = 1; pass < 3; ++pass)
        for (long long k = 0; k < F; k += 101) {
            double h = static_cast<double>(k) / F;
            double want = (S + k) * h + (P + k) * (1 - h);
            ASSERT_NEAR(v[pass * w + k], want, 0.1) << "pass " << pass << " frame " << k;
        }
}

TEST(CrossFade, ArmedReadRampsFromTheOldRenderingToTheNew)
{
    // Both streams are opened from this one object, which keeps the history of what the old stream
    // played, so that the new one can fade from it.
    LCrossFadeSource owner;
    LSoundSource oldIn(new MemorySource(std::vector<float>(3000, 1.0f), 44100, 1));
    LSoundSource oldStream = owner.OpenSource(oldIn);
    ReadFrames(oldStream, 1000);  // the history now holds 1.0 for frames 0..999

    LSoundSource newIn(new MemorySource(std::vector<float>(3000, 0.25f), 44100, 1));
    static_cast<MemorySource*>(newIn.Get())->pos = 1000;
    LSoundSource newStream = owner.OpenSource(newIn);
    newStream->Seek(0);  // back to where the old one was heard from
    // Arming affects one read only, and the ramp spans that whole read: from 1.0 at frame 0
    // towards 0.25 at frame 1000, passing 0.625 at frame 500.
    owner.DoCrossFade(true);
    auto v = ReadFrames(newStream, 1000);
    EXPECT_FALSE(owner.bArmed);
    for (int k = 0; k < 1000; k += 50) ASSERT_NEAR(v[k], 1.0 - 0.75 * k / 1000.0, 1e-4) << k;
    // The next read is the new stream alone.
    v = ReadFrames(newStream, 10);
    EXPECT_EQ(v[0], 0.25f);

    owner.Clear();
    EXPECT_EQ(owner.nWritePosition, 0u);
}

TEST(CrossFade, TooManyChannelsPassStraightThrough)
{
    LCrossFadeSource owner;
    LSoundSource wide(new MemorySource(std::vector<float>(33 * 10, 0.5f), 44100, 33));
    LSoundSource s = owner.OpenSource(wide);
    // Even when a fade is requested, the 33-channel stream must deliver its samples unchanged and
    // leave nothing armed.
    owner.DoCrossFade(true);
    auto v = ReadFrames(s, 10);
    for (float f : v) EXPECT_EQ(f, 0.5f);
    EXPECT_FALSE(owner.bArmed);
}

TEST(Join, TwoMonoSourcesBecomeOneStereoStream)
{
    LSoundSource left = Indexed(44100, 0);
    // 22050 frames at 22050 Hz last one second, like the left input, so converting to the left's
    // 44100 Hz fills the right channel for the same length.
    LSoundSource right(new MemorySource(std::vector<float>(22050, 0.5f), 22050, 1));
    LSoundSource joined(new LSRCJoin(left, right));
    EXPECT_EQ(joined->GetChannels(), 2);
    EXPECT_EQ(joined->GetSampleRate(), 44100);
    EXPECT_EQ(joined->GetEndSample(), 44100);
    auto v = ReadFrames(joined, 20000);  // more than one 8192-frame block
    EXPECT_EQ(v[2 * 12345], 12345.0f);
    EXPECT_NEAR(v[2 * 12345 + 1], 0.5f, 1e-3);

    LSoundSource bad1(static_cast<unsigned char>(2)), bad2(static_cast<unsigned char>(2));
    // The join takes on the error state only when both inputs are unusable. With one good input it
    // stays usable, and the bad side's channel is silent.
    EXPECT_EQ(LSRCJoin(bad1, bad2).GetState(), 2);
    LSoundSource good = Indexed(100, 1);
    LSoundSource oneBad(new LSRCJoin(good, bad1));
    EXPECT_EQ(oneBad->GetState(), 0);
    v = ReadFrames(oneBad, 10);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 0.0f);
}

TEST(Silence, ReadsZerosAndCounts)
{
    LSoundSource s(new LSilenceSourceBase(8000, 2, 800));
    auto v = ReadFrames(s, 100);
    for (float f : v) EXPECT_EQ(f, 0.0f);
    // Positions count frames, not samples: the stereo read filled 200 floats but advances by 100.
    // The end stays at the 800 frames given at construction.
    EXPECT_EQ(s->GetPositionSample(), 100);
    EXPECT_EQ(s->GetEndSample(), 800);
    s->Seek(700);
    EXPECT_EQ(s->GetPositionSample(), 700);
}
