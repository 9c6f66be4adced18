// The plug-in's link to the application: asks the helper service for the application's endpoint,
// connects to it, receives the voice into the sample ring and tells the application when recording
// starts and stops. One instance per process, never destroyed while the plug-in is loaded.
//
// The voice comes on an audio channel of its own: with each connection to the application the
// plug-in makes a socket pair and hands one end over (AUDIO_CHANNEL). The application writes each
// block there as one datagram (its send time, then the samples) and nobody waits on the other end:
// the IO cycle takes what has come before it reads the ring. No thread of this process wakes for a
// block, and the application's live thread wakes nobody when it writes one. AUDIO_DATA messages (an
// application without the channel, or one whose channel failed) still go into the ring from the
// connection's queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <llib/vdevice/lvadring.h>

class LVADPluginXPCClient {
public:
    // The single instance, made at the first call (from the driver's Initialize).
    static LVADPluginXPCClient& GetInstance();

    // Registers the client, opens the helper service and asks it for the application's endpoint.
    void Connect();
    // Reconnects to the stored endpoint (replacing any peer connection); without an endpoint asks
    // the helper for one and answers false.
    bool ConnectToApp();
    // True while a peer connection to the application is recorded.
    bool IsAppConnected();

    // One IO cycle's worth of samples (b bytes), or silence when fewer are buffered. `cycleStart`:
    // when the cycle began, from a host whose cycles follow the application's clock (see
    // LVADSampleRing::Read); 0 otherwise.
    // Real-time: takes what the audio channel holds first.
    void GetAudioData(void* buffer, size_t b, uint64_t cycleStart = 0);
    // What an AUDIO_DATA message does with its bytes.
    void ReceiveAudioData(const void* bytes, size_t n);

    // START_RECORDING to the application, then the ring is emptied.
    void SendStartRecording();
    // STOP_RECORDING to the application.
    void SendStopRecording();

    LVADSampleRing& Ring() { return mRing; }

    LVADPluginXPCClient(const LVADPluginXPCClient&) = delete;
    LVADPluginXPCClient& operator=(const LVADPluginXPCClient&) = delete;

private:
    LVADPluginXPCClient();
    ~LVADPluginXPCClient();

    friend struct Link;
    // A new audio channel: `fd` is this side's end (taken). Replaces the one before in place (the
    // same descriptor number), so an IO cycle reading it meanwhile never reads a closed one.
    void SetChannel(int fd);
    // Moves what the channel holds into the ring (real-time: tries the writer's flag and never
    // waits for it; what is not taken now is taken next cycle).
    void DrainChannel();
    // Drops what the channel holds (a new recording starts); not real-time.
    void DiscardChannel();
    // Not real-time: waits for the ring's writer flag.
    void TakeWriting();

    struct Link;
    Link* mLink;
    LVADSampleRing mRing;
    // The ring has one writer at a time: the IO cycle draining the channel, or the connection's
    // queue with a message. The IO cycle only tries it.
    std::atomic_flag mWriting = ATOMIC_FLAG_INIT;
    std::atomic<int> mChannel{-1};
    // Made once: a datagram is read whole into it.
    std::unique_ptr<unsigned char[]> mDatagram;
};

// The module's free entry points. They are exported from the plug-in's shared object too, so a host
// or a test can reach the link directly.
extern "C" {
void LVADPluginConnectToXPCService();
bool LVADPluginConnectToApp();
bool LVADServerIsConnectionValid();
void LVADGetAudioData(void* buffer, size_t byteCount);
void LVADReceiveAudioData(const void* bytes, size_t byteCount);
void LVADSendStartRecording();
void LVADSendStopRecording();
}
