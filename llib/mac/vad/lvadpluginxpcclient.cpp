/*
 * Offers plain C functions that forward to one shared client object. Audio goes through its
 * GetAudioData and ReceiveAudioData, starting a recording flushes mRing, and both connection
 * queries answer false.
 */
#include <llib/mac/vad/lvadpluginxpcclient.h>

struct LVADPluginXPCClient::Link {};

LVADPluginXPCClient::LVADPluginXPCClient() : mLink(new Link) {}
LVADPluginXPCClient::~LVADPluginXPCClient() { delete mLink; }

LVADPluginXPCClient& LVADPluginXPCClient::GetInstance() {
    // Built on the first call, once even when several threads race for it, and never deleted, so
    // the reference stays valid until the process ends.
    static LVADPluginXPCClient* instance = new LVADPluginXPCClient;
    return *instance;
}

void LVADPluginXPCClient::Connect() {}
bool LVADPluginXPCClient::ConnectToApp() { return false; }
bool LVADPluginXPCClient::IsAppConnected() { return false; }
void LVADPluginXPCClient::SendStartRecording() { mRing.Flush(); }
void LVADPluginXPCClient::SendStopRecording() {}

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
