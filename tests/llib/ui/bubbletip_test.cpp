// ctest-labels: gui graphics
// Bubble tips without a display: the content's sizes with each arrow side, the placement table
// around an anchor, the fall-backs when a place does not fit the main screen (at a point and at a
// control), the text set again, hiding when the 10-second timer fires, the modal rule, and the
// bubble drawn off-screen with its arrow.
#include <llib/ui/window/lbubbletip.h>
#include <platform/canvas.h>

#include <gtest/gtest.h>

namespace {

using platform::ui::Rect;

// Text is 100 × 20 points; the screen 1000 × 800 unless a test narrows it.
class FixedTip : public LCocoaTooltipImpl {
public:
    // The base gets an empty text first, because the stub below can only be set once the view
    // exists; SetText then gives the tip its real text with the fixed measure in place.
    explicit FixedTip(const std::string& text = "A tip", bool bubble = true) : LCocoaTooltipImpl(std::string(), bubble) {
        view.measure = [](const std::string&, double, double) { return LBubbleSize{100, 20}; };
        SetText(text);
    }
    // Returned by value and asked for again on later moves, so a test can shrink the screen
    // between two placements of the same tip.
    Rect MainScreen() const override { return screen; }
    bool CanShow() const override { return showable; }
    // Keeps the frame instead of opening a panel, so the length of shows tells how often the tip
    // was put on screen or placed again.
    void PanelShow(const Rect& f) override { shows.push_back(f); }
    void PanelHide() override { ++hides; }
    Rect screen{0, 0, 1000, 800};
    bool showable = true;
    std::vector<Rect> shows;
    int hides = 0;
};

TEST(BubbleTip, SizesWithEachArrowSide) {
    FixedTip tip;
    EXPECT_EQ(tip.view.arrowSize, 7);
    EXPECT_EQ(tip.view.textMargin, 5);
    EXPECT_EQ(tip.view.cornerRadius, 3);
    // The 5-point margin counts on both sides: 100 + 2 * 5 = 110 wide and 20 + 2 * 5 = 30 high.
    EXPECT_EQ(tip.view.SizeTextContainer(), (LBubbleSize{110, 30}));
    // An arrow adds its 7 points to the height at the top or bottom, to the width at the left or
    // right, and to both at a corner. The unknown side 42 counts as no arrow.
    const std::vector<std::pair<int, LBubbleSize>> cases = {
        {kArrowNone, {110, 30}},       {kArrowTop, {110, 37}},         {kArrowBottom, {110, 37}},
        {kArrowLeft, {117, 30}},       {kArrowRight, {117, 30}},       {kArrowTopLeft, {117, 37}},
        {kArrowTopRight, {117, 37}},   {kArrowBottomLeft, {117, 37}},  {kArrowBottomRight, {117, 37}},
        {42, {110, 30}},
    };
    for (auto [side, size] : cases) EXPECT_EQ(tip.view.GetSizeWithArrow(side), size) << "side " << side;
    // A plain box has no arrow and a 2-point margin.
    FixedTip plain("Plain", false);
    EXPECT_EQ(plain.view.GetSize(), (LBubbleSize{104, 24}));
    // The wrapping width takes only widths above the margins.
    EXPECT_FALSE(tip.view.SetMaxWidthPts(10));
    // A width of 10 is used up by the two margins, so the call is refused and the old limit stays.
    // The accepted 200 is stored without them: 200 - 2 * 5 = 190.
    EXPECT_EQ(tip.view.maxTextWidth, 290);
    EXPECT_TRUE(tip.view.SetMaxWidthPts(200));
    EXPECT_EQ(tip.view.maxTextWidth, 190);
    EXPECT_FALSE(tip.view.SetFontSizePts(0));
}

TEST(BubbleTip, PlacementTable) {
    // One size serves every row, since the function under test is static and takes the size from
    // its caller; a live tip's size changes with its arrow side.
    const LBubbleSize s{117, 37};
    struct Case {
        int place;
        Rect rect;
        int arrow;
        const char* where;
    };
    // Y grows downwards, so "above" subtracts the height. The centred places take off half a side,
    // 58.5 or 18.5, without rounding to whole points.
    const std::vector<Case> cases = {
        {0, {500, 400, 117, 37}, kArrowTopLeft, "below, to the right"},
        {1, {500 - 58.5, 400, 117, 37}, kArrowTop, "below, centred"},
        {2, {500 - 117, 400, 117, 37}, kArrowTopRight, "below, to the left"},
        {3, {500, 400 - 37, 117, 37}, kArrowBottomLeft, "above, to the right"},
        {4, {500 - 58.5, 400 - 37, 117, 37}, kArrowBottom, "above, centred"},
        {5, {500 - 117, 400 - 37, 117, 37}, kArrowBottomRight, "above, to the left"},
        {6, {500, 400 - 18.5, 117, 37}, kArrowLeft, "right, centred vertically"},
        {7, {500 - 117, 400 - 18.5, 117, 37}, kArrowRight, "left, centred vertically"},
        {8, {500, 400, 117, 37}, kArrowNone, "any other place"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LCocoaTooltipImpl::OffsetTooltipRect(c.place, 500, 400, s), c.rect) << c.where;
        EXPECT_EQ(LCocoaTooltipImpl::GetArrowSideFor(c.place), c.arrow) << c.where;
    }
}

TEST(BubbleTip, AtAPointTheFirstPlaceThatFits) {
    FixedTip tip;
    tip.MoveToScreenPoint(500, 400);
    EXPECT_EQ(tip.tooltipPlace, kPlaceBelowRight) << "the current place fits";
    EXPECT_EQ(tip.Frame(), (Rect{500, 400, 117, 37}));
    EXPECT_EQ(tip.view.arrowSide, kArrowTopLeft);
    // In the bottom-right corner only above-left fits.
    tip.MoveToScreenPoint(990, 790);
    // To the right the bubble would end at 990 + 117 = 1107, below at 790 + 37 = 827. Even left
    // and centred vertically it is 30 high and reaches 805, past the bottom at 800.
    EXPECT_EQ(tip.tooltipPlace, kPlaceAboveLeft);
    EXPECT_EQ(tip.Frame(), (Rect{990 - 117, 790 - 37, 117, 37}));
    // At the bottom-left, above to the right.
    tip.tooltipPlace = kPlaceBelowRight;
    tip.MoveToScreenPoint(10, 790);
    // This place spans 10 to 127 across and 753 to 790 down, while the centred one above would
    // start at 10 - 55 = -45.
    EXPECT_EQ(tip.tooltipPlace, kPlaceAboveRight);
    // Nowhere: place 0.
    tip.screen = Rect{0, 0, 50, 50};
    tip.MoveToScreenPoint(25, 25);
    // Even the narrowest bubble is 110 wide, too much for a screen of 50. The frame is still
    // worked out from the anchor and simply runs off the screen.
    EXPECT_EQ(tip.tooltipPlace, kPlaceBelowRight);
    EXPECT_EQ(tip.Frame(), (Rect{25, 25, 117, 37}));
}

TEST(BubbleTip, AtAControlBelowAboveLeftRightThenTheCentre) {
    struct Case {
        Rect screen, control;
        int place;
        double ax, ay;
        const char* what;
    };
    // The anchor is the middle of the control's edge facing the tip. In the first row that is 400
    // + 80 / 2 = 440 and 300 + 24 = 324; in the second, below would end at 794 + 37 = 831, so the
    // top edge at 770 is used.
    const std::vector<Case> cases = {
        {{0, 0, 1000, 800}, {400, 300, 80, 24}, kPlaceBelow, 440, 324, "below, arrow on top"},
        {{0, 0, 1000, 800}, {400, 770, 80, 24}, kPlaceAbove, 440, 770, "near the bottom: above, arrow below"},
        {{0, 0, 1000, 60}, {900, 15, 80, 30}, kPlaceLeft, 900, 30, "neither below nor above: left"},
        {{0, 0, 1000, 60}, {0, 15, 20, 30}, kPlaceRight, 20, 30, "at the left edge: right, arrow left"},
    };
    for (const Case& c : cases) {
        FixedTip tip;
        tip.screen = c.screen;
        tip.MoveToRect(c.control);
        EXPECT_EQ(tip.tooltipPlace, c.place) << c.what;
        EXPECT_EQ(tip.anchorX, c.ax) << c.what;
        EXPECT_EQ(tip.anchorY, c.ay) << c.what;
        EXPECT_TRUE(tip.IsTooltipFit()) << c.what;
    }
    // Fits nowhere: at the control's centre, by the point's own fall-back.
    FixedTip tip;
    tip.screen = Rect{0, 0, 60, 60};
    tip.MoveToRect(Rect{10, 10, 40, 40});
    // The control covers 10 to 50 both ways, leaving 10 points on each side, so the anchor becomes
    // its centre, 10 + 40 / 2 = 30.
    EXPECT_EQ(tip.anchorX, 30);
    EXPECT_EQ(tip.anchorY, 30);
    EXPECT_EQ(tip.tooltipPlace, kPlaceBelowRight);
}

TEST(BubbleTip, HidesWhenTheTimerFires) {
    FixedTip tip;
    tip.MoveToScreenPoint(500, 400);
    tip.Show();
    EXPECT_TRUE(tip.IsShown());
    ASSERT_EQ(tip.shows.size(), 1u);
    EXPECT_TRUE(tip.TimerPending(LCocoaTooltipImpl::kTimerHide));
    EXPECT_EQ(LCocoaTooltipImpl::kHideAfterMs, 10000u);
    // Calling the handler directly stands in for the ten-second wait; it has to hide the panel and
    // also leave no timer pending.
    tip.EvTimer(LCocoaTooltipImpl::kTimerHide);
    EXPECT_FALSE(tip.IsShown());
    EXPECT_EQ(tip.hides, 1);
    EXPECT_FALSE(tip.TimerPending(LCocoaTooltipImpl::kTimerHide));
    // A press anywhere hides it too.
    tip.Show();
    tip.EvMouseDown();
    EXPECT_FALSE(tip.IsShown());
    // Not shown while another window runs modally.
    tip.showable = false;
    tip.Show();
    EXPECT_FALSE(tip.IsShown());
    // Only the two successful calls were recorded: the refused Show never got as far as PanelShow.
    EXPECT_EQ(tip.shows.size(), 2u);
}

TEST(BubbleTip, TheSameTextDoesNotMoveIt) {
    FixedTip tip;
    tip.MoveToScreenPoint(500, 400);
    tip.Show();
    // Counted after Show, so that any further entry can only come from SetText.
    const std::size_t shows = tip.shows.size();
    tip.SetText("A tip");
    EXPECT_EQ(tip.shows.size(), shows);
    tip.SetText("Another tip");
    // The stub gives both texts the same size, so it is the changed text, not a changed size, that
    // causes the new placement.
    EXPECT_EQ(tip.shows.size(), shows + 1) << "a new text places it again";
}

TEST(BubbleTip, DrawnWithItsArrow) {
    FixedTip tip;
    tip.view.SetArrowSide(kArrowTop);
    // Read after the arrow side is set, because the arrow's 7 points are part of the height the
    // surface needs.
    const LBubbleSize s = tip.view.GetSize();  // 110 × 37
    platform::draw::Surface surface(static_cast<int>(s.w), static_cast<int>(s.h));
    platform::draw::Canvas canvas(surface.Cairo());
    tip.view.Draw(canvas);
    // The mask drops the top byte, the alpha, so these checks compare colour only; the empty spot
    // further down is judged by its alpha instead.
    auto grey = [&](int x, int y) { return surface.Pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(grey(30, 25), 0xEBEBEBu) << "the body";
    // The arrow fills the top 7 rows and widens by a point on each side per row, so at row 5 it
    // covers about 50 to 60.
    EXPECT_EQ(grey(55, 5), 0xEBEBEBu) << "inside the arrow, under its tip";
    EXPECT_EQ(surface.Pixel(10, 3) >> 24, 0u) << "beside the arrow: nothing";
    const auto arrow = tip.view.ArrowPoints();
    ASSERT_EQ(arrow.size(), 3u);
    EXPECT_EQ(arrow[1].y, 0) << "the tip on the drawn area's edge";
    EXPECT_EQ(arrow[1].x, 55) << "over the middle of the body";
    // The points run left base, tip, right base, so the difference is positive: 62 - 48 = 14.
    EXPECT_EQ(arrow[2].x - arrow[0].x, 14) << "a base of twice the arrow size";
}

}  // namespace
