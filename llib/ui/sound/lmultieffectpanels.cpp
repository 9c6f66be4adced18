// The effect-chain editor's list panels and button bar: they turn the user's actions into commands
// (and the drop of a dragged row into a message) for the window, which edits the chain.
#include <llib/ui/sound/lmultieffect.h>

#include <llib/core/lstring.h>
#include <llib/ui/layout/llayoutcells.h>

#include <strings.h>

#include <algorithm>

namespace {

// One column; the entry with the null title holds no column and closes the table, as LVInit is
// handed no count.
constexpr LVColDynamicGlobal kEffectColumns[] = {
    {"Applied Effects", 18, 0, true},
    {nullptr, 0, 0, false},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Available effects

std::string LMultiEffectPanelAvailable::RootText() { return "Quelor Effects"; }

// The templates must be in place before the panel opens, because FillEffectList reads them here.
void LMultiEffectPanelAvailable::InitDialog()
{
    AddTreeView(kIdTree, LTreeFlags{});
    TVInit(kIdTree);
    HandleTVDoubleClick(kIdTree, kMECmdAddDoubleClick);
    HandleTVSelChange(kIdTree, kMECmdTreeSelChanged);
    HandleTVClick(kIdTree, kMECmdTreeClick);
    FillEffectList();
    rootTable.Clear();
    rootTable.AddRowControlElastic(kIdTree, 1, 1, 100, 100);
}

void LMultiEffectPanelAvailable::DestroyDialog()
{
    // The owner supplies the templates again before the next opening.
    templates.Clear();
    // The node belongs to the tree destroyed on the next line, so the pointer is dropped with it.
    root = nullptr;
    TVDestroy(kIdTree);
    LEmbeddedWindow::DestroyDialog();
}

// Each effect row carries its template's position as user data, which leads GetSelectedEffect from
// the row back to the template. The root carries 0 as well, the same as the first effect, so user
// data alone cannot tell them apart and IsEffectSelected has to rule out the root first.
void LMultiEffectPanelAvailable::FillEffectList()
{
    TVClear(kIdTree);
    root = TVAddItem(kIdTree, RootText().c_str(), -1, 0, nullptr, nullptr);
    unsigned long index = 0;
    for (LSoundProcess* effect = templates.head; effect; effect = effect->next, ++index) {
        char name[260] = {};
        effect->GetName(name);
        TVAddItem(kIdTree, name, -1, index, nullptr, root);
    }
    TVExpand(kIdTree, root);
    TVSelectItem(kIdTree, root);
}

// The root is recognised by its text, ignoring case, so this comparison and the label added in
// FillEffectList must both come from RootText.
bool LMultiEffectPanelAvailable::IsNativeEffectRootSelected() const
{
    NSTreeNode* selected = TVGetSel(kIdTree);
    if (!selected) return false;
    char text[260] = {};
    TVGetText(kIdTree, selected, text);
    return strcasecmp(text, RootText().c_str()) == 0;
}

bool LMultiEffectPanelAvailable::IsEffectSelected() const
{
    NSTreeNode* selected = TVGetSel(kIdTree);
    if (!selected || IsNativeEffectRootSelected()) return false;
    // With three templates, positions 0 to 2 pass.
    return TVGetUserData(kIdTree, selected) < templates.Count();
}

// Returns a new copy that the caller owns and must delete or hand on; the template itself stays in
// the panel. The result is null when the root or nothing is selected.
LSoundProcess* LMultiEffectPanelAvailable::GetSelectedEffect() const
{
    if (!IsEffectSelected()) return nullptr;
    const LSoundProcess* effect = templates.GetAt(TVGetUserData(kIdTree, TVGetSel(kIdTree)));
    return effect ? effect->GetNewCopy() : nullptr;
}

void LMultiEffectPanelAvailable::Command(int id, int notifyCode)
{
    if (id == kMECmdAddDoubleClick || id == kMECmdTreeSelChanged) {
        SendParentCommand(id);
        return;
    }
    LEmbeddedWindow::Command(id, notifyCode);
}

void LMultiEffectPanelAvailable::LayoutControls(int x, int y, int w, int h) { LEmbeddedWindow::LayoutControls(x, y, w, h); }

// ---------------------------------------------------------------------------------------------
// The chain's effects

void LMultiEffectPanelCurrent::InitDialog()
{
    LListFlags flags;
    AddList(kIdList, flags);
    LVInit(kIdList, kEffectColumns);
    // Paired with LVDragDestroy in DestroyDialog, which runs before the list itself is destroyed.
    LVDragInit(*this, kIdList);
    LVSetStyleCheck(kIdList);
    HandleLVSelChange(kIdList, kMECmdSelChanged);
    HandleLVCheckChange(kIdList, kMECmdCheckChanged);
    HandleLVDoubleClick(kIdList, kMECmdEdit);
    rootTable.Clear();
    rootTable.AddRowControlElastic(kIdList, 1, 1, 100, 100);
}

void LMultiEffectPanelCurrent::DestroyDialog()
{
    LVDragDestroy(*this, kIdList);
    LVDestroy(kIdList);
    LEmbeddedWindow::DestroyDialog();
}

void LMultiEffectPanelCurrent::LayoutControls(int x, int y, int w, int h)
{
    LEmbeddedWindow::LayoutControls(x, y, w, h);
}

// Rebuilds the list so that row n stands for the chain's nth effect, which the window relies on
// when it looks up a row with GetAt. The selection follows the effect and not the row number: if B
// was selected and the chain now reads A, C, B, row 2 is selected. If the effect has left the
// chain, row 0 is.
void LMultiEffectPanelCurrent::UpdateEffectList(LList<LSoundProcess>& chain)
{
    const int selected = LVGetFirstSel(kIdList);
    const unsigned long remembered = selected >= 0 ? LVGetItemData(kIdList, selected) : 0;
    // Filling the list can raise the same notifications as a user's click. Command drops them
    // while these flags are set; otherwise a half-filled list could be read back into the chain.
    // Both flags end up false, whatever they were before the call.
    bSuppressCheck = true;
    bSuppressSelection = true;
    LVClear(kIdList);
    int row = 0, found = 0;
    for (LSoundProcess* effect = chain.head; effect; effect = effect->next, ++row) {
        char name[260] = {};
        effect->GetName(name);
        // The effect's address serves as row data, which needs an unsigned long as wide as a
        // pointer, as on 64-bit macOS. The remembered address is only compared, never followed,
        // since its effect may no longer be in the chain.
        const unsigned long data = reinterpret_cast<unsigned long>(effect);
        const int added = LVAddString(kIdList, name, -1, data, 0);
        LVSetCheck(kIdList, added, !effect->bDisabled);
        if (remembered && data == remembered) found = row;
    }
    if (row > 0) LVSetCurSel(kIdList, found);
    bSuppressCheck = false;
    bSuppressSelection = false;
}

// The source is the first selected row, not the drag's own first argument. No row is moved here:
// the message passes through the pane to the window, whose Reorder changes the chain and refills
// the list.
void LMultiEffectPanelCurrent::EvLVDragFinish(int, int drop)
{
    if (NSViewHandle parent = GetParentHandle(hWnd))
        SendInterWinMessage(parent, kMEMsgReorder, LVGetFirstSel(kIdList), drop);
}

void LMultiEffectPanelCurrent::Command(int id, int notifyCode)
{
    switch (id) {
    case kMECmdEdit: SendParentCommand(id); return;
    case kMECmdCheckChanged:
        if (!bSuppressCheck) SendParentCommand(id);
        return;
    case kMECmdSelChanged:
        if (!bSuppressSelection) SendParentCommand(id);
        return;
    default: LEmbeddedWindow::Command(id, notifyCode); return;
    }
}

// ---------------------------------------------------------------------------------------------
// The button bar

void LMultiEffectPanelButtons::InitDialog()
{
    AddCoolButtonTextOnly(kIdAdd, "Add Effect");
    AddCoolButtonTextOnly(kIdRemove, "Remove Effect");
    AddCoolButtonTextOnly(kIdEdit, "Edit");
    AddHelp(0, 0);
    InitCustomButtons();
    // Edit is not measured; it takes the width of the wider of the other two so that all three
    // match.
    buttonWidth = std::max(MeasureButtonWidthPixels(kIdAdd), MeasureButtonWidthPixels(kIdRemove));
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    // The window works out the bar's height from the same factors, 1.23 for the line and 0.94 for
    // each margin, so they must change together. At a character height of 10 that is 12.3 + 2 *
    // 9.4 = 31.1 before rounding.
    const int line = LLayoutPx(1.23f * H);
    rootTable.Clear();
    rootTable.StartRow();
    LGUILayoutTable* t = rootTable.AddSubTableWithMargin(LLayoutPx(2 * W), LLayoutPx(0.94f * H), LLayoutPx(2 * W),
                                                         LLayoutPx(0.94f * H));
    t->attr.weightX = 100;
    rootTable.EndRow();
    t->StartRow();
    for (int id : {static_cast<int>(kIdAdd), static_cast<int>(kIdRemove), static_cast<int>(kIdEdit)}) {
        t->AddCell(new LGUILayoutControl(id, LLayoutAttr(buttonWidth, line, 0, 0)));
        t->AddHVSpaceStandard();
    }
    // This empty cell takes up the spare width and so pushes Help to the right edge.
    t->AddHVSpace(0, 0)->attr.weightX = 100;
    t->AddCell(new LGUILayoutControl(kCmdHelp, LLayoutAttr(MeasureButtonWidthPixels(kCmdHelp), line, 0, 0)));
    t->EndRow();
}

void LMultiEffectPanelButtons::Command(int id, int notifyCode)
{
    switch (id) {
    case kIdAdd:
    case kIdRemove:
    case kIdEdit: SendParentCommand(id); return;
    case kCmdHelp: CmHelp(); return;
    default: LEmbeddedWindow::Command(id, notifyCode); return;
    }
}

void LMultiEffectPanelButtons::CmHelp() { SendParentCommand(kCmdHelp); }
