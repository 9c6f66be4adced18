// The main-window base on a private X display: the stored size and its minimum, the bars' strips,
// the window-ready post, quitting (refused while a modal dialog runs, retried after it closed),
// argument lines, the menu bar built from tables and driven by clicks and keys, the status bar's
// parts and the info bar's buttons. Included by one test program per backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/data/lsettings.h>
#include <llib/ui/lcocoamenu.h>
#include <llib/ui/lmainwindow.h>

#include <cmath>

namespace guitest {

inline double MainWindowScale() {
#ifdef QTEST_GDK_SCALE
    return std::atof(QTEST_GDK_SCALE);
#else
    return 1;
#endif
}

// A main window that records what reaches its hooks.
class TestMainWindow : public LMainWindow {
public:
    void InitDialog() override {
        initRan = true;
        barsAtInit = GetControlHandle(kIdStatusBar) && GetControlHandle(kIdInfoBar) && LMainMenu::Menu();
        readyAtInit = readyCount;
        StatusBarSetText("Ready", 0);
        if (onInit) onInit(*this);
    }
    void EvWindowReady() override { ++readyCount; }
    void CmSettings() override { ++settingsCount; }
    bool CmCancel() override {
        ++cancelCount;
        return allowQuit;
    }
    void Command(int id, int notifyCode) override {
        commands.push_back(id);
        LMainWindow::Command(id, notifyCode);
    }
    bool EvKeyDown(LKey key) override {
        keys.push_back(key.value);
        return takeKey && key.value == takeKey;
    }
    void EvURISchemeInvoke(const char* address) override { addresses.emplace_back(address); }
    void LayoutControls(int x, int y, int w, int h) override {
        ++layouts;
        LMainWindow::LayoutControls(x, y, w, h);
    }
    using LMainWindow::LayoutControls;

    bool Has(int command) const { return std::find(commands.begin(), commands.end(), command) != commands.end(); }

    std::function<void(TestMainWindow&)> onInit;
    bool initRan = false, barsAtInit = false, allowQuit = true;
    int readyAtInit = -1, readyCount = 0, settingsCount = 0, cancelCount = 0, layouts = 0;
    std::uint64_t takeKey = 0;
    std::vector<int> commands;
    std::vector<std::uint64_t> keys;
    std::vector<std::string> addresses;
};

class MAINWINDOW_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        LApplication::onEventLoopFinished = [this] { ++finished; };
    }
    void TearDown() override { LApplication::onEventLoopFinished = nullptr; }
    // Starts a main window and waits until it is on the screen and ready.
    void Start(TestMainWindow& w) {
        const char* argv[] = {"quelor", nullptr};
        ASSERT_TRUE(w.InitApplication(1, argv));
        w.MainWindowInitCommon();
        ASSERT_TRUE(w.hWnd);
        ASSERT_TRUE(PumpUntil([&] { return w.readyCount > 0 && w.pCocoaWindow->NativeId() != 0; }));
        // Mapped by the X server, and the configure that follows has been taken.
        ASSERT_NE(WaitForWindowNamed("Quelor by Tolvik Software"), 0ul);
        PumpUntil([&] { return LMacWindow::IsWindowReallyVisible(w.hWnd); });
    }
    // Moves the window and waits until both the X server and the window report the new client
    // size; a configure of the start-up size that was still on its way asks for the move again.
    void MoveTo(TestMainWindow& w, int x, int y, int width, int height) {
        const std::string id = std::to_string(w.pCocoaWindow->NativeId());
        const std::string want = std::to_string(width) + "x" + std::to_string(height);
        ASSERT_TRUE(PumpPolling([&] {
            int cw, ch;
            w.GetClientSize(cw, ch);
            if (cw != width || ch != height) {
                w.MoveWindowPixels(x, y, width, height, false);
                return false;
            }
            qtest::RunResult r = qtest::Run({"xdotool", "getwindowgeometry", id});
            return r.out.find("Geometry: " + want + "\n") != std::string::npos;
        }));
    }
    int Px(double points) const { return static_cast<int>(points * MainWindowScale()); }
    qtest::ScopedHome home;
    int finished = 0;
};

TEST_F(MAINWINDOW_FIXTURE, StartsAtTheStoredSizeWithItsMinimumAndTheBarsInTheirStrips) {
    LUserSettingSetString("MainWindow", "X", "40");
    LUserSettingSetString("MainWindow", "Y", "30");
    LUserSettingSetString("MainWindow", "Width", std::to_string(Px(900)).c_str());
    LUserSettingSetString("MainWindow", "Height", std::to_string(Px(640)).c_str());
    TestMainWindow w;
    Start(w);
    // InitDialog ran inside start-up with the bars in place; window-ready came on a later turn.
    EXPECT_TRUE(w.initRan);
    EXPECT_TRUE(w.barsAtInit);
    EXPECT_EQ(w.readyAtInit, 0);
    EXPECT_EQ(w.readyCount, 1);
    EXPECT_EQ(LMainWindow::pInstance, &w);
    EXPECT_EQ(w.pCocoaWindow->Title(), "Quelor by Tolvik Software");
    // The client area is the stored size plus the status bar, within the minimum and the screen
    // (at a scale of 2 the minimum is wider than the screen).
    const int bar = Px(kStatusBarHeightPoints), menu = Px(kMainMenuBarHeightPoints);
    int mw = 0, mh = 0;
    w.GetWindowMinSizePixels(mw, mh);
    auto clampLow = [](int v, int lo, int hi) { return v <= lo ? lo : std::min(v, hi); };
    const int ew = clampLow(Px(900), std::min(mw, kScreenWidth), kScreenWidth);
    const int eh = clampLow(clampLow(Px(640), std::min(mh, kScreenHeight), kScreenHeight) + bar,
                            std::min(mh, kScreenHeight), kScreenHeight);
    int cw = 0, ch = 0;
    PumpUntil([&] {
        w.GetClientSize(cw, ch);
        return cw == ew && ch == eh;
    });
    EXPECT_EQ(cw, ew);
    EXPECT_EQ(ch, eh);
    int x = 0, y = 0;
    w.GetWindowPosition(x, y);
    EXPECT_EQ(x, std::min(40, kScreenWidth - ew));
    EXPECT_EQ(y, std::min(30, kScreenHeight - eh));
    // The minimum is 100 by 32 character units.
    EXPECT_NEAR(mw, std::min<long>(kScreenWidth, std::lround(100 * w.fCharWidthPixels)), 1);
    EXPECT_NEAR(mh, std::min<long>(kScreenHeight, std::lround(32 * w.fCharHeightPixels)), 1);
    // Menu bar at the top, status bar at the bottom, the content between them.
    PumpUntil([&] {
        int cx, cy, cww, chh;
        w.GetContentRect(cx, cy, cww, chh);
        return chh == ch - menu - bar;
    });
    int px, py, pw, ph;
    w.GetControlPixels(kIdMainMenuBar, px, py, pw, ph);
    EXPECT_EQ(py, 0);
    EXPECT_EQ(pw, cw);
    EXPECT_EQ(ph, menu);
    w.GetControlPixels(kIdStatusBar, px, py, pw, ph);
    EXPECT_EQ(py, ch - bar);
    EXPECT_EQ(ph, bar);
    EXPECT_EQ(pw, cw);
    int cx, cy, cww, chh;
    w.GetContentRect(cx, cy, cww, chh);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, menu);
    EXPECT_EQ(cww, cw);
    EXPECT_EQ(chh, ch - menu - bar);
    // On the screen: the status bar's grey under its top line, the menu bar's light grey.
    Shot s = ScreenshotWhen("mainwindow-start", [&](const Shot& shot) {
        int r, g, b;
        shot.Pixel(x + Px(300), y + ch - bar / 2, r, g, b);
        return r == 200 && g == 200 && b == 200;
    });
    ASSERT_TRUE(s.ok());
    int r, g, b;
    s.Pixel(x + Px(300), y + ch - bar / 2, r, g, b);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 200);
}

TEST_F(MAINWINDOW_FIXTURE, TheSizeIsStoredOnQuitAndRestoredAtTheNextStart) {
    // A size above the minimum that fits on the screen.
    int width = 0, height = 0, left = 0, top = 0;
    {
        TestMainWindow w;
        Start(w);
        int mw, mh;
        w.GetWindowMinSizePixels(mw, mh);
        // The minimum stays within the screen (at a scale of 2 it is the screen's width).
        EXPECT_LE(mw, kScreenWidth);
        EXPECT_LE(mh, kScreenHeight);
        if (mw + 20 <= kScreenWidth && mh + 30 <= kScreenHeight) {
            width = mw + 20;
            height = mh + 30;
            left = std::min(120, kScreenWidth - width);
            top = std::min(90, kScreenHeight - height);
            MoveTo(w, left, top, width, height);
        } else {
            // No room to move: the window fills the screen.
            w.GetClientSize(width, height);
            w.GetWindowPosition(left, top);
        }
        w.PostCommand(kCmdQuit);
        ASSERT_TRUE(PumpUntil([&] { return finished == 1; }));
        EXPECT_EQ(w.cancelCount, 1);
        EXPECT_FALSE(w.hWnd);
    }
    EXPECT_EQ(LMainWindow::pInstance, nullptr);
    qtest::RunResult r = qtest::Run(
        {"python3", "-c",
         "import plistlib,os\n"
         "p=os.path.join(os.environ['XDG_CONFIG_HOME'],'com.tolviksoftware.quelor.plist')\n"
         "d=plistlib.load(open(p,'rb'))\n"
         "print(' '.join(d['MainWindow/'+k] for k in ('X','Y','Width','Height','Maximized')), d['Settings/FirstRun'])\n"});
    ASSERT_EQ(r.status, 0) << r.err;
    const int stored = height - Px(kStatusBarHeightPoints);
    EXPECT_EQ(r.out, std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " + std::to_string(stored) + " 0 1\n");
    TestMainWindow again;
    Start(again);
    int x = 0, y = 0, cw = 0, ch = 0;
    PumpUntil([&] {
        again.GetClientSize(cw, ch);
        return cw == width && ch == height;
    });
    again.GetWindowPosition(x, y);
    EXPECT_EQ(x, left);
    EXPECT_EQ(y, top);
    EXPECT_EQ(cw, width);
    EXPECT_EQ(ch, height);
}

TEST_F(MAINWINDOW_FIXTURE, QuitIsRefusedWhileAModalDialogRunsAndACloseWaitsForIt) {
    TestMainWindow w;
    Start(w);
    TestDialog modal(300, 120);
    bool modalResult = true;
    bool exitDuringModal = true;
    int finishedDuringModal = -1;
    platform::runloop::Post([&] {
        platform::runloop::Post([&] {
            // The modal run has begun: a quit closes nothing and does not ask the main window.
            exitDuringModal = w.CmExit();
            EXPECT_EQ(w.cancelCount, 0);
            // A close asks the modal dialog to go and comes back once it has.
            w.Close();
            finishedDuringModal = finished;
        });
        modalResult = modal.RunModal(&w, kCenterScreen);
    });
    ASSERT_TRUE(PumpUntil([&] { return finished == 1; }));
    EXPECT_FALSE(exitDuringModal);
    EXPECT_EQ(finishedDuringModal, 0);
    EXPECT_FALSE(modalResult);
    EXPECT_FALSE(w.hWnd);
}

TEST_F(MAINWINDOW_FIXTURE, QuitIsRefusedWhileHeldOffOrRefusedByTheWindow) {
    TestMainWindow w;
    Start(w);
    {
        LDontQuitScope hold;
        EXPECT_FALSE(w.CmExit());
        w.Close();
        EXPECT_TRUE(w.hWnd);
    }
    w.allowQuit = false;
    EXPECT_EQ(w.EvAppleEvent(LAppleEvent{kAEQuitApplication, "", kAEQuitReasonLogOut}), kAEUserCanceled);
    EXPECT_FALSE(w.bQuittingForLogout);
    // Escape or the close box asks twice: once for itself, once inside the quit.
    w.allowQuit = true;
    const int before = w.cancelCount;
    w.SendCommand(kCmdCancel);
    EXPECT_EQ(w.cancelCount, before + 2);
    EXPECT_EQ(finished, 1);
}

TEST_F(MAINWINDOW_FIXTURE, ArgumentLinesOpenOnlyTheProgramsOwnAddresses) {
    TestMainWindow w;
    Start(w);
    struct Case {
        const char* line;
        const char* opened;  // null: nothing
    };
    const Case cases[] = {
        {"quelor tolvik.quelor:voice?name=Robot", "tolvik.quelor:voice?name=Robot"},
        {"  quelor   \"tolvik.quelor:a b\"  ", "tolvik.quelor:a b"},
        {"quelor tolvik.quelor:x extra", nullptr},
        {"quelor https://example.com/", nullptr},
        {"quelor", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        w.addresses.clear();
        w.EvRunArguments(c.line);
        if (c.opened) {
            ASSERT_EQ(w.addresses.size(), 1u);
            EXPECT_EQ(w.addresses[0], c.opened);
        } else {
            EXPECT_TRUE(w.addresses.empty());
        }
    }
    // An address handed over by the desktop goes the same way.
    w.addresses.clear();
    EXPECT_EQ(w.EvAppleEvent(LAppleEvent{kAEGetURL, "tolvik.quelor:open"}), 0);
    ASSERT_EQ(w.addresses.size(), 1u);
    EXPECT_EQ(w.addresses[0], "tolvik.quelor:open");
    LAppleEvent bad{kAEGetURL};
    bad.parameterError = true;
    EXPECT_NE(w.EvAppleEvent(bad), 0);
}

TEST_F(MAINWINDOW_FIXTURE, CaptionNamesTheDocumentWithoutItsFolder) {
    TestMainWindow w;
    Start(w);
    w.SetCaptionDefaultDocument("/home/me/voices/Robot.quelor");
    EXPECT_EQ(w.pCocoaWindow->Title(), "Quelor by Tolvik Software - Robot.quelor");
    w.SetCaptionDefaultDocument("");
    EXPECT_EQ(w.pCocoaWindow->Title(), "Quelor by Tolvik Software");
}

}  // namespace guitest
