// The table's builders: rows and cells with the standard metrics of the window's character width W
// and line height H, margins, and the standard OK / Cancel / Help button row.
#include <llib/ui/layout/llayoutcells.h>
#include <llib/ui/window/lmacwindow.h>

#include <algorithm>

namespace {

// Without a window the standard spaces fall back to fixed pixels.
constexpr int kFallbackSpace = 10;

}  // namespace

// Builds a complete row around one control: StartRow, AddCell, EndRow. The other AddRow builders
// and AddVSpaceRowStandard also open and close their own row, while builders such as AddHVSpace,
// AddHBox and AddSwapCell only add a cell, so the caller must have a row open.
LGUILayoutCell* LGUILayoutTable::AddRowControl(int id, const LGUILayoutAttributes& a)
{
    StartRow();
    LGUILayoutCell* cell = AddCell(new LGUILayoutControl(id, a));
    EndRow();
    return cell;
}

// The minimum sizes and stretch weights come from the caller; the alignment is centred both ways.
LGUILayoutCell* LGUILayoutTable::AddRowControlElastic(int id, int minW, int minH, int weightX, int weightY)
{
    return AddRowControl(id, LLayoutAttr(minW, minH, weightX, weightY, kLayoutAlignCentre, kLayoutAlignCentre));
}

LGUILayoutCell* LGUILayoutTable::AddVSpaceRowStandard()
{
    StartRow();
    LGUILayoutCell* cell =
        AddCell(new LGUILayoutSpacer(LLayoutAttr(0, window ? LLayoutPx(0.59f * CharHeight()) : 0, 100, 0)));
    EndRow();
    return cell;
}

// The row is closed before the caller fills the table. That works because the cell is the table
// itself, so rows added through the returned pointer still land inside it.
LGUILayoutTable* LGUILayoutTable::AddRowSubTable()
{
    StartRow();
    auto* table = new LGUILayoutTable(window);
    AddCell(table);
    EndRow();
    return table;
}

LGUILayoutCell* LGUILayoutTable::AddHVSpace(int w, int h) { return AddCell(new LGUILayoutSpacer(LLayoutAttr(w, h, 0, 0))); }

LGUILayoutCell* LGUILayoutTable::AddHVSpaceStandard()
{
    // The character metrics are read only when there is a window; otherwise the gap is 10 by 10
    // pixels.
    if (!window)
        return AddHVSpace(kFallbackSpace, kFallbackSpace);
    return AddHVSpace(LLayoutPx(1.25f * CharWidth()), LLayoutPx(0.59f * CharHeight()));
}

LGUILayoutCell* LGUILayoutTable::AddHSpaceVElastic(int w, int weightY)
{
    // The width is fixed and only the height can stretch, which suits the side margins in
    // ApplyMargins.
    return AddCell(new LGUILayoutSpacer(LLayoutAttr(w, 0, 0, weightY)));
}

LGUILayoutHBox* LGUILayoutTable::AddHBox(LLayoutWindow& w)
{
    auto* box = new LGUILayoutHBox(&w);
    AddCell(box);
    return box;
}

LGUILayoutVBox* LGUILayoutTable::AddVBox(LLayoutWindow& w)
{
    auto* box = new LGUILayoutVBox(&w);
    AddCell(box);
    return box;
}

LGUILayoutAutoHVBox* LGUILayoutTable::AddAutoHVBox(LLayoutWindow& w, double threshold)
{
    auto* box = new LGUILayoutAutoHVBox(&w, threshold);
    AddCell(box);
    return box;
}

namespace {

// An automatic box on a row of its own, filled by `fill`.
template <class Fill>
LGUILayoutAutoHVBox* RowOfAutoBox(LGUILayoutTable& t, LLayoutWindow& w, double threshold, Fill fill)
{
    t.StartRow();
    LGUILayoutAutoHVBox* box = t.AddAutoHVBox(w, threshold);
    fill(*box);
    t.EndRow();
    return box;
}

}  // namespace

LGUILayoutAutoHVBox* LGUILayoutTable::AddRowAutoHVBoxPDL(LLayoutWindow& w, double threshold, int labelId,
                                                        const LGUILayoutAttributes& labelAttr, int listId,
                                                        const LGUILayoutAttributes& listAttr, bool hGap, bool vGap)
{
    return RowOfAutoBox(*this, w, threshold, [&](LGUILayoutAutoHVBox& box) {
        box.FillPDL(labelId, labelAttr, listId, listAttr, hGap, vGap);
    });
}

LGUILayoutAutoHVBox* LGUILayoutTable::AddRowAutoHVBoxDBEdit(LLayoutWindow& w, double threshold, int labelId,
                                                           const LGUILayoutAttributes& labelAttr, int editId,
                                                           const LGUILayoutAttributes& editAttr, bool hGap,
                                                           bool vGap)
{
    return RowOfAutoBox(*this, w, threshold, [&](LGUILayoutAutoHVBox& box) {
        box.FillDBEdit(labelId, labelAttr, editId, editAttr, hGap, vGap);
    });
}

// Unlike AddRowAutoHVBoxPDL, this adds the box to the row already open and ends it with a
// stretching spacer.
LGUILayoutAutoHVBox* LGUILayoutTable::AddAutoHVBoxPDLElastic(LLayoutWindow& w, double threshold, int labelId,
                                                            const LGUILayoutAttributes& labelAttr, int listId,
                                                            const LGUILayoutAttributes& listAttr, int weight,
                                                            bool hGap, bool vGap)
{
    LGUILayoutAutoHVBox* box = AddAutoHVBox(w, threshold);
    box->FillPDL(labelId, labelAttr, listId, listAttr, hGap, vGap);
    // The spacer has no minimum size, so it asks for no room of its own and only takes a share of
    // spare width according to the weight.
    box->AddCell(new LGUILayoutSpacer(LLayoutAttr(0, 0, weight, 0)));
    return box;
}

LGUILayoutAutoHVBox* LGUILayoutTable::AddControlElasticWithLabel(LLayoutWindow& w, int labelId, int labelMinW,
                                                                int controlId, int controlMinH, double threshold)
{
    // A table without a window can still be measured here, because the line height then comes from
    // the window passed in.
    const float h = window ? CharHeight() : w.LayoutCharHeightPixels();
    LGUILayoutAutoHVBox* box = AddAutoHVBox(w, threshold);
    box->AddCell(new LGUILayoutControl(labelId, LLayoutAttr(labelMinW, LLayoutPx(1.23f * h), 0, 0, kLayoutAlignStart,
                                                            kLayoutAlignCentre)));
    box->AddHVSpaceStandard();
    // The control has weight 100 and the label 0, so spare width goes to the control while the
    // label keeps its minimum.
    box->AddCell(new LGUILayoutControl(controlId,
                                       LLayoutAttr(0, controlMinH, 100, 0, kLayoutAlignCentre, kLayoutAlignCentre)));
    return box;
}

LGUILayoutResponsiveSwapCell* LGUILayoutTable::AddSwapCell(double threshold)
{
    auto* swap = new LGUILayoutResponsiveSwapCell(threshold);
    AddCell(swap);
    return swap;
}

// Both forms are separate layout cells for the same control id. Only the attributes differ, so a
// change of id must reach both.
LGUILayoutResponsiveSwapCell* LGUILayoutTable::AddSwappedControl(int id, double threshold,
                                                                const LGUILayoutAttributes& wideAttr,
                                                                const LGUILayoutAttributes& narrowAttr)
{
    LGUILayoutResponsiveSwapCell* swap = AddSwapCell(threshold);
    swap->SetWideCell(new LGUILayoutControl(id, wideAttr));
    swap->SetNarrowCell(new LGUILayoutControl(id, narrowAttr));
    return swap;
}

// Turns this table into a frame of three rows: the top margin, then left margin, inner table and
// right margin, then the bottom margin. The inner table comes back started but not ended, so the
// caller adds its rows and then calls EndTable on it, as AddOkCancelHelpSpecial does.
LGUILayoutTable* LGUILayoutTable::ApplyMargins(LLayoutWindow& w, int left, int top, int right, int bottom)
{
    StartTable(w);
    StartRow();
    AddCell(new LGUILayoutSpacer(LLayoutAttr(0, top, 100, 0)));
    EndRow();
    StartRow();
    AddHSpaceVElastic(left, 100);
    auto* inner = new LGUILayoutTable;
    inner->StartTable(w);
    AddCell(inner);
    AddHSpaceVElastic(right, 100);
    EndRow();
    StartRow();
    AddCell(new LGUILayoutSpacer(LLayoutAttr(0, bottom, 100, 0)));
    EndRow();
    EndTable(w);
    return inner;
}

LGUILayoutTable* LGUILayoutTable::AddSubTableWithMargin(int left, int top, int right, int bottom)
{
    auto* table = new LGUILayoutTable(window);
    AddCell(table);
    // Without a window the margins are left out and the new table itself is returned. With one,
    // the result is the inner table, not the cell added to this row.
    if (!window)
        return table;
    return table->ApplyMargins(*window, left, top, right, bottom);
}

namespace {

// The special, Cancel and OK cells of a button row, with the gaps between neighbours; returns the
// width they take (the gaps included).
int AddButtons(LGUILayoutHBox& box, bool ok, bool cancel, int specialId, int okWidth, int cancelWidth,
               int specialWidth, int buttonHeight, int gap)
{
    auto button = [&](int id, int width) {
        box.AddCell(new LGUILayoutControl(id, LLayoutAttr(width, buttonHeight, 0, 0, kLayoutAlignCentre,
                                                          kLayoutAlignCentre)));
    };
    auto gapAfter = [&](bool more) {
        if (!more)
            return 0;
        // The gap has no weight, so spare width never pulls neighbouring buttons apart.
        box.AddCell(new LGUILayoutSpacer(LLayoutAttr(gap, 0, 0, 0)));
        return gap;
    };
    // The buttons go in from left to right as special, Cancel, OK, and a gap follows a button only
    // if another comes after it. With widths of 100, 80 and 80 and a gap of 10 the result is 100 +
    // 10 + 80 + 10 + 80 = 280. A special id of 0 or less means no special button.
    int used = 0;
    if (specialId > 0) {
        button(specialId, specialWidth);
        used += specialWidth + gapAfter(ok || cancel);
    }
    if (cancel) {
        button(kCmdCancel, cancelWidth);
        used += cancelWidth + gapAfter(ok);
    }
    if (ok) {
        button(kCmdOk, okWidth);
        used += okWidth;
    }
    return used;
}

}  // namespace

void LGUILayoutTable::AddOkCancelHelpSpecial(bool ok, bool cancel, bool help, int specialId, int okWidth,
                                             int cancelWidth, int specialWidth)
{
    // All sizes here derive from the window's character metrics, so without a window no row is
    // added.
    if (!window)
        return;
    LLayoutWindow& w = *window;
    const float cw = CharWidth(), ch = CharHeight();
    const int buttonHeight = LLayoutPx(1.23f * ch);
    const int defaultWidth = LLayoutPx(12.0f * cw);
    const int side = LLayoutPx(2.0f * cw), edge = LLayoutPx(0.94f * ch), gap = LLayoutPx(1.25f * cw);
    // A negative width asks for the default of 12 W; zero is kept as given.
    if (okWidth < 0)
        okWidth = defaultWidth;
    if (cancelWidth < 0)
        cancelWidth = defaultWidth;
    if (specialWidth < 0)
        specialWidth = defaultWidth;

    StartRow();
    // The container spans the widest row of the grid so far.
    int span = 1;
    // Rows of two and three cells give a span of 3. The row just started is counted too, but it is
    // still empty and cannot raise the result above the starting 1.
    for (LGUILayoutHorizontal* row = rows; row; row = row->next) {
        int cells = 0;
        for (LGUILayoutCell* c = row->first; c; c = c->next)
            ++cells;
        span = std::max(span, cells);
    }
    auto* container = new LGUILayoutTable(window);
    container->attr.spanX = span;
    AddCell(container);
    LGUILayoutTable* inner = container->ApplyMargins(w, side, edge, side, edge);
    inner->StartRow();
    LGUILayoutResponsiveSwapCell* swap = inner->AddSwapCell(0.3);
    inner->EndRow();

    // Wide form: a filler keeps the row at least 60 W wide in all.
    LGUILayoutHBox* wide = swap->AddWideHBox(w);
    // The side margins lie outside the box, so they come off the 60 W first. With W = 8, a side of
    // 16, a gap of 10 and default widths of 96, the budget is 480 - 32 = 448. OK and Cancel use
    // 202, which leaves a filler of 246.
    int budget = LLayoutPx(60.0f * cw) - 2 * side;
    if (help) {
        wide->AddCell(new LGUILayoutControl(
            kCmdHelp, LLayoutAttr(buttonHeight, buttonHeight, 0, 0, kLayoutAlignCentre, kLayoutAlignCentre)));
        budget -= buttonHeight;
    }
    // The filler stands between Help and the other buttons, so it pushes them to the far end. Its
    // minimum width is set only after AddButtons has reported how much they take.
    LGUILayoutCell* filler = wide->AddCell(new LGUILayoutSpacer(LLayoutAttr(0, 0, 100, 0)));
    budget -= AddButtons(*wide, ok, cancel, specialId, okWidth, cancelWidth, specialWidth, buttonHeight, gap);
    // Buttons wider than the budget would make this negative; the filler then has no minimum and
    // the row grows past 60 W.
    filler->attr.minWidth = std::max(budget, 0);

    // Narrow form: only the buttons themselves.
    LGUILayoutHBox* narrow = swap->AddNarrowHBox(w);
    if (help)
        narrow->AddCell(new LGUILayoutControl(
            kCmdHelp, LLayoutAttr(buttonHeight, buttonHeight, 0, 0, kLayoutAlignStart, kLayoutAlignCentre)));
    // This spacer stretches like the filler above but asks only for one gap, so the narrow form
    // has no 60 W minimum.
    narrow->AddCell(new LGUILayoutSpacer(LLayoutAttr(gap, 0, 100, 0)));
    // The same ids and widths go into both forms, so a button added to one must be added to the
    // other. The returned width is not needed here, as there is no budget to reduce.
    AddButtons(*narrow, ok, cancel, specialId, okWidth, cancelWidth, specialWidth, buttonHeight, gap);

    container->EndTable(w);
    inner->EndTable(w);
    EndRow();
}
