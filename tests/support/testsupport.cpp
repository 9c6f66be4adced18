/*
 * Gives tests temporary folders, a redirected home, child processes with captured output, and
 * views of process state read from /proc. Run drives one child through three pipes with a single
 * poll loop and collects its exit status at the end. The /proc helpers build on ReadFile:
 * ReadProcStat splits a stat line, ZombieChildren filters on its fields, and WaitForSleeper polls
 * through WaitUntil until the script made by SleeperScript has turned into a sleeping process.
 */
#include "testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qtest {

namespace {
// Returns 0 even when the removal fails, because any other value would stop nftw and leave the
// remaining entries behind.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}
}  // namespace

bool WaitUntil(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the deadline, so even with `ms` at 0 it is evaluated once.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(5000);
    }
    return true;
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quelor-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

// FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed;
// FTW_PHYS keeps the walk from following symbolic links out of the tree.
TempDir::~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

static const char* kHomeVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_RUNTIME_DIR"};

ScopedHome::ScopedHome() {
    for (const char* name : kHomeVars) {
        const char* old = getenv(name);
        // A marker is needed because a variable set to the empty string must come back as empty,
        // not unset.
        saved_.emplace_back(name, old ? old : "\x01");
    }
    const std::string& h = dir_.path();
    // Parents come before children, since mkdir creates one level only: "/.local" has to exist
    // before "/.local/share".
    for (const char* sub : {"/.config", "/.local", "/.local/share", "/.cache", "/run"}) {
        mkdir((h + sub).c_str(), 0700);
    }
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (h + "/run").c_str(), 1);
}

// Runs before the member `dir_` is destroyed, so the variables point back to their old values by
// the time the folder is deleted.
ScopedHome::~ScopedHome() {
    for (auto& [name, value] : saved_) {
        if (value == "\x01")
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input) {
    RunResult r;
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child just the copies made by dup2. If it inherited the write end
    // of its own input pipe, it would never see end of input.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends; while it held a write end of an output pipe, read would
    // never report the end and the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // posix_spawnp returns the error number itself, hence strerror(rc); `status` keeps its initial
    // -1.
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        r.err = std::string("cannot start ") + argv[0] + ": " + strerror(rc);
        return r;
    }
    // Lets a write to a child that has closed its input fail with EPIPE instead of killing the
    // test. The setting is process-wide and remains after Run returns.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    // Closing at once gives the child an immediate end of input; -1 keeps the descriptor out of
    // the poll set.
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    // A blocking write of a large input could deadlock: the child stuck on a full output pipe, the
    // parent stuck on a full input pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        struct pollfd fds[3];
        int n = 0;
        // Slots shift as pipes close, so each index is recorded anew: once output has ended, the
        // error pipe moves from slot 1 to slot 0.
        int iOut = -1, iErr = -1, iIn = -1;
        if (outOpen) { fds[n] = {out[0], POLLIN, 0}; iOut = n++; }
        if (errOpen) { fds[n] = {err[0], POLLIN, 0}; iErr = n++; }
        if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; iIn = n++; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event counts, not just POLLIN: a hang-up also leads to a read, whose 0 result marks
        // the end.
        if (iOut >= 0 && fds[iOut].revents) {
            ssize_t k = read(out[0], buf, sizeof buf);
            if (k > 0) r.out.append(buf, k); else outOpen = false;
        }
        if (iErr >= 0 && fds[iErr].revents) {
            ssize_t k = read(err[0], buf, sizeof buf);
            if (k > 0) r.err.append(buf, k); else errOpen = false;
        }
        if (iIn >= 0 && fds[iIn].revents) {
            ssize_t k = write(in[1], input.data() + written, input.size() - written);
            if (k > 0) written += k;
            // On an error other than a full pipe the rest of the input is dropped, which closes
            // the pipe just below.
            if (k < 0 && errno != EAGAIN) written = input.size();
            if (written >= input.size()) { close(in[1]); in[1] = -1; }
        }
    }
    // Still open when the child closed both outputs before taking all its input.
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child that calls exit(3) gives 3; one ended by a signal gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool HaveProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as "", the same as an empty one.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string MakeDeepFolder(const std::string& base, const std::string& name, size_t minLength) {
    std::string path = base;
    // With base "/t", name "d" and minLength 8, it makes "/t/d-0" (6 bytes), then "/t/d-0/d-1"
    // (10) and stops. A base already long enough is returned unchanged.
    for (int i = 0; path.size() < minLength; ++i) {
        path += "/" + name + "-" + std::to_string(i);
        if (mkdir(path.c_str(), 0700) != 0) return "";
    }
    return path;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// When `pid` is the calling process, the list includes the descriptor opendir holds during the
// scan.
std::vector<int> OpenDescriptors(int pid) {
    std::vector<int> fds;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') fds.push_back(std::atoi(e->d_name));
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

int ZombieChildren() {
    int zombies = 0;
    const long long self = getpid();
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            // A process may vanish between the listing and this read; its fields are then empty
            // and it is skipped.
            const ProcStat stat = ReadProcStat(std::string("/proc/") + e->d_name + "/stat");
            if (!stat.fields.empty() && stat.fields[0] == "Z" && stat.Number(4) == self) ++zombies;
        }
        closedir(dir);
    }
    return zombies;
}

long long ProcStat::Number(int n) const {
    // Field 3 is stored at index 0, so the parent, field 4, is at index 1.
    const size_t at = static_cast<size_t>(n - 3);
    return n >= 3 && at < fields.size() ? std::atoll(fields[at].c_str()) : 0;
}

ProcStat ReadProcStat(const std::string& path) {
    ProcStat stat;
    const std::string line = ReadFile(path);
    // For "12 (a) b) S 1" the first '(' and last ')' give the name "a) b" and the fields "S" and
    // "1".
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return stat;
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;) stat.fields.push_back(field);
    return stat;
}

std::string SleeperScript(const std::string& pidFile, double seconds) {
    std::ostringstream script;
    // exec keeps the process id, so the number written by the shell is also that of sleep. The
    // rename makes the file appear only once its content is complete.
    script << "#!/bin/sh\necho $$ > '" << pidFile << ".part'\nmv '" << pidFile << ".part' '" << pidFile
           << "'\nexec sleep " << seconds << "\n";
    return script.str();
}

int WaitForSleeper(const std::string& pidFile) {
    int pid = -1;
    WaitUntil([&] {
        if (access(pidFile.c_str(), F_OK) != 0) return false;
        pid = std::atoi(ReadFile(pidFile).c_str());
        char exe[4096] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        // Asleep, so past its start (which opens and closes the locale's files).
        const std::string wchan = ReadFile("/proc/" + std::to_string(pid) + "/wchan");
        // Both tests are needed: the executable link shows that exec has happened, the kernel wait
        // channel that the process is already sleeping.
        return n > 0 && std::string(exe, static_cast<std::size_t>(n)).find("sleep") != std::string::npos &&
               wchan.find("nanosleep") != std::string::npos;
    }, 20000);
    return pid;
}

// Counts one level only; a subfolder is one entry whatever it holds.
int CountFolderEntries(const std::string& folder) {
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace qtest
