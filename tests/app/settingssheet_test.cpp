// ctest-labels: gui app
// ctest-links: quelor_app X11
// The settings sheet on a private X display over a private sound server with test microphones and
// a stand-in "Quelor Virtual Device": the device lists never offer the virtual device, the choices
// are stored (read back with plistlib) for the device the user picked, and the hot-key page stores
// keys at once and refuses a key another row uses or the main window keeps for itself.
#include "mainwindow/settingssheet.h"
#include "maker/splittest.h"

#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>
#include <platform/runloop.h>

#include <functional>
#include <string>
#include <vector>

#include "modaldriver.h"
#include "storedsettings.h"
#include "pulsefixture.h"

using namespace guitest;
using apptest::WhenReady;

namespace {

// What the "Press Key" dialog hands back, in turn.
std::vector<LKey> gPendingKeys;
bool NextPendingKey(NSViewHandle, LKey& key)
{
    if (gPendingKeys.empty()) return false;
    key = gPendingKeys.front();
    gPendingKeys.erase(gPendingKeys.begin());
    return true;
}

class SettingsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok()) << server.why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        // The virtual device and its feed, then one more microphone listed after them.
        ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=quelor_vd_feed",
                                "sink_properties=\"device.description='Quelor Virtual Device Feed'\""})
                      .status,
                  0);
        ASSERT_EQ(server.Pactl({"load-module", "module-remap-source", "source_name=quelor_vd",
                                "master=quelor_vd_feed.monitor",
                                "source_properties=\"device.description='Quelor Virtual Device'\""})
                      .status,
                  0);
        ASSERT_EQ(server.Pactl({"load-module", "module-remap-source", "source_name=test_headset",
                                std::string("master=") + qtest::PulseServer::kMicFeed + ".monitor",
                                "source_properties=\"device.description='Test Headset'\""})
                      .status,
                  0);
        ASSERT_TRUE(qtest::WaitUntil([] {
            int index = -1;
            unsigned id = 0;
            return LSoundRecordDevice::FindDeviceByName("test_headset", index, id);
        }));
    }

    // A value of the settings file as plistlib reads it ("Section/Name").
    static std::string Stored(const std::string& key) { return apptest::StoredSettings()[key]; }

    std::vector<std::string> Entries(LWindow& page, int id)
    {
        std::vector<std::string> out;
        char text[260];
        for (int i = 0; i < page.PDLGetCount(id); ++i) out.emplace_back(page.PDLGetText(id, i, text));
        return out;
    }

    qtest::PulseServer server;
    VQuelorData voices;
};

TEST_F(SettingsSheetTest, DeviceListsLeaveOutTheVirtualDeviceAndStoreThePick)
{
    // A stored recorder that is the virtual device is not selected: the first entry is.
    LUserSettingSetString("Audio", "Recorder", "quelor_vd");
    LUserSettingSetString("Audio", "Player", "[Default Sound Out]");
    VSettingsAudioPage audio;
    VSettingsHotkeyPage hotkeys(voices);
    LPropertySheet sheet;
    sheet.AddPage(audio, VSettingsAudioPage::Description(), "Preview Audio");
    sheet.AddPage(hotkeys, VSettingsHotkeyPage::Description(), "Voice Hotkey");

    std::vector<std::string> recorders, players;
    int recorderSelected = -1;
    char playerSelected[260] = {};
    WhenReady([&] { return audio.IsReadyToCallLayoutControls() && sheet.IsWindowVisible(); },
              [&] {
                  recorders = Entries(audio, VSettingsAudioPage::kIdRecorder);
                  players = Entries(audio, VSettingsAudioPage::kIdPlayer);
                  recorderSelected = audio.PDLGetCurSel(VSettingsAudioPage::kIdRecorder);
                  audio.PDLGetText(VSettingsAudioPage::kIdPlayer, playerSelected);
                  // The microphone listed after the virtual device, and live previews.
                  audio.PDLSetCurSel(VSettingsAudioPage::kIdRecorder, "Test Headset");
                  audio.SetCheck(VSettingsAudioPage::kIdModeSentence, false);
                  audio.SetCheck(VSettingsAudioPage::kIdModeLive, true);
                  sheet.SendCommand(kCmdOk);
              });
    ASSERT_TRUE(sheet.Open(nullptr, "Quelor Settings", 0));

    EXPECT_EQ(recorders, (std::vector<std::string>{"Test Microphone", "Test Mono Microphone", "Test Headset"}));
    EXPECT_EQ(recorderSelected, 0);
    for (const std::string& p : players) EXPECT_EQ(p.find("Quelor"), std::string::npos) << p;
    EXPECT_EQ(players.front(), "Default Playback Device");
    EXPECT_STREQ(playerSelected, "Default Playback Device");
    // What the user picked is what is stored: the headset, not the device at its place in the list.
    EXPECT_EQ(Stored("Audio/Recorder"), "test_headset");
    EXPECT_EQ(Stored("Audio/RecorderChannel"), "0");
    EXPECT_EQ(Stored("Audio/Player"), "Default Playback Device");
    EXPECT_EQ(Stored("Audio/LiveMode"), "1");
}

TEST_F(SettingsSheetTest, HotKeysAreStoredAtOnceAndRefusedWhenTaken)
{
    VVoice* robot = new VVoice("Robot");
    voices.voices.AddTail(robot);
    voices.voices.AddTail(new VVoice("Chipmunk"));
    // Keys the "Press Key" dialog hands back, in turn: row 2's default (used), Ctrl+N (the main
    // window's New), then Ctrl+Alt+F5.
    std::vector<LKey> keys = {LKey(0x30032), LKey(LKey::kCommand | 'N'),
                              LKey(LKey::kCommand | LKey::kOption | (std::uint32_t(LKey::kCodeF5) << 24))};
    gPendingKeys = keys;
    VSettingsHotkeyPage::pKeyDialog = NextPendingKey;

    VSettingsAudioPage audio;
    VSettingsHotkeyPage hotkeys(voices);
    LPropertySheet sheet;
    sheet.AddPage(audio, VSettingsAudioPage::Description(), "Preview Audio");
    sheet.AddPage(hotkeys, VSettingsHotkeyPage::Description(), "Voice Hotkey");
    std::vector<std::string> voiceEntries;
    std::atomic<unsigned long> usedAlert{0}, reservedAlert{0};
    std::string firstRowKey;
    Later later;
    WhenReady([&] { return hotkeys.IsReadyToCallLayoutControls() && sheet.IsWindowVisible(); },
              [&] {
                  voiceEntries = Entries(hotkeys, VSettingsHotkeyPage::ListId(1));
                  hotkeys.PDLSetCurSel(VSettingsHotkeyPage::ListId(1), "Robot");
                  // The alerts are modal: each is answered from outside while it shows.
                  apptest::AnswerAlertLater(later, "Set Hotkey", usedAlert);
                  hotkeys.CmSetHotKey(1);
                  firstRowKey = Stored("Hotkey/VoiceKey1");
                  apptest::AnswerAlertLater(later, "Set Hotkey", reservedAlert, usedAlert);
                  hotkeys.CmSetHotKey(1);
                  hotkeys.CmSetHotKey(1);
                  sheet.SendCommand(kCmdOk);
              });
    ASSERT_TRUE(sheet.Open(nullptr, "Quelor Settings", 1));

    EXPECT_EQ(voiceEntries, (std::vector<std::string>{" ", "Robot", "Chipmunk"}));
    EXPECT_NE(usedAlert, 0ul);
    EXPECT_NE(reservedAlert, 0ul);
    EXPECT_EQ(firstRowKey, "");  // nothing stored for the refused key
    EXPECT_TRUE(gPendingKeys.empty());
    EXPECT_EQ(Stored("Hotkey/VoiceKey1"), std::to_string(int(keys[2].value)));
    EXPECT_EQ(Stored("Hotkey/VoiceName1"), "Robot");
    EXPECT_EQ(Stored("Hotkey/VoiceName2"), "");
    // Row 3 keeps its default, Shift-Cmd-3.
    EXPECT_EQ(VSettingsHotkeyPage::RefuseReason(2, LKey(0x30033)),
              std::string("This hotkey has been used, please choose another one."));
    EXPECT_EQ(VSettingsHotkeyPage::RefuseReason(2, LKey(LKey::kCommand | 'S')),
              std::string("This hotkey has been reserved by quelor for functions like New, Delete, Save...., please "
                          "choose another one."));
}

}  // namespace
