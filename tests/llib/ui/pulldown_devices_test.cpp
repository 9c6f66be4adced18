// ctest-labels: gui acceptance devices
// ctest-links: X11
// Sound devices plugged in and out (a null sink loaded and unloaded with pactl in a private sound
// server) reach the window's commands and handlers, and the output-device pull-down follows them;
// the input-device selection is taken from a pull-down list.
#include "guitest.h"
#include "pulsefixture.h"
#include "testdialog.h"

#include <llib/devices/lsounddevice.h>
#include <llib/ui/window/lmacwindowdevices.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace guitest;
namespace ui = platform::ui;

namespace {

constexpr int kIdOutputs = 91, kIdInputs = 92;
constexpr int kCmdAdded = 10100, kCmdRemoved = 10101;

// Both handlers copy the names into strings the test can read later, then refill the output list,
// so the list follows the devices only because each report triggers a refill.
class DeviceDialog : public TestDialog {
public:
    void EvDevicesAdded(const LStringListTemplate<char>& names) override {
        for (size_t i = 0; i < names.GetCount(); ++i) added.emplace_back(names[i]);
        PDLFillSoundPlayDevice(kIdOutputs, true, true, true);
    }
    void EvDevicesRemoved(const LStringListTemplate<char>& names) override {
        for (size_t i = 0; i < names.GetCount(); ++i) removed.emplace_back(names[i]);
        PDLFillSoundPlayDevice(kIdOutputs, true, true, true);
    }
    std::vector<std::string> added, removed;
};

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.why();
        ASSERT_TRUE(ui::Init()) << "no display";
        d.onInit = [](TestDialog& self) {
            self.AddPullDownList(kIdOutputs, 16, 200, 260, 26);
            self.AddPullDownList(kIdInputs, 16, 230, 260, 26);
            self.PDLFillSoundPlayDevice(kIdOutputs, true, true, true);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        // The handler lives only until SetUp returns, yet the tests expect reports after that, so
        // the watch must not depend on it.
        LDeviceHandler handler;
        handler.HandleDeviceAddedOrRemoved(d, kCmdAdded, kCmdRemoved, "LDeviceInterfaceAudio");
        // No sink may be loaded before the watch is ready, or the new device could pass for one
        // that was there before and go unreported.
        ASSERT_TRUE(PumpUntil([&] { return d.IsDeviceWatchReady(); }));
    }
    int Count(int command) const {
        int n = 0;
        for (auto& c : d.commands) n += c.first == command;
        return n;
    }
    // Compares the visible text of each entry. If the count is 0, or -1 for a control that doesn't
    // exist, the loop is skipped and the answer is false.
    bool Listed(const std::string& name) {
        char buf[260];
        for (int i = 0; i < d.PDLGetCount(kIdOutputs); ++i)
            if (name == d.PDLGetText(kIdOutputs, i, buf)) return true;
        return false;
    }
    // Declared before the dialog, so it is destroyed after it: the sound server outlives the
    // window that watches it.
    qtest::PulseServer server;
    DeviceDialog d;
};

TEST_F(DevicesTest, PluggingInAndOutReachesTheWindowAndTheOutputList) {
    EXPECT_TRUE(d.added.empty());  // devices there before are not reported
    qtest::RunResult load = server.Pactl({"load-module", "module-null-sink", "sink_name=quelor_plug",
                                          "sink_properties=device.description=Plugged-Headset"});
    ASSERT_EQ(load.status, 0) << load.err;
    // Waits for the command and the list together, as one may be seen before the other.
    ASSERT_TRUE(PumpUntil([&] { return Count(kCmdAdded) >= 1 && Listed("Plugged-Headset"); }));
    EXPECT_NE(std::find(d.added.begin(), d.added.end(), "Plugged-Headset"), d.added.end());
    EXPECT_EQ(Count(kCmdRemoved), 0);
    // The entry's index is the device's list index.
    const int index = LSoundPlayDevice::GetListDeviceIndex("quelor_plug");
    // The entry is chosen by the sink's description, while the expected index was looked up by the
    // sink's name; both must lead to the same device.
    d.PDLSetCurSel(kIdOutputs, "Plugged-Headset");
    EXPECT_EQ(d.PDLGetSoundPlayDevice(kIdOutputs, false).nIndex, index);

    // pactl prints the new module's index, which unloading needs without its line end: "23\n"
    // becomes "23".
    std::string module = load.out;
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_EQ(server.Pactl({"unload-module", module}).status, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(kCmdRemoved) >= 1 && !Listed("Plugged-Headset"); }));
    EXPECT_NE(std::find(d.removed.begin(), d.removed.end(), "Plugged-Headset"), d.removed.end());
    // Once stopped, nothing more is reported.
    d.UninstallDeviceAddedAndRemoveEventHandler();
    d.UninstallDeviceAddedAndRemoveEventHandler();
    const int before = Count(kCmdAdded);
    ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=quelor_plug2"}).status, 0);
    // A report that should not come can't be waited for, so a pause gives a late one time to show
    // up in the count.
    Settle(300);
    EXPECT_EQ(Count(kCmdAdded), before);
}

TEST_F(DevicesTest, InputSelectionFromAPullDownList) {
    LList<LSoundRecordDeviceListItem> inputs;
    ASSERT_GT(LSoundRecordDevice::GetSoundRecordDeviceList(inputs), 0);
    // Entries go in by list order, so an entry's position serves as the device index selected
    // below.
    for (auto* item = inputs.head; item; item = item->next) d.PDLAddString(kIdInputs, item->szName);
    int mono = -1, stereo = -1;
    unsigned id = 0;
    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByName(qtest::PulseServer::kMonoMic, mono, id));
    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByName(qtest::PulseServer::kMic, stereo, id));
    struct Case {
        int index, channel2;
    };
    // The expected second channel is 0 for the mono microphone, the same as its first, and 1 for
    // the stereo one.
    for (const Case& c : {Case{mono, 0}, Case{stereo, 1}}) {
        d.PDLSetCurSel(kIdInputs, c.index);
        // A fresh device each round keeps the first case's result from satisfying the second.
        LSoundRecordDevice dev;
        LSoundRecordDeviceApply(d, kIdInputs, dev);
        EXPECT_EQ(dev, LSoundRecordDevice(c.index, 0, c.channel2));
    }
}

}  // namespace
