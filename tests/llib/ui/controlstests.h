// The simple controls on a private X display, driven by xdotool as a person would, one table of
// cases per kind of control. Included by one program per backing scale.
#pragma once

#include "controlscases.h"

using namespace guitest;

namespace {

class ControlsKindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
    // Opens the window with what `init` adds and waits until every control in `drawn` shows.
    void Open(std::function<void(ControlsWindow&)> init) {
        w.onInit = std::move(init);
        ASSERT_TRUE(w.Open()) << "the window did not reach its place";
        Settle(50);
        w.commands.clear();
    }
    // The screen once every control of `ids` shows something inside its rectangle and nothing
    // outside it (a margin of 6 points around it is background).
    void ExpectDrawnAtTheirRectangles(const std::vector<int>& ids, const std::string& name) {
        int r0 = 0, g0 = 0, b0 = 0;
        Rect bounds[64];
        Shot s = ScreenshotWhen(name, [&](const Shot& shot) {
            // The background: the content's top-left corner, which no control covers.
            shot.Pixel(kWinX + 1, int(w.pCocoaWindow->ContentFrame().y * kScale) + 1, r0, g0, b0);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const Rect r = w.ScreenRect(ids[i]);
                const double m = 6 * kScale;
                bounds[i] = DrawnBounds(shot, Rect{r.x - m, r.y - m, r.w + 2 * m, r.h + 2 * m}, r0, g0, b0);
                if (bounds[i].w == 0) return false;
                // A shot taken while the window still settles (placed, then moved or laid out
                // again) shows a control a few pixels off; the next shot is the settled one.
                const Rect& b = bounds[i];
                if (b.x < r.x - 1 || b.y < r.y - 1 || b.x + b.w > r.x + r.w + 1 || b.y + b.h > r.y + r.h + 1)
                    return false;
            }
            return true;
        });
        ASSERT_TRUE(s.ok());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const Rect r = w.ScreenRect(ids[i]);
            const Rect& b = bounds[i];
            EXPECT_GT(b.w, 0) << "control " << ids[i] << " shows nothing";
            EXPECT_GE(b.x, r.x - 1) << "control " << ids[i];
            EXPECT_GE(b.y, r.y - 1) << "control " << ids[i];
            EXPECT_LE(b.x + b.w, r.x + r.w + 1) << "control " << ids[i];
            EXPECT_LE(b.y + b.h, r.y + r.h + 1) << "control " << ids[i];
        }
    }
    ControlsWindow w{520, 420};
};

// ---- Buttons: each kind at its rectangle, clicked by the pointer or pressed by keys.

enum : int { kPush = 201, kCheck = 202, kLatch = 203, kCool = 204, kLow = 205, kHigh = 206, kBoxed1 = 207,
             kBoxed2 = 208, kTriangle = 209, kGroup = 210, kCmdDown = 901, kCmdUp = 902 };

TEST_F(ControlsKindsTest, ButtonsSendTheirCommandsAndKeepTheirStates) {
    Open([](ControlsWindow& d) {
        d.AddPushButton(kPush, "Apply", 10, 20, 100, 21);
        d.AddCheckBox(kCheck, "Monitor", 10, 60, 150, 22);
        LButtonFlags latch;
        latch.checkButton = 1;
        d.AddButton(kLatch, "Latch", latch, 10, 100, 100, 24, false);
        d.AddButton(kCool, "Cool", LButtonFlags{}, 10, 140, 100, 24, false);
        LCocoaButtonImpl* cool = LCocoaButtonImpl::Of(d.GetControlHandle(kCool));
        cool->setCommandDown(kCmdDown);
        cool->setCommandUp(kCmdUp);
        d.AddRadioButton(kLow, "Low", 200, 20, 120, 22);
        d.AddRadioButton(kHigh, "High", 200, 50, 120, 22);
        d.AddGroup(kGroup, "Boxed", 190, 90, 200, 90);
        d.AddRadioButton(kBoxed1, "One", 200, 120, 120, 22);
        d.AddRadioButton(kBoxed2, "Two", 200, 150, 120, 22);
        d.AddButton(kTriangle, "", LButtonFlags{}, 10, 180, 24, 24, false);
        LCocoaButtonImpl::Of(d.GetControlHandle(kTriangle))->setTypeDisclosureTriangle();
        d.AddHelp(10, 220);
    });
    // Created by id at their rectangles: a light window keeps room for the bezel (2 left, 4 wider
    // and higher), aligned to the device pixels.
    EXPECT_EQ(w.GetControlHandle(kPush)->Frame(), (Rect{8, 20, 104, 25}));
    EXPECT_EQ(w.GetControlHandle(kCheck)->Frame(), (Rect{10, 60, 150, 22}));
    ExpectDrawnAtTheirRectangles({kPush, kCheck, kLatch, kCool, kLow, kHigh, kBoxed1, kTriangle, kCmdHelp}, "buttons");
    // The group box lies behind every control added before it; its radio buttons are a group of
    // their own.
    EXPECT_EQ(w.hWnd->Subviews().front(), w.GetControlHandle(kGroup));
    EXPECT_EQ(platform::ui::GroupTitle(w.GetControlHandle(kGroup)), "Boxed");
    EXPECT_TRUE(LCocoaButtonImpl::Of(w.GetControlHandle(kCmdHelp))->isTypeHelpButton());
    EXPECT_TRUE(LCocoaButtonImpl::Of(w.GetControlHandle(kCool))->isTypeCoolButton());
    EXPECT_EQ(w.GetCheckTriState(kGroup), -1) << "a group box is no button";

    struct Case {
        const char* what;
        int id;
        std::vector<int> commands;
        std::vector<std::pair<int, bool>> checks;  // (id, GetCheck) afterwards
    };
    const Case cases[] = {
        {"push button", kPush, {kPush}, {{kPush, false}}},
        {"check box", kCheck, {kCheck}, {{kCheck, true}}},
        {"check button latches", kLatch, {kLatch}, {{kLatch, true}}},
        {"check button lets go", kLatch, {kLatch}, {{kLatch, false}}},
        {"cool button: press, release, then its id", kCool, {kCmdDown, kCmdUp, kCool}, {}},
        {"radio High", kHigh, {kHigh}, {{kHigh, true}, {kLow, false}}},
        {"radio Low", kLow, {kLow}, {{kLow, true}, {kHigh, false}}},
        {"radio in the box: the first group keeps its choice", kBoxed2, {kBoxed2}, {{kBoxed2, true}, {kLow, true}}},
        {"disclosure triangle opens", kTriangle, {kTriangle}, {}},
    };
    for (const Case& c : cases) {
        w.commands.clear();
        ClickMiddle(w.ScreenRect(c.id));
        EXPECT_EQ(w.IdsSoon(c.commands.size()), c.commands) << c.what;
        for (auto [id, checked] : c.checks) EXPECT_EQ(Soon([&] { return w.GetCheck(id); }, checked), checked) << c.what;
    }
    EXPECT_TRUE(w.DisclosureTriangleIsOpen(kTriangle));

    // Released outside, a plain button sends nothing.
    w.commands.clear();
    const Rect push = w.ScreenRect(kPush);
    PointerTo(push.x + push.w / 2, push.y + push.h / 2);
    Xdo({"mousedown", "1"});
    PointerTo(push.x + push.w / 2, push.y + push.h + 60 * kScale);
    Xdo({"mouseup", "1"});
    ClickMiddle(w.ScreenRect(kCheck));  // a click that does send, to know the release has been seen
    EXPECT_EQ(w.IdsSoon(1), (std::vector<int>{kCheck}));

    // Keys: Space presses the focused check box; the program's SetCheck sends nothing.
    w.commands.clear();
    w.SetFocus(kCheck);
    ASSERT_TRUE(WaitForFocus(w.pCocoaWindow->NativeId()));
    PressKey("space");
    EXPECT_EQ(w.IdsSoon(1), (std::vector<int>{kCheck}));
    w.SetCheck(kCheck, true);
    w.SetRadioCheck(kHigh, true);
    Settle(50);
    EXPECT_EQ(w.Ids(), (std::vector<int>{kCheck}));
    EXPECT_TRUE(w.GetCheck(kHigh));

    // A disabled button sends nothing; the mixed state reads as 1.
    w.EnableControl(kPush, false);
    w.commands.clear();
    ClickMiddle(w.ScreenRect(kPush));
    ClickMiddle(w.ScreenRect(kCheck));
    EXPECT_EQ(w.IdsSoon(1), (std::vector<int>{kCheck}));
    LCocoaButtonImpl::Of(w.GetControlHandle(kCheck))->setState(-1);
    EXPECT_EQ(w.GetCheckTriState(kCheck), 1);
}

TEST_F(ControlsKindsTest, RadioGroupsRememberChildrenDisabledOnTheirOwn) {
    Open([](ControlsWindow& d) {
        d.AddRadioButtonGroup(kLow, "Low");
        d.AddRadioButton(kHigh, "High");
    });
    NSViewHandle group = w.GetControlHandle(kLow)->Superview();
    LCocoaRadioButtonGroupImpl* g = LCocoaRadioButtonGroupImpl::Of(group);
    ASSERT_NE(g, nullptr);
    w.EnableControl(kHigh, false);
    g->setEnabled(false);
    EXPECT_FALSE(w.GetControlHandle(kLow)->IsEnabled());
    g->setEnabled(true);
    EXPECT_TRUE(w.GetControlHandle(kLow)->IsEnabled());
    EXPECT_FALSE(w.GetControlHandle(kHigh)->IsEnabled());
    // A cool button asked for the focus becomes the default button instead (Return presses it).
    w.AddCoolButtonTextOnly(kCool, "Go");
    w.SetFocus(kCool);
    EXPECT_TRUE(w.GetControlHandle(kCool)->IsDefaultButton());
}

// ---- Track bars and the volume slider: ends, a drag position, the wheel and the keys.

enum : int { kTrack = 301, kVertical = 302, kVolume = 303, kBare = 304, kStart = 601, kChange = 602, kEnd = 603 };

TEST_F(ControlsKindsTest, TrackBarsFollowThePointerWheelAndKeys) {
    Open([](ControlsWindow& d) {
        LTrackBarFlags tip;
        tip.showToolTip = 1;
        d.AddHTrackBar(kTrack, tip);
        d.AddHTrackBar(kBare);
        d.AddHTrackBar(kVertical);
        d.TBSetRange(kTrack, 0, 100);
        d.TBSetRange(kBare, 0, 100);
        d.HandleHTBStart(kTrack, kStart);
        d.HandleHTBChange(kTrack, kChange);
        d.HandleHTBEnd(kTrack, kEnd);
        // 216 points: the knob travels 200 points, two values a point.
        d.MoveControlPixels(kTrack, 20 * kScale, 40 * kScale, 216 * kScale, 20 * kScale);
        d.MoveControlPixels(kBare, 20 * kScale, 100 * kScale, 216 * kScale, 20 * kScale);
        d.MoveControlPixels(kVertical, 300 * kScale, 20 * kScale, 20 * kScale, 150 * kScale);
    });
    ExpectDrawnAtTheirRectangles({kTrack, kBare, kVertical}, "trackbars");
    const Rect r = w.ScreenRect(kTrack);
    const double s = kScale, y = r.y + 9 * s;
    const double k = LCocoaTrackBarImpl::kKnob;
    // Where the pointer goes (points from the bar's left edge) and the value it stands for.
    const struct {
        const char* what;
        double x;
        int value;
    } presses[] = {
        {"left end", k / 2, 0},   {"right end", 216 - k / 2, 100}, {"a quarter", k / 2 + 50, 25},
        {"past the right end", 240, 100}, {"before the left end", -10, 0}, {"the middle", 108, 50},
    };
    for (const auto& p : presses) {
        w.commands.clear();
        // Press somewhere on the bar, then drag to the place: the value follows the pointer.
        PointerTo(r.x + 150 * s, y);
        Xdo({"mousedown", "1"});
        PointerTo(r.x + p.x * s, y);
        EXPECT_EQ(Soon([&] { return w.TBGetPosition(kTrack); }, p.value), p.value) << p.what;
        Xdo({"mouseup", "1"});
        std::vector<int> ids = w.IdsSoon(1);
        PumpUntil([&] { return !w.commands.empty() && w.commands.back().first == kEnd; });
        ids = w.Ids();
        ASSERT_GE(ids.size(), 2u) << p.what;
        EXPECT_EQ(ids.front(), kStart) << p.what;
        EXPECT_EQ(ids.back(), kEnd) << p.what;
        for (std::size_t i = 1; i + 1 < ids.size(); ++i) EXPECT_EQ(ids[i], kChange) << p.what;
    }
    // The wheel and the arrow keys move one step: a twentieth of the range.
    w.TBSetPosition(kTrack, 50);
    PointerTo(r.x + 108 * s, y);
    const struct {
        std::vector<std::string> input;
        int value;
    } steps[] = {{{"click", "4"}, 55}, {{"click", "4"}, 60}, {{"click", "5"}, 55}, {{"key", "Right"}, 60}, {{"key", "Left"}, 55}};
    w.GetControlHandle(kTrack)->Focus();
    ASSERT_TRUE(WaitForFocus(w.pCocoaWindow->NativeId()));
    for (const auto& st : steps) {
        Xdo(st.input);
        EXPECT_EQ(Soon([&] { return w.TBGetPosition(kTrack); }, st.value), st.value) << st.input[1];
    }
    // A track bar without registered commands sends nothing, whatever is done to it.
    w.commands.clear();
    const Rect b = w.ScreenRect(kBare);
    ClickAt(b.x + 30 * s, b.y + 9 * s);
    EXPECT_EQ(Soon([&] { return w.TBGetPosition(kBare); }, 11), 11);
    ClickMiddle(w.ScreenRect(kTrack));  // one that sends, to know the first has been seen
    PumpUntil([&] { return !w.commands.empty() && w.commands.back().first == kEnd; });
    for (int id : w.Ids()) EXPECT_NE(id, kBare);
    // A vertical track bar mirrors its native value and reads back what was set.
    w.TBSetRange(kVertical, 0, 100);
    for (int pos : {0, 30, 100}) {
        w.TBSetPosition(kVertical, pos);
        EXPECT_EQ(w.TBGetPosition(kVertical), pos);
    }
    w.TBSetPosition(kVertical, 30);
    EXPECT_DOUBLE_EQ(LCocoaTrackBarImpl::Of(w.GetControlHandle(kVertical))->value(), 70) << "the native value is mirrored";
}

TEST_F(ControlsKindsTest, TheValueTipFollowsTheKnobWhileDraggedAndGoesAtMouseUp) {
    Open([](ControlsWindow& d) {
        LTrackBarFlags tip;
        tip.showToolTip = 1;
        d.AddHTrackBar(kTrack, tip);
        d.TBSetRange(kTrack, 0, 100);
        d.MoveControlPixels(kTrack, 20 * kScale, 40 * kScale, 216 * kScale, 20 * kScale);
    });
    LCocoaTrackBarImpl* t = LCocoaTrackBarImpl::Of(w.GetControlHandle(kTrack));
    const Rect r = w.ScreenRect(kTrack);
    const double s = kScale, k = LCocoaTrackBarImpl::kKnob;
    PointerTo(r.x + (k / 2) * s, r.y + 9 * s);
    Xdo({"mousedown", "1"});
    ASSERT_TRUE(PumpUntil([&] { return t->cell.bTracking; })) << "the press never came";
    for (int value : {0, 40, 90}) {
        PointerTo(r.x + (k / 2 + value * 2) * s, r.y + 9 * s);
        ASSERT_EQ(Soon([&] { return w.TBGetPosition(kTrack); }, value), value);
        ASSERT_TRUE(t->cell.sliderValueTooltip);
        platform::ui::TipWindow& tip = *t->cell.sliderValueTooltip;
        EXPECT_EQ(tip.Text(), std::to_string(value));
        // Its top edge is centred under the knob's lower edge, on the X server too.
        const Rect knob = t->KnobRect();
        const double cx = r.x + (knob.x + knob.w / 2) * s, bottom = r.y + (knob.y + knob.h) * s;
        XWindowInfo x;
        PumpPolling([&] {
            x = XInfo(tip.NativeId());
            return x.mapped && std::fabs(x.geometry.x + x.geometry.w / 2 - cx) <= s &&
                   std::fabs(x.geometry.y - bottom) <= s;
        });
        EXPECT_TRUE(x.mapped) << value;
        EXPECT_NEAR(x.geometry.x + x.geometry.w / 2, cx, s) << value;
        EXPECT_NEAR(x.geometry.y, bottom, s) << value;
    }
    Xdo({"mouseup", "1"});
    EXPECT_FALSE(Soon([&] { return t->cell.sliderValueTooltip->IsShown(); }, false));
    const unsigned long xid = t->cell.sliderValueTooltip->NativeId();
    EXPECT_EQ(xid, 0u) << "the tip window is unmapped";
}

// ---- A stand-alone scroll bar and stepper, made by hand and added to the content view.

enum : int { kScroll = 305, kScrolled = 604 };

TEST_F(ControlsKindsTest, HandMadeScrollBarsAndSteppersReportTheUsersMoves) {
    NSViewHandle bar = nullptr, stepper = nullptr;
    std::vector<int> steps;
    Open([&](ControlsWindow& d) {
        bar = LCocoaScrollBarImpl::Create(Rect{20, 20, 200, 16}, &d);
        LCocoaScrollBarImpl::Of(bar)->setID(kScroll);
        LCocoaScrollBarImpl::Of(bar)->setKnobProportion(0.25);  // a knob 50 points long
        d.pCocoaWindow->ContentView()->AddSubview(bar);
        bar->Release();
        stepper = LCocoaStepperImpl::Create(Rect{20, 80, 13, 22});
        LCocoaStepperImpl::Of(stepper)->onStep = [&steps](int direction) { steps.push_back(direction); };
        LViewEnableDarkTheme(stepper, true);
        d.pCocoaWindow->ContentView()->AddSubview(stepper);
        stepper->Release();
    });
    LCocoaScrollBarImpl* s = LCocoaScrollBarImpl::Of(bar);
    const Rect r = w.ScreenRect(kScroll);
    const double k = kScale, y = r.y + 8 * k;
    // Until the window stores a command the bar moves and sends nothing.
    ClickAt(r.x + 150 * k, y);
    EXPECT_NEAR(Soon([&] { return s->doubleValue(); }, 1.0 / 3), 1.0 / 3, 1e-9);
    EXPECT_TRUE(w.commands.empty());
    LViewSetCommandId(bar, kScrolled, &keyCmdScrollBarChanged);
    // Where the knob starts, what the user does (points from the bar's left edge) and where the
    // knob ends (0 left .. 1 right).
    const struct {
        const char* what;
        double start;
        std::vector<std::vector<std::string>> input;
        double value;
    } moves[] = {
        {"a press right of the knob pages on", 0, {{"click", "1"}}, 1.0 / 3},
        {"a press left of the knob pages back", 1, {{"click", "1"}}, 2.0 / 3},
        {"the knob dragged from its middle", 0, {{"mousedown", "1"}, {"move", "100"}, {"mouseup", "1"}}, 0.5},
        {"the knob dragged past the end", 0.5, {{"mousedown", "1"}, {"move", "400"}, {"mouseup", "1"}}, 1},
        {"the wheel down", 0.5, {{"click", "5"}}, 0.55},
        {"the wheel up", 0.5, {{"click", "4"}}, 0.45},
    };
    for (const auto& m : moves) {
        s->setDoubleValue(m.start);
        w.commands.clear();
        // Presses beside the knob go to the far side of the bar; everything else to the knob.
        const Rect knob = s->KnobRect();
        const bool paging = m.input.size() == 1 && m.input[0][1] == "1";
        const double x = paging ? (m.start == 0 ? 150 : 20) : knob.x + knob.w / 2;
        PointerTo(r.x + x * k, y);
        for (const auto& in : m.input) {
            if (in[0] == "move")
                PointerTo(r.x + (x + std::atof(in[1].c_str()) - 25) * k, y);
            else
                Xdo(in);
            // xdotool returns before the program sees the button: wait for the knob to be taken
            // and let go of, or the release (which comes with a last move) lands in the next case.
            if (in[0] == "mousedown" || in[0] == "mouseup") {
                EXPECT_EQ(Soon([&] { return s->isDragging(); }, in[0] == "mousedown"), in[0] == "mousedown") << m.what;
            }
        }
        EXPECT_NEAR(Soon([&] { return std::round(s->doubleValue() * 1000) / 1000; }, std::round(m.value * 1000) / 1000),
                    m.value, 1e-3)
            << m.what;
        const std::vector<int> ids = w.IdsSoon(1);
        ASSERT_FALSE(ids.empty()) << m.what;
        for (auto [id, code] : w.commands) {
            EXPECT_EQ(id, kScrolled) << m.what;
            EXPECT_EQ(code, 0) << m.what;
        }
    }
    // The stepper: the upper half steps up, the lower half down; in its dark look the arrow under
    // the pointer is lit while the pointer is over it.
    LCocoaStepperImpl* st = LCocoaStepperImpl::Of(stepper);
    const Rect sr = stepper->FrameInWindow();
    const double sx = kWinX + (sr.x + 6) * k, sy = w.pCocoaWindow->ContentFrame().y * k + sr.y * k;
    const struct {
        double y;
        int step;
    } clicks[] = {{5, 1}, {17, -1}, {4, 1}};
    for (std::size_t i = 0; i < std::size(clicks); ++i) {
        ClickAt(sx, sy + clicks[i].y * k);
        EXPECT_EQ(Soon([&] { return steps.size(); }, i + 1), i + 1);
        if (steps.size() == i + 1) { EXPECT_EQ(steps.back(), clicks[i].step) << clicks[i].y; }
        EXPECT_EQ(Soon([&] { return st->hoverPart; }, clicks[i].step), clicks[i].step) << clicks[i].y;
        EXPECT_EQ(Soon([&] { return st->pressedPart; }, 0), 0) << "released";
    }
    PointerTo(kWinX + 400 * k, sy);
    EXPECT_EQ(Soon([&] { return st->hoverPart; }, 0), 0) << "the pointer left";

    // Disabled, each takes nothing from the pointer: a click on the other one afterwards shows
    // that the first click has been seen.
    s->setDoubleValue(0);
    bar->SetEnabled(false);
    w.commands.clear();
    ClickAt(r.x + 150 * k, y);
    ClickAt(sx, sy + 5 * k);
    EXPECT_EQ(Soon([&] { return steps.size(); }, std::size(clicks) + 1), std::size(clicks) + 1);
    EXPECT_EQ(s->doubleValue(), 0);
    EXPECT_TRUE(w.commands.empty());
    stepper->SetEnabled(false);
    bar->SetEnabled(true);
    ClickAt(sx, sy + 5 * k);
    ClickAt(r.x + 150 * k, y);
    EXPECT_EQ(w.IdsSoon(1), (std::vector<int>{kScrolled}));
    EXPECT_EQ(steps.size(), std::size(clicks) + 1) << "a disabled stepper does not step";
}

TEST_F(ControlsKindsTest, TheVolumeSliderLaysOutItsPartsAndSendsItsId) {
    LVolumeSlider volume;
    Open([&volume](ControlsWindow& d) {
        d.AddVolumeSlider(kVolume);
        volume.Init(d, kVolume, false);
        d.MoveControlPixels(kVolume, 20 * kScale, 60 * kScale, 300 * kScale, 23 * kScale);
    });
    LCocoaVolumeSliderImpl* v = LCocoaVolumeSliderImpl::Of(w.GetControlHandle(kVolume));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->viewVolMin->Frame(), (Rect{0, 0, 23, 23}));
    EXPECT_EQ(v->slider->Frame(), (Rect{28, 0, 249, 23}));
    EXPECT_EQ(v->viewVolMax->Frame(), (Rect{277, 0, 23, 23}));
    EXPECT_EQ(v->minimumWidthPoints(), 46);
    w.MoveControlPixels(kVolume, 20 * kScale, 60 * kScale, 200 * kScale, 23 * kScale);
    EXPECT_EQ(v->slider->Frame(), (Rect{28, 0, 149, 23}));
    EXPECT_EQ(v->viewVolMax->Frame(), (Rect{177, 0, 23, 23}));

    volume.SetDB(-24);
    EXPECT_EQ(v->level(), 50);
    // 149 points of bar: the knob travels 133; its ends are 0 and 100 (0 dB and -48 dB).
    const Rect r = w.ScreenRect(kVolume);
    const double s = kScale, k = LCocoaTrackBarImpl::kKnob, y = r.y + 11 * s;
    const struct {
        double x;  // points into the slider
        int level, db;
    } drags[] = {{149 - k / 2, 100, 0}, {k / 2, 0, -48}, {k / 2 + 133 * 0.75, 75, -12}};
    for (const auto& c : drags) {
        w.commands.clear();
        PointerTo(r.x + (28 + 70) * s, y);
        Xdo({"mousedown", "1"});
        PointerTo(r.x + (28 + c.x) * s, y);
        EXPECT_EQ(Soon([&] { return v->level(); }, c.level), c.level);
        Xdo({"mouseup", "1"});
        EXPECT_EQ(volume.GetDB(), c.db);
        const std::vector<int> ids = w.IdsSoon(1);
        ASSERT_FALSE(ids.empty());
        for (int id : ids) EXPECT_EQ(id, kVolume) << "only the volume slider's id";
    }
    // The wheel: five levels a notch, once the last drag has ended.
    LCocoaTrackBarImpl* bar = LCocoaTrackBarImpl::Of(v->slider);
    ASSERT_TRUE(PumpUntil([&] { return !bar->cell.bTracking; }));
    Settle(100);
    volume.SetDB(-24);
    PointerTo(r.x + (28 + 70) * s, y);
    Xdo({"click", "5"});
    EXPECT_EQ(Soon([&] { return v->level(); }, 45), 45);
    Xdo({"click", "4"});
    Xdo({"click", "4"});
    EXPECT_EQ(Soon([&] { return v->level(); }, 55), 55);
    v->setEnabled(false);
    EXPECT_FALSE(v->viewVolMin->IsEnabled());
    EXPECT_FALSE(v->viewVolMax->IsEnabled());
    EXPECT_FALSE(v->slider->IsEnabled());
}

// ---- Our own icon pictures: the product icon and the volume slider's ends, found by the resource
// loader at both backing scales and drawn from the picture made for the screen's scale.

enum : int { kIconFirst = 350 };

TEST_F(ControlsKindsTest, IconResourcesLoadAndShowAtTheScreensScale) {
    const struct {
        int resource;
        int points;
        bool violet;  // the product icon's square; the others are grey
    } icons[] = {{318, 64, true}, {326, 23, false}, {327, 23, false}, {329, 23, false}, {330, 23, false}};
    for (const auto& c : icons) {
        LGuiIcon icon;
        ASSERT_TRUE(icon.LoadFromResource(c.resource)) << c.resource;
        int iw = 0, ih = 0;
        EXPECT_TRUE(icon.GetSize(iw, ih));
        EXPECT_EQ(iw, c.points) << c.resource;
        EXPECT_EQ(ih, c.points) << c.resource;
        ASSERT_TRUE(icon.PixelsFor(1) && icon.PixelsFor(2)) << c.resource;
        EXPECT_EQ(icon.PixelsFor(1)->Width(), c.points) << c.resource;
        EXPECT_EQ(icon.PixelsFor(2)->Width(), 2 * c.points) << c.resource << " has its picture for scale 2";
        EXPECT_FALSE(LImageResourcePath(c.resource).empty()) << c.resource;
    }
    EXPECT_TRUE(LImageResourcePath("../png/318").empty()) << "a name never leaves the resources folder";
    EXPECT_TRUE(LImageResourcePath(9999).empty());

    LVolumeSlider plain, second;
    Open([&](ControlsWindow& d) {
        int x = 10;
        for (std::size_t i = 0; i < std::size(icons); ++i) {
            // Without a rectangle the control is as large as its picture.
            d.AddIcon(kIconFirst + int(i), icons[i].resource, x * kScale, 10 * kScale, 0, 0);
            x += icons[i].points + 10;
        }
        d.AddIcon(kIconFirst + 10, 330, 10 * kScale, 100 * kScale, 32 * kScale, 32 * kScale);
        d.AddVolumeSlider(kVolume);
        plain.Init(d, kVolume, false);
        d.MoveControlPixels(kVolume, 10 * kScale, 150 * kScale, 200 * kScale, 23 * kScale);
        d.AddVolumeSlider(kBare);
        second.Init(d, kBare, true);
        d.MoveControlPixels(kBare, 10 * kScale, 190 * kScale, 200 * kScale, 23 * kScale);
    });
    std::vector<int> ids;
    for (std::size_t i = 0; i < std::size(icons); ++i) ids.push_back(kIconFirst + int(i));
    ExpectDrawnAtTheirRectangles(ids, "icons");
    for (std::size_t i = 0; i < std::size(icons); ++i) {
        NSViewHandle v = w.GetControlHandle(kIconFirst + int(i));
        EXPECT_EQ(v->Frame().w, icons[i].points) << icons[i].resource;
        EXPECT_EQ(v->Frame().h, icons[i].points) << icons[i].resource;
        EXPECT_EQ(platform::ui::ImageDrawsTwoX(v), kScale == 2) << icons[i].resource;
    }
    EXPECT_EQ(w.GetControlHandle(kIconFirst + 10)->Frame(), (Rect{10, 100, 32, 32})) << "scaled into its rectangle";
    // Both looks of the volume slider show a picture at each end.
    for (int id : {kVolume, kBare}) {
        LCocoaVolumeSliderImpl* v = LCocoaVolumeSliderImpl::Of(w.GetControlHandle(id));
        ASSERT_NE(v, nullptr);
        for (NSViewHandle end : {v->viewVolMin, v->viewVolMax}) {
            double pw = 0, ph = 0;
            platform::ui::ImageSize(end, pw, ph);
            EXPECT_EQ(pw, 23) << id;
            EXPECT_EQ(platform::ui::ImageDrawsTwoX(end), kScale == 2) << id;
        }
    }
    // On the screen: the product icon's violet square and the speakers' grey.
    Shot s = Screenshot("icons-colours");
    ASSERT_TRUE(s.ok());
    for (std::size_t i = 0; i < std::size(icons); ++i) {
        const Rect r = w.ScreenRect(kIconFirst + int(i));
        int found = 0;
        for (int y = int(r.y); y < int(r.y + r.h); ++y)
            for (int x = int(r.x); x < int(r.x + r.w); ++x) {
                int red, green, blue;
                s.Pixel(x, y, red, green, blue);
                const bool match = icons[i].violet ? (blue > 140 && red > 60 && green < red - 20)
                                                   : (std::abs(red - 96) < 12 && std::abs(green - 96) < 12 && std::abs(blue - 96) < 12);
                found += match;
            }
        EXPECT_GT(found, int(r.w * r.h / 25)) << icons[i].resource;
    }
}

// ---- Tab controls and progress bars

enum : int { kTabs = 401, kProgress = 402 };

TEST_F(ControlsKindsTest, TabsReportAChoiceByClickAndReadTheirLabels) {
    Open([](ControlsWindow& d) {
        d.AddTabControl(kTabs, 10, 10, 400, 200, LTabControlFlags{});
        const char* const labels[] = {"About", "Credits", "Größe", nullptr};
        d.TABInit(kTabs, labels);
        d.AddProgressBar(kProgress, 10, 240, 200);
    });
    ExpectDrawnAtTheirRectangles({kTabs, kProgress}, "tabs");
    EXPECT_EQ(w.TABGetCount(kTabs), 3);
    EXPECT_EQ(w.TABGetCurSel(kTabs), 0);
    EXPECT_TRUE(w.commands.empty()) << "no command before one is registered";
    // A click on a tab without a registered command sends nothing; with one, that command.
    auto clickTab = [&](int index) {
        const Rect t = platform::ui::TabsTabFrame(w.GetControlHandle(kTabs), index);
        const Rect r = w.ScreenRect(kTabs);
        ClickAt(r.x + (t.x + t.w / 2) * kScale, r.y + (t.y + t.h / 2) * kScale);
    };
    clickTab(1);
    EXPECT_EQ(Soon([&] { return w.TABGetCurSel(kTabs); }, 1), 1);
    EXPECT_TRUE(w.commands.empty());
    w.HandleTABSelChange(kTabs, 512);
    clickTab(2);
    EXPECT_EQ(w.IdsSoon(1), (std::vector<int>{512}));
    EXPECT_EQ(w.TABGetCurSel(kTabs), 2);

    // Labels into the caller's buffer: cut to its size, never inside a character.
    const struct {
        int index;
        unsigned long size;
        const char* text;
    } labels[] = {{0, 260, "About"}, {2, 260, "Größe"}, {2, 4, "Gr"}, {2, 5, "Grö"}, {0, 1, ""}, {7, 260, ""}};
    for (const auto& c : labels) {
        char buffer[260];
        std::memset(buffer, 'x', sizeof buffer);
        w.TABGetText(kTabs, c.index, buffer, c.size);
        EXPECT_STREQ(buffer, c.text) << c.index << " in " << c.size;
    }
    char other[8] = "x";
    w.TABGetText(kProgress, 0, other, sizeof other);
    EXPECT_STREQ(other, "");
    EXPECT_EQ(w.TABGetTabHeight(kTabs, 0), static_cast<int>(LCocoaTabViewImpl::Of(w.GetControlHandle(kTabs))->getTabHeight() * kScale));
    EXPECT_GT(w.TABGetTabHeight(kTabs, 0), 10 * kScale);
    EXPECT_EQ(w.TABGetTabHeight(kProgress, 0), 0);

    w.TABSetCurSel(kTabs, 10);
    EXPECT_EQ(w.TABGetCurSel(kTabs), 2);
    w.TABClear(kTabs);
    EXPECT_EQ(w.TABGetCount(kTabs), 0);
    EXPECT_EQ(w.TABGetCurSel(kTabs), -1);
    w.TABSetCurSel(kTabs, 1);  // nothing to select
    EXPECT_EQ(w.TABGetCurSel(kTabs), -1);

    // A quarter-full progress bar: the fill covers the left quarter only.
    w.PBSetProgress(kProgress, 0.25);
    EXPECT_DOUBLE_EQ(platform::ui::ProgressFraction(w.GetControlHandle(kProgress)), 0.25);
    const Rect p = w.ScreenRect(kProgress);
    auto blue = [](const Shot& s, double x, double y) {
        int r, g, b;
        s.Pixel(int(x), int(y), r, g, b);
        return b > 150 && b > r + 60;
    };
    auto filledUpTo = [&](const Shot& s) {
        double last = -1;
        for (double x = p.x; x < p.x + p.w; x += 1)
            for (double y = p.y; y < p.y + p.h; y += 1)
                if (blue(s, x, y)) last = x;
        return last;
    };
    Shot s = ScreenshotWhen("progress", [&](const Shot& shot) { return filledUpTo(shot) > p.x; });
    const double end = filledUpTo(s);
    EXPECT_NEAR(end - p.x, p.w * 0.25, 3 * kScale);
    w.PBSetProgressIndeterminateOn(kProgress);
    EXPECT_TRUE(platform::ui::ProgressIsIndeterminate(w.GetControlHandle(kProgress)));
    w.PBSetProgressIndeterminateOff(kProgress);
    EXPECT_FALSE(platform::ui::ProgressIsIndeterminate(w.GetControlHandle(kProgress)));
}

// Tabs with page views of their own: a click on a tab shows its page, which then takes clicks of
// its own, and hides the other pages; each page carries whether its tab is the selected one.
TEST_F(ControlsKindsTest, TabPagesShowWithTheirTabAndTakeClicks) {
    struct PageOf {
        platform::ui::View* page = nullptr;
        platform::ui::View* button = nullptr;
        int clicks = 0;
    };
    PageOf pages[2];
    Open([&](ControlsWindow& d) {
        d.AddTabControl(kTabs, 10, 10, 400, 200, LTabControlFlags{});
        LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(d.GetControlHandle(kTabs));
        const char* const labels[] = {"General", "Advanced"};
        for (int i = 0; i < 2; ++i) {
            PageOf& p = pages[i];
            p.page = platform::ui::View::Create(platform::ui::ViewKind::Plain);
            // A page starts in another view, which it leaves for its tab.
            d.hWnd->AddSubview(p.page);
            p.button = platform::ui::View::Create(platform::ui::ViewKind::PushButton, Rect{20, 20, 140, 30});
            p.button->SetText(i == 0 ? "First page" : "Second page");
            p.button->onAction = [&p](platform::ui::View&) { ++p.clicks; };
            p.page->AddSubview(p.button);
            p.button->Release();
            t->addTab(labels[i], p.page);
            p.page->Release();
        }
    });
    LCocoaTabViewImpl* t = LCocoaTabViewImpl::Of(w.GetControlHandle(kTabs));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(w.TABGetCount(kTabs), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t->getTabPage(i), pages[i].page);
        EXPECT_EQ(pages[i].page->Superview(), w.GetControlHandle(kTabs)) << "the page left the content view";
    }
    EXPECT_EQ(t->getTabPage(2), nullptr);
    // The pages fill the area under the strip.
    ASSERT_TRUE(PumpUntil([&] { return pages[0].page->Frame().w > 300 && pages[0].page->Frame().y > 10; }));
    const Rect area = platform::ui::TabsPageArea(w.GetControlHandle(kTabs));
    EXPECT_EQ(pages[0].page->Frame(), area);
    EXPECT_GE(area.y, t->getTabHeight());

    auto buttonRect = [&](int i) {
        int sx = 0, sy = 0;
        w._GetControlAbsoluteScreenPositionPixels(pages[i].button, sx, sy);
        return Rect{double(sx), double(sy), pages[i].button->Frame().w * kScale, pages[i].button->Frame().h * kScale};
    };
    auto expectShown = [&](int selected, const char* what) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(w._IsControlVisible(pages[i].button), i == selected) << what << ": page " << i;
            EXPECT_EQ(pages[i].page->GetValue(&kTabViewItemKey), i == selected ? 1 : 0) << what << ": page " << i;
        }
    };
    expectShown(0, "at the start");
    // A click reaches what is on the screen: the first page's button is clicked once it shows there
    // (a busy machine maps and draws the window well after it has its place).
    const Rect r = w.ScreenRect(kTabs);
    auto buttonShows = [&](int i, const char* name) {
        const Rect b = buttonRect(i);
        return ScreenshotWhen(name, [&](const Shot& shot) {
            int r0, g0, b0;
            shot.Pixel(int(r.x + r.w / 2), int(r.y + r.h - 8 * kScale), r0, g0, b0);
            return DrawnBounds(shot, Rect{b.x - 4, b.y - 4, b.w + 8, b.h + 8}, r0, g0, b0).w > b.w / 2;
        });
    };
    EXPECT_TRUE(buttonShows(0, "tabpages-first").ok()) << "the first page's button does not show";
    ClickMiddle(buttonRect(0));
    EXPECT_EQ(Soon([&] { return pages[0].clicks; }, 1), 1) << "the first page takes clicks";

    // A person clicks the second tab: its page shows and takes the next click, the first one hides.
    w.HandleTABSelChange(kTabs, 512);
    const Rect tab = platform::ui::TabsTabFrame(w.GetControlHandle(kTabs), 1);
    ClickAt(r.x + (tab.x + tab.w / 2) * kScale, r.y + (tab.y + tab.h / 2) * kScale);
    EXPECT_EQ(w.IdsSoon(1), (std::vector<int>{512}));
    EXPECT_EQ(w.TABGetCurSel(kTabs), 1);
    expectShown(1, "after the click on the second tab");
    ASSERT_TRUE(PumpUntil([&] { return pages[1].page->Frame() == area; }));
    // The second page's button is drawn where it is and answers a click there.
    EXPECT_TRUE(buttonShows(1, "tabpages").ok()) << "the second page's button does not show";
    ClickMiddle(buttonRect(1));
    EXPECT_EQ(Soon([&] { return pages[1].clicks; }, 1), 1) << "the second page takes clicks";
    EXPECT_EQ(pages[0].clicks, 1);

    // The program's choice switches the pages back; removing a tab takes its page away.
    w.TABSetCurSel(kTabs, 0);
    expectShown(0, "after TABSetCurSel(0)");
    pages[1].page->Retain();
    w.TABRemoveTab(kTabs, 1);
    EXPECT_EQ(pages[1].page->Superview(), nullptr);
    pages[1].page->Release();
    EXPECT_EQ(t->getTabPage(0), pages[0].page);
}

// ---- Date and time pickers and hyperlinks

enum : int { kPicker = 501, kTimeOnly = 502, kLink = 503, kAddressLink = 504, kRefusedLink = 505, kPicked = 777 };

std::int64_t LocalMoment(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return LFromLocalTime(tm);
}

TEST_F(ControlsKindsTest, APickerEditSendsItsCommandOnce) {
    Open([](ControlsWindow& d) {
        d._AddDateTime(kPicker, LDateTimeFlags{8 | 2}, Rect{10, 20, 220, 26});
        d._AddDateTime(kTimeOnly, LDateTimeFlags{8}, Rect{10, 60, 220, 26});
        d.HandleDTPChange(kPicker, kPicked);
    });
    ExpectDrawnAtTheirRectangles({kPicker, kTimeOnly}, "pickers");
    EXPECT_EQ(w.GetControlHandle(kTimeOnly)->Text().size(), 8u) << "hours, minutes and seconds only";
    // The program's value sends nothing.
    w.DTPSetDateTime(kPicker, LDateTime{LocalMoment(2021, 3, 5, 14, 20, 0)});
    EXPECT_EQ(w.GetControlHandle(kPicker)->Text(), "2021-03-05 14:20:00");
    EXPECT_EQ(w.DTPGetDateTime(kPicker, LDayTime{3600}).seconds, LocalMoment(2021, 3, 5, 1, 0, 0));
    Settle(50);
    EXPECT_TRUE(w.commands.empty());

    const struct {
        const char* what;
        std::vector<std::vector<std::string>> input;
        std::int64_t value;
        std::size_t commands;
    } edits[] = {
        {"typed and Return", {{"key", "ctrl+a"}, {"type", "2022-07-04 08:15:30"}, {"key", "Return"}},
         LocalMoment(2022, 7, 4, 8, 15, 30), 1},
        {"typed nonsense is refused", {{"key", "ctrl+a"}, {"type", "soon"}, {"key", "Return"}},
         LocalMoment(2022, 7, 4, 8, 15, 30), 0},
        {"the same value again sends nothing", {{"key", "ctrl+a"}, {"type", "2022-07-04 08:15:30"}, {"key", "Return"}},
         LocalMoment(2022, 7, 4, 8, 15, 30), 0},
        {"Up on the day", {{"key", "Home"}, {"key", "Right"}, {"key", "Right"}, {"key", "Right"}, {"key", "Right"},
                           {"key", "Right"}, {"key", "Right"}, {"key", "Right"}, {"key", "Right"}, {"key", "Right"},
                           {"key", "Up"}},
         LocalMoment(2022, 7, 5, 8, 15, 30), 1},
        {"Down on the year", {{"key", "Home"}, {"key", "Down"}}, LocalMoment(2021, 7, 5, 8, 15, 30), 1},
    };
    ClickMiddle(w.ScreenRect(kPicker));
    ASSERT_TRUE(PumpUntil([&] { return w.GetControlHandle(kPicker)->HasFocus(); }));
    for (const auto& e : edits) {
        w.commands.clear();
        for (const auto& in : e.input) Xdo(in);
        // Every key has reached the program once the insertion point has settled; then the value.
        EXPECT_EQ(Soon([&] { return w.DTPGetDateTime(kPicker).seconds; }, e.value), e.value) << e.what;
        Settle(150);  // a second command would come within this
        EXPECT_EQ(w.commands.size(), e.commands) << e.what;
        for (auto& c : w.commands) EXPECT_EQ(c, std::make_pair(int(kPicked), 0)) << e.what;
    }
    // Focus leaving the picker commits what was typed, once.
    w.commands.clear();
    Xdo({"key", "ctrl+a"});
    Xdo({"type", "2020-02-29 12:00"});
    ClickMiddle(w.ScreenRect(kTimeOnly));
    EXPECT_EQ(Soon([&] { return w.DTPGetDateTime(kPicker).seconds; }, LocalMoment(2020, 2, 29, 12, 0, 0)),
              LocalMoment(2020, 2, 29, 12, 0, 0));
    EXPECT_EQ(w.IdsSoon(1), (std::vector<int>{kPicked}));
}

TEST_F(ControlsKindsTest, LinksSendTheirIdOrOpenOnlyHttps) {
    OpenedAddresses opener;
    Open([](ControlsWindow& d) {
        d.AddHyperLinkWithStyle(kLink, "Send", "", 0, 10, 20, 120);
        d.AddHyperLinkWithStyle(kAddressLink, "Web page", "http://www.tolviksoftware.com/quelor", 2, 10, 60, 200);
        d.AddHyperLinkWithStyle(kRefusedLink, "Files", "file:///etc/passwd", 1, 10, 100, 120);
    });
    ExpectDrawnAtTheirRectangles({kLink, kAddressLink, kRefusedLink}, "links");
    // A right-aligned link whose text is narrower than its frame draws flush right.
    {
        Shot s = Screenshot("links-aligned");
        const Rect r = w.ScreenRect(kAddressLink);
        int r0, g0, b0;
        s.Pixel(kWinX + 1, int(w.pCocoaWindow->ContentFrame().y * kScale) + 1, r0, g0, b0);
        const Rect b = DrawnBounds(s, r, r0, g0, b0);
        EXPECT_NEAR(b.x + b.w, r.x + r.w, 2 * kScale);
        EXPECT_GT(b.x, r.x + 40 * kScale);
    }
    const struct {
        const char* what;
        int id;
        std::vector<int> commands;
        std::vector<std::string> opened;
    } clicks[] = {
        {"no address: sends its id", kLink, {kLink}, {}},
        {"http becomes https", kAddressLink, {}, {"open https://www.tolviksoftware.com/quelor"}},
        {"a file address opens nothing and sends nothing", kRefusedLink, {}, {}},
    };
    for (const auto& c : clicks) {
        w.commands.clear();
        opener.opened.clear();
        ClickMiddle(w.ScreenRect(c.id));
        ClickMiddle(w.ScreenRect(kLink));  // one that sends, to know the first has been seen
        std::vector<int> want = c.commands;
        want.push_back(kLink);
        EXPECT_EQ(w.IdsSoon(want.size()), want) << c.what;
        EXPECT_EQ(opener.opened, c.opened) << c.what;
    }
    // After HLInit with an address the link opens it and sends nothing; disabled it does nothing.
    w.HLInit(kLink, "example.org/help");
    opener.opened.clear();
    w.commands.clear();
    ClickMiddle(w.ScreenRect(kLink));
    EXPECT_EQ(Soon([&] { return opener.opened.size(); }, 1u), 1u);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"open https://example.org/help"}));
    LCocoaHyperLinkImpl* l = LCocoaHyperLinkImpl::Of(w.GetControlHandle(kLink));
    l->setEnabled(false);
    EXPECT_EQ(w.GetControlHandle(kLink)->GetCursor(), platform::ui::Cursor::Default);
    w.HLInit(kLink);
    ClickMiddle(w.ScreenRect(kLink));
    Settle(150);
    EXPECT_TRUE(w.commands.empty());
    EXPECT_EQ(opener.opened.size(), 1u);
    // The colour set shows: red, still underlined.
    w.HLSetTextColor(kAddressLink, 255, 0, 0);
    const Rect r = w.ScreenRect(kAddressLink);
    Shot s = ScreenshotWhen("link-red", [&](const Shot& shot) {
        for (int y = int(r.y); y < int(r.y + r.h); ++y)
            for (int x = int(r.x); x < int(r.x + r.w); ++x) {
                int cr, cg, cb;
                shot.Pixel(x, y, cr, cg, cb);
                if (cr > 200 && cg < 60 && cb < 60) return true;
            }
        return false;
    });
    EXPECT_TRUE(s.ok());
}

// ---- Hover texts, bubble tips and trackable tips

enum : int { kTipped = 801, kPlain = 802, kMissing = 899 };

TEST_F(ControlsKindsTest, TipsShowTheirTextWhereTheyPointAndHide) {
    Open([](ControlsWindow& d) {
        d.AddPushButton(kTipped, "Save", 20, 40, 100, 21);
        d.AddPushButton(kPlain, "Plain", 20, 90, 100, 21);
    });
    // Hover texts: with the command's shortcut, without one, removed.
    LMacWindow::LToolTip holder;
    const LKeyToCommandMap keys[] = {{LKey(LKey::kCommand | 'S'), kTipped}};
    const LMacWindow::ToolListItem items[] = {{kTipped, "Save the voice"}, {kPlain, "Just a button"}};
    w.AddTools(holder, items, 2, keys, 1);
    EXPECT_EQ(platform::ui::Tooltip(w.GetControlHandle(kTipped)), "Save the voice (Ctrl+S)");
    EXPECT_EQ(platform::ui::Tooltip(w.GetControlHandle(kPlain)), "Just a button");
    UpdateChildViewTooltips(w.hWnd);
    EXPECT_EQ(platform::ui::Tooltip(w.GetControlHandle(kPlain)), "Just a button");
    w.RemoveTools(holder, items + 1, 1);
    EXPECT_EQ(platform::ui::Tooltip(w.GetControlHandle(kPlain)), "");
    w.RemoveTools(holder, items + 1, 1);  // again: nothing changes
    EXPECT_EQ(platform::ui::Tooltip(w.GetControlHandle(kTipped)), "Save the voice (Ctrl+S)");

    const double s = kScale;
    auto expectAt = [&](platform::ui::TipWindow& tip, double cx, double top, const char* what) {
        XWindowInfo x;
        PumpPolling([&] {
            x = XInfo(tip.NativeId());
            return x.mapped && std::fabs(x.geometry.x + x.geometry.w / 2 - cx) <= s && std::fabs(x.geometry.y - top) <= s;
        });
        EXPECT_TRUE(x.mapped) << what;
        EXPECT_NEAR(x.geometry.x + x.geometry.w / 2, cx, s) << what;
        EXPECT_NEAR(x.geometry.y, top, s) << what;
    };
    // A bubble is placed around its anchor where it fits, its arrow at the anchor: the window spans
    // the anchor's x and starts at (or just about) the anchor's y.
    auto expectBubbleAt = [&](LCocoaTooltipImpl& tip, double cx, double top, const char* what) {
        ASSERT_TRUE(tip.Panel()) << what;
        XWindowInfo x;
        PumpPolling([&] {
            x = XInfo(tip.Panel()->NativeId());
            return x.mapped && x.geometry.x <= cx + s && x.geometry.x + x.geometry.w >= cx - s &&
                   std::fabs(x.geometry.y - top) <= 12 * s;
        });
        EXPECT_TRUE(x.mapped) << what;
        EXPECT_LE(x.geometry.x, cx + s) << what;
        EXPECT_GE(x.geometry.x + x.geometry.w, cx - s) << what;
        EXPECT_NEAR(x.geometry.y, top, 12 * s) << what;
    };
    // A bubble goes when its window stops being the active one: it is shown once the window
    // manager gave the window the keyboard and the toolkit has seen that, or a focus change still
    // on its way would hide it.
    ASSERT_TRUE(WaitForFocus(w.pCocoaWindow->NativeId()));
    // A round trip puts every focus event sent before that into the toolkit's queue.
    platform::ui::ProcessSentEvents();
    ASSERT_TRUE(w.pCocoaWindow->IsActive());
    LMacWindow::BubbleTip bubble;
    w.BubbleTipShow(bubble, kTipped, "Numbers only", 0, "ignored");
    ASSERT_TRUE(bubble.tooltip);
    EXPECT_EQ(bubble.tooltip->Text(), "Numbers only");
    const Rect b = w.ScreenRect(kTipped);
    expectBubbleAt(*bubble.tooltip, b.x + b.w / 2, b.y + b.h, "bubble at a control");
    // With a title: the title, a line break and the text, at a screen pixel.
    w.BubbleTipShow(bubble, w.GetControlHandle(kPlain), "Use digits", 400, 300, 0, "Not a number", false);
    EXPECT_EQ(bubble.tooltip->Text(), "Not a number\nUse digits");
    expectBubbleAt(*bubble.tooltip, 400, 300, "bubble at a pixel");
    // An id without a control: the bubble hides and stays hidden.
    w.BubbleTipShow(bubble, kMissing, "nothing", 0, "");
    EXPECT_FALSE(bubble.tooltip->IsShown());
    EXPECT_EQ(bubble.control, nullptr);
    // The window's own bubble, shown and hidden.
    w.BubbleTipShowAbsolute("Absolute", 500, 200, 0, "", false);
    expectBubbleAt(*w.bubbleTip.tooltip, 500, 200, "the window's own bubble");
    const unsigned long own = w.bubbleTip.tooltip->Panel()->NativeId();
    w.BubbleTipHide();
    EXPECT_FALSE(Soon([&] { return XInfo(own).mapped; }, false));
    // A trackable tip at a point of the content.
    LMacWindow::TrackableTip track;
    w.TrackableTipShowDialog(track, 0, "12 dB", 10 * kScale, 20 * kScale, nullptr);
    ASSERT_TRUE(track.tooltip);
    EXPECT_FALSE(track.tooltip->IsBubble());
    const Rect content = w.pCocoaWindow->ContentFrame();
    expectAt(*track.tooltip, (content.x + 10) * s, (content.y + 20) * s, "trackable tip");
    w.TrackableTipSetText(track, "13 dB");
    EXPECT_EQ(track.tooltip->Text(), "13 dB");
    w.TrackableTipHide(track);
    EXPECT_FALSE(track.tooltip->IsShown());
    // A bubble of a hidden window stays hidden.
    w.ShowWindow(false);
    ASSERT_TRUE(PumpUntil([&] { return !w.IsWindowVisible(); }));
    w.BubbleTipShow(bubble, kTipped, "hidden", 0, "");
    EXPECT_FALSE(bubble.tooltip->IsShown());
    w.TrackableTipShowDialog(track, 0, "hidden", 10, 20, nullptr);
    EXPECT_FALSE(track.tooltip->IsShown());
}

// ---- The About dialog

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
    }
    // Builds the dialog the way Open does, without the modal run, so that the test can look at it.
    void Build(LAboutBox& box) {
        ASSERT_TRUE(box.CreateCocoaWindow(static_cast<int>(42.5 * 8 * kScale), 15 * 17 * kScale,
                                          platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, nullptr));
        ASSERT_TRUE(box.RunFloating(nullptr, kCenterScreen, true));
        ASSERT_TRUE(PumpUntil([&] { return box.pCocoaWindow->NativeId() != 0; }));
    }
};

TEST_F(AboutBoxTest, ShowsTheProductTextsAndItsLinkOpensOnlyHttps) {
    struct Setting {
        const char* name;       // Distributor/Name
        const char* url;        // Distributor/URL; null: none set
        const char* distributed;
        const char* opened;     // empty: nothing opens
    };
    const std::string longName(300, 'n');
    const Setting settings[] = {
        {nullptr, nullptr, "Distributed by Tolvik Software", "open https://www.tolviksoftware.com/quelor/"},
        {"Acme Audio", "acme.example.com/quelor", "Distributed by Acme Audio", "open https://acme.example.com/quelor"},
        {"Acme Audio", "http://acme.example.com/", "Distributed by Acme Audio", "open https://acme.example.com/"},
        {"Acme Audio", "javascript:alert(1)", "Distributed by Acme Audio", ""},
        {"Acme Audio", "http://bad host.example.com/", "Distributed by Acme Audio", ""},
        // A name longer than a setting holds reads as absent (never cut): the maker's own name.
        {longName.c_str(), "acme.example.com", "Distributed by Tolvik Software", "open https://acme.example.com"},
    };
    for (const Setting& c : settings) {
        if (c.name) LSharedSettingSetString("Distributor", "Name", c.name);
        if (c.url) LSharedSettingSetString("Distributor", "URL", c.url);
        OpenedAddresses opener;
        LAboutBox box;
        Build(box);
        EXPECT_EQ(box.GetControlHandle(LAboutBox::kIdName)->Text(), "Quelor");
        EXPECT_EQ(box.GetControlHandle(LAboutBox::kIdVersion)->Text(), "Version 10.00");
        EXPECT_EQ(box.GetControlHandle(LAboutBox::kIdDistributor)->Text(), c.distributed);
        EXPECT_EQ(LCocoaHyperLinkImpl::Of(box.GetControlHandle(LAboutBox::kIdLink))->text, "Quelor Web Page");
        EXPECT_EQ(box.pCocoaWindow->Title(), "About Quelor");
        const std::string address = *c.opened ? std::string(c.opened).substr(5) : std::string();
        EXPECT_EQ(LCocoaHyperLinkImpl::Of(box.GetControlHandle(LAboutBox::kIdLink))->url, address);
        EXPECT_EQ(box.webAddress, address);
        // A long name pushes the link below the dialog's edge: nothing to click there.
        int lx = 0, ly = 0, lw = 0, lh = 0, cw = 0, chh = 0;
        box.GetControlPixels(LAboutBox::kIdLink, lx, ly, lw, lh);
        box.GetClientSize(cw, chh);
        if (ly + lh > chh) {
            box.Close();
            continue;
        }
        // The link is clicked once it shows in its link colour where the dialog put it.
        Rect link;
        Shot shot = ScreenshotWhen("about", [&](const Shot& s) {
            int sx = 0, sy = 0, lw = 0, lh = 0;
            box.GetControlPixels(LAboutBox::kIdLink, sx, sy, lw, lh);
            box._GetControlAbsoluteScreenPositionPixels(box.GetControlHandle(LAboutBox::kIdLink), sx, sy);
            link = Rect{double(sx), double(sy), double(lw), double(lh)};
            for (int y = sy; y < sy + lh; ++y)
                for (int x = sx; x < sx + lw; ++x)
                    if (SameColour(s, x, y, 0, 0, 238, 40)) return true;
            return false;
        });
        ASSERT_TRUE(shot.ok());
        ClickMiddle(link);
        if (*c.opened) {
            EXPECT_EQ(Soon([&] { return opener.opened; }, std::vector<std::string>{c.opened}),
                      std::vector<std::string>{c.opened})
                << (c.url ? c.url : "default");
        }
        else {
            Settle(200);
            EXPECT_TRUE(opener.opened.empty()) << c.url;
        }
        box.Close();
    }
}

TEST_F(AboutBoxTest, TabsFollowTheCreditsAndChangeThePage) {
    gLGetLicenseTermsAndCreditsHook = nullptr;
    {
        LAboutBox box;
        Build(box);
        char label[260];
        EXPECT_EQ(box.TABGetCount(LAboutBox::kIdTabs), 2);
        box.TABGetText(LAboutBox::kIdTabs, 1, label, sizeof label);
        EXPECT_STREQ(label, "License Terms");
        box.Close();
    }
    gLGetLicenseTermsAndCreditsHook = [](std::string& terms, std::string& credits) {
        terms += "\n==========\n\nA component's terms\n";
        credits += "Thanks to the makers of the components.";
    };
    LAboutBox box;
    Build(box);
    gLGetLicenseTermsAndCreditsHook = nullptr;
    ASSERT_EQ(box.TABGetCount(LAboutBox::kIdTabs), 3);
    const char* const want[] = {"About", "License Terms", "Credits"};
    for (int i = 0; i < 3; ++i) {
        char label[260];
        box.TABGetText(LAboutBox::kIdTabs, i, label, sizeof label);
        EXPECT_STREQ(label, want[i]);
    }
    // Pixels, as a window of whole points has them at the backing scale.
    auto R = [](double v) { return static_cast<int>(std::lround(static_cast<int>(v + 0.5) / double(kScale)) * kScale); };
    const double cw = box.fCharWidthPixels, ch = box.fCharHeightPixels;
    auto clientSize = [&] {
        int cx = 0, cy = 0;
        box.GetClientSize(cx, cy);
        return std::make_pair(cx, cy);
    };
    EXPECT_EQ(Soon(clientSize, std::make_pair(R(42.5 * cw), R(15 * ch))), std::make_pair(R(42.5 * cw), R(15 * ch)));
    EXPECT_FALSE(box._IsControlVisible(box.GetControlHandle(LAboutBox::kIdText)));
    EXPECT_TRUE(box._IsControlVisible(box.GetControlHandle(LAboutBox::kIdIcon)));
    // Choosing "Credits" with the pointer grows the window and shows the credits.
    const Rect t = platform::ui::TabsTabFrame(box.GetControlHandle(LAboutBox::kIdTabs), 2);
    int tx = 0, ty = 0;
    box._GetControlAbsoluteScreenPositionPixels(box.GetControlHandle(LAboutBox::kIdTabs), tx, ty);
    ASSERT_TRUE(PumpUntil([&] { return box.pCocoaWindow->IsVisible() && XInfo(box.pCocoaWindow->NativeId()).mapped; }));
    Settle(100);
    ClickAt(tx + (t.x + t.w / 2) * kScale, ty + (t.y + t.h / 2) * kScale);
    EXPECT_EQ(Soon(clientSize, std::make_pair(R(62.5 * cw), R(35.3 * ch))), std::make_pair(R(62.5 * cw), R(35.3 * ch)));
    NSViewHandle text = box.GetControlHandle(LAboutBox::kIdText);
    EXPECT_TRUE(box._IsControlVisible(text));
    EXPECT_EQ(text->DocumentView()->Text(), "Thanks to the makers of the components.");
    EXPECT_FALSE(box._IsControlVisible(box.GetControlHandle(LAboutBox::kIdIcon)));
    box.TABSetCurSel(LAboutBox::kIdTabs, 1);
    EXPECT_TRUE(PumpUntil([&] { return text->DocumentView()->Text().find("A component's terms") != std::string::npos; }));
    box.TABSetCurSel(LAboutBox::kIdTabs, 0);
    EXPECT_EQ(Soon(clientSize, std::make_pair(R(42.5 * cw), R(15 * ch))), std::make_pair(R(42.5 * cw), R(15 * ch)));
    EXPECT_FALSE(box._IsControlVisible(text));
    box.Close();
}

}  // namespace
