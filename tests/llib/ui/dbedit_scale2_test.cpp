// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// The dB edit at a backing scale of 2: its geometry is in pixels, twice the points.
#define QTEST_GDK_SCALE "2"
#include "dbedittest.h"

using namespace guitest;

namespace {

class DBEditScale2Test : public DBEditTest {};

// 200 × 25 points at scale 2: border 4, bar height 42, track 380 pixels for 48 dB (7.92 per dB),
// 0 dB at x 284; +6 dB is 47 pixels of red, the handle at 331.
TEST_F(DBEditScale2Test, BarGeometryDoublesInPixels) {
    ASSERT_EQ(d.GetBackingScaleFactor(), 2);
    ASSERT_EQ(at.w, 400);
    ASSERT_EQ(at.h, 50);
    d.SetDBEdit(kIdDB, 6);
    const std::vector<Probe> probes = {
        {200, 24, {153, 204, 102}}, {200, 5, {102, 153, 51}}, {286, 24, {135, 10, 22}}, {300, 24, {192, 0, 85}},
        {332, 24, {0, 150, 255}},   {338, 24, {118, 214, 255}}, {370, 24, {167, 174, 166}}, {200, 48, {167, 174, 166}},
    };
    Shot shot = ScreenshotWhen("dbedit_scale2", [&](const Shot& s) { return ShowsProbes(s, at, probes); });
    ASSERT_TRUE(shot.ok());
    for (const Probe& p : probes) EXPECT_EQ(PixelAt(shot, at.x + p.x, at.y + p.y), p.colour) << p.x << "," << p.y;
}

// The 392-pixel drag track starts at x 4: its middle is half the range.
TEST_F(DBEditScale2Test, DraggingCountsInPixels) {
    const double y = at.y + at.h / 2;
    MoveTo(at.x + edit->iHandle + 8, y);
    Xdo({"mousedown", "1"});
    MoveTo(at.x + 4 + 196, y);
    EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), -12);
    MoveTo(at.x + at.w + 40, y);
    EXPECT_EQ(d.GetDBEdit(kIdDB).GetValue(), 12);
    Xdo({"mouseup", "1"});
    EXPECT_FALSE(Commands().empty());
}

}  // namespace
