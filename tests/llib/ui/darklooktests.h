// The dark look of the toolkit's own controls on a private X display: a dark dialog with a control
// of every kind, its screenshot checked at sample pixels against the dark theme's palette (the
// window 75, fields 48, button faces graded 92 to 64 and framed in 32, the default button blue, a
// disabled button under the overlay, check box and radio frames black, group titles 205,
// separators 32). Included by one program per backing scale.
#pragma once

#include "controlscases.h"
#include "darkthemetest.h"

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/window/lmacwindowpulldown.h>
#include <llib/ui/window/lmacwindowtext.h>

#include <functional>

using namespace guitest;

namespace {

const bool kDarkDecided = (LDarkThemeDecideGlobal(true), true);

enum : int {
    kStatic = 101,
    kInput,
    kPush,
    kDisabledPush,
    kCheck,
    kRadio,
    kGroup,
    kLine,
    kCombo,
    kPullDown,
    kEdit,
    kStatus,
};

// Grey `level` within a tolerance.
bool Grey(const Shot& s, int x, int y, int level, int tolerance = 3) {
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    return std::abs(r - level) <= tolerance && std::abs(g - level) <= tolerance && std::abs(b - level) <= tolerance;
}
bool Colour(const Shot& s, int x, int y, int r0, int g0, int b0, int tolerance = 4) {
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    return std::abs(r - r0) <= tolerance && std::abs(g - g0) <= tolerance && std::abs(b - b0) <= tolerance;
}
// Whether some pixel of the rectangle holds the colour.
bool AnyIn(const Shot& s, const Rect& r, const std::function<bool(int, int)>& is) {
    for (int y = int(r.y); y < int(r.y + r.h); ++y)
        for (int x = int(r.x); x < int(r.x + r.w); ++x)
            if (is(x, y)) return true;
    return false;
}

class DarkLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        ASSERT_TRUE(kDarkDecided);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(LDarkThemeIsEnabledGlobal());
    }
    ControlsWindow w{520, 300};
};

TEST_F(DarkLookTest, EveryControlKindTakesThePalette) {
    const int k = kScale;
    w.onInit = [k](ControlsWindow& d) {
        // Static texts are placed in pixels, the other controls in points.
        d.AddStatic(kStatic, "Voice name:", 10 * k, 10 * k, 150 * k, 20 * k);
        LInputFlags input;
        d.AddInput(kInput, input, 10, 36, 200);
        d.SetText(kInput, "Robot");
        d.AddPushButton(kPush, "Apply", 10, 76, 120, 28);
        d.AddPushButton(kDisabledPush, "Later", 140, 76, 120, 28);
        d.EnableControl(kDisabledPush, false);
        d.AddOk(10, 116, 120);
        d.AddCheckBox(kCheck, "Monitor", 10, 156, 150, 22);
        d.SetCheck(kCheck, true);
        d.AddRadioButton(kRadio, "Low", 10, 190, 150, 22);
        d.AddGroup(kGroup, "Boxed", 280, 10, 220, 90);
        d.AddHLine(kLine, 280, 120, 220);
        d.AddComboBox(kCombo, 280, 140, 200);
        d.AddPullDownList(kPullDown, 280, 190, 200, 26);
        d.PDLAddString(kPullDown, "First");
        LEditFlags edit;
        edit.bBorder = true;
        d.AddEdit(kEdit, edit, 280, 230, 200, 50);
        d.SetText(kEdit, "Voices");
        // A status text recoloured by its window: the background drawn opaque.
        d.AddStatic(kStatus, "Ready", 10 * k, 230 * k, 150 * k, 24 * k);
        LDarkThemeSetStaticTextColorAndBackground(d, kStatus, LGuiColor::FromRGB8(255, 255, 0),
                                                  LGuiSolidBrush(LGuiColor::FromRGB8(20, 40, 60), 100),
                                                  LGuiColor::FromRGB8(1, 2, 3));
    };
    ASSERT_TRUE(w.Open()) << "the window did not reach its place";
    for (int id : {kStatic, kInput, kPush, kDisabledPush, kCheck, kRadio, kGroup, kLine, kCombo, kPullDown})
        EXPECT_TRUE(LViewIsDarkThemeEnabled(w.GetControlHandle(id))) << id;

    const Rect push = w.ScreenRect(kPush), disabled = w.ScreenRect(kDisabledPush), ok = w.ScreenRect(kCmdOk);
    const Rect input = w.ScreenRect(kInput), check = w.ScreenRect(kCheck), radio = w.ScreenRect(kRadio);
    const Rect group = w.ScreenRect(kGroup), line = w.ScreenRect(kLine), edit = w.ScreenRect(kEdit);
    const int bgX = kWinX + 270 * k, bgY = int(w.pCocoaWindow->ContentFrame().y * k) + 250 * k;
    Shot s = ScreenshotWhen("dark-look", [&](const Shot& shot) {
        return Grey(shot, bgX, bgY, 75) && Grey(shot, int(push.x) + 3 * k, int(push.y + push.h / 2), 78, 14) &&
               Grey(shot, int(input.x + input.w) - 6 * k, int(input.y + input.h / 2), 48);
    });
    ASSERT_TRUE(s.ok());
    const int mid = int(push.x + push.w) - 4 * k;
    EXPECT_TRUE(Grey(s, bgX, bgY, 75)) << "the window's background";
    EXPECT_TRUE(Grey(s, int(input.x + input.w) - 6 * k, int(input.y + input.h / 2), 48)) << "the input's field";
    // The push button: the face runs from 92 at the top to 64 at the bottom inside a frame of 32.
    EXPECT_TRUE(Grey(s, mid, int(push.y) + 2 * k, 90, 4)) << "top of the face";
    EXPECT_TRUE(Grey(s, mid, int(push.y + push.h) - 2 * k - 1, 66, 4)) << "bottom of the face";
    EXPECT_TRUE(Grey(s, int(push.x), int(push.y + push.h / 2), 32)) << "its frame";
    // The disabled button under the overlay: 92 shows as 82, the frame's 32 as 57.
    EXPECT_TRUE(Grey(s, int(disabled.x + disabled.w) - 4 * k, int(disabled.y) + 2 * k, 81, 4));
    EXPECT_TRUE(Grey(s, int(disabled.x), int(disabled.y + disabled.h / 2), 57, 4));
    // The default button's blue.
    EXPECT_TRUE(Colour(s, int(ok.x + ok.w) - 4 * k, int(ok.y) + 2 * k, 86, 131, 222, 6));
    // Check box and radio button: boxes framed in black; the title white.
    auto black = [&](int x, int y) { return Grey(s, x, y, 0, 2); };
    auto white = [&](int x, int y) { return Grey(s, x, y, 255, 2); };
    EXPECT_TRUE(AnyIn(s, check, black)) << "the check box's frame";
    EXPECT_TRUE(AnyIn(s, check, white)) << "its title";
    EXPECT_TRUE(AnyIn(s, radio, black)) << "the radio button's ring";
    // The group box's title in 205 and its frame in 100.
    EXPECT_TRUE(AnyIn(s, Rect{group.x, group.y, group.w, 20.0 * k}, [&](int x, int y) { return Grey(s, x, y, 205, 2); }))
        << "the group's title";
    EXPECT_TRUE(AnyIn(s, group, [&](int x, int y) { return Grey(s, x, y, 100, 2); })) << "the group's frame";
    // The recoloured status text: its background, opaque.
    const Rect status = w.ScreenRect(kStatus);
    EXPECT_TRUE(Colour(s, int(status.x + status.w) - 4 * k, int(status.y + status.h) - 3 * k, 20, 40, 60, 3))
        << "the status text's background";
    EXPECT_TRUE(AnyIn(s, status, [&](int x, int y) { return Colour(s, x, y, 255, 255, 0, 3); })) << "its yellow text";
    // The edit view: white text on 48.
    EXPECT_TRUE(Grey(s, int(edit.x + edit.w) - 12 * k, int(edit.y + edit.h) - 8 * k, 48)) << "the edit's field";
    EXPECT_TRUE(AnyIn(s, Rect{edit.x, edit.y, edit.w / 2, edit.h / 2}, white)) << "the edit's text";
    // The separator: 32 along its top.
    EXPECT_TRUE(Grey(s, int(line.x + line.w / 2), int(line.y), 32, 2)) << "the separator";
}

}  // namespace
