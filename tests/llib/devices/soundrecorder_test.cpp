// ctest-labels: devices acceptance
//
// The recorder against a private PulseAudio server: tones played with paplay into the fake
// microphone come back in the sink at their frequency and level (sox measures them); the start and
// stop levels, lead-in, silence fallback, maximum length, autotrim and the notifications.
#include <llib/data/lsettings.h>
#include <llib/devices/lsoundrecorder.h>
#include <llib/sound/lsinktosource.h>

#include <platform/audio.h>
#include <platform/runloop.h>

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "pulsefixture.h"
#include "testsupport.h"

using qtest::PulseServer;
namespace runloop = platform::runloop;

namespace {

// Keeps what is written; Seek cuts the recording there.
class MemorySink : public LSoundSinkBase {
public:
    MemorySink(int rate, unsigned char channels) : LSoundSinkBase(rate, channels) {}
    void Write(const float* buffer, long long frames) override {
        data.insert(data.end(), buffer, buffer + frames * nChannels);
        nFramesWritten += frames;
    }
    void Seek(long long frame) override {
        data.resize((size_t)frame * nChannels);
        nFramesWritten = frame;
    }
    std::vector<float> data;
};

struct Events : LSoundRecorderNotify {
    std::vector<std::string> log;  // "record", "wait", "stop"
    std::vector<long long> times;
    LDBMultiChannel<LdB<signed char> > levels;
    long id = -1;
    void srntfRecord(long i) override { Add("record", i); }
    void srntfWait(long i) override { Add("wait", i); }
    void srntfStop(long i) override { Add("stop", i); }
    void srntfTime(LSoundTime t, long i) override {
        times.push_back(t);
        id = i;
    }
    void srntfLevel(LDBMultiChannel<LdB<signed char> > const& l, long) override { levels = l; }
    void Add(const char* what, long i) {
        if (log.empty() || log.back() != what) log.push_back(what);
        id = i;
    }
};

// sox's view of one channel of interleaved float samples: rough frequency and RMS amplitude,
// each the median over the quarter seconds the samples hold (sox counts zero crossings, so a
// quarter second still tells 440 Hz within 2 Hz). A block the server ran short of spoils the one
// or two quarters it falls in, which the median passes over; a wrong rate or level moves them all.
struct SoxStat {
    double hz = 0, rms = 0;
};
SoxStat Measure(const std::vector<float>& x, int channels, int channel, int rate) {
    const size_t frames = x.size() / channels, window = (size_t)rate / 4;
    std::vector<double> hz, rms;
    for (size_t at = 0; at + window <= std::max(frames, window); at += window) {
        const size_t n = std::min(window, frames - at);
        std::string raw(reinterpret_cast<const char*>(x.data() + at * channels), n * channels * sizeof(float));
        auto r = qtest::Run({"sox", "-t", "f32", "-r", std::to_string(rate), "-c", std::to_string(channels), "-",
                             "-n", "remix", std::to_string(channel + 1), "stat"},
                            raw);
        auto num = [&](const char* label) {
            size_t p = r.err.find(label);
            return p == std::string::npos ? -1.0 : std::atof(r.err.c_str() + r.err.find(':', p) + 1);
        };
        hz.push_back(num("Rough   frequency"));
        rms.push_back(num("RMS     amplitude"));
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return {median(hz), median(rms)};
}

// Frames from the start to the first and after the last sample above a threshold (channel 0).
void LoudSpan(const std::vector<float>& x, int channels, size_t& first, size_t& last) {
    size_t frames = x.size() / channels;
    first = frames;
    last = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (std::fabs(x[f * channels]) > 0.05f) {
            if (first == frames) first = f;
            last = f + 1;
        }
    }
}

// Runs the main loop in short turns until `done` or `ms` have passed (a turn with nothing to do
// would otherwise sleep for the whole time).
void Pump(const std::function<bool()>& done, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) runloop::RunOnce(10);
}
void Pump(int ms) {
    Pump([] { return false; }, ms);
}

constexpr const char* kPlayLatency = "--latency-msec=1000";

class RecorderTest : public ::testing::Test {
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
    // Joins pieces (seconds, amplitude of a 440 Hz tone; 0 = silence) into one stereo WAV.
    std::string Wav(const std::vector<std::pair<double, double>>& pieces) {
        std::vector<std::string> argv = {"sox"};
        for (size_t i = 0; i < pieces.size(); ++i) {
            std::string p = tmp_ / ("piece" + std::to_string(i) + ".wav");
            EXPECT_TRUE(qtest::MakeToneWav(p, 440, pieces[i].first, pieces[i].second));
            argv.push_back(p);
        }
        std::string out = tmp_ / ("joined" + std::to_string(++wavs_) + ".wav");
        argv.push_back(out);
        EXPECT_EQ(qtest::Run(argv).status, 0);
        return out;
    }
    // Plays a file into the microphone feed, keeping the main loop running until it has ended and
    // `afterMs` more have passed.
    // paplay keeps a second queued in the server, so a starved machine does not break the tone up;
    // what these tests look at is the sound, not how soon it arrives.
    void PlayIntoMic(const std::string& wav, int afterMs = 300) {
        qtest::Background play({"paplay", kPlayLatency, "-d", PulseServer::kMicFeed, wav});
        ASSERT_TRUE(play.started());
        Pump([&] { return play.Wait(0) != -2; }, qtest::kReadyMs);
        Pump(afterMs);
    }
    qtest::TempDir tmp_;
    int wavs_ = 0;
    std::unique_ptr<PulseServer> server_;
};

}  // namespace

TEST_F(RecorderTest, ATonePlayedIntoTheMicrophoneComesBackAtItsFrequencyAndLevel) {
    std::string wav = Wav({{1.5, 0.5}});
    auto* mem = new MemorySink(44100, 2);
    LSoundSink sink(mem);
    Events ev;
    LSoundRecorder rec;
    rec.pNotify = &ev;
    rec.nNotifyID = 42;
    rec.SetDevice(LSoundRecordDevice(PulseServer::kMic, 0));
    ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagRecordAtOnce));
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateRecording);
    PlayIntoMic(wav);
    rec.Stop();
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateStopped);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"record", "stop"}));
    EXPECT_EQ(ev.id, 42);
    ASSERT_GT(ev.times.size(), 10u);
    EXPECT_TRUE(std::is_sorted(ev.times.begin(), ev.times.end()));
    EXPECT_GT(ev.times.back(), 1500);
    EXPECT_EQ(rec.GetBackend().GetOverrunCount(), 0u);

    size_t first, last;
    LoudSpan(mem->data, 2, first, last);
    ASSERT_LT(first, last);
    EXPECT_NEAR((double)(last - first), 1.5 * 44100, 0.05 * 44100);
    std::vector<float> tone(mem->data.begin() + first * 2, mem->data.begin() + last * 2);
    for (int ch = 0; ch < 2; ++ch) {
        SoxStat s = Measure(tone, 2, ch, 44100);
        EXPECT_NEAR(s.hz, 440, 3) << "channel " << ch;
        EXPECT_NEAR(s.rms, 0.354, 0.02) << "channel " << ch;
    }
}

TEST_F(RecorderTest, LevelsFollowTheSignal) {
    std::string wav = Wav({{2.0, 0.5}});
    LSoundSink sink(new MemorySink(44100, 2));
    Events ev;
    LSoundRecorder rec;
    rec.pNotify = &ev;
    ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagRecordAtOnce));
    qtest::Background play({"paplay", kPlayLatency, "-d", PulseServer::kMicFeed, wav});
    // A peak of 0.5 is -6 dB on both channels.
    Pump([&] { return ev.levels.levels[0] == -6 && ev.levels.levels[1] == -6; }, qtest::kReadyMs);
    EXPECT_EQ(ev.levels.nChannels, 2);
    EXPECT_EQ(ev.levels.levels[0], -6);
    EXPECT_EQ(ev.levels.levels[1], -6);
    Pump([&] { return play.Wait(0) != -2; }, qtest::kReadyMs);
    Pump([&] { return ev.levels.levels[0] == -127; }, qtest::kReadyMs);
    EXPECT_EQ(ev.levels.levels[0], -127);  // silence after the tone
    rec.Stop();
}

TEST_F(RecorderTest, SmallBuffersAreReportedAtMostEvery40Ms) {
    // 256-frame buffers come 172 times a second; the notified thread hears of them 25 times.
    LSoundSink sink(new MemorySink(44100, 2));
    Events ev;
    LSoundRecorder rec;
    rec.pNotify = &ev;
    rec.GetBackend().SetFramesPerBuffer(256);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagRecordAtOnce));
    Pump([&] { return rec.GetPosition() > 1000; }, qtest::kReadyMs);
    rec.Stop();
    Pump(0);
    const long long elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GT(ev.times.size(), 10u);
    EXPECT_LE((long long)ev.times.size(), elapsedMs / 40 + 2) << elapsedMs << " ms";
    EXPECT_TRUE(std::is_sorted(ev.times.begin(), ev.times.end()));
}

TEST_F(RecorderTest, WaitingForTheStartLevelKeepsOnlyALeadIn) {
    // One second of near silence, then the tone: recording starts at the tone with at most one
    // buffer of what came before it.
    std::string wav = Wav({{1.0, 0.0}, {1.0, 0.5}});
    auto* mem = new MemorySink(44100, 2);
    LSoundSink sink(mem);
    Events ev;
    LSoundRecorder rec;
    rec.pNotify = &ev;
    ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-20), 216000000, 0));
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateWaiting);
    PlayIntoMic(wav);
    rec.Stop();
    EXPECT_EQ(ev.log, (std::vector<std::string>{"wait", "record", "stop"}));
    size_t first, last;
    LoudSpan(mem->data, 2, first, last);
    const size_t F = (size_t)rec.GetBackend().GetFramesPerBuffer();
    EXPECT_EQ(F, 1024u);
    EXPECT_LE(first, F) << "more than a buffer of silence before the tone";
    EXPECT_NEAR((double)(last - first), 44100, 0.05 * 44100);
}

TEST_F(RecorderTest, LongSilenceFallsBackToWaitingAndIsCut) {
    // Silence first: the first five buffers after the start are thrown away. Silence last too, so
    // the second tone's end has reached the recorder when the player is done (a busy server hands
    // the last buffers on a moment after the player ends).
    std::string wav = Wav({{0.5, 0.0}, {0.5, 0.5}, {1.2, 0.0}, {0.5, 0.5}, {0.25, 0.0}});
    auto* mem = new MemorySink(44100, 2);
    LSoundSink sink(mem);
    Events ev;
    LSoundRecorder rec;
    rec.pNotify = &ev;
    ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-20), 300, 0));
    PlayIntoMic(wav);
    rec.Stop();
    // (After the second tone the silence may already have sent it back to waiting.)
    ASSERT_GE(ev.log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(ev.log.begin(), ev.log.begin() + 4),
              (std::vector<std::string>{"wait", "record", "wait", "record"}));
    EXPECT_EQ(ev.log.back(), "stop");
    // Both tones are there; of the 1.2 s between them at most the 450 ms margin and about two
    // buffers remain.
    const std::vector<float>& x = mem->data;
    size_t frames = x.size() / 2, gap = 0, longest = 0;
    bool seenLoud = false;
    size_t loudFrames = 0;
    for (size_t f = 0; f < frames; ++f) {
        bool loud = std::fabs(x[2 * f]) > 0.05f;
        loudFrames += loud;
        if (loud) {
            if (seenLoud) longest = std::max(longest, gap);
            seenLoud = true;
            gap = 0;
        } else {
            ++gap;
        }
    }
    // |sin| > 0.1 holds for 93.6 % of a sine's samples: both tones are there whole.
    EXPECT_NEAR((double)loudFrames, 44100.0 * 0.936, 0.03 * 44100);
    EXPECT_GT(longest, 44100u * 300 / 1000);
    EXPECT_LT(longest, 44100u * 450 / 1000 + 3 * 1024);
}

TEST_F(RecorderTest, AStartLevelAtTheFloorNeverFallsBackToWaiting) {
    // The stop level is 4 dB under the start level, or -127 from a start level of -124 down: then
    // even digital silence counts as loud enough to go on recording (-123 is not above -123).
    struct Case {
        signed char startLevel;
        int stateAfterSilence;
    } cases[] = {{-124, LSoundRecorder::kStateRecording}, {-123, LSoundRecorder::kStateRecording},
                 {-122, LSoundRecorder::kStateWaiting},
                 {-20, LSoundRecorder::kStateWaiting}};
    for (auto& c : cases) {
        SCOPED_TRACE((int)c.startLevel);
        auto* mem = new MemorySink(44100, 2);
        LSoundSink sink(mem);
        LSoundRecorder rec;
        ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(c.startLevel), 100, LSoundRecorder::kFlagRecordAtOnce));
        Pump(700);
        EXPECT_EQ(rec.GetState(), c.stateAfterSilence);
        rec.Stop();
    }
}

TEST_F(RecorderTest, AutotrimCutsTheSilentTail) {
    struct Case {
        const char* setting;
        bool trimmed;
    } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"0x", false}, {"", false}, {nullptr, false}};
    std::string wav = Wav({{0.5, 0.5}, {1.5, 0.0}});
    for (auto& c : cases) {
        SCOPED_TRACE(std::string("Autotrim ") + (c.setting ? std::string("\"") + c.setting + "\"" : "absent"));
        auto* mem = new MemorySink(44100, 2);
        LSoundSink sink(mem);
        LSoundRecorder rec;
        if (c.setting) {
            ASSERT_TRUE(LUserSettingSetString("Recorder", "Autotrim", c.setting));
        } else {
            ASSERT_TRUE(LUserSettingDeleteItem("Recorder", "Autotrim"));
        }
        ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagRecordAtOnce));
        PlayIntoMic(wav, 100);
        rec.Stop();
        size_t first, last;
        LoudSpan(mem->data, 2, first, last);
        ASSERT_LT(first, last);
        size_t frames = mem->data.size() / 2;
        if (c.trimmed) {
            // 450 ms after the last loud buffer ends (the last loud sample lies within it).
            EXPECT_GE(frames, last + 44100 * 450 / 1000 - 50);
            EXPECT_LE(frames, last + 44100 * 450 / 1000 + 1024 + 50);
        } else {
            EXPECT_GT(frames, last + 44100);
        }
    }
}

TEST_F(RecorderTest, MaximumLengthStopsTheRecording) {
    auto* mem = new MemorySink(44100, 1);
    LSoundSink sink(mem);
    Events ev;
    LSoundRecorder rec;
    rec.pNotify = &ev;
    ASSERT_TRUE(rec.Start(sink, 500, LdB<signed char>(-124), 216000000, LSoundRecorder::kFlagRecordAtOnce));
    Pump([&] { return rec.GetState() == LSoundRecorder::kStateStopped; }, qtest::kReadyMs);
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateStopped);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"record", "stop"}));
    EXPECT_GE(mem->data.size(), 44100u / 2);
    EXPECT_LT(mem->data.size(), 44100u / 2 + 3 * 1024);
}

TEST_F(RecorderTest, ChannelPicksAndRates) {
    // Left: 440 Hz at half scale; right: silent. The mono microphone folds them together.
    std::string wav = tmp_ / "left.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440",
                          "sine", "440", "remix", "1v0.5", "2v0"})
                  .status,
              0);
    struct Case {
        const char* device;
        int channel, channel2;
        int rate, channels;
        std::vector<double> rms;
    } cases[] = {
        {PulseServer::kMic, 0, 1, 44100, 2, {0.354, 0.0}},
        {PulseServer::kMic, 1, 0, 44100, 2, {0.0, 0.354}},  // swapped
        {PulseServer::kMic, 0, 0, 44100, 2, {0.354, 0.354}},  // one channel on both
        // A mono device into stereo: the server folds the feed into mono by its own rule.
        {PulseServer::kMonoMic, 0, 0, 44100, 2, {0.354 * qtest::MonoFoldGain(), 0.354 * qtest::MonoFoldGain()}},
        {PulseServer::kMic, 0, 1, 12345, 1, {0.354}},  // a rate no device offers: converted
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.channel) + "/" + std::to_string(c.channel2) +
                     " at " + std::to_string(c.rate));
        LSoundRecordDevice d(c.device, 0);
        d.nChannel = c.channel;
        d.nChannel2 = c.channel2;
        auto* mem = new MemorySink(c.rate, (unsigned char)c.channels);
        LSoundSink sink(mem);
        LSoundRecorder rec;
        rec.SetDevice(d);
        ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagRecordAtOnce));
        PlayIntoMic(wav);
        rec.Stop();
        size_t first, last;
        LoudSpan(mem->data, c.channels, first, last);
        if (first >= last) LoudSpan(std::vector<float>(mem->data.begin() + 1, mem->data.end()), c.channels, first, last);
        ASSERT_LT(first, last);
        std::vector<float> tone(mem->data.begin() + first * c.channels, mem->data.begin() + last * c.channels);
        EXPECT_NEAR((double)(last - first), 1.5 * c.rate, 0.05 * c.rate);
        for (int ch = 0; ch < c.channels; ++ch) {
            SoxStat s = Measure(tone, c.channels, ch, c.rate);
            EXPECT_NEAR(s.rms, c.rms[ch], 0.02) << "channel " << ch;
            if (c.rms[ch] > 0) {
                EXPECT_NEAR(s.hz, 440, 3) << "channel " << ch;
            }
        }
        if (c.channel == c.channel2) {
            size_t differ = 0;
            for (size_t f = 0; f + 1 < mem->data.size(); f += 2) differ += mem->data[f] != mem->data[f + 1];
            EXPECT_EQ(differ, 0u);
        }
    }
}

TEST_F(RecorderTest, TheGoGateHoldsTheDeviceUntilTheGoSignal) {
    auto* mem = new MemorySink(44100, 2);
    LSoundSink sink(mem);
    LSoundRecorder rec;
    ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000,
                          LSoundRecorder::kFlagGoGate | LSoundRecorder::kFlagRecordAtOnce));
    Pump(400);
    EXPECT_EQ(rec.GetPosition(), 0);
    rec.soGo.Set();
    Pump([&] { return rec.GetPosition() > 200; }, qtest::kReadyMs);
    EXPECT_GT(rec.GetPosition(), 200);
    rec.Stop();
    // Stopped while still held at the gate: no device was started, nothing written.
    auto* held = new MemorySink(44100, 2);
    LSoundSink sink2(held);
    ASSERT_TRUE(rec.Start(sink2, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagGoGate));
    rec.Stop();
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateStopped);
    EXPECT_TRUE(held->data.empty());
}

TEST_F(RecorderTest, FailuresGiveFalseAndAClosedSink) {
    LSoundRecorder rec;
    // A selection that names no device.
    rec.SetDevice(LSoundRecordDevice(7, 0, 1));
    EXPECT_EQ(rec.GetBackend().GetDevice().nIndex, -1);
    auto* mem = new MemorySink(44100, 2);
    LSoundSink sink(mem);
    Events ev;
    rec.pNotify = &ev;
    EXPECT_FALSE(rec.Start(sink, 0, LdB<signed char>(-15), 1000, LSoundRecorder::kFlagRecordAtOnce));
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateStopped);
    EXPECT_EQ(mem->nRefCount, 1) << "the recorder kept the sink";
    EXPECT_TRUE(ev.log.empty());
    // A failed sink.
    LSoundSink bad;
    rec.SetDevice(LSoundRecordDevice(0, 0, 1));
    EXPECT_FALSE(rec.Start(bad, 0, LdB<signed char>(-15), 1000, LSoundRecorder::kFlagRecordAtOnce));
}

// The recorder's device goes away while recording (its module is unloaded):
// after 3 s without data the recording ends without a stop report. Read by the recorder's thread,
// with its reports heard, and written straight by the capture callback, with nobody listening
// (the live road's microphone: its thread then only watches, a few times a second).
TEST_F(RecorderTest, ADeviceThatGoesSilentEndsTheRecordingQuietly) {
    struct Case {
        const char* name;
        unsigned short flags;
        bool listened;
    };
    const Case cases[] = {
        {"read, heard", LSoundRecorder::kFlagRecordAtOnce, true},
        {"direct, unheard", LSoundRecorder::kFlagRecordAtOnce | LSoundRecorder::kFlagDirect, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A microphone of its own for each case, taken away below.
        const std::string name = std::string("quelor_test_going_mic_") + (c.listened ? "a" : "b");
        auto loaded = server_->Pactl({"load-module", "module-remap-source", "source_name=" + name,
                                      std::string("master=") + PulseServer::kMicFeed + ".monitor", "channels=1",
                                      "channel_map=mono"});
        ASSERT_EQ(loaded.status, 0) << loaded.out;
        std::string module = loaded.out;
        while (!module.empty() && std::isspace((unsigned char)module.back())) module.pop_back();
        auto* mem = new MemorySink(44100, 2);
        LSoundSink sink(mem);
        Events ev;
        LSoundRecorder rec;
        if (c.listened) rec.pNotify = &ev;
        rec.SetDevice(LSoundRecordDevice(name.c_str(), 0));
        ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000, c.flags));
        Pump(300);
        ASSERT_EQ(server_->Pactl({"unload-module", module}).status, 0);
        auto t0 = std::chrono::steady_clock::now();
        Pump([&] { return rec.GetState() == LSoundRecorder::kStateStopped; }, qtest::kReadyMs);
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateStopped);
        EXPECT_GT(waited, 2.5);
        EXPECT_LT(waited, 5.0);
        EXPECT_EQ(ev.log, c.listened ? std::vector<std::string>{"record"} : std::vector<std::string>{});
        rec.Stop();
        EXPECT_EQ(mem->nRefCount, 1);
    }
}

// The live microphone's way: the capture callback writes straight into the pump's ring, the
// recorder's thread only reports. The tone arrives whole, the levels and times are reported at
// most every 40 ms, and a ring nobody empties never holds up the capture thread: the stop comes
// at once.
TEST_F(RecorderTest, DirectRecordingWritesIntoARingThatNeverWaits) {
    std::string wav = Wav({{1.0, 0.5}});
    LSinkToSource ring(44100, 2, 1.0f);
    ring.GetBase()->bWriterNeverWaits.store(true);
    LSoundSource reader = ring.OpenSource();
    LSoundSink sink = ring.OpenSink();
    Events ev;
    LSoundRecorder rec;
    rec.pNotify = &ev;
    rec.GetBackend().SetFramesPerBuffer(256);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000,
                          LSoundRecorder::kFlagRecordAtOnce | LSoundRecorder::kFlagDirect));
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateRecording);
    qtest::Background play({"paplay", kPlayLatency, "-d", PulseServer::kMicFeed, wav});
    Pump([&] { return ev.levels.levels[0] == -6 && ev.levels.levels[1] == -6; }, qtest::kReadyMs);
    EXPECT_EQ(ev.levels.nChannels, 2);
    EXPECT_EQ(ev.levels.levels[0], -6);
    Pump([&] { return play.Wait(0) != -2; }, qtest::kReadyMs);
    Pump(300);
    // Everything the callback wrote is in the ring, the tone among it.
    const long long frames = reader->GetEndSample() - reader->GetPositionSample();
    ASSERT_GT(frames, 44100);
    std::vector<float> got((size_t)frames * 2);
    reader->Read(got.data(), frames);
    size_t first, last;
    LoudSpan(got, 2, first, last);
    ASSERT_LT(first, last);
    EXPECT_NEAR((double)(last - first), 44100, 0.05 * 44100);
    std::vector<float> tone(got.begin() + first * 2, got.begin() + last * 2);
    SoxStat st = Measure(tone, 2, 0, 44100);
    EXPECT_NEAR(st.hz, 440, 3);
    EXPECT_NEAR(st.rms, 0.354, 0.02);
    const long long elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GT(ev.times.size(), 5u);
    EXPECT_LE((long long)ev.times.size(), elapsedMs / 40 + 2) << elapsedMs << " ms";
    EXPECT_TRUE(std::is_sorted(ev.times.begin(), ev.times.end()));

    // Left unread, the ring fills (3.5 s of audio) and the callback drops what finds no room.
    Pump([&] { return ring.GetBase()->GetSpaceBytes() == 0; }, qtest::kReadyMs);
    ASSERT_EQ(ring.GetBase()->GetSpaceBytes(), 0);
    Pump(300);
    const auto t0 = std::chrono::steady_clock::now();
    rec.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(rec.GetState(), LSoundRecorder::kStateStopped);
}

namespace {
// A thread object that is never started: its waits are plain waits.
struct IdleThread : LThread {
    void ThreadFunction() override {}
};
}  // namespace

TEST_F(RecorderTest, AFullRingDropsBlocksInsteadOfWaiting) {
    LSoundRecLLCA be;
    be.SetDevice(LSoundRecordDevice(PulseServer::kMic, 0));
    LSoundSink sink(new MemorySink(44100, 2));
    ASSERT_TRUE(be.Open(sink, nullptr));
    const std::int64_t F = be.GetFramesPerBuffer();
    const std::uint32_t count = be.GetBufferCount();
    EXPECT_EQ(count, (std::uint32_t)std::ceil(4.0 * 44100 / F));  // at least four seconds
    // Blocks of odd sizes fill the ring exactly; one more is dropped at once.
    std::vector<std::int32_t> block(700 * 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = (std::int32_t)(i * 1000);
    std::int64_t total = F * count, fed = 0;
    while (fed < total) {
        std::int64_t n = std::min<std::int64_t>(700, total - fed);
        be.AudioUnitInputCallback(block.data(), (size_t)n);
        fed += n;
    }
    EXPECT_EQ(be.GetOverrunCount(), 0u);
    auto t0 = std::chrono::steady_clock::now();
    be.AudioUnitInputCallback(block.data(), 700);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(be.GetOverrunCount(), 1u);
    // Reading one buffer makes room again; the data come out converted to float.
    IdleThread t;
    std::vector<float> out((size_t)be.GetSamplesPerBuffer());
    ASSERT_TRUE(be.WaitForDataAndRead(t, out.data()));
    EXPECT_FLOAT_EQ(out[3], (float)(3000 / 2147483647.0));
    be.AudioUnitInputCallback(block.data(), 10);
    EXPECT_EQ(be.GetOverrunCount(), 1u);
    // With nothing filled the read gives up after 3 s.
    for (std::uint32_t i = 1; i < count; ++i) ASSERT_TRUE(be.WaitForDataAndRead(t, out.data()));
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(be.WaitForDataAndRead(t, out.data()));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 2.95);
    EXPECT_LT(waited, 4.0);
}

// The live microphone asks for the smallest buffers; other recorders keep a tenth of a second
// within the audio layer's limits. Small buffers still arrive from a real server.
TEST_F(RecorderTest, ABufferSizeAskedForIsKeptWithinTheAudioLimits) {
    const struct {
        int asked;
        std::int64_t frames;
    } cases[] = {{0, platform::audio::kMaxBufferFrames}, {256, 256}, {100, platform::audio::kMinBufferFrames},
                 {700, 700}, {5000, platform::audio::kMaxBufferFrames}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        LSoundRecLLCA be;
        be.SetDevice(LSoundRecordDevice(PulseServer::kMic, 0));
        be.SetFramesPerBuffer(c.asked);
        LSoundSink sink(new MemorySink(44100, 2));
        ASSERT_TRUE(be.Open(sink, nullptr));
        EXPECT_EQ(be.GetFramesPerBuffer(), c.frames);
        EXPECT_EQ(be.GetSamplesPerBuffer(), c.frames * 2);
        EXPECT_EQ(be.GetBufferCount(), (std::uint32_t)std::ceil(4.0 * 44100 / c.frames));
    }
    LSoundRecLLCA be;
    be.SetDevice(LSoundRecordDevice(PulseServer::kMic, 0));
    be.SetFramesPerBuffer(256);
    LSoundSink sink(new MemorySink(44100, 2));
    ASSERT_TRUE(be.Open(sink, nullptr));
    ASSERT_TRUE(be.StartDevice());
    IdleThread t;
    std::vector<float> out((size_t)be.GetSamplesPerBuffer());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(be.WaitForDataAndRead(t, out.data())) << i;
    be.Close();
}

TEST(RecorderNullBackend, RecordsSilenceWhenNoServerAnswers) {
    qtest::ScopedHome home;
    qtest::TempDir tmp;
    setenv("PULSE_SERVER", ("unix:" + tmp / "nobody").c_str(), 1);
    platform::audio::SetLogHandler([](const std::string&) {});
    platform::audio::Disconnect();
    {
        auto* mem = new MemorySink(44100, 2);
        LSoundSink sink(mem);
        LSoundRecorder rec;
        ASSERT_TRUE(rec.Start(sink, 0, LdB<signed char>(-15), 216000000, LSoundRecorder::kFlagRecordAtOnce));
        Pump(500);
        EXPECT_GT(rec.GetPosition(), 300);
        rec.Stop();
        EXPECT_GT(mem->data.size(), 2u * 44100 * 3 / 10);
        EXPECT_EQ(std::count(mem->data.begin(), mem->data.end(), 0.0f), (long)mem->data.size());
    }
    platform::audio::Disconnect();
    platform::audio::SetLogHandler(nullptr);
    unsetenv("PULSE_SERVER");
}
