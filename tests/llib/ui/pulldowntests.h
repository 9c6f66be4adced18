// Pull-down lists of a window: entries, data per entry, search by data, separators that are
// neither chosen nor counted, selection kept and moved as entries come and go, the full and the
// shortened title, the output-device list, an entry chosen with the keyboard in the open list, and
// the focus-lost command sent when the keyboard moves on to another control.
// Included by one program per backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/devices/lsounddevice.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/menus/lpulldown.h>
#include <platform/uioutline.h>

#include <string>
#include <vector>

using namespace guitest;
namespace ui = platform::ui;

namespace {

constexpr int kIdList = 90;
constexpr int kCmdOpen = 9001, kCmdClosed = 9002, kCmdLost = 9003;
constexpr int kIdNext = 91;

class PullDownTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui::Init()) << "no display";
        d.onInit = [](TestDialog& self) {
            const double f = self.GetBackingScaleFactor();
            self.AddPullDownList(kIdList, int(16 * f), int(200 * f), int(160 * f), int(26 * f));
            self.AddPushButton(kIdNext, "Next", int(16 * f), int(240 * f), int(100 * f), int(26 * f));
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        p = LCocoaPullDownListImpl::Of(d.GetControlHandle(kIdList));
        ASSERT_NE(p, nullptr);
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        char buf[260];
        for (int i = 0; i < d.PDLGetCount(kIdList); ++i) out.push_back(d.PDLGetText(kIdList, i, buf));
        return out;
    }
    std::string Selected() {
        char buf[260];
        return d.PDLGetText(kIdList, buf);
    }
    int Count(int command) const {
        int n = 0;
        for (auto& c : d.commands) n += c.first == command;
        return n;
    }
    TestDialog d;
    LCocoaPullDownListImpl* p = nullptr;
};

TEST_F(PullDownTest, EntriesInsertedAndDeletedKeepTheSelection) {
    const char* const abc[] = {"a", "b", "c", nullptr};
    d.PDLFill(kIdList, abc);
    d.PDLSetCurSel(kIdList, 2);
    d.PDLAddString(kIdList, "d");
    EXPECT_EQ(d.PDLGetCurSel(kIdList), 2);
    EXPECT_EQ(d.PDLInsertString(kIdList, 1, "new"), 1);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a", "new", "b", "c", "d"}));
    EXPECT_EQ(d.PDLGetItemData(kIdList, 1), ~0ul);
    EXPECT_EQ(Selected(), "c");
    EXPECT_EQ(d.PDLGetCurSel(kIdList), 3);
    EXPECT_TRUE(p->menu()[p->menu().size() - 2].on);  // the check mark went with it
    // Deleting the selected entry selects the one before it; the first, the new first.
    d.PDLDeleteItem(kIdList, 3);
    EXPECT_EQ(Selected(), "b");
    d.PDLSetCurSel(kIdList, 0);
    d.PDLDeleteItem(kIdList, 0);
    EXPECT_EQ(Selected(), "new");
    EXPECT_EQ(d.PDLGetCurSel(kIdList), 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"new", "b", "d"}));
    // An index no entry has changes nothing.
    d.PDLSetCurSel(kIdList, 7);
    EXPECT_EQ(d.PDLGetCurSel(kIdList), 0);
    d.PDLSetCurSel(kIdList, "zz");  // a text no entry has selects the first
    EXPECT_EQ(d.PDLGetCurSel(kIdList), 0);
    d.PDLSetCurSel(kIdList, "d");
    EXPECT_EQ(d.PDLGetCurSel(kIdList), 2);
    d.PDLSetCurSel(kIdList, -1);
    EXPECT_EQ(d.PDLGetCurSel(kIdList), -1);
    EXPECT_EQ(Selected(), "");
    d.PDLClear(kIdList);
    d.PDLSetCurSel(kIdList, 3);
    EXPECT_EQ(d.PDLGetCount(kIdList), 0);
    EXPECT_EQ(d.PDLGetCurSel(kIdList), -1);
    const char* const none[] = {nullptr, "x"};
    d.PDLFill(kIdList, none);
    EXPECT_EQ(d.PDLGetCount(kIdList), 0);
    EXPECT_EQ(d.PDLAddString(kIdList, ""), -1);
    EXPECT_EQ(d.PDLGetCount(999), -1);
}

TEST_F(PullDownTest, SeparatorsAreNotEntries) {
    const char* const abc[] = {"a", "b", "c", nullptr};
    d.PDLFill(kIdList, abc);
    d.PDLSetCurSel(kIdList, 1);
    d.PDLAddSeparator(kIdList, 0);
    EXPECT_EQ(d.PDLGetCount(kIdList), 3);
    ASSERT_EQ(p->menu().size(), 5u);  // title, a, separator, b, c
    EXPECT_TRUE(p->menu()[2].separator);
    EXPECT_EQ(d.PDLFindString(kIdList, "b"), 1);
    EXPECT_EQ(Selected(), "b");
    // The list shows the separator as one and never lets it be chosen.
    EXPECT_EQ(ui::PullDownSelected(d.GetControlHandle(kIdList)), 2);
    d.PDLClearSeparators(kIdList);
    EXPECT_EQ(p->menu().size(), 4u);
    EXPECT_EQ(Selected(), "b");
}

// Every entry carries data; the one whose data is all bits set is found too.
TEST_F(PullDownTest, DataPerEntryAndSearchByData) {
    struct Case {
        unsigned long data;
        int want;
    };
    d.PDLAddString(kIdList, "unset");  // keeps the data all bits set
    d.PDLAddString(kIdList, "zero");
    d.PDLAddString(kIdList, "rate");
    d.PDLSetItemData(kIdList, 1, 0);
    d.PDLSetItemData(kIdList, 2, 48000);
    for (const Case& c : {Case{~0ul, 0}, Case{0, 1}, Case{48000, 2}, Case{7, -1}})
        EXPECT_EQ(d.PDLFindItemData(kIdList, c.data), c.want) << c.data;
    EXPECT_EQ(d.PDLGetItemData(kIdList, 2), 48000u);
    EXPECT_EQ(d.PDLGetItemData(kIdList, 9), 0u);
}

TEST_F(PullDownTest, TextsNumbersAndTheShortenedTitle) {
    d.PDLAddString(kIdList, "48000");
    const std::string longName = "Built-in Analog Stereo Output of the Rear Panel";
    d.PDLAddString(kIdList, longName.c_str());
    d.PDLSetCurSel(kIdList, 0);
    EXPECT_EQ(d.PDLGetInt(kIdList), 48000);
    d.PDLSetCurSel(kIdList, 1);
    EXPECT_EQ(d.PDLGetInt(kIdList), 0);
    EXPECT_EQ(Selected(), longName);  // the full title
    const std::string shown = p->getSelectedItemTitle();
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    EXPECT_LT(shown.size(), longName.size() + 3);
    EXPECT_EQ(longName.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
}

TEST_F(PullDownTest, OutputDevicesStartWithTheDefault) {
    d.PDLFillSoundPlayDevice(kIdList, true, true, true);
    EXPECT_EQ(d.PDLGetCount(kIdList), LSoundPlayDevice::GetListDeviceCount());
    LSoundPlayDevice dev(0, 0, 0);
    d.PDLSetSoundPlayDevice(kIdList, dev);
    EXPECT_EQ(Selected(), kDefaultPlaybackDeviceName);
    EXPECT_EQ(d.PDLGetSoundPlayDevice(kIdList, false), LSoundPlayDevice(0, 0, 0));
}

TEST_F(PullDownTest, ChoosingFromTheOpenListSendsCommands) {
    const char* const abc[] = {"Low", "Medium", "High", nullptr};
    d.PDLFill(kIdList, abc);
    d.PDLSetCurSel(kIdList, 0);
    ui::View* v = d.GetControlHandle(kIdList);
    LViewSetCommandId(v, kCmdOpen, &keyCmdPDLDropDown);
    LViewSetCommandId(v, kCmdClosed, &keyCmdPDLDropDownClosed);
    ASSERT_TRUE(WaitForFocus(d.pCocoaWindow->NativeId()));
    ui::PullDownPopup(v, true);
    ASSERT_TRUE(PumpUntil([&] { return p->isMenuOpen(); }));
    EXPECT_EQ(Count(kCmdOpen), 1);
    Settle(200);
    PressKey("Down");
    PressKey("Return");
    ASSERT_TRUE(PumpUntil([&] { return Count(kIdList) == 1; }));
    EXPECT_EQ(Selected(), "Medium");
    EXPECT_EQ(Soon([&] { return Count(kCmdClosed); }, 1), 1);
    EXPECT_FALSE(p->isMenuOpen());

    // Choosing the entry already chosen sends the command too, and only once: a click opens the
    // list with that entry under the pointer, and a second click chooses it. (At scale 2 this
    // fixture's screen rectangle of the list lies outside the screen, so the clicks are made at
    // scale 1 only.)
    if (d.GetBackingScaleFactor() > 1) return;
    ASSERT_TRUE(WaitForFocus(d.pCocoaWindow->NativeId()));
    const Rect r = d.ScreenRect(kIdList);
    const int cx = int(r.x + r.w / 2), cy = int(r.y + r.h / 2);
    Click(cx, cy);
    ASSERT_TRUE(PumpUntil([&] { return p->isMenuOpen(); }));
    Settle(300);
    Click(cx, cy);
    ASSERT_TRUE(PumpUntil([&] { return Count(kIdList) == 2; }));
    EXPECT_EQ(Selected(), "Medium");
    EXPECT_EQ(Soon([&] { return Count(kIdList); }, 2), 2);
}

TEST_F(PullDownTest, TheFocusMovingOnSendsTheFocusLostCommandOnce) {
    // The list is clicked (at scale 2 this fixture's list lies outside the screen).
    if (d.GetBackingScaleFactor() > 1) return;
    const char* const abc[] = {"Low", "Medium", "High", nullptr};
    d.PDLFill(kIdList, abc);
    d.HandleEditTextFocusLost(kIdList, kCmdLost);
    ASSERT_TRUE(WaitForFocus(d.pCocoaWindow->NativeId()));
    // A click opens the list and gives it the keyboard; closing the list again keeps the keyboard
    // with it: nothing is sent.
    const Rect r = d.ScreenRect(kIdList);
    Click(int(r.x + r.w / 2), int(r.y + r.h / 2));
    ASSERT_TRUE(PumpUntil([&] { return p->isMenuOpen(); }));
    Settle(300);
    PressKey("Escape");
    ASSERT_TRUE(PumpUntil([&] { return !p->isMenuOpen(); }));
    Settle(300);
    EXPECT_EQ(Count(kCmdLost), 0);
    // Tab moves the keyboard on to the button: the window hears the list's focus-lost command, once.
    PressKey("Tab");
    ASSERT_TRUE(PumpUntil([&] { return Count(kCmdLost) == 1; })) << "no focus-lost command";
    EXPECT_EQ(Soon([&] { return Count(kCmdLost); }, 1), 1);
    EXPECT_EQ(Count(kIdList), 0);  // and no selection change
}

}  // namespace
