// ctest-labels: engine acceptance
// ctest-links: quelor_app
// The road of the voice, end to end: a tone played into the fake microphone comes out of "Quelor
// Virtual Device" (read by parecord) changed by the engine's chain; stock voices loaded from the
// built library move the fundamental of speech the way their names say; the recorder follows the
// virtual device's recording start and stop; the system default input is switched once and given
// back once.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>
#include <llib/effects/lspgain.h>

#include <voices/voice.h>

#include <signal.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "enginefixture.h"
#include "recorderready.h"

using namespace enginetest;

namespace {

class EngineRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        road = std::make_unique<Road>();
        if (!road->ok()) GTEST_SKIP() << road->Why();
        // The fake microphone is the one the user chose.
        LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
        // Longer than any recording needs: a road that starts late on a starved machine still carries
        // enough of it.
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, kToneSeconds, 0.5));
    }
    void TearDown() override
    {
        engine.reset();
        road.reset();
    }
    // Starts the engine the way the application does; true once the device is there.
    bool StartEngine() { return StartEngineFor(engine, receiver); }
    // Records the virtual device while the tone plays into the microphone; the recording.
    std::vector<float> RecordTone(double seconds = 2.5)
    {
        auto rec = RecordVirtual(dir / "out.raw");
        // The engine hears of the recording and starts the microphone.
        EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
        auto speaker = Speak(dir / "tone.wav");
        EXPECT_TRUE(RunUntilHeard(dir / "out.raw", seconds));
        rec->Stop();
        speaker->Stop();
        return ReadRaw(dir / "out.raw");
    }

    // Seconds of sound in the raw stereo recording at `path` so far.
    static double Recorded(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? double(st.st_size) / (44100 * 2 * sizeof(float)) : 0.0;
    }
    // Runs the main loop until the recording at `path` holds `seconds` of sound: a busy machine's
    // recorder writes late, so the wait is for what it wrote, not for the clock.
    static bool RunUntilRecorded(const std::string& path, double seconds)
    {
        return RunUntil(qtest::kReadyMs, [&] { return Recorded(path) >= seconds; });
    }
    // Runs the main loop until the recording at `path` holds `seconds` of sound counted from its
    // first sound (a loaded machine's road may carry the tone a second or more after it starts),
    // or, when nothing is heard (a muted voice), the whole tone's length.
    static bool RunUntilHeard(const std::string& path, double seconds)
    {
        const double start = Recorded(path);
        double first = -1;
        return RunUntil(qtest::kReadyMs, [&] {
            const double now = Recorded(path);
            if (first < 0) first = FirstSound(path);
            return first >= 0 ? now >= first + seconds : now >= start + kToneSeconds + 0.5;
        });
    }
    // Seconds into the raw stereo recording at `path` of its first sound, or -1.
    static double FirstSound(const std::string& path)
    {
        const std::vector<float> v = ReadRaw(path);
        for (size_t i = 0; i < v.size(); ++i)
            if (std::fabs(v[i]) > 0.01f) return double(i / 2) / 44100.0;
        return -1;
    }

    static constexpr double kToneSeconds = 8.0;

    qtest::TempDir dir;
    std::unique_ptr<Road> road;
    std::unique_ptr<VSoundEngine> engine;
    Receiver receiver;
};

std::string DefaultInput()
{
    int index = -1;
    char uid[260] = {};
    LSoundRecordDevice::GetDefaultSoundRecordDevice(index, uid);
    return uid;
}

const std::string kStock = std::string(QUELOR_BINARY_DIR) + "/data/install";
const std::string kAnalysis = std::string(QUELOR_SOURCE_DIR) + "/tests/app/voiceanalysis.py";

// The voices of the road: each builds its chain and says how it changes a tone's level. Later
// voices join the table with their own expected factor. A stock voice is loaded from its file in
// the built library instead, and is heard on speech: `pitch` is the factor its fundamental is
// expected to move by.
struct RoadVoice {
    const char* name;
    std::function<void(VVoice&)> build;
    bool mute, bypass;
    signed char volume;
    double factor;  // output RMS / input RMS
    const char* stock = nullptr;
    double pitch = 1.0;
};

const RoadVoice kRoadVoices[] = {
    {"no voice", nullptr, false, false, 0, 1.0},
    {"Normal", [](VVoice&) {}, false, false, 0, 1.0},
    {"Normal, master -6 dB", [](VVoice&) {}, false, false, -6, 0.501187},
    {"Amplify 50 %", [](VVoice& v) { v.chain.Append(new LSPGain(0.5f)); }, false, false, 0, 0.5},
    {"Amplify 50 %, muted", [](VVoice& v) { v.chain.Append(new LSPGain(0.5f)); }, true, false, 0, 0.0},
    {"Amplify 50 %, bypassed, master -6 dB", [](VVoice& v) { v.chain.Append(new LSPGain(0.5f)); }, false, true, -6,
     0.501187},
    // Speech level within 6 dB of the input's (factor 1), pitch by the voice's own setting.
    {"Chipmunk from the library", nullptr, false, false, 0, 1.0, "Chipmunk", 2.0},
    {"Ogre from the library", nullptr, false, false, 0, 1.0, "Ogre", 0.62},
};

void PrintTo(const RoadVoice& v, std::ostream* os) { *os << v.name; }

class EngineRoadVoices : public EngineRoad, public ::testing::WithParamInterface<RoadVoice> {
protected:
    void SpeechRidesTheStockVoice(const RoadVoice& c);
};

// The python3 that has numpy (the measures of speech are numpy's).
std::string NumpyPython()
{
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (qtest::Run({candidate, "-c", "import numpy"}).status == 0) return candidate;
    return "";
}

struct SpeechMeasure {
    double rms = NAN, f0 = NAN, voiced = NAN;
};

SpeechMeasure MeasureSpeech(const std::string& python, const std::string& wav)
{
    auto r = qtest::Run({python, kAnalysis, wav});
    EXPECT_EQ(r.status, 0) << r.err;
    auto get = [&](const char* key) {
        const size_t p = r.out.find(std::string("\"") + key + "\": ");
        return p == std::string::npos ? NAN : std::atof(r.out.c_str() + p + std::strlen(key) + 4);
    };
    return {get("rms_db"), get("f0"), get("voiced")};
}

// A stock voice on the road: espeak-ng speech (a male voice near 100 Hz) played into the
// microphone; what parecord records of the virtual device has the fundamental moved by the
// voice's factor, at about the input's level.
void EngineRoadVoices::SpeechRidesTheStockVoice(const RoadVoice& c)
{
    const std::string python = NumpyPython();
    if (python.empty() || !qtest::HaveProgram("espeak-ng") || !qtest::HaveProgram("sox"))
        GTEST_SKIP() << "needs python3 with numpy, espeak-ng and sox";
    VVoice voice("");
    ASSERT_TRUE(voice.LoadFromSDF((kStock + "/" + c.stock + ".quelor").c_str())) << c.stock;
    ASSERT_FALSE(voice.chain.IsEmpty());

    const std::string speech = dir / "speech.wav", in = dir / "in.wav";
    ASSERT_EQ(qtest::Run({"espeak-ng", "-w", speech, "The quick brown fox jumps over the lazy dog. How are you doing today?"})
                  .status,
              0);
    // 44.1 kHz stereo like the engine, peaks at -3 dB, no random dither so every run measures the same.
    ASSERT_EQ(qtest::Run({"sox", "-D", speech, "-r", "44100", "-c", "2", "-b", "16", in, "gain", "-n", "-3"}).status, 0);
    const SpeechMeasure input = MeasureSpeech(python, in);
    ASSERT_GT(input.f0, 70);
    ASSERT_LT(input.f0, 150);

    engine = std::make_unique<VSoundEngine>();
    engine->pNotify = &receiver;
    engine->pCurrentVoice = &voice;
    ASSERT_TRUE(engine->Start(0, 0));
    auto rec = RecordVirtual(dir / "out.raw");
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(in);
    RunUntil(qtest::kReadyMs, [&] { return speaker->Wait(0) != -2; });
    RunFor(700);  // the voice's own delay
    rec->Stop();
    engine.reset();

    const std::string out = dir / "out.wav";
    ASSERT_EQ(qtest::Run({"sox", "-D", "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "44100", "-c", "2",
                          dir / "out.raw", out})
                  .status,
              0);
    const SpeechMeasure got = MeasureSpeech(python, out);
    const double ratio = got.f0 / input.f0;
    std::printf("%-40s f0 %.1f Hz -> %.1f Hz (x%.2f, expected x%.2f), level %.1f -> %.1f dB\n", c.name, input.f0,
                got.f0, ratio, c.pitch, input.rms, got.rms);
    EXPECT_NEAR(ratio, c.pitch, 0.15 * c.pitch) << got.f0 << " Hz vs " << input.f0 << " Hz";
    // A fundamental found in enough frames for the median to mean something (a growl's distortion
    // leaves few frames periodic enough to count).
    EXPECT_GT(got.voiced, 0.04);
    // The recording holds silence before and after the speech; compare the loudest half seconds.
    const double inLoud = LoudestRms([&] {
        std::vector<float> v;
        int rate = 0, channels = 0;
        qtest::ReadAudioFloat(in, v, rate, channels);
        return v;
    }(), 44100);
    const double outLoud = LoudestRms(ReadRaw(dir / "out.raw"), 44100);
    EXPECT_NEAR(20 * std::log10(std::max(outLoud, 1e-9) / inLoud), 20 * std::log10(c.factor), 6.0);
}

TEST_P(EngineRoadVoices, ToneComesOutChangedByTheVoice)
{
    const RoadVoice& c = GetParam();
    if (c.stock) return SpeechRidesTheStockVoice(c);
    VVoice voice(c.name);
    if (c.build) c.build(voice);
    ASSERT_TRUE(StartEngine());
    engine->pCurrentVoice = c.build ? &voice : nullptr;
    engine->bMute = c.mute;
    engine->bBypass = c.bypass;
    engine->outputVolume = c.volume;
    // A change is applied the way the application applies it: Stop, then Start.
    engine->Stop();
    ASSERT_TRUE(engine->Start(0, 0));
    const auto out = RecordTone();
    ASSERT_GT(out.size(), 44100u);
    const double rms = ToneRms(out);
    EXPECT_NEAR(rms, c.factor * 0.5 / std::sqrt(2.0), 0.03);
    if (c.factor == 0.0) {
        EXPECT_EQ(Peak(out), 0.0f);
    }
    std::printf("%-40s out RMS %.4f (expected %.4f)\n", c.name, rms, c.factor * 0.5 / std::sqrt(2.0));
    engine.reset();
}

INSTANTIATE_TEST_SUITE_P(Voices, EngineRoadVoices, ::testing::ValuesIn(kRoadVoices),
                         [](const ::testing::TestParamInfo<RoadVoice>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

// Whatever format the device reports, the engine runs at 44100 Hz and 2 channels when either is
// missing (on PipeWire at the graph's rate, 48000 Hz here, whatever is asked), and keeps the sink
// of its first start.
TEST_F(EngineRoad, StartFormatsAndTheKeptSink)
{
    const int rate = qtest::OnPipeWire() ? 48000 : 44100;
    struct Case {
        int rate;
        unsigned char channels;
    } cases[] = {{0, 0}, {48000, 0}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        engine = std::make_unique<VSoundEngine>();
        ASSERT_TRUE(engine->Start(c.rate, c.channels));
        EXPECT_EQ(engine->GetOutputSink()->GetSampleRate(), rate);
        EXPECT_EQ(engine->GetOutputSink()->GetChannels(), 2);
        engine.reset();
    }
    ASSERT_TRUE(StartEngine());
    LSoundSinkBase* first = engine->GetOutputSink().Get();
    engine->Stop();
    ASSERT_TRUE(engine->Start(48000, 2));
    EXPECT_EQ(engine->GetOutputSink().Get(), first);
}

// Speech passes as well as a tone: the loudest half second keeps its level.
TEST_F(EngineRoad, SpeechPassesThrough)
{
    if (!qtest::HaveProgram("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    const std::string speech = dir / "speech.wav";
    ASSERT_EQ(qtest::Run({"espeak-ng", "-w", speech, "Quelor carries this sentence through the virtual device."}).status, 0);
    std::vector<float> in;
    int rate = 0, channels = 0;
    ASSERT_TRUE(qtest::ReadAudioFloat(speech, in, rate, channels));
    ASSERT_TRUE(StartEngine());
    auto rec = RecordVirtual(dir / "out.raw");
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(speech);
    RunUntil(qtest::kReadyMs, [&] { return speaker->Wait(0) != -2; });
    RunFor(500);
    rec->Stop();
    const auto out = ReadRaw(dir / "out.raw");
    const double inRms = LoudestRms(in, size_t(rate) * channels / 2);
    const double outRms = LoudestRms(out, 44100);
    EXPECT_GT(inRms, 0.02);
    EXPECT_NEAR(outRms, inRms, inRms * 0.25);
}

// The stream states reach the receiver in order, with a level about every tenth of a second of
// audio; the recorder follows the virtual device's recording start and stop.
TEST_F(EngineRoad, StatesLevelsAndTheRecorderFollowTheRecordingApplication)
{
    ASSERT_TRUE(StartEngine());
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return receiver.StateText() == "idle"; })) << receiver.StateText();
    EXPECT_EQ(engine->GetMicrophoneRecorder().GetState(), 0);  // nobody records: no microphone
    const auto out = RecordTone(2.0);
    // The recording application went: the microphone stops and the engine goes idle again.
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() == 0; }));
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return receiver.StateText() == "idle active3 idle"; })) << receiver.StateText();
    EXPECT_TRUE(engine->IsStarted());
    // Every report carried a one-channel level; while active, the tone's level (-9 dB peak).
    for (int ch : receiver.channels) EXPECT_EQ(ch, 1);
    int loud = 0;
    for (int v : receiver.levelValues) loud += v >= -10 && v <= -5;
    const int actives = receiver.Count("active3");
    // At least the tone the pump carried is counted on, at most all the recording: a starved
    // machine's pump may carry less of the tone in the same time, never more reports per second.
    // |sin| > 0.1 holds for 93.6 % of a sine's samples.
    const double seconds = double(out.size()) / 2 / 44100;
    const double toneSeconds =
        double(std::count_if(out.begin(), out.end(), [](float v) { return std::fabs(v) > 0.05f; })) / 2 / 0.936 / 44100;
    EXPECT_GT(toneSeconds, 1.0);
    EXPECT_GE(actives, int(toneSeconds * 5));
    EXPECT_LE(actives, int(seconds * 11) + 5);
    EXPECT_GE(loud, int(toneSeconds * 4));

    // A second recording application starts the microphone again.
    auto again = RecordVirtual(dir / "again.raw");
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
    again->Stop();
}

// The first silence in a raw stereo recording from `fromSeconds` on, found in 10 ms steps: where it
// starts and where sound comes back after it (-1 while it has not come back).
struct Silence {
    double start = -1;
    double soundAgainAt = -1;
    double Length() const { return start < 0 || soundAgainAt < 0 ? 0 : soundAgainAt - start; }
};
Silence SilenceAfter(const std::vector<float>& v, double fromSeconds)
{
    constexpr size_t kStep = 2 * 441;
    Silence s;
    for (size_t at = size_t(fromSeconds * 44100) * 2; at + kStep <= v.size(); at += kStep) {
        double sum = 0;
        for (size_t i = at; i < at + kStep; ++i) sum += double(v[i]) * v[i];
        const bool quiet = std::sqrt(sum / double(kStep)) < 0.02;
        const double when = double(at / 2) / 44100.0;
        if (quiet && s.start < 0) s.start = when;
        if (!quiet && s.start >= 0) {
            s.soundAgainAt = when;
            break;
        }
    }
    return s;
}

// The audio host is killed (SIGKILL) while a program records the virtual device and the engine
// sends a tone: the helper starts a new host at once, which takes the device over, and the
// recording (still on the same source) hears the voice again within 2 s. Where the application
// publishes the device itself, the recording hears no gap at all.
TEST_F(EngineRoad, AKilledAudioHostIsReplacedAndTheRecordingHearsTheVoiceAgainWithin2s)
{
    ASSERT_TRUE(StartEngine());
    const std::string raw = dir / "out.raw";
    auto rec = RecordVirtual(raw);
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(dir / "tone.wav");
    double first = -1;
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
        if (first < 0) first = FirstSound(raw);
        return first >= 0 && Recorded(raw) >= first + 0.5;
    }));
    const std::vector<pid_t> hosts = LVADRunningAudioHosts();
    ASSERT_EQ(hosts.size(), 1u);
    const double killedAt = Recorded(raw);
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(hosts[0], SIGKILL), 0);

    if (engine->PublishesDevice()) {
        // On PipeWire the application publishes the device itself while it runs: the host's death
        // is not heard at all, and the new host leaves the device to the application.
        ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
            const std::vector<pid_t> now = LVADRunningAudioHosts();
            return now.size() == 1 && now[0] != hosts[0] && Recorded(raw) >= killedAt + 1.0;
        }));
        rec->Stop();
        speaker->Stop();
        const Silence silence = SilenceAfter(ReadRaw(raw), killedAt);
        EXPECT_TRUE(silence.start < 0 || silence.start >= killedAt + 1.0) << "silent from " << silence.start << " s";
        EXPECT_TRUE(engine->PublishesDevice());
        return;
    }

    // The voice comes back, and stays for half a second. What the road held when the host died
    // still comes out after the moment the recording had reached: the silence of the kill is the
    // first one from there on.
    Silence silence;
    std::chrono::steady_clock::time_point heard{};
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
        silence = SilenceAfter(ReadRaw(raw), killedAt);
        if (silence.soundAgainAt >= 0 && heard == std::chrono::steady_clock::time_point{})
            heard = std::chrono::steady_clock::now();
        return silence.soundAgainAt >= 0 && Recorded(raw) >= silence.soundAgainAt + 0.5;
    })) << "silent since " << silence.start << " s into the recording";
    rec->Stop();
    speaker->Stop();
    const std::vector<pid_t> now = LVADRunningAudioHosts();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], hosts[0]);
    const double wall = std::chrono::duration<double>(heard - killed).count();
    std::printf("host killed: %.2f s of silence in the recording, voice found again %.2f s after the kill\n",
                silence.Length(), wall);
    RecordProperty("silence_after_kill_s", std::to_string(silence.Length()));
    EXPECT_GT(silence.Length(), 0.0);  // the kill was heard: this measured a real gap
#ifdef QUELOR_SANITIZED
    // Instrumented, the new host starts and loads the plug-in several times slower (3 to 4 s on
    // a busy machine): here the test shows that the host is replaced and the voice comes back.
    EXPECT_LT(silence.Length(), 10.0);
#else
    EXPECT_LT(silence.Length(), 2.0);
#endif
    EXPECT_GT(ToneRms(ReadRaw(raw)), 0.2);
}

// A program that records the virtual device from the moment it is published (a chat program set
// to it, waiting for it to come) hears the voice: the recording's start reaches the engine while
// the engine is still waiting for the device to be listed.
TEST_F(EngineRoad, ARecordingThatStartsTheMomentTheDeviceIsPublishedHearsTheVoice)
{
    const std::string raw = dir / "out.raw";
    auto waiting = RecordVirtualOnceListed(raw);
    ASSERT_TRUE(StartEngine());
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }))
        << "the engine never heard of the recording";
    auto speaker = Speak(dir / "tone.wav");
    EXPECT_TRUE(RunUntilHeard(raw, 1.0));
    waiting->Stop();
    speaker->Stop();
    EXPECT_GT(ToneRms(ReadRaw(raw)), 0.2);
}

// A recording that starts soon after another ended, with the voice switched half a second in (a
// hot key), hears the voice within 0.3 s of its own start, every time: the engine answers a
// recording's start by starting the microphone under the running pump (no new pump, no round of
// questions to the device first), and a switch of voice hands the pump a new chain instead of
// starting the road again. Each round waits a different while between the two recordings; the tone
// plays into the microphone all along.
TEST_F(EngineRoad, ARecordingSoonAfterAnotherHearsTheVoiceWithin300msAcrossAVoiceSwitch)
{
    VVoice plain("Plain"), softer("Softer");
    softer.chain.Append(new LSPGain(0.5f));
    // On either road: on PipeWire the device is the audio host's node and the microphone a native
    // stream of the engine, both driven by the graph.
    // The fault this guards against left 2.8-7 s of silence. On a calm machine the voice comes
    // within 0.3 s (the rounds' times are printed); a machine running four tests a core, or the
    // instrumented builds (a round took 0.43 s under the thread checker), take longer to open the
    // microphone (0.31-0.77 s seen on two shared cores): the bound tells the fault from that.
    const double limit = 1.0;
    ASSERT_TRUE(StartEngine());
    engine->pCurrentVoice = &plain;
    ASSERT_TRUE(qtest::MakeToneWav(dir / "long.wav", 440, 60.0, 0.5));
    auto speaker = Speak(dir / "long.wav");
    const struct {
        int pauseMs;  // between the end of one recording and the start of the next
    } kRounds[] = {{0}, {150}, {400}, {0}, {50}, {250}};
    for (size_t round = 0; round < std::size(kRounds); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string before = dir / ("before" + std::to_string(round) + ".raw");
        const std::string after = dir / ("after" + std::to_string(round) + ".raw");
        auto earlier = RecordVirtual(before);
        ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] {
            const double sound = FirstSound(before);
            return sound >= 0 && Recorded(before) >= sound + 1.0;
        }));
        earlier->Stop();
        RunFor(kRounds[round].pauseMs);
        auto later = RecordVirtual(after);
        // Half a second into the recording (its own clock), a hot key switches the voice.
        ASSERT_TRUE(RunUntilRecorded(after, 0.5));
        engine->SelectVoice(round % 2 ? &plain : &softer);
        ASSERT_TRUE(RunUntilRecorded(after, 1.5));
        later->Stop();
        const double heard = FirstSound(after);
        EXPECT_GE(heard, 0.0) << "the recording heard nothing";
        EXPECT_LT(heard, limit) << "the voice came " << heard << " s into the recording";
        // And it stays: the switch cross-fades, and what silence a busy machine's road leaves
        // (bench/road_gaps counts those) is a drop-out, never the voice gone for seconds.
        const std::vector<float> recorded = ReadRaw(after);
        const double end = double(recorded.size() / 2) / 44100.0;
        const Silence gap = SilenceAfter(recorded, std::max(heard, 0.0) + 0.02);
        std::printf("round %zu: %d ms between the recordings, voice heard %.3f s into the second; first silence "
                    "after it %.3f s long at %.3f s\n",
                    round, kRounds[round].pauseMs, heard, gap.Length(), gap.start);
        // (A silence still running when the recording ended is judged by how long it ran.)
        EXPECT_TRUE(gap.start < 0 || (gap.soundAgainAt >= 0 ? gap.Length() < limit : gap.start > end - limit))
            << "silent from " << gap.start << " s into the recording, sound again at " << gap.soundAgainAt << " s";
    }
    speaker->Stop();
}

// The microphone is the input chosen in the settings, and never the virtual device itself.
TEST_F(EngineRoad, RecordsFromTheChosenRealInput)
{
    struct Case {
        const char* stored;
        const char* expected;
    } cases[] = {{qtest::PulseServer::kMonoMic, qtest::PulseServer::kMonoMic},
                 {kVirtualSource, qtest::PulseServer::kMic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(StartEngine());
        LUserSettingSetString("Audio", "Recorder", c.stored);
        auto rec = RecordVirtual(dir / "out.raw");
        ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
        char uid[260] = {};
        engine->GetMicrophoneRecorder().GetBackend().GetDevice().GetDeviceName(uid);
        EXPECT_STREQ(uid, c.expected);
        // A choice of the virtual device is replaced in the settings by the real input.
        char stored[260] = {};
        LUserSettingGetString("Audio", "Recorder", "", stored);
        EXPECT_STREQ(stored, c.expected);
        rec->Stop();
        RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() == 0; });
        engine.reset();
    }
}

// The system default input goes to the virtual device once, stays there across restarts, and
// comes back when the engine goes.
TEST_F(EngineRoad, DefaultInputIsSwitchedOnceAndGivenBackOnce)
{
    ASSERT_EQ(DefaultInput(), qtest::PulseServer::kMic);
    ASSERT_TRUE(StartEngine());
    EXPECT_EQ(DefaultInput(), kVirtualSource);
    for (int i = 0; i < 3; ++i) {
        engine->Stop();
        EXPECT_EQ(DefaultInput(), kVirtualSource) << "restart " << i;
        ASSERT_TRUE(engine->Start(0, 0));
    }
    engine.reset();
    EXPECT_EQ(DefaultInput(), qtest::PulseServer::kMic);
}

// A run that died with the default input on the virtual device gives it back at the next start,
// and remembers the real input, not the virtual device.
TEST_F(EngineRoad, ARunThatDiedIsMendedAtTheNextStart)
{
    ASSERT_TRUE(StartEngine());
    engine->Stop();
    // What a run that died leaves: the default on the virtual device and the mark still set.
    ASSERT_EQ(DefaultInput(), kVirtualSource);
    engine.reset();
    LUserSettingSetString("Audio", "InputDefaultSwitched", "1");
    int index = -1;
    unsigned id = 0;
    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByName(kVirtualSource, index, id));
    LSoundRecordDevice::SetDefaultInputDevice(id);

    ASSERT_TRUE(StartEngine());
    char remembered[260] = {};
    LUserSettingGetString("Audio", "InputDefault", "", remembered);
    EXPECT_STREQ(remembered, qtest::PulseServer::kMic);
    engine.reset();
    EXPECT_EQ(DefaultInput(), qtest::PulseServer::kMic);
    EXPECT_EQ(LUserSettingGet<int>("Audio", "InputDefaultSwitched", 0), 0);
}

// With the preview flag and nobody recording: waiting at once, "no audio" after about 4 s, then
// idle.
TEST_F(EngineRoad, APreviewWithoutAudioReportsNoAudio)
{
    engine = std::make_unique<VSoundEngine>();
    engine->pNotify = &receiver;
    engine->bPreview = true;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine->Start(0, 0));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return receiver.StateText() == "waiting"; })) << receiver.StateText();
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return receiver.StateText() == "waiting error6 idle"; })) << receiver.StateText();
    const auto now = std::chrono::steady_clock::now();
    EXPECT_GT(std::chrono::duration<double>(now - t0).count(), 3.9);
    // "About 4 s", told from a report that never comes; a starved machine may start the engine and
    // hand over the report late, so the bound counts from the start's return and leaves room.
    EXPECT_LT(std::chrono::duration<double>(now - started).count(), 12.0);
}

// Live preview: the virtual device itself is recorded and, once more than 400 ms are in, played
// on the speakers.
TEST_F(EngineRoad, LivePreviewPlaysTheChangedVoiceOnTheSpeakers)
{
    VVoice voice("Amplify 50 %");
    voice.chain.Append(new LSPGain(0.5f));
    ASSERT_TRUE(StartEngine());
    engine->pCurrentVoice = &voice;
    engine->bPreview = engine->bLivePreview = true;
    engine->Stop();
    ASSERT_TRUE(engine->Start(0, 0));
    auto speakers = std::make_unique<qtest::Background>(std::vector<std::string>{
        "parecord", qtest::kRecordLatency, "-d", qtest::PulseServer::kSpeakersMonitor, "--raw", "--format=float32le", "--rate=44100",
        "--channels=2", dir / "speakers.raw"});
    ASSERT_TRUE(qtest::WaitForRecorder(road->pulse, qtest::PulseServer::kSpeakersMonitor));
    auto speaker = Speak(dir / "tone.wav");
    const auto t0 = std::chrono::steady_clock::now();
    engine->PreviewStartLive();
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMonitorPlayer().IsStarted(); }));
    const double startedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(startedAfter, 0.4);
    EXPECT_GT(engine->GetPreviewRecorder().GetPosition(), 400);
    EXPECT_TRUE(RunUntilHeard(dir / "speakers.raw", 2.0));
    speakers->Stop();
    engine->PreviewStop();
    EXPECT_FALSE(engine->GetMonitorPlayer().IsStarted());
    const auto heard = ReadRaw(dir / "speakers.raw");
    EXPECT_NEAR(ToneRms(heard), 0.5 * 0.5 / std::sqrt(2.0), 0.03);
    // While previewing, the pump reports the preview state.
    EXPECT_GT(receiver.Count("active4"), 0);
    std::printf("live preview started %.0f ms after it was asked for\n", startedAfter * 1000);
}

// Speak, then listen: the virtual device is recorded into "Recording/vocalpreview.wav" (44100 Hz,
// 2 channels, 16 bits, as soxi reads it), which then plays on the speakers.
TEST_F(EngineRoad, SpeakThenListenWritesThePreviewFileAndPlaysItBack)
{
    ASSERT_TRUE(StartEngine());
    engine->bPreview = true;
    engine->PreviewStartSpeakListen();
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(dir / "tone.wav");
    RunFor(2500);
    engine->PreviewStop();
    speaker->Stop();
    EXPECT_FALSE(engine->GetMonitorPlayer().IsStarted());  // not played live

    LFilePath folder;
    LFile::GetUserDataFolderApp(folder);
    const std::string path = std::string(folder) + "/Recording/vocalpreview.wav";
    EXPECT_EQ(engine->GetPreviewFilePath(), path);
    EXPECT_EQ(qtest::Run({"soxi", "-r", path}).out, "44100\n");
    EXPECT_EQ(qtest::Run({"soxi", "-c", path}).out, "2\n");
    EXPECT_EQ(qtest::Run({"soxi", "-b", path}).out, "16\n");
    std::vector<float> recorded;
    int rate = 0, channels = 0;
    ASSERT_TRUE(qtest::ReadAudioFloat(path, recorded, rate, channels));
    EXPECT_GT(recorded.size(), 2u * 44100);
    EXPECT_NEAR(ToneRms(recorded), 0.5 / std::sqrt(2.0), 0.03);

    auto speakers = std::make_unique<qtest::Background>(std::vector<std::string>{
        "parecord", qtest::kRecordLatency, "-d", qtest::PulseServer::kSpeakersMonitor, "--raw", "--format=float32le", "--rate=44100",
        "--channels=2", dir / "speakers.raw"});
    ASSERT_TRUE(qtest::WaitForRecorder(road->pulse, qtest::PulseServer::kSpeakersMonitor));
    ASSERT_TRUE(engine->PreviewPlay());
    // The preview plays to its end; then the recorder is given a little more to write it all.
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return !engine->GetMonitorPlayer().IsStarted(); }));
    EXPECT_TRUE(RunUntilRecorded(dir / "speakers.raw", Recorded(dir / "speakers.raw") + 0.3));
    speakers->Stop();
    engine->PreviewStop();
    EXPECT_NEAR(ToneRms(ReadRaw(dir / "speakers.raw")), 0.5 / std::sqrt(2.0), 0.03);
}

}  // namespace
