#include <platform/ipc.h>
#include <platform/spawn.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace platform::ipc {

namespace {

using Clock = std::chrono::steady_clock;

// A frame's payload buffer grows by at least this much at a time as its bytes arrive; it never
// grows beyond what has arrived by more than the bytes already there (or this step).
constexpr std::size_t kReadStep = 64u * 1024u;

// What the payload buffers of frames still arriving may hold together, over every connection of
// the process: four whole frames of the largest size. A connection whose frame would go beyond it
// is dropped, so peers that announce large frames and stall cannot take the memory of the process.
constexpr std::size_t kMaxHeldPayload = 4u * kMaxFrameSize;
std::atomic<std::size_t> gHeldPayload{0};

// Reserves room for `bytes` more of a frame's payload; false when the total would pass the limit.
bool HoldPayload(std::size_t bytes)
{
    std::size_t held = gHeldPayload.load();
    do {
        if (held + bytes > kMaxHeldPayload)
            return false;
    } while (!gHeldPayload.compare_exchange_weak(held, held + bytes));
    return true;
}

// A frame's payload buffer. Large ones live in pages of their own, given back to the system the
// moment they are freed: the C library would keep freed memory in the arena of the thread that used
// it (each connection reads on a thread of its own), and a burst of large frames would stay resident
// long after their connections ended.
class PayloadBuffer {
public:
    PayloadBuffer() = default;
    PayloadBuffer(PayloadBuffer&& other) noexcept { Take(other); }
    PayloadBuffer& operator=(PayloadBuffer&& other) noexcept
    {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }
    PayloadBuffer(const PayloadBuffer&) = delete;
    PayloadBuffer& operator=(const PayloadBuffer&) = delete;
    ~PayloadBuffer() { Free(); }

    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // The size becomes n, the bytes there kept; false when there is no memory for it.
    bool Resize(std::size_t n)
    {
        if (n > capacity_) {
            constexpr std::size_t kOwnPagesFrom = 256u * 1024u;
            if (n >= kOwnPagesFrom) {
                const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
                const std::size_t bytes = (n + page - 1) / page * page;
                void* p = mapped_ ? ::mremap(data_, capacity_, bytes, MREMAP_MAYMOVE)
                                  : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p == MAP_FAILED)
                    return false;
                if (!mapped_ && data_) {
                    std::memcpy(p, data_, size_);
                    std::free(data_);
                }
                data_ = static_cast<std::uint8_t*>(p);
                capacity_ = bytes;
                mapped_ = true;
            } else {
                void* p = std::realloc(data_, n);
                if (!p)
                    return false;
                data_ = static_cast<std::uint8_t*>(p);
                capacity_ = n;
            }
        }
        size_ = n;
        return true;
    }
    void Free()
    {
        if (mapped_)
            ::munmap(data_, capacity_);
        else
            std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
        mapped_ = false;
    }

private:
    void Take(PayloadBuffer& other)
    {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.mapped_ = false;
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    bool mapped_ = false;
};

// ---- folders -----------------------------------------------------------------------------------

// Makes the folder (0700) or accepts an existing one that is a real folder of ours; tightens one
// that lets others in.
bool PrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0)
        return false;
    return true;
}

bool MakeFolders(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buf(16384);
    passwd pw;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

void SleepMs(unsigned ms)
{
    timespec ts{time_t(ms / 1000u), long(ms % 1000u) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SetNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool MakePipe(int& readEnd, int& writeEnd)
{
    int p[2];
    if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    readEnd = p[0];
    writeEnd = p[1];
    return true;
}

void Wake(int writeEnd)
{
    char b = 1;
    ssize_t r = ::write(writeEnd, &b, 1);
    (void)r;
}

void Drain(int readEnd)
{
    char buf[64];
    while (::read(readEnd, buf, sizeof buf) > 0) {
    }
}

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older headers lack it
#endif

constexpr int kPeerGone = -1;
constexpr int kNoPidfds = -2;

// A process descriptor of the socket's peer: the very process that connected, where the kernel
// hands one out, so a pid that has been reused since can never stand in for it. Older kernels:
// opened by pid right after the credentials were read. kPeerGone when the peer has ended,
// kNoPidfds when the kernel has no process descriptors at all.
int PeerPidfd(int fd, pid_t pid)
{
    int pidfd = -1;
    socklen_t len = sizeof pidfd;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) == 0 && len == sizeof pidfd &&
        pidfd >= 0) {
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
        return pidfd;
    }
    if (errno == ESRCH || errno == EINVAL)
        return kPeerGone;  // the kernel knows the option: the peer has ended
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0)
        return pidfd;
    // A sandbox may forbid the call: the check then rests on the pid alone, as it must.
    return errno == ENOSYS || errno == EPERM ? kNoPidfds : kPeerGone;
}

// True while the process behind a process descriptor has not ended.
bool StillRunning(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

PeerInfo ReadPeer(int fd)
{
    PeerInfo peer;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return peer;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    // The program is read by pid; the process descriptor then tells whether that pid still was
    // the peer all along.
    int pidfd = cred.pid > 0 ? PeerPidfd(fd, cred.pid) : kPeerGone;
    if (pidfd == kPeerGone) {
        peer.gone = true;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/%d/exe", int(cred.pid));
        char target[4096];
        ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            peer.program = target;
            // A program replaced or removed since it started is no longer the one installed.
            static const char kDeleted[] = " (deleted)";
            if (peer.program.size() > sizeof kDeleted - 1 &&
                peer.program.compare(peer.program.size() - (sizeof kDeleted - 1),
                                     sizeof kDeleted - 1, kDeleted) == 0)
                peer.program.clear();
        }
        struct stat st;
        if (!peer.program.empty() && ::stat(link, &st) == 0) {
            peer.programDevice = st.st_dev;
            peer.programInode = st.st_ino;
        } else {
            peer.program.clear();
        }
        if (pidfd >= 0) {
            if (!StillRunning(pidfd)) {
                peer.gone = true;
                peer.program.clear();
            }
            ::close(pidfd);
        }
    }
    return peer;
}

// Connects a stream socket to `path`. The socket must be a socket file of our user (no symbolic
// link) and the listener must run as our user. On failure returns -1 with errno set.
int ConnectPath(const std::string& path, PeerInfo* peer)
{
    sockaddr_un addr;
    if (!FillAddress(path, addr) || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return -1;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EACCES;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    PeerInfo p = ReadPeer(fd);
    if (p.uid != ::getuid() || !SetNonBlocking(fd)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if (peer)
        *peer = p;
    return fd;
}

// Whether a socket is bound to `path` in this network namespace (1), none is (0: a file left
// behind by an ended process), or it cannot be told (-1). Reading the kernel's table avoids
// connecting to a live listener just to find out.
int SocketPathBound(const std::string& path)
{
    FILE* f = std::fopen("/proc/net/unix", "re");
    if (!f)
        return -1;
    char* line = nullptr;
    std::size_t cap = 0;
    int result = 0;
    bool header = true;
    ssize_t n;
    while ((n = ::getline(&line, &cap, f)) > 0) {
        if (header) {
            header = false;
            continue;
        }
        int pos = 0;
        // Num RefCount Protocol Flags Type St Inode Path
        if (std::sscanf(line, "%*s %*s %*s %*s %*s %*s %*s %n", &pos) != 0 || pos <= 0 || pos >= n)
            continue;
        std::string p(line + pos, static_cast<std::size_t>(n - pos));
        while (!p.empty() && (p.back() == '\n' || p.back() == ' '))
            p.pop_back();
        if (p == path) {
            result = 1;
            break;
        }
    }
    std::free(line);
    std::fclose(f);
    return result;
}

// ---- process-wide settings ---------------------------------------------------------------------

// Made on first use, so they are ready even for code that runs during static initialisation.
struct Settings {
    std::mutex m;
    std::vector<std::string> accepted;
    ServiceLauncher launcher;
    unsigned launchWaitMs = 5000;
    std::mutex launchMutex;  // one launch at a time
};

Settings& G()
{
    static Settings* settings = new Settings();  // never destroyed: threads may outlive main
    return *settings;
}

std::string ResolveProgram(const std::string& entry)
{
    std::string path = entry;
    if (entry.find('/') == std::string::npos) {
        std::string own = OwnExecutable();
        std::size_t slash = own.rfind('/');
        if (slash == std::string::npos)
            return std::string();
        path = own.substr(0, slash + 1) + entry;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

std::vector<std::string> ResolvePrograms(const std::vector<std::string>& programs)
{
    std::vector<std::string> out;
    for (const auto& p : programs) {
        std::string r = ResolveProgram(p);
        if (!r.empty())
            out.push_back(r);
    }
    return out;
}

// Connects to a service's socket, starting the service through the launcher when nobody answers.
int ConnectServiceSocket(const std::string& name, PeerInfo* peer)
{
    if (!IsValidServiceName(name))
        return -1;
    std::string folder = SocketFolder();
    if (folder.empty())
        return -1;
    std::string path = folder + "/" + name;
    int fd = ConnectPath(path, peer);
    if (fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED))
        return fd;

    ServiceLauncher launcher;
    unsigned waitMs;
    {
        std::lock_guard<std::mutex> lk(G().m);
        launcher = G().launcher;
        waitMs = G().launchWaitMs;
    }
    if (!launcher)
        return -1;
    std::lock_guard<std::mutex> launch(G().launchMutex);
    // Another thread may have started it while this one waited for the launch lock.
    fd = ConnectPath(path, peer);
    if (fd >= 0 || !launcher(name))
        return fd;
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < deadline) {
        SleepMs(20);
        fd = ConnectPath(path, peer);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

}  // namespace

// ---- public helpers ----------------------------------------------------------------------------

std::string SocketFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        std::string candidate = std::string(runtime) + "/quelor";
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            PrivateFolder(candidate))
            return candidate;
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache && cache[0] == '/') {
        base = cache;
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return std::string();
        base = home + "/.cache";
    }
    if (!MakeFolders(base) || !PrivateFolder(base + "/quelor") ||
        !PrivateFolder(base + "/quelor/run"))
        return std::string();
    return base + "/quelor/run";
}

bool IsValidServiceName(const std::string& name)
{
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

void SetAcceptedPrograms(const std::vector<std::string>& programs)
{
    auto resolved = ResolvePrograms(programs);
    std::lock_guard<std::mutex> lk(G().m);
    G().accepted = std::move(resolved);
}

void AddAcceptedProgram(const std::string& program)
{
    std::string r = ResolveProgram(program);
    if (r.empty())
        return;
    std::lock_guard<std::mutex> lk(G().m);
    G().accepted.push_back(r);
}

std::vector<std::string> AcceptedPrograms()
{
    std::lock_guard<std::mutex> lk(G().m);
    return G().accepted;
}

std::string OwnExecutable()
{
    char target[4096];
    ssize_t n = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    target[n] = 0;
    return target;
}

bool CheckPeer(int socketFd, const std::vector<std::string>& accepted, PeerInfo& peer,
               std::string* reason)
{
    peer = ReadPeer(socketFd);
    auto refuse = [&](const char* why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (peer.pid <= 0)
        return refuse("peer credentials unreadable");
    if (peer.uid != ::getuid())
        return refuse("peer runs as another user");
    if (peer.gone)
        return refuse("peer ended before it could be checked");
    if (peer.program.empty())
        return refuse("peer program unknown");
    for (const auto& a : accepted) {
        struct stat st;
        // The file under the accepted path must be the one the peer runs, not just its name.
        if (a == peer.program && ::stat(a.c_str(), &st) == 0 && st.st_dev == peer.programDevice &&
            st.st_ino == peer.programInode)
            return true;
    }
    return refuse("peer program not accepted");
}

void SetServiceLauncher(ServiceLauncher launcher)
{
    std::lock_guard<std::mutex> lk(G().m);
    G().launcher = std::move(launcher);
}

void SetLaunchWait(unsigned int ms)
{
    std::lock_guard<std::mutex> lk(G().m);
    G().launchWaitMs = ms;
}

bool SpawnProgram(const std::vector<std::string>& argv, pid_t* pidOut)
{
    platform::spawn::Options options;
    options.searchPath = false;
    options.in = platform::spawn::Stream::Null();
    platform::spawn::Child child = platform::spawn::Spawn(argv, options);
    if (!child)
        return false;
    if (pidOut)
        *pidOut = child.pid;
    platform::spawn::ReapInBackground(child.pid);
    return true;
}

// ---- connections -------------------------------------------------------------------------------

struct Connection::State {
    struct Out {
        std::vector<std::uint8_t> bytes;
        std::vector<UniqueFd> fds;
        std::size_t offset = 0;
        std::function<void()> barrier;  // a marker instead of a frame when set
    };
    struct Pending {
        ReplyHandler handler;
        bool timed = false;
        Clock::time_point deadline;
    };

    mutable std::mutex m;
    std::condition_variable cv;
    std::mutex reconnectMutex;

    int fd = -1;
    int wakeRead = -1, wakeWrite = -1;
    bool suspended = true;
    bool cancelled = false;
    bool dead = false;    // dropped after its peer ended (not a service connection)
    bool exited = false;  // the queue thread has finished
    bool lost = false;    // the socket failed; the queue still has to handle it
    std::thread::id queueId;
    // The count of live connections of the listener that accepted this one; given back when the
    // queue ends.
    std::shared_ptr<std::atomic<unsigned>> listenerSlot;
    PeerInfo peer;

    MessageHandler onMessage;
    ErrorHandler onError;
    std::string dataKey;
    std::shared_ptr<const DataHandler> onData;  // shared: taking it on the queue copies no function
    std::size_t dataRoom = 0;                   // payload bytes of the largest such message

    std::deque<Out> out;
    std::size_t pendingBytes = 0;
    // The part of an immediate message the socket did not take: it goes before `out`. Its room is
    // kept between messages.
    std::vector<std::uint8_t> rest;
    std::size_t restOffset = 0;
    std::deque<std::function<void()>> tasks;
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t nextSerial = 1;

    // Reading: a frame is read in two steps, its length prefix and then exactly its payload, so
    // descriptors arriving with the prefix belong to that frame and no read crosses a frame.
    std::uint8_t prefix[4] = {};
    std::size_t prefixGot = 0;
    bool inPayload = false;
    PayloadBuffer payload;
    std::size_t payloadHeld = 0;    // what the buffer counts against kMaxHeldPayload
    std::size_t payloadLength = 0;  // as the prefix declares it
    std::size_t payloadGot = 0;
    std::vector<UniqueFd> frameFds;
    bool frameBad = false;

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }

    void WakeQueue() { Wake(wakeWrite); }

    bool RestPending() const { return restOffset < rest.size(); }

    // After a send that failed (errno set): true when it is to be tried again at once (it was
    // interrupted). A socket that failed for good, not just full, is marked lost for the queue.
    bool RetryAfterSendError()
    {
        if (errno == EINTR)
            return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lost = true;
            WakeQueue();
        }
        return false;
    }

    // Writes what the socket takes now of an immediate message's rest; true when none is left.
    // Called with m held.
    bool FlushRest()
    {
        while (RestPending() && fd >= 0) {
            ssize_t n = ::send(fd, rest.data() + restOffset, rest.size() - restOffset,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (RetryAfterSendError())
                    continue;
                return false;
            }
            restOffset += static_cast<std::size_t>(n);
        }
        if (RestPending())
            return false;
        rest.clear();  // keeps its room
        restOffset = 0;
        return true;
    }

    // Writes what the socket takes now. Barrier markers whose frames are all written move to the
    // queue's tasks. Called with m held.
    void Flush()
    {
        bool movedTask = false;
        if (!FlushRest())
            return;
        while (!out.empty()) {
            Out& o = out.front();
            if (o.barrier) {
                tasks.push_back(std::move(o.barrier));
                out.pop_front();
                movedTask = true;
                continue;
            }
            if (fd < 0)
                break;
            iovec iov{o.bytes.data() + o.offset, o.bytes.size() - o.offset};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)];
            if (o.offset == 0 && !o.fds.empty()) {
                std::size_t n = o.fds.size();
                msg.msg_control = control;
                msg.msg_controllen = CMSG_SPACE(sizeof(int) * n);
                cmsghdr* c = CMSG_FIRSTHDR(&msg);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(sizeof(int) * n);
                int* fds = reinterpret_cast<int*>(CMSG_DATA(c));
                for (std::size_t i = 0; i < n; ++i)
                    fds[i] = o.fds[i].Get();
            }
            ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (RetryAfterSendError())
                    continue;
                break;
            }
            if (o.offset == 0)
                o.fds.clear();  // passed: the peer has its own copies now
            o.offset += static_cast<std::size_t>(n);
            if (o.offset == o.bytes.size()) {
                pendingBytes -= o.bytes.size();
                out.pop_front();
            }
        }
        if (movedTask && queueId != std::this_thread::get_id())
            WakeQueue();
    }

    void DropOutput()
    {
        out.clear();
        pendingBytes = 0;
        rest.clear();
        restOffset = 0;
        ResetReading();
    }

    // The payload buffer is no longer held (it was freed or moved out): its room goes back to the
    // limit.
    void ReleasePayload()
    {
        gHeldPayload.fetch_sub(payloadHeld);
        payloadHeld = 0;
    }

    void ResetReading()
    {
        prefixGot = 0;
        inPayload = false;
        payload.Free();
        ReleasePayload();
        payloadLength = 0;
        payloadGot = 0;
        frameFds.clear();
        frameBad = false;
    }

    // One receive call into [buf, buf+len). Descriptors that come with it go to `fds` (or are
    // closed when `fds` is null). Returns the byte count, 0 at the end of the stream, -1 on error
    // (errno set); sets `truncated` when descriptors were lost.
    ssize_t Receive(void* buf, std::size_t len, std::vector<UniqueFd>* fds, bool& truncated)
    {
        iovec iov{buf, len};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFrameFds)];
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n;
        do {
            n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return n;
        if (msg.msg_flags & MSG_CTRUNC)
            truncated = true;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const unsigned char* data = CMSG_DATA(c);
            for (std::size_t i = 0; i < count; ++i) {
                int f;
                std::memcpy(&f, data + i * sizeof(int), sizeof f);
                UniqueFd owned(f);
                if (fds)
                    fds->push_back(std::move(owned));
            }
        }
        return n;
    }
};

Connection::Connection() : s_(std::make_unique<State>()) {}

Connection::~Connection() = default;

std::shared_ptr<Connection> Connection::Adopt(int fd, const PeerInfo& peer, std::string address,
                                              std::string service)
{
    std::shared_ptr<Connection> c(new Connection());
    if (!MakePipe(c->s_->wakeRead, c->s_->wakeWrite) || !SetNonBlocking(fd)) {
        ::close(fd);
        return nullptr;
    }
    c->s_->fd = fd;
    c->s_->peer = peer;
    c->address_ = std::move(address);
    c->service_ = std::move(service);
    std::thread([c] { c->Run(); }).detach();
    return c;
}

std::shared_ptr<Connection> Connection::ConnectService(const std::string& name)
{
    PeerInfo peer;
    int fd = ConnectServiceSocket(name, &peer);
    if (fd < 0)
        return nullptr;
    return Adopt(fd, peer, SocketFolder() + "/" + name, name);
}

std::shared_ptr<Connection> Connection::ConnectEndpoint(const Endpoint& endpoint)
{
    PeerInfo peer;
    int fd = ConnectPath(endpoint.path, &peer);
    if (fd < 0)
        return nullptr;
    return Adopt(fd, peer, endpoint.path, std::string());
}

PeerInfo Connection::Peer() const
{
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->peer;
}

void Connection::SetHandlers(MessageHandler onMessage, ErrorHandler onError)
{
    std::lock_guard<std::mutex> lk(s_->m);
    s_->onMessage = std::move(onMessage);
    s_->onError = std::move(onError);
}

void Connection::SetDataHandler(const char* key, DataHandler onData, std::size_t largest)
{
    std::lock_guard<std::mutex> lk(s_->m);
    const std::size_t keyLength = key ? std::strlen(key) : 0;
    if (keyLength > 0 && keyLength <= kMaxKeyLength && onData) {
        s_->dataKey = key;
        s_->onData = std::make_shared<const DataHandler>(std::move(onData));
        // The frame after its length prefix: the head's fixed part and key, then the data.
        s_->dataRoom = std::min<std::size_t>(kDataFrameHeadFixed - sizeof s_->prefix + keyLength + largest,
                                             kMaxFrameSize);
    } else {
        s_->dataKey.clear();
        s_->onData.reset();
        s_->dataRoom = 0;
    }
}

void Connection::Resume()
{
    std::lock_guard<std::mutex> lk(s_->m);
    if (s_->suspended) {
        s_->suspended = false;
        s_->WakeQueue();
    }
}

void Connection::Suspend()
{
    std::lock_guard<std::mutex> lk(s_->m);
    s_->suspended = true;
    s_->WakeQueue();
}

bool Connection::IsSuspended() const
{
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->suspended;
}

bool Connection::IsCancelled() const
{
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->cancelled || s_->dead;
}

bool Connection::IsOnQueue() const
{
    std::lock_guard<std::mutex> lk(s_->m);
    return s_->queueId == std::this_thread::get_id();
}

bool Connection::Enqueue(std::vector<std::uint8_t> bytes, const std::vector<int>& fds,
                         std::function<void()> barrier, std::uint64_t replySerial,
                         ReplyHandler onReply, unsigned int timeoutMs)
{
    State& s = *s_;
    State::Out o;
    o.bytes = std::move(bytes);
    o.barrier = std::move(barrier);
    for (int f : fds) {
        UniqueFd dup(::fcntl(f, F_DUPFD_CLOEXEC, 0));
        if (!dup.IsValid())
            return false;
        o.fds.push_back(std::move(dup));
    }

    // A service connection whose peer ended connects again (starting the service if need be).
    if (!service_.empty()) {
        std::lock_guard<std::mutex> rg(s.reconnectMutex);
        {
            std::lock_guard<std::mutex> lk(s.m);
            if (s.cancelled || s.dead || s.exited)
                return false;
            if (s.fd >= 0) {
                if (!s.lost)
                    goto connected;
                return false;  // the queue has not dealt with the failed socket yet
            }
        }
        {
            PeerInfo peer;
            int fd = ConnectServiceSocket(service_, &peer);
            if (fd < 0)
                return false;
            std::lock_guard<std::mutex> lk(s.m);
            if (s.cancelled || s.exited) {
                ::close(fd);
                return false;
            }
            if (s.fd >= 0) {  // connected again meanwhile
                ::close(fd);
                return false;
            }
            s.fd = fd;
            s.peer = peer;
            s.WakeQueue();
        }
    }
connected:
    std::lock_guard<std::mutex> lk(s.m);
    if (s.cancelled || s.dead || s.exited || s.fd < 0)
        return false;
    if (!o.barrier && s.pendingBytes + o.bytes.size() > kMaxPendingBytes)
        return false;
    if (onReply) {
        State::Pending p;
        p.handler = std::move(onReply);
        if (timeoutMs) {
            p.timed = true;
            p.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        }
        s.pending.emplace(replySerial, std::move(p));
        s.WakeQueue();  // the queue's wait must now end at the deadline
    }
    s.pendingBytes += o.bytes.size();
    s.out.push_back(std::move(o));
    s.Flush();
    if (!s.out.empty())
        s.WakeQueue();  // the rest goes out when the socket takes it
    return true;
}

bool Connection::Send(const Dictionary& body)
{
    std::uint64_t serial;
    {
        std::lock_guard<std::mutex> lk(s_->m);
        serial = s_->nextSerial++;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
    if (!EncodeFrame(FrameKind::Message, serial, body, bytes, fds))
        return false;
    return Enqueue(std::move(bytes), fds, nullptr, 0, nullptr, 0);
}

void Connection::ReserveImmediate(std::size_t dataSize)
{
    std::lock_guard<std::mutex> lk(s_->m);
    s_->rest.reserve(kDataFrameHeadFixed + kMaxKeyLength + dataSize);
}

Connection::Immediate Connection::SendImmediate(const char* key, const void* data,
                                                std::size_t size)
{
    State& s = *s_;
    std::unique_lock<std::mutex> lk(s.m, std::try_to_lock);
    if (!lk.owns_lock())
        return Immediate::Busy;
    if (s.cancelled || s.dead || s.exited || s.lost || s.fd < 0)
        return Immediate::Failed;
    if (!s.out.empty() || !s.FlushRest())
        return s.lost ? Immediate::Failed : Immediate::Busy;
    std::uint8_t head[kDataFrameHeadFixed + kMaxKeyLength];
    const std::size_t keyLength = key ? std::strlen(key) : 0;
    const std::size_t headSize =
        EncodeDataFrameHead(s.nextSerial, key, keyLength, size, head, sizeof head);
    if (headSize == 0 || (size > 0 && !data))
        return Immediate::Failed;
    iovec iov[2] = {{head, headSize}, {const_cast<void*>(data), size}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = size > 0 ? 2 : 1;
    ssize_t n;
    do {
        n = ::sendmsg(s.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && s.RetryAfterSendError());
    if (n < 0)
        return s.lost ? Immediate::Failed : Immediate::Busy;
    ++s.nextSerial;
    const std::size_t sent = static_cast<std::size_t>(n);
    if (sent < headSize + size) {
        // The rest goes out from the queue, before anything sent after this.
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        s.rest.clear();
        s.restOffset = 0;
        if (sent < headSize)
            s.rest.insert(s.rest.end(), head + sent, head + headSize);
        const std::size_t from = sent > headSize ? sent - headSize : 0;
        s.rest.insert(s.rest.end(), bytes + from, bytes + size);
        s.WakeQueue();
    }
    return Immediate::Sent;
}

bool Connection::SendWithReply(const Dictionary& body, ReplyHandler onReply,
                               unsigned int timeoutMs)
{
    if (!onReply)
        return false;
    std::uint64_t serial;
    {
        std::lock_guard<std::mutex> lk(s_->m);
        serial = s_->nextSerial++;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
    if (!EncodeFrame(FrameKind::Request, serial, body, bytes, fds))
        return false;
    return Enqueue(std::move(bytes), fds, nullptr, serial, std::move(onReply), timeoutMs);
}

ReplyStatus Connection::SendWithReplySync(const Dictionary& body, Dictionary& reply,
                                          unsigned int timeoutMs)
{
    if (IsOnQueue())
        return ReplyStatus::Cancelled;
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        ReplyStatus status = ReplyStatus::PeerLost;
        Dictionary reply;
    };
    auto sh = std::make_shared<Shared>();
    bool sent = SendWithReply(
        body,
        [sh](ReplyStatus st, Message* msg) {
            std::lock_guard<std::mutex> lk(sh->m);
            sh->status = st;
            if (msg)
                sh->reply = std::move(msg->body);
            sh->done = true;
            sh->cv.notify_all();
        },
        timeoutMs);
    if (!sent)
        return IsCancelled() ? ReplyStatus::Cancelled : ReplyStatus::PeerLost;
    std::unique_lock<std::mutex> lk(sh->m);
    sh->cv.wait(lk, [&] { return sh->done; });
    if (sh->status == ReplyStatus::Ok)
        reply = std::move(sh->reply);
    return sh->status;
}

bool Connection::SendReply(const Message& request, const Dictionary& body)
{
    if (!request.WantsReply())
        return false;
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
    if (!EncodeFrame(FrameKind::Reply, request.serial, body, bytes, fds))
        return false;
    return Enqueue(std::move(bytes), fds, nullptr, 0, nullptr, 0);
}

bool Connection::Barrier(std::function<void()> block)
{
    if (!block)
        return false;
    State& s = *s_;
    std::lock_guard<std::mutex> lk(s.m);
    if (s.cancelled || s.dead || s.exited)
        return false;
    State::Out o;
    o.barrier = std::move(block);
    s.out.push_back(std::move(o));
    s.Flush();
    s.WakeQueue();
    return true;
}

void Connection::Cancel()
{
    State& s = *s_;
    std::unique_lock<std::mutex> lk(s.m);
    s.cancelled = true;
    s.WakeQueue();
    if (s.queueId == std::this_thread::get_id())
        return;
    s.cv.wait(lk, [&] { return s.exited; });
}

void Connection::Run()
{
    State& s = *s_;
    std::unique_lock<std::mutex> lk(s.m);
    s.queueId = std::this_thread::get_id();

    // Calls f with the lock released.
    auto unlocked = [&](auto&& f) {
        lk.unlock();
        f();
        lk.lock();
    };

    // The socket failed or the peer ended: awaited replies fail, the error is reported once.
    auto handleLoss = [&] {
        s.lost = false;
        if (s.fd >= 0) {
            ::close(s.fd);
            s.fd = -1;
        }
        s.DropOutput();
        s.ResetReading();
        auto pending = std::move(s.pending);
        s.pending.clear();
        for (auto& entry : pending) {
            ReplyHandler& h = entry.second.handler;
            unlocked([&] { h(ReplyStatus::PeerLost, nullptr); });
        }
        bool service = !service_.empty();
        if (!service)
            s.dead = true;
        ErrorHandler onError = s.onError;
        if (onError && !s.cancelled)
            unlocked([&] { onError(service ? ErrorKind::Interrupted : ErrorKind::Invalid); });
    };

    // Reads and delivers what is there, frame by frame; false when the peer is gone.
    auto readFrames = [&]() -> bool {
        for (int frames = 0; frames < 64;) {
            if (s.cancelled || s.suspended || s.fd < 0)
                return true;
            bool truncated = false;
            ssize_t n;
            if (!s.inPayload) {
                n = s.Receive(s.prefix + s.prefixGot, 4 - s.prefixGot, &s.frameFds, truncated);
            } else {
                // Room is made as the payload comes, so a prefix alone (or a peer that stalls)
                // costs no more than what it actually sent.
                if (s.payloadGot == s.payload.size()) {
                    std::size_t grow = std::min(s.payloadLength - s.payloadGot,
                                                std::max(kReadStep, s.payloadGot));
                    const std::size_t want = s.payloadGot + grow;
                    if (want > s.payloadHeld) {
                        if (!HoldPayload(want - s.payloadHeld))
                            return false;  // over the limit of the process: the stream is abandoned
                        s.payloadHeld = want;
                    }
                    if (!s.payload.Resize(want))
                        return false;
                }
                std::vector<UniqueFd> stray;  // descriptors only ever come with a frame's start
                n = s.Receive(s.payload.data() + s.payloadGot, s.payload.size() - s.payloadGot,
                              &stray, truncated);
                if (!stray.empty())
                    s.frameBad = true;
            }
            if (truncated || s.frameFds.size() > kMaxFrameFds)
                s.frameBad = true;
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            if (n == 0)
                return false;
            if (!s.inPayload) {
                s.prefixGot += static_cast<std::size_t>(n);
                if (s.prefixGot < 4)
                    continue;
                std::uint32_t length = ReadFrameLength(s.prefix);
                // A length beyond the limit cannot be skipped safely: the stream is abandoned.
                if (length > kMaxFrameSize)
                    return false;
                s.payload.Resize(0);  // the room kept from a data message serves again
                s.payloadLength = length;
                s.payloadGot = 0;
                s.inPayload = true;
                if (length > 0)
                    continue;
            } else {
                s.payloadGot += static_cast<std::size_t>(n);
                if (s.payloadGot < s.payloadLength)
                    continue;
            }
            // A whole frame.
            ++frames;
            const std::uint8_t* data = nullptr;
            std::size_t dataSize = 0;
            if (s.onData && !s.frameBad && s.frameFds.empty() &&
                FindDataFrame(s.payload.data(), s.payloadLength, s.dataKey, data, dataSize)) {
                std::shared_ptr<const DataHandler> h = s.onData;
                const std::size_t room = s.dataRoom;
                // Out of the state while the handler runs unlocked, then back for the next frame:
                // a stream of blocks reuses one buffer, made large enough for the largest at once.
                PayloadBuffer buffer = std::move(s.payload);
                std::size_t held = s.payloadHeld;
                s.payloadHeld = 0;
                s.ResetReading();
                unlocked([&] { (*h)(data, dataSize); });
                if (held < room && HoldPayload(room - held)) {
                    if (buffer.Resize(room))
                        held = room;
                    else
                        gHeldPayload.fetch_sub(room - held);
                }
                if (held <= std::max(room, kReadStep) && !s.inPayload && s.payloadHeld == 0) {
                    s.payload = std::move(buffer);
                    s.payloadHeld = held;
                } else {
                    gHeldPayload.fetch_sub(held);
                }
                continue;
            }
            Frame frame;
            std::vector<UniqueFd> fds = std::move(s.frameFds);
            PayloadBuffer payload = std::move(s.payload);
            s.ReleasePayload();
            bool bad = s.frameBad;
            s.ResetReading();
            if (bad) {
                fds.clear();
                continue;
            }
            if (!DecodeFramePayload(payload.data(), payload.size(), fds, frame))
                continue;  // a malformed frame is dropped; the stream stays in step
            Message msg;
            msg.kind = frame.kind;
            msg.serial = frame.serial;
            msg.body = std::move(frame.body);
            if (msg.kind == FrameKind::Reply) {
                auto it = s.pending.find(msg.serial);
                if (it == s.pending.end())
                    continue;  // late (timed out) or unasked
                ReplyHandler h = std::move(it->second.handler);
                s.pending.erase(it);
                unlocked([&] { h(ReplyStatus::Ok, &msg); });
            } else {
                MessageHandler h = s.onMessage;
                if (h)
                    unlocked([&] { h(msg); });
            }
        }
        return true;
    };

    while (!s.cancelled && !s.dead) {
        if (!s.tasks.empty()) {
            auto task = std::move(s.tasks.front());
            s.tasks.pop_front();
            unlocked([&] { task(); });
            continue;
        }
        auto now = Clock::now();
        bool expired = false;
        int timeoutMs = -1;
        for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
            if (!it->second.timed)
                continue;
            if (it->second.deadline <= now) {
                ReplyHandler h = std::move(it->second.handler);
                s.pending.erase(it);
                unlocked([&] { h(ReplyStatus::TimedOut, nullptr); });
                expired = true;
                break;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            it->second.deadline - now)
                            .count() +
                        1;
            if (timeoutMs < 0 || left < timeoutMs)
                timeoutMs = static_cast<int>(left);
        }
        if (expired)
            continue;
        if (s.lost) {
            handleLoss();
            continue;
        }

        pollfd fds[2] = {{s.wakeRead, POLLIN, 0}, {-1, 0, 0}};
        int count = 1;
        if (s.fd >= 0) {
            short events = 0;
            if (!s.suspended)
                events |= POLLIN;
            if (!s.out.empty() || s.RestPending())
                events |= POLLOUT;
            if (events) {
                fds[1] = {s.fd, events, 0};
                count = 2;
            }
        }
        lk.unlock();
        int r = ::poll(fds, count, timeoutMs);
        lk.lock();
        if (r <= 0)
            continue;
        if (fds[0].revents)
            Drain(s.wakeRead);
        if (count == 2 && fds[1].revents && s.fd == fds[1].fd && !s.cancelled) {
            if (fds[1].revents & POLLOUT)
                s.Flush();
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !s.suspended) {
                if (!readFrames())
                    s.lost = true;
            } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                s.lost = true;
            }
        }
    }

    // The end of the queue: awaited replies learn why.
    auto pending = std::move(s.pending);
    s.pending.clear();
    s.tasks.clear();
    s.DropOutput();
    for (auto& entry : pending) {
        ReplyHandler& h = entry.second.handler;
        unlocked([&] { h(ReplyStatus::Cancelled, nullptr); });
    }
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    s.onMessage = nullptr;
    s.onError = nullptr;
    s.onData.reset();
    if (s.listenerSlot) {
        --*s.listenerSlot;
        s.listenerSlot.reset();
    }
    s.exited = true;
    s.cv.notify_all();
}

// ---- listeners ---------------------------------------------------------------------------------

struct Listener::State {
    std::mutex m;
    std::condition_variable cv;
    int fd = -1;
    int wakeRead = -1, wakeWrite = -1;
    bool suspended = true;
    bool cancelled = false;
    bool exited = false;
    std::thread::id threadId;
    bool ownList = false;
    std::vector<std::string> accepted;
    ConnectionHandler onConnection;
    RefusedHandler onRefused;
    dev_t dev = 0;
    ino_t ino = 0;
    // Accepted connections whose queues still run.
    std::shared_ptr<std::atomic<unsigned>> live = std::make_shared<std::atomic<unsigned>>(0);

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }
};

Listener::Listener() : s_(std::make_unique<State>()) {}
Listener::~Listener() = default;

std::shared_ptr<Listener> Listener::Create(const std::string& path, const std::string& service)
{
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return nullptr;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (service.empty() || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
            return nullptr;
        // A socket still bound belongs to a live listener; an unbound one was left behind.
        int bound = SocketPathBound(path);
        if (bound < 0) {
            // No table to read: a socket that still answers is live, one that refuses is not.
            int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (probe < 0)
                return nullptr;
            int r = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            int e = errno;
            ::close(probe);
            bound = (r == 0 || e != ECONNREFUSED) ? 1 : 0;
        }
        if (bound)
            return nullptr;
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);  // the socket file is made with this mode
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0 ||
        ::lstat(path.c_str(), &st) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    std::shared_ptr<Listener> l(new Listener());
    l->path_ = path;
    l->service_ = service;
    l->s_->fd = fd;
    l->s_->dev = st.st_dev;
    l->s_->ino = st.st_ino;
    if (!MakePipe(l->s_->wakeRead, l->s_->wakeWrite)) {
        ::unlink(path.c_str());
        return nullptr;
    }
    std::thread([l] { l->Run(); }).detach();
    return l;
}

std::shared_ptr<Listener> Listener::CreateService(const std::string& name)
{
    if (!IsValidServiceName(name))
        return nullptr;
    std::string folder = SocketFolder();
    if (folder.empty())
        return nullptr;
    return Create(folder + "/" + name, name);
}

namespace {

bool IsEndpointName(const char* name)
{
    static const char kPrefix[] = "endpoint-";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    const char* hex = name + sizeof kPrefix - 1;
    std::size_t n = 0;
    for (; hex[n]; ++n)
        if (!std::isxdigit(static_cast<unsigned char>(hex[n])))
            return false;
    return n == 16;
}

// Removes the endpoint sockets of processes that ended without taking them away (crashed).
void RemoveStaleEndpoints(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        if (!IsEndpointName(e->d_name))
            continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid() &&
            SocketPathBound(path) == 0)
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

}  // namespace

std::shared_ptr<Listener> Listener::CreateAnonymous()
{
    std::string folder = SocketFolder();
    if (folder.empty())
        return nullptr;
    RemoveStaleEndpoints(folder);
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != sizeof random)
            return nullptr;
        char name[32];
        std::snprintf(name, sizeof name, "endpoint-%02x%02x%02x%02x%02x%02x%02x%02x", random[0],
                      random[1], random[2], random[3], random[4], random[5], random[6], random[7]);
        std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0)
            continue;
        if (auto l = Create(path, std::string()))
            return l;
        if (errno != EADDRINUSE)
            return nullptr;
    }
    return nullptr;
}

void Listener::SetAcceptedPrograms(const std::vector<std::string>& programs)
{
    auto resolved = ResolvePrograms(programs);
    std::lock_guard<std::mutex> lk(s_->m);
    s_->ownList = true;
    s_->accepted = std::move(resolved);
}

void Listener::SetHandlers(ConnectionHandler onConnection, RefusedHandler onRefused)
{
    std::lock_guard<std::mutex> lk(s_->m);
    s_->onConnection = std::move(onConnection);
    s_->onRefused = std::move(onRefused);
}

void Listener::Resume()
{
    std::lock_guard<std::mutex> lk(s_->m);
    s_->suspended = false;
    Wake(s_->wakeWrite);
}

void Listener::Cancel()
{
    std::unique_lock<std::mutex> lk(s_->m);
    s_->cancelled = true;
    Wake(s_->wakeWrite);
    if (s_->threadId == std::this_thread::get_id())
        return;
    s_->cv.wait(lk, [&] { return s_->exited; });
}

void Listener::Run()
{
    State& s = *s_;
    std::unique_lock<std::mutex> lk(s.m);
    s.threadId = std::this_thread::get_id();
    while (!s.cancelled) {
        pollfd fds[2] = {{s.wakeRead, POLLIN, 0}, {s.fd, POLLIN, 0}};
        int count = s.suspended ? 1 : 2;
        lk.unlock();
        int r = ::poll(fds, count, -1);
        lk.lock();
        if (r <= 0)
            continue;
        if (fds[0].revents)
            Drain(s.wakeRead);
        if (count < 2 || !(fds[1].revents & POLLIN) || s.cancelled || s.suspended)
            continue;
        int cfd = ::accept4(s.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (cfd < 0) {
            // Out of descriptors: the peer stays queued and would wake the poll at once again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                lk.unlock();
                SleepMs(50);
                lk.lock();
            }
            continue;
        }
        std::vector<std::string> accepted = s.ownList ? s.accepted : AcceptedPrograms();
        PeerInfo peer;
        std::string reason;
        // Each connection has a thread and buffers of its own: past the cap, peers are turned
        // away at once instead of piling them up.
        bool full = s.live->load() >= kMaxListenerConnections;
        if (full) {
            reason = "too many connections";
            std::fprintf(stderr, "ipc: %s refuses a peer: %u connections are open already\n",
                         path_.c_str(), kMaxListenerConnections);
        }
        if (full || !CheckPeer(cfd, accepted, peer, &reason)) {
            ::close(cfd);  // nothing is read from a refused peer
            RefusedHandler h = s.onRefused;
            if (h) {
                lk.unlock();
                h(peer, reason);
                lk.lock();
            }
            continue;
        }
        auto connection = Connection::Adopt(cfd, peer, std::string(), std::string());
        if (!connection)
            continue;
        {
            std::lock_guard<std::mutex> clk(connection->s_->m);
            if (!connection->s_->exited) {
                connection->s_->listenerSlot = s.live;
                ++*s.live;
            }
        }
        ConnectionHandler h = s.onConnection;
        if (!h) {
            connection->Cancel();
            continue;
        }
        lk.unlock();
        h(connection);
        lk.lock();
    }
    // Remove the socket, unless another listener has taken the name since.
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino)
        ::unlink(path_.c_str());
    ::close(s.fd);
    s.fd = -1;
    s.onConnection = nullptr;
    s.onRefused = nullptr;
    s.exited = true;
    s.cv.notify_all();
}

}  // namespace platform::ipc
