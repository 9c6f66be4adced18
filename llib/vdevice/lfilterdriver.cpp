#include <llib/vdevice/lfilterdriver.h>

#include <llib/core/llog.h>
#include <llib/core/lthread.h>
#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>
#include <llib/system/lrealtime.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lvadinterface.h>
#include <llib/vdevice/lrizadovavkeys.h>

#include <platform/audio.h>
#include <platform/ipc.h>
#include <platform/launchd.h>
#include <platform/runloop.h>

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr char kAudioSection[] = "Audio";
constexpr char kInputDefaultKey[] = "InputDefault";
constexpr int kRegisterAttempts = 3;
constexpr char kRecorderKey[] = "Recorder";

// The input device stored under section/key (with its "%sChannel" companion); the system's
// default input when the setting is missing or names a device that is gone.
LSoundRecordDevice StoredInputDevice(const char* section, const char* key)
{
    int defIndex = -1;
    char defUid[260] = {};
    LSoundRecordDevice::GetDefaultSoundRecordDevice(defIndex, defUid);
    char uid[260] = {};
    LUserSettingGetString(section, key, defUid, uid);
    char channelKey[300];
    std::snprintf(channelKey, sizeof channelKey, "%sChannel", key);
    int channel = LUserSettingGet<int>(section, channelKey, 0);
    LSoundRecordDevice stored(uid, channel);
    if (stored.nIndex >= 0 && stored.nIndex < LSoundRecordDevice::GetListDeviceCount())
        return stored;
    int channels = defIndex >= 0 ? LSoundRecordDevice::GetListChannelCount(defIndex) : 0;
    return LSoundRecordDevice(defIndex, 0, channels > 1 ? 1 : 0);
}

bool StoreInputDevice(const char* section, const char* key, int index, int channel)
{
    unsigned id = 0;
    char uid[260] = {};
    char name[260] = {};
    if (!LSoundRecordDevice::FindDeviceByIndex(index, id, uid, name))
        return false;
    char channelKey[300];
    std::snprintf(channelKey, sizeof channelKey, "%sChannel", key);
    char channelText[32];
    std::snprintf(channelText, sizeof channelText, "%d", channel);
    return LUserSettingSetString(section, key, uid) && LUserSettingSetString(section, channelKey, channelText);
}

// The packet's sample bytes; false when its format or count is not valid.
bool PacketBytes(const LUFAudioPacket& packet, std::uint64_t& bytes)
{
    bytes = static_cast<std::uint64_t>(packet.nBitsPerSample / 8) * static_cast<std::uint64_t>(packet.nFrames) *
            packet.nChannels;
    return packet.nFrames >= 0 && bytes <= LUFAudioPacket::kSampleBytes;
}

bool IsHelperConnection(long connection)
{
    platform::ipc::Connection* c = LXPCConnection::FromHandle(connection);
    return c && c->ServiceName() == kRIZAdovavServiceName;
}

}  // namespace

// ---- link ----------------------------------------------------------------------------------------

LFilterDriver::LFilterDriver() : LXPCClientEventNotify(true, true), afReceiveRing(kReceiveRingSamples, 0.0f)
{
    // The link sends a block of the voice every few milliseconds and needs no report of each one
    // written: without it the connection's queue thread sleeps through the sending.
    bMessageSentEvents = false;
}

LFilterDriver::~LFilterDriver()
{
    bEnabled = false;
    LXPCClientManager::DestroyAll();
    if (pEndpoint)
        pEndpoint->Release();
}

bool LFilterDriver::Connect(char const* driverName)
{
    LProcessInterfaceVoid progress;
    return Connect(progress, driverName);
}

void LFilterDriver::ConnectToHelperAndLoadDriver(char const* driverName)
{
    LProcessInterfaceVoid progress;
    ConnectToHelperAndLoadDriver(progress, driverName);
}

int LFilterDriver::WaitReply(LProcessInterface& progress)
{
    // The outcome is not needed: the device poll decides. A stop ends the wait early.
    return progress.ProcessWaitSignal(sigReply.Ref(), nReplyWaitMs);
}

bool LFilterDriver::SendLoadDriver(LProcessInterface& progress, char const* driverName)
{
    std::string bundle = LVADOwnBundlePath(driverName);
    if (bundle.empty()) {
        LOGF("virtual device: no %s in our install", driverName ? driverName : "");
        return true;
    }
    sigReply.Reset();
    LXPCData item = LRIZAdovavStringItem(kXPCKeyLoadDriver, bundle.c_str());
    if (LXPCClient* client = LXPCClientManager::GetClient(nClientKey))
        client->SendMessage(kRIZAdovavServiceName, kRIZAdovavServiceId, &item, 1, true);
    return WaitReply(progress) != LProcessWaitStop;
}

bool LFilterDriver::RegisterAndLoad(LProcessInterface& progress, char const* driverName)
{
    LXPCClient* client = LXPCClientManager::GetClient(nClientKey);
    if (!client || !pEndpoint)
        return true;
    // The helper knows our endpoint once it has answered the registration (the reply clears the
    // mark). A helper that was still ending can take the connection and then drop it unanswered:
    // the registration is sent again, to the helper that starts next.
    for (int attempt = 0; attempt < kRegisterAttempts; ++attempt) {
        bHelperLost = true;
        sigReply.Reset();
        LXPCData item = LRIZAdovavObjectItem(kXPCKeyNewEndpoint, pEndpoint);
        client->SendMessage(kRIZAdovavServiceName, kRIZAdovavServiceId, &item, 1, true);
        int waited = WaitReply(progress);
        if (waited == LProcessWaitStop)
            return false;
        if (waited != LProcessWaitSignaled || !bHelperLost)
            break;
    }
    return SendLoadDriver(progress, driverName);
}

void LFilterDriver::ConnectToHelperAndLoadDriver(LProcessInterface& progress, char const* driverName)
{
    nClientKey = LXPCClientManager::Create(this);
    pClient.store(LXPCClientManager::GetClient(nClientKey), std::memory_order_release);
    // The plug-in's connection carries the voice to the device: its queue thread writes it out.
    if (LXPCClient* c = LXPCClientManager::GetClient(nClientKey))
        c->onQueueStart = [] { LRaiseCallingAudioThread(); };
    // A helper that does not run yet is started from its registration.
    platform::launchd::InstallLauncher();
    // The plug-in reaches our endpoint from inside the audio host: that program is a peer we take.
    std::string host = LVADOwnProgramPath(kLVADAudioHostName);
    if (!host.empty()) {
        auto accepted = platform::ipc::AcceptedPrograms();
        if (std::find(accepted.begin(), accepted.end(), host) == accepted.end())
            platform::ipc::AddAcceptedProgram(host);
    }
    if (!LXPCClientManager::Connect(nClientKey, kRIZAdovavServiceName, kRIZAdovavServiceId, true)) {
        LOG("virtual device: the helper service cannot be reached");
        return;
    }
    LXPCClientManager::AddKeys(nClientKey, arRIZAdovavTxKeys, false);
    LXPCClientManager::AddKeys(nClientKey, arRIZAdovavRxKeys, true);
    LXPCObject* endpoint =
        LXPCClientManager::CreateEndPoint(nClientKey, kXPCEndPointConnectionName, kXPCEndPointConnectionId);
    if (pEndpoint)
        pEndpoint->Release();
    // Kept (not dropped after the send): a helper that starts again later must be told again.
    pEndpoint = endpoint;
    RegisterAndLoad(progress, driverName);
}

bool LFilterDriver::Connect(LProcessInterface& progress, char const* driverName)
{
    bStopped = false;
    auto stopped = [this] {
        bStopped = true;
        return false;
    };
    bool asked = false;
    LXPCClient* client = nClientKey ? LXPCClientManager::GetClient(nClientKey) : nullptr;
    if (!client || !client->IsConnectionValid(kRIZAdovavServiceName, kRIZAdovavServiceId)) {
        ConnectToHelperAndLoadDriver(progress, driverName);
        asked = true;
    } else if (bHelperLost) {
        // A new helper process knows no endpoint: register again, and let it check the plug-in.
        RegisterAndLoad(progress, driverName);
        asked = true;
    }

    int v = -1;
    unsigned vid = 0;
    unsigned elapsed = 0;
    for (;;) {
        if (progress.IsToStop())
            return stopped();
        bool listed = LSoundRecordDevice::FindDeviceByName(kLVADDeviceName, v, vid) && v >= 0 &&
                      v < LSoundRecordDevice::GetListDeviceCount();
        // A device left listed by an audio host that was killed has nothing behind it.
        if (listed && (asked || !LVADRunningAudioHosts().empty()))
            break;
        if (!asked) {
            // The device is gone while the helper is still there (the audio host ended): the
            // helper starts the audio host again when asked for the plug-in.
            asked = true;
            if (!SendLoadDriver(progress, driverName))
                return stopped();
            continue;
        }
        if (progress.ProcessWait(100) == LProcessWaitStop)
            return stopped();
        elapsed += 100;
        progress.SetProgress(static_cast<double>(elapsed) / static_cast<double>(nDeviceWaitMs));
        if (elapsed >= nDeviceWaitMs) {
            LOG(platform::runloop::IsMainThread()
                    ? "Important! Waiting for automatic driver loading timed out! Restart the audio host to load the driver"
                    : "virtual device: waiting for the device timed out");
            return false;
        }
    }

    // Which road the device takes is the audio host's choice by the server that answers; the log
    // says it whenever the server is a different one.
    const std::string server = platform::audio::ServerName();
    if (server != sRoadServer) {
        sRoadServer = server;
        if (server.find("PipeWire") != std::string::npos)
            LOGF("virtual device: the sound server is \"%s\": the device is a native PipeWire source node of the "
                 "audio host, driven by the graph",
                 server.c_str());
        else
            LOGF("virtual device: the sound server is \"%s\": the device is a remap source over the audio host's "
                 "null sink",
                 server.c_str());
    }

    // The user's real default input: the system's default, else the remembered one, else the
    // first other input.
    int r = -1;
    int rChannel = 0;
    char uid[260] = {};
    LSoundRecordDevice::GetDefaultSoundRecordDevice(r, uid);
    if (r < 0 || r == v) {
        LSoundRecordDevice stored = StoredInputDevice(kAudioSection, kInputDefaultKey);
        r = stored.nIndex;
        rChannel = stored.nChannel;
    }
    if (r < 0 || r == v) {
        r = v;
        rChannel = 0;
        int count = LSoundRecordDevice::GetListDeviceCount();
        for (int i = 0; i < count; ++i) {
            if (i != v) {
                r = i;
                break;
            }
        }
    }
    // The user's input is noted before the default moves: the helper gives back what is noted if
    // we are killed, and a kill right after the switch must still find it.
    if (r != v) {
        StoreInputDevice(kAudioSection, kInputDefaultKey, r, rChannel);
        // The microphone is never the virtual device.
        if (StoredInputDevice(kAudioSection, kRecorderKey).nIndex == v)
            StoreInputDevice(kAudioSection, kRecorderKey, r, rChannel);
    }
    LSoundRecordDevice::SetDefaultInputDevice(vid);
    return r != v;
}

bool LFilterDriver::SendAudioPacket(LUFAudioPacket* packet)
{
    std::uint64_t bytes = 0;
    if (!packet || !PacketBytes(*packet, bytes))
        return false;
    LXPCData item = LRIZAdovavDataItem(kXPCKeyAudioData, packet->abSamples, bytes);
    if (LXPCClient* client = nClientKey ? LXPCClientManager::GetClient(nClientKey) : nullptr)
        client->SendMessage(kXPCEndPointConnectionName, kXPCEndPointConnectionId, &item, 1, false);
    return true;
}

LFilterDriver::SendNow LFilterDriver::SendAudioPacketNow(const LUFAudioPacket& packet, bool& outOfDate)
{
    std::unique_lock<std::mutex> lk(mtxLive, std::try_to_lock);
    if (!lk.owns_lock())
        return SendNow::Busy;  // a look-up is putting a new connection in place
    LXPCClient* client = pClient.load(std::memory_order_acquire);
    outOfDate = client != pLiveClient || (client && client->RecordChanges() != nLiveChanges);
    std::uint64_t bytes = 0;
    if (!spLive || !PacketBytes(packet, bytes))
        return SendNow::Failed;
    if (nLiveChannel.IsValid()) {
        const std::uint64_t stamp = LVADHostTimeNow();
        static_assert(sizeof stamp == kRIZAdovavChannelStampBytes);
        iovec parts[2] = {{const_cast<std::uint64_t*>(&stamp), sizeof stamp},
                          {const_cast<std::uint8_t*>(packet.abSamples), static_cast<std::size_t>(bytes)}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        if (sendmsg(nLiveChannel.Get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return SendNow::Sent;
        // Full: no IO cycle takes the device's input now, and the ring would drop it as well.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return SendNow::Sent;
        // The plug-in's end is gone (a new connection brings a new channel): the connection's
        // messages carry the voice meanwhile. A block too large for a datagram goes that way too.
        if (errno != EMSGSIZE)
            nLiveChannel.Reset();
    }
    switch (spLive->SendImmediate(kXPCKeyAudioData, packet.abSamples, bytes)) {
    case platform::ipc::Connection::Immediate::Sent:
        return SendNow::Sent;
    case platform::ipc::Connection::Immediate::Busy:
        return SendNow::Busy;
    case platform::ipc::Connection::Immediate::Failed:
        break;
    }
    // A connection that failed still has its record until its queue has dealt with it.
    outOfDate = true;
    return SendNow::Failed;
}

bool LFilterDriver::LookUpPlugInConnection()
{
    LXPCClient* client = pClient.load(std::memory_order_acquire);
    // Counted before the look: a change after it makes the answer out of date again.
    const std::uint64_t changes = client ? client->RecordChanges() : 0;
    std::shared_ptr<platform::ipc::Connection> c =
        client ? client->ConnectionOf(kXPCEndPointConnectionName, kXPCEndPointConnectionId) : nullptr;
    if (c)
        c->ReserveImmediate(LUFAudioPacket::kSampleBytes);
    std::shared_ptr<platform::ipc::Connection> old;
    bool changed;
    {
        std::lock_guard<std::mutex> lk(mtxLive);
        old = std::move(spLive);
        spLive = std::move(c);
        pLiveClient = client;
        nLiveChanges = changes;
        changed = spLive != old;
        if (changed) {
            // A channel goes with its connection.
            nLiveChannel.Reset();
            if (spLive && nPendingChannel.IsValid() && pPendingChannelOwner == spLive.get()) {
                nLiveChannel = std::move(nPendingChannel);
                pPendingChannelOwner = nullptr;
            }
        }
    }
    // `old` may be the connection's last reference: it goes here, not on the pump.
    return changed;
}

void LFilterDriver::EvConnectionError(long connection, LXPCErrorType type)
{
    // The records stay; but when the helper's process is gone, a new one must learn our endpoint.
    if (IsHelperConnection(connection)) {
        bHelperLost = true;
        sigReply.Set();  // a reply that will not come ends its wait now
        if (LFilterDriverNotify* n = pNotify.load())
            n->fdntfHelperLost();
    }
}

void LFilterDriver::EvReplyReceived(long connection, LXPCData const* items, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i) {
        if (std::strcmp(items[i].szName, kXPCKeyNewEndpointReply) == 0) {
            bHelperLost = false;
            sigReply.Set();
        } else if (std::strcmp(items[i].szName, kXPCKeyLoadDriverReply) == 0) {
            sigReply.Set();
        }
    }
}

void LFilterDriver::EvMessageReceived(long connection, long message, LXPCData const* items, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i) {
        const LXPCData& item = items[i];
        if (std::strcmp(item.szName, kXPCKeyAudioData) == 0) {
            const float* samples = static_cast<const float*>(item.Pointer());
            std::uint64_t n = item.nLength / sizeof(float);
            if (!samples)
                continue;
            std::lock_guard<LLockObject> lk(mtxReceive);
            // Only the newest ring's worth matters: older samples are overwritten anyway.
            if (n > kReceiveRingSamples) {
                samples += n - kReceiveRingSamples;
                n = kReceiveRingSamples;
            }
            std::uint64_t first = std::min<std::uint64_t>(n, kReceiveRingSamples - nReceiveWrite);
            std::memcpy(afReceiveRing.data() + nReceiveWrite, samples, first * sizeof(float));
            std::memcpy(afReceiveRing.data(), samples + first, (n - first) * sizeof(float));
            nReceiveWrite = (nReceiveWrite + n) % kReceiveRingSamples;
            nReceived += n;
        } else if (std::strcmp(item.szName, kXPCKeyAudioChannel) == 0) {
            if (item.nType == LXPCDataTypeFileDescriptor && item.nValue >= 0 && item.nValue <= 0x7FFFFFFF)
                TakeChannel(LXPCConnection::FromHandle(connection), static_cast<int>(item.nValue));
        } else if (std::strcmp(item.szName, kXPCKeyStartRecording) == 0) {
            bRecordingStarted.store(true);
            if (LFilterDriverNotify* n = pNotify.load())
                n->fdntfRecordStart();
        } else if (std::strcmp(item.szName, kXPCKeyStopRecording) == 0) {
            bRecordingStarted.store(false);
            if (LFilterDriverNotify* n = pNotify.load())
                n->fdntfRecordStop();
        }
    }
}

void LFilterDriver::TakeChannel(platform::ipc::Connection const* owner, int fd)
{
    // Only a datagram socket is taken: anything else would not keep the blocks apart.
    int type = 0;
    socklen_t length = sizeof type;
    platform::ipc::UniqueFd channel(fd);
    if (!owner || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return;
    std::lock_guard<std::mutex> lk(mtxLive);
    if (spLive && spLive.get() == owner) {
        nLiveChannel = std::move(channel);
        return;
    }
    // Given before the pump's look found this connection: the look takes it.
    nPendingChannel = std::move(channel);
    pPendingChannelOwner = owner;
}

void LFilterDriver::SetNotify(LFilterDriverNotify* notify)
{
    // Stored before the state is read, as the start is stored before the listener is read: a start
    // that comes meanwhile is told by one of the two, at worst by both (a listener restarts its
    // recorder for a second start).
    if (pNotify.exchange(notify) != notify && notify && bRecordingStarted.load())
        notify->fdntfRecordStart();
}

std::uint64_t LFilterDriver::GetReceivedSampleCount()
{
    std::lock_guard<LLockObject> lk(mtxReceive);
    return nReceived;
}

// ---- sink ----------------------------------------------------------------------------------------

// Off the pump: looks up the plug-in's connection when the pump finds its own out of date, and
// sends what the connection could not take when the pump left it (the pump may not write again
// for a while: at the end of a sound, or while its input pauses).
class LFilterDriverSink::Looker : public LThread {
public:
    explicit Looker(LFilterDriverSink& owner) : LThread("filter-driver look-up"), sink(owner) {}
    ~Looker() override { StopThreadNow(); }

protected:
    void ThreadFunction() override
    {
        pthread_setname_np(pthread_self(), "quelor-linklook");
        while (!IsToStop()) {
            if (ProcessWaitSignal(sink.sigLook.Ref(), LWaitForever) == LProcessWaitStop)
                break;
            sink.sigLook.Reset();
            do {
                const bool changed = LookIfAsked();
                if (sink.bLeftOver.load(std::memory_order_acquire)) {
                    // What was left goes out as the socket takes it (or the new connection comes),
                    // unless the pump sends it first.
                    if (ProcessWait(5) == LProcessWaitStop)
                        return;
                    if (!sink.bTaking.exchange(true, std::memory_order_acquire)) {
                        sink.SendQueuedNow();
                        sink.bTaking.store(false, std::memory_order_release);
                    }
                } else if (!changed) {
                    // A connection that failed keeps its record for a moment, and the pump asks
                    // at every block meanwhile: a look every 20 ms at most then.
                    if (ProcessWait(20) == LProcessWaitStop)
                        return;
                }
            } while (sink.bLeftOver.load(std::memory_order_acquire) || sink.bLookAsked.load(std::memory_order_acquire));
        }
    }

    // Looks up the connection when the pump asked; false when it asked and the look found the same
    // connection as before.
    bool LookIfAsked()
    {
        // Marked before the ask is cleared, so the pump always sees a look due or under way.
        sink.bLooking.store(true, std::memory_order_release);
        bool changed = true;
        if (sink.bLookAsked.exchange(false, std::memory_order_acq_rel))
            changed = sink.pLink->LookUpPlugInConnection();
        sink.bLooking.store(false, std::memory_order_release);
        return changed;
    }

private:
    LFilterDriverSink& sink;
};

LFilterDriverSink::LFilterDriverSink(int rate, unsigned char channels, char const* driverName, LFilterDriver& link)
    : LSoundSinkBase(rate, channels), pLink(&link), packet(new (std::nothrow) LUFAudioPacket())
{
    if (!packet || queuedSamples.GetCapacity() <= 1 || queuedFrames.GetCapacity() <= 1) SetError();
    link.Connect(driverName);
    link.LookUpPlugInConnection();
    looker = std::make_unique<Looker>(*this);
    if (!looker->Start(LThread::kPriorityNormal)) SetError();
}

LFilterDriverSink::~LFilterDriverSink()
{
    looker.reset();
    // What the pump wrote before the sink went still goes out, through the connection's queue.
    if (!packet)
        return;
    if (bPacketHeld || TakeQueued()) {
        do {
            pLink->SendAudioPacket(packet.get());
        } while (TakeQueued());
    }
}

LSoundSink LFilterDriverSink::OpenSink(int rate, unsigned char channels, char const* driverName, LFilterDriver& link)
{
    return LSoundSink(new LFilterDriverSink(rate, channels, driverName, link));
}

void LFilterDriverSink::Write(float const* samples, long long frames)
{
    if (frames < 0 || (!samples && frames > 0) || !packet)
        return;
    const long long ch = nChannels ? nChannels : 1;
    const long long perMessage = static_cast<long long>(LUFAudioPacket::kSampleBytes / sizeof(float)) / ch;
    // A write of 0 frames still makes one (empty) message.
    const long long messages = frames == 0 ? 1 : (frames + perMessage - 1) / perMessage;
    {
        LRealtimeStageScope send(kRealtimeStageSend);
        if (queuedFrames.GetSpace() < messages || queuedSamples.GetSpace() < frames * ch) {
            nDropped.fetch_add(1, std::memory_order_relaxed);
        } else {
            long long done = 0;
            do {
                std::int64_t n = std::min(frames - done, perMessage);
                // The samples first: a message is taken only once its length is there.
                queuedSamples.Write(samples + done * ch, n * ch);
                queuedFrames.Write(&n, 1);
                done += n;
            } while (done < frames);
        }
        // The looker may be sending what was left: then this block goes with it or next time.
        if (!bTaking.exchange(true, std::memory_order_acquire)) {
            SendQueuedNow();
            bTaking.store(false, std::memory_order_release);
        }
    }
    nFramesWritten += frames;
}

bool LFilterDriverSink::TakeQueued()
{
    std::int64_t n = 0;
    if (queuedFrames.Read(&n, 1) != 1) {
        bPacketHeld = false;
        return false;
    }
    const long long ch = nChannels ? nChannels : 1;
    packet->nSampleRate = nSampleRate;
    packet->nChannels = static_cast<std::uint8_t>(ch);
    packet->nBitsPerSample = static_cast<std::uint8_t>(pLink->GetBitDepth());
    packet->nFormat = 1;
    packet->nFrames = n;
    queuedSamples.ReadWhole(reinterpret_cast<float*>(packet->abSamples), n * ch);
    bPacketHeld = true;
    return true;
}

void LFilterDriverSink::SendQueuedNow()
{
    bool ask = false;
    bool left = false;
    while (bPacketHeld || TakeQueued()) {
        bool outOfDate = false;
        const LFilterDriver::SendNow sent = pLink->SendAudioPacketNow(*packet, outOfDate);
        if (outOfDate && !bLookAsked.exchange(true, std::memory_order_acq_rel))
            ask = true;
        // A connection that failed while a look-up is due or under way is being replaced (the
        // plug-in connects anew at each start of its device's IO): the message waits for the new
        // one rather than leave a hole at the recording's start.
        const bool replacing = sent == LFilterDriver::SendNow::Failed &&
                               (outOfDate || bLookAsked.load(std::memory_order_acquire) ||
                                bLooking.load(std::memory_order_acquire));
        if (sent == LFilterDriver::SendNow::Busy || replacing) {
            left = true;  // it goes first next time
            break;
        }
        // Taken, or nobody there to take it.
        bPacketHeld = false;
    }
    if (left && !bLeftOver.exchange(true, std::memory_order_acq_rel))
        ask = true;
    else if (!left)
        bLeftOver.store(false, std::memory_order_release);
    if (ask)
        sigLook.Set();
}
