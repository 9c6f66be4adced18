// ctest-labels: vdevice acceptance
// The audio host on a private PulseAudio server: publishing the virtual device, recorders as device
// clients, cleaning up, and what it costs while idle.
#include "audiohost.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace hosttest;

namespace {

constexpr const char* kSource = "quelor_virtual_device";

// The server, the bundle and the log folder are set up for each test, but the host is not: a test
// calls StartHost itself, and may do so a second time to replace the first host.
class AudioHost : public ::testing::Test {
protected:
    void SetUp() override {
        pulse = std::make_unique<qtest::PulseServer>();
        if (!pulse->ok()) GTEST_SKIP() << "no private PulseAudio: " << pulse->why();
        ASSERT_TRUE(InstallBundle());
        logDir = std::make_unique<qtest::TempDir>();
    }
    void TearDown() override {
        // TearDown also runs after a skip or failure in SetUp, when host is still null. The log
        // has to be read before the reset, and the host ends before the server it is a client of.
        if (HasFailure() && host) std::fprintf(stderr, "host log:\n%s\n", host->Log().c_str());
        host.reset();
        pulse.reset();
    }
    void StartHost() {
        host = std::make_unique<Host>(*logDir / "host.log");
        // The wait also ends when the host has exited, so an early exit does not cost the full ten
        // seconds. The check after it tells the two outcomes apart.
        ASSERT_TRUE(Poll(10000, [&] { return HasSource(*pulse, kSource) || !host->Running(); }))
            << "the device did not appear";
        ASSERT_TRUE(host->Running());
    }
    std::string Modules() { return pulse->Pactl({"list", "short", "modules"}).out; }
    int CountOf(const std::string& text, const std::string& what) {
        int n = 0;
        // The search resumes one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    std::unique_ptr<qtest::PulseServer> pulse;
    std::unique_ptr<qtest::TempDir> logDir;
    std::unique_ptr<Host> host;
};

TEST_F(AudioHost, PublishesTheDeviceAndUnloadsItsModulesWhenItEnds) {
    StartHost();
    const std::string sources = pulse->Pactl({"list", "sources"}).out;
    EXPECT_NE(sources.find("Name: quelor_virtual_device"), std::string::npos);
    EXPECT_NE(sources.find("Description: Quelor Virtual Device\n"), std::string::npos) << sources;
    // The device's format: float, 44100 Hz, stereo.
    const std::string shortList = pulse->Pactl({"list", "short", "sources"}).out;
    // The short list separates its columns with tabs. Starting the match at the name ties the
    // format to this source and not to another one on the server.
    EXPECT_NE(shortList.find(std::string(kSource) + "\tmodule-remap-source.c\tfloat32le 2ch 44100Hz"),
              std::string::npos)
        << shortList;
    EXPECT_EQ(CountOf(Modules(), "source_name=quelor_virtual_device"), 1);

    EXPECT_EQ(host->Stop(), 0);
    EXPECT_FALSE(HasSource(*pulse, kSource));
    const std::string modules = Modules();
    EXPECT_EQ(modules.find(kSource), std::string::npos) << modules;
    EXPECT_EQ(modules.find("quelor_vd_feed"), std::string::npos) << modules;
}

TEST_F(AudioHost, ANewHostRemovesWhatAKilledOneLeftBehind) {
    StartHost();
    // SIGKILL cannot be caught, so the host gets no chance to unload its modules.
    kill(host->pid(), SIGKILL);
    ASSERT_TRUE(Poll(3000, [&] { return !host->Running(); }));
    ASSERT_TRUE(HasSource(*pulse, kSource));  // the server keeps the modules of a dead client
    StartHost();
    const std::string modules = Modules();
    EXPECT_EQ(CountOf(modules, "source_name=quelor_virtual_device"), 1) << modules;
    EXPECT_EQ(CountOf(modules, "sink_name=quelor_vd_feed"), 1) << modules;
    EXPECT_EQ(host->Stop(), 0);
    EXPECT_EQ(Modules().find("quelor_vd_feed"), std::string::npos);
}

TEST_F(AudioHost, RecordersAreClientsOfTheDevice) {
    StartHost();
    qtest::TempDir dir;
    const std::string raw = dir / "first.raw";
    auto recorder = std::make_unique<qtest::Background>(std::vector<std::string>{
        "parecord", "-d", kSource, "--raw", "--format=float32le", "--rate=44100", "--channels=2", raw});
    ASSERT_TRUE(Poll(5000, [&] { return host->Log().find("started (1 running)") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder->Stop();
    ASSERT_TRUE(Poll(5000, [&] { return host->Log().find("stopped (0 running)") != std::string::npos; }));
    // Nothing sends audio: what was recorded is silence, and there was something recorded.
    const std::string data = qtest::ReadFile(raw);
    // A stereo float frame takes 2 * 4 = 8 bytes, so 44100 * 8 / 10 = 35280 bytes are a tenth of a
    // second, well under the half second waited. A float of 0.0 is four zero bytes, so silence has
    // no other byte.
    EXPECT_GT(data.size(), 44100u * 8 / 10);
    EXPECT_EQ(data.find_first_not_of('\0'), std::string::npos);
}

TEST_F(AudioHost, IdleHostUsesNoCpu) {
    StartHost();
    const long before = host->CpuTicks();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long used = host->CpuTicks() - before;
    // CPU time is counted in ticks of this rate. With 100 ticks per second the limit below is 20
    // ticks, or 200 ms in the 2 s measured: a tenth of one core.
    const long hz = sysconf(_SC_CLK_TCK);
    std::printf("idle host: %.1f ms of CPU in 2 s\n", 1000.0 * double(used) / double(hz));
    // Only a host that spins fails here; the figure itself is the measurement.
    EXPECT_LT(used, hz / 5);
}

}  // namespace
