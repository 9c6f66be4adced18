// A process interface for work that runs on the main thread without any window: command-line modes,
// tests, and the base on which a progress display can sit. While the work waits or asks whether it
// must stop, the main run loop keeps being serviced, so posted work, timers and notifications from
// worker threads are delivered meanwhile. A stop can be requested from any thread.
#pragma once

#include <llib/core/lprocess.h>
#include <llib/core/lsignal.h>

#include <string>

class LProcessInterfaceMainThread : public LProcessInterface {
public:
    static constexpr int kStatusLines = 3;

    LProcessInterfaceMainThread() = default;
    LProcessInterfaceMainThread(const LProcessInterfaceMainThread&) = delete;
    LProcessInterfaceMainThread& operator=(const LProcessInterfaceMainThread&) = delete;

    // Asks the work to stop; any thread. The request stays until ClearStop.
    void Stop() { soStop.Set(); }
    void ClearStop() { soStop.Reset(); }
    LSignalObjectRef GetStopSignal() const { return soStop.Ref(); }

    // On the main thread the waits and the stop test service the run loop; on any other thread
    // they only wait (like a worker thread's).
    bool IsToStop() override;
    int ProcessWait(unsigned int ms) override;
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override;
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override;

    // Reports are kept for whoever shows them (call them on the main thread).
    void SetError(char const* text) override;
    void SetStatus(char const* text, int line) override;
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override { bIndeterminate = true; }
    void SetProgressIndeterminateOff() override { bIndeterminate = false; }

    char const* GetError() const { return sError.c_str(); }
    // The text of a status line; "" for lines never set or out of range.
    char const* GetStatus(int line) const;
    double GetProgress() const { return dProgress; }
    bool IsProgressIndeterminate() const { return bIndeterminate; }

private:
    // Waits on the records (the stop signal is the last one): 0 member came, 1 stop, 2 time-out.
    int Wait(pollfd* records, unsigned long count, unsigned int ms, bool timeIsNormalEnd);

    LSignalObject soStop;
    std::string sError;
    std::string sStatus[kStatusLines];
    double dProgress = 0;
    bool bIndeterminate = false;
};
