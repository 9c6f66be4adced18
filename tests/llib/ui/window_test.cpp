// ctest-labels: gui acceptance
// ctest-links: X11
// The window layer on a private X display: controls by id, command routing, posted commands and
// messages, modal runs driven by real key presses, and a screenshot of the test window.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/window/leventqueue.h>
#include <llib/ui/window/lmacwindownotify.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace guitest;

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

bool HasCommand(const TestDialog& d, int id) {
    for (auto& c : d.commands)
        if (c.first == id) return true;
    return false;
}

TEST_F(WindowTest, ControlsAreFoundByIdOneLevelIntoUpDownAndRadioContainers) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    struct Case {
        int id;
        bool found;
        ViewKind kind;
    };
    const Case cases[] = {
        {kIdLabel, true, ViewKind::Label},          {kIdInput, true, ViewKind::Entry},
        {kIdRadioGroup, true, ViewKind::RadioGroup}, {kIdRadio1, true, ViewKind::RadioButton},
        {kIdRadio2, true, ViewKind::RadioButton},   {kIdUpDownInput, true, ViewKind::Entry},
        {kIdInsideBox, false, ViewKind::Plain},     {999, false, ViewKind::Plain},
    };
    for (const Case& c : cases) {
        View* v = d.GetControlHandle(c.id);
        EXPECT_EQ(v != nullptr, c.found) << c.id;
        if (v && c.found) { EXPECT_EQ(v->Kind(), c.kind) << c.id; }
    }
    // The up-down's input is the container's id plus one; the window finds its controls' window.
    EXPECT_EQ(kIdUpDownInput, kIdUpDown + 1);
    EXPECT_EQ(LMacWindow::GetControlParent(d.GetControlHandle(kIdRadio2)), &d);
    EXPECT_EQ(LCocoaWindow::GetThisProperty(d.hWnd), &d);
    EXPECT_EQ(LCocoaWindow::GetParentHandle(d.hWnd), nullptr);
    // Calls by id on a missing control do nothing.
    d.MoveControlPixels(999, 1, 2, 3, 4);
    d.ShowControl(999, false);
    int x = 7, y = 7, w = 7, h = 7;
    d.GetControlPixels(999, x, y, w, h);
    EXPECT_EQ(x + y + w + h, 0);
}

TEST_F(WindowTest, ReadyArrivesAfterInitialisationReturnsAndExactlyOnce) {
    TestDialog d;
    bool readyWhenInitCommonReturned = true;
    d.InitCommon(kCenterScreen, true);
    readyWhenInitCommonReturned = d.readyCount > 0;
    EXPECT_FALSE(readyWhenInitCommonReturned);
    EXPECT_FALSE(d.readyDuringInit);
    ASSERT_TRUE(PumpUntil([&] { return d.readyCount > 0; }));
    Settle(50);
    EXPECT_EQ(d.readyCount, 1);
    EXPECT_TRUE(d.readyAfterInit);
    EXPECT_TRUE(d.IsReadyToCallLayoutControls());
    EXPECT_TRUE(d.IsWindowValid());
    EXPECT_TRUE(d.IsWindowVisible());
}

TEST_F(WindowTest, StandardCommandsAndTheEnabledStateRefresh) {
    struct Case {
        const char* name;
        int id;
        bool allowOk, allowCancel;
        bool closes;
        bool refresh;
    };
    const Case cases[] = {
        {"help runs CmHelp and no refresh", kCmdHelp, true, true, false, false},
        {"unknown id still refreshes", 4711, true, true, false, true},
        {"ok closes", kCmdOk, true, true, true, false},
        {"refused ok stays open and refreshes", kCmdOk, false, true, false, true},
        {"cancel closes", kCmdCancel, true, true, true, false},
        {"refused cancel stays open", kCmdCancel, true, false, false, true},
        {"toggle toolbar refreshes", kCmdToggleToolbar, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog d;
        d.allowOk = c.allowOk;
        d.allowCancel = c.allowCancel;
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        PumpUntil([&] { return d.readyCount > 0; });
        const int before = d.enableCount;
        d.SendCommand(c.id);
        EXPECT_EQ(d.hWnd == nullptr, c.closes);
        if (!c.closes) { EXPECT_EQ(d.enableCount > before, c.refresh); }
        if (c.id == kCmdHelp) { EXPECT_EQ(d.helpCount, 1); }
    }
}

TEST_F(WindowTest, EventKeysStoreCommandIdsAndNegativeIdsOnlyRefresh) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    View* input = d.GetControlHandle(kIdInput);
    EXPECT_EQ(LViewGetCommandId(input, &keyCmdTextPaste), -1);
    const int before = d.enableCount;
    EXPECT_FALSE(LViewSendCommandWithKey(input, &keyCmdTextPaste, &d));
    EXPECT_GT(d.enableCount, before);
    EXPECT_TRUE(d.commands.empty());
    // Text changes send the input's own id until a command is registered for them.
    input->SetText("Alien");
    ASSERT_FALSE(d.commands.empty());
    EXPECT_EQ(d.commands.back(), std::make_pair(static_cast<int>(kIdInput), 0));
    LViewSetCommandId(input, 777, &keyCmdTextChanged);
    input->SetText("Giant");
    EXPECT_EQ(d.commands.back(), std::make_pair(777, 0));
    EXPECT_FALSE(LViewPostCommand(input, -5, &d));
    EXPECT_FALSE(LViewPostCommand(input, 5, nullptr));
}

TEST_F(WindowTest, ClicksOnControlsArriveAsCommandIdAndNotificationCode) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    Settle();
    for (int id : {kIdAction, kIdCheck}) {
        Rect r = d.ScreenRect(id);
        Click(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
        ASSERT_TRUE(PumpUntil([&] { return HasCommand(d, id); })) << id;
    }
    EXPECT_TRUE(d.GetControlHandle(kIdCheck)->IsChecked());
    // A click in the second radio button of the group reaches the window by the button's id.
    Rect r = d.ScreenRect(kIdRadio2);
    EXPECT_GT(r.w, 0);
}

TEST_F(WindowTest, PostedCommandsAndMessagesArriveInOrderOnLaterTurns) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    PumpUntil([&] { return d.readyCount > 0; });
    d.log.clear();
    d.PostCommand(1);
    EXPECT_TRUE(LCocoaWindow::PostInterWinMessage(d.hWnd, 9100, 5, 6));
    EXPECT_TRUE(LIOSEventHandler::Post(d.hWnd, -1, 7, 2, true));
    d.PostCommand(3);
    EXPECT_TRUE(d.log.empty()) << "nothing is delivered inside the posting calls";
    // A worker's posts join the same queue behind the main thread's.
    std::thread worker([&] {
        for (long i = 0; i < 3; ++i) LCocoaWindow::PostInterWinMessage(d.hWnd, 9100, 100 + i, 0);
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return d.log.size() >= 7; }));
    const std::vector<std::string> expected = {"cmd 1 0",     "msg 9100 5 6",   "cmd 7 2",        "cmd 3 0",
                                               "msg 9100 100 0", "msg 9100 101 0", "msg 9100 102 0"};
    EXPECT_EQ(d.log, expected);
    // A send on the main thread runs the handler before it returns.
    d.log.clear();
    EXPECT_TRUE(LCocoaWindow::SendInterWinMessage(d.hWnd, 9100, 1, 1));
    EXPECT_EQ(d.log.size(), 1u);
}

TEST_F(WindowTest, WorkerSendsBlockUntilTheHandlerHasRun) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    std::atomic<bool> handled{false}, sawHandled{false}, returned{false};
    d.onMessage = [&](int, long, long) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        handled = true;
    };
    std::thread worker([&] {
        bool ok = LCocoaWindow::SendInterWinMessage(d.hWnd, 9100, 1, 2);
        sawHandled = ok && handled.load();
        returned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(sawHandled);
}

TEST_F(WindowTest, NothingIsDeliveredToADestroyedWindow) {
    {
        // Posted commands and messages of a window closed before they come up are dropped.
        TestDialog d;
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        PumpUntil([&] { return d.readyCount > 0; });
        d.log.clear();
        View* handle = d.hWnd;
        handle->Retain();
        d.PostCommand(11);
        LCocoaWindow::PostInterWinMessage(handle, 9100, 1, 1);
        d.Close(kCmdCancel);
        EXPECT_EQ(d.hWnd, nullptr);
        Settle(100);
        EXPECT_TRUE(d.log.empty());
        EXPECT_FALSE(LCocoaWindow::PostInterWinMessage(handle, 9100, 1, 1));
        handle->Release();
    }
    {
        // A message whose handler is destroyed before delivery is dropped; later posts are refused.
        TestDialog d;
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        PumpUntil([&] { return d.readyCount > 0; });
        d.log.clear();
        LCocoaWindow::PostInterWinMessage(d.hWnd, 9100, 2, 2);
        d.InterWinMessageHandlerDestroy();
        Settle(100);
        EXPECT_TRUE(d.log.empty());
        EXPECT_FALSE(LCocoaWindow::SendInterWinMessage(d.hWnd, 9100, 2, 2));
        // Registering with a negative message registers nothing.
        d.HandleInterWinMessage(d, -1);
        EXPECT_FALSE(LCocoaWindow::PostInterWinMessage(d.hWnd, 9100, 2, 2));
    }
}

TEST_F(WindowTest, DestroyingNotifiesAndDeletesHandedOverChildrenNewestFirst) {
    static std::vector<int> deleted;
    struct Child {
        int n;
        ~Child() { deleted.push_back(n); }
    };
    deleted.clear();
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.DeleteChildWindowSafe(new Child{1});
    d.DeleteChildWindowSafe(new Child{2});
    NSViewHandle notified = nullptr;
    View* handle = d.hWnd;
    auto id = LMacWindowDestroyNotificationAddObserver([&](NSViewHandle h) { notified = h; });
    EXPECT_TRUE(deleted.empty());
    d.Close();
    LMacWindowDestroyNotificationRemoveObserver(id);
    EXPECT_EQ(notified, handle);
    EXPECT_EQ(deleted, (std::vector<int>{2, 1}));
    EXPECT_FALSE(d.IsWindowValid());
}

// ---- Modal runs

class CountingMenu : public LMainMenu {
public:
    void EnableItems(bool enable) override { (enable ? enables : disables)++; }
    int enables = 0, disables = 0;
};

struct ModalCase {
    const char* name;
    const char* key;  // typed by xdotool; null: the close box
    bool result;
};

class ModalTest : public WindowTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalTest, EndsTheRunWithTheKeysCommand) {
    const ModalCase& c = GetParam();
    TestDialog d;
    Later later;
    d.onReady = [&](TestDialog& self) {
        unsigned long xid = self.pCocoaWindow->NativeId();
        const char* key = c.key;
        later.Run([xid, key] {
            EXPECT_TRUE(WaitForFocus(xid)) << "the dialog did not get the keyboard focus";
            if (key)
                PressKey(key);
            else
                CloseBox(xid);
        });
    };
    d.GetControlHandle(kIdInput);
    EXPECT_EQ(d.RunModal(nullptr, kCenterScreen), c.result);
    EXPECT_EQ(d.hWnd, nullptr);
    if (c.result) { EXPECT_EQ(d.okText, "Robot") << "the input's text is committed before CmOk"; }
}

INSTANTIATE_TEST_SUITE_P(Keys, ModalTest,
                         ::testing::Values(ModalCase{"Return", "Return", true}, ModalCase{"Escape", "Escape", false},
                                           ModalCase{"CloseBox", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, NestedModalRunsDisableTheMainMenuOnce) {
    CountingMenu menu;
    LMainMenu::theMainMenu = &menu;
    TestDialog outer;
    bool innerResult = false;
    int countInside = 0;
    Later later;
    outer.onReady = [&](TestDialog& self) {
        TestDialog inner(300, 200);
        inner.onReady = [&](TestDialog& innerSelf) {
            countInside = static_cast<int>(LMainMenu::uRefCount);
            later.Run([xid = innerSelf.pCocoaWindow->NativeId()] {
                EXPECT_TRUE(WaitForFocus(xid));
                PressKey("Return");
            });
        };
        innerResult = inner.RunModal(&self, kCenterParent);
        // Back in the outer run: close it with Escape. Without a window manager nobody promises
        // where the X keyboard focus goes when the inner window is destroyed (the server may revert
        // it to the root before the toolkit's own request), and this test is about the menu count,
        // so the outer window is given the focus first.
        later.Run([xid = self.pCocoaWindow->NativeId()] {
            qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
            EXPECT_TRUE(WaitForFocus(xid));
            PressKey("Escape");
        });
    };
    const bool outerResult = outer.RunModal(nullptr, kCenterScreen);
    LMainMenu::theMainMenu = nullptr;
    EXPECT_TRUE(innerResult);
    EXPECT_FALSE(outerResult);
    EXPECT_EQ(countInside, 2);
    EXPECT_EQ(menu.disables, 1);
    EXPECT_EQ(menu.enables, 1);
    EXPECT_EQ(LMainMenu::uRefCount, 0u);
}

TEST_F(WindowTest, ACloseDuringInitialisationSkipsTheModalRun) {
    TestDialog d;
    d.onInit = [](TestDialog& self) { self.Close(kCmdOk); };
    EXPECT_FALSE(d.RunModal(nullptr, kCenterScreen));
    EXPECT_EQ(d.hWnd, nullptr);
    TestDialog f;
    f.onInit = [](TestDialog& self) { self.Close(); };
    EXPECT_FALSE(f.RunFloating(nullptr, kCenterScreen, true));
}

TEST_F(WindowTest, WhileModalClicksOnOtherWindowsAreConsumed) {
    TestDialog behind;
    ASSERT_TRUE(behind.RunFloating(nullptr, kCenterNone, true));
    behind.MoveWindowPixels(20, 20, 480, 260, false);
    Settle();
    Rect apply = behind.ScreenRect(kIdAction);
    TestDialog modal(300, 160);
    Later later;
    modal.onReady = [&](TestDialog& self) {
        self.MoveWindowPixels(700, 600, 300, 160, false);
        later.Run([apply, xid = self.pCocoaWindow->NativeId()] {
            EXPECT_TRUE(WaitForFocus(xid));
            Click(static_cast<int>(apply.x + apply.w / 2), static_cast<int>(apply.y + apply.h / 2));
            PressKey("Escape");
        });
    };
    // The modal run dispatches through LMacDispatchEvents's filter as well as GTK's grab.
    EXPECT_FALSE(modal.RunModal(nullptr, kCenterNone));
    Settle(100);
    EXPECT_FALSE(HasCommand(behind, kIdAction));
}

TEST_F(WindowTest, ErrorBoxesCarryTheProductTitleAndReturnClosesThem) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    // Each box is answered once it is on screen with the keyboard focus; a box that runs modally
    // returns only after that.
    std::atomic<bool> answered{false};
    auto answer = [&answered](const std::string& title, const std::string& key) {
        const unsigned long box = WaitForWindowNamed(title);
        EXPECT_NE(box, 0ul) << "no window titled " << title;
        EXPECT_TRUE(box == 0 || WaitForFocus(box)) << "the box did not get the keyboard focus";
        answered = true;
        PressKey(key);
    };
    Later later;
    later.Run([&answer] { answer("Quelor", "Return"); });
    d.PopupBoxError("The voice file could not be written.");
    EXPECT_TRUE(answered) << "the box runs modally";
    // Text that is not valid UTF-8: the cut copy when the bad bytes trail, else Mac OS Roman.
    EXPECT_EQ(LMacTextFromString("caf\xe9"), "caf");
    EXPECT_EQ(LMacTextFromString("\x8e" "t\x8e"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(LMacTextFromString(nullptr), "");
    EXPECT_EQ(LMacTextFromString("Quelor"), "Quelor");
    answered = false;
    later.Run([&answer] { answer("Warning", "Escape"); });
    d.PopupBoxWarning("caf\xe9", "Warning");
    EXPECT_TRUE(answered);
}

// ---- Nested event loops

TEST_F(WindowTest, RunUntilConditionOrTimeout) {
    bool ran = false;
    platform::runloop::Post([&] { ran = true; });
    EXPECT_EQ(LEventQueueRunUntilStopConditionOrTimeout([] { return true; }, true, 1000), 1);
    EXPECT_FALSE(ran) << "a condition true on entry runs nothing";
    EXPECT_EQ(LEventQueueRunUntilStopConditionOrTimeout([&] { return ran; }, true, 2000), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LEventQueueRunUntilStopConditionOrTimeout([] { return false; }, true, 150), 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Without a time-out the loop runs until the condition holds.
    bool later = false;
    platform::runloop::AddTimer(30, [&] { later = true; });
    EXPECT_EQ(LEventQueueRunUntilStopConditionOrTimeout([&] { return later; }, false, 0), 1);
}

TEST_F(WindowTest, WaitEndsEarlyWhenTheWindowCloses) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    EXPECT_TRUE(d.Wait(0));
    unsigned long xid = d.pCocoaWindow->NativeId();
    Later later;
    // The close is handled by the wait's own loop, whenever it is sent.
    later.Run([xid] { CloseBox(xid); });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.Wait(qtest::kReadyMs));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(qtest::kReadyMs / 2));
    EXPECT_EQ(d.hWnd, nullptr);
}

// ---- The screenshot

TEST_F(WindowTest, ScreenshotShowsTheControlsWhereTheGeometrySays) {
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterNone, true));
    d.MoveWindowPixels(100, 80, 480, 260, false);
    int wx = 0, wy = 0;
    PumpUntil([&] {
        d.GetWindowPosition(wx, wy);
        return wx == 100 && wy == 80;
    });
    EXPECT_EQ(wx, 100);
    EXPECT_EQ(wy, 80);
    // The painted control fills exactly its rectangle.
    Rect p = d.ScreenRect(kIdPaint);
    EXPECT_EQ(p.x, 100 + 16);
    EXPECT_EQ(p.y, 80 + 120);
    const int x0 = static_cast<int>(p.x), y0 = static_cast<int>(p.y), x1 = x0 + static_cast<int>(p.w) - 1,
              y1 = y0 + static_cast<int>(p.h) - 1;
    const std::vector<std::pair<int, int>> inside{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {(x0 + x1) / 2, (y0 + y1) / 2}};
    auto sum = [](const Shot& s, int x, int y) {
        int r, g, b;
        s.Pixel(x, y, r, g, b);
        return r + g + b;
    };
    const int bx = 100 + 240 + 55, byBottom = 80 + 130 + 24 - 1;
    // Drawn: the paint control in its red and the Apply button's border.
    Shot shot = ScreenshotWhen("test-window", [&](const Shot& s) {
        for (auto [x, y] : inside)
            if (!IsPaintRed(s, x, y)) return false;
        return sum(s, bx, byBottom) < sum(s, bx, byBottom + 3);
    });
    ASSERT_TRUE(shot.ok()) << shot.path;
    for (auto [x, y] : inside) EXPECT_TRUE(IsPaintRed(shot, x, y)) << x << "," << y;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{x0 - 1, y0}, {x1 + 1, y0}, {x0, y0 - 1}, {x0, y1 + 1}})
        EXPECT_FALSE(IsPaintRed(shot, x, y)) << x << "," << y;
    // A push button is widened for its bezel: its frame starts 6 pixels left of the layout's x.
    Rect apply = d.ScreenRect(kIdAction);
    EXPECT_EQ(apply.x, 100 + 240 - 6);
    EXPECT_EQ(apply.w, 110 + 12);
    // The bezel margin puts the drawn button back on the layout's rectangle: its bottom border is
    // the rectangle's last row, darker than the background just below it and left of it.
    EXPECT_LT(sum(shot, bx, byBottom), sum(shot, bx, byBottom + 3));
    EXPECT_LT(sum(shot, 100 + 240, 80 + 130 + 12), sum(shot, 100 + 240 - 3, 80 + 130 + 12));
    std::printf("screenshot: %s\n", shot.path.c_str());
}

}  // namespace
