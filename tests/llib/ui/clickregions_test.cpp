// ctest-labels: gui acceptance
// ctest-links: X11
// Click regions of a window on a private X display: a press posts the click command of the region
// added last among those under the pointer, entering a region posts its hover command once and
// shows the pointing hand, leaving the last one gives the arrow back once; the rectangles are the
// controls' at the time they were added.
#include "controlscases.h"

#include <llib/ui/window/lguicursor.h>
#include <llib/ui/controls/lmouseclickregions.h>

using namespace guitest;

namespace {

enum : int { kLeft = 401, kRight, kWide, kClickLeft = 501, kClickRight, kClickWide, kHoverLeft = 601, kHoverWide = 603 };

class ClickRegionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        w.onInit = [](ControlsWindow& d) {
            d.AddStatic(kLeft, "Left", 10, 10, 100, 30);
            d.AddStatic(kRight, "Right", 200, 10, 100, 30);
            d.AddStatic(kWide, "Wide", 50, 20, 200, 40);  // overlaps both
        };
        ASSERT_TRUE(w.Open());
        regions.MouseClickRegionsInit(w);
        regions.AddMouseClickControl(kLeft, kClickLeft, kHoverLeft);
        regions.AddMouseClickControl(kRight, kClickRight, 0);
        regions.AddMouseClickControl(kWide, kClickWide, kHoverWide);
        w.commands.clear();
    }
    // The regions' commands posted since the last call (the window posts commands of its own).
    std::vector<int> Posted() {
        Settle(50);
        std::vector<int> ids;
        for (int id : w.Ids())
            if (id > 400 && id < 900) ids.push_back(id);
        w.commands.clear();
        return ids;
    }
    ControlsWindow w{320, 120};
    LMouseClickRegions regions;
};

TEST_F(ClickRegionsTest, RegionsAreTheControlsRectanglesNewestFirst) {
    std::vector<int> ids;
    for (const auto& r : regions.Regions()) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int>{kWide, kRight, kLeft}));
    const auto& wide = regions.Regions().front();
    EXPECT_EQ((std::vector<int>{wide.left, wide.top, wide.width, wide.height}), (std::vector<int>{50, 20, 200, 40}));
    // Moving the control later does not move its region.
    w.MoveControlPixels(kWide, 0, 0, 10, 10);
    EXPECT_EQ(regions.Regions().front().left, 50);
}

TEST_F(ClickRegionsTest, ClicksGoToTheRegionAddedLast) {
    struct Case {
        int x, y;
        std::vector<int> posted;
    };
    const Case cases[] = {
        {15, 12, {kClickLeft}},    // only Left
        {60, 25, {kClickWide}},    // Left and Wide: Wide was added last
        {205, 12, {kClickRight}},  // only Right
        {240, 50, {kClickWide}},   // Right's bottom edge is excluded: Wide only
        {310, 100, {}},            // nothing
        {110, 12, {}},             // the right edge of Left is outside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        regions.EvLButtonDown(c.x, c.y);
        EXPECT_EQ(Posted(), c.posted);
    }
}

// A real click on a static text (which has no window of its own) reaches the regions through the
// window's content view; so does one on the window's bare background, outside every region.
TEST_F(ClickRegionsTest, RealClicksOnStaticTextsReachTheRegions) {
    struct Case {
        int id;
        int dx, dy;  // from the control's top left corner, in pixels
        std::vector<int> posted;
    };
    const Case cases[] = {
        {kRight, 60, 5, {kClickRight}},
        {kLeft, 5, 5, {kClickLeft}},
        {kWide, 100, 30, {kClickWide}},
        {kRight, 80, 60, {}},  // below every text: the background
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Rect r = w.ScreenRect(c.id);
        Click(int(r.x) + c.dx, int(r.y) + c.dy);
        std::vector<int> posted;
        PumpUntil([&] {
            for (int id : Posted()) posted.push_back(id);
            return !posted.empty();
        }, c.posted.empty() ? 500 : qtest::kReadyMs);
        EXPECT_EQ(posted, c.posted);
    }
}

TEST_F(ClickRegionsTest, HoverCommandsAndTheCursor) {
    LGuiCursor::SetArrow();
    regions.EvMouseMove(15, 12);  // Left
    EXPECT_EQ(Posted(), (std::vector<int>{kHoverLeft}));
    EXPECT_EQ(regions.HoveredId(), kLeft);
    EXPECT_TRUE(regions.IsHandCursorShown());
    EXPECT_EQ(platform::ui::CurrentCursor(), platform::ui::Cursor::PointingHand);
    regions.EvMouseMove(16, 13);  // still Left: nothing posted again
    EXPECT_EQ(Posted(), std::vector<int>{});
    // Into the overlap: Wide comes first in the list and differs from the hovered id, then Left,
    // which now differs from Wide: both hover commands, Left hovered last.
    regions.EvMouseMove(60, 25);
    EXPECT_EQ(Posted(), (std::vector<int>{kHoverWide, kHoverLeft}));
    EXPECT_EQ(regions.HoveredId(), kLeft);
    // Out of every region: the arrow once, no hovered region.
    regions.EvMouseMove(310, 100);
    EXPECT_EQ(platform::ui::CurrentCursor(), platform::ui::Cursor::Arrow);
    EXPECT_EQ(regions.HoveredId(), 0);
    EXPECT_FALSE(regions.IsHandCursorShown());
    // Moving outside again leaves the cursor alone (a view's own cursor stays).
    LGuiCursor::SetOpenHand();
    regions.EvMouseMove(312, 101);
    EXPECT_EQ(platform::ui::CurrentCursor(), platform::ui::Cursor::OpenHand);
    LGuiCursor::SetArrow();
    // Right has no hover command: entering it posts nothing but shows the hand.
    regions.EvMouseMove(205, 12);
    EXPECT_EQ(Posted(), std::vector<int>{});
    EXPECT_EQ(regions.HoveredId(), kRight);
    EXPECT_EQ(platform::ui::CurrentCursor(), platform::ui::Cursor::PointingHand);
}

}  // namespace
