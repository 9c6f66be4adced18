// ctest-labels: gui acceptance
// ctest-links: X11
// Level meters in a window on a private X display, read back from screenshots: the colours at
// fixed levels (the black -6 dB column, the red zone), the scale marks switching from 3 to 6 to
// 12 dB as the meter narrows, levels held until the next record and a falling level leaving no
// trace behind, and the hover tip.
#include "../guitest.h"
#include "../testdialog.h"

#include <llib/ui/sound/llevelmeter.h>
#include <platform/uicontrols.h>

#include <memory>
#include <vector>

#include "soundwidgettest.h"

using namespace guitest;
using namespace soundwidgettest;

namespace {

enum : int { kIdWide = 80, kIdMiddle = 81, kIdNarrow = 82 };

const Rgb kBlack{0, 0, 0}, kRed{255, 20, 37}, kMarkGrey{80, 80, 80};
constexpr int kMeterHeight = 40;

class LevelMeterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [this](TestDialog& self) {
            // Widths around 45 and 23.3 character units, so each meter takes its own marking step.
            units45 = LMacWindow::MapCharacterUnitsToPixelsX(self.hWnd, 45.0f);
            units23 = LMacWindow::MapCharacterUnitsToPixelsX(self.hWnd, 23.3f);
            const int widths[3] = {units45 + 60, (units45 + units23) / 2, units23 - 20};
            const int ids[3] = {kIdWide, kIdMiddle, kIdNarrow};
            for (int i = 0; i < 3; ++i) {
                self.AddPaintControl(ids[i], 16, 200 + i * 50, widths[i], kMeterHeight, LPaintControlFlags{});
                meters[i] = std::make_unique<LDBDisplayHorizontal>(false);
                meters[i]->showNumbers = true;
                meters[i]->Init(self, ids[i]);
            }
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(60, 40, 720, 400, false);
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdWide).x == 60 + 16; })) << "the window did not move";
        for (auto& m : meters) ASSERT_GT(m->width, 0);
        // The tables come with the first paint.
        ASSERT_TRUE(PumpUntil([&] {
            for (auto& m : meters)
                if (m->PixelTable().empty() || m->NeedsRecompute()) return false;
            return true;
        })) << "the meters were never painted";
    }
    void TearDown() override {
        for (auto& m : meters)
            if (m) m->Destroy();
    }
    LDBDisplayHorizontal& Wide() { return *meters[0]; }
    // Screen position of a meter's pixel.
    int X(int i, int x) const { return static_cast<int>(d.ScreenRect(kIdWide + i).x) + x; }
    int Y(int i, int y) const { return static_cast<int>(d.ScreenRect(kIdWide + i).y) + y; }
    // The x of the bar column that shows level `dB` in meter i (the bitmap starts one pixel in).
    int Column(int i, int dB) const { return meters[i]->PixelTable()[dB + 48] + 1; }
    int Mark(int i, int dB) const { return meters[i]->PixelTable()[dB + 48]; }

    TestDialog d{720, 400};
    std::unique_ptr<LDBDisplayHorizontal> meters[3];
    int units45 = 0, units23 = 0;
};

TEST_F(LevelMeterWindowTest, FixedLevelsShowTheWarningColumnTheRedZoneAndTheMarks) {
    for (auto& m : meters) m->SetLevel(Record({0, -20}));
    const int row0 = kMeterHeight / 2 + 4;  // inside the first channel's row
    const int row1 = kMeterHeight - 4;      // inside the second's
    auto drawn = [&](const Shot& s) {
        return PixelAt(s, X(0, Column(0, -6)), Y(0, row0)) == kBlack &&
               PixelAt(s, X(0, Column(0, -6) + 1), Y(0, row0)) == kRed;
    };
    Shot shot = ScreenshotWhen("levelmeter-fixed", drawn);
    ASSERT_TRUE(shot.ok());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("meter " + std::to_string(i));
        EXPECT_EQ(PixelAt(shot, X(i, Column(i, -6)), Y(i, row0)), kBlack) << "the -6 dB column";
        const int w = meters[i]->width;
        for (int x = Column(i, -6) + 1; x < w; ++x)
            ASSERT_EQ(PixelAt(shot, X(i, x), Y(i, row0)), kRed) << "red right of -6 dB, column " << x;
        const Rgb left = PixelAt(shot, X(i, 2), Y(i, row0));
        EXPECT_TRUE(left.g > left.r && left.b == 0) << "green at the left end: " << left;
        // The second channel ends at -20 dB.
        EXPECT_NE(PixelAt(shot, X(i, Column(i, -20) - 2), Y(i, row1)), kBlack);
        EXPECT_EQ(PixelAt(shot, X(i, Column(i, -20) + 2), Y(i, row1)), kBlack);
    }
    // Marks: every 3 dB on the wide meter, 6 on the middle one, 12 on the narrow one.
    EXPECT_EQ(meters[0]->MarkingStep(), 3);
    EXPECT_EQ(meters[1]->MarkingStep(), 6);
    EXPECT_EQ(meters[2]->MarkingStep(), 12);
    const int markY = kMeterHeight / 2 - 1;
    struct MarkCase {
        int meter, dB;
        bool marked;
    };
    const std::vector<MarkCase> marks = {
        {0, -3, true},  {0, -6, true},  {0, -45, true},  {1, -3, false}, {1, -6, true},
        {1, -42, true}, {1, -45, false}, {2, -6, false}, {2, -12, true}, {2, -36, true}, {2, -42, false},
    };
    for (const MarkCase& m : marks)
        EXPECT_EQ(PixelAt(shot, X(m.meter, Mark(m.meter, m.dB)), Y(m.meter, markY)) == kMarkGrey, m.marked)
            << "meter " << m.meter << " mark at " << m.dB << " dB";
}

TEST_F(LevelMeterWindowTest, LevelsHoldUntilTheNextRecordAndAFallLeavesNoTrace) {
    const int row = kMeterHeight / 2 + 4;
    const int at3 = Column(0, -3), at30 = Column(0, -30);
    auto lit = [&](const Shot& s, int x) { return !(PixelAt(s, X(0, x), Y(0, row)) == kBlack); };
    Wide().SetLevel(Record({-3}));
    Shot high = ScreenshotWhen("levelmeter-high", [&](const Shot& s) { return lit(s, at3 - 2); });
    ASSERT_TRUE(lit(high, at3 - 2)) << "the bar reaches -3 dB";
    EXPECT_FALSE(lit(high, at3 + 2));
    // No new record: the level holds.
    Settle(300);
    Shot held = Screenshot("levelmeter-held");
    EXPECT_TRUE(lit(held, at3 - 2)) << "the level stays until the next record";
    // Falling step by step: each record clears what lay beyond its end.
    for (int level : {-10, -20, -30}) {
        Wide().SetLevel(Record({level}));
        const int end = Column(0, level);
        Shot s = ScreenshotWhen("levelmeter-fall", [&](const Shot& shot) { return !lit(shot, end + 2); });
        EXPECT_TRUE(lit(s, end - 2)) << level << " dB";
        for (int x = end + 2; x < Wide().width; ++x) ASSERT_FALSE(lit(s, x)) << level << " dB: column " << x;
    }
    // Silence empties the bar; a second channel appears as its own row.
    Wide().SetLevel(Record({-127, -30}));
    Shot two = ScreenshotWhen("levelmeter-two", [&](const Shot& s) { return !lit(s, at30 - 2); });
    EXPECT_FALSE(lit(two, 3)) << "the first channel is silent";
    EXPECT_TRUE(PixelAt(two, X(0, at30 - 2), Y(0, kMeterHeight - 4)).g > 0) << "the second row is lit";
}

TEST_F(LevelMeterWindowTest, HoverTipNamesTheLevelOverTheBarOnly) {
    Wide().SetLevel(Record({-20, -10}));
    platform::ui::View* view = d.GetControlHandle(kIdWide);
    Wide().EvMouseHover(10, kMeterHeight - 5);
    EXPECT_EQ(platform::ui::Tooltip(view), "Current level: -10dB");
    Wide().EvMouseHover(10, 2);
    EXPECT_EQ(platform::ui::Tooltip(view), "") << "over the numbers: no tip";
    Wide().SetLevel(Record({}));
    Wide().EvMouseHover(10, kMeterHeight - 5);
    EXPECT_EQ(platform::ui::Tooltip(view), "Current level: -127dB");
}

}  // namespace
