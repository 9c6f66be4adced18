// The voice tree: every voice of the voice data in a tree of categories. The built-in top
// categories come first, then the listed categories (paths of names), then each voice under the
// deepest category of its path that exists. The panel changes no voice data except the category of
// a voice dragged onto another category; every other action is an inter-window message to the
// window that owns the panel (panelmessages.h), which does the work.
//
// One template, two uses: VVoicePanel<LEmbeddedWindow> sits in the main window beside the voice
// detail panel; VVoicePanel<LDialog> is the same tree as a small modal voice picker ("Change
// Voice"). Main thread only.
#pragma once

#include <llib/core/lstring.h>
#include <llib/ui/menus/lcocoamenu.h>
#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/menus/lmenu.h>
#include <llib/ui/controls/ltreeview.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "panelmessages.h"
#include "voices/quelordata.h"
#include "maker/splittest.h"

// Control and command ids of the voice tree.
enum : int {
    kIdVoiceTree = 100,
    kCmdVoiceTreeSelChange = 200,
    kCmdVoiceTreeDoubleClick = 201,
    kCmdVoiceTreeRightClick = 202,
    kCmdVoiceTreeRename = 203,
    kCmdVoiceTreeSaveAsNew = 204,
    kCmdVoiceTreeLoad = 205,
};

// What a tree item's user data says it is.
enum : unsigned long { kVTreeItemCategory = 0, kVTreeItemVoice = 1 };

// The first voice whose name equals `name` ignoring case, or null.
VVoice* VFindVoiceNoCase(const VQuelorData& data, const char* name);
// The selected voice of the data, or null.
VVoice* VGetSelectedVoice(const VQuelorData& data);

template <class Base>
class VVoicePanel : public Base, public LTreeViewDragHandler {
public:
    // The data is not owned. `embedded` is true for the main window's panel, false for the picker.
    template <class... BaseArgs>
    VVoicePanel(VQuelorData* data, bool embedded, BaseArgs&&... baseArgs)
        : Base(static_cast<BaseArgs&&>(baseArgs)...), pData(data), bEmbedded(embedded)
    {
    }
    virtual ~VVoicePanel() = default;

    void InitDialog() override
    {
        if (!bEmbedded) this->SetCaption("Change Voice");
        this->AddTreeView(kIdVoiceTree, LTreeFlags{6});
        this->TVInit(kIdVoiceTree);
        if (LSVariantApp("Tr2f")) {
            // A larger tree font: two units more (a negative size counts the other way).
            LGuiFont font;
            NSViewHandle tree = this->GetControlHandle(kIdVoiceTree);
            LMacWindow::GetControlFont(tree, font);
            font.font.size = font.font.size < 0 ? font.font.size - 2 : font.font.size + 2;
            this->SetControlFont(tree, font);
        }
        this->TVDragInit(*this, kIdVoiceTree, true);
        this->HandleTVSelChange(kIdVoiceTree, kCmdVoiceTreeSelChange);
        this->HandleTVDoubleClick(kIdVoiceTree, kCmdVoiceTreeDoubleClick);
        if (LSVariantApp("CXrg")) this->HandleTVRightClick(kIdVoiceTree, kCmdVoiceTreeRightClick);
        UpdateList();
        if (!bEmbedded) {
            // The picker is a small dialog of its own: OK (also Return, and a double-click on a
            // voice) keeps the voice chosen and closes it.
            if constexpr (std::is_base_of_v<LDialog, Base>) this->AddOk(0, 0, kPickerButtonWidth);
            int w = 0, h = 0;
            this->GetClientSize(w, h);
            LayoutControls(0, 0, w, h);
        }
    }

    static constexpr int kPickerButtonWidth = 100;

    void DestroyDialog() override
    {
        this->TVDragDestroy(*this, kIdVoiceTree);
        Base::DestroyDialog();
    }

    void Command(int id, int notifyCode) override
    {
        switch (id) {
        case kCmdVoiceTreeSelChange:
            // A move from one row to another passes through "nothing selected" first; only where
            // the selection lands counts, so the owner never drops its voice on the way.
            if (bChangingTree || !this->TVGetSel(kIdVoiceTree)) return;
            SendToParent(kVMsgVoiceSelected, reinterpret_cast<long>(SelectedItemVoice()));
            return;
        case kCmdVoiceTreeDoubleClick:
            if constexpr (std::is_base_of_v<LDialog, Base>) {
                if (!bEmbedded) {
                    if (SelectedItemVoice()) this->Close(kCmdOk);
                    return;
                }
            }
            if (VVoice* voice = SelectedItemVoice()) SendToParent(kVMsgEditVoice, reinterpret_cast<long>(voice));
            return;
        case kCmdVoiceTreeRightClick:
            EvVoiceListRightClick();
            return;
        case kCmdVoiceTreeRename:
            SendToParent(kVMsgRenameVoice, 0);
            return;
        case kCmdVoiceTreeSaveAsNew:
            SendToParent(kVMsgSaveAsNewVoice, 0);
            return;
        case kCmdVoiceTreeLoad:
            SendToParent(kVMsgLoadVoice, 0);
            return;
        default:
            Base::Command(id, notifyCode);
        }
    }

    void CmHelp() override { LOpenHelpPage(this->hWnd, "effects"); }

    void LayoutControls(int x, int y, int width, int height) override
    {
        if (!bEmbedded && this->GetControlHandle(kCmdOk)) {
            // The picker's OK sits at the bottom right, under the tree.
            const double s = this->GetBackingScaleFactor();
            const int margin = static_cast<int>(8 * s), bw = static_cast<int>(kPickerButtonWidth * s),
                      bh = static_cast<int>(21 * s);
            this->MoveControlPixels(kIdVoiceTree, x, y, width, std::max(1, height - bh - 2 * margin));
            this->MoveControlPixels(kCmdOk, x + width - bw - margin, y + height - bh - margin, bw, bh);
            return;
        }
        this->MoveControlPixels(kIdVoiceTree, x, y, width, height);
    }

    // Rebuilds the tree from the voice data and selects the selected voice again, without telling
    // the owner (the selection did not change in the data).
    void UpdateList()
    {
        char selectedName[260] = {};
        if (VVoice* selected = VGetSelectedVoice(*pData)) std::strcpy(selectedName, selected->szName);

        bChangingTree = true;
        this->TVClear(kIdVoiceTree);
        bChangingTree = false;

        for (const char* top : kVTopCategories) this->TVAddItem(kIdVoiceTree, top, 0, kVTreeItemCategory, nullptr, nullptr);

        const bool customFirst = LSVariantApp("Tosc");
        for (VCategory* category = pData->categories.head; category; category = category->next) {
            NSTreeNode* parent = nullptr;
            bool found = true;
            for (VString* name = category->path.head; name; name = name->next) {
                NSTreeNode* item = found ? FindChild(parent, name->szName) : nullptr;
                if (item) {
                    parent = item;
                    continue;
                }
                found = false;  // every deeper name is new as well
                if (customFirst && std::strcmp(name->szName, kVCategoryCustom) == 0)
                    parent = this->TVAddItemFirst(kIdVoiceTree, name->szName, 0, kVTreeItemCategory, parent);
                else
                    parent = this->TVAddItem(kIdVoiceTree, name->szName, 0, kVTreeItemCategory, nullptr, parent);
            }
        }

        NSTreeNode* selectedItem = nullptr;
        for (VVoice* voice = pData->voices.head; voice; voice = voice->next) {
            NSTreeNode* parent = nullptr;
            for (VString* name = voice->category.path.head; name; name = name->next) {
                NSTreeNode* item = FindChild(parent, name->szName);
                if (!item) break;
                parent = item;
            }
            NSTreeNode* item = this->TVAddItem(kIdVoiceTree, voice->szName, 1, kVTreeItemVoice, nullptr, parent);
            if (selectedName[0] && std::strcmp(voice->szName, selectedName) == 0) selectedItem = item;
        }

        bChangingTree = true;
        if (selectedItem) this->TVSelectItem(kIdVoiceTree, selectedItem);
        bChangingTree = false;
    }

    // Puts the tree's selection on the voice's row (its category opened, the row scrolled into
    // view) without telling the owner, who chose the voice already (a hot key, an import).
    void SelectVoiceRow(const VVoice* voice)
    {
        NSTreeNode* row = voice ? FindVoiceRow(nullptr, voice->szName) : nullptr;
        if (!row || row == this->TVGetSel(kIdVoiceTree)) return;
        bChangingTree = true;
        this->TVSelectItem(kIdVoiceTree, row);
        bChangingTree = false;
    }

    // The path of the selected item when it is a category (top first); empty for a voice or none.
    void GetSelectedCategory(VCategory* category) const
    {
        for (NSTreeNode* item = this->TVGetSel(kIdVoiceTree); item; item = this->TVGetParent(kIdVoiceTree, item)) {
            if (this->TVGetUserData(kIdVoiceTree, item) != kVTreeItemCategory) return;
            char text[260];
            category->AddSubCategory(this->TVGetText(kIdVoiceTree, item, text));
        }
    }

    // The category that holds the item: every category item from it up to the top (voice items
    // are passed over), top first. Empty for no item.
    void GetCategoryFromItem(NSTreeNode* item, VCategory* category) const
    {
        for (; item; item = this->TVGetParent(kIdVoiceTree, item)) {
            if (this->TVGetUserData(kIdVoiceTree, item) != kVTreeItemCategory) continue;
            char text[260];
            category->AddSubCategory(this->TVGetText(kIdVoiceTree, item, text));
        }
    }

    // Moves the voice of `item` into the category of `target` and asks the owner to save it.
    void ReparentItem(NSTreeNode* item, NSTreeNode* target)
    {
        VVoice* voice = ItemVoice(item);
        if (!voice) return;
        VCategory category;
        GetCategoryFromItem(target, &category);
        LListCopy(voice->category.path, category.path);
        SendToParent(kVMsgSaveVoice, reinterpret_cast<long>(voice));
    }

    void EvTVDragFinish(int treeId, NSTreeNode* target) override
    {
        NSTreeNode* dragged = this->TVGetSel(treeId);
        if (!dragged || this->TVGetUserData(treeId, dragged) != kVTreeItemVoice) return;
        VVoice* voice = ItemVoice(dragged);
        if (!voice || voice->bBuiltIn) return;
        ReparentItem(dragged, target);
        UpdateList();
    }

    void EvVoiceListRightClick()
    {
        // The rows act on the selected voice of the data, not on the row under the pointer.
        VVoice* selected = VGetSelectedVoice(*pData);
        LCocoaMenu menu;
        menu.Create(this, "");
        menu.AppendMenuItem(kCmdVoiceTreeRename, "Rename Voice...");
        menu.AppendMenuItem(kCmdVoiceTreeSaveAsNew, "Save As New Voice...");
        menu.AppendMenuItem(kCmdVoiceTreeLoad, "Load Voice...");
        menu.EnableMenuItem(kCmdVoiceTreeRename, selected && !selected->bBuiltIn);
        menu.EnableMenuItem(kCmdVoiceTreeSaveAsNew, selected != nullptr);
        this->DisplayPopupMenu(menu, false);
    }

    VQuelorData* pData = nullptr;
    bool bChangingTree = false;
    bool bEmbedded = false;

private:
    // The child of `parent` (the top level for null) whose text is exactly `name`, or null.
    NSTreeNode* FindChild(NSTreeNode* parent, const char* name) const
    {
        char text[260];
        for (NSTreeNode* item = this->TVGetFirstChild(kIdVoiceTree, parent); item;
             item = this->TVGetNextChild(kIdVoiceTree, item))
            if (std::strcmp(this->TVGetText(kIdVoiceTree, item, text), name) == 0) return item;
        return nullptr;
    }

    // The voice row named exactly `name` below `parent` (the whole tree for null), or null.
    NSTreeNode* FindVoiceRow(NSTreeNode* parent, const char* name) const
    {
        char text[260];
        for (NSTreeNode* item = this->TVGetFirstChild(kIdVoiceTree, parent); item;
             item = this->TVGetNextChild(kIdVoiceTree, item)) {
            if (this->TVGetUserData(kIdVoiceTree, item) == kVTreeItemVoice &&
                std::strcmp(this->TVGetText(kIdVoiceTree, item, text), name) == 0)
                return item;
            if (NSTreeNode* inner = FindVoiceRow(item, name)) return inner;
        }
        return nullptr;
    }

    // The voice an item's text names (ignoring case), whatever kind the item is; null for none.
    VVoice* ItemVoice(NSTreeNode* item) const
    {
        if (!item) return nullptr;
        char text[260];
        return VFindVoiceNoCase(*pData, this->TVGetText(kIdVoiceTree, item, text));
    }
    VVoice* SelectedItemVoice() const { return ItemVoice(this->TVGetSel(kIdVoiceTree)); }

    void SendToParent(int message, long a)
    {
        LCocoaWindow::SendInterWinMessage(LCocoaWindow::GetParentHandle(this->hWnd), message, a, 0);
    }
};
