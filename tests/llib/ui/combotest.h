// What the combo-box tests share: a test window with two combo boxes made by id, typed into and
// clicked with xdotool. Define QTEST_GDK_SCALE before including this header to run at that scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/controls/lcombobox.h>
#include <platform/uicombo.h>

#include <algorithm>
#include <string>
#include <vector>

namespace guitest {

#ifdef QTEST_GDK_SCALE
inline constexpr int kComboScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kComboScale = 1;
#endif

enum : int {
    kIdHost = 200,    // the host list: entries, a separator, more entries
    kIdNumber = 201,  // numeric
    kIdOther = 202,   // an input to move the focus to
    kCmdHostSel = 7200,
    kCmdHostText = 7201,
    kCmdHostFocus = 7202,
    kCmdHostLost = 7203,
};

class ComboTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [](TestDialog& self) {
            self.AddComboBox(kIdHost, 16, 200, 220);
            self.AddComboBox(kIdNumber, 250, 200, 120);
            self.CBSetNumeric(kIdNumber, true);
            self.Add(ViewKind::Entry, kIdOther, "")->SetFrame(Rect{16, 236, 120, 24});
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(20, 20, 480 * kComboScale, 300 * kComboScale, false);
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdHost).x == 20 + 16 * kComboScale; }))
            << "the window did not reach its place";
        d.HandleCBSelChange(kIdHost, kCmdHostSel);
        LViewSetCommandId(d.GetControlHandle(kIdHost), kCmdHostText, &keyCmdTextChanged);
        LViewSetCommandId(d.GetControlHandle(kIdHost), kCmdHostFocus, &keyCmdTextFocusSet);
        LViewSetCommandId(d.GetControlHandle(kIdHost), kCmdHostLost, &keyCmdTextFocusLost);
        d.commands.clear();
    }

    // "--Most Popular--", two hosts, a separator and a full list that repeats them.
    void FillHosts() {
        const char* popular[] = {"--Most Popular--", "smtp.mail.example", "smtp.post.example", nullptr};
        d.CBFill(kIdHost, popular);
        d.CBAddSeparator(kIdHost);
        const char* all[] = {"smtp.mail.example", "mx.alpha.example", "smtp.post.example", "relay.beta.example", nullptr};
        d.CBFill(kIdHost, all);
    }
    View* Combo(int id) const { return d.GetControlHandle(id); }
    LCocoaComboBoxManager* Manager(int id) const { return LCocoaComboBoxImpl::Of(Combo(id))->manager.get(); }
    std::string Text(int id) const {
        char buf[260];
        return d.CBGetText(id, buf);
    }
    std::string Item(int id, int n) const {
        char buf[260];
        return d.CBGetItemText(id, n, buf);
    }
    int CountOf(int command) const {
        return static_cast<int>(std::count_if(d.commands.begin(), d.commands.end(), [&](auto& c) { return c.first == command; }));
    }
    void Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        qtest::Run(args);
    }
    // Clicks into the field (its left part, away from the arrow) and waits for the focus.
    bool ClickInto(int id) {
        const Rect r = d.ScreenRect(id);
        Xdo({"mousemove", std::to_string(static_cast<int>(r.x + 20 * kComboScale)), std::to_string(static_cast<int>(r.y + r.h / 2)),
             "click", "1"});
        return PumpUntil([&] { return platform::ui::ComboHasFocus(Combo(id)); });
    }
    void Type(const std::string& s) { Xdo({"type", "--delay", "30", "--", s}); }
    std::string TextSoon(int id, const std::string& want) {
        return Soon([&] { return Text(id); }, want);
    }

    TestDialog d{480 * kComboScale, 300 * kComboScale};
};

}  // namespace guitest
