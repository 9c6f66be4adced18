// Runs quelor-audiohost from the build tree against the private PulseAudio server of a test, with
// the virtual device bundle copied into the private plug-in folder. The host is tied to the test
// process (killed with it) and its log goes to a file that failing tests print.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pulsefixture.h"
#include "testsupport.h"

namespace hosttest {

inline std::string HostProgram() { return std::string(QUELOR_BINARY_DIR) + "/programs/audiohost/quelor-audiohost"; }
inline std::string Bundle() { return std::string(QUELOR_BINARY_DIR) + "/QuelorVirtualAudioDevice.driver"; }
inline std::string PlugInFolder() { return std::string(getenv("XDG_DATA_HOME")) + "/quelor/Plug-Ins/HAL"; }

// Copies the built bundle into the plug-in folder of the current (private) XDG_DATA_HOME.
inline bool InstallBundle() {
    if (qtest::Run({"mkdir", "-p", PlugInFolder()}).status != 0) return false;
    return qtest::Run({"cp", "-R", Bundle(), PlugInFolder() + "/"}).status == 0;
}

// Checks `done` until it holds or `ms` have passed; a readiness wait gives it qtest::kReadyMs.
inline bool Poll(int ms, const std::function<bool()>& done) { return qtest::WaitUntil(done, ms); }

// The frames a recorder has written so far to a raw stereo float32 file: the recording's own clock,
// which runs as the sound server delivers, however busy the machine is.
inline std::size_t RecordedFrames(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) / 8 : 0;
}

// Waits until the recording at `path` holds at least `frames` frames.
inline bool WaitForRecorded(const std::string& path, std::size_t frames) {
    return qtest::WaitUntil([&] { return RecordedFrames(path) >= frames; });
}

class Host {
public:
    explicit Host(const std::string& logPath) : log_(logPath) {
        const std::string program = HostProgram();
        const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            dup2(nullFd, 0);
            dup2(logFd, 1);
            dup2(logFd, 2);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            execv(argv[0], argv);
            _exit(127);
        }
        close(logFd);
        close(nullFd);
    }
    ~Host() { Stop(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    pid_t pid() const { return pid_; }
    std::string Log() const { return qtest::ReadFile(log_); }
    bool Running() {
        if (pid_ <= 0) return false;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            pid_ = -1;
            return false;
        }
        return true;
    }
    // SIGTERM, then up to 5 s for a clean end (SIGKILL after that). The exit status, -1 if killed.
    int Stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            status_ = -1;
        }
        return status_;
    }
    // CPU time (user + system) the host has used so far, in clock ticks.
    long CpuTicks() const {
        const qtest::ProcStat stat = qtest::ReadProcStat("/proc/" + std::to_string(pid_) + "/stat");
        if (stat.fields.size() < 13) return -1;
        return static_cast<long>(stat.Number(14) + stat.Number(15));  // utime and stime
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// The PulseAudio sources as `pactl list short sources` gives them: name -> whole line.
inline bool HasSource(const qtest::PulseServer& pulse, const std::string& name) {
    const auto r = pulse.Pactl({"list", "short", "sources"});
    return r.out.find("\t" + name + "\t") != std::string::npos;
}

}  // namespace hosttest
