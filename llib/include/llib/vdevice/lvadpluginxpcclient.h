// The plug-in's link to the application: asks the helper service for the application's endpoint,
// connects to it, receives AUDIO_DATA into the sample ring and tells the application when recording
// starts and stops. One instance per process, never destroyed while the plug-in is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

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
    void GetAudioData(void* buffer, size_t b, uint64_t cycleStart = 0) { mRing.Read(buffer, b, cycleStart); }
    // What an AUDIO_DATA message does with its bytes.
    void ReceiveAudioData(const void* bytes, size_t n) { mRing.Write(bytes, n); }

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

    struct Link;
    Link* mLink;
    LVADSampleRing mRing;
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
