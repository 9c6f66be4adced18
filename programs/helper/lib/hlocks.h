// The helper library's lock additions: the key of a named system lock and a lock for many readers
// and one writer inside the process.
#pragma once

#include <condition_variable>
#include <mutex>

// 11223, then key * 32 + character for each character (32-bit); a key of 0 becomes 1. The core's
// system lock is a lock file named after the lock; this key is what other processes of older builds
// knew it by.
unsigned int LSystemLockKey(const char* name);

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
