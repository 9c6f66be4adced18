// ctest-labels: engine
// ctest-links: quelor_app
// The engine's own sources: mute, the endless background loop and the finite loop.
#include <gtest/gtest.h>

#include <engine/backgroundnoisesetup.h>
#include <engine/finiteloopsource.h>
#include <engine/spmute.h>

#include <vector>

#include "soundfixtures.h"

using sndtest::MemorySource;

namespace {

// Mono frames numbered from `base`.
std::vector<float> Numbered(long long frames, float base = 1.0f)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (long long i = 0; i < frames; ++i) v[i] = base + static_cast<float>(i);
    return v;
}

std::vector<float> Pull(LSoundSource& s, long long frames)
{
    std::vector<float> v(static_cast<size_t>(frames) * s->GetChannels(), -99.0f);
    s->Read(v.data(), frames);
    return v;
}

// A source that does not move when asked to.
class Stuck : public MemorySource {
public:
    using MemorySource::MemorySource;
    void Seek(long long) override {}
};

}  // namespace

TEST(Mute, DrainsItsInputAndGivesSilence)
{
    auto* mem = new MemorySource(std::vector<float>(4096, 0.5f), 44100, 2);
    LSoundSource in(mem);
    VSPMute mute;
    EXPECT_EQ(mute.GetSoundProcessType(), 0);
    char name[260];
    mute.GetName(name);
    EXPECT_STREQ(name, "Unnamed Effect");
    LSoundSource out = mute.OpenSource(in);
    auto v = Pull(out, 512);
    EXPECT_EQ(v, std::vector<float>(1024, 0.0f));
    EXPECT_EQ(mem->pos, 512);
    EXPECT_EQ(out->GetPositionSample(), 512);
    EXPECT_EQ(out->GetEndSample(), 2048);
}

TEST(BackgroundLoop, RepeatsTheWholeSoundAndReportsNoLength)
{
    LSoundSource bg(new MemorySource(Numbered(100), 22050, 1));
    LSoundSource loop = LBackgroundNoiseSource::OpenSource(bg);
    EXPECT_EQ(loop->GetSampleRate(), 22050);
    EXPECT_EQ(loop->GetChannels(), 1);
    EXPECT_EQ(loop->GetMaxAmplitude(), 16.0f);
    auto v = Pull(loop, 250);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(v[i], 1.0f + i % 100) << i;
    EXPECT_EQ(loop->GetPositionSample(), 0);
    EXPECT_EQ(loop->GetEndSample(), 0);
}

TEST(FiniteLoop, ABackgroundRepeatsForTheWholeLengthOfTheFile)
{
    // 3 seconds of background under 10 seconds of file, at 1000 Hz.
    LSoundSource bg(new MemorySource(Numbered(3000), 1000, 1));
    LSoundSource loop = VFiniteLoopSource::OpenSource(bg, 0, 3000, 10000);
    ASSERT_EQ(loop->GetState(), kSoundStateOK);
    EXPECT_EQ(loop->GetEndSample(), 10000);
    std::vector<float> v;
    for (long long read : {700LL, 2999LL, 4000LL, 2301LL}) {
        auto part = Pull(loop, read);
        v.insert(v.end(), part.begin(), part.end());
    }
    ASSERT_EQ(v.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(v[i], 1.0f + i % 3000) << i;
    EXPECT_EQ(loop->GetPositionSample(), 10000);
    // Past the total it goes on looping.
    EXPECT_EQ(Pull(loop, 1)[0], 1.0f + 10000 % 3000);
}

TEST(FiniteLoop, SectionsThatCannotPlayGiveErrorSources)
{
    struct Case {
        long long start, end;
        unsigned char state;
    } cases[] = {{50, 50, kSoundStateEmptyLoop}, {100, 150, kSoundStateBadLoop}, {120, 150, kSoundStateBadLoop},
                 {0, -1, kSoundStateBadLoop},     {60, 40, kSoundStateBadLoop},  {10, 90, kSoundStateOK}};
    for (auto c : cases) {
        LSoundSource in(new MemorySource(Numbered(100), 1000, 1));
        LSoundSource loop = VFiniteLoopSource::OpenSource(in, c.start, c.end, 500);
        EXPECT_EQ(loop->GetState(), c.state) << c.start << ".." << c.end;
    }
}

TEST(FiniteLoop, SectionsAreFittedToTheInput)
{
    LSoundSource in(new MemorySource(Numbered(100), 1000, 1));
    VFiniteLoopSourceBase past(in, 20, 150, 1000);
    EXPECT_EQ(past.GetLoopStart(), 20);
    EXPECT_EQ(past.GetLoopEnd(), 100);
    VFiniteLoopSourceBase before(in, -30, 40, 1000);
    EXPECT_EQ(before.GetLoopStart(), 0);
    EXPECT_EQ(before.GetLoopEnd(), 40);
    // A negative start with end 0 leaves an empty section: silence, and seeking does not divide by 0.
    VFiniteLoopSourceBase empty(in, -5, 0, 1000);
    std::vector<float> v(10, 3.0f);
    empty.Read(v.data(), 10);
    EXPECT_EQ(v, std::vector<float>(10, 0.0f));
    empty.Seek(17);
    EXPECT_EQ(empty.GetPositionSample(), 17);
}

TEST(FiniteLoop, SeeksAndOffsetsFoldIntoTheLoop)
{
    auto* mem = new MemorySource(Numbered(100), 1000, 1);
    LSoundSource in(mem);
    LSoundSource loop = VFiniteLoopSource::OpenSource(in, 20, 60, 1000);
    loop->Seek(130);
    EXPECT_EQ(loop->GetPositionSample(), 130);
    EXPECT_EQ(mem->pos, 130 % 60);
    // Offsets that land outside the loop are folded back into it.
    mem->pos = 50;
    long off = 15;  // 65 is past the end 60: folds to 25
    EXPECT_TRUE(loop->ControlMessage(6, &off));
    EXPECT_EQ(off, 25 - 50);
    off = -40;  // 10 is before the start 20: folds to 50
    EXPECT_TRUE(loop->ControlMessage(6, &off));
    EXPECT_EQ(off, 0);
    EXPECT_FALSE(loop->ControlMessage(6, nullptr));
    EXPECT_EQ(loop->AdjustRelativeOffset(15, 50), 25 - 50);
    long before = 5;  // message 5 folds a value before the start, then the input answers
    EXPECT_FALSE(loop->ControlMessage(5, &before));
    EXPECT_EQ(before, 60 - 15);
}

TEST(FiniteLoop, AnInputThatIgnoresSeeksDoesNotHangTheRead)
{
    auto* stuck = new Stuck(Numbered(100), 1000, 1);
    LSoundSource in(stuck);
    LSoundSource loop = VFiniteLoopSource::OpenSource(in, 0, 50, 1000);
    stuck->pos = 50;
    auto v = Pull(loop, 20);
    EXPECT_EQ(v, std::vector<float>(20, 0.0f));
}
