// ctest-labels: devices acceptance
// ctest-links: platform_audio
//
// The audio stand-in against a private PulseAudio server: device lists, defaults, volume and mute
// compared with pactl; capture and playback checked with paplay and parecord; the null back end
// when no server answers.
#include <platform/audio.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "pulsefixture.h"
#include "recorderready.h"
#include "testsupport.h"

namespace audio = platform::audio;
using qtest::PulseServer;

namespace {

class AudioServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio::Disconnect();
        server_ = std::make_unique<PulseServer>();
        if (!server_->ok()) GTEST_SKIP() << server_->why();
    }
    void TearDown() override {
        audio::Disconnect();
        server_.reset();
    }
    // Runs python3 on pactl's JSON device list and prints "name|description|map" lines.
    std::vector<std::string> PactlDevices(const char* kind, bool skipMonitors) {
        auto r = server_->Pactl({"-f", "json", "list", kind});
        EXPECT_EQ(r.status, 0) << r.err;
        auto py = qtest::Run(
            {"python3", "-c",
             "import json,sys\n"
             "skip = sys.argv[1] == '1'\n"
             "for d in json.load(sys.stdin):\n"
             "    if skip and d.get('monitor_source'): continue  # pactl names the monitored sink here\n"
             "    print('%s|%s|%s' % (d['name'], d['description'], d['channel_map']))\n",
             skipMonitors ? "1" : "0"},
            r.out);
        EXPECT_EQ(py.status, 0) << py.err;
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < py.out.size()) {
            size_t nl = py.out.find('\n', pos);
            lines.push_back(py.out.substr(pos, nl - pos));
            pos = nl == std::string::npos ? py.out.size() : nl + 1;
        }
        return lines;
    }
    std::unique_ptr<PulseServer> server_;
};

// pactl's channel position names as our lists show them.
std::string PrettyMap(const std::string& map) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"mono", "Mono"}, {"front-left", "Front Left"}, {"front-right", "Front Right"}};
    std::string out, item;
    auto add = [&](const std::string& pos) {
        std::string pretty = pos;
        for (auto& [k, v] : kNames)
            if (pos == k) pretty = v;
        out += (out.empty() ? "" : ",") + pretty;
    };
    for (char c : map) {
        if (c == ',') {
            add(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) add(item);
    return out;
}

std::string Describe(const audio::Device& d) {
    std::string map;
    for (auto& n : d.channelNames) map += (map.empty() ? "" : ",") + n;
    return d.uid + "|" + d.name + "|" + map;
}

audio::Device FindUid(audio::Direction dir, const std::string& uid) {
    for (auto& d : audio::ListDevices(dir))
        if (d.uid == uid) return d;
    return {};
}

// Frequency from the count of rising zero crossings, and the RMS level, of one stretch.
void AnalyseStretch(const float* x, size_t frames, int channels, int channel, int rate, double& hz, double& rms) {
    size_t rising = 0, first = 0, last = 0;
    double sum = 0;
    for (size_t f = 0; f < frames; ++f) sum += (double)x[f * channels + channel] * x[f * channels + channel];
    for (size_t f = 1; f < frames; ++f) {
        if (x[(f - 1) * channels + channel] < 0 && x[f * channels + channel] >= 0) {
            if (!rising) first = f;
            last = f;
            ++rising;
        }
    }
    rms = frames ? std::sqrt(sum / frames) : 0;
    hz = rising > 1 ? (rising - 1) * (double)rate / (double)(last - first) : 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median over 50 ms windows: a starved machine may drop a block now and then (an underrun of
// the player feeding the device, or a late capture), which must not pass for a wrong rate or level,
// while a wrong rate, channel or level shows in every window.
void Analyse(const std::vector<float>& x, int channels, int channel, int rate, double& hz, double& rms) {
    const size_t frames = x.size() / channels, window = static_cast<size_t>(rate) / 20;
    if (frames < 3 * window) {
        AnalyseStretch(x.data(), frames, channels, channel, rate, hz, rms);
        return;
    }
    std::vector<double> hzs, levels;
    for (size_t at = 0; at + window <= frames; at += window) {
        double h, r;
        AnalyseStretch(x.data() + at * channels, window, channels, channel, rate, h, r);
        hzs.push_back(h);
        levels.push_back(r);
    }
    hz = Median(hzs);
    rms = Median(levels);
}

}  // namespace

TEST_F(AudioServerTest, DeviceListsMatchPactl) {
    struct Case {
        audio::Direction dir;
        const char* kind;
        bool skipMonitors;
    } cases[] = {{audio::Direction::Input, "sources", true}, {audio::Direction::Output, "sinks", false}};
    for (auto& c : cases) {
        std::vector<std::string> expect;
        for (auto& line : PactlDevices(c.kind, c.skipMonitors)) {
            size_t bar = line.rfind('|');
            expect.push_back(line.substr(0, bar + 1) + PrettyMap(line.substr(bar + 1)));
        }
        std::vector<std::string> got;
        std::vector<std::uint32_t> ids;
        for (auto& d : audio::ListDevices(c.dir)) {
            got.push_back(Describe(d));
            ids.push_back(d.id);
            EXPECT_NE(d.id, 0u);
            // PipeWire gives a remapped source the rate of its graph, whatever it is asked.
            EXPECT_EQ(d.rate, qtest::OnPipeWire() && c.dir == audio::Direction::Input ? 48000 : 44100);
            EXPECT_EQ((size_t)d.channels, d.channelNames.size());
        }
        EXPECT_EQ(got, expect) << c.kind;
        EXPECT_FALSE(audio::UsingNullBackend());
    }
    // No monitor is an input, and inputs and outputs never share an id.
    auto inputs = audio::ListDevices(audio::Direction::Input);
    auto outputs = audio::ListDevices(audio::Direction::Output);
    ASSERT_EQ(inputs.size(), 2u);
    for (auto& i : inputs) {
        EXPECT_EQ(i.uid.find(".monitor"), std::string::npos);
        for (auto& o : outputs) EXPECT_NE(i.id, o.id);
    }
}

TEST_F(AudioServerTest, DefaultsFollowTheServer) {
    audio::Device d;
    ASSERT_TRUE(audio::GetDefaultDevice(audio::Direction::Input, d));
    EXPECT_EQ(d.uid, PulseServer::kMic);
    ASSERT_TRUE(audio::GetDefaultDevice(audio::Direction::Output, d));
    EXPECT_EQ(d.uid, PulseServer::kSpeakers);

    audio::Device mono = FindUid(audio::Direction::Input, PulseServer::kMonoMic);
    ASSERT_NE(mono.id, 0u);
    EXPECT_EQ(mono.channels, 1);
    ASSERT_TRUE(audio::SetDefaultDevice(audio::Direction::Input, mono.id));
    EXPECT_EQ(server_->Pactl({"get-default-source"}).out, std::string(PulseServer::kMonoMic) + "\n");
    ASSERT_TRUE(audio::GetDefaultDevice(audio::Direction::Input, d));
    EXPECT_EQ(d.uid, PulseServer::kMonoMic);

    // An output id is no input, and a missing id changes nothing.
    audio::Device feed = FindUid(audio::Direction::Output, PulseServer::kMicFeed);
    EXPECT_FALSE(audio::SetDefaultDevice(audio::Direction::Input, feed.id));
    EXPECT_FALSE(audio::SetDefaultDevice(audio::Direction::Input, 777));

    // A monitor made the default input is not one of our inputs.
    ASSERT_EQ(server_->Pactl({"set-default-source", PulseServer::kSpeakersMonitor}).status, 0);
    // PipeWire takes a new default a moment after pactl returns: wait until the server says so.
    ASSERT_TRUE(qtest::WaitUntil(
        [&] { return server_->Pactl({"get-default-source"}).out == std::string(PulseServer::kSpeakersMonitor) + "\n"; },
        qtest::kReadyMs));
    EXPECT_FALSE(audio::GetDefaultDevice(audio::Direction::Input, d));
}

// What another program changed shows in our very next look once the server has done it (a fresh
// pactl says so), though the lists are kept between the server's change events; looking many
// times in between keeps answering the same.
TEST_F(AudioServerTest, ListsFollowChangesMadeElsewhere) {
    auto hasOutput = [](const char* uid) { return FindUid(audio::Direction::Output, uid).id != 0; };
    auto pactlSays = [&](std::vector<std::string> args, const std::string& part, bool present = true) {
        return qtest::WaitUntil(
            [&] { return (server_->Pactl(args).out.find(part) != std::string::npos) == present; }, qtest::kReadyMs);
    };
    const std::size_t outputs = audio::ListDevices(audio::Direction::Output).size();
    for (int i = 0; i < 200; ++i) ASSERT_EQ(audio::ListDevices(audio::Direction::Output).size(), outputs);

    // PipeWire lists a new device, takes a new default and a new volume a moment after pactl
    // returns, and tells each connection of them on its own time: there our look may wait for our
    // connection's news too.
    auto seen = [](const std::function<bool()>& check) {
        return qtest::OnPipeWire() ? qtest::WaitUntil(check, qtest::kReadyMs) : check();
    };
    auto loaded = server_->Pactl({"load-module", "module-null-sink", "sink_name=quelor_late_sink"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_TRUE(seen([&] { return hasOutput("quelor_late_sink"); }));
    EXPECT_EQ(audio::ListDevices(audio::Direction::Output).size(), outputs + 1);

    audio::Device late = FindUid(audio::Direction::Output, "quelor_late_sink");
    ASSERT_EQ(server_->Pactl({"set-default-sink", "quelor_late_sink"}).status, 0);
    ASSERT_TRUE(pactlSays({"get-default-sink"}, "quelor_late_sink"));
    audio::Device d;
    EXPECT_TRUE(seen([&] { return audio::GetDefaultDevice(audio::Direction::Output, d) && d.uid == "quelor_late_sink"; }))
        << d.uid;
    ASSERT_EQ(server_->Pactl({"set-sink-volume", "quelor_late_sink", "50%"}).status, 0);
    ASSERT_TRUE(pactlSays({"get-sink-volume", "quelor_late_sink"}, "/  50% /"));
    EXPECT_TRUE(seen([&] { return std::fabs(audio::GetVolume(audio::Direction::Output, late.id) - 0.125f) < 1e-3; }))
        << audio::GetVolume(audio::Direction::Output, late.id);

    ASSERT_EQ(server_->Pactl({"unload-module", loaded.out.substr(0, loaded.out.find('\n'))}).status, 0);
    ASSERT_TRUE(pactlSays({"list", "short", "sinks"}, "quelor_late_sink", false));
    EXPECT_FALSE(hasOutput("quelor_late_sink"));
    EXPECT_EQ(audio::GetVolume(audio::Direction::Output, late.id), -1.0f);
}

// Every change of the default another program makes shows in our look, however many come; a new
// device made the default at once (a headset plugged in) is the case PipeWire's server used to
// leave our kept connection behind on for good, several times in a hundred.
TEST_F(AudioServerTest, TheDefaultFollowsEveryChangeMadeElsewhere) {
    audio::Device d;
    ASSERT_TRUE(audio::GetDefaultDevice(audio::Direction::Output, d));
    for (int round = 0; round < 50; ++round) {
        const std::string name = "quelor_round_" + std::to_string(round);
        // New devices first, then back and forth between two that stay.
        const std::string target = round < 40 ? name : "quelor_round_" + std::to_string(round % 2);
        if (round < 40) {
            ASSERT_EQ(server_->Pactl({"load-module", "module-null-sink", "sink_name=" + name}).status, 0);
        }
        ASSERT_EQ(server_->Pactl({"set-default-sink", target}).status, 0);
        ASSERT_TRUE(qtest::WaitUntil([&] { return server_->Pactl({"get-default-sink"}).out == target + "\n"; },
                                     qtest::kReadyMs));
        auto ours = [&] { return audio::GetDefaultDevice(audio::Direction::Output, d) && d.uid == target; };
        EXPECT_TRUE(qtest::OnPipeWire() ? qtest::WaitUntil(ours, qtest::kReadyMs) : ours())
            << "round " << round << ": ours " << d.uid << ", the server's " << target;
    }
}

TEST_F(AudioServerTest, VolumeAndMuteReachTheServer) {
    audio::Device mic = FindUid(audio::Direction::Input, PulseServer::kMic);
    ASSERT_NE(mic.id, 0u);
    // pactl reports the volume in dB: a linear 0.5 is -6.02 dB.
    ASSERT_TRUE(audio::SetVolume(audio::Direction::Input, mic.id, 0.5f));
    auto r = server_->Pactl({"get-source-volume", PulseServer::kMic});
    EXPECT_NE(r.out.find("-6.02 dB"), std::string::npos) << r.out;
    EXPECT_NEAR(audio::GetVolume(audio::Direction::Input, mic.id), 0.5f, 1e-3);
    ASSERT_TRUE(audio::SetVolume(audio::Direction::Input, mic.id, 1.0f));
    r = server_->Pactl({"get-source-volume", PulseServer::kMic});
    EXPECT_NE(r.out.find("0.00 dB"), std::string::npos) << r.out;

    ASSERT_TRUE(audio::SetMute(audio::Direction::Input, mic.id, true));
    EXPECT_EQ(server_->Pactl({"get-source-mute", PulseServer::kMic}).out, "Mute: yes\n");
    EXPECT_EQ(audio::GetMute(audio::Direction::Input, mic.id), 1);
    ASSERT_TRUE(audio::SetMute(audio::Direction::Input, mic.id, false));
    EXPECT_EQ(server_->Pactl({"get-source-mute", PulseServer::kMic}).out, "Mute: no\n");

    EXPECT_FALSE(audio::SetVolume(audio::Direction::Input, 999, 0.5f));
    EXPECT_EQ(audio::GetMute(audio::Direction::Input, 999), -1);
}

// Waits until the server has played `frames` of what the stream gave it: what was asked for less
// what the server still holds.
static bool PlayedFor(audio::PlaybackStream& play, const std::atomic<std::int64_t>& asked, std::int64_t frames) {
    return qtest::WaitUntil([&] {
        const std::int64_t queued = play.LatencyFrames();
        return queued >= 0 && asked.load() - queued >= frames;
    });
}

// Captures `ms` of a device, from its first sound on, while paplay plays a file into the
// microphone feed. paplay starts only once the device has gone quiet: a server may still hold the
// end of what was played before (PipeWire's remapped sources keep the tail of the last sound in
// their buffer and hand it out when they resume), and that must not pass for the new sound.
static std::vector<std::int32_t> CaptureWhilePlaying(const audio::CaptureParams& base, const std::string& wav,
                                                     int ms, int* fragment = nullptr) {
    // Below -60 dB is not the sound yet: a resampler rings faintly just ahead of a sudden start.
    constexpr std::int64_t kSound = 2147483647 / 1000;
    auto loud = [](std::int32_t v) { return std::llabs((std::int64_t)v) >= kSound; };
    std::mutex m;
    std::vector<std::int32_t> got;
    size_t quietFrames = 0;
    bool listening = false;
    audio::CaptureParams p = base;
    p.onData = [&](const std::int32_t* s, size_t frames) {
        std::lock_guard<std::mutex> lock(m);
        if (!listening) {
            for (size_t f = 0; f < frames; ++f) {
                bool anyLoud = false;
                for (int c = 0; c < p.channels; ++c) anyLoud = anyLoud || loud(s[f * p.channels + c]);
                quietFrames = anyLoud ? 0 : quietFrames + 1;
            }
            return;
        }
        // Kept from the first sound on: the player starts some time after it is launched.
        size_t from = 0;
        if (got.empty())
            while (from < frames * p.channels && !loud(s[from])) ++from;
        from -= from % p.channels;
        got.insert(got.end(), s + from, s + frames * p.channels);
    };
    auto cap = audio::OpenCapture(p);
    EXPECT_TRUE(cap);
    if (!cap) return {};
    if (fragment) *fragment = cap->FragmentFrames();
    EXPECT_TRUE(cap->Start());
    EXPECT_TRUE(qtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return quietFrames >= static_cast<size_t>(p.rate) / 10;
    })) << "the device never went quiet";
    {
        std::lock_guard<std::mutex> lock(m);
        listening = true;
    }
    qtest::Background play({"paplay", "-d", PulseServer::kMicFeed, wav});
    EXPECT_TRUE(qtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return got.size() >= static_cast<size_t>(ms) * p.rate / 1000 * p.channels;
    })) << "no sound came";
    cap->Stop();
    std::lock_guard<std::mutex> lock(m);
    return got;
}

TEST_F(AudioServerTest, CaptureRecordsTheToneAtTheAskedRate) {
    qtest::TempDir tmp;
    // Left 440 Hz at -6 dB, right silent: picking channels shows which device channel feeds what.
    std::string wav = tmp / "tone.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine",
                          "440", "sine", "440", "remix", "1v0.5", "2v0"})
                  .status,
              0);
    struct Case {
        const char* device;
        int rate, channels;
        std::vector<int> map;
        std::vector<double> rms;  // expected per captured channel
    } cases[] = {
        {PulseServer::kMic, 44100, 2, {}, {0.354, 0.0}},
        {PulseServer::kMic, 44100, 2, {1, 0}, {0.0, 0.354}},
        {PulseServer::kMic, 48000, 1, {0}, {0.354}},  // the server converts the rate
        // A mono device on both channels, the feed folded into mono by the server's rule.
        {PulseServer::kMonoMic, 44100, 2, {0, 0}, {0.354 * qtest::MonoFoldGain(), 0.354 * qtest::MonoFoldGain()}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " at " + std::to_string(c.rate));
        audio::CaptureParams p;
        p.deviceId = FindUid(audio::Direction::Input, c.device).id;
        p.rate = c.rate;
        p.channels = c.channels;
        p.channelMap = c.map;
        int fragment = 0;
        auto got = CaptureWhilePlaying(p, wav, 1000, &fragment);
        EXPECT_GT(fragment, 0);
        EXPECT_LE(fragment, 2048);
        ASSERT_GT(got.size(), (size_t)c.rate / 2 * c.channels);
        std::vector<float> f(got.size());
        for (size_t i = 0; i < got.size(); ++i) f[i] = (float)(got[i] / 2147483647.0);
        for (int ch = 0; ch < c.channels; ++ch) {
            double hz, rms;
            Analyse(f, c.channels, ch, c.rate, hz, rms);
            EXPECT_NEAR(rms, c.rms[ch], 0.03) << "channel " << ch;
            if (c.rms[ch] > 0) {
                EXPECT_NEAR(hz, 440.0, 2.0) << "channel " << ch;
            }
        }
    }
}

TEST_F(AudioServerTest, PlaybackReachesTheSpeakers) {
    qtest::TempDir tmp;
    std::string out = tmp / "heard.wav";
    qtest::Background rec({"parecord", qtest::kRecordLatency, "-d", PulseServer::kSpeakersMonitor, "--rate=44100", "--channels=2",
                           "--format=s16le", "--file-format=wav", out});
    ASSERT_TRUE(qtest::WaitForRecorder(*server_, PulseServer::kSpeakersMonitor));
    // 1 kHz on the left at half scale, 500 Hz on the right at a quarter.
    std::atomic<std::int64_t> frame{0};
    audio::PlaybackParams p;
    p.deviceId = 0;  // the default output
    p.channels = 2;
    // What is measured is the tone on each speaker, not the delay: a 200 ms queue keeps a starved
    // machine (CI on two busy cores) from breaking the tone with underruns the 40 ms default allows.
    p.targetFrames = 44100 / 5;
    p.onRender = [&](std::int32_t* s, size_t n) {
        for (size_t i = 0; i < n; ++i, ++frame) {
            double t = (double)frame / 44100.0;
            s[2 * i] = (std::int32_t)std::lround(0.5 * std::sin(2 * M_PI * 1000 * t) * 2147483647.0);
            s[2 * i + 1] = (std::int32_t)std::lround(0.25 * std::sin(2 * M_PI * 500 * t) * 2147483647.0);
        }
        return n;
    };
    auto play = audio::OpenPlayback(p);
    ASSERT_TRUE(play);
    EXPECT_GT(play->RequestFrames(), 0);
    ASSERT_TRUE(play->Play());
    EXPECT_TRUE(PlayedFor(*play, frame, 44100 * 12 / 10));
    EXPECT_GE(play->LatencyFrames(), 0);
    play->Pause();
    std::int64_t paused = frame;
    // Part of what is tested: a while in which a paused stream must not ask.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frame.load(), paused) << "a paused stream asked for data";
    play.reset();
    rec.Stop();
    EXPECT_GT(paused, 44100 * 9 / 10);

    std::vector<float> heard;
    int rate = 0, channels = 0;
    ASSERT_TRUE(qtest::ReadAudioFloat(out, heard, rate, channels));
    ASSERT_EQ(channels, 2);
    // Only the part where the tone plays.
    std::vector<float> loud;
    for (size_t f = 0; f + 1 < heard.size(); f += 2)
        if (std::fabs(heard[f]) > 0.01 || !loud.empty()) {
            loud.insert(loud.end(), {heard[f], heard[f + 1]});
        }
    ASSERT_GT(loud.size(), 2u * 44100 / 2);
    loud.resize(2 * 44100 / 2);
    double hz, rms;
    Analyse(loud, 2, 0, 44100, hz, rms);
    EXPECT_NEAR(hz, 1000, 3);
    EXPECT_NEAR(rms, 0.354, 0.02);
    Analyse(loud, 2, 1, 44100, hz, rms);
    EXPECT_NEAR(hz, 500, 3);
    EXPECT_NEAR(rms, 0.177, 0.02);
}

TEST_F(AudioServerTest, MonoPlaybackIsHeardOnBothSpeakers) {
    qtest::TempDir tmp;
    std::string out = tmp / "heard.wav";
    qtest::Background rec({"parecord", qtest::kRecordLatency, "-d", PulseServer::kSpeakersMonitor, "--rate=44100", "--channels=2",
                           "--format=float32le", "--file-format=wav", out});
    ASSERT_TRUE(qtest::WaitForRecorder(*server_, PulseServer::kSpeakersMonitor));
    std::atomic<std::int64_t> frame{0};
    audio::PlaybackParams p;
    p.channels = 1;
    p.channelMap = {0};
    p.onRender = [&](std::int32_t* s, size_t n) {
        for (size_t i = 0; i < n; ++i, ++frame)
            s[i] = (std::int32_t)std::lround(0.5 * std::sin(2 * M_PI * 440 * (double)frame / 44100.0) * 2147483647.0);
        return n;
    };
    auto play = audio::OpenPlayback(p);
    ASSERT_TRUE(play);
    ASSERT_TRUE(play->Play());
    // The tone plays until the server has played 800 ms of it, however late it starts asking.
    ASSERT_TRUE(qtest::WaitUntil([&] { return frame.load() > 0; })) << "the server never asked for data";
    EXPECT_TRUE(PlayedFor(*play, frame, 44100 * 8 / 10));
    play.reset();
    rec.Stop();
    std::vector<float> heard;
    int rate = 0, channels = 0;
    ASSERT_TRUE(qtest::ReadAudioFloat(out, heard, rate, channels));
    double hzL, rmsL, hzR, rmsR;
    std::vector<float> loud;
    for (size_t f = 0; f + 1 < heard.size(); f += 2)
        if (std::fabs(heard[f]) > 0.01 || !loud.empty()) loud.insert(loud.end(), {heard[f], heard[f + 1]});
    ASSERT_GT(loud.size(), 2u * 44100 / 4);
    loud.resize(2 * 44100 / 4);
    Analyse(loud, 2, 0, 44100, hzL, rmsL);
    Analyse(loud, 2, 1, 44100, hzR, rmsR);
    EXPECT_NEAR(hzL, 440, 3);
    EXPECT_NEAR(hzR, 440, 3);
    EXPECT_GT(rmsL, 0.1);
    EXPECT_NEAR(rmsL, rmsR, 0.01);
}

TEST_F(AudioServerTest, AStreamOnAMissingDeviceIsRefused) {
    audio::CaptureParams c;
    c.deviceId = 4321;
    c.onData = [](const std::int32_t*, size_t) {};
    EXPECT_FALSE(audio::OpenCapture(c));
    audio::PlaybackParams p;
    p.deviceId = FindUid(audio::Direction::Input, PulseServer::kMic).id;  // an input is no output
    p.onRender = [](std::int32_t*, size_t n) { return n; };
    EXPECT_FALSE(audio::OpenPlayback(p));
}

// A sound server that starts after the program (a login that starts Quelor first) is found
// without a restart: the null back end asks for the server again every few seconds.
TEST(AudioNullBackend, AServerThatStartsLaterIsFoundWithoutARestart) {
    qtest::ScopedHome home;
    qtest::TempDir tmp;
    setenv("PULSE_SERVER", ("unix:" + tmp / "nobody-listens").c_str(), 1);
    audio::SetLogHandler([](const std::string&) {});
    audio::Disconnect();
    const auto before = audio::ListDevices(audio::Direction::Input);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].name, "Null Input");
    EXPECT_TRUE(audio::UsingNullBackend());
    {
        PulseServer server;  // names itself in PULSE_SERVER
        if (!server.ok()) GTEST_SKIP() << server.why();
        auto micShows = [] {
            for (const auto& d : audio::ListDevices(audio::Direction::Input))
                if (d.uid == PulseServer::kMic) return true;
            return false;
        };
        EXPECT_TRUE(qtest::WaitUntil(micShows));
        EXPECT_FALSE(audio::UsingNullBackend());
        audio::Disconnect();
    }
    unsetenv("PULSE_SERVER");
    audio::SetLogHandler(nullptr);
}

TEST(AudioNullBackend, StandsInWhenNoServerAnswersAndSaysSo) {
    qtest::ScopedHome home;
    qtest::TempDir tmp;
    setenv("PULSE_SERVER", ("unix:" + tmp / "nobody-listens").c_str(), 1);
    std::vector<std::string> lines;
    std::mutex m;
    audio::SetLogHandler([&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    });
    audio::Disconnect();
    auto inputs = audio::ListDevices(audio::Direction::Input);
    auto outputs = audio::ListDevices(audio::Direction::Output);
    EXPECT_TRUE(audio::UsingNullBackend());
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(inputs[0].name, "Null Input");
    EXPECT_EQ(outputs[0].name, "Null Output");
    audio::Device d;
    EXPECT_TRUE(audio::GetDefaultDevice(audio::Direction::Input, d));
    EXPECT_EQ(d.name, "Null Input");
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_EQ(lines.size(), 1u) << "one line, not one per call";
        EXPECT_NE(lines[0].find("null audio back end"), std::string::npos) << lines[0];
    }

    // Capture gives silence at the real-time pace; playback pulls at the same pace.
    std::atomic<size_t> captured{0}, nonzero{0}, rendered{0};
    audio::CaptureParams c;
    c.channels = 2;
    c.onData = [&](const std::int32_t* s, size_t n) {
        for (size_t i = 0; i < 2 * n; ++i)
            if (s[i]) ++nonzero;
        captured += n;
    };
    audio::PlaybackParams p;
    p.onRender = [&](std::int32_t*, size_t n) {
        rendered += n;
        return n;
    };
    auto cap = audio::OpenCapture(c);
    auto play = audio::OpenPlayback(p);
    ASSERT_TRUE(cap && play);
    ASSERT_TRUE(cap->Start());
    ASSERT_TRUE(play->Play());
    // The sleep is the measurement: how much half a second of running moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cap->Stop();
    play->Pause();
    size_t afterStop = captured;
    // Part of what is tested: a while in which a stopped stream must not deliver.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(captured.load(), afterStop);
    // Half a second at 44100 Hz, give or take a loaded machine's scheduling.
    EXPECT_GT(afterStop, 15000u);
    EXPECT_LT(afterStop, 24000u);
    EXPECT_GT(rendered.load(), 15000u);
    EXPECT_LT(rendered.load(), 24000u);
    EXPECT_EQ(nonzero.load(), 0u);
    cap.reset();
    play.reset();
    audio::SetLogHandler(nullptr);
    audio::Disconnect();
    unsetenv("PULSE_SERVER");
}

// The server dies while a question is on its way: the connection looked ready when the question
// was asked, so the answer is what stands in next, never an empty list taken for the server's.
TEST_F(AudioServerTest, AQuestionTheServerDiesOnIsAnsweredByWhatStandsInNext) {
    // Connected and ready before the server stops answering.
    ASSERT_FALSE(audio::ListDevices(audio::Direction::Input).empty());
    audio::SetLogHandler([](const std::string&) {});
    const pid_t server = server_->pid();
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    std::atomic<pid_t> asker{0};
    std::vector<audio::Device> inputs;
    std::thread ask([&] {
        asker = static_cast<pid_t>(syscall(SYS_gettid));
        inputs = audio::ListDevices(audio::Direction::Input);
    });
    // The asking thread goes to sleep once its question is sent and it waits for the answer.
    EXPECT_TRUE(qtest::WaitUntil([&] {
        if (!asker.load()) return false;
        const std::string stat = qtest::ReadFile("/proc/self/task/" + std::to_string(asker.load()) + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    }));
    kill(server, SIGKILL);
    ask.join();
    server_->Kill();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].name, "Null Input");
    audio::Device def;
    EXPECT_TRUE(audio::GetDefaultDevice(audio::Direction::Input, def));
    EXPECT_EQ(def.name, "Null Input");
    audio::SetLogHandler(nullptr);
}

TEST_F(AudioServerTest, StreamsOutliveAServerThatGoesAway) {
    std::atomic<size_t> got{0};
    audio::CaptureParams c;
    c.channels = 2;
    c.onData = [&](const std::int32_t*, size_t n) { got += n; };
    auto cap = audio::OpenCapture(c);
    audio::PlaybackParams p;
    p.onRender = [](std::int32_t* s, size_t n) {
        std::fill(s, s + 2 * n, 0);
        return n;
    };
    auto play = audio::OpenPlayback(p);
    ASSERT_TRUE(cap && play);
    ASSERT_TRUE(cap->Start());
    ASSERT_TRUE(play->Play());
    EXPECT_TRUE(qtest::WaitUntil([&] { return got.load() > 0; }));
    audio::SetLogHandler([](const std::string&) {});
    server_->Kill();
    // The next call finds the server gone and falls back; the streams made on the old connection
    // still work as objects (they just get no more data) and go away cleanly afterwards.
    auto inputs = audio::ListDevices(audio::Direction::Input);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].name, "Null Input");
    cap->Stop();
    play->Pause();
    EXPECT_EQ(play->LatencyFrames() >= -1, true);
    cap.reset();
    play.reset();
    audio::SetLogHandler(nullptr);
}
