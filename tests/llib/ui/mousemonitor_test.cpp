// ctest-labels: gui acceptance
// ctest-links: X11
// Mouse handlers of windows whose content view handles mouse events directly, on a private X
// display: such a handler watches the application's event stream, so a press on a push button
// (which takes the press itself) still reaches it, at the pointer's screen pixels, without
// double-click translation; events of a window without the keyboard are ignored; wheel deltas are
// rounded to the nearest whole number and a notch counts 8; once destroyed the handler hears
// nothing. A handler of an ordinary window stays the content view's and never hears the press.
#include "controlscases.h"

#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/window/lcocoaview.h>

#include <string>
#include <vector>

using namespace guitest;

namespace {

enum : int { kButton = 401 };

// Every call the handler hears, as text.
class Recorder : public LMouseHandler {
public:
    void EvMouseIn() override { heard.push_back("in"); }
    void EvMouseOut() override { heard.push_back("out"); }
    void EvLButtonDown(int x, int y) override { Add("ldown", x, y); }
    void EvDoubleClick(int x, int y) override { Add("double", x, y); }
    void EvLButtonUp(int x, int y) override { Add("lup", x, y); }
    void EvRButtonDown(int x, int y) override { Add("rdown", x, y); }
    void EvRButtonUp(int x, int y) override { Add("rup", x, y); }
    void EvMouseWheel(int, int, int delta) override { heard.push_back("wheel " + std::to_string(delta)); }
    void EvMouseHWheel(int, int, int delta) override { heard.push_back("hwheel " + std::to_string(delta)); }
    void Add(const char* what, int x, int y) {
        heard.push_back(what);
        at.emplace_back(x, y);
    }
    // The button calls heard (no moves or crossings), in order.
    std::vector<std::string> Buttons() const {
        std::vector<std::string> out;
        for (const std::string& h : heard)
            if (h != "in" && h != "out") out.push_back(h);
        return out;
    }
    std::vector<std::string> heard;
    std::vector<std::pair<int, int>> at;
};

class MouseMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        w.onInit = [](ControlsWindow& d) { d.AddPushButton(kButton, "Press", 20, 20, 120, 32); };
        ASSERT_TRUE(w.Open());
        ASSERT_TRUE(WaitForFocus(w.pCocoaWindow->NativeId()));
        ASSERT_TRUE(PumpUntil([&] { return platform::ui::KeyWindow() == w.pCocoaWindow; }));
    }
    void Direct(bool direct) {
        LCocoaWindowContentView* content = LCocoaWindowContentView::Of(w.hWnd);
        ASSERT_NE(content, nullptr);
        content->handleMouseEventsDirectly = direct;
    }
    // The middle of the button on the screen, in pixels.
    std::pair<int, int> ButtonMiddle() const {
        const Rect r = w.ScreenRect(kButton);
        return {int(r.x + r.w / 2), int(r.y + r.h / 2)};
    }
    ControlsWindow w{320, 160};
    Recorder handler;
};

TEST_F(MouseMonitorTest, PressesOnAControlReachTheWatchingHandlerAtScreenPixels) {
    Direct(true);
    handler.MouseHandlerInit(w);
    EXPECT_TRUE(handler.IsWatchingEventStream());
    EXPECT_EQ(LCocoaViewBase::Of(w.hWnd)->pMouseHandler, nullptr);  // not the view's handler
    const auto [x, y] = ButtonMiddle();
    Click(x, y);
    ASSERT_TRUE(PumpUntil([&] { return handler.Buttons().size() >= 2; })) << handler.heard.size();
    EXPECT_EQ(handler.Buttons(), (std::vector<std::string>{"ldown", "lup"}));
    ASSERT_FALSE(handler.at.empty());
    // The pointer's place on the screen, in pixels (not the window's or the button's).
    EXPECT_NEAR(handler.at[0].first, x, kScale);
    EXPECT_NEAR(handler.at[0].second, y, kScale);
    // The button heard the press as well: the watch passes events on.
    EXPECT_TRUE(PumpUntil([&] {
        for (int id : w.Ids())
            if (id == kButton) return true;
        return false;
    }));

    // A double click is two presses, and the right button is the right button.
    handler.heard.clear();
    qtest::Run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1", "click", "3"});
    ASSERT_TRUE(PumpUntil([&] { return handler.Buttons().size() >= 6; })) << handler.heard.size();
    EXPECT_EQ(handler.Buttons(), (std::vector<std::string>{"ldown", "lup", "ldown", "lup", "rdown", "rup"}));

    // Destroyed, it hears nothing more.
    handler.MouseHandlerDestroy();
    EXPECT_FALSE(handler.IsWatchingEventStream());
    handler.heard.clear();
    Click(x, y);
    Settle(300);
    EXPECT_TRUE(handler.heard.empty()) << handler.heard.front();
}

TEST_F(MouseMonitorTest, AnOrdinaryWindowsHandlerIsTheViewsAndHearsNoPressOnAControl) {
    Direct(false);
    handler.MouseHandlerInit(w);
    EXPECT_FALSE(handler.IsWatchingEventStream());
    EXPECT_EQ(LCocoaViewBase::Of(w.hWnd)->pMouseHandler, &handler);
    const auto [x, y] = ButtonMiddle();
    Click(x, y);
    ASSERT_TRUE(PumpUntil([&] {
        for (int id : w.Ids())
            if (id == kButton) return true;
        return false;
    }));
    Settle(200);
    EXPECT_EQ(handler.Buttons(), std::vector<std::string>{});
}

TEST_F(MouseMonitorTest, WhichEventsActAndHowWheelsCount) {
    using E = platform::ui::MouseMonitorEvent;
    Direct(true);
    handler.MouseHandlerInit(w);
    ASSERT_TRUE(handler.IsWatchingEventStream());
    struct Case {
        const char* what;
        E::Type type;
        bool inOwnWindow;
        double dx, dy;
        bool precise;
        bool acts;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"a wheel notch down", E::kWheel, true, 0, 1, false, true, {"wheel -8"}},
        {"a wheel notch up", E::kWheel, true, 0, -1, false, true, {"wheel 8"}},
        {"a touchpad's -0.6 up", E::kWheel, true, 0, -0.6, true, true, {"wheel 1"}},
        {"a touchpad's 0.3 rounds to nothing", E::kWheel, true, 0, 0.3, true, true, {}},
        {"sideways", E::kWheel, true, 1, 0, false, true, {"hwheel -8"}},
        {"a right press", E::kRightDown, true, 0, 0, false, true, {"rdown"}},
        {"entering", E::kEntered, true, 0, 0, false, true, {"in"}},
        {"leaving", E::kExited, true, 0, 0, false, true, {"out"}},
        // Not the application's window, and this window is not the main one: nothing.
        {"in a menu", E::kLeftDown, false, 0, 0, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler.heard.clear();
        E e;
        e.type = c.type;
        e.window = c.inOwnWindow ? w.pCocoaWindow : nullptr;
        e.dx = c.dx;
        e.dy = c.dy;
        e.precise = c.precise;
        EXPECT_EQ(handler.MonitoredMouseEvent(e), c.acts);
        EXPECT_EQ(handler.heard, c.heard);
    }

    // A disabled window ignores its events.
    LCocoaWindowContentView* content = LCocoaWindowContentView::Of(w.hWnd);
    content->setEnabled(false);
    handler.heard.clear();
    E press;
    press.type = E::kLeftDown;
    press.window = w.pCocoaWindow;
    EXPECT_FALSE(handler.MonitoredMouseEvent(press));
    content->setEnabled(true);
    EXPECT_TRUE(handler.MonitoredMouseEvent(press));

    // Another window with the keyboard: this one's events are ignored.
    ControlsWindow other{200, 100};
    ASSERT_TRUE(other.Open());
    qtest::Run({"xdotool", "windowactivate", "--sync", std::to_string(other.pCocoaWindow->NativeId())});
    qtest::Run({"xdotool", "windowfocus", "--sync", std::to_string(other.pCocoaWindow->NativeId())});
    ASSERT_TRUE(PumpUntil([&] { return platform::ui::KeyWindow() == other.pCocoaWindow; }));
    handler.heard.clear();
    EXPECT_FALSE(handler.MonitoredMouseEvent(press));
    press.window = other.pCocoaWindow;  // nor, as this is not the main window, the other's
    EXPECT_FALSE(handler.MonitoredMouseEvent(press));
    EXPECT_TRUE(handler.heard.empty());
}

}  // namespace
