// ctest-labels: core
// The system version is read once however many threads ask for it first at the same moment (a
// thread sanitizer build reports any unguarded first read); every caller gets the system's answer.
// This program asks nothing before its threads do, so their calls are the first ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <llib/system/lmacsystem.h>

#include <platform/services.h>

namespace {

TEST(OSVersionFirstRead, ThreadsAskingAtOnceAllGetTheSystemsVersion)
{
    constexpr int kThreads = 8;
    struct Answer {
        unsigned char major = 0, minor = 0, patch = 0;
    };
    std::vector<Answer> answers(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // All start together, so the first reads overlap.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            LGetOSVersion(answers[i].major, answers[i].minor, answers[i].patch);
        });
    for (std::thread& t : threads)
        t.join();

    int a = 0, b = 0, p = 0;
    if (!platform::services::ReadOSVersion(a, b, p)) {
        ASSERT_TRUE(platform::services::KernelVersion(a, b, p));
    }
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.major, std::min(a, 255));
        EXPECT_EQ(answer.minor, std::min(b, 255));
        EXPECT_EQ(answer.patch, std::min(p, 255));
    }
}

}  // namespace
