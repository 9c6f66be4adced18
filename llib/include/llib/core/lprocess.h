// The process interface: what every piece of long work takes. Through it the work asks whether it
// must stop, waits in a way a stop request interrupts, and reports errors, status lines and progress.
// The same job runs on a worker thread, under a progress display on the main thread, nested inside a
// larger job, or with no display at all.
#pragma once

#include <llib/core/lsignal.h>

#include <climits>

// Result of a job.
typedef int LProcessResult;
constexpr LProcessResult LProcessResultDone = 0;
constexpr LProcessResult LProcessResultStopped = 1;
constexpr LProcessResult LProcessResultFailed = 2;

// Results of the wait operations. For ProcessWait the passing of the time is the normal end and
// gives LProcessWaitSignaled.
constexpr int LProcessWaitSignaled = 0;
constexpr int LProcessWaitStop = 1;
constexpr int LProcessWaitTimeout = 2;

class LProcessInterface {
public:
    virtual ~LProcessInterface() = default;

    virtual bool IsToStop() = 0;
    // Waits ms milliseconds: 0 when the time passed, 1 when a stop was requested.
    virtual int ProcessWait(unsigned int ms) = 0;
    // 0 when the signal came, 1 when a stop was requested (a stop wins over the signal), 2 on time-out.
    virtual int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) = 0;
    // 0 when any member of the group came, 1 stop, 2 time-out.
    virtual int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) = 0;

    virtual int ProcessWaitUntilStopped() { return ProcessWait(LWaitForever); }
    virtual int ProcessWaitSignalForever(LSignalObjectRef signal) {
        return ProcessWaitSignal(signal, LWaitForever);
    }
    virtual int ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group) {
        return ProcessWaitSignalObjectGroup(group, LWaitForever);
    }

    // The text the caller shows when the job returns LProcessResultFailed.
    virtual void SetError(char const* text) {}
    // A status line; line 0 is the first. Displays with fewer lines ignore the others.
    virtual void SetStatus(char const* text, int line) {}
    // Progress as a fraction from 0 to 1.
    virtual void SetProgress(double fraction) {}
    virtual void SetProgressIndeterminateOn() {}
    virtual void SetProgressIndeterminateOff() {}

    // Format into an 8192-byte buffer (longer texts are cut at 8191 characters), then report.
    void SetErrorF(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void SetStatusF(int line, char const* format, ...) __attribute__((format(printf, 3, 4)));
};

// Never stops and shows nothing: for work run where no one can ask it to stop.
class LProcessInterfaceVoid : public LProcessInterface {
public:
    bool IsToStop() override { return false; }
    // Sleeps the whole time (resumed after interruptions); always 0.
    int ProcessWait(unsigned int ms) override;
    // 0 when the signal came, 2 otherwise.
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override;
    // 2 at once for an empty group; else 0 when any member came, 2 otherwise.
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override;
};

// Hands every operation, reports included, to a parent interface.
class LProcessInterfaceNested : public LProcessInterface {
public:
    explicit LProcessInterfaceNested(LProcessInterface& parent) : pParent(&parent) {}

    bool IsToStop() override { return pParent->IsToStop(); }
    int ProcessWait(unsigned int ms) override { return pParent->ProcessWait(ms); }
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override {
        return pParent->ProcessWaitSignal(signal, ms);
    }
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override {
        return pParent->ProcessWaitSignalObjectGroup(group, ms);
    }
    int ProcessWaitUntilStopped() override { return pParent->ProcessWaitUntilStopped(); }
    int ProcessWaitSignalForever(LSignalObjectRef signal) override {
        return pParent->ProcessWaitSignalForever(signal);
    }
    int ProcessWaitSignalObjectGroupForever(LSignalObjectGroup& group) override {
        return pParent->ProcessWaitSignalObjectGroupForever(group);
    }
    void SetError(char const* text) override { pParent->SetError(text); }
    void SetStatus(char const* text, int line) override { pParent->SetStatus(text, line); }
    void SetProgress(double fraction) override { pParent->SetProgress(fraction); }
    void SetProgressIndeterminateOn() override { pParent->SetProgressIndeterminateOn(); }
    void SetProgressIndeterminateOff() override { pParent->SetProgressIndeterminateOff(); }

    LProcessInterface& GetParent() const { return *pParent; }

protected:
    LProcessInterface* pParent;
};

// One step of a larger job: the step reports progress from 0 to 1, which reaches the parent as
// start + x * span; its status line n shows on the parent's line n + 1; the endless indicator is
// left to the whole job. Stop, waits and errors go to the parent unchanged.
class LProcessInterfaceSubProcess : public LProcessInterfaceNested {
public:
    LProcessInterfaceSubProcess(LProcessInterface& parent, double start, double span)
        : LProcessInterfaceNested(parent), dStart(start), dSpan(span) {}

    void SetProgress(double fraction) override { pParent->SetProgress(dStart + fraction * dSpan); }
    void SetStatus(char const* text, int line) override { 
        pParent->SetStatus(text, line < INT_MAX ? line + 1 : line);
    }
    void SetProgressIndeterminateOn() override {}
    void SetProgressIndeterminateOff() override {}

private:
    double dStart;
    double dSpan;
};
