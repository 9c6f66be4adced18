// ctest-labels: vdevice acceptance
// The helper service and the audio host as real processes on a private PulseAudio server: the
// application's link starts the helper on demand, registers its endpoint and asks for the plug-in;
// the helper installs the bundle and starts the audio host; the device becomes the default input;
// killing the helper or the audio host and connecting again recovers.
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lvadinstaller.h>
#include <llib/vdevice/lfilterdriver.h>

#include <platform/audio.h>
#include <platform/ipc.h>
#include <platform/launchd.h>
#include <platform/spawn.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audiohost.h"
#include "pulsefixture.h"
#include "processusage.h"
#include "testsupport.h"

namespace {

constexpr char kVirtualSource[] = "quelor_virtual_device";

bool Poll(int ms, const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Processes of a program that run with our private HOME (never anyone else's).
std::vector<pid_t> ProcessesOf(const std::string& program, const std::string& home)
{
    std::vector<pid_t> out;
    if (program.empty())
        return out;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return out;
    const std::string wanted = "HOME=" + home;
    while (dirent* e = ::readdir(dir)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        char exe[4096];
        ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        exe[n] = 0;
        if (program != exe)
            continue;
        std::string env = qtest::ReadFile("/proc/" + std::to_string(pid) + "/environ");
        for (std::size_t p = 0; p < env.size();) {
            std::size_t end = env.find('\0', p);
            if (end == std::string::npos)
                end = env.size();
            if (env.compare(p, end - p, wanted) == 0) {
                out.push_back(pid);
                break;
            }
            p = end + 1;
        }
    }
    ::closedir(dir);
    return out;
}

std::string Setting(const char* key)
{
    char out[260] = {};
    LUserSettingGetString("Audio", key, "", out);
    return out;
}

class HelperService : public ::testing::Test {
protected:
    void SetUp() override
    {
        helper = LVADOwnProgramPath(kLVADHelperLabel);
        host = LVADOwnProgramPath(kLVADAudioHostName);
        ASSERT_FALSE(helper.empty());
        ASSERT_FALSE(host.empty());
        pulse = std::make_unique<qtest::PulseServer>();
        if (!pulse->ok())
            GTEST_SKIP() << "no private PulseAudio: " << pulse->why();
        platform::audio::Disconnect();
        platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()});
    }
    void TearDown() override
    {
        link.reset();
        if (pulse) {
            // Our helper and audio host, found by their private HOME, end with the test.
            for (const auto& program : {helper, host})
                for (pid_t pid : ProcessesOf(program, pulse->home()))
                    ::kill(pid, SIGKILL);
        }
        platform::ipc::SetServiceLauncher(nullptr);
        platform::ipc::SetAcceptedPrograms({});
        platform::audio::Disconnect();
        pulse.reset();
    }
    // The helper's registration, accepting this test program as the application.
    void Register(bool acceptUs)
    {
        platform::launchd::Job job{kLVADHelperLabel, {helper}, {kLVADHelperLabel}};
        if (acceptUs)
            job.programArguments.insert(job.programArguments.end(), {"--accept", platform::ipc::OwnExecutable()});
        ASSERT_TRUE(platform::launchd::WriteJob(job));
    }
    bool HasDevice() { return pulse->Pactl({"list", "short", "sources"}).out.find(kVirtualSource) != std::string::npos; }
    std::string DefaultSource()
    {
        std::string s = pulse->Pactl({"get-default-source"}).out;
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // The PulseAudio index of the device's source ("" when it is not listed).
    std::string SourceIndex()
    {
        std::string list = pulse->Pactl({"list", "short", "sources"}).out;
        std::size_t at = list.find(std::string("\t") + kVirtualSource + "\t");
        if (at == std::string::npos)
            return std::string();
        std::size_t start = list.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        return list.substr(start, at - start);
    }
    std::vector<pid_t> Helpers() { return ProcessesOf(helper, pulse->home()); }
    std::vector<pid_t> Hosts() { return ProcessesOf(host, pulse->home()); }

    // Records the device with parecord while the application side writes a 440 Hz tone into the
    // link's sink, as the sound engine does once the plug-in says a recording started. True when
    // the recording started on our side and what was recorded holds the tone.
    // Today's log file, which the helper and this program both write.
    static std::string DayLog()
    {
        char path[kLFilePathSize];
        gLLog.GetDayFilePath(path, time(nullptr));
        return qtest::ReadFile(path);
    }

    bool RecordThroughDevice(const std::string& name)
    {
        events.starts = 0;
        events.stops = 0;
        link->SetNotify(&events);
        const std::string raw = dir / (name + ".raw");
        qtest::Background rec({"parecord", qtest::kRecordLatency, "-d", kVirtualSource, "--raw", "--format=float32le", "--rate=44100",
                               "--channels=2", raw});
        bool started = Poll(qtest::kReadyMs, [&] { return events.starts.load() > 0; });
        // As the engine sends: at the device's rate, the graph's on PipeWire (48000 Hz here).
        const int rate = qtest::OnPipeWire() ? 48000 : 44100;
        LSoundSink sink(new LFilterDriverSink(rate, 2, kLVADDriverName, *link));
        std::vector<float> block(2 * 1024);
        double phase = 0;
        // About 1.5 s of tone at the real-time pace.
        for (int b = 0; started && b < 65; ++b) {
            for (std::size_t i = 0; i < block.size(); i += 2) {
                block[i] = block[i + 1] = static_cast<float>(0.5 * std::sin(phase));
                phase += 2 * M_PI * 440.0 / rate;
            }
            sink->Write(block.data(), 1024);
            // A little ahead of the real-time pace, so that the device's ring never runs dry.
            std::this_thread::sleep_for(std::chrono::microseconds(1024 * 1000000 / rate * 99 / 100));
        }
        rec.Stop();
        if (!started)
            return false;
        EXPECT_TRUE(Poll(qtest::kReadyMs, [&] { return events.stops.load() > 0; })) << name;
        std::string bytes = qtest::ReadFile(raw);
        std::size_t n = bytes.size() / sizeof(float);
        const float* f = reinterpret_cast<const float*>(bytes.data());
        double sum = 0;
        std::size_t counted = 0;
        // The last second of what was recorded.
        for (std::size_t i = n > 88200 ? n - 88200 : 0; i < n; ++i, ++counted)
            sum += double(f[i]) * f[i];
        double rms = counted ? std::sqrt(sum / counted) : 0;
        EXPECT_GT(rms, 0.1) << name << ": " << n << " samples recorded";
        return rms > 0.1;
    }

    struct Recording : LFilterDriverNotify {
        void fdntfRecordStart() override { ++starts; }
        void fdntfRecordStop() override { ++stops; }
        std::atomic<int> starts{0};
        std::atomic<int> stops{0};
    };

    Recording events;  // outlives the link, which may still be delivering to it
    qtest::TempDir dir;
    std::string helper;
    std::string host;
    std::unique_ptr<qtest::PulseServer> pulse;
    std::unique_ptr<LFilterDriver> link;
};

TEST_F(HelperService, StartsOnDemandInstallsThePlugInAndRecoversFromKilledProcesses)
{
    Register(true);
    ASSERT_TRUE(Helpers().empty());
    ASSERT_EQ(DefaultSource(), qtest::PulseServer::kMic);

    // The log (the log window's lines) says which road the device takes and why.
    struct Lines : LLogWindowSink {
        void DisplayStatus(const char*, const char* text, unsigned char) override {
            std::lock_guard<std::mutex> guard(mutex);
            text_ += std::string(text) + "\n";
        }
        std::string Text() {
            std::lock_guard<std::mutex> guard(mutex);
            return text_;
        }
        std::mutex mutex;
        std::string text_;
    } logged;
    gLLog.SetWindow(&logged);
    link = std::make_unique<LFilterDriver>();
    const bool connected = link->Connect(kLVADDriverName);
    gLLog.SetWindow(nullptr);
    ASSERT_TRUE(connected);
    EXPECT_NE(logged.Text().find(qtest::OnPipeWire()
                                     ? "the sound server is \"PulseAudio (on PipeWire"
                                     : "the sound server is \"pulseaudio\": the device is a remap source"),
              std::string::npos)
        << logged.Text();
    if (qtest::OnPipeWire()) {
        EXPECT_NE(logged.Text().find("the device is a native PipeWire source node"), std::string::npos) << logged.Text();
    }
    // The helper was started, installed our bundle and started the audio host.
    ASSERT_EQ(Helpers().size(), 1u);
    ASSERT_EQ(Hosts().size(), 1u);
    EXPECT_EQ(LVADBundleVersion(LVADInstalledDriverPath()), LVADBundleVersion(LVADOwnBundlePath(kLVADDriverName)));
    EXPECT_NE(LVADBundleVersion(LVADInstalledDriverPath()), "0");
    EXPECT_EQ(DefaultSource(), kVirtualSource);
    EXPECT_EQ(Setting("InputDefault"), qtest::PulseServer::kMic);
    // The user's input comes back when the device is no longer used.
    ASSERT_TRUE(LVADRestoreDefaultInput());
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return DefaultSource() == qtest::PulseServer::kMic; }));
    // A recording program hears what the application sends.
    EXPECT_TRUE(RecordThroughDevice("first"));

    // The helper is killed: the next start registers with a new helper; the audio host, whose
    // device is there, is left alone.
    const pid_t firstHelper = Helpers()[0];
    const pid_t firstHost = Hosts()[0];
    ASSERT_EQ(::kill(firstHelper, SIGKILL), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return link->IsHelperLost(); }));
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    EXPECT_FALSE(link->IsHelperLost());
    ASSERT_EQ(Helpers().size(), 1u);
    EXPECT_NE(Helpers()[0], firstHelper);
    ASSERT_EQ(Hosts().size(), 1u);
    EXPECT_EQ(Hosts()[0], firstHost);
    EXPECT_EQ(DefaultSource(), kVirtualSource);
    EXPECT_TRUE(RecordThroughDevice("after the helper"));

    // The audio host is killed: on PulseAudio its device stays listed with nothing behind it. The helper sees
    // the host end and starts a new one by itself, which takes the device over (the same source).
    ASSERT_TRUE(LVADRestoreDefaultInput());
    const std::string before = SourceIndex();
    ASSERT_EQ(::kill(firstHost, SIGKILL), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] {
        const auto hosts = Hosts();
        return hosts.size() == 1 && hosts[0] != firstHost && LVADRunningAudioHosts() == hosts;
    }));
    // On PipeWire the device went with the host (it was the host's node) and the new host
    // publishes it again, as a new source.
    if (qtest::OnPipeWire()) {
        EXPECT_TRUE(Poll(qtest::kReadyMs, [&] { return HasDevice(); }));
    } else {
        EXPECT_TRUE(HasDevice());
        EXPECT_EQ(SourceIndex(), before);
    }
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    ASSERT_EQ(Hosts().size(), 1u);
    EXPECT_TRUE(RecordThroughDevice("after the audio host"));
    EXPECT_EQ(DefaultSource(), kVirtualSource);
    EXPECT_EQ(Setting("InputDefault"), qtest::PulseServer::kMic);
}

// SIGTERM ends the helper cleanly: its socket goes. The audio host's pid file stays while the host
// it names runs on (its device keeps working), and goes with a host that ended with it; a host that
// ends on its own, with no helper left, takes its file with it too.
TEST_F(HelperService, AQuitSignalRemovesTheSocketAndTheEndedHostsPidFile)
{
    Register(true);
    link = std::make_unique<LFilterDriver>();
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    ASSERT_EQ(Helpers().size(), 1u);
    ASSERT_EQ(Hosts().size(), 1u);
    const std::string socket = platform::ipc::SocketFolder() + "/" + kLVADHelperLabel;
    const std::string pidFile = platform::ipc::SocketFolder() + "/" + kLVADAudioHostName + ".pid";
    ASSERT_EQ(::access(socket.c_str(), F_OK), 0);
    ASSERT_EQ(::access(pidFile.c_str(), F_OK), 0);

    // The helper alone: its socket goes, the running host keeps its file.
    ASSERT_EQ(::kill(Helpers()[0], SIGTERM), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Helpers().empty(); }));
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the helper left its socket";
    ASSERT_EQ(Hosts().size(), 1u);
    EXPECT_EQ(std::atoi(qtest::ReadFile(pidFile).c_str()), Hosts()[0]);
    // Then the host, with no helper left to tidy after it: it takes its file with it.
    ASSERT_EQ(::kill(Hosts()[0], SIGTERM), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Hosts().empty(); }));
    EXPECT_NE(::access(pidFile.c_str(), F_OK), 0) << "the pid file names a host that ended by itself";

    // Both, as the session's end sends it: nothing names an ended host afterwards.
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return link->IsHelperLost(); }));
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    ASSERT_EQ(Helpers().size(), 1u);
    ASSERT_EQ(Hosts().size(), 1u);
    const pid_t ended = Hosts()[0];
    ASSERT_EQ(::kill(Helpers()[0], SIGTERM), 0);
    ASSERT_EQ(::kill(ended, SIGTERM), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Helpers().empty(); }));
    EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the helper left its socket";
    // The host may take longer to end than the helper waits for it (an instrumented build's exit
    // is slow); the helper's watch may have started another one before the helper ended.
    std::vector<pid_t> hosts;
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] {
        hosts = Hosts();
        return std::find(hosts.begin(), hosts.end(), ended) == hosts.end();
    }));
    if (hosts.empty()) {
        EXPECT_NE(::access(pidFile.c_str(), F_OK), 0) << "the pid file names an ended host";
    } else {
        EXPECT_EQ(std::atoi(qtest::ReadFile(pidFile).c_str()), hosts[0]);
    }
}

TEST_F(HelperService, AfterTheHelpersEndAStalePidFileBlocksNoNewHost)
{
    Register(true);
    link = std::make_unique<LFilterDriver>();
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    ASSERT_EQ(Helpers().size(), 1u);
    ASSERT_EQ(Hosts().size(), 1u);
    const pid_t oldHost = Hosts()[0];
    // The helper is stopped, then the audio host killed while nothing watches it: the device stays
    // listed with nothing behind it, and the pid file names the dead host.
    ASSERT_EQ(::kill(Helpers()[0], SIGTERM), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Helpers().empty() && link->IsHelperLost(); }));
    ASSERT_EQ(::kill(oldHost, SIGKILL), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Hosts().empty(); }));
    // On PipeWire the device is the host's own node and went with it.
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return HasDevice() != qtest::OnPipeWire(); }));
    qtest::WriteFile(platform::ipc::SocketFolder() + "/" + kLVADAudioHostName + ".pid", std::to_string(oldHost) + "\n");
    EXPECT_TRUE(LVADRunningAudioHosts().empty());

    // The next start brings a new helper, and with it a new host on record that feeds the device.
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] {
        const auto hosts = Hosts();
        return hosts.size() == 1 && LVADRunningAudioHosts() == hosts;
    }));
    EXPECT_NE(Hosts()[0], oldHost);
    EXPECT_TRUE(RecordThroughDevice("after a stale pid file"));
}

// The watch the helper runs, here in the test program: a host that ends cleanly (its device gone
// with it) stays ended; one killed (its device left silent) is replaced at once, by a host that
// takes its device over; one that keeps dying is started again after a pause once it has been
// started kMaxRestartsInWindow times.
TEST_F(HelperService, TheHostWatchReplacesAKilledHostOnly)
{
    ASSERT_TRUE(hosttest::InstallBundle());
    ASSERT_TRUE(LVADRestartAudioHost());
    LVADAudioHostWatch watch;
    ASSERT_EQ(Hosts().size(), 1u);
    const std::string source = SourceIndex();
    ASSERT_FALSE(source.empty());

    // Killed: replaced, the device taken over (the same source).
    pid_t host = Hosts()[0];
    ASSERT_EQ(::kill(host, SIGKILL), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return watch.Ends() == 1; }));
    EXPECT_EQ(watch.Restarts(), 1);
    ASSERT_EQ(Hosts().size(), 1u);
    EXPECT_NE(Hosts()[0], host);
    EXPECT_EQ(LVADRunningAudioHosts(), Hosts());
    // On PipeWire the new host's node is a new source; on PulseAudio the same one, taken over.
    if (qtest::OnPipeWire())
        EXPECT_TRUE(Poll(qtest::kReadyMs, [&] { return HasDevice(); }));
    else
        EXPECT_EQ(SourceIndex(), source);

    // Ended cleanly: its device went with it, and nothing is started.
    host = Hosts()[0];
    ASSERT_EQ(::kill(host, SIGTERM), 0);
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return watch.Ends() == 2; }));
    EXPECT_EQ(watch.Restarts(), 1);
    EXPECT_TRUE(Hosts().empty());
    EXPECT_FALSE(HasDevice());

    // A host that keeps dying: started again at once kMaxRestartsInWindow times in all, then after
    // a pause of 1 s, and never given up; the pause and the recovery are in the log.
    ASSERT_TRUE(LVADRestartAudioHost());
    for (int end = 3;; ++end) {
        SCOPED_TRACE("end " + std::to_string(end));
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Hosts().size() == 1; }));
        ASSERT_EQ(::kill(Hosts()[0], SIGKILL), 0);
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return watch.Ends() == end; }));
        if (watch.Restarts() == LVADAudioHostWatch::kMaxRestartsInWindow) {
            // The next end is answered after the pause.
            ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Hosts().size() == 1; }));
            ASSERT_EQ(::kill(Hosts()[0], SIGKILL), 0);
            const auto killed = std::chrono::steady_clock::now();
            ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return watch.Ends() == end + 1; }));
            EXPECT_GE(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(1000));
            break;
        }
    }
    EXPECT_EQ(watch.Restarts(), LVADAudioHostWatch::kMaxRestartsInWindow + 1);
    ASSERT_EQ(Hosts().size(), 1u);
    EXPECT_EQ(LVADRunningAudioHosts(), Hosts());
    const std::string log = DayLog();
    EXPECT_NE(log.find("audio host watch: the audio host ended 5 times within 30 s; starting it again in 1 s"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("audio host watch: the audio host runs again after 1 s of pauses"), std::string::npos) << log;
}

// The helper service keeps a host going that is killed again and again (8 times within 10 s):
// after the last the device carries the application's sound again, and the pauses the helper
// took (growing, never for good) are in the log.
TEST_F(HelperService, AHostKilledEightTimesInTenSecondsIsBackAfterTheLast)
{
    Register(true);
    link = std::make_unique<LFilterDriver>();
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    ASSERT_EQ(Hosts().size(), 1u);
    ASSERT_TRUE(RecordThroughDevice("before"));
    const auto first = std::chrono::steady_clock::now();
    for (int kill = 1; kill <= 8; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return Hosts().size() == 1; }));
        const pid_t host = Hosts()[0];
        ASSERT_EQ(::kill(host, SIGKILL), 0);
        ASSERT_TRUE(Poll(qtest::kReadyMs, [&] {
            const auto hosts = Hosts();
            return hosts.empty() || hosts[0] != host;
        }));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    std::printf("8 kills of the audio host in %.1f s\n", seconds);
    EXPECT_LT(seconds, 10.0);
    const auto last = std::chrono::steady_clock::now();
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] {
        const auto hosts = Hosts();
        return hosts.size() == 1 && LVADRunningAudioHosts() == hosts;
    })) << DayLog();
    std::printf("the audio host runs again %.1f s after the last kill\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count());
    EXPECT_TRUE(RecordThroughDevice("after the eighth kill"));
    const std::string log = DayLog();
    EXPECT_NE(log.find("; starting it again in 1 s"), std::string::npos) << log;
    EXPECT_NE(log.find("; starting it again in 2 s"), std::string::npos) << log;
    EXPECT_NE(log.find("audio host watch: the audio host runs again after"), std::string::npos) << log;
}

TEST_F(HelperService, RefusesAPeerThatIsNotOneOfOurPrograms)
{
    Register(false);  // this test program is not accepted
    link = std::make_unique<LFilterDriver>();
    link->nReplyWaitMs = 1500;
    link->nDeviceWaitMs = 500;
    EXPECT_FALSE(link->Connect(kLVADDriverName));
    // The helper ran, but nothing was installed and no audio host was started.
    EXPECT_EQ(Helpers().size(), 1u);
    EXPECT_FALSE(LVADPathExists(LVADInstalledDriverPath()));
    EXPECT_TRUE(Hosts().empty());
    EXPECT_EQ(DefaultSource(), qtest::PulseServer::kMic);
}

TEST_F(HelperService, InstallerRegistersTheHelperAndPublishesTheDevice)
{
    LProcessInterfaceVoid progress;
    ASSERT_TRUE(LVADShouldInstallHelperTool());
    ASSERT_TRUE(LVADLoad(progress));
    platform::launchd::Job job;
    ASSERT_TRUE(platform::launchd::ReadJob(kLVADHelperLabel, job));
    EXPECT_EQ(job.programArguments, std::vector<std::string>{helper});
    EXPECT_EQ(job.machServices, std::vector<std::string>{kLVADHelperLabel});
    EXPECT_TRUE(LVADPathExists(LVADInstalledDriverPath() + "/Contents/Info.plist"));
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return HasDevice(); }));
    EXPECT_TRUE(LVADIsLoaded());
    EXPECT_FALSE(LVADShouldInstallHelperTool());
    EXPECT_TRUE(LVADLoad(progress));  // nothing to do
    EXPECT_EQ(Hosts().size(), 1u);

    LVADUnload();
    EXPECT_FALSE(LVADPathExists(LVADInstalledDriverPath()));
    EXPECT_FALSE(platform::launchd::ReadJob(kLVADHelperLabel, job));
    EXPECT_TRUE(Poll(qtest::kReadyMs, [&] { return !HasDevice(); }));
}

TEST_F(HelperService, AHostStartedElsewhereInThisSessionIsFoundAndReplaced)
{
    ASSERT_TRUE(hosttest::InstallBundle());
    hosttest::Host manual(dir / "manual.log");
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return HasDevice(); })) << manual.Log();
    // No pid file names it, but it runs our program in this session.
    EXPECT_EQ(LVADRunningAudioHosts(), std::vector<pid_t>{manual.pid()});
    // This process's own sound server connection may still be on its way on a busy machine (the
    // stand-in back end asks for the server again every few seconds).
    EXPECT_TRUE(Poll(qtest::kReadyMs, [] { return LVADIsDeviceUp(); }));
    // A pid file naming a process that is not our host (a number used again) does not hide it.
    const std::string pidFile = platform::ipc::SocketFolder() + "/" + kLVADAudioHostName + ".pid";
    qtest::WriteFile(pidFile, std::to_string(getpid()) + "\n");
    EXPECT_EQ(LVADRunningAudioHosts(), std::vector<pid_t>{manual.pid()});
    ::unlink(pidFile.c_str());

    // A restart ends it (cleanly, so its device goes) and the new host is the one on record.
    ASSERT_TRUE(LVADRestartAudioHost());
    EXPECT_FALSE(manual.Running());
    ASSERT_EQ(Hosts().size(), 1u);
    EXPECT_EQ(LVADRunningAudioHosts(), Hosts());
    EXPECT_TRUE(Poll(qtest::kReadyMs, [] { return LVADIsDeviceUp(); }));
}

// Peers that announce the largest frame and send all of it but the last byte: the helper holds
// at most a few such frames at once (the rest of the peers are dropped), and once they have gone
// it gives the memory back (its resident size within 20 MB of where it started).
TEST(HelperProgram, StalledLargeFramesDoNotKeepItsMemory)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // A sanitizer's allocator keeps freed blocks in quarantine and maps shadow memory for what the
    // program touches: the resident size then says nothing about the helper's own buffers.
    GTEST_SKIP() << "resident memory is measured in the plain build";
#endif
    qtest::ScopedHome home;
    const std::string helper = LVADOwnProgramPath(kLVADHelperLabel);
    ASSERT_FALSE(helper.empty());
    // The interpreter itself (python3 on PATH may be a wrapper that starts it).
    std::string python =
        qtest::Run({"python3", "-c", "import os, sys; print(os.path.realpath(sys.executable))"}).out;
    python = python.substr(0, python.find('\n'));
    ASSERT_FALSE(python.empty());
    qtest::Background service({helper, "--accept", python});
    ASSERT_TRUE(service.started());
    const std::string socket = platform::ipc::SocketFolder() + "/" + kLVADHelperLabel;
    ASSERT_TRUE(Poll(qtest::kReadyMs, [&] { return ::access(socket.c_str(), F_OK) == 0; }));
    const std::vector<pid_t> pids = ProcessesOf(helper, home.path());
    ASSERT_EQ(pids.size(), 1u);
    const pid_t pid = pids[0];
    const long start = qtest::ResidentKiB(pid);

    // 23 peers, each with a 16 MiB frame but its last byte; they report how many of them the
    // helper still holds once all have sent, then hold until told to go.
    const char* peers = R"(
import socket, struct, sys
size = 16 * 1024 * 1024
conns = []
for i in range(23):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    s.settimeout(5)
    try:
        s.sendall(struct.pack("<I", size))
        block = bytes(1024 * 1024)
        left = size - 1
        while left > 0:
            n = min(left, len(block))
            s.sendall(block[:n])
            left -= n
        conns.append(s)
    except OSError:
        s.close()
print("sent", len(conns), flush=True)
sys.stdin.readline()
for s in conns:
    s.close()
print("closed", flush=True)
)";
    qtest::TempDir dir;
    int toPeers[2], fromPeers[2];
    ASSERT_EQ(pipe2(toPeers, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromPeers, O_CLOEXEC), 0);
    platform::spawn::Options options;
    options.in = platform::spawn::Stream::Descriptor(toPeers[0]);
    options.out = platform::spawn::Stream::Descriptor(fromPeers[1]);
    const platform::spawn::Child child = platform::spawn::Spawn({"python3", "-c", peers, socket}, options);
    close(toPeers[0]);
    close(fromPeers[1]);
    ASSERT_TRUE(child);
    std::string said;
    auto readLine = [&] {
        char c;
        std::string line;
        while (read(fromPeers[0], &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    said = readLine();
    ASSERT_EQ(said.rfind("sent ", 0), 0u) << said;
    const long peak = qtest::ResidentKiB(pid);
    ASSERT_EQ(write(toPeers[1], "\n", 1), 1);
    EXPECT_EQ(readLine(), "closed");
    close(toPeers[1]);
    close(fromPeers[0]);
    platform::spawn::Wait(child.pid);
    // The helper sees the peers go and lets their buffers go.
    long after = 0;
    const bool back = Poll(20000, [&] {
        after = qtest::ResidentKiB(pid);
        return after - start < 20 * 1024;
    });
    std::printf("helper resident: start %ld KiB, with the peers %ld KiB (%s held), after %ld KiB\n", start, peak,
                said.c_str(), after);
    EXPECT_TRUE(back) << "start " << start << " KiB, after " << after << " KiB";
    EXPECT_LT(peak - start, 200 * 1024) << "the peers' frames took " << (peak - start) << " KiB";
    // And the helper still serves.
    EXPECT_EQ(service.Wait(0), -2);
}

TEST(HelperProgram, CarriesItsPropertyListsAsPlistlibReadsThem)
{
    const std::string helper = LVADOwnProgramPath(kLVADHelperLabel);
    ASSERT_FALSE(helper.empty());
    if (!qtest::HaveProgram("objcopy"))
        GTEST_SKIP() << "no objcopy";
    qtest::TempDir dir;
    const struct {
        const char* section;
        const char* expected;
    } cases[] = {
        {".quelor_launchd_plist",
         "{'Label': 'com.tolviksoftware.Quelor.RizAdovav', 'MachServices': {'com.tolviksoftware.Quelor.RizAdovav': "
         "True}}"},
        {".quelor_info_plist",
         "{'CFBundleIdentifier': 'com.tolviksoftware.Quelor.RizAdovav', 'CFBundleInfoDictionaryVersion': '6.0', "
         "'CFBundleName': 'QuelorRizadovav', 'CFBundleVersion': '9.04'}"},
    };
    for (const auto& c : cases) {
        const std::string out = dir / "section";
        ASSERT_EQ(qtest::Run({"objcopy", std::string("--dump-section=") + c.section + "=" + out, helper, dir / "copy"}).status, 0)
            << c.section;
        auto r = qtest::Run({"python3", "-c",
                             "import plistlib,sys\n"
                             "d=plistlib.loads(open(sys.argv[1],'rb').read().rstrip(b'\\0'))\n"
                             "print(dict(sorted(d.items())))",
                             out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.expected) + "\n") << c.section;
    }
}

}  // namespace
