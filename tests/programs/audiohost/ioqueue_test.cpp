// ctest-labels: vdevice
// ctest-links: quelor_audiohost_queue
// The audio host's server queue: long at the start of a run, short after a calm spell, long again
// when the server runs dry, and the shortening paid off only with quiet cycles; a run's first
// sound goes out behind the silence its first request holds, not before it.
#include "ioqueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Change = LIOQueuePolicy::Change;

// Plays `frames` in 128-frame cycles; returns the first change asked for and where (frames played).
std::pair<Change, uint64_t> PlayUntilChange(LIOQueuePolicy& q, uint64_t frames) {
    for (uint64_t played = 0; played < frames; played += 128) {
        const Change c = q.Played(128);
        if (c != Change::None) return {c, played + 128};
    }
    return {Change::None, frames};
}

TEST(AudioHostQueue, ARunShortensAfterItsCalmAndLengthensWhenTheServerRunsDry) {
    LIOQueuePolicy q;
    q.Restart();
    EXPECT_EQ(q.QueueFrames(), LIOQueuePolicy::kLongFrames);
    // Each time the server runs dry the next calm spell is twice as long, up to the most.
    uint64_t calm = LIOQueuePolicy::kFirstCalmFrames;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const auto [change, at] = PlayUntilChange(q, LIOQueuePolicy::kMostCalmFrames * 2);
        ASSERT_EQ(change, Change::Shorten);
        EXPECT_GE(at, calm);
        EXPECT_LT(at, calm + 128);
        EXPECT_EQ(q.QueueFrames(), LIOQueuePolicy::kShortFrames);
        EXPECT_EQ(q.Owed(), LIOQueuePolicy::kLongFrames - LIOQueuePolicy::kShortFrames);
        // Short already: playing on asks for nothing more.
        EXPECT_EQ(PlayUntilChange(q, calm).first, Change::None);
        EXPECT_EQ(q.Underflow(), Change::Lengthen);
        EXPECT_EQ(q.QueueFrames(), LIOQueuePolicy::kLongFrames);
        EXPECT_EQ(q.Owed(), 0u);
        calm = std::min(calm * 2, LIOQueuePolicy::kMostCalmFrames);
        EXPECT_EQ(q.CalmNeeded(), calm);
    }
    // Running dry on the long queue starts the calm spell again without changing anything.
    EXPECT_EQ(PlayUntilChange(q, calm - 256).first, Change::None);
    EXPECT_EQ(q.Underflow(), Change::None);
    EXPECT_EQ(PlayUntilChange(q, calm - 256).first, Change::None);
    // A new run starts over: long queue, first calm spell.
    q.Restart();
    EXPECT_EQ(q.CalmNeeded(), LIOQueuePolicy::kFirstCalmFrames);
    EXPECT_EQ(PlayUntilChange(q, LIOQueuePolicy::kFirstCalmFrames + 128).first, Change::Shorten);
}

TEST(AudioHostQueue, OnlyQuietCyclesAreDroppedAndNeverMoreThanIsOwed) {
    const std::vector<float> silence(256, 0.0f);
    std::vector<float> quiet(256, 0.0009f), loud(256, 0.0f);
    quiet[17] = -0.0009f;
    loud[255] = -0.0011f;  // one sample above -60 dBFS, the last of the right channel
    LIOQueuePolicy q;
    q.Restart();
    // Nothing owed before the queue was shortened.
    EXPECT_FALSE(q.Drop(silence.data(), 128));
    PlayUntilChange(q, LIOQueuePolicy::kFirstCalmFrames + 128);
    ASSERT_EQ(q.Owed(), 882u);
    EXPECT_FALSE(q.Drop(loud.data(), 128));
    int dropped = 0;
    for (int i = 0; i < 20; ++i) dropped += q.Drop(i % 2 ? quiet.data() : silence.data(), 128);
    EXPECT_EQ(dropped, 6);  // 6 x 128 = 768 of the 882 frames; a whole cycle more would be too much
    EXPECT_EQ(q.Owed(), 882u - 768u);
    EXPECT_TRUE(q.Drop(silence.data(), 114));  // a shorter last cycle pays off the rest
    EXPECT_EQ(q.Owed(), 0u);
    EXPECT_FALSE(q.Drop(silence.data(), 1));
    // Running dry cancels what is still owed: the long queue is back.
    PlayUntilChange(q, 1);
    q.Underflow();
    PlayUntilChange(q, q.CalmNeeded() + 128);
    ASSERT_EQ(q.Owed(), 882u);
    q.Underflow();
    EXPECT_FALSE(q.Drop(silence.data(), 128));
}

// A write of cycles, each given as the value of all its samples (0: a cycle of silence) and its
// frames; interleaved stereo.
std::vector<float> Cycles(const std::vector<std::pair<float, uint32_t>>& cycles) {
    std::vector<float> v;
    for (auto [value, frames] : cycles) v.insert(v.end(), size_t(frames) * 2, value);
    return v;
}

TEST(AudioHostQueue, ARunsFirstSoundGoesOutBehindTheSilenceOfItsWrite) {
    constexpr uint32_t kCycle = 4;
    struct Case {
        const char* what;
        std::vector<std::pair<float, uint32_t>> in, out;
    };
    const std::vector<Case> cases = {
        {"the ring ran short after its first burst: the silence goes first, the sound unbroken",
         {{1, 4}, {2, 4}, {3, 4}, {0, 4}, {0, 4}, {4, 2}}, {{0, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 2}}},
        {"silence inside the sound moves too, each group kept in its order",
         {{0, 4}, {1, 4}, {0, 4}, {2, 4}, {0, 3}}, {{0, 4}, {0, 4}, {0, 3}, {1, 4}, {2, 4}}},
        {"a short last cycle of silence", {{5, 4}, {0, 1}}, {{0, 1}, {5, 4}}},
        {"nothing but sound", {{1, 4}, {2, 4}}, {{1, 4}, {2, 4}}},
        {"sound that already follows the silence", {{0, 4}, {0, 4}, {7, 4}}, {{0, 4}, {0, 4}, {7, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LIOQueuePolicy q;
        q.Restart();
        std::vector<float> v = Cycles(c.in);
        q.SilenceFirst(v.data(), uint32_t(v.size() / 2), kCycle);
        EXPECT_EQ(v, Cycles(c.out));
        // The first sound is out: what the road gives later is written as it comes.
        std::vector<float> later = Cycles({{6, 4}, {0, 4}, {8, 4}});
        q.SilenceFirst(later.data(), 12, kCycle);
        EXPECT_EQ(later, Cycles({{6, 4}, {0, 4}, {8, 4}}));
    }

    // Writes of silence alone leave the next write with sound to be ordered; a new run orders its
    // first sound again. One sample off zero makes a cycle one with sound.
    LIOQueuePolicy q;
    q.Restart();
    std::vector<float> quiet = Cycles({{0, 4}, {0, 4}});
    q.SilenceFirst(quiet.data(), 8, kCycle);
    EXPECT_EQ(quiet, Cycles({{0, 4}, {0, 4}}));
    std::vector<float> v = Cycles({{1, 4}, {0, 4}});
    q.SilenceFirst(v.data(), 8, kCycle);
    EXPECT_EQ(v, Cycles({{0, 4}, {1, 4}}));
    q.Restart();
    v = Cycles({{0, 4}, {0, 4}, {0, 4}});
    v[3] = 1e-30f;
    q.SilenceFirst(v.data(), 12, kCycle);
    std::vector<float> expected = Cycles({{0, 4}, {0, 4}, {0, 4}});
    expected[size_t(8 * 2 + 3)] = 1e-30f;
    EXPECT_EQ(v, expected);
}

}  // namespace
