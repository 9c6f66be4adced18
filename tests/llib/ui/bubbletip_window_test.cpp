// ctest-labels: gui acceptance
// ctest-links: X11
// A bubble tip over a window on a private X display: shown at the place it chose, with its
// top-left where the placement put it, gone by itself once its 10-second timer has fired, and
// gone at once on a press in the application.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/window/lbubbletip.h>
#include <platform/uicontrols.h>

#include <chrono>
#include <cmath>

using namespace guitest;

namespace {

// Tells whether its hide timer fired.
class WatchedTip : public LCocoaTooltipImpl {
public:
    using LCocoaTooltipImpl::LCocoaTooltipImpl;
    void EvTimer(int id) override {
        timerFired = true;
        LCocoaTooltipImpl::EvTimer(id);
    }
    bool timerFired = false;
};

TEST(BubbleTipWindow, ShownWhereItWasPlacedAndHiddenAfterTenSeconds) {
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    ASSERT_TRUE(PumpUntil([&] { return d.pCocoaWindow && d.pCocoaWindow->IsVisible(); }));
    WatchedTip tip("This command is not available now", true);
    tip.SetParentWindow(d.pCocoaWindow);
    // Near the bottom of the 1280 × 1024 screen the tip goes above its point.
    tip.MoveToScreenPoint(600, 1020);
    EXPECT_EQ(tip.tooltipPlace, kPlaceAboveRight);
    // A new window's focus may still come and go, which hides the tip as its parent stops being
    // active: it is shown again until its own timer hides it.
    double shownFor = 0;
    for (int round = 0; round < 5 && !tip.timerFired; ++round) {
        const auto start = std::chrono::steady_clock::now();
        tip.Show();
        ASSERT_TRUE(tip.IsShown());
        ASSERT_NE(tip.Panel(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return tip.Panel()->NativeId() != 0 || !tip.IsShown(); })) << "never showed";
        if (round == 0) {
            EXPECT_TRUE(PumpUntil([&] {
                const platform::ui::Rect f = tip.Panel()->Frame();
                return std::lround(f.x) == std::lround(tip.Frame().x) && std::lround(f.y) == std::lround(tip.Frame().y);
            })) << "the tip's top-left is where the placement put it";
        }
        ASSERT_TRUE(PumpUntil([&] { return !tip.IsShown(); }));
        shownFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ASSERT_TRUE(tip.timerFired);
    EXPECT_GE(shownFor, 10.0) << "the real timer never fires early";
    EXPECT_FALSE(tip.Panel()->IsShown());
}

}  // namespace

namespace {

TEST(BubbleTipWindow, APressInTheApplicationHidesIt) {
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    TestDialog d;
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    d.MoveWindowPixels(100, 100, 480, 260, false);
    ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdLabel).x == 100 + 16; })) << "the window did not reach its place";
    WatchedTip tip("Press anywhere", true);
    tip.SetParentWindow(d.pCocoaWindow);
    tip.MoveToScreenPoint(900, 700);
    tip.Show();
    ASSERT_TRUE(PumpUntil([&] { return tip.Panel() && tip.Panel()->NativeId() != 0; })) << "the tip never showed";
    // A press on the window's plain area, well inside it.
    qtest::Run({"xdotool", "mousemove", "--sync", "400", "300"});
    qtest::Run({"xdotool", "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return !tip.IsShown(); }));
    EXPECT_FALSE(tip.timerFired) << "hidden by the press, not the timer";
}

}  // namespace

namespace {

// A window's own bubble tip (the one a refused entry shows) is placed where it fits: below its
// control, above it when the control is at the bottom of the screen; it hides by itself, its
// 10-second timer armed when shown.
TEST(BubbleTipWindow, AWindowsOwnTipIsPlacedWhereItFitsAndHidesByItself) {
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    TestDialog d(400, 200);
    ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
    ASSERT_TRUE(PumpUntil([&] { return d.pCocoaWindow && d.pCocoaWindow->IsVisible(); }));
    d.AddStatic(901, "Top", 10, 10, 100, 20);
    d.AddStatic(902, "Bottom", 10, 170, 100, 20);
    // The window's bottom on the screen's bottom edge.
    const platform::ui::Rect screen = platform::ui::Screens().front().frame;
    platform::ui::Rect f = d.pCocoaWindow->Frame();
    f.y = screen.y + screen.h - f.h;
    d.pCocoaWindow->SetFrame(f);
    ASSERT_TRUE(PumpUntil([&] { return std::lround(d.pCocoaWindow->Frame().y) == std::lround(f.y); }));
    struct Case {
        int id;
        int place;
    } cases[] = {{901, kPlaceBelow}, {902, kPlaceAbove}};
    for (const Case& c : cases) {
        d.BubbleTipShow(d.bubbleTip, c.id, "Please enter values from -12 to 12.", 0, nullptr);
        ASSERT_TRUE(d.bubbleTip.tooltip);
        EXPECT_EQ(d.bubbleTip.tooltip->tooltipPlace, c.place) << c.id;
        EXPECT_TRUE(d.bubbleTip.tooltip->IsShown()) << c.id;
        EXPECT_TRUE(d.bubbleTip.tooltip->TimerPending(LCocoaTooltipImpl::kTimerHide)) << "hides by itself";
        EXPECT_EQ(d.bubbleTip.tooltip->Text(), "Please enter values from -12 to 12.");
    }
    d.BubbleTipHide(d.bubbleTip);
    EXPECT_FALSE(d.bubbleTip.tooltip->IsShown());
    EXPECT_FALSE(d.bubbleTip.tooltip->TimerPending(LCocoaTooltipImpl::kTimerHide));
}

}  // namespace
