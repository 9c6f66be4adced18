// What the text-control tests share: a test window with labels, inputs, an up-down input and two
// edit views created by id, typed into and clicked with xdotool, the X clipboard read and set with
// xclip, and labels read back from screenshots.
// Define QTEST_GDK_SCALE before including this header to run at that backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/controls/ltextcontrols.h>
#include <platform/services.h>
#include <platform/uicontrols.h>
#include <platform/uitext.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

namespace guitest {
namespace text = platform::ui::text;

#ifdef QTEST_GDK_SCALE
inline constexpr int kTextScale = QTEST_GDK_SCALE[0] - '0';
#else
inline constexpr int kTextScale = 1;
#endif

enum : int {
    kIdStaticPoints = 100,  // flags overload: points
    kIdStaticPixels = 101,  // pixel overload
    kIdStaticBare = 102,    // default rectangle
    kIdIn1 = 110,
    kIdIn2 = 111,
    kIdPass = 112,
    kIdNum = 113,
    kIdRead = 114,
    kIdUD = 120,  // its input is 121
    kIdEdit = 130,
    kIdRich = 131,
    kIdSingle = 132,
    kIdButton = 140,
    kIdUpper = 150,   // upper and lower case: upper wins
    kIdLower = 151,
    kIdDigits = 152,
};

inline void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qtest::Run(args);
}

// What another program reads from the X clipboard once it is `want` (or the last read at the
// deadline). This program serves the clipboard, so the main loop turns while xclip asks.
inline std::string ClipboardGet(const std::string& want) {
    std::string out;
    qtest::WaitUntil([&] {
        bool done = false;
        std::thread t([&] {
            out = qtest::Run({"timeout", "20", "xclip", "-selection", "clipboard", "-o"}).out;
            done = true;
        });
        PumpUntil([&] { return done; });
        t.join();
        return out == want;
    });
    return out;
}

class TextTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(qtest::HaveProgram("xclip")) << "xclip is missing (scripts/deps)";
        d.onInit = [](TestDialog& self) {
            LStaticFlags right;
            right.nAlignment = 2;
            self.AddStatic(kIdStaticPoints, "Points", right, 16, 200, 120, 20);
            self.AddStatic(kIdStaticPixels, "Pixels", 150 * kTextScale, 200 * kTextScale, 120 * kTextScale, 20 * kTextScale);
            self.AddStatic(kIdStaticBare, "Bare");
            LInputFlags plain;
            self.AddInput(kIdIn1, plain, 16, 230, 150);
            self.AddInput(kIdIn2, plain, 180, 230, 150);
            LInputFlags pass;
            pass.bPassword = true;
            self.AddInput(kIdPass, pass, 344, 230, 100);
            LInputFlags number;
            number.bNumberOnly = true;
            self.AddInput(kIdNum, number, 16, 260, 100);
            LInputFlags read;
            read.bReadOnly = true;
            self.AddInput(kIdRead, read, 344, 260, 100);
            self.AddInputUpDown(kIdUD, LInputFlags{}, 130, 260, 100);
            LEditFlags edit;
            edit.bVerticalScroll = true;
            edit.bBorder = true;
            self.AddEdit(kIdEdit, edit, 16, 290, 300, 70);
            LEditFlags rich = edit;
            rich.bRichText = true;
            rich.bDetectLinks = true;
            self.AddEdit(kIdRich, rich, 330, 290, 200, 70);
            LEditFlags single;
            single.bSingleLine = true;
            self.AddEdit(kIdSingle, single, 250, 260, 80, 22);
            self.Add(ViewKind::PushButton, kIdButton, "Go")->SetFrame(Rect{460, 230, 60, 24});
            LEditFlags upper, lower, digits;
            upper.bUppercase = upper.bLowercase = true;
            lower.bLowercase = true;
            digits.bNumber = true;
            self.AddEdit(kIdUpper, upper, 290, 196, 80, 22);
            self.AddEdit(kIdLower, lower, 375, 196, 80, 22);
            self.AddEdit(kIdDigits, digits, 460, 196, 80, 22);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(20, 20, 560 * kTextScale, 440 * kTextScale, false);
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdIn1).x == 20 + 16 * kTextScale; }))
            << "the window did not reach its place";
        d.commands.clear();
    }

    void TearDown() override { StopChild(clipboardOwner); }
    // Sets the X clipboard as another program would: xclip owns it (until it is stopped or this
    // program copies), and once it answers, the text is there to paste.
    void ClipboardSet(const std::string& text) {
        StopChild(clipboardOwner);
        // A file of this process: tests running side by side would rewrite a shared one while
        // xclip reads it.
        const std::string path = OutputDir() + "/clipboard." + std::to_string(getpid()) + ".txt";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::vector<std::string> args{"xclip", "-quiet", "-selection", "clipboard", "-i", path};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawnp(&clipboardOwner, "xclip", &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(ClipboardGet(text), text) << "xclip never offered the text";
    }
    // The edit view of an id.
    LCocoaEditViewImpl* Edit(int id) const { return LCocoaEditViewImpl::Of(d.ControlGetRealControlHandle(id)); }
    View* Control(int id) const {
        View* v = d.GetControlHandle(id);
        if (v && v->Kind() == ViewKind::Scroll) return v->DocumentView();
        return v;
    }
    std::string Text(int id) const {
        LStringLongTemplate<char> s;
        d.GetText(id, s);
        return s.c_str();
    }
    // Clicks into the control as a person would, and waits until it has the keyboard focus.
    bool ClickInto(int id, double fx = 0.5) {
        const Rect r = d.ScreenRect(id);
        // (no --sync: it waits for a move that never comes when the pointer is there already;
        // the server takes the move and the click in order anyway)
        Xdo({"mousemove", std::to_string(static_cast<int>(r.x + r.w * fx)), std::to_string(static_cast<int>(r.y + r.h / 2)),
             "click", "1"});
        View* v = Control(id);
        return PumpUntil([&] { return v->HasFocus(); });
    }
    void Type(const std::string& s) { Xdo({"type", "--delay", "30", "--", s}); }
    // The text once it is `want`, or at the deadline.
    std::string TextSoon(int id, const std::string& want) {
        return Soon([&] { return Text(id); }, want);
    }
    std::vector<int> Commands() const {
        std::vector<int> out;
        for (auto& [id, notify] : d.commands) out.push_back(id);
        return out;
    }
    int CountOf(int command) const {
        const std::vector<int> c = Commands();
        return static_cast<int>(std::count(c.begin(), c.end(), command));
    }
    std::string TipText() const {
        return d.bubbleTip.tooltip && d.bubbleTip.tooltip->IsShown() ? d.bubbleTip.tooltip->Text() : std::string();
    }

    TestDialog d{560 * kTextScale, 440 * kTextScale};
    pid_t clipboardOwner = -1;
};

}  // namespace guitest
