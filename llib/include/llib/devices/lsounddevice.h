// Audio device lists and device selections: which output and input devices exist, how one is
// chosen and remembered, the default input, an input's channels and rates, its volume and mute.
//
// Devices are addressed by a list index recomputed from a fresh enumeration on every call (nothing is
// cached) and remembered by UID (the sound server's device name). Only devices with a non-empty UID
// get an index. Output indexes start at 1: index 0 is "Default Playback Device", the system's default
// output. Input indexes start at 0; -1 means none.
#pragma once

#include <cstdint>

#include <llib/core/llist.h>
#include <llib/sound/ldb.h>

// Shown as the first output choice and stored for it.
inline constexpr const char* kDefaultPlaybackDeviceName = "Default Playback Device";

struct LSoundPlayDeviceListItem {
    LSoundPlayDeviceListItem* next = nullptr;
    std::uint32_t nDeviceID = 0;
    char szUID[260] = {};
    char szName[260] = {};
};

struct LSoundRecordDeviceListItem {
    LSoundRecordDeviceListItem* next = nullptr;
    std::uint32_t nDeviceID = 0;
    char szUID[260] = {};
    char szName[260] = {};
};

struct LSoundRecordDeviceChannelListItem {
    LSoundRecordDeviceChannelListItem* next = nullptr;
    std::uint8_t nChannel = 0;  // within its stream, from 0
    char szName[260] = {};
};

// The output devices, in enumeration order.
class LSoundPlayDeviceList : public LList<LSoundPlayDeviceListItem> {
public:
    LSoundPlayDeviceList();
};

// An output-device selection.
class LSoundPlayDevice {
public:
    LSoundPlayDevice() = default;
    LSoundPlayDevice(int index, int channel, int channel2) : nIndex(index), nChannel(channel), nChannel2(channel2) {}
    // From a stored name (UID or device name, case ignored); channels 0.
    explicit LSoundPlayDevice(const char* name) : nIndex(GetListDeviceIndex(name)) {}

    // 1 + the number of output devices.
    static int GetListDeviceCount();
    // 0 for "Default Playback Device" or a name that matches nothing; else the index of the first
    // device whose UID or name equals the text, case ignored.
    static int GetListDeviceIndex(const char* name);
    // "Default Playback Device" for 0, else the device's UID; empty when none. `out` holds 260 bytes.
    static char* GetListDeviceName(int index, char* out);
    // For 0 the current default output's id, else the id of the device at the index; -1 when none.
    static long GetListDeviceIDAtIndex(int index);

    char* GetDeviceName(char* out) const { return GetListDeviceName(nIndex, out); }

    bool operator==(const LSoundPlayDevice& o) const = default;

    std::int32_t nIndex = 0;
    std::int32_t nChannel = 0;
    std::int32_t nChannel2 = 0;
};

// An input-device selection.
class LSoundRecordDevice {
public:
    LSoundRecordDevice() = default;
    LSoundRecordDevice(int index, int channel, int channel2) : nIndex(index), nChannel(channel), nChannel2(channel2) {}
    // By UID or name (exact) and channel: index -1 when not found; the channel is kept when the
    // device has more channels than it; second channel 1 for channel 0 on a multichannel device.
    LSoundRecordDevice(const char* name, int channel);

    static long GetSoundRecordDeviceList(LList<LSoundRecordDeviceListItem>& list);
    static int GetListDeviceCount();
    static bool FindDeviceByName(const char* name, int& index, unsigned& id);
    static bool FindDeviceByIndex(int index, unsigned& id, char* uid, char* name);
    static bool FindDeviceById(unsigned id, int& index, char* uid, char* name);
    // The system's default input: its index and UID; -1 and empty when none or not listed.
    static bool GetDefaultSoundRecordDevice(int& index, char* uid);
    static std::uint8_t GetSoundRecordDeviceChannelsById(unsigned id, LList<LSoundRecordDeviceChannelListItem>& list);
    static int GetListChannelCount(int index);
    static void SetDefaultInputDevice(unsigned id);

    char* GetDeviceName(char* out) const;   // the UID (what settings store)
    char* GetDisplayName(char* out) const;  // the device name (what the user sees)
    int GetSampleRate() const;
    // The device's rate is the sound server's and is never changed from here: the answer is the
    // rate the device keeps running at. Streams ask for their own rate and the server converts.
    int SetSampleRate(int rate);
    int GetSupportedSampleRate(int wanted) const;
    void SetAsDefaultInputDevice() const;
    // Input volume of the first two channels: the level's gain (0 dB = full scale, -127 = silent).
    void SetVolumeSystemWide(const LdB<signed char>& level) const;
    void SetMuted(bool muted) const;

    // The volume scalar for a level: its linear gain limited to 0..1.
    static float VolumeScalarOf(const LdB<signed char>& level);

    bool operator==(const LSoundRecordDevice& o) const = default;

    std::int32_t nIndex = -1;
    std::int32_t nChannel = 0;
    std::int32_t nChannel2 = 0;
};

// The input device stored in the settings: the text of section/key (a UID, or a device name) and
// the channel under the key with "Channel" appended. A stored device that is not present (or none
// stored) gives the system's default input with channel 0 (stereo when it has more channels).
LSoundRecordDevice LSettingGetSoundRecordDevice(const char* section, const char* key);
