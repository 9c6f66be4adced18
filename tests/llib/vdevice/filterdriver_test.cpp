// ctest-labels: vdevice acceptance
// The application's link to the virtual device against a private PulseAudio server and a helper
// service run in this process: registration, the plug-in request, the device poll with the default
// input, recovery after the device or the helper went away, stops, and the audio sink.
#include <llib/core/lprocess.h>
#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>
#include <llib/vdevice/lrizadovavnotify.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lvadinstaller.h>
#include <llib/vdevice/lfilterdriver.h>
#include <llib/vdevice/lrizadovavkeys.h>
#include <llib/ipc/lxpcserver.h>

#include <platform/audio.h>
#include <platform/ipc.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pulsefixture.h"
#include "testsupport.h"

namespace {

constexpr char kVirtualSource[] = "quelor_virtual_device";

bool Poll(int ms, const std::function<bool()>& done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string Setting(const char* key)
{
    char out[260] = {};
    LUserSettingGetString("Audio", key, "", out);
    return out;
}

// A client standing in for the plug-in: asks the helper for the endpoint, connects to it, records
// what the application sends.
class FakePlugIn : public LXPCClientEventNotify {
public:
    FakePlugIn() : LXPCClientEventNotify(true, true)
    {
        client = std::make_unique<LXPCClient>(this);
        client->AddKeys(arRIZAdovavTxKeys, false);
        client->AddKeys(arRIZAdovavRxKeys, true);
    }
    ~FakePlugIn() override { client.reset(); }
    void EvConnectionError(long, LXPCErrorType) override {}
    void EvMessageSent(long) override {}
    void EvReplyReceived(long, LXPCData const* items, unsigned long count) override
    {
        std::lock_guard<std::mutex> lk(m);
        for (unsigned long i = 0; i < count; ++i)
            if (LXPCObject* o = LXPCObject::FromItem(items[i]))
                endpoint = o->GetEndpoint().path;
    }
    void EvMessageReceived(long, long, LXPCData const* items, unsigned long count) override
    {
        std::lock_guard<std::mutex> lk(m);
        for (unsigned long i = 0; i < count; ++i)
            if (std::strcmp(items[i].szName, kXPCKeyAudioData) == 0)
                packets.emplace_back(static_cast<const char*>(items[i].Pointer()), items[i].nLength);
    }
    // Asks the helper and connects to the application's endpoint.
    bool Attach()
    {
        if (!client->Connect(kRIZAdovavServiceName, 0, true))
            return false;
        LXPCData ask = LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true);
        client->SendMessage(kRIZAdovavServiceName, 0, &ask, 1, true);
        if (!Poll(5000, [&] {
                std::lock_guard<std::mutex> lk(m);
                return !endpoint.empty();
            }))
            return false;
        LXPCObject* e = LXPCObject::CreateEndpoint(platform::ipc::Endpoint{endpoint});
        bool ok = client->ConnectEndPoint(kXPCEndPointConnectionName, kXPCEndPointConnectionId, e);
        e->Release();
        return ok;
    }
    void Send(const char* key)
    {
        LXPCData item = LRIZAdovavBoolItem(key, true);
        client->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &item, 1, false);
    }
    // Sends `n` samples of silence to the application, as the plug-in sends what a recording program
    // reads.
    void SendSamples(std::size_t n)
    {
        const std::vector<float> samples(n, 0.0f);
        LXPCData item = LRIZAdovavDataItem(kXPCKeyAudioData, samples.data(), n * sizeof(float));
        client->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &item, 1, false);
    }
    std::vector<std::string> Packets()
    {
        std::lock_guard<std::mutex> lk(m);
        return packets;
    }

    std::unique_ptr<LXPCClient> client;
    std::mutex m;
    std::string endpoint;
    std::vector<std::string> packets;
};

class Events : public LFilterDriverNotify {
public:
    void fdntfRecordStart() override { ++starts; }
    void fdntfRecordStop() override { ++stops; }
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
};

// Stops after a given number of waits; counts progress reports.
class StopAfter : public LProcessInterfaceVoid {
public:
    explicit StopAfter(int waits) : left(waits) {}
    bool IsToStop() override { return left < 0; }
    int ProcessWait(unsigned int ms) override { return Step() ? LProcessWaitStop : LProcessInterfaceVoid::ProcessWait(ms); }
    int ProcessWaitSignal(LSignalObjectRef s, unsigned int ms) override
    {
        return Step() ? LProcessWaitStop : LProcessInterfaceVoid::ProcessWaitSignal(s, ms);
    }
    void SetProgress(double) override { ++progressCalls; }
    bool Step() { return --left < 0; }
    int left;
    int progressCalls = 0;
};

class Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        pulse = std::make_unique<qtest::PulseServer>();
        if (!pulse->ok())
            GTEST_SKIP() << "no private PulseAudio: " << pulse->why();
        platform::audio::Disconnect();
        platform::ipc::SetAcceptedPrograms({platform::ipc::OwnExecutable()});
        ASSERT_EQ(qtest::Run({"mkdir", "-p", own / "QuelorVirtualAudioDevice.driver/Contents"}).status, 0);
        qtest::WriteFile(own / "QuelorVirtualAudioDevice.driver/Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
                         "<string>9.04</string></dict></plist>");
        StartHelper();
        link = std::make_unique<LFilterDriver>();
        link->nReplyWaitMs = 5000;
        link->nDeviceWaitMs = 5000;
        link->SetNotify(&events);
    }
    void TearDown() override
    {
        link.reset();
        StopHelper();
        platform::ipc::SetAcceptedPrograms({});
        platform::audio::Disconnect();
        pulse.reset();
    }

    void StartHelper()
    {
        notify = std::make_unique<LRIZAdovavNotify>();
        LRIZAdovavInstallEnv env;
        env.sourceBundle = own / "QuelorVirtualAudioDevice.driver";
        env.plugInFolder = LVADPlugInFolder();
        env.isDeviceListed = &LVADIsDeviceListed;
        // The audio host's part: publish a source named like the device.
        env.restartAudioHost = [this] {
            ++restarts;
            if (!HasDevice())
                LoadDevice();
            return true;
        };
        notify->SetInstallEnv(env);
        server = std::make_unique<LXPCMachServer>(notify.get());
        notify->SetXPCServer(server.get());
        server->AddKeys(arRIZAdovavTxKeys, true);
        server->AddKeys(arRIZAdovavRxKeys, false);
        ASSERT_TRUE(server->Listen(kRIZAdovavServiceName));
    }
    void StopHelper()
    {
        server.reset();
        notify.reset();
    }
    bool HasDevice() { return pulse->Pactl({"list", "short", "sources"}).out.find(kVirtualSource) != std::string::npos; }
    void LoadDevice()
    {
        auto r = pulse->Pactl({"load-module", "module-remap-source", std::string("source_name=") + kVirtualSource,
                               std::string("master=") + qtest::PulseServer::kMicFeed + ".monitor",
                               "source_properties='device.description=\"Quelor Virtual Device\"'"});
        module = r.out;
        EXPECT_EQ(r.status, 0) << r.err;
    }
    void UnloadDevice()
    {
        while (!module.empty() && (module.back() == '\n'))
            module.pop_back();
        pulse->Pactl({"unload-module", module});
        ASSERT_TRUE(Poll(3000, [&] { return !HasDevice(); }));
    }
    std::string DefaultSource()
    {
        std::string s = pulse->Pactl({"get-default-source"}).out;
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }

    std::unique_ptr<qtest::PulseServer> pulse;
    qtest::TempDir own;
    std::unique_ptr<LRIZAdovavNotify> notify;
    std::unique_ptr<LXPCMachServer> server;
    std::unique_ptr<LFilterDriver> link;
    Events events;
    std::atomic<int> restarts{0};
    std::string module;
};

TEST_F(Link, RegistersAsksForThePlugInAndMakesTheDeviceTheDefaultInput)
{
    ASSERT_EQ(DefaultSource(), qtest::PulseServer::kMic);
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    EXPECT_TRUE(notify->HasStoredEndpoint());
    EXPECT_EQ(LVADBundleVersion(LVADInstalledDriverPath()), "9.04");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(DefaultSource(), kVirtualSource);
    EXPECT_EQ(Setting("InputDefault"), qtest::PulseServer::kMic);
    EXPECT_EQ(Setting("InputDefaultChannel"), "0");

    // Later calls find everything in place: no new request, the default stays.
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(Setting("InputDefault"), qtest::PulseServer::kMic);

    // The remembered input comes back as the default.
    EXPECT_TRUE(LVADRestoreDefaultInput());
    EXPECT_TRUE(Poll(2000, [&] { return DefaultSource() == qtest::PulseServer::kMic; }));
}

TEST_F(Link, NeverRemembersTheVirtualDeviceAsTheUsersInput)
{
    LoadDevice();
    ASSERT_TRUE(Poll(3000, [&] { return HasDevice(); }));
    pulse->Pactl({"set-default-source", kVirtualSource});
    ASSERT_TRUE(LUserSettingSetString("Audio", "Recorder", kVirtualSource));
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    // The first other input of the list takes the place of the virtual device.
    unsigned id = 0;
    char uid[260] = {};
    char name[260] = {};
    int index = 0;
    for (;; ++index) {
        ASSERT_TRUE(LSoundRecordDevice::FindDeviceByIndex(index, id, uid, name));
        if (std::strcmp(uid, kVirtualSource) != 0)
            break;
    }
    EXPECT_EQ(Setting("InputDefault"), uid);
    EXPECT_EQ(Setting("Recorder"), uid);
    EXPECT_EQ(Setting("RecorderChannel"), "0");
    EXPECT_EQ(DefaultSource(), kVirtualSource);
}

TEST_F(Link, WithNoOtherInputTheDeviceIsStillMadeTheDefault)
{
    // Take the test microphones away: the virtual device will be the only input.
    std::string modules = pulse->Pactl({"list", "short", "modules"}).out;
    for (const char* source : {qtest::PulseServer::kMic, qtest::PulseServer::kMonoMic}) {
        std::size_t at = modules.find(std::string("source_name=") + source + " ");
        ASSERT_NE(at, std::string::npos) << modules;
        std::size_t start = modules.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        pulse->Pactl({"unload-module", modules.substr(start, modules.find('\t', start) - start)});
    }
    EXPECT_FALSE(link->Connect(kLVADDriverName));
    EXPECT_FALSE(link->WasStopped());
    EXPECT_EQ(DefaultSource(), kVirtualSource);
    EXPECT_EQ(Setting("InputDefault"), "");
}

TEST_F(Link, WithoutTheBundleTheEndpointIsStillRegistered)
{
    link->nDeviceWaitMs = 300;
    EXPECT_FALSE(link->Connect("Missing.driver"));
    EXPECT_TRUE(notify->HasStoredEndpoint());
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(LVADPathExists(LVADInstalledDriverPath()));
}

TEST_F(Link, AsksTheHelperAgainWhenTheDeviceIsGone)
{
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    ASSERT_EQ(restarts, 1);
    UnloadDevice();  // the audio host ended
    StopAfter progress(1000);
    ASSERT_TRUE(link->Connect(progress, kLVADDriverName));
    EXPECT_EQ(restarts, 2);
    // PulseAudio lists the module's source before it answers the helper's load: the device is back
    // at the first look after the answer, with no poll and no progress, and the default at once.
    // PipeWire's server answers first and lists the new source a moment later (on a busy machine,
    // after the first look); its session manager then makes the returning device the default
    // again, as the user had chosen it, in a moment of its own.
    if (qtest::OnPipeWire()) {
        EXPECT_TRUE(qtest::WaitUntil([this] { return DefaultSource() == kVirtualSource; })) << DefaultSource();
    } else {
        EXPECT_EQ(DefaultSource(), kVirtualSource);
        EXPECT_EQ(progress.progressCalls, 0);
    }
}

TEST_F(Link, RegistersAgainWithAHelperThatStartedAgain)
{
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    StopHelper();
    ASSERT_TRUE(Poll(5000, [&] { return link->IsHelperLost(); }));
    StartHelper();
    EXPECT_FALSE(notify->HasStoredEndpoint());
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    EXPECT_TRUE(notify->HasStoredEndpoint());
    EXPECT_FALSE(link->IsHelperLost());
}

// A helper that was still ending can take the registration and drop it unanswered while the
// next one starts: the registration goes again, to the one that answers.
TEST_F(Link, ARegistrationDroppedByAnEndingHelperIsSentToTheNextOne)
{
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    StopHelper();
    ASSERT_TRUE(Poll(5000, [&] { return link->IsHelperLost(); }));

    const std::string path = platform::ipc::SocketFolder() + "/" + kRIZAdovavServiceName;
    ::unlink(path.c_str());
    int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listening, 4), 0);

    std::atomic<bool> dropped{false};
    std::thread ending([&] {
        pollfd p{listening, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return;
        int taken = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        // Whatever the link sent first (the registration) is read, never answered.
        pollfd q{taken, POLLIN, 0};
        char bytes[4096];
        if (taken >= 0 && ::poll(&q, 1, 10000) == 1 && ::read(taken, bytes, sizeof bytes) > 0)
            dropped = true;
        ::close(listening);
        ::unlink(path.c_str());
        StartHelper();  // the next helper is there before the first one's connection ends
        if (taken >= 0)
            ::close(taken);
    });
    const bool connected = link->Connect(kLVADDriverName);
    ending.join();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(notify->HasStoredEndpoint()) << "the registration went only to the helper that ended";
    EXPECT_FALSE(link->IsHelperLost());
}

TEST_F(Link, AStopIsReportedAsStopped)
{
    // Stopped while waiting for the helper's first reply, and while polling for the device.
    for (int waits : {0, 3}) {
        StopHelper();
        StartHelper();
        link = std::make_unique<LFilterDriver>();
        link->nDeviceWaitMs = 5000;
        if (waits > 0) {
            // No device will come: the audio host's part does nothing.
            LRIZAdovavInstallEnv env;
            env.sourceBundle = own / "QuelorVirtualAudioDevice.driver";
            env.plugInFolder = LVADPlugInFolder();
            env.isDeviceListed = [] { return false; };
            env.restartAudioHost = [] { return true; };
            notify->SetInstallEnv(env);
        }
        StopAfter progress(waits);
        EXPECT_FALSE(link->Connect(progress, kLVADDriverName)) << waits;
        EXPECT_TRUE(link->WasStopped()) << waits;
        EXPECT_EQ(DefaultSource(), qtest::PulseServer::kMic) << waits;
        EXPECT_EQ(Setting("InputDefault"), "") << waits;
    }
}

TEST_F(Link, FailsWhenNeitherHelperNorDeviceComes)
{
    StopHelper();
    link->nDeviceWaitMs = 300;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link->Connect(kLVADDriverName));
    EXPECT_FALSE(link->WasStopped());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(DefaultSource(), qtest::PulseServer::kMic);
}

TEST_F(Link, SinkSendsAudioToThePlugInAndRecordingEventsComeBack)
{
    LSoundSink sink = LFilterDriverSink::OpenSink(44100, 2, kLVADDriverName, *link);
    ASSERT_FALSE(sink.IsError());
    FakePlugIn plugIn;
    ASSERT_TRUE(plugIn.Attach());

    std::vector<float> block(2 * 1000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(i) / 2000.0f - 0.5f;
    // A block larger than one packet goes out in pieces that together hold every sample.
    std::vector<float> big(2 * 40000, 0.25f);
    big.back() = -0.75f;
    ASSERT_TRUE(Poll(5000, [&] {
        // The plug-in's connection is accepted on the link's own queue: write until it is there.
        sink->Write(block.data(), 1000);
        return !plugIn.Packets().empty();
    }));
    sink->Write(block.data(), 0);
    sink->Write(big.data(), 40000);
    // Blocks written while the plug-in was connecting may still arrive first: the empty message
    // marks where the rest begins.
    std::size_t empty = 0;
    ASSERT_TRUE(Poll(5000, [&] {
        auto p = plugIn.Packets();
        for (empty = 0; empty < p.size() && !p[empty].empty(); ++empty) {
        }
        return empty + 2 < p.size();
    }));
    auto packets = plugIn.Packets();
    // Compared as a whole (not printed: the texts are large).
    for (std::size_t i = 0; i < empty; ++i)
        EXPECT_TRUE(packets[i] == std::string(reinterpret_cast<const char*>(block.data()), block.size() * 4)) << i;
    EXPECT_EQ(packets[empty + 1].size(), LUFAudioPacket::kSampleBytes);
    std::string joined = packets[empty + 1] + packets[empty + 2];
    EXPECT_TRUE(joined == std::string(reinterpret_cast<const char*>(big.data()), big.size() * 4));
    EXPECT_EQ(packets.size(), empty + 3);

    plugIn.Send(kXPCKeyStartRecording);
    plugIn.Send(kXPCKeyStopRecording);
    EXPECT_TRUE(Poll(3000, [&] { return events.starts == 1 && events.stops == 1; }));
    EXPECT_FALSE(link->SendAudioPacket(nullptr));
}

// A recording the plug-in started before anyone listened (a program that opened the device the
// moment it was published, while the application still waited for it) is told to the listener set
// afterwards, once; a recording that has stopped is not.
TEST_F(Link, ARecordingStartedBeforeAnyoneListenedIsToldToTheListenerSetLater)
{
    link->SetNotify(nullptr);
    ASSERT_TRUE(link->Connect(kLVADDriverName));
    FakePlugIn plugIn;
    ASSERT_TRUE(plugIn.Attach());
    // The messages of one connection arrive in order: once the samples sent after a message are
    // in, the message has been handled.
    auto sendAndWait = [&](const char* key) {
        const std::uint64_t before = link->GetReceivedSampleCount();
        plugIn.Send(key);
        plugIn.SendSamples(4);
        return Poll(5000, [&] { return link->GetReceivedSampleCount() > before; });
    };
    ASSERT_TRUE(sendAndWait(kXPCKeyStartRecording));
    EXPECT_EQ(events.starts, 0);
    link->SetNotify(&events);
    EXPECT_EQ(events.starts, 1);
    // The same listener again (an engine rebuilding its chain) is not told twice.
    link->SetNotify(&events);
    EXPECT_EQ(events.starts, 1);
    ASSERT_TRUE(sendAndWait(kXPCKeyStopRecording));
    EXPECT_EQ(events.stops, 1);
    link->SetNotify(nullptr);
    link->SetNotify(&events);
    EXPECT_EQ(events.starts, 1);
}

}  // namespace
