// The application's end of the virtual input device "Quelor Virtual Device".
//
// LFilterDriver connects to the helper service (started on demand through the service registry),
// registers an endpoint of its own there (NEW_ENDPOINT) so that the plug-in can connect to it, asks
// the helper for the plug-in (LOAD_DRIVER), waits until the device is listed and makes it the
// default input, remembering the user's real default input under "Audio"/"InputDefault". Audio
// written to an LFilterDriverSink goes to the plug-in on the audio channel it gives with each
// connection (AUDIO_CHANNEL), or as AUDIO_DATA messages while there is none; the plug-in's
// START_RECORDING and STOP_RECORDING reach the LFilterDriverNotify receiver, on a message queue
// thread (never the main thread).
//
// Recovery: when the helper's process ends, the next Connect registers the endpoint again (a new
// helper knows none), and when the device is missing while the helper is reachable, Connect asks
// the helper again, which restarts the audio host.
#pragma once

#include <llib/core/llock.h>
#include <llib/core/lprocess.h>
#include <llib/core/lsignal.h>
#include <llib/ipc/lxpcbase.h>
#include <llib/sound/ldb.h>
#include <llib/sound/lringbuffer.h>
#include <llib/sound/lsoundstream.h>

#include <platform/ipcvalue.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LFilterDriverNotify {
public:
    virtual void fdntfVolumeChanged(LdB<signed char> level) {}
    virtual void fdntfMuteChanged(bool muted) {}
    virtual void fdntfRecordStart() {}
    virtual void fdntfRecordStop() {}
    // The helper service's process ended (its connection went): nothing watches the audio host
    // until a helper runs again, which Connect starts. On the link's queue thread.
    virtual void fdntfHelperLost() {}
    virtual ~LFilterDriverNotify() = default;
};

// One block on its way from the sink to the link.
struct LUFAudioPacket {
    static constexpr std::size_t kSampleBytes = 262144;
    std::int32_t nSampleRate = 0;
    std::uint8_t nChannels = 0;
    std::uint8_t nBitsPerSample = 0;
    std::int32_t nFormat = 1;
    std::int64_t nFrames = 0;
    std::uint8_t abSamples[kSampleBytes];
};

class LFilterDriver : public LXPCClientEventNotify {
public:
    static constexpr std::uint64_t kReceiveRingSamples = 384001;

    LFilterDriver();
    ~LFilterDriver() override;
    LFilterDriver(const LFilterDriver&) = delete;
    LFilterDriver& operator=(const LFilterDriver&) = delete;

    // Connects (when needed), waits for the device and makes it the default input. True when the
    // device is the default input and a real input device was remembered. A stop asked for through
    // the progress interface ends it with false, and WasStopped() then answers true.
    bool Connect(char const* driverName);
    bool Connect(LProcessInterface& progress, char const* driverName);
    bool WasStopped() const { return bStopped; }

    // A new client: connects to the helper, registers the endpoint and asks for the plug-in.
    void ConnectToHelperAndLoadDriver(char const* driverName);
    void ConnectToHelperAndLoadDriver(LProcessInterface& progress, char const* driverName);

    // Sends the packet's samples as one AUDIO_DATA message to the plug-in (nothing while no plug-in
    // is connected). False only for a null packet or a packet larger than its sample area.
    bool SendAudioPacket(LUFAudioPacket* packet);

    // For a writer that may neither wait nor allocate: the packet's samples as one datagram on the
    // audio channel the plug-in gave with its connection as last looked up (a full channel drops
    // the packet: nothing takes the device's input), or without a channel as one AUDIO_DATA
    // message on that connection, now or not at all (see
    // platform::ipc::Connection::SendImmediate; Failed also when there is none or the packet is
    // not valid). `outOfDate` is set when the connection may no longer be the plug-in's newest:
    // LookUpPlugInConnection then finds the current one.
    enum class SendNow { Sent, Busy, Failed };
    SendNow SendAudioPacketNow(const LUFAudioPacket& packet, bool& outOfDate);
    // True when the connection found differs from the one held before.
    bool LookUpPlugInConnection();
    int GetBitDepth() const { return 32; }
    // The listener for the plug-in's recording start and stop. A new listener hears at once of a
    // recording that started before it listened (a program that opened the device the moment it
    // was published, while the application still waited for it): the plug-in tells a start once.
    void SetNotify(LFilterDriverNotify* notify);

    // Message layer events (they arrive on message queue threads).
    void EvConnectionError(long connection, LXPCErrorType type) override;
    void EvMessageSent(long connection) override {}
    void EvMessageReceived(long connection, long message, LXPCData const* items, unsigned long count) override;
    void EvReplyReceived(long connection, LXPCData const* items, unsigned long count) override;

    int GetClientKey() const { return nClientKey; }
    // True once the helper's process was found gone, or while no helper has answered our
    // registration; the next Connect registers again.
    bool IsHelperLost() const { return bHelperLost; }
    std::uint64_t GetReceivedSampleCount();

    // How long each helper reply and the device poll are waited for (ms).
    unsigned int nReplyWaitMs = 20000;
    unsigned int nDeviceWaitMs = 20000;

    unsigned char nChannels = 2;
    int nSampleRate = 44100;

private:
    bool RegisterAndLoad(LProcessInterface& progress, char const* driverName);
    bool SendLoadDriver(LProcessInterface& progress, char const* driverName);
    int WaitReply(LProcessInterface& progress);

    int nClientKey = 0;
    std::atomic<LXPCClient*> pClient{nullptr};  // the newest client's, for the pump's look
    // The plug-in's connection as last looked up, with the client and its record count then. The
    // pump only tries the lock.
    std::mutex mtxLive;
    std::shared_ptr<platform::ipc::Connection> spLive;
    LXPCClient* pLiveClient = nullptr;
    std::uint64_t nLiveChanges = 0;
    // The audio channel the plug-in gave with that connection (none: AUDIO_DATA messages
    // instead), and one given with a connection not looked up yet. Under mtxLive.
    platform::ipc::UniqueFd nLiveChannel;
    platform::ipc::UniqueFd nPendingChannel;
    platform::ipc::Connection const* pPendingChannelOwner = nullptr;
    // A channel the plug-in gave on `owner` (taken).
    void TakeChannel(platform::ipc::Connection const* owner, int fd);
    LXPCObject* pEndpoint = nullptr;  // own reference, to register again with a new helper
    std::vector<float> afReceiveRing;
    std::uint64_t nReceiveWrite = 0;
    std::uint64_t nReceived = 0;
    LLockObject mtxReceive;
    LSignalObject sigReply;
    std::atomic<LFilterDriverNotify*> pNotify{nullptr};
    // The plug-in's last word: a start (true) or a stop.
    std::atomic<bool> bRecordingStarted{false};
    std::atomic<bool> bHelperLost{false};
    bool bStopped = false;
    std::string sRoadServer;  // the server the road was last logged for
};

// The sink the sound engine writes the processed voice into.
//
// Real-time: Write runs on the engine's pump. It copies the block into two lock-free rings made
// with the sink (the samples, and the length of each message), then writes what they hold to the
// plug-in itself: each message as one datagram on the audio channel, or without one as an
// AUDIO_DATA frame built in place on the connection. The link's and the connection's locks are
// only tried, and a message that finds one held, or the connection's socket full, waits in the
// rings for the next Write (a full channel means no IO cycle reads the device: that block goes).
// Nothing there allocates. Every Write still becomes its own message(s), in order; what is left goes out before the sink goes. Messages written
// while no plug-in is connected go nowhere, as they always did. The sink's own thread looks up the
// plug-in's connection when the pump finds the one it has out of date, and sends what the pump
// left when the connection could not take it.
class LFilterDriverSink : public LSoundSinkBase {
public:
    // Samples the sink holds for the connection (about six seconds of 44100 Hz stereo) and messages.
    static constexpr long long kQueueSamples = 8 * static_cast<long long>(LUFAudioPacket::kSampleBytes / sizeof(float));
    static constexpr long long kQueueMessages = 1024;

    LFilterDriverSink(int rate, unsigned char channels, char const* driverName, LFilterDriver& link);
    ~LFilterDriverSink() override;
    static LSoundSink OpenSink(int rate, unsigned char channels, char const* driverName, LFilterDriver& link);

    // Queues the frames, in several messages when they exceed one packet, and sends what the
    // connection takes now. A block that finds the queue full (the connection has taken nothing
    // for seconds) is dropped whole.
    void Write(float const* samples, long long frames) override;

    // Blocks dropped because the queue was full.
    long long GetDroppedBlocks() const { return nDropped.load(std::memory_order_relaxed); }

private:
    class Looker;
    // Takes the next queued message into the packet; false when none is queued.
    bool TakeQueued();
    // Sends queued messages until the connection takes no more now (the pump).
    void SendQueuedNow();

    LFilterDriver* pLink;
    // Made once with the sink (about a quarter of a megabyte) and reused by every message.
    std::unique_ptr<LUFAudioPacket> packet;
    bool bPacketHeld = false;  // the packet holds a message the connection has not taken yet
    LRingBuffer<float> queuedSamples{kQueueSamples};
    LRingBuffer<std::int64_t> queuedFrames{kQueueMessages};
    std::atomic<long long> nDropped{0};
    std::atomic<bool> bLookAsked{false};
    std::atomic<bool> bLooking{false};  // the looker is looking the connection up
    std::atomic<bool> bLeftOver{false};  // the connection left queued messages for later
    // Held by whoever takes messages out of the rings (the pump, or the looker with what the pump
    // left); the pump only tries it.
    std::atomic<bool> bTaking{false};
    LSignalObject sigLook;
    std::unique_ptr<Looker> looker;
};
