// ctest-labels: vdevice
// The helper's message handler behind a real server in this process: clients playing the
// application and the plug-in exchange NEW_ENDPOINT, REQUEST_ENDPOINT, SEND_ENDPOINT and
// LOAD_DRIVER with it over sockets.
#include <llib/vdevice/lrizadovavnotify.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lrizadovavkeys.h>
#include <llib/ipc/lxpcserver.h>

#include <platform/ipc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"

namespace {

// Runs the helper's message handler behind a real server, with clients in the same process. The
// fixture gives the handler a private install environment before it listens; the tests then
// register endpoints, ask for them or request an installation. Answers and pushes arrive through
// callbacks that store them under a mutex, and the tests wait on that store or on the handler's
// own state. Clients live in a test body, so they are gone before the server and handler are taken
// down.
constexpr char kService[] = "test.helper";

// One entry stands for one item, not for one message. The endpoint stays empty unless the item is
// an object that yields one.
struct Seen {
    std::string name;
    std::int64_t value = 0;
    std::string endpoint;
};

// A client's callback object that records replies and messages.
class Recorder : public LXPCClientEventNotify {
public:
    Recorder() : LXPCClientEventNotify(true, true) {}
    void EvConnectionError(long, LXPCErrorType) override {}
    void EvMessageSent(long) override {}
    // Pushes and replies are kept apart because SEND_ENDPOINT can arrive either way, and the tests
    // check which way it took.
    void EvMessageReceived(long, long, LXPCData const* items, unsigned long count) override { Add(messages, items, count); }
    void EvReplyReceived(long, LXPCData const* items, unsigned long count) override { Add(replies, items, count); }

    // The condition runs with m held, so it must read messages and replies directly; calling
    // Messages(), Replies() or Peer::Count() on the same recorder there would lock m a second
    // time. It is tried before the deadline is looked at, so it runs at least once even with a
    // wait of zero.
    bool WaitFor(const std::function<bool()>& done, int ms = 5000)
    {
        // Polls as well: some conditions are state of the helper, which does not notify us.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lk(m);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            // The wait lets go of m, which is what allows Add() to store an item; a change of
            // helper state is noticed at the next 10 ms wake-up.
            cv.wait_for(lk, std::chrono::milliseconds(10));
        }
        return true;
    }
    std::vector<Seen> Messages()
    {
        std::lock_guard<std::mutex> lk(m);
        return messages;
    }
    std::vector<Seen> Replies()
    {
        std::lock_guard<std::mutex> lk(m);
        return replies;
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<Seen> messages;
    std::vector<Seen> replies;

private:
    void Add(std::vector<Seen>& to, LXPCData const* items, unsigned long count)
    {
        std::lock_guard<std::mutex> lk(m);
        for (unsigned long i = 0; i < count; ++i) {
            Seen s{items[i].szName, items[i].nValue, ""};
            if (items[i].nType == LXPCDataTypeXPCObject)
                if (LXPCObject* o = LXPCObject::FromItem(items[i]))
                    s.endpoint = o->GetEndpoint().path;
            to.push_back(s);
        }
        cv.notify_all();
    }
};

// One client with its recorder, connected to the helper as the application or the plug-in.
struct Peer {
    // Declared before the client so that it is destroyed after it: the client is given a pointer
    // to this recorder for its callbacks.
    Recorder rec;
    std::unique_ptr<LXPCClient> client;
    Peer()
    {
        client = std::make_unique<LXPCClient>(&rec);
        client->AddKeys(arRIZAdovavTxKeys, false);
        client->AddKeys(arRIZAdovavRxKeys, true);
        EXPECT_TRUE(client->Connect(kService, 0, true));
    }
    void Send(const LXPCData& item, bool reply = true) { client->SendMessage(kService, 0, &item, 1, reply); }
    int Count(std::vector<Seen> (Recorder::*what)(), const std::string& name)
    {
        int n = 0;
        for (const auto& s : (rec.*what)())
            n += s.name == name;
        return n;
    }
};

class Broker : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()});
        notify = std::make_unique<LRIZAdovavNotify>();
        LRIZAdovavInstallEnv env;
        env.sourceBundle = dir / "own/QuelorVirtualAudioDevice.driver";
        env.plugInFolder = dir / "HAL";
        env.isDeviceListed = [] { return false; };
        env.restartAudioHost = [this] {
            ++restarts;
            return restartWorks.load();
        };
        notify->SetInstallEnv(env);
        server = std::make_unique<LXPCMachServer>(notify.get());
        notify->SetXPCServer(server.get());
        // The flags are the reverse of those in Peer, because the two ends of a connection see
        // each key from opposite sides.
        server->AddKeys(arRIZAdovavTxKeys, true);
        server->AddKeys(arRIZAdovavRxKeys, false);
        ASSERT_TRUE(server->Listen(kService));
    }
    void TearDown() override
    {
        // The server was built with a bare pointer to the handler, so it has to go first.
        server.reset();
        notify.reset();
        platform::ipc::SetAcceptedPrograms({});
    }

    qtest::ScopedHome home;
    qtest::TempDir dir;
    std::unique_ptr<LRIZAdovavNotify> notify;
    std::unique_ptr<LXPCMachServer> server;
    // Atomic because the restart callback can run on another thread while the test body reads or
    // changes these.
    std::atomic<int> restarts{0};
    std::atomic<bool> restartWorks{true};
};

// An application that registers its endpoint and waits for the reply.
std::string Register(Peer& app, LXPCClient& owner)
{
    LXPCObject* e = owner.CreateEndPoint("EndPointConnection", 1);
    EXPECT_NE(e, nullptr);
    if (!e)
        return std::string();
    std::string path = e->GetEndpoint().path;
    // Counted before sending, so an application that registers again waits for a further reply:
    // with one earlier reply of value 1, the wait ends at the second.
    int before = app.Count(&Recorder::Replies, kXPCKeyNewEndpointReply);
    app.Send(LRIZAdovavObjectItem(kXPCKeyNewEndpoint, e));
    e->Release();
    EXPECT_TRUE(app.rec.WaitFor([&] {
        int n = 0;
        for (const auto& s : app.rec.replies)
            n += s.name == kXPCKeyNewEndpointReply && s.value == 1;
        return n > before;
    }));
    return path;
}

TEST_F(Broker, PassesTheNewestEndpointToThePlugInThatAskedLast)
{
    Peer plugIn;
    // Before any application registered: the reply holds no endpoint (so no item reaches us).
    plugIn.Send(LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true));
    // An empty reply leaves nothing to record, so the wait is on the helper's state, where -1
    // means no plug-in is known. Without it the registration below could overtake the request, and
    // the endpoint would come as a reply instead of a push.
    ASSERT_TRUE(plugIn.rec.WaitFor([&] { return notify->GetPlugInConnection() != -1; }));
    EXPECT_FALSE(notify->HasStoredEndpoint());

    Peer app1;
    const std::string e1 = Register(app1, *app1.client);
    ASSERT_TRUE(plugIn.rec.WaitFor([&] { return !plugIn.rec.messages.empty(); }));
    EXPECT_EQ(plugIn.rec.Messages()[0].name, kXPCKeySendEndpoint);
    EXPECT_EQ(plugIn.rec.Messages()[0].endpoint, e1);
    EXPECT_TRUE(plugIn.rec.Replies().empty());

    // A second application takes over.
    Peer app2;
    const std::string e2 = Register(app2, *app2.client);
    ASSERT_TRUE(plugIn.rec.WaitFor([&] { return plugIn.rec.messages.size() == 2; }));
    EXPECT_EQ(plugIn.rec.Messages()[1].endpoint, e2);

    // A plug-in that asks now gets the stored endpoint in the reply, and from then on the pushes.
    Peer plugIn2;
    plugIn2.Send(LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true));
    ASSERT_TRUE(plugIn2.rec.WaitFor([&] { return !plugIn2.rec.replies.empty(); }));
    EXPECT_EQ(plugIn2.rec.Replies()[0].name, kXPCKeySendEndpoint);
    EXPECT_EQ(plugIn2.rec.Replies()[0].endpoint, e2);
    Peer app3;
    const std::string e3 = Register(app3, *app3.client);
    ASSERT_TRUE(plugIn2.rec.WaitFor([&] { return plugIn2.rec.messages.size() == 1; }));
    EXPECT_EQ(plugIn2.rec.Messages()[0].endpoint, e3);
    // A push that must not come cannot be waited for, so it gets 100 ms to show up. The first
    // plug-in should still hold two messages, for e1 and e2, while e3 went to the second one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(plugIn.rec.Messages().size(), 2u);
}

TEST_F(Broker, ForgetsThePlugInWhenItsConnectionEnds)
{
    {
        Peer plugIn;
        plugIn.Send(LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true));
        ASSERT_TRUE(plugIn.rec.WaitFor([&] { return notify->GetPlugInConnection() != -1; }));
        EXPECT_EQ(server->GetConnectionCount(), 1u);
    }
    // The watcher asks for nothing, so the helper does not take it for a plug-in; it lends its
    // WaitFor() and counts as one open connection.
    Peer watcher;
    ASSERT_TRUE(watcher.rec.WaitFor([&] { return notify->GetPlugInConnection() == -1; }));
    // Registering now pushes to nobody, and still answers.
    Peer app;
    EXPECT_FALSE(Register(app, *app.client).empty());
    EXPECT_TRUE(watcher.rec.WaitFor([&] { return server->GetConnectionCount() == 2; }));
}

TEST_F(Broker, LoadDriverInstallsOurOwnBundleAndRepliesWithTheOutcome)
{
    ASSERT_EQ(qtest::Run({"mkdir", "-p", dir / "own/QuelorVirtualAudioDevice.driver/Contents"}).status, 0);
    qtest::WriteFile(dir / "own/QuelorVirtualAudioDevice.driver/Contents/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
                     "<string>9.04</string></dict></plist>");
    // A bundle the request names elsewhere is never what gets installed.
    ASSERT_EQ(qtest::Run({"mkdir", "-p", dir / "evil/Contents"}).status, 0);
    // Version 99 is higher than 9.04, so using this bundle would show in the version check below
    // rather than be passed over as older.
    qtest::WriteFile(dir / "evil/Contents/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
                     "<string>99</string></dict></plist>");

    Peer app;
    const std::string evil = dir / "evil";
    app.Send(LRIZAdovavStringItem(kXPCKeyLoadDriver, evil.c_str()));
    ASSERT_TRUE(app.rec.WaitFor([&] { return app.rec.replies.size() == 1; }));
    EXPECT_EQ(app.rec.Replies()[0].name, kXPCKeyLoadDriverReply);
    EXPECT_EQ(app.rec.Replies()[0].value, 1);
    EXPECT_EQ(LVADBundleVersion(dir / "HAL/QuelorVirtualAudioDevice.driver"), "9.04");
    EXPECT_EQ(restarts, 1);

    // The audio host cannot be started: the reply says so.
    restartWorks = false;
    // Now 9.04 is installed already, so there is nothing newer to copy, but the unlisted device
    // still calls for a restart. The callback returns false and the reply value becomes 0.
    app.Send(LRIZAdovavStringItem(kXPCKeyLoadDriver, evil.c_str()));
    ASSERT_TRUE(app.rec.WaitFor([&] { return app.rec.replies.size() == 2; }));
    EXPECT_EQ(app.rec.Replies()[1].value, 0);
}

TEST_F(Broker, ApplicationAndPlugInQueuesRunAtTheSameTime)
{
    Peer app;
    Peer plugIn;
    LXPCClient owner(&app.rec);
    LXPCObject* e = owner.CreateEndPoint("EndPointConnection", 1);
    ASSERT_NE(e, nullptr);
    constexpr int kRounds = 200;
    std::thread a([&] {
        for (int i = 0; i < kRounds; ++i)
            app.Send(LRIZAdovavObjectItem(kXPCKeyNewEndpoint, e));
    });
    std::thread p([&] {
        for (int i = 0; i < kRounds; ++i)
            plugIn.Send(LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true));
    });
    a.join();
    p.join();
    // Released only after both joins, since the first thread passes this object in each of its
    // sends.
    e->Release();
    ASSERT_TRUE(app.rec.WaitFor([&] { return app.rec.replies.size() == kRounds; }, 20000));
    // Requests that came before the first registration got replies without an endpoint (nothing
    // is delivered for those); every other reply and every push carries the endpoint.
    Peer late;
    // At least one registration has been handled by now, so this request must find an endpoint
    // whatever the order of the threads was.
    late.Send(LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true));
    ASSERT_TRUE(late.rec.WaitFor([&] { return late.rec.replies.size() == 1; }, 20000));
    EXPECT_EQ(late.rec.Replies()[0].name, kXPCKeySendEndpoint);
    EXPECT_TRUE(notify->HasStoredEndpoint());
    // How many replies are here depends on how the threads interleaved, so the entries are checked
    // one by one and no total is expected.
    for (const auto& s : plugIn.rec.Replies()) {
        EXPECT_EQ(s.name, kXPCKeySendEndpoint);
        EXPECT_FALSE(s.endpoint.empty());
    }
    for (const auto& s : plugIn.rec.Messages())
        EXPECT_EQ(s.name, kXPCKeySendEndpoint);
}

}  // namespace
