// The dispatcher's window form.
#include <llib/ui/sound/lgensourcegui.h>

#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/sound/lrawsettingsdlg.h>

LGenSourceOpenInterfaceGUI::LGenSourceOpenInterfaceGUI(bool* interactive, NSViewHandle parent)
    : pInteractive(interactive), parentView(parent)
{
    // The process form shows the same dialog when its caller asks for it.
    if (!LGenSourceGetRawDialog()) LGenSourceSetRawDialog(LRawSettingsDialogRun);
}

// Each text is kept in errors, but at most one box is shown: showing it clears the caller's flag.
// AskRawSettings clears the same flag, so an error after that is only recorded.
void LGenSourceOpenInterfaceGUI::SetError(const char* text)
{
    errors.emplace_back(text ? text : "");
    if (pInteractive && *pInteractive) {
        *pInteractive = false;
        PopupBoxError(parentView, text);
    }
}

// Without interaction the settings stay as they are and the result is Done; Stopped means that the
// dialog returned false.
LProcessResult LGenSourceOpenInterfaceGUI::AskRawSettings(LRawSettings& settings, bool vox)
{
    const bool show = pInteractive && *pInteractive;
    if (pInteractive) *pInteractive = false;
    if (!show) return LProcessResultDone;
    LGenSourceRawDialog dialog = LGenSourceGetRawDialog();
    if (!dialog) dialog = LRawSettingsDialogRun;
    return dialog(parentView, settings, vox) ? LProcessResultDone : LProcessResultStopped;
}

LProcessResult LGenSourceOpenInterfaceGUI::RunJob(const char* title, LGenSourceJob& job)
{
    LProcessDialog<LGenSourceJob> dialog(title, &job);
    dialog.Open(parentView);
    // Read only after Open has returned.
    return dialog.result;
}
