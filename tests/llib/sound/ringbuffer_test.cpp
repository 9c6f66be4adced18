// ctest-labels: sound
// The element ring: fill and space with one free slot, copies around the wrap, skipping and
// re-reading, its two signals, and a writer and a reader on two threads (with a third emptying it).
#include <gtest/gtest.h>

#include <llib/sound/lringbuffer.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>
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

TEST(RingBuffer, SkipWhileDropsOnlyTheLeadingWholeUnitsThatMayGo)
{
    // Frames of two: 0 marks an element that may go. Written across the wrap (6 read first).
    struct Case {
        const char* name;
        std::vector<int> waiting;
        long long count;
        long long unit;
        long long skipped;
    };
    const Case cases[] = {
        {"all may go", {0, 0, 0, 0, 0, 0}, 100, 2, 6},
        {"stops at the first that may not", {0, 0, 0, 1, 0, 0}, 100, 2, 2},
        {"a unit cut by one that may not stays whole", {0, 0, 0, 0, 0, 1}, 100, 2, 4},
        {"no more than asked, in whole units", {0, 0, 0, 0, 0, 0}, 5, 2, 4},
        {"the first may not", {1, 0, 0, 0}, 100, 2, 0},
        {"nothing waiting", {}, 100, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LRingBuffer<int> r(10);
        std::vector<int> lead(6, 7), out(10);
        r.Write(lead.data(), 6);
        r.Read(out.data(), 6);
        r.Write(c.waiting.data(), static_cast<long long>(c.waiting.size()));
        EXPECT_EQ(r.SkipWhile(c.count, c.unit, [](int v) { return v == 0; }), c.skipped);
        const long long left = static_cast<long long>(c.waiting.size()) - c.skipped;
        ASSERT_EQ(r.GetFill(), left);
        EXPECT_EQ(r.Read(out.data(), left), left);
        EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + left),
                  std::vector<int>(c.waiting.begin() + c.skipped, c.waiting.end()));
    }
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

// A million frames of stereo through a small ring, each side on its own thread in uneven pieces:
// every frame comes out once, in order. The sides wait for each other only by yielding.
TEST(RingBufferThreads, WriterAndReaderKeepOrderAndLoseNothing)
{
    constexpr uint32_t kFrames = 1000000;
    LRingBuffer<uint32_t> r(2 * 1000 + 1);
    std::thread writer([&] {
        std::vector<uint32_t> block(2 * 800);
        uint32_t next = 0, piece = 1;
        while (next < kFrames) {
            const uint32_t n = std::min<uint32_t>(kFrames - next, piece);
            for (uint32_t i = 0; i < n; ++i) block[2 * i] = block[2 * i + 1] = next + i;
            long long done = 0;
            while (done < 2 * n) {
                const long long w = r.Write(block.data() + done, 2 * n - done);
                if (w == 0) std::this_thread::yield();
                done += w;
            }
            next += n;
            piece = piece % 700 + 37;
        }
    });
    std::vector<uint32_t> out(2 * 600);
    uint32_t expected = 0, piece = 3;
    bool inOrder = true;
    long long odd = 0;  // a frame cut in two by a short read carries over
    while (expected < kFrames && inOrder) {
        const long long got = r.Read(out.data() + odd, 2 * piece - odd);
        if (got == 0) {
            std::this_thread::yield();
            continue;
        }
        const long long have = odd + got;
        for (long long i = 0; i + 1 < have; i += 2) {
            inOrder = inOrder && out[i] == expected && out[i + 1] == expected;
            ++expected;
        }
        odd = have % 2;
        if (odd) out[0] = out[have - 1];
        piece = piece % 512 + 29;
    }
    writer.join();
    EXPECT_TRUE(inOrder) << "frame " << expected;
    EXPECT_EQ(expected, kFrames);
    EXPECT_EQ(r.GetFill(), 0);
}

// A writer that drops the oldest to make room and a third thread that empties the ring now and then
// move the read position under a reader in the middle of its reads: every block the reader gets is
// still a run of consecutive values written once, never a copy torn by the writer or the emptying,
// and later blocks only hold later values.
TEST(RingBufferThreads, DroppingAndClearingNeverTearAReadBlock)
{
    constexpr uint32_t kValues = 2000000;
    constexpr long long kBlock = 256;
    LRingBuffer<uint32_t> r(4096);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::vector<uint32_t> block(1000);
        for (uint32_t next = 0; next < kValues; next += 1000) {
            std::iota(block.begin(), block.end(), next);
            EXPECT_EQ(r.WriteDroppingOldest(block.data(), 1000), 1000);
        }
        written = true;
    });
    std::thread clearer([&] {
        while (!written) {
            r.Clear();
            for (int i = 0; i < 1000 && !written; ++i) std::this_thread::yield();
        }
    });
    std::vector<uint32_t> out(kBlock);
    long long blocks = 0;
    uint32_t last = 0;
    bool whole = true;
    while (whole && !(written && r.GetFill() < kBlock)) {
        if (r.ReadWhole(out.data(), kBlock) == 0) {
            std::this_thread::yield();
            continue;
        }
        for (long long i = 1; i < kBlock; ++i) whole = whole && out[i] == out[i - 1] + 1;
        whole = whole && (blocks == 0 || out[0] >= last);
        last = out[kBlock - 1] + 1;
        ++blocks;
    }
    writer.join();
    clearer.join();
    EXPECT_TRUE(whole) << "block " << blocks << " starts at " << out[0];
    EXPECT_GT(blocks, 0);
}

// The writer's overrun rule: as many of the oldest as the packet holds go (all there are when
// fewer wait); a packet larger than the ring is refused; truncating keeps the oldest.
TEST(RingBuffer, DroppingTheOldestAndKeepingTheOldest)
{
    LRingBuffer<int> r(10);
    std::vector<int> in(12);
    std::iota(in.begin(), in.end(), 0);
    EXPECT_EQ(r.WriteDroppingOldest(in.data(), 11), 0);
    EXPECT_EQ(r.WriteDroppingOldest(in.data(), 8), 8);
    EXPECT_EQ(r.WriteDroppingOldest(in.data() + 8, 4), 4);  // 2 free: the 4 oldest go
    EXPECT_EQ(r.GetFill(), 8);
    std::vector<int> out(8);
    EXPECT_EQ(r.ReadWhole(out.data(), 9), 0);  // not that many: nothing taken
    ASSERT_EQ(r.ReadWhole(out.data(), 8), 8);
    EXPECT_EQ(out, std::vector<int>(in.begin() + 4, in.end()));
    r.Write(in.data(), 3);
    EXPECT_EQ(r.WriteDroppingOldest(in.data(), 10), 10);  // more than wait: all of them go
    EXPECT_EQ(r.GetFill(), 10);
    r.DropNewest(4);
    EXPECT_EQ(r.GetFill(), 4);
    r.DropNewest(9);  // fewer wait: nothing changes
    EXPECT_EQ(r.Read(out.data(), 8), 4);
    EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 4), std::vector<int>(in.begin(), in.begin() + 4));
}
