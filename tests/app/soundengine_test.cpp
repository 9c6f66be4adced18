// ctest-labels: engine
// ctest-links: quelor_app
// The engine's chains over memory sources (voice, mute, bypass, noise gate, background, master
// gain, the final guard), its pump thread (bursts, block sizes, levels, chain swaps under the
// lock) and the preview plumbing. A private sound server stands behind every test: the engine's
// recorders and player look at the device lists when they are made.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>
#include <llib/effects/lsppeaklimit.h>
#include <llib/sound/lsoundprocessbase.h>
#include <llib/sound/lwavefile.h>
#include <platform/runloop.h>

#include <engine/outputguard.h>
#include <voices/voice.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "soundfixtures.h"
#include "enginefixture.h"

using sndtest::MemorySink;
using sndtest::MemorySource;
using namespace enginetest;

namespace {

// Stereo frames of one value.
std::vector<float> Constant(long long frames, float value) { return std::vector<float>(size_t(frames) * 2, value); }

// Reads `frames` frames of a chain.
std::vector<float> ReadAll(LSoundSource& chain, long long frames)
{
    std::vector<float> out(size_t(frames) * chain->GetChannels());
    chain->Read(out.data(), frames);
    return out;
}

// A live input: its end grows with the wall clock, and each frame's value tells its position.
class LiveSource : public LSoundSourceBase {
public:
    LiveSource() : LSoundSourceBase(44100, 2, 1.0f), t0(std::chrono::steady_clock::now()) {}
    static float ValueAt(long long frame) { return 0.001f * float(frame % 500 + 1); }
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, ++pos) buffer[2 * i] = buffer[2 * i + 1] = ValueAt(pos);
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override
    {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return (long long)(s * 44100);
    }
    bool IsStreaming() const override { return true; }
    std::chrono::steady_clock::time_point t0;
    std::atomic<long long> pos{0};
};

// A memory source whose end the test moves.
class GrowingSource : public MemorySource {
public:
    explicit GrowingSource(std::vector<float> data) : MemorySource(std::move(data), 44100, 2, 1.0f) {}
    long long GetEndSample() const override { return end.load(); }
    std::atomic<long long> end{0};
};

// A memory source that counts how often the pump asks how much it holds.
class PolledSource : public MemorySource {
public:
    explicit PolledSource(std::vector<float> data) : MemorySource(std::move(data), 44100, 2, 1.0f) {}
    long long GetEndSample() const override
    {
        ++polls;
        return MemorySource::GetEndSample();
    }
    mutable std::atomic<int> polls{0};
};

// Records the size of every write (thread-safe enough for reading after the pump stopped).
class SizeSink : public MemorySink {
public:
    SizeSink() : MemorySink(44100, 2) {}
    void Write(const float* b, long long frames) override
    {
        std::lock_guard<std::mutex> lk(m);
        sizes.push_back(frames);
        MemorySink::Write(b, frames);
    }
    std::mutex m;
    std::vector<long long> sizes;
};

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        pulse = std::make_unique<qtest::PulseServer>();
        if (!pulse->ok()) GTEST_SKIP() << pulse->why();
        engine = std::make_unique<VSoundEngine>();
        engine->pNotify = &receiver;
    }
    void TearDown() override
    {
        engine.reset();
        pulse.reset();
    }
    // A new memory input for the live chain; the engine's chain over it.
    LSoundSource Chain(std::vector<float> input)
    {
        input_ = new MemorySource(std::move(input), 44100, 2, 1.0f);
        engine->SetInputSource(LSoundSource(input_));
        return engine->BuildEffectChain();
    }
    // The pump over the chain of `first` on a live input (LiveSource), swapped forty times between
    // `second` and `first`, one swap every 15 ms, until more than half a second has reached `sink`;
    // then the engine stops. The frames written, each of them an input frame read once (-1 if not).
    // `out` (a SizeSink) outlives the engine's Stop.
    long long SwapWhileRunning(VVoice& first, VVoice& second, const LSoundSink& out)
    {
        auto* sink = static_cast<SizeSink*>(out.Get());
        auto* live = new LiveSource;
        engine->SetInputSource(LSoundSource(live));
        engine->pCurrentVoice = &first;
        VProcessThread& pump = engine->GetProcessThread();
        pump.source = engine->BuildEffectChain();
        pump.sink = out;
        pump.SetState(kStreamStateUnknown);
        if (!pump.Start(LThread::kPriorityNormal)) return -1;
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            engine->pCurrentVoice = i % 2 ? &first : &second;
            engine->SwapChain();
        }
        // Half a second through, however slowly a busy machine ran the pump meanwhile.
        EXPECT_TRUE(qtest::WaitUntil([&] {
            std::lock_guard<std::mutex> lk(sink->m);
            return sink->GetFramesWritten() > 44100 / 2;
        }));
        engine->Stop();
        std::lock_guard<std::mutex> lk(sink->m);
        const long long frames = sink->GetFramesWritten();
        return frames == live->pos.load() ? frames : -1;
    }
    // A 16-bit stereo WAV whose every second holds one value: 0.1, 0.2, 0.3 ...
    std::string SteppedWav(const std::string& name, int seconds, unsigned char channels = 2)
    {
        const std::string path = dir / name;
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 44100, channels, 16, 0);
        std::vector<float> second(44100 * channels);
        for (int s = 0; s < seconds; ++s) {
            std::fill(second.begin(), second.end(), 0.1f * float(s + 1));
            sink->Write(second.data(), 44100);
        }
        sink.Close();
        return path;
    }

    std::unique_ptr<qtest::PulseServer> pulse;
    std::unique_ptr<VSoundEngine> engine;
    Receiver receiver;
    qtest::TempDir dir;
    MemorySource* input_ = nullptr;
    VVoice amplify{"Amplify 50"};
    VVoice normal{"Normal"};
};

// ---- chains --------------------------------------------------------------------------------------

TEST_F(Engine, ChainOfVoiceMuteBypassAndMasterGain)
{
    amplify.chain.Append(new LSPGain(0.5f));
    struct Case {
        const char* what;
        VVoice* voice;
        bool mute, bypass;
        signed char volume;
        float expected;  // for an input of 0.4
    } cases[] = {
        {"no voice", nullptr, false, false, 0, 0.4f},
        {"no voice, mute has no effect", nullptr, true, false, 0, 0.4f},
        {"no voice, master gain", nullptr, false, false, -6, 0.4f * 0.501187f},
        {"empty voice", &normal, false, false, 0, 0.4f},
        {"amplify 50 %", &amplify, false, false, 0, 0.2f},
        {"amplify and master gain", &amplify, false, false, -6, 0.2f * 0.501187f},
        {"muted", &amplify, true, false, 0, 0.0f},
        {"bypassed", &amplify, false, true, 0, 0.4f},
        {"bypassed, master gain", &amplify, false, true, -6, 0.4f * 0.501187f},
        {"master gain -127 dB is silence", &normal, false, false, -127, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->pCurrentVoice = c.voice;
        engine->bMute = c.mute;
        engine->bBypass = c.bypass;
        engine->outputVolume = c.volume;
        LSoundSource chain = Chain(Constant(4096, 0.4f));
        ASSERT_TRUE(chain.IsOK());
        EXPECT_EQ(chain->GetChannels(), 2);
        const auto out = ReadAll(chain, 4096);
        for (float v : out) ASSERT_NEAR(v, c.expected, 1e-5f);
        // The input is drained at the normal pace, muted or not.
        EXPECT_EQ(input_->pos, 4096);
    }
}

TEST_F(Engine, VoicePitchShifterInTheChain)
{
    EXPECT_FALSE(engine->DoesChainContainVoicePitchShifter());  // no voice
    engine->pCurrentVoice = &normal;
    normal.chain.Append(new LSPGain(0.5f));
    EXPECT_FALSE(engine->DoesChainContainVoicePitchShifter());
    LSoundProcessType pitch = 24;
    LSoundProcess* shifter = LSoundProcessMulti::CreateSoundProcessByType(pitch);
    ASSERT_NE(shifter, nullptr);
    normal.chain.Append(shifter);
    EXPECT_TRUE(engine->DoesChainContainVoicePitchShifter());
}

// Bypass skips the noise gate and the background too.
TEST_F(Engine, BypassSkipsNoiseGateAndBackground)
{
    LUserSettingSetString("BackgroundNoise", "BackgroundNoiseFile", SteppedWav("bg.wav", 1).c_str());
    engine->pCurrentVoice = &normal;
    engine->bBypass = true;
    engine->bNoiseReduction = true;
    engine->bBackgroundNoise = true;
    LSoundSource chain = Chain(Constant(8192, 0.001f));  // far below the gate's threshold
    const auto out = ReadAll(chain, 8192);
    for (float v : out) ASSERT_NEAR(v, 0.001f, 1e-6f);
}

// NaN or infinity becomes silence before the limiter; what is finite reaches it as it is (the
// limiter, not a clamp, keeps it within full scale). The live chain holds no limiter of its own:
// the pump's one limits it, once.
TEST_F(Engine, TheChainEndsInAGuardAgainstNonFiniteSamplesBeforeTheLimiter)
{
    auto* loud = new LSPGain(4.0f);
    normal.chain.Append(loud);
    engine->pCurrentVoice = &normal;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LSoundSource chain = Chain({0.5f, -0.5f, 0.1f, -0.1f, nan, inf, -inf, 0.2f});
    EXPECT_NE(dynamic_cast<VSRCOutputGuard*>(chain.Get()), nullptr) << "the live chain ends in the guard";
    for (const LSoundSourceBase* s = chain.Get(); s;) {
        EXPECT_EQ(dynamic_cast<const LSRCPeakLimitLive*>(s), nullptr) << "a limiter inside the live chain";
        EXPECT_EQ(dynamic_cast<const LSRCPeakLimit*>(s), nullptr) << "a limiter inside the live chain";
        const auto* process = dynamic_cast<const LSoundProcessBase*>(s);
        s = process ? process->GetInput().Get() : nullptr;
    }
    const auto out = ReadAll(chain, 4);
    const std::vector<float> expected{2.0f, -2.0f, 0.4f, -0.4f, 0.0f, 0.0f, 0.0f, 0.8f};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;

    // The same guard ends a file's chain.
    LSoundSource file(new MemorySource({nan, 2.0f}, 44100, 2, 16.0f));
    LSoundSource fileChain = engine->BuildEffectChainPreviewFile(file);
    EXPECT_EQ(file.Get(), fileChain.Get());
    const auto fileOut = ReadAll(fileChain, 1);
    EXPECT_EQ(fileOut[0], 0.0f);
    EXPECT_EQ(fileOut[1], 8.0f);  // the voice's gain; the file's pump limits it
}

// The noise gate follows its settings: a quiet input is gated after the hold time, a loud one
// passes.
TEST_F(Engine, NoiseReductionFollowsItsSettings)
{
    LUserSettingSetString("NoiseGate", "Hold", "0");
    engine->pCurrentVoice = &normal;
    engine->bNoiseReduction = true;
    struct Case {
        const char* threshold;  // nullptr: the default, -30 dB
        float input;
        bool passes;
    } cases[] = {
        {nullptr, 0.1f, true},     // -20 dB
        {nullptr, 0.01f, false},   // -40 dB
        {"-10", 0.1f, false},
        {"-50", 0.01f, true},
        {"-300", 0.001f, true},    // clamped to -127: everything passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold ? c.threshold : "default");
        if (c.threshold)
            LUserSettingSetString("NoiseGate", "Threshold", c.threshold);
        else
            LUserSettingDeleteItem("NoiseGate", "Threshold");
        LSoundSource chain = Chain(Constant(44100, c.input));
        std::vector<float> out;
        for (int i = 0; i < 10; ++i) out = ReadAll(chain, 4410);  // the gate decides per read
        for (float v : out) ASSERT_NEAR(v, c.passes ? c.input : 0.0f, 1e-6f);
    }
}

// The background sound loops under the voice at its own volume; ".WAV" is a WAV, ".ogg" is
// nothing we read; a mono sound is heard on both sides.
TEST_F(Engine, BackgroundSoundLoopsUnderTheVoice)
{
    const std::string wav = SteppedWav("bg.wav", 2);
    const std::string upper = dir / "BG.WAV";
    ASSERT_EQ(std::rename(SteppedWav("upper.wav", 2).c_str(), upper.c_str()), 0);
    const std::string ogg = dir / "bg.ogg";
    ASSERT_EQ(std::rename(SteppedWav("x.wav", 2).c_str(), ogg.c_str()), 0);
    const std::string mono = SteppedWav("mono.wav", 2, 1);
    engine->pCurrentVoice = &normal;
    engine->bBackgroundNoise = true;
    struct Case {
        std::string file;
        const char* volume;
        float first, second;  // background in the first and second second (voice is 0.05)
    } cases[] = {
        {wav, nullptr, 0.1f, 0.2f},
        {wav, "-6", 0.1f * 0.501187f, 0.2f * 0.501187f},
        {wav, "250", 0.1f * 0.501187f, 0.2f * 0.501187f},  // low byte 0xFA: -6 dB
        {upper, nullptr, 0.1f, 0.2f},
        {ogg, nullptr, 0.0f, 0.0f},
        {mono, nullptr, 0.1f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + (c.volume ? c.volume : ""));
        LUserSettingSetString("BackgroundNoise", "BackgroundNoiseFile", c.file.c_str());
        if (c.volume)
            LUserSettingSetString("BackgroundNoise", "BackgroundNoiseVolume", c.volume);
        else
            LUserSettingDeleteItem("BackgroundNoise", "BackgroundNoiseVolume");
        LSoundSource chain = Chain(Constant(5 * 44100, 0.05f));
        EXPECT_EQ(chain->GetEndSample(), 5 * 44100);  // the voice's length, not the loop's
        const auto out = ReadAll(chain, 5 * 44100);
        // Seconds 0 and 1, then the loop again from its start.
        const long long at[] = {100, 44100 + 100, 2 * 44100 + 100, 3 * 44100 + 100};
        const float bg[] = {c.first, c.second, c.first, c.second};
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(out[size_t(at[k]) * 2 + ch], 0.05f + bg[k], 2e-4f) << k;
    }
}

// An MP3 background (made by sox and lame) is heard under the voice at its level.
TEST_F(Engine, AnMp3BackgroundIsHeardUnderTheVoice)
{
    const std::string wav = dir / "tone.wav", mp3 = dir / "Tone.MP3";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3", "sine", "440", "vol", "0.5"})
                  .status, 0);
    ASSERT_EQ(qtest::Run({"lame", "--quiet", "-b", "192", wav, mp3}).status, 0);
    LUserSettingSetString("BackgroundNoise", "BackgroundNoiseFile", mp3.c_str());
    LUserSettingDeleteItem("BackgroundNoise", "BackgroundNoiseVolume");
    engine->pCurrentVoice = &normal;
    engine->bBackgroundNoise = true;
    LSoundSource chain = Chain(Constant(2 * 44100, 0.0f));
    const auto out = ReadAll(chain, 2 * 44100);
    double sum = 0;
    size_t n = 0;
    for (size_t i = 44100; i < out.size(); ++i, ++n) sum += double(out[i]) * out[i];  // the second half
    EXPECT_NEAR(std::sqrt(sum / double(n)), 0.5 / std::sqrt(2.0), 0.02) << "the tone's RMS under a silent voice";
}

// After a rebuild the background resumes where its loop is: the position modulo the length.
TEST_F(Engine, BackgroundResumesAtThePositionModuloItsLength)
{
    LUserSettingSetString("BackgroundNoise", "BackgroundNoiseFile", SteppedWav("bg.wav", 3).c_str());
    engine->pCurrentVoice = &normal;
    engine->bBackgroundNoise = true;
    struct Case {
        long long resumeMs;
        bool flag;
        float expected;
    } cases[] = {
        {1500, true, 0.2f},   // inside the first loop
        {4500, true, 0.2f},   // one length past it
        {10500, true, 0.2f},  // three lengths past it
        {7000, false, 0.1f},  // no resume asked: from the start, and the position is cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resumeMs);
        engine->nBackgroundResumeMs = c.resumeMs;
        engine->bBackgroundResume = c.flag;
        LSoundSource chain = Chain(Constant(4410, 0.0f));
        const auto out = ReadAll(chain, 10);
        EXPECT_NEAR(out[0], c.expected, 2e-4f);
        EXPECT_FALSE(engine->bBackgroundResume);
        if (!c.flag) { EXPECT_EQ(engine->nBackgroundResumeMs, 0); }
    }
}

// A file's chain: the background loops exactly as long as the file.
TEST_F(Engine, FileChainLoopsTheBackgroundForTheFilesLength)
{
    LUserSettingSetString("BackgroundNoise", "BackgroundNoiseFile", SteppedWav("bg.wav", 1).c_str());
    engine->pCurrentVoice = &normal;
    engine->bBackgroundNoise = true;
    LSoundSource file(new MemorySource(Constant(3 * 44100, 0.05f), 44100, 2, 1.0f));
    LSoundSource chain = engine->BuildEffectChainPreviewFile(file);
    EXPECT_EQ(chain->GetEndSample(), 3 * 44100);
    const auto out = ReadAll(chain, 3 * 44100);
    EXPECT_NEAR(out[2 * 100], 0.15f, 2e-4f);
    EXPECT_NEAR(out[2 * (2 * 44100 + 100)], 0.15f, 2e-4f);
}

// ---- pump ----------------------------------------------------------------------------------------

TEST(ProcessThreadLevels, PeakToWholeDecibels)
{
    struct Case {
        float peak;
        int level;
    } cases[] = {{1.0f, 0}, {0.5f, -6}, {2.0f, 6}, {0.0f, -127}, {1e-7f, -127}, {1e9f, 127},
                 {0.1f, -20}, {-1.0f, -127}, {std::numeric_limits<float>::quiet_NaN(), -127}};
    for (const Case& c : cases) EXPECT_EQ(VProcessThread::PeakToLevel(c.peak), c.level) << c.peak;
}

// Audio moves only in bursts of at least kMinBurstFrames frames, in blocks of at most 8192.
TEST_F(Engine, PumpMovesBurstsInBlocksOfAtMost8192)
{
    constexpr long long kMin = VProcessThread::kMinBurstFrames;
    struct Case {
        long long available;
        std::vector<long long> writes;
    } cases[] = {{kMin - 1, {}}, {kMin, {kMin}}, {20000, {8192, 8192, 3616}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        VProcessThread& pump = engine->GetProcessThread();
        auto* sink = new SizeSink;
        auto* input = new PolledSource(Constant(c.available, 0.25f));
        pump.source = LSoundSource(input);
        LSoundSink kept(sink);  // outlives the engine's Stop
        pump.sink = kept;
        pump.SetState(kStreamStateUnknown);
        ASSERT_TRUE(pump.Start(LThread::kPriorityNormal));
        // Stopped once the pump has moved what it will and looked again a few times since.
        long long expected = 0;
        for (long long n : c.writes) expected += n;
        const int polled = input->polls.load();
        EXPECT_TRUE(qtest::WaitUntil([&] {
            std::lock_guard<std::mutex> lk(sink->m);
            return sink->GetFramesWritten() == expected && input->polls.load() >= polled + 3;
        }));
        engine->Stop();
        EXPECT_EQ(sink->sizes, c.writes);
    }
}

// Levels and states reach the receiver on the main thread: at 44100 Hz an 8192-frame block always
// carries a level, and the level is that of the block as it came, before the pump's limiter (a
// block over full scale reports over 0 dB). A remainder too short for a burst that never grows
// (the recording application went) does not keep the stream active.
TEST_F(Engine, PumpReportsActiveWithTheLevelOfEachBlockThenIdle)
{
    struct Case {
        long long remainder;
        float value;
        const char* level;
    } cases[] = {{0, 0.5f, "level-6"}, {VProcessThread::kMinBurstFrames / 2, 0.5f, "level-6"}, {0, 2.0f, "level6"}};
    for (const Case& c : cases) {
        const long long remainder = c.remainder;
        SCOPED_TRACE(std::to_string(remainder) + " " + c.level);
        receiver = Receiver();
        VProcessThread& pump = engine->GetProcessThread();
        auto* input = new GrowingSource(Constant(5 * 8192 + remainder, c.value));
        input->end = 5 * 8192;
        pump.source = LSoundSource(input);
        pump.sink = LSoundSink(new SizeSink);
        pump.SetState(kStreamStateUnknown);
        engine->pCurrentVoice = &amplify;
        engine->bBackgroundNoise = true;
        ASSERT_TRUE(pump.Start(LThread::kPriorityNormal));
        ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return receiver.Count("active3") == 5; }));
        EXPECT_EQ(receiver.lastVoice, &amplify);
        EXPECT_TRUE(receiver.lastBackground);
        EXPECT_EQ(receiver.Count(c.level), 5);
        input->end += remainder;  // the last few frames come after the burst
        // After 51 empty polls (about a second): idle, with the level back at silence.
        ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return receiver.StateText() == "active3 idle"; })) << receiver.StateText();
        EXPECT_EQ(receiver.events.back(), "level-127");
        engine->Stop();
    }
}

// Changing the voice's effects while the pump runs swaps the chain without a lock: every input
// frame reaches the sink once, in order, through one whole chain, the other, or the cross-fade of
// the two.
TEST_F(Engine, ChainSwapWhileRunningLeavesNoGap)
{
    amplify.chain.Append(new LSPGain(0.5f));
    // The pump's limiter comes after the cross-fade, so what leaves it is its look-ahead late:
    // 1.5 ms, 66 frames at 44100 Hz. Nothing else moves the two chains apart.
    const long long look = LPeakLimiterLive(44100, 2).GetLookAhead();
    ASSERT_EQ(look, 66);
    auto* sink = new SizeSink;
    LSoundSink kept(sink);
    const long long frames = SwapWhileRunning(normal, amplify, kept);
    ASSERT_GT(frames, 44100 / 2);
    std::lock_guard<std::mutex> lk(sink->m);
    int halves = 0;
    for (long long f = 0; f < frames; ++f) {
        if (f < look) {
            ASSERT_EQ(sink->samples[size_t(f) * 2], 0.0f) << f;
            continue;
        }
        const float in = LiveSource::ValueAt(f - look);
        const float l = sink->samples[size_t(f) * 2], r = sink->samples[size_t(f) * 2 + 1];
        ASSERT_EQ(l, r) << f;
        const bool whole = std::fabs(l - in) < 1e-7f, half = std::fabs(l - 0.5f * in) < 1e-7f;
        // While one chain fades into the other, a frame is the same input frame at a gain between:
        // never below the quieter chain.
        const bool faded = l > 0.5f * in - 1e-7f && l < in + 1e-7f;
        ASSERT_TRUE(whole || half || faded) << "frame " << f << ": " << l << " for " << in;
        halves += half;
    }
    EXPECT_GT(halves, 0);
}

// Loud voices swapped while the pump runs are limited by one limiter that outlasts the swaps: two
// voices of the same gain (4, and 2 twice), swapped forty times, come out as one voice through one
// limiter would, frame for frame, under full scale and with no dip at a swap.
TEST_F(Engine, LoudVoicesSwappedWhileRunningAreLimitedAsOne)
{
    VVoice four("Four"), twoTwice("Two twice");
    four.chain.Append(new LSPGain(4.0f));
    twoTwice.chain.Append(new LSPGain(2.0f));
    twoTwice.chain.Append(new LSPGain(2.0f));
    auto* sink = new SizeSink;
    LSoundSink kept(sink);
    const long long frames = SwapWhileRunning(four, twoTwice, kept);  // up to 0.5 in: 2.0 after the voice
    ASSERT_GT(frames, 44100 / 2);
    std::lock_guard<std::mutex> lk(sink->m);

    // The same input, 4 times louder, through one limiter in one read.
    std::vector<float> expected(size_t(frames) * 2);
    for (long long f = 0; f < frames; ++f) expected[size_t(f) * 2] = expected[size_t(f) * 2 + 1] = 4.0f * LiveSource::ValueAt(f);
    LPeakLimiterLive one(44100, 2);
    one.Process(expected.data(), frames, 2);
    float peak = 0;
    for (long long f = 0; f < frames; ++f) {
        const float l = sink->samples[size_t(f) * 2];
        ASSERT_NEAR(l, expected[size_t(f) * 2], 1e-6f) << "frame " << f;
        ASSERT_EQ(l, sink->samples[size_t(f) * 2 + 1]) << f;
        peak = std::max(peak, std::fabs(l));
    }
    EXPECT_LE(peak, kPeakLimitFullScale);
    EXPECT_GT(peak, 0.99f);
}

// The position of the pump's source never waits for the pump's lock: while the pump is stopped it
// comes from the source, while it runs from what the pump published after its last read.
TEST_F(Engine, SourcePositionDoesNotWaitForThePumpLock)
{
    VProcessThread& pump = engine->GetProcessThread();
    auto* mem = new MemorySource(Constant(44100, 0.0f), 22050, 2, 1.0f);
    mem->pos = 11025;
    pump.source = LSoundSource(mem);
    std::atomic<long long> got{-1};
    pump.mtx.Lock();
    std::thread reader([&] { got = pump.GetSourcePosition(); });
    reader.join();
    pump.mtx.Unlock();
    EXPECT_EQ(got.load(), 500);  // 11025 frames at 22050 Hz

    const long long endMs = mem->GetEndSample() * 1000 / 22050;
    pump.sink = LSoundSink(new SizeSink);
    pump.SetState(kStreamStateUnknown);
    ASSERT_TRUE(pump.Start(LThread::kPriorityNormal));
    EXPECT_TRUE(RunUntil(qtest::kReadyMs, [&] { return pump.GetSourcePosition() == endMs; }));  // read to the end
    engine->Stop();
}

// ---- previews ------------------------------------------------------------------------------------

TEST_F(Engine, PreviewFileNames)
{
    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm t = {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 2;
    const time_t moment = timegm(&t);
    LFilePath path;
    LFilePath folder;
    LFile::GetUserDataFolderApp(folder);
    engine->CreatePreviewFilePath(path, moment);
    EXPECT_EQ(std::string(path), std::string(folder) + "/Recording/vocalpreview.wav");
    engine->bRecordMode = true;
    engine->CreatePreviewFilePath(path, moment);
    EXPECT_EQ(std::string(path), std::string(folder) + "/Recording/2024-03-05 09-07-02.wav");
    EXPECT_STREQ(engine->GetPreviewFilePath(), path);
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // Nothing recorded yet: nothing to play.
    EXPECT_FALSE(engine->PreviewPlay());
}

// The live preview's player starts once more than 400 ms are recorded, and only in live preview.
TEST_F(Engine, LivePreviewPlayerStartsAfter400Ms)
{
    struct Case {
        bool preview, live;
        unsigned long ms;
        bool starts;
    } cases[] = {{true, true, 400, false}, {true, true, 401, true}, {true, false, 5000, false}, {false, true, 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        engine->bPreview = c.preview;
        engine->bLivePreview = c.live;
        engine->PreviewStartLive();
        engine->EvQueuedNotifyData(VSoundEngine::kEventPreviewTime, nullptr, c.ms);
        EXPECT_EQ(engine->GetMonitorPlayer().IsStarted(), c.starts);
        engine->PreviewStop();
        EXPECT_FALSE(engine->GetMonitorPlayer().IsStarted());
    }
}

// The monitor player plays on the output chosen in the settings, by name.
TEST_F(Engine, MonitorOutputFromTheSettings)
{
    const int speakers = LSoundPlayDevice::GetListDeviceIndex("Test Speakers");
    ASSERT_GT(speakers, 0);
    struct Case {
        const char* stored;  // nullptr: nothing stored
        int index;
    } cases[] = {{nullptr, 0}, {"[Default Sound Out]", 0}, {"Test Speakers", speakers}, {"No Such Device", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        if (c.stored)
            LUserSettingSetString("Audio", "Player", c.stored);
        else
            LUserSettingDeleteItem("Audio", "Player");
        engine->GetMonitorPlayer().SetDevice(LSoundPlayDevice(-5, 0, 0));
        engine->PreviewStartLive();
        EXPECT_EQ(engine->GetMonitorPlayer().GetBackend().GetDevice().nIndex, c.index);
        engine->PreviewStop();
    }
}

// Playback levels of a speak-then-listen file reach the receiver as one channel: the louder side.
TEST_F(Engine, PlaybackLevelsAsOneChannel)
{
    LDBMultiChannel<LdB<signed char> > two;
    two.nChannels = 2;
    two.Set(0, -20);
    two.Set(1, -12);
    LDBMultiChannel<LdB<signed char> > one;
    one.nChannels = 1;
    one.Set(0, -33);
    engine->spntfLevel(two, 0);
    engine->spntfLevel(one, 0);
    engine->spntfStop(0);
    EXPECT_EQ(receiver.levelValues, (std::vector<int>{-12, -33, -127}));
    for (int ch : receiver.channels) EXPECT_EQ(ch, 1);
}

// ---- devices ------------------------------------------------------------------------------------

// The virtual device's volume and mute act on the real microphone.
TEST_F(Engine, VolumeAndMuteOfTheVirtualDeviceActOnTheMicrophone)
{
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMonoMic);
    engine->fdntfMuteChanged(true);
    EXPECT_NE(pulse->Pactl({"get-source-mute", qtest::PulseServer::kMonoMic}).out.find("yes"), std::string::npos);
    engine->fdntfMuteChanged(false);
    EXPECT_NE(pulse->Pactl({"get-source-mute", qtest::PulseServer::kMonoMic}).out.find("no"), std::string::npos);
    engine->fdntfVolumeChanged(LdB<signed char>(-6));
    const std::string volume = pulse->Pactl({"get-source-volume", qtest::PulseServer::kMonoMic}).out;
    EXPECT_NE(volume.find("-6.00 dB"), std::string::npos) << volume;
    // The default microphone is left alone.
    EXPECT_NE(pulse->Pactl({"get-source-volume", qtest::PulseServer::kMic}).out.find("100%"), std::string::npos);
}

// Without the virtual device, Start reports the driver error and pumps nothing. A run that died
// while the default input was switched gets the user's input back at this start all the same.
TEST_F(Engine, AStartWithoutTheDeviceFailsAndMendsADeadRunsDefaultInput)
{
    LUserSettingSetString("Audio", "InputDefault", qtest::PulseServer::kMonoMic);
    LUserSettingSetString("Audio", "InputDefaultSwitched", "1");
    engine->GetLink().nReplyWaitMs = 200;
    engine->GetLink().nDeviceWaitMs = 300;
    EXPECT_FALSE(engine->Start(0, 0));
    EXPECT_EQ(receiver.events, (std::vector<std::string>{"error8"}));
    EXPECT_FALSE(engine->IsStarted());
    int index = -1;
    char uid[260] = {};
    LSoundRecordDevice::GetDefaultSoundRecordDevice(index, uid);
    EXPECT_STREQ(uid, qtest::PulseServer::kMonoMic);
    EXPECT_EQ(LUserSettingGet<int>("Audio", "InputDefaultSwitched", 0), 0);
}

}  // namespace
