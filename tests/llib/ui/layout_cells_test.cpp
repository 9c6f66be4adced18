// ctest-labels: gui
// The layout engine's builders and cell kinds without a display: the standard button row, margins,
// label-and-control boxes, boxes, groups, swap cells, the cells of fixed-height controls, embedded
// windows, master-detail and wrapper cells, against a window that records the control moves.
#include "layoutfake.h"

#include <llib/ui/window/lmacwindow.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using layouttest::Control;
using layouttest::Rect;
using layouttest::RecordingWindow;
using layouttest::Rows;

// A dialog's root table of window `w`, picking the scale from the width.
struct Root {
    // The table keeps a pointer to the window, so a test declares its RecordingWindow before the
    // Root and the window outlives the table. Because StartTable already runs here, a test adds
    // its cells straight away.
    explicit Root(RecordingWindow& win) : w(win), t(&win)
    {
        // Set before StartTable, so the table is already in this mode when its first cells are
        // added.
        t.responsiveMode = 1;
        t.StartTable(w);
    }
    void LayOut(int width, int height)
    {
        // This table is laid out directly and not by a parent. Cells handed to a swap or wrapper
        // cell carry false here, as the tests for those kinds check.
        t.topLevel = true;
        t.Layout(w, 0, 0, width, height);
    }
    RecordingWindow& w;
    LGUILayoutRootTable t;
};

// The first cell of kind T found depth first under `cell`.
template <class T>
T* Find(LGUILayoutCell* cell)
{
    // The cell itself is tried before its children, so a match hides others nested inside it. A
    // null cell fails both casts and gives null.
    if (auto* hit = dynamic_cast<T*>(cell))
        return hit;
    // The search goes down through tables only. A form held by a cell that is not a table is not
    // searched, so the tests reach forms through members such as wideCell.
    if (auto* t = dynamic_cast<LGUILayoutTable*>(cell)) {
        for (auto& row : Rows(*t))
            for (LGUILayoutCell* c : row)
                if (T* hit = Find<T>(c))
                    return hit;
    }
    return nullptr;
}

// What a one-row box holds, as "ok", "cancel", "help", a number for another control, "gap <w>" for
// a fixed spacer, "fill <w>" for an elastic one.
std::vector<std::string> Describe(LGUILayoutCell* box)
{
    std::vector<std::string> out;
    // A null cell or one that is not a table gives an empty list, so a wrong kind of box shows up
    // as a failed comparison and not as a crash.
    auto* t = dynamic_cast<LGUILayoutTable*>(box);
    if (!t)
        return out;
    // Rows are run together in the result, so the list does not show where one row ends; tests
    // that care about rows count them through Rows.
    for (auto& row : Rows(*t))
        for (LGUILayoutCell* c : row) {
            // The three command ids are matched before the plain number case, so they come out as
            // words. A negative id that is none of them is taken for a spacer, and a horizontal
            // weight other than zero makes it "fill" instead of "gap".
            const int id = c->IdGet();
            if (id == kCmdOk)
                out.push_back("ok");
            else if (id == kCmdCancel)
                out.push_back("cancel");
            else if (id == kCmdHelp)
                out.push_back("help");
            else if (id >= 0)
                out.push_back(std::to_string(id));
            else
                out.push_back((c->attr.weightX ? "fill " : "gap ") + std::to_string(c->attr.minWidth));
        }
    return out;
}

// ------------------------------------------------------------------------------ button row

TEST(LayoutButtonRow, FillerKeepsTheRowSixtyCharactersWide)
{
    RecordingWindow w;  // W 8, H 17
    Root root(w);
    // The last -1 asks for the default width of the special button, which matters only when its id
    // is positive.
    root.t.AddOkCancelHelpSpecial(true, true, true, 0, -1, -1, -1);
    root.t.EndTable(w);
    auto* swap = Find<LGUILayoutResponsiveSwapCell>(&root.t);
    ASSERT_NE(swap, nullptr);
    EXPECT_DOUBLE_EQ(swap->threshold, 0.3);
    // 480 - 32 - 21 - 96 - 10 - 96
    EXPECT_EQ(Describe(swap->wideCell), (std::vector<std::string>{"help", "fill 225", "cancel", "gap 10", "ok"}));
    // The narrow form has the same buttons in the same order, but its filler shrinks to 10 pixels
    // instead of padding the row to 480.
    EXPECT_EQ(Describe(swap->narrowCell), (std::vector<std::string>{"help", "fill 10", "cancel", "gap 10", "ok"}));

    // 480 is 60 characters of 8 pixels, exactly the minimum of the wide form, and 53 is the 21
    // pixel button height with 16 above and below.
    root.LayOut(480, 53);
    EXPECT_FALSE(swap->narrowActive);
    EXPECT_EQ(root.t.attr.minWidth, 480);
    EXPECT_EQ(root.t.attr.minHeight, 16 + 21 + 16);
    // OK starts at 368 and Cancel at 262. Help ends at 37, and 37 plus the filler of 225 is 262,
    // so the row closes without a remainder.
    EXPECT_EQ(w.At(kCmdOk), (Rect{480 - 16 - 96, 16, 96, 21}));
    EXPECT_EQ(w.At(kCmdCancel), (Rect{480 - 16 - 96 - 10 - 96, 16, 96, 21}));
    EXPECT_EQ(w.At(kCmdHelp), (Rect{16, 16, 21, 21}));

    // Wider: OK stays at the right margin, Help at the left.
    root.LayOut(800, 53);
    // The 320 extra pixels all go to the filler, which grows from 225 to 545; buttons and gaps
    // keep their widths, and OK moves to 688.
    EXPECT_EQ(w.At(kCmdOk), (Rect{800 - 16 - 96, 16, 96, 21}));
    EXPECT_EQ(w.At(kCmdHelp), (Rect{16, 16, 21, 21}));
}

TEST(LayoutButtonRow, WhichButtonsAndGaps)
{
    // A special id of zero or below means no special button, so the row with -5 matches the row
    // with 0. A special width of -1 gives 96, as the lone button 77 shows: 480 - 32 - 96 leaves
    // 352. In the last case the sum is 448 - 21 - 300 - 10 - 96 - 10 - 96 = -85, and the filler
    // stops at 0 instead of going negative.
    struct Case {
        bool ok, cancel, help;
        int specialId, specialWidth;
        std::vector<std::string> wide;
    } cases[] = {
        {true, false, false, 0, -1, {"fill 352", "ok"}},
        {false, true, false, 0, -1, {"fill 352", "cancel"}},
        {true, true, false, 0, -1, {"fill 246", "cancel", "gap 10", "ok"}},
        {true, true, false, -5, -1, {"fill 246", "cancel", "gap 10", "ok"}},
        {true, true, false, 77, 50, {"fill 186", "77", "gap 10", "cancel", "gap 10", "ok"}},
        {false, false, false, 77, -1, {"fill 352", "77"}},
        {false, false, true, 0, -1, {"help", "fill 427"}},
        {true, true, true, 77, 300, {"help", "fill 0", "77", "gap 10", "cancel", "gap 10", "ok"}},  // over budget
    };
    for (const Case& c : cases) {
        RecordingWindow w;
        // Each case gets its own root, since Find returns the first swap cell in the tree and
        // would keep finding that of an earlier case.
        Root root(w);
        root.t.AddOkCancelHelpSpecial(c.ok, c.cancel, c.help, c.specialId, -1, -1, c.specialWidth);
        auto* swap = Find<LGUILayoutResponsiveSwapCell>(&root.t);
        ASSERT_NE(swap, nullptr);
        EXPECT_EQ(Describe(swap->wideCell), c.wide) << c.ok << c.cancel << c.help << " " << c.specialId;
    }
}

TEST(LayoutButtonRow, SpansTheGridAndNeedsAWindow)
{
    RecordingWindow w;
    Root root(w);
    root.t.AddCell(Control(1, 10, 10));
    root.t.AddCell(Control(2, 10, 10));
    root.t.AddCell(Control(3, 10, 10));
    root.t.StartRow();
    root.t.AddCell(Control(4, 10, 10));
    // The second row is still open with one cell. The builder starts a third row for the buttons
    // and spans it over the widest row so far, three cells, not over the row just before it.
    root.t.AddOkCancelHelpSpecial(true, true, false, 0, -1, -1, -1);
    auto rows = Rows(root.t);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[2].size(), 1u);
    EXPECT_EQ(rows[2][0]->attr.spanX, 3);

    // Button sizes come from the window's character metrics. Without a window the builder leaves
    // before it starts a row, so the table stays untouched.
    LGUILayoutTable bare;
    bare.AddOkCancelHelpSpecial(true, true, true, 0, -1, -1, -1);
    EXPECT_EQ(bare.rows, nullptr);
    EXPECT_EQ(bare.currentRow, nullptr);
}

TEST(LayoutButtonRow, NarrowWindowShowsTheNarrowForm)
{
    RecordingWindow w;
    Root root(w);
    root.t.AddOkCancelHelpSpecial(true, false, true, 0, -1, -1, -1);
    // 30 characters are 240 pixels, below the 480 of the wide form. The narrow form needs 159, and
    // the remaining 81 pixels widen its filler from 10 to 91, which puts OK at 128.
    root.LayOut(30 * 8, 53);
    auto* swap = Find<LGUILayoutResponsiveSwapCell>(&root.t);
    EXPECT_TRUE(swap->narrowActive);
    EXPECT_EQ(root.t.attr.minWidth, 16 + 21 + 10 + 96 + 16);
    EXPECT_EQ(w.At(kCmdOk), (Rect{240 - 16 - 96, 16, 96, 21}));
    EXPECT_EQ(w.At(kCmdHelp), (Rect{16, 16, 21, 21}));
    // 31 W picks the scale 0.6, but the wide form does not fit and the layout steps down to the
    // narrow one; at 60 W the wide form fits.
    root.LayOut(31 * 8, 53);
    EXPECT_TRUE(swap->narrowActive);
    // 480 equals the wide form's minimum, so an exact fit counts as fitting. The same tree goes
    // back from narrow to wide, so the form is chosen anew at each layout.
    root.LayOut(60 * 8, 53);
    EXPECT_FALSE(swap->narrowActive);
}

// -------------------------------------------------------------------------- other builders

TEST(LayoutBuilders, MarginsReplaceTheRowsAroundTheContent)
{
    RecordingWindow w;
    LGUILayoutTable t(&w);
    t.StartTable(w);
    t.AddRowControl(9, LLayoutAttr(10, 10, 0, 0));
    // The margins are given as left, top, right, bottom. Content must go into the returned inner
    // table, because the rows that were in the outer table are dropped.
    LGUILayoutTable* inner = t.ApplyMargins(w, 5, 6, 7, 8);
    LVector<int> ids;
    t.GetAllControlIDs(ids);
    EXPECT_EQ(ids.count, 0u);  // the old rows are gone
    inner->AddCell(Control(1, 100, 20, 100, 100));
    inner->EndTable(w);
    t.topLevel = true;
    t.Layout(w, 0, 0, 5 + 100 + 7, 6 + 20 + 8);
    EXPECT_EQ(t.attr.minWidth, 112);
    EXPECT_EQ(t.attr.minHeight, 34);
    EXPECT_EQ(w.At(1), (Rect{5, 6, 100, 20}));
    // Elastic content takes the extra space between margins of fixed size.
    t.Layout(w, 0, 0, 112 + 40, 34 + 20);
    // The extra 40 by 20 pixels go to the content through its weights of 100: 100 + 40 = 140 wide
    // and 20 + 20 = 40 high. The origin stays at 5, 6 because the margins have not grown.
    EXPECT_EQ(w.At(1), (Rect{5, 6, 140, 40}));
}

TEST(LayoutBuilders, StandardSpacesWithAndWithoutAWindow)
{
    RecordingWindow w;
    LGUILayoutTable with(&w), without;
    LGUILayoutCell* v = with.AddVSpaceRowStandard();
    EXPECT_EQ(v->attr.minHeight, 10);  // px(0.59 x 17)
    // The spacer row stretches sideways but keeps its height, so it separates rows without taking
    // spare vertical space.
    EXPECT_EQ(v->attr.weightX, 100);
    LGUILayoutCell* hv = with.AddHVSpaceStandard();
    EXPECT_EQ(hv->attr.minWidth, 10);  // px(1.25 x 8)
    EXPECT_EQ(hv->attr.minHeight, 10);

    // The two builders fall back differently without a window: the row spacer keeps its weights
    // but has height 0, while the two-way spacer still measures 10 by 10.
    LGUILayoutCell* v0 = without.AddVSpaceRowStandard();
    EXPECT_EQ(v0->attr.minHeight, 0);
    EXPECT_EQ(v0->attr.weightX, 100);
    EXPECT_EQ(v0->attr.weightY, 0);
    EXPECT_EQ(Rows(without).size(), 1u);
    LGUILayoutCell* hv0 = without.AddHVSpaceStandard();
    EXPECT_EQ(hv0->attr.minWidth, 10);
    EXPECT_EQ(hv0->attr.minHeight, 10);
    EXPECT_EQ(without.AddSubTableWithMargin(1, 2, 3, 4)->rows, nullptr);  // no margins without a window

    // Doubled metrics double the spaces: 0.59 x 34 is 20.06 and 1.25 x 16 is 20, both 20 pixels.
    RecordingWindow big(16, 34);
    LGUILayoutTable scaled(&big);
    EXPECT_EQ(scaled.AddVSpaceRowStandard()->attr.minHeight, 20);
    EXPECT_EQ(scaled.AddHVSpaceStandard()->attr.minWidth, 20);
}

TEST(LayoutBuilders, LabelBesideItsControlOrAboveIt)
{
    RecordingWindow w;
    Root root(w);
    root.t.StartRow();
    // The arguments are the label's id and width, the control's id, the height of both, and the
    // scale at or below which the two are stacked.
    root.t.AddControlElasticWithLabel(w, 1, 96, 2, 21, 0.6);
    root.t.EndTable(w);

    root.LayOut(80 * 8, 21);  // scale 1.0: one row, the control takes the rest
    EXPECT_EQ(w.At(1), (Rect{0, 0, 96, 21}));
    // The control starts after the label's 96 pixels and the standard gap of 10, and takes the
    // other 534.
    EXPECT_EQ(w.At(2), (Rect{106, 0, 640 - 106, 21}));

    root.LayOut(50 * 8, 52);  // scale 0.6: stacked with the standard space between
    EXPECT_EQ(w.At(1), (Rect{0, 0, 96, 21}));
    // Stacked, the control starts at 21 + 10 = 31 and gets the full 400 pixels, while the label
    // keeps its width of 96.
    EXPECT_EQ(w.At(2), (Rect{0, 31, 400, 21}));
}

TEST(LayoutBuilders, SwappedControlMovesOneControlTwoWays)
{
    RecordingWindow w;
    Root root(w);
    // The wide form's size comes first, then the narrow one's. Two cells carry the id 5, and only
    // the active form may move the control, or the other would overwrite its size.
    root.t.AddSwappedControl(5, 0.6, LLayoutAttr(200, 20, 0, 0), LLayoutAttr(80, 40, 0, 0));
    root.LayOut(400, 100);  // 0.6: narrow
    EXPECT_EQ(w.At(5).w, 80);
    EXPECT_EQ(w.At(5).h, 40);
    root.LayOut(800, 100);  // 1.0: wide
    EXPECT_EQ(w.At(5).w, 200);
    EXPECT_EQ(w.At(5).h, 20);
    // The lookup by id collects from the inactive form as well, so a change applied to the found
    // cells still holds after the form switches.
    LGUILayoutCellList cells;
    root.t.ChildCellsGetById(5, cells);
    EXPECT_EQ(cells.count, 2u);  // both forms
}

// ------------------------------------------------------------------------------------ boxes

TEST(LayoutBoxes, OneRowBoxesAndVerticalLayouts)
{
    RecordingWindow w;
    LGUILayoutHBox h(&w);
    // A one-row box ignores row starts and ends, even the doubled EndRow, so code written for a
    // general table can fill it and still get three cells side by side.
    for (int i = 0; i < 3; ++i) {
        h.StartRow();
        h.AddCell(Control(i, 10, 10));
        h.EndRow();
        h.EndRow();
    }
    ASSERT_EQ(Rows(h).size(), 1u);
    EXPECT_EQ(Rows(h)[0].size(), 3u);
    h.Measure();
    EXPECT_EQ(h.attr.minWidth, 30);

    LGUILayoutVertical v(&w);
    v.AddCell(Control(1, 10, 10));
    // In a vertical layout each added cell gets a row of its own. A null cell becomes a spacer, so
    // the row count still matches the calls.
    v.AddCell(nullptr);
    v.AddVSpaceRowElastic(7, 50);
    auto rows = Rows(v);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0]->IdGet(), -1);  // an empty spacer
    EXPECT_EQ(rows[2][0]->attr.minHeight, 7);
    EXPECT_EQ(rows[2][0]->attr.weightY, 50);
}

TEST(LayoutBoxes, AutomaticBoxGaps)
{
    // The gap is a single cell that serves both arrangements: its width separates the controls
    // side by side, its height when they are stacked. A vertical gap alone therefore reads "gap 0"
    // with height 10. A gapHeight of -1 marks the case without a gap cell.
    struct Case {
        bool hGap, vGap;
        std::vector<std::string> cells;
        int gapHeight;
    } cases[] = {
        {false, false, {"1", "2"}, -1},
        {true, false, {"1", "gap 10", "2"}, 0},
        {false, true, {"1", "gap 0", "2"}, 10},
        {true, true, {"1", "gap 10", "2"}, 10},
    };
    for (const Case& c : cases) {
        RecordingWindow w;
        LGUILayoutTable t(&w);
        LGUILayoutAutoHVBox* box = t.AddRowAutoHVBoxPDL(w, 0.6, 1, LLayoutAttr(50, 21, 0, 0), 2,
                                                        LLayoutAttr(100, 21, 100, 0), c.hGap, c.vGap);
        EXPECT_EQ(Describe(box), c.cells);
        if (c.gapHeight >= 0) {
            // Index 1 is the gap only when one was requested; without it that index holds the
            // second control.
            EXPECT_EQ(Rows(*box)[0][1]->attr.minHeight, c.gapHeight);
        }
        EXPECT_NE(dynamic_cast<LGUILayoutControlPDL*>(Rows(*box)[0].back()), nullptr);
    }
    // Without a window nothing is added.
    LGUILayoutAutoHVBox orphan(nullptr, 0.6);
    orphan.Fill(1, LLayoutAttr(1, 1, 0, 0), 2, LLayoutAttr(1, 1, 0, 0), true, true);
    EXPECT_EQ(orphan.rows, nullptr);
}

TEST(LayoutBoxes, GroupMarginsFrameAndKeepTheirFirstValues)
{
    RecordingWindow w, other(16, 34);
    LGUILayoutTable t(&w);
    LGUILayoutGroup* g = LGUILayoutGroup::AddRowGroupToTable(t, 40);
    // StartTable fixes the margins and opens the frame with a top row, and EndTable closes it with
    // a bottom row. The two content rows thus become four, and each has a side margin cell at both
    // ends.
    g->StartTable(w);
    g->AddCell(Control(1, 100, 20));
    g->StartRow();
    g->AddCell(Control(2, 100, 20));
    g->EndTable(w);
    // Pixel sizes are rounded to the nearest whole: 1.29 x 17 is 21.93 and gives 22, while 0.59 x
    // 17 in the standard space is 10.03 and gives 10.
    EXPECT_EQ(g->sideMargin, 14);    // px(1.75 x 8)
    EXPECT_EQ(g->topMargin, 22);     // px(1.29 x 17)
    EXPECT_EQ(g->bottomMargin, 14);  // px(0.82 x 17)
    auto rows = Rows(*g);
    ASSERT_EQ(rows.size(), 4u);
    for (auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row.front()->attr.minWidth, 14);
        EXPECT_EQ(row.back()->attr.minWidth, 14);
    }
    EXPECT_EQ(rows[0][1]->attr.minHeight, 22);
    EXPECT_EQ(rows[1][1]->IdGet(), 1);
    EXPECT_EQ(rows[3][1]->attr.minHeight, 14);

    t.topLevel = true;
    // The exact minimum: 14 + 100 + 14 wide and 22 + 20 + 20 + 14 high. The group's own control 40
    // covers the whole area, and the content lies inside it.
    t.Layout(w, 0, 0, 128, 76);
    EXPECT_EQ(w.At(40), (Rect{0, 0, 128, 76}));
    EXPECT_EQ(w.At(1), (Rect{14, 22, 100, 20}));
    EXPECT_EQ(w.At(2), (Rect{14, 42, 100, 20}));
    LVector<int> ids;
    t.GetAllControlIDs(ids);
    ASSERT_EQ(ids.count, 3u);
    // The group reports its own id ahead of its content, and hiding the group hides both the frame
    // and the controls in it.
    EXPECT_EQ(ids[0], 40);
    g->SetVisible(w, false);
    EXPECT_TRUE(w.Hidden(40));
    EXPECT_TRUE(w.Hidden(2));

    // Computed afresh from 16 by 34 the margins would be 28, 44 and 28. Values that are already
    // set are kept.
    g->StartTable(other);  // started again on a window with other metrics
    EXPECT_EQ(g->sideMargin, 14);
    EXPECT_EQ(g->topMargin, 22);
    EXPECT_EQ(g->bottomMargin, 14);
}

// --------------------------------------------------------------------------------- swap cells

// Counts its own destruction.
struct Counted : LGUILayoutSpacer {
    // The counter is held by reference, so it must outlive the cells, including those destroyed
    // along with their owner.
    explicit Counted(int& n) : deaths(n) {}
    ~Counted() override { ++deaths; }
    int& deaths;
};

TEST(LayoutSwap, FormByThresholdAndBreakpoint)
{
    // A scale equal to the threshold counts as narrow. The breakpoint is the threshold unless the
    // wide form's own one lies strictly between threshold and scale: 0.5 between 0.3 and 0.6 is
    // taken, 2.0 is not.
    struct Case {
        double scale;
        double wideBreak;  // what the wide form reports (a stacking box's threshold)
        bool narrow;
        double breakpoint;
    } cases[] = {
        {0.3, 2.0, true, 0.3},
        {0.6, 2.0, false, 0.3},
        {0.6, 0.5, false, 0.5},   // strictly between the threshold and the scale
        {1.0, 0.3, false, 0.3},   // not above the threshold: the threshold
        {1.0, 0.6, false, 0.6},
    };
    RecordingWindow w;
    for (const Case& c : cases) {
        LGUILayoutResponsiveSwapCell swap(0.3);
        auto* wide = new LGUILayoutAutoHVBox(&w, c.wideBreak);
        wide->AddCell(Control(1, 200, 20, 100, 0));
        swap.SetWideCell(wide);
        swap.SetNarrowCell(Control(1, 80, 40));
        // The scale is passed in directly, so the choice of form is tested apart from the step
        // that derives a scale from a window's width.
        swap.MeasureMinWidthResponsive(c.scale);
        EXPECT_EQ(swap.narrowActive, c.narrow) << c.scale;
        EXPECT_DOUBLE_EQ(swap.breakpoint, c.breakpoint) << c.scale << " " << c.wideBreak;
        if (c.narrow) {
            // The swap cell takes on the size and weight of the active form: 80 and 0 from the
            // narrow one, not 200 and 100 from the wide one.
            EXPECT_EQ(swap.attr.minWidth, 80);
            EXPECT_EQ(swap.attr.weightX, 0);
        }
    }
}

TEST(LayoutSwap, EachFormIsSetOnceAndMissingFormsDoNothing)
{
    RecordingWindow w;
    int deaths = 0;
    {
        LGUILayoutResponsiveSwapCell swap(0.3);
        auto* first = new Counted(deaths);
        EXPECT_EQ(swap.SetWideCell(first), first);
        EXPECT_FALSE(first->topLevel);
        // The swap cell owns what it is given. A second wide form is destroyed at once and the
        // first is returned, so a caller must go on with the returned pointer and not with the one
        // it passed.
        EXPECT_EQ(swap.SetWideCell(new Counted(deaths)), first);
        EXPECT_EQ(deaths, 1);
        // Only one form: measures as nothing, lays out nothing.
        swap.attr.minWidth = 7;
        // The 7 set beforehand would be overwritten by a measurement, so finding it unchanged
        // shows that measuring stopped early for want of a narrow form.
        swap.MeasureMinWidthResponsive(1.0);
        EXPECT_FALSE(swap.measured);
        EXPECT_EQ(swap.attr.minWidth, 7);
        EXPECT_EQ(swap.ChildCellGetById(1), nullptr);
        EXPECT_FALSE(swap.IsVisible(w));
    }
    // The second death is the accepted form, destroyed with the swap cell at the end of the block.
    EXPECT_EQ(deaths, 2);
}

// ------------------------------------------------------------------------------- control cells

struct FakeEmbedded {
    void MovePixels(int x, int y, int w, int h) { at = {x, y, w, h}; }
    bool IsWindowValid() const { return valid; }
    // Counting the calls tells a call that was skipped from one that merely left the visibility as
    // it was.
    void ShowWindow(bool show) { visible = show; ++shows; }
    bool IsWindowVisible() const { return visible; }
    Rect at;
    bool valid = true, visible = true;
    int shows = 0;
};

TEST(LayoutControls, FixedHeightControlsAndTheirVisibility)
{
    RecordingWindow w;
    LGUILayoutControlInputUpDown upDown(10, LLayoutAttr(50, 30, 0, 0));
    upDown.Layout(w, 3, 40, 50, 30);
    EXPECT_EQ(w.At(10), (Rect{3, 40, 50, 22}));  // px(1.29 x 17), at the slot's top
    LGUILayoutControlPDL list(20, LLayoutAttr(50, 30, 0, 0));
    list.Layout(w, 3, 100, 50, 30);
    // The list is 21 high and sits one pixel below the top of its 30 pixel slot; it neither fills
    // the slot nor is centred in it.
    EXPECT_EQ(w.At(20), (Rect{3, 101, 50, 21}));
    LGUILayoutControlDBEdit db(30, LLayoutAttr(50, 30, 0, 0));
    db.Layout(w, 3, 100, 50, 30);
    EXPECT_EQ(w.At(30), (Rect{3, 100, 50, 30}));

    // The cell stands for two controls, its own id and the next one, 10 and 11. It shows and hides
    // both, yet reports only 10 in the id list.
    upDown.SetVisible(w, false);
    EXPECT_TRUE(w.Hidden(10));
    EXPECT_TRUE(w.Hidden(11));
    upDown.SetVisible(w, true);
    EXPECT_TRUE(upDown.IsVisible(w));
    w.LayoutShowControl(11, false);
    EXPECT_FALSE(upDown.IsVisible(w));  // both must be visible
    LVector<int> ids;
    upDown.GetAllControlIDs(ids);
    ASSERT_EQ(ids.count, 1u);
    EXPECT_EQ(ids[0], 10);

    // Duplicate hands over a new cell that the caller owns. It must keep the derived kind, or the
    // copy would lose the fixed-height placement.
    std::unique_ptr<LGUILayoutCell> copy(list.Duplicate());
    EXPECT_NE(dynamic_cast<LGUILayoutControlPDL*>(copy.get()), nullptr);
    EXPECT_EQ(copy->IdGet(), 20);
}

TEST(LayoutControls, EmbeddedWindowCell)
{
    RecordingWindow w;
    FakeEmbedded child;
    LGUILayoutEmbeddedWindow<FakeEmbedded> cell(child, LLayoutAttr(100, 50, 100, 0));
    cell.Layout(w, 1, 2, 3, 4);
    EXPECT_EQ(child.at, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(cell.IdGet(), -1);
    // Copying the cell does not copy the window: both cells refer to the same child, which must
    // outlive them.
    std::unique_ptr<LGUILayoutCell> copy(cell.Duplicate());
    auto* same = dynamic_cast<LGUILayoutEmbeddedWindow<FakeEmbedded>*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->embedded, &child);
    EXPECT_EQ(same->attr.minWidth, 100);

    cell.SetVisible(w, false);
    EXPECT_FALSE(cell.IsVisible(w));
    child.valid = false;  // its platform window is gone
    // With an invalid window the call is not passed on, so the count stays at the 1 from hiding it
    // earlier.
    cell.SetVisible(w, true);
    EXPECT_EQ(child.shows, 1);
    // Set by hand so that the result below can only come from the failed validity check and not
    // from the visibility flag.
    child.visible = true;
    EXPECT_FALSE(cell.IsVisible(w));
}

// ----------------------------------------------------------------------- master-detail, wrapper

TEST(LayoutMasterDetail, PlacesBothInAnyOrder)
{
    RecordingWindow w;
    LGUILayoutMasterDetailCell md(0.6);
    md.SetDetailCell(Control(2, 100, 50, 100, 100));
    // The inner table is built only once master and detail are both present, which is why the
    // order of the two setters does not matter.
    EXPECT_EQ(md.inner.rows, nullptr);
    md.SetMasterCell(Control(1, 100, 50, 100, 100));
    md.Layout(w, 0, 0, 800, 100);
    // 800 pixels are 100 characters, above the threshold, so the panes stand side by side. Their
    // equal weights and minimums split the width into 400 each.
    EXPECT_EQ(w.At(1), (Rect{0, 0, 400, 100}));  // master in column 0
    EXPECT_EQ(w.At(2), (Rect{400, 0, 400, 100}));

    // A back cell set afterwards rearranges the table; master and detail stay alive and placed.
    md.SetBackCell(Control(3, 60, 20, 100, 0));
    // The recorded moves are dropped, so the positions checked next must come from the layout
    // after the rearrangement.
    w.Forget();
    md.Layout(w, 0, 0, 800, 100);
    EXPECT_EQ(w.At(1), (Rect{0, 0, 400, 100}));
    EXPECT_EQ(w.At(2).x, 400);
    EXPECT_TRUE(w.Hidden(3));  // wide: no back cell
    LVector<int> ids;
    md.GetAllControlIDs(ids);
    // The back cell is counted and can be found by id although it is hidden in the wide
    // arrangement.
    ASSERT_EQ(ids.count, 3u);
    EXPECT_EQ(md.ChildCellGetById(3)->IdGet(), 3);
}

TEST(LayoutMasterDetail, NarrowShowsOnePaneAtATime)
{
    RecordingWindow w;
    LGUILayoutMasterDetailCell md(0.6);
    md.SetMasterCell(Control(1, 100, 50, 100, 100));
    md.SetDetailCell(Control(2, 100, 50, 100, 100));
    md.SetBackCell(Control(3, 60, 20, 100, 0));

    md.Layout(w, 0, 0, 80 * 8, 100);  // scale 1.0
    EXPECT_FALSE(md.narrow);
    EXPECT_DOUBLE_EQ(md.breakpoint, 0.6);
    EXPECT_FALSE(w.Hidden(1));
    EXPECT_FALSE(w.Hidden(2));
    EXPECT_TRUE(w.Hidden(3));

    // 0.6 equals the threshold and therefore counts as narrow. The master is the pane shown until
    // the detail is asked for, and it gets the full 400 pixels.
    md.Layout(w, 0, 0, 50 * 8, 100);  // scale 0.6
    EXPECT_TRUE(md.narrow);
    EXPECT_FALSE(w.Hidden(1));
    EXPECT_TRUE(w.Hidden(2));
    EXPECT_TRUE(w.Hidden(3));
    EXPECT_EQ(w.At(1), (Rect{0, 0, 400, 100}));

    // Narrow mode now swaps panes: the master is hidden, and the back cell appears with its
    // minimum height of 20, which pushes the detail down to y 20.
    md.SetDetailVisible(true);
    md.Layout(w, 0, 0, 50 * 8, 100);
    EXPECT_TRUE(w.Hidden(1));
    EXPECT_FALSE(w.Hidden(2));
    EXPECT_FALSE(w.Hidden(3));
    EXPECT_EQ(w.At(3).y, 0);  // the back cell above the detail
    EXPECT_EQ(w.At(2).y, 20);
}

TEST(LayoutMasterDetail, DuplicateHoldsItsOwnCopies)
{
    RecordingWindow a, b;
    LGUILayoutMasterDetailCell md(0.6);
    md.SetMasterCell(Control(1, 100, 50, 100, 100));
    md.SetDetailCell(Control(2, 100, 50, 100, 100));
    md.SetBackCell(Control(3, 60, 20, 100, 0));
    std::unique_ptr<LGUILayoutCell> copy(md.Duplicate());
    // Original and copy are laid out on separate windows at the same size. Equal logs show that
    // the copy carries all three cells and the threshold, and the differing master pointers show
    // that it shares no master cell with the original.
    md.Layout(a, 0, 0, 400, 100);
    copy->Layout(b, 0, 0, 400, 100);
    EXPECT_EQ(a.log.str(), b.log.str());
    auto* mdCopy = static_cast<LGUILayoutMasterDetailCell*>(copy.get());
    EXPECT_NE(mdCopy->masterCell, md.masterCell);
}

TEST(LayoutWrapper, ChildSizeAndPlacement)
{
    RecordingWindow w;
    LGUILayoutWrapperCell wrap(LLayoutAttr(300, 10, 100, 100));
    wrap.SetChild(Control(1, 100, 20, 0, 0, kLayoutAlignCentre, kLayoutAlignEnd));
    // Measuring replaces the wrapper's own minimum of 300 with the child's 100.
    wrap.Measure();
    EXPECT_EQ(wrap.attr.minWidth, 100);
    wrap.Layout(w, 10, 0, 300, 50);
    // The child has no weight, so it keeps its size and is aligned in the slot: x is 10 + (300 -
    // 100) / 2 = 110, and y is 50 - 20 = 30.
    EXPECT_EQ(w.At(1), (Rect{110, 30, 100, 20}));

    wrap.keepOwnWidth = true;
    // The earlier measurement overwrote the width with 100, so it is set again before checking
    // that it is kept. Only the width is kept; the height still comes from the child.
    wrap.attr.minWidth = 300;
    wrap.MeasureMinWidthResponsive(1.0);
    EXPECT_EQ(wrap.attr.minWidth, 300);
    EXPECT_EQ(wrap.attr.minHeight, 20);

    // A child taken out of the display needs no room, so the wrapper shrinks to zero even with
    // keepOwnWidth set, and laying it out moves nothing.
    wrap.SetControlDisplay(w, 1, false);
    wrap.Measure();
    EXPECT_EQ(wrap.attr.minWidth, 0);
    EXPECT_EQ(wrap.attr.minHeight, 0);
    w.Forget();
    wrap.Layout(w, 0, 0, 100, 100);
    EXPECT_TRUE(w.moves.empty());

    LGUILayoutWrapperCell empty;
    empty.Measure();
    empty.Layout(w, 0, 0, 10, 10);
    EXPECT_EQ(empty.ChildCellGetById(1), nullptr);
    // The new table becomes the wrapper's child and belongs to it, so the test does not delete it.
    LGUILayoutTable* t = empty.AddTable(&w);
    EXPECT_EQ(empty.child, t);
    EXPECT_FALSE(t->topLevel);
}

}  // namespace
