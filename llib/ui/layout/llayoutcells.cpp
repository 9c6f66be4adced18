// Spacers, boxes, groups, swap cells, control cells, master-detail and wrapper cells.
#include <llib/ui/layout/llayoutcells.h>

#include <algorithm>

namespace {

// A slot's piece for a child that does not stretch in that direction: its minimum, placed by its
// alignment; a stretching child (or one exactly as large) gets the whole slot.
void FitRigid(int weight, int minimum, int align, int& pos, int& size)
{
    // A weight other than 0 marks a stretching child, which keeps the whole slot. For a rigid one,
    // a slot at 10 of size 100 with minimum 40 gives position 40 when centred and 70 at the end;
    // with start alignment just the size shrinks. A minimum larger than the slot makes the shift
    // negative, so the piece then sticks out of the slot.
    if (weight != 0 || minimum == size)
        return;
    if (align == kLayoutAlignCentre)
        pos += (size - minimum) >> 1;
    else if (align == kLayoutAlignEnd)
        pos += size - minimum;
    size = minimum;
}

// Takes `cell` into an empty place, or destroys it when the place is taken. Returns the place's cell.
LGUILayoutCell* SetOnce(LGUILayoutCell*& place, LGUILayoutCell* cell)
{
    // The first cell wins. Callers must go on with the returned pointer, because the cell they
    // passed in is destroyed when another one already holds the place.
    if (!place) {
        place = cell;
        // A held cell gets its measuring from its holder, so it must not fit itself to a width
        // again in Layout.
        if (cell)
            cell->topLevel = false;
    } else if (cell != place) {
        // Passing the cell that is already held does nothing, and a null cell leaves the held one
        // in place, since deleting null has no effect.
        delete cell;
    }
    return place;
}

}  // namespace

// -------------------------------------------------------------------------------------- spacer

LGUILayoutCell* LGUILayoutSpacer::Duplicate() const
{
    auto* copy = new LGUILayoutSpacer;
    copy->CopyCellState(*this);
    return copy;
}

// ------------------------------------------------------------------------------- vertical, box

LGUILayoutCell* LGUILayoutVertical::AddCell(LGUILayoutCell* cell)
{
    // A null cell becomes an empty spacer, so the call still produces a row and returns a usable
    // cell.
    if (!cell)
        cell = new LGUILayoutSpacer;
    // A row opened earlier with StartRow is listed first; otherwise it would end up below the cell
    // added here.
    if (currentRow)
        EndRow();
    // The new row goes straight into the list and does not become currentRow, which is why the
    // next cell gets a row of its own.
    LGUILayoutHorizontal* row = NewRow();
    row->Append(cell);
    AppendRow(row);
    cell->topLevel = false;
    return cell;
}

LGUILayoutCell* LGUILayoutVertical::AddVSpaceRowElastic(int h, int weightY)
{
    // The spacer has no minimum width but weight 100 across, so it does not make its column rigid;
    // h is the least height and weightY its claim on extra height.
    return AddCell(new LGUILayoutSpacer(LLayoutAttr(0, h, 100, weightY)));
}

LGUILayoutCell* LGUILayoutVertical::Duplicate() const
{
    auto* copy = new LGUILayoutVertical;
    CopyTableInto(*copy);
    return copy;
}

LGUILayoutCell* LGUILayoutVBox::Duplicate() const
{
    auto* copy = new LGUILayoutVBox;
    CopyTableInto(*copy);
    return copy;
}

void LGUILayoutHBox::StartRow()
{
    // One row takes all cells of the box: while it is open, a further StartRow changes nothing, so
    // the cells stay side by side.
    if (currentRow)
        return;
    // Unlike in the plain table, the row is listed as soon as it is opened and is also currentRow.
    // DeleteRows checks for this double reference so that the row is deleted once.
    currentRow = NewRow();
    AppendRow(currentRow);
}

void LGUILayoutHBox::KeepLastRowCurrent()
{
    // The loop ends with currentRow on the last listed row; with no rows it is left as it was.
    for (LGUILayoutHorizontal* row = rows; row; row = row->next)
        currentRow = row;
}

LGUILayoutCell* LGUILayoutHBox::Duplicate() const
{
    auto* copy = new LGUILayoutHBox;
    CopyTableInto(*copy);
    // CopyTableInto fills the row list but leaves currentRow alone. Without this call the next
    // cell added to the copy would open a second row instead of joining the first.
    copy->KeepLastRowCurrent();
    return copy;
}

LGUILayoutAutoHVBox::LGUILayoutAutoHVBox(LLayoutWindow* w, double threshold) : LGUILayoutHBox(w)
{
    // Measuring puts the cells below each other once the scale is at or below the threshold. With
    // 0.6, scales 0.3 and 0.6 stack, while 1.0 keeps them side by side.
    stackingEnabled = true;
    stackingThreshold = threshold;
}

LGUILayoutCell* LGUILayoutAutoHVBox::Duplicate() const
{
    auto* copy = new LGUILayoutAutoHVBox(window, stackingThreshold);
    CopyTableInto(*copy);
    copy->KeepLastRowCurrent();
    return copy;
}

// Takes ownership of the cells up to count or up to the first null entry, whichever comes first;
// entries after a null are not touched. The cells must come from new.
void LGUILayoutAutoHVBox::Fill(LGUILayoutCell** cells, int count, bool hGap, bool vGap)
{
    if (!cells)
        return;
    // Without a window there is no character size for the gaps, so nothing is added. The cells are
    // deleted here because the caller has already given them up.
    if (!window) {
        for (int i = 0; i < count && cells[i]; ++i)
            delete cells[i];
        return;
    }
    for (int i = 0; i < count && cells[i]; ++i) {
        // One spacer serves both arrangements: side by side its width separates the neighbours,
        // stacked its height does. Its weights are 0, so extra space does not widen the gap. With
        // characters 8 pixels wide the gap is about 10 pixels.
        if (i > 0 && (hGap || vGap))
            AddCell(new LGUILayoutSpacer(LLayoutAttr(hGap ? LLayoutPx(1.25f * CharWidth()) : 0,
                                                     vGap ? LLayoutPx(0.59f * CharHeight()) : 0, 0, 0)));
        AddCell(cells[i]);
    }
}

namespace {

template <class Content>
void FillPair(LGUILayoutAutoHVBox& box, int labelId, const LGUILayoutAttributes& labelAttr, int id,
              const LGUILayoutAttributes& a, bool hGap, bool vGap)
{
    // The first cell is a plain control for the label; Content picks the class of the second and
    // with it how that control is placed and shown. Fill takes over both cells, so nothing is
    // freed here.
    LGUILayoutCell* cells[2] = {new LGUILayoutControl(labelId, labelAttr), new Content(id, a)};
    box.Fill(cells, 2, hGap, vGap);
}

}  // namespace

void LGUILayoutAutoHVBox::Fill(int labelId, const LGUILayoutAttributes& labelAttr, int controlId,
                               const LGUILayoutAttributes& controlAttr, bool hGap, bool vGap)
{
    FillPair<LGUILayoutControl>(*this, labelId, labelAttr, controlId, controlAttr, hGap, vGap);
}

void LGUILayoutAutoHVBox::FillPDL(int labelId, const LGUILayoutAttributes& labelAttr, int listId,
                                  const LGUILayoutAttributes& listAttr, bool hGap, bool vGap)
{
    FillPair<LGUILayoutControlPDL>(*this, labelId, labelAttr, listId, listAttr, hGap, vGap);
}

void LGUILayoutAutoHVBox::FillDBEdit(int labelId, const LGUILayoutAttributes& labelAttr, int editId,
                                     const LGUILayoutAttributes& editAttr, bool hGap, bool vGap)
{
    FillPair<LGUILayoutControlDBEdit>(*this, labelId, labelAttr, editId, editAttr, hGap, vGap);
}

void LGUILayoutAutoHVBox::FillUpDown(int labelId, const LGUILayoutAttributes& labelAttr, int inputId,
                                     const LGUILayoutAttributes& inputAttr, bool hGap, bool vGap)
{
    FillPair<LGUILayoutControlInputUpDown>(*this, labelId, labelAttr, inputId, inputAttr, hGap, vGap);
}

// --------------------------------------------------------------------------------------- group

void LGUILayoutGroup::StartTable(LLayoutWindow& w)
{
    // A margin of 0 means not set and is derived from the character size; one set beforehand is
    // kept. Characters 8 pixels wide give side margins of about 14. This must come before the
    // first StartRow, which already uses sideMargin.
    if (sideMargin == 0)
        sideMargin = LLayoutPx(1.75f * w.LayoutCharWidthPixels());
    if (topMargin == 0)
        topMargin = LLayoutPx(1.29f * w.LayoutCharHeightPixels());
    if (bottomMargin == 0)
        bottomMargin = LLayoutPx(0.82f * w.LayoutCharHeightPixels());
    // The base call drops the old rows, so it has to run before the top margin row is added.
    LGUILayoutTable::StartTable(w);
    StartRow();
    // The spacer's vertical weight of 0 keeps this row at its margin height: a row's weight is the
    // smallest among its cells, so the extra height goes to the content rows.
    AddCell(new LGUILayoutSpacer(LLayoutAttr(0, topMargin, 100, 0)));
    EndRow();
}

void LGUILayoutGroup::EndTable(LLayoutWindow&)
{
    // StartRow closes a content row that is still open, which puts the bottom margin below it.
    // Call this once per StartTable, since each call adds another margin row.
    StartRow();
    AddCell(new LGUILayoutSpacer(LLayoutAttr(0, bottomMargin, 100, 0)));
    EndRow();
}

void LGUILayoutGroup::StartRow()
{
    // Closing through the group's own EndRow gives the previous row its right margin before the
    // new row begins with its left one.
    if (currentRow)
        EndRow();
    LGUILayoutTable::StartRow();
    AddHSpaceVElastic(sideMargin, 100);
}

LGUILayoutHorizontal* LGUILayoutGroup::EndRow()
{
    // Without an open row there is nothing to close, and no margin may be added.
    if (!currentRow)
        return nullptr;
    // The right margin has to go in while the row is still current; after the base EndRow it could
    // no longer be reached through currentRow.
    AddHSpaceVElastic(sideMargin, 100);
    return LGUILayoutTable::EndRow();
}

void LGUILayoutGroup::Layout(LLayoutWindow& w, int x, int y, int width, int height)
{
    // The group's control gets the full rectangle and the table is laid out in the same one. The
    // margin cells inside the table are what keeps the content off the frame.
    w.LayoutMoveControl(groupId, x, y, width, height);
    LGUILayoutTable::Layout(w, x, y, width, height);
}

void LGUILayoutGroup::SetVisible(LLayoutWindow& w, bool show)
{
    w.LayoutShowControl(groupId, show);
    LGUILayoutTable::SetVisible(w, show);
}

void LGUILayoutGroup::GetAllControlIDs(LVector<int>& ids)
{
    ids.Add(groupId);
    LGUILayoutTable::GetAllControlIDs(ids);
}

LGUILayoutCell* LGUILayoutGroup::Duplicate() const
{
    auto* copy = new LGUILayoutGroup(groupId);
    CopyTableInto(*copy);
    // The margin spacers were copied along with the rows. The three values are still needed for
    // rows added to the copy later and for another StartTable.
    copy->sideMargin = sideMargin;
    copy->topMargin = topMargin;
    copy->bottomMargin = bottomMargin;
    return copy;
}

LGUILayoutGroup* LGUILayoutGroup::AddRowGroupToTable(LGUILayoutTable& table, int groupControlId)
{
    // The table owns the new group, and the returned pointer is for filling it. The group is still
    // empty, and its margins are not set until its StartTable runs.
    auto* group = new LGUILayoutGroup(groupControlId);
    table.StartRow();
    table.AddCell(group);
    table.EndRow();
    return group;
}

// ----------------------------------------------------------------------------------- swap cell

LGUILayoutResponsiveSwapCell::LGUILayoutResponsiveSwapCell(double t) : threshold(t)
{
    // These weights hold until the first measuring, which replaces them with those of the active
    // form.
    attr.weightX = attr.weightY = 100;
    attr.alignX = attr.alignY = kLayoutAlignCentre;
}

LGUILayoutResponsiveSwapCell::~LGUILayoutResponsiveSwapCell()
{
    // Both forms belong to this cell, although one at a time is laid out.
    delete wideCell;
    delete narrowCell;
}

LGUILayoutCell* LGUILayoutResponsiveSwapCell::SetWideCell(LGUILayoutCell* cell) { return SetOnce(wideCell, cell); }
LGUILayoutCell* LGUILayoutResponsiveSwapCell::SetNarrowCell(LGUILayoutCell* cell) { return SetOnce(narrowCell, cell); }

LGUILayoutHBox* LGUILayoutResponsiveSwapCell::AddWideHBox(LLayoutWindow& w)
{
    auto* box = new LGUILayoutHBox(&w);
    // If a wide form was already set, SetWideCell has deleted the new box, so null is returned
    // instead of a dangling pointer. The same holds for the narrow form below.
    return SetWideCell(box) == box ? box : nullptr;
}

LGUILayoutHBox* LGUILayoutResponsiveSwapCell::AddNarrowHBox(LLayoutWindow& w)
{
    auto* box = new LGUILayoutHBox(&w);
    return SetNarrowCell(box) == box ? box : nullptr;
}

void LGUILayoutResponsiveSwapCell::MeasureMinWidthResponsive(double scale)
{
    // With one form missing, the cell keeps its old size and takes no part in measuring.
    if (!wideCell || !narrowCell)
        return;
    // The threshold itself belongs to the narrow form: with 0.6, scale 0.6 selects narrow and 1.0
    // selects wide. Active() follows this flag, so it must be set first.
    narrowActive = threshold >= scale;
    LGUILayoutCell* form = Active();
    form->MeasureMinWidthResponsive(scale);
    // The parent sees the active form's size and weights as this cell's own. A form that is not
    // displayed takes no space and no share of the extra.
    if (form->displayed) {
        attr.minWidth = form->attr.minWidth;
        attr.minHeight = form->attr.minHeight;
        attr.weightX = form->attr.weightX;
        attr.weightY = form->attr.weightY;
    } else {
        attr.minWidth = attr.minHeight = attr.weightX = attr.weightY = 0;
    }
    if (narrowActive) {
        // No swap is left below the threshold, so just the narrow form can still change. A result
        // equal to scale tells FitToWidth that there is no further step.
        breakpoint = std::min(scale, narrowCell->breakpoint);
    } else {
        const double b = wideCell->breakpoint;
        // The next change is the wide form's own if it lies between threshold and scale, else the
        // swap. With threshold 0.6 and scale 1.5, a wide breakpoint of 1.0 gives 1.0, while 0.3
        // gives 0.6.
        breakpoint = b > threshold && b < scale ? b : threshold;
    }
    measured = true;
}

void LGUILayoutResponsiveSwapCell::MeasureMinHeightForWidth(int width)
{
    if (!wideCell || !narrowCell || !Active()->displayed)
        return;
    Active()->MeasureMinHeightForWidth(width);
    attr.minHeight = Active()->attr.minHeight;
}

void LGUILayoutResponsiveSwapCell::Layout(LLayoutWindow& w, int x, int y, int width, int height)
{
    if (!wideCell || !narrowCell)
        return;
    // A top-level cell has no parent to measure it, so it does so here. This may switch forms,
    // hence Active() is asked afterwards.
    if (topLevel)
        FitToWidth(w, width, false);
    if (Active()->displayed)
        Active()->Layout(w, x, y, width, height);
}

void LGUILayoutResponsiveSwapCell::SetVisible(LLayoutWindow& w, bool show)
{
    if (wideCell && narrowCell)
        Active()->SetVisible(w, show);
}

bool LGUILayoutResponsiveSwapCell::IsVisible(LLayoutWindow& w) const
{
    return wideCell && narrowCell && Active()->IsVisible(w);
}

LGUILayoutCell* LGUILayoutResponsiveSwapCell::ChildCellGetById(int id)
{
    return wideCell && narrowCell ? Active()->ChildCellGetById(id) : nullptr;
}

void LGUILayoutResponsiveSwapCell::ChildCellsGetById(int id, LGUILayoutCellList& cells)
{
    // Searches both forms, unlike ChildCellGetById. SetControlDisplay relies on this: the control
    // is then marked in the form not in use as well and stays hidden or shown after a swap.
    if (narrowCell)
        narrowCell->ChildCellsGetById(id, cells);
    if (wideCell)
        wideCell->ChildCellsGetById(id, cells);
}

void LGUILayoutResponsiveSwapCell::GetAllControlIDs(LVector<int>& ids)
{
    // Collects from both forms, so an id used in each of them is added twice.
    if (narrowCell)
        narrowCell->GetAllControlIDs(ids);
    if (wideCell)
        wideCell->GetAllControlIDs(ids);
}

LGUILayoutCell* LGUILayoutResponsiveSwapCell::Duplicate() const
{
    auto* copy = new LGUILayoutResponsiveSwapCell(threshold);
    // Which form was active is not copied; the copy picks it when it is measured. The setters mark
    // the copied forms as not top level.
    copy->CopyCellState(*this);
    if (wideCell)
        copy->SetWideCell(wideCell->Duplicate());
    if (narrowCell)
        copy->SetNarrowCell(narrowCell->Duplicate());
    return copy;
}

// ------------------------------------------------------------------------------- control cells

void LGUILayoutControl::Layout(LLayoutWindow& w, int x, int y, int width, int height)
{
    w.LayoutMoveControl(id, x, y, width, height);
}

void LGUILayoutControl::SetVisible(LLayoutWindow& w, bool show) { w.LayoutShowControl(id, show); }

bool LGUILayoutControl::IsVisible(LLayoutWindow& w) const { return w.LayoutIsControlVisible(id); }

void LGUILayoutControl::ChildCellsGetById(int wanted, LGUILayoutCellList& cells)
{
    if (wanted == id)
        cells.Add(this);
}

template <class Cell>
LGUILayoutCell* LGUILayoutControl::DuplicateAs() const
{
    // The Cell parameter makes the copy the same class as the original, which a plain
    // LGUILayoutControl copy would lose. CopyCellState then adds what the constructor does not
    // take, such as the displayed flag.
    auto* copy = new Cell(id, attr);
    copy->CopyCellState(*this);
    return copy;
}

LGUILayoutCell* LGUILayoutControl::Duplicate() const { return DuplicateAs<LGUILayoutControl>(); }
LGUILayoutCell* LGUILayoutControlInputUpDown::Duplicate() const { return DuplicateAs<LGUILayoutControlInputUpDown>(); }
LGUILayoutCell* LGUILayoutControlPDL::Duplicate() const { return DuplicateAs<LGUILayoutControlPDL>(); }
LGUILayoutCell* LGUILayoutControlDBEdit::Duplicate() const { return DuplicateAs<LGUILayoutControlDBEdit>(); }

void LGUILayoutControlInputUpDown::Layout(LLayoutWindow& w, int x, int y, int width, int)
{
    // Ignores the slot's height: the control stays about 1.29 characters high, some 21 pixels for
    // 16 pixel characters, even in a row that has grown.
    w.LayoutMoveControl(id, x, y, width, LLayoutPx(1.29f * w.LayoutCharHeightPixels()));
}

void LGUILayoutControlInputUpDown::SetVisible(LLayoutWindow& w, bool show)
{
    w.LayoutShowControl(id, show);
    // The control with the next id belongs to this cell too and has to be shown and hidden
    // together with the first, so id + 1 must not be given to an unrelated control.
    w.LayoutShowControl(id + 1, show);
}

bool LGUILayoutControlInputUpDown::IsVisible(LLayoutWindow& w) const
{
    return w.LayoutIsControlVisible(id) && w.LayoutIsControlVisible(id + 1);
}

void LGUILayoutControlPDL::Layout(LLayoutWindow& w, int x, int y, int width, int)
{
    // The height follows the character height and not the slot, and the list sits one pixel lower
    // than the slot's top.
    w.LayoutMoveControl(id, x, y + 1, width, LLayoutPx(1.23f * w.LayoutCharHeightPixels()));
}

// ------------------------------------------------------------------------------- master-detail

LGUILayoutMasterDetailCell::LGUILayoutMasterDetailCell(double t) : threshold(t)
{
    attr.weightX = attr.weightY = 100;
    attr.alignX = attr.alignY = kLayoutAlignCentre;
}

LGUILayoutMasterDetailCell::~LGUILayoutMasterDetailCell()
{
    // The inner table owns what it holds; a detail or back cell not yet placed is ours.
    if (!masterCell || !detailCell) {
        // With a master but no detail, Arrange has placed the master alone, so just the back cell
        // is left to delete. Without a master nothing was placed, and both others are deleted
        // here.
        if (!masterCell)
            delete detailCell;
        delete backCell;
    }
}

void LGUILayoutMasterDetailCell::Arrange()
{
    // The cells are let go, not deleted, because they are placed again below. The inner table must
    // let go of backAndDetail before that is deleted.
    inner.ReleaseCells();
    if (backAndDetail) {
        // Released first for the same reason: its destructor would otherwise delete the back and
        // detail cells still in use.
        backAndDetail->ReleaseCells();
        delete backAndDetail;
        backAndDetail = nullptr;
    }
    if (!masterCell)
        return;
    // The master goes into column 0 and the detail into column 1; SetColumns switches the columns
    // by these numbers.
    inner.StartRow();
    inner.AddCell(masterCell);
    if (detailCell) {
        LGUILayoutCell* right = detailCell;
        if (backCell) {
            // Back and detail are wrapped into one vertical cell, so they share column 1 and
            // appear and disappear together.
            backAndDetail = new LGUILayoutVertical;
            backAndDetail->AddCell(backCell);
            backAndDetail->AddCell(detailCell);
            right = backAndDetail;
        }
        inner.AddCell(right);
        inner.EndRow();
    }
}

LGUILayoutCell* LGUILayoutMasterDetailCell::SetMasterCell(LGUILayoutCell* cell)
{
    // Rearranging is needed just when the place was empty; a refused cell changes nothing in the
    // inner table.
    const bool fresh = !masterCell;
    SetOnce(masterCell, cell);
    if (fresh)
        Arrange();
    return masterCell;
}

LGUILayoutCell* LGUILayoutMasterDetailCell::SetDetailCell(LGUILayoutCell* cell)
{
    const bool fresh = !detailCell;
    SetOnce(detailCell, cell);
    if (fresh)
        Arrange();
    return detailCell;
}

LGUILayoutCell* LGUILayoutMasterDetailCell::SetBackCell(LGUILayoutCell* cell)
{
    const bool fresh = !backCell;
    SetOnce(backCell, cell);
    if (fresh)
        Arrange();
    return backCell;
}

void LGUILayoutMasterDetailCell::SetColumns()
{
    // This can run before the inner table has been measured, so both column entries must exist
    // first.
    inner.GrowColumns(2);
    // When wide, both columns show. When narrow exactly one does: the detail if detailVisible is
    // set, else the master.
    inner.columns.data[0].visible = !narrow || !detailVisible;
    inner.columns.data[1].visible = !narrow || detailVisible;
    inner.columns.data[0].visibilityChanged = inner.columns.data[1].visibilityChanged = true;
}

void LGUILayoutMasterDetailCell::SetDetailVisible(bool visible)
{
    if (!Complete())
        return;
    // Changes flags but moves nothing; the new state reaches the controls with the next Layout.
    detailVisible = visible;
    SetColumns();
}

void LGUILayoutMasterDetailCell::MeasureMinWidthResponsive(double scale)
{
    if (!Complete())
        return;
    narrow = threshold >= scale;
    // The columns must be set before the inner table is measured, since a hidden column adds
    // nothing to the minimum width.
    SetColumns();
    inner.MeasureMinWidthResponsive(scale);
    attr.minWidth = inner.attr.minWidth;
    attr.minHeight = inner.attr.minHeight;
    attr.weightX = inner.attr.weightX;
    attr.weightY = inner.attr.weightY;
    // When wide, the one step left is dropping to a single column at the threshold. When narrow,
    // returning scale itself ends the search in FitToWidth.
    breakpoint = narrow ? scale : threshold;
    measured = true;
}

void LGUILayoutMasterDetailCell::MeasureMinHeightForWidth(int width) { inner.MeasureMinHeightForWidth(width); }

void LGUILayoutMasterDetailCell::Layout(LLayoutWindow& w, int x, int y, int width, int height)
{
    if (!Complete())
        return;
    if (topLevel)
        FitToWidth(w, width, true);
    // The inner Layout clears the changed flags when it is done, so they are set again here to
    // have both columns pushed to the controls on each pass.
    SetColumns();
    if (backCell) {
        const bool show = narrow && detailVisible;
        backCell->SetVisible(w, show);
        // The back cell has a use just while the detail stands alone. Clearing displayed matters
        // as much as hiding it: showing column 1 passes over cells that are not displayed and so
        // does not bring it back.
        backCell->displayed = show;
    }
    inner.Layout(w, x, y, width, height);
}

void LGUILayoutMasterDetailCell::SetVisible(LLayoutWindow& w, bool show)
{
    if (!Complete())
        return;
    masterCell->SetVisible(w, show);
    detailCell->SetVisible(w, show);
    if (backCell)
        backCell->SetVisible(w, show);
}

bool LGUILayoutMasterDetailCell::IsVisible(LLayoutWindow& w) const
{
    return Complete() && (masterCell->IsVisible(w) || detailCell->IsVisible(w));
}

LGUILayoutCell* LGUILayoutMasterDetailCell::ChildCellGetById(int id)
{
    if (!Complete())
        return nullptr;
    LGUILayoutCell* found = masterCell->ChildCellGetById(id);
    if (!found)
        found = detailCell->ChildCellGetById(id);
    if (!found && backCell)
        found = backCell->ChildCellGetById(id);
    return found;
}

void LGUILayoutMasterDetailCell::ChildCellsGetById(int id, LGUILayoutCellList& cells)
{
    // Needs no complete set of cells: whichever have been set so far are searched.
    for (LGUILayoutCell* c : {masterCell, detailCell, backCell})
        if (c)
            c->ChildCellsGetById(id, cells);
}

void LGUILayoutMasterDetailCell::GetAllControlIDs(LVector<int>& ids)
{
    for (LGUILayoutCell* c : {masterCell, detailCell, backCell})
        if (c)
            c->GetAllControlIDs(ids);
}

LGUILayoutCell* LGUILayoutMasterDetailCell::Duplicate() const
{
    auto* copy = new LGUILayoutMasterDetailCell(threshold);
    copy->CopyCellState(*this);
    // The setters rebuild the copy's inner table from the copied cells, so inner itself is not
    // copied. Whether the detail was showing is not carried over.
    if (masterCell)
        copy->SetMasterCell(masterCell->Duplicate());
    if (detailCell)
        copy->SetDetailCell(detailCell->Duplicate());
    if (backCell)
        copy->SetBackCell(backCell->Duplicate());
    return copy;
}

// ------------------------------------------------------------------------------------- wrapper

LGUILayoutCell* LGUILayoutWrapperCell::SetChild(LGUILayoutCell* cell) { return SetOnce(child, cell); }

LGUILayoutTable* LGUILayoutWrapperCell::AddTable(LLayoutWindow* w)
{
    auto* table = new LGUILayoutTable(w);
    // Null means the wrapper already had a child and the new table was deleted.
    return SetChild(table) == table ? table : nullptr;
}

void LGUILayoutWrapperCell::TakeChildSize()
{
    // The caller must have checked that there is a child. A hidden child takes no room, whatever
    // the keep flags say. Weights are not taken over: the wrapper's own decide its slot, the
    // child's decide its place inside.
    if (child->displayed) {
        if (!keepOwnWidth)
            attr.minWidth = child->attr.minWidth;
        if (!keepOwnHeight)
            attr.minHeight = child->attr.minHeight;
    } else {
        attr.minWidth = attr.minHeight = 0;
    }
    breakpoint = child->breakpoint;
}

void LGUILayoutWrapperCell::Measure()
{
    if (!child)
        return;
    if (child->displayed)
        child->Measure();
    TakeChildSize();
}

void LGUILayoutWrapperCell::MeasureMinWidthResponsive(double scale)
{
    if (!child)
        return;
    if (child->displayed)
        child->MeasureMinWidthResponsive(scale);
    TakeChildSize();
}

void LGUILayoutWrapperCell::MeasureMinHeightForWidth(int width)
{
    if (!child || !child->displayed)
        return;
    child->MeasureMinHeightForWidth(width);
    attr.minHeight = child->attr.minHeight;
}

void LGUILayoutWrapperCell::Layout(LLayoutWindow& w, int x, int y, int width, int height)
{
    if (!child || !child->displayed)
        return;
    const LGUILayoutAttributes& a = child->attr;
    // Adjusts x and width, then y and height, in place. A rigid child 50 wide, centred in a slot
    // 200 wide at 0, lands at 75 with width 50; a stretching child fills the slot.
    FitRigid(a.weightX, a.minWidth, a.alignX, x, width);
    FitRigid(a.weightY, a.minHeight, a.alignY, y, height);
    child->Layout(w, x, y, width, height);
}

void LGUILayoutWrapperCell::SetVisible(LLayoutWindow& w, bool show)
{
    if (child)
        child->SetVisible(w, show);
}

bool LGUILayoutWrapperCell::IsVisible(LLayoutWindow& w) const { return child && child->IsVisible(w); }

LGUILayoutCell* LGUILayoutWrapperCell::ChildCellGetById(int id) { return child ? child->ChildCellGetById(id) : nullptr; }

void LGUILayoutWrapperCell::ChildCellsGetById(int id, LGUILayoutCellList& cells)
{
    if (child)
        child->ChildCellsGetById(id, cells);
}

void LGUILayoutWrapperCell::GetAllControlIDs(LVector<int>& ids)
{
    if (child)
        child->GetAllControlIDs(ids);
}

LGUILayoutCell* LGUILayoutWrapperCell::Duplicate() const
{
    auto* copy = new LGUILayoutWrapperCell;
    copy->CopyCellState(*this);
    // The keep flags belong to the wrapper and are not part of CopyCellState. Without them the
    // copy would take its child's size at the next measuring.
    copy->keepOwnWidth = keepOwnWidth;
    copy->keepOwnHeight = keepOwnHeight;
    if (child)
        copy->SetChild(child->Duplicate());
    return copy;
}
