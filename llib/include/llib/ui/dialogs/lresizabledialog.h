// The resizable key dialog, modal or floating, that remembers its size and place in a settings
// section and lays its controls out again at every size (the player dialogs, the cloud explorer).
#pragma once

#include <llib/ui/dialogs/lkeydialog.h>
#include <llib/ui/layout/lresizable.h>

// A resizable key dialog, modal (Open) or floating (OpenModeless): sizes are in character units of
// the dialog font; the size and place come from and go to the settings section.
class LResizableDialog : public LMacKeyDialog<LDialog>, public LResizable {
public:
    // Shows a dialog already open and answers false; otherwise runs it modally centred on the screen.
    bool Open(NSViewHandle parentView, const char* section, int w, int h, int minW, int minH, int = 0, int = 0);
    bool OpenModeless(NSViewHandle parentView, const char* section, int w, int h, int minW, int minH, int = 0);
    void Close() override { LDialog::Close(kCmdCancel); }
    using LDialog::Close;
    // The status bar takes its strip from the bottom, the root table the rest.
    bool LayoutControls(int w, int h) override;
    using LDialog::LayoutControls;

    const char* section = nullptr;

private:
    bool Create(const char* section, int w, int h, int minW, int minH, bool modeless);
};

