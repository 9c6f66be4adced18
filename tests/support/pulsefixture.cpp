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
#include <cstring>
#include <thread>

extern char** environ;

namespace qtest {

namespace {

// Starts a program with the kernel told to kill it when this thread ends, so a crashing test never
// leaves a server behind. Only async-signal-safe calls run between fork and exec.
pid_t SpawnTied(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int logFd = logPath.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
                                : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        if (nullFd >= 0) dup2(nullFd, 0);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (logFd >= 0) close(logFd);
    if (nullFd >= 0) close(nullFd);
    return pid;
}

// Waits up to `ms` for the child; its status, -1 when it died by a signal, -2 on time-out.
int WaitChild(pid_t pid, int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= until) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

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

PulseServer::PulseServer(int rate) {
    if (!HaveProgram("pulseaudio") || !HaveProgram("pactl")) {
        why_ = "pulseaudio or pactl is not installed";
        return;
    }
    const char* old = getenv("PULSE_SERVER");
    savedServer_ = old ? old : "\x01";
    const std::string& h = home_.path();
    const std::string runtime = h + "/run";
    const std::string socket = runtime + "/pulse/native";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);

    const std::string r = std::to_string(rate);
    const std::string script = h + "/server.pa";
    WriteFile(script,
              "load-module module-native-protocol-unix\n"
              "load-module module-null-sink sink_name=" + std::string(kSpeakers) +
              " rate=" + r + " channels=2 norewinds=1"
              " sink_properties=device.description=\"Test\\ Speakers\"\n"
              "load-module module-null-sink sink_name=" + std::string(kMicFeed) +
              " rate=" + r + " channels=2 norewinds=1"
              " sink_properties=device.description=\"Test\\ Microphone\\ Feed\"\n"
              "load-module module-remap-source source_name=" + std::string(kMic) +
              " master=" + std::string(kMicFeed) + ".monitor channels=2"
              " channel_map=front-left,front-right"
              " source_properties=device.description=\"Test\\ Microphone\"\n"
              "load-module module-remap-source source_name=" + std::string(kMonoMic) +
              " master=" + std::string(kMicFeed) + ".monitor channels=1 channel_map=mono"
              " source_properties=device.description=\"Test\\ Mono\\ Microphone\"\n"
              "set-default-sink " + std::string(kSpeakers) + "\n"
              "set-default-source " + std::string(kMic) + "\n");
    // As root the server refuses to run per user unless told so, and would otherwise try to stay
    // up system-wide; these flags keep it a private, short-lived server.
    std::vector<std::string> argv = {"pulseaudio", "-n", "-F", script, "--daemonize=no",
                                     "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                                     "--high-priority=no", "--log-target=stderr", "--disallow-exit",
                                     "--disable-shm=yes"};
    if (geteuid() == 0) argv.push_back("--system=no");
    pid_ = SpawnTied(argv, h + "/server.log");
    if (pid_ <= 0) {
        why_ = "cannot start pulseaudio";
        return;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        struct stat st;
        if (stat(socket.c_str(), &st) == 0 && Pactl({"info"}).status == 0) {
            ok_ = true;
            return;
        }
        if (WaitChild(pid_, 0) != -2) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "pulseaudio did not answer; its log: " + ReadFile(h + "/server.log");
    Kill();
}

PulseServer::~PulseServer() {
    Kill();
    if (savedServer_ == "\x01")
        unsetenv("PULSE_SERVER");
    else if (!savedServer_.empty())
        setenv("PULSE_SERVER", savedServer_.c_str(), 1);
}

void PulseServer::Kill() {
    if (pid_ > 0) StopChild(pid_, SIGTERM);
    pid_ = -1;
    ok_ = false;
}

RunResult PulseServer::Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

Background::Background(const std::vector<std::string>& argv) { pid_ = SpawnTied(argv, ""); }

Background::~Background() { Stop(); }

int Background::Stop() {
    if (pid_ > 0) {
        status_ = StopChild(pid_, SIGINT);
        pid_ = -1;
    }
    return status_;
}

int Background::Wait(int ms) {
    if (pid_ <= 0) return status_;
    int st = WaitChild(pid_, ms);
    if (st != -2) {
        status_ = st;
        pid_ = -1;
    }
    return st;
}

bool MakeToneWav(const std::string& path, double hz, double seconds, double amplitude, int channels,
                 int rate) {
    RunResult r = Run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b",
                       "16", path, "synth", std::to_string(seconds), "sine", std::to_string(hz), "vol",
                       std::to_string(amplitude)});
    return r.status == 0;
}

bool ReadAudioFloat(const std::string& path, std::vector<float>& samples, int& rate, int& channels) {
    RunResult rr = Run({"soxi", "-r", path});
    RunResult rc = Run({"soxi", "-c", path});
    if (rr.status != 0 || rc.status != 0) return false;
    rate = std::atoi(rr.out.c_str());
    channels = std::atoi(rc.out.c_str());
    RunResult raw = Run({"sox", path, "-t", "f32", "-e", "floating-point", "-"});
    if (raw.status != 0) return false;
    samples.resize(raw.out.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), raw.out.data(), samples.size() * sizeof(float));
    return true;
}

}  // namespace qtest
