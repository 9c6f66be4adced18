// The tree view control: a hierarchical outline view with one column and no header, whose items
// carry a text, an image from the tree's image list (and another shown while selected), optional
// check boxes and 64-bit caller data. Items are addressed by their node. Main thread only.
#pragma once

#include <llib/ui/window/lmacwindowtree.h>
#include <llib/ui/controls/loutlineview.h>

class LCocoaTreeViewManager;

// Told when the person has finished editing an item's label; the tree keeps the old text until the
// handler sets the new one.
class LTreeViewLabelEditHandler {
public:
    virtual void EvTVLabelEdited(int treeId, NSTreeNode* item, const char* text) = 0;

protected:
    ~LTreeViewLabelEditHandler() = default;
};

// The mixin of a window that lets the person drag items of one of its trees onto another item.
class LTreeViewDragHandler {
public:
    LTreeViewDragHandler() = default;
    // Call after TVInit: a tree without a manager cannot take the handler (the id stays -1).
    void TVDragInit(LWindow& window, int treeId, bool unused);
    void TVDragDestroy(LWindow& window, int treeId);
    // A drag of the selected item ended on `target` (an item of the tree).
    virtual void EvTVDragFinish(int treeId, NSTreeNode* target) = 0;

    int treeId = -1;
    LCocoaTreeViewManager* manager = nullptr;

protected:
    ~LTreeViewDragHandler();
};

class LCocoaTreeViewRowModel : public LCocoaOutlineViewRowModel {
public:
    LCocoaTreeViewRowModel() { canHaveChildRows = true; }
    LCocoaOutlineViewItemModel* itemForColumn(const std::string&) override { return &item; }
    void setSelectedImage(int image) { item.selectedImage = image; }
    LCocoaOutlineViewItemModel item;
};

class LCocoaTreeViewImpl : public LCocoaOutlineViewImpl {
public:
    // A new tree control (one reference for the caller), in a scroll view, off-screen until placed.
    static NSViewHandle Create(int id, const LTreeFlags& flags, LMacWindow* window);
    static LCocoaTreeViewImpl* Of(NSViewHandle view);
    void setDefaultSettingsAndFlags(const LTreeFlags& flags);
    bool mouseDown(const platform::ui::MouseEvent& event) override;
    LCocoaTreeViewManager* treeManager() const;
};

class LCocoaTreeViewManager : public LCocoaOutlineViewManager {
public:
    LCocoaTreeViewManager(LCocoaTreeViewImpl* treeView, LMacWindow* window);
    ~LCocoaTreeViewManager() override;

    std::shared_ptr<LCocoaTreeViewRowModel> createItem(const char* text, int image, std::uint64_t data);
    NSTreeNode* addItem(const char* text, NSTreeNode* parent, NSTreeNode* after, int image, std::uint64_t data);
    NSTreeNode* addItemFirst(const char* text, NSTreeNode* parent, int image, std::uint64_t data);
    NSTreeNode* addItemLast(const char* text, NSTreeNode* parent, int image, std::uint64_t data) {
        return addItem(text, parent, nullptr, image, data);
    }
    void setText(const char* text, NSTreeNode* item);
    char* getText(char* buffer, NSTreeNode* item) const;
    void setImage(int image, NSTreeNode* item);
    void setSelectedImage(int image, NSTreeNode* item);
    int imageForItem(NSTreeNode* item) const;
    void setData(std::uint64_t data, NSTreeNode* item);
    std::uint64_t dataForItem(NSTreeNode* item) const;
    // Takes the item out of its parent; no reload (the caller reloads).
    void deleteItem(NSTreeNode* item);
    NSTreeNode* getSelectedItem() const;
    void selectItem(NSTreeNode* item);
    int getItemIndex(NSTreeNode* item) const;
    NSTreeNode* getItem(int row) const;
    // The row's rectangle in pixels, y given as -(y + height); zero for null.
    platform::ui::Rect getItemRect(NSTreeNode* item) const;
    NSTreeNode* firstChildOfItem(NSTreeNode* item) const;
    NSTreeNode* nextSiblingOfItem(NSTreeNode* item) const;
    NSTreeNode* previousSiblingOfItem(NSTreeNode* item) const;
    NSTreeNode* getRoot() const;
    void expandTreeRoot();
    void expandAncestors(NSTreeNode* item);
    void expandItem(NSTreeNode* item);
    void collapseItem(NSTreeNode* item);
    void ensureVisible(NSTreeNode* item);
    void changeCheckState(int row, bool check);
    bool isRowChecked(int row) const;
    // The minimum width of the one column, in points.
    double columnMinWidth() const;

    void outlineViewSelectionDidChange() override;
    void handleCheckboxToggle(LTreeNode* node, bool checked) override;
    void handleEndEditing(LTreeNode* node, int column, const std::string& text) override;
    bool isItemExpandable(const LTreeNode* node) const override { return !node->isLeaf(); }
    bool dragBegin() override;
    bool dragDropped(LTreeNode* target) override;

    LCocoaTreeViewImpl* treeView = nullptr;
    LTreeViewLabelEditHandler* pEditHandler = nullptr;
    LTreeViewDragHandler* pDragHandler = nullptr;
    std::vector<int> selectedIndexes;
};
