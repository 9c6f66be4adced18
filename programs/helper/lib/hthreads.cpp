#include "hthreads.h"

#include <llib/core/lcharset.h>

#include <pthread.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <semaphore>

namespace {

// What a new detached thread gets: itself, and the creator's word that it no longer looks at the
// thread's started signal (until then the thread must not end and close that signal).
struct Launch {
    LDetachedThread* thread;
    int priority;
    std::shared_ptr<std::binary_semaphore> creatorDone;
};

}  // namespace

bool LDetachedThread::StartDetached(LDetachedThreadsOwner& threadOwner, int priority, bool* priorityApplied)
{
    owner = &threadOwner;
    LSignalObjectRef stop = GetStopSignal(), finished = GetFinishedSignal(), started = GetStartedSignal();
    stop.Reset();
    finished.Reset();
    started.Reset();
    auto creatorDone = std::make_shared<std::binary_semaphore>(0);
    priorityApplied_ = false;
    RememberStartPriority(priority);
    auto* launch = new Launch{this, priority, creatorDone};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool made = pthread_create(&thread, &attr, &LDetachedThread::_ThreadCallback, launch) == 0;
    pthread_attr_destroy(&attr);
    if (!made) {
        delete launch;
        return false;
    }
    started.WaitSignal(LWaitForever);
    // The thread cannot delete itself before the release below.
    if (priorityApplied) *priorityApplied = priorityApplied_.load();
    creatorDone->release();
    return true;
}

void* LDetachedThread::_ThreadCallback(void* launchData)
{
    auto* launch = static_cast<Launch*>(launchData);
    LDetachedThread* self = launch->thread;
    std::shared_ptr<std::binary_semaphore> creatorDone = launch->creatorDone;
    const int priority = launch->priority;
    delete launch;
    // Before the started signal, so the work runs at the priority from its first step and the
    // creator knows the outcome when StartDetached returns.
    self->priorityApplied_ = LThread::SetCallingThreadPriority(priority);
    self->ThreadCallback();
    creatorDone->acquire();
    // Whoever took the thread off the list waits for the finished signal and then deletes it, so
    // nothing of the object may be touched after the signal; a thread still listed deletes itself.
    LSignalObjectRef finished = self->GetFinishedSignal();
    LDetachedThreadsOwner* owner = self->owner;
    if (!owner)
        finished.Set();
    else if (!owner->Destruct(self))
        owner->SetFinishedUnderLock(finished);
    return nullptr;
}

void LDetachedThreadsOwner::SetFinishedUnderLock(LSignalObjectRef& finished)
{
    std::lock_guard<std::mutex> hold(lock_);
    finished.Set();
}

void LDetachedThreadsOwner::WaitForFinishingThread()
{
    // The finishing thread holds the lock while it sets its signal and touches nothing after.
    std::lock_guard<std::mutex> hold(lock_);
}

void LDetachedThreadsOwner::Add(LDetachedThread* thread)
{
    std::lock_guard<std::mutex> hold(lock_);
    thread->next = head_;
    head_ = thread;
}

bool LDetachedThreadsOwner::Destruct(LDetachedThread* thread)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        LDetachedThread** p = &head_;
        while (*p && *p != thread)
            p = &(*p)->next;
        if (!*p) return false;
        *p = thread->next;
        // Only the thread itself calls this once its work is done: its finished signal is set
        // first, so its destructor does not wait for a signal that would never come.
        thread->GetFinishedSignal().Set();
        // Deleted before the lock is given up, so that an owner that finds its list empty knows
        // every thread is gone (deleting one takes no lock and waits for nothing).
        delete thread;
    }
    return true;
}

void LDetachedThreadsOwner::StopThreadsSoon()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (LDetachedThread* t = head_; t; t = t->next)
        t->GetStopSignal().Set();
}

void LDetachedThreadsOwner::StopThreadsNow()
{
    StopThreadsSoon();
    for (;;) {
        LDetachedThread* t;
        {
            std::lock_guard<std::mutex> hold(lock_);
            t = head_;
            if (!t) return;
            head_ = t->next;
        }
        t->GetStopSignal().Set();
        if (t->GetStartedSignal().IsSignaled()) {
            t->GetFinishedSignal().WaitSignal(LWaitForever);
            WaitForFinishingThread();
        }
        delete t;
    }
}

static long long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool LDetachedThreadsOwner::WaitToStop(LProcessInterface& process, unsigned int timeout)
{
    long long end = NowMs() + timeout;
    for (;;) {
        LDetachedThread* t;
        {
            std::lock_guard<std::mutex> hold(lock_);
            t = head_;
            if (!t) return true;
            if (end - NowMs() < 1) return false;
            head_ = t->next;
        }
        long long left = end - NowMs();
        if (t->GetStartedSignal().IsSignaled() &&
            process.ProcessWaitSignal(t->GetFinishedSignal(), static_cast<unsigned int>(left > 0 ? left : 0)) != 0) {
            std::lock_guard<std::mutex> hold(lock_);
            t->next = head_;
            head_ = t;
            return false;
        }
        if (t->GetStartedSignal().IsSignaled()) WaitForFinishingThread();
        delete t;
    }
}

unsigned long LDetachedThreadsOwner::Count() const
{
    std::lock_guard<std::mutex> hold(lock_);
    unsigned long n = 0;
    for (LDetachedThread* t = head_; t; t = t->next)
        ++n;
    return n;
}

// ---- Thread reports

LThreadNotifyInterface::LThreadNotifyInterface(LProcessInterface& target) : sender_(this), target_(&target) {}

LThreadNotifyInterface::~LThreadNotifyInterface()
{
    QueuedNotifyDataHandlerDestroy();
}

void LThreadNotifyInterface::SetError(const char* text)
{
    const char* t = text ? text : "";
    sender_.NotifyData(LThreadNotifyError, t, static_cast<unsigned long>(std::strlen(t) + 1));
}

void LThreadNotifyInterface::SetStatus(const char* text, int line)
{
    if (line != 0 && line != 1) return;
    {
        std::lock_guard<std::recursive_mutex> hold(lines_);
        utf8strlcpy(line_[line], text ? text : "", sizeof line_[line]);
    }
    sender_.NotifyData(line == 0 ? LThreadNotifyStatus0 : LThreadNotifyStatus1);
}

void LThreadNotifyInterface::SetProgress(double value)
{
    sender_.NotifyData(LThreadNotifyProgress, static_cast<long>(value * 100));
}

void LThreadNotifyInterface::SetProgressIndeterminateOn()
{
    sender_.NotifyData(LThreadNotifyIndeterminateOn);
}

void LThreadNotifyInterface::SetProgressIndeterminateOff()
{
    sender_.NotifyData(LThreadNotifyIndeterminateOff);
}

void LThreadNotifyInterface::EvQueuedNotifyData(unsigned int code, const void* data, unsigned long value)
{
    switch (code) {
    case LThreadNotifyError:
        // The text travels with its terminator; anything else is no text.
        if (data && value > 0 && static_cast<const char*>(data)[value - 1] == 0)
            target_->SetError(static_cast<const char*>(data));
        break;
    case LThreadNotifyStatus0:
    case LThreadNotifyStatus1: {
        int line = code == LThreadNotifyStatus0 ? 0 : 1;
        char text[260];
        {
            std::lock_guard<std::recursive_mutex> hold(lines_);
            std::memcpy(text, line_[line], sizeof text);
        }
        target_->SetStatus(text, line);
        break;
    }
    case LThreadNotifyProgress:
        target_->SetProgress(static_cast<long>(value) * 0.01);
        break;
    case LThreadNotifyIndeterminateOn:
        target_->SetProgressIndeterminateOn();
        break;
    case LThreadNotifyIndeterminateOff:
        target_->SetProgressIndeterminateOff();
        break;
    default:
        break;
    }
}
