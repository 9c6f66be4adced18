// ctest-labels: devices acceptance
//
// A player that reports to nobody (its receiver set to null, as a dialog does once it stops
// listening) plays, seeks and runs to its end against a private PulseAudio server without
// reporting anywhere.
#include <llib/devices/lsoundplayer.h>

#include <platform/audio.h>
#include <platform/runloop.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "pulsefixture.h"
#include "testsupport.h"

namespace {

class Tone : public LSoundSourceBase {
public:
    explicit Tone(long long frames) : LSoundSourceBase(44100, 2, 0.5f), end(frames) {}
    void Read(float* b, long long frames) override {
        for (long long i = 0; i < frames; ++i, ++pos)
            for (int c = 0; c < 2; ++c) b[i * 2 + c] = pos < end ? 0.3f * std::sin(2 * M_PI * 440 * pos / 44100.0) : 0.0f;
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return end; }
    void Seek(long long f) override { pos = f; }
    long long pos = 0, end;
};

void Pump(const std::function<bool()>& done, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) platform::runloop::RunOnce(10);
}

TEST(PlayerWithoutReceiver, PlaysSeeksAndEndsReportingToNobody) {
    platform::audio::Disconnect();
    qtest::PulseServer server;
    if (!server.ok()) GTEST_SKIP() << server.why();
    {
        LSoundPlayer player;
        player.pNotify = nullptr;
        LSoundSource source(new Tone(44100 / 2));
        ASSERT_TRUE(player.Start(source));
        EXPECT_TRUE(player.IsStarted());
        player.Seek(44100 / 4);
        // The end arrives and stops the player although nobody hears of it.
        Pump([&] { return !player.IsStarted(); }, qtest::kReadyMs);
        EXPECT_FALSE(player.IsStarted());
        // A start over a running player and a stop report to nobody too.
        LSoundSource again(new Tone(44100));
        ASSERT_TRUE(player.Start(again));
        ASSERT_TRUE(player.Start(again));
        player.Stop();
        EXPECT_FALSE(player.IsStarted());
    }
    platform::audio::Disconnect();
}

}  // namespace
