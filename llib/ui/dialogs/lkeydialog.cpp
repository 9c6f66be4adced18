// The key dialog base and the "Press Key" dialog.
#include <llib/ui/dialogs/lkeydialog.h>

#include <llib/system/lmacsystem.h>
#include <platform/keys.h>
#include <platform/runloop.h>

#include <cstdio>

// Asks the user to press a key and stores it in the caller's LKey. LHotKeyChangeDialog differs
// from LKeyChangeDialog by setting a check, which turns down unavailable keys and also makes the
// dialog grab the keyboard. EvKeyDown writes an accepted key through pKey and posts OK. The button
// posts OK without writing, so both functions clear the key first and read a nonzero value as
// success.
void DlgGendlgLKEYCHANGE(LDialog& d, int x, int y, bool withButtons) {
    d.AddStatic(LKeyChangeDlg::kIdText, LKeyChangeDlg::kPrompt, x + 18, y + 14, 444, 21);
    d.AddHLine(LKeyChangeDlg::kIdLine, x + 18, y + 40, 444);
    if (withButtons) {
        d.AddHelp(x + 18, y + 56);
        // The only button ends the dialog without a key: it is OK captioned "Cancel".
        d.AddOk(x + 362, y + 56, 100, "Cancel");
    }
}

bool LKeyChangeDlg::Open(NSViewHandle parentView) {
    bDarkThemeAllowed = false;
    return LDialog::Open(parentView, LDialogGenData("Press Key", 480, 93, DlgGendlgLKEYCHANGE, false));
}

void LKeyChangeDlg::InitDialog() {
    LDialog::InitDialog();
    InitKeyHandler(*this);
}

void LKeyChangeDlg::EvWindowReady() {
    LMacKeyDialog<LDialog>::EvWindowReady();
    if (!check || bKeyboardGrabbed) return;
    // The grab needs the window on the screen, which the window system shows a little later.
    platform::ui::Window* w = hWnd ? hWnd->GetWindow() : nullptr;
    bKeyboardGrabbed = w && platform::keys::GrabKeyboard(w->NativeId());
    // A failed grab is tried again through this same method, until it succeeds or the dialog goes.
    if (!bKeyboardGrabbed) grabTimer = platform::runloop::AddTimer(20, [this] {
        grabTimer = 0;
        if (!bDestroying && hWnd) EvWindowReady();
    });
}

void LKeyChangeDlg::DestroyDialog() {
    // The timer's callback holds this object, so it must not outlive the dialog.
    if (grabTimer) platform::runloop::Cancel(grabTimer);
    grabTimer = 0;
    if (bKeyboardGrabbed) platform::keys::UngrabKeyboard();
    bKeyboardGrabbed = false;
    LMacKeyDialog<LDialog>::DestroyDialog();
}

bool LKeyChangeDlg::EvKeyDown(LKey key) {
    const std::uint32_t bare = key.value & ~LKey::kModifierMask;
    // With modifiers alone bare is 0, so k takes the whole value; that is how Shift, Option or
    // Control pressed alone is recognised.
    const std::uint32_t k = bare ? bare : key.value;
    if (k == LKey::kShift || k == LKey::kOption || k == LKey::kControl) return false;
    if (key.GetKeyCode() == LKey::kCodeEscape) return false;
    if (key.GetKeyCode() == LKey::kCodeReturn || !bare) return true;  // used and ignored
    std::string why;
    // A refused key leaves the dialog open with the reason in place of the prompt, ready for
    // another try.
    if (check && !check(key, why)) {
        SetStaticText(kIdText, why.c_str());
        return true;
    }
    *pKey = key;
    PostCommand(kCmdOk);
    return true;
}

void LKeyChangeDlg::CmHelp() {
    char url[128];
    std::snprintf(url, sizeof url, "https://www.tolviksoftware.com/kb/%d.html", 10224);
    LOpenWebPage(url);
}

bool LKeyChangeDlg::HotKeyCheck(LKey key, std::string& why) {
    std::string reason;
    if (LHotKeyEventHandlerAppLevel::IsKeyAvailable(key, &reason)) return true;
    // The reason is compared as text, so this wording has to match what IsKeyAvailable writes;
    // otherwise the general sentence is used.
    why = key.GetDisplayDescription() + (reason == "another program holds this key"
                                             ? std::string(" is taken by another program: press another key.")
                                             : " cannot be used: " + reason + ".");
    return false;
}

bool LKeyChangeDialog(NSViewHandle parentView, LKey& key) {
    key = LKey();
    LKeyChangeDlg dlg(key);
    dlg.Open(parentView);
    return key.value != 0;
}

bool LHotKeyChangeDialog(NSViewHandle parentView, LKey& key) {
    key = LKey();
    LKeyChangeDlg dlg(key);
    dlg.check = LKeyChangeDlg::HotKeyCheck;
    dlg.Open(parentView);
    return key.value != 0;
}
