// Worker threads. An LThread is at the same time a process interface, so work written against
// LProcessInterface runs on it unchanged and is stopped through it.
//
// Priorities use one scale for the whole program:
//   91      a time-critical audio thread: SCHED_FIFO when the process may use it (RLIMIT_RTPRIO or
//           the right to raise priorities), otherwise the most favourable nice level it may have;
//   other   a plain priority mapped to a nice level, 20 being normal (nice 0): each 2 steps above
//           20 are one nice level more favourable, each 2 below one less favourable (4 -> nice 8,
//           8 -> nice 6, 40 -> nice -10), clamped to -20..19. A level the process may not take
//           is replaced by the nearest one it may; setting a priority never fails.
#pragma once

#include <llib/core/llock.h>
#include <llib/core/lprocess.h>
#include <llib/core/lsignal.h>

#include <pthread.h>
#include <sys/types.h>

#include <atomic>

class LThread : public LProcessInterface {
public:
    static constexpr int kPriorityTimeCritical = 91;
    static constexpr int kPriorityNormal = 20;

    LThread();
    explicit LThread(char const* name);  // the name is not kept
    // Asks the thread to stop and, when it ever started, waits until its function returned. A
    // subclass whose ThreadFunction uses its own members must call StopThreadNow in its destructor.
    ~LThread() override;
    LThread(const LThread&) = delete;
    LThread& operator=(const LThread&) = delete;

    // Starts the thread at the priority. A thread that runs is left alone (its priority too); a
    // finished one is started again with its stop request cleared. Returns when the thread has
    // begun; false when no thread could be made.
    bool Start(int priority);
    // Asks the thread to stop; it sees the request through IsToStop and its waits.
    void StopThreadSoon();
    // Asks the thread to stop and waits until its function returned (never from the thread itself).
    void StopThreadNow();
    // Applies a priority to the running thread; does nothing while no thread runs.
    void SetPriority(int priority);
    // The priority of any thread, in the same scale: 91 for a real-time thread, otherwise the value
    // its nice level stands for (the exact value last set when the thread is one of ours).
    static int GetPriority(pthread_t thread);
    // Applies a priority of the same scale to the calling thread, whichever code started it (a
    // thread never joined has no LThread::Start to do it). Unlike SetPriority nothing is put in the
    // place of a level the process may not take: the thread keeps the policy and nice level it had
    // and the answer is false. 91 asks for SCHED_FIFO and is refused where that is not permitted.
    static bool SetCallingThreadPriority(int priority);

    // Who raises a thread's priority where the process may not do it itself (a system service
    // such as RealtimeKit). `realTime` asks for a real-time policy at a level, `nice` for a nice
    // level; each answers whether it was granted and may be null. With a broker set, 91 asks it
    // when SCHED_FIFO is refused, and any level asks it when RLIMIT_NICE stops short of the wanted
    // nice level; what it grants is then what the thread has.
    struct PriorityBroker {
        bool (*realTime)(pid_t tid, int level) = nullptr;
        bool (*nice)(pid_t tid, int nice) = nullptr;
    };
    static void SetPriorityBroker(const PriorityBroker& broker);

    bool IsRunning() const;
    int GetStartPriority() const;
    // The kernel thread id while the thread runs, -1 otherwise.
    int GetThreadId() const;

    // The LThread whose ThreadFunction the calling thread runs; nullptr on any other thread. Lets
    // code deep in a thread's work (a blocking write) see that its thread is asked to stop.
    static LThread* Current();

    LSignalObjectRef GetStopSignal() const { return soStop.Ref(); }
    LSignalObjectRef GetFinishedSignal() const { return soFinished.Ref(); }
    LSignalObjectRef GetStartedSignal() const { return soStarted.Ref(); }

    // Process interface: stop is the stop signal; reports do nothing.
    bool IsToStop() override;
    int ProcessWait(unsigned int ms) override;
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override;
    // Waits on the group's members and the stop signal together; the group itself is not changed
    // (its records' returned events tell which members were ready).
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override;

protected:
    // The thread's body.
    virtual void ThreadFunction() = 0;
    // Runs the body on the calling thread: records it, sets the started signal, runs ThreadFunction
    // and marks the thread as no longer running. The finished signal is left to the caller.
    void ThreadCallback();
    // Records the priority a thread started by other means than Start was asked to run at.
    void RememberStartPriority(int priority);

private:
    static void* ThreadEntry(void* self);
    void JoinFinished();

    pthread_t hThread{};
    bool bHasThread = false;
    std::atomic<int> iThreadId{-1};
    int iPriority = 0;
    bool bRunning = false;
    LSignalObject soStop;
    LSignalObject soFinished;
    LSignalObject soStarted;
    mutable LLockObject mtx;
};
