// ctest-labels: gui acceptance
// ctest-links: X11
// Full-screen transitions under a real window manager (openbox on the private display): when they
// begin and end, and what the window layer does with requests to close, hide, resize or redraw a
// window while it leaves full screen.
#include "guitest.h"
#include "wmtest.h"
#include "testdialog.h"

#include <llib/ui/layout/lresizable.h>
#include <X11/Xatom.h>

#include <memory>

using namespace guitest;
using UiWindow = platform::ui::Window;

namespace {

auto* const gOpenbox = AddOpenbox();

// Asks the window manager to change full screen as a pager or a key binding of its own would.
void WindowManagerFullScreen(unsigned long xid, bool on) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? 1 : 0;
    ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
    ev.xclient.data.l[3] = 2;  // a pager
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

constexpr unsigned long kResizableStyle =
    platform::ui::kStyleTitled | platform::ui::kStyleClosable | platform::ui::kStyleResizable;

class FullScreenTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qtest::HaveProgram("openbox")) GTEST_SKIP() << "openbox is not installed: no window manager for full screen";
        ASSERT_TRUE(gOpenbox->ready()) << "openbox is not managing the display: " << gOpenbox->why();
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
};

// What reaches a platform window's two full-screen callbacks, with the state seen at each.
struct Transitions {
    std::vector<std::string> log;
    void Attach(UiWindow* w) {
        w->onFullScreenWillChange = [this](UiWindow& win, bool full) {
            log.push_back(std::string("will ") + (full ? "in" : "out") + (win.IsFullScreen() ? " (full)" : " (not full)"));
        };
        w->onFullScreenChanged = [this](UiWindow& win, bool full) {
            log.push_back(std::string("did ") + (full ? "in" : "out") + (win.IsFullScreen() ? " (full)" : " (not full)"));
        };
    }
};

// ---------------------------------------------------------------------------------------------
// The platform window

// A request begins the transition at once; the window manager's report ends it. Full screen covers
// the screen without decorations, and the way out gives the window its frame back; the title bar
// that full screen takes away is still answered as the window's own.
TEST_F(FullScreenTransitionTest, RequestBeginsAtOnceAndTheReportEndsIt) {
    UiWindow* w = UiWindow::Create({200, 150, 400, 300}, kResizableStyle, false);
    Transitions t;
    t.Attach(w);
    w->Show();
    ASSERT_TRUE(PumpUntil([&] { return w->TitleBarHeight() > 0; })) << "openbox gave the window no title bar";
    Settle();
    const platform::ui::Rect before = w->ContentFrame();
    const double titleBar = w->TitleBarHeight();

    w->SetFullScreen(true);
    EXPECT_EQ(t.log, std::vector<std::string>{"will in (not full)"});
    EXPECT_TRUE(w->IsFullScreenChangePending());
    w->SetFullScreen(true);  // the same request again begins nothing
    EXPECT_EQ(t.log.size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen(); }));
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame().w == kScreenWidth && w->ContentFrame().h == kScreenHeight; }));
    EXPECT_EQ(t.log, (std::vector<std::string>{"will in (not full)", "did in (full)"}));
    EXPECT_FALSE(w->IsFullScreenChangePending());
    EXPECT_EQ(w->TitleBarHeight(), titleBar);
    Screenshot("fullscreen-openbox-in");

    w->SetFullScreen(false);
    EXPECT_EQ(t.log.back(), "will out (full)");
    ASSERT_TRUE(PumpUntil([&] { return !w->IsFullScreen(); }));
    EXPECT_EQ(t.log.back(), "did out (not full)");
    EXPECT_EQ(t.log.size(), 4u);
    // The decorations are known at the end already, whenever the window manager tells them.
    EXPECT_EQ(w->TitleBarHeight(), titleBar);
    ASSERT_TRUE(PumpUntil([&] { return w->ContentFrame() == before; }))
        << w->ContentFrame().x << "," << w->ContentFrame().y << " " << w->ContentFrame().w << "x" << w->ContentFrame().h;
    w->Close();
    w->Release();
}

// A change the window manager makes on its own begins right before it is reported; a request taken
// back before the window is shown begins nothing.
TEST_F(FullScreenTransitionTest, WindowManagersOwnChangeBeginsWhenReportedAndTakenBackRequestsNothing) {
    UiWindow* w = UiWindow::Create({200, 150, 400, 300}, kResizableStyle, false);
    Transitions t;
    t.Attach(w);
    w->SetFullScreen(true);
    w->SetFullScreen(false);  // taken back before anything was reported
    EXPECT_FALSE(w->IsFullScreenChangePending());
    EXPECT_EQ(t.log, std::vector<std::string>{"will in (not full)"});
    w->Show();
    Settle(300);
    EXPECT_FALSE(w->IsFullScreen());
    t.log.clear();

    WindowManagerFullScreen(w->NativeId(), true);
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreen(); }));
    EXPECT_EQ(t.log, (std::vector<std::string>{"will in (not full)", "did in (full)"}));
    WindowManagerFullScreen(w->NativeId(), false);
    ASSERT_TRUE(PumpUntil([&] { return !w->IsFullScreen(); }));
    EXPECT_EQ(t.log, (std::vector<std::string>{"will in (not full)", "did in (full)", "will out (full)",
                                               "did out (not full)"}));
    w->Close();
    w->Release();
}

// ---------------------------------------------------------------------------------------------
// Library windows

// Counts the relayouts that the window's resizable handler is asked for.
class CountingLayout : public LResizable {
public:
    bool LayoutControls(int, int) override {
        ++layouts;
        return true;
    }
    int layouts = 0;
};

// A test dialog that counts the closes asked of it.
class FullScreenDialog : public TestDialog {
public:
    FullScreenDialog() : TestDialog(480, 260, kResizableStyle) {}
    void Close(int code) override {
        ++closes;
        TestDialog::Close(code);
    }
    int closes = 0;
};

// Shows the dialog and brings it into full screen through the window manager.
void EnterFullScreen(TestDialog& d) {
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    ASSERT_TRUE(PumpUntil([&] { return d.pCocoaWindow->TitleBarHeight() > 0; }));
    Settle();
    d.pCocoaWindow->SetFullScreen(true);
    ASSERT_TRUE(PumpUntil([&] { return d.pWindowManager->isWindowInFullScreen(); }));
    ASSERT_TRUE(PumpUntil([&] {
        int w = 0, h = 0;
        d.GetClientSize(w, h);
        return w == kScreenWidth && h == kScreenHeight;
    }));
    Settle();
}

// Records, at the end of every transition out of full screen, whether the library window and its
// platform window still existed and were visible then.
struct ExitWatch {
    std::vector<std::string> seen;
    void Attach(TestDialog& d) {
        UiWindow* w = d.pCocoaWindow;
        auto original = w->onFullScreenChanged;
        TestDialog* dialog = &d;
        w->onFullScreenChanged = [this, original, dialog](UiWindow& win, bool full) {
            if (!full)
                seen.push_back(std::string(dialog->hWnd ? "dialog" : "no dialog") + (win.IsClosed() ? " closed" : " open") +
                               (win.IsVisible() ? " visible" : " hidden"));
            if (original) original(win, full);
        };
    }
};

// The close box in full screen: the dialog agrees (CmCancel), the window leaves full screen first
// and closes once the way out has ended.
TEST_F(FullScreenTransitionTest, CloseBoxLeavesFullScreenFirstAndClosesAfterTheTransition) {
    FullScreenDialog d;
    EnterFullScreen(d);
    ExitWatch watch;
    watch.Attach(d);
    UiWindow* w = d.pCocoaWindow;
    w->Retain();
    CloseBox(w->NativeId());
    ASSERT_TRUE(PumpUntil([&] { return w->IsFullScreenChangePending() || !w->IsFullScreen(); }));
    EXPECT_EQ(d.closes, 0);  // nothing closes while the window is on its way out
    ASSERT_TRUE(PumpUntil([&] { return d.hWnd == nullptr; }));
    EXPECT_EQ(watch.seen, std::vector<std::string>{"dialog open visible"});
    EXPECT_EQ(d.closes, 1);
    EXPECT_TRUE(w->IsClosed());
    w->Release();
}

// A dialog whose CmCancel closes the dialog itself: in full screen its platform window stays until
// the way out has ended; outside full screen it is gone at once.
TEST_F(FullScreenTransitionTest, CancelThatClosesTheDialogItselfKeepsTheWindowForTheWayOut) {
    class SelfClosing : public FullScreenDialog {
    public:
        bool CmCancel() override {
            DestroyCommon();
            return true;
        }
    };
    for (bool inFullScreen : {true, false}) {
        SCOPED_TRACE(inFullScreen ? "in full screen" : "outside full screen");
        SelfClosing d;
        if (inFullScreen) {
            EnterFullScreen(d);
        } else {
            ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
            Settle();
        }
        UiWindow* w = d.pCocoaWindow;
        w->Retain();
        CloseBox(w->NativeId());
        ASSERT_TRUE(PumpUntil([&] { return d.hWnd == nullptr; }));
        EXPECT_EQ(w->IsClosed(), !inFullScreen);
        ASSERT_TRUE(PumpUntil([&] { return w->IsClosed(); }));
        EXPECT_FALSE(w->IsFullScreen());
        EXPECT_EQ(d.closes, 0);  // closed by itself, not asked again
        w->Release();
    }
}

// The caption view that stands in for the title bar hides in full screen and shows again after.
TEST_F(FullScreenTransitionTest, CaptionViewHidesInFullScreenAndShowsAfter) {
    FullScreenDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    View* caption = View::Create(ViewKind::Label, Rect{65, 0, 300, 17});
    caption->SetText("Caption");
    d.hWnd->AddSubview(caption);
    caption->Release();
    d.pDarkCaptionView = caption;
    Settle();
    d.pCocoaWindow->SetFullScreen(true);
    EXPECT_TRUE(caption->IsHidden());  // at the beginning already
    ASSERT_TRUE(PumpUntil([&] { return d.pCocoaWindow->IsFullScreen(); }));
    d.pCocoaWindow->SetFullScreen(false);
    EXPECT_TRUE(caption->IsHidden());  // still, on the way out
    ASSERT_TRUE(PumpUntil([&] { return !d.pCocoaWindow->IsFullScreen(); }));
    EXPECT_FALSE(caption->IsHidden());
    d.pDarkCaptionView = nullptr;
}

// A dialog that refuses the close box stays in full screen.
TEST_F(FullScreenTransitionTest, CloseBoxThatTheDialogRefusesKeepsFullScreen) {
    FullScreenDialog d;
    d.allowCancel = false;
    EnterFullScreen(d);
    CloseBox(d.pCocoaWindow->NativeId());
    Settle(500);
    EXPECT_TRUE(d.pCocoaWindow->IsFullScreen());
    EXPECT_FALSE(d.pWindowManager->isWindowTogglingFullScreen());
    EXPECT_NE(d.hWnd, nullptr);
    EXPECT_EQ(d.closes, 0);
}

// The library closes its window while in full screen: the views go at once, the platform window
// stays until the way out has ended and then closes, without its manager.
TEST_F(FullScreenTransitionTest, LibraryCloseInFullScreenKeepsThePlatformWindowUntilTheEnd) {
    FullScreenDialog d;
    EnterFullScreen(d);
    UiWindow* w = d.pCocoaWindow;
    w->Retain();
    d.Close(kCmdOk);
    EXPECT_EQ(d.hWnd, nullptr);
    EXPECT_EQ(d.pWindowManager, nullptr);
    EXPECT_FALSE(w->IsClosed());
    EXPECT_EQ(w->ContentView(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return w->IsClosed(); }));
    EXPECT_FALSE(w->IsFullScreen());
    w->Release();
}

// Hiding in full screen leaves it first; the window is ordered out only after the transition.
TEST_F(FullScreenTransitionTest, HidingDuringTheExitOrdersTheWindowOutAfterIt) {
    FullScreenDialog d;
    EnterFullScreen(d);
    ExitWatch watch;
    watch.Attach(d);
    d.ShowWindow(false);
    EXPECT_TRUE(d.pWindowManager->isWindowTogglingFullScreen());
    EXPECT_TRUE(d.pWindowManager->bHideOnExitingFromFullScreen);
    EXPECT_TRUE(d.pCocoaWindow->IsVisible());
    ASSERT_TRUE(PumpUntil([&] { return !d.pCocoaWindow->IsVisible(); }));
    EXPECT_EQ(watch.seen, std::vector<std::string>{"dialog open visible"});
    EXPECT_FALSE(d.pCocoaWindow->IsFullScreen());
    EXPECT_FALSE(d.pWindowManager->bHideOnExitingFromFullScreen);
    EXPECT_NE(d.hWnd, nullptr);
}

// A resize in full screen leaves it first and is applied after the transition: the client area
// then has exactly the size asked for, as outside full screen: the window manager's borders are
// not taken from it.
TEST_F(FullScreenTransitionTest, ResizeDuringTheExitIsAppliedAfterIt) {
    FullScreenDialog d;
    EnterFullScreen(d);
    d.SizeDialogPixels(420, 310);
    EXPECT_TRUE(d.pWindowManager->isWindowTogglingFullScreen());
    int w = 0, h = 0;
    d.GetClientSize(w, h);
    EXPECT_EQ(w, kScreenWidth);  // not yet
    ASSERT_TRUE(PumpUntil([&] {
        d.GetClientSize(w, h);
        return !d.pCocoaWindow->IsFullScreen() && w == 420 && h == 310;
    })) << w << "x" << h;
    Settle(300);  // and it stays so
    int afterExitW = 0, afterExitH = 0;
    d.GetClientSize(afterExitW, afterExitH);
    EXPECT_EQ(d.pWindowManager->rcFrameAfterFullScreenExiting, platform::ui::Rect{});
    Screenshot("fullscreen-openbox-resized-after-exit");

    d.SizeDialogPixels(500, 400);
    ASSERT_TRUE(PumpUntil([&] {
        d.GetClientSize(w, h);
        return w > 420;
    }));
    d.SizeDialogPixels(420, 310);
    ASSERT_TRUE(PumpUntil([&] {
        d.GetClientSize(w, h);
        return w == afterExitW && h == afterExitH;
    })) << w << "x" << h << " outside full screen, " << afterExitW << "x" << afterExitH << " after the exit";
}

// A redraw on the way out waits for the end and is done then; outside a transition it is at once.
TEST_F(FullScreenTransitionTest, RedrawDuringTheExitWaitsForTheEnd) {
    FullScreenDialog d;
    EnterFullScreen(d);
    int paints = 0;
    auto originalPaint = d.hWnd->onPaint;
    d.hWnd->onPaint = [&](View& v, platform::draw::Context& c, const Rect& r) {
        ++paints;
        if (originalPaint) originalPaint(v, c, r);
    };
    d.RedrawWindow();
    EXPECT_FALSE(d.pWindowManager->bRedrawOnExitingFromFullScreen);
    ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));

    d.pCocoaWindow->SetFullScreen(false);
    ASSERT_TRUE(d.pWindowManager->isWindowTogglingFullScreen());
    d.RedrawWindow();
    EXPECT_TRUE(d.pWindowManager->bRedrawOnExitingFromFullScreen);
    ASSERT_TRUE(PumpUntil([&] { return !d.pCocoaWindow->IsFullScreen(); }));
    EXPECT_FALSE(d.pWindowManager->bRedrawOnExitingFromFullScreen);
    paints = 0;
    ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));
    d.hWnd->onPaint = originalPaint;
}

// Entering full screen relays the controls out on a later turn.
TEST_F(FullScreenTransitionTest, EnteringRelaysTheControlsOut) {
    FullScreenDialog d;
    CountingLayout layout;
    d.ResizableHandlerSet(&layout);
    EnterFullScreen(d);
    EXPECT_GT(layout.layouts, 0);
    const int before = layout.layouts;
    d.pWindowManager->windowDidEnterFullScreen();
    EXPECT_EQ(layout.layouts, before);  // queued, not now
    Settle(100);
    EXPECT_EQ(layout.layouts, before + 1);
}

// Work queued at the end of a transition finds a window destroyed meanwhile and does nothing:
// no relayout, no close, hide, resize or redraw of what is gone.
TEST_F(FullScreenTransitionTest, QueuedWorkDoesNothingOnAWindowDestroyedMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(LMacWindowManager&)> request;
        bool entered;
    };
    const Case cases[] = {
        {"relayout", [](LMacWindowManager&) {}, true},
        {"close", [](LMacWindowManager& m) { m.closeWindowOnExitingFullScreen(); }, false},
        {"hide", [](LMacWindowManager& m) { m.hideWindowOnExitingFullScreen(); }, false},
        {"frame", [](LMacWindowManager& m) { m.setWindowFrameOnExitingFullScreen(Rect{10, 10, 300, 200}); }, false},
        {"redraw", [](LMacWindowManager& m) { m.redrawWindowOnExitingFullScreen(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = std::make_unique<FullScreenDialog>();
        CountingLayout layout;
        d->ResizableHandlerSet(&layout);
        ASSERT_TRUE(d->RunFloating(nullptr, kCenterScreen, true));
        Settle(100);
        const int layouts = layout.layouts;
        UiWindow* w = d->pCocoaWindow;
        w->Retain();
        const Rect frame = w->Frame();
        LMacWindowManager* m = d->pWindowManager;
        c.request(*m);
        if (c.entered)
            m->windowDidEnterFullScreen();
        else
            m->windowDidExitFullScreen();
        d->DestroyCommon();
        EXPECT_TRUE(w->IsClosed());
        const int closes = d->closes;
        Settle(200);
        EXPECT_EQ(layout.layouts, layouts);
        EXPECT_EQ(d->closes, closes);
        EXPECT_EQ(w->Frame(), frame);
        d.reset();
        Settle(100);
        w->Release();
    }
}

// The close box in full screen on a dialog destroyed during the way out: the platform window still
// closes after the end, once.
TEST_F(FullScreenTransitionTest, DialogDestroyedDuringTheExitStillClosesItsWindowAfterTheEnd) {
    auto d = std::make_unique<FullScreenDialog>();
    EnterFullScreen(*d);
    UiWindow* w = d->pCocoaWindow;
    w->Retain();
    CloseBox(w->NativeId());
    ASSERT_TRUE(PumpUntil([&] { return d->pWindowManager->isWindowTogglingFullScreen(); }));
    d->DestroyCommon();
    d.reset();
    EXPECT_FALSE(w->IsClosed());
    ASSERT_TRUE(PumpUntil([&] { return w->IsClosed(); }));
    w->Release();
}

}  // namespace
