// The application as a user starts it, for end-to-end tests: a private X display (from guitest.h),
// a private sound server with a fake microphone and speakers and a fresh HOME (the PulseServer),
// and the program build/app/quelor started as a child with that environment. What the program
// starts in turn (the helper service, the audio host) is ended by process id when the run goes,
// found through its executable and the private runtime folder it was given.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>
#include <llib/vdevice/lvadbundle.h>

#include "enginefixture.h"
#include "pulsefixture.h"
#include "storedsettings.h"
#include "testsupport.h"
// Last: the X headers' macros (None, Bool) would clash with names in the headers above.
#include "../llib/ui/guitest.h"

namespace apptest {

inline std::string ProgramPath() { return std::string(QUELOR_BINARY_DIR) + "/app/quelor"; }

// The environment of a process, by name.
inline std::map<std::string, std::string> EnvironmentOf(pid_t pid)
{
    std::map<std::string, std::string> env;
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

// Processes running `program` whose runtime folder is ours (this test's private session).
inline std::vector<pid_t> SessionProcesses(const std::string& program)
{
    std::vector<pid_t> out;
    if (program.empty()) return out;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        char exe[4096];
        const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0) continue;
        exe[n] = 0;
        if (program != exe) continue;
        if (EnvironmentOf(pid)["XDG_RUNTIME_DIR"] == (runtime ? runtime : "")) out.push_back(pid);
    }
    closedir(d);
    return out;
}

// Ends a process that is not our child (SIGTERM, then SIGKILL after three seconds).
inline void EndForeign(pid_t pid)
{
    kill(pid, SIGTERM);
    if (!qtest::WaitUntil([&] { return kill(pid, 0) != 0; }, 3000)) kill(pid, SIGKILL);
}

// Today's log file of the program.
inline std::string LogText()
{
    char day[32];
    const time_t now = time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", localtime(&now));
    return qtest::ReadFile(std::string(getenv("XDG_DATA_HOME")) + "/Quelor/Logs/" + day + " Quelor Log.txt");
}

// The server's default input (a PulseAudio source name).
inline std::string DefaultSource()
{
    std::string out = qtest::Run({"pactl", "get-default-source"}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Where a run points the maker's hosts that its test left unset: a loopback port where nothing
// listens, so what the program asks by itself (the referral lookup of a first start, notifications,
// version files) is refused at once and never leaves the machine. A test may point it at a
// listener of its own.
inline std::string gMakerLoopbackHost = "127.0.0.1:9";

inline void PointMakerHostsAtLoopback()
{
    for (const char* name : {"SecureWebHost", "ComponentHost", "CGIHost", "WebHost", "SecondaryWebHost", "HelpHost",
                             "ForumHost", "ProductWebHost", "SupportWebHost"}) {
        char value[260] = {};
        LUserSettingGetString("Settings", name, "", value);
        if (!value[0]) LUserSettingSetString("Settings", name, gMakerLoopbackHost.c_str());
    }
}

// One run of the program.
class QuelorRun {
public:
    // `errors`, when given, is the file that receives the program's standard error (the toolkit's
    // warnings and criticals among it).
    explicit QuelorRun(const std::vector<std::string>& arguments = {},
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       const std::string& errors = "")
    {
        PointMakerHostsAtLoopback();
        std::vector<std::string> args{ProgramPath()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const auto& [name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
            if (!replaced) envText.push_back(entry);
        }
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~QuelorRun()
    {
        Stop();
        // The helper may start an audio host while it is being ended, and a host left running
        // keeps the test runner's output pipe open: end the helpers first, then the hosts, and look
        // again until none is left.
        for (int round = 0; round < 5; ++round) {
            bool any = false;
            for (const auto& program : {LVADOwnProgramPath(kLVADHelperLabel), LVADOwnProgramPath(kLVADAudioHostName)})
                for (pid_t p : SessionProcesses(program)) {
                    EndForeign(p);
                    any = true;
                }
            if (!any) break;
        }
    }
    QuelorRun(const QuelorRun&) = delete;
    QuelorRun& operator=(const QuelorRun&) = delete;

    bool started() const { return pid > 0; }
    // Whether the program still runs.
    bool Running()
    {
        if (pid <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                    : "ended by signal " + std::to_string(WTERMSIG(status));
            pid = -1;
            return false;
        }
        return true;
    }
    // Asks the program to quit as a session does (SIGTERM) and waits until it ended; its exit
    // status, or -1 when it had to be killed.
    int Stop()
    {
        if (pid <= 0) return exitStatus;
        kill(pid, SIGTERM);
        if (!qtest::WaitUntil([&] { return !Running(); })) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
            exitStatus = -1;
        }
        return exitStatus;
    }
    // Waits until the program ends by itself; its exit status, or -2 when it still runs.
    int WaitExit(int ms = qtest::kReadyMs)
    {
        if (!qtest::WaitUntil([&] { return !Running(); }, ms)) return -2;
        return exitStatus;
    }
    pid_t Pid() const { return pid; }
    // "running", or how the program ended (its exit status or the signal that ended it).
    std::string State()
    {
        return Running() ? "running" : how;
    }

private:
    pid_t pid = -1;
    int exitStatus = -1;
    std::string how = "not started";
};

// A private session bus for the life of the object (DBUS_SESSION_BUS_ADDRESS points at it), so
// the accessibility bus the desktop's toolkit starts on demand is ours alone.
class SessionBus {
public:
    SessionBus()
    {
        const char* old = getenv("DBUS_SESSION_BUS_ADDRESS");
        saved = old ? old : "";
        hadOld = old != nullptr;
        const std::string socket = dir / "bus";
        daemon = std::make_unique<qtest::Background>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
        ok = qtest::WaitUntil([&] { return access(socket.c_str(), F_OK) == 0; });
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        // The window tests turn the toolkit's accessibility bridge off; a program started now
        // has it on.
        unsetenv("NO_AT_BRIDGE");
    }
    ~SessionBus()
    {
        setenv("NO_AT_BRIDGE", "1", 1);
        daemon.reset();
        if (hadOld)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    bool ok = false;

private:
    qtest::TempDir dir;
    std::unique_ptr<qtest::Background> daemon;
    std::string saved;
    bool hadOld = false;
};

// Asks the accessibility tree of the running program (tests/app/quelora11y.py, with the system's
// python3, which has the bindings).
inline qtest::RunResult A11y(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/usr/bin/python3", std::string(QUELOR_SOURCE_DIR) + "/tests/app/quelora11y.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qtest::Run(argv);
}

inline bool HaveA11y()
{
    return qtest::Run({"/usr/bin/python3", "-c", "import pyatspi"}).status == 0;
}

// The same main window on every run: the split tests of its layout pinned, 1000 by 700 at the
// screen's top-left corner (settings written before the program starts).
inline void PinMainWindowLayout()
{
    for (const char* tag : {"Jqlf", "UUuf", "NSHc"}) LSVariantPin(tag, "", true);
    for (const char* tag : {"BNEh", "Ouif", "LYAf", "Tosc", "Tr2f", "CXrg"}) LSVariantPin(tag, "", false);
    LUserSettingSetString("MainWindow", "X", "0");
    LUserSettingSetString("MainWindow", "Y", "0");
    LUserSettingSetString("MainWindow", "Width", "1000");
    LUserSettingSetString("MainWindow", "Height", "700");
}

// The main window of a run: the X window whose process is the run's, once mapped; 0 when none came.
inline unsigned long WaitForMainWindow(pid_t pid)
{
    // Another of the program's windows may carry the name too, even the main window's whole title
    // (a dialog or bar that shows beside the main window, sometimes before it). The main window is
    // the first window made with its title: of the windows listed with it, the lowest id. It is
    // waited for a while once any window of the program shows; a program whose main window never
    // takes that title gets its first window that carries the name.
    const auto lowest = [pid](const char* title) {
        const auto r = qtest::Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", title});
        unsigned long best = 0;
        for (const char* at = r.out.c_str(); *at;) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(at, &end, 10);
            if (end == at) break;
            if (id && (!best || id < best)) best = id;
            at = end;
        }
        return best;
    };
    unsigned long xid = 0;
    qtest::WaitUntil([&] { return (xid = lowest("Quelor")) != 0; });
    unsigned long titled = 0;
    if (qtest::WaitUntil([&] { return (titled = lowest("^Quelor by Tolvik Software")) != 0; }, 10000)) xid = titled;
    return xid;
}

inline std::string WindowTitle(unsigned long xid)
{
    std::string out = qtest::Run({"xdotool", "getwindowname", std::to_string(xid)}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The dominant frequency of the loudest second of an interleaved stereo float recording at
// 44100 Hz, from its zero crossings (the tones here are pure enough for that).
inline double ToneFrequency(const std::vector<float>& v)
{
    const size_t window = 2 * 44100;
    if (v.size() < window) return 0;
    size_t best = 0;
    double bestEnergy = -1;
    for (size_t at = 0; at + window <= v.size(); at += window / 4) {
        double e = 0;
        for (size_t i = at; i < at + window; i += 2) e += double(v[i]) * v[i];
        if (e > bestEnergy) {
            bestEnergy = e;
            best = at;
        }
    }
    int crossings = 0;
    for (size_t i = best + 2; i < best + window; i += 2)
        if ((v[i - 2] < 0) != (v[i] < 0)) ++crossings;
    return crossings / 2.0;
}

// Records the virtual device while a tone of `amplitude` plays into the fake microphone; the
// recording's samples (interleaved stereo floats at 44100 Hz).
inline std::vector<float> RecordToneThroughQuelor(const qtest::TempDir& dir, double hz, double amplitude = 0.3)
{
    const std::string tone = dir / "tone.wav";
    const std::string raw = dir / "out.raw";
    EXPECT_TRUE(qtest::MakeToneWav(tone, hz, 8, amplitude));
    auto record = enginetest::RecordVirtual(raw);
    // The engine starts the microphone when a recording program opens the device; the tone then
    // plays while the recording runs.
    auto speak = enginetest::Speak(tone);
    speak->Wait(qtest::kReadyMs);
    record->Stop();
    return enginetest::ReadRaw(raw);
}

// Waits until the program's main window has the keyboard (the test's keys go to it): the dialog
// shown while the virtual device loads, which holds the window's keys, has gone first.
inline bool FocusMainWindow(unsigned long xid)
{
    if (!qtest::WaitUntil([] {
            return qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^Loading virtual audio device$"}).out.empty();
        }))
        return false;
    // Asked again every few seconds: a window mapped just after the first request (the window
    // manager gives a new window the focus) takes it back, and the main window then never gets it
    // by waiting alone.
    if (qtest::WaitUntil([&] {
            qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
            return qtest::WaitUntil([&] { return qtest::Run({"xdotool", "getwindowfocus"}).out == std::to_string(xid) + "\n"; },
                                    3000);
        }))
        return true;
    const std::string focus = qtest::Run({"xdotool", "getwindowfocus"}).out;
    std::fprintf(stderr, "the main window %lu never took the focus; it is on %s (%s)\n", xid, focus.c_str(),
                 qtest::Run({"xdotool", "getwindowfocus", "getwindowname"}).out.c_str());
    return false;
}

// Waits until no visible window has the title (a regular expression: "?" written "\\?").
inline bool WindowGone(const std::string& title)
{
    return qtest::WaitUntil(
        [&] { return qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out.empty(); });
}

}  // namespace apptest
