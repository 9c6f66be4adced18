// The cell base, rows and the table: measuring, sharing out extra space, alignment, spans, stacking
// and responsive columns.
#include <llib/ui/layout/llayout.h>
#include <llib/ui/layout/llayoutcells.h>

#include <algorithm>
#include <cstdint>

LGUILayoutAttributes LLayoutAttr(int minW, int minH, int weightX, int weightY, int alignX, int alignY)
{
    // Fields not named here, such as the spans and the maximum sizes, keep their defaults.
    LGUILayoutAttributes a;
    a.minWidth = minW;
    a.minHeight = minH;
    a.weightX = weightX;
    a.weightY = weightY;
    a.alignX = alignX;
    a.alignY = alignY;
    return a;
}

namespace {

// Where a piece `size` wide goes in a slot at `pos`, `slot` wide: start, centre or end.
int Align(int pos, int slot, int size, int align)
{
    // The shift rounds down: a piece of 40 in a slot of 101 starts 30 in, leaving 31 behind it.
    if (align == kLayoutAlignCentre)
        return pos + ((slot - size) >> 1);
    if (align == kLayoutAlignEnd)
        return pos + slot - size;
    return pos;
}

// A sum of maxima, unbounded as soon as one of them is.
int AddMaximum(int sum, int max)
{
    // Unbounded is a marker and not a size, so it must not be added to.
    if (sum == kLayoutUnbounded || max == kLayoutUnbounded)
        return kLayoutUnbounded;
    // Adds in 64 bits and stops one below the marker, so large finite maxima can neither overflow
    // nor turn into unbounded.
    return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(sum) + max, kLayoutUnbounded - 1));
}

void Zeroed(LVector<int>& v, int n)
{
    // The fill covers old and new elements alike, so values from an earlier measuring cannot leak
    // into the next.
    v.SetSize(static_cast<uint64_t>(n));
    std::fill(v.begin(), v.end(), 0);
}

// Calls f(cell, rowIndex, startColumn) for every cell, in row and cell order.
template <class F>
void ForEachCell(LGUILayoutHorizontal* rows, F f)
{
    // The start column is the sum of the spans before the cell in its row: spans 2, 1, 1 start at
    // 0, 2 and 3. Hidden cells count as well, so hiding one does not shift its neighbours. A cell
    // spanning rows does not push the cells of the rows below it.
    int r = 0;
    for (LGUILayoutHorizontal* row = rows; row; row = row->next, ++r) {
        int k = 0;
        for (LGUILayoutCell* c = row->first; c; c = c->next) {
            f(c, r, k);
            k += c->attr.spanX;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------- cell

double LGUILayoutCell::GetDefaultResponsiveWidthScale(LLayoutWindow& window, int widthPixels)
{
    // The width is counted in whole characters. With 8 pixel characters, 800 pixels are 100
    // characters and give 1.0, while 808 pixels are 101 and give 1.25. A character width that
    // rounds to 0 would divide by zero and gets the smallest scale instead.
    const int u = static_cast<int>(static_cast<double>(window.LayoutCharWidthPixels()) + 0.5);
    if (u == 0)
        return 0.3;
    const int n = widthPixels / u;
    if (n <= 30)
        return 0.3;
    if (n <= 60)
        return 0.6;
    if (n <= 100)
        return 1.0;
    if (n <= 125)
        return 1.25;
    return 1.5;
}

void LGUILayoutCell::SetControlDisplay(LLayoutWindow& window, int id, bool display)
{
    LGUILayoutCellList cells;
    // A list is used because one id can occur in several cells, for example in both forms of a
    // swap cell.
    ChildCellsGetById(id, cells);
    for (LGUILayoutCell* c : cells) {
        c->SetVisible(window, display);
        // SetVisible acts on the control now; the flag makes later measuring and layout skip the
        // cell. The space it held is given up at the next layout.
        c->displayed = display;
    }
}

void LGUILayoutCell::CopyCellState(const LGUILayoutCell& from)
{
    // The link to the next cell and the measured flag are left out: the copy belongs to no row yet
    // and has to be measured itself.
    attr = from.attr;
    breakpoint = from.breakpoint;
    topLevel = from.topLevel;
    displayed = from.displayed;
}

void LGUILayoutCell::FitToWidth(LLayoutWindow& window, int w, bool baseWidthTable)
{
    // The qualified call takes the cell's own scale steps, while the other leaves the choice to an
    // override such as the root table's.
    double s = baseWidthTable ? LGUILayoutCell::GetDefaultResponsiveWidthScale(window, w)
                              : GetDefaultResponsiveWidthScale(window, w);
    for (;;) {
        // If scale 1.5 needs 500 pixels, 400 are there and the breakpoint is 0.6, the next round
        // measures at 0.6. When no lower breakpoint is left the loop stops even though the content
        // is still too wide.
        MeasureMinWidthResponsive(s);
        // Each step goes strictly down to a scale at which something changes, so this ends.
        if (attr.minWidth <= w || !(breakpoint < s))
            break;
        s = breakpoint;
    }
    // Heights come last, because they can depend on the widths that the chosen scale gives.
    MeasureMinHeightForWidth(w);
}

// ----------------------------------------------------------------------------------------- row

LGUILayoutHorizontal::~LGUILayoutHorizontal()
{
    // The row owns its cells. The link is read before the cell is deleted.
    while (first) {
        LGUILayoutCell* c = first;
        first = c->next;
        delete c;
    }
}

void LGUILayoutHorizontal::Append(LGUILayoutCell* cell)
{
    // The cell must not be in another row, as its old link is lost here. Walking the links by
    // address makes an empty row work without a special case.
    cell->next = nullptr;
    LGUILayoutCell** tail = &first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = cell;
}

void LGUILayoutHorizontal::SetVisible(LLayoutWindow& w, bool show)
{
    for (LGUILayoutCell* c = first; c; c = c->next)
        c->SetVisible(w, show);
}

bool LGUILayoutHorizontal::IsVisible(LLayoutWindow& w) const
{
    for (LGUILayoutCell* c = first; c; c = c->next)
        if (c->IsVisible(w))
            return true;
    return false;
}

void LGUILayoutHorizontal::Measure()
{
    // Cells that are not displayed keep their old values; the table leaves them out when it adds
    // up sizes.
    for (LGUILayoutCell* c = first; c; c = c->next)
        if (c->displayed)
            c->Measure();
}

void LGUILayoutHorizontal::MeasureMinWidthResponsive(double scale)
{
    for (LGUILayoutCell* c = first; c; c = c->next)
        if (c->displayed)
            c->MeasureMinWidthResponsive(scale);
}

LGUILayoutHorizontal* LGUILayoutHorizontal::Duplicate() const
{
    auto* copy = new LGUILayoutHorizontal(window);
    // Appending in list order keeps each copied cell in the same column as the original.
    for (LGUILayoutCell* c = first; c; c = c->next)
        copy->Append(c->Duplicate());
    return copy;
}

// --------------------------------------------------------------------------------------- table

LGUILayoutTable::LGUILayoutTable(LLayoutWindow* w) : window(w)
{
    // Starting values. Measuring replaces the weights with those found from the cells.
    attr.weightX = attr.weightY = 100;
    attr.alignX = attr.alignY = kLayoutAlignCentre;
}

LGUILayoutTable::~LGUILayoutTable() { DeleteRows(); }

// Both sizes are 0 without a window, so gaps derived from them vanish.
float LGUILayoutTable::CharWidth() const { return window ? window->LayoutCharWidthPixels() : 0; }
float LGUILayoutTable::CharHeight() const { return window ? window->LayoutCharHeightPixels() : 0; }

void LGUILayoutTable::DeleteRows()
{
    // In a plain table the open row is not in the list yet, but in an HBox it is. This flag
    // records whether the loop has deleted it, so that it is deleted exactly once in either case.
    bool currentListed = false;
    while (rows) {
        LGUILayoutHorizontal* row = rows;
        rows = row->next;
        currentListed = currentListed || row == currentRow;
        delete row;
    }
    if (!currentListed)
        delete currentRow;
    currentRow = nullptr;
}

void LGUILayoutTable::ReleaseCells()
{
    // The rows let go of their cells first, so deleting the rows leaves the cells alive. From then
    // on the caller is responsible for them.
    for (LGUILayoutHorizontal* row = rows; row; row = row->next)
        row->ReleaseCells();
    if (currentRow)
        currentRow->ReleaseCells();
    DeleteRows();
}

void LGUILayoutTable::AppendRow(LGUILayoutHorizontal* row)
{
    // The row must not be in the list already: the walk would end at the row itself and link it to
    // itself, and later loops would not end.
    row->next = nullptr;
    LGUILayoutHorizontal** tail = &rows;
    while (*tail)
        tail = &(*tail)->next;
    *tail = row;
}

void LGUILayoutTable::StartTable(LLayoutWindow& w)
{
    window = &w;
    // Deletes the old rows with their cells, so pointers to those cells are dead after this.
    // Column settings are kept and apply to the new rows.
    DeleteRows();
    rowCount = columnCount = 0;
    measured = false;
}

void LGUILayoutTable::EndTable(LLayoutWindow&)
{
    // MeasureMinWidthResponsive closes an open row as well.
    if (currentRow)
        EndRow();
}

// Unlike StartTable, this leaves the window, the counts and the measured flag as they are.
void LGUILayoutTable::Clear() { DeleteRows(); }

void LGUILayoutTable::StartRow()
{
    if (currentRow)
        EndRow();
    // The row joins the list in EndRow; until then walks over the rows do not see it.
    currentRow = NewRow();
}

LGUILayoutHorizontal* LGUILayoutTable::EndRow()
{
    LGUILayoutHorizontal* row = currentRow;
    // Ending without an open row is allowed and returns null. A returned row stays the table's
    // property.
    if (!row)
        return nullptr;
    AppendRow(row);
    currentRow = nullptr;
    return row;
}

LGUILayoutCell* LGUILayoutTable::AddCell(LGUILayoutCell* cell)
{
    // Opening through StartRow lets a derived table add its own start of a row, such as the
    // group's left margin.
    if (!currentRow)
        StartRow();
    if (!cell)
        cell = new LGUILayoutSpacer;
    currentRow->Append(cell);
    // The table measures its cells itself, so a nested table must not fit itself to its slot's
    // width again.
    cell->topLevel = false;
    return cell;
}

void LGUILayoutTable::GrowColumns(int n)
{
    const uint64_t old = columns.count;
    // The list grows but does not shrink, so settings made for a column before its cells exist
    // survive. It may hold more entries than columnCount.
    if (static_cast<uint64_t>(n) <= old)
        return;
    columns.SetSize(static_cast<uint64_t>(n));
    for (uint64_t k = old; k < columns.count; ++k)
        columns.data[k] = LGUILayoutTableColumnAttributes();
}

void LGUILayoutTable::MeasureMinWidthResponsive(double c)
{
    // A row still open is not in the list and would be missing from the measuring.
    if (currentRow)
        EndRow();
    // Decided before the grid is worked out, since the threshold also matters for the breakpoint
    // below.
    if (stackingEnabled)
        stacked = stackingThreshold >= c;

    // The highest scale below c at which something changes; d equal to c means none has been found
    // yet. For c 1.5 and cell breakpoints 0.6 and 1.0 it becomes 1.0. Taking the highest keeps
    // FitToWidth from skipping an arrangement that would already fit.
    double d = c;
    for (LGUILayoutHorizontal* row = rows; row; row = row->next)
        row->MeasureMinWidthResponsive(c);
    ForEachCell(rows, [&](LGUILayoutCell* cell, int, int) {
        const double e = cell->breakpoint;
        if (e < c)
            d = d == c ? e : std::max(d, e);
    });
    // Not being stacked means the threshold is below c, so it is a valid next step.
    if (stackingEnabled && !stacked)
        d = d == c ? stackingThreshold : std::max(d, stackingThreshold);

    // The grid: columns as the widest row's spans, rows as far down as any row span reaches.
    int n = 0, r = 0, index = 0;
    for (LGUILayoutHorizontal* row = rows; row; row = row->next, ++index) {
        int spans = 0, tallest = 0;
        for (LGUILayoutCell* cell = row->first; cell; cell = cell->next) {
            spans += cell->attr.spanX;
            tallest = std::max(tallest, cell->attr.spanY);
        }
        n = std::max(n, spans);
        // A cell in row 0 spanning three rows gives three rows even if just two are listed. An
        // empty row adds one row to the number reached so far.
        r = row->first ? std::max(r, index + tallest) : r + 1;
    }
    columnCount = n;
    rowCount = r;

    // From here on each grid column has an entry, which the loop below and the visibility checks
    // rely on.
    GrowColumns(n);
    double m = 0;
    for (int k = 0; k < n; ++k) {
        LGUILayoutTableColumnAttributes& col = columns.data[k];
        if (!col.responsive)
            continue;
        // Just responsive columns are switched by scale; the others keep the visibility they were
        // given.
        col.visible = c >= col.minScale;
        if (col.visible)
            m = std::max(m, col.minScale);
    }
    // Just below the largest visible responsive column's scale that column would hide.
    if (m > 0 && (d < m || d == c))
        d = m - 0.0001;

    // Both ways of measuring leave out hidden columns, so visibility must be settled by now.
    if (stacked)
        MeasureStacked();
    else
        MeasureGrid();
    breakpoint = d;
    measured = true;
}

void LGUILayoutTable::MeasureStacked()
{
    // The grid arrays are dropped because a stacked table is laid out straight from its cells'
    // sizes.
    colMin.Free();
    colWeightSum.Free();
    colLayout.Free();
    rowMin.Free();
    rowWeightSum.Free();
    rowLayout.Free();
    attr.minWidth = attr.minHeight = 0;
    attr.weightX = 100;
    attr.weightY = 0;
    int maxW = 0;
    ForEachCell(rows, [&](LGUILayoutCell* cell, int, int k) {
        if (!cell->displayed || !ColumnShown(k))
            return;
        // Cells of 80 by 20 and 120 by 30 give 120 by 50: the widest width and the sum of the
        // heights. The vertical weight stays 0, as stacked cells do not share extra height.
        attr.minWidth = std::max(attr.minWidth, cell->attr.minWidth);
        attr.minHeight += cell->attr.minHeight;
        maxW = std::max(maxW, cell->attr.EffectiveMaxWidth());
    });
    attr.maxWidth = maxW;
}

void LGUILayoutTable::ApplyRowMinimum(int r, int span, int minHeight)
{
    // rowMin holds edges, not heights: entry r is the top of row r and the last entry the total
    // height.
    const int end = r + span;
    if (end > rowCount || rowMin.data[r] + minHeight <= rowMin.data[end])
        return;
    const int delta = rowMin.data[r] + minHeight - rowMin.data[end];
    // Moving all later edges by the same amount keeps the heights of the rows below. Edges 0, 20,
    // 50 and a minimum of 30 in row 0 become 0, 30, 60.
    for (int j = end; j <= rowCount; ++j)
        rowMin.data[j] += delta;
}

void LGUILayoutTable::MeasureGrid()
{
    const int nCols = columnCount, nRows = rowCount;
    // Weights and maxima per column and per row; -1 marks one that no cell gives a weight.
    LVector<int> colWeight, colMax, rowWeight, rowMax;
    colWeight.SetSize(nCols);
    colMax.SetSize(nCols);
    rowWeight.SetSize(nRows);
    rowMax.SetSize(nRows);
    // Marking with -1 keeps a line without a weight apart from a rigid one with weight 0; a plain
    // 0 would win each minimum below.
    std::fill(colWeight.begin(), colWeight.end(), -1);
    std::fill(colMax.begin(), colMax.end(), 0);
    std::fill(rowWeight.begin(), rowWeight.end(), -1);
    std::fill(rowMax.begin(), rowMax.end(), 0);
    ForEachCell(rows, [&](LGUILayoutCell* cell, int r, int k) {
        if (!cell->displayed)
            return;
        if (!ColumnShown(k)) {
            // A hidden column takes no extra width. Returning here also keeps its cells from
            // making their row rigid or raising its maximum.
            colWeight.data[k] = 0;
            return;
        }
        const LGUILayoutAttributes& a = cell->attr;
        // The smallest weight wins: 100 and 0 in one row give 0. A cell spanning several rows or
        // columns counts for the first of them alone.
        rowWeight.data[r] = rowWeight.data[r] < 0 ? a.weightY : std::min(rowWeight.data[r], a.weightY);
        rowMax.data[r] = std::max(rowMax.data[r], a.EffectiveMaxHeight());
        colWeight.data[k] = colWeight.data[k] < 0 ? a.weightX : std::min(colWeight.data[k], a.weightX);
        colMax.data[k] = std::max(colMax.data[k], a.EffectiveMaxWidth());
    });
    // One rigid cell makes its whole column (row) rigid; the table stretches as far as its columns.
    attr.weightX = attr.weightY = 0;
    attr.maxWidth = attr.maxHeight = 0;
    for (int k = 0; k < nCols; ++k)
        if (colWeight.data[k] >= 0) {
            attr.weightX += colWeight.data[k];
            // One unbounded column makes the whole table unbounded in width.
            attr.maxWidth = AddMaximum(attr.maxWidth, colMax.data[k]);
        }
    for (int r = 0; r < nRows; ++r)
        if (rowWeight.data[r] >= 0) {
            attr.weightY += rowWeight.data[r];
            attr.maxHeight = AddMaximum(attr.maxHeight, rowMax.data[r]);
        }

    // One entry more than there are columns: entry k is the left edge of column k and the last one
    // the total width. The row arrays work the same way.
    Zeroed(colMin, nCols + 1);
    Zeroed(colWeightSum, nCols + 1);
    Zeroed(colLayout, nCols + 1);
    Zeroed(rowMin, nRows + 1);
    Zeroed(rowWeightSum, nRows + 1);
    Zeroed(rowLayout, nRows + 1);

    // Cells spanning one column (row) first, so that a spanning cell that does not fit widens only
    // the last column (lowest row) of its span by its shortfall.
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass visits cells of span 1 again without effect, because moving edges does
        // not make a column or row smaller.
        ForEachCell(rows, [&](LGUILayoutCell* cell, int r, int k) {
            if (!cell->displayed || !ColumnShown(k))
                return;
            const LGUILayoutAttributes& a = cell->attr;
            const int end = k + a.spanX;
            if ((pass == 1 || a.spanX == 1) && end <= nCols && colMin.data[k] + a.minWidth > colMin.data[end]) {
                // With edges 0, 40, 100, a cell across both columns that needs 130 is short by 30,
                // and the edges become 0, 40, 130.
                const int delta = colMin.data[k] + a.minWidth - colMin.data[end];
                for (int j = end; j <= nCols; ++j)
                    colMin.data[j] += delta;
            }
            if (pass == 1 || a.spanY == 1)
                ApplyRowMinimum(r, a.spanY, a.minHeight);
        });
    }
    // Running sums up to each edge, with unmarked columns counted as 0. The last one equals
    // attr.weightX, so the right edge later receives the whole extra width. Rows do the same with
    // attr.weightY.
    for (int k = 0; k < nCols; ++k)
        colWeightSum.data[k + 1] = colWeightSum.data[k] + std::max(colWeight.data[k], 0);
    for (int r = 0; r < nRows; ++r)
        rowWeightSum.data[r + 1] = rowWeightSum.data[r] + std::max(rowWeight.data[r], 0);
    attr.minWidth = colMin.data[nCols];
    attr.minHeight = rowMin.data[nRows];
}

void LGUILayoutTable::Distribute(const LVector<int>& minB, const LVector<int>& weightSum, int weight, int minSize,
                                 int size, LVector<int>& out) const
{
    // Each edge moves by its share of the extra space. Edges 0, 50, 100 with weight sums 0, 100,
    // 200 and size 160 become 0, 80, 160. Rounding edges instead of widths leaves no gaps, and the
    // last edge meets the size exactly.
    out.SetSize(minB.count);
    for (uint64_t k = 0; k < minB.count; ++k) {
        int b = minB.data[k];
        // When the size is too small or nothing stretches, the minimum edges stay and the content
        // may run over. The product is formed in 64 bits because pixels times weights can exceed
        // an int.
        if (minSize < size && weight > 0)
            b += static_cast<int>(static_cast<std::int64_t>(size - minSize) * weightSum.data[k] / weight);
        out.data[k] = b;
    }
}

void LGUILayoutTable::MeasureMinHeightForWidth(int width)
{
    // A stacked table has no grid arrays; its height was already added up from its cells.
    if (!measured || stacked)
        return;
    // Shares the width out just as Layout does, so the heights are found for the slots the cells
    // will get.
    Distribute(colMin, colWeightSum, attr.weightX, attr.minWidth, width, colLayout);
    // The rows are built up from zero again, since a cell may need less height at this width than
    // before.
    std::fill(rowMin.begin(), rowMin.end(), 0);
    ForEachCell(rows, [&](LGUILayoutCell* cell, int r, int k) {
        if (!cell->displayed || !ColumnShown(k))
            return;
        const int end = std::min(k + cell->attr.spanX, columnCount);
        // The cell updates its own minHeight here, which the next line then reads.
        cell->MeasureMinHeightForWidth(colLayout.data[end] - colLayout.data[k]);
        ApplyRowMinimum(r, cell->attr.spanY, cell->attr.minHeight);
    });
    attr.minHeight = rowMin.data[rowCount];
}

void LGUILayoutTable::Layout(LLayoutWindow& w, int x, int y, int width, int height)
{
    // Nested tables were measured by their parent. A top-level one does it here, which also
    // decides whether it is stacked.
    if (topLevel)
        FitToWidth(w, width, false);

    if (stacked) {
        int top = y;
        ForEachCell(rows, [&](LGUILayoutCell* cell, int, int k) {
            if (!cell->displayed || !ColumnShown(k))
                return;
            const int maxW = cell->attr.EffectiveMaxWidth();
            int cw = width, cx = x;
            // A cell narrower than the table is placed by its own alignment: a maximum of 100 in a
            // width of 400, centred, starts 150 in.
            if (maxW < width) {
                cw = maxW;
                cx = Align(x, width, cw, cell->attr.alignX);
            }
            // Each cell gets its minimum height and the next starts right below; the height passed
            // to the table is not shared out.
            cell->Layout(w, cx, top, cw, cell->attr.minHeight);
            top += cell->attr.minHeight;
        });
    } else if (measured) {
        // Worked out anew, because the final width need not be the one the heights were measured
        // for.
        Distribute(colMin, colWeightSum, attr.weightX, attr.minWidth, width, colLayout);
        Distribute(rowMin, rowWeightSum, attr.weightY, attr.minHeight, height, rowLayout);
        ForEachCell(rows, [&](LGUILayoutCell* cell, int r, int k) {
            if (!cell->displayed)
                return;
            const LGUILayoutAttributes& a = cell->attr;
            // Spans are cut at the edge of the grid so that the edge arrays are not read past
            // their end.
            const int kEnd = std::min(k + a.spanX, columnCount), rEnd = std::min(r + a.spanY, rowCount);
            int left = x + colLayout.data[k], slotW = colLayout.data[kEnd] - colLayout.data[k];
            int top = y + rowLayout.data[r], slotH = rowLayout.data[rEnd] - rowLayout.data[r];
            int cw = slotW, ch = slotH;
            // A cell does not grow beyond its maximum; what is left of the slot goes around it by
            // its alignment.
            if (a.EffectiveMaxWidth() < slotW) {
                cw = a.EffectiveMaxWidth();
                left = Align(left, slotW, cw, a.alignX);
            }
            if (a.EffectiveMaxHeight() < slotH) {
                ch = a.EffectiveMaxHeight();
                top = Align(top, slotH, ch, a.alignY);
            }
            lastWidth = cw;
            lastHeight = ch;
            cell->Layout(w, left, top, cw, ch);
        });
    }

    // Push column visibility to the controls: responsive columns every time, others once after
    // their visibility was changed. The changed flags are cleared once every cell of the column has
    // been told.
    const int known = static_cast<int>(columns.count);
    ForEachCell(rows, [&](LGUILayoutCell* cell, int, int k) {
        // Cells that are not displayed are passed over, so showing a column does not bring back a
        // control hidden through SetControlDisplay.
        if (!cell->displayed || k >= known)
            return;
        const LGUILayoutTableColumnAttributes& col = columns.data[k];
        if (col.responsive || col.visibilityChanged)
            cell->SetVisible(w, col.visible);
    });
    for (LGUILayoutTableColumnAttributes& col : columns)
        col.visibilityChanged = false;
}

void LGUILayoutTable::SetVisible(LLayoutWindow& w, bool show)
{
    ForEachCell(rows, [&](LGUILayoutCell* cell, int, int k) {
        if (cell->displayed)
            cell->SetVisible(w, show && ColumnShown(k));
    });
}

bool LGUILayoutTable::IsVisible(LLayoutWindow& w) const
{
    for (LGUILayoutHorizontal* row = rows; row; row = row->next)
        if (row->IsVisible(w))
            return true;
    return false;
}

LGUILayoutCell* LGUILayoutTable::ChildCellGetById(int id)
{
    LGUILayoutCell* found = nullptr;
    for (LGUILayoutHorizontal* row = rows; row && !found; row = row->next)
        for (LGUILayoutCell* c = row->first; c && !found; c = c->next)
            found = c->IdGet() == id ? c : c->ChildCellGetById(id);
    return found;
}

void LGUILayoutTable::ChildCellsGetById(int id, LGUILayoutCellList& cells)
{
    ForEachCell(rows, [&](LGUILayoutCell* cell, int, int) { cell->ChildCellsGetById(id, cells); });
}

void LGUILayoutTable::GetAllControlIDs(LVector<int>& ids)
{
    // Hidden cells and columns are included.
    ForEachCell(rows, [&](LGUILayoutCell* cell, int, int) { cell->GetAllControlIDs(ids); });
}

void LGUILayoutTable::CopyTableInto(LGUILayoutTable& copy) const
{
    // The copy should have no rows yet, as these are appended. A row still open in a plain table
    // is not listed and so not copied. Measured sizes of the grid are not copied either, so the
    // copy has to be measured before it can be laid out.
    copy.CopyCellState(*this);
    copy.window = window;
    copy.stackingEnabled = stackingEnabled;
    copy.stackingThreshold = stackingThreshold;
    for (LGUILayoutHorizontal* row = rows; row; row = row->next)
        copy.AppendRow(row->Duplicate());
    copy.columns = columns;
}

LGUILayoutCell* LGUILayoutTable::Duplicate() const
{
    auto* copy = new LGUILayoutTable;
    CopyTableInto(*copy);
    return copy;
}

// ---------------------------------------------------------------------------------- root table

double LGUILayoutRootTable::GetDefaultResponsiveWidthScale(LLayoutWindow& w, int widthPixels)
{
    // Outside mode 1 the search starts at 2.0, above the largest step of 1.5, so the widest form
    // is tried first whatever the window's width. FitToWidth can still step down from there when
    // the content does not fit.
    return responsiveMode == 1 ? LGUILayoutCell::GetDefaultResponsiveWidthScale(w, widthPixels) : 2.0;
}

LGUILayoutCell* LGUILayoutRootTable::Duplicate() const
{
    auto* copy = new LGUILayoutRootTable;
    CopyTableInto(*copy);
    // Not part of the table's own state, so CopyTableInto does not carry it over.
    copy->responsiveMode = responsiveMode;
    return copy;
}
