// ctest-labels: effects app
// Offline speed of every stock voice: the voice's chain and the output guard, as quelor_applyvoice
// runs them, pulled in the offline pump's 8192-frame blocks over a voice-like 44100 Hz stereo
// signal. "x_realtime" is seconds of audio per second of processor time of the reading thread, so
// the figure holds on a busy machine too; "pitch_share" is the part of that time spent in the voice
// pitch shifters. After the runs a summary lists the voices below 200x and the share of the whole
// time each effect type takes.
//
//   voices_bench [--voices=FOLDER] [--paced] [google benchmark flags, e.g. --benchmark_filter=Robot]
//   voices_bench [--voices=FOLDER] --beside-sox=ROUNDS
//
// FOLDER holds the built .quelor files (default: the build tree's data/install next to this
// program). --paced pulls 512-frame blocks in real time instead (5 s of audio per voice), sleeping
// between them as the live pump does between two bursts: the chain then starts each block with
// what other threads left in the caches, which is what a voice costs on the live road.
//
// With QUELOR_VOICES_REFERENCE=DIR set, "SameOutput/<voice>" runs each voice's chain and guard once
// over the material (the same blocks as the timed runs, from a fresh chain): the first run writes
// DIR/<voice>.f32 (interleaved stereo floats), every later run compares with it sample for sample
// ("differing" samples, "max_difference") and fails on any difference. Write the reference with the
// old code, then run the new one: a faster effect must give the same samples.
//
// "Sox/<voice>" runs sox with the nearest chain of its own effects to a voice (Telephone: "sinc
// 300-3400 overdrive") over the same material from a raw float file, timed by the child's processor
// time (its start-up included, small beside the material); the summary sets the two side by side.
// --beside-sox=N runs only those voices and their sox chains, in turn, N rounds, and gives each
// voice's time over sox's within every round (median and worst), so load moves both alike.
#include <benchmark/benchmark.h>

#include <llib/effects/lsoundprocess.h>
#include <llib/sound/lsoundprocessbase.h>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/outputguard.h"
#include "voices/voice.h"

#include "reference.h"
#include "sidebyside.h"

namespace {

constexpr int kRate = 44100;
constexpr long long kBlock = 8192;
constexpr double kGoal = 200.0;
// The live pump's burst (two microphone fragments) and how many of them --paced plays per voice.
constexpr long long kPacedBlock = 512;
constexpr int kPacedBlocks = 430;
bool g_paced = false;

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Twelve seconds of something like speech: syllables of a voiced source with a gliding pitch
// through three formant resonators, noisy consonants, quiet pauses with a faint noise floor, and
// one second of digital silence (where decaying filters meet denormals). The same on every run.
std::vector<float> MakeMaterial()
{
    const long long frames = 12LL * kRate;
    std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
    unsigned int seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    struct Reson {
        double a1 = 0, a2 = 0, b0 = 0, y1 = 0, y2 = 0;
        void Set(double f, double bw)
        {
            const double r = std::exp(-M_PI * bw / kRate);
            a1 = 2 * r * std::cos(2 * M_PI * f / kRate);
            a2 = -r * r;
            b0 = 1 - r;
        }
        double Run(double x)
        {
            const double y = b0 * x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    } f1, f2, f3;
    const double formants[5][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {440, 1020, 2240}};
    double phase = 0.0;
    long long i = 0;
    int syllable = 0;
    while (i < frames) {
        const bool silent = i >= 6LL * kRate && i < 7LL * kRate;
        const long long len = silent ? kRate : (kRate / 8 + static_cast<long long>((noise() + 1) * kRate / 10));
        const bool pause = !silent && syllable % 5 == 4;
        const double* f = formants[syllable % 5];
        f1.Set(f[0], 80);
        f2.Set(f[1], 120);
        f3.Set(f[2], 160);
        const double p0 = 100 + 60 * (syllable % 3), p1 = p0 * (syllable % 2 ? 1.3 : 0.8);
        for (long long k = 0; k < len && i < frames; ++k, ++i) {
            double s = 0.0;
            if (silent) {
                s = 0.0;
            } else if (pause) {
                s = 0.0003 * noise();
            } else {
                const double t = static_cast<double>(k) / static_cast<double>(len);
                const double env = std::sin(M_PI * t);
                phase += (p0 + (p1 - p0) * t) / kRate;
                phase -= std::floor(phase);
                const double pulse = 2.0 * phase - 1.0;  // a saw: every harmonic, falling
                const double fric = k < len / 5 ? noise() * 0.5 : 0.0;
                const double x = pulse * 0.6 + fric;
                s = env * (f1.Run(x) * 0.5 + f2.Run(x) * 0.3 + f3.Run(x) * 0.2) * 2.5 + 0.0003 * noise();
            }
            out[static_cast<size_t>(2 * i)] = static_cast<float>(s);
            out[static_cast<size_t>(2 * i + 1)] = static_cast<float>(s * 0.9 + 0.0002 * noise());
        }
        ++syllable;
    }
    return out;
}

const std::vector<float>& Material()
{
    static const std::vector<float> m = MakeMaterial();
    return m;
}

// The material, over and over.
class MaterialSource : public LSoundSourceBase {
public:
    MaterialSource() : LSoundSourceBase(kRate, 2, 1.0f) {}
    void Read(float* buffer, long long frames) override
    {
        const std::vector<float>& m = Material();
        const long long total = static_cast<long long>(m.size() / 2);
        while (frames > 0) {
            const long long n = std::min(frames, total - pos);
            std::memcpy(buffer, m.data() + 2 * pos, static_cast<size_t>(n) * 2 * sizeof(float));
            buffer += 2 * n;
            frames -= n;
            pos = (pos + n) % total;
        }
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return 1LL << 40; }
    long long pos = 0;
};

// Adds the processor time spent inside its input's Read (everything upstream included).
class TimedSource : public LSoundProcessBase {
public:
    TimedSource(const LSoundSource& input, double* total) : LSoundProcessBase(input), spent(total) {}
    void Read(float* buffer, long long frames) override
    {
        const double t0 = ThreadSeconds();
        m_input->Read(buffer, frames);
        *spent += ThreadSeconds() - t0;
    }
    double* spent;
};

struct Stage {
    std::string effect;
    double inclusive = 0.0;  // seconds, this stage and everything before it
};

struct VoiceResult {
    double audioSeconds = 0.0, cpuSeconds = 0.0, pitchSeconds = 0.0;
    std::map<std::string, double> perEffect;  // exclusive seconds by effect name
};

std::map<std::string, VoiceResult>& Results()
{
    static std::map<std::string, VoiceResult> r;
    return r;
}

std::string EffectName(const LSoundProcess& p)
{
    char name[260] = {};
    p.GetName(name);
    std::string n = name[0] ? name : "type " + std::to_string(p.GetSoundProcessType());
    if (p.GetSoundProcessType() == LSP_TYPE_VOICE_PITCH) {
        // The two modes cost very different amounts; the second parameter is the formant switch.
        LSoundProcessParameter param;
        const_cast<LSoundProcess&>(p).GetParameterByIndex(1, &param);
        if (param.initialised && param.type == LSPP_BOOL) n += param.Value<bool>() ? " (formants kept)" : " (formants moved)";
    }
    return n;
}

// The frames a reference holds: the material once and a little more (the chain's tails).
constexpr long long kReferenceFrames = 13LL * kRate;

void CompareWithReference(benchmark::State& state, const std::string& name, const std::string& path, const std::string& dir)
{
    long long differing = 0, written = 0;
    double maxDiff = 0.0;
    for (auto _ : state) {
        VVoice voice("");
        if (!voice.LoadFromSDF(path.c_str())) {
            state.SkipWithError(("cannot read " + path).c_str());
            return;
        }
        LSoundSource src(new MaterialSource);
        for (LSoundProcess* p = voice.chain.head; p; p = p->next)
            if (p->IsValid() && !p->bDisabled) src = p->OpenSource(src);
        src = VSRCOutputGuard::OpenSource(src);
        std::vector<float> out(static_cast<size_t>(kReferenceFrames) * 2);
        for (long long done = 0; done < kReferenceFrames; done += kBlock)
            src->Read(out.data() + done * 2, std::min(kBlock, kReferenceFrames - done));
        std::string why;
        const auto outcome = benchref::CompareOrWrite(dir + "/" + name + ".f32", out, differing, maxDiff, why);
        if (outcome == benchref::Outcome::Failed) {
            state.SkipWithError(why.c_str());
            return;
        }
        if (outcome == benchref::Outcome::Written) ++written;
    }
    state.counters["written"] = static_cast<double>(written);
    state.counters["differing"] = static_cast<double>(differing);
    state.counters["max_difference"] = maxDiff;
    if (differing > 0) state.SkipWithError("the output differs from the reference");
}

void RunVoice(benchmark::State& state, const std::string& name, const std::string& path)
{
    VVoice voice("");
    if (!voice.LoadFromSDF(path.c_str())) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    // Stage 0 is the material itself; each effect's output is timed, then the guard's.
    std::vector<Stage> stages;
    stages.reserve(32);
    stages.push_back({"(material)", 0.0});
    LSoundSource src(new MaterialSource);
    src = LSoundSource(new TimedSource(src, &stages.back().inclusive));
    for (LSoundProcess* p = voice.chain.head; p; p = p->next) {
        if (!p->IsValid() || p->bDisabled) continue;
        stages.push_back({EffectName(*p), 0.0});
        src = p->OpenSource(src);
        src = LSoundSource(new TimedSource(src, &stages.back().inclusive));
    }
    stages.push_back({"Output guard", 0.0});
    src = VSRCOutputGuard::OpenSource(src);
    src = LSoundSource(new TimedSource(src, &stages.back().inclusive));

    const long long block = g_paced ? kPacedBlock : kBlock;
    const auto pause = std::chrono::microseconds(block * 1000000 / kRate);
    std::vector<float> buffer(static_cast<size_t>(block) * 2);
    long long frames = 0;
    for (auto _ : state) {
        if (g_paced) std::this_thread::sleep_for(pause);
        src->Read(buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        frames += block;
    }
    VoiceResult r;
    r.audioSeconds = static_cast<double>(frames) / kRate;
    r.cpuSeconds = stages.back().inclusive;
    for (size_t k = 1; k < stages.size(); ++k) {
        const double own = std::max(0.0, stages[k].inclusive - stages[k - 1].inclusive);
        r.perEffect[stages[k].effect] += own;
        if (stages[k].effect.rfind("Voice Pitch Shifter", 0) == 0) r.pitchSeconds += own;
    }
    state.counters["x_realtime"] = r.cpuSeconds > 0 ? r.audioSeconds / r.cpuSeconds : 0.0;
    state.counters["pitch_share"] = r.cpuSeconds > 0 ? r.pitchSeconds / r.cpuSeconds : 0.0;
    // Google Benchmark calls a function several times while it finds the iteration count; the
    // longest run is the measurement.
    VoiceResult& kept = Results()[name];
    if (r.audioSeconds >= kept.audioSeconds) kept = r;
}

// The voices with a near equivalent among sox's effects, and that chain.
struct Peer {
    const char* voice;
    std::vector<std::string> effects;
};
const std::vector<Peer>& Peers()
{
    // Our one-pole filters against sox's single-pole ones (-1); a compressor with no ratio and a
    // limit is sox's compand with a flat line above the limit; Vibrato (a modulated delay with no
    // dry signal) is sox's chorus with no input gain; Wah-Wah (a swept filter mixed with the dry
    // signal) is nearest to sox's phaser.
    static const std::vector<Peer> peers = {
        {"Telephone", {"sinc", "300-3400", "overdrive"}},
        {"CB Radio",
         {"compand", "0.002,0.08", "-80,-80,-16,-16,0,-16", "overdrive", "45", "vol", "-12dB", "sinc", "300-3400",
          "overdrive", "highpass", "-1", "500", "vol", "1.8"}},
        {"Astronaut",
         {"compand", "0.005,0.1", "-80,-80,-16,-16,0,-16", "sinc", "300-3400", "overdrive", "flanger", "1", "0", "0",
          "40", "0.1", "vol", "1.5"}},
        {"Jellyfish",
         {"vol", "0.8", "chorus", "0", "1", "25", "1", "3", "1", "-s", "phaser", "0.8", "0.74", "3", "0.7", "1.5", "-s",
          "lowpass", "-1", "2500", "chorus", "1", "1", "30", "0.6", "1.5", "2", "-s"}},
    };
    return peers;
}

std::map<std::string, double>& PeerResults()  // voice -> sox's x_realtime
{
    static std::map<std::string, double> r;
    return r;
}

// The material, as many seconds of it as a timed run reads, in a raw float file of its own.
class MaterialFile {
public:
    explicit MaterialFile(int length = 12) : seconds(length)
    {
        if (!mkdtemp(dir_)) return;
        path = std::string(dir_) + "/material.f32";
        MaterialSource source;
        std::vector<float> data(static_cast<size_t>(seconds) * kRate * 2);
        source.Read(data.data(), static_cast<long long>(data.size() / 2));
        ok = sidebyside::WriteRawFloats(path, data);
    }
    ~MaterialFile()
    {
        unlink(path.c_str());
        rmdir(dir_);
    }
    const int seconds;  // the material over and over
    std::string path;
    bool ok = false;

private:
    char dir_[40] = "/tmp/quelor-voices-bench-XXXXXX";
};

void RunPeer(benchmark::State& state, const Peer& peer)
{
    static MaterialFile file;
    if (!file.ok) {
        state.SkipWithError("cannot write the material file");
        return;
    }
    std::vector<std::string> args = {"sox", "-t", "f32", "-r", std::to_string(kRate), "-c", "2", file.path,
                                     "-t", "f32", "/dev/null"};
    args.insert(args.end(), peer.effects.begin(), peer.effects.end());
    double cpu = 0.0, audio = 0.0;
    for (auto _ : state) {
        double child = 0.0;
        if (sidebyside::RunQuiet(args, &child) != 0) {
            state.SkipWithError("sox failed or is not installed");
            return;
        }
        state.SetIterationTime(child);
        cpu += child;
        audio += file.seconds;
    }
    const double x = cpu > 0 ? audio / cpu : 0.0;
    state.counters["x_realtime"] = x;
    PeerResults()[peer.voice] = x;
}

// A voice (chain and output guard) over `seconds` of the material, in the timed runs' blocks, from
// a fresh chain: the reading thread's processor time (opening the chain not counted).
double VoiceSeconds(const std::string& path, int seconds)
{
    VVoice voice("");
    if (!voice.LoadFromSDF(path.c_str())) return -1.0;
    LSoundSource src(new MaterialSource);
    for (LSoundProcess* p = voice.chain.head; p; p = p->next)
        if (p->IsValid() && !p->bDisabled) src = p->OpenSource(src);
    src = VSRCOutputGuard::OpenSource(src);
    const long long frames = static_cast<long long>(seconds) * kRate;
    std::vector<float> buffer(static_cast<size_t>(kBlock) * 2);
    const double t0 = ThreadSeconds();
    for (long long done = 0; done < frames; done += kBlock) {
        src->Read(buffer.data(), std::min(kBlock, frames - done));
        benchmark::DoNotOptimize(buffer.data());
    }
    return ThreadSeconds() - t0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// --beside-sox=N: N rounds, each running every voice that has a sox peer and then its sox chain over
// the same 36 seconds (the material three times: long enough that a moment's load on a busy
// machine weighs little), so both meet the same load; per voice the x real time of each (median and
// fastest round) and the time of ours over sox's within each round (median and worst) and of the
// fastest rounds of each (the figure a load disturbs least).
int RunBesideSox(const std::string& folder, int rounds)
{
    MaterialFile file(36);
    if (!file.ok) {
        std::fprintf(stderr, "cannot write the material file\n");
        return 1;
    }
    struct Times {
        std::vector<double> ours, sox, ratio;
    };
    std::map<std::string, Times> times;
    for (int round = 0; round < rounds; ++round)
        for (const Peer& peer : Peers()) {
            const double ours = VoiceSeconds(folder + "/" + peer.voice + ".quelor", file.seconds);
            std::vector<std::string> args = {"sox", "-t", "f32", "-r", std::to_string(kRate), "-c", "2", file.path,
                                             "-t", "f32", "/dev/null"};
            args.insert(args.end(), peer.effects.begin(), peer.effects.end());
            double sox = 0.0;
            if (ours <= 0.0 || sidebyside::RunQuiet(args, &sox) != 0 || sox <= 0.0) {
                std::fprintf(stderr, "%s: the voice or sox failed\n", peer.voice);
                return 1;
            }
            Times& t = times[peer.voice];
            t.ours.push_back(file.seconds / ours);
            t.sox.push_back(file.seconds / sox);
            t.ratio.push_back(ours / sox);
        }
    std::printf("%-10s %19s %19s %27s  %s\n", "voice", "x_realtime med/best", "sox med/best",
                "time/sox's med/worst/best", "sox chain");
    int over = 0;
    for (const Peer& peer : Peers()) {
        const Times& t = times[peer.voice];
        std::string chain;
        for (const std::string& e : peer.effects) chain += (chain.empty() ? "" : " ") + e;
        const double worst = *std::max_element(t.ratio.begin(), t.ratio.end());
        const double ours = *std::max_element(t.ours.begin(), t.ours.end());
        const double sox = *std::max_element(t.sox.begin(), t.sox.end());
        // best: the fastest round of ours against sox's fastest, the least disturbed by the load.
        std::printf("%-10s %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f  %s\n", peer.voice, Median(t.ours), ours, Median(t.sox),
                    sox, Median(t.ratio), worst, sox / ours, chain.c_str());
        over += worst > 1.0;
    }
    std::printf("%d rounds; %d of %zu voices over sox's time in some round\n", rounds, over, Peers().size());
    return 0;
}

std::string DefaultFolder()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "data/install";
    std::string dir(self, static_cast<size_t>(n));
    for (int up = 0; up < 2; ++up) dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    return dir + "/data/install";
}

std::vector<std::string> VoiceFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string f = e->d_name;
            if (f.size() > 7 && f.compare(f.size() - 7, 7, ".quelor") == 0) names.push_back(f.substr(0, f.size() - 7));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void PrintSummary()
{
    const auto& results = Results();
    if (results.empty()) return;
    std::vector<std::pair<double, std::string>> order;
    std::map<std::string, double> byEffect;
    double all = 0.0;
    for (const auto& [name, r] : results) {
        order.push_back({r.cpuSeconds > 0 ? r.audioSeconds / r.cpuSeconds : 0.0, name});
        // Shares are of the time per second of audio, so a voice measured longer weighs no more.
        for (const auto& [effect, s] : r.perEffect) {
            byEffect[effect] += s / r.audioSeconds;
            all += s / r.audioSeconds;
        }
    }
    std::sort(order.begin(), order.end());
    std::printf("\n%-22s %12s %12s\n", "voice (slowest first)", "x_realtime", "pitch_share");
    int below = 0;
    for (const auto& [x, name] : order) {
        const VoiceResult& r = results.at(name);
        std::printf("%-22s %12.1f %11.0f%%%s\n", name.c_str(), x, 100.0 * r.pitchSeconds / std::max(r.cpuSeconds, 1e-12),
                    x < kGoal ? "  below 200x" : "");
        below += x < kGoal;
    }
    std::printf("%d of %zu voices below %.0fx real time\n", below, results.size(), kGoal);
    std::vector<std::pair<double, std::string>> effects;
    for (const auto& [e, s] : byEffect) effects.push_back({s, e});
    std::sort(effects.rbegin(), effects.rend());
    std::printf("\n%-40s %8s %14s\n", "effect type (all voices)", "share", "ms per s audio");
    for (const auto& [s, e] : effects) std::printf("%-40s %7.1f%% %14.3f\n", e.c_str(), 100.0 * s / all, 1000.0 * s);
    // Beside sox: the time of ours over sox's for the same audio (goal: at most 1).
    bool header = false;
    for (const Peer& peer : Peers()) {
        const auto ours = results.find(peer.voice);
        const auto sox = PeerResults().find(peer.voice);
        if (ours == results.end() || sox == PeerResults().end() || ours->second.cpuSeconds <= 0) continue;
        if (!header) std::printf("\n%-14s %12s %12s %16s  %s\n", "voice", "x_realtime", "sox", "time / sox's", "sox chain");
        header = true;
        std::string chain;
        for (const std::string& e : peer.effects) chain += (chain.empty() ? "" : " ") + e;
        const double x = ours->second.audioSeconds / ours->second.cpuSeconds;
        std::printf("%-14s %12.1f %12.1f %16.2f  %s\n", peer.voice, x, sox->second, sox->second / x, chain.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder = DefaultFolder();
    std::vector<char*> args;
    int besideSox = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--voices=", 9) == 0) folder = argv[i] + 9;
        else if (std::strncmp(argv[i], "--beside-sox=", 13) == 0) besideSox = std::max(1, std::atoi(argv[i] + 13));
        else if (std::strcmp(argv[i], "--paced") == 0) g_paced = true;
        else args.push_back(argv[i]);
    }
    if (besideSox > 0) return RunBesideSox(folder, besideSox);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    const std::vector<std::string> voices = VoiceFiles(folder);
    if (voices.empty()) {
        std::fprintf(stderr, "no .quelor files in %s (build the stock voices, or give --voices=FOLDER)\n", folder.c_str());
        return 1;
    }
    for (const std::string& v : voices) {
        const std::string path = folder + "/" + v + ".quelor";
        auto* b = benchmark::RegisterBenchmark(("Voice/" + v).c_str(), [v, path](benchmark::State& s) { RunVoice(s, v, path); })
                      ->Unit(benchmark::kMillisecond);
        if (g_paced) b->Iterations(kPacedBlocks);
    }
    for (const Peer& peer : Peers())
        if (std::find(voices.begin(), voices.end(), peer.voice) != voices.end())
            benchmark::RegisterBenchmark((std::string("Sox/") + peer.voice).c_str(),
                                         [&peer](benchmark::State& s) { RunPeer(s, peer); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    const char* reference = std::getenv("QUELOR_VOICES_REFERENCE");
    if (reference && *reference)
        for (const std::string& v : voices) {
            const std::string path = folder + "/" + v + ".quelor", dir = reference;
            benchmark::RegisterBenchmark(("SameOutput/" + v).c_str(),
                                         [v, path, dir](benchmark::State& s) { CompareWithReference(s, v, path, dir); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
