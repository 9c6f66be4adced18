// One running instance per user over a Unix socket, and the session's end by its signals.
#include <platform/app.h>

#include <platform/ipc.h>
#include <platform/runloop.h>

#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::app {

namespace {

constexpr std::uint32_t kMaxLine = 64 * 1024;
constexpr int kHandOverMs = 10000;  // how long a later start waits for the first to take its line
constexpr int kServeMs = 2000;      // how long the first waits for a later start's line

int gListener = -1;
runloop::SourceId gWatch = 0;
std::string gPath;
std::function<void(const std::string&)> gOnLine;

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads or writes exactly n bytes, waiting at most `ms` for each step.
bool Transfer(int fd, void* data, std::size_t n, bool write, int ms) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        pollfd pfd{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        if (poll(&pfd, 1, ms) <= 0) return false;
        const ssize_t done = write ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
        if (done < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool SameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// A later start connected: its line, then one byte back when it has been taken.
void Serve(int fd) {
    std::uint32_t size = 0;
    std::string line;
    if (SameUser(fd) && Transfer(fd, &size, sizeof size, false, kServeMs) && size <= kMaxLine) {
        line.resize(size);
        if (Transfer(fd, line.data(), size, false, kServeMs)) {
            const char ok = 1;
            Transfer(fd, const_cast<char*>(&ok), 1, true, kServeMs);
            close(fd);
            if (gOnLine) gOnLine(line);
            return;
        }
    }
    close(fd);
}

Claim HandOver(const std::string& path, const std::string& line) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr) || line.size() > kMaxLine) return Claim::kFailed;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Claim::kFailed;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return Claim::kFailed;
    }
    std::uint32_t size = static_cast<std::uint32_t>(line.size());
    char ok = 0;
    const bool taken = SameUser(fd) && Transfer(fd, &size, sizeof size, true, kHandOverMs) &&
                       Transfer(fd, const_cast<char*>(line.data()), line.size(), true, kHandOverMs) &&
                       Transfer(fd, &ok, 1, false, kHandOverMs) && ok == 1;
    close(fd);
    return taken ? Claim::kHandedOver : Claim::kFailed;
}

}  // namespace

std::string InstanceSocketPath(const std::string& appId) { return ipc::SocketFolder() + "/" + appId + ".instance"; }

Claim ClaimSingleInstance(const std::string& appId, const std::string& line,
                          std::function<void(const std::string&)> onLine) {
    const std::string path = InstanceSocketPath(appId);
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return Claim::kFailed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A running instance answers: it takes the line.
        if (HandOver(path, line) == Claim::kHandedOver) return Claim::kHandedOver;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return Claim::kFailed;
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 8) == 0) {
            gListener = fd;
            gPath = path;
            gOnLine = std::move(onLine);
            gWatch = runloop::WatchFd(fd, runloop::kFdReadable, [](int listener, unsigned int) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) Serve(client);
                return true;
            });
            return Claim::kPrimary;
        }
        const int err = errno;
        close(fd);
        if (err != EADDRINUSE) return Claim::kFailed;
        // A socket nobody answers on is left over from an instance that ended without removing
        // it: only a socket of ours is removed, and the claim is tried again.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid() &&
            HandOver(path, line) != Claim::kHandedOver)
            unlink(path.c_str());
        else if (attempt > 0)
            return Claim::kFailed;
    }
    return Claim::kFailed;
}

void ReleaseSingleInstance() {
    if (gWatch) runloop::Cancel(gWatch);
    gWatch = 0;
    if (gListener >= 0) {
        close(gListener);
        unlink(gPath.c_str());
    }
    gListener = -1;
    gOnLine = nullptr;
}

std::string JoinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc && argv && argv[i]; ++i) {
        std::string arg = argv[i];
        const bool quote = arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
        if (quote) {
            std::string bare;
            for (char c : arg)
                if (c != '"') bare += c;
            arg = "\"" + bare + "\"";
        }
        if (!line.empty()) line += ' ';
        line += arg;
    }
    return line;
}

namespace {
std::function<void()> gOnEnd;
guint gSignalSources[2] = {0, 0};

gboolean OnSignal(gpointer) {
    if (gOnEnd) {
        auto end = gOnEnd;
        end();
    }
    return G_SOURCE_CONTINUE;
}
}  // namespace

void WatchSessionEnd(std::function<void()> onEnd) {
    for (guint& id : gSignalSources)
        if (id) {
            g_source_remove(id);
            id = 0;
        }
    gOnEnd = std::move(onEnd);
    if (!gOnEnd) return;
    gSignalSources[0] = g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    gSignalSources[1] = g_unix_signal_add(SIGHUP, OnSignal, nullptr);
}

}  // namespace platform::app
