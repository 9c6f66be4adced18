/*
 * Turns the platform's audio device lists into the indexes, UIDs, names and channel lists used to
 * pick a device and to store the choice. Lookups ask the platform for the list at each call and
 * keep none here, so an index holds only until a device comes or goes, while a UID can be stored.
 * Indexes skip devices with an empty UID. Output index 0 stands for the default output, whereas
 * input indexes start at the first device. A record device works from its index, which its methods
 * resolve again through the same lookups each time they run.
 */
#include <llib/devices/lsounddevice.h>

#include <platform/audio.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <llib/core/llog.h>
#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>

namespace pa = platform::audio;

namespace {

// The sound back end's own lines (such as the notice that no sound server answered) go to the
// program's log. Done on first use rather than at load time, so the log's own set-up comes first.
void RouteLog() {
    static std::once_flag once;
    std::call_once(once, [] { pa::SetLogHandler([](const std::string& line) { LOGINFO(line.c_str()); }); });
}

// Copies a text into a 260-byte field, cut to 259 bytes without splitting a character.
void CopyCut(char* out, const std::string& text) {
    size_t n = LUTF8CompleteLength(text.c_str(), std::min<size_t>(text.size(), 259));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// A null out means the caller does not want this text, so a lookup can fill just some of its
// results. Any other out needs room for 260 bytes.
void SetText(char* out, const char* text) {
    if (out) CopyCut(out, text ? text : "");
}

// The devices that get an index (non-empty UID), in list order.
std::vector<pa::Device> Indexed(pa::Direction dir) {
    RouteLog();
    std::vector<pa::Device> out;
    for (auto& d : pa::ListDevices(dir))
        if (!d.uid.empty()) out.push_back(std::move(d));
    return out;
}

// The input device at an index, or null.
const pa::Device* InputAt(const std::vector<pa::Device>& inputs, int index) {
    // The result points into the caller's vector, which must therefore outlive it. An index of -1,
    // as left by a failed default lookup, gives null.
    if (index < 0 || (size_t)index >= inputs.size()) return nullptr;
    return &inputs[index];
}

}  // namespace

// ---- Output devices ----

LSoundPlayDeviceList::LSoundPlayDeviceList() {
    RouteLog();
    LListAddIterator<LSoundPlayDeviceListItem> add(*this);
    // Devices with an empty UID are listed here too, so a position in this list is not a device
    // index.
    for (auto& d : pa::ListDevices(pa::Direction::Output)) {
        auto* item = new LSoundPlayDeviceListItem;
        item->nDeviceID = d.id;
        CopyCut(item->szUID, d.uid);
        CopyCut(item->szName, d.name);
        add.Add(item);
    }
}

// With two indexed outputs the count is 3: index 0 for the default, 1 and 2 for the devices.
int LSoundPlayDevice::GetListDeviceCount() { return 1 + (int)Indexed(pa::Direction::Output).size(); }

// A device matches by UID or by readable name, without regard to case, and the first match wins.
// The result is the list position plus one because 0 is taken, so the first output is 1. The
// caller cannot tell an unknown name from the default by the result.
int LSoundPlayDevice::GetListDeviceIndex(const char* name) {
    if (!name || !*name || strcasecmp(name, kDefaultPlaybackDeviceName) == 0) return 0;
    auto outputs = Indexed(pa::Direction::Output);
    for (size_t i = 0; i < outputs.size(); ++i)
        if (strcasecmp(outputs[i].uid.c_str(), name) == 0 || strcasecmp(outputs[i].name.c_str(), name) == 0)
            return (int)i + 1;
    // A device that has gone falls back to the default output.
    return 0;
}

// For a real device the text is its UID, not its readable name, so it can go back into
// GetListDeviceIndex. An index out of range gives an empty text.
char* LSoundPlayDevice::GetListDeviceName(int index, char* out) {
    if (index == 0) {
        SetText(out, kDefaultPlaybackDeviceName);
        return out;
    }
    auto outputs = Indexed(pa::Direction::Output);
    SetText(out, index >= 1 && (size_t)index <= outputs.size() ? outputs[index - 1].uid.c_str() : "");
    return out;
}

// Index 0 is resolved to whatever device is the default at this moment; index 2 reads entry 1 of
// the list. -1 means no such device or no default output.
long LSoundPlayDevice::GetListDeviceIDAtIndex(int index) {
    if (index == 0) {
        RouteLog();
        pa::Device d;
        return pa::GetDefaultDevice(pa::Direction::Output, d) ? (long)d.id : -1;
    }
    auto outputs = Indexed(pa::Direction::Output);
    if (index < 1 || (size_t)index > outputs.size()) return -1;
    return (long)outputs[index - 1].id;
}

// ---- Input devices ----

long LSoundRecordDevice::GetSoundRecordDeviceList(LList<LSoundRecordDeviceListItem>& list) {
    RouteLog();
    list.Clear();
    LListAddIterator<LSoundRecordDeviceListItem> add(list);
    long count = 0;
    for (auto& d : pa::ListDevices(pa::Direction::Input)) {
        auto* item = new LSoundRecordDeviceListItem;
        item->nDeviceID = d.id;
        CopyCut(item->szUID, d.uid);
        CopyCut(item->szName, d.name);
        add.Add(item);
        ++count;
    }
    return count;
}

int LSoundRecordDevice::GetListDeviceCount() {
    LList<LSoundRecordDeviceListItem> list;
    return (int)GetSoundRecordDeviceList(list);
}

// Unlike the output lookup, this one respects case and has no entry for the default. On failure
// index and id keep what the caller put there, so they need a starting value.
bool LSoundRecordDevice::FindDeviceByName(const char* name, int& index, unsigned& id) {
    if (!name || !*name) return false;
    auto inputs = Indexed(pa::Direction::Input);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].uid == name || inputs[i].name == name) {
            index = (int)i;
            id = inputs[i].id;
            return true;
        }
    }
    return false;
}

// The texts are emptied before the lookup, so a failure leaves empty strings. GetDeviceName and
// GetDisplayName count on this, as they do not look at the result. The id changes only on success.
bool LSoundRecordDevice::FindDeviceByIndex(int index, unsigned& id, char* uid, char* name) {
    SetText(uid, "");
    SetText(name, "");
    auto inputs = Indexed(pa::Direction::Input);
    const pa::Device* d = InputAt(inputs, index);
    if (!d) return false;
    id = d->id;
    SetText(uid, d->uid.c_str());
    SetText(name, d->name.c_str());
    return true;
}

bool LSoundRecordDevice::FindDeviceById(unsigned id, int& index, char* uid, char* name) {
    SetText(uid, "");
    SetText(name, "");
    index = -1;
    auto inputs = Indexed(pa::Direction::Input);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].id == id) {
            index = (int)i;
            SetText(uid, inputs[i].uid.c_str());
            SetText(name, inputs[i].name.c_str());
            return true;
        }
    }
    return false;
}

bool LSoundRecordDevice::GetDefaultSoundRecordDevice(int& index, char* uid) {
    index = -1;
    SetText(uid, "");
    RouteLog();
    pa::Device def;
    // The default is then searched by id in the indexed list, so a default input with an empty UID
    // also gives false, with index -1.
    if (!pa::GetDefaultDevice(pa::Direction::Input, def)) return false;
    return FindDeviceById(def.id, index, uid, nullptr);
}

std::uint8_t LSoundRecordDevice::GetSoundRecordDeviceChannelsById(unsigned id,
                                                                 LList<LSoundRecordDeviceChannelListItem>& list) {
    RouteLog();
    list.Clear();
    LListAddIterator<LSoundRecordDeviceChannelListItem> add(list);
    int count = 0;
    for (auto& d : pa::ListDevices(pa::Direction::Input)) {
        if (d.id != id) continue;
        // The server gives each device one stream: channels are numbered 1..n within it.
        const int n = d.channels;
        for (int c = 1; c <= n; ++c) {
            auto* item = new LSoundRecordDeviceChannelListItem;
            // Stored channels count from 0, labels from 1. A two-channel device whose only channel
            // name is "Mic" gives 0 as "Mic (Channel 1)" and 1 as "Channel 2".
            item->nChannel = (std::uint8_t)(c - 1);
            // There may be fewer names than channels. The conditional yields a temporary string,
            // which the reference keeps alive until the end of this pass.
            const std::string& given = (size_t)(c - 1) < d.channelNames.size() ? d.channelNames[c - 1] : std::string();
            LStringShortTemplate<char> text;
            if (!given.empty()) {
                if (n == 1)
                    text.sprintf("%s", given.c_str());
                else
                    text.sprintf("%s (Channel %d)", given.c_str(), c);
            } else if (n == 1) {
                text.sprintf("Default");
            } else {
                text.sprintf("Channel %d", c);
            }
            CopyCut(item->szName, text.data);
            add.Add(item);
            ++count;
        }
        break;
    }
    return (std::uint8_t)count;
}

int LSoundRecordDevice::GetListChannelCount(int index) {
    unsigned id = 0;
    if (!FindDeviceByIndex(index, id, nullptr, nullptr)) return 0;
    LList<LSoundRecordDeviceChannelListItem> channels;
    return GetSoundRecordDeviceChannelsById(id, channels);
}

void LSoundRecordDevice::SetDefaultInputDevice(unsigned id) {
    if (id == 0) return;
    pa::SetDefaultDevice(pa::Direction::Input, id);
}

// An unknown name leaves the members at their initial values, and so does a channel the device
// lacks for nChannel. On a stereo device, channel 0 gives the pair 0 and 1, and channel 1 gives 1
// and 0; on a mono device nChannel2 is 0.
LSoundRecordDevice::LSoundRecordDevice(const char* name, int channel) {
    int index = -1;
    unsigned id = 0;
    if (!FindDeviceByName(name, index, id)) return;
    nIndex = index;
    LList<LSoundRecordDeviceChannelListItem> channels;
    int count = GetSoundRecordDeviceChannelsById(id, channels);
    if (channel >= 0 && count > channel) nChannel = channel;
    nChannel2 = (nChannel == 0 && count > 1) ? 1 : 0;
}

// Gives the UID, which FindDeviceByName accepts again; GetDisplayName gives the readable name.
char* LSoundRecordDevice::GetDeviceName(char* out) const {
    unsigned id = 0;
    FindDeviceByIndex(nIndex, id, out, nullptr);
    return out;
}

char* LSoundRecordDevice::GetDisplayName(char* out) const {
    unsigned id = 0;
    FindDeviceByIndex(nIndex, id, nullptr, out);
    return out;
}

int LSoundRecordDevice::GetSampleRate() const {
    auto inputs = Indexed(pa::Direction::Input);
    const pa::Device* d = InputAt(inputs, nIndex);
    return d ? d->rate : 0;
}

int LSoundRecordDevice::SetSampleRate(int rate) {
    // A device's rate belongs to the sound server and every program using it; changing it for one
    // recording would change it for all of them. The device keeps its rate and the server converts.
    return GetSampleRate();
}

int LSoundRecordDevice::GetSupportedSampleRate(int wanted) const {
    int current = GetSampleRate();
    if (current == 0) return wanted;
    // The rates a stream may ask for, as ranges of one rate each: the first at or above the wanted
    // rate, else the last.
    const auto& rates = pa::SupportedRates();
    if (rates.empty()) return current;
    // The search takes the rates to be in rising order. If they were 44100, 48000 and 96000, a
    // wanted 45000 would give 48000 and a wanted 192000 would give 96000.
    int found = rates.back();
    for (int r : rates) {
        if (r >= wanted) {
            found = r;
            break;
        }
    }
    return found == 0 ? current : found;
}

void LSoundRecordDevice::SetAsDefaultInputDevice() const {
    unsigned id = 0;
    if (FindDeviceByIndex(nIndex, id, nullptr, nullptr)) SetDefaultInputDevice(id);
}

float LSoundRecordDevice::VolumeScalarOf(const LdB<signed char>& level) {
    // An input volume is a share of full volume, so a gain above 1 is cut to 1.
    float gain = level.GetGain();  // exactly 0 at -127 and -128
    return gain > 1.0f ? 1.0f : (gain < 0.0f ? 0.0f : gain);
}

void LSoundRecordDevice::SetVolumeSystemWide(const LdB<signed char>& level) const {
    unsigned id = 0;
    if (FindDeviceByIndex(nIndex, id, nullptr, nullptr))
        pa::SetVolume(pa::Direction::Input, id, VolumeScalarOf(level));
}

void LSoundRecordDevice::SetMuted(bool muted) const {
    unsigned id = 0;
    if (FindDeviceByIndex(nIndex, id, nullptr, nullptr)) pa::SetMute(pa::Direction::Input, id, muted);
}

// Reads the device under the key and its channel under the key with "Channel" added, so "Input"
// goes with "InputChannel". The default input's UID serves as the fallback text. If the stored
// device is not found, the default input is used with channel 0, paired with channel 1 when it has
// more than one. Without a default input the result carries index -1.
LSoundRecordDevice LSettingGetSoundRecordDevice(const char* section, const char* key) {
    int defIndex = -1;
    char defUID[260];
    LSoundRecordDevice::GetDefaultSoundRecordDevice(defIndex, defUID);
    char name[260];
    LUserSettingGetString(section, key, defUID, name);
    LStringShortTemplate<char> channelKey;
    channelKey.sprintf("%sChannel", key ? key : "");
    const int channel = LUserSettingGet<int>(section, channelKey.data, 0);
    LSoundRecordDevice chosen(name, channel);
    if (chosen.nIndex >= 0 && chosen.nIndex < LSoundRecordDevice::GetListDeviceCount()) return chosen;
    return LSoundRecordDevice(defIndex, 0, LSoundRecordDevice::GetListChannelCount(defIndex) > 1 ? 1 : 0);
}
