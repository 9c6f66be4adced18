// The text prompt and its form that refuses an empty text.
#include <llib/ui/dialogs/lprompt.h>

#include <llib/core/lcharset.h>
#include <llib/ui/controls/lcommandlink.h>
#include <llib/ui/layout/llayout.h>

#include <algorithm>
#include <vector>

#include <string>

// Asks the user for a line of text, or for one choice from a list of links. The text prompts lay
// out their controls here, InitDialog fills them and arranges them in a table, and CmOk copies the
// field into the caller's buffer, which must hold 260 bytes. The choice dialog adds and measures
// its links in InitDialog, keeps their heights, and uses PlaceControls both to find its opening
// height and to move the controls at each later resize. Its Run gives back the chosen item's
// command, or -1.
void DlgGendlgTEXTEDIT(LDialog& d, int x, int y, bool withButtons) {
    // The fields fill the 480 width the prompts open with: 18 + 444 + 18. OK ends at the same
    // right edge, 362 + 100 = 462.
    d.AddStatic(LTextEditDlg::kIdLabel, "Put your text here:", x + 18, y + 14, 444, 21);
    d.AddInput(LTextEditDlg::kIdEdit, LInputFlags{}, x + 18, y + 40, 444);
    d.AddHLine(LTextEditDlg::kIdLine, x + 18, y + 72, 444);
    if (withButtons) {
        d.AddHelp(x + 18, y + 88);
        d.AddOk(x + 362, y + 88, 100);
        d.AddCancel(x + 248, y + 88, 100);
    }
}

void LTextEditDlg::InitDialog() {
    SetCaption(pCaption);
    // Without a label the caption serves, so "Name" gives "Name:". With neither, the label is a
    // lone colon.
    const std::string label = pLabel ? pLabel : std::string(pCaption ? pCaption : "") + ":";
    SetStaticText(kIdLabel, label.c_str());
    if (pPlaceholder) TextPromptSet(kIdEdit, pPlaceholder);
    SetText(kIdEdit, pBuffer ? pBuffer : "");
    // The text is put in before the change handler is attached, so that filling the field does not
    // count as the user's edit.
    bEdited = false;
    HandleEditTextFocusSet(kIdEdit, kCmdEditFocus);
    HandleEditTextChange(kIdEdit, kCmdEditChanged);
    SetTextSelectionAll(kIdEdit);
    SetFocus(kIdEdit);
    if (pOkText) SetButtonText(kCmdOk, pOkText);

    const float W = fCharWidthPixels, H = fCharHeightPixels;
    LGUILayoutTable* t = GetDialogLayout().ApplyMargins(layoutWindow, LLayoutPx(2 * W), LLayoutPx(0.94f * H),
                                                       LLayoutPx(2 * W), LLayoutPx(0.94f * H));
    t->AddRowControl(kIdLabel, LLayoutAttr(LLayoutPx(5 * W), LLayoutPx(H), 100, 0, kLayoutAlignStart, kLayoutAlignCentre));
    t->AddVSpaceRowStandard();
    t->AddRowControl(kIdEdit, LLayoutAttr(LLayoutPx(5 * W), LLayoutPx(1.23f * H), 100, 0, kLayoutAlignCentre,
                                          kLayoutAlignCentre));
    t->AddVSpaceRowStandard();
    t->AddOkCancelHelpSpecial(true, true, true, 0, -1, -1, -1);
    CenterToParent();
    // Laid out at once for the size the window has now, since the table was built just above.
    int w = 0, h = 0;
    GetClientSize(w, h);
    LayoutControls(w, h);
}

void LTextEditDlg::Command(int id, int notifyCode) {
    if (id == kCmdEditFocus) {
        // Until the first edit, each return to the field selects the whole text, so typing
        // replaces what was offered. After an edit the selection is left alone, or typing would
        // wipe the user's own words.
        if (!bEdited) SetTextSelectionAll(kIdEdit);
        return;
    }
    if (id == kCmdEditChanged) {
        bEdited = true;
        return;
    }
    LDialog::Command(id, notifyCode);
}

void LTextEditDlg::LayoutControls(int w, int h) {
    // Set before the base class lays out the row, so that Help appears just when there is a topic
    // for it.
    ShowControl(kCmdHelp, pHelpTopic != nullptr);
    LDialog::LayoutControls(0, 0, w, h);
}

bool LTextEditDlg::CmOk() {
    // The size is fixed at 260 whatever the caller allocated. With no buffer the text is dropped.
    if (pBuffer) GetText(kIdEdit, pBuffer, 260);
    return true;
}

void LTextEditDlg::CmHelp() { LOpenHelpPage(hWnd, pHelpTopic ? pHelpTopic : "index"); }

bool LTextEditValidDlg::CmOk() {
    char text[260] = {};
    GetText(kIdEdit, text, sizeof text);
    // The buffer receives the text even when the dialog then stays open, so callers should go by
    // the result and not by the buffer.
    if (pBuffer) utf8strlcpy(pBuffer, text, 260);
    // A null or empty tip turns the refusal off. Just a text of no length is refused; a single
    // space passes.
    if (text[0] || !pEmptyTip || !pEmptyTip[0]) return true;
    BubbleTipShow(bubbleTip, kIdEdit, pEmptyTip, 0, nullptr);
    // OK took the focus out of the field to end its editing: it goes back for the text asked for.
    SetFocus(kIdEdit);
    return false;
}

// The buffer supplies the first text and takes the answer.
bool LTextEdit(char* buffer, const char* caption, NSViewHandle parentView, const char* label, const char* helpTopic,
               const char* placeholder, const char* okText) {
    LTextEditDlg dlg(buffer, caption, label, helpTopic, placeholder, okText);
    return dlg.Open(parentView, LDialog::OpenGenData("Enter your text", 480, 125, DlgGendlgTEXTEDIT, false));
}

bool LTextEditValid(char* buffer, const char* caption, NSViewHandle parentView, const char* emptyTip, const char* label,
                    const char* helpTopic, const char* placeholder, const char* okText) {
    LTextEditValidDlg dlg(buffer, caption, emptyTip, label, helpTopic, placeholder, okText);
    return dlg.Open(parentView, LDialog::OpenGenData("Enter your text", 480, 125, DlgGendlgTEXTEDIT, false));
}

// ---- The choice dialog

LDialogMenu::LDialogMenu(NSViewHandle parentView, const char* caption, const char* text, const char* note,
                         const LDialogMenuItem* items, int defaultCommand, bool closeMode)
    : pParentView(parentView), pCaption(caption), pText(text), pNote(note), pItems(items),
      defaultCommand(defaultCommand), bCloseMode(closeMode) {
    while (items && items[itemCount].command > 0) ++itemCount;
}

int LDialogMenu::Run() {
    // A dialog that can't be cancelled shows no button for it, and CmCancel refuses as well.
    if (!bCanCancel) bShowCancel = false;
    // Reset for each run, so closing without choosing a link gives -1 and not the last run's
    // choice.
    result = -1;
    // Both sizes must be positive to be used. Either way this is a starting size, which InitDialog
    // replaces with the measured one.
    const bool ok = fWidth > 0 && fHeight > 0 ? OpenBlankNonResizable(pParentView, fWidth, fHeight)
                                              : OpenBlankNonResizable(pParentView, 200, 200);
    return ok ? result : -1;
}

void LDialogMenu::InitDialog() {
    DisableDarkTheme();
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const double s = GetBackingScaleFactor();
    const int margin = LLayoutPx(2 * W), side = LLayoutPx(1.25f * W);
    SetCaption(pCaption);
    NSViewHandle text = AddStatic(kIdText, pText ? pText : "");
    // The main text in bold, 1.3 times the dialog's font.
    font.CreateFromDialog(text, 1.3f, "", kLFontStyleOn, kLFontStyleOff, kLFontStyleOff, kLFontStyleOff);
    SetControlFont(text, font);
    // The links, the widest deciding the width.
    int width = LLayoutPx(50 * W) + 2 * margin;
    linkHeights.clear();
    // The first link is the default when no item has the default command; if several have it, the
    // last one wins.
    defaultLink = 0;
    for (int i = 0; i < itemCount; ++i) {
        char note[260] = {};
        // A note is cut to the 260-byte array, ending included.
        utf8strlcpy(note, pItems[i].note ? pItems[i].note : "", sizeof note);
        LCommandLinkButton::AddCommandLink(*this, kIdFirstLink + i, pItems[i].title, note);
        int w = 0, h = 0;
        LCommandLinkButton::MeasureCommandLinkButtonSizePixels(*this, kIdFirstLink + i, w, h);
        width = std::max(width, w);
        // Kept in the order of pItems, as PlaceControls looks the heights up by the same index.
        linkHeights.push_back(h);
        if (pItems[i].command == defaultCommand) defaultLink = i;
    }
    // The bottom row: the check box's text and the Close or Cancel button.
    int row = 0;
    buttonWidth = 0;
    if (bShowCheckBox) {
        AddCheckBox(kIdCheckBox, checkBoxText);
        // A long check box text counts for at most 300 pixels here, so it can't widen the dialog
        // without limit: a text of 420 adds 300 and the side gap.
        row += std::min(MeasureCheckBoxWidthPixels(kIdCheckBox), 300) + side;
    }
    if (bShowCancel) {
        AddButton(kCmdCancel, bCloseMode ? "Close" : "Cancel");
        _SetButtonStyleCancel(kCmdCancel);
        // At least 96 points wide: 192 pixels at a backing scale of 2.
        buttonWidth = std::max(MeasureButtonWidthPixels(kCmdCancel), static_cast<int>(96 * s));
        row += buttonWidth + side;
    }
    if (pNote && pNote[0]) AddStatic(kIdNote, pNote);
    if (bShowCheckBox || bShowCancel) AddHLine(kIdButtonRowSeparator, margin, 0, 10);
    if (bShowCheckBox) SetCheck(kIdCheckBox, bCheckBoxState);
    const int content = std::clamp(std::max(width, row), LLayoutPx(50 * W) + 2 * margin, 100000);
    // LayoutControls takes the same margins off again. With margin 32 and side 20, a content of
    // 900 gives 1004, and 1004 gives back 900.
    const int dialogWidth = content + 2 * margin + 2 * side;
    // This first placing is also the measurement: PlaceControls returns where the last row ends,
    // and the bottom margin and inset are added to it.
    const int dialogHeight = PlaceControls(content) + LLayoutPx(0.94f * H) + GetBottomLayoutInset();
    SizeDialogPixelsMac(dialogWidth, dialogHeight, false);
    CenterDialog();
    LayoutOkCancelHelp(0, 0, dialogWidth, dialogHeight);
    // Every link can take the keyboard focus, so that Tab goes through them from the top before it
    // reaches the bottom row (a painted view becomes focusable once it has taken the focus). The
    // default link takes it last, so that Return or Space chooses it, and looks the default.
    if (itemCount > 0) {
        for (int i = 0; i < itemCount; ++i) SetFocus(kIdFirstLink + i);
        SetFocus(kIdFirstLink + defaultLink);
        if (LCommandLinkButton* link = LCommandLinkButton::Of(GetControlHandle(kIdFirstLink + defaultLink)))
            link->SetDefault(true);
    }
    SetWindowCloseButton(bCloseMode);
    // It may then be made larger, never smaller than the texts and links need; the controls
    // follow its width (the room left in height stays above the bottom row).
    pWindow = this;
    ResizableHandlerSet(this);
    // The opening size is what the contents need, so it becomes the minimum.
    minWidth = dialogWidth;
    minHeight = dialogHeight;
    MinimumSizeSet(minWidth, minHeight);
    if (pCocoaWindow) pCocoaWindow->SetStyle(pCocoaWindow->Style() | platform::ui::kStyleResizable);
}

// Returns the y where the contents end. Texts are measured again for the given width, while links
// keep the heights InitDialog measured. A positive bottom is where the last row should end.
int LDialogMenu::PlaceControls(int content, int bottom) {
    const float W = fCharWidthPixels, H = fCharHeightPixels;
    const int margin = LLayoutPx(2 * W), space = LLayoutPx(0.59f * H);
    // From the top: the text, the note, the links, each under the last.
    int y = LLayoutPx(0.94f * H);
    const int textHeight = MeasureStaticTextHeightPixels(kIdText, content);
    MoveControlPixels(kIdText, margin, y, content, textHeight);
    y += textHeight + 2 * space;
    // The note's control exists just when InitDialog had a text for it.
    if (GetControlHandle(kIdNote)) {
        const int h = MeasureStaticTextHeightPixels(kIdNote, content);
        MoveControlPixels(kIdNote, margin, y, content, h);
        y += h + space;
    }
    for (int i = 0; i < itemCount; ++i) {
        const int h = linkHeights[static_cast<std::size_t>(i)];
        MoveControlPixels(kIdFirstLink + i, margin, y, content, h);
        y += h + space;
    }
    // The line and the check box's row, at the bottom when there is room to spare.
    int rowHeight = 0;
    if (bShowCheckBox || bShowCancel) {
        int checkHeight = 0;
        if (bShowCheckBox) checkHeight = MeasureStaticTextHeightPixels(checkBoxText, content);
        rowHeight = std::max(checkHeight, bShowCancel ? LLayoutPx(1.23f * H) : 0);
        // The last row moves down to end at bottom, but never up over the links. With bottom 600,
        // rowHeight 40 and space 20, the line goes to 539 and the row runs from 560 to 600.
        if (bottom > 0) y = std::max(y, bottom - rowHeight - space - 1);
        MoveControlPixels(kIdButtonRowSeparator, margin, y, content, 1);
        y += space + 1;
        // Leaves the right of the row to the Close or Cancel button.
        if (bShowCheckBox) MoveControlPixels(kIdCheckBox, margin, y, content - (bShowCancel ? buttonWidth : 0), checkHeight);
    }
    return y + rowHeight;
}

void LDialogMenu::ReadCheckBox() {
    // Without a check box the state stays as the caller set it.
    if (bShowCheckBox && GetControlHandle(kIdCheckBox)) bCheckBoxState = GetCheck(kIdCheckBox);
}

void LDialogMenu::Command(int id, int notifyCode) {
    if (id >= kIdFirstLink && id < kIdFirstLink + itemCount) {
        // Link ids run on from kIdFirstLink in item order, so kIdFirstLink + 2 gives the command
        // of pItems[2].
        result = pItems[id - kIdFirstLink].command;
        // Read before closing, while the check box is still there.
        ReadCheckBox();
        Close(kCmdOk);
        return;
    }
    LDialog::Command(id, notifyCode);
}

// Leaves result alone, so accepting without a link makes Run return -1.
bool LDialogMenu::CmOk() {
    ReadCheckBox();
    return true;
}

bool LDialogMenu::CmCancel() {
    // Returning false keeps the dialog open. When cancelling is allowed, the check box's state is
    // still kept for the caller.
    if (!bCanCancel) return false;
    ReadCheckBox();
    return true;
}

void LDialogMenu::LayoutControls(int x, int y, int w, int h) {
    if (GetControlHandle(kIdCheckBox)) ShowControl(kIdCheckBox, bShowCheckBox);
    // A layout can come before InitDialog has measured the links; PlaceControls would then read
    // past the end of linkHeights.
    if (!bInitialised || linkHeights.size() != static_cast<std::size_t>(itemCount)) return;
    const int margin = LLayoutPx(2 * fCharWidthPixels), side = LLayoutPx(1.25f * fCharWidthPixels);
    // Takes off the same bottom margin and inset that InitDialog added, so at the opening size the
    // last row stays where it was. The width is held to at least 1.
    PlaceControls(std::max(1, w - 2 * margin - 2 * side), h - LLayoutPx(0.94f * fCharHeightPixels) - GetBottomLayoutInset());
    LayoutOkCancelHelp(x, y, w, h);
}
