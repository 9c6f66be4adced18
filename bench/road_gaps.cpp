// Drop-outs of the live road: a tone plays into the fake microphone for S seconds (60 unless
// --seconds says otherwise) while the engine switches between two stock voices (Normal and Robot
// unless named) N times (20 unless --switches), and one parecord records "Quelor Virtual Device"
// on a private sound server (the real helper service and audio host, as the engine tests run
// them). Printed: the gaps, runs of exact zeros longer than 5 ms between the tone's first and
// last sound (count, total and longest in milliseconds); and the same of a second parecord of the
// fake microphone itself, so that a gap the feeding side made (paplay running dry on a busy
// machine) is not taken for one of the road. Run it beside a fixed load (`stress-ng --cpu 16 --nice 19`) to see what a busy
// machine does; nothing is asserted: the figures are the machine's. Printed last: the major page
// faults (a page read back from disk, which the faulting thread waits for) each of this program's
// processes took while the tone played, the sound server's and the audio host's among them.
//
// The private sound server runs as an ordinary process (no real-time, no high priority), unlike a
// desktop's, which takes real-time scheduling through RealtimeKit: on a loaded machine its own
// timing then runs late and the device's short queue runs dry in the server, which is no fault of
// the road. --server-realtime gives the private server's threads SCHED_FIFO (as root) once the road
// runs, those of the device's sink and source too.
//
// --pauses cuts the tone as speech is cut: 0.7 s of tone, 0.3 s of a faint noise (about -66 dBFS,
// never exact zeros) in place of the pauses between words. The road behaves differently where its
// input has quiet stretches (it may lengthen or shorten them), which a steady tone never shows.
//
// --lead=L lets the road run L seconds (0 unless given) before the tone starts, so that what the
// road's own start does is told apart from what the tone's start does.
//
//   road_gaps [--seconds=S] [--switches=N] [--server-realtime] [--pauses] [--lead=L] [VOICE VOICE]
#include <llib/data/lsettings.h>
#include <llib/system/lrealtime.h>
#include <platform/audio.h>

#include <voices/voice.h>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "enginefixture.h"
#include "family.h"

using namespace enginetest;

namespace {

using family::Family;
using family::Relative;

constexpr double kRate = 44100;
constexpr long kGapFrames = 221;  // over 5 ms
// Shorter runs of exact zeros (1 to 5 ms) are counted apart: too short to be heard as a gap, they
// are still clicks a 220 Hz tone never makes itself.
constexpr long kClickFrames = 44;
// The tone: a 220 Hz sine at 0.3 of full scale (never a run of exact zeros of its own).
constexpr double kToneHz = 220, kToneLevel = 0.3;

std::string StockFolder() { return std::string(QUELOR_BINARY_DIR) + "/data/install"; }

// `seconds` (rounded up to whole seconds) of 0.7 s of the tone and 0.3 s of faint noise, in turn.
bool MakeToneWithPauses(const qtest::TempDir& dir, const std::string& path, double seconds)
{
    const std::string tone = dir / "word.wav", pause = dir / "pause.wav";
    if (!qtest::MakeToneWav(tone, kToneHz, 0.7, kToneLevel)) return false;
    if (qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", pause, "synth", "0.3", "whitenoise", "vol", "0.0005"}).status != 0)
        return false;
    std::vector<std::string> argv{"sox"};
    for (int i = 0; i < int(std::ceil(seconds)); ++i) {
        argv.push_back(tone);
        argv.push_back(pause);
    }
    argv.push_back(path);
    return qtest::Run(argv).status == 0;
}

// Gives every thread of this program's processes named `name` SCHED_FIFO at `level`; answers how
// many threads took it.
int MakeRealtime(const char* name, int level)
{
    int done = 0;
    for (const Relative& p : Family()) {
        if (p.name != name) continue;
        DIR* tasks = opendir(("/proc/" + std::to_string(p.pid) + "/task").c_str());
        if (!tasks) continue;
        while (dirent* t = readdir(tasks)) {
            if (t->d_name[0] < '1' || t->d_name[0] > '9') continue;
            sched_param sp{};
            sp.sched_priority = level;
            if (sched_setscheduler(pid_t(std::atol(t->d_name)), SCHED_FIFO, &sp) == 0) ++done;
        }
        closedir(tasks);
    }
    return done;
}

// The major page faults (a page read back from disk: the thread waits for the disk) each of
// `now`'s processes took since `before`, by program name.
std::string FaultsSince(const std::vector<Relative>& before, const std::vector<Relative>& now)
{
    std::vector<std::pair<std::string, long long>> byName;
    for (const Relative& p : now) {
        auto was = std::find_if(before.begin(), before.end(), [&](const Relative& b) { return b.pid == p.pid; });
        if (was == before.end()) continue;
        auto at = std::find_if(byName.begin(), byName.end(), [&](const auto& n) { return n.first == p.name; });
        if (at == byName.end()) at = byName.insert(byName.end(), {p.name, 0});
        at->second += p.majorFaults - was->majorFaults;
    }
    std::string text;
    for (const auto& [name, faults] : byName)
        text += (text.empty() ? "" : ", ") + name + " " + std::to_string(faults);
    return text;
}

struct Gaps {
    int count = 0, clicks = 0;
    double totalMs = 0, longestMs = 0, recordedSeconds = 0;
    std::string where;  // each gap's start (seconds after the tone's first sound) and length
    std::string clickWhere;  // the same of the shorter runs
    std::string Text() const
    {
        char s[200];
        if (recordedSeconds <= 0) return "nothing recorded";
        std::snprintf(s, sizeof s,
                      "%d gaps over 5 ms, %.1f ms in all, longest %.1f ms, %d shorter runs of zeros of 1-5 ms (%.1f s of "
                      "tone recorded)",
                      count, totalMs, longestMs, clicks, recordedSeconds);
        return s + (where.empty() ? std::string() : ";" + where) +
               (clickWhere.empty() ? std::string() : "; shorter:" + clickWhere);
    }
};

// Runs of exact zeros over 5 ms (and apart, of 1 to 5 ms) in the left channel of an interleaved
// stereo recording, between the tone's first and last sound.
Gaps Count(const std::vector<float>& samples)
{
    Gaps g;
    const long frames = long(samples.size() / 2);
    long first = -1, last = -1;
    for (long i = 0; i < frames; ++i)
        if (std::fabs(samples[size_t(2 * i)]) > 0.02f) {
            if (first < 0) first = i;
            last = i;
        }
    if (first < 0) return g;
    g.recordedSeconds = double(last - first) / kRate;
    // Where a run that ended before frame i started (seconds after the tone's first sound) and how
    // long it was, in `digits` decimals of a millisecond.
    auto note = [&](std::string& where, long i, long run, int digits) {
        char at[64];
        std::snprintf(at, sizeof at, " %.2f s (%.*f ms)", double(i - run - first) / kRate, digits,
                      1000.0 * double(run) / kRate);
        where += at;
    };
    long run = 0;
    for (long i = first; i <= last; ++i) {
        if (samples[size_t(2 * i)] == 0.0f) {
            ++run;
            continue;
        }
        if (run >= kClickFrames && run < kGapFrames) {
            ++g.clicks;
            if (g.clicks <= 10) note(g.clickWhere, i, run, 1);
        }
        if (run >= kGapFrames) {
            ++g.count;
            const double ms = 1000.0 * double(run) / kRate;
            g.totalMs += ms;
            g.longestMs = std::max(g.longestMs, ms);
            if (g.count <= 20) note(g.where, i, run, 0);
        }
        run = 0;
    }
    return g;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    int switches = 20;
    bool serverRealtime = false, pauses = false;
    double lead = 0;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(5.0, std::atof(argv[i] + 10));
        else if (std::strncmp(argv[i], "--switches=", 11) == 0) switches = std::max(0, std::atoi(argv[i] + 11));
        else if (std::strcmp(argv[i], "--server-realtime") == 0) serverRealtime = true;
        else if (std::strcmp(argv[i], "--pauses") == 0) pauses = true;
        else if (std::strncmp(argv[i], "--lead=", 7) == 0) lead = std::max(0.0, std::atof(argv[i] + 7));
        else names.push_back(argv[i]);
    }
    if (names.size() != 2) names = {"Normal", "Robot"};
    // As the application does: audio threads ask RealtimeKit where the limits refuse them, and
    // the sound server library's delivery thread is raised as it starts.
    LThreadUseRealtimeKit();
    platform::audio::SetDeliveryThreadStart([] { LRaiseCallingAudioThread(); });
    qtest::TempDir dir;
    Road road;
    if (!road.ok()) {
        std::fprintf(stderr, "the road cannot run: %s\n", road.Why().c_str());
        return 1;
    }
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    VVoice a(""), b("");
    if (!a.LoadFromSDF((StockFolder() + "/" + names[0] + ".quelor").c_str()) ||
        !b.LoadFromSDF((StockFolder() + "/" + names[1] + ".quelor").c_str())) {
        std::fprintf(stderr, "no stock voices %s and %s in %s\n", names[0].c_str(), names[1].c_str(), StockFolder().c_str());
        return 1;
    }
    const std::string tone = dir / "tone.wav";
    if (pauses ? !MakeToneWithPauses(dir, tone, seconds + 5.0) : !qtest::MakeToneWav(tone, kToneHz, seconds + 5.0, kToneLevel)) {
        std::fprintf(stderr, "sox could not write the tone\n");
        return 1;
    }
    VSoundEngine engine;
    engine.pCurrentVoice = &a;
    if (!engine.Start(0, 0)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    auto rec = RecordVirtual(dir / "out.raw");
    auto mic = std::make_unique<qtest::Background>(std::vector<std::string>{
        "parecord", qtest::kRecordLatency, "-d", qtest::PulseServer::kMic, "--raw", "--format=float32le", "--rate=44100",
        "--channels=2", dir / "mic.raw"});
    RunUntil(qtest::kReadyMs, [&] { return engine.GetMicrophoneRecorder().GetState() != 0; });
    // Raised once the road runs: a desktop's server runs every IO thread it makes real-time,
    // those of the device's sink and source too, which the audio host loads as the engine starts.
    if (serverRealtime) {
        const int threads = MakeRealtime("pulseaudio", 5) + MakeRealtime("pipewire", 5) + MakeRealtime("pipewire-pulse", 5);
        std::printf("the private sound server runs real-time (%d threads)\n", threads);
    }
    if (lead > 0) RunUntil(int(lead * 1000), [] { return false; });
    const std::vector<Relative> before = Family();
    auto speaker = Speak(tone);
    RunUntil(qtest::kReadyMs, [&] { return engine.GetProcessThread().GetSourcePosition() > 500; });
    const int step = static_cast<int>(seconds * 1000 / (switches + 1));
    for (int i = 0; i < switches; ++i) {
        RunFor(step);
        engine.pCurrentVoice = i % 2 ? &a : &b;
        engine.SwapChain();
    }
    RunFor(static_cast<int>(seconds * 1000) - step * switches);
    const std::string faults = FaultsSince(before, Family());
    rec->Stop();
    mic->Stop();
    speaker->Stop();
    engine.Stop();

    const Gaps out = Count(ReadRaw(dir / "out.raw")), input = Count(ReadRaw(dir / "mic.raw"));
    std::printf("%s / %s, %.0f s%s, %d switches (one every %.2f s): %s\n", names[0].c_str(), names[1].c_str(), seconds,
                pauses ? " with pauses" : "", switches, step / 1000.0, out.Text().c_str());
    std::printf("    the fake microphone itself: %s\n", input.Text().c_str());
    std::printf("    major page faults while the tone played: %s\n", faults.c_str());
    return 0;
}
