// ctest-labels: gui
// The layout table without a display: sharing extra space by weights, rigid columns, spans, stacking,
// responsive columns, stepping down the breakpoints, the default width scales, hidden cells and
// empty tables, against a window that records the control moves.
#include "layoutfake.h"

#include <vector>

namespace {

using layouttest::Control;
using layouttest::Rect;
using layouttest::RecordingWindow;

// Lays a table out as its dialog would: measured for the width first.
void LayOut(LGUILayoutTable& t, RecordingWindow& w, int width, int height)
{
    t.topLevel = true;
    t.Layout(w, 0, 0, width, height);
}

// A cell that records the scales it is measured at. Its breakpoint is the highest of its own
// breakpoints below the scale; it needs `wideMin` pixels above `fitsAt` and 100 at or below it.
class ScaleProbe : public LGUILayoutCell {
public:
    ScaleProbe(std::vector<double>& seen, std::vector<double> breaks, int wide, double fits)
        : scales(seen), breakpoints(std::move(breaks)), wideMin(wide), fitsAt(fits) {}
    void MeasureMinWidthResponsive(double scale) override
    {
        scales.push_back(scale);
        breakpoint = 2.0;
        for (double b : breakpoints)
            if (b < scale && (breakpoint == 2.0 || b > breakpoint))
                breakpoint = b;
        attr.minWidth = scale <= fitsAt ? 100 : wideMin;
    }
    void Layout(LLayoutWindow&, int, int, int, int) override {}
    LGUILayoutCell* Duplicate() const override { return nullptr; }

    std::vector<double>& scales;
    std::vector<double> breakpoints;
    int wideMin;
    double fitsAt;
};

TEST(LayoutTable, ExtraWidthSharedByCumulativeWeights)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.AddCell(Control(1, 50, 20, 100, 0));
    t.AddCell(Control(2, 50, 20, 300, 0));
    t.EndTable(w);
    LayOut(t, w, 100 + 400, 20);
    EXPECT_EQ(t.attr.minWidth, 100);
    // The boundary between them moves by a quarter of the 400 extra pixels, the last by all of it.
    EXPECT_EQ(w.At(1), (Rect{0, 0, 150, 20}));
    EXPECT_EQ(w.At(2), (Rect{150, 0, 350, 20}));
    EXPECT_EQ(t.colLayout.data[2], 500);
}

TEST(LayoutTable, OneRigidCellMakesItsColumnRigid)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.AddCell(Control(1, 80, 20));           // rigid
    t.AddCell(Control(3, 10, 20, 100, 0));
    t.StartRow();
    t.AddCell(Control(2, 40, 20, 100, 0));   // elastic, same column
    t.EndTable(w);
    for (int width : {90, 300, 1000}) {
        LayOut(t, w, width, 40);
        EXPECT_EQ(w.At(1), (Rect{0, 0, 80, 20})) << width;
        EXPECT_EQ(w.At(2), (Rect{0, 20, 80, 20})) << width;  // gets the column, not more
        EXPECT_EQ(w.At(3), (Rect{80, 0, width - 80, 20})) << width;
    }
}

TEST(LayoutTable, SpanningCellWidensOnlyTheLastColumnOfItsSpan)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.AddCell(Control(1, 50, 10));
    t.AddCell(Control(2, 40, 10));
    t.StartRow();
    LGUILayoutCell* wide = t.AddCell(Control(3, 150, 10));
    wide->attr.spanX = 2;
    t.EndTable(w);
    t.Measure();
    EXPECT_EQ(t.columnCount, 2);
    EXPECT_EQ(t.colMin.data[1], 50);   // the first column keeps its own minimum
    EXPECT_EQ(t.colMin.data[2], 150);  // the second widens by the shortfall of 60
    LayOut(t, w, 150, 20);
    EXPECT_EQ(w.At(3), (Rect{0, 10, 150, 10}));
    EXPECT_EQ(w.At(2), (Rect{50, 0, 40, 10}));
}

TEST(LayoutTable, RowSpanAndEmptyRowsCountInTheGrid)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    LGUILayoutCell* tall = t.AddCell(Control(1, 10, 50));
    tall->attr.spanY = 2;
    t.AddCell(Control(2, 10, 10));
    t.StartRow();
    t.AddCell(Control(3, 10, 10));  // starts in column 0 of grid row 1, beside the tall cell
    t.StartRow();                   // an empty row
    t.EndTable(w);
    t.Measure();
    EXPECT_EQ(t.rowCount, 3);
    EXPECT_EQ(t.attr.minHeight, 50);  // row 0 10, row 1 grows to 40 for the tall cell
    EXPECT_EQ(t.rowMin.data[1], 10);
    EXPECT_EQ(t.rowMin.data[2], 50);
}

TEST(LayoutTable, StackingThresholdAndItsBreakpoint)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.stackingEnabled = true;
    t.stackingThreshold = 0.6;
    t.AddCell(Control(1, 100, 20));
    t.AddCell(Control(2, 60, 30, 100, 0));
    t.EndTable(w);

    t.MeasureMinWidthResponsive(0.6);
    EXPECT_TRUE(t.stacked);
    EXPECT_EQ(t.attr.minWidth, 100);
    EXPECT_EQ(t.attr.minHeight, 50);
    EXPECT_EQ(t.attr.weightY, 0);
    EXPECT_EQ(t.attr.maxWidth, kLayoutUnbounded);  // the elastic cell is unbounded

    t.MeasureMinWidthResponsive(1.0);
    EXPECT_FALSE(t.stacked);
    EXPECT_EQ(t.attr.minWidth, 160);
    EXPECT_DOUBLE_EQ(t.breakpoint, 0.6);

    // Stacked: one under the other, the rigid cell at its width by its alignment, the elastic one
    // across the whole width.
    t.topLevel = false;
    t.MeasureMinWidthResponsive(0.3);
    t.Layout(w, 5, 7, 300, 999);
    EXPECT_EQ(w.At(1), (Rect{5, 7, 100, 20}));
    EXPECT_EQ(w.At(2), (Rect{5, 27, 300, 30}));
}

TEST(LayoutTable, ResponsiveColumnHidesBelowItsScale)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.AddCell(Control(1, 100, 20));
    t.AddCell(Control(2, 50, 20, 100, 0));
    t.EndTable(w);
    t.columns.SetSize(1);
    t.columns.data[0] = LGUILayoutTableColumnAttributes();
    t.columns.data[0].responsive = true;
    t.columns.data[0].minScale = 0.6;

    t.MeasureMinWidthResponsive(1.0);
    EXPECT_TRUE(t.columns.data[0].visible);
    EXPECT_NEAR(t.breakpoint, 0.5999, 1e-12);
    EXPECT_EQ(t.attr.minWidth, 150);

    t.MeasureMinWidthResponsive(0.3);
    EXPECT_FALSE(t.columns.data[0].visible);
    EXPECT_EQ(t.attr.minWidth, 50);
    t.topLevel = false;
    t.MeasureMinHeightForWidth(200);
    t.Layout(w, 0, 0, 200, 20);
    EXPECT_TRUE(w.Hidden(1));
    EXPECT_EQ(w.At(2), (Rect{0, 0, 200, 20}));  // the hidden column takes no width
    EXPECT_EQ(w.At(1).w, 0);

    // Back at a wide scale the column's cells are shown again at the next layout.
    t.MeasureMinWidthResponsive(1.0);
    t.Layout(w, 0, 0, 200, 20);
    EXPECT_FALSE(w.Hidden(1));
    EXPECT_EQ(w.At(1), (Rect{0, 0, 100, 20}));
}

TEST(LayoutTable, TopLevelStepsDownTheBreakpointsUntilItFits)
{
    struct Case {
        int width;  // pixels, W = 8
        std::vector<double> breaks;
        int wideMin;
        double fitsAt;
        std::vector<double> scales;
    } cases[] = {
        {500, {0.3}, 400, 0, {1.0}},                     // fits at once
        {500, {0.6, 0.3}, 600, 0.6, {1.0, 0.6}},         // the first step fits
        {500, {0.6, 0.3}, 600, 0, {1.0, 0.6, 0.3}},      // steps down while nothing fits
        {500, {}, 600, 0, {1.0}},                        // no lower breakpoint: overflows
        {200, {0.3}, 600, 0, {0.3}},                     // nothing below the narrowest scale
        {1100, {1.0, 0.6}, 2000, 1.0, {1.5, 1.0}},
    };
    RecordingWindow w;
    for (const Case& c : cases) {
        std::vector<double> seen;
        LGUILayoutTable t(&w);
        t.StartTable(w);
        t.AddCell(new ScaleProbe(seen, c.breaks, c.wideMin, c.fitsAt));
        t.EndTable(w);
        LayOut(t, w, c.width, 20);
        EXPECT_EQ(seen, c.scales) << c.width;
    }
}

TEST(LayoutTable, DefaultWidthScales)
{
    struct Case {
        float charWidth;
        int widthInW;
        double scale;
    } cases[] = {
        {8, 30, 0.3}, {8, 31, 0.6}, {8, 40, 0.6}, {8, 60, 0.6}, {8, 61, 1.0}, {8, 100, 1.0},
        {8, 101, 1.25}, {8, 125, 1.25}, {8, 126, 1.5}, {8, 400, 1.5}, {0.4f, 100, 0.3},
        {16, 100, 1.0}, {7.5f, 40, 0.6},  // W rounds to 8
    };
    for (const Case& c : cases) {
        RecordingWindow w(c.charWidth, 17);
        LGUILayoutTable t(&w);
        const int pixels = static_cast<int>(c.widthInW * static_cast<int>(c.charWidth + 0.5f));
        EXPECT_DOUBLE_EQ(t.GetDefaultResponsiveWidthScale(w, pixels), c.scale) << c.charWidth << " " << c.widthInW;
    }
    RecordingWindow w;
    LGUILayoutRootTable root(&w);
    EXPECT_DOUBLE_EQ(root.GetDefaultResponsiveWidthScale(w, 40 * 8), 2.0);
    root.responsiveMode = 1;
    EXPECT_DOUBLE_EQ(root.GetDefaultResponsiveWidthScale(w, 40 * 8), 0.6);
}

TEST(LayoutTable, HiddenCellTakesNoSpaceAndItsRowCloses)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.AddRowControl(1, LLayoutAttr(100, 20, 0, 0));
    t.AddRowControl(2, LLayoutAttr(200, 30, 0, 0));
    t.AddRowControl(3, LLayoutAttr(100, 40, 0, 0));
    t.EndTable(w);
    t.Measure();
    EXPECT_EQ(t.attr.minWidth, 200);
    EXPECT_EQ(t.attr.minHeight, 90);

    t.SetControlDisplay(w, 2, false);
    EXPECT_TRUE(w.Hidden(2));
    w.moves.clear();
    LayOut(t, w, 100, 60);
    EXPECT_EQ(t.attr.minWidth, 100);
    EXPECT_EQ(t.attr.minHeight, 60);
    EXPECT_FALSE(w.Moved(2));
    EXPECT_EQ(w.At(3).y, 20);  // directly under the first row

    t.SetControlDisplay(w, 2, true);
    EXPECT_FALSE(w.Hidden(2));
    LayOut(t, w, 200, 90);
    EXPECT_EQ(w.At(3).y, 50);
}

TEST(LayoutTable, EmptyTableMeasuresNothingAndPlacesNothing)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.EndTable(w);
    LayOut(t, w, 300, 200);
    EXPECT_EQ(t.attr.minWidth, 0);
    EXPECT_EQ(t.attr.minHeight, 0);
    EXPECT_TRUE(w.moves.empty());
    EXPECT_TRUE(w.shown.empty());
}

TEST(LayoutTable, AlignmentInsideASlotAndElasticMaxima)
{
    struct Case {
        LGUILayoutAttributes a;
        Rect expected;  // in a 200 x 100 slot at (10, 20)
    } cases[] = {
        {LLayoutAttr(50, 10, 0, 0, kLayoutAlignStart, kLayoutAlignStart), {10, 20, 50, 10}},
        {LLayoutAttr(50, 10, 0, 0, kLayoutAlignCentre, kLayoutAlignCentre), {85, 65, 50, 10}},
        {LLayoutAttr(50, 10, 0, 0, kLayoutAlignEnd, kLayoutAlignEnd), {160, 110, 50, 10}},
        {LLayoutAttr(50, 10, 100, 100), {10, 20, 200, 100}},
        {[] {
             auto a = LLayoutAttr(50, 10, 100, 100, kLayoutAlignCentre, kLayoutAlignEnd);
             a.maxWidth = 120;
             a.maxHeight = 30;
             return a;
         }(),
         {50, 90, 120, 30}},
        {LLayoutAttr(51, 11, 0, 0, kLayoutAlignCentre, kLayoutAlignCentre), {84, 64, 51, 11}},
    };
    for (const Case& c : cases) {
        RecordingWindow w;
        LGUILayoutTable outer(&w);
        outer.StartTable(w);
        // A spacer column keeps the slot at 200 x 100 whatever the cell's own weights.
        outer.AddCell(new LGUILayoutControl(7, c.a));
        outer.AddCell(new LGUILayoutSpacer(LLayoutAttr(0, 100, 0, 0)));  // the row is 100 high
        outer.StartRow();
        outer.AddCell(new LGUILayoutSpacer(LLayoutAttr(200, 0, 0, 0)));  // the column 200 wide
        outer.EndTable(w);
        outer.Measure();
        outer.MeasureMinHeightForWidth(200);
        outer.topLevel = false;
        outer.Layout(w, 10, 20, 200, 100);
        EXPECT_EQ(w.At(7), c.expected);
    }
}

}  // namespace
