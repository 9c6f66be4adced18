// ctest-labels: gui
// The level meter without a window: its scale and colour tables, the span a level change repaints,
// the hover text, and the meter painted into an off-screen picture, probed at sample pixels (the
// ramp, the black -6 dB column, the red zone, rows per channel, the scale marks, the disabled and
// dark looks).
#include <llib/ui/sound/llevelmeter.h>

#include <gtest/gtest.h>

#include <vector>

#include "soundwidgettest.h"

namespace {

using platform::draw::Surface;
using soundwidgettest::Record;
using soundwidgettest::Rgb;

Rgb At(const Surface& s, int x, int y) {
    const std::uint32_t p = s.Pixel(x, y);
    return {static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff), static_cast<int>(p & 0xff)};
}
Rgb Of(const LGuiColor& c) { return {static_cast<int>(c.Red8()), static_cast<int>(c.Green8()), static_cast<int>(c.Blue8())}; }

// A meter of the given size painted into a picture of the same size.
struct Painted {
    Painted(int w, int h, bool numbers, std::vector<int> levels, bool enabled = true, bool light = true)
        : surface(w, h) {
        meter.width = w;
        meter.height = h;
        meter.showNumbers = numbers;
        meter.lightColours = light;
        meter.levels = Record(levels);
        LPaintContext ctx(surface.Cairo());
        meter.PaintMeter(ctx, enabled);
    }
    LDBDisplayHorizontal meter{false};
    Surface surface;
};

const Rgb kBlack{0, 0, 0}, kRed{255, 20, 37}, kDarkGreen{7, 103, 0}, kYellow{234, 255, 0}, kOrange{240, 120, 0};

TEST(LevelMeterTables, PixelTableSpreadsTheRangeAndEndsOnTheLastColumn) {
    struct Case {
        int n, min, max;
        std::vector<std::pair<int, int>> entries;  // index, x
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {300, -48, 0, {{0, 0}, {1, 6}, {42, 262}, {47, 293}, {48, 299}}, 49},
        {480, -48, 0, {{28, 280}, {42, 420}, {48, 479}}, 49},
        {7, -48, 0, {{1, 0}, {24, 3}, {48, 6}}, 49},
        {100, 0, 0, {{0, 99}}, 1},  // an empty range: one entry, forced to the last column
    };
    for (const Case& c : cases) {
        const std::vector<int> t = LDBDisplayBase::PixelTableFor(c.n, c.min, c.max);
        ASSERT_EQ(t.size(), c.size) << "n " << c.n;
        for (auto [i, x] : c.entries) EXPECT_EQ(t[i], x) << "n " << c.n << " entry " << i;
    }
}

TEST(LevelMeterTables, MarkingStepFollowsTheWidthInCharacterUnits) {
    // 45 units are 270 pixels and 23.3 units 140 pixels (a character six pixels wide).
    const std::vector<std::pair<int, int>> cases = {{300, 3}, {271, 3}, {270, 6}, {141, 6}, {140, 12}, {20, 12}};
    for (auto [n, step] : cases) EXPECT_EQ(LDBDisplayBase::MarkingStepFor(n, 270, 140), step) << "width " << n;
}

TEST(LevelMeterTables, ColoursRunFromGreenThroughYellowToOrangeThenBlackThenRed) {
    LDBDisplayHorizontal meter(false);
    // 100 columns: the -6 dB column is trunc(100 * 42 / 48) = 87, half of it 43.
    const std::vector<LGuiColor> t = meter.ColourTableFor(100);
    ASSERT_EQ(t.size(), 100u);
    const std::vector<std::pair<int, Rgb>> probes = {
        {0, kDarkGreen},          {20, {112, 173, 0}},  // 7 + 227 * 20/43, 103 + 152 * 20/43
        {43, kYellow},            {60, {236, 201, 0}},  // 234 + 6 * 17/43, 255 - 135 * 17/43
        {86, kOrange},            {87, kBlack},
        {88, kRed},               {99, kRed},
    };
    for (auto [x, colour] : probes) EXPECT_EQ(Of(t[x]), colour) << "column " << x;
    // Too narrow for a ramp: the warning column falls on 0 or 1 and everything up to it is black.
    for (int n : {1, 2}) {
        const std::vector<LGuiColor> narrow = meter.ColourTableFor(n);
        EXPECT_EQ(Of(narrow[0]), kBlack) << "width " << n;
    }
    EXPECT_TRUE(meter.ColourTableFor(0).empty());
}

TEST(LevelMeterLevels, SpanCoversTheExtremeBarEndsAndSameLevelsRepaintNothing) {
    LDBDisplayHorizontal meter(false);
    meter.width = 480;
    meter.levels = Record({-20, -10});
    int from = -1, to = -1;
    EXPECT_FALSE(meter.SpanFor(Record({-20, -10}), from, to)) << "the same record repaints nothing";
    // Highest of both (-3 at 450) to lowest of both (-20 at 280).
    ASSERT_TRUE(meter.SpanFor(Record({-20, -3}), from, to));
    EXPECT_EQ(from, 280);
    EXPECT_EQ(to, 450);
    // Falling: the old end is the far end of the span.
    meter.levels = Record({-3, -3});
    ASSERT_TRUE(meter.SpanFor(Record({-30, -30}), from, to));
    EXPECT_EQ(from, 180);
    EXPECT_EQ(to, 450);
    // Beyond the scale the position is the bar width; silence is 0.
    meter.levels = Record({-127});
    ASSERT_TRUE(meter.SpanFor(Record({5}), from, to));
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 480);
    // A record without channels counts as silence.
    ASSERT_TRUE(meter.SpanFor(Record({}), from, to));
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 0);
}

TEST(LevelMeterLevels, ChannelCountChangesAreRememberedAndLevelsCopied) {
    LDBDisplayHorizontal meter(false);
    meter.width = 200;
    meter.height = 20;
    EXPECT_EQ(meter.ShownLevels().nChannels, 1) << "a fresh meter shows one silent channel";
    EXPECT_EQ(meter.ShownLevels().levels[0], -127);
    meter.SetLevel(Record({-10}));
    EXPECT_EQ(meter.previousChannelCount, 1) << "the first record is a new channel count";
    meter.SetLevel(Record({-10, -20}));
    EXPECT_EQ(meter.previousChannelCount, 2);
    EXPECT_EQ(meter.ShownLevels().levels[1], -20);
    meter.SetLevel(Record({-10, -5}));
    EXPECT_EQ(meter.previousChannelCount, 2);
    EXPECT_EQ(meter.ShownLevels().levels[1], -5);
    meter.Destroy();
    EXPECT_EQ(meter.ShownLevels().levels[0], -127);
    EXPECT_EQ(meter.ShownLevels().levels[1], -127);
    EXPECT_EQ(meter.ShownLevels().levels[2], -127) << "count + 1 entries are silenced";
}

TEST(LevelMeterLevels, HoverTextNamesTheLouderOfTheFirstTwoChannels) {
    const std::vector<std::pair<std::vector<int>, const char*>> cases = {
        {{-20, -10}, "Current level: -10dB"}, {{-10, -20, 0}, "Current level: -10dB"},
        {{-7}, "Current level: -7dB"},        {{}, "Current level: -127dB"},
        {{-128}, "Current level: --dB"},
    };
    for (const auto& [levels, text] : cases) {
        LDBDisplayHorizontal meter(false);
        meter.levels = Record(levels);
        EXPECT_EQ(meter.HoverText(), text);
    }
}

TEST(LevelMeterPaint, NothingIsDrawnWithoutWidthOrBarHeight) {
    // Below one pixel wide, or numbers with a height of 0 (no bar left): no tables, no pixels.
    for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 20}, {-3, 20}, {100, 0}}) {
        LDBDisplayHorizontal meter(false);
        meter.width = w;
        meter.height = h;
        meter.showNumbers = true;
        Surface s(8, 8);
        LPaintContext ctx(s.Cairo());
        meter.PaintMeter(ctx, true);
        EXPECT_TRUE(meter.NeedsRecompute()) << w << "x" << h << ": no tables are built";
        EXPECT_TRUE(meter.PixelTable().empty());
        EXPECT_EQ(s.Pixel(4, 4) >> 24, 0u) << w << "x" << h << ": nothing drawn";
    }
}

TEST(LevelMeterPaint, FullBarShowsTheRampTheBlackWarningColumnAndRedBeyond) {
    // 480 x 20 without numbers, one channel at 0 dB: a row from (1, 1), 18 pixels high.
    Painted p(480, 20, false, {0});
    const int warning = 420 + 1;  // the bitmap's column 420, drawn from x = 1
    const std::vector<std::pair<int, Rgb>> probes = {
        {1, kDarkGreen}, {1 + 210, kYellow}, {warning, kBlack}, {warning + 1, kRed}, {479, kRed},
    };
    for (int y : {1, 10, 18})
        for (auto [x, colour] : probes) EXPECT_EQ(At(p.surface, x, y), colour) << "at " << x << "," << y;
    EXPECT_EQ(At(p.surface, 100, 0), kBlack) << "a one-pixel inset at the top";
    EXPECT_EQ(At(p.surface, 100, 19), kBlack) << "and at the bottom";
    EXPECT_EQ(At(p.surface, 0, 10), kBlack) << "and at the left";
    // Every column right of the warning column is red.
    for (int x = warning + 1; x < 480; ++x) ASSERT_EQ(At(p.surface, x, 10), kRed) << "column " << x;
}

TEST(LevelMeterPaint, LevelsAboveTheScaleFillTheBarAndSilenceDrawsNone) {
    Painted full(300, 12, false, {0}), over(300, 12, false, {5}), silent(300, 12, false, {-127}),
        bottom(300, 12, false, {-48});
    for (int x = 0; x < 300; ++x) {
        ASSERT_EQ(At(over.surface, x, 6), At(full.surface, x, 6)) << "5 dB draws the 0 dB bar, column " << x;
        ASSERT_EQ(At(silent.surface, x, 6), kBlack) << "silence leaves the background, column " << x;
        ASSERT_EQ(At(bottom.surface, x, 6), kBlack) << "the minimum draws nothing, column " << x;
    }
}

TEST(LevelMeterPaint, TwoChannelsAreTwoRowsWithAGap) {
    // 20 high: usable 17, rows of 8 with a 1-pixel gap, the first row one pixel lower after it.
    Painted p(480, 20, false, {0, -24});
    // Row 0 at y 1..8 full; row 1 at y 11..18 up to -24 dB (column 240, drawn to x = 240).
    EXPECT_NE(At(p.surface, 300, 4), kBlack) << "row 0 is full";
    EXPECT_EQ(At(p.surface, 300, 9), kBlack) << "the gap";
    EXPECT_EQ(At(p.surface, 300, 10), kBlack) << "the extra pixel of the remainder";
    EXPECT_NE(At(p.surface, 100, 11), kBlack) << "row 1 starts after the gap";
    EXPECT_NE(At(p.surface, 239, 15), kBlack);
    EXPECT_EQ(At(p.surface, 241, 15), kBlack) << "row 1 ends at -24 dB";
    EXPECT_NE(At(p.surface, 100, 18), kBlack);
    EXPECT_EQ(At(p.surface, 100, 19), kBlack);
}

TEST(LevelMeterPaint, NumbersAndMarksFillTheUpperHalf) {
    // Without a window the step is 3 dB: marks at every 3 dB from 0 down to -45 in grey 80.
    Painted p(480, 40, true, {0});
    EXPECT_EQ(p.meter.MarkingStep(), 3);
    const Rgb markGrey{80, 80, 80};
    for (int v = 0; v > -48; v -= 3) {
        const int x = p.meter.PixelTable()[v + 48];
        EXPECT_EQ(At(p.surface, x, 18), markGrey) << "mark of " << v;
        EXPECT_EQ(At(p.surface, x, 19), markGrey) << "mark of " << v;
    }
    // No mark at the minimum.
    EXPECT_EQ(At(p.surface, 0, 19).r, 0);
    // The "0" ends at the right end: some ink just left of x = 479, none right of it.
    int ink = 0;
    for (int x = 465; x < 479; ++x)
        for (int y = 0; y < 16; ++y) ink += (p.surface.Pixel(x, y) >> 24) > 100;
    EXPECT_GT(ink, 3) << "the 0 label";
    // The bar is the lower half.
    EXPECT_EQ(At(p.surface, 100, 20), kBlack);
    EXPECT_NE(At(p.surface, 100, 25), kBlack);
}

TEST(LevelMeterPaint, DisabledAndDarkLooks) {
    Painted light(200, 20, false, {0}, false);
    EXPECT_EQ(At(light.surface, 100, 10), (Rgb{128, 128, 128})) << "disabled: grey, no bar";
    Painted darkDisabled(200, 20, false, {0}, false, false);
    // x = 105 lies between two grid lines (at 100 and 112 for 3 dB marks on 200 pixels).
    EXPECT_EQ(At(darkDisabled.surface, 105, 10), (Rgb{92, 92, 92}));
    EXPECT_EQ(At(darkDisabled.surface, 100, 10), (Rgb{76, 76, 76})) << "a disabled grid line";
    Painted dark(200, 20, false, {-127}, true, false);
    EXPECT_EQ(At(dark.surface, 100, 10), (Rgb{52, 52, 52})) << "a grid line at -24 dB";
    const Rgb top = At(dark.surface, 105, 1), bottom = At(dark.surface, 105, 17);
    EXPECT_GT(top.r, bottom.r) << "a gradient from grey 65 to grey 52";
    EXPECT_NEAR(top.r, 65, 2);
    EXPECT_NEAR(bottom.r, 53, 2);
    EXPECT_EQ(At(dark.surface, 0, 10), (Rgb{44, 44, 44})) << "the frame";
    EXPECT_EQ(At(dark.surface, 105, 19), (Rgb{125, 125, 125})) << "the bottom line";
}

}  // namespace
