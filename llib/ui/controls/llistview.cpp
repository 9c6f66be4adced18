// List views: columns from a column table with widths kept in the settings, rows of cells with
// texts, images and data, search, sorting through the window's sorter, check boxes, label edits
// and row drags reported to the window's handlers.
#include <llib/ui/controls/llistview.h>

#include <llib/core/lcharset.h>
#include <llib/data/lsettings.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/controls/lnaturalorder.h>
#include <platform/uilistview.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace ui = platform::ui;
using ui::Rect;

// ---- Row models

LCocoaOutlineViewItemModel* LCocoaListViewRowModel::itemForColumn(const std::string& columnID) {
    auto it = dictItems.find(columnID);
    return it == dictItems.end() ? nullptr : it->second.get();
}

// Cells are made on first write, so a cell that is absent differs from one with empty text. The
// row owns the returned cell.
LCocoaOutlineViewItemModel* LCocoaListViewRowModel::getOrCreateItem(const std::string& columnID) {
    if (auto* item = itemForColumn(columnID)) return item;
    auto item = std::make_unique<LCocoaOutlineViewItemModel>();
    // Only the first cell written can show an image.
    item->canShowImage = dictItems.empty();
    return dictItems.emplace(columnID, std::move(item)).first->second.get();
}

void LCocoaListViewRowModel::setText(const char* text, const std::string& columnID) {
    getOrCreateItem(columnID)->text = text ? text : "";
}

void LCocoaListViewRowModel::setImage(int image, const std::string& columnID) {
    auto* item = getOrCreateItem(columnID);
    item->image = image;
    // Giving a cell an image lifts the first-cell rule of getOrCreateItem for that cell.
    item->canShowImage = true;
}

void LCocoaListViewRowModel::setData(std::uint64_t data, const std::string& columnID) { getOrCreateItem(columnID)->data = data; }

// ---- The view

namespace {

LCocoaListViewRowModel* RowModel(const LTreeNode* node) {
    // Gives null for no node and for a node that carries no list row, so callers test the model
    // alone.
    return node ? dynamic_cast<LCocoaListViewRowModel*>(node->representedObject.get()) : nullptr;
}

// Reduces any comparison result to -1, 0 or 1, so that it can be negated without overflow even if
// a sorter returns INT_MIN.
int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

NSViewHandle LCocoaListViewImpl::Create(int id, const LListFlags& flags, LMacWindow* window) {
    NSViewHandle v = ui::CreateOutline(Rect{0, -300, 500, 30});
    LCocoaListViewImpl* l = Attach<LCocoaListViewImpl>(v, window);
    l->setID(id);
    l->setDefaultSettingsAndFlags(flags.Word());
    return v;
}

// An outline that is not a list gives null here, as does a view without an outline object.
LCocoaListViewImpl* LCocoaListViewImpl::Of(NSViewHandle view) { return dynamic_cast<LCocoaListViewImpl*>(LCocoaOutlineViewImpl::Of(view)); }

LCocoaListViewImpl* LCocoaListViewImpl::OfControl(const LMacWindow& window, int id) { return Of(window.GetControlHandle(id)); }

LCocoaListViewManager* LCocoaListViewImpl::ManagerOfControl(const LMacWindow& window, int id) {
    LCocoaListViewImpl* l = OfControl(window, id);
    return l ? l->listManager() : nullptr;
}

LCocoaListViewManager* LCocoaListViewImpl::listManager() const { return static_cast<LCocoaListViewManager*>(manager.get()); }

void LCocoaListViewImpl::setDefaultSettingsAndFlags(std::uint64_t flags) {
    // Each flag is one byte of the word, counted from the lowest, and any value but 0 sets it. The
    // word 0x01000001 sets bytes 0 and 3: a sortable header and editing.
    auto flag = [flags](int byte) { return ((flags >> (8 * byte)) & 0xff) != 0; };
    sortableHeader = flag(0);
    editable = flag(3);
    singleRowSelection = flag(4);
    selectionRequired = flag(5);
    hierarchical = false;
    ui::OutlineSetMultipleSelection(view, !singleRowSelection);
    ui::OutlineSetEditable(view, editable);
}

// The position is where the column stands now, counting the check-box column, and columnAtPosition
// turns it into the column's index. The check-box position and bad rows do nothing.
void LCocoaListViewImpl::editItem(int row, int position) {
    LCocoaListViewManager* m = listManager();
    if (!m || row < 0 || row >= static_cast<int>(m->rowCount())) return;
    const int column = m->columnAtPosition(position);
    if (!m->isColumn(column)) return;
    if (LTreeNode* n = itemAtRow(row)) ui::OutlineEditCell(view, LOutlineRowId(n), column);
}

void LCocoaListViewImpl::setColumnEditable(int position, bool on) {
    LCocoaListViewManager* m = listManager();
    const int column = m ? m->columnAtPosition(position) : -1;
    if (m && m->isColumn(column)) ui::ListSetColumnEditable(view, column, on);
}

LRectangle LCocoaListViewImpl::getRowBounds(int row) {
    LRectangle out;
    LCocoaListViewManager* m = listManager();
    if (!m || row < 0) return out;
    // A queued reload is carried out first, so that the row exists in the view and has its final
    // place. The node must be looked up after this, not before.
    m->ReloadAndRestoreSelectionsNow(true);
    LTreeNode* n = itemAtRow(row);
    if (!n) return out;
    const Rect r = ui::OutlineRowFrame(view, LOutlineRowId(n));
    const double s = LMacWindow::GetBackingScaleFactor(view);
    out.left = static_cast<std::int32_t>(r.x * s);
    out.top = static_cast<std::int32_t>(r.y * s);
    // The frame is scaled to pixels and the width is cut off separately from the left edge: x 10.5
    // and width 99.5 at scale 2 give left 21 and right 220.
    out.right = out.left + static_cast<std::int32_t>(r.w * s);
    out.bottom = out.top + static_cast<std::int32_t>(r.h * s);
    return out;
}

LRectangle LCocoaListViewImpl::getCellBounds(int row, int position) {
    LRectangle out;
    LCocoaListViewManager* m = listManager();
    if (!m || row < 0 || row >= static_cast<int>(m->rowCount())) return out;
    LTreeNode* n = itemAtRow(row);
    const int column = m->columnAtPosition(position);
    if (!n || !m->isColumn(column)) return out;
    const Rect r = ui::OutlineRowFrame(view, LOutlineRowId(n));
    // The left edge is the sum of the visible columns standing before this one, in display order.
    // With widths 100, 50 (hidden) and 80 before it, the cell starts at 180. The result is in the
    // view's own units, without the backing scale.
    double x = 0;
    for (int c : ui::ListColumnOrder(view)) {
        if (c == column) break;
        if (!ui::ListIsColumnHidden(view, c)) x += ui::ListColumnWidth(view, c);
    }
    out.left = static_cast<std::int32_t>(x);
    out.top = static_cast<std::int32_t>(r.y);
    out.right = out.left + static_cast<std::int32_t>(ui::ListColumnWidth(view, column));
    out.bottom = out.top + static_cast<std::int32_t>(r.h);
    return out;
}

void LCocoaListViewImpl::setDefaultText(const char* text) {
    defaultText = text ? text : "";
    // Light grey on the dark rows, the theme's dark grey otherwise.
    const platform::draw::Color grey = isDarkThemeEnabled() ? platform::draw::Color{205 / 255.0, 205 / 255.0, 205 / 255.0, 1}
                                                            : platform::draw::Color{0.33, 0.33, 0.33, 1};
    ui::ListSetEmptyText(view, defaultText, grey);
}

void LCocoaListViewImpl::setBackgroundImage(const char* file) { ui::ListSetBackgroundImage(view, file ? file : ""); }

bool LCocoaListViewImpl::mouseDown(const ui::MouseEvent& event) {
    // True means the press is used up. Without a window the view keeps it.
    if (event.button == 3)
        // A right press goes to the window when it registered a command for it; else the view has it.
        return pWindow && LViewSendCommandWithKey(view, &keyCmdCtrlRightClick, static_cast<LWindow*>(pWindow));
    if (event.button == 1) {
        // Any left press ends a running edit, even one that is then swallowed because it fell
        // below the rows.
        LViewLoseEditControlFocus(view);
        // The selection may not become empty: a press below the last row keeps it.
        if (selectionRequired && manager && manager->rowCount() > 0 && ui::OutlineRowAt(view, event.x, event.y) == 0) return true;
    }
    return false;
}

// ---- The manager: columns

LCocoaListViewManager::LCocoaListViewManager(LCocoaListViewImpl* view, const LVColDynamicGlobal* columns, const char* section,
                                             LMacWindow* window)
    : LCocoaOutlineViewManager(view, window), listView(view) {
    // The column table ends at the entry without a name, and a null table gives no columns. A
    // column's index is its place in this table; arrColumnIDs and minWidths are parallel to it and
    // stay so when columns are moved on screen.
    const double charWidth = window ? window->fCharWidthPoints : 8;
    std::vector<ui::OutlineColumn> shown;
    for (const LVColDynamicGlobal* c = columns; c && c->name; ++c) {
        const int n = static_cast<int>(arrColumnIDs.size());
        char id[300];
        // The index at the end keeps two columns with the same title apart: Size as the third
        // column becomes Size_2. adjustColumns relies on the name and underscore in front.
        std::snprintf(id, sizeof id, "%s_%d", c->name, n);
        if (n == 0) nszColumn0ID = id;
        dictAlign[id] = static_cast<int>(c->alignment);
        const double minimum = static_cast<float>(c->widthChars) * static_cast<float>(charWidth);
        double width = minimum;
        if (section) {
            char key[32];
            std::snprintf(key, sizeof key, "ColumnWidth%d", n + 1);
            // Settings count columns from 1, so the first reads ColumnWidth1. A width never saved
            // falls back to the minimum, for example 10 characters of 8 points: 80.
            width = LUserSettingGet<double>(section, key, minimum);
        }
        ui::OutlineColumn col;
        col.title = c->name;
        col.width = width;
        col.minWidth = minimum;
        col.align = static_cast<int>(c->alignment);
        // Only the first column is edited in place, until the window says otherwise.
        col.editable = n == 0;
        shown.push_back(col);
        minWidths.push_back(minimum);
        arrColumnIDs.push_back(id);
    }
    ui::OutlineSetColumns(view->view, shown);
    ui::OutlineSetEditable(view->view, view->editable);
    ui::OutlineSetDragRows(view->view, false);
    if (!arrColumnIDs.empty()) {
        bHasSort = true;
        bSortAscending = true;
        // A new list counts as sorted by its first column, ascending, so the first click on that
        // header turns it to descending.
        sortColumnID = arrColumnIDs.front();
    }
    // The sort order the base applies whenever it sorts.
    sortDescriptor = [this](LTreeNode* a, LTreeNode* b) { return compareRows(a, b) < 0; };
    // These callbacks capture the manager, which is why the destructor takes them off the view
    // again.
    ui::ListSetEditingStarted(view->view, [this](ui::View&) { handleBeginEditing(); });
    ui::ListSetDragMotion(view->view, [this](ui::View&, double x, double y) { draggingSessionMovedTo(x, y); });
}

LCocoaListViewManager::~LCocoaListViewManager() {
    // Handlers and manager point at each other, and whichever goes first clears the other's
    // pointer. The check leaves a handler alone that has since been attached to another list.
    if (pDragHandler && pDragHandler->pManager == this) pDragHandler->pManager = nullptr;
    if (pSorter && pSorter->pManager == this) pSorter->pManager = nullptr;
    // A drag still running from this list's handler is ended, so that the shared drag state does
    // not outlive the manager.
    if (LListViewDragHandler::pCurrentHandler && LListViewDragHandler::pCurrentHandler == pDragHandler)
        LListViewDragHandler::DragSessionFinished();
    if (listView) {
        ui::ListSetEditingStarted(listView->view, nullptr);
        ui::ListSetDragMotion(listView->view, nullptr);
    }
}

double LCocoaListViewManager::minWidth(int column) const { return isColumn(column) ? minWidths[column] : 0; }

// Turns a position on screen into a column index, or -1 for the check boxes and for positions out
// of range. With the order 2, 0, 1 and check boxes on, position 1 gives column 2 and position 2
// gives column 0.
int LCocoaListViewManager::columnAtPosition(int position) const {
    if (bHasCheckboxColumn) {
        if (position == 0) return -1;
        --position;
    }
    const std::vector<int> order = ui::ListColumnOrder(listView->view);
    return position >= 0 && position < static_cast<int>(order.size()) ? order[position] : -1;
}

void LCocoaListViewManager::adjustColumns(const LVColDynamicGlobal* columns) {
    // Starts at 20 and adds each matched fixed column with 12 of spacing; what is left of the
    // frame goes to the stretching columns in equal parts.
    double sum = 20;
    std::vector<int> stretching;
    for (const LVColDynamicGlobal* c = columns; c && c->name; ++c) {
        // The first column whose identifier is the name and an underscore: Size never takes Size(MB).
        const std::string prefix = std::string(c->name) + "_";
        int column = -1;
        for (int i = 0; i < columnCount() && column < 0; ++i)
            if (arrColumnIDs[i].compare(0, prefix.size(), prefix) == 0) column = i;
        if (column < 0) continue;
        // Replaces the minimum from the constructor: 10 characters give 10 * 8 - 12 = 68.
        // loadColumnWidths later uses it for widths that were never saved.
        minWidths[column] = c->widthChars * 8.0 - 12;
        ui::OutlineSetColumnMinWidth(listView->view, column, minWidths[column]);
        ui::ListSetColumnStretches(listView->view, column, c->stretch);
        if (c->stretch)
            stretching.push_back(column);
        else
            sum += std::max(ui::ListColumnWidth(listView->view, column), minWidths[column]) + 12;
    }
    if (!stretching.empty()) {
        // With a frame of 500, one fixed column of 100 and two stretching ones, sum is 132 and
        // each gets (500 - 132) / 2 - 12 = 172. A share below a column's minimum is raised to it,
        // so the columns can then be wider than the frame.
        const double share = (listView->view->Frame().w - sum) / static_cast<double>(stretching.size()) - 12;
        for (int column : stretching) ui::ListSetColumnWidth(listView->view, column, std::max(minWidths[column], share));
    }
    reloadAndRestoreSelections();
}

// Saving and loading share one walk so that both number the columns alike: visible ones only, in
// display order, from 1. With the order 2, 0, 1 and column 0 hidden, column 2 is ColumnWidth1 and
// column 1 is ColumnWidth2. Widths therefore come back to the same columns only if order, hidden
// columns and check boxes are as they were at saving.
void LCocoaListViewManager::widthsWalk(const char* section, bool save) {
    if (!section) return;
    int count = 0;
    if (bHasCheckboxColumn) {
        // The check-box column is written like any other visible column (it is always 20 wide).
        ++count;
        char key[32];
        std::snprintf(key, sizeof key, "ColumnWidth%d", count);
        if (save) {
            char value[64];
            std::snprintf(value, sizeof value, "%.16f", 20.0);
            LUserSettingSetString(section, key, value);
        }
    }
    for (int column : ui::ListColumnOrder(listView->view)) {
        if (ui::ListIsColumnHidden(listView->view, column)) continue;
        ++count;
        char key[32];
        std::snprintf(key, sizeof key, "ColumnWidth%d", count);
        if (save) {
            char value[64];
            std::snprintf(value, sizeof value, "%.16f", ui::ListColumnWidth(listView->view, column));
            LUserSettingSetString(section, key, value);
        } else {
            ui::ListSetColumnWidth(listView->view, column, LUserSettingGet<double>(section, key, minWidth(column)));
        }
    }
    // Only loading changes the view, so only loading needs the reload.
    if (!save) reloadAndRestoreSelections();
}

void LCocoaListViewManager::saveColumnWidths(const char* section) { widthsWalk(section, true); }
void LCocoaListViewManager::loadColumnWidths(const char* section) { widthsWalk(section, false); }

void LCocoaListViewManager::rearrangeColumns(int count, const int* order) {
    if (!pWindow || !order) return;
    // Positions are filled from the left, so a later move does not disturb the places already
    // settled. Entries that name no column are skipped, and their position keeps whatever stands
    // there.
    for (int i = 0; i < count && i < columnCount(); ++i)
        if (isColumn(order[i])) ui::ListMoveColumn(listView->view, order[i], i);
    reloadAndRestoreSelections();
}

// Gives the column at one position the width that the others leave free. Positions count the
// check-box column, and a count out of range means all positions.
void LCocoaListViewManager::resizeColumns(int count, int position, int minWidthPixels) {
    if (!pWindow) return;
    // Each column also takes the spacing between cells.
    constexpr double kSpacing = 12;
    const int positions = columnCount() + (bHasCheckboxColumn ? 1 : 0);
    if (count < 1 || count > positions) count = positions;
    double available = ui::ListVisibleWidth(listView->view);
    int stretched = -1;
    for (int p = 0; p < count; ++p) {
        const int column = columnAtPosition(p);
        if (p == position)
            stretched = column;
        else if (isColumn(column))  // the check boxes sit inside the first column: no width of their own
            available -= ui::ListColumnWidth(listView->view, column) + kSpacing;
    }
    // Nothing changes when the position is the check-box column or lies outside the first count
    // positions.
    if (!isColumn(stretched)) return;
    const double minPoints = minWidthPixels / LMacWindow::GetBackingScaleFactor(listView->view);
    // With 600 visible and other columns of 100 and 150, available is 600 - 112 - 162 = 326 and
    // the column becomes 314 wide. The minimum comes in pixels and is divided by the scale first,
    // so 200 at scale 2 counts as 100.
    ui::ListSetColumnWidth(listView->view, stretched, std::max(available, minPoints) - kSpacing);
    reloadAndRestoreSelections();
}

int LCocoaListViewManager::getColumnWidth(int column) const {
    return isColumn(column) ? static_cast<int>(ui::ListColumnWidth(listView->view, column)) : 0;
}

void LCocoaListViewManager::setColumnWidth(int width, int column) {
    if (isColumn(column)) ui::ListSetColumnWidth(listView->view, column, width);
}

// The list of positions ends at the first value that is negative or too large; a null list does
// nothing. The positions are turned into column indexes now, so moving columns later does not move
// the menus.
void LCocoaListViewManager::setDropDownColumns(const std::int64_t* positions) {
    const int count = columnCount() + (bHasCheckboxColumn ? 1 : 0);
    for (; positions && *positions >= 0 && *positions < count; ++positions) {
        const int column = columnAtPosition(static_cast<int>(*positions));
        if (!isColumn(column)) continue;  // the check-box column has no menu
        // The view knows rows by identity while handlers want an index, and the index can change
        // between opening the menu and choosing. It is searched afresh each time; -1 means the row
        // is gone.
        auto rowOf = [this](ui::RowId id) {
            for (int r = 0, n = static_cast<int>(rowCount()); r < n; ++r)
                if (LOutlineRowId(treeNodeOfRow(r, nullptr)) == id) return r;
            return -1;
        };
        ui::ListSetDropDownColumn(
            listView->view, column,
            [this, rowOf](ui::View& v, ui::RowId id, int col) {
                std::vector<std::string> choices;
                if (!pDropDownHandler) return choices;
                LListDropDownCell cell;
                cell.row = rowOf(id);
                cell.column = col;
                char text[1024] = {};
                getItemText(text, cell.row, col);
                cell.title = text;
                // The cell lives on this stack frame and is reachable through openedPDL only while
                // the handler fills it. The pointer must be cleared before returning.
                openedPDL = &cell;
                pDropDownHandler->EvLVDropDownFill(v.Tag(), col, cell.row);
                openedPDL = nullptr;
                return cell.items;
            },
            [this, rowOf](ui::View& v, ui::RowId id, int col, int index, const std::string& title) {
                if (!pDropDownHandler) return;
                const int row = rowOf(id);
                // The cell takes the chosen title, then the handler hears of the choice.
                setItemText(title.c_str(), row, col);
                pDropDownHandler->EvLVDropDownItemChosen(v.Tag(), row, col, index, title.c_str());
            });
    }
}

void LCocoaListViewManager::showHideColumn(int column, bool hide) {
    // Hiding keeps the column's index and its cells; it only drops out of the display and of the
    // saved widths.
    if (!isColumn(column)) return;
    ui::ListSetColumnHidden(listView->view, column, hide);
    reloadAndRestoreSelections();
}

bool LCocoaListViewManager::isColumnHidden(int column) const {
    return isColumn(column) && ui::ListIsColumnHidden(listView->view, column);
}

void LCocoaListViewManager::setColumnHeaderTitle(const char* text, int column) {
    if (isColumn(column)) ui::ListSetColumnTitle(listView->view, column, text ? text : "");
}

void LCocoaListViewManager::showHeader(bool show) { ui::OutlineSetHeaderVisible(listView->view, show); }

void LCocoaListViewManager::setHasCheckboxColumn(bool on) {
    // From here on position 0 means the check boxes and every other position moves up by one.
    // Column indexes stay as they are.
    bHasCheckboxColumn = on;
    // The boxes stand before the first column's text.
    listView->hasCheckboxes = on;
    ui::OutlineSetCheckBoxes(listView->view, on);
}

// ---- Rows

std::shared_ptr<LCocoaListViewRowModel> LCocoaListViewManager::createRow() const {
    auto row = std::make_shared<LCocoaListViewRowModel>(arrColumnIDs.size());
    row->showCheckBox = true;
    return row;
}

LCocoaListViewRowModel* LCocoaListViewManager::rowAtIndex(int row) const { return RowModel(treeNodeOfRow(row, nullptr)); }

// Cells beyond textCount are not made, and each cell that is made carries the same data. An image
// outside the image list is ignored. The row goes to the end, so the last index is returned, and
// the view is reloaded through the queue.
int LCocoaListViewManager::addRow(const char* const* texts, int textCount, int image, std::uint64_t data) {
    auto row = createRow();
    for (int i = 0; i < textCount && i < columnCount(); ++i) {
        row->setText(texts[i], arrColumnIDs[i]);
        row->setData(data, arrColumnIDs[i]);
    }
    if (image >= 0 && image < static_cast<int>(arrImages.size()) && columnCount() > 0) row->setImage(image, arrColumnIDs[0]);
    assignRow(row, "", -1);
    queueReloadAndRestoreSelections(nullptr);
    return static_cast<int>(rowCount()) - 1;
}

int LCocoaListViewManager::insertRow(const char* text, int index, int image, std::uint64_t data) {
    // Inserting at the row count or beyond, or at a negative index, appends instead; the returned
    // index then differs from the one asked for.
    if (index < 0 || index >= static_cast<int>(rowCount())) return addRow(text, image, data);
    auto row = createRow();
    if (columnCount() > 0) {
        row->setText(text, arrColumnIDs[0]);
        row->setData(data, arrColumnIDs[0]);
        if (image >= 0 && image < static_cast<int>(arrImages.size())) row->setImage(image, arrColumnIDs[0]);
    }
    // The rows selected now stay selected after the rows below them moved.
    std::vector<LTreeNode*> keep = bReloadQueued ? arrSelectedRowsQueued : selectedNodes();
    assignRow(row, "", index);
    queueReloadAndRestoreSelections(&keep);
    return index;
}

void LCocoaListViewManager::setItemText(const char* text, int row, int column) {
    LCocoaListViewRowModel* model = rowAtIndex(row);
    if (!model || !isColumn(column)) return;
    model->setText(text, arrColumnIDs[column]);
    // Every cell of a row carries the row's data.
    if (auto* first = model->itemForColumn(nszColumn0ID)) model->setData(first->data, arrColumnIDs[column]);
    reloadRow(model->treeNode);
}

// The copy is limited to 260, so the buffer must have room for that many bytes; getItemLongText
// has no such limit. A missing row or column leaves an empty text.
char* LCocoaListViewManager::getItemText(char* buffer, int row, int column) const {
    if (!buffer) return buffer;
    buffer[0] = 0;
    LCocoaListViewRowModel* model = rowAtIndex(row);
    if (model && isColumn(column)) utf8strlcpy(buffer, model->textForColumn(arrColumnIDs[column]).c_str(), 260);
    return buffer;
}

void LCocoaListViewManager::getItemLongText(LStringLongTemplate<char>* out, int row, int column) const {
    if (!out) return;
    LCocoaListViewRowModel* model = rowAtIndex(row);
    const std::string text = model && isColumn(column) ? model->textForColumn(arrColumnIDs[column]) : std::string();
    *out = text.c_str();
}

void LCocoaListViewManager::setItemImage(int image, int row, int column) {
    LCocoaListViewRowModel* model = rowAtIndex(row);
    // An index outside the image list changes nothing, so -1 does not take an image away.
    if (!model || !isColumn(column) || image < 0 || image >= static_cast<int>(arrImages.size())) return;
    model->setImage(image, arrColumnIDs[column]);
    reloadRow(model->treeNode);
}

int LCocoaListViewManager::getItemImage(int row, int column) const {
    LCocoaListViewRowModel* model = rowAtIndex(row);
    if (!model || !isColumn(column)) return -1;
    const int image = model->imageForColumn(arrColumnIDs[column]);
    // The stored index is checked against the current image list again, so a caller never gets an
    // index beyond it.
    return image >= 0 && image < static_cast<int>(arrImages.size()) ? image : -1;
}

void LCocoaListViewManager::setItemData(std::uint64_t data, int row, int column) {
    LCocoaListViewRowModel* model = rowAtIndex(row);
    // Changes this one cell, not the whole row. It makes the cell if there was none, and the cell
    // then counts as having empty text in searches. Nothing is reloaded.
    if (model && isColumn(column)) model->setData(data, arrColumnIDs[column]);
}

std::uint64_t LCocoaListViewManager::getItemData(int row, int column) const {
    LCocoaListViewRowModel* model = rowAtIndex(row);
    return model && isColumn(column) ? model->dataForColumn(arrColumnIDs[column]) : 0;
}

int LCocoaListViewManager::findRowWithText(const char* text, int column, int startRow) const {
    // A start row of -1 means from the top, the same as 0. The other searches refuse it.
    if (startRow < -1 || !isColumn(column)) return -1;
    const std::string want = text ? text : "";
    const std::string& id = arrColumnIDs[column];
    return searchForTreeNode(nullptr, std::max(startRow, 0), [&](LTreeNode* n) {
        LCocoaListViewRowModel* m = RowModel(n);
        LCocoaOutlineViewItemModel* item = m ? m->itemForColumn(id) : nullptr;
        // The whole text must match, byte for byte. A cell never written matches nothing, not even
        // an empty search text.
        return item && item->text == want;
    });
}

// Finds the first row from startRow on in which one of the listed columns matches. The column list
// ends at the first negative value, and entries that name no column are left out.
int LCocoaListViewManager::findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch,
                                           bool ignoreCase) const {
    if (startRow < 0 || !columns) return -1;
    const std::string want = text ? text : "";
    std::vector<std::string> ids;
    for (const int* c = columns; *c >= 0; ++c)
        if (isColumn(*c)) ids.push_back(arrColumnIDs[*c]);
    return searchForTreeNode(nullptr, startRow, [&](LTreeNode* n) {
        LCocoaListViewRowModel* m = RowModel(n);
        for (const std::string& id : ids) {
            LCocoaOutlineViewItemModel* item = m ? m->itemForColumn(id) : nullptr;
            if (!item) continue;
            std::string cell = item->text;
            if (partialMatch) {
                // A partial match compares the beginning of the cell only: "rep" finds
                // "Report.txt" when case is ignored, but not "My report". An empty search text
                // matches any cell that exists.
                if (cell.size() < want.size()) continue;
                cell.resize(want.size());
            }
            if (ignoreCase ? strcasecmp(cell.c_str(), want.c_str()) == 0 : cell == want) return true;
        }
        return false;
    });
}

int LCocoaListViewManager::findRowWithTextPartialMatch(const char* text, int column, int startRow, bool ignoreCase) const {
    if (!isColumn(column)) return -1;
    const int columns[] = {column, -1};
    return findRowWithText(text, columns, startRow, true, ignoreCase);
}

int LCocoaListViewManager::findRowWithData(std::uint64_t data, int column, int startRow) const {
    if (startRow < 0 || !isColumn(column)) return -1;
    const std::string& id = arrColumnIDs[column];
    // Every value takes part, -1 as well: a cell never written reads as data 0.
    return searchForTreeNode(nullptr, startRow, [&](LTreeNode* n) {
        LCocoaListViewRowModel* m = RowModel(n);
        return m && m->dataForColumn(id) == data;
    });
}

void LCocoaListViewManager::deleteRowWithText(const char* text) {
    // Only the first row whose first column has exactly this text is deleted; further ones stay.
    const int row = findRowWithText(text, 0, 0);
    if (row >= 0) deleteRow(row);
}

// ---- Sorting

void LCocoaListViewManager::setLvSorter(LListViewSorter* sorter) {
    // One sorter at a time: a new one takes the old one's place. Setting it also turns on sorting
    // by header click, whatever the list's flags said.
    pSorter = sorter;
    listView->sortableHeader = true;
}

// Compares two rows by the sort column; a cell never written counts as empty text with data 0.
// Without a sort every pair is equal.
int LCocoaListViewManager::compareRows(LTreeNode* a, LTreeNode* b) {
    if (!bHasSort) return 0;
    LCocoaListViewRowModel* ma = RowModel(a);
    LCocoaListViewRowModel* mb = RowModel(b);
    LCocoaOutlineViewItemModel* ia = ma ? ma->itemForColumn(sortColumnID) : nullptr;
    LCocoaOutlineViewItemModel* ib = mb ? mb->itemForColumn(sortColumnID) : nullptr;
    const std::string ta = ia ? ia->text : std::string(), tb = ib ? ib->text : std::string();
    int ordering;
    if (!pSorter) {
        ordering = Sign(LStringCompareLogical(ta.c_str(), tb.c_str()));
    } else {
        // The sorter gets the texts as arguments but the data through these fields, so they must
        // be set before each call.
        pSorter->nCompareData1 = ia ? ia->data : 0;
        pSorter->nCompareData2 = ib ? ib->data : 0;
        const int r = Sign(pSorter->LVCompareFunc(pSorter, ta.c_str(), tb.c_str()));
        // This turn and the one at the end cancel out, so a sorter's own result stands and the
        // sorter must apply the direction itself. Descending, "a2" against "a10": LVCompareFunc
        // turns -1 into 1, this makes it -1, the return makes it 1, and a2 comes after a10.
        ordering = bSortAscending ? r : -r;
    }
    // A descending sort reverses the ordering, as the toolkit's sort descriptors do.
    return bSortAscending ? ordering : -ordering;
}

// The column must be valid, which the callers check. The sort state is set before sortRows,
// because compareRows reads it for each pair.
void LCocoaListViewManager::applySort(int column, bool ascending) {
    bHasSort = true;
    bSortAscending = ascending;
    sortColumnID = arrColumnIDs[column];
    ui::OutlineSetSortIndicator(listView->view, column, ascending);
    const bool sortable = listView->sortableHeader;
    listView->sortableHeader = true;  // the window's own call sorts whatever the header does
    sortRows();
    listView->sortableHeader = sortable;
}

void LCocoaListViewManager::sortRowsUsingColumn(int column) {
    if (isColumn(column)) applySort(column, true);
}

void LCocoaListViewManager::sortRowsUsingColumn(int column, bool ascending) {
    if (!isColumn(column)) return;
    // The sort moves rows without changing which are selected, so selection notices are held back
    // while it runs. The overload without a direction does not do this.
    bIgnoreSelectionChangeNotification = true;
    applySort(column, ascending);
    bIgnoreSelectionChangeNotification = false;
}

// Without a sort the answer is 0, the same as for a sort by the first column. If the sort column
// is not among the columns, the answer is the column count.
int LCocoaListViewManager::getSortColumn() const {
    if (!bHasSort) return 0;
    for (int i = 0; i < columnCount(); ++i)
        if (arrColumnIDs[i] == sortColumnID) return i;
    return columnCount();
}

void LCocoaListViewManager::headerClicked(int column) {
    if (!listView->sortableHeader || !isColumn(column)) return;
    // The same header again turns the order round; another sorts by its column ascending.
    const bool ascending = !(bHasSort && sortColumnID == arrColumnIDs[column] && bSortAscending);
    // The sorter hears of the click before bSortAscending and sortColumnID change, so it still
    // sees the previous order in SortStarting.
    if (pSorter) pSorter->SortStarting();
    applySort(column, ascending);
}

// ---- Check boxes

void LCocoaListViewManager::changeCheckState(int row, bool check) {
    if (!bHasCheckboxColumn) return;
    // The check is kept by the view under the row's identity, not in the row model, and
    // isRowChecked reads it from there.
    if (LTreeNode* n = treeNodeOfRow(row, nullptr)) ui::OutlineSetChecked(listView->view, LOutlineRowId(n), check);
}

bool LCocoaListViewManager::isRowChecked(int row) const {
    if (!bHasCheckboxColumn) return false;
    LTreeNode* n = treeNodeOfRow(row, nullptr);
    return n && ui::OutlineIsChecked(listView->view, LOutlineRowId(n));
}

void LCocoaListViewManager::showCheck(int row, bool show) {
    LCocoaListViewRowModel* m = rowAtIndex(row);
    if (!m) return;
    // Only the showing of the box changes here; the row's check is not touched.
    m->showCheckBox = show;
    reloadAndRestoreSelections();
}

void LCocoaListViewManager::handleCheckboxToggle(LTreeNode* node, bool checked) {
    // The base handles the toggle first, so the command reaches the window after that. A negative
    // command means none is sent.
    LCocoaOutlineViewManager::handleCheckboxToggle(node, checked);
    if (checkStateChangeCommand >= 0 && pWindow)
        LViewSendCommand(listView->view, checkStateChangeCommand, static_cast<LWindow*>(pWindow));
}

// ---- Label editing

void LCocoaListViewManager::handleBeginEditing() {
    if (pEditHandler) pEditHandler->EvLVLabelEditBegin(listView->view->Tag());
}

void LCocoaListViewManager::handleEndEditing(LTreeNode*, int, const std::string& text) {
    // The new text is only passed to the handler here; this method does not write it into the row.
    if (pEditHandler) pEditHandler->EvLVLabelEditFinish(listView->view->Tag(), text.c_str());
    if (pWindow)
        if (LMacWindow* parent = pWindow->GetRealParent()) parent->RedrawWindow();
}

// ---- Row drags

LListViewDragHandler* LListViewDragHandler::pCurrentHandler = nullptr;
// Holds the manager that began the drag, only to be compared with this. The drag state is shared
// by all lists, so one drag runs at a time.
void* LListViewDragHandler::dragSession = nullptr;
NSViewHandle LListViewDragHandler::draggedListview = nullptr;

// Refuses the drag without a handler or a selected row. The shared state is filled before
// EvLVDragStart, so the handler can already read it there.
bool LCocoaListViewManager::dragBegin() {
    if (!pDragHandler) return false;
    draggedNodes = selectedNodes();
    if (draggedNodes.empty()) return false;
    LListViewDragHandler::pCurrentHandler = pDragHandler;
    LListViewDragHandler::dragSession = this;
    LListViewDragHandler::draggedListview = listView->view;
    pDragHandler->EvLVDragStart(listView->view->Tag());
    return true;
}

void LCocoaListViewManager::draggingSessionMovedTo(double x, double y) {
    // Motion from a drag that another list began is ignored.
    if (!pDragHandler || LListViewDragHandler::dragSession != this) return;
    const double s = LMacWindow::GetBackingScaleFactor(listView->view);
    const Rect origin = listView->view->FrameInWindow();
    // The point is turned into window pixels: an origin of 20 and x of 30 at scale 2 give 100. It
    // is kept because dragDropped gets no point of its own.
    lastDragX = (origin.x + x) * s;
    lastDragY = (origin.y + y) * s;
    pDragHandler->EvLVDragMove(listView->view->Tag(), static_cast<int>(lastDragX), static_cast<int>(lastDragY));
}

bool LCocoaListViewManager::dragDropped(LTreeNode* target) {
    if (!pDragHandler || LListViewDragHandler::dragSession != this) return false;
    // Below the last row the drop row is the row count.
    int row = target ? indexOfNode(target) : -1;
    if (row < 0) row = static_cast<int>(rowCount());
    // Kept in a local because a handler that calls LVDragDestroy in the first EvLVDragFinish sets
    // pDragHandler to null before the second call. The first call reports the row, the second the
    // last point.
    LListViewDragHandler* handler = pDragHandler;
    const int tag = listView->view->Tag();
    handler->EvLVDragFinish(tag, row);
    handler->EvLVDragFinish(tag, static_cast<int>(lastDragX), static_cast<int>(lastDragY));
    LListViewDragHandler::DragSessionFinished();
    draggedNodes.clear();
    // The rows themselves stay: the window decides what a drop means.
    return false;
}

// ---- Selected-row iteration

void LCocoaListViewManager::deleteRowUsingIterator(int index, const std::vector<LTreeNode*>* selected) {
    // With a selected list, index counts in that list; without one it counts the top-level rows.
    // The caller's list is not changed, so it still holds the deleted row's pointer, which must
    // not be used again.
    if (index < 0) return;
    endRowEditing();
    LTreeNode* node = nullptr;
    if (selected) {
        if (index < static_cast<int>(selected->size())) node = (*selected)[index];
    } else if (index < static_cast<int>(rootNode->childNodes.size())) {
        node = rootNode->childNodes[index].get();
    }
    // Only a list row directly below the root can be deleted this way.
    if (!node || !RowModel(node) || node->parent != rootNode.get()) return;
    if (selected) bIgnoreSelectionChangeNotification = true;
    std::vector<LTreeNode*> keep = selectedNodes();
    // The row must leave both the kept and the queued selection before removeChild, or a later
    // reload would try to select a row that is no longer in the tree.
    keep.erase(std::remove(keep.begin(), keep.end(), node), keep.end());
    arrSelectedRowsQueued.erase(std::remove(arrSelectedRowsQueued.begin(), arrSelectedRowsQueued.end(), node),
                                arrSelectedRowsQueued.end());
    rootNode->removeChild(node);
    reloadAndRestoreGivenSelections(&keep);
    // The deleted row left the selection: that is a change the iteration's end reports.
    bReceivedSelectionChangeNotification = true;
    // Switched back only after the reload, since restoring the selection can itself raise
    // selection notices.
    if (selected) bIgnoreSelectionChangeNotification = false;
}

void LCocoaListViewManager::endSelectedRowsIteration(const std::vector<LTreeNode*>& before) {
    if (!bReceivedSelectionChangeNotification) return;
    // Cleared first, so one iteration is reported at most once.
    bReceivedSelectionChangeNotification = false;
    const std::vector<LTreeNode*> now = selectedNodes();
    // The command goes out only if rows were selected both before and now and they differ.
    // Deleting the whole selection therefore sends nothing.
    if (!before.empty() && !now.empty() && now != before && selectionChangeCommand >= 0 && pWindow)
        LViewSendCommand(listView->view, selectionChangeCommand, static_cast<LWindow*>(pWindow));
}

// ---- Handlers

namespace {

LCocoaListViewImpl* ListOf(const LMacWindow& w, int id) { return LCocoaListViewImpl::OfControl(w, id); }
LCocoaListViewManager* ListManagerOf(const LMacWindow& w, int id) { return LCocoaListViewImpl::ManagerOfControl(w, id); }

}  // namespace

LListViewSorter::~LListViewSorter() {
    if (pManager && pManager->pSorter == this) pManager->pSorter = nullptr;
}

void LListViewSorter::LVSorterInit(LWindow& window, int listId, const char*) {
    LVSorterInit(window, listId);
    SortStarting();
    // A sort column of -1 means only attach, without sorting. Otherwise the first sort is
    // ascending.
    if (pManager && nSortColumn != -1) pManager->sortRowsUsingColumn(nSortColumn);
}

void LListViewSorter::LVSorterInit(LWindow& window, int listId) {
    // An id that belongs to no list leaves pManager null, and the sorter then does nothing when
    // asked to sort.
    pManager = ListManagerOf(window, listId);
    if (pManager) pManager->setLvSorter(this);
}

void LListViewSorter::LVSorterSort() {
    SortStarting();
    if (pManager) pManager->sortRows();
}

int LListViewSorter::LVCompareFunc(LListViewSorter*, const char* a, const char* b) {
    const int r = LStringCompareLogical(a, b);
    // The direction is applied here because compareRows leaves it to the sorter. An override has
    // to do the same, or its list sorts the same way in both directions.
    return pManager && !pManager->isSortAscending() ? -r : r;
}

LListViewDragHandler::~LListViewDragHandler() {
    if (pManager && pManager->pDragHandler == this) pManager->pDragHandler = nullptr;
    // A handler that goes away in the middle of a drag ends it, so pCurrentHandler never points at
    // a destroyed handler.
    if (pCurrentHandler == this) DragSessionFinished();
}

void LListViewDragHandler::LVDragInit(LWindow& window, int listId) {
    nListId = listId;
    pManager = ListManagerOf(window, listId);
    if (!pManager) {
        // An id of -1 marks a handler that is attached to no list.
        nListId = -1;
        return;
    }
    pManager->pDragHandler = this;
    ui::OutlineSetDragRows(pManager->listView->view, true);
}

void LListViewDragHandler::LVDragDestroy(LWindow&, int) {
    nListId = -1;
    if (!pManager) return;
    // Detaches from the list given at LVDragInit; the arguments play no part. Row dragging is
    // switched off before pManager is cleared, since the view is reached through it.
    pManager->pDragHandler = nullptr;
    ui::OutlineSetDragRows(pManager->listView->view, false);
    pManager = nullptr;
}

// Only forgets the drag. The handler is not told, so dragDropped calls EvLVDragFinish before this.
void LListViewDragHandler::DragSessionFinished() {
    pCurrentHandler = nullptr;
    dragSession = nullptr;
    draggedListview = nullptr;
}

void LListViewLabelEditHandler::LVLabelEditInit(LWindow& window, int listId) {
    if (LCocoaListViewManager* m = ListManagerOf(window, listId)) m->pEditHandler = this;
}

void LListViewAlternateColorHandler::LVAlternateColorInit(LWindow& window, int listId, LGuiColorRef colour) {
    // A dark window keeps its own background, so the colour is ignored there. The check is made
    // once, at this call.
    if (window.IsDarkThemeEnabled()) return;
    LCocoaListViewImpl* l = ListOf(window, listId);
    if (!l) return;
    // Brings each part from 0..255 to 0..1: 51 becomes 0.2. The colour is always opaque.
    const platform::draw::Color c{static_cast<float>(colour.Red8()) / 255.0f, static_cast<float>(colour.Green8()) / 255.0f,
                                  static_cast<float>(colour.Blue8()) / 255.0f, 1};
    ui::ListSetBackgroundColor(l->view, &c);
}
