// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// The dB edit of a window on a private X display: levels set and read by id, dragged and wheeled
// with xdotool, and the painted bar read back from a screenshot.
#include "dbedittest.h"

using namespace guitest;
using platform::ui::Cursor;

namespace {

TEST_F(DBEditTest, EditsAndSlidersArePaintedViews25PointsHigh) {
    EXPECT_EQ(view->Frame(), (Rect{16, 200, 200, 25}));
    platform::ui::View* slider = d.GetControlHandle(kIdSlider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->Frame(), (Rect{16, 240, 150, 25}));
    EXPECT_NE(LCocoaPaintControlImpl::Of(slider), nullptr);
    EXPECT_EQ(slider->Tag(), kIdSlider);
    // Without a rectangle the layout places it later.
    EXPECT_EQ(d.GetControlHandle(kIdBare)->Frame(), Rect{});
    EXPECT_EQ(LPaintControl::GetThisProperty(view), edit);
}

TEST_F(DBEditTest, FreshEditShowsZeroInTheDefaultRange) {
    EXPECT_EQ(edit->Min(), -36);
    EXPECT_EQ(edit->Max(), 12);
    EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), 0);
    EXPECT_EQ(LDBEdit::LevelText(edit->Level()), "0dB");
    EXPECT_EQ(view->GetValue(&kLDBEditDraggingCommandKey), kIdDB) << "the id is the dragging command";
    EXPECT_GT(edit->iFontSize, 0);
    EXPECT_LT(edit->font.font.size, platform::draw::SystemFontSize()) << "two units below the dialog font";
}

TEST_F(DBEditTest, LevelsKeepToTheRangeAndReadsToASignedByte) {
    // In the default range -36..+12.
    for (auto [set, expect] : std::vector<std::pair<int, int>>{{20, 12}, {-50, -36}, {5, 5}, {12, 12}, {-36, -36}}) {
        d.SetDBEdit(kIdDB, static_cast<signed char>(set));
        EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), expect) << "set " << set;
    }
    // A new range leaves the level where it is; the next level keeps to the new range.
    d.SetDBEdit(kIdDB, 5);
    d.SetDBEditRange(kIdDB, -60, 0);
    EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), 5);
    d.SetDBEdit(kIdDB, 3);
    EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), 0);
    d.SetDBEdit(kIdDB, -60);
    EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), -60);
    // Whatever is stored, reading gives a level of a signed byte.
    for (auto [stored, read] : std::vector<std::pair<long, int>>{{200, 127}, {-300, -127}, {-127, -127}, {7, 7}}) {
        view->SetValue(&kLDBEditValueKey, stored);
        EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), read) << stored;
        EXPECT_EQ(LDBEdit::LevelText(static_cast<int>(stored)), std::to_string(read) + "dB");
    }
    // Ids without a dB edit: nothing happens, and the level reads 0.
    d.SetDBEdit(kIdSlider, 4);
    d.SetDBEditRange(999, -1, 1);
    EXPECT_EQ(d.GetDBEdit(kIdSlider).GetValue(), 0);
    EXPECT_FALSE(d.GetControlHandle(kIdSlider)->HasValue(&kLDBEditValueKey));
    EXPECT_EQ(d.GetDBEdit(999).GetValue(), 0);
}

TEST_F(DBEditTest, DraggingSetsTheLevelAndSendsTheDraggingCommand) {
    const double y = at.y + at.h / 2;
    // The handle sits at the level 0: the pointer over it shows the open hand.
    MoveTo(at.x + edit->iHandle + 4, y);
    EXPECT_EQ(CursorSoon(Cursor::OpenHand), Cursor::OpenHand);
    MoveTo(at.x + at.w - 10, y);
    EXPECT_EQ(CursorSoon(Cursor::Arrow), Cursor::Arrow) << "away from the handle the cursor is restored";

    MoveTo(at.x + edit->iHandle + 4, y);
    Xdo({"mousedown", "1"});
    EXPECT_EQ(CursorSoon(Cursor::PointingHand), Cursor::PointingHand);
    MoveTo(at.x - 60, y);
    EXPECT_EQ(Level(-36), -36) << "far left: the minimum";
    MoveTo(at.x + at.w + 80, y);
    EXPECT_EQ(Level(12), 12) << "beyond the right end: the maximum";
    // The middle of the 196-pixel drag track (width - 4, from x 2) is half the 48 dB range.
    // Back into the view in one jump: the middle of the 196-pixel drag track (width - 4, from x 2)
    // is half the 48 dB range.
    MoveTo(at.x + 2 + 98, y);
    EXPECT_EQ(Level(-12), -12);
    MoveTo(at.x + 50, y);
    EXPECT_EQ(Level(-24), -24);
    Xdo({"mouseup", "1"});
    PumpUntil([&] { return !edit->bDragging; });
    EXPECT_FALSE(edit->bDragging);
    EXPECT_FALSE(edit->IsCaptured());
    EXPECT_EQ(CursorSoon(Cursor::OpenHand), Cursor::OpenHand) << "released over the view";
    const std::vector<int> sent = Commands();
    ASSERT_GE(sent.size(), 4u);
    for (int c : sent) EXPECT_EQ(c, kIdDB);

    // Another dragging command; a release outside the view restores the cursor.
    d.commands.clear();
    d.HandleDBEditChange(kIdDB, 777);
    Settle(100);
    MoveTo(at.x + edit->iHandle + 4, y);
    Xdo({"mousedown", "1"});
    MoveTo(at.x + at.w + 80, y + 60);
    Xdo({"mouseup", "1"});
    EXPECT_EQ(Level(12), 12);
    ASSERT_FALSE(Commands().empty());
    for (int c : Commands()) EXPECT_EQ(c, 777);
    EXPECT_EQ(CursorSoon(Cursor::Arrow), Cursor::Arrow);

    // A click without a move sets the level where it was pressed, with one command.
    d.commands.clear();
    MoveTo(at.x + 150, y);
    Xdo({"click", "1"});
    EXPECT_EQ(Level(0), 0) << "x 150: (148 × 48 + 98) / 196 = 36 dB above -36";
    EXPECT_EQ(Commands(), std::vector<int>{777});
}

// The open hand over the handle, the pointing hand while dragging and the arrow elsewhere are three
// different cursors on the screen.
TEST_F(DBEditTest, HandleCursorsAreDistinctOnTheScreen) {
    const double y = at.y + at.h / 2;
    MoveTo(at.x + at.w - 10, y);
    Settle(100);
    const std::string arrow = CursorNow();
    MoveTo(at.x + edit->iHandle + 4, y);
    Settle(100);
    const std::string open = CursorNow();
    Xdo({"mousedown", "1"});
    MoveTo(at.x + edit->iHandle + 6, y);
    Settle(100);
    const std::string pointing = CursorNow();
    Xdo({"mouseup", "1"});
    ASSERT_FALSE(arrow.empty()) << "XFixes answered no cursor";
    EXPECT_NE(open, arrow);
    EXPECT_NE(pointing, arrow);
    EXPECT_NE(pointing, open);
}

TEST_F(DBEditTest, DisabledEditIgnoresTheMouse) {
    d.EnableControl(kIdDB, false);
    Settle(100);
    MoveTo(at.x + edit->iHandle + 4, at.y + at.h / 2);
    Xdo({"mousedown", "1"});
    MoveTo(at.x + at.w + 80, at.y + at.h / 2);
    Xdo({"mouseup", "1"});
    Xdo({"click", "4"});
    EXPECT_EQ(Level(0), 0);
    EXPECT_TRUE(Commands().empty());
}

// A range of one level has no pixels per dB: the edit paints everything at its start, and drags
// and the wheel stay at that level.
TEST_F(DBEditTest, RangeOfOneLevelPaintsAndKeepsItsLevel) {
    d.SetDBEditRange(kIdDB, 5, 5);
    d.SetDBEdit(kIdDB, 9);
    Settle(200);
    EXPECT_EQ(Level(5), 5);
    const double y = at.y + at.h / 2;
    MoveTo(at.x + edit->iHandle + 4, y);
    Xdo({"mousedown", "1"});
    MoveTo(at.x + at.w - 20, y);
    Xdo({"mouseup", "1"});
    Xdo({"click", "4"});
    EXPECT_EQ(Level(5), 5);
    const Rgb background{167, 174, 166};
    Shot shot = ScreenshotWhen("dbedit_one_level",
                               [&](const Shot& s) { return PixelAt(s, at.x + 185, at.y + 12) == background; });
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(PixelAt(shot, at.x + 185, at.y + 12), background);
}

// A wheel notch arrives as 8; the level moves by at most a tenth of half the range (at least 1),
// and no command is sent.
TEST_F(DBEditTest, WheelStepsByATenthOfHalfTheRange) {
    struct Case {
        int min, max, step;
    };
    const std::vector<Case> cases = {{-36, 12, 2}, {-10, 10, 1}, {-2, 2, 1}, {-127, 127, 8}};
    MoveTo(at.x + at.w - 20, at.y + at.h / 2);
    for (const Case& c : cases) {
        d.SetDBEditRange(kIdDB, static_cast<signed char>(c.min), static_cast<signed char>(c.max));
        d.SetDBEdit(kIdDB, 0);
        Xdo({"click", "4"});
        EXPECT_EQ(Level(c.step), c.step) << c.min << ".." << c.max;
        Xdo({"click", "--repeat", "2", "5"});
        EXPECT_EQ(Level(-c.step), -c.step) << c.min << ".." << c.max;
    }
    // At the top of the range the wheel goes no further.
    d.SetDBEditRange(kIdDB, -36, 12);
    d.SetDBEdit(kIdDB, 12);
    Xdo({"click", "4"});
    EXPECT_EQ(Level(12), 12);
    EXPECT_TRUE(Commands().empty());
}

// The bar of a 200 × 25 point edit at scale 1: border 2, bar height 21, track 190 pixels for the
// 48 dB of -36..+12, so 3.958 pixels per dB and 0 dB at x 142.
TEST_F(DBEditTest, BarIsGreenBelowZeroRedAboveWithTheBlueHandle) {
    const Rgb background{167, 174, 166}, darkGreen{102, 153, 51}, lightGreen{153, 204, 102}, darkRed{135, 10, 22},
        lightRed{192, 0, 85}, blue{0, 150, 255}, lightBlue{118, 214, 255};
    struct Case {
        int level;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        // +6 dB: 23 pixels of red after the zero point, the handle at 142 + 23 = 165.
        {6, {{100, 12, lightGreen}, {100, 2, darkGreen}, {143, 12, darkRed}, {150, 12, lightRed}, {165, 12, blue},
             {168, 12, lightBlue}, {185, 12, background}, {100, 24, background}}},
        // 0 dB: green up to the zero point, no red, the handle right after it.
        {0, {{100, 12, lightGreen}, {145, 12, blue}, {148, 12, lightBlue}, {160, 12, background}}},
        // The minimum: no bar, the handle at the start.
        {-36, {{3, 12, blue}, {5, 12, lightBlue}, {100, 12, background}}},
    };
    for (const Case& c : cases) {
        d.SetDBEdit(kIdDB, static_cast<signed char>(c.level));
        // Drawn at the new level: every probe shows its colour.
        Shot shot = ScreenshotWhen("dbedit_" + std::to_string(c.level),
                                   [&](const Shot& s) { return ShowsProbes(s, at, c.probes); });
        ASSERT_TRUE(shot.ok());
        for (const Probe& p : c.probes)
            EXPECT_EQ(PixelAt(shot, at.x + p.x, at.y + p.y), p.colour) << "level " << c.level << " at " << p.x << "," << p.y;
        // The level's text is drawn near the left end, in black over the bar.
        int dark = 0;
        for (int y = 4; y < 22; ++y)
            for (int x = 14; x < 60; ++x) {
                Rgb px = PixelAt(shot, at.x + x, at.y + y);
                if (px.r < 80 && px.g < 80 && px.b < 80) ++dark;
            }
        EXPECT_GT(dark, 10) << "level " << c.level;
    }
}

TEST_F(DBEditTest, DisabledEditIsPaintedAtHalfOpacity) {
    d.SetDBEdit(kIdDB, 6);
    const Rgb lightRed{192, 0, 85};
    Shot before = ScreenshotWhen("dbedit_enabled",
                                 [&](const Shot& s) { return PixelAt(s, at.x + 150, at.y + 12) == lightRed; });
    d.EnableControl(kIdDB, false);
    Shot after = ScreenshotWhen("dbedit_disabled",
                                [&](const Shot& s) { return !(PixelAt(s, at.x + 150, at.y + 12) == lightRed); });
    ASSERT_TRUE(before.ok() && after.ok());
    // Half of the light red over the window's own background.
    const Rgb window = PixelAt(after, at.x - 4, at.y + 12);
    const Rgb red = PixelAt(before, at.x + 150, at.y + 12);
    const Rgb dimmed = PixelAt(after, at.x + 150, at.y + 12);
    EXPECT_EQ(red, (Rgb{192, 0, 85}));
    EXPECT_NEAR(dimmed.r, (192 + window.r) / 2.0, 2);
    EXPECT_NEAR(dimmed.g, (0 + window.g) / 2.0, 2);
    EXPECT_NEAR(dimmed.b, (85 + window.b) / 2.0, 2);
}

}  // namespace
