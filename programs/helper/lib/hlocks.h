// The helper library's lock additions: the key of a named system lock and a lock for many readers
// and one writer inside the process.
#pragma once

#include <llib/core/llock.h>

#include <condition_variable>
#include <mutex>

class LProcessInterface;

// 11223, then key * 32 + character for each character (32-bit); a key of 0 becomes 1. The core's
// system lock is a lock file named after the lock; this key is what other processes of older builds
// knew it by.
unsigned int LSystemLockKey(const char* name);

// Waits for the system lock in 300 ms tries; a stop request of the process between tries ends the
// wait with false. True once locked.
bool LSystemLockMutexLock(LSystemLockMutex& lock, LProcessInterface& process);

// Holds the named system lock for its lifetime, taken as LSystemLockMutexLock does. The lock is a
// lock file in the user's runtime folder (the core's system lock), so the system gives it back
// should the process die, and only processes of the same user share it.
class LSystemLockMutexScope {
public:
    LSystemLockMutexScope(LProcessInterface& process, const char* name);
    ~LSystemLockMutexScope();
    LSystemLockMutexScope(const LSystemLockMutexScope&) = delete;
    LSystemLockMutexScope& operator=(const LSystemLockMutexScope&) = delete;

    bool IsLocked() const { return locked_; }

private:
    LSystemLockMutex lock_;
    bool locked_ = false;
};

// Readers never wait for each other; a writer waits until no reader is left and keeps new readers
// out while it writes.
class LLockObjectShared {
public:
    void LockShared();
    void UnlockShared();
    void LockExclusive();
    void UnlockExclusive();
    // From a shared hold to the exclusive one, waiting until the other readers have left.
    void UpgradeLock();
    // From the exclusive hold to a shared one.
    void DowngradeLock();
    int Readers() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable lastReaderLeft_;
    int readers_ = 0;
    bool writer_ = false;
};
