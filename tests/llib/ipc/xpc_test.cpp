// ctest-labels: vdevice acceptance
// The message layer and the protocol of the three programs. This program also plays the other
// processes: started with "--xpc-role=<role>" it runs that role before the tests would start.
#include <llib/vdevice/lrizadovavkeys.h>
#include <llib/ipc/lxpcbase.h>
#include <llib/ipc/lxpcserver.h>

#include <platform/ipc.h>
#include <platform/runloop.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// Exercises the message layer both inside one process and between processes, where the children
// are this same executable started again under a role argument. Received items are turned into
// plain Seen records, and Recorder stores them as events under a mutex so that the test thread can
// wait for them and compare them. Children never reach the tests, because a static object reads
// their arguments before main, runs the role and exits with its result. The client registry, the
// accepted programs and the service launcher belong to the whole process, so the fixture sets up
// what it needs and takes all three down again, clients first.
extern char** environ;

namespace {

using namespace std::chrono_literals;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls a state another thread changes, for up to five seconds.
template <class Pred>
bool WaitUntil(Pred pred)
{
    // 500 rounds of 10 ms make the five seconds. The predicate runs on the calling thread without
    // a lock, so it has to do its own locking for whatever it reads.
    for (int i = 0; i < 500; ++i) {
        if (pred())
            return true;
        SleepMs(10);
    }
    // One more look after the last sleep, so a change that came during those final 10 ms still
    // counts.
    return pred();
}

// An item as the tests compare it: name, type and the value read out of the item.
struct Seen {
    std::string name;
    int type = 0;
    // Filled for every type, but for data, uuid and text the number in an item is an address, as
    // NewItem builds them with Ptr. Compare bytes for those.
    std::int64_t value = 0;
    double d = 0;
    std::string bytes;  // bytes, uuid and text; the endpoint path for objects
    int fd = -1;        // a duplicate of a received descriptor (owned by the test)
};

// Copies the pointed-to bytes into the record, so a Seen can be kept after the callback that
// delivered the item has returned. The type decides how much is read: nLength bytes for data, a
// fixed 16 for a uuid, and up to the zero byte for text, which therefore needs a pointer that is
// not null.
Seen Capture(const LXPCData& item)
{
    Seen s;
    s.name = item.szName;
    s.type = item.nType;
    s.value = item.nValue;
    s.d = item.dValue;
    switch (item.nType) {
    case LXPCDataTypeData:
        s.bytes.assign(static_cast<const char*>(item.Pointer()), item.nLength);
        break;
    case LXPCDataTypeUUID:
        s.bytes.assign(static_cast<const char*>(item.Pointer()), 16);
        break;
    case LXPCDataTypeString:
        s.bytes = static_cast<const char*>(item.Pointer());
        break;
    case LXPCDataTypeXPCObject:
        // An item may carry no object; bytes then stays empty.
        if (LXPCObject* o = LXPCObject::FromItem(item))
            s.bytes = o->GetEndpoint().path;
        break;
    case LXPCDataTypeFileDescriptor:
        s.fd = static_cast<int>(item.nValue);  // received descriptors belong to the receiver
        break;
    default:
        break;
    }
    return s;
}

// A callback object that records everything, for the test thread to wait on.
class Recorder : public LXPCServerEventNotify {
public:
    // The argument picks the form in which messages and replies are delivered: true for the array
    // overloads, false for the list overloads. Both forms are overridden below, so one recorder
    // class serves either choice, and asArray in the event tells which one ran.
    explicit Recorder(bool array = true) : LXPCServerEventNotify(array, true) {}

    // One callback as it was seen. The fields that a kind does not use keep their defaults: a
    // Refused event has connection -1, and error has a meaning only in an Error event.
    struct Event {
        enum Kind { Message, Reply, Error, Sent, Refused } kind = Message;
        explicit Event(Kind k = Message) : kind(k) {}
        long connection = -1;
        std::vector<Seen> items;
        LXPCErrorType error = LXPCErrorOther;
        bool asArray = false;
    };

    // Called on the queue for every message, before it is recorded (a reply can be sent here).
    std::function<void(long connection, long message, std::vector<Seen>& items)> onMessage;

    void EvConnectionError(long connection, LXPCErrorType type) override
    {
        Event e(Event::Error);
        e.connection = connection;
        e.error = type;
        Add(std::move(e));
    }
    void EvMessageSent(long connection) override
    {
        Event e(Event::Sent);
        e.connection = connection;
        Add(std::move(e));
    }
    void EvMessageReceived(long connection, long message, LList<LXPCDataListable> const& items) override
    {
        // The list is walked from its head, so the recorded order is the delivery order that the
        // tests compare.
        std::vector<Seen> seen;
        for (const LXPCDataListable* p = items.head; p; p = p->next)
            seen.push_back(Capture(*p));
        Message(connection, message, std::move(seen), false);
    }
    void EvMessageReceived(long connection, long message, LXPCData const* items, unsigned long count) override
    {
        std::vector<Seen> seen;
        for (unsigned long i = 0; i < count; ++i)
            seen.push_back(Capture(items[i]));
        Message(connection, message, std::move(seen), true);
    }
    void EvReplyReceived(long connection, LList<LXPCDataListable> const& items) override
    {
        Event e(Event::Reply);
        e.connection = connection;
        for (const LXPCDataListable* p = items.head; p; p = p->next)
            e.items.push_back(Capture(*p));
        Add(std::move(e));
    }
    void EvReplyReceived(long connection, LXPCData const* items, unsigned long count) override
    {
        Event e(Event::Reply);
        e.connection = connection;
        e.asArray = true;
        for (unsigned long i = 0; i < count; ++i)
            e.items.push_back(Capture(items[i]));
        Add(std::move(e));
    }
    void EvInvalidConnectionAttempt() override { Add(Event(Event::Refused)); }

    // Waits until an event of the kind (and, when given, holding an item of that name) has come;
    // returns a copy of it.
    bool WaitFor(Event::Kind kind, const char* item, Event* out = nullptr, int ms = 10000)
    {
        // Searches every event recorded so far, not just new ones, and removes none. An event that
        // came before the call satisfies it at once, and repeated calls with the same arguments
        // give the same earliest match. With ms 0 it looks once and returns.
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            for (auto& e : events) {
                if (e.kind != kind)
                    continue;
                // Without a name any event of the kind matches, even one with no items. With a
                // name, one item carrying it is enough, wherever it stands in the message.
                bool match = !item;
                for (auto& s : e.items)
                    match = match || s.name == item;
                if (match) {
                    if (out)
                        *out = e;
                    return true;
                }
            }
            return false;
        });
    }
    int Count(Event::Kind kind)
    {
        std::lock_guard<std::mutex> lk(m);
        int n = 0;
        for (auto& e : events)
            n += e.kind == kind;
        return n;
    }
    std::vector<Event> Events()
    {
        // Hands out a copy, because a push_back from the queue can move the vector's storage while
        // the test thread is still reading.
        std::lock_guard<std::mutex> lk(m);
        return events;
    }

private:
    // Both message overloads end here. The hook runs first and outside the lock, so it can call
    // Count or Events without a deadlock, and a test that sees the Message event knows the hook
    // has returned. The hook gets the items by reference, so whatever it changes is what gets
    // recorded. onMessage itself is read without the lock and has to be set before a client can
    // send.
    void Message(long connection, long message, std::vector<Seen> seen, bool array)
    {
        if (onMessage)
            onMessage(connection, message, seen);
        Event e(Event::Message);
        e.connection = connection;
        e.items = std::move(seen);
        e.asArray = array;
        Add(std::move(e));
    }
    void Add(Event e)
    {
        // The event is stored and the waiters are woken under one lock, so a waiter either finds
        // the event in its first search or is already waiting when the notification comes.
        std::lock_guard<std::mutex> lk(m);
        events.push_back(std::move(e));
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m and only appended to, which is why Count gives totals since the recorder was
    // made.
    std::vector<Event> events;
};

// A table with one key of every type.
const LXPCDictionaryKey kAllTypes[] = {
    {"b", LXPCDataTypeBool},      {"i", LXPCDataTypeInt64},  {"u", LXPCDataTypeUInt64},
    {"d", LXPCDataTypeDouble},    {"t", LXPCDataTypeDate},   {"data", LXPCDataTypeData},
    {"uuid", LXPCDataTypeUUID},   {"s", LXPCDataTypeString}, {"fd", LXPCDataTypeFileDescriptor},
    {"obj", LXPCDataTypeXPCObject}, {"", LXPCDataTypeNone},
};

// Builds an item without setting its type, since encoding takes the type from the registered send
// key of the same name. Numbers, descriptors and addresses all travel in value, length counts only
// for data, and d only for doubles. The parentheses after new zero the remaining fields before the
// name is copied in.
LXPCDataListable* NewItem(const char* name, std::int64_t value, std::uint64_t length = 0, double d = 0)
{
    auto* item = new LXPCDataListable();
    std::strncpy(item->szName, name, 259);
    item->nValue = value;
    item->nLength = length;
    item->dValue = d;
    return item;
}

// Keeps only the address and copies nothing, so the buffer must still exist when the item is
// encoded. Going through intptr_t keeps the whole pointer on its way to a 64-bit number.
std::int64_t Ptr(const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p)); }

// ---- peers played by this program ---------------------------------------------------------------

// Echoes every message back as the reply, with the table of every type in both directions.
int EchoServer(const std::string& name)
{
    // The list form is chosen here, but the hook ignores the recorded items: a Seen cannot be
    // sent, so the reply is decoded afresh from the message body. The callback's message number is
    // the address of the platform message and is cast back to reach that body.
    Recorder r(false);
    LXPCMachServer server(&r);
    server.AddKeys(kAllTypes, true);
    server.AddKeys(kAllTypes, false);
    r.onMessage = [&](long connection, long message, std::vector<Seen>&) {
        auto* msg = reinterpret_cast<platform::ipc::Message*>(static_cast<std::intptr_t>(message));
        LList<LXPCDataListable> items;
        platform::ipc::Dictionary copy = msg->body;
        LList<LXPCDictionaryKeyListable> keys;
        // The table ends at the empty name. Adding at the head leaves the newest key first, the
        // same order in which a side holds its registered keys.
        for (const LXPCDictionaryKey* k = kAllTypes; k->szName[0]; ++k) {
            auto* key = new LXPCDictionaryKeyListable();
            static_cast<LXPCDictionaryKey&>(*key) = *k;
            keys.AddHead(key);
        }
        GetXPCDictionary(copy, keys, items);
        server.SendReply(connection, message, items);
        // Descriptors that come out of a decode belong to the receiver, and here that is this
        // function. They are closed after SendReply has taken what it needs and before the items
        // holding their numbers are freed.
        for (LXPCDataListable* p = items.head; p; p = p->next)
            if (p->nType == LXPCDataTypeFileDescriptor)
                close(static_cast<int>(p->nValue));
        FreeReceivedXPCData(items);
    };
    // Start must keep running for as long as the server is to serve, because the role runner ends
    // the process with the value returned here. 10 means the service could not be started.
    return server.Start(name.c_str()) ? 0 : 10;
}

// A stand-in for the helper service: brokers the application's endpoint to the plug-in and
// answers the driver request.
int BrokerServer()
{
    // Remembers the last endpoint registered and the connection of the plug-in that asked for it,
    // so the two may come in either order. If the endpoint is there first, the reply to the
    // request carries it; if the plug-in is first, the endpoint is pushed when it is registered.
    struct Broker : LXPCServerEventNotify {
        Broker() : LXPCServerEventNotify(false, true) {}
        // Set after construction, because the server's constructor already needs this callback
        // object.
        LXPCMachServer* server = nullptr;
        LXPCObject* endpoint = nullptr;
        long plugin = -1;
        void EvConnectionError(long connection, LXPCErrorType type) override
        {
            // An interruption leaves the connection alone. Any other error ends it, and a
            // plug-in's number is forgotten first so that no later push is aimed at a closed
            // connection.
            if (type == LXPCErrorConnectionInterrupted)
                return;
            if (connection == plugin)
                plugin = -1;
            server->Disconnect(connection);
        }
        void EvMessageSent(long) override {}
        void EvMessageReceived(long connection, long message, LList<LXPCDataListable> const& items) override
        {
            for (const LXPCDataListable* p = items.head; p; p = p->next) {
                LList<LXPCDataListable> reply;
                if (std::strcmp(p->szName, kXPCKeyNewEndpoint) == 0) {
                    if (endpoint)
                        endpoint->Release();
                    // The object comes out of a received item, so it is retained to outlive this
                    // callback. The reference held for an earlier endpoint is given up just
                    // before, which leaves one reference at most.
                    endpoint = LXPCObject::FromItem(*p);
                    if (endpoint)
                        endpoint->Retain();
                    // The item joins the list first and then only its LXPCData part is
                    // overwritten. Through the cast the assignment leaves the list links alone.
                    reply.AddHead(new LXPCDataListable());
                    *static_cast<LXPCData*>(reply.head) = LRIZAdovavBoolItem(kXPCKeyNewEndpointReply, true);
                    server->SendReply(connection, message, reply);
                    // Reached with a plug-in when it asked before an application had registered.
                    // The push is a message of its own, sent without asking for a reply.
                    if (plugin != -1 && endpoint) {
                        LList<LXPCDataListable> push;
                        push.AddHead(new LXPCDataListable());
                        *static_cast<LXPCData*>(push.head) = LRIZAdovavObjectItem(kXPCKeySendEndpoint, endpoint);
                        server->SendMessage(plugin, push, false);
                    }
                } else if (std::strcmp(p->szName, kXPCKeyRequestEndpoint) == 0) {
                    // The connection is remembered even when there is nothing to give yet. A null
                    // endpoint is left out when the reply is encoded, so the plug-in gets no
                    // endpoint item and goes on waiting for the push.
                    plugin = connection;
                    reply.AddHead(new LXPCDataListable());
                    *static_cast<LXPCData*>(reply.head) = LRIZAdovavObjectItem(kXPCKeySendEndpoint, endpoint);
                    server->SendReply(connection, message, reply);
                } else if (std::strcmp(p->szName, kXPCKeyLoadDriver) == 0) {
                    // Only the answer is played: the path in the request is not read and nothing
                    // is loaded.
                    reply.AddHead(new LXPCDataListable());
                    *static_cast<LXPCData*>(reply.head) = LRIZAdovavBoolItem(kXPCKeyLoadDriverReply, true);
                    server->SendReply(connection, message, reply);
                }
            }
        }
    } broker;
    LXPCMachServer server(&broker);
    broker.server = &server;
    // The tables are named from the application's side, so a service registers them the other way
    // round: it receives the Tx keys and sends the Rx keys.
    server.AddKeys(arRIZAdovavTxKeys, true);
    server.AddKeys(arRIZAdovavRxKeys, false);
    return server.Start(kRIZAdovavServiceName) ? 0 : 10;
}

// A stand-in for the plug-in: asks the broker for the application, connects to it, announces a
// recording, checks the audio that comes and reports back.
int PluginClient()
{
    // The callbacks run on the queue while the role's own thread polls, hence the atomics. audioOk
    // is -1 until a block has come, then 1 if it matched and 0 if it did not.
    struct Plugin : LXPCClientEventNotify {
        Plugin() : LXPCClientEventNotify(true, true) {}
        int key = 0;
        std::atomic<bool> connected{false};
        std::atomic<int> audioOk{-1};
        void EvConnectionError(long, LXPCErrorType) override {}
        void EvMessageSent(long) override {}
        // Replies and pushed messages both come here, since the endpoint can arrive either way.
        void Take(LXPCData const* items, unsigned long count)
        {
            for (unsigned long i = 0; i < count; ++i) {
                if (std::strcmp(items[i].szName, kXPCKeySendEndpoint) == 0) {
                    LXPCObject* e = LXPCObject::FromItem(items[i]);
                    if (!e)
                        continue;
                    // A second record under the same name and id would be refused, so an older
                    // connection is dropped to let a newly sent endpoint replace it. When there is
                    // none yet, this does nothing.
                    LXPCClientManager::Disconnect(key, kXPCEndPointConnectionName, kXPCEndPointConnectionId);
                    if (LXPCClientManager::ConnectEndPoint(key, kXPCEndPointConnectionName,
                                                           kXPCEndPointConnectionId, e))
                        connected = true;
                } else if (std::strcmp(items[i].szName, kXPCKeyAudioData) == 0) {
                    // 8192 stereo frames of a ramp: sample k is k / 16384.
                    const float* f = static_cast<const float*>(items[i].Pointer());
                    // 8192 frames of 2 channels and 4 bytes are 65536 bytes, or 16384 floats.
                    // Dividing k by a power of two is exact in a float for these values (sample
                    // 8192 is 0.5), so plain equality is right. A wrong length skips the loop and
                    // counts as a failure.
                    bool ok = items[i].nLength == 8192 * 2 * 4;
                    for (std::uint64_t k = 0; ok && k < items[i].nLength / 4; ++k)
                        ok = f[k] == float(k) / 16384.0f;
                    audioOk = ok ? 1 : 0;
                }
            }
        }
        void EvReplyReceived(long, LXPCData const* items, unsigned long count) override { Take(items, count); }
        void EvMessageReceived(long, long, LXPCData const* items, unsigned long count) override
        {
            Take(items, count);
        }
    } plugin;
    // The exit codes tell the test how far the role got: 10 no connection to the service, 11 no
    // working endpoint within 20 seconds, 12 audio missing or wrong, 0 everything done.
    plugin.key = LXPCClientManager::Create(&plugin);
    if (!LXPCClientManager::Connect(plugin.key, kRIZAdovavServiceName, kRIZAdovavServiceId, true))
        return 10;
    // Both directions are registered before the request goes out. A reply that came before the
    // receive keys would be decoded without SEND_ENDPOINT and the endpoint would be lost.
    LXPCClientManager::AddKeys(plugin.key, arRIZAdovavTxKeys, false);
    LXPCClientManager::AddKeys(plugin.key, arRIZAdovavRxKeys, true);
    LXPCData ask = LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true);
    LXPCClientManager::GetClient(plugin.key)->SendMessage(kRIZAdovavServiceName, kRIZAdovavServiceId, &ask, 1, true);
    // 2000 rounds of 10 ms give the application up to 20 seconds to register its endpoint. The
    // flag is set only after ConnectEndPoint has succeeded, so the send below has a record to go
    // to.
    for (int i = 0; i < 2000 && !plugin.connected; ++i)
        SleepMs(10);
    if (!plugin.connected)
        return 11;
    LXPCClient* c = LXPCClientManager::GetClient(plugin.key);
    LXPCData start = LRIZAdovavBoolItem(kXPCKeyStartRecording, true);
    c->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &start, 1, false);
    for (int i = 0; i < 2000 && plugin.audioOk < 0; ++i)
        SleepMs(10);
    if (plugin.audioOk != 1)
        return 12;
    // Several items in one message; the receiver sees them in its table's order.
    LXPCData report[2] = {LRIZAdovavBoolItem(kXPCKeyStopRecording, true),
                          LRIZAdovavDoubleItem(kXPCKeyVolumeChanged, -6.5)};
    c->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, report, 2, false);
    // The report is sent without a reply, so nothing tells this thread that it has arrived. The
    // pause gives it time to leave before DestroyAll closes the connection.
    SleepMs(200);
    LXPCClientManager::DestroyAll();
    return 0;
}

// Reads the arguments from the system, because the static object that needs them runs before main
// has been given any. The file ends each argument with a zero byte, and empty ones are kept: a
// broker started without an extra argument reads as three strings, the last of them empty.
std::vector<std::string> OwnArgs()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(in, a, '\0'))
        args.push_back(a);
    return args;
}

// Its constructor runs during static initialisation, ahead of main and the test framework. In an
// ordinary test run the first argument does not begin with the role prefix and the constructor
// returns without doing anything.
struct RoleRunner {
    RoleRunner()
    {
        auto args = OwnArgs();
        if (args.size() < 2 || args[1].rfind("--xpc-role=", 0) != 0)
            return;
        // A child never runs the fixture's SetUp, so it has to accept its own executable itself
        // before it talks to the others.
        platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()});
        // The prefix is 11 characters long, so "--xpc-role=echo" leaves "echo". A name that
        // matches no role ends with 99, which none of the roles returns.
        std::string role = args[1].substr(11);
        int rc = 99;
        if (role == "echo")
            rc = EchoServer(args.size() > 2 ? args[2] : "");
        else if (role == "broker")
            rc = BrokerServer();
        else if (role == "plugin")
            rc = PluginClient();
        // Leaves at once, without static destructors or exit handlers, as the program's start-up
        // was not finished. main is never reached, so a child cannot run the tests and spawn
        // children of its own.
        _exit(rc);
    }
} gRoleRunner;

// Starts this same executable, which is what makes the child acceptable to its peers. The pointers
// are gathered only when argv is complete, because a growing vector would move the strings, and
// the list ends with the null that posix_spawn requires. Returns -1 when the process could not be
// started.
pid_t SpawnRole(const std::string& role, const std::string& arg = "")
{
    std::vector<std::string> argv = {platform::ipc::OwnExecutable(), "--xpc-role=" + role, arg};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

// With WNOHANG, waitpid returns 0 while the child still runs, so this loop can keep a time limit.
// A child ended by a signal gives -1, and so does one that overruns, which is killed and then
// reaped so that no zombie stays behind.
int WaitChild(pid_t pid, int ms = 20000)
{
    int status = 0;
    for (int waited = 0; waited < ms; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        SleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// For the server roles, which run until they are told to end. The wait has no time limit and
// collects the child, whose status is of no interest.
void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
}

// Every test starts with only this executable accepted, which covers both connections within the
// process and the children made by SpawnRole.
class XpcTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()}); }
    void TearDown() override
    {
        // The clients go first, while the recorders they call still exist. The launcher is cleared
        // because a test's launcher may hold references to locals that are already gone, and an
        // empty accepted list keeps one test's choice out of the next.
        LXPCClientManager::DestroyAll();
        platform::ipc::SetServiceLauncher(nullptr);
        platform::ipc::SetAcceptedPrograms({});
    }
    qtest::ScopedHome home;
    // Callback objects outlive the clients that call them: TearDown destroys the clients first.
    Recorder a, b, c;
};

// ---- tables and items ---------------------------------------------------------------------------

TEST(XpcKeys, TablesMatchTheProtocol)
{
    struct Row {
        const char* tx;
        int txType;
        const char* rx;
        int rxType;
    };
    // Nine keys and the empty name that ends each table. The types are written as numbers, so a
    // renumbered type constant fails here although the code would still compile. Most rows pair a
    // request with its answer: NEW_ENDPOINT carries an object (10) and is answered by a bool (1).
    const Row rows[] = {
        {"NEW_ENDPOINT", 10, "NEW_ENDPOINT_REPLY", 1}, {"CLOSE_ENDPOINT", 1, "CLOSE_ENDPOINT_REPLY", 1},
        {"REQUEST_ENDPOINT", 1, "SEND_ENDPOINT", 10},  {"AUDIO_DATA", 6, "AUDIO_DATA", 6},
        {"LOAD_DRIVER", 8, "LOAD_DRIVER_REPLY", 1},    {"START_RECORDING", 1, "START_RECORDING", 1},
        {"STOP_RECORDING", 1, "STOP_RECORDING", 1},    {"VOLUME_CHANGED", 4, "VOLUME_CHANGED", 4},
        {"AUDIO_CHANNEL", 9, "AUDIO_CHANNEL", 9},      {"", 0, "", 0},
    };
    for (int i = 0; i < 10; ++i) {
        EXPECT_STREQ(arRIZAdovavTxKeys[i].szName, rows[i].tx) << i;
        EXPECT_EQ(arRIZAdovavTxKeys[i].nType, rows[i].txType) << i;
        EXPECT_STREQ(arRIZAdovavRxKeys[i].szName, rows[i].rx) << i;
        EXPECT_EQ(arRIZAdovavRxKeys[i].nType, rows[i].rxType) << i;
    }
    EXPECT_STREQ(kRIZAdovavServiceName, "com.tolviksoftware.Quelor.RizAdovav");
    // SEND_ENDPOINT stands only in the Rx table and LOAD_DRIVER only in the Tx table, so the
    // lookup has to cover both.
    EXPECT_EQ(LRIZAdovavKeyType("SEND_ENDPOINT"), LXPCDataTypeXPCObject);
    EXPECT_EQ(LRIZAdovavKeyType("LOAD_DRIVER"), LXPCDataTypeString);
    EXPECT_EQ(LRIZAdovavKeyType("NOPE"), LXPCDataTypeNone);
}

// Keys as a side registers them (newest first), from a table.
struct KeyList {
    LList<LXPCDictionaryKeyListable> keys;
    explicit KeyList(const LXPCDictionaryKey* table)
    {
        for (; table->szName[0]; ++table) {
            auto* k = new LXPCDictionaryKeyListable();
            static_cast<LXPCDictionaryKey&>(*k) = *table;
            keys.AddHead(k);
        }
    }
};

TEST(XpcItems, EncodingFollowsTheSendKeysAndDecodingTheTableOrder)
{
    KeyList tx(arRIZAdovavTxKeys);
    KeyList rx(arRIZAdovavRxKeys);
    float samples[4] = {0.5f, -0.5f, 1.0f, -1.0f};
    LList<LXPCDataListable> items;
    // Listed against table order; STOP_RECORDING carries a wrong type of its own, which is not used.
    items.AddHead(NewItem("STOP_RECORDING", 7));
    items.head->nType = LXPCDataTypeString;
    items.AddHead(NewItem("AUDIO_DATA", Ptr(samples), sizeof samples));
    items.AddHead(NewItem("START_RECORDING", 0));
    items.AddHead(NewItem("NOT_A_KEY", 1));
    items.AddHead(NewItem("NEW_ENDPOINT", 0));  // a null object: the key stays absent
    items.AddHead(NewItem("LOAD_DRIVER", -1));  // no text at all: left out
    platform::ipc::Dictionary d;
    SetXPCDictionary(d, tx.keys, items);
    // Of six items three remain: the unknown key, the null object and the item without text are
    // left out, each without stopping the rest.
    EXPECT_EQ(d.Count(), 3u);
    EXPECT_FALSE(d.Find("NOT_A_KEY"));
    EXPECT_FALSE(d.Find("NEW_ENDPOINT"));
    ASSERT_TRUE(d.Find("STOP_RECORDING"));
    // The 7 arrives as a true Bool because the send key says so, although the item called itself a
    // string.
    EXPECT_EQ(d.Find("STOP_RECORDING")->Type(), platform::ipc::ValueType::Bool);
    EXPECT_TRUE(d.Find("STOP_RECORDING")->AsBool());
    EXPECT_FALSE(d.Find("START_RECORDING")->AsBool());

    d.Set("UNKNOWN", platform::ipc::Value::Int64(5));
    d.Set("VOLUME_CHANGED", platform::ipc::Value::String("not a double"));  // wrong type: left out
    LList<LXPCDataListable> got;
    GetXPCDictionary(d, rx.keys, got);
    std::vector<std::string> names;
    for (LXPCDataListable* p = got.head; p; p = p->next)
        names.push_back(p->szName);
    // The items were listed with STOP_RECORDING behind AUDIO_DATA and START_RECORDING first of the
    // three. The decoded order follows the receiver's table instead, so a receiver can rely on it
    // whatever the sender did.
    EXPECT_EQ(names, (std::vector<std::string>{"AUDIO_DATA", "START_RECORDING", "STOP_RECORDING"}));
    EXPECT_EQ(got.head->nLength, sizeof samples);
    EXPECT_EQ(std::memcmp(got.head->Pointer(), samples, sizeof samples), 0);
    // Also empties the list: it is used again below and must have nothing in it when the unknown
    // key is decoded.
    FreeReceivedXPCData(got);

    // Only unknown keys: nothing at all.
    platform::ipc::Dictionary other;
    other.Set("NEW_ENDPOINT_REPLY_X", platform::ipc::Value::Bool(true));
    GetXPCDictionary(other, rx.keys, got);
    EXPECT_TRUE(got.IsEmpty());
}

TEST(XpcItems, AddKeysStopsAtTheFirstEmptyName)
{
    struct Probe : LXPCClientEventNotify {
        void EvConnectionError(long, LXPCErrorType) override {}
        void EvMessageSent(long) override {}
    } probe;
    // Opens the protected key list to the test; nothing else about the base is changed.
    struct Base : LXPCBase {
        using LXPCBase::LXPCBase;
        using LXPCBase::lReceiveKeys;
    } base(&probe);
    // C stands behind the first empty name and would show up if AddKeys read on to the last one. A
    // and B come back reversed because each key is added at the head.
    const LXPCDictionaryKey table[] = {{"A", 1}, {"B", 2}, {"", 0}, {"C", 3}, {"", 0}};
    base.AddKeys(table, true);
    std::vector<std::string> names;
    for (auto* k = base.lReceiveKeys.head; k; k = k->next)
        names.push_back(k->szName);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));
}

TEST(XpcRegistry, KeysCountFromOneAndStartOverAfterDestroyAll)
{
    struct Probe : LXPCClientEventNotify {
        void EvConnectionError(long, LXPCErrorType) override {}
        void EvMessageSent(long) override {}
    } a, b;
    // Tests that ran earlier in this process may have created clients. Clearing the registry also
    // resets the counter, so the first key below is 1.
    LXPCClientManager::DestroyAll();
    int k1 = LXPCClientManager::Create(&a);
    int k2 = LXPCClientManager::Create(&b);
    EXPECT_EQ(k1, 1);
    EXPECT_EQ(k2, 2);
    EXPECT_TRUE(LXPCClientManager::GetClient(k1));
    LXPCClientManager::Destroy(k1);
    EXPECT_FALSE(LXPCClientManager::GetClient(k1));
    EXPECT_FALSE(a.bEnabled) << "a destroyed client switches its callback object off";
    EXPECT_TRUE(LXPCClientManager::GetClient(k2));
    LXPCClientManager::DestroyAll();
    EXPECT_FALSE(LXPCClientManager::GetClient(k2));
    EXPECT_EQ(LXPCClientManager::Create(&a), 1);
    // Operations on a missing client or record do nothing.
    EXPECT_FALSE(LXPCClientManager::IsConnectionValid(9, "x", 0));
    EXPECT_FALSE(LXPCClientManager::CreateEndPoint(9, "x", 0));
    // Here the client exists, as key 1 was just handed out again, but it has no record called
    // nobody.
    LXPCClientManager::SendMessage(1, "nobody", 3, LList<LXPCDataListable>(), false);
    // This test has no fixture to clean up after it, and the callback objects are locals, so the
    // client must be gone before they are.
    LXPCClientManager::DestroyAll();
}

// ---- between processes --------------------------------------------------------------------------

TEST_F(XpcTest, EveryValueTypeRoundTripsBetweenProcesses)
{
    pid_t server = SpawnRole("echo", "test.xpcecho");
    Recorder& r = a;
    int key = LXPCClientManager::Create(&r);
    bool connected = false;
    // The child needs time to start and open its service, and until then Connect fails. It is
    // tried again every 10 ms, for about five seconds.
    for (int i = 0; i < 500 && !connected; ++i) {
        connected = LXPCClientManager::Connect(key, "test.xpcecho", 0, true);
        if (!connected)
            SleepMs(10);
    }
    ASSERT_TRUE(connected);
    LXPCClientManager::AddKeys(key, kAllTypes, false);
    LXPCClientManager::AddKeys(key, kAllTypes, true);

    int p[2];
    // The echo process was started before this pipe existed, so the message is its only way to the
    // descriptor.
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // 13 is odd, so the pattern runs through all 256 byte values before it repeats. Zero bytes are
    // among them, and data cut off at a zero or shifted by one would not compare equal.
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13);
    unsigned char uuid[16] = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    LXPCObject* obj = LXPCObject::CreateEndpoint(platform::ipc::Endpoint{"/tmp/some/endpoint"});
    LList<LXPCDataListable> items;
    items.AddHead(NewItem("b", 5));
    items.AddHead(NewItem("i", -42));
    // As a signed number this is -16. The check below casts it back, so all 64 bits have to
    // survive the trip.
    items.AddHead(NewItem("u", static_cast<std::int64_t>(0xFFFFFFFFFFFFFFF0ull)));
    items.AddHead(NewItem("d", 0, 0, 3.25e100));
    items.AddHead(NewItem("t", 1765700000123456789LL));
    items.AddHead(NewItem("data", Ptr(bytes.data()), bytes.size()));
    items.AddHead(NewItem("uuid", Ptr(uuid)));
    items.AddHead(NewItem("s", Ptr("text \xe2\x82\xac")));
    items.AddHead(NewItem("fd", p[1]));
    items.AddHead(NewItem("obj", obj->AsItemValue()));
    LXPCClientManager::SendMessage(key, "TEST.XPCECHO", 0, items, true);  // names ignore case
    // The item was encoded during SendMessage, so the reference from CreateEndpoint can be given
    // up here.
    obj->Release();

    Recorder::Event reply;
    ASSERT_TRUE(r.WaitFor(Recorder::Event::Reply, nullptr, &reply));
    EXPECT_TRUE(reply.asArray);
    std::vector<std::string> names;
    for (auto& s : reply.items)
        names.push_back(s.name);
    // The items were added at the head and so went out in reverse; they come back in the order of
    // the table.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "i", "u", "d", "t", "data", "uuid", "s", "fd", "obj"}));
    ASSERT_EQ(reply.items.size(), 10u);
    // The 5 that was sent has become 1: a bool keeps only whether the value was zero.
    EXPECT_EQ(reply.items[0].value, 1);
    EXPECT_EQ(reply.items[1].value, -42);
    EXPECT_EQ(static_cast<std::uint64_t>(reply.items[2].value), 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(reply.items[3].d, 3.25e100);
    EXPECT_EQ(reply.items[4].value, 1765700000123456789LL);
    EXPECT_EQ(reply.items[5].bytes, bytes);
    EXPECT_EQ(reply.items[6].bytes, std::string(reinterpret_cast<char*>(uuid), 16));
    EXPECT_EQ(reply.items[7].bytes, "text \xe2\x82\xac");
    EXPECT_EQ(reply.items[9].bytes, "/tmp/some/endpoint");
    // The descriptor went to the other process and back: it still writes into our pipe.
    int fd = reply.items[8].fd;
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "z", 1), 1);
    char c = 0;
    EXPECT_EQ(read(p[0], &c, 1), 1);
    EXPECT_EQ(c, 'z');
    close(fd);
    close(p[0]);
    close(p[1]);
    Stop(server);
}

TEST_F(XpcTest, ProtocolRunsBetweenApplicationHelperAndPlugin)
{
    // The helper is started on demand, the first time the application connects to its service.
    std::atomic<int> launches{0};
    pid_t brokerPid = -1;
    // Runs inside Connect when the service is not there yet, and returns whether it started one.
    // It refuses other names, and it refers to locals of this test, so it must not be called after
    // the test ends.
    platform::ipc::SetServiceLauncher([&](const std::string& name) {
        if (name != kRIZAdovavServiceName)
            return false;
        ++launches;
        brokerPid = SpawnRole("broker");
        return brokerPid > 0;
    });

    Recorder& app = a;
    int key = LXPCClientManager::Create(&app);
    ASSERT_TRUE(LXPCClientManager::Connect(key, kRIZAdovavServiceName, kRIZAdovavServiceId, true));
    EXPECT_EQ(launches, 1);
    EXPECT_FALSE(LXPCClientManager::Connect(key, "COM.tolviksoftware.quelor.rizadovav", 0, true))
        << "the same name in other letter case and the same id is taken";
    LXPCClientManager::AddKeys(key, arRIZAdovavTxKeys, false);
    LXPCClientManager::AddKeys(key, arRIZAdovavRxKeys, true);

    // The plug-in asks before any application registered; it waits for the push.
    pid_t plugin = SpawnRole("plugin");
    // Gives the plug-in time to ask first, so that the push is what normally gets tested. If it is
    // slower, the broker's reply carries the endpoint and the rest runs the same way.
    SleepMs(200);

    LXPCObject* endpoint =
        LXPCClientManager::CreateEndPoint(key, kXPCEndPointConnectionName, kXPCEndPointConnectionId);
    ASSERT_TRUE(endpoint);
    // Creating an endpoint records the listening side under the anonymous name. The peer's own
    // name becomes valid only when someone has connected, which is checked again after the
    // plug-in's first message.
    EXPECT_TRUE(LXPCClientManager::IsConnectionValid(key, kXPCAnonymousConnectionName, 0));
    EXPECT_FALSE(LXPCClientManager::IsConnectionValid(key, kXPCEndPointConnectionName, 1));
    LXPCClient* client = LXPCClientManager::GetClient(key);
    LXPCData reg = LRIZAdovavObjectItem(kXPCKeyNewEndpoint, endpoint);
    client->SendMessage(kRIZAdovavServiceName, kRIZAdovavServiceId, &reg, 1, true);
    // The broker holds a reference to its own copy of the object, so this one is no longer needed
    // once the message is sent.
    endpoint->Release();
    ASSERT_TRUE(app.WaitFor(Recorder::Event::Reply, kXPCKeyNewEndpointReply));

    // The plug-in connects through the pushed endpoint and announces a recording.
    Recorder::Event start;
    ASSERT_TRUE(app.WaitFor(Recorder::Event::Message, kXPCKeyStartRecording, &start));
    EXPECT_TRUE(LXPCClientManager::IsConnectionValid(key, kXPCEndPointConnectionName, 1));

    LXPCData load = LRIZAdovavStringItem(kXPCKeyLoadDriver, "/opt/quelor/QuelorVirtualAudioDevice.driver");
    client->SendMessage(kRIZAdovavServiceName, kRIZAdovavServiceId, &load, 1, true);
    Recorder::Event loaded;
    ASSERT_TRUE(app.WaitFor(Recorder::Event::Reply, kXPCKeyLoadDriverReply, &loaded));
    EXPECT_EQ(loaded.items[0].value, 1);

    // One block of audio, sent without reply: EvMessageSent follows once it is written.
    std::vector<float> block(8192 * 2);
    // The same ramp that the plug-in checks: 16384 samples, from 0 up to 16383/16384.
    for (std::size_t k = 0; k < block.size(); ++k)
        block[k] = float(k) / 16384.0f;
    LXPCData audio = LRIZAdovavDataItem(kXPCKeyAudioData, block.data(), block.size() * 4);
    client->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &audio, 1, false);
    ASSERT_TRUE(app.WaitFor(Recorder::Event::Sent, nullptr));

    Recorder::Event stop;
    ASSERT_TRUE(app.WaitFor(Recorder::Event::Message, kXPCKeyStopRecording, &stop));
    ASSERT_EQ(stop.items.size(), 2u);
    EXPECT_EQ(stop.items[0].name, kXPCKeyStopRecording);
    EXPECT_EQ(stop.items[1].name, kXPCKeyVolumeChanged);
    EXPECT_EQ(stop.items[1].d, -6.5);
    EXPECT_EQ(WaitChild(plugin), 0) << "the plug-in found the audio it was sent";

    // The plug-in has gone: the peer connection's error is reported, then its record dropped.
    ASSERT_TRUE(app.WaitFor(Recorder::Event::Error, nullptr));
    EXPECT_TRUE(WaitUntil([&] { return !LXPCClientManager::IsConnectionValid(key, kXPCEndPointConnectionName, 1); }));
    LXPCClientManager::DestroyAll();
    Stop(brokerPid);
}

// ---- one process: the client's connection records ------------------------------------------------

class XpcLocal : public XpcTest {
protected:
    void SetUp() override
    {
        // The base comes first, so that this executable is accepted before the service can be
        // reached. Listen returns, unlike Start as the roles use it, so server and clients share
        // this process. The key tables are swapped as in any server.
        XpcTest::SetUp();
        server = std::make_unique<LXPCMachServer>(&serverEvents);
        server->AddKeys(arRIZAdovavTxKeys, true);
        server->AddKeys(arRIZAdovavRxKeys, false);
        ASSERT_TRUE(server->Listen("test.local"));
    }
    void TearDown() override
    {
        // Clients first, so that none of them sees the server go, then the server, which still
        // calls serverEvents. The base call comes last because it clears the accepted programs.
        LXPCClientManager::DestroyAll();
        server.reset();
        XpcTest::TearDown();
    }
    // Declared before the server and therefore destroyed after it, since the server keeps a
    // pointer to it.
    Recorder serverEvents{false};
    std::unique_ptr<LXPCMachServer> server;
};

TEST_F(XpcLocal, MessagesWithoutKnownKeysAndUnknownSendKeysDeliverNothing)
{
    Recorder& r = a;
    int key = LXPCClientManager::Create(&r);
    ASSERT_TRUE(LXPCClientManager::Connect(key, "test.local", 0, true));
    LXPCClientManager::AddKeys(key, arRIZAdovavTxKeys, false);
    LXPCClient* c = LXPCClientManager::GetClient(key);
    // Not a send key: the message goes out empty and the server hears nothing.
    LXPCData stray = LRIZAdovavBoolItem(kXPCKeyLoadDriverReply, true);
    c->SendMessage("test.local", 0, &stray, 1, false);
    // The report comes even though the message carried no items. Waiting for it puts the empty
    // message ahead of the next one.
    ASSERT_TRUE(r.WaitFor(Recorder::Event::Sent, nullptr));
    // A known key afterwards arrives, as a list (the server's choice).
    LXPCData ok = LRIZAdovavBoolItem(kXPCKeyCloseEndpoint, false);
    c->SendMessage("test.local", 0, &ok, 1, false);
    Recorder::Event e;
    ASSERT_TRUE(serverEvents.WaitFor(Recorder::Event::Message, kXPCKeyCloseEndpoint, &e));
    EXPECT_FALSE(e.asArray);
    // Both messages used the same connection, so an empty one that had been delivered would have
    // been counted before the one just found.
    EXPECT_EQ(serverEvents.Count(Recorder::Event::Message), 1);
    EXPECT_EQ(server->GetConnectionCount(), 1u);
    // No record, no send, no report.
    c->SendMessage("nobody", 0, &ok, 1, true);
    EXPECT_FALSE(c->IsConnectionValid("test.local", 1));
}

TEST_F(XpcLocal, ASenderThatTurnsOffSentReportsGetsNoneAndItsMessagesStillArrive)
{
    Recorder& r = a;
    // Set before the client exists, so no message can be sent while the reports are still on.
    r.bMessageSentEvents = false;
    int key = LXPCClientManager::Create(&r);
    ASSERT_TRUE(LXPCClientManager::Connect(key, "test.local", 0, true));
    LXPCClientManager::AddKeys(key, arRIZAdovavTxKeys, false);
    LXPCClient* c = LXPCClientManager::GetClient(key);
    LXPCData ok = LRIZAdovavBoolItem(kXPCKeyCloseEndpoint, false);
    for (int i = 0; i < 3; ++i)
        c->SendMessage("test.local", 0, &ok, 1, false);
    ASSERT_TRUE(WaitUntil([&] { return serverEvents.Count(Recorder::Event::Message) == 3; }));
    EXPECT_EQ(r.Count(Recorder::Event::Sent), 0);
    // Turned on again, the next message is reported, and only it: no report of the three before
    // was left waiting on the queue behind it.
    r.bMessageSentEvents = true;
    c->SendMessage("test.local", 0, &ok, 1, false);
    ASSERT_TRUE(r.WaitFor(Recorder::Event::Sent, nullptr));
    // Waiting for the server's fourth message gives a late report of the first three time to show
    // up before the count is taken.
    ASSERT_TRUE(WaitUntil([&] { return serverEvents.Count(Recorder::Event::Message) == 4; }));
    EXPECT_EQ(r.Count(Recorder::Event::Sent), 1);
}

TEST_F(XpcLocal, ConnectionNamesIgnoreCaseAndIdsCount)
{
    Recorder& r = a;
    int key = LXPCClientManager::Create(&r);
    ASSERT_TRUE(LXPCClientManager::Connect(key, "test.local", 0, true));
    EXPECT_FALSE(LXPCClientManager::Connect(key, "TEST.Local", 0, true));
    // Service names themselves are exact (they are socket names); records ignore case.
    EXPECT_TRUE(LXPCClientManager::Connect(key, "test.local", 5, true));
    EXPECT_TRUE(LXPCClientManager::IsConnectionValid(key, "test.LOCAL", 5));
    LXPCClientManager::Disconnect(key, "Test.Local", 5);
    EXPECT_FALSE(LXPCClientManager::IsConnectionValid(key, "test.local", 5));
    EXPECT_TRUE(LXPCClientManager::IsConnectionValid(key, "test.local", 0));
    EXPECT_FALSE(LXPCClientManager::Connect(key, "no.such.service", 0, true));
    EXPECT_FALSE(LXPCClientManager::Connect(key, "../escape", 0, true));
}

TEST_F(XpcLocal, TwoPeersOnOneEndpointTheNewestGetsTheSends)
{
    Recorder &owner = a, &first = b, &second = c;
    int ownerKey = LXPCClientManager::Create(&owner);
    LXPCClientManager::AddKeys(ownerKey, arRIZAdovavTxKeys, false);
    LXPCObject* e = LXPCClientManager::CreateEndPoint(ownerKey, "peer", 1);
    ASSERT_TRUE(e);
    int k1 = LXPCClientManager::Create(&first);
    int k2 = LXPCClientManager::Create(&second);
    // The peers play the plug-in's part here: the owner sends with the Tx keys and they read with
    // the Rx keys.
    for (int k : {k1, k2})
        LXPCClientManager::AddKeys(k, arRIZAdovavRxKeys, true);
    ASSERT_TRUE(LXPCClientManager::ConnectEndPoint(k1, "owner", 1, e));
    EXPECT_FALSE(LXPCClientManager::ConnectEndPoint(k1, "OWNER", 1, e));
    // The owner has to have recorded the first peer before the second connects, otherwise it would
    // not be settled which of them is the newest.
    for (int i = 0; i < 500 && !LXPCClientManager::IsConnectionValid(ownerKey, "peer", 1); ++i)
        SleepMs(10);
    ASSERT_TRUE(LXPCClientManager::ConnectEndPoint(k2, "owner", 1, e));
    e->Release();
    // Wait until the owner has recorded the second peer too.
    LXPCData probe = LRIZAdovavBoolItem(kXPCKeyStartRecording, true);
    // The name and id are already valid through the first peer, so IsConnectionValid cannot tell
    // when the second has been recorded. Probes are sent until one reaches it; earlier ones may go
    // to the first peer, which is why its count is taken afterwards.
    for (int i = 0; i < 500 && second.Count(Recorder::Event::Message) == 0; ++i) {
        LXPCClientManager::GetClient(ownerKey)->SendMessage("peer", 1, &probe, 1, false);
        SleepMs(20);
    }
    ASSERT_GT(second.Count(Recorder::Event::Message), 0);
    EXPECT_FALSE(LXPCClientManager::CreateEndPoint(ownerKey, "PEER", 1)) << "name and id are taken";
    int firstBefore = first.Count(Recorder::Event::Message);
    LXPCData stop = LRIZAdovavBoolItem(kXPCKeyStopRecording, true);
    LXPCClientManager::GetClient(ownerKey)->SendMessage("peer", 1, &stop, 1, false);
    ASSERT_TRUE(second.WaitFor(Recorder::Event::Message, kXPCKeyStopRecording));
    // Time for a message that went to the wrong peer to arrive. The check with 0 ms then looks
    // once, without waiting.
    SleepMs(100);
    EXPECT_EQ(first.Count(Recorder::Event::Message), firstBefore);
    EXPECT_FALSE(first.WaitFor(Recorder::Event::Message, kXPCKeyStopRecording, nullptr, 0));
}

TEST_F(XpcLocal, SuspendedConnectionHoldsItsMessagesUntilResumed)
{
    Recorder &owner = a, &peer = b;
    int ownerKey = LXPCClientManager::Create(&owner);
    LXPCClientManager::AddKeys(ownerKey, arRIZAdovavTxKeys, false);
    LXPCObject* e = LXPCClientManager::CreateEndPoint(ownerKey, "peer", 1);
    int peerKey = LXPCClientManager::Create(&peer);
    LXPCClientManager::AddKeys(peerKey, arRIZAdovavRxKeys, true);
    ASSERT_TRUE(LXPCClientManager::ConnectEndPoint(peerKey, "owner", 1, e));
    e->Release();
    for (int i = 0; i < 500 && !LXPCClientManager::IsConnectionValid(ownerKey, "peer", 1); ++i)
        SleepMs(10);
    LXPCClientManager::Suspend(peerKey, "Owner", 1);
    LXPCData start = LRIZAdovavBoolItem(kXPCKeyStartRecording, true);
    LXPCClientManager::GetClient(ownerKey)->SendMessage("peer", 1, &start, 1, false);
    // Nothing may come within 300 ms. After Resume the same message must arrive without being sent
    // again, so it was held and not dropped.
    EXPECT_FALSE(peer.WaitFor(Recorder::Event::Message, kXPCKeyStartRecording, nullptr, 300));
    LXPCClientManager::Resume(peerKey, "owner", 1);
    EXPECT_TRUE(peer.WaitFor(Recorder::Event::Message, kXPCKeyStartRecording));
    // Suspended again and then closed: the connection is resumed, silenced and ended cleanly.
    LXPCClientManager::Suspend(peerKey, "owner", 1);
    LXPCClientManager::Disconnect(peerKey, "owner", 1);
    EXPECT_FALSE(LXPCClientManager::IsConnectionValid(peerKey, "owner", 1));
    ASSERT_TRUE(owner.WaitFor(Recorder::Event::Error, nullptr));
    // A peer on an endpoint that ends is reported as invalid, which is final, while the end of a
    // service connection is reported as interrupted.
    EXPECT_EQ(owner.Events().back().error, LXPCErrorConnectionInvalid);
    EXPECT_TRUE(WaitUntil([&] { return !LXPCClientManager::IsConnectionValid(ownerKey, "peer", 1); }))
        << "an ended peer's record is dropped";
}

// Peers of an endpoint come and go (an audio host that starts again): each one that ends gives
// back its record, its socket and its queue's wake pipe.
TEST_F(XpcLocal, EndedEndpointPeersLeaveNoRecordsOrDescriptors)
{
    int key = LXPCClientManager::Create(&a);
    LXPCObject* e = LXPCClientManager::CreateEndPoint(key, "peer", 1);
    ASSERT_TRUE(e);
    // The address is copied out, so the cycles can connect by it after the object has been
    // released.
    const platform::ipc::Endpoint endpoint = e->GetEndpoint();
    e->Release();
    // Connects below the client layer, so only the owner's side is recorded by the manager. Both
    // waits are needed: without the first, the check for a dropped record could pass before there
    // was one.
    auto cycle = [&] {
        auto c = platform::ipc::Connection::ConnectEndpoint(endpoint);
        if (!c)
            return false;
        bool recorded = WaitUntil([&] { return LXPCClientManager::IsConnectionValid(key, "peer", 1); });
        c->Cancel();
        return recorded && WaitUntil([&] { return !LXPCClientManager::IsConnectionValid(key, "peer", 1); });
    };
    ASSERT_TRUE(cycle());  // threads and allocator pools are set up by the first one
    // Counted after a full cycle, so what is set up once does not look like a leak. With a slack
    // of 2, even one descriptor lost in each of the 100 cycles goes far over the limit.
    const int before = qtest::OpenDescriptorCount();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(cycle()) << "cycle " << i;
    // The last queues may still be on their way out.
    EXPECT_TRUE(WaitUntil([&] { return qtest::OpenDescriptorCount() <= before + 2; }))
        << qtest::OpenDescriptorCount() - before << " descriptors more than before";
}

TEST_F(XpcLocal, UnansweredReplyEndsWithAnErrorAfterTheSetTime)
{
    // The local server has no handler that answers.
    int key = LXPCClientManager::Create(&a);
    ASSERT_TRUE(LXPCClientManager::Connect(key, "test.local", 0, true));
    LXPCClientManager::AddKeys(key, arRIZAdovavTxKeys, false);
    LXPCClient* c = LXPCClientManager::GetClient(key);
    c->nReplyTimeoutMs = 200;
    LXPCData ask = LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true);
    // Taken before the send, so the measured time cannot come out shorter than the time the client
    // really waited.
    auto start = std::chrono::steady_clock::now();
    c->SendMessage("test.local", 0, &ask, 1, true);
    Recorder::Event e;
    ASSERT_TRUE(a.WaitFor(Recorder::Event::Error, nullptr, &e));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(e.error, LXPCErrorOther);
    // The request did reach the server, so the error stands for the missing answer and not for a
    // failed delivery.
    EXPECT_TRUE(serverEvents.WaitFor(Recorder::Event::Message, kXPCKeyRequestEndpoint));
    EXPECT_EQ(a.Count(Recorder::Event::Reply), 0);
}

TEST_F(XpcLocal, ServerAnswersEachClientOnItsOwnConnectionAndDropsOne)
{
    std::mutex m;
    std::vector<long> connections;
    // Answers with twice the value, so 1.5 gives 3 and -4 gives -8, and a reply on the wrong
    // connection would show. The hook runs on a queue, so the connection list has its own mutex.
    serverEvents.onMessage = [&](long connection, long message, std::vector<Seen>& items) {
        {
            std::lock_guard<std::mutex> lk(m);
            connections.push_back(connection);
        }
        LList<LXPCDataListable> reply;
        reply.AddHead(new LXPCDataListable());
        *static_cast<LXPCData*>(reply.head) = LRIZAdovavDoubleItem(kXPCKeyVolumeChanged, items[0].d * 2);
        server->SendReply(connection, message, reply);
    };
    int ka = LXPCClientManager::Create(&a);
    int kb = LXPCClientManager::Create(&b);
    for (int k : {ka, kb}) {
        ASSERT_TRUE(LXPCClientManager::Connect(k, "test.local", 0, true));
        LXPCClientManager::AddKeys(k, arRIZAdovavTxKeys, false);
        LXPCClientManager::AddKeys(k, arRIZAdovavRxKeys, true);
    }
    LXPCData va = LRIZAdovavDoubleItem(kXPCKeyVolumeChanged, 1.5);
    LXPCData vb = LRIZAdovavDoubleItem(kXPCKeyVolumeChanged, -4.0);
    LXPCClientManager::GetClient(ka)->SendMessage("test.local", 0, &va, 1, true);
    LXPCClientManager::GetClient(kb)->SendMessage("test.local", 0, &vb, 1, true);
    Recorder::Event ra, rb;
    ASSERT_TRUE(a.WaitFor(Recorder::Event::Reply, kXPCKeyVolumeChanged, &ra));
    ASSERT_TRUE(b.WaitFor(Recorder::Event::Reply, kXPCKeyVolumeChanged, &rb));
    EXPECT_EQ(ra.items[0].d, 3.0);
    EXPECT_EQ(rb.items[0].d, -8.0);
    EXPECT_EQ(server->GetConnectionCount(), 2u);
    // EvMessageSent follows each reply on the server's side.
    for (int i = 0; i < 500 && serverEvents.Count(Recorder::Event::Sent) < 2; ++i)
        SleepMs(10);
    EXPECT_EQ(serverEvents.Count(Recorder::Event::Sent), 2);

    // The server ends the first client's connection: that client hears it, the other does not.
    long first;
    {
        std::lock_guard<std::mutex> lk(m);
        ASSERT_EQ(connections.size(), 2u);
        EXPECT_NE(connections[0], connections[1]);
        first = connections[0];
    }
    // Which client was heard first is not fixed. The number sent on that connection settles it, as
    // only the first client sent 1.5.
    bool firstIsA = [&] {
        auto events = serverEvents.Events();
        for (auto& e : events)
            if (e.kind == Recorder::Event::Message && e.connection == first)
                return e.items[0].d == 1.5;
        return false;
    }();
    server->Disconnect(first);
    EXPECT_EQ(server->GetConnectionCount(), 1u);
    Recorder& dropped = firstIsA ? a : b;
    Recorder& kept = firstIsA ? b : a;
    Recorder::Event err;
    ASSERT_TRUE(dropped.WaitFor(Recorder::Event::Error, nullptr, &err));
    EXPECT_EQ(err.error, LXPCErrorConnectionInterrupted) << "a service connection is interrupted, not invalid";
    // Time for an error that reached the wrong client to show before its count is checked.
    SleepMs(100);
    EXPECT_EQ(kept.Count(Recorder::Event::Error), 0);
    server->Disconnect(first);  // nothing left to end
    EXPECT_EQ(server->GetConnectionCount(), 1u);
}

TEST_F(XpcLocal, RefusedPeerIsReportedToTheServer)
{
    // This program is no longer accepted: the server refuses our own connection.
    platform::ipc::SetAcceptedPrograms({"/usr/bin/true"});
    Recorder& r = a;
    int key = LXPCClientManager::Create(&r);
    // Connecting still succeeds, because the refusal is made on the server's side afterwards. The
    // client learns of it only through its error callback, and the server never counts the
    // connection.
    ASSERT_TRUE(LXPCClientManager::Connect(key, "test.local", 0, true));
    ASSERT_TRUE(serverEvents.WaitFor(Recorder::Event::Refused, nullptr));
    EXPECT_EQ(server->GetConnectionCount(), 0u);
    ASSERT_TRUE(r.WaitFor(Recorder::Event::Error, nullptr));
}

}  // namespace
