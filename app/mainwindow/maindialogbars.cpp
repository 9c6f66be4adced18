// The main dialog's window furniture. Each function is the one place where the dialog meets a
// window class of the library, so the dialog's logic does not depend on how a bar is drawn.
#include "maindialogbars.h"

#include <llib/core/llog.h>
#include <llib/ui/dialogs/lalert.h>
#include <llib/ui/theme/ldarktheme.h>
#include <llib/ui/dialogs/lembeddedwindow.h>
#include <llib/ui/dialogs/llogwindow.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <llib/ui/dialogs/lprompt.h>
#include <llib/net/lmakerlaunch.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <platform/runloop.h>
#include <platform/ui.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>

#include "maindialog.h"
#include "maker/makerpush.h"
#include "maker/makerwiring.h"
#include "maindialogtables.h"
#include "maker/splittest.h"
#include "voicepanel.h"

void BarsInit(MainDialog& dialog)
{
    dialog.SetMenu(kMainMenu, kMainMenuCount, keyMapMain, kKeyMapMainCount);
    dialog.toolBarTables = std::make_unique<MainDialogToolBar>(&MainDialog::SplitTest);
    dialog.toolBar.TabbedToolBarInit(dialog, dialog.toolBarTables->Tabs(), keyMapMain, kKeyMapMainCount,
                                     MainDialog::kIdToolBar);
    // The dark toolbar's own pictures where the light ones would not read on it.
    if (LDarkThemeIsEnabledGlobal()) {
        const std::pair<int, int> dark[] = {{110, 426}, {101, 428}, {111, 427}, {108, 423},
                                            {136, 424}, {128, 425}, {109, 440}};
        for (const auto& [command, image] : dark) dialog.toolBar.SetToolBarItemImage(command, image);
    }
}

void BarsAddLog(MainDialog& dialog)
{
    dialog.AddStatusWindow(MainDialog::kIdLog);
    dialog.logWindow = std::make_unique<LLogWindow>();
    dialog.logWindow->Init(dialog, MainDialog::kIdLog);
}

void BarsInitLate(MainDialog& dialog) {}

void BarsSetCaption(MainDialog& dialog) { dialog.SetCaptionDefaultDocument(nullptr); }

int BarsLayoutToolBar(MainDialog& dialog, int width, int top)
{
    if (!dialog.toolBarTables) return 0;
    int y = top, w = width, third = 0;
    dialog.toolBar.TabbedToolBarLayout(y, w, third);
    return y - top;
}

void BarsLayoutLog(MainDialog& dialog, int x, int y, int w, int h)
{
    if (!dialog.GetControlHandle(MainDialog::kIdLog)) return;
    dialog.ShowControl(MainDialog::kIdLog, h > 0);
    if (h > 0) dialog.MoveControlPixels(MainDialog::kIdLog, x, y, w, h);
}

void BarsDestroy(MainDialog& dialog)
{
    dialog.toolBar.TabbedToolBarDestroy();
    if (dialog.logWindow) dialog.logWindow->Detach();
}

// The progress dialog of the virtual device's loading: open while the loader thread works.
void BarsOpenLoading(MainDialog& dialog, const char* caption)
{
    if (!dialog.GetHandle()) return;
    auto progress = std::make_unique<LProcessDialogRunInterface>(caption);
    if (progress->DirectOpen(dialog.GetHandle())) dialog.loadingDialog = std::move(progress);
}

void BarsLoadingStatus(MainDialog& dialog, const char* text)
{
    if (dialog.loadingDialog) dialog.loadingDialog->SetStatus(text, 0);
}

void BarsCloseLoading(MainDialog& dialog)
{
    if (!dialog.loadingDialog) return;
    dialog.loadingDialog->DirectClose(dialog.GetHandle());
    dialog.loadingDialog.reset();
}

void BarsAlert(MainDialog& dialog, const char* text, const char* title)
{
    if (dialog.showAlert) return dialog.showAlert(text, title);
    LAlert alert(dialog.GetHandle(), text, title);
    alert.Run();
}

int BarsAskUnsavedVoice(MainDialog& dialog, const char* voiceName, bool& all)
{
    char text[600];
    std::snprintf(text, sizeof text,
                  "Changes to the voice '%s' have not been saved. Would you like to save these changes now?", voiceName);
    all = false;
    // Answers 1 yes, 2 cancel, 3 no.
    switch (LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(
        dialog.GetHandle(), text, "Some voices have unsaved changes", "Repeat this action for all unsaved voices", all,
        "Yes, save the changes", "No, discard the changes", "Cancel")) {
    case 1: return MainDialog::kAnswerYes;
    case 3: return MainDialog::kAnswerNo;
    default: return MainDialog::kAnswerCancel;
    }
}

void BarsRegisterHotKey(MainDialog& dialog, unsigned id, unsigned key)
{
    if (!LHotKeyEventHandlerAppLevel::pInstance) LHotKeyEventHandlerAppLevel::pInstance = new LHotKeyEventHandlerAppLevel;
    LKey k;
    k.value = key;
    LHotKeyEventHandlerAppLevel* registry = LHotKeyEventHandlerAppLevel::pInstance;
    // A key another program holds cannot select its voice: the log says so rather than nothing.
    if (!registry->RegisterHotKey(&dialog, id, k))
        LOGF("Quelor: the hot key %s of voice %u is not available: %s", LKeyGetDescription(k).c_str(), id + 1,
             registry->LastError().c_str());
}

void BarsUnregisterHotKey(MainDialog& dialog, unsigned id)
{
    if (LHotKeyEventHandlerAppLevel::pInstance) LHotKeyEventHandlerAppLevel::pInstance->UnregisterHotKey(&dialog, id);
}

bool BarsPromptName(MainDialog& dialog, char* text, const char* caption, const char* label, const char* helpTopic)
{
    return LTextEdit(text, caption, dialog.GetHandle(), label, helpTopic);
}

void BarsBubbleTipOnToolBarItem(MainDialog& dialog, int id, const char* text, const char* heading)
{
    if (!text) return;
    dialog.lastTip = text;
    dialog.toolBar.TabbedToolBarBubbleTipRun(id, text, heading);
}

// ---- The dialog's own bar operations.

void MainDialog::EnableToolBarItem(int id, bool enable) { toolBar.EnableToolBarItem(id, enable); }

bool MainDialog::IsToolBarItemEnabled(int id) { return toolBar.IsToolBarItemEnabled(id); }

void MainDialog::SetToolBarItemCheck(int id, bool check) { toolBar.SetToolBarItemCheck(id, check); }

void MainDialog::ShowInfoBar(const char* text, const char* button1, int command1, const char* button2, int command2)
{
    infoBarText = text ? text : "";
    if (GetHandle()) infoBar.Show(text, button1, command1, button2, command2, nullptr, 0, 0);
}

void MainDialog::SetStatusText(const char* text)
{
    statusText = text ? text : "";
    if (GetHandle()) StatusBarSetText(statusText.c_str(), 0);
}

// Brings the Tools tab forward for a tip on one of its buttons. A tab lays its buttons out when it
// is painted, so a tab just brought forward is painted at once: the tip then finds its button.
static void BarsShowToolsTab(MainDialog& dialog)
{
    const bool switched = dialog.toolBar.GetTabToolBarCurSel() != 2;
    dialog.toolBar.SetTabToolBarCurSel(2);
    if (switched)
        if (NSViewHandle bar = dialog.GetControlHandle(MainDialog::kIdToolBar)) bar->DrawNow();
}

void MainDialog::BubbleTipRunOnMuteTabToolBarItem(const char* text)
{
    if (!text) return;
    BarsShowToolsTab(*this);
    BarsBubbleTipOnToolBarItem(*this, kCmMute, text, "Mute");
}

void MainDialog::BubbleTipRunOnBypassTabToolBarItem(const char* text)
{
    if (!text) return;
    BarsShowToolsTab(*this);
    BarsBubbleTipOnToolBarItem(*this, kCmBypass, text, "Bypass");
}

void MainDialog::BubbleTipRunOnVoicePanel(const char* text, const char* heading)
{
    if (!text) return;
    lastTip = text;
    // The window's bubble tip, pointing at the middle of the voice tree.
    if (!GetHandle() || !pVoicePanel || !pVoicePanel->hWnd) return;
    int x = 0, y = 0, w = 0, h = 0;
    _GetControlAbsoluteScreenPositionPixels(pVoicePanel->hWnd, x, y);
    pVoicePanel->GetClientSize(w, h);
    BubbleTipShow(bubbleTip, pVoicePanel->hWnd, text, x + w / 2, y + h / 2, 0, heading, false);
}

void MainDialog::Relayout()
{
    int w = 0, h = 0;
    GetClientSize(w, h);
    MainDialogWindow::LayoutControls(w, h);
}

bool MainDialog::SplitTest(const char* tag) { return LSVariantApp(tag); }

bool MainDialog::AskYesNo(const char* text, const char* title, const char* yes, const char* no)
{
    return LAlertWithButtonText::DisplayYesNo(GetHandle(), text, title, yes, no);
}

// ---- The application's side of the window.

bool MainDialog::AppStart(int argc, char** argv)
{
    // The system check comes before the window shows; a refusal ends the start.
    if (!QuelorMakerStartUpCheck()) return false;
    if (!InitApplication(argc, argv)) return false;
    MainWindowInitCommon();
    if (hWnd) PushNotificationsStart();
    return hWnd != nullptr;
}

void MainDialog::PushNotificationsStart()
{
    push = std::make_unique<LPushNotificationClient>();
    // Test runs shorten the wait after start (five minutes otherwise) and the pause before another
    // look while the bar is busy or the window in the background (a minute otherwise).
    if (const char* wait = std::getenv("QUELOR_PUSH_WAIT_MS")) LPushNotificationClient::firstWaitMs = std::atoi(wait);
    if (const char* retry = std::getenv("QUELOR_PUSH_RETRY_MS")) LPushNotificationClient::retryMs = std::atoi(retry);
    LPushNotificationClient::Window window;
    window.showBar = [this](const char* text, const char* label1, int command1, const char* label2, int command2,
                            int closeCommand) {
        if (GetHandle()) infoBar.Show(text, label1, command1, label2, command2, nullptr, 0, closeCommand);
    };
    // The bar is free and the window is the one the user works in.
    window.canShowNow = [this] { return GetHandle() && !infoBar.IsShown() && pCocoaWindow && pCocoaWindow->IsActive(); };
    window.openPage = [](const char* address) {
        if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address);
    };
    window.installAndRun = [](const char* key) {
        const LLaunchApplication app{false, key, "", "pn"};
        LProcessInterfaceVoid quiet;
        return ProcessLaunchApplicationMain(quiet, app) == LProcessResultDone;
    };
    push->Init(std::move(window));
}

bool MainDialog::AppWindowDestroyed() const { return !hWnd; }

int MainDialog::AppEvent(const LAppleEvent& event) { return EvAppleEvent(event); }

void MainDialog::EndDeviceLoading()
{
    // A quit while the device still loads ends the loading first: its dialog would hold the quit off.
    if (loadingDialog) {
        StopDeviceLoading();
        BarsCloseLoading(*this);
    }
}

int MainDialog::EvAppleEvent(const LAppleEvent& event)
{
    if (event.id == kAEQuitApplication) EndDeviceLoading();
    return LMainWindow::EvAppleEvent(event);
}

void MainDialog::AppQuit()
{
    EndDeviceLoading();
    CmExit();
}
