/*
 * Runs a private PulseAudio or PipeWire server as child processes, and wraps the sound tools that
 * tests play, record and decode with. The PulseServer constructor checks the programs, points the
 * environment at the private socket and calls Start, which spawns the servers and then has
 * WaitReady poll them through pactl. A step that fails leaves its reason in why_. The process ids
 * in servers_ and bus_ are the shared state: each is dropped once its process is collected or
 * stopped, because the kernel may give the number to another process. The environment is changed
 * for the whole test process, so only one server should live at a time.
 */
#include "pulsefixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace qtest {

namespace {

// Starts a program with the kernel told to kill it when this thread ends, so a crashing test never
// leaves a server behind. Only async-signal-safe calls run between fork and exec.
pid_t SpawnTied(const std::vector<std::string>& argv, const std::string& logPath) {
    // The pointers borrow argv's strings. The array is built before the fork because allocating
    // memory in the child is not async-signal-safe.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Close-on-exec drops these descriptors at exec, while the copies dup2 makes on 0, 1 and 2
    // lack the flag and stay open. O_TRUNC makes a restarted server begin a fresh log.
    int logFd = logPath.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come. The child
        // then has another parent, so it ends itself here.
        if (getppid() != parent) _exit(127);
        if (nullFd >= 0) dup2(nullFd, 0);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execvp(args[0], args.data());
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process. The caller still gets a valid pid and learns of the failure
        // later, as exit status 127.
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    if (nullFd >= 0) close(nullFd);
    return pid;
}

// Waits up to `ms` for the child; its status, -1 when it died by a signal, -2 on time-out.
int WaitChild(pid_t pid, int ms) {
    // With ms 0 this asks exactly once, so a result of -2 means "still running"; ServersAlive uses
    // it as such a probe.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // This collects the child, so after any answer but -2 the caller must forget the pid.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // An error such as "no such child" also gives -1, the same answer as death by a signal.
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= until) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Asks politely first, then forces: up to 3 s after `sig`, then SIGKILL and up to 3 s more. The
// pid must be positive, since kill() takes 0 and negative numbers as groups of processes. A
// program that dies of `sig` itself gives -1, one that catches it and exits gives its own status.
int StopChild(pid_t pid, int sig) {
    kill(pid, sig);
    int st = WaitChild(pid, 3000);
    if (st == -2) {
        kill(pid, SIGKILL);
        st = WaitChild(pid, 3000);
    }
    return st;
}

}  // namespace

// Any value other than "pipewire", or none, means PulseAudio. The variable is read at each call,
// so it must not change while a server lives.
bool OnPipeWire() {
    const char* chosen = getenv("QUELOR_SOUND_SERVER");
    return chosen && std::strcmp(chosen, "pipewire") == 0;
}

// A sound of amplitude 0.8 on one side only comes out at about 0.57 on PipeWire (0.8 x 0.707) and
// at 0.4 on PulseAudio.
double MonoFoldGain() { return OnPipeWire() ? std::sqrt(0.5) : 0.5; }

namespace {

// The test devices as modules; the same arguments work on both servers (a description quoted
// this way keeps no backslash on either).
std::vector<std::pair<std::string, std::string>> TestModules(int rate) {
    const std::string r = std::to_string(rate);
    // The order matters: both remapped sources have the feed's monitor as master, so the feed sink
    // has to be loaded before them.
    return {
        {"module-null-sink", "sink_name=" + std::string(PulseServer::kSpeakers) + " rate=" + r +
                                 " channels=2 norewinds=1 sink_properties=\"device.description='Test Speakers'\""},
        {"module-null-sink", "sink_name=" + std::string(PulseServer::kMicFeed) + " rate=" + r +
                                 " channels=2 norewinds=1"
                                 " sink_properties=\"device.description='Test Microphone Feed'\""},
        {"module-remap-source", "source_name=" + std::string(PulseServer::kMic) + " master=" +
                                    PulseServer::kMicFeed + ".monitor channels=2 channel_map=front-left,front-right"
                                    " source_properties=\"device.description='Test Microphone'\""},
        {"module-remap-source", "source_name=" + std::string(PulseServer::kMonoMic) + " master=" +
                                    PulseServer::kMicFeed + ".monitor channels=1 channel_map=mono"
                                    " source_properties=\"device.description='Test Mono Microphone'\""},
    };
}

// The tabs around the name force a whole-column match in pactl's short lists; without them
// quelor_test_speakers would also be found inside quelor_test_speakers.monitor.
bool Listed(const std::string& list, const std::string& name) {
    return list.find("\t" + std::string(name) + "\t") != std::string::npos;
}

}  // namespace

// Never throws for a missing program or a server that fails to start: the caller must look at
// ok(), and why() tells a test what to print when it skips or fails.
PulseServer::PulseServer(int rate, int graphRate) : rate_(rate), graphRate_(graphRate) {
    const bool pipewire = OnPipeWire();
    for (const char* program : pipewire ? std::vector<const char*>{"pipewire", "wireplumber", "pipewire-pulse",
                                                                   "dbus-daemon", "pactl"}
                                        : std::vector<const char*>{"pulseaudio", "pactl"}) {
        if (!HaveProgram(program)) {
            why_ = std::string(program) + " is not installed";
            // scripts/deps leaves PulseAudio out where another sound server is installed.
            if (!pipewire) why_ += ": the PulseAudio run of this test is skipped";
            // Nothing has been put into saved_ yet, so the destructor has no variable to restore.
            return;
        }
    }
    // What points a client at another server, or at another server's devices and cookie, goes
    // for the life of the server; PULSE_SERVER then names this one.
    for (const char* name : {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE",
                             "PULSE_RUNTIME_PATH", "PULSE_CLIENTCONFIG", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"}) {
        const char* old = getenv(name);
        // The marker keeps "was not set" apart from "was set but empty". The bus address is saved
        // as well but left in place, as only StartPipeWire replaces it.
        saved_.emplace_back(name, old ? old : "\x01");
        if (std::strcmp(name, "DBUS_SESSION_BUS_ADDRESS") != 0) unsetenv(name);
    }
    // The same socket path that WaitReady watches.
    setenv("PULSE_SERVER", ("unix:" + home_.path() + "/run/pulse/native").c_str(), 1);
    if (Start()) return;
    // Stops whatever did start, the bus included. why_ keeps the reason, and the environment stays
    // changed until the destructor.
    Kill();
}

// The servers are stopped first, while the environment still points at them. home_ is destroyed
// only after this body, when no server should be using it.
PulseServer::~PulseServer() {
    Kill();
    for (auto& [name, value] : saved_) {
        if (value == "\x01")
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

bool PulseServer::Start() {
    // A restart must not show the reason of an earlier failure. WaitReady runs only when the
    // spawning worked, so it cannot overwrite the reason that step gave.
    why_.clear();
    return (OnPipeWire() ? StartPipeWire() : StartPulseAudio()) && WaitReady();
}

bool PulseServer::StartPulseAudio() {
    const std::string& h = home_.path();
    const std::string script = h + "/server.pa";
    // The -n flag keeps the server from its default script, so this text is all it loads. The
    // defaults are named last because their devices must exist by then.
    std::string text = "load-module module-native-protocol-unix\n";
    for (auto& [module, args] : TestModules(rate_)) text += "load-module " + module + " " + args + "\n";
    text += "set-default-sink " + std::string(kSpeakers) + "\nset-default-source " + std::string(kMic) + "\n";
    WriteFile(script, text);
    // As root the server refuses to run per user unless told so, and would otherwise try to stay
    // up system-wide; these flags keep it a private, short-lived server.
    std::vector<std::string> argv = {"pulseaudio", "-n", "-F", script, "--daemonize=no",
                                     "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                                     "--high-priority=no", "--log-target=stderr", "--disallow-exit",
                                     "--disable-shm=yes"};
    if (geteuid() == 0) argv.push_back("--system=no");
    // With --daemonize=no the server stays in the process spawned here, so pid_ can be signalled
    // and waited for directly.
    pid_ = SpawnTied(argv, h + "/server.log");
    if (pid_ <= 0) {
        why_ = "cannot start pulseaudio";
        return false;
    }
    servers_ = {pid_};
    return true;
}

bool PulseServer::StartPipeWire() {
    const std::string& h = home_.path();
    // The bus outlives a restart: only Kill resets bus_, so Restart and StartAgain skip this block
    // and keep the address already set.
    if (bus_ <= 0) {
        // A session bus of its own: the session manager looks for services there, and must never
        // find the developer's.
        const std::string address = h + "/bus.address";
        // The "log" file doubles as the answer: --print-address=1 writes the address to standard
        // output, which SpawnTied sends to that file.
        bus_ = SpawnTied({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                          "--address=unix:path=" + h + "/run/bus", "--print-address=1"},
                         address);
        if (bus_ <= 0) {
            why_ = "cannot start dbus-daemon";
            return false;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The newline shows that the address is complete; without this check a half-written one
        // could be used.
        while (ReadFile(address).find('\n') == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until || WaitChild(bus_, 0) != -2) {
                why_ = "the private session bus did not start";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string text = ReadFile(address);
        // Set before the servers are spawned, because they inherit the environment.
        setenv("DBUS_SESSION_BUS_ADDRESS", text.substr(0, text.find('\n')).c_str(), 1);
    }
    // Written before pipewire starts, since it reads its configuration then. A graphRate of 48000
    // gives the allowed-rates list [ 48000 ].
    if (graphRate_ > 0) {
        // The private configuration folder's drop-in: the graph runs at that rate and no other.
        const std::string folder = h + "/.config/pipewire/pipewire.conf.d";
        std::filesystem::create_directories(folder);
        const std::string r = std::to_string(graphRate_);
        WriteFile(folder + "/graph-rate.conf", "context.properties = {\n  default.clock.rate = " + r +
                                                   "\n  default.clock.allowed-rates = [ " + r + " ]\n}\n");
    }
    servers_.clear();
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
        const pid_t pid = SpawnTied({program}, h + "/" + program + ".log");
        // Servers already started stay in servers_, so Kill still finds them.
        if (pid <= 0) {
            why_ = std::string("cannot start ") + program;
            return false;
        }
        servers_.push_back(pid);
        // Only the first program, pipewire, goes on to the socket wait below.
        if (servers_.size() > 1) continue;
        // The others connect to pipewire as they start: its socket must be there first.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat st;
        while (stat((h + "/run/pipewire-0").c_str(), &st) != 0) {
            if (std::chrono::steady_clock::now() >= until || !ServersAlive()) {
                why_ = "pipewire did not start; its log: " + ReadFile(h + "/pipewire.log");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The last one started is pipewire-pulse, which speaks the PulseAudio protocol.
    pid_ = servers_.back();
    return true;
}

// Waits in two phases under a single 20 s limit: first for an answer on the socket, then, on
// PipeWire, for the devices. Time spent in the first is missing in the second.
bool PulseServer::WaitReady() {
    const std::string& h = home_.path();
    const std::string socket = h + "/run/pulse/native";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < until && ServersAlive()) {
        struct stat st;
        // The socket file alone does not prove that the server answers, so pactl has to succeed
        // too; looking for the file first saves starting pactl in vain.
        answered = stat(socket.c_str(), &st) == 0 && Pactl({"info"}).status == 0;
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (answered && OnPipeWire()) {
        // PipeWire's server starts without our devices: they are loaded now, and it is ready once
        // they exist and the session manager has made them the defaults.
        for (auto& [module, args] : TestModules(rate_)) {
            const RunResult r = Pactl({"load-module", module, args});
            if (r.status != 0) {
                why_ = "cannot load " + module + ": " + r.err;
                return false;
            }
        }
        // The results are not looked at, because the loop below checks the defaults themselves.
        Pactl({"set-default-sink", kSpeakers});
        Pactl({"set-default-source", kMic});
        bool devices = false;
        while (!devices && std::chrono::steady_clock::now() < until) {
            const std::string info = Pactl({"info"}).out;
            const std::string sinks = Pactl({"list", "short", "sinks"}).out;
            const std::string sources = Pactl({"list", "short", "sources"}).out;
            // The newline ends the name, so a default of quelor_test_mic_feed.monitor is not taken
            // for quelor_test_mic.
            devices = info.find("Default Sink: " + std::string(kSpeakers) + "\n") != std::string::npos &&
                      info.find("Default Source: " + std::string(kMic) + "\n") != std::string::npos &&
                      Listed(sinks, kSpeakers) && Listed(sinks, kMicFeed) && Listed(sources, kMic) &&
                      Listed(sources, kMonoMic) && Listed(sources, kSpeakersMonitor);
            if (!devices) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!devices) {
            why_ = "PipeWire's devices did not appear";
            return false;
        }
    }
    if (answered) {
        ok_ = true;
        return true;
    }
    why_ = OnPipeWire() ? "pipewire-pulse did not answer; its log: " + ReadFile(h + "/pipewire-pulse.log") +
                              "\npipewire's log: " + ReadFile(h + "/pipewire.log")
                        : "pulseaudio did not answer; its log: " + ReadFile(h + "/server.log");
    return false;
}

// Goes through the whole list even after finding a dead server, so that each one that ended is
// collected. An empty list counts as alive.
bool PulseServer::ServersAlive() {
    bool alive = true;
    for (pid_t& pid : servers_) {
        if (pid > 0 && WaitChild(pid, 0) != -2) pid = -1;  // reaped: never signalled again
        alive = alive && pid > 0;
    }
    return alive;
}

void PulseServer::StopServer() {
    // Reverse order takes the clients of pipewire down before pipewire. Entries of -1 were
    // collected already and must be skipped: kill() with -1 would signal every process it may.
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it)
        if (*it > 0) StopChild(*it, SIGTERM);
    servers_.clear();
    pid_ = -1;
    ok_ = false;
}

// The bus goes last because the servers use it. A second call finds nothing left to stop, so
// calling this before the destructor does no harm.
void PulseServer::Kill() {
    StopServer();
    if (bus_ > 0) StopChild(bus_, SIGTERM);
    bus_ = -1;
}

bool PulseServer::Restart() {
    StopServer();
    return Start();
}

// Names no server: pactl finds it through PULSE_SERVER, which the constructor set.
RunResult PulseServer::Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::vector<std::string> ParecordArgs(const std::string& device) {
    return {"parecord", "-d", device, kRecordLatency};
}

// The empty log path sends the program's output to /dev/null, so a recorder needs a file to write
// to. The thread that creates the object must outlive the program, or the kernel kills it.
Background::Background(const std::vector<std::string>& argv) { pid_ = SpawnTied(argv, ""); }

Background::~Background() { Stop(); }

int Background::Stop() {
    if (pid_ > 0) {
        // The status is kept and pid_ cleared, so a later Stop or Wait gives the same answer
        // without signalling again.
        status_ = StopChild(pid_, SIGINT);
        pid_ = -1;
    }
    return status_;
}

int Background::Wait(int ms) {
    if (pid_ <= 0) return status_;
    int st = WaitChild(pid_, ms);
    // On time-out pid_ stays, so the caller can wait again or call Stop.
    if (st != -2) {
        status_ = st;
        pid_ = -1;
    }
    return st;
}

bool MakeToneWav(const std::string& path, double hz, double seconds, double amplitude, int channels,
                 int rate) {
    // -n gives sox no input file and synth makes the signal. to_string writes six decimals: 0.25
    // becomes "0.250000", and amplitudes below half a millionth become zero.
    RunResult r = Run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b",
                       "16", path, "synth", std::to_string(seconds), "sine", std::to_string(hz), "vol",
                       std::to_string(amplitude)});
    return r.status == 0;
}

// When decoding fails, samples is untouched but rate and channels may already be changed.
bool ReadAudioFloat(const std::string& path, std::vector<float>& samples, int& rate, int& channels) {
    RunResult rr = Run({"soxi", "-r", path});
    RunResult rc = Run({"soxi", "-c", path});
    if (rr.status != 0 || rc.status != 0) return false;
    rate = std::atoi(rr.out.c_str());
    channels = std::atoi(rc.out.c_str());
    RunResult raw = Run({"sox", path, "-t", "f32", "-e", "floating-point", "-"});
    if (raw.status != 0) return false;
    // Counts samples, not frames: one second of stereo at 44100 Hz is 352800 bytes, so 88200
    // floats.
    samples.resize(raw.out.size() / sizeof(float));
    // Copying avoids reading floats through a char buffer. An empty vector may have a null data
    // pointer, which memcpy must not be given.
    if (!samples.empty()) std::memcpy(samples.data(), raw.out.data(), samples.size() * sizeof(float));
    return true;
}

}  // namespace qtest
