// Locks: the in-process recursive mutex and the lock between processes of the same user.
#pragma once

#include <pthread.h>

#include <atomic>

// Where a real-time thread is in its block, for tests that prove it neither allocates nor waits: a
// thread names its stage (a plain thread-local, free to set), a test's allocator reads it, and a
// lock that has to wait counts the wait against it. Stage 0 is ordinary code and is not counted.
enum LRealtimeStage : int {
    kRealtimeStageNone = 0,
    kRealtimeStageChain = 1,   // reading the effect chain
    kRealtimeStageSink = 2,    // writing a block into the output sink
    kRealtimeStageSend = 3,    // the sink sending its blocks to the plug-in
    kRealtimeStageReport = 4,  // posting state and level to the main thread
    kRealtimeStageRender = 5,  // a player's render callback
    kRealtimeStageIOCycle = 6, // the virtual device's IO cycle (clock and input read)
    kRealtimeStageReceive = 7, // the plug-in's connection taking the blocks into the device
    kRealtimeStageCount = 8
};

inline thread_local int tRealtimeStage = kRealtimeStageNone;
// Lock waits per stage: the times LLockObject found its lock taken on a thread in that stage.
inline std::atomic<long> aRealtimeLockWaits[kRealtimeStageCount] = {};

// Puts the thread in a stage for its lifetime and back to the stage it was in afterwards.
class LRealtimeStageScope {
public:
    explicit LRealtimeStageScope(int stage) : nPrevious(tRealtimeStage) { tRealtimeStage = stage; }
    ~LRealtimeStageScope() { tRealtimeStage = nPrevious; }
    LRealtimeStageScope(const LRealtimeStageScope&) = delete;
    LRealtimeStageScope& operator=(const LRealtimeStageScope&) = delete;

private:
    int nPrevious;
};

// A recursive mutex. Also usable with std::lock_guard and std::unique_lock.
class LLockObject {
public:
    LLockObject();
    ~LLockObject();
    LLockObject(const LLockObject&) = delete;
    LLockObject& operator=(const LLockObject&) = delete;

    void Lock()
    {
        // Trying first costs nothing when the lock is free and tells a wait from a take.
        if (pthread_mutex_trylock(&mMutex) == 0) return;
        if (tRealtimeStage != kRealtimeStageNone)
            aRealtimeLockWaits[tRealtimeStage].fetch_add(1, std::memory_order_relaxed);
        pthread_mutex_lock(&mMutex);
    }
    void Unlock() { pthread_mutex_unlock(&mMutex); }
    bool TryLock() { return pthread_mutex_trylock(&mMutex) == 0; }

    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    pthread_mutex_t mMutex;
};

// A lock shared by the processes of one user under one name. It is an flock on a lock file of mode
// 0600 in the user's private runtime folder (see LGetRuntimeFolder); the file is never removed, so
// a process waiting for it always waits on the same lock, and the system releases it when a holder
// dies. Objects of the same name exclude each other inside one process too; one object taking the
// lock again while it holds it succeeds at once.
class LSystemLockMutex {
public:
    explicit LSystemLockMutex(char const* name);
    // Releases the lock when this object holds it.
    ~LSystemLockMutex();
    LSystemLockMutex(const LSystemLockMutex&) = delete;
    LSystemLockMutex& operator=(const LSystemLockMutex&) = delete;

    // Waits without limit; false (at once) when the lock file could not be opened.
    bool LockForever();
    // Tries every 10 ms until ms milliseconds are used up; true when taken.
    bool Lock(unsigned int ms);
    void Unlock();

    bool IsLocked() const { return bLocked; }
    // False when the lock file could not be made or opened; every lock attempt then fails.
    bool IsValid() const { return iFile >= 0; }
    // The lock file's path (empty when no runtime folder could be made).
    char const* GetPath() const { return szPath; }

private:
    int iFile = -1;
    bool bLocked = false;
    char szPath[260] = {};
};

// The user's private folder for runtime files: $XDG_RUNTIME_DIR/quelor, or when that is not set or
// not usable, $XDG_CACHE_HOME/quelor/run (with the home folder of the password database when HOME is
// not set). Made 0700 when missing; an existing one must be a real folder of this user (never a
// symbolic link), and is tightened to 0700 when it allows others in. Writes the path into the
// 260-byte buffer; false (and an empty path) when no such folder can be had.
bool LGetRuntimeFolder(char* path);
