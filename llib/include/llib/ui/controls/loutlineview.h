// The engine under list views and tree views: rows kept as a tree of nodes, each node holding a
// row model that hands out one item model (text, images, data) per column; the view shows them
// through <platform/uioutline.h>. A list view is a one-level tree whose rows are the children of
// an invisible root node; a tree view is hierarchical.
//
// Rows are numbered from 0 in display order: depth first over the root's children, descending
// into a node only when its row model is expanded. Clicks, double clicks and right clicks in the
// rows area become commands through the click handler, made on demand. Main thread only.
#pragma once

#include <llib/ui/window/lmacwindow.h>
#include <platform/uioutline.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LCocoaOutlineViewRowModel;
class LCocoaOutlineViewManager;

// A node of the row tree; its represented object is the row model. Handles given to callers are
// node addresses, valid until the node is deleted.
class LTreeNode {
public:
    explicit LTreeNode(std::shared_ptr<LCocoaOutlineViewRowModel> model) : representedObject(std::move(model)) {}
    bool isLeaf() const { return childNodes.empty(); }
    LTreeNode* parentNode() const { return parent; }
    // The position among the parent's children, -1 without a parent.
    int indexInParent() const;
    // Takes the child into the children at `index` (appended when negative or past the end).
    LTreeNode* insertChild(std::unique_ptr<LTreeNode> child, int index);
    // Takes the child out; it is handed back (null when it is not a child).
    std::unique_ptr<LTreeNode> removeChild(LTreeNode* child);
    // Positions among the ancestors' children, top level first.
    std::vector<int> indexPath() const;

    std::shared_ptr<LCocoaOutlineViewRowModel> representedObject;
    std::vector<std::unique_ptr<LTreeNode>> childNodes;
    LTreeNode* parent = nullptr;
};
using NSTreeNode = LTreeNode;

// One cell. Images are indexes into the manager's image list (-1: none).
class LCocoaOutlineViewItemModel {
public:
    bool canShowImage = false;
    std::string text;
    int image = -1;
    int selectedImage = -1;  // shown instead while the row is selected
    std::uint64_t data = 0;
};

// One row; the subclasses answer for their columns (they are their own delegate).
class LCocoaOutlineViewRowModel {
public:
    virtual ~LCocoaOutlineViewRowModel() = default;
    virtual LCocoaOutlineViewItemModel* itemForColumn(const std::string& columnID) = 0;
    virtual void setText(const char* text, const std::string& columnID);
    virtual std::string textForColumn(const std::string& columnID);
    virtual void setImage(int image, const std::string& columnID);
    virtual int imageForColumn(const std::string& columnID);
    virtual void setData(std::uint64_t data, const std::string& columnID);
    virtual std::uint64_t dataForColumn(const std::string& columnID);

    LCocoaOutlineViewItemModel* getColumnItem(const std::string& columnID) { return itemForColumn(columnID); }
    std::string getColumnText(const std::string& columnID) { return textForColumn(columnID); }

    bool canHaveChildRows = false;
    bool expanded = false;
    bool checkboxState = false;
    bool showCheckBox = true;
    LTreeNode* treeNode = nullptr;
    std::optional<platform::draw::Color> textColor, backgroundColor;
};

// The row model of the invisible root: no columns.
class LCocoaOutlineViewRootRowModel : public LCocoaOutlineViewRowModel {
public:
    LCocoaOutlineViewRootRowModel() { canHaveChildRows = true; }
    LCocoaOutlineViewItemModel* itemForColumn(const std::string&) override { return nullptr; }
};

// Tells a window of clicks, double clicks and right clicks in the rows area of a control: the
// command is posted, so it arrives after the view has handled the click.
class LCocoaListControlClickHandler {
public:
    LCocoaListControlClickHandler(int controlId, LWindow* window);
    ~LCocoaListControlClickHandler() { invalidate(); }
    void invalidate();
    // A mouse press in the rows area (the outline view's own report).
    void mouseDown(const platform::ui::MouseEvent& event);
    bool hasMonitor() const { return monitor; }

    NSViewHandle hControl = nullptr;
    LWindow* pWindow = nullptr;
    int clickCommand = -1, doubleClickCommand = -1, rightClickCommand = -1;

private:
    bool monitor = false;
};

// The outline view control: the view (whose tag is the control id) and its state.
class LCocoaOutlineViewImpl {
public:
    virtual ~LCocoaOutlineViewImpl() = default;
    // Attaches a new outline object to `view` (made by platform::ui::CreateOutline).
    template <class T>
    static T* Attach(NSViewHandle view, LMacWindow* window) {
        auto impl = std::make_shared<T>();
        impl->view = view;
        impl->pWindow = window;
        AttachObject(view, impl);
        return impl.get();
    }
    static LCocoaOutlineViewImpl* Of(NSViewHandle view);

    void setID(int id) { view->SetTag(id); }
    void beginUpdates() { ++nBeginUpdatesCntr; }
    void endUpdates() {
        if (nBeginUpdatesCntr != 0) --nBeginUpdatesCntr;
    }
    bool isRedrawSuspended() const { return nBeginUpdatesCntr != 0; }
    void runBlockEvenIfSuspended(const std::function<void()>& block) { block(); }
    // The first selected row (display order), -1 when none.
    int firstSelectedRow() const;
    void scrollToRow(int row);
    LTreeNode* itemAtRow(int row) const;
    void setEnabled(bool enabled);
    virtual void textFieldReceivedFocus() {}
    // A mouse press in the rows area, after the click handler saw it; true ends it there.
    virtual bool mouseDown(const platform::ui::MouseEvent& event);
    bool isDarkThemeEnabled() const;

    LMacWindow* pWindow = nullptr;
    NSViewHandle view = nullptr;
    std::int64_t nBeginUpdatesCntr = 0;
    bool editable = false;
    bool singleRowSelection = false;
    bool sortableHeader = false;
    bool hierarchical = false;
    bool hasCheckboxes = false;
    // The manager, kept by the view (the tree and list views set it).
    std::shared_ptr<LCocoaOutlineViewManager> manager;

private:
    static void AttachObject(NSViewHandle view, std::shared_ptr<LCocoaOutlineViewImpl> impl);
};

// The rows of an outline view and what the view reports.
class LCocoaOutlineViewManager {
public:
    LCocoaOutlineViewManager(LCocoaOutlineViewImpl* outlineView, LMacWindow* window);
    virtual ~LCocoaOutlineViewManager();
    LCocoaOutlineViewManager(const LCocoaOutlineViewManager&) = delete;
    LCocoaOutlineViewManager& operator=(const LCocoaOutlineViewManager&) = delete;

    // ---- Rows and nodes
    std::uint64_t rowCount() const;
    static std::uint64_t rowCountOfTree(const LTreeNode* node);
    bool isRowValid(int row) const;
    LTreeNode* treeNodeOfRow(int row, LTreeNode* parent) const;
    int searchForTreeNode(LTreeNode* parent, int startRow, const std::function<bool(LTreeNode*)>& predicate) const;
    int indexOfNode(const LTreeNode* node) const;
    std::vector<int> indexPathOfRow(int row) const;
    // The first node, depth first through every level, whose first-column text is `text`; the
    // parent itself when none.
    LTreeNode* treeNodeOfRow(const char* text, const std::string& columnID, LTreeNode* parent) const;
    LTreeNode* assignRow(std::shared_ptr<LCocoaOutlineViewRowModel> row, const char* parentText, int index);
    void deleteAllRows();
    void deleteRow(int row);

    // ---- Images: files, an image index is a position in the list.
    void setImages(const unsigned int* ids);
    void setImageFiles(const std::vector<std::string>& files);
    int setIcon(const std::string& file);
    const std::vector<std::string>& images() const { return arrImages; }

    // ---- Editing
    void endRowEditing();

    // ---- Reload
    void reloadAndRestoreSelections() { reloadAndRestoreGivenSelections(nullptr); }
    void reloadAndRestoreGivenSelections(const std::vector<LTreeNode*>* nodes);
    void queueReloadAndRestoreSelections(const std::vector<LTreeNode*>* nodes);
    void ReloadAndRestoreSelectionsNow(bool onlyWhenQueued = false);
    // Re-reads one row's cells without a reload.
    void reloadRow(LTreeNode* node);
    // Re-sorts every level by the sort descriptor, when the view sorts by its header.
    void sortRows();
    // Sorts the children of every level by `less` (stable).
    void sortChildren(LTreeNode* node, const std::function<bool(LTreeNode*, LTreeNode*)>& less);

    // ---- Selection (display rows)
    std::vector<int> selectedRows() const;
    std::vector<LTreeNode*> selectedNodes() const;
    void selectRows(const std::vector<int>& rows, bool extend);

    // ---- Commands and hooks
    void setClickCommand(int command);
    void setDoubleClickCommand(int command);
    void setRightClickCommand(int command);
    int clickCommand() const { return clickHandler ? clickHandler->clickCommand : -1; }
    int doubleClickCommand() const { return clickHandler ? clickHandler->doubleClickCommand : -1; }
    int rightClickCommand() const { return clickHandler ? clickHandler->rightClickCommand : -1; }
    void createClickHandler();
    void destroyClickHandler();

    // ---- What the view reports (the subclasses add to these)
    virtual void outlineViewSelectionDidChange();
    virtual void outlineViewItemDidExpand(LTreeNode* node, bool expanded);
    virtual void handleCheckboxToggle(LTreeNode* node, bool checked);
    virtual void handleEndEditing(LTreeNode* node, int column, const std::string& text) {}
    virtual void headerClicked(int column) {}
    virtual bool dragBegin() { return false; }
    virtual bool dragDropped(LTreeNode* target) { return false; }
    // Whether the node shows children (the tree view: it has some).
    virtual bool isItemExpandable(const LTreeNode* node) const;

    LMacWindow* pWindow = nullptr;
    LCocoaOutlineViewImpl* outlineView = nullptr;
    std::unique_ptr<LTreeNode> rootNode;
    std::vector<std::string> arrColumnIDs;
    std::vector<std::string> arrImages;
    std::string nszColumn0ID;
    std::map<std::string, int> dictAlign;
    bool bIgnoreSelectionChangeNotification = false;
    bool bReceivedSelectionChangeNotification = false;
    std::unique_ptr<LCocoaListControlClickHandler> clickHandler;
    bool bReloadQueued = false;
    std::vector<LTreeNode*> arrSelectedRowsQueued;
    bool bAsyncValid = true;
    int selectionChangeCommand = -1;
    int checkStateChangeCommand = -1;
    int dragStartCommand = -1;
    // The current sort order: answers whether the first row goes before the second.
    std::function<bool(LTreeNode*, LTreeNode*)> sortDescriptor;
    // Nodes of the drag in progress.
    std::vector<LTreeNode*> draggedNodes;

protected:
    // The row as the platform shows it (children included).
    platform::ui::OutlineRow describeRow(LTreeNode* node, const std::vector<LTreeNode*>& selected);
    // Called with every reload's rows and after it: subclasses may refine the rows.
    virtual void willShowRow(LTreeNode* node, platform::ui::OutlineRow& row) {}
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Row ids of the platform view are node addresses.
inline platform::ui::RowId LOutlineRowId(const LTreeNode* node) { return reinterpret_cast<platform::ui::RowId>(node); }
inline LTreeNode* LOutlineNodeOfRowId(platform::ui::RowId id) { return reinterpret_cast<LTreeNode*>(id); }
