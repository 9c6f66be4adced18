// The whole road of the voice for engine tests: a private PulseAudio with a fake microphone and
// fake speakers, the real helper service registered in the private service registry (accepting
// this test program as its application), the audio host it starts with our plug-in, and a receiver
// that records what the engine reports. Programs the road started (the helper, the audio hosts)
// are ended by their process ids when the fixture goes.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <llib/vdevice/lvadbundle.h>
#include <platform/ipc.h>
#include <platform/launchd.h>
#include <platform/runloop.h>

#include <engine/soundengine.h>

#include "pulsefixture.h"
#include "testsupport.h"

namespace enginetest {

constexpr const char* kVirtualSource = "quelor_virtual_device";

// Records every report of the engine, in order, as short words ("idle", "active3", "level-12").
class Receiver : public VSoundEngineNotify {
public:
    void vsentfLevel(const LDBMultiChannel<LdB<signed char> >& levels) override
    {
        channels.push_back(levels.GetChannels());
        levelValues.push_back(levels.Get(0));
        events.push_back("level" + std::to_string(int(levels.Get(0))));
    }
    void vsentfIdle() override { Add("idle"); }
    void vsentfActive(enStreamState state, VVoice* voice, bool background) override
    {
        lastVoice = voice;
        lastBackground = background;
        Add("active" + std::to_string(int(state)));
    }
    void vsentfError(enStreamState state) override { Add("error" + std::to_string(int(state))); }
    void vsentfWaiting() override { Add("waiting"); }

    void Add(const std::string& s)
    {
        events.push_back(s);
        states.push_back(s);
    }
    // The state reports without levels, with repeats folded: "idle active3 idle".
    std::string StateText() const
    {
        std::string out;
        std::string last;
        for (const auto& s : states)
            if (s != last) {
                out += (out.empty() ? "" : " ") + s;
                last = s;
            }
        return out;
    }
    int Count(const std::string& word) const
    {
        int n = 0;
        for (const auto& s : events) n += s == word;
        return n;
    }

    std::vector<std::string> events, states;
    std::vector<int> levelValues;
    std::vector<int> channels;
    VVoice* lastVoice = nullptr;
    bool lastBackground = false;
};

// Runs the main loop until `done` or the time is up.
inline bool RunUntil(int ms, const std::function<bool()>& done)
{
    return platform::runloop::RunUntil(done, ms);
}

inline void RunFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    platform::runloop::RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 100);
}

// Children of this process running `program` (the helper the service registry started).
inline std::vector<pid_t> ChildrenRunning(const std::string& program)
{
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    const pid_t self = getpid();
    while (dirent* e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        pid_t parent = -1;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
        if (parent != self) continue;
        char exe[4096];
        const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0) continue;
        exe[n] = 0;
        if (program == exe) out.push_back(pid);
    }
    closedir(d);
    return out;
}

inline void EndProcess(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid || kill(pid, 0) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The private sound server and the registered helper service.
class Road {
public:
    // `graphRate`: on PipeWire, the rate its graph runs at (0: PipeWire's own default, 48000).
    explicit Road(int graphRate = 0) : pulse(44100, graphRate)
    {
        if (!pulse.ok()) return;
        helper = LVADOwnProgramPath(kLVADHelperLabel);
        if (helper.empty()) {
            why = "the helper service is not built";
            return;
        }
        platform::launchd::Job job;
        job.label = kLVADHelperLabel;
        job.programArguments = {helper, "--accept", platform::ipc::OwnExecutable()};
        job.machServices = {kLVADHelperLabel};
        ready = platform::launchd::WriteJob(job);
        if (!ready) why = "the helper could not be registered";
    }
    ~Road()
    {
        for (pid_t pid : LVADRunningAudioHosts()) EndProcess(pid);
        for (pid_t pid : ChildrenRunning(helper)) EndProcess(pid);
        for (pid_t pid : LVADRunningAudioHosts()) EndProcess(pid);
    }
    bool ok() const { return pulse.ok() && ready; }
    std::string Why() const { return pulse.ok() ? why : pulse.why(); }

    qtest::PulseServer pulse;
    std::string helper;
    bool ready = false;
    std::string why;
};

// Makes `engine`, reporting to `receiver`, and starts it the way the application does; true once
// the device is there.
inline bool StartEngineFor(std::unique_ptr<VSoundEngine>& engine, Receiver& receiver)
{
    engine = std::make_unique<VSoundEngine>();
    engine->pNotify = &receiver;
    return engine->Start(0, 0);
}

// parecord of the virtual device into a raw float file.
inline std::unique_ptr<qtest::Background> RecordVirtual(const std::string& path,
                                                        const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv{"parecord", qtest::kRecordLatency, "-d", kVirtualSource, "--raw", "--format=float32le", "--rate=44100",
                                  "--channels=2"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path);
    return std::make_unique<qtest::Background>(argv);
}

// As RecordVirtual, started now but opening the device only the moment it is listed: a chat
// program set to the device and waiting for it to come.
inline std::unique_ptr<qtest::Background> RecordVirtualOnceListed(const std::string& path)
{
    const std::string source = kVirtualSource;
    return std::make_unique<qtest::Background>(std::vector<std::string>{
        "sh", "-c",
        "until pactl list short sources | cut -f2 | grep -qx '" + source + "'; do sleep 0.005; done; exec parecord " +
            qtest::kRecordLatency + " -d '" + source + "' --raw --format=float32le --rate=44100 --channels=2 '" + path + "'"});
}

// Plays a file into the fake microphone.
inline std::unique_ptr<qtest::Background> Speak(const std::string& wav)
{
    return std::make_unique<qtest::Background>(
        std::vector<std::string>{"paplay", "-d", qtest::PulseServer::kMicFeed, wav});
}

// A raw float recording read as it grows: each Update adds only what was written since the last,
// so a test that looks at a long recording many times a second does not read it whole each time
// (which grows with the recording and, in a slow build, falls ever further behind the road).
class GrowingRaw {
public:
    explicit GrowingRaw(std::string path) : path_(std::move(path)) {}
    const std::vector<float>& Update()
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return samples_;
        in.seekg(static_cast<std::streamoff>(bytes_));
        char chunk[65536];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            pending_.append(chunk, static_cast<size_t>(in.gcount()));
            bytes_ += static_cast<size_t>(in.gcount());
        }
        const size_t whole = pending_.size() / sizeof(float);
        const size_t at = samples_.size();
        samples_.resize(at + whole);
        if (whole) std::memcpy(samples_.data() + at, pending_.data(), whole * sizeof(float));
        pending_.erase(0, whole * sizeof(float));  // a sample cut by the writer waits for its rest
        return samples_;
    }

private:
    std::string path_;
    size_t bytes_ = 0;
    std::string pending_;
    std::vector<float> samples_;
};

// A raw float recording read whole, as far as it has been written.
inline std::vector<float> ReadRaw(const std::string& path)
{
    return GrowingRaw(path).Update();
}

// RMS of the loudest stretch of `window` samples, stepped by half a window: the level of a tone
// that lies somewhere inside a longer recording.
inline double LoudestRms(const std::vector<float>& v, size_t window = 44100)
{
    double best = 0;
    if (v.size() < window) window = v.size();
    for (size_t at = 0; window && at + window <= v.size(); at += window / 2) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) sum += double(v[i]) * v[i];
        best = std::max(best, std::sqrt(sum / double(window)));
    }
    return best;
}

// The level of a steady tone in a recording (interleaved stereo at 44100 Hz), robust to a starved
// machine: the RMS of each 50 ms stretch, and the median of the loudest ten. A block the sound
// server ran short of leaves a few stretches quieter, which drop out of the ten; a wrong level
// moves every stretch, and with it the median.
inline double ToneRms(const std::vector<float>& v)
{
    constexpr size_t kStretch = 2 * 44100 / 20;
    std::vector<double> rms;
    for (size_t at = 0; at + kStretch <= v.size(); at += kStretch) {
        double sum = 0;
        for (size_t i = at; i < at + kStretch; ++i) sum += double(v[i]) * v[i];
        rms.push_back(std::sqrt(sum / double(kStretch)));
    }
    if (rms.empty()) return 0;
    std::sort(rms.begin(), rms.end(), std::greater<double>());
    rms.resize(std::min<size_t>(rms.size(), 10));
    return rms[rms.size() / 2];
}

inline float Peak(const std::vector<float>& v)
{
    float p = 0;
    for (float f : v) p = std::max(p, std::fabs(f));
    return p;
}

}  // namespace enginetest
