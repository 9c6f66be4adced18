// What the suite window's tests share: opening the window, a test program installed for a build
// key, and the pointer driven by xdotool over the painted panes (points given in a pane's pixels).
#pragma once

#include "maker/makersuitewindow.h"

#include <llib/net/lmakerlaunch.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "makerwindowfixture.h"

namespace suitetest {

class SuiteWindowTest : public makertest::MakerWindowTest<VSuiteWindow, VSuiteWindowCurrent> {
protected:
    VSuiteWindow* OpenSuite(const char* tab)
    {
        VSuiteWindow* w = VSuiteLaunch(nullptr, tab);
        if (!w) return nullptr;
        // Ready once its window is viewable (the dark theme draws its own title bar, so the
        // window is not looked up by its title).
        xid = w->pCocoaWindow->NativeId();
        guitest::PumpPolling([&] {
            return qtest::Run({"xwininfo", "-id", std::to_string(xid)}).out.find("IsViewable") != std::string::npos;
        });
        return w;
    }
    // A program of the build key that writes its argument count into `marker`.
    void InstallTestProgram(const char* buildKey, const std::string& marker)
    {
        InstallProgram(LLaunchGetApplicationKeyFromBuildKey(buildKey), "echo \"started $#\" > '" + marker + "'\n");
    }
    // The "Audio" tab opened with its catalogue's first program installed as a test program that
    // writes into `marker` when it runs.
    VSuiteWindow* OpenAudioWithOneInstalled()
    {
        const std::vector<LSuiteEntry> pane = LSuiteProductsPane("Audio", true);
        if (pane.size() < 2) return nullptr;
        installed = pane[0].product;
        marker = home.path() + "/started";
        InstallTestProgram(installed->buildKey, marker);
        return OpenSuite("Audio");
    }
    // The row of a program in the products pane, -1 when it is not listed.
    static int RowOf(const VSuiteWindow& w, const LSuiteProduct* product)
    {
        for (std::size_t i = 0; i < w.Products().size(); ++i)
            if (w.Products()[i].product == product) return static_cast<int>(i);
        return -1;
    }
    // A point of a control's pixels on the screen.
    static void ToScreen(VSuiteWindow& w, int id, int x, int y, int& sx, int& sy)
    {
        w._GetControlAbsoluteScreenPositionPixels(w.GetControlHandle(id), sx, sy);
        sx += x;
        sy += y;
    }
    // Moves the pointer there and waits until the pane has seen it (`seen`), pumping events.
    template <class Seen>
    static bool MoveTo(VSuiteWindow& w, int id, int x, int y, Seen seen)
    {
        int sx = 0, sy = 0;
        ToScreen(w, id, x, y, sx, sy);
        // From a pixel beside it: a pointer already there would make no motion.
        qtest::Run({"xdotool", "mousemove", std::to_string(sx - 1), std::to_string(sy), "mousemove",
                    std::to_string(sx), std::to_string(sy)});
        return guitest::PumpPolling(seen);
    }
    static void ClickAt(VSuiteWindow& w, int id, int x, int y, int button = 1)
    {
        int sx = 0, sy = 0;
        ToScreen(w, id, x, y, sx, sy);
        // Two moves: the pane sees motion (its hover) before the press, as with a person's hand.
        qtest::Run({"xdotool", "mousemove", std::to_string(sx - 1), std::to_string(sy), "mousemove", "--sync",
                    std::to_string(sx), std::to_string(sy), "click", std::to_string(button)});
    }
    static LRectangle Centre(const LRectangle& r, int& x, int& y)
    {
        x = (r.left + r.right) / 2;
        y = (r.top + r.bottom) / 2;
        return r;
    }
    // The visible windows of the display now (xdotool's ids).
    static std::set<unsigned long> VisibleWindows()
    {
        std::set<unsigned long> out;
        std::istringstream in(qtest::Run({"xdotool", "search", "--onlyvisible", "--name", ".*"}).out +
                              qtest::Run({"xdotool", "search", "--onlyvisible", "--class", ".*"}).out);
        unsigned long id = 0;
        while (in >> id) out.insert(id);
        return out;
    }

    unsigned long xid = 0;
    const LSuiteProduct* installed = nullptr;
    std::string marker;
};

}  // namespace suitetest
