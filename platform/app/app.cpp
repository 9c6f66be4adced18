// One running instance per user over a Unix socket, and the session's end by its signals.
#include <platform/app.h>

#include <platform/ipc.h>
#include <platform/runloop.h>

#include <gio/gio.h>
#include <glib-unix.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::app {

namespace {

constexpr std::uint32_t kMaxLine = 1024 * 1024;
constexpr int kHandOverMs = 10000;  // how long a later start waits for the first to take its line
constexpr unsigned kServeMs = 1000; // how long the first gives a later start for its whole line
constexpr std::size_t kMaxClients = 8;  // later starts heard at once; more are turned away
constexpr char kTaken = 1, kTooLong = 2;  // the first's answer to a line

int gListener = -1;
int gLock = -1;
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

using Clock = std::chrono::steady_clock;

// Reads or writes exactly n bytes before the deadline.
bool Transfer(int fd, void* data, std::size_t n, bool write, Clock::time_point deadline) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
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

// A later start being heard. Everything happens on the run loop without ever waiting: the window
// keeps answering however slowly (or never) a peer sends, and a peer gets kServeMs for its whole
// line before it is cut off.
struct Client {
    int fd = -1;
    std::uint32_t size = 0;
    std::size_t headGot = 0;
    unsigned char head[4] = {};
    std::string line;
    runloop::SourceId watch = 0, timer = 0;
};
std::map<int, std::unique_ptr<Client>> gClients;

void Drop(int fd) {
    auto it = gClients.find(fd);
    if (it == gClients.end()) return;
    close(fd);
    gClients.erase(it);
}

void Answer(int fd, char answer) { (void)::send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

// Reads what has arrived; answers false when the client is done with (the watch then ends).
bool Hear(int fd) {
    auto it = gClients.find(fd);
    if (it == gClients.end()) return false;
    Client& c = *it->second;
    for (;;) {
        ssize_t got;
        if (c.headGot < sizeof c.head) {
            got = ::recv(fd, c.head + c.headGot, sizeof c.head - c.headGot, MSG_DONTWAIT);
        } else {
            const std::size_t want = std::min<std::size_t>(c.size - c.line.size(), 64 * 1024);
            const std::size_t had = c.line.size();
            c.line.resize(had + want);  // grows with what arrives, never by what was announced
            got = ::recv(fd, c.line.data() + had, want, MSG_DONTWAIT);
            c.line.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got <= 0) break;  // the peer went away before its line was whole
        if (c.headGot < sizeof c.head) {
            c.headGot += static_cast<std::size_t>(got);
            if (c.headGot < sizeof c.head) continue;
            std::memcpy(&c.size, c.head, sizeof c.size);
            if (c.size > kMaxLine) {
                Answer(fd, kTooLong);
                break;
            }
        }
        if (c.headGot == sizeof c.head && c.line.size() == c.size) {
            const std::string line = std::move(c.line);
            Answer(fd, kTaken);
            runloop::Cancel(c.timer);
            Drop(fd);
            if (gOnLine) gOnLine(line);
            return false;
        }
    }
    runloop::Cancel(c.timer);
    Drop(fd);
    return false;
}

void Accept(int listener) {
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (!SameUser(fd) || gClients.size() >= kMaxClients) {
            close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->timer = runloop::AddTimer(kServeMs, [fd] {
            auto it = gClients.find(fd);
            if (it == gClients.end()) return;
            runloop::Cancel(it->second->watch);
            Drop(fd);
        });
        client->watch = runloop::WatchFd(fd, runloop::kFdReadable, [](int peer, unsigned int) { return Hear(peer); });
        gClients[fd] = std::move(client);
    }
}

enum class Handed { kTaken, kTooLong, kNoAnswer };

// Hands the line to the instance listening at `path`.
Handed HandOver(const sockaddr_un& addr, const std::string& line) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Handed::kNoAnswer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return Handed::kNoAnswer;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandOverMs);
    // Longer than the first takes: sent as an empty line, so the first still comes to the front.
    const std::string& sent = line.size() > kMaxLine ? std::string() : line;
    std::uint32_t size = static_cast<std::uint32_t>(sent.size());
    char answer = 0;
    const bool answered = SameUser(fd) && Transfer(fd, &size, sizeof size, true, deadline) &&
                          Transfer(fd, const_cast<char*>(sent.data()), sent.size(), true, deadline) &&
                          Transfer(fd, &answer, 1, false, deadline);
    close(fd);
    if (!answered || (answer != kTaken && answer != kTooLong)) return Handed::kNoAnswer;
    return answer == kTaken && sent.size() == line.size() ? Handed::kTaken : Handed::kTooLong;
}

Claim Handled(Handed handed) {
    if (handed == Handed::kTooLong)
        std::fprintf(stderr, "quelor: the running instance was brought to the front; the arguments were too long to hand over\n");
    return handed == Handed::kTaken ? Claim::kHandedOver : Claim::kRefused;
}

// Listens at the path: this process is the running instance from here on.
bool Listen(const std::string& path, const sockaddr_un& addr) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || chmod(path.c_str(), 0600) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return false;
    }
    gListener = fd;
    gPath = path;
    gWatch = runloop::WatchFd(fd, runloop::kFdReadable, [](int listener, unsigned int) {
        Accept(listener);
        return true;
    });
    return true;
}

}  // namespace

std::string InstanceSocketPath(const std::string& appId) { return ipc::SocketFolder() + "/" + appId + ".instance"; }

Claim ClaimSingleInstance(const std::string& appId, const std::string& line,
                          std::function<void(const std::string&)> onLine) {
    const std::string path = InstanceSocketPath(appId);
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) return Claim::kFailed;
    // The running instance holds the lock for its whole life, so a lock that can be taken means
    // that nobody runs: only then is a socket at the path left over, and only then is it replaced.
    // A lock held means an instance runs (or is starting): its socket is never touched.
    const std::string lockPath = path + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        std::fprintf(stderr, "quelor: cannot open the instance lock %s: %s\n", lockPath.c_str(), std::strerror(errno));
        return Claim::kFailed;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandOverMs);
    for (;;) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds the lock; a socket that still answers (an instance that does not take
            // the lock) is handed the line all the same.
            const Handed handed = HandOver(addr, line);
            if (handed != Handed::kNoAnswer) {
                close(lock);
                return Handled(handed);
            }
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
            if (!Listen(path, addr)) {
                close(lock);
                return Claim::kFailed;
            }
            gLock = lock;
            gOnLine = std::move(onLine);
            return Claim::kPrimary;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            close(lock);
            return Claim::kFailed;
        }
        const Handed handed = HandOver(addr, line);
        if (handed != Handed::kNoAnswer) {
            close(lock);
            return Handled(handed);
        }
        if (Clock::now() >= deadline) break;
        // The instance is still starting or just ending: ask again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(lock);
    std::fprintf(stderr, "quelor: another instance runs but did not answer; this one ends\n");
    return Claim::kNotAnswered;
}

void ReleaseSingleInstance() {
    if (gWatch) runloop::Cancel(gWatch);
    gWatch = 0;
    while (!gClients.empty()) {
        runloop::Cancel(gClients.begin()->second->watch);
        runloop::Cancel(gClients.begin()->second->timer);
        Drop(gClients.begin()->first);
    }
    if (gListener >= 0) {
        close(gListener);
        unlink(gPath.c_str());
    }
    gListener = -1;
    if (gLock >= 0) close(gLock);  // after the socket is gone: a new start finds a clean path
    gLock = -1;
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
std::function<void(SessionEnd)> gOnEnd;
guint gSignalSources[3] = {0, 0, 0};

// The desktop's session manager and the system's login manager, reached over D-Bus without ever
// waiting on them: the buses are opened and the client registered asynchronously, and a desktop
// without either simply never calls.
struct SessionBuses {
    unsigned generation = 0;
    GCancellable* cancel = nullptr;
    GDBusConnection* session = nullptr;
    GDBusConnection* system = nullptr;
    guint clientSignals = 0, shutdownSignal = 0;
    std::string clientPath;
};
SessionBuses* gBuses = nullptr;
unsigned gGeneration = 0;
std::string gAppId;
constexpr const char* kSessionManagerName = "org.gnome.SessionManager";
constexpr const char* kSessionClientInterface = "org.gnome.SessionManager.ClientPrivate";

// The watch an asynchronous answer was started for, if it is still the one running.
SessionBuses* Current(gpointer generation) {
    return gBuses && gBuses->generation == GPOINTER_TO_UINT(generation) ? gBuses : nullptr;
}

void End(SessionEnd why) {
    if (gOnEnd) {
        auto end = gOnEnd;  // the handler may stop the watch
        end(why);
    }
}

gboolean OnSignal(gpointer data) {
    End(static_cast<SessionEnd>(GPOINTER_TO_INT(data)));
    return G_SOURCE_CONTINUE;
}

// Tells the session manager that this client may end (the answer to its query and to its end).
void AnswerSessionManager(SessionBuses* b) {
    if (!b->session || b->clientPath.empty()) return;
    g_dbus_connection_call(b->session, kSessionManagerName, b->clientPath.c_str(), kSessionClientInterface,
                           "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
}

void OnClientSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                    gpointer data) {
    auto* b = static_cast<SessionBuses*>(data);
    if (b != gBuses) return;
    const std::string name = member ? member : "";
    if (name == "QueryEndSession") {
        // Nothing here holds the session up: the quit itself asks about unsaved work.
        AnswerSessionManager(b);
    } else if (name == "EndSession") {
        AnswerSessionManager(b);
        End(SessionEnd::kLogOut);
    } else if (name == "Stop") {
        End(SessionEnd::kLogOut);
    }
}

void OnRegistered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        g_error_free(error);  // no session manager on this desktop
        return;
    }
    SessionBuses* b = Current(data);
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    if (b && path) {
        b->clientPath = path;
        // Only the session manager itself is heard (the bus resolves its name to its owner).
        b->clientSignals = g_dbus_connection_signal_subscribe(b->session, kSessionManagerName, kSessionClientInterface,
                                                              nullptr, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              OnClientSignal, b, nullptr);
    }
    g_variant_unref(reply);
}

// The bus an asynchronous open brought, kept in `slot` of the watch it was opened for; null when
// it failed or that watch has stopped meanwhile (the bus is then let go).
SessionBuses* TakeBus(GAsyncResult* result, gpointer data, GDBusConnection* SessionBuses::*slot) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    SessionBuses* b = Current(data);
    if (!bus) return nullptr;
    if (!b) {
        g_object_unref(bus);
        return nullptr;
    }
    b->*slot = bus;
    return b;
}

void OnSessionBus(GObject*, GAsyncResult* result, gpointer data) {
    SessionBuses* b = TakeBus(result, data, &SessionBuses::session);
    if (!b) return;
    GDBusConnection* bus = b->session;
    const char* startup = g_getenv("DESKTOP_AUTOSTART_ID");
    g_dbus_connection_call(bus, kSessionManagerName, "/org/gnome/SessionManager", "org.gnome.SessionManager",
                           "RegisterClient", g_variant_new("(ss)", gAppId.c_str(), startup ? startup : ""),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, b->cancel, OnRegistered, data);
}

void OnPrepareForShutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                          gpointer data) {
    if (data != gBuses || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    if (starting) End(SessionEnd::kShutDown);
}

void OnSystemBus(GObject*, GAsyncResult* result, gpointer data) {
    SessionBuses* b = TakeBus(result, data, &SessionBuses::system);
    if (!b) return;
    b->shutdownSignal = g_dbus_connection_signal_subscribe(b->system, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                                           "PrepareForShutdown", "/org/freedesktop/login1", nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForShutdown, b, nullptr);
}

void StopBuses() {
    SessionBuses* b = gBuses;
    if (!b) return;
    gBuses = nullptr;
    g_cancellable_cancel(b->cancel);
    g_object_unref(b->cancel);
    if (b->session) {
        if (b->clientSignals) g_dbus_connection_signal_unsubscribe(b->session, b->clientSignals);
        // The session manager forgets the client. The bus is held until the call is answered, so
        // the message goes out although the watch lets the bus go now.
        if (!b->clientPath.empty())
            g_dbus_connection_call(
                b->session, kSessionManagerName, "/org/gnome/SessionManager", "org.gnome.SessionManager",
                "UnregisterClient", g_variant_new("(o)", b->clientPath.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                nullptr,
                [](GObject*, GAsyncResult* result, gpointer bus) {
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
                    if (reply) g_variant_unref(reply);
                    g_object_unref(bus);
                },
                g_object_ref(b->session));
        g_object_unref(b->session);
    }
    if (b->system) {
        if (b->shutdownSignal) g_dbus_connection_signal_unsubscribe(b->system, b->shutdownSignal);
        g_object_unref(b->system);
    }
    // Callbacks still under way see that this is no longer the watch and only let their bus go.
    delete b;
}
}  // namespace

void WatchSessionEnd(std::function<void(SessionEnd)> onEnd, const std::string& appId) {
    for (guint& id : gSignalSources)
        if (id) {
            g_source_remove(id);
            id = 0;
        }
    StopBuses();
    gOnEnd = std::move(onEnd);
    if (!gOnEnd) return;
    gAppId = appId;
    gSignalSources[0] = g_unix_signal_add(SIGTERM, OnSignal, GINT_TO_POINTER(static_cast<int>(SessionEnd::kLogOut)));
    gSignalSources[1] = g_unix_signal_add(SIGHUP, OnSignal, GINT_TO_POINTER(static_cast<int>(SessionEnd::kLogOut)));
    gSignalSources[2] = g_unix_signal_add(SIGINT, OnSignal, GINT_TO_POINTER(static_cast<int>(SessionEnd::kInterrupt)));
    gBuses = new SessionBuses;
    gBuses->generation = ++gGeneration;
    gBuses->cancel = g_cancellable_new();
    gpointer generation = GUINT_TO_POINTER(gBuses->generation);
    // A session bus only where the session has one: never one launched for us on the display.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const std::string runtimeBus = runtime ? std::string(runtime) + "/bus" : std::string();
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") || (!runtimeBus.empty() && access(runtimeBus.c_str(), F_OK) == 0))
        g_bus_get(G_BUS_TYPE_SESSION, gBuses->cancel, OnSessionBus, generation);
    g_bus_get(G_BUS_TYPE_SYSTEM, gBuses->cancel, OnSystemBus, generation);
}

bool SessionManagerClientRegistered() { return gBuses && !gBuses->clientPath.empty(); }

}  // namespace platform::app
