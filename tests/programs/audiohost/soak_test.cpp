// ctest-labels: vdevice acceptance
// ctest-links: platform_audio
// Recorders that come and go on the virtual device, and an audio host that starts again and
// again, leave the audio host and the application where they started: descriptors, threads and
// resident memory. CI runs a share of the cycles; QUELOR_SOAK=full runs them all (1000 recorder
// cycles, 100 host restarts).
#include "audiohost.h"

#include <gtest/gtest.h>

#include <platform/audio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "processusage.h"
#include "vadpeer.h"

using namespace hosttest;

namespace {

bool FullSize()
{
    const char* v = std::getenv("QUELOR_SOAK");
    return v && std::strcmp(v, "full") == 0;
}

struct Usage {
    int fds = 0;
    int threads = 0;
    long rssKiB = 0;
};

Usage UsageOf(pid_t pid)
{
    return {qtest::OpenDescriptorCount(pid), qtest::ThreadCount(pid), qtest::ResidentKiB(pid)};
}

// Descriptors a process may hold more at one moment than at another without a leak: the sound
// server's buffers and links for recordings that come and go (the audio host was seen at 34 to 40
// at the same point of the same test). A leak of one a cycle shows as hundreds.
constexpr int kDescriptorSlack = 8;

// What a process may have gained after all the cycles: a few descriptors and some allocator
// slack, but no thread.
void ExpectSettled(const char* who, const Usage& before, const Usage& after)
{
    std::printf("%s: %d -> %d descriptors, %d -> %d threads, %ld -> %ld KiB resident\n", who, before.fds,
                after.fds, before.threads, after.threads, before.rssKiB, after.rssKiB);
    EXPECT_LE(after.fds, before.fds + kDescriptorSlack) << who;
    EXPECT_LE(after.threads, before.threads) << who;
#ifndef QUELOR_SANITIZED
    // A sanitizer's runtime keeps freed memory and the history of ended threads for its reports,
    // so resident memory grows there with every cycle whatever the program does.
    EXPECT_LE(after.rssKiB, before.rssKiB + 8 * 1024) << who;
#endif
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        pulse = std::make_unique<qtest::PulseServer>();
        if (!pulse->ok())
            GTEST_SKIP() << "no private sound server: " << pulse->why();
        ASSERT_TRUE(InstallBundle());
        logDir = std::make_unique<qtest::TempDir>();
        platform::ipc::SetAcceptedPrograms({HostProgram()});
        helper = std::make_unique<vadpeer::Helper>();
        ASSERT_TRUE(helper->listening);
        app = std::make_unique<vadpeer::App>();
        ASSERT_NE(app->endpoint, nullptr);
        helper->SetEndpoint(app->endpoint, false);
    }
    void TearDown() override
    {
        if (HasFailure() && host)
            std::fprintf(stderr, "host log:\n%s\n", host->Log().c_str());
        host.reset();
        app.reset();
        helper.reset();
        pulse.reset();
        platform::ipc::SetAcceptedPrograms({});
    }
    // Starts a host and waits until its plug-in has reached the application.
    bool StartHost()
    {
        if (host) {
            host.reset();
            // The ended host's connection is dropped before the next one is awaited.
            if (!vadpeer::WaitFor(qtest::kReadyMs, [&] { return !app->DeviceConnected(); }))
                return false;
        }
        host = std::make_unique<Host>(*logDir / "host.log");
        return Poll(qtest::kReadyMs, [&] { return host->Log().find("ready\n") != std::string::npos || !host->Running(); }) &&
               host->Running() && vadpeer::WaitFor(qtest::kReadyMs, [&] { return app->DeviceConnected(); });
    }
    std::size_t Count(const char* event)
    {
        std::size_t n = 0;
        for (auto& e : app->Events())
            n += e == event;
        return n;
    }

    std::unique_ptr<qtest::PulseServer> pulse;
    std::unique_ptr<qtest::TempDir> logDir;
    std::unique_ptr<vadpeer::Helper> helper;
    std::unique_ptr<vadpeer::App> app;
    std::unique_ptr<Host> host;
};

TEST_F(Soak, RecordersComingAndGoingLeaveTheHostAndTheApplicationAsTheyWere)
{
    ASSERT_TRUE(StartHost());
    std::uint32_t device = 0;
    for (auto& d : platform::audio::ListDevices(platform::audio::Direction::Input))
        if (d.name == "Quelor Virtual Device")
            device = d.id;
    ASSERT_NE(device, 0u) << "the virtual device is not listed";
    auto cycle = [&](std::size_t n) {
        platform::audio::CaptureParams params;
        params.deviceId = device;
        params.channels = 2;
        params.onData = [](const std::int32_t*, std::size_t) {};
        auto stream = platform::audio::OpenCapture(params);
        if (!stream || !stream->Start())
            return false;
        // The host tells the application of each recorder that comes and goes.
        bool started = vadpeer::WaitFor(qtest::kReadyMs, [&] { return Count("start") >= n; });
        stream->Stop();
        stream.reset();
        return started && vadpeer::WaitFor(qtest::kReadyMs, [&] { return Count("stop") >= n; });
    };
    ASSERT_TRUE(cycle(1));  // the first one sets up what stays
    const Usage hostBefore = UsageOf(host->pid());
    const Usage appBefore = UsageOf(0);
    const std::size_t cycles = FullSize() ? 1000 : 200;
    for (std::size_t i = 2; i <= cycles + 1; ++i)
        ASSERT_TRUE(cycle(i)) << "cycle " << i << ": " << app->EventText().size() << " bytes of events";
    // A thread that has just ended is still listed until the kernel has let it go, which a busy
    // machine can delay: what grows for good is still there after the wait.
    Usage hostAfter, appAfter;
    vadpeer::WaitFor(qtest::kReadyMs, [&] {
        hostAfter = UsageOf(host->pid());
        appAfter = UsageOf(0);
        return hostAfter.fds <= hostBefore.fds + kDescriptorSlack && hostAfter.threads <= hostBefore.threads &&
               appAfter.fds <= appBefore.fds + kDescriptorSlack && appAfter.threads <= appBefore.threads;
    });
    if (hostAfter.fds > hostBefore.fds + kDescriptorSlack)
        std::printf("the audio host's descriptors:\n%s", qtest::Run({"ls", "-l", "/proc/" + std::to_string(host->pid()) + "/fd"}).out.c_str());
    ExpectSettled("audio host", hostBefore, hostAfter);
    ExpectSettled("application", appBefore, appAfter);
}

TEST_F(Soak, AudioHostRestartsLeaveTheApplicationAsItWas)
{
    ASSERT_TRUE(StartHost());
    ASSERT_TRUE(StartHost());  // the first restart sets up what stays
    const Usage appBefore = UsageOf(0);
    const int restarts = FullSize() ? 100 : 20;
    for (int i = 0; i < restarts; ++i)
        ASSERT_TRUE(StartHost()) << "restart " << i;
    // The last ended host's connection may still be on its way out.
    Usage appAfter = UsageOf(0);
    vadpeer::WaitFor(qtest::kReadyMs, [&] {
        appAfter = UsageOf(0);
        return appAfter.fds <= appBefore.fds + kDescriptorSlack && appAfter.threads <= appBefore.threads;
    });
    ExpectSettled("application", appBefore, appAfter);
}

}  // namespace
