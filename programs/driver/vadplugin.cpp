// The plug-in's shared object: the driver and its link to the application come from the class
// library; this file only makes sure the linker keeps the exported entry points.
#include <llib/vdevice/lvadpluginxpcclient.h>
#include <llib/vdevice/lvirtualaudiodevice.h>

extern "C" {
__attribute__((used)) void* const gLVADExportedEntryPoints[] = {
    reinterpret_cast<void*>(&LVirtualAudioDevice_Create),
    reinterpret_cast<void*>(&LVADPluginConnectToXPCService),
    reinterpret_cast<void*>(&LVADPluginConnectToApp),
    reinterpret_cast<void*>(&LVADServerIsConnectionValid),
    reinterpret_cast<void*>(&LVADGetAudioData),
    reinterpret_cast<void*>(&LVADReceiveAudioData),
    reinterpret_cast<void*>(&LVADSendStartRecording),
    reinterpret_cast<void*>(&LVADSendStopRecording),
    reinterpret_cast<void*>(&LVADDrainDeferred),
};
}
