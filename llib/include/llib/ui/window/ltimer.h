// One-shot window timers by small integer ids, delivered as EvTimer(id) on the main thread.
//
// A timer fires once after its delay; a window that wants a tick sets the timer again in its
// handler. Setting an id that already has a timer only restarts its countdown. TimerSet, TimerReset
// and TimerDestroy may be called from any thread; EvTimer always runs on the main thread without the
// handler's lock held, so it may set or reset timers, its own included. A timer reset before the
// main loop gets to it never reaches EvTimer, whichever thread reset it. Negative ids are refused.
#pragma once

#include <memory>

class LWindow;

class LTimerHandlerBase {
public:
    LTimerHandlerBase();
    LTimerHandlerBase(const LTimerHandlerBase&) = delete;
    LTimerHandlerBase& operator=(const LTimerHandlerBase&) = delete;
    virtual ~LTimerHandlerBase();

    virtual void EvTimer(int id) = 0;

    // Arms timer `id` to fire once `ms` milliseconds from now (0: on the next turn of the loop).
    void TimerSet(int id, unsigned int ms);
    // Removes timer `id`, armed or fired; nothing for an id not in use.
    void TimerReset(int id);
    // Removes every timer. A window calls it when it is destroyed, so nothing fires into it after.
    void TimerDestroy();
    // Whether `id` has a timer (armed, or fired and kept for the next TimerSet).
    bool TimerExists(int id) const;
    // Whether `id` is armed: it will fire unless set again or reset.
    bool TimerPending(int id) const;

private:
    struct Table;
    std::shared_ptr<Table> table;
};

// The form a window holds, with window-shaped set-up and tear-down.
class LTimerHandler : public LTimerHandlerBase {
public:
    using LTimerHandlerBase::TimerDestroy;
    void TimerInit(LWindow&) {}
    void TimerDestroy(LWindow&) { TimerDestroy(); }
};
