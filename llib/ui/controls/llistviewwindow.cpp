// The window's list functions: thin calls of the list view's manager by control id.
#include <llib/ui/controls/llistview.h>

#include <llib/core/lcharset.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/uioutline.h>

#include <algorithm>

namespace ui = platform::ui;

// Packs the flags one byte apart, the first in the lowest byte. With sortable (index 0) and
// singleSelection (index 4) set, the word is 1 | 1 << 32 = 0x100000001. The cast to 64 bits comes
// before the shift, because shifts run up to 48 and would overflow an int.
std::uint64_t LListFlags::Word() const {
    const bool flags[] = {sortable, unused1, unused2, editableLabels, singleSelection, selectionRequired, noHorizontalScroller};
    std::uint64_t word = 0;
    for (int i = 0; i < 7; ++i) word |= static_cast<std::uint64_t>(flags[i] ? 1 : 0) << (8 * i);
    return word;
}

// The downcast is unchecked, so an LMacWindowList must be the base part of an LMacWindow.
LMacWindow& LMacWindowList::Self() { return static_cast<LMacWindow&>(*this); }
const LMacWindow& LMacWindowList::Self() const { return static_cast<const LMacWindow&>(*this); }

namespace {

LCocoaListViewImpl* ListOf(const LMacWindow& w, int id) { return LCocoaListViewImpl::OfControl(w, id); }
LCocoaListViewManager* ManagerOf(const LMacWindow& w, int id) { return LCocoaListViewImpl::ManagerOfControl(w, id); }

// Leaves the caller with a valid empty string when the lookup that follows finds nothing. A null
// buffer passes through untouched.
char* Emptied(char* out) {
    if (out) out[0] = 0;
    return out;
}

}  // namespace

// The list is released once it is a subview, so the caller gets a borrowed handle and must not
// release it. The list functions that go through a manager do nothing until LVInit has set one.
NSViewHandle LMacWindowList::AddList(int id, const LListFlags& flags) {
    LMacWindow& w = Self();
    NSViewHandle v = LCocoaListViewImpl::Create(id, flags, &w);
    if (w.IsDarkThemeEnabled()) LViewEnableDarkTheme(v, true);
    w.hWnd->AddSubview(v);
    v->Release();
    return v;
}

// The view's handlers find the manager through l->manager, so events raised while the columns are
// being adjusted do not reach the new one. A second call replaces the earlier manager.
void LMacWindowList::LVInit(int id, const LVColDynamicGlobal* columns, const char* section) {
    LCocoaListViewImpl* l = ListOf(Self(), id);
    if (!l) return;
    auto m = std::make_shared<LCocoaListViewManager>(l, columns, section, &Self());
    m->adjustColumns(columns);
    l->manager = m;
}

// The click handler goes first and explicitly: a running view callback may hold its own reference
// to the manager, which then outlives the reset. Column widths are not saved here; the overload
// with a section does that.
void LMacWindowList::LVDestroy(int id) {
    LCocoaListViewImpl* l = ListOf(Self(), id);
    if (!l || !l->manager) return;
    l->manager->destroyClickHandler();
    l->manager.reset();
}

void LMacWindowList::LVDestroy(int id, const char* section) {
    LCocoaListViewImpl* l = ListOf(Self(), id);
    LCocoaListViewManager* m = l ? l->listManager() : nullptr;
    if (!m) return;
    m->destroyClickHandler();
    // Widths are saved and the drag handler is told while the manager still exists; after the
    // reset, m may dangle.
    m->saveColumnWidths(section);
    if (LListViewDragHandler* h = m->pDragHandler) h->LVDragDestroy(static_cast<LWindow&>(Self()), id);
    l->manager.reset();
}

void LMacWindowList::LVMovePixels(int id, const LVColDynamicGlobal*, int x, int y, int width, int height) {
    if (!ListOf(Self(), id)) return;
    Self().MoveControlPixels(id, x, y, width, height);
    if (auto* m = ManagerOf(Self(), id)) m->reloadAndRestoreSelections();
}

void LMacWindowList::LVSetStyleCheck(int id) {
    if (auto* m = ManagerOf(Self(), id)) m->setHasCheckboxColumn(true);
}

void LMacWindowList::LVSetImages(int id, const unsigned int* imageIds) {
    if (auto* m = ManagerOf(Self(), id)) m->setImages(imageIds);
}

void LMacWindowList::LVClear(int id) {
    if (auto* m = ManagerOf(Self(), id)) m->deleteAllRows();
}

// The last argument is ignored. Without a manager the result is -1, which is no valid row.
int LMacWindowList::LVAddString(int id, const char* text, int image, unsigned long data, int) {
    auto* m = ManagerOf(Self(), id);
    return m ? m->addRow(text, image, data) : -1;
}

void LMacWindowList::LVSetColumnString(int id, int row, int column, const char* text) {
    if (auto* m = ManagerOf(Self(), id)) m->setItemText(text, row, column);
}

// Reads column 0. Without a manager the caller still gets its own buffer back, emptied, whereas
// LVGetColumnString returns null in that case.
char* LMacWindowList::LVGetString(int id, int row, char* out) const {
    Emptied(out);
    if (auto* m = ManagerOf(Self(), id)) m->getItemText(out, row, 0);
    return out;
}

char* LMacWindowList::LVGetColumnString(int id, int row, int column, char* out) const {
    Emptied(out);
    auto* m = ManagerOf(Self(), id);
    return m ? m->getItemText(out, row, column) : nullptr;
}

void LMacWindowList::LVSetItemData(int id, int row, unsigned long data) {
    if (auto* m = ManagerOf(Self(), id)) m->setItemData(data, row, 0);
}

unsigned long LMacWindowList::LVGetItemData(int id, int row) const {
    auto* m = ManagerOf(Self(), id);
    return m ? m->getItemData(row, 0) : 0;
}

unsigned long LMacWindowList::LVGetCount(int id) const {
    auto* m = ManagerOf(Self(), id);
    return m ? m->rowCount() : 0;
}

void LMacWindowList::LVSetColumnName(int id, unsigned long column, const char* text) {
    if (auto* m = ManagerOf(Self(), id)) m->setColumnHeaderTitle(text, static_cast<int>(column));
}

void LMacWindowList::LVSelectAll(int id) {
    auto* m = ManagerOf(Self(), id);
    if (!m) return;
    // A pending reload is carried out first, so that the selection is made on up-to-date rows and
    // the posted reload does not later put an older selection back.
    m->ReloadAndRestoreSelectionsNow();
    std::vector<int> all;
    for (int r = 0; r < static_cast<int>(m->rowCount()); ++r) all.push_back(r);
    m->selectRows(all, false);
}

void LMacWindowList::LVSelectNone(int id) {
    auto* m = ManagerOf(Self(), id);
    if (!m) return;
    m->ReloadAndRestoreSelectionsNow();
    m->selectRows({}, false);
}

// Row -1 clears the selection. So does a row past the end: with 3 rows, row 5 finds no node,
// selectRows passes on an empty list, and the range test below skips the scrolling.
void LMacWindowList::LVSetCurSel(int id, int row) {
    auto* m = ManagerOf(Self(), id);
    if (!m) return;
    m->ReloadAndRestoreSelectionsNow();
    if (row == -1)
        m->selectRows({}, false);
    else
        m->selectRows({row}, false);
    if (row >= 0 && row < static_cast<int>(m->rowCount())) m->listView->scrollToRow(row);
}

int LMacWindowList::LVGetFirstSel(int id) const {
    auto* m = ManagerOf(Self(), id);
    if (!m || m->rowCount() == 0) return -1;
    return m->listView->firstSelectedRow();
}

// Without a manager the buffer is left as it was; with a manager but no selection it becomes an
// empty string. When several rows are selected, the topmost one is read.
void LMacWindowList::LVGetCurSel(int id, char* out) const {
    auto* m = ManagerOf(Self(), id);
    if (!m) return;
    Emptied(out);
    const int row = m->listView->firstSelectedRow();
    if (row >= 0) m->getItemText(out, row, 0);
}

bool LMacWindowList::LVGetSel(int id, int row) const {
    auto* m = ManagerOf(Self(), id);
    if (!m) return false;
    const std::vector<int> rows = m->selectedRows();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

int LMacWindowList::LVGetSelCount(int id) const {
    auto* m = ManagerOf(Self(), id);
    return m && m->rowCount() > 0 ? static_cast<int>(m->selectedRows().size()) : 0;
}

// A row number with no shown node scrolls nothing, since scrollToRow looks the node up first.
void LMacWindowList::LVEnsureVisible(int id, int row) {
    if (LCocoaListViewImpl* l = ListOf(Self(), id)) l->scrollToRow(row);
}

void LMacWindowList::LVEditCurLabel(int id, int column) {
    LCocoaListViewImpl* l = ListOf(Self(), id);
    if (!l) return;
    const int row = l->firstSelectedRow();
    if (row >= 0) l->editItem(row, column);
}

void LMacWindowList::LVSetCheck(int id, int row, bool check) {
    auto* m = ManagerOf(Self(), id);
    if (!m) return;
    // Passing false forces the reload even when none is queued.
    m->ReloadAndRestoreSelectionsNow(false);
    // The model is set as well as the view, because describeRow takes the check mark from
    // checkboxState at the next reload.
    if (LTreeNode* n = m->listView->itemAtRow(row))
        if (n->representedObject) n->representedObject->checkboxState = check;
    m->changeCheckState(row, check);
}

bool LMacWindowList::LVGetCheck(int id, int row) const {
    auto* m = ManagerOf(Self(), id);
    return m && m->rowCount() > 0 && m->isRowChecked(row);
}

void LMacWindowList::LVSuspendRedraw(int id) {
    if (LCocoaListViewImpl* l = ListOf(Self(), id)) l->beginUpdates();
}

// Ends the update block begun by LVSuspendRedraw, so the two calls belong in pairs. Drawing is
// requested after endUpdates, for the list and then for the window's content.
void LMacWindowList::LVResumeRedraw(int id) {
    LCocoaListViewImpl* l = ListOf(Self(), id);
    if (!l) return;
    l->endUpdates();
    l->view->QueueDraw();
    if (Self().hWnd) Self().hWnd->QueueDraw();
}

// Just stores the number; outlineViewSelectionDidChange sends it, and a negative number sends
// nothing.
void LMacWindowList::HandleLVSelChange(int id, int command) {
    if (auto* m = ManagerOf(Self(), id)) m->selectionChangeCommand = command;
}

void LMacWindowList::HandleLVDoubleClick(int id, int command) {
    if (auto* m = ManagerOf(Self(), id)) m->setDoubleClickCommand(command);
}

// Registered on the view itself and not in the manager's click handler, so it also works before
// LVInit.
void LMacWindowList::HandleLVRightClick(int id, int command) {
    if (NSViewHandle v = Self().ControlGetRealControlHandle(id)) LViewSetCommandId(v, command, &keyCmdCtrlRightClick);
}

void LMacWindowList::HandleLVCheckChange(int id, int command) {
    if (auto* m = ManagerOf(Self(), id)) m->checkStateChangeCommand = command;
}

void LMacWindowList::LVSetColumnEditable(LWindow& window, int listId, int position, bool editable) {
    LCocoaListViewImpl* l = ListOf(window, listId);
    if (!l || !l->listManager()) return;
    // A false flag never makes the list uneditable; a true one makes it editable first.
    if (editable && !l->editable) {
        // Both settings are needed: endRowEditing tests this flag before it asks the toolkit, so
        // without it a reload would leave an open edit running.
        l->editable = true;
        ui::OutlineSetEditable(l->view, true);
    }
    l->setColumnEditable(position, editable);
}
