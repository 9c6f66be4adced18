#include <llib/vdevice/lvadpluginxpcclient.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <llib/system/lrealtime.h>
#include <llib/vdevice/lfilterdriver.h>
#include <llib/vdevice/lrizadovavkeys.h>
#include <llib/ipc/lxpcbase.h>
#include <platform/ipc.h>

// The link's state. Everything here is guarded by `mutex`, which is never taken on a connection's
// queue while that connection could be cancelled under it: the queue callbacks that must change
// the connections hand the work to `worker` instead.
struct LVADPluginXPCClient::Link : public LXPCClientEventNotify {
    explicit Link(LVADPluginXPCClient& owner) : LXPCClientEventNotify(true, true), client(owner) {
        worker = std::thread([this] { RunWorker(); });
        worker.detach();  // the instance lives as long as the process
    }

    LVADPluginXPCClient& client;
    std::mutex mutex;
    std::atomic<int> key{0};
    bool keysAdded = false;
    LXPCObject* endpoint = nullptr;  // our own reference
    // True between the first client's start of IO and the last one's stop.
    std::atomic<bool> recording{false};
    // Counts peer connections made, so a failure report of an older one never drops a newer one.
    std::atomic<uint64_t> peerGeneration{0};
    // Whether a peer record exists, kept beside the records so the IO thread can ask without
    // taking the registry's or the client's locks.
    std::atomic<bool> appConnected{false};

    // ---- connections (mutex held) ----

    LXPCClient* Client() {
        if (key == 0) key = LXPCClientManager::Create(this);
        LXPCClient* c = LXPCClientManager::GetClient(key);
        if (c && !keysAdded) {
            // The application's connection brings the voice into the ring on its queue thread,
            // each block straight from the connection's read buffer; from its first block on, the
            // thread counts as a stage of the live road.
            c->onQueueStart = [] { LRaiseCallingAudioThread(); };
            c->onDataKey = kXPCKeyAudioData;
            c->nOnDataLargest = LUFAudioPacket::kSampleBytes;
            c->onData = [this](const void* data, size_t size) {
                tRealtimeStage = kRealtimeStageReceive;
                client.ReceiveAudioData(data, size);
            };
            c->AddKeys(arRIZAdovavTxKeys, false);
            c->AddKeys(arRIZAdovavRxKeys, true);
            keysAdded = true;
        }
        return c;
    }

    // Asks the helper for the application's endpoint, opening the helper's service first when
    // there is no connection to it. The audio host can start before the helper does (the
    // application starts the host, then the helper through its registration): a helper that cannot
    // be reached yet is asked again by the worker until it answers, since it can only push the
    // application's endpoint to a plug-in that has asked it once.
    void RequestEndpoint(LXPCClient& c) {
        if (!c.IsConnectionValid(kRIZAdovavServiceName, kRIZAdovavServiceId) &&
            !c.Connect(kRIZAdovavServiceName, kRIZAdovavServiceId, true)) {
            SetHelperUnreached(true);
            return;
        }
        SetHelperUnreached(false);
        const LXPCData item = LRIZAdovavBoolItem(kXPCKeyRequestEndpoint, true);
        c.SendMessage(kRIZAdovavServiceName, kRIZAdovavServiceId, &item, 1, true);
    }

    // After every change of the peer record (mutex held).
    void NotePeerRecord(LXPCClient& c) {
        appConnected.store(c.IsConnectionValid(kXPCEndPointConnectionName, kXPCEndPointConnectionId));
    }

    bool ConnectToApp() {
        LXPCClient* c = Client();
        if (!c) return false;
        if (!endpoint) {
            RequestEndpoint(*c);
            return false;
        }
        c->Disconnect(kXPCEndPointConnectionName, kXPCEndPointConnectionId);
        const bool connected = c->ConnectEndPoint(kXPCEndPointConnectionName, kXPCEndPointConnectionId, endpoint);
        NotePeerRecord(*c);
        if (connected) {
            ++peerGeneration;
            SendChannel(*c);
            return true;
        }
        // The application behind this endpoint is gone: forget it and ask the helper for the
        // current one instead of trying the dead one at every start.
        endpoint->Release();
        endpoint = nullptr;
        RequestEndpoint(*c);
        return false;
    }

    // A new audio channel for the connection just made, before anything else goes on it. Without
    // one (no socket pair to be had) the application keeps sending messages.
    void SendChannel(LXPCClient& c) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
        // Room for a good half second of blocks: the IO cycle takes them every few milliseconds,
        // and while no IO runs the application's blocks find the channel full and are dropped,
        // as the ring would drop them.
        const int room = 1 << 20;
        setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        const LXPCData item = LRIZAdovavFdItem(kXPCKeyAudioChannel, pair[1]);
        c.SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &item, 1, false);
        close(pair[1]);  // the message carries its own duplicate
        client.SetChannel(pair[0]);
    }

    void SendRecording(bool start) {
        if (LXPCClient* c = Client()) {
            const LXPCData item = LRIZAdovavBoolItem(start ? kXPCKeyStartRecording : kXPCKeyStopRecording, true);
            c->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &item, 1, false);
        }
    }

    void StoreEndpoint(LXPCObject* e) {
        if (e) e->Retain();
        if (endpoint) endpoint->Release();
        endpoint = e;
    }

    // ---- events (on the connections' queues) ----

    void Handle(const LXPCData* items, unsigned long count) {
        for (unsigned long i = 0; i < count; ++i) {
            const LXPCData& item = items[i];
            if (std::strcmp(item.szName, kXPCKeyAudioData) == 0) {
                if (item.nType == LXPCDataTypeData && item.nValue != -1) {
                    tRealtimeStage = kRealtimeStageReceive;
                    client.ReceiveAudioData(item.Pointer(), size_t(item.nLength));
                }
            } else if (std::strcmp(item.szName, kXPCKeySendEndpoint) == 0) {
                LXPCObject* e = LXPCObject::FromItem(item);
                if (e) e->Retain();  // valid only during this call otherwise
                // Connecting replaces (and so cancels) the peer connection, which must not happen
                // on a queue that work under the mutex may be waiting for.
                Post([this, e] {
                    std::lock_guard<std::mutex> lock(mutex);
                    StoreEndpoint(e);
                    if (e) {
                        e->Release();
                        // A recording that started while no application was reachable is
                        // announced as soon as one is, or its recorder would get silence for good.
                        if (ConnectToApp() && recording.load()) SendRecording(true);
                    }
                });
            }
        }
    }

    void EvConnectionError(long connection, LXPCErrorType type) override {
        // A peer connection that is gone for good is dropped, so the next start of IO connects
        // afresh instead of sending into a dead connection forever. (The helper's service
        // connection reconnects by itself at the next send.)
        if (type != LXPCErrorConnectionInvalid) return;
        // Read while this report runs on the failed connection's queue: replacing the connection
        // cancels it first, and a cancel waits for a running report, so a later connection always
        // has a later number.
        const uint64_t generation = peerGeneration.load();
        platform::ipc::Connection* c = LXPCConnection::FromHandle(connection);
        if (!c || !c->ServiceName().empty()) return;
        Post([this, generation] {
            std::lock_guard<std::mutex> lock(mutex);
            if (generation != peerGeneration.load()) return;
            if (LXPCClient* cl = Client()) {
                cl->Disconnect(kXPCEndPointConnectionName, kXPCEndPointConnectionId);
                NotePeerRecord(*cl);
            }
        });
    }
    void EvMessageSent(long) override {}
    void EvMessageReceived(long, long, LXPCData const* items, unsigned long count) override { Handle(items, count); }
    void EvReplyReceived(long, LXPCData const* items, unsigned long count) override { Handle(items, count); }

    // ---- the worker ----

    void Post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(workMutex);
            work_.push_back(std::move(work));
        }
        workReady.notify_one();
    }
    // Set under the worker's lock, so that a worker about to wait sees it.
    void SetHelperUnreached(bool unreached) {
        {
            std::lock_guard<std::mutex> lock(workMutex);
            if (helperUnreached == unreached) return;
            helperUnreached = unreached;
        }
        workReady.notify_one();
    }
    void AskUnreachedHelper() {
        std::lock_guard<std::mutex> lock(mutex);
        LXPCClient* c = Client();
        // Once connected to an application the plug-in needs the helper no more until that one goes.
        if (!c || c->IsConnectionValid(kXPCEndPointConnectionName, kXPCEndPointConnectionId)) {
            SetHelperUnreached(false);
            return;
        }
        RequestEndpoint(*c);
    }
    void RunWorker() {
        auto retry = std::chrono::milliseconds(kHelperRetryFirstMs);
        for (;;) {
            std::unique_lock<std::mutex> lock(workMutex);
            auto ready = [this] { return !work_.empty(); };
            if (!helperUnreached) {
                retry = std::chrono::milliseconds(kHelperRetryFirstMs);
                workReady.wait(lock, [&] { return ready() || helperUnreached; });
            } else if (!workReady.wait_for(lock, retry, ready)) {
                // Slower and slower, so a host whose application never comes costs next to nothing.
                retry = std::min(retry * 2, std::chrono::milliseconds(kHelperRetryLastMs));
                lock.unlock();
                AskUnreachedHelper();
                continue;
            }
            if (work_.empty()) continue;
            std::function<void()> w = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            w();
        }
    }

    static constexpr int kHelperRetryFirstMs = 100;
    static constexpr int kHelperRetryLastMs = 2000;
    std::thread worker;
    std::mutex workMutex;
    std::condition_variable workReady;
    std::deque<std::function<void()>> work_;
    bool helperUnreached = false;  // guarded by workMutex
};

LVADPluginXPCClient::LVADPluginXPCClient()
    : mLink(new Link(*this)), mDatagram(new unsigned char[kRIZAdovavMaxChannelBytes]) {}
LVADPluginXPCClient::~LVADPluginXPCClient() { delete mLink; }

LVADPluginXPCClient& LVADPluginXPCClient::GetInstance() {
    // Never destroyed: the audio server's threads may call in until the process ends.
    static LVADPluginXPCClient* instance = new LVADPluginXPCClient;
    return *instance;
}

void LVADPluginXPCClient::Connect() {
    std::lock_guard<std::mutex> lock(mLink->mutex);
    LXPCClient* c = mLink->Client();
    if (!c) return;
    mLink->RequestEndpoint(*c);
}

bool LVADPluginXPCClient::ConnectToApp() {
    std::lock_guard<std::mutex> lock(mLink->mutex);
    return mLink->ConnectToApp();
}

bool LVADPluginXPCClient::IsAppConnected() {
    // Real-time: the IO cycle asks this; the flag follows every change of the record.
    return mLink->appConnected.load();
}

// Not the IO cycle: takes the ring's writer flag from a drain under way, which lasts microseconds.
// It sleeps rather than spins once the drain takes longer: a waiter of higher priority on the IO
// cycle's processor would otherwise never let it finish.
void LVADPluginXPCClient::TakeWriting() {
    for (int tries = 0; mWriting.test_and_set(std::memory_order_acquire); ++tries) {
        if (tries < 16) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void LVADPluginXPCClient::SetChannel(int fd) {
    const int current = mChannel.load();
    if (current < 0) {
        mChannel.store(fd);
        return;
    }
    // dup2 swaps the socket under the number at once: a cycle reading the old one finishes on it.
    dup2(fd, current);
    close(fd);
}

static_assert(LVADSampleRing::kStampBytes == kRIZAdovavChannelStampBytes, "one datagram layout");

void LVADPluginXPCClient::DrainChannel() {
    const int fd = mChannel.load(std::memory_order_relaxed);
    if (fd < 0 || mWriting.test_and_set(std::memory_order_acquire)) return;
    // At most so many datagrams a cycle, so a flood cannot hold the IO cycle; the rest waits.
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = recv(fd, mDatagram.get(), kRIZAdovavMaxChannelBytes, MSG_DONTWAIT);
        if (n <= 0) break;
        mRing.WriteDatagram(mDatagram.get(), size_t(n));
    }
    mWriting.clear(std::memory_order_release);
}

void LVADPluginXPCClient::DiscardChannel() {
    const int fd = mChannel.load();
    if (fd < 0) return;
    TakeWriting();
    while (recv(fd, mDatagram.get(), kRIZAdovavMaxChannelBytes, MSG_DONTWAIT) > 0) {
    }
    mWriting.clear(std::memory_order_release);
}

void LVADPluginXPCClient::GetAudioData(void* buffer, size_t b, uint64_t cycleStart) {
    DrainChannel();
    mRing.Read(buffer, b, cycleStart);
}

void LVADPluginXPCClient::ReceiveAudioData(const void* bytes, size_t n) {
    TakeWriting();
    mRing.Write(bytes, n);
    mWriting.clear(std::memory_order_release);
}

void LVADPluginXPCClient::SendStartRecording() {
    // What is buffered belongs to an earlier recording. It goes before the message, so audio
    // the application sends in answer is never thrown away with it.
    DiscardChannel();
    mRing.Flush();
    std::lock_guard<std::mutex> lock(mLink->mutex);
    mLink->recording = true;
    mLink->SendRecording(true);
}

void LVADPluginXPCClient::SendStopRecording() {
    std::lock_guard<std::mutex> lock(mLink->mutex);
    mLink->recording = false;
    mLink->SendRecording(false);
}

extern "C" {
void LVADPluginConnectToXPCService() { LVADPluginXPCClient::GetInstance().Connect(); }
bool LVADPluginConnectToApp() { return LVADPluginXPCClient::GetInstance().ConnectToApp(); }
bool LVADServerIsConnectionValid() { return LVADPluginXPCClient::GetInstance().IsAppConnected(); }
void LVADGetAudioData(void* buffer, size_t byteCount) { LVADPluginXPCClient::GetInstance().GetAudioData(buffer, byteCount); }
void LVADReceiveAudioData(const void* bytes, size_t byteCount) {
    LVADPluginXPCClient::GetInstance().ReceiveAudioData(bytes, byteCount);
}
void LVADSendStartRecording() { LVADPluginXPCClient::GetInstance().SendStartRecording(); }
void LVADSendStopRecording() { LVADPluginXPCClient::GetInstance().SendStopRecording(); }
}
