// ctest-labels: engine acceptance
// ctest-links: quelor_app
// Measurements of the road, printed as tables: the time from an impulse played into the fake
// microphone to its arrival in a parecord of "Quelor Virtual Device", per voice (every stock voice
// in a run on demand); and the CPU the engine uses with nobody recording the device and with one
// recording application. The goal for
// "Normal" is at most 150 ms; timing is not asserted here (a loaded test machine would make it
// flaky), only that the impulse arrives at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/effects/lsoundprocess.h>

#include <voices/voice.h>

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
    bool stock = false;            // loaded from the built library instead
};

// How long an impulse may take to arrive before it counts as lost: the road's latency, many times
// longer in a sanitizer's build on a busy machine.
#ifdef QUELOR_SANITIZED
constexpr auto kArrivalWait = std::chrono::seconds(6);
#else
constexpr auto kArrivalWait = std::chrono::seconds(2);
#endif

std::string StockFolder() { return std::string(QUELOR_BINARY_DIR) + "/data/install"; }
std::string StockVoicePath(const std::string& name) { return StockFolder() + "/" + name + ".quelor"; }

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
        float threshold = 0;  // the arrival threshold of the last impulse
        int heard = 0, sent = 0;
    };
    // The times in ms from impulses written into the microphone to their arrival in the recording
    // of the virtual device; -1 when fewer than all but one arrived.
    //
    // The impulse is 1 ms at 0.9, so that a voice that smears it (a pitch shifter, a reverb) still
    // lets something through. Before each impulse the road is silent for `settleMs`, and longer
    // (up to 5 s) while the last 1.5 s (longer than an echo's delay) still hold a sample above
    // 0.005. Arrival is the first recorded sample whose magnitude exceeds
    //     T = max(0.02, 4 x the loudest sample of the last 1.5 s before the impulse):
    // for a plain voice the impulse itself; for a reverb, an echo or a pitch shifter the first part
    // of its answer that stands clearly out of silence. A voice that never falls silent between
    // impulses raises T; T is printed with the times.
    Latency MeasureLatency(VVoice* voice, int impulses = 5, int settleMs = 1000)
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
        GrowingRaw recording(path);
        size_t scanned = 0;
        Latency out;
        out.sent = impulses;
        for (int impulse = 0; impulse < impulses; ++impulse) {
            // Silence to settle, longer while the voice still rings from the impulse before (an
            // echo's repeats would otherwise be taken for this impulse), up to 5 s.
            size_t before = 0;
            float floor = 0;
            for (int waited = 0; waited < 5000; waited += 5) {
                pace();
                if (waited < settleMs || waited % 100) continue;
                const std::vector<float>& got = recording.Update();
                before = got.size();
                floor = 0;
                for (size_t i = before > 2 * 66150 ? before - 2 * 66150 : 0; i < before; ++i)
                    floor = std::max(floor, std::fabs(got[i]));
                if (floor < 0.005f) break;
            }
            scanned = before;  // tails of the impulse before are not this one
            out.threshold = std::max(0.02f, 4 * floor);
            std::fill(block.begin(), block.begin() + 2 * 44, 0.9f);
            const auto sent = std::chrono::steady_clock::now();
            pace();
            std::fill(block.begin(), block.end(), 0.0f);
            bool heard = false;
            while (!heard && std::chrono::steady_clock::now() - sent < kArrivalWait) {
                pace();
                const std::vector<float>& got = recording.Update();
                for (; scanned < got.size(); ++scanned)
                    if (std::fabs(got[scanned]) > out.threshold) {
                        heard = true;
                        found.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
                        scanned = got.size();
                        break;
                    }
            }
        }
        rec->Stop();
        engine.reset();
        out.heard = int(found.size());
        if (found.empty() || out.heard < impulses - 1) return out;
        std::sort(found.begin(), found.end());
        out.min = found.front();
        out.median = found[found.size() / 2];
        out.max = found.back();
        return out;
    }

    static void PrintHeader(int impulses)
    {
        std::printf("\n%-24s %8s %8s %8s %7s %6s   (impulse latency in ms, %d impulses;\n", "voice", "min", "median",
                    "max", "T", "heard", impulses);
        std::printf("%-24s arrival = first sample with |x| > T, T = max(0.02, 4 x loudest of the 1.5 s before))\n", "");
    }
    static void PrintRow(const std::string& name, const Latency& ms)
    {
        std::printf("%-24s %8.1f %8.1f %8.1f %7.3f %3d/%-2d\n", name.c_str(), ms.min, ms.median, ms.max, ms.threshold,
                    ms.heard, ms.sent);
    }

    qtest::TempDir dir;
    std::unique_ptr<Road> road;
    std::unique_ptr<VSoundEngine> engine;
};

TEST_F(EngineMeasure, LatencyFromMicrophoneToVirtualDevicePerVoice)
{
    // "Normal" is empty; the others hold effects with their default settings, or are stock voices
    // loaded from the built library.
    const LatencyVoice voices[] = {
        {"Normal", {}},
        {"Amplify", {1}},
        {"Echo", {3}},
        {"Chorus", {4}},
        {"Reverb", {8}},
        {"Chipmunk", {}, true},
        {"Ogre", {}, true},
    };
#ifdef QUELOR_SANITIZED
    // Under the sanitizers the road runs many times slower: the plain voice and one pitch shifter,
    // three impulses each, show the road and the voices' code working without taking a quarter hour.
    const int impulses = 3;
    const auto measured = [](const LatencyVoice& v) {
        return std::string(v.name) == "Normal" || std::string(v.name) == "Chipmunk";
    };
#else
    const int impulses = 5;
    const auto measured = [](const LatencyVoice&) { return true; };
#endif
    PrintHeader(impulses);
    for (const LatencyVoice& v : voices) {
        if (!measured(v)) continue;
        VVoice voice(v.name);
        if (v.stock) {
            ASSERT_TRUE(voice.LoadFromSDF(StockVoicePath(v.name).c_str())) << v.name;
        }
        for (int type : v.effectTypes) {
            LSoundProcessType t = static_cast<LSoundProcessType>(type);
            if (LSoundProcess* p = LSoundProcessMulti::CreateSoundProcessByType(t)) voice.chain.Append(p);
        }
        const Latency ms = MeasureLatency(&voice, impulses);
        PrintRow(std::string(v.name) + (v.stock ? " (library)" : ""), ms);
        if (std::string(v.name) == "Normal") {
            EXPECT_GT(ms.median, 0.0) << "the impulses did not arrive";
            if (ms.median > 150.0) std::printf("  (above the 150 ms goal)\n");
        }
        // The pitch shifters answer an impulse too (smeared, but well above silence).
        if (v.stock) {
            EXPECT_GT(ms.median, 0.0) << v.name << ": the impulses did not arrive";
        }
    }
}

// Every stock voice of the built library, "Normal" first: 3 impulses each. It takes a few minutes,
// so it runs on demand: app_enginelatency_test --gtest_also_run_disabled_tests
// --gtest_filter='*EveryStockVoice*'.
TEST_F(EngineMeasure, DISABLED_LatencyOfEveryStockVoice)
{
    std::vector<std::string> names{"Normal"};
    LFile::FolderIterator it;
    ASSERT_TRUE(it.Open(StockFolder().c_str(), "*.quelor")) << StockFolder();
    do {
        std::string n = it.GetFileName();
        if (n.size() > 7 && n.compare(n.size() - 7, 7, ".quelor") == 0) n.resize(n.size() - 7);
        if (n != "Normal" && n[0] != '.') names.push_back(n);
    } while (it.Next());
    std::sort(names.begin() + 1, names.end());
    ASSERT_GT(names.size(), 40u);
    PrintHeader(3);
    for (const std::string& name : names) {
        VVoice voice("");
        ASSERT_TRUE(voice.LoadFromSDF(StockVoicePath(name).c_str())) << name;
        const Latency ms = MeasureLatency(&voice, 3, 600);
        PrintRow(name, ms);
        EXPECT_EQ(ms.sent, 3) << name << ": the road did not start";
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
