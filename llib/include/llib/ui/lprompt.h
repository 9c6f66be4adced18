// Ready-made prompts run in one call: the text prompt (one line of text with a label, OK, Cancel and
// Help), used to name voices, categories and presets, and its form that refuses an empty text with
// a tip at the field. Modal, main thread only.
#pragma once

#include <llib/ui/ldialog.h>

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
