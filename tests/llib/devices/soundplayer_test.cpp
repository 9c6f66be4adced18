// ctest-labels: devices acceptance
//
// The player against a private PulseAudio server: what it plays into the fake speakers is recorded
// from their monitor with parecord and compared by cross-correlation; volume, start paused, mono
// sources, streaming sources, seeking and the done notification. The ring and the render callback
// are also checked on their own.
#include <llib/devices/lsoundplayer.h>

#include <llib/sound/lcrossfade.h>
#include <llib/effects/lsppeaklimit.h>
#include <platform/audio.h>
#include <platform/runloop.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "pulsefixture.h"
#include "recorderready.h"
#include "testsupport.h"

using qtest::PulseServer;
namespace runloop = platform::runloop;

namespace {

// A deterministic test signal: a few non-harmonic sines per channel, so a correlation has one
// clear peak. Amplitude a per channel.
class TestSource : public LSoundSourceBase {
public:
    TestSource(int rate, int channels, long long frames, float amplitude = 0.5f, bool streaming = false)
        : LSoundSourceBase(rate, (unsigned char)channels, amplitude), end_(frames), amp_(amplitude),
          streaming_(streaming) {}
    static float Value(long long f, int c, int rate, float a) {
        double t = (double)f / rate;
        double v = std::sin(2 * M_PI * (330 + 40 * c) * t) + 0.6 * std::sin(2 * M_PI * (1234.5 + 77 * c) * t) +
                   0.3 * std::sin(2 * M_PI * (2777.7 - 50 * c) * t);
        return (float)(a * v / 1.9);
    }
    void Read(float* b, long long frames) override {
        for (long long i = 0; i < frames; ++i, ++pos_)
            for (int c = 0; c < nChannels; ++c)
                b[i * nChannels + c] = pos_ < (streaming_ ? available_ : end_) ? Value(pos_, c, nSampleRate, amp_) : 0.0f;
    }
    long long GetPositionSample() const override { return pos_; }
    long long GetEndSample() const override { return streaming_ ? std::max(pos_, available_) : end_; }
    void Seek(long long f) override { pos_ = f; }
    bool IsStreaming() const override { return streaming_; }
    long long pos_ = 0, end_, available_ = 0;
    float amp_;
    bool streaming_;
};

struct Events : LSoundPlayerNotify {
    std::vector<std::string> log;
    std::vector<long long> times;
    LDBMultiChannel<LdB<signed char> > levels;
    void spntfPlay(long) override { log.push_back("play"); }
    void spntfStop(long) override { log.push_back("stop"); }
    void spntfTime(LSoundTime t, long) override { times.push_back(t); }
    void spntfLevel(LDBMultiChannel<LdB<signed char> > const& l, long) override {
        levels = l;
        for (int c = 0; c < 2; ++c) loudest[c] = std::max(loudest[c], l.levels[c]);
    }
    signed char loudest[2] = {-127, -127};
};

void Pump(const std::function<bool()>& done, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) runloop::RunOnce(10);
}
long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

void Pump(int ms) {
    Pump([] { return false; }, ms);
}

// How the recording of channel `c` follows the source's channel `srcChannel`, window by window.
// The source's first half second is cut into windows of 1024 frames (23 ms) and each is looked for
// in the recording: its best normalised correlation, and its level ratio recorded / sent there.
// On a starved machine the server's queue may run dry, which puts a little silence into the
// recording and moves everything after it later; the search follows that move, so only the
// windows the gap itself falls in are lost. A wrong channel, a wrong rate or a broken signal spoils
// every window, and a wrong level every ratio.
struct Match {
    int windows = 0, matched = 0;  // windows looked for; those found with a correlation above 0.99
    double ratio = 0;              // median level ratio of the windows found
    double worst = 1;              // the lowest correlation of a window
    // Most windows are found: a few lost to an underrun are allowed, a broken signal is not.
    bool Holds() const { return windows > 0 && matched * 4 >= windows * 3; }
};

std::ostream& operator<<(std::ostream& os, const Match& m) {
    return os << m.matched << " of " << m.windows << " windows match (worst " << m.worst << "), level ratio "
              << m.ratio;
}

Match Correlate(const std::vector<float>& rec, int recChannels, int c, int srcChannel, float amp) {
    constexpr long kWindow = 1024, kSpan = 22050, kNear = 300, kBack = 44100 / 10, kAhead = 44100 / 5;
    Match m;
    const long frames = (long)(rec.size() / recChannels);
    long onset = frames;
    for (long f = 0; f < frames; ++f)
        if (std::fabs(rec[f * recChannels + c]) > 0.01f) {
            onset = f;
            break;
        }
    std::vector<float> src(kSpan);
    for (long i = 0; i < kSpan; ++i) src[i] = TestSource::Value(i, srcChannel, 44100, amp);
    // Best correlation of the source window at `s` with the recording at offsets [from, to].
    auto search = [&](long s, long from, long to, long& offset, double& ratio) {
        double best = 0;
        for (long off = std::max(0L, from); off <= to && off + s + kWindow <= frames; ++off) {
            double sxy = 0, sxx = 0, syy = 0;
            for (long i = 0; i < kWindow; ++i) {
                double x = src[s + i], y = rec[(off + s + i) * recChannels + c];
                sxy += x * y;
                sxx += x * x;
                syy += y * y;
            }
            double r = sxy / std::sqrt(sxx * syy + 1e-30);
            if (r > best) {
                best = r;
                offset = off;
                ratio = std::sqrt(syy / sxx);
            }
        }
        return best;
    };
    std::vector<double> ratios;
    long offset = onset;  // where the source's first frame lies in the recording
    for (long s = 0; s + kWindow <= kSpan; s += kWindow) {
        ++m.windows;
        if (onset == frames) {
            m.worst = 0;
            continue;
        }
        long found = offset;
        double ratio = 0;
        double r = search(s, offset - kNear, offset + kNear, found, ratio);
        if (r <= 0.99) r = std::max(r, search(s, offset - kBack, offset + kAhead, found, ratio));
        m.worst = std::min(m.worst, r);
        if (r > 0.99) {
            ++m.matched;
            offset = found;
            ratios.push_back(ratio);
        }
    }
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        m.ratio = ratios[ratios.size() / 2];
    }
    return m;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::audio::Disconnect();
        server_ = std::make_unique<PulseServer>();
        if (!server_->ok()) GTEST_SKIP() << server_->why();
    }
    void TearDown() override {
        platform::audio::Disconnect();
        server_.reset();
    }
    std::unique_ptr<qtest::Background> Record(const std::string& file) {
        auto bg = std::make_unique<qtest::Background>(std::vector<std::string>{
            "parecord", qtest::kRecordLatency, "-d", PulseServer::kSpeakersMonitor, "--rate=44100", "--channels=2", "--format=float32le",
            "--file-format=wav", file});
        // Only once the recorder's stream is on the monitor is everything played heard.
        EXPECT_TRUE(qtest::WaitForRecorder(*server_, PulseServer::kSpeakersMonitor)) << "parecord did not start";
        return bg;
    }
    std::vector<float> Heard(const std::string& file) {
        std::vector<float> x;
        int rate = 0, channels = 0;
        EXPECT_TRUE(qtest::ReadAudioFloat(file, x, rate, channels));
        EXPECT_EQ(channels, 2);
        return x;
    }
    qtest::TempDir tmp_;
    std::unique_ptr<PulseServer> server_;
};

}  // namespace

TEST_F(PlayerTest, PlaysTheSourceIntoTheSpeakersAndReportsTheEnd) {
    std::string file = tmp_ / "heard.wav";
    auto rec = Record(file);
    Events ev;
    LSoundPlayer player;
    player.pNotify = &ev;
    auto* src = new TestSource(44100, 2, 44100);
    LSoundSource source(src);
    ASSERT_TRUE(player.Start(source));
    EXPECT_TRUE(player.IsStarted());
    Pump([&] { return !player.IsStarted(); }, qtest::kReadyMs);
    EXPECT_FALSE(player.IsStarted()) << "no done notification";
    rec->Stop();
    // Play, times that grow up to the end, then the stop that the end brings.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"play", "stop"}));
    ASSERT_GT(ev.times.size(), 10u);
    EXPECT_TRUE(std::is_sorted(ev.times.begin(), ev.times.end()));
    EXPECT_EQ(ev.times.back(), 1000);
    // The test signal's mean square is 0.0502 per channel: 10 log10(2 x 0.0502) = -9.98 -> -9 dB.
    EXPECT_EQ(ev.levels.nChannels, 2);
    // Each read's level is that of its last piece. The server asks for amounts that follow its
    // timing, and on a busy machine a read may end in a piece of a few frames whose mean square lies
    // above the whole signal's, though never above its peak of 0.5 (-3 dB).
    for (int c = 0; c < 2; ++c) {
        EXPECT_GE(ev.loudest[c], -9) << "channel " << c;
        EXPECT_LE(ev.loudest[c], -3) << "channel " << c;
    }

    auto heard = Heard(file);
    for (int c = 0; c < 2; ++c) {
        Match m = Correlate(heard, 2, c, c, 0.5f);
        EXPECT_TRUE(m.Holds()) << "channel " << c << ": " << m;
        EXPECT_NEAR(m.ratio, 1.0, 0.02) << "channel " << c << ": " << m;
    }
}

TEST_F(PlayerTest, VolumeScalesTheOutput) {
    struct Case {
        signed char dB;
        double ratio;
    } cases[] = {{0, 1.0}, {-6, 0.501}, {-47, std::pow(10.0, -47 / 20.0)}, {-48, 0.0}};
    for (auto& c : cases) {
        SCOPED_TRACE((int)c.dB);
        std::string file = tmp_ / ("vol" + std::to_string(-c.dB) + ".wav");
        auto rec = Record(file);
        LSoundPlayer player;
        player.GetBackend().SetPlayVolumeStandard(LdB<signed char>(c.dB));
        LSoundSource source(new TestSource(44100, 2, 44100 * 6 / 10));
        ASSERT_TRUE(player.Start(source));
        Pump([&] { return !player.IsStarted(); }, qtest::kReadyMs);
        rec->Stop();
        auto heard = Heard(file);
        double peak = 0;
        for (float v : heard) peak = std::max(peak, (double)std::fabs(v));
        if (c.ratio == 0) {
            EXPECT_EQ(peak, 0.0);
        } else {
            EXPECT_NEAR(peak / 0.5, c.ratio, c.ratio * 0.1);
        }
    }
}

TEST_F(PlayerTest, AMonoSourceIsHeardOnBothChannels) {
    std::string file = tmp_ / "mono.wav";
    auto rec = Record(file);
    LSoundPlayer player;
    LSoundSource source(new TestSource(44100, 1, 44100));
    ASSERT_TRUE(player.Start(source));
    Pump([&] { return !player.IsStarted(); }, qtest::kReadyMs);
    rec->Stop();
    auto heard = Heard(file);
    for (int c = 0; c < 2; ++c) {
        Match m = Correlate(heard, 2, c, 0, 0.5f);
        EXPECT_TRUE(m.Holds()) << "channel " << c << ": " << m;
        EXPECT_NEAR(m.ratio, 1.0, 0.02) << "channel " << c << ": " << m;
    }
}

TEST_F(PlayerTest, StartModeOneWaitsPaused) {
    std::string file = tmp_ / "paused.wav";
    auto rec = Record(file);
    LSoundPlayer player;
    LSoundSource source(new TestSource(44100, 2, 44100));
    const long long before = FileSize(file);
    ASSERT_TRUE(player.Start(source, 1));
    EXPECT_TRUE(player.GetBackend().IsPaused());
    // Half a second recorded while the player waits: on a starved machine the recorder's writes lag,
    // so the wait is for what it wrote, not for the clock.
    Pump([&] { return FileSize(file) >= before + 44100 / 2 * 2 * (long long)sizeof(float); }, qtest::kReadyMs);
    EXPECT_EQ(player.GetBackend().GetPlayPosition() >= 0, true);
    auto quiet = Heard(file);  // what parecord has written so far
    player.GetBackend().Play();
    Pump([&] { return !player.IsStarted(); }, qtest::kReadyMs);
    rec->Stop();
    double peakBefore = 0;
    for (float v : quiet) peakBefore = std::max(peakBefore, (double)std::fabs(v));
    EXPECT_EQ(peakBefore, 0.0) << "sound before Play";
    Match m = Correlate(Heard(file), 2, 0, 0, 0.5f);
    EXPECT_TRUE(m.Holds()) << m;
}

TEST_F(PlayerTest, AStreamingSourceThatRunsDryKeepsThePlayerAlive) {
    Events ev;
    LSoundPlayer player;
    player.pNotify = &ev;
    // A fifth of a second arrives, then nothing more.
    auto* src = new TestSource(44100, 2, 0, 0.5f, true);
    src->available_ = 44100 / 5;
    LSoundSource source(src);
    ASSERT_TRUE(player.Start(source));
    Pump(1000);  // the measurement: a second with nothing more to play
    EXPECT_TRUE(player.IsStarted());
    EXPECT_EQ(ev.log, (std::vector<std::string>{"play"}));
    auto t0 = std::chrono::steady_clock::now();
    player.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(ev.log, (std::vector<std::string>{"play", "stop"}));
}

TEST_F(PlayerTest, SeekMovesThePositionAndReportsIt) {
    Events ev;
    LSoundPlayer player;
    player.pNotify = &ev;
    auto* src = new TestSource(44100, 2, 44100 * 10);
    LSoundSource source(src);
    ASSERT_TRUE(player.Start(source));
    // Seek once the sound is really playing.
    ASSERT_TRUE(qtest::WaitUntil([&] {
        runloop::RunOnce(10);
        return !ev.times.empty() && ev.times.back() >= 100;
    }));
    ev.times.clear();
    const auto seeked = std::chrono::steady_clock::now();
    player.Seek(44100 * 5);
    ASSERT_FALSE(ev.times.empty());
    EXPECT_NEAR((double)ev.times.front(), 5000, 40);
    // The position goes on from there, and no faster than the clock (with 100 ms for the server's
    // queue and the report's step).
    ASSERT_TRUE(qtest::WaitUntil([&] {
        runloop::RunOnce(10);
        return ev.times.back() > 5100;
    }));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - seeked).count();
    EXPECT_LT(ev.times.back(), 5000 + ms + 100);
    EXPECT_GE(player.GetBackend().GetLagToWriteCursor(), 0);
    player.Stop();
}

TEST_F(PlayerTest, AMissingDeviceRefusesToStart) {
    LSoundPlayer player;
    player.SetDevice(LSoundPlayDevice(9, 0, 1));
    LSoundSource source(new TestSource(44100, 2, 44100));
    EXPECT_FALSE(player.Start(source));
    EXPECT_FALSE(player.IsStarted());
    LSoundSource bad;
    EXPECT_FALSE(player.Start(bad));
    // A chosen device by index plays.
    player.SetDevice(LSoundPlayDevice(LSoundPlayDevice::GetListDeviceIndex(PulseServer::kSpeakers), 0, 1));
    EXPECT_TRUE(player.Start(source));
    player.Stop();
}

// The check the recordings go through: an underrun's silence in the recording is passed over, while
// a wrong channel, a wrong rate or a wrong level still fails it.
TEST(PlayerMatch, GapsPassAndWrongSignalsFail) {
    struct Case {
        const char* name;
        int channel;       // the source channel recorded
        double rate;       // the rate it was played at
        float gain;
        int gaps;          // 40 ms of silence put in every 100 ms, this many times
        bool holds;
        double ratio;
    } cases[] = {
        {"as sent", 0, 44100, 1.0f, 0, true, 1.0},
        {"three underruns", 0, 44100, 1.0f, 3, true, 1.0},
        {"the other channel", 1, 44100, 1.0f, 0, false, 0},
        {"played at 48000 Hz", 0, 48000, 1.0f, 0, false, 0},
        {"at half the level", 0, 44100, 0.5f, 0, true, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> rec(2 * 4410, 0.0f);  // 100 ms of silence ahead, as a recording has
        long long f = 0;
        for (long frame = 0; frame < 44100; ++frame) {
            if (c.gaps && frame > 0 && frame % 4410 == 0 && frame / 4410 <= c.gaps) rec.insert(rec.end(), 2 * 1764, 0.0f);
            const float v = c.gain * TestSource::Value(f, c.channel, (int)c.rate, 0.5f);
            rec.push_back(v);
            rec.push_back(v);
            ++f;
        }
        Match m = Correlate(rec, 2, 0, 0, 0.5f);
        EXPECT_EQ(m.Holds(), c.holds) << m;
        if (c.holds) {
            EXPECT_NEAR(m.ratio, c.ratio, 0.01) << m;
        }
    }
}

TEST(PlayerRing, WritesAndReadsAcrossTheWrap) {
    LCARingBuffer ring(1000, 64);
    ring.SetChannels(2);
    EXPECT_EQ(ring.GetCapacityFrames(), 500);
    EXPECT_EQ(ring.GetFreeFrames(), 499);  // one slot stays empty
    TestSource src(44100, 2, 100000);
    std::vector<std::int32_t> out(2 * 400);
    LDBMultiChannel<LdB<signed char> > levels;
    long long readFrames = 0;
    for (int round = 0; round < 5; ++round) {
        ring.Write(&src, 300);
        EXPECT_EQ(ring.GetQueuedFrames(), 300);
        std::uint64_t bytes = 0;
        ring.Read(out.data(), bytes, 300, 1.0f, levels);
        EXPECT_EQ(bytes, 300u * 2 * 4);
        for (int i = 0; i < 300; ++i) {
            for (int c = 0; c < 2; ++c) {
                double want = TestSource::Value(readFrames + i, c, 44100, 0.5f) * 2147483647.0;
                ASSERT_NEAR(out[2 * i + c], want, 1.0) << "round " << round << " frame " << i;
            }
        }
        readFrames += 300;
    }
    EXPECT_EQ(ring.GetQueuedFrames(), 0);
    // Writing stops at the source's end.
    TestSource shortSrc(44100, 2, 50);
    ring.Write(&shortSrc, 300);
    EXPECT_EQ(ring.GetQueuedFrames(), 50);
}

TEST(PlayerRing, LevelsGainAndFullScale) {
    // A constant source: level = 10 log10(2 m) truncated toward zero; gain after measuring;
    // samples past full scale are held at full scale.
    struct Const : LSoundSourceBase {
        explicit Const(float v) : LSoundSourceBase(44100, 1, 16.0f), v_(v) {}
        void Read(float* b, long long n) override { std::fill(b, b + n, v_); }
        long long GetPositionSample() const override { return 0; }
        long long GetEndSample() const override { return 1 << 20; }
        float v_;
    };
    struct Case {
        float value, gain;
        signed char level;
        std::int32_t sample;
    } cases[] = {
        {0.5f, 1.0f, -3, 1073741824},        // m = 0.25: 10 log10(0.5) = -3.01 -> -3
        {0.5f, 0.5f, -3, 536870912},         // the gain does not change the level
        {0.0f, 1.0f, -127, 0},
        {1.5f, 1.0f, 6, 2147483647},         // held at full scale, not wrapped
        {-3.0f, 1.0f, 12, -2147483647},
    };
    for (auto& c : cases) {
        LCARingBuffer ring(4096, 512);
        Const src(c.value);
        ring.Write(&src, 100);
        std::vector<std::int32_t> out(100);
        std::uint64_t bytes = 0;
        LDBMultiChannel<LdB<signed char> > levels;
        ring.Read(out.data(), bytes, 100, c.gain, levels);
        EXPECT_EQ(levels.levels[0], c.level) << c.value;
        EXPECT_EQ(out[50], c.sample) << c.value;
    }
}

// No server for tests that need none: a private home and a server address nobody answers, so the
// developer's own sound server is never reached.
struct NoServer {
    NoServer() {
        setenv("PULSE_SERVER", ("unix:" + tmp / "nobody").c_str(), 1);
        platform::audio::SetLogHandler([](const std::string&) {});
        platform::audio::Disconnect();
    }
    ~NoServer() {
        platform::audio::Disconnect();
        platform::audio::SetLogHandler(nullptr);
        unsetenv("PULSE_SERVER");
    }
    qtest::ScopedHome home;
    qtest::TempDir tmp;
};

// A feeder thread object that never runs.
struct IdleFeeder : LThread {
    void ThreadFunction() override {}
};

TEST(PlayerRender, RenderFillsWhatIsQueuedAndSilenceWhenEmpty) {
    NoServer none;
    LSignalObject written, finished;
    LSoundPlayerLLCA be(written.Ref(), finished.Ref());
    LSoundSource src(new TestSource(44100, 1, 100000));
    be.SetSoundSource(src);
    be.GetRing().Write(src.Get(), 300);
    std::vector<std::int32_t> out(1000, 7);
    EXPECT_EQ(be.RenderData(out.data(), 1000), 300u);  // fewer than asked: the ring held 300
    EXPECT_EQ(be.RenderData(out.data(), 1000), 1000u);  // nothing queued: silence
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 1000);
    // The partly filled render published its level at once; silent renders publish theirs once a
    // thirtieth of a second has gone by.
    EXPECT_EQ(be.GetLevels().levels[0], -9);
    EXPECT_EQ(be.RenderData(out.data(), 1000), 1000u);
    EXPECT_EQ(be.GetLevels().levels[0], -127);
    // Volume: below -47 dB silent.
    be.SetPlayVolumeStandard(LdB<signed char>(-48));
    EXPECT_EQ(be.GetPlayGain(), 0.0f);
    be.SetPlayVolumeStandard(LdB<signed char>(-47));
    EXPECT_FLOAT_EQ(be.GetPlayGain(), (float)std::pow(10.0, -47 / 20.0));
}

TEST(PlayerNullBackend, PlaysToTheNullOutputAndFinishes) {
    NoServer none;
    {
        Events ev;
        LSoundPlayer player;
        player.pNotify = &ev;
        LSoundSource source(new TestSource(44100, 2, 44100 / 2));
        ASSERT_TRUE(player.Start(source));
        auto t0 = std::chrono::steady_clock::now();
        Pump([&] { return !player.IsStarted(); }, qtest::kReadyMs);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(ev.log, (std::vector<std::string>{"play", "stop"}));
        EXPECT_GT(took, 0.4) << "the null output keeps the real-time pace";
        // A stall would show; a starved machine only runs late.
        EXPECT_LT(took, 10.0);
    }
}

TEST(PlayerNullBackend, OnlySourcesThatMayPassFullScaleGetTheLimiter) {
    NoServer none;
    struct Case {
        float maxAmplitude;
        bool limited;
    } cases[] = {{0.5f, false}, {0.999969482421875f, false}, {1.0f, true}, {16.0f, true}};
    for (auto& c : cases) {
        LSoundPlayer player;
        LSoundSource source(new TestSource(44100, 2, 44100, c.maxAmplitude));
        ASSERT_TRUE(player.Start(source));
        auto* fade = dynamic_cast<LSRCCrossFade*>(player.GetBackend().GetSource().Get());
        ASSERT_NE(fade, nullptr) << "every source plays through the cross-fade";
        bool limited = dynamic_cast<LSRCPeakLimit*>(fade->GetInput().Get()) != nullptr;
        EXPECT_EQ(limited, c.limited) << c.maxAmplitude;
        player.Stop();
    }
}

TEST(PlayerBackend, CueingRepeatsTheCueBufferAndHoldsThePosition) {
    NoServer none;
    LSignalObject written, finished;
    LSoundPlayerLLCA be(written.Ref(), finished.Ref());
    IdleFeeder feeder;
    LSoundSource src(new TestSource(44100, 1, 441000));
    ASSERT_TRUE(be.Init(src, 1, &feeder));
    src->Seek(1000);
    be.WriteBuffer(4410);
    finished.Set();  // no feeder runs: Play inside Cue does not wait for one
    be.Cue();
    EXPECT_TRUE(be.IsCueing());
    const long long pos = be.GetPlayPosition();
    std::vector<std::int32_t> a(2000), b(2000);
    std::size_t na = be.RenderData(a.data(), 2000), nb = be.RenderData(b.data(), 300);
    EXPECT_EQ(na, (std::size_t)LSoundPlayerLLCA::kCueFrames);
    EXPECT_EQ(nb, 300u);
    for (std::size_t i = 0; i < nb; ++i) ASSERT_EQ(a[i], b[i]) << i;  // the same cue, again
    // The cue holds the sound at the play position.
    EXPECT_NEAR(a[5], TestSource::Value(pos + 5, 0, 44100, 0.5f) * 2147483647.0, 2.0);
    EXPECT_EQ(be.GetPlayPosition(), pos);
    be.Stop();
    EXPECT_FALSE(be.IsCueing());
}

TEST(PlayerBackend, ResyncKeepsOnlyWhatTheDeviceAlreadyHas) {
    NoServer none;
    LSignalObject written, finished;
    LSoundPlayerLLCA be(written.Ref(), finished.Ref());
    IdleFeeder feeder;
    LSoundSource src(new TestSource(44100, 2, 441000));
    ASSERT_TRUE(be.Init(src, 1, &feeder));
    for (int i = 0; i < 20; ++i) be.WriteBuffer(1000);
    const std::int64_t lag = be.GetRing().nRenderLag;
    ASSERT_GT(lag, 0);
    ASSERT_GT(be.GetRing().GetQueuedFrames(), lag);
    be.ResyncStart();
    std::vector<std::int32_t> out(2 * 500);
    be.RenderData(out.data(), 500);
    be.ResyncBuffer(false);
    EXPECT_EQ(be.GetRing().GetQueuedFrames(), lag - 500);  // the rest of the queue is dropped
    EXPECT_EQ(be.GetLagToWriteCursor(), 0);
    be.ResyncFinish();
    // With refill the next piece of the (new) source follows at once.
    be.ResyncStart();
    be.ResyncBuffer(true);
    EXPECT_EQ(be.GetRing().GetQueuedFrames(), std::min<std::int64_t>(lag, lag - 500) + 44100 / 30);
    be.ResyncFinish();
}

TEST(PlayerNullBackend, ASourceIsReplacedOnlyWhileTheOwnerHoldsThePlayer) {
    NoServer none;
    LSoundPlayer player;
    LSoundSource a(new TestSource(44100, 2, 44100 * 10));
    ASSERT_TRUE(player.Start(a));
    auto inputOf = [&] {
        auto* fade = dynamic_cast<LSRCCrossFade*>(player.GetBackend().GetSource().Get());
        return fade ? fade->GetInput().Get() : nullptr;
    };
    EXPECT_EQ(inputOf(), a.Get());
    auto* bObj = new TestSource(44100, 2, 44100 * 10);
    LSoundSource b(bObj);
    player.SetSoundSource(b);  // playing and not held: ignored
    EXPECT_EQ(inputOf(), a.Get());
    player.Lock();
    player.SetSoundSource(b);
    player.Unlock();
    EXPECT_EQ(inputOf(), bObj);
    // The feeder moves the source's position under the player's lock.
    auto positionOfB = [&] {
        player.Lock();
        const long long p = bObj->GetPositionSample();
        player.Unlock();
        return p;
    };
    Pump([&] { return positionOfB() > 0; }, qtest::kReadyMs);
    EXPECT_GT(positionOfB(), 0) << "the feeder reads the new source";
    player.Stop();
}
