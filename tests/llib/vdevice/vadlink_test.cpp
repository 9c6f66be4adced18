// ctest-labels: vdevice
// The virtual device's link to the application, with the shared object loaded in-process and this
// test standing in for the helper service and the application over the message layer.
#include "vadpeer.h"
#include "vadplugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "testsupport.h"

using namespace vadtest;
using vadpeer::WaitFor;

namespace {

constexpr LVADObjectID kDevice = 3, kStream = 4, kVolume = 5, kMute = 6;

class Link : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new qtest::ScopedHome;
        platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()});
        helper = new vadpeer::Helper;
        ASSERT_TRUE(helper->listening);
        host = new RecordingHost;
        auto& p = Plugin::Get();
        ASSERT_NE(p.driver, nullptr) << dlerror();
        ASSERT_EQ((*p).Initialize(p.driver, host), kLVADNoError);
        // What the plug-in did on its own at start: asked once, and found nobody to connect to.
        requestsAtStart = WaitFor(qtest::kReadyMs, [] { return helper->requests.load() >= 1; }) ? helper->requests.load() : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connectedAtStart = p.connected();
    }
    // The plug-in stays loaded with its threads until the process ends, so the environment keeps
    // pointing at the private folder; only the folder itself is taken away, or every run of these
    // tests would leave one behind in the temp folder.
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (home) std::filesystem::remove_all(home->path(), ignored);
    }
    void SetUp() override { ASSERT_NE(Plugin::Get().driver, nullptr); }

    // A new application that the helper announces to the plug-in; waits until they are connected.
    static std::unique_ptr<vadpeer::App> Register() {
        auto app = std::make_unique<vadpeer::App>();
        EXPECT_NE(app->endpoint, nullptr);
        helper->SetEndpoint(app->endpoint, true);
        EXPECT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app->DeviceConnected() && Plugin::Get().connected(); }));
        return app;
    }
    static LVADStatus Start(uint32_t client) { return (*Plugin::Get()).StartIO(Plugin::Get().driver, kDevice, client); }
    static LVADStatus Stop(uint32_t client) { return (*Plugin::Get()).StopIO(Plugin::Get().driver, kDevice, client); }
    static std::vector<float> Cycle(uint32_t frames) {
        std::vector<float> out(frames * 2, -7.0f);
        EXPECT_EQ((*Plugin::Get()).DoIOOperation(Plugin::Get().driver, kDevice, kStream, 0, kLVADIOReadInput, frames,
                                                 nullptr, out.data(), nullptr),
                  kLVADNoError);
        return out;
    }
    static bool Silent(const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float f) { return f == 0.0f; });
    }
    // Reads cycles until one carries audio (the ring delivers whole cycles only).
    static std::vector<float> NextAudio(uint32_t frames, int ms = qtest::kReadyMs) {
        std::vector<float> got;
        WaitFor(ms, [&] {
            got = Cycle(frames);
            return !Silent(got);
        });
        return got;
    }
    static std::vector<float> Signal(size_t n, float scale) {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = scale * std::sin(0.01f * float(i + 1));
        return v;
    }

    static inline qtest::ScopedHome* home = nullptr;
    static inline vadpeer::Helper* helper = nullptr;
    static inline RecordingHost* host = nullptr;
    static inline int requestsAtStart = 0;
    static inline bool connectedAtStart = true;
};

TEST_F(Link, AsksTheHelperAtStartAndConnectsWhenAnApplicationRegisters) {
    EXPECT_GE(requestsAtStart, 1);
    EXPECT_FALSE(connectedAtStart);  // no application had registered: nothing to connect to
    auto app = Register();
    EXPECT_TRUE(app->Events().empty());
}

TEST_F(Link, OnlyTheFirstStartAndTheLastStopReachTheApplication) {
    auto app = Register();
    ASSERT_EQ(Start(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app->Events().size() == 1; }));
    // Audio for the first recorder is buffered; a second recorder joining keeps it.
    const auto buffered = Signal(1024, 0.5f);
    app->SendAudio(buffered.data(), buffered.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(Start(2), kLVADNoError);
    EXPECT_EQ(NextAudio(512), buffered);
    ASSERT_EQ(Stop(1), kLVADNoError);  // the second recorder still reads: nothing is said
    ASSERT_EQ(Stop(2), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app->Events().size() >= 2; }));
    EXPECT_EQ(Stop(2), kLVADIllegalOperation);  // no client left: refused, and nothing is sent
    ASSERT_EQ(Start(3), kLVADNoError);
    ASSERT_EQ(Stop(3), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app->Events().size() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(app->EventText(), "start stop start stop ");
}

TEST_F(Link, AudioFromTheApplicationReachesTheIOCycleWholeCyclesAtATime) {
    auto app = Register();
    ASSERT_EQ(Start(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return !app->Events().empty(); }));
    const auto first = Signal(1023, 0.5f);
    app->SendAudio(first.data(), first.size());
    // 1023 samples are not a 512-frame cycle: silence, and they stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Silent(Cycle(512)));
    const float last = 0.125f;
    app->SendAudio(&last, 1);
    auto expect = first;
    expect.push_back(last);
    EXPECT_EQ(NextAudio(512), expect);
    EXPECT_TRUE(Silent(Cycle(512)));
    Stop(1);
}

// The voice's own channel: blocks written there reach the IO cycle with no thread of the plug-in
// woken; a start drops what waited there from before; each connection brings a new channel and
// closes the one before, so a writer on the old one is told at once; messages still work beside.
TEST_F(Link, TheAudioChannelCarriesTheVoiceAndEachConnectionBringsItsOwn) {
    auto keeping = [] {
        auto app = std::make_unique<vadpeer::App>();
        app->keepChannel = true;
        helper->SetEndpoint(app->endpoint, true);
        EXPECT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app->DeviceConnected() && Plugin::Get().connected(); }));
        EXPECT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app->channels.load() == 1; }));
        return app;
    };
    auto app = keeping();

    // Written before the recording: dropped at its start.
    const auto stale = Signal(1024, 0.75f);
    ASSERT_EQ(app->SendOnChannel(stale.data(), stale.size()), ssize_t(8 + stale.size() * 4)) << std::strerror(errno);
    ASSERT_EQ(Start(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return app->Events().size() == 1; }));
    EXPECT_TRUE(Silent(Cycle(512)));

    const auto voice = Signal(1024, 0.5f);
    ASSERT_GT(app->SendOnChannel(voice.data(), 512), 0) << std::strerror(errno);
    ASSERT_GT(app->SendOnChannel(voice.data() + 512, 512), 0) << std::strerror(errno);
    // Two datagrams, one cycle, in order, taken by the IO cycle itself.
    EXPECT_EQ(Cycle(512), voice);
    EXPECT_TRUE(Silent(Cycle(512)));
    // A message beside the channel still reaches the ring.
    const auto message = Signal(1024, 0.25f);
    app->SendAudio(message.data(), message.size());
    EXPECT_EQ(NextAudio(512), message);
    ASSERT_EQ(Stop(1), kLVADNoError);

    // The next application's connection: the channel before is closed, the new one carries the voice.
    auto next = keeping();
    errno = 0;
    EXPECT_EQ(app->SendOnChannel(voice.data(), 64), -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNREFUSED || errno == ECONNRESET) << std::strerror(errno);
    ASSERT_EQ(Start(2), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return next->Events().size() == 1; }));
    ASSERT_GT(next->SendOnChannel(voice.data(), voice.size()), 0) << std::strerror(errno);
    EXPECT_EQ(Cycle(512), voice);
    Stop(2);
}

TEST_F(Link, VolumeAndMuteActOnTheAudio) {
    auto app = Register();
    ASSERT_EQ(Start(1), kLVADNoError);
    const auto in = Signal(1024, 0.5f);

    // -20 dB: a tenth of the amplitude.
    const float db = -20.0f;
    ASSERT_EQ(SetValue(kVolume, LVADCode("lcdv"), db), kLVADNoError);
    app->SendAudio(in.data(), in.size());
    const auto quiet = NextAudio(512);
    ASSERT_EQ(quiet.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(quiet[i], in[i] * 0.1f, 1e-6) << i;

    // Muted: silence, and what came meanwhile does not wait behind the mute.
    ASSERT_EQ(SetValue(kVolume, LVADCode("lcdv"), 0.0f), kLVADNoError);
    ASSERT_EQ(SetValue<uint32_t>(kMute, LVADCode("bcvl"), 1), kLVADNoError);
    app->SendAudio(in.data(), in.size());
    EXPECT_FALSE(WaitFor(300, [] { return !Silent(Cycle(512)); }));
    ASSERT_EQ(SetValue<uint32_t>(kMute, LVADCode("bcvl"), 0), kLVADNoError);
    const auto after = Signal(1024, 0.25f);
    app->SendAudio(after.data(), after.size());
    // At 0 dB the samples pass unchanged.
    EXPECT_EQ(NextAudio(512), after);
    Stop(1);
}

TEST_F(Link, APushedEndpointMovesThePlugInToTheNewApplication) {
    auto first = Register();
    auto second = Register();
    ASSERT_EQ(Start(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return !second->Events().empty(); }));
    ASSERT_EQ(Stop(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return second->Events().size() == 2; }));
    EXPECT_TRUE(first->Events().empty());
    EXPECT_EQ(second->EventText(), "start stop ");
}

TEST_F(Link, AnApplicationThatQuitIsDroppedAndTheNextOneHearsOfTheRunningRecording) {
    auto first = Register();
    ASSERT_EQ(Start(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return !first->Events().empty(); }));
    first.reset();
    // The dead connection is not kept: the plug-in has no peer any more.
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [] { return !Plugin::Get().connected(); }));
    EXPECT_TRUE(Silent(Cycle(512)));
    // The next application registers while the recorder still runs: it is told to record.
    auto second = Register();
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return !second->Events().empty(); }));
    EXPECT_EQ(second->EventText(), "start ");
    ASSERT_EQ(Stop(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return second->Events().size() == 2; }));
}

TEST_F(Link, AStartWithoutAPeerAsksTheHelperForTheCurrentApplication) {
    auto first = Register();
    first.reset();
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [] { return !Plugin::Get().connected(); }));
    // The helper learns of a new application but does not push it; the plug-in still holds the
    // endpoint of the one that quit.
    vadpeer::App second;
    helper->SetEndpoint(second.endpoint, false);
    const int asked = helper->requests.load();
    ASSERT_EQ(Start(1), kLVADNoError);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return second.DeviceConnected(); }));
    EXPECT_GT(helper->requests.load(), asked);
    ASSERT_TRUE(WaitFor(qtest::kReadyMs, [&] { return !second.Events().empty(); }));
    EXPECT_EQ(second.EventText(), "start ");
    ASSERT_EQ(Stop(1), kLVADNoError);
}

}  // namespace
