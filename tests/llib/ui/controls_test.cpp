// ctest-labels: gui acceptance
// ctest-links: X11
// Presentation helpers, the content view's enabled state, the button row and the painted-control
// host, on a private X display.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/window/lmacwindownotify.h>

#include <cstdio>

using namespace guitest;

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [](TestDialog& self) {
            for (int id = 1; id <= 6; ++id) self.Add(ViewKind::Label, id, "x")->SetFrame(Rect{0, 200, 10, 10});
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    }
    std::vector<int> Hidden() const {
        std::vector<int> out;
        for (int id = 1; id <= 6; ++id)
            if (d.GetControlHandle(id)->IsHidden()) out.push_back(id);
        return out;
    }
    TestDialog d;
};

TEST_F(ControlsTest, ShowControlRangeAndListTouchExactlyTheirIds) {
    d.ShowControlRange(5, 3, false);
    EXPECT_TRUE(Hidden().empty());
    d.ShowControlRange(3, 5, false);
    EXPECT_EQ(Hidden(), (std::vector<int>{3, 4, 5}));
    const int list[] = {3, 0, 5};
    d.ShowControlList(list, true);
    EXPECT_EQ(Hidden(), (std::vector<int>{4, 5}));
    EXPECT_FALSE(d._IsControlVisible(d.GetControlHandle(4)));
    EXPECT_TRUE(d._IsControlVisible(d.GetControlHandle(3)));
}

TEST_F(ControlsTest, EnablingFollowsTheWindowAndRemembersDisabledChildren) {
    // Enabling a control of a disabled window does nothing; disabling works.
    d.EnableControl(2, false);
    d.pCocoaWindow->SetEnabled(false);
    EXPECT_FALSE(d.IsWindowEnabled());
    d.EnableControl(2, true);
    EXPECT_FALSE(LMacWindow::IsControlEnabled(d.GetControlHandle(2)));
    d.EnableControl(3, false);
    EXPECT_FALSE(LMacWindow::IsControlEnabled(d.GetControlHandle(3)));
    d.pCocoaWindow->SetEnabled(true);
    // The content view: children disabled before the window was disabled stay disabled.
    LCocoaWindowContentView* content = LCocoaWindowContentView::Of(d.hWnd);
    ASSERT_NE(content, nullptr);
    d.EnableControl(5, false);
    content->setEnabled(false);
    EXPECT_FALSE(LMacWindow::IsControlEnabled(d.GetControlHandle(1)));
    content->setEnabled(true);
    EXPECT_TRUE(LMacWindow::IsControlEnabled(d.GetControlHandle(1)));
    EXPECT_FALSE(LMacWindow::IsControlEnabled(d.GetControlHandle(5)));
}

TEST_F(ControlsTest, FocusMovesToTheControl) {
    Settle(100);
    d.SetFocus(kIdUpDownInput);
    EXPECT_TRUE(d._IsControlFocus(d.GetControlHandle(kIdUpDownInput)));
    EXPECT_FALSE(d._IsControlFocus(d.GetControlHandle(kIdLabel)));
    // Pressing OK while the input is edited clears the focus before CmOk.
    d.allowOk = false;
    d.SendCommand(kCmdOk);
    EXPECT_EQ(d.pCocoaWindow->FocusView(), nullptr);
}

TEST_F(ControlsTest, ButtonRowFollowsTheCharacterUnit) {
    int w = 0, h = 0;
    d.GetClientSize(w, h);
    d.LayoutOkCancelHelp(0, 0, w, h);
    const double f = d.GetBackingScaleFactor();
    const double W = d.fCharWidthPixels, H = d.fCharHeightPixels;
    auto R = [](double v) { return static_cast<int>(v + 0.5); };
    const int row = h - R(1.23 * H) - R(0.94 * H), m = R(2 * W), bh = R(1.23 * H);
    const int okW = std::max(d.MeasureButtonWidthPixels(kCmdOk), static_cast<int>(96 * f));
    const int cancelW = std::max(d.MeasureButtonWidthPixels(kCmdCancel), static_cast<int>(96 * f));
    const int okX = w - m - okW, cancelX = okX - R(1.25 * W) - cancelW;
    int x, y, cw, ch;
    d.GetControlPixels(kCmdOk, x, y, cw, ch);
    // Push buttons carry their bezel correction: 6 left, 1 up, 12 wider, 3 higher (× the scale).
    EXPECT_EQ(x, okX - static_cast<int>(6 * f));
    EXPECT_EQ(y, row - static_cast<int>(1 * f));
    EXPECT_EQ(cw, okW + static_cast<int>(12 * f));
    EXPECT_EQ(ch, bh + static_cast<int>(3 * f));
    d.GetControlPixels(kCmdCancel, x, y, cw, ch);
    EXPECT_EQ(x, cancelX - static_cast<int>(6 * f));
}

class CountingPaint : public SolidPaint {
public:
    void DestroyPaintControl() override {
        ++destroyed;
        SolidPaint::DestroyPaintControl();
    }
    int destroyed = 0;
};

TEST_F(ControlsTest, PaintedControlsInScrollViewsAreFoundByIdAndGetTheirCommands) {
    LPaintControlFlags flags;
    flags.vScroll = true;
    View* scroll = d.AddPaintControl(70, 10, 10, 100, 50, flags);
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(d.GetControlHandle(70), scroll);
    View* paint = d.ControlGetRealControlHandle(70);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->Tag(), -1);
    CountingPaint control;
    control.SetPaintView(paint);
    EXPECT_EQ(LPaintControl::GetThisProperty(scroll), &control);
    EXPECT_EQ(LPaintControl::GetThisProperty(paint), &control);
    // The size comes from the scroll view, in pixels, and is pushed only when it changes.
    const double f = d.GetBackingScaleFactor();
    EXPECT_EQ(control.width, static_cast<int>(100 * f));
    EXPECT_EQ(control.height, static_cast<int>(50 * f));
    const int sizes = control.sizes;
    scroll->SetFrame(Rect{10, 10, 100.2, 50});
    LCocoaPaintControlImpl::Of(paint)->updatePaintControlSize();
    EXPECT_EQ(control.sizes, sizes) << "less than half a pixel changes nothing";
    scroll->SetFrame(Rect{10, 10, 120, 50});
    LCocoaPaintControlImpl::Of(paint)->updatePaintControlSize();
    EXPECT_EQ(control.sizes, sizes + 1);
    // A command posted to the paint view reaches the painted control on a later turn.
    LViewPostCommandToPaintControl(paint, 5, 9);
    EXPECT_TRUE(control.commands.empty());
    ASSERT_TRUE(PumpUntil([&] { return !control.commands.empty(); }));
    EXPECT_EQ(control.commands.front(), std::make_pair(5, 9));
    // Destroying the window tells every painted control to destroy itself.
    d.Close();
    EXPECT_EQ(control.destroyed, 1);
    EXPECT_EQ(control.GetPaintView(), nullptr);
}

TEST_F(ControlsTest, ASecondMessageHandlerReplacesTheFirst) {
    struct Handler : LInterWinMessageHandler {
        void EvInterWinMessage(int m, long, long) override { got.push_back(m); }
        std::vector<int> got;
    } second;
    PumpUntil([&] { return d.readyCount > 0; });
    d.log.clear();
    second.HandleInterWinMessage(d, 1);
    EXPECT_TRUE(LCocoaWindow::SendInterWinMessage(d.hWnd, 42, 0, 0));
    EXPECT_EQ(second.got, std::vector<int>{42});
    EXPECT_TRUE(d.log.empty());
    second.InterWinMessageHandlerDestroy();
    EXPECT_FALSE(LCocoaWindow::SendInterWinMessage(d.hWnd, 42, 0, 0)) << "destroying either removes the record";
}

}  // namespace

namespace {

class MouseRecorder : public SolidPaint {
public:
    void EvMouseIn() override { log.push_back("in"); }
    void EvMouseOut() override { log.push_back("out"); }
    void EvLButtonDown(int x, int y) override { log.push_back("down " + At(x, y)); }
    void EvLButtonUp(int x, int y) override { log.push_back("up " + At(x, y)); }
    void EvDoubleClick(int x, int y) override { log.push_back("double " + At(x, y)); }
    void EvRButtonDown(int x, int y) override { log.push_back("rdown " + At(x, y)); }
    void EvMouseMove(int x, int y) override { lastMove = At(x, y); }
    void EvMouseWheel(int, int, int delta) override { log.push_back("wheel " + std::to_string(delta)); }
    static std::string At(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    std::vector<std::string> log;
    std::string lastMove;
};

void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    qtest::Run(args);
    Settle(120);
}

TEST_F(ControlsTest, MouseEventsReachThePaintedControlInItsOwnPixels) {
    MouseRecorder mouse;
    mouse.SetPaintView(d.GetControlHandle(kIdPaint));
    d.MoveWindowPixels(100, 80, 480, 260, false);
    Settle(300);
    const int f = static_cast<int>(d.GetBackingScaleFactor());
    // The painted control's client rectangle starts at (16, 120) × the scale; positions count
    // from its own corner.
    const int sx = 100 + 50 * f, sy = 80 + 140 * f;
    Xdo({"mousemove", "--sync", "5", "5"});
    Xdo({"mousemove", "--sync", std::to_string(sx), std::to_string(sy)});
    EXPECT_EQ(mouse.lastMove, MouseRecorder::At(34 * f, 20 * f));
    Xdo({"click", "1"});
    Settle(500);  // past the double-click time
    Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    Settle(500);
    Xdo({"click", "4"});
    const std::vector<std::string> clicks = {"in", "down " + mouse.lastMove, "up " + mouse.lastMove,
                                             "down " + mouse.lastMove, "up " + mouse.lastMove,
                                             "double " + mouse.lastMove, "up " + mouse.lastMove, "wheel 8"};
    EXPECT_EQ(mouse.log, clicks);
    // A drag that leaves the view reports the exit once, at the button's up.
    mouse.log.clear();
    Xdo({"mousedown", "1"});
    Xdo({"mousemove", "--sync", std::to_string(sx + 300 * f), std::to_string(sy + 20)});
    EXPECT_EQ(mouse.log, std::vector<std::string>{"down " + MouseRecorder::At(34 * f, 20 * f)});
    Xdo({"mouseup", "1"});
    ASSERT_EQ(mouse.log.size(), 3u) << ::testing::PrintToString(mouse.log);
    EXPECT_EQ(mouse.log[1].substr(0, 3), "up ");
    EXPECT_EQ(mouse.log[2], "out");
    // While captured, a button released anywhere in the window goes to the capturing control.
    mouse.log.clear();
    Xdo({"mousemove", "--sync", std::to_string(sx), std::to_string(sy)});
    mouse.SetCapture();
    EXPECT_TRUE(mouse.IsCaptured());
    Xdo({"mousedown", "1"});
    mouse.ReleaseCapture();
    Xdo({"mouseup", "1"});
    EXPECT_FALSE(mouse.IsCaptured());
}

// A handler set while the pointer is already over the view learns it at once, with no event.
TEST_F(ControlsTest, AMouseHandlerSetWhileThePointerIsOverTheViewLearnsItAtOnce) {
    d.MoveWindowPixels(100, 80, 480, 260, false);
    Settle(300);
    const int f = static_cast<int>(d.GetBackingScaleFactor());
    const int sx = 100 + 50 * f, sy = 80 + 140 * f;
    View* paint = d.GetControlHandle(kIdPaint);
    d.paintControl.SetPaintView(nullptr);
    Xdo({"mousemove", "--sync", "5", "5"});
    MouseRecorder away;
    away.SetPaintView(paint);
    EXPECT_TRUE(away.log.empty()) << "the pointer is not over the view";
    away.SetPaintView(nullptr);

    Xdo({"mousemove", "--sync", std::to_string(sx), std::to_string(sy)});
    MouseRecorder mouse;
    mouse.SetPaintView(paint);
    EXPECT_EQ(mouse.log, std::vector<std::string>{"in"});
    Xdo({"mousemove", "--sync", "5", "5"});
    EXPECT_EQ(mouse.log, (std::vector<std::string>{"in", "out"}));
}

class KeyRecorder : public SolidPaint {
public:
    bool EvKeyDown(LKey key) override {
        log.push_back("down " + Name(key));
        return true;
    }
    bool EvKeyRepeat(LKey key) override {
        log.push_back("repeat " + Name(key));
        return true;
    }
    bool EvKeyUp(LKey key) override {
        log.push_back("up " + Name(key));
        return true;
    }
    static std::string Name(LKey key) { return std::string(1, static_cast<char>(key.GetCharUCS2())); }
    std::vector<std::string> log;
};

// A key held down repeats: the presses after the first reach the control as repeats.
TEST_F(ControlsTest, AKeyHeldDownReachesThePaintedControlAsRepeats) {
    View* paint = d.GetControlHandle(kIdPaint);
    d.paintControl.SetPaintView(nullptr);
    KeyRecorder keys;
    keys.SetPaintView(paint);
    d._SetFocus(paint);
    Settle(100);
    ASSERT_TRUE(paint->HasFocus());
    // Held past the keyboard's repeat delay (660 ms on the server), the server repeats the key.
    Xdo({"keydown", "a"});
    Settle(1000);
    Xdo({"keyup", "a"});
    ASSERT_GE(keys.log.size(), 4u) << ::testing::PrintToString(keys.log);
    EXPECT_EQ(keys.log.front(), "down A");
    EXPECT_EQ(keys.log.back(), "up A");
    for (std::size_t i = 1; i + 1 < keys.log.size(); ++i) EXPECT_EQ(keys.log[i], "repeat A") << i;
    // A press after the release is a new one.
    keys.log.clear();
    Xdo({"key", "b"});
    Xdo({"key", "a"});
    EXPECT_EQ(keys.log, (std::vector<std::string>{"down B", "up B", "down A", "up A"}));
}

// Commands posted up the view tree reach the nearest enclosing window that takes messages, on a
// later turn; the search ends at a view that stands for a window of its own.
TEST_F(ControlsTest, CommandsPostedUpTheViewTreeStopAtAWindowView) {
    View* box = d.GetControlHandle(kIdBox);
    ASSERT_EQ(box->Subviews().size(), 1u);
    View* inside = box->Subviews().front();  // not found by id: a plain box is not searched
    ASSERT_TRUE(PumpUntil([&] { return d.readyCount > 0; }));
    d.commands.clear();
    LViewPostCommandUp(inside, 77, 3);
    EXPECT_TRUE(d.commands.empty()) << "posted, not sent";
    ASSERT_TRUE(PumpUntil([&] { return !d.commands.empty(); }));
    EXPECT_EQ(d.commands, (std::vector<std::pair<int, int>>{{77, 3}}));

    d.commands.clear();
    LViewPostCommandUp(inside, 0, 0);
    LViewSetIsWindowView(box, true);
    EXPECT_TRUE(LViewIsWindowView(box));
    LViewPostCommandUp(inside, 78, 0);
    LViewPostCommandUp(box, 79, 0);
    Settle(200);
    EXPECT_TRUE(d.commands.empty()) << ::testing::PrintToString(d.commands);

    // A window without a message record: the walk reaches the top and posts nothing.
    LViewSetIsWindowView(box, false);
    d.InterWinMessageHandlerDestroy();
    LViewPostCommandUp(inside, 80, 0);
    Settle(200);
    EXPECT_TRUE(d.commands.empty()) << ::testing::PrintToString(d.commands);
}

// A window of another program, on a connection of its own, that notes the presses it gets.
class OtherProgramWindow {
public:
    OtherProgramWindow(int x, int y) {
        d_ = XOpenDisplay(nullptr);
        if (!d_) return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = WhitePixel(d_, DefaultScreen(d_));
        a.event_mask = ButtonPressMask | StructureNotifyMask;
        w_ = XCreateWindow(d_, DefaultRootWindow(d_), x, y, 80, 80, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        XMapRaised(d_, w_);
        XEvent e;
        do XNextEvent(d_, &e);
        while (e.type != MapNotify);
    }
    ~OtherProgramWindow() {
        if (d_) XCloseDisplay(d_);
    }
    int Presses() {
        XEvent e;
        while (XCheckTypedWindowEvent(d_, w_, ButtonPress, &e)) ++presses_;
        return presses_;
    }

private:
    Display* d_ = nullptr;
    ::Window w_ = 0;
    int presses_ = 0;
};

// While a painted control holds the capture, a press in another program's window reaches the
// control and not that window; once released, the other program gets its presses again.
TEST_F(ControlsTest, WhileCapturedPressesInOtherProgramsReachTheCapturingControl) {
    d.MoveWindowPixels(100, 80, 480, 260, false);
    Settle(300);
    OtherProgramWindow other(900, 700);
    MouseRecorder mouse;
    mouse.SetPaintView(d.GetControlHandle(kIdPaint));
    Xdo({"mousemove", "--sync", "940", "740"});
    mouse.SetCapture();
    ASSERT_TRUE(mouse.IsCaptured());
    mouse.log.clear();
    Xdo({"click", "1"});
    Settle(200);
    EXPECT_EQ(other.Presses(), 0);
    ASSERT_EQ(mouse.log.size(), 2u) << ::testing::PrintToString(mouse.log);
    EXPECT_EQ(mouse.log[0].substr(0, 5), "down ");
    EXPECT_EQ(mouse.log[1].substr(0, 3), "up ");

    mouse.ReleaseCapture();
    mouse.log.clear();
    Xdo({"click", "1"});
    Settle(200);
    EXPECT_EQ(other.Presses(), 1);
    EXPECT_TRUE(mouse.log.empty()) << ::testing::PrintToString(mouse.log);
}

// Notes the keys it sees and takes only one of them.
class KeyLog : public LKeyHandler {
public:
    KeyLog(std::string name, char takes, std::vector<std::string>& log) : name(std::move(name)), takes(takes), log(log) {}
    bool EvKeyDown(LKey key) override { return Note("down", key); }
    bool EvKeyUp(LKey key) override { return Note("up", key); }

private:
    bool Note(const char* what, LKey key) {
        const char c = static_cast<char>(key.GetCharUCS2());
        log.push_back(name + " " + what + " " + c);
        return c == takes;
    }
    std::string name;
    char takes;
    std::vector<std::string>& log;
};

// Keys go up from the focused control: first the key handler of the embedded window it is in, then
// the window's own, downs and ups alike; a key taken on the way goes no further.
TEST_F(ControlsTest, KeysGoUpFromTheFocusThroughTheKeyHandlersOfEmbeddedWindows) {
    std::vector<std::string> log;
    KeyLog hostKeys("host", 0, log), pageKeys("page", 'P', log);
    LCocoaViewBase::Of(d.hWnd)->setKeyHandler(&hostKeys);
    class Page : public LWindow {} page;
    NSViewHandle content = page.CreateEmbeddedWindow(d, false, false);
    page.hWnd = content;
    content->SetValue(&kAssociatedLWindowKey, reinterpret_cast<std::intptr_t>(static_cast<LWindow*>(&page)));
    content->SetFrame(Rect{300, 170, 120, 40});
    LCocoaViewBase::Of(content)->setKeyHandler(&pageKeys);
    View* inPage = View::Create(ViewKind::Paint, Rect{0, 0, 40, 30});
    content->AddSubview(inPage);
    inPage->Release();
    Settle(100);

    inPage->Focus();
    Settle(100);
    ASSERT_TRUE(inPage->HasFocus());
    Xdo({"key", "p"});
    EXPECT_EQ(log, (std::vector<std::string>{"page down P", "page up P"}));
    log.clear();
    Xdo({"key", "q"});
    EXPECT_EQ(log, (std::vector<std::string>{"page down Q", "host down Q", "page up Q", "host up Q"}));

    // A control of the window itself: only the window's handler.
    log.clear();
    d.GetControlHandle(kIdPaint)->Focus();
    Settle(100);
    Xdo({"key", "p"});
    EXPECT_EQ(log, (std::vector<std::string>{"host down P", "host up P"}));

    LCocoaViewBase::Of(content)->setKeyHandler(nullptr);
    LCocoaViewBase::Of(d.hWnd)->setKeyHandler(nullptr);
    page.hWnd = nullptr;
}

// A control class's answers to the window layer's requests, noted.
class RecordingSpecific : public LViewWindowSpecific {
public:
    explicit RecordingSpecific(std::vector<std::string>& log) : log(log) {}
    void setLWindowText(NSViewHandle, const char* text) override { log.push_back(std::string("text ") + text); }
    std::string getLWindowText(NSViewHandle) override { return "h\xC3\xA9llo"; }
    void startLWindowEditMode(NSViewHandle) override { log.push_back("start"); }
    void finishLWindowEditMode(NSViewHandle) override { log.push_back("finish"); }
    void relayoutLWindowEditMode(NSViewHandle) override { log.push_back("relayout"); }
    NSViewHandle getLWindowControlHandle(NSViewHandle view, int id) override { return id == 1 ? view : nullptr; }
    std::vector<std::string>& log;
};

// Every view answers the window layer's requests: by default it takes its frame, has no text and
// passes the layout's edit mode up; a control class that attaches its own answers gets them.
TEST_F(ControlsTest, EveryViewAnswersTheWindowLayersRequests) {
    View* label = d.GetControlHandle(kIdLabel);
    LViewSetLWindowRect(label, Rect{5, 6, 70, 20});
    EXPECT_EQ(label->Frame(), (Rect{5, 6, 70, 20}));
    LViewSetLWindowOrigin(label, 8, 9);
    EXPECT_EQ(label->Frame(), (Rect{8, 9, 70, 20}));
    LViewSetLWindowSize(label, 50, 22);
    EXPECT_EQ(label->Frame(), (Rect{8, 9, 50, 22}));
    LViewSetLWindowText(label, "other");
    EXPECT_EQ(label->Text(), "Voice name:") << "the default sets no text";
    char buffer[8] = "junk";
    LViewGetLWindowText(label, buffer, 0);
    EXPECT_STREQ(buffer, "junk");
    LViewGetLWindowText(label, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(LViewGetLWindowControlHandle(label, 1), nullptr);
    LViewAdjustLWindowSize(label);
    EXPECT_EQ(label->Frame(), (Rect{8, 9, 50, 22}));

    EXPECT_EQ(LViewGetControlContainer(label), label);
    LViewSetControlContainer(label, d.hWnd);
    EXPECT_EQ(LViewGetControlContainer(label), d.hWnd);
    LViewSetControlContainer(label, nullptr);
    EXPECT_EQ(LViewGetControlContainer(label), label);

    // A box whose class answers for itself; its child passes the edit mode up to it.
    std::vector<std::string> log;
    View* box = d.GetControlHandle(kIdBox);
    LViewSetWindowSpecific(box, std::make_shared<RecordingSpecific>(log));
    View* inside = box->Subviews().front();
    LViewStartLWindowEditMode(inside);
    LViewRelayoutLWindowEditMode(inside);
    LViewFinishLWindowEditMode(inside);
    LViewSetLWindowText(box, "Robot");
    EXPECT_EQ(log, (std::vector<std::string>{"start", "relayout", "finish", "text Robot"}));
    EXPECT_EQ(LViewGetLWindowControlHandle(box, 1), box);
    char three[3];
    LViewGetLWindowText(box, three, sizeof three);
    EXPECT_STREQ(three, "h") << "a character is never cut in two";
    EXPECT_EQ(LViewGetLWindowText(box), "h\xC3\xA9llo");
    LViewSetWindowSpecific(box, nullptr);
    EXPECT_EQ(LViewGetLWindowText(box), "");
}

// Records every key call with the key's value.
class ValueKeyLog : public LKeyHandler {
public:
    bool EvKeyDown(LKey key) override { return Note("down", key); }
    bool EvKeyRepeat(LKey key) override { return Note("repeat", key); }
    bool EvKeyUp(LKey key) override { return Note("up", key); }
    bool EvChar(char c) override {
        log.push_back(std::string("char ") + c);
        return false;
    }
    std::vector<std::string> log;

private:
    bool Note(const char* what, LKey key) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%s %llx", what, static_cast<unsigned long long>(key.value & 0xFFFFFFFFull));
        log.push_back(buf);
        return true;
    }
};

// Modifier keys alone are flag changes: the key handler hears the modifier's flag going down and
// up (Shift 0x20000, Control as Command 0x10000), held modifiers do not repeat, and a letter typed
// meanwhile carries the modifier; no key event of the modifier key itself arrives.
TEST_F(ControlsTest, ModifierKeysReachTheKeyHandlerAsTheirFlags) {
    ValueKeyLog keys;
    LCocoaViewBase::Of(d.hWnd)->setKeyHandler(&keys);
    d.GetControlHandle(kIdPaint)->Focus();
    Settle(100);
    Xdo({"keydown", "shift"});
    Settle(900);  // past the keyboard's repeat delay: a held Shift repeats on the server
    Xdo({"key", "a"});
    Xdo({"keyup", "shift"});
    EXPECT_EQ(keys.log, (std::vector<std::string>{"down 20000", "down 20041", "up 41", "up 20000"}));
    keys.log.clear();
    Xdo({"key", "ctrl"});
    EXPECT_EQ(keys.log, (std::vector<std::string>{"down 10000", "up 10000"}));
    LCocoaViewBase::Of(d.hWnd)->setKeyHandler(nullptr);
}

// Which modifier a change reports: the first of command, shift, option, control that differs from
// the current key's, with the current key taking the new modifiers.
TEST(KeyFlagsChanged, ReportsTheFirstChangedModifierInOrder) {
    using platform::ui::kModAlt;
    using platform::ui::kModControl;
    using platform::ui::kModShift;
    using platform::ui::kModSuper;
    struct Case {
        unsigned before, now;
        const char* expected;  // empty: nothing changed
    } cases[] = {
        {0, 0, ""},
        {0, kModShift, "down 20000"},
        {kModShift, 0, "up 20000"},
        {0, kModControl | kModShift, "down 10000"},  // command comes first
        {kModShift, kModShift | kModAlt, "down 80000"},
        {kModAlt, kModAlt | kModSuper, "down 100000"},
        {kModShift | kModSuper, kModSuper, "up 20000"},
    };
    for (const Case& c : cases) {
        ValueKeyLog keys;
        keys.EvKeyFlagsChanged(c.before);
        keys.log.clear();
        LKeyHandler::KeyDown = LKey((LKeyHandler::KeyDown.value & LKey::kModifierMask) | 'Q');
        const bool answered = keys.EvKeyFlagsChanged(c.now);
        const std::string got = keys.log.empty() ? "" : keys.log.front();
        EXPECT_EQ(got, c.expected) << c.before << " -> " << c.now;
        EXPECT_EQ(answered, *c.expected != 0);
        EXPECT_LE(keys.log.size(), 1u);
        EXPECT_EQ(LKeyHandler::KeyDown.value & 0xFFFF, static_cast<std::uint64_t>('Q')) << "the key itself stays";
        EXPECT_EQ(LKeyHandler::KeyDown.value & LKey::kModifierMask,
                  LKeyFromKeyEvent(platform::ui::KeyEvent{platform::ui::kKeyOther, c.now, 0, false}).value &
                      LKey::kModifierMask);
    }
}

}  // namespace
