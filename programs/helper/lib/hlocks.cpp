/*
 * Derives a numeric key from a lock name, takes the named lock in short tries that a stop request
 * can end, and lets many readers or one writer share data inside the process. The shared lock
 * keeps a reader count and a writer flag under one mutex; waiters of both kinds sleep on the same
 * condition variable, so releases wake them all.
 */
#include "hlocks.h"

#include <llib/core/lprocess.h>

unsigned int LSystemLockKey(const char* name)
{
    unsigned int key = 11223;
    // Unsigned arithmetic wraps on long names. "A" gives 11223 * 32 + 65 = 359201, and null counts
    // as an empty name.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p)
        key = key * 32u + *p;
    return key ? key : 1;
}

bool LSystemLockMutexLock(LSystemLockMutex& lock, LProcessInterface& process)
{
    if (!lock.IsValid())
        return false;  // no lock file: no try can ever succeed
    for (;;) {
        if (lock.Lock(300))
            return true;
        if (process.IsToStop())
            return false;
    }
}

LSystemLockMutexScope::LSystemLockMutexScope(LProcessInterface& process, const char* name)
    : lock_(name ? name : "")
{
    locked_ = LSystemLockMutexLock(lock_, process);
}

LSystemLockMutexScope::~LSystemLockMutexScope()
{
    if (locked_)
        lock_.Unlock();
}

void LLockObjectShared::LockShared()
{
    std::unique_lock<std::mutex> hold(mutex_);
    lastReaderLeft_.wait(hold, [&] { return !writer_; });
    ++readers_;
}

void LLockObjectShared::UnlockShared()
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (readers_ > 0 && --readers_ == 0)
        lastReaderLeft_.notify_all();
}

void LLockObjectShared::LockExclusive()
{
    std::unique_lock<std::mutex> hold(mutex_);
    lastReaderLeft_.wait(hold, [&] { return !writer_ && readers_ == 0; });
    writer_ = true;
}

void LLockObjectShared::UnlockExclusive()
{
    std::lock_guard<std::mutex> hold(mutex_);
    writer_ = false;
    lastReaderLeft_.notify_all();
}

void LLockObjectShared::UpgradeLock()
{
    // The caller's own shared hold goes first, or the wait for zero readers would never end.
    // Another writer may get in before this one, so anything read earlier must be read again.
    std::unique_lock<std::mutex> hold(mutex_);
    if (readers_ > 0 && --readers_ == 0)
        lastReaderLeft_.notify_all();
    lastReaderLeft_.wait(hold, [&] { return !writer_ && readers_ == 0; });
    writer_ = true;
}

void LLockObjectShared::DowngradeLock()
{
    // Both changes happen under one mutex hold, so no writer gets in between.
    std::lock_guard<std::mutex> hold(mutex_);
    writer_ = false;
    ++readers_;
    lastReaderLeft_.notify_all();
}

int LLockObjectShared::Readers() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return readers_;
}
