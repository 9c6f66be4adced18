// ctest-labels: core acceptance
// The guarded large allocator: the refusal rule, overflowing sizes, and the free-memory figures
// compared with what the kernel reports.
#include <gtest/gtest.h>

#include <llib/core/lmemory.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "testsupport.h"

TEST(LargeAllocation, RefusalRuleAtTheThresholdAndAtHalfTheFreeHeap) {
    struct Case {
        uint64_t bytes, freeHeap;
        bool allowed;
    } cases[] = {
        {999999, 0, true},           // below the threshold the free heap is never asked
        {1000000, 0, true},          // the threshold itself is still small
        {1000001, 2000001, false},   // half of 2,000,001 is 1,000,000
        {1000001, 2000002, true},
        {1000001, 0, false},
        {UINT64_MAX, UINT64_MAX, false},
        {UINT64_MAX / 2, UINT64_MAX, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LMemoryLargeRequestAllowed(c.bytes, c.freeHeap), c.allowed)
            << c.bytes << " bytes with " << c.freeHeap << " free";
    }
}

TEST(LargeAllocation, OverflowingByteCountIsRefusedNotWrapped) {
    // 2^62 floats are 2^64 bytes: the product wraps to 0 in unchecked arithmetic.
    EXPECT_EQ(LMemoryLargeArrayNew<float>(uint64_t(1) << 62), nullptr);
    EXPECT_EQ(LMemoryLargeArrayNew<int>(UINT64_MAX / 2 + 1), nullptr);
    EXPECT_EQ(LMemoryLargeArrayNew<double>(UINT64_MAX), nullptr);
    uint64_t bytes = 0;
    EXPECT_FALSE(LMemoryCheckedSize(uint64_t(1) << 62, 4, bytes));
    EXPECT_TRUE(LMemoryCheckedSize(uint64_t(1) << 61, 4, bytes));
    EXPECT_EQ(bytes, uint64_t(1) << 63);
}

TEST(LargeAllocation, SmallAndModestRequestsSucceed) {
    unsigned char* small = LMemoryLargeArrayNew<unsigned char>(999999);
    ASSERT_NE(small, nullptr);
    small[999998] = 1;
    delete[] small;
    float* modest = LMemoryLargeArrayNew<float>(1 << 20);  // 4 MiB
    ASSERT_NE(modest, nullptr);
    delete[] modest;
    // Far more than any machine has free.
    EXPECT_EQ(LMemoryLargeArrayNew<unsigned char>(uint64_t(1) << 60), nullptr);
}

// The available figure is MemFree + Inactive from /proc/meminfo, read by python3 here.
TEST(LargeAllocation, AvailableMemoryAgreesWithProcMeminfo) {
    auto r = qtest::Run({"python3", "-c",
                         "d=dict(l.split(':',1) for l in open('/proc/meminfo'))\n"
                         "kb=lambda k:int(d[k].split()[0])\n"
                         "print((kb('MemFree')+kb('Inactive'))*1024)"});
    ASSERT_EQ(r.status, 0) << r.err;
    const double outside = std::stod(r.out);
    const double ours = static_cast<double>(LMemoryGetAvailableVirtualMemorySize());
    ASSERT_GT(ours, 0);
    // Memory moves between the two reads; allow a little drift.
    EXPECT_NEAR(ours, outside, outside * 0.05 + 64.0 * 1024 * 1024);
    // With no data-size limit the free heap is exactly the available figure.
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &rl), 0);
    if (rl.rlim_cur == RLIM_INFINITY) {
        EXPECT_NEAR(static_cast<double>(LMemoryGetFreeHeapSize()), ours, ours * 0.05 + 64.0 * 1024 * 1024);
    }
}

// Under a data-size limit, the room left below it decides: a request above half of it is refused
// up front, one well below it is served. Runs in a child so the limit does not touch the tests.
TEST(LargeAllocationDeathTest, DataSizeLimitBoundsTheFreeHeap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint64_t room = 64u << 20;
            struct rlimit rl;
            getrlimit(RLIMIT_DATA, &rl);
            rl.rlim_cur = LMemoryGetProcessVirtualSize() + room;
            if (rl.rlim_max != RLIM_INFINITY && rl.rlim_cur > rl.rlim_max)
                std::_Exit(0);  // cannot set such a limit here; nothing to show
            if (setrlimit(RLIMIT_DATA, &rl) != 0)
                std::_Exit(10);
            uint64_t freeHeap = LMemoryGetFreeHeapSize();
            if (freeHeap > room || freeHeap < room / 2)
                std::_Exit(11);
            if (LMemoryLargeArrayNew<unsigned char>(48u << 20) != nullptr)
                std::_Exit(12);
            unsigned char* ok = LMemoryLargeArrayNew<unsigned char>(8u << 20);
            if (!ok)
                std::_Exit(13);
            delete[] ok;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A data-size limit already below the process's virtual size leaves no room at all: large requests
// are refused (the difference must not wrap into a huge free figure).
TEST(LargeAllocationDeathTest, ALimitBelowTheVirtualSizeLeavesNoRoom) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct rlimit rl;
            getrlimit(RLIMIT_DATA, &rl);
            rl.rlim_cur = LMemoryGetProcessVirtualSize() / 2;
            if (setrlimit(RLIMIT_DATA, &rl) != 0)
                std::_Exit(10);
            if (LMemoryGetFreeHeapSize() != 0)
                std::_Exit(11);
            if (LMemoryLargeArrayNew<unsigned char>(2u << 20) != nullptr)
                std::_Exit(12);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
