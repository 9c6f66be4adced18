// One running instance per user over a Unix socket, and the session's end by its signals.
#include <platform/app.h>

#include <platform/ipc.h>
#include <platform/runloop.h>

#include <gio/gio.h>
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
