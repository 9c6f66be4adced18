// Tree views: items with texts, images, check boxes and data, and dragging an item onto another.
#include <llib/ui/controls/ltreeview.h>

#include <llib/core/lcharset.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <platform/runloop.h>

#include <algorithm>

namespace ui = platform::ui;
using ui::Rect;

namespace {

// Builds tree views on top of the shared outline classes and gives windows an id-based interface
// to them. LCocoaTreeViewImpl owns the look and mouse handling of one view, while its manager
// holds the nodes and rows and tells the view what to reload, expand, select or scroll to. A
// window call looks up the view by control id, then its manager, and quietly does nothing when
// either is absent. So the order is AddTreeView, TVInit, then items and handlers. Events flow the
// other way, from the view through the manager to window commands, an edit handler or a drag
// handler.
const char kTreeColumn[] = "TVCOLUMN";
constexpr double kMinColumnWidth = 200;
constexpr double kIndentPerLevel = 16;

}  // namespace

// ---- The view

NSViewHandle LCocoaTreeViewImpl::Create(int id, const LTreeFlags& flags, LMacWindow* window) {
    // The caller receives the new view with a reference of its own; AddTreeView gives it up once
    // the window holds the view.
    NSViewHandle v = ui::CreateOutline(Rect{0, -300, 0, 30});
    LCocoaTreeViewImpl* t = Attach<LCocoaTreeViewImpl>(v, window);
    t->setID(id);
    t->setDefaultSettingsAndFlags(flags);
    ui::OutlineSetHeaderVisible(v, false);
    ui::OutlineSetColumns(v, {ui::OutlineColumn{"", kMinColumnWidth, kMinColumnWidth, 0, true}});
    // The flags must already be stored on the object, because these two calls read them back from
    // it.
    ui::OutlineSetEditable(v, t->editable);
    ui::OutlineSetCheckBoxes(v, t->hasCheckboxes);
    return v;
}

LCocoaTreeViewImpl* LCocoaTreeViewImpl::Of(NSViewHandle view) {
    return dynamic_cast<LCocoaTreeViewImpl*>(LCocoaOutlineViewImpl::Of(view));
}

void LCocoaTreeViewImpl::setDefaultSettingsAndFlags(const LTreeFlags& flags) {
    // Each option is a single bit test, so other bits may be set without effect here. Every tree
    // is hierarchical, whatever the flags say.
    editable = (flags.bits & 0x8) != 0;
    hierarchical = true;
    hasCheckboxes = (flags.bits & 0x100) != 0;
}

bool LCocoaTreeViewImpl::mouseDown(const ui::MouseEvent& event) {
    if (event.button == 3) {
        // A right press goes to the window when it registered a command for it; else the view has it.
        return pWindow && LViewSendCommandWithKey(view, &keyCmdCtrlRightClick, static_cast<LWindow*>(pWindow));
    }
    // A left press ends the focus of an edit control first, then returns false so that the view
    // still handles the click itself.
    if (event.button == 1) LViewLoseEditControlFocus(view);
    return false;
}

// The cast is unchecked: manager must hold an LCocoaTreeViewManager, as TVInit stores. Before
// TVInit the result is null.
LCocoaTreeViewManager* LCocoaTreeViewImpl::treeManager() const { return static_cast<LCocoaTreeViewManager*>(manager.get()); }

// ---- The manager

LCocoaTreeViewManager::LCocoaTreeViewManager(LCocoaTreeViewImpl* view, LMacWindow* window)
    : LCocoaOutlineViewManager(view, window), treeView(view) {
    nszColumn0ID = kTreeColumn;
    arrColumnIDs = {kTreeColumn};
}

LCocoaTreeViewManager::~LCocoaTreeViewManager() {
    // The handler keeps a raw pointer back to this manager. Clearing it here keeps TVDragDestroy
    // and the handler's destructor from touching a manager that is gone.
    if (pDragHandler && pDragHandler->manager == this) pDragHandler->manager = nullptr;
}

// An image index outside arrImages is dropped and the row keeps its default, so the images have to
// be set before items that use them. Null text becomes an empty string.
std::shared_ptr<LCocoaTreeViewRowModel> LCocoaTreeViewManager::createItem(const char* text, int image, std::uint64_t data) {
    auto row = std::make_shared<LCocoaTreeViewRowModel>();
    row->item.canShowImage = true;
    row->item.text = text ? text : "";
    row->item.data = data;
    if (image >= 0 && image < static_cast<int>(arrImages.size())) row->item.image = image;
    return row;
}

NSTreeNode* LCocoaTreeViewManager::addItem(const char* text, NSTreeNode* parent, NSTreeNode* after, int image,
                                           std::uint64_t data) {
    auto row = createItem(text, image, data);
    auto node = std::make_unique<LTreeNode>(row);
    // The row points back to its node without owning it. The link is made before the node is moved
    // into its parent, which then owns it.
    row->treeNode = node.get();
    if (!parent) parent = rootNode.get();
    int index = -1;
    // A sibling counts only when it really sits under the chosen parent; otherwise index stays -1.
    // With after at position 2 the new node goes to 3.
    if (after && after->parent == parent) index = after->indexInParent() + 1;
    NSTreeNode* n = parent->insertChild(std::move(node), index);
    // The column must fit the indentation of deep items. A node whose index path has 3 entries
    // needs 2 * 16 + 200 = 232. The minimum is only ever raised here, so a shallow item added
    // later does not narrow it.
    const double need = static_cast<double>(n->indexPath().size() - 1) * kIndentPerLevel + kMinColumnWidth;
    if (columnMinWidth() < need) ui::OutlineSetColumnMinWidth(treeView->view, 0, need);
    reloadAndRestoreSelections();
    // This opens every ancestor of the new item, so adding to a collapsed branch expands it. It
    // follows the reload because the view has to know the new row first.
    ensureVisible(n);
    return n;
}

// Works like addItem but with the fixed position 0, so the new node becomes the first child of the
// parent, or the first top-level item when parent is null.
NSTreeNode* LCocoaTreeViewManager::addItemFirst(const char* text, NSTreeNode* parent, int image, std::uint64_t data) {
    auto row = createItem(text, image, data);
    auto node = std::make_unique<LTreeNode>(row);
    row->treeNode = node.get();
    NSTreeNode* n = (parent ? parent : rootNode.get())->insertChild(std::move(node), 0);
    reloadAndRestoreSelections();
    ensureVisible(n);
    return n;
}

double LCocoaTreeViewManager::columnMinWidth() const { return ui::OutlineColumnMinWidth(treeView->view, 0); }

namespace {

// Gives null for a null item, for a node without a represented object and for a row of another
// type. The accessors below rely on that to ignore such items.
LCocoaTreeViewRowModel* RowOf(const NSTreeNode* item) {
    return item ? dynamic_cast<LCocoaTreeViewRowModel*>(item->representedObject.get()) : nullptr;
}

}  // namespace

void LCocoaTreeViewManager::setText(const char* text, NSTreeNode* item) {
    LCocoaTreeViewRowModel* row = RowOf(item);
    if (!row) return;
    row->item.text = text ? text : "";
    reloadRow(item);
}

// The buffer must have room for 260 bytes, the limit passed to the copy. It is emptied first, so
// an unknown item yields an empty string and not old contents.
char* LCocoaTreeViewManager::getText(char* buffer, NSTreeNode* item) const {
    if (!buffer) return buffer;
    buffer[0] = 0;
    if (LCocoaTreeViewRowModel* row = RowOf(item)) utf8strlcpy(buffer, row->item.text.c_str(), 260);
    return buffer;
}

// An index outside arrImages leaves the old image in place, so passing -1 does not remove an
// image.
void LCocoaTreeViewManager::setImage(int image, NSTreeNode* item) {
    LCocoaTreeViewRowModel* row = RowOf(item);
    if (!row || image < 0 || image >= static_cast<int>(arrImages.size())) return;
    row->item.image = image;
    reloadRow(item);
}

void LCocoaTreeViewManager::setSelectedImage(int image, NSTreeNode* item) {
    LCocoaTreeViewRowModel* row = RowOf(item);
    if (!row || image < 0 || image >= static_cast<int>(arrImages.size())) return;
    row->item.selectedImage = image;
    reloadRow(item);
}

// An item without an image also answers 0, so the result cannot tell "no image" from the first
// image.
int LCocoaTreeViewManager::imageForItem(NSTreeNode* item) const {
    LCocoaTreeViewRowModel* row = RowOf(item);
    return row && row->item.image >= 0 ? row->item.image : 0;
}

void LCocoaTreeViewManager::setData(std::uint64_t data, NSTreeNode* item) {
    if (LCocoaTreeViewRowModel* row = RowOf(item)) row->item.data = data;
}

// A result of 0 means either stored data of 0 or an item without a row.
std::uint64_t LCocoaTreeViewManager::dataForItem(NSTreeNode* item) const {
    LCocoaTreeViewRowModel* row = RowOf(item);
    return row ? row->item.data : 0;
}

// Removes the node from the model but does not refresh the view; the caller has to reload, as
// TVDeleteItem does. The invisible root has no parent and is therefore refused.
void LCocoaTreeViewManager::deleteItem(NSTreeNode* item) {
    if (!item || !item->parent) return;
    // Nothing may keep the address of a node that goes: drops, queued selections.
    auto inside = [item](NSTreeNode* n) {
        // Walking up the parents also catches descendants of the item. This has to run before
        // removeChild, while those parent links can still be followed.
        for (; n; n = n->parent)
            if (n == item) return true;
        return false;
    };
    draggedNodes.erase(std::remove_if(draggedNodes.begin(), draggedNodes.end(), inside), draggedNodes.end());
    arrSelectedRowsQueued.erase(std::remove_if(arrSelectedRowsQueued.begin(), arrSelectedRowsQueued.end(), inside),
                                arrSelectedRowsQueued.end());
    item->parent->removeChild(item);
}

NSTreeNode* LCocoaTreeViewManager::getSelectedItem() const { return treeView->itemAtRow(treeView->firstSelectedRow()); }

// Null clears the selection. Otherwise the ancestors are opened first, since a row inside a closed
// branch has no place in the view to select or scroll to. An item that still has no row index
// leaves the selection as it was.
void LCocoaTreeViewManager::selectItem(NSTreeNode* item) {
    if (!item) {
        ui::OutlineSelectRows(treeView->view, {}, false);
        return;
    }
    if (!item->representedObject) return;
    expandAncestors(item);
    if (indexOfNode(item) < 0) return;
    ui::OutlineSelectRows(treeView->view, {LOutlineRowId(item)}, false);
    ui::OutlineScrollToRow(treeView->view, LOutlineRowId(item));
}

int LCocoaTreeViewManager::getItemIndex(NSTreeNode* item) const { return item ? indexOfNode(item) : -1; }

NSTreeNode* LCocoaTreeViewManager::getItem(int row) const { return row == -1 ? nullptr : treeView->itemAtRow(row); }

// Converts the row's frame to backing pixels and flips the vertical axis. With scale 2, a row at y
// 10 and height 20 gives y = -(20 + 40) = -60 and height 40. A null item gives an empty rectangle.
Rect LCocoaTreeViewManager::getItemRect(NSTreeNode* item) const {
    if (!item) return Rect{};
    Rect r = ui::OutlineRowFrame(treeView->view, LOutlineRowId(item));
    const double s = LMacWindow::GetBackingScaleFactor(treeView->view);
    return Rect{r.x * s, -(r.y * s + r.h * s), r.w * s, r.h * s};
}

// A null item stands for the invisible root, so the result is then the first top-level item.
NSTreeNode* LCocoaTreeViewManager::firstChildOfItem(NSTreeNode* item) const {
    NSTreeNode* p = item ? item : rootNode.get();
    return p->childNodes.empty() ? nullptr : p->childNodes.front().get();
}

// The last child and a node without a parent both give null, which ends a caller's walk over
// siblings.
NSTreeNode* LCocoaTreeViewManager::nextSiblingOfItem(NSTreeNode* item) const {
    if (!item || !item->parent) return nullptr;
    const int i = item->indexInParent();
    return i + 1 < static_cast<int>(item->parent->childNodes.size()) ? item->parent->childNodes[i + 1].get() : nullptr;
}

NSTreeNode* LCocoaTreeViewManager::previousSiblingOfItem(NSTreeNode* item) const {
    if (!item || !item->parent) return nullptr;
    const int i = item->indexInParent();
    return i > 0 ? item->parent->childNodes[i - 1].get() : nullptr;
}

// What callers know as the root is the first top-level item, not rootNode, which stays internal.
// It is null for an empty tree.
NSTreeNode* LCocoaTreeViewManager::getRoot() const { return firstChildOfItem(nullptr); }

void LCocoaTreeViewManager::expandTreeRoot() { expandItem(getRoot()); }

void LCocoaTreeViewManager::expandAncestors(NSTreeNode* item) {
    if (!item) return;
    std::vector<NSTreeNode*> chain;
    // Inserting at the front orders the chain from the outermost ancestor inward, so each row is
    // already showing when its turn to open comes. The invisible root is left out because it has
    // no row.
    for (NSTreeNode* p = item->parent; p && p != rootNode.get(); p = p->parent) chain.insert(chain.begin(), p);
    for (NSTreeNode* p : chain) expandItem(p);
}

void LCocoaTreeViewManager::expandItem(NSTreeNode* item) {
    // A leaf is ignored and not marked as expanded, so children it gets later do not appear opened
    // because of this call.
    if (!item || item->isLeaf()) return;
    ui::OutlineExpandRow(treeView->view, LOutlineRowId(item), true);
    // The view reports it; a row that the view does not show yet is marked so its next reload opens it.
    if (item->representedObject) item->representedObject->expanded = true;
}

// Clears the expanded mark along with closing the row, or the next reload would open the branch
// again.
void LCocoaTreeViewManager::collapseItem(NSTreeNode* item) {
    if (!item) return;
    ui::OutlineExpandRow(treeView->view, LOutlineRowId(item), false);
    if (item->representedObject) item->representedObject->expanded = false;
}

void LCocoaTreeViewManager::ensureVisible(NSTreeNode* item) {
    expandAncestors(item);
    if (indexOfNode(item) >= 0) ui::OutlineScrollToRow(treeView->view, LOutlineRowId(item));
}

void LCocoaTreeViewManager::changeCheckState(int row, bool check) {
    if (NSTreeNode* n = treeNodeOfRow(row, nullptr)) ui::OutlineSetChecked(treeView->view, LOutlineRowId(n), check);
}

// Three conditions come before the view is asked: the tree has check boxes, the row exists, and
// that row shows a box. Failing one of them counts as unchecked.
bool LCocoaTreeViewManager::isRowChecked(int row) const {
    if (row < 0 || !treeView->hasCheckboxes) return false;
    NSTreeNode* n = treeNodeOfRow(row, nullptr);
    return n && n->representedObject && n->representedObject->showCheckBox &&
           ui::OutlineIsChecked(treeView->view, LOutlineRowId(n));
}

void LCocoaTreeViewManager::outlineViewSelectionDidChange() {
    LCocoaOutlineViewManager::outlineViewSelectionDidChange();
    if (bIgnoreSelectionChangeNotification) return;  // the reload shows every row afresh
    // Rows that left or joined the selection show their other image.
    std::vector<int> now = selectedRows();
    // selectedIndexes still holds the previous selection here. If the selection moves from row 2
    // to row 5, touched is {2, 5} and both are redrawn; only then is the new list stored for the
    // next change.
    std::vector<int> touched = selectedIndexes;
    touched.insert(touched.end(), now.begin(), now.end());
    for (int r : touched)
        if (NSTreeNode* n = treeNodeOfRow(r, nullptr)) reloadRow(n);
    selectedIndexes = now;
}

void LCocoaTreeViewManager::handleCheckboxToggle(LTreeNode* node, bool checked) {
    LCocoaOutlineViewManager::handleCheckboxToggle(node, checked);
    // A negative command means that none is registered. The base class handles the toggle first,
    // so the window's command runs after it.
    if (checkStateChangeCommand >= 0 && pWindow)
        LViewSendCommand(treeView->view, checkStateChangeCommand, static_cast<LWindow*>(pWindow));
}

void LCocoaTreeViewManager::handleEndEditing(LTreeNode* node, int, const std::string& text) {
    // The node may have left the tree while its label was being edited, in which case it has no
    // index and the edit is dropped. The new text is only handed to the handler; this method does
    // not store it in the row.
    if (!pEditHandler || !node || indexOfNode(node) < 0) return;
    pEditHandler->EvTVLabelEdited(treeView->view->Tag(), node, text.c_str());
}

bool LCocoaTreeViewManager::dragBegin() {
    if (!pDragHandler) return false;  // without a handler items cannot be dragged
    // The selection is captured before the start command is sent, so what the window does in
    // response does not change which nodes count as dragged, except for nodes it deletes.
    draggedNodes = selectedNodes();
    if (draggedNodes.empty()) return false;
    if (dragStartCommand >= 0 && pWindow) LViewSendCommand(treeView->view, dragStartCommand, static_cast<LWindow*>(pWindow));
    return true;
}

bool LCocoaTreeViewManager::dragDropped(LTreeNode* target) {
    std::vector<NSTreeNode*> dragged;
    // Swapping empties draggedNodes at once, so a refused drop also ends the drag and leaves no
    // stale nodes for the next one.
    dragged.swap(draggedNodes);
    if (!pDragHandler || dragged.empty() || !target) return false;
    // An item dropped on itself or inside its own branch goes nowhere.
    for (NSTreeNode* n = target; n; n = n->parent)
        if (std::find(dragged.begin(), dragged.end(), n) != dragged.end()) return false;
    // The handler may rebuild the tree: the drop is finished first, the handler runs on the next turn.
    LTreeViewDragHandler* handler = pDragHandler;
    const int id = treeView->view->Tag();
    // The weak pointer tells the posted call whether the manager still exists. It must be tested
    // before pDragHandler is read, since that read goes through this.
    std::weak_ptr<bool> weak = alive;
    platform::runloop::Post([handler, id, target, weak, this] {
        std::shared_ptr<bool> live = weak.lock();
        // Comparing the handler as well drops the call when the handler was removed or replaced
        // between the drop and this turn. The handler receives just the tree's id and the target,
        // not the dragged nodes.
        if (live && *live && pDragHandler == handler) handler->EvTVDragFinish(id, target);
    });
    return true;
}

// ---- The drag handler mixin

void LTreeViewDragHandler::TVDragInit(LWindow& window, int id, bool) {
    // The tree must have been through TVInit, because the handler is stored on its manager.
    // Without one treeId goes back to -1 and dragging stays off.
    treeId = id;
    LCocoaTreeViewImpl* t = LCocoaTreeViewImpl::Of(window.GetControlHandle(id));
    if (!t || !t->manager) {
        treeId = -1;
        return;
    }
    manager = t->treeManager();
    manager->pDragHandler = this;
    ui::OutlineSetDragRows(t->view, true);
}

void LTreeViewDragHandler::TVDragDestroy(LWindow&, int) {
    treeId = -1;
    // The manager may have been destroyed first; its destructor has then set this pointer to null
    // and there is nothing to undo. The id argument is not used, the stored manager is.
    if (manager) {
        manager->pDragHandler = nullptr;
        ui::OutlineSetDragRows(manager->treeView->view, false);
    }
    manager = nullptr;
}

// Detaches only if this handler is still the registered one, so that a handler installed later is
// left alone.
LTreeViewDragHandler::~LTreeViewDragHandler() {
    if (manager && manager->pDragHandler == this) manager->pDragHandler = nullptr;
}

// ---- The window's tree interface

LMacWindow& LMacWindowTree::Self() { return static_cast<LMacWindow&>(*this); }
// The cast is unchecked and holds only as long as this mixin exists as a base of an LMacWindow.
const LMacWindow& LMacWindowTree::Self() const { return static_cast<const LMacWindow&>(*this); }

namespace {

LCocoaTreeViewImpl* TreeOf(const LMacWindow& w, int id) { return LCocoaTreeViewImpl::Of(w.GetControlHandle(id)); }
// Null both for an id that is not a tree and for a tree without a manager, so callers need just
// one test.
LCocoaTreeViewManager* TreeManagerOf(const LMacWindow& w, int id) {
    LCocoaTreeViewImpl* t = TreeOf(w, id);
    return t ? t->treeManager() : nullptr;
}

}  // namespace

NSViewHandle LMacWindowTree::AddTreeView(int id, const LTreeFlags& flags) {
    LMacWindow& w = Self();
    NSViewHandle v = LCocoaTreeViewImpl::Create(id, flags, &w);
    if (w.IsDarkThemeEnabled()) LViewEnableDarkTheme(v, true);
    w.hWnd->AddSubview(v);
    // The window now holds the view, so the reference from Create is released. The returned handle
    // is borrowed, and the tree has no manager until TVInit.
    v->Release();
    return v;
}

// A repeated call installs a fresh manager. Commands, images and the drag handler belong to the
// manager, so they have to be set again afterwards.
void LMacWindowTree::TVInit(int id) {
    if (LCocoaTreeViewImpl* t = TreeOf(Self(), id)) t->manager = std::make_shared<LCocoaTreeViewManager>(t, &Self());
}

// Drops the manager but leaves the view in the window; later calls for this id then find no
// manager and do nothing.
void LMacWindowTree::TVDestroy(int id) {
    if (LCocoaTreeViewImpl* t = TreeOf(Self(), id)) t->manager.reset();
}

void LMacWindowTree::TVSetImages(int id, const unsigned int* ids) {
    if (auto* m = TreeManagerOf(Self(), id)) m->setImages(ids);
}

void LMacWindowTree::TVClear(int id) {
    if (auto* m = TreeManagerOf(Self(), id)) m->deleteAllRows();
}

NSTreeNode* LMacWindowTree::TVAddItem(int id, const char* text, int image, unsigned long data, NSTreeNode* after,
                                      NSTreeNode* parent) {
    auto* m = TreeManagerOf(Self(), id);
    return m ? m->addItem(text, parent, after, image, data) : nullptr;
}

NSTreeNode* LMacWindowTree::TVAddItemFirst(int id, const char* text, int image, unsigned long data, NSTreeNode* parent) {
    auto* m = TreeManagerOf(Self(), id);
    return m ? m->addItemFirst(text, parent, image, data) : nullptr;
}

NSTreeNode* LMacWindowTree::TVAddItemSorted(int id, const char* text, int image, unsigned long data, NSTreeNode* parent) {
    auto* m = TreeManagerOf(Self(), id);
    if (!m) return nullptr;
    // The item is appended and then sorted into place. Its pointer is returned after the sort, so
    // sorting has to move nodes and must not recreate them.
    NSTreeNode* n = m->addItemLast(text, parent, image, data);
    m->sortRows();
    return n;
}

int LMacWindowTree::TVGetCount(int id) const {
    auto* m = TreeManagerOf(Self(), id);
    return m ? static_cast<int>(m->rowCount()) : 0;
}

unsigned long LMacWindowTree::TVGetUserData(int id, NSTreeNode* item) const {
    auto* m = TreeManagerOf(Self(), id);
    return m ? m->dataForItem(item) : 0;
}

void LMacWindowTree::TVSetUserData(int id, NSTreeNode* item, unsigned long data) {
    if (auto* m = TreeManagerOf(Self(), id)) m->setData(data, item);
}

char* LMacWindowTree::TVGetText(int id, NSTreeNode* item, char* buffer) const {
    if (!buffer) return buffer;
    // Emptied here too, because without a manager getText is never reached.
    buffer[0] = 0;
    if (auto* m = TreeManagerOf(Self(), id)) m->getText(buffer, item);
    return buffer;
}

NSTreeNode* LMacWindowTree::TVGetSel(int id) const {
    auto* m = TreeManagerOf(Self(), id);
    return m ? m->getSelectedItem() : nullptr;
}

bool LMacWindowTree::TVDeleteItem(int id, NSTreeNode* item) {
    auto* m = TreeManagerOf(Self(), id);
    if (!item || !m) return false;
    m->expandTreeRoot();
    // The rows that stay selected, without the item and what lies inside it.
    std::vector<NSTreeNode*> keep;
    for (NSTreeNode* n : m->selectedNodes()) {
        bool inside = false;
        // Must run before the deletion, while all nodes still exist. If the selected node lies two
        // levels below the item, the walk goes node, parent, item and leaves it out of keep.
        for (NSTreeNode* p = n; p && !inside; p = p->parent) inside = p == item;
        if (!inside) keep.push_back(n);
    }
    m->deleteItem(item);
    // Every branch is shown again, not only the first: the item's parent, its siblings and any
    // other branch that held it lose the row at once.
    m->reloadAndRestoreGivenSelections(&keep);
    return true;
}

NSTreeNode* LMacWindowTree::TVGetRoot(int id) const {
    auto* m = TreeManagerOf(Self(), id);
    return m ? m->getRoot() : nullptr;
}

void LMacWindowTree::TVSelectItem(int id, NSTreeNode* item) {
    if (auto* m = TreeManagerOf(Self(), id)) m->selectItem(item);
}

// Needs only the view, not a manager, because the answer comes from the node's own links.
NSTreeNode* LMacWindowTree::TVGetParent(int id, NSTreeNode* item) const {
    auto* t = TreeOf(Self(), id);
    if (!t || !item || !item->parent) return nullptr;
    // A top-level item's parent is the invisible root, which callers see as none.
    return item->parent->parent ? item->parent : nullptr;
}

NSTreeNode* LMacWindowTree::TVGetFirstChild(int id, NSTreeNode* item) const {
    auto* m = TreeManagerOf(Self(), id);
    return m ? m->firstChildOfItem(item) : nullptr;
}

NSTreeNode* LMacWindowTree::TVGetNextChild(int id, NSTreeNode* item) const {
    auto* m = TreeManagerOf(Self(), id);
    return m ? m->nextSiblingOfItem(item) : nullptr;
}

// A null item stands for the invisible root and is reported as having children without looking at
// the tree.
bool LMacWindowTree::TVHasChildren(int, NSTreeNode* item) const { return !item || !item->isLeaf(); }

void LMacWindowTree::TVExpand(int id, NSTreeNode* item) {
    if (auto* m = TreeManagerOf(Self(), id)) m->expandItem(item);
}

// The command is kept on the manager, so this has to follow TVInit.
void LMacWindowTree::HandleTVSelChange(int id, int command) {
    if (auto* m = TreeManagerOf(Self(), id)) m->selectionChangeCommand = command;
}

void LMacWindowTree::HandleTVClick(int id, int command) {
    if (auto* m = TreeManagerOf(Self(), id)) m->setClickCommand(command);
}

void LMacWindowTree::HandleTVDoubleClick(int id, int command) {
    if (auto* m = TreeManagerOf(Self(), id)) m->setDoubleClickCommand(command);
}

void LMacWindowTree::HandleTVRightClick(int id, int command) {
    // Unlike the other commands this one is stored on the view under a key, the same key that
    // mouseDown uses for a right press. It therefore does not depend on TVInit.
    if (NSViewHandle v = Self().ControlGetRealControlHandle(id)) LViewSetCommandId(v, command, &keyCmdCtrlRightClick);
}
