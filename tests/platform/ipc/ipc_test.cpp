// ctest-labels: platform acceptance
// Connections between processes: this test program also plays the peers. Started with
// "--ipc-role=<role>" it runs that role before the tests would start and exits with its result.
#include <platform/ipc.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processusage.h"
#include "testsupport.h"

// Handed to posix_spawn and execve, so a child inherits the environment of the running test,
// XDG_RUNTIME_DIR included. That is how a spawned role finds the same socket folder as the test
// that started it.
extern char** environ;

using namespace platform::ipc;
using Clock = std::chrono::steady_clock;

namespace {

// ---- peers played by this program ---------------------------------------------------------------

std::vector<std::string> OwnArgs()
{
    // Roles run before main, where argv is not at hand, so the arguments come from the kernel. It
    // ends each one with a NUL, which serves as the line separator here; an empty argument comes
    // out as an empty string.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(in, a, '\0'))
        args.push_back(a);
    return args;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Stops a role's listener and the connections it took, so that no handler runs once the role's
// locals are gone.
void CancelAll(Listener& listener, std::vector<std::shared_ptr<Connection>>& keep, std::mutex& m)
{
    // The listener goes first so that no further connection is added to the list. The list is then
    // copied and the lock released before the connections are cancelled, because handlers of these
    // roles take the same lock.
    listener.Cancel();
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lk(m);
        all = keep;
    }
    for (auto& c : all)
        c->Cancel();
}

// A service that answers every request with a copy of it and ends on "quit".
int EchoService(const std::string& name)
{
    // Exit code 10 means in each role that its first step failed, here creating the service. The
    // test sees the code through WaitChild.
    auto listener = Listener::CreateService(name);
    if (!listener)
        return 10;
    std::atomic<bool> quit{false};
    std::vector<std::shared_ptr<Connection>> keep;
    std::mutex m;
    listener->SetHandlers([&](std::shared_ptr<Connection> c) {
        // The handler keeps a plain pointer to its connection. A shared_ptr stored in the
        // connection's own handler would form a cycle and keep the connection alive for good; the
        // list `keep` is what owns it.
        Connection* raw = c.get();
        c->SetHandlers(
            [&, raw](Message& msg) {
                // The reply goes out before the service may end, or the asker can lose it.
                if (msg.WantsReply())
                    raw->SendReply(msg, msg.body);
                if (msg.body.Find("quit"))
                    quit = true;
            },
            nullptr);
        // Handlers are set before Resume, because messages can arrive from that point on.
        c->Resume();
        std::lock_guard<std::mutex> lk(m);
        keep.push_back(c);
    });
    listener->Resume();
    // 1500 rounds of 10 ms give about 15 seconds, so a role whose test died does not linger.
    // Running out of time is not reported as an error: the role returns 0 then as well.
    for (int i = 0; i < 1500 && !quit; ++i)
        SleepMs(10);
    CancelAll(*listener, keep, m);
    return 0;
}

// A service that takes messages and never answers; it ends when its peer goes.
int SilentService(const std::string& name)
{
    auto listener = Listener::CreateService(name);
    if (!listener)
        return 10;
    std::atomic<bool> gone{false};
    std::shared_ptr<Connection> keep;
    listener->SetHandlers([&](std::shared_ptr<Connection> c) {
        // The empty message handler takes requests and drops them without a reply, which is what
        // lets the asker's timeout run out. The error handler is the signal to end, so a test
        // stops this role by cancelling its own connection.
        c->SetHandlers([](Message&) {}, [&](ErrorKind) { gone = true; });
        c->Resume();
        keep = c;
    });
    listener->Resume();
    for (int i = 0; i < 1500 && !gone; ++i)
        SleepMs(10);
    // No handler may run once the locals it uses are gone.
    listener->Cancel();
    if (keep)
        keep->Cancel();
    return 0;
}

// Connects to an endpoint, says hello with its pid, then ends without warning once answered (a
// peer that is gone before it was accepted cannot be checked and is refused).
int HelloThenDie(const std::string& path)
{
    auto c = Connection::ConnectEndpoint(Endpoint{path});
    if (!c)
        return 10;
    c->Resume();
    Dictionary d, reply;
    d.Set("hello", Value::Int64(getpid()));
    // Waiting for the reply proves that the other side accepted the connection and handled the
    // hello. _exit then skips the destructors, so the connection is not cancelled in an orderly
    // way and the peer just sees the socket close. Exit code 11 means that no reply came.
    _exit(c->SendWithReplySync(d, reply, 5000) == ReplyStatus::Ok ? 0 : 11);
}

// The broker: keeps the endpoint a client registers ("register") and gives it to whoever asks
// ("ask").
int RelayService(const std::string& name)
{
    auto listener = Listener::CreateService(name);
    if (!listener)
        return 10;
    std::mutex m;
    Endpoint stored;
    std::atomic<bool> quit{false};
    std::vector<std::shared_ptr<Connection>> keep;
    listener->SetHandlers([&](std::shared_ptr<Connection> c) {
        Connection* raw = c.get();
        c->SetHandlers(
            [&, raw](Message& msg) {
                Dictionary reply;
                // The lock is held while the reply is built because `stored` is shared between the
                // connections: one client registers the endpoint and another one asks for it. An
                // ask that comes before a registration gets a reply without an endpoint, which
                // AskAndConnect turns into exit code 12.
                std::lock_guard<std::mutex> lk(m);
                if (const Value* v = msg.body.Find("register"); v && v->Type() == ValueType::Endpoint)
                    stored = v->AsEndpoint();
                if (msg.body.Find("ask") && stored.IsValid())
                    reply.Set("endpoint", Value::EndpointOf(stored));
                if (msg.WantsReply())
                    raw->SendReply(msg, reply);
                if (msg.body.Find("quit"))
                    quit = true;
            },
            nullptr);
        c->Resume();
        std::lock_guard<std::mutex> lk(m);
        keep.push_back(c);
    });
    listener->Resume();
    for (int i = 0; i < 1500 && !quit; ++i)
        SleepMs(10);
    CancelAll(*listener, keep, m);
    return 0;
}

// Asks the broker for an endpoint, connects to it and says who it is.
int AskAndConnect(const std::string& service)
{
    // Each step that can fail has its own exit code, from 10 for reaching the broker to 15 for an
    // answer without "welcome". The number that WaitChild returns therefore tells how far the
    // process got.
    auto broker = Connection::ConnectService(service);
    if (!broker)
        return 10;
    broker->Resume();
    Dictionary ask, reply;
    ask.Set("ask", Value::Bool(true));
    if (broker->SendWithReplySync(ask, reply, 5000) != ReplyStatus::Ok)
        return 11;
    const Value* e = reply.Find("endpoint");
    if (!e || e->Type() != ValueType::Endpoint)
        return 12;
    auto peer = Connection::ConnectEndpoint(e->AsEndpoint());
    if (!peer)
        return 13;
    peer->Resume();
    Dictionary hello, answer;
    hello.Set("from", Value::Int64(getpid()));
    if (peer->SendWithReplySync(hello, answer, 5000) != ReplyStatus::Ok)
        return 14;
    const Value* ok = answer.Find("welcome");
    return ok && ok->AsBool() ? 0 : 15;
}

// The constructor of the global object below runs during static initialization, before main. With
// a role argument it does not return, so the process plays the peer and no test starts; without
// one it returns at once and the tests run as usual.
struct RoleRunner {
    RoleRunner()
    {
        auto args = OwnArgs();
        if (args.size() < 2 || args[1].rfind("--ipc-role=", 0) != 0)
            return;
        // A role checks its peers too. Both ends are this same executable, so accepting our own
        // path lets the test and its roles talk to each other.
        SetAcceptedPrograms({OwnExecutable()});
        // The prefix "--ipc-role=" is 11 characters long, so "--ipc-role=echo" leaves "echo". A
        // name that matches no role ends with exit code 99.
        std::string role = args[1].substr(11);
        std::string arg = args.size() > 2 ? args[2] : std::string();
        int rc = 99;
        if (role == "echo")
            rc = EchoService(arg);
        else if (role == "silent")
            rc = SilentService(arg);
        else if (role == "hello-die")
            rc = HelloThenDie(arg);
        else if (role == "relay")
            rc = RelayService(arg);
        else if (role == "ask")
            rc = AskAndConnect(arg);
        std::fflush(nullptr);
        // _exit avoids running destructors of globals and exit handlers in a process whose main
        // never began. It does not flush stdio either, hence the fflush before it.
        _exit(rc);
    }
} gRoleRunner;

// ---- test helpers -------------------------------------------------------------------------------

pid_t SpawnRole(const std::string& role, const std::string& arg)
{
    // The pointers collected in `args` point into these strings, so the vector must stay alive and
    // unchanged until posix_spawn has returned. The list ends with the null pointer that
    // posix_spawn expects.
    std::vector<std::string> argv = {OwnExecutable(), "--ipc-role=" + role, arg};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

// Exit status of the child, or -1 when it had to be killed after `ms`.
int WaitChild(pid_t pid, int ms = 20000)
{
    // The child is polled without blocking, every 10 ms, so a stuck one cannot hang the test. A
    // child ended by a signal also gives -1. After the kill a blocking waitpid collects it, so no
    // zombie is left.
    int status = 0;
    for (int waited = 0; waited < ms; waited += 10) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        SleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::shared_ptr<Connection> ConnectWhenUp(const std::string& name)
{
    // A freshly spawned role needs a moment to create its socket, and until then connecting fails.
    // The retries cover about 5 seconds; after that the caller gets null and has to check for it.
    for (int i = 0; i < 500; ++i) {
        if (auto c = Connection::ConnectService(name))
            return c;
        SleepMs(10);
    }
    return nullptr;
}

// F_GETFD changes nothing and fails for a number that is not an open descriptor. The answer is
// about the number, so it holds only while nothing else has opened a descriptor that reused it.
bool FdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::string RealPython()
{
    // "python3" is often a symbolic link, while the program check works with the resolved path of
    // the executable. Python is asked for its own resolved path, and the line end that print adds
    // is cut off.
    auto r = qtest::Run({"python3", "-c", "import os,sys;print(os.path.realpath(sys.executable))"});
    std::string p = r.out;
    while (!p.empty() && (p.back() == '\n' || p.back() == '\r'))
        p.pop_back();
    return p;
}

// Collects what a listener or connection reports, for waiting on it from the test thread.
struct Events {
    // Guards the four lists below, which handlers fill while the test thread reads them. A test
    // takes it before looking at them while connections can still report.
    std::mutex m;
    std::condition_variable cv;
    std::vector<Message> messages;
    std::vector<ErrorKind> errors;
    std::vector<std::pair<PeerInfo, std::string>> refused;
    std::vector<std::shared_ptr<Connection>> accepted;

    template <class Pred>
    bool WaitFor(Pred pred, int ms = 10000)
    {
        // The predicate runs with the lock held, so it may read the lists directly but must not
        // lock `m` itself. On a timeout the result is what the predicate says at that moment.
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return pred(); });
    }
    void Notify() { cv.notify_all(); }

    // Nothing reports into this object once it is gone, also when a test ends early.
    ~Events()
    {
        // The listener is cancelled first so that `accepted` stops growing. The connections are
        // cancelled from a copy, outside the lock, since their handlers take `m` to report.
        if (listener)
            listener->Cancel();
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard<std::mutex> lk(m);
            all = accepted;
        }
        for (auto& c : all)
            c->Cancel();
    }

    // A listener whose accepted connections report into this object.
    void Attach(std::shared_ptr<Listener> l)
    {
        // The listener is kept so that the destructor can cancel it. Its handlers hold `this`, so
        // the Events object must stay where it is from here on.
        listener = l;
        l->SetHandlers(
            [this](std::shared_ptr<Connection> c) {
                Connection* raw = c.get();
                c->SetHandlers(
                    [this, raw](Message& msg) {
                        // The reply is the request's own content plus "welcome", the entry
                        // AskAndConnect looks for. It is sent before the message is stored,
                        // because storing moves the message away and SendReply still needs it.
                        if (msg.WantsReply()) {
                            Dictionary d = msg.body;
                            d.Set("welcome", Value::Bool(true));
                            raw->SendReply(msg, d);
                        }
                        std::lock_guard<std::mutex> lk(m);
                        messages.push_back(std::move(msg));
                        Notify();
                    },
                    [this](ErrorKind k) {
                        std::lock_guard<std::mutex> lk(m);
                        errors.push_back(k);
                        Notify();
                    });
                c->Resume();
                std::lock_guard<std::mutex> lk(m);
                accepted.push_back(c);
                Notify();
            },
            [this](const PeerInfo& p, const std::string& why) {
                std::lock_guard<std::mutex> lk(m);
                refused.emplace_back(p, why);
                Notify();
            });
        l->Resume();
    }

    std::shared_ptr<Listener> listener;
};

// Cancels a connection when a test leaves, so its handlers never outlive the test's locals.
struct ConnectionGuard {
    // Locals are destroyed in reverse order, so a guard has to be declared after the variables its
    // connection's handlers use. Then the cancel runs while they still exist. An empty pointer is
    // allowed.
    std::shared_ptr<Connection> c;
    ~ConnectionGuard()
    {
        if (c)
            c->Cancel();
    }
};

// Cancels a listener and connections when a test leaves, so their handlers never outlive the
// test's locals.
struct CancelOnExit {
    std::vector<std::shared_ptr<Listener>> listeners;
    // Optional, but it goes together with `m`: when a list is given, `m` must point to the mutex
    // that guards it, as it is dereferenced without a check. Without a list both stay null and
    // just the listeners are cancelled.
    std::vector<std::shared_ptr<Connection>>* connections = nullptr;
    std::mutex* m = nullptr;
    ~CancelOnExit()
    {
        for (auto& l : listeners)
            l->Cancel();
        if (connections) {
            std::lock_guard<std::mutex> lk(*m);
            for (auto& c : *connections)
                c->Cancel();
        }
    }
};

// The accepted programs and the service launcher are settings of the whole process, so TearDown
// resets them for the next test. The private home gives each test its own socket folder, so
// service names cannot clash with those of other tests or of a running installation.
class IpcTest : public ::testing::Test {
protected:
    void SetUp() override { SetAcceptedPrograms({OwnExecutable()}); }
    void TearDown() override
    {
        SetAcceptedPrograms({});
        SetServiceLauncher(nullptr);
    }
    qtest::ScopedHome home;
};

// Every value type, nested, with a descriptor and an endpoint.
Dictionary AllTypes(int fd)
{
    // The values are picked to show a narrowed or mixed-up type: the signed number does not fit 32
    // bits, the unsigned one would read as -1 if taken as signed, and 70000 bytes do not fit a
    // 16-bit length. The bytes run through all 256 values, since 7 is odd. The caller keeps its
    // own `fd` and closes it.
    Dictionary inner;
    inner.Set("deep", Value::String("nested text"));
    inner.Set("n", Value::UInt64(7));
    Dictionary d;
    d.Set("bool", Value::Bool(true));
    d.Set("false", Value::Bool(false));
    d.Set("int", Value::Int64(-1234567890123LL));
    d.Set("uint", Value::UInt64(0xFFFFFFFFFFFFFFFFull));
    d.Set("double", Value::Double(-2.5e-300));
    d.Set("date", Value::Date(1765700000123456789LL));
    std::vector<unsigned char> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    d.Set("data", Value::Data(bytes.data(), bytes.size()));
    d.Set("empty", Value::Data(nullptr, 0));
    d.Set("uuid", Value::Uuid({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    d.Set("text", Value::String("gr\xc3\xbc\xc3\x9f dich"));
    d.Set("fd", Value::FdCopy(fd));
    d.Set("endpoint", Value::EndpointOf(Endpoint{"/run/user/1000/quelor/endpoint-0123"}));
    d.Set("dict", Value::DictionaryOf(std::move(inner)));
    return d;
}

// ---- frames -------------------------------------------------------------------------------------

TEST(IpcFrame, EveryTypeRoundTripsAndDescriptorsTravel)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    Frame in;
    in.kind = FrameKind::Request;
    in.serial = 0x0102030405060708ull;
    in.body = AllTypes(p[1]);
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
    ASSERT_TRUE(EncodeFrame(in, bytes, fds));
    ASSERT_EQ(fds.size(), 1u);
    // The first four bytes of an encoded frame hold the length of what follows them and do not
    // count themselves. That is also why decoding starts at offset 4.
    EXPECT_EQ(ReadFrameLength(bytes.data()), bytes.size() - 4);

    std::vector<UniqueFd> given;
    // Decoding takes over the descriptors it is given, so it gets a duplicate. Handing over the
    // number from `fds` itself would leave one descriptor with two owners, and it would be closed
    // twice.
    given.emplace_back(fcntl(fds[0], F_DUPFD_CLOEXEC, 0));
    Frame out;
    ASSERT_TRUE(DecodeFramePayload(bytes.data() + 4, bytes.size() - 4, given, out));
    EXPECT_EQ(out.kind, FrameKind::Request);
    EXPECT_EQ(out.serial, in.serial);
    EXPECT_TRUE(out.body == in.body);
    // The decoded descriptor writes into the same pipe.
    ASSERT_EQ(write(out.body.Find("fd")->AsFd(), "x", 1), 1);
    char c = 0;
    EXPECT_EQ(read(p[0], &c, 1), 1);
    close(p[0]);
    close(p[1]);
}

TEST(IpcFrame, MalformedFramesAreRefusedAndTheirDescriptorsClosed)
{
    // Builds a payload without its length prefix: one byte for the kind, eight for the serial (1,
    // lowest byte first), one for the number of descriptors, then the dictionary. That is a head
    // of 10 bytes.
    auto frame = [](std::vector<std::uint8_t> dict, std::uint8_t fdCount = 0) {
        std::vector<std::uint8_t> f = {1, 1, 0, 0, 0, 0, 0, 0, 0, fdCount};
        f.insert(f.end(), dict.begin(), dict.end());
        return f;
    };
    // count, then entries of {u16 key length, key, type, value}
    const std::vector<std::uint8_t> okBool = {1, 0, 0, 0, 1, 0, 'a', 1, 1};
    // In the payloads below the byte after the key is the type: 1 is a bool, 6 data, 7 a uuid, 8
    // text, 9 a descriptor index and 11 a nested dictionary. `fds` is how many descriptors really
    // come along, which may differ from the number the frame declares.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
        int fds;
    };
    // Each round opens one more dictionary whose single entry "d" is the next one, and the four
    // zero bytes after the loop are the empty innermost one. That makes kMaxDepth + 1 dictionaries
    // in all, one level more than allowed.
    std::vector<std::uint8_t> deep;
    for (unsigned i = 0; i < kMaxDepth; ++i) {
        std::vector<std::uint8_t> level = {1, 0, 0, 0, 1, 0, 'd', 11};
        deep.insert(deep.end(), level.begin(), level.end());
    }
    deep.insert(deep.end(), {0, 0, 0, 0});
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"bad kind", {9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"count beyond the bytes", frame({200, 0, 0, 0, 1, 0, 'a', 1, 1}), 0},
        {"key running past the end", frame({1, 0, 0, 0, 50, 0, 'a', 1, 1}), 0},
        {"empty key", frame({1, 0, 0, 0, 0, 0, 1, 1}), 0},
        {"unknown type", frame({1, 0, 0, 0, 1, 0, 'a', 99, 1}), 0},
        {"bool of 2", frame({1, 0, 0, 0, 1, 0, 'a', 1, 2}), 0},
        {"duplicate key", frame({2, 0, 0, 0, 1, 0, 'a', 1, 1, 1, 0, 'a', 1, 0}), 0},
        {"data length past the end", frame({1, 0, 0, 0, 1, 0, 'a', 6, 9, 0, 0, 0, 1}), 0},
        {"text with NUL", frame({1, 0, 0, 0, 1, 0, 'a', 8, 2, 0, 0, 0, 'x', 0}), 0},
        {"short uuid", frame({1, 0, 0, 0, 1, 0, 'a', 7, 1, 2, 3}), 0},
        {"too deep", frame(deep), 0},
        {"descriptor index out of range", frame({1, 0, 0, 0, 1, 0, 'a', 9, 1}, 1), 1},
        {"descriptor used twice", frame({2, 0, 0, 0, 1, 0, 'a', 9, 0, 1, 0, 'b', 9, 0}, 1), 1},
        {"fewer descriptors than declared", frame(okBool, 2), 1},
        {"descriptors where none are declared", frame(okBool, 0), 2},
        {"bytes left over", [&] { auto f = frame(okBool); f.push_back(0); return f; }(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<UniqueFd> fds;
        // The descriptor numbers are noted before decoding, because `fds` may no longer hold them
        // afterwards. With them the test can ask the kernel whether a refused frame's descriptors
        // were closed.
        std::vector<int> raw;
        for (int i = 0; i < c.fds; ++i) {
            fds.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
            raw.push_back(fds.back().Get());
        }
        Frame out;
        EXPECT_FALSE(DecodeFramePayload(c.payload.data(), c.payload.size(), fds, out));
        // A refused frame must leave nothing behind in the result. With the duplicate key, for
        // example, the first "a" is well formed, yet it may not show up in `out`.
        EXPECT_EQ(out.body.Count(), 0u);
        for (int f : raw)
            EXPECT_FALSE(FdIsOpen(f)) << "descriptor " << f << " left open";
    }
    // The well-formed twin of the cases above decodes.
    std::vector<UniqueFd> none;
    Frame out;
    auto good = frame(okBool);
    // Without this check a mistake in the `frame` helper would make the refusals above pass for
    // the wrong reason.
    EXPECT_TRUE(DecodeFramePayload(good.data(), good.size(), none, out));
    EXPECT_TRUE(out.body.Find("a")->AsBool());
}

TEST(IpcFrame, EncoderRefusesWhatTheDecoderWouldRefuse)
{
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
    struct Case {
        const char* what;
        Dictionary body;
    };
    std::vector<Case> cases(4);
    cases[0] = {"empty key", {}};
    cases[0].body.Set("", Value::Bool(true));
    cases[1] = {"text with NUL", {}};
    cases[1].body.Set("t", Value::String(std::string("a\0b", 3)));
    cases[2] = {"larger than a frame", {}};
    // The data alone fills the largest frame, so the key and the lengths around it push the frame
    // over the limit.
    std::string big(kMaxFrameSize, 'x');
    cases[2].body.Set("d", Value::Data(big.data(), big.size()));
    cases[3] = {"too deep", {}};
    // Starts as an empty dictionary and is wrapped kMaxDepth times, the same one level too many as
    // in the decoder's test. The inner one is moved into the outer one first, then the outer one
    // takes its place.
    Dictionary d;
    for (unsigned i = 0; i < kMaxDepth; ++i) {
        Dictionary outer;
        outer.Set("d", Value::DictionaryOf(std::move(d)));
        d = std::move(outer);
    }
    cases[3].body = std::move(d);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f;
        f.body = c.body;
        EXPECT_FALSE(EncodeFrame(f, bytes, fds));
    }
}

TEST(IpcFrame, ADataFramesHeadFollowedByItsBytesIsTheEncodedMessage)
{
    const std::string longKey(kMaxKeyLength, 'k');
    struct Case {
        std::string key;
        std::size_t size;
    };
    // Sizes from no data at all to more than a 16-bit length can hold, the last one with the
    // longest key allowed. A head that depends wrongly on either length differs from the encoder's
    // bytes in at least one of them.
    const Case cases[] = {{"AUDIO_DATA", 0}, {"k", 1}, {"AUDIO_DATA", 2048}, {longKey, 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.substr(0, 12) + " " + std::to_string(c.size));
        std::string data(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i)
            data[i] = static_cast<char>(i * 13 + 1);
        Dictionary body;
        body.Set(c.key, Value::Data(data.data(), data.size()));
        std::vector<std::uint8_t> expected;
        std::vector<int> fds;
        ASSERT_TRUE(EncodeFrame(FrameKind::Message, 0x1122334455667788ull, body, expected, fds));
        std::vector<std::uint8_t> head(kDataFrameHeadFixed + kMaxKeyLength);
        // The head is all that precedes the data: 4 bytes of frame length, 10 of kind, serial and
        // descriptor count, 4 of entry count, 2 of key length, the key, 1 of type and 4 of data
        // length. That is 25 bytes plus the key, so one byte under "k" makes a message of 27.
        const std::size_t n = EncodeDataFrameHead(0x1122334455667788ull, c.key.data(), c.key.size(),
                                                  c.size, head.data(), head.size());
        ASSERT_EQ(n, kDataFrameHeadFixed + c.key.size());
        head.resize(n);
        head.insert(head.end(), data.begin(), data.end());
        EXPECT_TRUE(head == expected);
    }
    // A return value of 0 means refused. The room is ample for the short keys, so those cases fail
    // for their own reason; with the longest key it is the room that runs out.
    std::uint8_t room[64];
    EXPECT_EQ(EncodeDataFrameHead(1, "", 0, 10, room, sizeof room), 0u) << "empty key";
    EXPECT_EQ(EncodeDataFrameHead(1, longKey.data(), longKey.size() + 0, 10, room, sizeof room), 0u)
        << "no room for the head";
    std::string tooLong(kMaxKeyLength + 1, 'k');
    std::vector<std::uint8_t> big(kDataFrameHeadFixed + tooLong.size());
    EXPECT_EQ(EncodeDataFrameHead(1, tooLong.data(), tooLong.size(), 10, big.data(), big.size()), 0u)
        << "key too long";
    // Data as large as a whole frame leaves no space for the head. The function gets just the
    // size, so no such block has to be built.
    EXPECT_EQ(EncodeDataFrameHead(1, "k", 1, kMaxFrameSize, room, sizeof room), 0u) << "frame too large";
}

// ---- two processes ------------------------------------------------------------------------------

TEST_F(IpcTest, EveryValueTypeRoundTripsThroughAnotherProcess)
{
    pid_t child = SpawnRole("echo", "test.echo");
    ASSERT_GT(child, 0);
    auto c = ConnectWhenUp("test.echo");
    ASSERT_TRUE(c);
    // The pid belongs to the process at the other end of the socket, which shows that the
    // connection reached the spawned role.
    EXPECT_EQ(c->Peer().pid, child);
    c->Resume();

    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    Dictionary sent = AllTypes(p[1]);
    Dictionary reply;
    ASSERT_EQ(c->SendWithReplySync(sent, reply, 10000), ReplyStatus::Ok);
    EXPECT_TRUE(reply == sent);
    // The descriptor went there and back and still writes into our pipe.
    ASSERT_EQ(write(reply.Find("fd")->AsFd(), "y", 1), 1);
    char ch = 0;
    EXPECT_EQ(read(p[0], &ch, 1), 1);
    EXPECT_EQ(ch, 'y');
    close(p[0]);
    close(p[1]);

    // Messages and replies keep their order on one connection.
    std::mutex m;
    std::vector<std::int64_t> order;
    std::condition_variable cv;
    ConnectionGuard guard{c};
    // The requests go out without waiting for one another, so up to 50 replies are under way at
    // once. A reply that fails is stored as -1, which the comparison with the position then shows.
    for (int i = 0; i < 50; ++i) {
        Dictionary d;
        d.Set("i", Value::Int64(i));
        ASSERT_TRUE(c->SendWithReply(
            d,
            [&](ReplyStatus st, Message* r) {
                std::lock_guard<std::mutex> lk(m);
                order.push_back(st == ReplyStatus::Ok ? r->body.Find("i")->AsInt64() : -1);
                cv.notify_all();
            },
            10000));
    }
    {
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return order.size() == 50; }));
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(order[i], i);
    }

    // Sent as a plain message, so the service has nothing to answer and ends by itself. Exit code
    // 0 then confirms that it shut down normally.
    Dictionary quit;
    quit.Set("quit", Value::Bool(true));
    EXPECT_TRUE(c->Send(quit));
    EXPECT_EQ(WaitChild(child), 0);
    c->Cancel();
}

TEST_F(IpcTest, BarrierRunsOnTheQueueAfterEarlierSends)
{
    pid_t child = SpawnRole("echo", "test.barrier");
    auto c = ConnectWhenUp("test.barrier");
    ASSERT_TRUE(c);
    c->Resume();
    std::atomic<bool> ran{false}, onQueue{false};
    ConnectionGuard guard{c};
    std::string big(4 * 1024 * 1024, 'a');  // more than the socket takes at once
    Dictionary d;
    d.Set("big", Value::Data(big.data(), big.size()));
    ASSERT_TRUE(c->Send(d));
    // The callback sets `ran` last, so once the test thread sees it, `onQueue` already has its
    // final value.
    ASSERT_TRUE(c->Barrier([&] {
        onQueue = c->IsOnQueue();
        ran = true;
    }));
    for (int i = 0; i < 1000 && !ran; ++i)
        SleepMs(10);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onQueue);
    Dictionary quit;
    quit.Set("quit", Value::Bool(true));
    c->Send(quit);
    EXPECT_EQ(WaitChild(child), 0);
    c->Cancel();
    // After Cancel both calls report failure by their return value, so a caller learns that
    // nothing will be run or sent.
    EXPECT_FALSE(c->Barrier([] {}));
    EXPECT_FALSE(c->Send(quit));
}

TEST_F(IpcTest, ImmediateSendsGoOutWholeAndInOrderWhenTheSocketTakesOnlyPart)
{
    auto l = Listener::CreateAnonymous();
    ASSERT_TRUE(l);
    Events ev;
    std::shared_ptr<Connection> accepted;
    // The accepted side reads nothing until the test resumes it: the socket fills up.
    l->SetHandlers(
        [&](std::shared_ptr<Connection> c) {
            // Handlers are set here, but Resume is left to the test. Until then the data stays in
            // the socket, which is what makes the sender stall.
            c->SetHandlers(
                [&](Message& msg) {
                    std::lock_guard<std::mutex> lk(ev.m);
                    ev.messages.push_back(std::move(msg));
                    ev.Notify();
                },
                nullptr);
            std::lock_guard<std::mutex> lk(ev.m);
            accepted = c;
            ev.Notify();
        },
        nullptr);
    l->Resume();
    CancelOnExit cancel{{l}, nullptr, nullptr};
    auto c = Connection::ConnectEndpoint(l->GetEndpoint());
    ASSERT_TRUE(c);
    ConnectionGuard guard{c};
    c->Resume();
    ASSERT_TRUE(ev.WaitFor([&] { return accepted != nullptr; }));
    ConnectionGuard acceptedGuard{accepted};

    // A plain i * 7 would repeat every 256 bytes and hide a lost or swapped block. Adding i >> 16
    // changes the pattern every 64 KiB, so misplaced blocks of that size do not compare equal.
    std::string first(4 * 1024 * 1024, '\0');  // more than the socket takes at once
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>(i * 7 + (i >> 16));
    const std::string second = "the second message";
    c->ReserveImmediate(first.size());
    // Busy here only means the connection's lock was held for a moment by its queue.
    ASSERT_TRUE(qtest::WaitUntil([&] {
        // Sent means the connection has taken over the whole message, not that the socket has: the
        // peer is not reading yet, so part of the bytes still waits on this side.
        return c->SendImmediate("AUDIO_DATA", first.data(), first.size()) == Connection::Immediate::Sent;
    }, 10000));
    // Its rest waits for the socket: nothing may go out before it.
    EXPECT_EQ(c->SendImmediate("AUDIO_DATA", second.data(), second.size()), Connection::Immediate::Busy);
    Dictionary queued;
    queued.Set("queued", Value::Bool(true));
    ASSERT_TRUE(c->Send(queued));
    EXPECT_EQ(c->SendImmediate("AUDIO_DATA", second.data(), second.size()), Connection::Immediate::Busy)
        << "ordinary output is waiting";

    accepted->Resume();
    // Two messages are expected, the large one and the queued one. The attempts that returned Busy
    // were not kept for later; the caller has to send them again, as the next step does.
    ASSERT_TRUE(ev.WaitFor([&] { return ev.messages.size() == 2; }, 30000));
    ASSERT_TRUE(qtest::WaitUntil([&] {
        return c->SendImmediate("AUDIO_DATA", second.data(), second.size()) == Connection::Immediate::Sent;
    }, 10000));
    ASSERT_TRUE(ev.WaitFor([&] { return ev.messages.size() == 3; }));
    {
        std::lock_guard<std::mutex> lk(ev.m);
        const Value* a = ev.messages[0].body.Find("AUDIO_DATA");
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->Bytes() == first);
        EXPECT_TRUE(ev.messages[1].body == queued);
        const Value* b = ev.messages[2].body.Find("AUDIO_DATA");
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Bytes(), second);
        // Serials rise in the order of arrival, so immediate and ordinary sends draw on one
        // sequence.
        EXPECT_LT(ev.messages[0].serial, ev.messages[1].serial);
        EXPECT_LT(ev.messages[1].serial, ev.messages[2].serial);
    }
    c->Cancel();
    // A cancelled connection gives Failed and not Busy. A caller that retries on Busy therefore
    // does not go on forever.
    EXPECT_EQ(c->SendImmediate("AUDIO_DATA", second.data(), second.size()), Connection::Immediate::Failed);
}

// A data handler takes the messages of one data entry under its key, however they were sent, in
// their place among the others; everything else still goes to the message handler.
TEST_F(IpcTest, DataMessagesOfTheKeyGoToTheDataHandlerInTheirPlace)
{
    auto l = Listener::CreateAnonymous();
    ASSERT_TRUE(l);
    Events ev;
    // Both handlers write into this one list, so it records the order between them and not just
    // within each. It is guarded by `ev.m`, and `note` wakes the waiting test through `ev`.
    std::vector<std::string> seen;  // "data:<bytes>" or "message:<keys>", in arrival order
    auto note = [&](std::string what) {
        std::lock_guard<std::mutex> lk(ev.m);
        seen.push_back(std::move(what));
        ev.Notify();
    };
    l->SetHandlers(
        [&](std::shared_ptr<Connection> c) {
            c->SetHandlers(
                [&](Message& msg) {
                    std::string keys = msg.WantsReply() ? "request:" : "message:";
                    // The keys are looked up in a fixed order, so the text does not depend on how
                    // the dictionary orders its entries. The space after each key is part of the
                    // expected strings.
                    for (const char* k : {"AUDIO_DATA", "OTHER", "VOLUME"})
                        if (msg.body.Find(k))
                            keys += k + std::string(" ");
                    note(keys);
                },
                nullptr);
            // Set before Resume, like the other handlers, so that the first message already finds
            // it. The 64 is the room kept for the data, and the 200 bytes sent below go beyond it
            // on purpose.
            c->SetDataHandler(
                "AUDIO_DATA",
                [&](const std::uint8_t* data, std::size_t size) {
                    note("data:" + std::string(reinterpret_cast<const char*>(data), size));
                },
                64);
            c->Resume();
            std::lock_guard<std::mutex> lk(ev.m);
            ev.accepted.push_back(c);
            ev.Notify();
        },
        nullptr);
    l->Resume();
    CancelOnExit cancel{{l}, nullptr, nullptr};
    auto c = Connection::ConnectEndpoint(l->GetEndpoint());
    ASSERT_TRUE(c);
    ConnectionGuard guard{c};
    c->Resume();
    ASSERT_TRUE(ev.WaitFor([&] { return ev.accepted.size() == 1; }));
    ConnectionGuard acceptedGuard{ev.accepted[0]};

    auto dict = [](std::initializer_list<std::pair<const char*, Value>> entries) {
        Dictionary d;
        for (const auto& e : entries)
            d.Set(e.first, e.second);
        return d;
    };
    const std::string large(200, 'L');  // more than the room kept for the handler
    auto immediate = [&](const std::string& bytes) {
        // Busy is passing, so the send is repeated until it is taken. Nothing was sent in a Busy
        // attempt, so repeating it does not produce the message twice.
        return qtest::WaitUntil([&] {
            return c->SendImmediate("AUDIO_DATA", bytes.data(), bytes.size()) == Connection::Immediate::Sent;
        }, 10000);
    };
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The data handler gets a message when its one entry has the right key, is of type Data and
    // wants no reply. The cases break one of these at a time: another key, a second entry, text or
    // a descriptor instead of data, a request. Data messages around them show that the place in
    // the order is kept, also after the oversized and the empty one.
    const struct {
        std::function<bool()> send;
        std::string expected;
    } cases[] = {
        {[&] { return immediate("abc"); }, "data:abc"},
        {[&] { return c->Send(dict({{"AUDIO_DATA", Value::Data("defg", 4)}})); }, "data:defg"},
        {[&] { return c->Send(dict({{"OTHER", Value::Data("x", 1)}})); }, "message:OTHER "},
        {[&] { return c->Send(dict({{"AUDIO_DATA", Value::Data("y", 1)}, {"VOLUME", Value::Double(0.5)}})); },
         "message:AUDIO_DATA VOLUME "},
        {[&] { return c->Send(dict({{"AUDIO_DATA", Value::String("text")}})); }, "message:AUDIO_DATA "},
        {[&] { return c->Send(dict({{"AUDIO_DATA", Value::FdCopy(fd)}})); }, "message:AUDIO_DATA "},
        {[&] { return c->SendWithReply(dict({{"AUDIO_DATA", Value::Data("z", 1)}}), [](ReplyStatus, Message*) {}, 0); },
         "request:AUDIO_DATA "},
        {[&] { return immediate(large); }, "data:" + large},
        {[&] { return immediate(""); }, "data:"},
        {[&] { return immediate("hij"); }, "data:hij"},
    };
    std::vector<std::string> expected;
    for (const auto& one : cases) {
        ASSERT_TRUE(one.send()) << one.expected;
        expected.push_back(one.expected);
    }
    ::close(fd);
    // Waits for at least the expected number and then compares the full lists, so a message
    // delivered twice or to the wrong handler shows as a difference.
    ASSERT_TRUE(ev.WaitFor([&] { return seen.size() >= expected.size(); }));
    std::lock_guard<std::mutex> lk(ev.m);
    EXPECT_EQ(seen, expected);
}

TEST_F(IpcTest, AnImmediateSendToAPeerThatEndedFails)
{
    auto l = Listener::CreateAnonymous();
    ASSERT_TRUE(l);
    Events ev;
    ev.Attach(l);
    auto c = Connection::ConnectEndpoint(l->GetEndpoint());
    ASSERT_TRUE(c);
    ConnectionGuard guard{c};
    std::atomic<bool> invalid{false};
    // Written so that the flag stays set once Invalid was seen; a later report of another kind
    // cannot clear it.
    c->SetHandlers(nullptr, [&](ErrorKind k) { invalid = invalid || k == ErrorKind::Invalid; });
    c->Resume();
    ASSERT_TRUE(ev.WaitFor([&] { return ev.accepted.size() == 1; }));
    const char byte = 1;
    // Busy only means the connection's lock or earlier output was in the way for a moment.
    ASSERT_TRUE(qtest::WaitUntil([&] {
        return c->SendImmediate("AUDIO_DATA", &byte, 1) == Connection::Immediate::Sent;
    }, 10000));
    // The first byte has arrived before the peer is cancelled, so the connection is known to have
    // worked and the failure that follows is due to the peer's end.
    ASSERT_TRUE(ev.WaitFor([&] { return ev.messages.size() == 1; }));
    ev.accepted[0]->Cancel();
    // The peer's end is found by the write itself or by the queue before it.
    EXPECT_TRUE(qtest::WaitUntil([&] {
        return c->SendImmediate("AUDIO_DATA", &byte, 1) == Connection::Immediate::Failed;
    }, 10000));
    EXPECT_TRUE(qtest::WaitUntil([&] { return invalid.load(); }, 10000));
}

TEST_F(IpcTest, ReplyThatNeverComesTimesOut)
{
    pid_t child = SpawnRole("silent", "test.silent");
    auto c = ConnectWhenUp("test.silent");
    ASSERT_TRUE(c);
    c->Resume();
    Dictionary d, reply;
    d.Set("ask", Value::Bool(true));
    // The time is taken before the call, so the span measured includes the whole wait and cannot
    // come out shorter than the timeout for reasons of measuring.
    auto start = Clock::now();
    EXPECT_EQ(c->SendWithReplySync(d, reply, 300), ReplyStatus::TimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));

    // A reply handler still awaited when the connection is cancelled hears Cancelled, once.
    std::atomic<int> calls{0};
    std::atomic<int> last{-1};
    ConnectionGuard guard{c};
    ASSERT_TRUE(c->SendWithReply(
        d,
        [&](ReplyStatus st, Message*) {
            ++calls;
            last = int(st);
        },
        0));
    // The counter is checked right after Cancel without waiting, so the handler has to have been
    // called by the time Cancel returns. The request was sent with a timeout of 0 and is still
    // open at this point.
    c->Cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last, int(ReplyStatus::Cancelled));
    // Cancelling the connection is what the silent role takes as its signal to end.
    EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(IpcTest, PeerThatDiesIsReportedOnceAndDropped)
{
    auto listener = Listener::CreateAnonymous();
    ASSERT_TRUE(listener);
    Events ev;
    ev.Attach(listener);
    pid_t child = SpawnRole("hello-die", listener->GetEndpoint().path);
    // The role waits for its reply before it dies, and the reply comes from the message handler.
    // The error therefore follows the message, and waiting for the error covers both.
    ASSERT_TRUE(ev.WaitFor([&] { return !ev.errors.empty(); }));
    EXPECT_EQ(WaitChild(child), 0);
    SleepMs(100);  // room for a wrong second report
    std::lock_guard<std::mutex> lk(ev.m);
    ASSERT_EQ(ev.messages.size(), 1u);
    EXPECT_EQ(ev.messages[0].body.Find("hello")->AsInt64(), child);
    ASSERT_EQ(ev.errors.size(), 1u);
    EXPECT_EQ(ev.errors[0], ErrorKind::Invalid);
    ASSERT_EQ(ev.accepted.size(), 1u);
    // The connection cancels itself when its peer is gone; nobody in this test has cancelled it.
    // Sends after that are refused.
    EXPECT_TRUE(ev.accepted[0]->IsCancelled());
    Dictionary d;
    d.Set("late", Value::Bool(true));
    EXPECT_FALSE(ev.accepted[0]->Send(d));
    listener->Cancel();
}

TEST_F(IpcTest, ServicePeerThatDiesInterruptsAndTheNextSendStartsItAgain)
{
    std::atomic<int> launches{0};
    // Starts this program as an echo service under the requested name. The count shows when a
    // connect or a send had to start the service.
    SetServiceLauncher([&](const std::string& name) {
        ++launches;
        return SpawnProgram({OwnExecutable(), "--ipc-role=echo", name});
    });
    // Nobody listens yet: the launcher starts the service and the connect goes through.
    auto c = Connection::ConnectService("test.ondemand");
    ASSERT_TRUE(c);
    EXPECT_EQ(launches, 1);
    std::atomic<int> interrupted{0}, other{0};
    ConnectionGuard guard{c};
    // Sorts the reports into the expected kind and the rest. A connection made by service name
    // hears Interrupted and stays usable, unlike one made to an endpoint, which hears Invalid.
    c->SetHandlers(nullptr, [&](ErrorKind k) { ++(k == ErrorKind::Interrupted ? interrupted : other); });
    c->Resume();
    pid_t first = c->Peer().pid;

    Dictionary quit, reply;
    quit.Set("quit", Value::Bool(true));
    // The service replies before it ends, so Ok is certain to come first and the interruption
    // after it. The short sleep after the loop leaves room for a second report that should not
    // come.
    ASSERT_EQ(c->SendWithReplySync(quit, reply, 10000), ReplyStatus::Ok);
    for (int i = 0; i < 1000 && interrupted == 0; ++i)
        SleepMs(10);
    SleepMs(50);
    EXPECT_EQ(interrupted, 1);
    EXPECT_EQ(other, 0);
    Dictionary ping;
    ping.Set("ping", Value::Int64(5));
    // This send goes over the same connection object. The second launch and the changed pid show
    // that a new process answered.
    ASSERT_EQ(c->SendWithReplySync(ping, reply, 10000), ReplyStatus::Ok);
    EXPECT_EQ(reply.Find("ping")->AsInt64(), 5);
    EXPECT_EQ(launches, 2);
    EXPECT_NE(c->Peer().pid, first);
    c->SendWithReplySync(quit, reply, 10000);
    c->Cancel();
}

TEST_F(IpcTest, EndpointSentThroughABrokerLetsAThirdProcessConnect)
{
    auto a = Listener::CreateAnonymous();
    ASSERT_TRUE(a);
    Events ev;
    ev.Attach(a);
    pid_t broker = SpawnRole("relay", "test.relay");
    auto b = ConnectWhenUp("test.relay");
    ASSERT_TRUE(b);
    b->Resume();
    Dictionary reg, reply;
    reg.Set("register", Value::EndpointOf(a->GetEndpoint()));
    // Waiting for the reply makes sure that the broker has stored the endpoint before the third
    // process is started and asks for it.
    ASSERT_EQ(b->SendWithReplySync(reg, reply, 10000), ReplyStatus::Ok);

    pid_t c = SpawnRole("ask", "test.relay");
    // Exit code 0 means that the process got the endpoint, connected and was welcomed. The
    // listener lives in this test, so its side of the same exchange can be checked below.
    EXPECT_EQ(WaitChild(c), 0);
    {
        std::lock_guard<std::mutex> lk(ev.m);
        ASSERT_EQ(ev.messages.size(), 1u);
        EXPECT_EQ(ev.messages[0].body.Find("from")->AsInt64(), c);
        ASSERT_EQ(ev.accepted.size(), 1u);
        EXPECT_EQ(ev.accepted[0]->Peer().pid, c);
    }
    Dictionary quit;
    quit.Set("quit", Value::Bool(true));
    b->Send(quit);
    EXPECT_EQ(WaitChild(broker), 0);
    b->Cancel();
    a->Cancel();
    // Cancel also removes the socket file of an endpoint, so ended listeners do not fill the
    // folder.
    EXPECT_NE(access(a->GetEndpoint().path.c_str(), F_OK), 0) << "socket left behind";
}

// ---- folders, names and peers -------------------------------------------------------------------

TEST_F(IpcTest, SocketFolderIsPrivateAndSocketsAreOwnerOnly)
{
    std::string folder = SocketFolder();
    ASSERT_EQ(folder, home.path() + "/run/quelor");
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The folder exists already with wider rights here, so creating it privately is not enough:
    // the next use has to set the mode again.
    chmod(folder.c_str(), 0755);
    auto l = Listener::CreateService("test.modes");
    ASSERT_TRUE(l);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a loosened folder is tightened again";
    ASSERT_EQ(lstat((folder + "/test.modes").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    l->Cancel();

    // Without XDG_RUNTIME_DIR the folder lies in the cache.
    unsetenv("XDG_RUNTIME_DIR");
    folder = SocketFolder();
    EXPECT_EQ(folder, home.path() + "/.cache/quelor/run");
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(IpcTest, AcceptedProgramNamesResolveBesideOurOwnProgram)
{
    std::string own = OwnExecutable();
    std::string folder = own.substr(0, own.rfind('/') + 1);
    // A bare name is taken as a file in the folder of the running program. A full path is
    // resolved, so ".." and symbolic links are gone before it is compared. The list keeps the
    // order in which the entries were given.
    SetAcceptedPrograms({"quelor-audiohost", "/usr/bin/../bin/env"});
    AddAcceptedProgram(own);
    auto list = AcceptedPrograms();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], folder + "quelor-audiohost");
    char real[PATH_MAX];
    ASSERT_TRUE(realpath("/usr/bin/env", real));
    EXPECT_EQ(list[1], real);
    EXPECT_EQ(list[2], own);
}

TEST_F(IpcTest, ServiceNamesCannotLeaveTheFolder)
{
    struct Case {
        const char* name;
        bool valid;
    };
    // The names become file names in the socket folder, so a slash or a leading dot is refused,
    // and so are a space and the empty name. The last one has nothing but allowed characters and
    // fails for its length.
    const Case cases[] = {{"com.tolviksoftware.Quelor.RizAdovav", true}, {"a-b_c.9", true},
                          {"", false}, {"../x", false}, {"a/b", false}, {".hidden", false},
                          {"..", false}, {"sp ace", false},
                          {"x1234567890123456789012345678901234567890123456789012345678901234", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidServiceName(c.name), c.valid) << c.name;
        if (!c.valid) {
            // The check has to hold in both directions, since listening and connecting each build
            // a path from the name.
            EXPECT_FALSE(Listener::CreateService(c.name)) << c.name;
            EXPECT_FALSE(Connection::ConnectService(c.name)) << c.name;
        }
    }
}

TEST_F(IpcTest, LiveServiceNameIsRefusedAndAStaleSocketReplaced)
{
    auto first = Listener::CreateService("test.stale");
    ASSERT_TRUE(first);
    EXPECT_FALSE(Listener::CreateService("test.stale")) << "a live listener holds the name";
    // A socket file whose listener is gone (as after a crash) is taken over.
    auto r = qtest::Run({"python3", "-c",
                         "import socket,sys\n"
                         "s=socket.socket(socket.AF_UNIX);s.bind(sys.argv[1]);s.close()\n",
                         SocketFolder() + "/test.stale2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Closing a socket does not remove its file, and bind fails on a path that exists. Taking the
    // name over therefore means telling a dead socket from a live one and removing the dead one
    // first.
    auto second = Listener::CreateService("test.stale2");
    EXPECT_TRUE(second);
    // A file that is not a socket is never removed.
    qtest::WriteFile(SocketFolder() + "/test.file", "keep");
    EXPECT_FALSE(Listener::CreateService("test.file"));
    EXPECT_EQ(qtest::ReadFile(SocketFolder() + "/test.file"), "keep");
    first->Cancel();
    if (second)
        second->Cancel();
}

TEST_F(IpcTest, EndpointSocketsLeftByEndedProcessesAreRemoved)
{
    auto live = Listener::CreateAnonymous();
    ASSERT_TRUE(live);
    std::string folder = SocketFolder();
    // Leaves two socket files that nobody listens on. One has the form of our endpoint names,
    // "endpoint-" and 16 hex digits; the other just shares the prefix.
    auto r = qtest::Run({"python3", "-c",
                         "import socket,sys\n"
                         "for p in sys.argv[1:]:\n"
                         "    s=socket.socket(socket.AF_UNIX);s.bind(p);s.close()\n",
                         folder + "/endpoint-0123456789abcdef", folder + "/endpoint-left"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Creating another endpoint is what triggers the clean-up. The first listener is still alive
    // at that moment, so its socket must be spared.
    auto next = Listener::CreateAnonymous();
    ASSERT_TRUE(next);
    EXPECT_NE(access((folder + "/endpoint-0123456789abcdef").c_str(), F_OK), 0) << "stale endpoint kept";
    EXPECT_EQ(access((folder + "/endpoint-left").c_str(), F_OK), 0) << "not one of our names: kept";
    EXPECT_EQ(access(live->GetEndpoint().path.c_str(), F_OK), 0) << "a live endpoint removed";
    // The live one still takes connections.
    auto c = Connection::ConnectEndpoint(live->GetEndpoint());
    EXPECT_TRUE(c);
    if (c)
        c->Cancel();
    live->Cancel();
    next->Cancel();
}

// A python client that connects, sends one frame and reports what the server did.
const char* kPythonClient = R"(
import os, socket, struct, sys, select
path, mode = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
def frame(kind, serial, nfds, body):
    rest = struct.pack('<BQB', kind, serial, nfds) + body
    return struct.pack('<I', len(rest)) + rest
# {"ping": true} as a request
ping = struct.pack('<I', 1) + struct.pack('<H', 4) + b'ping' + bytes([1, 1])
try:
    if mode == 'ping':
        s.sendall(frame(2, 7, 0, ping))
    elif mode == 'huge':
        s.sendall(struct.pack('<I', 0xFFFFFFF0) + b'x' * 64)
    elif mode == 'stray-fd':
        r, w = os.pipe()
        socket.send_fds(s, [frame(2, 8, 0, ping)], [w])
        os.close(w)
        # Our end of the pipe reads end-of-file only once the server closed the copy it was sent.
        ready, _, _ = select.select([r], [], [], 5)
        print('closed' if ready and os.read(r, 1) == b'' else 'open')
        s.sendall(frame(2, 9, 0, ping))
except (BrokenPipeError, ConnectionResetError):
    print('eof')
    sys.exit(0)
s.settimeout(5)
try:
    data = s.recv(4096)
except Exception:
    data = b''
print('reply' if data else 'eof')
)";

TEST_F(IpcTest, PeersOfOtherProgramsAndUsersAreRefused)
{
    std::string python = RealPython();
    ASSERT_FALSE(python.empty());
    auto l = Listener::CreateService("test.peers");
    ASSERT_TRUE(l);
    std::string path = l->GetEndpoint().path;
    // Counts the messages that got through to a handler. A refused peer must not raise it, even
    // though its request may already lie in the socket.
    std::atomic<int> pings{0};
    std::mutex m;
    std::vector<std::string> reasons;
    std::vector<std::shared_ptr<Connection>> keep;
    l->SetHandlers(
        [&](std::shared_ptr<Connection> c) {
            Connection* raw = c.get();
            c->SetHandlers(
                [&, raw](Message& msg) {
                    ++pings;
                    raw->SendReply(msg, msg.body);
                },
                nullptr);
            c->Resume();
            std::lock_guard<std::mutex> lk(m);
            keep.push_back(c);
        },
        [&](const PeerInfo&, const std::string& why) {
            std::lock_guard<std::mutex> lk(m);
            reasons.push_back(why);
        });
    // Declared after the lists, the counter and the mutex that the handlers use, so it cancels the
    // listener and the connections before those are destroyed.
    CancelOnExit guard{{l}, &keep, &m};
    l->Resume();
    auto reasonCount = [&] {
        std::lock_guard<std::mutex> lk(m);
        return reasons.size();
    };
    auto waitReasons = [&](std::size_t n) {
        // The refusal is reported on the listener's side and may come after the client has already
        // seen its end of file. The wait lasts up to about 5 seconds and then returns either way;
        // the checks afterwards decide.
        for (int i = 0; i < 500 && reasonCount() < n; ++i)
            SleepMs(10);
    };

    // python3 is not one of our programs.
    auto r = qtest::Run({"python3", "-c", kPythonClient, path, "ping"});
    EXPECT_EQ(r.out, "eof\n") << r.err;
    EXPECT_EQ(pings, 0);
    waitReasons(1);

    // Once accepted it gets its answer: the refusal above was the program check.
    l->SetAcceptedPrograms({OwnExecutable(), python});
    r = qtest::Run({"python3", "-c", kPythonClient, path, "ping"});
    EXPECT_EQ(r.out, "reply\n") << r.err;
    EXPECT_EQ(pings, 1);

    // Another user running the same accepted program is refused. The folders are opened up for
    // this one test only; they lie in the test's private home.
    if (getuid() == 0 && qtest::HaveProgram("setpriv")) {
        // 0711 lets the other user pass through the folders without listing them, and 0666 lets it
        // connect to the socket. Without this the file system would already stop the client, and
        // the check of the peer's user would not be reached.
        chmod(home.path().c_str(), 0711);
        chmod((home.path() + "/run").c_str(), 0711);
        chmod(SocketFolder().c_str(), 0711);
        chmod(path.c_str(), 0666);
        r = qtest::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", python,
                        "-c", kPythonClient, path, "ping"});
        EXPECT_EQ(r.out, "eof\n") << r.err;
        EXPECT_EQ(pings, 1);
        waitReasons(2);
        std::lock_guard<std::mutex> lk(m);
        // Both reasons are compared, because the client sees the same end of file in either case.
        // The text tells which check refused it.
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_EQ(reasons[0], "peer program not accepted");
        EXPECT_EQ(reasons[1], "peer runs as another user");
    } else {
        std::lock_guard<std::mutex> lk(m);
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0], "peer program not accepted");
    }
    l->Cancel();
}

TEST_F(IpcTest, OversizedFramesEndTheConnectionAndStrayDescriptorsAreClosed)
{
    std::string python = RealPython();
    auto l = Listener::CreateService("test.bad");
    ASSERT_TRUE(l);
    // Only python may connect to this listener, since its client is what sends the malformed
    // input.
    l->SetAcceptedPrograms({python});
    Events ev;
    ev.Attach(l);
    std::string path = l->GetEndpoint().path;

    // A length above the limit: nothing is allocated, the connection ends.
    auto r = qtest::Run({"python3", "-c", kPythonClient, path, "huge"});
    EXPECT_EQ(r.out, "eof\n") << r.err;
    // Waits for the report of this connection before the next client starts, so that errors[0]
    // belongs to the oversized frame.
    ASSERT_TRUE(ev.WaitFor([&] { return ev.errors.size() == 1; }));
    {
        std::lock_guard<std::mutex> lk(ev.m);  // later connections report into the same list
        EXPECT_EQ(ev.errors[0], ErrorKind::Invalid);
    }

    // A descriptor sent with a frame that declares none is closed and that frame dropped; the
    // next frame is handled.
    r = qtest::Run({"python3", "-c", kPythonClient, path, "stray-fd"});
    EXPECT_EQ(r.out, "closed\nreply\n") << r.err;
    std::lock_guard<std::mutex> lk(ev.m);
    ASSERT_EQ(ev.messages.size(), 1u);
    // The client sends serial 8 with the stray descriptor and serial 9 without one. Finding just 9
    // shows that the first was dropped and that the connection survived it.
    EXPECT_EQ(ev.messages[0].serial, 9u);
    l->Cancel();
}

// ---- what peers may cost -------------------------------------------------------------------------

// A plain socket connected to `path`, for sending bytes exactly as chosen. -1 when it cannot.
int RawConnect(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // The accepting side sees this process as the peer, so a socket opened by the test itself
    // passes the program check like a regular connection.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

bool SendAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; SIGPIPE would end the whole
        // test program. A send may take part of the bytes, so the loop goes on from where it
        // stopped.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Waits until the peer has read everything written to `fd` (the socket's send queue is empty).
bool PeerHasReadAll(int fd)
{
    for (int i = 0; i < 1000; ++i) {
        int queued = 0;
        // SIOCOUTQ gives the number of bytes the peer has not read yet. 1000 rounds of 5 ms limit
        // the wait to about 5 seconds.
        if (ioctl(fd, SIOCOUTQ, &queued) != 0)
            return false;
        if (queued == 0)
            return true;
        SleepMs(5);
    }
    return false;
}

TEST_F(IpcTest, AnnouncedLengthTakesNoMemoryUntilItsBytesCome)
{
    // Large blocks always come fresh from the system (and so count once touched), not from
    // memory the allocator kept from blocks this test freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    auto l = Listener::CreateAnonymous();
    ASSERT_TRUE(l);
    Events ev;
    ev.Attach(l);
    // The largest frame there is, built (and so resident) before anything is measured.
    std::vector<std::uint8_t> blob(kMaxFrameSize - 64);
    // Writes the page's number, modulo 256, at the start of each 4096-byte page, so pages that are
    // lost or swapped nearby show up in the comparison at the end.
    for (std::size_t i = 0; i < blob.size(); i += 4096)
        blob[i] = static_cast<std::uint8_t>(i >> 12);
    Dictionary body;
    body.Set("blob", Value::Data(blob.data(), blob.size()));
    std::vector<std::uint8_t> bytes;
    std::vector<int> fds;
    ASSERT_TRUE(EncodeFrame(FrameKind::Message, 1, body, bytes, fds));
    // The blob leaves 64 bytes for the head, and the check confirms that the frame is within 128
    // bytes of the limit and still accepted by the encoder.
    ASSERT_GT(ReadFrameLength(bytes.data()), kMaxFrameSize - 128);

    int fd = RawConnect(l->GetEndpoint().path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(ev.WaitFor([&] { return ev.accepted.size() == 1; }));
    // The listener runs in this same process, so a buffer it allocates and touches counts here.
    // Measuring after the accept keeps the cost of the connection itself out of the difference.
    const long before = qtest::ResidentKiB();
    // The length and one byte: the reader has dealt with the length once it took that byte.
    ASSERT_TRUE(SendAll(fd, bytes.data(), 5));
    ASSERT_TRUE(PeerHasReadAll(fd));
    EXPECT_LT(qtest::ResidentKiB() - before, 1024) << "KiB taken for a length alone";

    // Then the payload comes, and the frame is whole.
    ASSERT_TRUE(SendAll(fd, bytes.data() + 5, bytes.size() - 5));
    ASSERT_TRUE(ev.WaitFor([&] { return ev.messages.size() == 1; }, 30000));
    {
        std::lock_guard<std::mutex> lk(ev.m);
        const Value* got = ev.messages[0].body.Find("blob");
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->Bytes() == std::string(blob.begin(), blob.end()));
        ev.messages.clear();
    }
    close(fd);
}

TEST_F(IpcTest, PeersBeyondTheCapAreClosedAtOnceAndAnEndedOneFreesItsPlace)
{
    auto l = Listener::CreateAnonymous();
    ASSERT_TRUE(l);
    Events ev;
    ev.Attach(l);
    const unsigned extra = 3;
    std::vector<std::shared_ptr<Connection>> peers;
    // The connect itself succeeds for the extra peers too, since the system completes it before
    // the listener looks at them. Being refused shows later, when their request gets no reply.
    for (unsigned i = 0; i < kMaxListenerConnections + extra; ++i) {
        auto c = Connection::ConnectEndpoint(l->GetEndpoint());
        ASSERT_TRUE(c) << i;
        c->Resume();
        peers.push_back(c);
    }
    struct CancelPeers {
        // A reference, so the connections added further down are cancelled as well.
        std::vector<std::shared_ptr<Connection>>& peers;
        ~CancelPeers()
        {
            for (auto& c : peers)
                c->Cancel();
        }
    } cancel{peers};
    // Peers are taken in the order they connected.
    auto ping = [](Connection& c) {
        Dictionary d, reply;
        d.Set("ping", Value::Bool(true));
        return c.SendWithReplySync(d, reply, 10000);
    };
    for (unsigned i = 0; i < peers.size(); ++i)
        EXPECT_EQ(ping(*peers[i]) == ReplyStatus::Ok, i < kMaxListenerConnections) << i;
    {
        std::lock_guard<std::mutex> lk(ev.m);
        EXPECT_EQ(ev.accepted.size(), kMaxListenerConnections);
        // The numbers have to add up: the cap in accepted connections and 3 refused ones, with
        // none lost in between.
        ASSERT_EQ(ev.refused.size(), extra);
        for (auto& r : ev.refused)
            EXPECT_EQ(r.second, "too many connections");
    }

    // One served peer ends: its place is given back once its queue on the listener's side is done.
    peers[0]->Cancel();
    ASSERT_TRUE(ev.WaitFor([&] { return ev.errors.size() == 1; }));
    bool served = false;
    // The place may come free a little after the error was reported, so new peers are tried until
    // one is answered. Those turned away go into the list as well and are cancelled at the end.
    for (int i = 0; i < 500 && !served; ++i) {
        auto c = Connection::ConnectEndpoint(l->GetEndpoint());
        ASSERT_TRUE(c);
        c->Resume();
        peers.push_back(c);
        served = ping(*c) == ReplyStatus::Ok;
    }
    EXPECT_TRUE(served);
}

// Moves the pid counter so that the next process made gets `pid`; false where that is not allowed.
bool NextPidWillBe(pid_t pid)
{
    int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The file holds the last pid given out, and the next process gets the one after it. To have
    // pid 500 come next, 499 is written.
    std::string text = std::to_string(pid - 1);
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

TEST_F(IpcTest, PeerWhosePidWasReusedByOneOfOurProgramsIsRefused)
{
    auto l = Listener::CreateAnonymous();
    ASSERT_TRUE(l);
    std::string path = l->GetEndpoint().path;
    // A process that is not one of ours connects, then ends before the listener gets to it.
    pid_t gone = fork();
    if (gone == 0) {
        int fd = RawConnect(path);
        if (fd < 0)
            _exit(1);
        char* const argv[] = {const_cast<char*>("true"), nullptr};
        execve("/bin/true", argv, environ);  // the socket stays open until it ends
        _exit(2);
    }
    ASSERT_GT(gone, 0);
    int status = 0;
    // An ended child keeps its pid until it is collected, so without this wait the number could
    // not be given out again.
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // One of our programs (this one) takes the pid over; the counter is shared with every other
    // process here, so it may take a few tries.
    int wake[2];
    ASSERT_EQ(pipe2(wake, O_CLOEXEC), 0);
    pid_t heir = -1;
    for (int attempt = 0; attempt < 50 && heir != gone; ++attempt) {
        if (!NextPidWillBe(gone)) {
            close(wake[0]);
            close(wake[1]);
            GTEST_SKIP() << "the next pid cannot be chosen here (needs root and a writable "
                            "/proc/sys/kernel/ns_last_pid)";
        }
        pid_t p = fork();
        if (p == 0) {
            // The child inherits both ends of the pipe. If it kept the write end, its read would
            // not see the end of file when the test closes the other copy, and it would wait
            // forever.
            close(wake[1]);  // it ends when the test closes the last write end
            char b;
            while (read(wake[0], &b, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ASSERT_GT(p, 0);
        if (p == gone) {
            heir = p;
        } else {
            // This child got another pid, because some process was quicker. It is ended and
            // collected before the next try.
            kill(p, SIGKILL);
            waitpid(p, &status, 0);
        }
    }
    close(wake[0]);
    // Lets the heir end however the test is left: closing the write end makes its read return, and
    // then it is collected. With no heir the pid is -1, which waitpid would take as "any child",
    // hence the check.
    struct EndHeir {
        int wakeWrite;
        pid_t pid;
        ~EndHeir()
        {
            close(wakeWrite);
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        }
    } endHeir{wake[1], heir};
    if (heir != gone)
        GTEST_SKIP() << "the pid of the ended peer went to another process first";
    std::string heirProgram;
    {
        char target[PATH_MAX];
        ssize_t n = readlink(("/proc/" + std::to_string(heir) + "/exe").c_str(), target, sizeof target - 1);
        ASSERT_GT(n, 0);
        // readlink does not add a terminating NUL, so the length it returned has to be used.
        heirProgram.assign(target, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(heirProgram, OwnExecutable()) << "the pid's program now is an accepted one";

    Events ev;
    // Only now does the listener begin to accept, and the ended peer is first in its queue. A
    // check that went by the pid alone would find our own program there and take it.
    ev.Attach(l);
    // Either outcome ends the wait, so a peer that is wrongly accepted shows up in the checks
    // below and not as a timeout.
    ASSERT_TRUE(ev.WaitFor([&] { return ev.refused.size() + ev.accepted.size() == 1; }));
    // A peer that is alive and runs this program is still taken.
    auto live = Connection::ConnectEndpoint(l->GetEndpoint());
    ASSERT_TRUE(live);
    ConnectionGuard guard{live};
    ASSERT_TRUE(ev.WaitFor([&] { return ev.refused.size() + ev.accepted.size() == 2; }));
    std::lock_guard<std::mutex> lk(ev.m);
    ASSERT_EQ(ev.refused.size(), 1u);
    EXPECT_EQ(ev.refused[0].first.pid, gone);
    EXPECT_EQ(ev.refused[0].second, "peer ended before it could be checked");
    ASSERT_EQ(ev.accepted.size(), 1u);
    EXPECT_EQ(ev.accepted[0]->Peer().pid, getpid());
    EXPECT_EQ(ev.accepted[0]->Peer().program, OwnExecutable());
}

}  // namespace
