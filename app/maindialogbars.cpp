// The main dialog's window furniture. Each function is the one place where the dialog meets a
// window class of the library, so the dialog's logic does not depend on how a bar is drawn.
#include "maindialogbars.h"

#include <llib/core/llog.h>
#include <llib/ui/lalert.h>
#include <platform/runloop.h>
#include <platform/ui.h>

#include <cstring>

#include "maindialog.h"

void BarsInit(MainDialog& dialog) {}

void BarsAddLog(MainDialog& dialog) {}

void BarsInitLate(MainDialog& dialog) {}

void BarsSetCaption(MainDialog& dialog) { dialog.SetCaption("Quelor by Tolvik Software"); }

void BarsLayout(MainDialog& dialog, int& x, int& y, int& w, int& h) {}

void BarsLayoutLog(MainDialog& dialog, int x, int y, int w, int h) {}

void BarsDestroy(MainDialog& dialog) {}

void BarsOpenLoading(MainDialog& dialog, const char* caption) {}

void BarsLoadingStatus(MainDialog& dialog, const char* text) {}

void BarsCloseLoading(MainDialog& dialog) {}

void BarsAlert(MainDialog& dialog, const char* text, const char* title)
{
    // An installed showAlert takes the text and title in place of the window, and the function
    // ends before an LAlert is built.
    if (dialog.showAlert) return dialog.showAlert(text, title);
    LAlert alert(dialog.GetHandle(), text, title);
    alert.Run();
}

int BarsAskUnsavedVoice(MainDialog& dialog, const char* voiceName, bool& all)
{
    char text[600];
    // The buffer holds 599 characters and the terminator, so a very long voice name shortens the
    // question instead of running past the array.
    std::snprintf(text, sizeof text,
                  "Changes to the voice '%s' have not been saved. Would you like to save these changes now?", voiceName);
    // Cleared before the box gets it, so a value left over from an earlier question does not carry
    // into this one.
    all = false;
    // Answers 1 yes, 2 cancel, 3 no.
    switch (LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(
        dialog.GetHandle(), text, "Some voices have unsaved changes", "Repeat this action for all unsaved voices", all,
        "Yes, save the changes", "No, discard the changes", "Cancel")) {
    case 1: return MainDialog::kAnswerYes;
    case 3: return MainDialog::kAnswerNo;
    // Answer 2 and any unexpected result end here, so only an explicit 1 or 3 can lead to saving
    // or discarding.
    default: return MainDialog::kAnswerCancel;
    }
}

void BarsRegisterHotKey(MainDialog& dialog, unsigned id, unsigned key) {}

void BarsUnregisterHotKey(MainDialog& dialog, unsigned id) {}

// ---- The dialog's own bar operations.

void MainDialog::EnableToolBarItem(int id, bool enable) {}

bool MainDialog::IsToolBarItemEnabled(int id) { return false; }

bool BarsPromptName(MainDialog& dialog, char* text, const char* caption, const char* label, const char* helpTopic)
{
    return false;
}

void BarsBubbleTipOnToolBarItem(MainDialog& dialog, int id, const char* text, const char* heading)
{
    // A null text keeps the previous tip, whereas ShowInfoBar and SetStatusText turn a null into
    // an empty text.
    if (text) dialog.lastTip = text;
}

void MainDialog::SetToolBarItemCheck(int id, bool check) {}

void MainDialog::ShowInfoBar(const char* text, const char* button1, int command1, const char* button2, int command2)
{
    infoBarText = text ? text : "";
}

void MainDialog::SetStatusText(const char* text) { statusText = text ? text : ""; }

void MainDialog::BubbleTipRunOnMuteTabToolBarItem(const char* text)
{
    if (text) lastTip = text;
}

void MainDialog::BubbleTipRunOnBypassTabToolBarItem(const char* text)
{
    if (text) lastTip = text;
}

void MainDialog::BubbleTipRunOnVoicePanel(const char* text, const char* heading)
{
    if (text) lastTip = text;
}

// Runs the layout again for the client size the window has now, for when the content changes
// without a resize.
void MainDialog::Relayout()
{
    int w = 0, h = 0;
    GetClientSize(w, h);
    LayoutControls(w, h);
}

bool MainDialog::SplitTest(const char* tag) { return false; }

bool MainDialog::AskYesNo(const char* text, const char* title, const char* yes, const char* no)
{
    LAlert alert(GetHandle(), text, title);
    std::strcpy(alert.firstButtonText, yes);
    std::strcpy(alert.secondButtonText, no);
    // Only the first button, the one labelled with yes, gives true; every other result counts as
    // no.
    return alert.Run() == 1;
}

// ---- The application's side of the window.

bool MainDialog::AppStart(int argc, char** argv)
{
    const unsigned long style = platform::ui::kStyleTitled | platform::ui::kStyleClosable |
                                platform::ui::kStyleMiniaturizable | platform::ui::kStyleResizable;
    // Without a window there is nothing to set up, so a failure is reported before InitCommon and
    // the layout use the handle.
    if (!CreateCocoaWindow(1000, 700, style, false, nullptr)) return false;
    InitCommon(kCenterScreen, true);
    // Laid out before ShowWindow, so the controls have their places when the window is shown.
    Relayout();
    ShowWindow(true);
    return true;
}

bool MainDialog::AppWindowDestroyed() const { return !hWnd; }

int MainDialog::AppEvent(const LAppleEvent& event) { return 0; }

void MainDialog::AppQuit()
{
    // CmCancel can refuse the quit. On false nothing is torn down and the run loop goes on; on
    // true the dialog is destroyed first and only then is the loop told to end.
    if (CmCancel()) {
        DestroyDialog();
        platform::runloop::Quit();
    }
}
