// The application as the main window sees it: whether quitting is allowed now, whether this run
// was started by one of the program's scheduled launches, and what ends the main loop once the
// main window has gone. Main thread only.
#pragma once

#include <functional>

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
};

// Holds quitting off for its lifetime.
class LDontQuitScope {
public:
    LDontQuitScope() { ++LApplication::iDontQuitCounter; }
    ~LDontQuitScope() { --LApplication::iDontQuitCounter; }
    LDontQuitScope(const LDontQuitScope&) = delete;
    LDontQuitScope& operator=(const LDontQuitScope&) = delete;
};
