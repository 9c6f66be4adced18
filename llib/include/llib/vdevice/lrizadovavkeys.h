// The protocol between the application, the helper service and the virtual-device plug-in: the
// helper's service name, the connection names, the message keys with their value types (the two
// key tables), and small builders for the items the three programs send.
//
// Who registers which table (send keys / receive keys):
//   application and plug-in: arRIZAdovavTxKeys / arRIZAdovavRxKeys
//   helper service:          arRIZAdovavRxKeys / arRIZAdovavTxKeys
//
// Messages (key: value, from -> to, reply):
//   NEW_ENDPOINT: the application's endpoint (object), application -> helper, reply NEW_ENDPOINT_REPLY
//   NEW_ENDPOINT_REPLY: true, helper -> application
//   LOAD_DRIVER: path of the plug-in bundle inside the application (text), application -> helper,
//       reply LOAD_DRIVER_REPLY
//   LOAD_DRIVER_REPLY: true, helper -> application
//   REQUEST_ENDPOINT: true, plug-in -> helper, reply SEND_ENDPOINT (absent while no endpoint is
//       stored)
//   SEND_ENDPOINT: the stored endpoint (object), helper -> plug-in, as that reply or pushed without
//       reply when an application registers a new endpoint
//   AUDIO_DATA: interleaved 32-bit float samples (bytes), application -> plug-in on
//       "EndPointConnection" id 1, no reply
//   AUDIO_CHANNEL: the application's end of a socket pair for the voice (descriptor), plug-in ->
//       application on "EndPointConnection" id 1 right after each connection, no reply. The
//       application then writes each block there instead of an AUDIO_DATA message, as one
//       datagram: kRIZAdovavChannelStampBytes of its send time (CLOCK_MONOTONIC nanoseconds, this
//       machine's byte order) followed by the samples.
//   START_RECORDING, STOP_RECORDING: true, plug-in -> application on "EndPointConnection" id 1, no
//       reply
//   CLOSE_ENDPOINT, CLOSE_ENDPOINT_REPLY, VOLUME_CHANGED: in the tables, sent by nobody.
#pragma once

#include <llib/ipc/lxpcdata.h>

#include <cstddef>
#include <cstdint>

// The helper's service, opened as connection id 0.
inline constexpr char kRIZAdovavServiceName[] = "com.tolviksoftware.Quelor.RizAdovav";
inline constexpr unsigned long kRIZAdovavServiceId = 0;
// The peer connection between application and plug-in, on both sides.
inline constexpr char kXPCEndPointConnectionName[] = "EndPointConnection";
inline constexpr unsigned long kXPCEndPointConnectionId = 1;
// The application's anonymous listener.
inline constexpr char kXPCAnonymousConnectionName[] = "AnonymousConnection";
inline constexpr unsigned long kXPCAnonymousConnectionId = 0;

// Message keys.
inline constexpr char kXPCKeyNewEndpoint[] = "NEW_ENDPOINT";
inline constexpr char kXPCKeyCloseEndpoint[] = "CLOSE_ENDPOINT";
inline constexpr char kXPCKeyRequestEndpoint[] = "REQUEST_ENDPOINT";
inline constexpr char kXPCKeyAudioData[] = "AUDIO_DATA";
inline constexpr char kXPCKeyLoadDriver[] = "LOAD_DRIVER";
inline constexpr char kXPCKeyStartRecording[] = "START_RECORDING";
inline constexpr char kXPCKeyStopRecording[] = "STOP_RECORDING";
inline constexpr char kXPCKeyVolumeChanged[] = "VOLUME_CHANGED";
inline constexpr char kXPCKeyNewEndpointReply[] = "NEW_ENDPOINT_REPLY";
inline constexpr char kXPCKeyCloseEndpointReply[] = "CLOSE_ENDPOINT_REPLY";
inline constexpr char kXPCKeySendEndpoint[] = "SEND_ENDPOINT";
inline constexpr char kXPCKeyLoadDriverReply[] = "LOAD_DRIVER_REPLY";
inline constexpr char kXPCKeyAudioChannel[] = "AUDIO_CHANNEL";

// The audio the application sends: 2 channels of 32-bit float at 44100 Hz, rate and format not
// transmitted; one message carries at most kRIZAdovavMaxAudioBytes.
inline constexpr int kRIZAdovavAudioRate = 44100;
inline constexpr int kRIZAdovavAudioChannels = 2;
inline constexpr std::uint64_t kRIZAdovavMaxAudioBytes = 262144;
inline constexpr std::size_t kRIZAdovavChannelStampBytes = 8;
inline constexpr std::size_t kRIZAdovavMaxChannelBytes = kRIZAdovavChannelStampBytes + kRIZAdovavMaxAudioBytes;

// What clients send towards the helper and their peer (ten entries, the last one empty).
extern const LXPCDictionaryKey arRIZAdovavTxKeys[10];
// Replies of the helper, messages it pushes, and peer messages (ten entries, the last one empty).
extern const LXPCDictionaryKey arRIZAdovavRxKeys[10];

// The type of a key of either table (LXPCDataTypeNone for an unknown key).
LXPCDataType LRIZAdovavKeyType(char const* key);

// Items for the messages above; the type comes from the tables.
LXPCData LRIZAdovavBoolItem(char const* key, bool value);
LXPCData LRIZAdovavDoubleItem(char const* key, double value);
// The bytes stay the caller's; they must outlive the send call.
LXPCData LRIZAdovavDataItem(char const* key, void const* bytes, std::uint64_t length);
LXPCData LRIZAdovavStringItem(char const* key, char const* text);
// The descriptor stays the caller's: the message carries a duplicate.
LXPCData LRIZAdovavFdItem(char const* key, int fd);
// The object stays the caller's (no reference is taken); null sends no value for the key.
LXPCData LRIZAdovavObjectItem(char const* key, LXPCObject* object);
