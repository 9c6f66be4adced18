// The helper library's thread patterns: detached threads that delete themselves when their work
// ends (an owner can stop them or wait for them), a thread whose reports reach a process interface
// on the main thread, and a nested process interface that keeps the stop test and waits but shows
// no progress.
#pragma once

#include <llib/core/llock.h>
#include <llib/core/lprocess.h>
#include <llib/core/lthread.h>
#include <llib/system/queuednotify.h>

#include <atomic>
#include <mutex>

class LDetachedThreadsOwner;

class LDetachedThread : public LThread {
public:
    LDetachedThread* next = nullptr;  // the owner's list
    LDetachedThreadsOwner* owner = nullptr;

    // The owner's user puts the thread into the owner's list first. Starts a system thread that is
    // never joined and returns when it has begun; false when none could be made. The new thread
    // takes the priority (LThread's scale) itself before its work begins; a priority the process
    // may not give leaves it at the creator's and is reported in `priorityApplied` (false), and the
    // thread runs anyway.
    bool StartDetached(LDetachedThreadsOwner& threadOwner, int priority, bool* priorityApplied = nullptr);
    // Whether the thread got the priority it was started with, for its own work to ask (a thread
    // that ends by itself may be gone by the time its creator would ask).
    bool PriorityApplied() const { return priorityApplied_.load(); }

private:
    static void* _ThreadCallback(void* thread);

    std::atomic<bool> priorityApplied_{false};
};

class LDetachedThreadsOwner {
public:
    LDetachedThreadsOwner() = default;
    LDetachedThreadsOwner(const LDetachedThreadsOwner&) = delete;
    LDetachedThreadsOwner& operator=(const LDetachedThreadsOwner&) = delete;
    // Stops and deletes every thread still listed.
    ~LDetachedThreadsOwner() { StopThreadsNow(); }

    // Puts a thread at the front of the list (before it is started).
    void Add(LDetachedThread* thread);
    // Unlinks and deletes a listed thread; true when it was listed (one no longer listed belongs
    // to whoever took it off and is left alone).
    bool Destruct(LDetachedThread* thread);
    void StopThreadsSoon();
    // Stops every listed thread and waits for each that started; all are deleted.
    void StopThreadsNow();
    // Waits up to timeout ms in all for the listed threads to finish, through the process's waits;
    // true when the list became empty. A thread that did not finish in time stays listed.
    bool WaitToStop(LProcessInterface& process, unsigned int timeout);
    unsigned long Count() const;

private:
    friend class LDetachedThread;
    // Sets a finished signal under the list's lock. Whoever deleted a thread taken off the list
    // takes the lock after the signal first, so everything the thread did happens before the
    // delete (the signal alone orders nothing a thread checker can see).
    void SetFinishedUnderLock(LSignalObjectRef& finished);
    void WaitForFinishingThread();

    mutable std::mutex lock_;
    LDetachedThread* head_ = nullptr;
};

// Notification codes of LThreadNotifyInterface.
enum : unsigned int {
    LThreadNotifyError = 0,
    LThreadNotifyStatus0 = 1,
    LThreadNotifyStatus1 = 2,
    LThreadNotifyProgress = 3,  // whole percent
    LThreadNotifyIndeterminateOn = 4,
    LThreadNotifyIndeterminateOff = 5,
};

// A thread whose reports (called on the worker) reach the target interface on the main thread.
// Status lines 0 and 1 are kept here: only the latest text of a line is shown. Progress travels in
// whole percent.
class LThreadNotifyInterface : public LThread, public LQueuedNotifyDataHandler {
public:
    explicit LThreadNotifyInterface(LProcessInterface& target);
    ~LThreadNotifyInterface() override;

    void SetError(const char* text) override;
    void SetStatus(const char* text, int line) override;
    void SetProgress(double value) override;
    void SetProgressIndeterminateOn() override;
    void SetProgressIndeterminateOff() override;

    void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long value) override;

private:
    LQueuedNotifyDataSender sender_;
    LProcessInterface* target_;
    std::recursive_mutex lines_;
    char line_[2][260] = {"", ""};
};

// Stop test, waits and errors go to the parent; status and progress are dropped.
class LProcessInterfaceSubProcessNoProgress : public LProcessInterfaceNested {
public:
    explicit LProcessInterfaceSubProcessNoProgress(LProcessInterface& parent) : LProcessInterfaceNested(parent) {}
    void SetStatus(const char*, int) override {}
    void SetProgress(double) override {}
    void SetProgressIndeterminateOn() override {}
    void SetProgressIndeterminateOff() override {}
};
