// The main-window base on a private X display: the stored size and its minimum, the bars' strips,
// the window-ready post, quitting (refused while a modal dialog runs, retried after it closed),
// argument lines, the menu bar built from tables and driven by clicks and keys, the status bar's
// parts and the info bar's buttons. Included by one test program per backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"
#include "testmainwindow.h"

#include <llib/data/lsettings.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/frame/lmainwindow.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>

namespace guitest {

inline double MainWindowScale() {
#ifdef QTEST_GDK_SCALE
    return std::atof(QTEST_GDK_SCALE);
#else
    return 1;
#endif
}

class MAINWINDOW_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        LApplication::onEventLoopFinished = [this] { ++finished; };
        // The pages a quit opens (the first-exit thanks) never reach a browser here.
        previousOpener = gLMainWindowOpenPageHook;
        gLMainWindowOpenPageHook = [](const char*) {};
    }
    void TearDown() override {
        LApplication::onEventLoopFinished = nullptr;
        gLMainWindowOpenPageHook = previousOpener;
    }
    void (*previousOpener)(const char*) = nullptr;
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
    LAppleEvent bad;
    bad.id = kAEGetURL;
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


// ---- Bars

// The screen pixel of a point given in a control's own pixels.
inline void ControlToScreen(const TestMainWindow& w, int id, int x, int y, int& sx, int& sy) {
    int wx = 0, wy = 0, cx = 0, cy = 0, cw = 0, ch = 0;
    w.GetWindowPosition(wx, wy);
    w.GetControlPixels(id, cx, cy, cw, ch);
    sx = wx + cx + x;
    sy = wy + cy + y;
}

TEST_F(MAINWINDOW_FIXTURE, TheInfoBarTakesItsStripAboveTheStatusBarAndAClickHidesItAndSendsTheCommand) {
    TestMainWindow w;
    Start(w);
    int x, y, cw, ch;
    w.GetContentRect(x, y, cw, ch);
    const int before = ch;
    const int strip = static_cast<int>(2.375f * w.fCharHeightPixels + 0.5f);
    EXPECT_EQ(w.infoBar.BarHeight(), strip);
    w.infoBar.Show("Your file has been processed successfully.", "Open File", 3100, "Open Folder", 3101, nullptr, -1, -1);
    w.GetContentRect(x, y, cw, ch);
    EXPECT_EQ(ch, before - strip);
    EXPECT_EQ(w.infoBar.relayouts, 1);
    // Shown again: refilled, laid out once only.
    w.infoBar.Show("Your file has been processed successfully.", "Open File", 3100, "Open Folder", 3101, nullptr, -1, -1);
    EXPECT_EQ(w.infoBar.relayouts, 1);
    int bx, by, bw, bh, sx, sy;
    w.GetControlPixels(kIdStatusBar, sx, sy, bw, bh);
    w.GetControlPixels(kIdInfoBar, bx, by, bw, bh);
    EXPECT_EQ(by + bh, sy);  // directly above the status bar
    EXPECT_EQ(bh, strip);
    EXPECT_EQ(bw, cw);
    // Painted yellow with the buttons drawn: their hit rectangles are known once painted.
    ASSERT_TRUE(PumpUntil([&] { return w.infoBar.buttons[1].right > 0; }));
    Shot shot = ScreenshotWhen("mainwindow-infobar", [&](const Shot& s) {
        int r, g, b, px, py;
        ControlToScreen(w, kIdInfoBar, 3, bh / 2, px, py);
        s.Pixel(px, py, r, g, b);
        return r == 255 && g == 245 && b == 131;
    });
    int r, g, b, px, py;
    ControlToScreen(w, kIdInfoBar, 3, bh / 2, px, py);
    shot.Pixel(px, py, r, g, b);
    EXPECT_EQ(r * 65536 + g * 256 + b, 255 * 65536 + 245 * 256 + 131);
    // A press on "Open File" released over "Open Folder" does nothing.
    const LInfoBarButton& file = w.infoBar.buttons[0];
    const LInfoBarButton& folder = w.infoBar.buttons[1];
    int fx, fy, gx, gy;
    ControlToScreen(w, kIdInfoBar, (file.left + file.right) / 2, (file.top + file.bottom) / 2, fx, fy);
    ControlToScreen(w, kIdInfoBar, (folder.left + folder.right) / 2, (folder.top + folder.bottom) / 2, gx, gy);
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(fx), std::to_string(fy), "mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return w.infoBar.pressed == 3100; }));
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(gx), std::to_string(gy), "mouseup", "1"});
    ASSERT_TRUE(PumpUntil([&] { return w.infoBar.pressed == -1; }));
    EXPECT_TRUE(w.infoBar.IsShown());
    EXPECT_FALSE(w.Has(3100));
    EXPECT_FALSE(w.Has(3101));
    // A click on "Open Folder" hides the bar, then sends 3101; the content takes the strip back.
    Click(gx, gy);
    ASSERT_TRUE(PumpUntil([&] { return w.Has(3101); }));
    EXPECT_FALSE(w.infoBar.IsShown());
    w.GetContentRect(x, y, cw, ch);
    EXPECT_EQ(ch, before);
    // A message alone: the cross hides it and sends nothing.
    w.commands.clear();
    w.infoBar.Show("Upload completed", nullptr, -1, nullptr, -1, nullptr, -1, -1);
    ASSERT_TRUE(PumpUntil([&] { return w.infoBar.closeButton.right > 0; }));
    const LInfoBarCloseButton& cross = w.infoBar.closeButton;
    ControlToScreen(w, kIdInfoBar, (cross.left + cross.right) / 2, bh / 2, px, py);
    Click(px, py);
    ASSERT_TRUE(PumpUntil([&] { return !w.infoBar.IsShown(); }));
    EXPECT_TRUE(w.commands.empty());
    EXPECT_FALSE(w.infoBar.Hide());  // not shown: nothing to hide
}

TEST_F(MAINWINDOW_FIXTURE, StatusBarPartsTextsAndClicks) {
    TestMainWindow w;
    Start(w);
    int bx, by, bw, bh;
    w.GetControlPixels(kIdStatusBar, bx, by, bw, bh);
    EXPECT_EQ(w.partCount, 1);
    EXPECT_STREQ(w.parts[0].text, "Ready");
    // A text for part 3 raises the count; parts 1 and 2 keep their default width.
    w.StatusBarSetText("Third", 3);
    EXPECT_EQ(w.partCount, 4);
    EXPECT_EQ(w.parts[1].width, 2000);
    EXPECT_EQ(w.parts[2].width, 2000);
    w.StatusBarSetText("ignored", 8);
    w.StatusBarSetText(nullptr, 0);
    EXPECT_EQ(w.partCount, 4);
    EXPECT_STREQ(w.parts[0].text, "Ready");
    struct Case {
        int count;
        int edges[3];
        int widths[3];
    };
    const Case cases[] = {
        {2, {300, -1, 0}, {300, bw - 300, 0}},
        {2, {300, 200, 0}, {300, 0, 0}},
        {3, {100, 250, -1}, {100, 150, bw - 250}},
    };
    for (const Case& c : cases) {
        w.StatusBarSetParts(c.count, c.edges);
        EXPECT_EQ(w.partCount, c.count);
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(w.parts[i].width, c.widths[i]) << c.count << " " << i;
    }
    const int twelve[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    w.StatusBarSetParts(12, twelve);
    EXPECT_EQ(w.partCount, kStatusBarMaxParts);
    // A click on a part with a command sends it; one without does nothing.
    const int edges[2] = {300, -1};
    w.StatusBarSetParts(2, edges);
    w.parts[1].command = 4242;
    int sx, sy;
    ControlToScreen(w, kIdStatusBar, 100, bh / 2, sx, sy);
    Click(sx, sy);
    ControlToScreen(w, kIdStatusBar, 400, bh / 2, sx, sy);
    Click(sx, sy);
    ASSERT_TRUE(PumpUntil([&] { return w.Has(4242); }));
    EXPECT_EQ(std::count(w.commands.begin(), w.commands.end(), 4242), 1);
    // A long text is cut with dots to the part, never wrapped.
    const platform::draw::Font font = platform::draw::SystemFont();
    const std::string fitted = LStatusBarFitText(font, "A status text far too long for its part", 80);
    EXPECT_LE(platform::draw::TextWidth(font, fitted), 80);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "\u2026");
    EXPECT_EQ(LStatusBarFitText(font, "Ready", 200), "Ready");
}

// ---- Menus

// Runs `act` once the menu is on the screen (the call that shows it is still waiting); a menu
// still open after the time a test waits is closed, so a test never hangs.
inline void WhenMenuShown(platform::ui::Menu* shownMenu, std::function<void()> act) {
    // Held while watched: the test may let its menu go before the last look.
    shownMenu->Retain();
    std::shared_ptr<platform::ui::Menu> held(shownMenu, [](platform::ui::Menu* m) { m->Release(); });
    platform::ui::Menu* menu = shownMenu;
    auto start = std::chrono::steady_clock::now();
    auto acted = std::make_shared<bool>(false);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        platform::runloop::AddTimer(40, [=] {
            (void)held;
            if (!*acted && menu->IsShowing() && menu->ShownFrame().w > 0) {
                *acted = true;
                act();
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(qtest::kReadyMs)) {
                if (menu->IsShowing()) menu->Cancel();
                *poll = nullptr;
                return;
            }
            if (!*acted || menu->IsShowing())
                (*poll)();
            else
                *poll = nullptr;  // ends the cycle of the watch holding itself
        });
    };
    (*poll)();
}

enum : int { kCmdNew = 101, kCmdHidden = 102, kCmdRecent = 111, kCmdChecked = 201, kCmdTop = 301 };

inline const LMenuItem kMenuTable[] = {
    {-1, "&File", 0},
    {kCmdNew, "&New\tCtrl+N", 0},
    {0, nullptr, 0},
    {-1, "Recent", 0},
    {kCmdRecent, "One", 0},
    {5, nullptr, 0},  // skipped
    {-1, nullptr, 0},
    {-7, "Seven", 12},  // sends 7, never a picture
    {kCmdHidden, "Hidden", 0},
    {-1, nullptr, 0},
    {-1, "Edit", 0},
    {kCmdChecked, "Check me", 0},
    {-1, nullptr, 0},
    {kCmdTop, "Top item", 0},
};

inline std::vector<std::string> Titles(platform::ui::Menu* m) {
    std::vector<std::string> out;
    for (int i = 0; m && i < m->ItemCount(); ++i)
        out.push_back(m->ItemAt(i)->IsSeparator() ? "-" : m->ItemAt(i)->Title());
    return out;
}

inline platform::ui::Menu* SubmenuOf(platform::ui::Menu* m, const std::string& title) {
    for (int i = 0; m && i < m->ItemCount(); ++i)
        if (m->ItemAt(i)->Title() == title) return m->ItemAt(i)->Submenu();
    return nullptr;
}

TEST_F(MAINWINDOW_FIXTURE, MenusAreBuiltFromTablesAndATopLevelMenuAddedAgainReplacesTheOld) {
    TestMainWindow w;
    Start(w);
    const LKeyToCommandMap keys[] = {{LKey('E' | LKey::kCommand), kCmdChecked}};
    w.SetMenu(kMenuTable, std::size(kMenuTable), keys, std::size(keys));
    platform::ui::Menu* bar = LMainMenu::Menu();
    ASSERT_TRUE(bar);
    // The application menu first, the Window and Help menus last; a top-level row that opens no
    // submenu is an item of the bar itself.
    EXPECT_EQ(Titles(bar), (std::vector<std::string>{"Quelor", "File", "Edit", "Top item", "Window", "Help"}));
    EXPECT_EQ(Titles(SubmenuOf(bar, "Quelor")),
              (std::vector<std::string>{"About Quelor", "-", "Settings...", "-", "Quit Quelor"}));
    platform::ui::Menu* file = SubmenuOf(bar, "File");
    EXPECT_EQ(Titles(file), (std::vector<std::string>{"New", "-", "Recent", "Seven", "Hidden"}));
    EXPECT_EQ(Titles(SubmenuOf(file, "Recent")), (std::vector<std::string>{"One"}));
    EXPECT_EQ(file->ItemAt(3)->Tag(), 7);
    EXPECT_EQ(LMenuGetItemShortcut(bar, kCmdChecked).value, LMenuShortcutKey(LKey('E' | LKey::kCommand)).value);
    // Added again with other rows: one File menu, holding the new rows, still before Window.
    const LMenuItem again[] = {{-1, "File", 0}, {kCmdNew + 50, "Other", 0}, {-1, nullptr, 0}};
    w.SetMenu(again, std::size(again), nullptr, 0);
    EXPECT_EQ(Titles(bar), (std::vector<std::string>{"Quelor", "Edit", "Top item", "File", "Window", "Help"}));
    EXPECT_EQ(Titles(SubmenuOf(bar, "File")), (std::vector<std::string>{"Other"}));
    // Operations by command.
    w.CheckMenuItem(kCmdChecked, true);
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, kCmdChecked)->State(), 1);
    w.EnableMenuItem(kCmdChecked, false);
    EXPECT_FALSE(w.IsMenuItemEnabled(kCmdChecked));
    w.EnableMenuItem(kCmdChecked, true);
    w.SetMenuItemText(kCmdChecked, "&Checked");
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, kCmdChecked)->Title(), "Checked");
    w.InsertMenuItem(kCmdChecked, 202, "Before", 0);
    w.InsertMenuItemAfter(kCmdChecked, 203, "After", 0);
    w.InsertMenuItemSeparator(202);
    EXPECT_EQ(Titles(SubmenuOf(bar, "Edit")), (std::vector<std::string>{"-", "Before", "Checked", "After"}));
    w.CheckMenuRadioItem(201, 203, 203);
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, 201)->State(), 0);
    EXPECT_EQ(LCocoaMenuImpl::findFirstItem(bar, 203)->State(), 1);
    w.RemoveMenuItem(202);
    EXPECT_FALSE(LCocoaMenuImpl::findFirstItem(bar, 202));
    // Operations on a command no item carries do nothing.
    w.EnableMenuItem(9999, false);
    w.InsertMenuItem(9999, 9998, "nowhere", 0);
    EXPECT_FALSE(LCocoaMenuImpl::findFirstItem(bar, 9998));
    EXPECT_FALSE(w.IsMenuItemEnabled(9999));
}

TEST_F(MAINWINDOW_FIXTURE, KeyEquivalentsSendTheirCommandsAfterTheKeyHandlerHadItsChance) {
    TestMainWindow w;
    Start(w);
    const LKeyToCommandMap keys[] = {{LKey('E' | LKey::kCommand), kCmdChecked}, {LKey('J' | LKey::kCommand), kCmdHidden}};
    w.SetMenu(kMenuTable, std::size(kMenuTable), keys, std::size(keys));
    ASSERT_TRUE(WaitForFocus(w.pCocoaWindow->NativeId()));
    PressKey("ctrl+e");
    ASSERT_TRUE(PumpUntil([&] { return w.Has(kCmdChecked); }));
    ASSERT_FALSE(w.keys.empty());
    // The key handler takes the key: the menu does not see it.
    w.takeKey = w.keys.back();
    w.commands.clear();
    const std::size_t seen = w.keys.size();
    PressKey("ctrl+e");
    ASSERT_TRUE(PumpUntil([&] { return w.keys.size() > seen; }));
    // A disabled item and a hidden one do not fire.
    w.takeKey = 0;
    w.EnableMenuItem(kCmdChecked, false);
    LCocoaMenuImpl::findFirstItem(LMainMenu::Menu(), kCmdHidden)->SetHidden(true);
    PressKey("ctrl+e");
    PressKey("ctrl+j");
    // The built-in Quit key comes last: once it has been handled, the two before it have been.
    w.allowQuit = false;
    PressKey("ctrl+q");
    ASSERT_TRUE(PumpUntil([&] { return w.cancelCount > 0; }));
    EXPECT_FALSE(w.Has(kCmdChecked));
    EXPECT_FALSE(w.Has(kCmdHidden));
    EXPECT_TRUE(w.Has(kCmdQuit));
}

TEST_F(MAINWINDOW_FIXTURE, ClickingATitleOpensItsMenuBelowItAndAnItemSendsItsCommand) {
    TestMainWindow w;
    Start(w);
    w.SetMenu(kMenuTable, std::size(kMenuTable), nullptr, 0);
    platform::ui::Menu* file = SubmenuOf(LMainMenu::Menu(), "File");
    ASSERT_TRUE(file);
    const std::vector<platform::ui::Rect> titles = w.mainMenuBar.TitleRects();
    ASSERT_GE(titles.size(), 2u);
    const double s = MainWindowScale();
    int tx, ty;
    ControlToScreen(w, kIdMainMenuBar, static_cast<int>((titles[1].x + titles[1].w / 2) * s),
                    static_cast<int>(titles[1].h / 2 * s), tx, ty);
    platform::ui::Rect shown;
    int openIndex = -1;
    WhenMenuShown(file, [&] {
        shown = file->ShownFrame();
        openIndex = w.mainMenuBar.OpenIndex();
        platform::ui::Rect item = file->ShownItemFrame(3);  // "Seven"
        Click(static_cast<int>((item.x + item.w / 2) * s), static_cast<int>((item.y + item.h / 2) * s));
    });
    Click(tx, ty);
    ASSERT_TRUE(PumpUntil([&] { return w.Has(7); }));
    EXPECT_EQ(openIndex, 1);
    EXPECT_EQ(w.mainMenuBar.OpenIndex(), -1);
    // Below its title: the menu's top-left corner at the title's left edge, under the bar.
    int wx, wy;
    w.GetWindowPosition(wx, wy);
    EXPECT_NEAR(shown.x * s, wx + titles[1].x * s, 2 * s);
    EXPECT_NEAR(shown.y * s, wy + kMainMenuBarHeightPoints * s, 2 * s);
    // A top-level item of the bar sends its command when clicked.
    ControlToScreen(w, kIdMainMenuBar, static_cast<int>((titles[3].x + titles[3].w / 2) * s),
                    static_cast<int>(titles[3].h / 2 * s), tx, ty);
    Click(tx, ty);
    ASSERT_TRUE(PumpUntil([&] { return w.Has(kCmdTop); }));
}

// F10 opens the bar's first menu that can open, from the keyboard alone; Esc closes it again.
TEST_F(MAINWINDOW_FIXTURE, F10OpensTheFirstMenuOfTheBar) {
    TestMainWindow w;
    Start(w);
    w.SetMenu(kMenuTable, std::size(kMenuTable), nullptr, 0);
    platform::ui::Menu* bar = LMainMenu::Menu();
    ASSERT_TRUE(bar);
    int first = -1;
    for (int i = 0; i < bar->ItemCount() && first < 0; ++i) {
        platform::ui::MenuItem* item = bar->ItemAt(i);
        if (!item->IsHidden() && item->IsEnabled() && item->Submenu()) first = i;
    }
    ASSERT_GE(first, 0);
    platform::ui::Menu* menu = bar->ItemAt(first)->Submenu();
    int openIndex = -1;
    WhenMenuShown(menu, [&] {
        openIndex = w.mainMenuBar.OpenIndex();
        PressKey("Escape");
    });
    ASSERT_TRUE(WaitForFocus(w.pCocoaWindow->NativeId()));
    PressKey("F10");
    ASSERT_TRUE(PumpUntil([&] { return openIndex >= 0 && w.mainMenuBar.OpenIndex() == -1; }));
    EXPECT_EQ(openIndex, first);
}

// The Help menu's two social-network items show their pictures before their titles (the
// picture's blue is on the screen in the item's row, left of the title), and its last items come
// in their order.
TEST_F(MAINWINDOW_FIXTURE, HelpMenuItemsShowTheirPictures) {
    TestMainWindow w;
    Start(w);
    w.SetMenu(kMenuTable, std::size(kMenuTable), nullptr, 0);
    platform::ui::Menu* help = SubmenuOf(LMainMenu::Menu(), "Help");
    ASSERT_TRUE(help);
    int like = -1;
    std::vector<int> tags;
    for (int i = 0; i < help->ItemCount(); ++i) {
        const int tag = help->ItemAt(i)->Tag();
        EXPECT_EQ(help->ItemAt(i)->Image() != nullptr, tag == 9030 || tag == 9031) << tag;
        if (tag == 9030) like = i;
        tags.push_back(tag);
    }
    ASSERT_GE(like, 0);
    // The menu ends with the social pages, the related tools, the maker's home page and the
    // version check, separated as the menu is laid out (0 stands for a separator).
    const std::vector<int> tail = {9030, 9031, 9002, 0, 9009, 0, 9405};
    ASSERT_GE(tags.size(), tail.size());
    EXPECT_EQ(std::vector<int>(tags.end() - static_cast<long>(tail.size()), tags.end()), tail);
    const double s = MainWindowScale();
    EXPECT_EQ(help->ItemAt(like)->Image()->Height(), static_cast<int>(16 * s)) << "the picture for the scale";
    bool blue = false;
    WhenMenuShown(help, [&] {
        // The menu may be mapped before it has drawn: the screen is looked at until it shows.
        ScreenshotWhen("mainwindow-help-pictures", [&](const Shot& shot) {
            const platform::ui::Rect item = help->ShownItemFrame(like);
            for (int x = int(item.x * s); x < int((item.x + 40) * s) && !blue; ++x)
                for (int y = int(item.y * s); y < int((item.y + item.h) * s) && !blue; ++y) {
                    int r = 0, g = 0, b = 0;
                    shot.Pixel(x, y, r, g, b);
                    blue = std::abs(r - 59) < 8 && std::abs(g - 89) < 8 && std::abs(b - 152) < 8;
                }
            return blue;
        });
        help->Cancel();
    });
    help->Popup(w.pCocoaWindow, platform::ui::Point{200, 200});
    EXPECT_TRUE(blue) << "no picture in the item's row";
}

TEST_F(MAINWINDOW_FIXTURE, AContextMenuOpensAtThePointerAndSendsToTheMainWindow) {
    TestMainWindow w;
    Start(w);
    int cx, cy, cw, ch, wx, wy;
    w.GetContentRect(cx, cy, cw, ch);
    w.GetWindowPosition(wx, wy);
    const int px = wx + cw / 3, py = wy + cy + ch / 3;
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(px), std::to_string(py)});
    LCocoaMenu menu;
    menu.Create(&w, "");
    menu.AppendMenuItem(501, "First");
    menu.AppendMenuItem(502, "Second");
    const double s = MainWindowScale();
    platform::ui::Rect shown;
    WhenMenuShown(menu.menu, [&] {
        shown = menu.menu->ShownFrame();
        platform::ui::Rect item = menu.menu->ShownItemFrame(1);
        Click(static_cast<int>((item.x + item.w / 2) * s), static_cast<int>((item.y + item.h / 2) * s));
    });
    w.DisplayPopupMenu(menu, false);
    EXPECT_TRUE(w.Has(502));
    EXPECT_NEAR(shown.x * s, px, 2 * s);
    EXPECT_NEAR(shown.y * s, py, 2 * s);
}


// ---- Commands

namespace {
std::vector<std::string> gOpenedPages;
void RecordPage(const char* address) { gOpenedPages.emplace_back(address); }
}  // namespace

TEST_F(MAINWINDOW_FIXTURE, HelpCommandsOpenTheMakersPagesOverHttps) {
    TestMainWindow w;
    Start(w);
    gOpenedPages.clear();
    auto* previous = gLMainWindowOpenPageHook;
    gLMainWindowOpenPageHook = RecordPage;
    // A page address stored with another scheme still opens over https.
    LUserSettingSetString("Settings", "FacebookPage", "http://www.facebook.com/elsewhere");
    struct Case {
        int command;
        const char* page;
    };
    const Case cases[] = {
        {9005, "https://www.tolviksoftware.com/voicechanger/index.html"},
        {9006, "https://www.tolviksoftware.com/voicechanger/support.html"},
        {9007, "https://support.tolviksoftware.com/suggestions/index.html?software=Quelor&version=10.00MAC"},
        {9012, "https://support.tolviksoftware.com/software/audio.html"},
        {9030, "https://www.facebook.com/elsewhere"},
        {9031, "https://twitter.com/tolviksoftware"},
    };
    for (const Case& c : cases) {
        gOpenedPages.clear();
        w.SendCommand(c.command);
        ASSERT_EQ(gOpenedPages.size(), 1u) << c.command;
        EXPECT_EQ(gOpenedPages[0], c.page);
    }
    // Feedback: the suggestion percent-encoded after "&suggestion=".
    gOpenedPages.clear();
    LMainWindowUtilBase::CmHelpSendFeedback("a b");
    ASSERT_EQ(gOpenedPages.size(), 1u);
    EXPECT_EQ(gOpenedPages[0].substr(gOpenedPages[0].size() - 17), "&suggestion=a%20b");
    gLMainWindowOpenPageHook = previous;
}

TEST_F(MAINWINDOW_FIXTURE, ABugReportIsSentOnlyAfterTheUserAgrees) {
    TestMainWindow w;
    Start(w);
    auto* previous = gLMainWindowOpenPageHook;
    gLMainWindowOpenPageHook = RecordPage;
    gOpenedPages.clear();
    LUserSettingSetString("Settings", "InstallIID", "iid 7");
    for (const char* answer : {"Escape", "Return"}) {
        Later later;
        later.Run([answer] {
            if (WaitForWindowNamed("Send Bug Report")) PressKey(answer);
        });
        w.SendCommand(9008);
    }
    gLMainWindowOpenPageHook = previous;
    // Declined: nothing; agreed: the report page with its fields, read by python's urllib.
    ASSERT_EQ(gOpenedPages.size(), 1u);
    qtest::RunResult r = qtest::Run(
        {"python3", "-c",
         "import sys,urllib.parse as u\n"
         "p=u.urlparse(sys.argv[1]); q=u.parse_qs(p.query)\n"
         "print(p.scheme, p.netloc, p.path, q['software'][0], q['version'][0], q['iid'][0], q['appbits'][0],"
         " len(q['data'][0]) > 0)\n",
         gOpenedPages[0]});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "https support.tolviksoftware.com /software/bug.html Quelor 10.00MAC iid 7 64 True\n");
}


TEST_F(MAINWINDOW_FIXTURE, MenusAddedWhileAModalRunHasTheBarDisabledStayDisabledUntilItEnds) {
    TestMainWindow w;
    Start(w);
    auto enabledTitles = [] {
        int n = 0;
        platform::ui::Menu* bar = LMainMenu::Menu();
        for (int i = 0; bar && i < bar->ItemCount(); ++i) n += bar->ItemAt(i)->IsEnabled() ? 1 : 0;
        return n;
    };
    LMainMenu::DisableMenus();
    w.SetMenu(kMenuTable, std::size(kMenuTable), nullptr, 0);
    EXPECT_EQ(enabledTitles(), 0);
    LMainMenu::EnableMenus();
    EXPECT_EQ(enabledTitles(), LMainMenu::Menu()->ItemCount());
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
}

TEST_F(MAINWINDOW_FIXTURE, ActivationArmsTheThanksTimerOnce) {
    TestMainWindow w;
    Start(w);
    w.thanksTimer.Remove();
    w.bThanksTimerArmed = false;
    w.EvActivate();
    EXPECT_TRUE(w.bThanksTimerArmed);
    EXPECT_TRUE(w.thanksTimer.IsArmed());
    w.thanksTimer.Remove();
    w.EvActivate();  // still marked armed: not armed again
    EXPECT_FALSE(w.thanksTimer.IsArmed());
}

}  // namespace guitest
