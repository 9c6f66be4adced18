// The interface between an audio-server plug-in and the host program that loads it.
//
// The host dlopens a plug-in's shared object, calls its factory with the plug-in type and gets a
// driver reference: a pointer to a pointer to a table of entry points. Every entry takes that driver
// reference first. The plug-in calls the host back through an LVADHost object that the host hands
// to Initialize. Objects are addressed by id; a property by selector x scope x element. Values are
// plain bytes whose size each property fixes; text values are LSysString references.
//
// Four-character codes are written as multi-character constants ('lnam') and compared as 32-bit
// numbers, first character in the highest byte.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

struct LSysString;
class LPlistValue;

using LVADStatus = int32_t;
using LVADObjectID = uint32_t;

constexpr uint32_t LVADCode(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Results of the entry points.
constexpr LVADStatus kLVADNoError = 0;
constexpr LVADStatus kLVADBadObject = LVADStatus(LVADCode("!obj"));
constexpr LVADStatus kLVADIllegalOperation = LVADStatus(LVADCode("nope"));
constexpr LVADStatus kLVADUnknownProperty = LVADStatus(LVADCode("who?"));
constexpr LVADStatus kLVADBadPropertySize = LVADStatus(LVADCode("!siz"));
constexpr LVADStatus kLVADUnsupportedOperation = LVADStatus(LVADCode("unop"));
constexpr LVADStatus kLVADUnsupportedFormat = LVADStatus(LVADCode("!dat"));
constexpr LVADStatus kLVADUnspecifiedError = LVADStatus(LVADCode("what"));
constexpr LVADStatus kLVADNoInterface = LVADStatus(0x80000004u);

// Scopes and the master element.
constexpr uint32_t kLVADScopeGlobal = LVADCode("glob");
constexpr uint32_t kLVADScopeInput = LVADCode("inpt");
constexpr uint32_t kLVADScopeOutput = LVADCode("outp");
constexpr uint32_t kLVADScopePlayThrough = LVADCode("ptru");
constexpr uint32_t kLVADElementMaster = 0;

// IO operations.
constexpr uint32_t kLVADIOReadInput = LVADCode("read");
constexpr uint32_t kLVADIOWriteMix = LVADCode("rite");

// 16-byte UUIDs, as bytes in their printed order.
struct LVADUUID {
    uint8_t bytes[16];
};
// 443ABAB8-E7B3-491A-B985-BEB9187030DB: the plug-in type the factory is asked for.
constexpr LVADUUID kLVADPlugInTypeUUID = {{0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85,
                                           0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB}};
// EEA5773D-CC43-49F1-8E00-8F96E7D23B17: the driver interface.
constexpr LVADUUID kLVADDriverInterfaceUUID = {{0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E,
                                                0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17}};
// 00000000-0000-0000-C000-000000000046: the base interface every object answers.
constexpr LVADUUID kLVADUnknownInterfaceUUID = {{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct LVADPropertyAddress {
    uint32_t selector;
    uint32_t scope;
    uint32_t element;
};

// A linear PCM stream format (40 bytes).
struct LVADStreamFormat {
    double sampleRate;
    uint32_t formatID;
    uint32_t formatFlags;
    uint32_t bytesPerPacket;
    uint32_t framesPerPacket;
    uint32_t bytesPerFrame;
    uint32_t channelsPerFrame;
    uint32_t bitsPerChannel;
    uint32_t reserved;
};
static_assert(sizeof(LVADStreamFormat) == 40);

struct LVADValueRange {
    double minimum;
    double maximum;
};
static_assert(sizeof(LVADValueRange) == 16);

struct LVADRangedFormat {
    LVADStreamFormat format;
    LVADValueRange rateRange;
};
static_assert(sizeof(LVADRangedFormat) == 56);

struct LVADCustomPropertyInfo {
    uint32_t selector;
    uint32_t dataType;
    uint32_t qualifierType;
};
static_assert(sizeof(LVADCustomPropertyInfo) == 12);

struct LVADChannelDescription {
    uint32_t label;
    uint32_t flags;
    float coordinates[3];
};
struct LVADChannelLayout2 {
    uint32_t layoutTag;
    uint32_t channelBitmap;
    uint32_t descriptionCount;
    LVADChannelDescription descriptions[2];
};
static_assert(sizeof(LVADChannelLayout2) == 52);

// What the host passes with each IO call. The plug-in here looks only at inputHostTime: when the
// cycle began (host time), from a host whose cycles follow the same clock as the application's
// blocks (a graph that runs both); 0 from a host on a clock of its own.
struct LVADIOCycleInfo {
    uint64_t cycleCounter;
    double inputSampleTime;
    uint64_t inputHostTime;
    double outputSampleTime;
    uint64_t outputHostTime;
};

// The host's side, called by the plug-in. All calls may come from any thread of the plug-in.
class LVADHost {
public:
    // The listed properties of an object have new values.
    virtual LVADStatus PropertiesChanged(LVADObjectID object, uint32_t count,
                                         const LVADPropertyAddress* addresses) = 0;
    // Persistent storage of the plug-in, by key. CopyFromStorage hands a new value to the caller,
    // who deletes it; null and an error when the key holds nothing.
    virtual LVADStatus CopyFromStorage(const char* key, LPlistValue** out) = 0;
    virtual LVADStatus WriteToStorage(const char* key, const LPlistValue& value) = 0;
    virtual LVADStatus DeleteFromStorage(const char* key) = 0;
    // Asks the host to stop IO, call PerformDeviceConfigurationChange(device, action, info), and
    // restart IO. The host may call back at once or later, on any thread.
    virtual LVADStatus RequestDeviceConfigurationChange(LVADObjectID device, uint64_t action, void* info) = 0;

protected:
    ~LVADHost() = default;
};

struct LVADDriverInterface;
using LVADDriverRef = LVADDriverInterface**;

// The plug-in's entry points, in table order.
struct LVADDriverInterface {
    void* reserved;
    LVADStatus (*QueryInterface)(void* driver, LVADUUID uuid, void** out);
    uint32_t (*AddRef)(void* driver);
    uint32_t (*Release)(void* driver);
    LVADStatus (*Initialize)(LVADDriverRef driver, LVADHost* host);
    LVADStatus (*CreateDevice)(LVADDriverRef driver, const void* description, const void* clientInfo,
                               LVADObjectID* outDevice);
    LVADStatus (*DestroyDevice)(LVADDriverRef driver, LVADObjectID device);
    LVADStatus (*AddDeviceClient)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID);
    LVADStatus (*RemoveDeviceClient)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID);
    LVADStatus (*PerformDeviceConfigurationChange)(LVADDriverRef driver, LVADObjectID device, uint64_t action,
                                                   void* info);
    LVADStatus (*AbortDeviceConfigurationChange)(LVADDriverRef driver, LVADObjectID device, uint64_t action,
                                                 void* info);
    bool (*HasProperty)(LVADDriverRef driver, LVADObjectID object, pid_t clientPID,
                        const LVADPropertyAddress* address);
    LVADStatus (*IsPropertySettable)(LVADDriverRef driver, LVADObjectID object, pid_t clientPID,
                                     const LVADPropertyAddress* address, bool* outSettable);
    LVADStatus (*GetPropertyDataSize)(LVADDriverRef driver, LVADObjectID object, pid_t clientPID,
                                      const LVADPropertyAddress* address, uint32_t qualifierSize,
                                      const void* qualifier, uint32_t* outSize);
    LVADStatus (*GetPropertyData)(LVADDriverRef driver, LVADObjectID object, pid_t clientPID,
                                  const LVADPropertyAddress* address, uint32_t qualifierSize,
                                  const void* qualifier, uint32_t dataSize, uint32_t* outDataSize, void* outData);
    LVADStatus (*SetPropertyData)(LVADDriverRef driver, LVADObjectID object, pid_t clientPID,
                                  const LVADPropertyAddress* address, uint32_t qualifierSize,
                                  const void* qualifier, uint32_t dataSize, const void* data);
    LVADStatus (*StartIO)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID);
    LVADStatus (*StopIO)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID);
    LVADStatus (*GetZeroTimeStamp)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID,
                                   double* outSampleTime, uint64_t* outHostTime, uint64_t* outSeed);
    LVADStatus (*WillDoIOOperation)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID,
                                    uint32_t operation, bool* outWillDo, bool* outInPlace);
    LVADStatus (*BeginIOOperation)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID,
                                   uint32_t operation, uint32_t frames, const LVADIOCycleInfo* cycle);
    LVADStatus (*DoIOOperation)(LVADDriverRef driver, LVADObjectID device, LVADObjectID stream,
                                uint32_t clientID, uint32_t operation, uint32_t frames,
                                const LVADIOCycleInfo* cycle, void* mainBuffer, void* secondaryBuffer);
    LVADStatus (*EndIOOperation)(LVADDriverRef driver, LVADObjectID device, uint32_t clientID,
                                 uint32_t operation, uint32_t frames, const LVADIOCycleInfo* cycle);
};

// The factory every plug-in exports under the name its information list gives.
using LVADFactoryFunction = void* (*)(const void* allocator, const LVADUUID* requestedType);

// The host clock: monotonic nanoseconds (one tick per nanosecond).
inline uint64_t LVADHostTimeNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
