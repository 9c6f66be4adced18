// The effect-chain editor window and its master-detail pane.
#include <llib/ui/sound/lmultieffect.h>

#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/layout/llayoutcells.h>

#include <algorithm>
#include <cstring>

namespace {

struct UsageRow {
    int type;
    const char* key;
    int message;
};

// The types have gaps (18, 25, 26 and 32 to 38 are absent) and the messages do not run in step
// with them: type 12 has 7911, but type 13 has 7915 and type 14 has 7914. So the table is
// searched, and a message must not be computed from a type.
constexpr UsageRow kUsage[] = {
    {1, "MEWAmp", 7900},         {2, "MEWComp", 7901},     {3, "MEWEcho", 7902},       {4, "MEWChrus", 7903},
    {5, "MEWDstr", 7904},        {6, "MEWHpass", 7905},    {7, "MEWFlangr", 7906},     {8, "MEWRevrb", 7907},
    {9, "MEWPtLstEQ", 7908},     {10, "MEWParEQ", 7909},   {11, "MEWGrphEQ", 7910},    {12, "MEWPtLnEQ", 7911},
    {13, "MEWPtchSpd", 7915},    {14, "MEWPtch", 7914},    {15, "MEWLPass", 7916},     {16, "MEWEQSmpl", 7917},
    {17, "MEWEQSmpl3Bnd", 7918}, {19, "MEWTrem", 7919},    {20, "MEWVib", 7920},       {21, "MEWDpler", 7921},
    {22, "MEWWahWah", 7922},     {23, "MEWPtLnComp", 7912}, {24, "MEWVoicPtch", 7913}, {27, "MEWPhasr", 7923},
    {28, "MEWAMRad", 7924},      {29, "MEWTel", 7925},     {30, "MEWNoisGat", 7926},   {31, "MEWMNoisGt", 7927},
    {39, "MEWAmpmul", 7929},     {40, "MEWDelay", 7932},
};

// A layout cell that holds one of the window's embedded panels.
template <class T>
LGUILayoutCell* PanelCell(T& panel, int minW, int minH, int weightX, int weightY)
{
    return new LGUILayoutEmbeddedWindow<T>(panel, LLayoutAttr(minW, minH, weightX, weightY));
}

}  // namespace

// On false, key and message are left as they were, so the caller must check the result before
// using them.
bool LMultiEffectUsageOf(int type, const char*& key, int& message)
{
    for (const UsageRow& row : kUsage)
        if (row.type == type) {
            key = row.key;
            message = row.message;
            return true;
        }
    return false;
}

// Shared by all windows and null until someone sets it; TrackNativeEffectUsage then skips the
// call.
void (*LMultiEffectWindow::pUsageHook)(const char* key) = nullptr;

// ---------------------------------------------------------------------------------------------
// The master-detail pane: relays the panels' commands and messages to the window.

LMultiEffectMasterDetail::~LMultiEffectMasterDetail() { InterWinMessageHandlerDestroy(); }

void LMultiEffectMasterDetail::InitDialog()
{
    LMasterDetailWindow::InitDialog();
    AddVLine(kIdLine);
    // The pane sits between the list panel and the window, so it must accept the drag message
    // itself before EvInterWinMessage can pass it on.
    HandleInterWinMessage(*this, kMEMsgReorder);
}

void LMultiEffectMasterDetail::DestroyDialog()
{
    InterWinMessageHandlerDestroy();
    LMasterDetailWindow::DestroyDialog();
}

// The two lists and the line between them form the master side, the effect's editor the detail
// side. The cells refer to the panels without owning them, and the window calls this before it
// initialises the panels, so nothing here may depend on their controls.
void LMultiEffectMasterDetail::SetupLayout(LMultiEffectPanelAvailable& available, LMultiEffectPanelCurrent& current,
                                           LMultiEffectPanelGUI& editor)
{
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    auto* master = new LGUILayoutTable(&layoutWindow);
    master->StartRow();
    master->AddCell(PanelCell(available, LLayoutPx(18 * W), LLayoutPx(10 * H), 100, 100));
    master->AddCell(new LGUILayoutControl(kIdLine, LLayoutAttr(1, LLayoutPx(10 * H), 0, 100)));
    master->AddCell(PanelCell(current, LLayoutPx(18 * W), LLayoutPx(10 * H), 100, 100));
    master->EndRow();
    SetMasterCell(master);
    SetDetailCell(PanelCell(editor, LLayoutPx(32 * W), LLayoutPx(10 * H), 100, 100));
    Generate();
}

// Only the commands listed here climb from the panels to the window. A new panel command has to be
// added, or it ends in the base class.
void LMultiEffectMasterDetail::Command(int id, int notifyCode)
{
    switch (id) {
    case kMECmdSelChanged:
    case kMECmdAddDoubleClick:
    case kMECmdCheckChanged:
    case kMECmdTreeSelChanged:
    case kMECmdEdit:
    case kMECmdParameterChanged: SendParentCommand(id); return;
    default: LMasterDetailWindow::Command(id, notifyCode); return;
    }
}

void LMultiEffectMasterDetail::EvMasterDetailWindowDetailShowing() { SendParentCommand(kMECmdDetailShowing); }

void LMultiEffectMasterDetail::EvMasterDetailWindowDetailHiding() { SendParentCommand(kMECmdDetailHiding); }

void LMultiEffectMasterDetail::EvInterWinMessage(int message, long a, long b)
{
    if (NSViewHandle parent = GetParentHandle(hWnd)) SendInterWinMessage(parent, message, a, b);
}

// ---------------------------------------------------------------------------------------------
// The window.

LMultiEffectWindow::~LMultiEffectWindow()
{
    // Closing comes first because DestroyDialog still uses the pane and the button bar. It also
    // deletes the pane and sets its pointer to null, so the delete below then does nothing; the
    // button bar lasts until here.
    if (IsOpen()) Close();
    InterWinMessageHandlerDestroy();
    delete pMasterDetail;
    delete pButtons;
}

// The chain and the parent are stored before the window opens because InitDialog reads the chain.
// The window edits the chain in place and does not delete it.
void LMultiEffectWindow::Open(NSViewHandle parent, LSoundProcessMulti* chain)
{
    pChain = chain;
    parentView = parent;
    OpenModeless(parent, kTitle, 138, 25, 138, 25);
}

void LMultiEffectWindow::SendToParent(int message, long a, long b)
{
    // Without a parent view the message is dropped, here and in PostToParent.
    if (parentView) SendInterWinMessage(parentView, message, a, b);
}

void LMultiEffectWindow::PostToParent(int message, long a, long b)
{
    if (parentView) PostInterWinMessage(parentView, message, a, b);
}

void LMultiEffectWindow::InitDialog()
{
    if (!pChain) return;
    SetCaption(kTitle);
    if (!pButtons) pButtons = new LMultiEffectPanelButtons;
    StatusBarSetText("Quelor Voice Changer v10.00", 0);
    SetWindowMinimizeButton(false);

    // DestroyDialog deletes the pane, so each opening builds a new one, while the button bar
    // object is reused.
    if (!pMasterDetail) {
        pMasterDetail = new LMultiEffectMasterDetail;
        // Back in the one-pane form returns to the list and keeps the effect's editor.
        pMasterDetail->resetOnBack = false;
        pMasterDetail->Init(*this);
        pMasterDetail->SetupLayout(available, current, editor);
    }
    // The pane must be initialised by now, since it is the parent of these panels. Their commands
    // travel from panel to pane to window. The list must exist before UpdateEffectList fills it
    // below.
    available.Init(*pMasterDetail);
    current.Init(*pMasterDetail);
    pButtons->Init(*this);
    current.UpdateEffectList(*pChain);

    // Set before Init so that the editor is built for the first effect straight away.
    // UpdateEffectDisplay at the end then finds the same effect already open and only refreshes
    // it.
    editor.pEffect = pChain->head;
    editor.Init(*pMasterDetail);
    if (pChain->head) {
        SelectRowSilently(0);
    } else {
        current.LVSelectNone(LMultiEffectPanelCurrent::kIdList);
    }

    PaintBackgroundInit(*this);
    SetBackgroundSolidColor(IsDarkThemeEnabled() ? LDarkThemeColorBackground() : LGuiColor::FromRGB8(255, 255, 255));
    HandleInterWinMessage(*this, kMEMsgReorder);

    const float H = fCharHeightPixels, W = fCharWidthPixels;
    rootTable.Clear();
    rootTable.StartRow();
    rootTable.AddCell(PanelCell(*pMasterDetail, LLayoutPx(32 * W), LLayoutPx(22 * H), 100, 100));
    rootTable.EndRow();
    rootTable.StartRow();
    rootTable.AddHVSpace(0, LLayoutPx(0.94f * H));
    rootTable.EndRow();
    rootTable.StartRow();
    rootTable.AddCell(PanelCell(*pButtons, 1, LLayoutPx(1.23f * H) + 2 * LLayoutPx(0.94f * H), 100, 0));
    rootTable.EndRow();
    UpdateEffectDisplay();
}

void LMultiEffectWindow::DestroyDialog()
{
    WindowSizeSettingsStore(kTitle);
    DestroyKeyHandler();
    PaintBackgroundDestroy(*this);
    // The editor lets go of its effect first. The panels are destroyed before the pane that is
    // their parent.
    editor.pEffect = nullptr;
    if (editor.GetHandle()) editor.Destroy();
    if (current.GetHandle()) current.Destroy();
    if (available.GetHandle()) available.Destroy();
    if (pButtons && pButtons->GetHandle()) pButtons->Destroy();
    InterWinMessageHandlerDestroy();
    // The root table holds cells that refer to the pane, so it is emptied before the pane is
    // deleted.
    rootTable.Clear();
    if (pMasterDetail) {
        if (pMasterDetail->GetHandle()) pMasterDetail->Destroy();
        delete pMasterDetail;
        pMasterDetail = nullptr;
    }
    LFrameWindow::DestroyDialog();
}

void LMultiEffectWindow::SetEffectChain(LSoundProcessMulti* chain)
{
    pChain = chain;
    if (!chain || !IsOpen() || !current.GetHandle()) return;
    current.UpdateEffectList(*chain);
    SelectRowSilently(0);
    if (!chain->head) UpdateEffectDisplay();
}

void LMultiEffectWindow::SelectEffect(int index)
{
    if (!pChain || !current.GetHandle()) return;
    const int count = static_cast<int>(pChain->Count());
    // The chain can have been changed from outside since the list was last filled. A different
    // count gives that away, and the rows are rebuilt before one is selected.
    if (static_cast<int>(current.LVGetCount(LMultiEffectPanelCurrent::kIdList)) != count) current.UpdateEffectList(*pChain);
    index = std::clamp(index, 0, count);
    SelectRowSilently(index);
    UpdateEffectDisplay();
}

// Selects and reveals a row without the command a user's click would send. The editor therefore
// does not follow by itself; a caller that wants it to must call UpdateEffectDisplay afterwards.
void LMultiEffectWindow::SelectRowSilently(int row)
{
    current.bSuppressSelection = true;
    current.LVSetCurSel(LMultiEffectPanelCurrent::kIdList, row);
    current.LVEnsureVisible(LMultiEffectPanelCurrent::kIdList, row);
    current.bSuppressSelection = false;
}

// Closes the old editor while it still points at the effect it was built for, then builds one for
// the new effect. A null effect leaves an empty editor. The relayout is needed because the new
// editor has not been placed yet.
void LMultiEffectWindow::ReinitEditor(LSoundProcess* effect)
{
    if (editor.GetHandle()) editor.Destroy();
    editor.pEffect = effect;
    if (!pMasterDetail) return;
    editor.Init(*pMasterDetail);
    pMasterDetail->RelayoutWindow();
}

// Brings the editor in line with the selected row. Two or more selected rows leave it as it is, no
// selection empties it, and a row without an effect closes it. The row number serves as the
// position in the chain, so the list must be up to date before this is called.
void LMultiEffectWindow::UpdateEffectDisplay()
{
    if (!pChain || !current.GetHandle()) return;
    constexpr int list = LMultiEffectPanelCurrent::kIdList;
    if (current.LVGetSelCount(list) >= 2) return;
    const int row = current.LVGetFirstSel(list);
    if (row < 0) {
        ReinitEditor(nullptr);
        return;
    }
    LSoundProcess* effect = pChain->GetAt(static_cast<uint64_t>(row));
    // The same effect in an open editor only has its values refreshed, which keeps the controls
    // alive while they are in use. To force a rebuild, clear editor.pEffect first, as Command does
    // for kMECmdDetailShowing.
    if (effect && effect == editor.pEffect && editor.GetHandle()) {
        editor.UIUpdateToModel();
    } else if (effect) {
        ReinitEditor(effect);
    } else if (editor.GetHandle()) {
        editor.Destroy();
        editor.pEffect = nullptr;
    }
    EnableControls();
}

void LMultiEffectWindow::ShowTip(int controlId, LWindow& panel, const char* text)
{
    lastTip = text;
    panel.BubbleTipShow(panel.bubbleTip, controlId, text, 0, nullptr);
}

// Adds a copy of the chosen template to the end of the chain. The chain takes over the copy; if
// there is no chain, it is deleted here. Returns true only if an effect was added.
bool LMultiEffectWindow::AddSelectedEffect()
{
    if (!available.IsEffectSelected()) {
        ShowTip(LMultiEffectPanelAvailable::kIdTree, available, "Please select an effect to add");
        return false;
    }
    LSoundProcess* effect = available.GetSelectedEffect();
    if (!effect) return false;
    editor.ResetScroll();
    if (!pChain) {
        delete effect;
        return false;
    }
    effect->bDisabled = false;
    pChain->Append(effect);
    // The list is refilled before the selection because the new row must exist. With three effects
    // now in the chain, row 2 is selected.
    current.UpdateEffectList(*pChain);
    TrackNativeEffectUsage(effect->GetSoundProcessType());
    SelectRowSilently(static_cast<int>(pChain->Count()) - 1);
    if (pMasterDetail) pMasterDetail->ShowDetail();
    UpdateEffectDisplay();
    SendToParent(kMEMsgAppended, 0, 0);
    return true;
}

void LMultiEffectWindow::RemoveSelectedEffect()
{
    constexpr int list = LMultiEffectPanelCurrent::kIdList;
    if (!pChain) return;
    if (current.LVGetSelCount(list) < 1) {
        ShowTip(list, current, current.LVGetCount(list) ? "Please select an effect to remove" : "No effect to remove");
        return;
    }
    // Removed effects are kept here until the end because the editor may still point at one of
    // them. Only after UpdateEffectDisplay has moved it to another effect, or emptied it, are they
    // let go.
    LList<LSoundProcess> removed;
    int lastRemoved = 0;
    int row = 0;
    for (LSoundProcess* effect = pChain->head; effect; ++row) {
        // The successor is read first because effect->next is cleared below. The list is not
        // refilled during the loop, so row keeps counting the original positions.
        LSoundProcess* following = effect->next;
        if (current.LVGetSel(list, row)) {
            effect->CloseEditor();
            pChain->Remove(effect);
            effect->next = nullptr;
            removed.AddTail(effect);
            lastRemoved = row;
        }
        effect = following;
    }
    // The parent hears of this when the effects have left the chain but still exist.
    SendToParent(kMEMsgRemoved, 0, 0);
    SendToParent(kMEMsgChanged, 1, 0);
    current.UpdateEffectList(*pChain);
    // The index of the last removed row (now the row after it), or the new last row.
    const int count = static_cast<int>(pChain->Count());
    // Removing row 1 of 5 leaves 4, and row 1 is selected. Removing row 4 gives 4 < 4, which
    // fails, so row 3 is chosen. Removing the sole effect gives -1, and nothing is selected.
    const int select = lastRemoved < count ? lastRemoved : count - 1;
    if (select >= 0) {
        SelectRowSilently(select);
    } else {
        current.bSuppressSelection = true;
        current.LVSelectNone(list);
        current.bSuppressSelection = false;
    }
    UpdateEffectDisplay();
    removed.Clear();  // the editor panel no longer refers to them
}

// Copies every row's check mark into the chain, since the command does not say which row changed.
// It relies on rows and effects being in the same order.
void LMultiEffectWindow::UpdateEffectEnabledState()
{
    if (!pChain) return;
    int row = 0;
    for (LSoundProcess* effect = pChain->head; effect; effect = effect->next, ++row)
        effect->bDisabled = !current.LVGetCheck(LMultiEffectPanelCurrent::kIdList, row);
    SendToParent(kMEMsgChanged, 0, 0);
}

// The target counts positions after the effect has been taken out. In A, B, C, D, moving 0 to 2
// leaves B, C, D and gives B, C, A, D; a target of 3 or more appends, and a negative one puts the
// effect first.
void LMultiEffectWindow::Reorder(int from, int to)
{
    if (!pChain || from < 0) return;
    LSoundProcess* moved = pChain->GetAt(static_cast<uint64_t>(from));
    if (!moved) return;
    pChain->Remove(moved);
    moved->next = nullptr;
    const int remaining = static_cast<int>(pChain->Count());
    if (to < 0) {
        pChain->AddHead(moved);
    } else if (to >= remaining) {
        pChain->AddTail(moved);
    } else {
        // slot points at the link to be changed, so position 0 rewrites the head with no special
        // case. As to is below remaining, *slot is a real node and the last node stays last.
        LSoundProcess** slot = &pChain->head;
        for (int i = 0; i < to; ++i) slot = &(*slot)->next;
        moved->next = *slot;
        *slot = moved;
    }
    current.UpdateEffectList(*pChain);
}

// A type missing from the table causes neither the hook call nor the message.
void LMultiEffectWindow::TrackNativeEffectUsage(int type)
{
    const char* key = nullptr;
    int message = 0;
    if (!LMultiEffectUsageOf(type, key, message)) return;
    if (pUsageHook) pUsageHook(key);
    SendToParent(message, 0, 0);
}

void LMultiEffectWindow::EnableControls()
{
    if (!hWnd || !pButtons || !pButtons->GetHandle()) return;
    // The buttons act on the lists, so they work only while the lists are visible: in the wide
    // form, or in the narrow form when the detail is not shown.
    const bool usable = pMasterDetail && pMasterDetail->masterDetailCell &&
                        (!pMasterDetail->IsNarrow() || !pMasterDetail->IsDetailShown());
    const bool rowSelected = current.GetHandle() && current.LVGetSelCount(LMultiEffectPanelCurrent::kIdList) > 0;
    pButtons->EnableControl(LMultiEffectPanelButtons::kIdAdd, usable && available.GetHandle() && available.IsEffectSelected());
    pButtons->EnableControl(LMultiEffectPanelButtons::kIdRemove, usable && rowSelected);
    pButtons->EnableControl(LMultiEffectPanelButtons::kIdEdit, usable && rowSelected);
}

// Commands handled here end in EnableControls, which is all that a change of the tree's selection
// needs. Other ids return early through the base class.
void LMultiEffectWindow::Command(int id, int notifyCode)
{
    switch (id) {
    case LMultiEffectPanelButtons::kIdAdd:
    case kMECmdAddDoubleClick: AddSelectedEffect(); break;
    case LMultiEffectPanelButtons::kIdRemove: RemoveSelectedEffect(); break;
    case kMECmdTreeSelChanged: break;
    case kMECmdSelChanged: UpdateEffectDisplay(); break;
    case kMECmdCheckChanged: UpdateEffectEnabledState(); break;
    case kMECmdEdit:
        if (pMasterDetail) pMasterDetail->ShowDetail();
        UpdateEffectDisplay();
        break;
    case kMECmdParameterChanged: PostToParent(kMEMsgChanged, 0, 0); break;
    case kMECmdDetailShowing:
        // Clearing the pointer keeps UpdateEffectDisplay from merely refreshing, so a selected
        // effect's editor is built anew when the detail side appears.
        editor.pEffect = nullptr;
        UpdateEffectDisplay();
        break;
    case kMECmdDetailHiding: break;
    case kCmdHelp: CmHelp(); break;
    default: LFrameWindow::Command(id, notifyCode); return;
    }
    EnableControls();
}

void LMultiEffectWindow::CmHelp() { LOpenHelpPage(hWnd, "effects"); }

bool LMultiEffectWindow::LayoutControls(int w, int h)
{
    if (!hWnd || !pMasterDetail) return LFrameWindow::LayoutControls(w, h);
    editor.ResetScroll();
    // The two rows of the root layout, placed directly: the master-detail pane takes all the room
    // the button bar (and the gap above it) leaves.
    int x = 0, y = 0;
    LayoutBase(x, y, w, h);
    const float H = fCharHeightPixels, W = fCharWidthPixels;
    const int gap = LLayoutPx(0.94f * H);
    const int bar = LLayoutPx(1.23f * H) + 2 * gap;
    // With h = 600, gap = 15 and bar = 50 the pane gets 535, and the bar runs from 550 to 600. In
    // a window too low for the minimum, the pane keeps its 22 lines and the bar moves down past
    // the edge.
    const int paneH = std::max(LLayoutPx(22 * H), h - bar - gap);
    pMasterDetail->MovePixels(x, y, std::max(LLayoutPx(32 * W), w), paneH);
    if (pButtons && pButtons->GetHandle()) pButtons->MovePixels(x, y + paneH + gap, w, bar);
    // Asked after the pane has been given its new width. Edit is shown only in the narrow form,
    // where the editor is not beside the lists.
    if (pButtons && pButtons->GetHandle())
        pButtons->ShowControl(LMultiEffectPanelButtons::kIdEdit, pMasterDetail->IsNarrow());
    return true;
}

// Here a is the row dragged and b the drop position, as sent by the list panel. The parent is told
// after the chain has its new order and gets no positions.
void LMultiEffectWindow::EvInterWinMessage(int message, long a, long b)
{
    if (message != kMEMsgReorder) return;
    Reorder(static_cast<int>(a), static_cast<int>(b));
    PostToParent(kMEMsgReorder, 0, 0);
}

// Only Escape without modifiers closes the window and counts as handled; other keys are reported
// as not handled.
bool LMultiEffectWindow::EvKeyDown(LKey key)
{
    if (key.GetKeyCode() == LKey::kCodeEscape && key.GetModifiers() == 0) {
        Close(kCmdCancel);
        return true;
    }
    return false;
}
