// The application as the main window sees it: whether quitting is allowed now, whether this run
// was started by one of the program's scheduled launches, and what ends the main loop once the
// main window has gone. Main thread only.
#pragma once

#include <functional>
#include <string>

class LApplication {
public:
    // While non-zero, quitting and closing the main window are refused.
    static int iDontQuitCounter;
    // The process was started by one of the program's scheduled launches.
    static bool bIsLaunchedFromScheduler;
    // Brings the application's windows forward.
    static void ShowApplication();
    // Runs once the main window has been destroyed (the application's loop ends there); null
    // does nothing.
    static std::function<void()> onEventLoopFinished;

    // One running instance per user. The first start becomes it (true); a later start (also one
    // that a browser makes for an address of the program's scheme) hands its arguments to the
    // first, whose main window hears a reopen and then the argument line, and answers false: it
    // should exit. When no instance can be made either way the program runs on its own (true).
    // `unreachable` (when given) is set when the answer is false because an instance holds the
    // name but did not take the line: the arguments reached nobody.
    static bool ClaimSingleInstance(int argc, const char* const* argv, bool* unreachable = nullptr);
    // Gives the instance up (at exit).
    static void ReleaseSingleInstance();
    // The one watch of the program's end: the session's end (signals or the desktop's session
    // manager) reaches the main window as a quit for a log-out, the system's shutdown as one for
    // a shutdown, an interrupt from the terminal as a plain quit.
    static void WatchSessionEnd();
    static void StopWatchingSessionEnd();
    // The session ended before there was a main window to ask (during start-up's own windows):
    // start-up goes no further and the program ends.
    static bool SessionEndedDuringStartUp();
    // What the running instance does with a line handed over: the main window is brought forward
    // and hears the line.
    static void EvSecondInstance(const std::string& line);
    // The instance's name in the runtime folder.
    static const char* kInstanceId;
};

// Holds quitting off for its lifetime.
class LDontQuitScope {
public:
    LDontQuitScope() { ++LApplication::iDontQuitCounter; }
    ~LDontQuitScope() { --LApplication::iDontQuitCounter; }
    LDontQuitScope(const LDontQuitScope&) = delete;
    LDontQuitScope& operator=(const LDontQuitScope&) = delete;
};
