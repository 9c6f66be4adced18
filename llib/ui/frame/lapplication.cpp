// The application's single running instance, the session's end and the quit hold.
#include <llib/ui/frame/lapplication.h>

#include <llib/ui/frame/lmainwindow.h>
#include <platform/app.h>
#include <platform/runloop.h>
#include <platform/ui.h>

// Holds what the whole application shares: the claim to be the single instance, the watch for the
// session's end and the counter that holds off quitting. A second start hands its argument line to
// the first, which reopens its main window and then runs the line. The session's end becomes a
// quit event for that window, or stops start-up when there is no window yet.
int LApplication::iDontQuitCounter = 0;
bool LApplication::bIsLaunchedFromScheduler = false;
std::function<void()> LApplication::onEventLoopFinished;
const char* LApplication::kInstanceId = "com.tolviksoftware.quelor";

void LApplication::ShowApplication() {
    if (LMainWindow* w = LMainWindow::pInstance)
        if (w->pCocoaWindow && !w->pCocoaWindow->IsClosed()) w->pCocoaWindow->Show();
}

bool LApplication::ClaimSingleInstance(int argc, const char* const* argv, bool* unreachable) {
    const std::string line = platform::app::JoinArguments(argc, argv);
    const platform::app::Claim claim =
        platform::app::ClaimSingleInstance(kInstanceId, line, [](const std::string& handed) { EvSecondInstance(handed); });
    if (unreachable)
        *unreachable = claim == platform::app::Claim::kRefused || claim == platform::app::Claim::kNotAnswered;
    // A claim that failed outright still lets this instance run. A refused or unanswered one
    // returns false and sets `unreachable`, so the caller can tell it from a line that was handed
    // over.
    return claim == platform::app::Claim::kPrimary || claim == platform::app::Claim::kFailed;
}

void LApplication::ReleaseSingleInstance() { platform::app::ReleaseSingleInstance(); }

void LApplication::EvSecondInstance(const std::string& line) {
    LMainWindow* w = LMainWindow::pInstance;
    // Without a main window the handed line is dropped.
    if (!w) return;
    LAppleEvent reopen;
    reopen.id = kAEReopenApplication;
    w->EvAppleEvent(reopen);
    w->EvRunArguments(line.c_str());
}

namespace {
bool gSessionEndedDuringStartUp = false;
}  // namespace

bool LApplication::SessionEndedDuringStartUp() { return gSessionEndedDuringStartUp; }

void LApplication::WatchSessionEnd() {
    platform::app::WatchSessionEnd(
        [](platform::app::SessionEnd why) {
            LMainWindow* w = LMainWindow::pInstance;
            if (!w || !w->hWnd) {
                // Nothing to ask: a start-up window (the installation's offer) closes unanswered,
                // start-up goes no further and the loop ends.
                gSessionEndedDuringStartUp = true;
                // The flag is already set at this point, so start-up code that continues once its
                // modal window has closed can read it.
                platform::ui::StopAllModals(0);
                platform::runloop::Quit();
                return;
            }
            LAppleEvent quit;
            quit.id = kAEQuitApplication;
            quit.why = why == platform::app::SessionEnd::kLogOut     ? kAEQuitReasonLogOut
                       : why == platform::app::SessionEnd::kShutDown ? kAEQuitReasonShutDown
                                                                     : 0;
            w->EvAppleEvent(quit);
        },
        kInstanceId);
}

void LApplication::StopWatchingSessionEnd() { platform::app::WatchSessionEnd(nullptr); }
