// The tree views of a window, created and driven by control id. Items are handed out as node
// handles (NSTreeNode*); a null handle in a parent position means the top level.
//
// LMacWindow takes these from LMacWindowTree. A tree is made with AddTreeView, then TVInit makes
// its manager; then images, the drag handler and the command registrations, then the items.
// Ids that name no tree, or a tree without a manager, make every operation a no-op that answers
// null, 0, false or the empty text. Main thread only.
#pragma once

#include <cstdint>

namespace platform::ui {
class View;
}
class LMacWindow;
class LWindow;
class LTreeNode;
using NSTreeNode = LTreeNode;
using NSViewHandle = platform::ui::View*;

// Style flags of a tree: 0x8 labels can be edited, 0x100 items have check boxes; other bits are
// accepted and ignored.
struct LTreeFlags {
    std::uint32_t bits = 0;
};

class LMacWindowTree {
public:
    NSViewHandle AddTreeView(int id, const LTreeFlags& flags);
    void TVInit(int id);
    void TVDestroy(int id);
    void TVSetImages(int id, const unsigned int* ids);
    void TVClear(int id);
    NSTreeNode* TVAddItem(int id, const char* text, int image, unsigned long data, NSTreeNode* after, NSTreeNode* parent);
    NSTreeNode* TVAddItemFirst(int id, const char* text, int image, unsigned long data, NSTreeNode* parent);
    NSTreeNode* TVAddItemSorted(int id, const char* text, int image, unsigned long data, NSTreeNode* parent);
    int TVGetCount(int id) const;
    unsigned long TVGetUserData(int id, NSTreeNode* item) const;
    void TVSetUserData(int id, NSTreeNode* item, unsigned long data);
    // Into a buffer of 260 bytes: at most 259 bytes of the text, cut on a character boundary.
    char* TVGetText(int id, NSTreeNode* item, char* buffer) const;
    NSTreeNode* TVGetSel(int id) const;
    // Removes the item and its children; every branch shown again. False for a null item.
    bool TVDeleteItem(int id, NSTreeNode* item);
    NSTreeNode* TVGetRoot(int id) const;
    void TVSelectItem(int id, NSTreeNode* item);
    NSTreeNode* TVGetParent(int id, NSTreeNode* item) const;
    NSTreeNode* TVGetFirstChild(int id, NSTreeNode* item) const;
    NSTreeNode* TVGetChild(int id, NSTreeNode* item) const { return TVGetFirstChild(id, item); }
    NSTreeNode* TVGetNextChild(int id, NSTreeNode* item) const;
    // True unless the item is a leaf; a null item answers true.
    bool TVHasChildren(int id, NSTreeNode* item) const;
    void TVExpand(int id, NSTreeNode* item);
    void HandleTVSelChange(int id, int command);
    void HandleTVClick(int id, int command);
    void HandleTVDoubleClick(int id, int command);
    void HandleTVRightClick(int id, int command);

protected:
    ~LMacWindowTree() = default;

private:
    LMacWindow& Self();
    const LMacWindow& Self() const;
};
