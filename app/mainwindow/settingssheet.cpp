/*
 * Builds the settings window, a property sheet with one page for the preview's sound devices and
 * mode and one that ties four hotkeys to voices. A generator function lays out the controls of a
 * page, InitDialog fills them from the user settings, and CmOk writes them back. On the audio page
 * the list entries carry device indexes as item data, which is how CmOk finds the device behind a
 * selection. Two actions do not wait for CmOk: a new hotkey is stored as soon as it is chosen, and
 * the virtual device is uninstalled once the user confirms.
 */
#include "settingssheet.h"

#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/dialogs/lkeydialog.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lvadinstaller.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "maindialogtables.h"
#include "maker/usagestats.h"

namespace {

constexpr const char* kAudio = "Audio";
constexpr const char* kHotkey = "Hotkey";
constexpr const char* kDefaultSoundOut = "[Default Sound Out]";
constexpr const char* kRecordingDeviceError = "Recording Device Error";
constexpr const char* kNoVoice = " ";

// The virtual device, and the output that feeds it ("... Feed"), are never offered.
bool IsVirtualDevice(const char* name)
{
    // Compares only the beginning, so the feed output, whose name continues after the device's,
    // matches as well. The name must not be null.
    return std::strncmp(name, kVVirtualDeviceName, std::strlen(kVVirtualDeviceName)) == 0;
}

// Positions are offsets from the page's corner. The group box ends at y + 156 and the second radio
// button at y + 147, so the buttons stay inside it; the uninstall button ends at y + 187, within
// the page height of 198 given in Description().
void GenerateAudio(LDialog& d, int x, int y, bool)
{
    d.AddPullDownList(VSettingsAudioPage::kIdRecorder, x + 342, y + 14, 324, 21);
    d.AddStatic(VSettingsAudioPage::kIdRecorderLabel, "Recording Device:", x + 18, y + 16, 323, 21);
    d.AddPullDownList(VSettingsAudioPage::kIdPlayer, x + 342, y + 44, 324, 21);
    d.AddStatic(VSettingsAudioPage::kIdPlayerLabel, "Preview Playback Device:", x + 18, y + 46, 323, 21);
    d.AddGroup(VSettingsAudioPage::kIdModeGroup, "Preview Mode", x + 18, y + 74, 648, 82);
    d.AddRadioButton(VSettingsAudioPage::kIdModeSentence, "Speak a sentence, then listen to the result", x + 30,
                     y + 100, 622, 21);
    d.AddRadioButton(VSettingsAudioPage::kIdModeLive, "Listen to the voice effect as you speak", x + 30, y + 126, 622,
                     21);
    d.AddPushButton(VSettingsAudioPage::kIdUninstall, "Uninstall Quelor Virtual Device...", x + 42, y + 166, 320, 21);
}

void GenerateHotkey(LDialog& d, int x, int y, bool)
{
    d.AddGroup(VSettingsHotkeyPage::kIdGroup, "Hotkeys", x + 18, y + 14, 648, 158);
    for (int n = 1; n <= 4; ++n) {
        // Rows are 32 apart: the first starts at y + 40 and the fourth at y + 136, ending at y +
        // 157, inside the group that ends at y + 172. A fifth row would need a taller group and
        // page.
        const int row = y + 40 + 32 * (n - 1);
        d.AddPullDownList(VSettingsHotkeyPage::ListId(n), x + 150, row, 240, 21);
        // The label takes the id just after its list's, so ListId must leave that number free.
        d.AddStatic(VSettingsHotkeyPage::ListId(n) + 1, "Select Voice:", x + 30, row + 2, 119, 21);
        d.AddPushButton(VSettingsHotkeyPage::ButtonId(n), "Set Hotkey", x + 396, row, 130, 21);
        d.AddStatic(VSettingsHotkeyPage::KeyTextId(n), "", x + 532, row, 120, 21);
    }
}

// Slots run from 1 to 4, giving "VoiceKey1" to "VoiceKey4". The key and the voice name of a slot
// are separate settings, and changing either format would leave stored values unread.
std::string KeyName(int n)
{
    char key[32];
    std::snprintf(key, sizeof key, "VoiceKey%i", n);
    return key;
}

std::string VoiceNameKey(int n)
{
    char key[32];
    std::snprintf(key, sizeof key, "VoiceName%i", n);
    return key;
}

// The initial target of pKeyDialog. CmSetHotKey calls through that pointer, so another function of
// this signature can take the dialog's place.
bool RunKeyDialog(NSViewHandle parent, LKey& key) { return LHotKeyChangeDialog(parent, key); }

}  // namespace

// ---- Audio page

const LDialogGenData& VSettingsAudioPage::Description()
{
    static const LDialogGenData data("Preview Audio", 684, 198, GenerateAudio, false);
    return data;
}

void VSettingsAudioPage::FillRecordDeviceList(int id, const char* currentName)
{
    PDLClear(id);
    LList<LSoundRecordDeviceListItem> devices;
    LSoundRecordDevice::GetSoundRecordDeviceList(devices);
    // Each entry remembers its device's index: with the virtual device left out, the entry's place
    // in the list is not the device's.
    int index = 0, selected = 0;
    for (LSoundRecordDeviceListItem* d = devices.head; d; d = d->next) {
        if (!d->szUID[0]) continue;  // only devices with a UID have an index
        // Counted before the name test, so that skipped devices still use up their index. With a
        // microphone, the virtual device and a headset, the headset is entry 1 but keeps device
        // index 2.
        const int device = index++;
        if (!d->szName[0] || IsVirtualDevice(d->szName)) continue;
        const int entry = PDLAddString(id, d->szName);
        PDLSetItemData(id, entry, static_cast<unsigned long>(device));
        // The match is on the UID, not the visible name. When the stored device is absent, the
        // first entry stays selected.
        if (currentName && currentName[0] && std::strcmp(d->szUID, currentName) == 0) selected = entry;
    }
    PDLSetCurSel(id, selected);
}

void VSettingsAudioPage::InitDialog()
{
    LStringLongTemplate<char> stored;  // whole: a name cut short could match another device
    LUserSettingGetString(kAudio, "Recorder", "", stored);
    FillRecordDeviceList(kIdRecorder, stored.c_str());

    // The playback list: the default output, then every output but the virtual device's feed.
    PDLClear(kIdPlayer);
    const int defaultEntry = PDLAddString(kIdPlayer, kDefaultPlaybackDeviceName);
    PDLSetItemData(kIdPlayer, defaultEntry, 0);
    LSoundPlayDeviceList outputs;
    // Index 0 belongs to the default output added above, so real outputs count from 1. If the
    // second one is the virtual feed, the entries carry 0, 1 and 3.
    int index = 1;
    for (LSoundPlayDeviceListItem* d = outputs.head; d; d = d->next) {
        if (!d->szUID[0]) continue;
        const int device = index++;
        if (IsVirtualDevice(d->szName)) continue;
        PDLSetItemData(kIdPlayer, PDLAddString(kIdPlayer, d->szName), static_cast<unsigned long>(device));
    }
    LStringLongTemplate<char> player;  // whole: a name cut short could match another device
    LUserSettingGetString(kAudio, "Player", "", player);
    // The setting may hold its own text for the default output; it is turned into the name the
    // device list uses before the lookup.
    const char* playerName =
        std::strcmp(player.c_str(), kDefaultSoundOut) == 0 ? kDefaultPlaybackDeviceName : player.c_str();
    const int playerIndex = LSoundPlayDevice::GetListDeviceIndex(playerName);
    // Goes from name to device index to list entry, since an entry's place differs from its index
    // once the feed is left out. An output that is not in the list falls back to entry 0, the
    // default.
    const int playerEntry = PDLFindItemData(kIdPlayer, static_cast<unsigned long>(playerIndex));
    PDLSetCurSel(kIdPlayer, playerEntry < 0 ? 0 : playerEntry);

    char live[16] = {}, liveDefault[16] = {};
    LUserSettingGetString(kAudio, "LiveMode", "", live);
    LUserSettingGetString(kAudio, "LiveModeDefault", "", liveDefault);
    // The user's own choice wins, and LiveModeDefault counts only while LiveMode is empty: "" with
    // a default of "1" gives live mode, "0" with the same default gives sentence mode. With both
    // empty it is sentence mode.
    const bool isLive = live[0] ? std::strcmp(live, "0") != 0 : (liveDefault[0] && std::strcmp(liveDefault, "0") != 0);
    SetCheck(kIdModeLive, isLive);
    SetCheck(kIdModeSentence, !isLive);
}

void VSettingsAudioPage::Command(int id, int notifyCode)
{
    if (id == kIdUninstall) {
        // The device is named as every program's list of microphones shows it.
        const std::string question = std::string("Do you want to uninstall ") + kLVADDeviceName + "?";
        LAlert alert(hWnd, question.c_str(), "Uninstall");
        std::strcpy(alert.firstButtonText, "Uninstall");
        std::strcpy(alert.secondButtonText, "No");
        // 1 is the answer for the first button, so the texts above must keep "Uninstall" in first
        // place.
        if (alert.Run() == 1) LVADUnload();
        return;
    }
    LPropertyPage::Command(id, notifyCode);
}

// Nothing is stored until both device checks have passed; false reports that the page was not
// accepted.
bool VSettingsAudioPage::CmOk()
{
    if (PDLGetCount(kIdRecorder) <= 0) {
        PopupBoxError("No recording device available", kRecordingDeviceError);
        return false;
    }
    // The selected entry's own device (see FillRecordDeviceList), stereo when it has two channels.
    const int entry = PDLGetCurSel(kIdRecorder);
    const int index = entry < 0 ? -1 : static_cast<int>(PDLGetItemData(kIdRecorder, entry));
    LSoundRecordDevice device(index, 0, LSoundRecordDevice::GetListChannelCount(index) > 1 ? 1 : 0);
    char display[260] = {}, uid[260] = {};
    device.GetDisplayName(display);
    device.GetDeviceName(uid);
    // The list leaves the virtual device out, but this tests the device the index gives now. Both
    // buffers start empty, so a device that yields no name, as when nothing is selected, is
    // refused here too.
    if (IsVirtualDevice(display) || !uid[0]) {
        PopupBoxError("Quelor cannot use Quelor Voice Changer device as recording device. Please select any other "
                      "input device from the list.",
                      kRecordingDeviceError);
        return false;
    }
    char channel[16];
    std::snprintf(channel, sizeof channel, "%d", device.nChannel);
    char key[64];
    // Gives "RecorderChannel", stored beside "Recorder".
    std::snprintf(key, sizeof key, "%sChannel", "Recorder");

    const int playerEntry = PDLGetCurSel(kIdPlayer);
    // Falls back to 0, the index InitDialog gives the default output.
    const int playerIndex = playerEntry < 0 ? 0 : static_cast<int>(PDLGetItemData(kIdPlayer, playerEntry));
    char player[260] = {};
    LSoundPlayDevice::GetListDeviceName(playerIndex, player);
    const bool live = GetCheck(kIdModeLive);

    // Writing stops at the first setting that fails; those before it stay written.
    const bool stored = LUserSettingSetString(kAudio, "Recorder", uid) &&
                        LUserSettingSetString(kAudio, key, channel) &&
                        LUserSettingSetString(kAudio, "Player", player) &&
                        LUserSettingSetString(kAudio, "LiveMode", live ? "1" : "0");
    if (!stored) {
        PopupBoxError("The settings could not be saved.", "Quelor Settings");
        return false;
    }
    LAppUsageStatsChoice("qzprevm", live ? 1 : 0);
    return true;
}

void VSettingsAudioPage::CmHelp() { LOpenHelpPage(hWnd, "audio"); }

// ---- Hot-key page

bool (*VSettingsHotkeyPage::pKeyDialog)(NSViewHandle, LKey&) = RunKeyDialog;

const LDialogGenData& VSettingsHotkeyPage::Description()
{
    static const LDialogGenData data("Voice Hotkey", 684, 182, GenerateHotkey, false);
    return data;
}

LKey VSettingsHotkeyPage::StoredKey(int n)
{
    // A slot never set has a default: 0x30031 for slot 1 is Command (0x010000) and Shift
    // (0x020000) with the character '1' (0x31), and so on up to '4'.
    return LKey(static_cast<std::uint32_t>(LUserSettingGet<int>(kHotkey, KeyName(n).c_str(), 0x30030 + n)));
}

// Returns an empty text, never null, when the key may be used; CmSetHotKey tests the first
// character.
const char* VSettingsHotkeyPage::RefuseReason(int n, const LKey& key)
{
    // The slot's own key is skipped, so choosing it again is allowed. Defaults count as used:
    // Command+Shift+2 is refused for slot 1 while slot 2 has never been set.
    for (int other = 1; other <= 4; ++other)
        if (other != n && StoredKey(other) == key) return "This hotkey has been used, please choose another one.";
    for (const LKeyToCommandMap& reserved : keyMapMain)
        if (reserved.key == key)
            return "This hotkey has been reserved by quelor for functions like New, Delete, Save...., please choose "
                   "another one.";
    return "";
}

void VSettingsHotkeyPage::InitDialog()
{
    for (int n = 1; n <= 4; ++n) {
        const int list = ListId(n);
        PDLClear(list);
        // "No voice" first; the list takes no empty text, so it is a blank, which no voice name is.
        PDLAddString(list, kNoVoice);
        for (VVoice* v = pVoices->voices.head; v; v = v->next) PDLAddString(list, v->szName);
        char name[260] = {};
        LUserSettingGetString(kHotkey, VoiceNameKey(n).c_str(), "", name);
        // Voices are remembered by name. If the stored one is no longer in the list, the slot
        // shows the blank entry.
        const int entry = name[0] ? PDLFindString(list, name) : -1;
        PDLSetCurSel(list, entry < 0 ? 0 : entry);
        SetStaticText(KeyTextId(n), StoredKey(n).GetDisplayDescription().c_str());
    }
}

void VSettingsHotkeyPage::Command(int id, int notifyCode)
{
    for (int n = 1; n <= 4; ++n)
        if (id == ButtonId(n)) {
            CmSetHotKey(static_cast<unsigned short>(n));
            return;
        }
    LPropertyPage::Command(id, notifyCode);
}

// The key is stored at once because RefuseReason compares against stored keys: one just given to
// slot 1 must already count when slot 2 is set in the same session.
void VSettingsHotkeyPage::CmSetHotKey(unsigned short n)
{
    LKey key(static_cast<std::uint32_t>(LUserSettingGet<int>(kHotkey, KeyName(n).c_str(), 0)));
    if (!pKeyDialog || !pKeyDialog(hWnd, key)) return;
    const char* reason = RefuseReason(n, key);
    if (reason[0]) {
        LAlert alert(hWnd, reason, "Set Hotkey");
        alert.Run();
        return;
    }
    char value[32];
    // Written as a decimal number, which StoredKey reads back as an int: 0x30031 becomes "196657".
    std::snprintf(value, sizeof value, "%d", static_cast<int>(key.value));
    if (!LUserSettingSetString(kHotkey, KeyName(n).c_str(), value)) {
        LAlert alert(hWnd, "The hotkey could not be saved.", "Set Hotkey");
        alert.Run();
        return;
    }
    // Reached only after the key is stored, so the page does not show a key that was refused or
    // not saved.
    SetStaticText(KeyTextId(n), key.GetDisplayDescription().c_str());
}

bool VSettingsHotkeyPage::CmOk()
{
    // Only the voice names are written here. The blank entry becomes an empty text, which
    // InitDialog reads as no voice.
    for (int n = 1; n <= 4; ++n) {
        char name[260] = {};
        PDLGetText(ListId(n), name);
        if (std::strcmp(name, kNoVoice) == 0) name[0] = 0;
        LUserSettingSetString(kHotkey, VoiceNameKey(n).c_str(), name);
    }
    return true;
}

void VSettingsHotkeyPage::CmHelp() { LOpenHelpPage(hWnd, "hotkey"); }

bool OpenSettingsDialog(NSViewHandle parent, unsigned long startPage, const VQuelorData& voices)
{
    // The pages are declared before the sheet so that they outlive it: locals are destroyed in
    // reverse order.
    VSettingsAudioPage audio;
    VSettingsHotkeyPage hotkeys(voices);
    LPropertySheet sheet;
    sheet.AddPage(audio, VSettingsAudioPage::Description(), "Preview Audio");
    sheet.AddPage(hotkeys, VSettingsHotkeyPage::Description(), "Voice Hotkey");
    // Must come before Open. With the dark theme on, the sheet keeps its own default.
    if (!LDarkThemeIsEnabledGlobal()) sheet.EnableDarkThemePropSheet(false);
    return sheet.Open(parent, "Quelor Settings", startPage);
}
