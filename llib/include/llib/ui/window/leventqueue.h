// Waiting on the main thread without blocking it: events, posted work, timers and notifications
// keep being delivered meanwhile.
#pragma once

#include <functional>

// Dispatches every window-system event pending now and returns; never waits. While a modal window
// runs, mouse, key and scroll events for other windows are dropped (consumed).
void LMacDispatchEvents();

// Runs turns of the main loop until `stopCondition` holds (1) or, with `useTimeout`, the time is up (2).
int LEventQueueRunUntilStopConditionOrTimeout(const std::function<bool()>& stopCondition, bool useTimeout,
                                              unsigned int timeoutMs);
