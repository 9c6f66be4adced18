// The outline-view engine under list and tree views, and the click handler of both.
#include <llib/ui/controls/loutlineview.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lcontrolclass.h>
#include <platform/runloop.h>

#include <algorithm>

namespace ui = platform::ui;
using ui::OutlineRow;
using ui::RowId;

namespace {

// Serves by its address as the key for the object stored on the view; the value is not read.
const char kOutlineViewKey = 0;

}  // namespace

// ---- Nodes

int LTreeNode::indexInParent() const {
    // The root has no parent and so no index.
    if (!parent) return -1;
    for (std::size_t i = 0; i < parent->childNodes.size(); ++i)
        if (parent->childNodes[i].get() == this) return static_cast<int>(i);
    return -1;
}

// Takes ownership and returns a plain pointer, which stays valid while the node is in the tree.
// With 3 children, index 1 inserts before the second; index -1 or 3 appends.
LTreeNode* LTreeNode::insertChild(std::unique_ptr<LTreeNode> child, int index) {
    LTreeNode* c = child.get();
    c->parent = this;
    if (index < 0 || index >= static_cast<int>(childNodes.size()))
        childNodes.push_back(std::move(child));
    else
        childNodes.insert(childNodes.begin() + index, std::move(child));
    return c;
}

// Hands ownership back to the caller, so dropping the result destroys the node and its whole
// branch. Null means that the node is not a direct child.
std::unique_ptr<LTreeNode> LTreeNode::removeChild(LTreeNode* child) {
    for (auto it = childNodes.begin(); it != childNodes.end(); ++it) {
        if (it->get() != child) continue;
        std::unique_ptr<LTreeNode> out = std::move(*it);
        childNodes.erase(it);
        out->parent = nullptr;
        return out;
    }
    return nullptr;
}

// Builds the path from the node upwards by putting each index in front. The second child of the
// first top-level row gives {0, 1}; the root gives an empty path.
std::vector<int> LTreeNode::indexPath() const {
    std::vector<int> path;
    for (const LTreeNode* n = this; n->parent; n = n->parent) path.insert(path.begin(), n->indexInParent());
    return path;
}

// ---- Row models: the default delegate answers through the column's item.

void LCocoaOutlineViewRowModel::setText(const char* text, const std::string& columnID) {
    // A null text is stored as empty, and a column without an item is skipped.
    if (auto* item = itemForColumn(columnID)) item->text = text ? text : "";
}
std::string LCocoaOutlineViewRowModel::textForColumn(const std::string& columnID) {
    auto* item = itemForColumn(columnID);
    return item ? item->text : std::string();
}
void LCocoaOutlineViewRowModel::setImage(int image, const std::string& columnID) {
    if (auto* item = itemForColumn(columnID)) item->image = image;
}
int LCocoaOutlineViewRowModel::imageForColumn(const std::string& columnID) {
    auto* item = itemForColumn(columnID);
    // The fallback -1 means no image, as describeRow draws images from index 0 upwards.
    return item ? item->image : -1;
}
void LCocoaOutlineViewRowModel::setData(std::uint64_t data, const std::string& columnID) {
    if (auto* item = itemForColumn(columnID)) item->data = data;
}
std::uint64_t LCocoaOutlineViewRowModel::dataForColumn(const std::string& columnID) {
    auto* item = itemForColumn(columnID);
    return item ? item->data : 0;
}

// ---- Click handler

LCocoaListControlClickHandler::LCocoaListControlClickHandler(int controlId, LWindow* window) : pWindow(window) {
    if (!window) return;
    hControl = window->GetControlHandle(controlId);
    // Only outline controls report presses in their rows area; another control gets no monitor.
    monitor = hControl && LCocoaOutlineViewImpl::Of(hControl) != nullptr;
}

// Cuts the link to the window, after which mouseDown returns at its first test. Repeated calls do
// nothing.
void LCocoaListControlClickHandler::invalidate() {
    if (!monitor) return;
    pWindow = nullptr;
    monitor = false;
}

void LCocoaListControlClickHandler::mouseDown(const ui::MouseEvent& event) {
    if (!monitor || !pWindow || !hControl) return;
    ui::Window* w = hControl->GetWindow();
    if (!w || w != ui::KeyWindow()) return;  // a click that activates the window is no row click
    if (!pWindow->hWnd || pWindow->IsDestroying() || !pWindow->IsWindowVisible()) return;
    if (!hControl->IsEnabled() || hControl->IsHiddenOrHasHiddenAncestor()) return;
    // Stays -1 for presses that match no case, such as a third click, and a command left negative
    // is likewise not posted.
    int command = -1;
    if (event.button == 3)
        command = rightClickCommand;
    else if (event.button == 1 && event.clicks == 1)
        command = clickCommand;
    else if (event.button == 1 && event.clicks == 2)
        command = doubleClickCommand;
    // Posted: the window reads the selection after the view has handled the click.
    if (command >= 0) LViewPostCommand(hControl, command, pWindow);
}

// ---- The view

LCocoaOutlineViewImpl* LCocoaOutlineViewImpl::Of(NSViewHandle view) {
    // Null for a view that carries no outline object, which the click handler's constructor uses
    // to tell outline controls from others.
    return view ? static_cast<LCocoaOutlineViewImpl*>(view->GetObject(&kOutlineViewKey).get()) : nullptr;
}

void LCocoaOutlineViewImpl::AttachObject(NSViewHandle view, std::shared_ptr<LCocoaOutlineViewImpl> impl) {
    // Taken before impl is moved away. The handlers can hold a plain pointer because the view they
    // are registered on also keeps the object, under the key.
    LCocoaOutlineViewImpl* self = impl.get();
    view->SetObject(&kOutlineViewKey, std::move(impl));
    ui::OutlineHandlers h;
    h.selectionChanged = [self](ui::View&) {
        // Copying the shared pointer keeps the manager alive until the callback ends, even if the
        // command it sends leads to LVDestroy. The other handlers do the same.
        if (auto m = self->manager) m->outlineViewSelectionDidChange();
    };
    h.expandedChanged = [self](ui::View&, RowId id, bool expanded) {
        if (auto m = self->manager) m->outlineViewItemDidExpand(LOutlineNodeOfRowId(id), expanded);
    };
    h.checkToggled = [self](ui::View&, RowId id, bool checked) {
        if (auto m = self->manager) m->handleCheckboxToggle(LOutlineNodeOfRowId(id), checked);
    };
    h.edited = [self](ui::View&, RowId id, int column, const std::string& text) {
        if (auto m = self->manager) m->handleEndEditing(LOutlineNodeOfRowId(id), column, text);
    };
    h.headerClicked = [self](ui::View&, int column) {
        if (auto m = self->manager) m->headerClicked(column);
    };
    h.mouseDown = [self](ui::View&, const ui::MouseEvent& e) {
        // The click handler watches presses before the view handles them, as an event monitor does.
        if (auto m = self->manager)
            if (m->clickHandler) m->clickHandler->mouseDown(e);
        return self->mouseDown(e);
    };
    h.dragBegin = [self](ui::View&) {
        auto m = self->manager;
        // Without a manager the drag is refused.
        return m && m->dragBegin();
    };
    h.dragDropped = [self](ui::View&, RowId target) {
        auto m = self->manager;
        return m && m->dragDropped(LOutlineNodeOfRowId(target));
    };
    h.focused = [self](ui::View& v) {
        // The window hears of the focus through the command registered on the view, if any.
        LViewSendCommandWithKey(&v, &keyCmdTVFocusSet, static_cast<LWindow*>(self->pWindow));
    };
    ui::OutlineSetHandlers(view, std::move(h));
}

bool LCocoaOutlineViewImpl::mouseDown(const ui::MouseEvent&) { return false; }

int LCocoaOutlineViewImpl::firstSelectedRow() const {
    if (!manager) return -1;
    std::vector<int> rows = manager->selectedRows();
    // The topmost selected row, or -1 when nothing is selected.
    return rows.empty() ? -1 : *std::min_element(rows.begin(), rows.end());
}

void LCocoaOutlineViewImpl::scrollToRow(int row) {
    if (LTreeNode* n = itemAtRow(row)) ui::OutlineScrollToRow(view, LOutlineRowId(n));
}

// Row numbers count shown rows, so a row inside a closed branch has none.
LTreeNode* LCocoaOutlineViewImpl::itemAtRow(int row) const { return manager ? manager->treeNodeOfRow(row, nullptr) : nullptr; }

void LCocoaOutlineViewImpl::setEnabled(bool enabled) {
    view->SetEnabled(enabled);
    if (editable && manager && manager->rowCount() > 0) manager->reloadAndRestoreSelections();
}

bool LCocoaOutlineViewImpl::isDarkThemeEnabled() const { return LViewIsDarkThemeEnabled(view); }

// ---- The manager

LCocoaOutlineViewManager::LCocoaOutlineViewManager(LCocoaOutlineViewImpl* view, LMacWindow* window)
    : pWindow(window), outlineView(view),
      rootNode(std::make_unique<LTreeNode>(std::make_shared<LCocoaOutlineViewRootRowModel>())) {
    // The root model needs its back pointer as well; for other rows assignRow sets it.
    rootNode->representedObject->treeNode = rootNode.get();
}

LCocoaOutlineViewManager::~LCocoaOutlineViewManager() {
    *alive = false;
    destroyClickHandler();
}

// Counts the whole tree, closed branches included: two top rows, the first with three children,
// make 5.
std::uint64_t LCocoaOutlineViewManager::rowCountOfTree(const LTreeNode* node) {
    std::uint64_t n = node->childNodes.size();
    for (const auto& c : node->childNodes)
        if (!c->isLeaf()) n += rowCountOfTree(c.get());
    return n;
}

// A hierarchical view may thus report more rows than treeNodeOfRow can reach, since that one skips
// closed branches. Use isRowValid to test a row number there.
std::uint64_t LCocoaOutlineViewManager::rowCount() const {
    return outlineView && outlineView->hierarchical ? rowCountOfTree(rootNode.get()) : rootNode->childNodes.size();
}

bool LCocoaOutlineViewManager::isRowValid(int row) const { return row >= 0 && treeNodeOfRow(row, nullptr) != nullptr; }

namespace {

// One counter for the whole walk, in display order.
template <class Visit>
bool WalkShown(LTreeNode* node, int& counter, const Visit& visit) {
    // The counter starts at -1, so the first row becomes 0. If A is open with child A1 and is
    // followed by B, they get 0, 1 and 2; with A closed, B gets 1. A visit that returns true ends
    // the walk at all levels.
    for (const auto& c : node->childNodes) {
        ++counter;
        if (visit(c.get(), counter)) return true;
        if (!c->isLeaf() && c->representedObject && c->representedObject->expanded && WalkShown(c.get(), counter, visit))
            return true;
    }
    return false;
}

}  // namespace

// With a parent given, rows are numbered from its first child as 0; without one, from the top of
// the tree.
LTreeNode* LCocoaOutlineViewManager::treeNodeOfRow(int row, LTreeNode* parent) const {
    if (row < 0) return nullptr;
    int counter = -1;
    LTreeNode* found = nullptr;
    WalkShown(parent ? parent : rootNode.get(), counter, [&](LTreeNode* n, int c) {
        if (c != row) return false;
        found = n;
        return true;
    });
    return found;
}

int LCocoaOutlineViewManager::searchForTreeNode(LTreeNode* parent, int startRow,
                                                const std::function<bool(LTreeNode*)>& predicate) const {
    int counter = -1, found = -1;
    WalkShown(parent ? parent : rootNode.get(), counter, [&](LTreeNode* n, int c) {
        // Rows before startRow are still counted, so the result is a number within the whole walk
        // and not an offset from startRow.
        if (c < startRow || !predicate(n)) return false;
        found = c;
        return true;
    });
    return found;
}

// Compares addresses and does not look inside the node, so a pointer to a row already removed can
// be passed and is simply not found. A node in a closed branch also gives -1.
int LCocoaOutlineViewManager::indexOfNode(const LTreeNode* node) const {
    if (!node) return -1;
    return searchForTreeNode(rootNode.get(), 0, [node](LTreeNode* n) { return n == node; });
}

std::vector<int> LCocoaOutlineViewManager::indexPathOfRow(int row) const {
    LTreeNode* n = treeNodeOfRow(row, nullptr);
    return n ? n->indexPath() : std::vector<int>{};
}

LTreeNode* LCocoaOutlineViewManager::treeNodeOfRow(const char* text, const std::string& columnID, LTreeNode* parent) const {
    if (!parent) parent = rootNode.get();
    const std::string want = text ? text : "";
    // Depth first and, unlike the search by row number, through closed branches too. The first
    // match in tree order wins.
    std::function<LTreeNode*(LTreeNode*)> search = [&](LTreeNode* node) -> LTreeNode* {
        for (const auto& c : node->childNodes) {
            if (c->representedObject && c->representedObject->getColumnText(columnID) == want) return c.get();
            if (!c->isLeaf())
                if (LTreeNode* f = search(c.get())) return f;
        }
        return nullptr;
    };
    LTreeNode* found = search(parent);
    // A failed search returns the parent it started from, not null. assignRow relies on this: an
    // unknown parent text puts the new row at the top level.
    return found ? found : parent;
}

LTreeNode* LCocoaOutlineViewManager::assignRow(std::shared_ptr<LCocoaOutlineViewRowModel> row, const char* parentText,
                                               int index) {
    LTreeNode* parent = (!parentText || !*parentText) ? rootNode.get() : treeNodeOfRow(parentText, nszColumn0ID, rootNode.get());
    auto node = std::make_unique<LTreeNode>(row);
    // The address stays the same when the unique pointer is moved into the tree, so the back
    // pointer can be set before that. The view shows the new row after the next reload.
    row->treeNode = node.get();
    return parent->insertChild(std::move(node), index);
}

void LCocoaOutlineViewManager::deleteAllRows() {
    // Ending an edit can report back through handleEndEditing with the row's node, so it must
    // happen before the nodes are destroyed.
    endRowEditing();
    rootNode->childNodes.clear();
    ui::OutlineSetRows(outlineView->view, {});
}

void LCocoaOutlineViewManager::deleteRow(int row) {
    if (row < 0) return;
    endRowEditing();
    LTreeNode* node = treeNodeOfRow(row, nullptr);
    // Deselected before the selection is read, so that the row does not count among those to
    // restore.
    if (node) ui::OutlineDeselectRow(outlineView->view, LOutlineRowId(node));
    std::vector<LTreeNode*> keep = selectedNodes();
    if (!node || !node->representedObject || !node->parent) return;
    keep.erase(std::remove(keep.begin(), keep.end(), node), keep.end());
    node->parent->removeChild(node);
    // The kept nodes are passed explicitly, as the view still holds the old rows at this point.
    // Kept pointers into the deleted branch are dropped by indexOfNode.
    reloadAndRestoreGivenSelections(&keep);
}

// ---- Images

void LCocoaOutlineViewManager::setImages(const unsigned int* ids) {
    // The ids end with a 0, and a null list adds nothing. An id without a file takes no place:
    // with ids 10, 11, 12 and no file for 11, the image of 12 gets index 1. New images follow
    // those already present, whereas setImageFiles replaces them.
    for (; ids && *ids; ++ids) {
        std::string file = LImageResourcePath(static_cast<int>(*ids));
        if (!file.empty()) arrImages.push_back(file);
    }
}

void LCocoaOutlineViewManager::setImageFiles(const std::vector<std::string>& files) { arrImages = files; }

// The result is the index to store as a row's image: with two images present, 2. For an empty name
// it is -1, no image.
int LCocoaOutlineViewManager::setIcon(const std::string& file) {
    if (file.empty()) return -1;
    arrImages.push_back(file);
    return static_cast<int>(arrImages.size()) - 1;
}

// ---- Editing

void LCocoaOutlineViewManager::endRowEditing() {
    // Reload, delete and sort call this freely, as it does nothing unless an edit is open.
    if (!outlineView->editable || !ui::OutlineIsEditing(outlineView->view)) return;
    ui::OutlineEndEditing(outlineView->view);
}

// ---- Reload

OutlineRow LCocoaOutlineViewManager::describeRow(LTreeNode* node, const std::vector<LTreeNode*>& selected) {
    // Makes a full copy of the node's branch for the toolkit, which means that later model changes
    // need a reload or reloadRow to show.
    OutlineRow r;
    r.id = LOutlineRowId(node);
    LCocoaOutlineViewRowModel* model = node->representedObject.get();
    const bool isSelected = std::find(selected.begin(), selected.end(), node) != selected.end();
    const bool dark = outlineView->isDarkThemeEnabled();
    for (const std::string& col : arrColumnIDs) {
        ui::OutlineCell cell;
        LCocoaOutlineViewItemModel* item = model ? model->getColumnItem(col) : nullptr;
        if (item) {
            cell.text = item->text;
            if (item->canShowImage && !arrImages.empty()) {
                // With image 2 and selectedImage 5, a selected row shows 5 and others 2; a
                // selectedImage of -1 falls back to 2. An index beyond the list shows no image.
                const int index = isSelected && item->selectedImage >= 0 ? item->selectedImage : item->image;
                if (index >= 0 && index < static_cast<int>(arrImages.size())) cell.image = arrImages[index];
            }
        }
        // Added even when the column has no item, so that a cell's position stays its column
        // number, which reloadRow depends on.
        r.cells.push_back(cell);
    }
    if (model) {
        r.showCheckBox = model->showCheckBox;
        r.checked = model->checkboxState;
        r.expanded = model->expanded;
        // A colour set on the row wins over the dark theme's white.
        if (model->textColor) {
            r.hasTextColor = true;
            r.textColor = *model->textColor;
        } else if (dark) {
            r.hasTextColor = true;
            r.textColor = platform::draw::Color{1, 1, 1, 1};
        }
        if (model->backgroundColor) {
            r.hasBackground = true;
            r.background = *model->backgroundColor;
        }
    }
    // Children are passed on for closed branches too; the expanded flag alone says whether they
    // show.
    if (isItemExpandable(node))
        for (const auto& c : node->childNodes) r.children.push_back(describeRow(c.get(), selected));
    // Comes last so that the hook gets the finished row, children included.
    willShowRow(node, r);
    return r;
}

bool LCocoaOutlineViewManager::isItemExpandable(const LTreeNode* node) const {
    return node->representedObject && node->representedObject->canHaveChildRows;
}

void LCocoaOutlineViewManager::reloadAndRestoreGivenSelections(const std::vector<LTreeNode*>* nodes) {
    // Replacing the rows and selecting again can raise selection changes that the user did not
    // make; while this is set, outlineViewSelectionDidChange sends no command for them.
    bIgnoreSelectionChangeNotification = true;
    // Read before OutlineSetRows replaces the rows. A null argument means the current selection,
    // an empty list means none.
    std::vector<LTreeNode*> restore = nodes ? *nodes : selectedNodes();
    endRowEditing();
    std::vector<OutlineRow> rows;
    for (const auto& c : rootNode->childNodes) rows.push_back(describeRow(c.get(), restore));
    ui::OutlineSetRows(outlineView->view, rows);
    std::vector<RowId> ids;
    for (LTreeNode* n : restore)
        if (indexOfNode(n) >= 0) ids.push_back(LOutlineRowId(n));
    if (!ids.empty()) ui::OutlineSelectRows(outlineView->view, ids, true);
    bIgnoreSelectionChangeNotification = false;
    outlineView->view->QueueDraw();
}

void LCocoaOutlineViewManager::queueReloadAndRestoreSelections(const std::vector<LTreeNode*>* nodes) {
    // The latest list given wins, and a null request keeps the one stored earlier.
    if (nodes) arrSelectedRowsQueued = *nodes;
    if (bReloadQueued) return;  // one reload serves every request of the burst
    bReloadQueued = true;
    // The closure may run after the manager is gone, so it checks this before it touches a member.
    std::weak_ptr<bool> weak = alive;
    NSViewHandle content = pWindow ? pWindow->hWnd : nullptr;
    // Keeps the content view valid until the closure has run, where the matching Release follows
    // whether or not the reload took place.
    if (content) content->Retain();
    platform::runloop::Post([this, weak, content] {
        std::shared_ptr<bool> live = weak.lock();
        // The queued flag is already false if ReloadAndRestoreSelectionsNow did the work in the
        // meantime.
        if (live && *live && bReloadQueued && bAsyncValid) {
            // A copy, because a request made during the reload can overwrite the member.
            std::vector<LTreeNode*> sel = arrSelectedRowsQueued;
            reloadAndRestoreGivenSelections(arrSelectedRowsQueued.empty() ? nullptr : &sel);
            bReloadQueued = false;
            arrSelectedRowsQueued.clear();
        }
        if (content) {
            // The window is looked up again from its content view, as it may have closed since the
            // request. This part runs even when the manager is gone.
            LWindow* w = LCocoaWindow::GetThisProperty(content);
            if (w && w->hWnd == content && !w->IsDestroying()) w->EnableControls();
            content->Release();
        }
    });
}

// Brings a queued reload forward and clears the flag, so the closure already posted skips its own.
// With false it reloads even when nothing is queued.
void LCocoaOutlineViewManager::ReloadAndRestoreSelectionsNow(bool onlyWhenQueued) {
    if (!bReloadQueued && onlyWhenQueued) return;
    bReloadQueued = false;
    std::vector<LTreeNode*> sel = arrSelectedRowsQueued;
    reloadAndRestoreGivenSelections(sel.empty() ? nullptr : &sel);
}

void LCocoaOutlineViewManager::reloadRow(LTreeNode* node) {
    if (!node || indexOfNode(node) < 0) return;  // a row inside a closed branch needs no redraw
    OutlineRow r = describeRow(node, selectedNodes());
    // Sends the cells alone; a changed check mark, colour or child row needs a full reload.
    for (std::size_t i = 0; i < r.cells.size(); ++i) ui::OutlineSetCell(outlineView->view, r.id, static_cast<int>(i), r.cells[i]);
}

void LCocoaOutlineViewManager::sortChildren(LTreeNode* node, const std::function<bool(LTreeNode*, LTreeNode*)>& less) {
    // Stable, so rows that compare equal keep their order. Only the owning pointers move, so node
    // addresses stay valid for the selection.
    std::stable_sort(node->childNodes.begin(), node->childNodes.end(),
                     [&](const std::unique_ptr<LTreeNode>& a, const std::unique_ptr<LTreeNode>& b) { return less(a.get(), b.get()); });
    for (const auto& c : node->childNodes) sortChildren(c.get(), less);
}

void LCocoaOutlineViewManager::sortRows() {
    if (!outlineView->sortableHeader || !sortDescriptor) return;
    endRowEditing();
    // Remembered as nodes, since sorting changes the row numbers.
    std::vector<LTreeNode*> sel = selectedNodes();
    sortChildren(rootNode.get(), sortDescriptor);
    reloadAndRestoreGivenSelections(&sel);
}

// ---- Selection

std::vector<LTreeNode*> LCocoaOutlineViewManager::selectedNodes() const {
    std::vector<LTreeNode*> out;
    for (RowId id : ui::OutlineSelectedRows(outlineView->view)) out.push_back(LOutlineNodeOfRowId(id));
    return out;
}

// Selected nodes that are not shown have no row number and are left out. The result is in
// ascending order.
std::vector<int> LCocoaOutlineViewManager::selectedRows() const {
    std::vector<int> out;
    for (LTreeNode* n : selectedNodes()) {
        const int row = indexOfNode(n);
        if (row >= 0) out.push_back(row);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Row numbers without a node are skipped. An empty list with extend false clears the selection,
// which is how LVSelectNone works.
void LCocoaOutlineViewManager::selectRows(const std::vector<int>& rows, bool extend) {
    std::vector<RowId> ids;
    for (int r : rows)
        if (LTreeNode* n = treeNodeOfRow(r, nullptr)) ids.push_back(LOutlineRowId(n));
    ui::OutlineSelectRows(outlineView->view, ids, extend);
}

// ---- Commands

void LCocoaOutlineViewManager::createClickHandler() {
    // Made on the first command that needs it and then shared by the click, double-click and
    // right-click commands. Without a window there is none, and the setters do nothing.
    if (pWindow && !clickHandler)
        clickHandler = std::make_unique<LCocoaListControlClickHandler>(outlineView->view->Tag(), static_cast<LWindow*>(pWindow));
}

void LCocoaOutlineViewManager::destroyClickHandler() {
    if (!clickHandler) return;
    clickHandler->invalidate();
    clickHandler.reset();
}

void LCocoaOutlineViewManager::setClickCommand(int command) {
    createClickHandler();
    if (clickHandler) clickHandler->clickCommand = command;
}
void LCocoaOutlineViewManager::setDoubleClickCommand(int command) {
    createClickHandler();
    if (clickHandler) clickHandler->doubleClickCommand = command;
}
void LCocoaOutlineViewManager::setRightClickCommand(int command) {
    createClickHandler();
    if (clickHandler) clickHandler->rightClickCommand = command;
}

// ---- What the view reports

void LCocoaOutlineViewManager::outlineViewSelectionDidChange() {
    if (bIgnoreSelectionChangeNotification) {
        bReceivedSelectionChangeNotification = true;
        return;
    }
    // A negative command means that nobody asked for selection changes.
    if (selectionChangeCommand >= 0 && pWindow)
        LViewSendCommand(outlineView->view, selectionChangeCommand, static_cast<LWindow*>(pWindow));
}

void LCocoaOutlineViewManager::outlineViewItemDidExpand(LTreeNode* node, bool expanded) {
    if (!node || !node->representedObject) return;
    // Row numbers depend on this flag, as WalkShown enters open branches alone, and the next
    // reload uses it to open the branch again.
    node->representedObject->expanded = expanded;
    // The toolkit forgets the state of rows inside a branch that closes; the model keeps it.
    if (expanded)
        for (const auto& c : node->childNodes)
            if (c->representedObject && c->representedObject->expanded && !c->isLeaf())
                ui::OutlineExpandRow(outlineView->view, LOutlineRowId(c.get()), true);
    endRowEditing();
}

void LCocoaOutlineViewManager::handleCheckboxToggle(LTreeNode* node, bool checked) {
    // Without this the next reload would draw the old check mark, because describeRow reads it
    // from the model.
    if (node && node->representedObject) node->representedObject->checkboxState = checked;
}
