// ctest-labels: gui acceptance
// ctest-links: X11
// Panels and the application's activation on a private X display: the keyboard focus is moved by
// xdotool and taken away from every window of ours with XSetInputFocus, as another program would.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/window/lcocoapanel.h>

using namespace guitest;
using platform::ui::WindowLevel;

namespace {

class PanelDialog : public LWindow {
public:
    PanelDialog() {
        CreateCocoaWindow(300, 160, platform::ui::kStyleTitled | platform::ui::kStyleClosable, true, nullptr);
    }
    ~PanelDialog() {
        if (hWnd) DestroyCommon();
    }
    LCocoaPanelImpl* Panel() const { return LCocoaPanelImpl::Of(pCocoaWindow); }
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ui::Init()) << "no display"; }
};

// A window of another program: a connection of its own with one mapped top-level window.
class OtherProgram {
public:
    OtherProgram() {
        d_ = XOpenDisplay(nullptr);
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 40, 40, 0, 0, 0);
        XSelectInput(d_, w_, StructureNotifyMask);
        XMapWindow(d_, w_);
        XEvent e;
        do XNextEvent(d_, &e);
        while (e.type != MapNotify);
    }
    ~OtherProgram() {
        if (d_) XCloseDisplay(d_);
    }
    void TakeFocus() {
        XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
        XSync(d_, False);
    }

private:
    Display* d_ = nullptr;
    ::Window w_ = 0;
};

// Gives the keyboard focus to one of our windows.
void FocusWindow(platform::ui::Window* w) {
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(w->NativeId())});
}

int CountCommand(const TestDialog& d, int id) {
    int n = 0;
    for (auto& c : d.commands) n += c.first == id;
    return n;
}

constexpr int kCmdAppActive = 7001;
constexpr int kCmdAppInactive = 7002;

TEST_F(PanelTest, AppActivationCommandsFollowTheApplicationNotEachWindow) {
    TestDialog a, b;
    OtherProgram other;
    a.pWindowManager->handleAppActivation(kCmdAppActive);
    a.pWindowManager->handleAppDeactivation(kCmdAppInactive);
    ASSERT_TRUE(a.RunFloating(nullptr, kCenterScreen, true));
    ASSERT_TRUE(b.RunFloating(nullptr, kCenterNone, true));
    Settle();

    FocusWindow(a.pCocoaWindow);
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::AppIsActive() && a.pCocoaWindow->IsActive(); }));
    Settle();
    a.commands.clear();

    // The focus moving between two of our windows is no change of the application's state.
    FocusWindow(b.pCocoaWindow);
    ASSERT_TRUE(PumpUntil([&] { return b.pCocoaWindow->IsActive(); }));
    Settle();
    EXPECT_EQ(CountCommand(a, kCmdAppInactive), 0);
    EXPECT_EQ(CountCommand(a, kCmdAppActive), 0);
    EXPECT_TRUE(platform::ui::AppIsActive());

    // Another program takes the focus, then the user comes back: one command each.
    other.TakeFocus();
    ASSERT_TRUE(PumpUntil([&] { return CountCommand(a, kCmdAppInactive) == 1; }));
    EXPECT_FALSE(platform::ui::AppIsActive());
    FocusWindow(b.pCocoaWindow);
    ASSERT_TRUE(PumpUntil([&] { return CountCommand(a, kCmdAppActive) == 1; }));
    EXPECT_EQ(CountCommand(a, kCmdAppInactive), 1);

    // Command 0 sends nothing; a closed window's observation has ended.
    a.pWindowManager->handleAppDeactivation(0);
    other.TakeFocus();
    ASSERT_TRUE(PumpUntil([&] { return !platform::ui::AppIsActive(); }));
    Settle();
    EXPECT_EQ(CountCommand(a, kCmdAppInactive), 1);
    a.pWindowManager->handleAppDeactivation(kCmdAppInactive);
    a.DestroyCommon();
    FocusWindow(b.pCocoaWindow);
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::AppIsActive(); }));
    other.TakeFocus();
    ASSERT_TRUE(PumpUntil([&] { return !platform::ui::AppIsActive(); }));
    Settle();
    EXPECT_EQ(CountCommand(a, kCmdAppInactive), 1);
}

TEST_F(PanelTest, FloatingPanelStepsDownWhileTheApplicationIsInTheBackground) {
    TestDialog main;
    PanelDialog panel;
    OtherProgram other;
    ASSERT_NE(panel.Panel(), nullptr);
    EXPECT_EQ(LCocoaPanelImpl::Of(main.pCocoaWindow), nullptr);  // not a panel
    ASSERT_TRUE(main.RunFloating(nullptr, kCenterScreen, true));
    ASSERT_TRUE(panel.RunFloating(&main, kCenterParent, true));
    EXPECT_TRUE(panel.Panel()->isFloatingPanel());
    FocusWindow(main.pCocoaWindow);
    ASSERT_TRUE(PumpUntil([] { return platform::ui::AppIsActive(); }));

    other.TakeFocus();
    ASSERT_TRUE(PumpUntil([&] { return !panel.Panel()->isFloatingPanel(); }));
    EXPECT_TRUE(panel.Panel()->wasVisible);
    EXPECT_TRUE(panel.pCocoaWindow->IsVisible());  // stays on screen, only lower
    FocusWindow(main.pCocoaWindow);
    ASSERT_TRUE(PumpUntil([&] { return panel.Panel()->isFloatingPanel(); }));

    // A panel hidden when the application left stays at the normal level on its return.
    panel.ShowWindow(false);
    other.TakeFocus();
    ASSERT_TRUE(PumpUntil([&] { return !platform::ui::AppIsActive(); }));
    Settle();
    EXPECT_FALSE(panel.Panel()->wasVisible);
    panel.pCocoaWindow->SetLevel(WindowLevel::Normal);
    FocusWindow(main.pCocoaWindow);
    ASSERT_TRUE(PumpUntil([] { return platform::ui::AppIsActive(); }));
    Settle();
    EXPECT_EQ(panel.pCocoaWindow->Level(), WindowLevel::Normal);

    // No longer floating: the application's comings and goings leave the level alone.
    panel.Panel()->setFloatingPanel(false);
    EXPECT_EQ(panel.Panel()->appActivationObserver, 0);
    EXPECT_EQ(panel.Panel()->appDeactivationObserver, 0);
    panel.ShowWindow(true);
    panel.pCocoaWindow->SetLevel(WindowLevel::ModalPanel);
    ASSERT_TRUE(PumpUntil([] { return platform::ui::AppIsActive(); }));
    Settle();
    other.TakeFocus();
    ASSERT_TRUE(PumpUntil([] { return !platform::ui::AppIsActive(); }));
    Settle();
    EXPECT_EQ(panel.pCocoaWindow->Level(), WindowLevel::ModalPanel);
}

TEST_F(PanelTest, AutoCloseRaisesToThePopUpLevelAndRestoresTheLevelBefore) {
    struct Case {
        WindowLevel before;
        WindowLevel restored;  // a panel that was at the normal level comes back floating
    };
    const Case cases[] = {
        {WindowLevel::Normal, WindowLevel::Floating},
        {WindowLevel::Floating, WindowLevel::Floating},
        {WindowLevel::ModalPanel, WindowLevel::ModalPanel},
    };
    for (const Case& c : cases) {
        PanelDialog panel;
        LCocoaPanelImpl* p = panel.Panel();
        panel.pCocoaWindow->SetLevel(c.before);
        p->setAutoCloseOnFocusLost(true);
        EXPECT_EQ(panel.pCocoaWindow->Level(), WindowLevel::PopUpMenu);
        EXPECT_TRUE(p->worksWhenModal());
        // The same value again changes nothing, not even the remembered level.
        p->setAutoCloseOnFocusLost(true);
        EXPECT_EQ(p->iNonAutoCloseLevel, c.before);
        p->setAutoCloseOnFocusLost(false);
        EXPECT_EQ(panel.pCocoaWindow->Level(), c.restored) << static_cast<int>(c.before);
        EXPECT_FALSE(p->worksWhenModal());
        p->setAutoCloseOnFocusLost(false);
        EXPECT_EQ(panel.pCocoaWindow->Level(), c.restored);
    }
}

TEST_F(PanelTest, FocusWithoutTopDropsOnlyTopMostPanelsAndPlainWindows) {
    struct Case {
        bool panel;
        bool topMost;
        WindowLevel before, after;
    };
    const Case cases[] = {
        {true, true, WindowLevel::PopUpMenu, WindowLevel::Normal},
        {true, false, WindowLevel::Floating, WindowLevel::Floating},
        {true, false, WindowLevel::ModalPanel, WindowLevel::ModalPanel},
        {false, false, WindowLevel::Floating, WindowLevel::Normal},
    };
    for (const Case& c : cases) {
        PanelDialog panel;
        TestDialog plain;
        LMacWindow& w = c.panel ? static_cast<LMacWindow&>(panel) : static_cast<LMacWindow&>(plain);
        w.pCocoaWindow->SetLevel(c.before);
        if (c.panel) panel.Panel()->setIsTopMost(c.topMost);
        LMacWindow::SetWindowFocusNoTop(w.hWnd);
        EXPECT_EQ(w.pCocoaWindow->Level(), c.after) << c.panel << c.topMost;
        EXPECT_TRUE(w.pCocoaWindow->IsVisible());
        if (c.panel) { EXPECT_FALSE(panel.Panel()->isTopMost()); }
    }
}

// A panel closed over another panel gives the keyboard back to it, unless it is one that closes on
// losing the focus; a window that is not a panel does not take the keyboard back.
TEST_F(PanelTest, AClosingPanelGivesTheKeyboardBackToThePanelItWasOpenedOver) {
    struct Case {
        bool parentIsPanel;
        bool autoClose;
        bool parentBecomesKey;
    };
    for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "parent panel " << c.parentIsPanel << ", auto-close " << c.autoClose);
        PanelDialog panelParent;
        TestDialog plainParent(300, 160);
        LWindow& parent = c.parentIsPanel ? static_cast<LWindow&>(panelParent) : plainParent;
        ASSERT_TRUE(parent.RunFloating(nullptr, kCenterScreen, true));
        PanelDialog child;
        ASSERT_TRUE(child.RunFloating(&parent, kCenterParent, true));
        ASSERT_EQ(child.pCocoaWindow->TransientFor(), parent.pCocoaWindow);
        if (c.autoClose) child.Panel()->setAutoCloseOnFocusLost(true);
        // The pointer away from every window: with no window manager, a keyboard focus that falls
        // back to the screen would otherwise follow the pointer into whatever window is under it.
        qtest::Run({"xdotool", "mousemove", "1275", "1020"});
        FocusWindow(child.pCocoaWindow);
        ASSERT_TRUE(PumpUntil([&] { return child.pCocoaWindow->IsActive(); }));
        ASSERT_FALSE(parent.pCocoaWindow->IsActive());

        child.Close();
        EXPECT_EQ(child.hWnd, nullptr);
        if (c.parentBecomesKey) {
            EXPECT_TRUE(PumpUntil([&] { return parent.pCocoaWindow->IsActive(); }));
        } else {
            Settle(300);
            EXPECT_FALSE(parent.pCocoaWindow->IsActive());
        }
        parent.Close();
    }
}

// Clicks at a point after taking the pointer away first (a move to where the pointer already is
// would wait for a motion that never comes). The server has moved the pointer once xdotool has
// ended, and it hands the events on in order, so the click follows at once.
void ClickFromAway(int x, int y) {
    qtest::Run({"xdotool", "mousemove", "1275", "1020"});
    Click(x, y);
}

// A panel with a button that sends its id.
class ButtonPanel : public LWindow {
public:
    static constexpr int kIdButton = 5;
    ButtonPanel() { CreateCocoaWindow(240, 120, platform::ui::kStyleTitled | platform::ui::kStyleClosable, true, nullptr); }
    ~ButtonPanel() {
        if (hWnd) DestroyCommon();
    }
    void InitDialog() override {
        View* b = View::Create(ViewKind::PushButton, Rect{20, 20, 120, 30});
        b->SetTag(kIdButton);
        b->SetText("Tune");
        b->onAction = [](View& v) {
            LViewSendCommand(&v, v.Tag(), static_cast<LWindow*>(LMacWindow::GetControlParent(&v)));
        };
        hWnd->AddSubview(b);
        b->Release();
    }
    void Command(int id, int notifyCode) override {
        if (id == kIdButton) ++presses;
        LMacWindow::Command(id, notifyCode);
    }
    LCocoaPanelImpl* Panel() const { return LCocoaPanelImpl::Of(pCocoaWindow); }
    int presses = 0;
};

// While a dialog runs modally, a panel opened over it, or one that closes on losing the focus,
// still takes clicks; any other panel does not. After the run every panel takes them again.
TEST_F(PanelTest, PanelsThatWorkWhenModalTakeClicksDuringAModalRun) {
    struct Case {
        const char* name;
        bool overTheModal;
        bool autoClose;
        bool works;
    };
    for (const Case& c : {Case{"over the modal dialog", true, false, true}, Case{"auto-closing", false, true, true},
                          Case{"plain", false, false, false}}) {
        SCOPED_TRACE(c.name);
        TestDialog modal(300, 160);
        ButtonPanel panel;
        bool worksWhenModal = false;
        int pressesDuringRun = -1;
        Later later;
        modal.onReady = [&](TestDialog& self) {
            self.MoveWindowPixels(700, 600, 300, 160, false);
            ASSERT_TRUE(panel.RunFloating(c.overTheModal ? &self : nullptr, kCenterNone, true));
            if (c.autoClose) panel.Panel()->setAutoCloseOnFocusLost(true);
            panel.MoveWindowPixels(100, 100, 240, 120, false);
            Settle(300);
            worksWhenModal = panel.Panel()->worksWhenModal();
            int x = 0, y = 0;
            panel._GetControlAbsoluteScreenPositionPixels(panel.GetControlHandle(ButtonPanel::kIdButton), x, y);
            later.Run([x, y] { ClickFromAway(x + 60, y + 15); });
            PumpUntil([&] { return panel.presses > 0; }, c.works ? 3000 : 800);
            pressesDuringRun = panel.presses;
            self.Close(kCmdCancel);
        };
        EXPECT_FALSE(modal.RunModal(nullptr, kCenterNone));
        EXPECT_EQ(worksWhenModal, c.works);
        EXPECT_EQ(pressesDuringRun, c.works ? 1 : 0);
        // The run is over: the panel takes clicks whatever it is.
        if (!c.overTheModal) {
            int x = 0, y = 0;
            panel._GetControlAbsoluteScreenPositionPixels(panel.GetControlHandle(ButtonPanel::kIdButton), x, y);
            const int before = panel.presses;
            later.Run([x, y] { ClickFromAway(x + 60, y + 15); });
            EXPECT_TRUE(PumpUntil([&] { return panel.presses > before; }));
        }
    }
}

}  // namespace
