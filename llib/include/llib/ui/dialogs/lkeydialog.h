// Dialogs that take keys: the key dialog base (a dialog with its own key handler that knows the
// standard shortcuts) and the "Press Key" dialog in which the user chooses a key or a hot key.
#pragma once

#include <llib/ui/dialogs/ldialog.h>
#include <llib/ui/window/lkey.h>

#include <functional>
#include <string>

// A dialog whose content view gives its keys to the dialog: keys with no use of their own go
// through the standard shortcuts (Esc in a modal dialog and Ctrl+W cancel, Ctrl+Q quits...).
// A derived dialog attaches the handler in its InitDialog (InitKeyHandler(*this)).
template <class TDialog>
class LMacKeyDialog : public TDialog, public LKeyHandler {
public:
    ~LMacKeyDialog() { DestroyKeyHandler(); }
    void DestroyDialog() override {
        DestroyKeyHandler();
        TDialog::DestroyDialog();
    }
    bool EvKeyDown(LKey key) override { return LKeyHandler::MapKeyToCommand(*this, key, nullptr, 0); }
};

// The "Press Key" dialog: the first key (with its modifiers) pressed goes to the caller's key and
// ends the dialog. Shift, Alt or Super alone and Esc are not taken (Esc cancels); Return and
// modifier combinations alone are taken and ignored. With a check, a key it refuses keeps the
// dialog open and its reason shows in the dialog's text.
class LKeyChangeDlg : public LMacKeyDialog<LDialog> {
public:
    explicit LKeyChangeDlg(LKey& key) : pKey(&key) {}

    bool Open(NSViewHandle parentView);
    void InitDialog() override;
    // A dialog that checks its keys takes the whole keyboard while it is open, so that keys other
    // programs hold as hot keys reach it too.
    void EvWindowReady() override;
    void DestroyDialog() override;
    bool EvKeyDown(LKey key) override;
    void CmHelp() override;

    // Answers whether the key may be taken; `why` is what the dialog then says.
    std::function<bool(LKey key, std::string& why)> check;
    // The check of a global hot key: refuses a key another program holds.
    static bool HotKeyCheck(LKey key, std::string& why);

    LKey* pKey;
    bool bKeyboardGrabbed = false;
    std::uint64_t grabTimer = 0;
    static constexpr int kIdText = 101;
    static constexpr int kIdLine = 9501;
    static constexpr const char* kPrompt = "Press a key or a key combination.";
};

void DlgGendlgLKEYCHANGE(LDialog& dialog, int x, int y, bool withButtons);

// Clears the key and runs the dialog; true when a key was chosen.
bool LKeyChangeDialog(NSViewHandle parentView, LKey& key);
// The same for a global hot key: a key another program holds is refused, and the dialog says so.
bool LHotKeyChangeDialog(NSViewHandle parentView, LKey& key);
