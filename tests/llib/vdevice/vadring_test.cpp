// ctest-labels: vdevice
// The plug-in's sample ring on the IO thread's side: a writer stalled in the middle of a packet (as
// a preempted connection thread would be) never holds up the IO cycle's read or a flush.
#include <gtest/gtest.h>

#include <llib/vdevice/lvadring.h>

#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// The writer's packet runs from a readable page into one that is not: the copy faults there and
// the handler holds the writer until the test lets it go, then makes the page readable.
sem_t gStalled, gResume;
unsigned char* gGuard = nullptr;
size_t gPage = 0;

void OnFault(int, siginfo_t* info, void*)
{
    auto* at = static_cast<unsigned char*>(info->si_addr);
    if (at < gGuard || at >= gGuard + gPage) _exit(3);  // a real fault
    sem_post(&gStalled);
    while (sem_wait(&gResume) != 0) {
    }
    mprotect(gGuard, gPage, PROT_READ | PROT_WRITE);
}

}  // namespace

TEST(VADRingReader, NeverWaitsForAWriterStalledInsideAPacket)
{
    gPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<unsigned char*>(mmap(nullptr, 2 * gPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    gGuard = pages + gPage;
    // 200 samples: 100 on the readable page, 100 on the guarded one.
    auto* packet = reinterpret_cast<float*>(gGuard) - 100;
    std::iota(packet, packet + 200, 1000.0f);
    ASSERT_EQ(mprotect(gGuard, gPage, PROT_NONE), 0);
    sem_init(&gStalled, 0, 0);
    sem_init(&gResume, 0, 0);
    struct sigaction sa {}, old {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &sa, &old), 0);

    static LVADSampleRing ring;  // outlives a writer that a failed check might leave behind
    ring.Flush();
    std::vector<float> first(256);
    std::iota(first.begin(), first.end(), 1.0f);
    ring.Write(first.data(), first.size() * 4);

    std::thread writer([&] { ring.Write(packet, 200 * 4); });
    while (sem_wait(&gStalled) != 0) {
    }
    // The writer is inside Write now. The IO cycle's read and a flush must finish without it.
    auto reading = std::async(std::launch::async, [] {
        std::vector<float> out(256, -1.0f);
        ring.Read(out.data(), out.size() * 4);
        const uint64_t stored = ring.Stored();
        return std::make_pair(out, stored);
    });
    const bool finished = reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the reader waited for the stalled writer";
    sem_post(&gResume);
    writer.join();
    if (finished) {
        auto [out, stored] = reading.get();
        EXPECT_EQ(out, first);
        EXPECT_EQ(stored, 0u);
    }
    // The stalled packet arrives whole once the writer goes on.
    std::vector<float> rest(200);
    ring.Read(rest.data(), rest.size() * 4);
    EXPECT_EQ(std::memcmp(rest.data(), packet, 200 * 4), 0);

    sigaction(SIGSEGV, &old, nullptr);
    munmap(pages, 2 * gPage);
}
