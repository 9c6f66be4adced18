// Ready-made prompts run in one call: the text prompt (one line of text with a label, OK, Cancel and
// Help), used to name voices, categories and presets, and its form that refuses an empty text with
// a tip at the field; and the choice dialog, a column of command links of which the user clicks one
// (the rating prompt, the update notice). Modal, main thread only.
#pragma once

#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/layout/lresizable.h>

#include <vector>

class LTextEditDlg : public LDialog {
public:
    // `buffer` holds 260 bytes, in and out. A null label shows the caption and ":", a null help
    // topic hides Help, a null placeholder or OK text keeps the field empty and the button "OK".
    LTextEditDlg(char* buffer, const char* caption, const char* label, const char* helpTopic, const char* placeholder,
                 const char* okText)
        : pBuffer(buffer), pCaption(caption), pLabel(label), pHelpTopic(helpTopic), pPlaceholder(placeholder),
          pOkText(okText) {}

    void InitDialog() override;
    // Until the text is edited, the field selects all of it whenever it gets the keyboard focus:
    // the window system takes the focus away and back while the prompt comes up, and an input
    // that loses the focus forgets its selection.
    void Command(int id, int notifyCode) override;
    virtual void LayoutControls(int w, int h);
    using LDialog::LayoutControls;
    bool CmOk() override;
    void CmHelp() override;

    char* pBuffer;
    const char* pCaption;
    const char* pLabel;
    const char* pHelpTopic;
    const char* pPlaceholder;
    const char* pOkText;

    static constexpr int kIdLabel = 101, kIdEdit = 102, kIdLine = 9501;
    static constexpr int kCmdEditFocus = 1001, kCmdEditChanged = 1002;
    bool bEdited = false;
};

class LTextEditValidDlg : public LTextEditDlg {
public:
    LTextEditValidDlg(char* buffer, const char* caption, const char* emptyTip, const char* label, const char* helpTopic,
                      const char* placeholder, const char* okText)
        : LTextEditDlg(buffer, caption, label, helpTopic, placeholder, okText), pEmptyTip(emptyTip) {}
    // An empty text is refused with the tip at the field while a tip is set.
    bool CmOk() override;

    const char* pEmptyTip;
};

void DlgGendlgTEXTEDIT(LDialog& dialog, int x, int y, bool withButtons);

// Runs the text prompt; true (and the text in the buffer) when it ended with OK.
bool LTextEdit(char* buffer, const char* caption, NSViewHandle parentView, const char* label = nullptr,
               const char* helpTopic = nullptr, const char* placeholder = nullptr, const char* okText = nullptr);
bool LTextEditValid(char* buffer, const char* caption, NSViewHandle parentView, const char* emptyTip,
                    const char* label = nullptr, const char* helpTopic = nullptr, const char* placeholder = nullptr,
                    const char* okText = nullptr);

// One choice of a choice dialog; a table ends with an item whose command is 0 or less.
struct LDialogMenuItem {
    int command;
    const char* title;
    const char* note;  // may be null
};

// The choice dialog opens at the size its texts and links need and can then be made larger: the
// texts and links take the new width. The default command's link has the keyboard focus at first;
// Return or Space chooses the link that has the focus, and Tab goes through the links from the top
// before it reaches the check box and the Close or Cancel button (Shift+Tab goes back).
class LDialogMenu : public LDialog, public LResizable {
public:
    LDialogMenu(NSViewHandle parentView, const char* caption, const char* text, const char* note,
                const LDialogMenuItem* items, int defaultCommand, bool closeMode = false);

    // The dialog can no longer be closed without a choice, and has no Close or Cancel button.
    void NoCancel() {
        bCanCancel = false;
        bShowCancel = false;
    }
    // The chosen item's command, or -1 when the dialog was closed without a choice.
    int Run();
    using LDialog::Run;

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    bool CmCancel() override;
    void LayoutControls(int x, int y, int w, int h) override;
    bool LayoutControls(int w, int h) override {
        LayoutControls(0, 0, w, h);
        return true;
    }

    NSViewHandle pParentView;
    const char* pCaption;
    const char* pText;
    const char* pNote;
    float fWidth = 0, fHeight = 0;  // character units; 0: the dialog sizes itself
    int itemCount = 0;
    const LDialogMenuItem* pItems;
    int result = -1;
    int defaultCommand;
    LGuiFont font;
    bool bCanCancel = true;
    bool bShowCancel = true;
    bool bShowCheckBox = false;
    bool bCheckBoxState = true;
    char checkBoxText[260] = "Show this dialog again";
    bool bCloseMode;
    int defaultLink = 0;  // the index of the link that is the default button

    static constexpr int kIdText = 101, kIdNote = 102, kIdCheckBox = 104, kIdFirstLink = 200;

private:
    void ReadCheckBox();
    // Places the texts, links, line and check box for a content width (pixels) from the top; with
    // `bottom` above 0 the bottom row ends there. Answers where the bottom row ends.
    int PlaceControls(int content, int bottom = 0);
    std::vector<int> linkHeights;  // pixels, measured once
    int buttonWidth = 0;           // the Close or Cancel button's, pixels
};
