// The text prompt and its form that refuses an empty text.
#include <llib/ui/lprompt.h>

#include <llib/core/lcharset.h>
#include <llib/ui/llayout.h>

#include <string>

// The label, field and line span x + 18 to x + 462, and the OK button ends at the same right edge:
// 362 + 100 = 462.
void DlgGendlgTEXTEDIT(LDialog& d, int x, int y, bool withButtons) {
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
    // Without a label the caption is used with a colon, so "Name" gives "Name:"; with neither, the
    // label is just ":".
    const std::string label = pLabel ? pLabel : std::string(pCaption ? pCaption : "") + ":";
    SetStaticText(kIdLabel, label.c_str());
    if (pPlaceholder) TextPromptSet(kIdEdit, pPlaceholder);
    SetText(kIdEdit, pBuffer ? pBuffer : "");
    // The flag is cleared and the handlers are attached after the field is filled, so the initial
    // text does not count as an edit.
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
    int w = 0, h = 0;
    GetClientSize(w, h);
    LayoutControls(w, h);
}

void LTextEditDlg::Command(int id, int notifyCode) {
    if (id == kCmdEditFocus) {
        // Until the first edit, a return of the focus selects the whole text again, so that typing
        // replaces it. After an edit the selection is left as it is.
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
    // InitDialog puts the help button in the button row in any case; here it is hidden when there
    // is no topic to open.
    ShowControl(kCmdHelp, pHelpTopic != nullptr);
    LDialog::LayoutControls(0, 0, w, h);
}

bool LTextEditDlg::CmOk() {
    // The caller's buffer also supplied the initial text and must have room for 260 bytes.
    if (pBuffer) GetText(kIdEdit, pBuffer, 260);
    return true;
}

void LTextEditDlg::CmHelp() { LOpenHelpPage(hWnd, pHelpTopic ? pHelpTopic : "index"); }

// Copies the text to pBuffer before testing it, so a refused empty text has already replaced what
// the caller's buffer held. The empty text is refused only when there is a tip to show; with a
// null or empty pEmptyTip it is accepted like any other.
bool LTextEditValidDlg::CmOk() {
    char text[260] = {};
    GetText(kIdEdit, text, sizeof text);
    if (pBuffer) utf8strlcpy(pBuffer, text, 260);
    if (text[0] || !pEmptyTip || !pEmptyTip[0]) return true;
    BubbleTipShow(bubbleTip, kIdEdit, pEmptyTip, 0, nullptr);
    // OK took the focus out of the field to end its editing: it goes back for the text asked for.
    SetFocus(kIdEdit);
    return false;
}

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
