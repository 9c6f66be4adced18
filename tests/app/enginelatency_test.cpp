// ctest-labels: engine acceptance
// ctest-links: quelor_app
// Measurements of the road, printed as tables: the time from an impulse played into the fake
// microphone to its arrival in a parecord of "Quelor Virtual Device", per voice; and the CPU the
// engine uses with nobody recording the device and with one recording application. The goal for
// "Normal" is at most 150 ms; timing is not asserted here (a loaded test machine would make it
// flaky), only that the impulse arrives at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <llib/mac/lsettings.h>
#include <llib/snd/lsoundprocess.h>

#include <voice.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "enginefixture.h"

using namespace enginetest;

namespace {

// pacat playing what the test writes to its standard input into the microphone feed, with a
// small buffer, so that the test decides when each sample enters the road.
class MicWriter {
public:
    MicWriter()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(fds[0], 0);
            execlp("pacat", "pacat", "--playback", "-d", qtest::PulseServer::kMicFeed, "--raw", "--format=float32le",
                   "--rate=44100", "--channels=2", "--latency-msec=10", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        fd_ = fds[1];
    }
    ~MicWriter()
    {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return pid_ > 0 && fd_ >= 0; }
    void Write(const std::vector<float>& v) { (void)!write(fd_, v.data(), v.size() * sizeof(float)); }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

double ProcessCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct LatencyVoice {
    const char* name;
    std::vector<int> effectTypes;  // effects with their default settings, in order
};

class EngineMeasure : public ::testing::Test {
protected:
    void SetUp() override
    {
        road = std::make_unique<Road>();
        if (!road->ok()) GTEST_SKIP() << road->Why();
        LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    }
    void TearDown() override
    {
        engine.reset();
        road.reset();
    }

    struct Latency {
        double min = -1, median = -1, max = -1;
    };
    // The times in ms from impulses written into the microphone to their arrival in the recording
    // of the virtual device; -1 when they did not arrive.
    Latency MeasureLatency(VVoice* voice)
    {
        engine = std::make_unique<VSoundEngine>();
        engine->pCurrentVoice = voice;
        if (!engine->Start(0, 0)) return {};
        MicWriter mic;
        if (!mic.ok()) return {};
        const std::string path = dir / "latency.raw";
        auto rec = RecordVirtual(path, {"--latency-msec=10"});
        if (!RunUntil(5000, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; })) return {};

        std::vector<float> block(220 * 2, 0.0f);  // 5 ms
        auto next = std::chrono::steady_clock::now();
        auto pace = [&] {
            mic.Write(block);
            next += std::chrono::microseconds(4989);
            while (std::chrono::steady_clock::now() < next) platform::runloop::RunOnce(1);
        };
        std::vector<double> found;
        size_t scanned = 0;
        for (int impulse = 0; impulse < 5; ++impulse) {
            for (int i = 0; i < 200; ++i) pace();  // a second of silence to settle
            scanned = ReadRaw(path).size();        // tails of the impulse before are not this one
            block[0] = block[1] = 0.9f;
            const auto sent = std::chrono::steady_clock::now();
            pace();
            block[0] = block[1] = 0.0f;
            bool heard = false;
            for (int i = 0; i < 400 && !heard; ++i) {  // up to 2 s
                pace();
                const auto got = ReadRaw(path);
                for (; scanned < got.size(); ++scanned)
                    if (std::fabs(got[scanned]) > 0.2f) {
                        heard = true;
                        found.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
                        scanned = got.size();
                        break;
                    }
            }
        }
        rec->Stop();
        engine.reset();
        if (found.size() < 3) return {};
        std::sort(found.begin(), found.end());
        return {found.front(), found[found.size() / 2], found.back()};
    }

    qtest::TempDir dir;
    std::unique_ptr<Road> road;
    std::unique_ptr<VSoundEngine> engine;
};

TEST_F(EngineMeasure, LatencyFromMicrophoneToVirtualDevicePerVoice)
{
    // "Normal" is empty; the others hold effects with their default settings.
    const LatencyVoice voices[] = {
        {"Normal", {}},
        {"Amplify", {1}},
        {"Echo", {3}},
        {"Chorus", {4}},
        {"Reverb", {8}},
    };
    std::printf("\n%-12s %8s %8s %8s   (impulse latency in ms, 5 impulses)\n", "voice", "min", "median", "max");
    for (const LatencyVoice& v : voices) {
        VVoice voice(v.name);
        for (int type : v.effectTypes) {
            LSoundProcessType t = static_cast<LSoundProcessType>(type);
            if (LSoundProcess* p = LSoundProcessMulti::CreateSoundProcessByType(t)) voice.chain.Append(p);
        }
        const Latency ms = MeasureLatency(&voice);
        std::printf("%-12s %8.1f %8.1f %8.1f\n", v.name, ms.min, ms.median, ms.max);
        if (std::string(v.name) == "Normal") {
            EXPECT_GT(ms.median, 0.0) << "the impulses did not arrive";
            if (ms.median > 150.0) std::printf("  (above the 150 ms goal)\n");
        }
    }
}

TEST_F(EngineMeasure, EngineCpuWithoutAndWithARecordingApplication)
{
    ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 6.0, 0.5));
    engine = std::make_unique<VSoundEngine>();
    ASSERT_TRUE(engine->Start(0, 0));
    RunFor(500);
    double cpu0 = ProcessCpuSeconds();
    RunFor(3000);
    const double idle = (ProcessCpuSeconds() - cpu0) / 3.0 * 100.0;

    auto rec = RecordVirtual(dir / "out.raw");
    ASSERT_TRUE(RunUntil(5000, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(dir / "tone.wav");
    RunFor(500);
    cpu0 = ProcessCpuSeconds();
    RunFor(3000);
    const double busy = (ProcessCpuSeconds() - cpu0) / 3.0 * 100.0;
    rec->Stop();
    speaker->Stop();
    std::printf("\n%-36s %s\n", "engine (this process)", "CPU % of one core");
    std::printf("%-36s %.2f\n", "no recording application", idle);
    std::printf("%-36s %.2f\n", "one recording application, a tone", busy);
    EXPECT_GT(LoudestRms(ReadRaw(dir / "out.raw")), 0.1);  // the measurement saw the road working
}

}  // namespace
