#include <llib/vdevice/lvadbundle.h>

#include <llib/core/llog.h>
#include <llib/data/lplist.h>
#include <llib/system/lrunprogram.h>
#include <llib/vdevice/lvirtualaudiodevice.h>

#include <platform/audio.h>
#include <platform/ipc.h>
#include <platform/spawn.h>
#include <platform/prefs.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsProgram(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string PidFilePath()
{
    std::string folder = platform::ipc::SocketFolder();
    return folder.empty() ? folder : folder + "/" + kLVADAudioHostName + ".pid";
}

// True when the process is ours and runs the program (real path).
bool ProcessRuns(pid_t pid, const std::string& program)
{
    if (pid <= 0 || program.empty())
        return false;
    std::string proc = "/proc/" + std::to_string(pid);
    struct stat st;
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid())
        return false;
    char exe[PATH_MAX];
    ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = 0;
    return program == exe;
}


// Held while an audio host is ended and started again, by whichever process does it (the helper
// service, the application's installer, the helper's watch of the host), so two never race and
// the watch never takes a host being replaced for one that died.
class HostLock {
public:
    HostLock()
    {
        std::string folder = platform::ipc::SocketFolder();
        if (folder.empty())
            return;
        fd = ::open((folder + "/" + kLVADAudioHostName + ".lock").c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~HostLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    int fd = -1;
};

bool CopyFile(const std::string& from, const std::string& to, mode_t mode)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        for (ssize_t done = 0; done < n && ok;) {
            ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok)
            break;
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

bool CopyTree(const std::string& from, const std::string& to, unsigned depth)
{
    if (depth > 32)
        return false;
    DIR* dir = ::opendir(from.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string src = from + "/" + name;
        std::string dst = to + "/" + name;
        struct stat st;
        if (::lstat(src.c_str(), &st) != 0) {
            ok = false;
            break;
        }
        // Only the owner's permission bits decide: nothing becomes writable by others.
        mode_t mode = (st.st_mode & S_IXUSR) ? 0755 : 0644;
        if (S_ISDIR(st.st_mode)) {
            ok = ::mkdir(dst.c_str(), 0755) == 0 && CopyTree(src, dst, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            ok = CopyFile(src, dst, mode);
        }
        if (!ok)
            break;
    }
    ::closedir(dir);
    return ok;
}

constexpr int kReadyWaitMs = 10000;

// Reads the host's output until it says "ready", it ends, or the time runs out.
bool WaitForReady(int fd, int ms)
{
    std::string seen;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd p = {fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("ready\n") != std::string::npos)
            return true;
        if (seen.size() > 4096)
            seen.erase(0, seen.size() - 16);
    }
}

bool RestartAudioHostLocked();

void SetWhy(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
}

}  // namespace

std::string LVADPlugInFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string data;
    if (xdg && xdg[0] == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = std::string(home ? home : "") + "/.local/share";
    }
    return data + "/quelor/Plug-Ins/HAL";
}

std::string LVADInstalledDriverPath() { return LVADPlugInFolder() + "/" + kLVADDriverName; }

std::string LVADExecutableFolder()
{
    std::string exe = platform::ipc::OwnExecutable();
    std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string LVADBuildTreeFolder()
{
    std::string folder = LVADExecutableFolder();
    while (!folder.empty()) {
        std::ifstream cache(folder + "/CMakeCache.txt");
        if (cache) {
            std::string line;
            // Our own build tree only: its project is Quelor.
            while (std::getline(cache, line))
                if (line == "CMAKE_PROJECT_NAME:STATIC=Quelor")
                    return folder;
            return std::string();
        }
        std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        folder = folder.substr(0, slash);
    }
    return std::string();
}

std::string LVADOwnBundlePath(const char* bundleName)
{
    std::string exe = LVADExecutableFolder();
    if (!bundleName || !*bundleName || std::strchr(bundleName, '/') || exe.empty())
        return std::string();
    for (const std::string& folder : {exe + "/../lib/quelor/PlugIns", exe + "/PlugIns", LVADBuildTreeFolder()}) {
        if (folder.empty())
            continue;
        std::string path = folder + "/" + bundleName;
        if (IsFolder(path))
            return RealPath(path);
    }
    return std::string();
}

std::string LVADOwnProgramPath(const char* programName)
{
    std::string exe = LVADExecutableFolder();
    if (!programName || !*programName || std::strchr(programName, '/') || exe.empty())
        return std::string();
    // Beside the running program, in <prefix>/lib/quelor seen from <prefix>/bin, and the application
    // in <prefix>/bin seen from the helper programs in <prefix>/lib/quelor.
    std::vector<std::string> candidates = {exe + "/" + programName, exe + "/../lib/quelor/" + programName};
    if (std::string(programName) == kLVADApplicationName)
        candidates.push_back(exe + "/../../bin/" + programName);
    std::string build = LVADBuildTreeFolder();
    if (!build.empty()) {
        // Where the build puts each of our programs.
        const std::string name = programName;
        if (name == kLVADAudioHostName)
            candidates.push_back(build + "/programs/audiohost/" + name);
        else if (name == kLVADHelperLabel)
            candidates.push_back(build + "/programs/helper/" + name);
        else if (name == kLVADApplicationName)
            candidates.push_back(build + "/app/" + name);
    }
    for (const auto& c : candidates)
        if (IsProgram(c))
            return RealPath(c);
    return std::string();
}

int LVADCompareVersions(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    while (*a && *b) {
        if (std::isdigit(static_cast<unsigned char>(*a)) && std::isdigit(static_cast<unsigned char>(*b))) {
            while (*a == '0')
                ++a;
            while (*b == '0')
                ++b;
            const char* ea = a;
            const char* eb = b;
            while (std::isdigit(static_cast<unsigned char>(*ea)))
                ++ea;
            while (std::isdigit(static_cast<unsigned char>(*eb)))
                ++eb;
            // More significant digits is the larger number; equal lengths compare digit by digit.
            if (ea - a != eb - b)
                return (ea - a) < (eb - b) ? -1 : 1;
            int c = std::strncmp(a, b, static_cast<std::size_t>(ea - a));
            if (c != 0)
                return c < 0 ? -1 : 1;
            a = ea;
            b = eb;
            continue;
        }
        if (*a != *b)
            return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
        ++a;
        ++b;
    }
    if (*a == *b)
        return 0;
    return *a ? 1 : -1;
}

std::string LVADBundleVersion(const std::string& bundlePath)
{
    LPlist info;
    std::string path = bundlePath + "/Contents/Info.plist";
    LStringLongTemplate<char> version;
    if (bundlePath.empty() || !info.CreateFromFile(path.c_str()) || !info.GetString("CFBundleVersion", version))
        return "0";
    std::string v = version.c_str() ? version.c_str() : "";
    return v.empty() ? "0" : v;
}

bool LVADPathExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool LVADRemoveTree(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            ok = LVADRemoveTree(path + "/" + name) && ok;
    }
    ::closedir(dir);
    return ::rmdir(path.c_str()) == 0 && ok;
}

bool LVADCopyBundle(const std::string& source, const std::string& folder, const std::string& name,
                    std::string* why)
{
    struct stat st;
    if (source.empty() || ::lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetWhy(why, "no bundle at " + source);
        return false;
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        SetWhy(why, "not a bundle name: " + name);
        return false;
    }
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            std::string part = folder.substr(0, i);
            // Folders made on the way are the user's own: nobody else needs to look in.
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                SetWhy(why, "cannot make " + part + ": " + std::strerror(errno));
                return false;
            }
        }
    }
    std::string temp = folder + "/." + name + ".new.XXXXXX";
    if (!::mkdtemp(temp.data())) {
        SetWhy(why, "cannot make a folder in " + folder + ": " + std::strerror(errno));
        return false;
    }
    ::chmod(temp.c_str(), 0755);
    if (!CopyTree(source, temp, 0)) {
        SetWhy(why, "copying " + source + " failed");
        LVADRemoveTree(temp);
        return false;
    }
    std::string target = folder + "/" + name;
    std::string old;
    if (LVADPathExists(target)) {
        old = folder + "/." + name + ".old.XXXXXX";
        // A fresh unique name for the old bundle: made as a folder, then replaced by the rename.
        if (!::mkdtemp(old.data()) || ::rename(target.c_str(), old.c_str()) != 0) {
            SetWhy(why, "cannot move the installed bundle aside: " + std::string(std::strerror(errno)));
            if (!old.empty())
                ::rmdir(old.c_str());
            LVADRemoveTree(temp);
            return false;
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        SetWhy(why, "cannot put the new bundle in place: " + std::string(std::strerror(errno)));
        if (!old.empty())
            ::rename(old.c_str(), target.c_str());
        LVADRemoveTree(temp);
        return false;
    }
    if (!old.empty())
        LVADRemoveTree(old);
    return true;
}

int LVADDeviceRateNearest(int rate)
{
    int best = int(kLVADSampleRate);
    for (double r : kLVADSampleRates)
        if (std::abs(int(r) - rate) < std::abs(best - rate)) best = int(r);
    return best;
}

int LVADRoadRateForGraph(int graphRate)
{
    return graphRate > 0 ? LVADDeviceRateNearest(graphRate) : int(kLVADSampleRate);
}

int LVADNativeRoadRate(int* graphRate)
{
    const int graph = platform::audio::PipeWireGraphRate();
    if (graphRate) *graphRate = graph;
    return LVADRoadRateForGraph(graph);
}

bool LVADIsDeviceListed()
{
    for (const auto& d : platform::audio::ListDevices(platform::audio::Direction::Input))
        if (d.name == kLVADDeviceName)
            return true;
    return false;
}

bool LVADIsDeviceUp() { return LVADIsDeviceListed() && !LVADRunningAudioHosts().empty(); }

namespace {

// The host the pid file names, running or not; -1 when there is none.
pid_t RecordedHost()
{
    const std::string path = PidFilePath();
    if (path.empty())
        return -1;
    std::ifstream in(path);
    long pid = 0;
    return (in >> pid && pid > 0 && pid <= INT_MAX) ? static_cast<pid_t>(pid) : -1;
}

}  // namespace

std::vector<pid_t> LVADRunningAudioHosts()
{
    std::vector<pid_t> out;
    std::string program = LVADOwnProgramPath(kLVADAudioHostName);
    if (program.empty() || PidFilePath().empty())
        return out;
    const pid_t recorded = RecordedHost();
    if (recorded > 0 && ProcessRuns(recorded, program) && LIsProcessOfThisSession(recorded)) {
        out.push_back(recorded);
        return out;
    }
    // No pid file, or one naming a host that has ended (its number may even be another session's
    // host by now): a host started some other way still counts when it runs our program in this
    // session (the same runtime folder).
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return out;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long p = std::strtol(e->d_name, &end, 10);
        if (p <= 0 || p > INT_MAX || *end || !ProcessRuns(static_cast<pid_t>(p), program))
            continue;
        if (LIsProcessOfThisSession(static_cast<pid_t>(p)))
            out.push_back(static_cast<pid_t>(p));
    }
    ::closedir(dir);
    return out;
}

bool LVADRestartAudioHost()
{
    HostLock lock;
    return RestartAudioHostLocked();
}

namespace {

bool RestartAudioHostLocked()
{
    std::string program = LVADOwnProgramPath(kLVADAudioHostName);
    if (program.empty())
        return false;
    for (pid_t pid : LVADRunningAudioHosts()) {
        // SIGTERM lets the host take its devices off the sound server.
        ::kill(pid, SIGTERM);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (ProcessRuns(pid, program) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ProcessRuns(pid, program))
            ::kill(pid, SIGKILL);
    }
    // The host says "ready" on its standard output once its devices are published (after it has
    // removed what a host that died left behind): only then is the device really there.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    platform::spawn::Options options;
    options.in = platform::spawn::Stream::Null();
    options.out = platform::spawn::Stream::Descriptor(out[1]);
    platform::spawn::Child child = platform::spawn::Spawn({program}, options);
    ::close(out[1]);
    if (!child) {
        ::close(out[0]);
        return false;
    }
    const pid_t pid = child.pid;
    platform::spawn::ReapInBackground(pid);
    bool ready = WaitForReady(out[0], kReadyWaitMs);
    ::close(out[0]);
    std::string path = PidFilePath();
    if (!path.empty()) {
        std::string temp = path + ".XXXXXX";
        platform::RemoveStaleTemporaries(temp);  // left by hosts started and killed before
        int fd = ::mkstemp(temp.data());
        if (fd >= 0) {
            std::string text = std::to_string(pid) + "\n";
            bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ok = ::close(fd) == 0 && ok;
            if (!ok || ::rename(temp.c_str(), path.c_str()) != 0)
                ::unlink(temp.c_str());
        }
    }
    return ready;
}

}  // namespace

bool LVADAudioHostLeftModules()
{
    if (platform::audio::UsingNullBackend())
        platform::audio::Disconnect();  // the server may be back: ask it afresh
    std::vector<platform::audio::Module> modules;
    if (!platform::audio::ListModules(modules))
        return false;
    for (const auto& m : modules)
        if ((m.name == "module-null-sink" || m.name == "module-remap-source") &&
            m.argument.find(kLVADHostPidTag) != std::string::npos)
            return true;
    return false;
}

// ---- the watch -----------------------------------------------------------------------------------

struct LVADAudioHostWatch::State {
    std::thread thread;
    int wake = -1;  // eventfd: stop
    std::mutex mutex;
    int restarts = 0;
    int ends = 0;
    std::deque<std::chrono::steady_clock::time_point> recent;  // times of the latest restarts
    int pauses = 0;  // pauses in a row since the host last stayed up a whole window
};

namespace {

int PidFdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

LVADAudioHostWatch::LVADAudioHostWatch() : state(new State)
{
    state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state->thread = std::thread([this] { Run(); });
}

LVADAudioHostWatch::~LVADAudioHostWatch()
{
    std::uint64_t one = 1;
    if (state->wake >= 0 && ::write(state->wake, &one, sizeof one) < 0) {
    }
    if (state->thread.joinable())
        state->thread.join();
    if (state->wake >= 0)
        ::close(state->wake);
    delete state;
}

int LVADAudioHostWatch::Restarts() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->restarts;
}

int LVADAudioHostWatch::Ends() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->ends;
}

void LVADAudioHostWatch::Run()
{
    // The pid file is replaced (renamed into place) whenever a host is started: a change in its
    // folder means "look again". Without inotify the folder is looked at every second.
    int changes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    bool watching = false;
    bool firstLook = true;
    pid_t handled = -1;  // the last host whose end was dealt with
    pid_t watched = -1;  // the last host seen running
    for (;;) {
        if (changes >= 0 && !watching) {
            std::string folder = platform::ipc::SocketFolder();
            watching = !folder.empty() &&
                       ::inotify_add_watch(changes, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) >= 0;
        }
        std::vector<pid_t> hosts = LVADRunningAudioHosts();
        const pid_t host = hosts.empty() ? -1 : hosts.front();
        const pid_t recorded = RecordedHost();
        if (host < 0 && firstLook) {
            // A host that died while nobody watched (or before this helper ran) left its device.
            HostEnded(-1);
            handled = recorded;
        } else if (const pid_t gone = recorded > 0 ? recorded : watched; host < 0 && gone > 0 && gone != handled) {
            // A host that ended between two looks: one killed before this watch saw it run, which
            // its pid file still names, or the one watched, gone (with its file, when it ended
            // cleanly) before the look that its file's removal brought.
            handled = gone;
            HostEnded(gone);
            continue;
        }
        firstLook = false;
        if (host > 0)
            watched = host;
        int pidfd = host > 0 ? PidFdOpen(host) : -1;
        if (host > 0 && pidfd < 0 && errno == ESRCH) {
            handled = host;
            HostEnded(host);
            continue;
        }
        struct pollfd p[3] = {{state->wake, POLLIN, 0}, {changes, POLLIN, 0}, {pidfd, POLLIN, 0}};
        // Without a pidfd (an old kernel) a running host is looked at four times a second.
        const int timeout = (host > 0 && pidfd < 0) ? 250 : (watching ? -1 : 1000);
        int r = ::poll(p, 3, timeout);
        if (pidfd >= 0)
            ::close(pidfd);
        if (r < 0 && errno != EINTR)
            break;
        if (p[0].revents)
            break;
        if (p[1].revents) {
            char buf[4096];
            while (::read(changes, buf, sizeof buf) > 0) {
            }
        }
        if (p[2].revents || (host > 0 && pidfd < 0 && !ProcessRuns(host, LVADOwnProgramPath(kLVADAudioHostName)))) {
            handled = host;
            HostEnded(host);
        }
    }
    if (changes >= 0)
        ::close(changes);
}

void LVADAudioHostWatch::HostEnded(pid_t pid)
{
    HandleEnd(pid);
    if (pid > 0) {
        std::lock_guard<std::mutex> guard(state->mutex);
        ++state->ends;
    }
}

void LVADAudioHostWatch::HandleEnd(pid_t pid)
{
    // A host that keeps dying is never given up for good: after kMaxRestartsInWindow restarts
    // within kRestartWindowSeconds the watch pauses, 1 s, then twice as long each time in a row
    // up to kMaxPauseSeconds, and starts it again. The pause is spent outside the host lock, so
    // a restart asked for meanwhile (the application's) is not held up, and it ends at once when
    // the watch stops.
    int paused = 0;
    for (;;) {
        const int pause = HandleEndOnce(pid, paused > 0);
        if (pause <= 0)
            break;
        LOGF("audio host watch: the audio host ended %d times within %d s; starting it again in %d s",
             kMaxRestartsInWindow, kRestartWindowSeconds, pause);
        struct pollfd wake = {state->wake, POLLIN, 0};
        if (::poll(&wake, 1, pause * 1000) != 0)
            return;  // the watch stops
        paused += pause;
    }
    if (paused > 0 && !LVADRunningAudioHosts().empty())
        LOGF("audio host watch: the audio host runs again after %d s of pauses", paused);
}

int LVADAudioHostWatch::HandleEndOnce(pid_t pid, bool afterPause)
{
    // After any restart under way: it ends a host on purpose and starts the next one.
    HostLock lock;
    if (!LVADRunningAudioHosts().empty())
        return 0;
    // A host that ended cleanly took its device off the sound server and its pid file with it; one
    // that was killed or crashed left its file naming it, and on PulseAudio its device there,
    // silent, with recording programs on it. (On PipeWire the device is a node of the host and
    // went with it; its recordings come back to the node of the next host.)
    const pid_t recorded = RecordedHost();
    const bool leftFile = recorded > 0 && (pid <= 0 || recorded == pid);
    if (!leftFile && !LVADAudioHostLeftModules()) {
        if (pid > 0 && !afterPause)
            LOGF("audio host watch: the audio host (process %d) ended", static_cast<int>(pid));
        return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        while (!state->recent.empty() && now - state->recent.front() > std::chrono::seconds(kRestartWindowSeconds))
            state->recent.pop_front();
        if (state->recent.empty())
            state->pauses = 0;  // the last host stayed up a whole window
        if (!afterPause && state->recent.size() >= static_cast<std::size_t>(kMaxRestartsInWindow)) {
            const int pause = std::min(kMaxPauseSeconds, 1 << std::min(state->pauses, 5));
            ++state->pauses;
            return pause;
        }
        state->recent.push_back(now);
        ++state->restarts;
    }
    if (afterPause)
        LOG("audio host watch: starting the audio host again after the pause");
    else if (pid > 0)
        LOGF("audio host watch: the audio host (process %d) ended and left its device; starting a new one",
             static_cast<int>(pid));
    else
        LOG("audio host watch: an audio host that ended left its device; starting a new one");
    if (!RestartAudioHostLocked())
        LOG("audio host watch: the new audio host did not start");
    return 0;
}

bool LVADForgetEndedAudioHost(int waitMs)
{
    const std::string path = PidFilePath();
    const std::string program = LVADOwnProgramPath(kLVADAudioHostName);
    if (path.empty())
        return false;
    std::ifstream in(path);
    long pid = 0;
    if (!(in >> pid))
        return ::access(path.c_str(), F_OK) != 0;
    const bool valid = pid > 0 && pid <= INT_MAX;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (valid && ProcessRuns(static_cast<pid_t>(pid), program) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (valid && ProcessRuns(static_cast<pid_t>(pid), program))
        return false;  // the host lives on and the file still names it
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void LVADForgetThisAudioHost()
{
    if (RecordedHost() == ::getpid())
        ::unlink(PidFilePath().c_str());
}
