// Helpers shared by the tests: private folders, running outside programs, whole-file I/O.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qtest {

// How long a test waits for something outside it to become ready: a server answering, a window
// manager managing, a window mapped. Generous, because CI may run the tests on two busy cores; a
// wait ends as soon as its signal comes, so this costs nothing when things are quick.
inline constexpr int kReadyMs = 60000;

// Checks `done` every few milliseconds until it holds (true) or `ms` have passed (false).
bool WaitUntil(const std::function<bool()>& done, int ms = kReadyMs);

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points HOME and the XDG folders at a private temp folder for the life of the object, so no test
// touches the developer's own settings, data or audio; restores the old values afterwards.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::vector<std::pair<std::string, std::string>> saved_;  // name, old value ("\x01" = unset)
};

struct RunResult {
    int status = -1;        // exit status, or -1 when the program could not start or was killed
    std::string out;        // what it wrote to standard output
    std::string err;        // what it wrote to standard error
};

// Runs a program (searched in PATH) with an argument vector, no shell, feeding `input` to its
// standard input and collecting its output.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = std::string());

// True when a program is found in PATH.
bool HaveProgram(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// Makes nested folders "<name>-0", "<name>-1" ... below `base` until the path is at least
// `minLength` bytes long; the deepest one, or "" when one could not be made.
std::string MakeDeepFolder(const std::string& base, const std::string& name, size_t minLength);
// The entries of a folder whose names do not start with "." (0 when it cannot be read).
int CountFolderEntries(const std::string& folder);

// The descriptor numbers a process has open, sorted (empty when it cannot be looked at).
std::vector<int> OpenDescriptors(int pid);
// How many children of this process are zombies (ended and not collected).
int ZombieChildren();

// One /proc stat file ("/proc/<pid>/stat", or a thread's under "task/"): the command name and the
// fields after it. The name may hold blanks and brackets, so it ends at the line's last ')'.
struct ProcStat {
    std::string name;
    std::vector<std::string> fields;  // from the state (field 3 as /proc counts them) on
    // Field `n` as /proc counts them (3 is the state, 4 the parent); 0 past the end.
    long long Number(int n) const;
};
// Empty (no name, no fields) when the file cannot be read.
ProcStat ReadProcStat(const std::string& path);

// A stand-in for a program a test has started by one of the program's own starters: the script
// writes its pid to `pidFile` (whole, by a rename) and becomes `sleep seconds`, so that what it got
// from its starter (descriptors, signal state) can be looked at in /proc.
std::string SleeperScript(const std::string& pidFile, double seconds);
// The pid the sleeper wrote, once it runs as sleep; -1 when it never came.
int WaitForSleeper(const std::string& pidFile);

}  // namespace qtest
