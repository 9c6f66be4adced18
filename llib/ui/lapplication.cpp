// The application's single running instance, the session's end and the quit hold.
#include <llib/ui/lapplication.h>

#include <llib/ui/lmainwindow.h>
#include <platform/app.h>

// Turns the platform's single-instance and session-end notices into Apple events for the main
// window. A later start hands its argument line to the running instance, which receives it in
// EvSecondInstance. Without a main window both kinds of notice are dropped.
int LApplication::iDontQuitCounter = 0;
bool LApplication::bIsLaunchedFromScheduler = false;
std::function<void()> LApplication::onEventLoopFinished;
const char* LApplication::kInstanceId = "com.tolviksoftware.quelor";

void LApplication::ShowApplication() {
    if (LMainWindow* w = LMainWindow::pInstance)
        if (w->pCocoaWindow && !w->pCocoaWindow->IsClosed()) w->pCocoaWindow->Show();
}

bool LApplication::ClaimSingleInstance(int argc, const char* const* argv) {
    const std::string line = platform::app::JoinArguments(argc, argv);
    const platform::app::Claim claim =
        platform::app::ClaimSingleInstance(kInstanceId, line, [](const std::string& handed) { EvSecondInstance(handed); });
    // False means that a running instance took the arguments; any other outcome lets this process
    // go on.
    return claim != platform::app::Claim::kHandedOver;
}

void LApplication::ReleaseSingleInstance() { platform::app::ReleaseSingleInstance(); }

void LApplication::EvSecondInstance(const std::string& line) {
    LMainWindow* w = LMainWindow::pInstance;
    if (!w) return;
    LAppleEvent reopen;
    reopen.id = kAEReopenApplication;
    // The window handles the reopen event before it gets the arguments.
    w->EvAppleEvent(reopen);
    w->EvRunArguments(line.c_str());
}

void LApplication::WatchSessionEnd() {
    platform::app::WatchSessionEnd([] {
        // The window is looked up when the session ends, so watching may begin before it exists.
        if (LMainWindow* w = LMainWindow::pInstance) {
            LAppleEvent quit;
            quit.id = kAEQuitApplication;
            quit.why = kAEQuitReasonLogOut;
            w->EvAppleEvent(quit);
        }
    });
}
