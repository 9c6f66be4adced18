// Waiting, inside long work, until another running program quits.
//
// A running program is named by its process id (kept in the low half of a ProcessSerialNumber; the
// high half is 0). The observer holds a pidfd of the process, so a process id that is reused after
// the program quit can never be mistaken for it; a watcher thread sets the observer's signal when
// the pidfd reports the exit.
#pragma once

#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/core/lsignal.h>

#include <cstdint>
#include <thread>

struct ProcessSerialNumber {
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;  // the process id
};

class LMacApplicationObserver {
public:
    // Takes the name (file name without extension) from the path for messages, then Init(process).
    LMacApplicationObserver(LProcessInterface& work, char const* applicationPath, ProcessSerialNumber const& process);
    ~LMacApplicationObserver();
    LMacApplicationObserver(const LMacApplicationObserver&) = delete;
    LMacApplicationObserver& operator=(const LMacApplicationObserver&) = delete;

    // Starts observing the process; when it is not running, reports "<name> is not running." to the
    // work interface and marks the observer failed.
    void Init(ProcessSerialNumber const& process);
    // 0 the program has quit, 1 the work was stopped, 2 observing had failed (at once).
    int WaitForeverForApplicationToExit();

    bool IsFailed() const { return failed; }

private:
    void StopWatching();

    LProcessInterface& work;
    ProcessSerialNumber process;
    LSignalObject signal;
    LSignalObject cancel;
    int pidfd = -1;
    std::thread watcher;
    bool failed = false;
    char name[kLFilePathSize] = {};
};

// Finds the running program whose executable is exactly bundlePath (the first found). False (and
// process {0, 0}) when none runs or the work is to stop before looking.
bool LGetProcessSerialNumber(LProcessInterface& work, ProcessSerialNumber& process, char const* bundlePath);
