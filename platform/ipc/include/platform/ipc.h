// Connections between our own processes of one user.
//
// A service is a listener reachable by name: the socket "<socket folder>/<name>". An anonymous
// listener has a socket with a random name in the same folder; its Endpoint can travel inside a
// message (as the socket's path) so that the receiver connects to it. The socket folder is
// $XDG_RUNTIME_DIR/quelor, or $XDG_CACHE_HOME/quelor/run when XDG_RUNTIME_DIR is unset or unusable;
// it is mode 0700 and must be a real folder of this user. Sockets are mode 0600.
//
// Every peer a listener accepts is checked before anything is read from it: its user (SO_PEERCRED)
// must be ours and its program (/proc/<pid>/exe) one of the accepted programs (see CheckPeer); a
// refused peer is closed at once (a peer that has already ended when its turn comes cannot be
// checked and is refused too). A connecting side checks that the listener runs as our user.
//
// Each connection has one thread, its queue: messages, replies, reply time-outs, barriers and error
// events of the connection run on it one after the other, in order. Connections and listeners start
// suspended: set the handlers, then Resume(). Sends never block on the peer: frames wait in the
// connection's outgoing buffer (up to kMaxPendingBytes) and the queue writes them as the peer reads.
// Incoming frames take memory as their bytes arrive, not as their length prefix announces.
#pragma once

#include <platform/ipcvalue.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ipc {

// Bytes that may wait in one connection's outgoing buffer before Send refuses more.
constexpr std::size_t kMaxPendingBytes = 64u * 1024u * 1024u;

// Connections one listener keeps at a time (accepted and not yet ended). Our programs need a
// handful each; a peer beyond this is closed at once, with a line on standard error.
constexpr unsigned kMaxListenerConnections = 32;

// The socket folder (made when missing, tightened to 0700 when it lets others in). Empty when no
// usable folder can be had.
std::string SocketFolder();

// True for a service name that can be a socket in the socket folder: 1 to 64 characters of
// letters, digits, '.', '-' and '_', not starting with '.'.
bool IsValidServiceName(const std::string& name);

// ---- accepted programs -------------------------------------------------------------------------

// The process-wide list of programs whose processes listeners accept (none at start: every peer is
// refused until the program names the ones it accepts). An entry is a path; a name without '/' is a
// program in the folder of this process's own executable. Entries are resolved to real paths when
// set. A listener uses this list unless it was given its own.
void SetAcceptedPrograms(const std::vector<std::string>& programs);
void AddAcceptedProgram(const std::string& program);
std::vector<std::string> AcceptedPrograms();

// The real path of this process's executable.
std::string OwnExecutable();

struct PeerInfo {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::string program;  // real path of /proc/<pid>/exe; empty when unreadable
    dev_t programDevice = 0;  // the file the process runs
    ino_t programInode = 0;
    bool gone = false;  // the process ended (its pid may be another's now) before it was read
};

// Reads the peer's credentials and checks them: same user as us and a program on `accepted` (real
// paths), that is, the very file under that path. The program is read by pid and then confirmed
// through a process descriptor of the peer (from the socket where the kernel offers one), so a
// peer that ended and left its pid to another process is refused. A process of our user that
// replaces its program (exec) after connecting is not detected: the boundary against other
// programs is our user id and the private socket folder. `reason` says why a peer was refused.
bool CheckPeer(int socketFd, const std::vector<std::string>& accepted, PeerInfo& peer,
               std::string* reason = nullptr);

// ---- on-demand start ---------------------------------------------------------------------------

// Called with a service name when connecting to it finds no listener. It may start the service's
// program (see SpawnProgram) and answers true when it did; the connect is then retried until the
// service answers or the launch wait runs out.
using ServiceLauncher = std::function<bool(const std::string& serviceName)>;
void SetServiceLauncher(ServiceLauncher launcher);
void SetLaunchWait(unsigned int ms);  // default 5000

// Starts a program with an argument vector (argv[0] is the program's path; no shell, no search)
// with this process's environment; its standard input is /dev/null. The child is reaped by a
// thread of its own. False when it could not start.
bool SpawnProgram(const std::vector<std::string>& argv, pid_t* pid = nullptr);

// ---- connections -------------------------------------------------------------------------------

enum class ErrorKind {
    Other = 0,
    Invalid = 1,              // the connection is gone for good (peer ended, cancelled)
    Interrupted = 2,          // a service's peer ended; the next send connects again
    TerminationImminent = 3,  // never produced here; kept for callers that map all kinds
};

enum class ReplyStatus {
    Ok,
    TimedOut,   // no reply within the time given
    PeerLost,   // the connection failed before the reply came
    Cancelled,  // the connection was cancelled before the reply came
};

struct Message {
    FrameKind kind = FrameKind::Message;
    std::uint64_t serial = 0;
    Dictionary body;
    bool WantsReply() const { return kind == FrameKind::Request; }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    using MessageHandler = std::function<void(Message& message)>;
    using ErrorHandler = std::function<void(ErrorKind kind)>;
    // Called once on the queue: with the reply (status Ok) or with null and the reason.
    using ReplyHandler = std::function<void(ReplyStatus status, Message* reply)>;

    // Connects to a service by name; when nobody answers, asks the launcher (if any) and retries.
    // Null when the name is not valid or the service cannot be reached. A service connection whose
    // peer ends reports Interrupted once and connects again at the next send.
    static std::shared_ptr<Connection> ConnectService(const std::string& name);
    // Connects to an endpoint (a socket of our user in any folder). Null when it cannot. A peer
    // connection whose peer ends reports Invalid once and is dropped.
    static std::shared_ptr<Connection> ConnectEndpoint(const Endpoint& endpoint);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Handlers run on the queue. Set them before Resume(); null handlers drop their events.
    void SetHandlers(MessageHandler onMessage, ErrorHandler onError);
    // Messages whose body is one data entry under `key` (as SendImmediate sends them) go to
    // `onData` instead of the message handler, in their place among the other messages, with the
    // bytes still in the connection's read buffer (valid during the call): no message is built.
    // Room for `largest` data bytes is made at the first of them and kept, so nothing is allocated
    // for those up to that size. For a stream of live audio. Set it before Resume(); null sends
    // such messages to the message handler.
    using DataHandler = std::function<void(const std::uint8_t* data, std::size_t size)>;
    void SetDataHandler(const char* key, DataHandler onData, std::size_t largest);
    // A suspended connection delivers nothing (incoming frames wait in the socket). New
    // connections start suspended.
    void Resume();
    void Suspend();
    bool IsSuspended() const;

    // Sends a message that wants no reply. False when it cannot be queued (cancelled, dropped, a
    // service that cannot be reached again, too much waiting output, a message that cannot be
    // encoded).
    bool Send(const Dictionary& body);
    // Sends a message that wants a reply. True: `onReply` will be called exactly once on the queue,
    // with the reply, or with TimedOut after `timeoutMs` (0 = no time limit), PeerLost or
    // Cancelled. False: it is never called.
    bool SendWithReply(const Dictionary& body, ReplyHandler onReply, unsigned int timeoutMs);
    // The same, waiting here for the outcome. Refuses (Cancelled at once) on this connection's own
    // queue, where the reply could never be handled.
    ReplyStatus SendWithReplySync(const Dictionary& body, Dictionary& reply,
                                  unsigned int timeoutMs);
    // Answers a message that wants a reply.
    bool SendReply(const Message& request, const Dictionary& body);

    // For a writer that may neither wait nor allocate (a live audio thread): a message of one data
    // entry goes to the socket now, or not at all. The connection's lock is only tried; what the
    // socket does not take at once is kept in room made beforehand by ReserveImmediate and written
    // by the queue before anything else. Busy: the lock is held elsewhere or earlier output still
    // waits for the socket (try again later). Failed: the connection is cancelled, dropped or
    // broken, or the message cannot be encoded. Not for service connections (no reconnecting).
    enum class Immediate { Sent, Busy, Failed };
    Immediate SendImmediate(const char* key, const void* data, std::size_t size);
    // Room for the unsent part of an immediate message of up to `dataSize` bytes.
    void ReserveImmediate(std::size_t dataSize);

    // Runs `block` on the queue once every message sent before it has been written to the socket.
    // False (and it never runs) on a cancelled or dropped connection.
    bool Barrier(std::function<void()> block);

    // Ends the connection: no handler runs after this returns (called on the queue itself: after
    // the running handler returns); replies still awaited are called with Cancelled first.
    void Cancel();
    bool IsCancelled() const;
    // True on this connection's queue thread.
    bool IsOnQueue() const;

    // The peer as seen when the connection was (last) made.
    PeerInfo Peer() const;
    // The endpoint or service socket this side connected to (empty for accepted connections).
    const std::string& Address() const { return address_; }
    // The service name of a service connection (empty otherwise).
    const std::string& ServiceName() const { return service_; }

    struct State;

private:
    friend class Listener;
    Connection();
    static std::shared_ptr<Connection> Adopt(int fd, const PeerInfo& peer, std::string address,
                                             std::string service);
    bool Enqueue(std::vector<std::uint8_t> bytes, const std::vector<int>& fds,
                 std::function<void()> barrier, std::uint64_t replySerial, ReplyHandler onReply,
                 unsigned int timeoutMs);

    void Run();

    std::string address_;
    std::string service_;
    std::unique_ptr<State> s_;
};

// ---- listeners ---------------------------------------------------------------------------------

class Listener : public std::enable_shared_from_this<Listener> {
public:
    using ConnectionHandler = std::function<void(std::shared_ptr<Connection> connection)>;
    using RefusedHandler = std::function<void(const PeerInfo& peer, const std::string& reason)>;

    // Listens on the service's socket. Null when the name is not valid, the folder cannot be had,
    // or a live listener holds the name already (a stale socket left by an ended process is
    // replaced).
    static std::shared_ptr<Listener> CreateService(const std::string& name);
    // Listens on a new socket with a random name in the socket folder.
    static std::shared_ptr<Listener> CreateAnonymous();

    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    Endpoint GetEndpoint() const { return Endpoint{path_}; }
    const std::string& ServiceName() const { return service_; }

    // The programs this listener accepts instead of the process-wide list (resolved like it).
    void SetAcceptedPrograms(const std::vector<std::string>& programs);

    // Both run on the listener's thread. A new connection is suspended: the handler sets its
    // handlers and resumes it (or cancels it). Without a connection handler accepted peers are
    // closed.
    void SetHandlers(ConnectionHandler onConnection, RefusedHandler onRefused = nullptr);
    void Resume();
    // Stops listening and removes the socket; no handler runs after this returns (called from a
    // handler: after it returns). Connections made earlier stay.
    void Cancel();

    struct State;

private:
    Listener();
    static std::shared_ptr<Listener> Create(const std::string& path, const std::string& service);
    void Run();

    std::string path_;
    std::string service_;
    std::unique_ptr<State> s_;
};

}  // namespace platform::ipc
