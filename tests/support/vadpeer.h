// Stand-ins for the two programs the virtual device talks to, built on the message layer as those
// programs are: the helper service (answers REQUEST_ENDPOINT with the application's endpoint and
// can push a new one) and the application (a listener for the device's connection; it counts
// START_RECORDING and STOP_RECORDING and sends AUDIO_DATA).
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <llib/vdevice/lrizadovavkeys.h>
#include <llib/vdevice/lvadinterface.h>
#include <llib/ipc/lxpcbase.h>
#include <llib/ipc/lxpcserver.h>
#include <platform/ipc.h>
#include <testsupport.h>

namespace vadpeer {

// Checks `done` until it holds or `ms` have passed; a readiness wait gives it qtest::kReadyMs.
inline bool WaitFor(int ms, const std::function<bool()>& done) { return qtest::WaitUntil(done, ms); }

inline LList<LXPCDataListable> OneItem(const LXPCData& item) {
    LList<LXPCDataListable> list;
    list.AddHead(new LXPCDataListable());
    *static_cast<LXPCData*>(list.head) = item;
    return list;
}

// The application: its endpoint, what the device told it, and audio towards the device.
class App : public LXPCClientEventNotify {
public:
    App() : LXPCClientEventNotify(true, true) {
        key = LXPCClientManager::Create(this);
        LXPCClientManager::AddKeys(key, arRIZAdovavTxKeys, false);
        LXPCClientManager::AddKeys(key, arRIZAdovavRxKeys, true);
        endpoint = LXPCClientManager::CreateEndPoint(key, kXPCEndPointConnectionName, kXPCEndPointConnectionId);
    }
    ~App() override {
        if (endpoint) endpoint->Release();
        LXPCClientManager::Destroy(key);
        if (channel >= 0) close(channel);
    }

    bool DeviceConnected() {
        return LXPCClientManager::IsConnectionValid(key, kXPCEndPointConnectionName, kXPCEndPointConnectionId);
    }
    void SendAudio(const float* samples, size_t count) {
        const LXPCData item = LRIZAdovavDataItem(kXPCKeyAudioData, samples, count * 4);
        if (LXPCClient* c = LXPCClientManager::GetClient(key))
            c->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &item, 1, false);
    }
    // Samples as one datagram on the newest audio channel, as the application writes them: the
    // send time, then the samples. The send's result (-1 with errno when the channel is gone).
    ssize_t SendOnChannel(const float* samples, size_t count) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(mutex);
            fd = channel;
        }
        std::vector<unsigned char> datagram(kRIZAdovavChannelStampBytes + count * 4);
        const uint64_t stamp = LVADHostTimeNow();
        std::memcpy(datagram.data(), &stamp, sizeof stamp);
        if (count) std::memcpy(datagram.data() + kRIZAdovavChannelStampBytes, samples, count * 4);
        return send(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    // "start" and "stop", in the order they came.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::string EventText() {
        std::string out;
        for (auto& e : Events()) out += e + " ";
        return out;
    }

    void EvConnectionError(long, LXPCErrorType) override {}
    void EvMessageSent(long) override {}
    void EvMessageReceived(long, long, LXPCData const* items, unsigned long count) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (unsigned long i = 0; i < count; ++i) {
            if (std::strcmp(items[i].szName, kXPCKeyStartRecording) == 0) events.push_back("start");
            if (std::strcmp(items[i].szName, kXPCKeyStopRecording) == 0) events.push_back("stop");
            // The device's audio channel: kept for SendOnChannel when asked to, else closed (a
            // received descriptor is the receiver's).
            if (std::strcmp(items[i].szName, kXPCKeyAudioChannel) == 0 && items[i].nValue >= 0) {
                if (keepChannel) {
                    if (channel >= 0) close(channel);
                    channel = int(items[i].nValue);
                } else {
                    close(int(items[i].nValue));
                }
                ++channels;
            }
        }
    }

    int key = 0;
    LXPCObject* endpoint = nullptr;
    std::mutex mutex;
    std::vector<std::string> events;
    // Channels the device gave; with keepChannel the newest is kept (under mutex).
    std::atomic<int> channels{0};
    bool keepChannel = false;
    int channel = -1;
};

// The helper service: hands out the endpoint it was given and remembers who asked.
class Helper : public LXPCServerEventNotify {
public:
    Helper() : LXPCServerEventNotify(false, true), server(this) {
        server.AddKeys(arRIZAdovavTxKeys, true);
        server.AddKeys(arRIZAdovavRxKeys, false);
        listening = server.Listen(kRIZAdovavServiceName);
    }
    ~Helper() override {
        std::lock_guard<std::mutex> lock(mutex);
        if (endpoint) endpoint->Release();
    }

    // The endpoint given out from now on (null: none); pushed to the plug-in when it asked before.
    void SetEndpoint(LXPCObject* e, bool push) {
        long to;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (e) e->Retain();
            if (endpoint) endpoint->Release();
            endpoint = e;
            to = plugin;
        }
        if (push && to != -1 && e) server.SendMessage(to, OneItem(LRIZAdovavObjectItem(kXPCKeySendEndpoint, e)), false);
    }

    void EvConnectionError(long connection, LXPCErrorType type) override {
        if (type == LXPCErrorConnectionInterrupted) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (connection == plugin) plugin = -1;
        }
        server.Disconnect(connection);
    }
    void EvMessageSent(long) override {}
    void EvMessageReceived(long connection, long message, LList<LXPCDataListable> const& items) override {
        for (const LXPCDataListable* p = items.head; p; p = p->next) {
            if (std::strcmp(p->szName, kXPCKeyRequestEndpoint) != 0) continue;
            std::lock_guard<std::mutex> lock(mutex);
            plugin = connection;
            ++requests;
            // With no endpoint stored the reply carries no SEND_ENDPOINT at all.
            server.SendReply(connection, message, OneItem(LRIZAdovavObjectItem(kXPCKeySendEndpoint, endpoint)));
        }
    }

    LXPCMachServer server;
    bool listening = false;
    std::mutex mutex;
    LXPCObject* endpoint = nullptr;
    long plugin = -1;
    std::atomic<int> requests{0};
};

}  // namespace vadpeer
