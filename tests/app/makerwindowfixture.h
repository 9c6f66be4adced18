// What the maker windows' tests share: a private home, the page opener replaced by a recorder, the
// maker's hosts pointed at loopback, a private folder first in PATH where a test "installs" a
// program's package, xdotool clicks on a control, and the window closed through its close box.
#pragma once

#include <llib/data/lsettings.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "../llib/ui/testdialog.h"

namespace makertest {

inline std::vector<std::string> gPages;
inline void CapturePage(const char* address) { gPages.emplace_back(address); }

// `Current` returns the window under test while it is open (null once it closed).
template <class Window, Window* (*Current)()>
class MakerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        gPages.clear();
        saved = gLMainWindowOpenPageHook;
        gLMainWindowOpenPageHook = CapturePage;
        LUserSettingSetString("Settings", "WebHost", "127.0.0.1:9");
        LUserSettingSetString("Settings", "SecondaryWebHost", "127.0.0.1:9");
        const char* path = getenv("PATH");
        oldPath = path ? path : "";
        mkdir((home.path() + "/bin").c_str(), 0700);
        setenv("PATH", (home.path() + "/bin:" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        // The window is closed as a person closes it, so the next test opens a fresh one.
        if (Current()) CloseAndWait(*Current());
        gLMainWindowOpenPageHook = saved;
        setenv("PATH", oldPath.c_str(), 1);
    }
    static bool CloseAndWait(Window& w)
    {
        guitest::CloseBox(w.pCocoaWindow->NativeId());
        return guitest::PumpUntil([] { return Current() == nullptr; });
    }
    // Installs a program as its package would (its name is the key lower-cased) with `script` as
    // its body.
    void InstallProgram(std::string name, const std::string& script = "exit 0\n")
    {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string file = home.path() + "/bin/" + name;
        qtest::WriteFile(file, "#!/bin/sh\n" + script);
        chmod(file.c_str(), 0700);
    }
    // Clicks the middle of a control as a person would; `dx` moves the point right (xdotool's
    // synchronous move waits for a motion that never comes when the pointer is already there).
    static void ClickControl(Window& w, int id, int dx = 0)
    {
        int sx = 0, sy = 0, cw = 0, ch = 0;
        w.GetControlPixels(id, sx, sy, cw, ch);
        w._GetControlAbsoluteScreenPositionPixels(w.GetControlHandle(id), sx, sy);
        guitest::Click(sx + cw / 2 + dx, sy + ch / 2);
    }

    qtest::ScopedHome home;
    void (*saved)(const char*) = nullptr;
    std::string oldPath;
};

}  // namespace makertest
