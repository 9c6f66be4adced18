// ctest-labels: sound
// The element ring: fill and space with one free slot, copies around the wrap, skipping and
// re-reading, and its two signals.
#include <gtest/gtest.h>

#include <llib/sound/lringbuffer.h>

#include <numeric>
#include <vector>

TEST(RingBuffer, OneSlotStaysFree)
{
    LRingBuffer<float> r(10);
    EXPECT_EQ(r.GetCapacity(), 11);
    EXPECT_EQ(r.GetFill(), 0);
    EXPECT_EQ(r.GetSpace(), 10);
    std::vector<float> in(20);
    std::iota(in.begin(), in.end(), 1.0f);
    EXPECT_EQ(r.Write(in.data(), 20), 10);  // only the space is taken
    EXPECT_EQ(r.GetFill(), 10);
    EXPECT_EQ(r.GetSpace(), 0);
    EXPECT_EQ(r.Write(in.data(), 1), 0);
    std::vector<float> out(20);
    EXPECT_EQ(r.Read(out.data(), 20), 10);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 10), std::vector<float>(in.begin(), in.begin() + 10));
    EXPECT_EQ(r.Read(out.data(), 1), 0);
    EXPECT_EQ(r.GetReadIndex(), r.GetWriteIndex());
}

TEST(RingBuffer, CopiesAroundTheWrapKeepOrder)
{
    // Start the indexes at every offset, then write and read runs that cross the end.
    for (int start = 0; start < 9; ++start) {
        for (int count : {1, 4, 7, 8}) {
            SCOPED_TRACE(testing::Message() << "start " << start << " count " << count);
            LRingBuffer<int> r(8);
            std::vector<int> pad(start), junk(start);
            r.Write(pad.data(), start);
            r.Read(junk.data(), start);
            std::vector<int> in(count), out(count, -1);
            std::iota(in.begin(), in.end(), 100);
            ASSERT_EQ(r.Write(in.data(), count), count);
            EXPECT_EQ(r.GetFill(), count);
            EXPECT_EQ(r.GetSpace(), 8 - count);
            ASSERT_EQ(r.Read(out.data(), count), count);
            EXPECT_EQ(out, in);
        }
    }
}

TEST(RingBuffer, SkipUnreadAndClear)
{
    LRingBuffer<unsigned char> r(16);
    unsigned char in[12], out[12];
    std::iota(in, in + 12, 0);
    r.Write(in, 12);
    EXPECT_EQ(r.Skip(3), 3);
    EXPECT_EQ(r.Read(out, 4), 4);
    EXPECT_EQ(out[0], 3);
    // Back over what was read and not yet overwritten: the same bytes again.
    EXPECT_EQ(r.Unread(6), 6);
    EXPECT_EQ(r.Read(out, 2), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // Never further back than the free space, never further on than the fill.
    const long long space = r.GetSpace();
    EXPECT_EQ(space, 7);
    EXPECT_EQ(r.Unread(100), space);
    EXPECT_EQ(r.GetSpace(), 0);
    EXPECT_EQ(r.Skip(100), 16);
    EXPECT_EQ(r.GetFill(), 0);
    r.Write(in, 5);
    r.Clear();
    EXPECT_EQ(r.GetFill(), 0);
    EXPECT_EQ(r.GetSpace(), 16);
}

TEST(RingBuffer, SignalsAreIndependent)
{
    LRingBuffer<float> r(4);
    EXPECT_FALSE(r.DataSignal().IsSignaled());
    r.DataSignal().Set();
    EXPECT_TRUE(r.DataSignal().IsSignaled());
    EXPECT_FALSE(r.SpaceSignal().IsSignaled());
    r.SpaceSignal().Set();
    r.DataSignal().Reset();
    EXPECT_FALSE(r.DataSignal().IsSignaled());
    EXPECT_TRUE(r.SpaceSignal().IsSignaled());
}
