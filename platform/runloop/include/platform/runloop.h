// The main run loop of the process: work posted to the main thread, one-shot timers, descriptor
// watches, running and quitting the loop (nested runs included).
//
// The loop is the default GLib main context, so a toolkit that runs on that context later shares
// it; nothing here needs a display. GLib stays behind this header: callers see plain C++ only.
//
// The main thread is the process's initial thread. Everything that runs the loop (Run, RunOnce,
// RunUntil, DispatchPending) works on the main thread only and refuses elsewhere; posting, timers,
// watches, Cancel and Quit may be called from any thread. Every callback runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::runloop {

using Task = std::function<void()>;

// True on the process's initial thread.
bool IsMainThread();

// Queues `task` to run on the main thread on a later turn of the loop, never inside this call (not
// even on the main thread). Tasks run first in, first out: tasks that one thread posts run in the
// order posted, and tasks of different threads in the order they entered the queue. Posted work also
// runs inside nested runs.
void Post(Task task);

// Runs `task` on the main thread and returns once it has run: at once on the main thread, otherwise
// by posting it and blocking this thread until the main loop has run it. A thread must not wait here
// while the main thread waits for that thread.
void PostAndWait(Task task);

// Names a timer or a descriptor watch; 0 names nothing.
using SourceId = std::uint64_t;

// Runs `task` once on the main thread after about `delayMs` milliseconds (never earlier).
SourceId AddTimer(unsigned int delayMs, Task task);

// What a descriptor watch waits for and what it reports.
enum FdEvents : unsigned int {
    kFdReadable = 1,  // data to read (or the end of the stream)
    kFdWritable = 2,
    kFdHangup = 4,    // the peer closed; always reported, also when not asked for
    kFdError = 8,     // an error or an invalid descriptor; always reported
};

// Called on the main thread with the descriptor and the FdEvents that hold; answers true to keep
// watching, false to stop.
using FdCallback = std::function<bool(int fd, unsigned int events)>;

// Watches `fd` for `events` (kFdReadable and/or kFdWritable) until the callback answers false or the
// watch is cancelled. The watch is level-triggered: it fires again on every turn while the condition
// holds. A descriptor that is closed while watched reports kFdError once and the watch ends. The
// caller keeps owning the descriptor.
SourceId WatchFd(int fd, unsigned int events, FdCallback callback);

// Stops a timer or a watch. True when it was still pending: a timer stopped this way never runs.
// Called on the main thread, no callback of the source runs after it returns. False for 0, an
// unknown id, a timer that has already run and a watch that has ended.
bool Cancel(SourceId id);

// Runs the loop on the main thread until Quit() ends this level. Nested calls are allowed (a modal
// run inside a callback): each needs its own Quit(). False at once on another thread.
bool Run();

// Ends the innermost Run() that is running. From another thread the quit is posted and ends the
// innermost level running when it comes up. With no Run() in progress it does nothing.
void Quit();

// How many Run() levels are in progress (main thread).
int RunDepth();

// One turn of the loop: dispatches what is ready, waiting for up to `timeoutMs` milliseconds for
// something to become ready (0 = do not wait, negative = wait without limit). Main thread only; false
// at once on another thread.
bool RunOnce(int timeoutMs);

// Runs turns of the loop until `done()` answers true (true) or `timeoutMs` milliseconds have passed
// (false; a negative time-out never ends). `done` is asked before the first turn and after each.
// Main thread only; false at once on another thread.
bool RunUntil(const std::function<bool()>& done, int timeoutMs);

// Dispatches everything that is ready now, without waiting, and answers how many turns dispatched
// something. Work that keeps re-posting itself cannot hold it: it stops after `maxTurns` turns.
// Main thread only; 0 on another thread.
int DispatchPending(int maxTurns = 1000);

}  // namespace platform::runloop
