// The virtual device plug-in: one plug-in object, one box and one input-only device, "Quelor Virtual
// Device", whose samples come from the application through LVADPluginXPCClient.
//
// The device runs at two channels, 32-bit float, at 44100 Hz (the PulseAudio road's rate) unless
// the host sets another of kLVADSampleRates: on PipeWire, the graph's rate, which the application
// learns from the same server (LVADNativeRoadRate). No rate is carried with the application's
// audio, so the host sets the device's rate before publishing it and never while it runs.
// START_RECORDING goes to the application when the first client starts IO and STOP_RECORDING when
// the last one stops, so one recording program stopping never cuts another off. The device's
// volume and mute controls act on the audio it delivers.
#pragma once

#include <llib/vdevice/lvadinterface.h>

// Object ids.
constexpr LVADObjectID kLVADObjectPlugIn = 1;
constexpr LVADObjectID kLVADObjectBox = 2;
constexpr LVADObjectID kLVADObjectDevice = 3;
constexpr LVADObjectID kLVADObjectInputStream = 4;
constexpr LVADObjectID kLVADObjectVolume = 5;
constexpr LVADObjectID kLVADObjectMute = 6;
constexpr LVADObjectID kLVADObjectDataSource = 7;
constexpr LVADObjectID kLVADObjectDataDestination = 12;

constexpr double kLVADSampleRate = 44100.0;
// Every rate the device runs at: the PulseAudio road's, and the graph rates of PipeWire desktops.
constexpr double kLVADSampleRates[] = {44100.0, 48000.0};
constexpr uint32_t kLVADZeroTimeStampPeriod = 16384;
constexpr uint32_t kLVADBytesPerFrame = 8;

// Texts the host and other programs see.
#define kLVADDeviceName "Quelor Virtual Device"
#define kLVADDeviceUID "QuelorVirtualAudioDevice_UID"
#define kLVADDeviceModelUID "QuelorVirtualAudioDevice_ModelUID"
#define kLVADBundleIdentifier "com.tolviksoftware.driver.QuelorVirtualAudioDevice"
#define kLVADStorageKeyBoxAcquired "box acquired"
#define kLVADStorageKeyBoxName "box name"

// The factory: the driver reference for the plug-in type, null for any other type.
extern "C" void* LVirtualAudioDevice_Create(const void* allocator, const LVADUUID* requestedType);

// Waits until the property notifications and configuration requests that the driver hands to the
// host from its own thread have been delivered (delayed ones included).
extern "C" void LVADDrainDeferred();
