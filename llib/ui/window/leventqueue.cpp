// Waiting on the main thread while events and posted work keep being delivered.
#include <llib/ui/window/leventqueue.h>

#include <platform/runloop.h>
#include <platform/ui.h>

#include <sys/time.h>

// Keeps the main thread delivering events while it waits for a condition. The wait loop alternates
// one run loop pass with a dispatch of pending events, then tests again. It returns 1 once the
// condition holds, which is also tested before the first pass, and 2 when the time is up.
void LMacDispatchEvents() {
    platform::ui::Window* modal = platform::ui::ModalWindow();
    platform::ui::DispatchPendingEvents([modal](platform::ui::Window* target) {
        // Input aimed at another window than the modal one is consumed without effect.
        return !modal || target == modal;
    });
}

int LEventQueueRunUntilStopConditionOrTimeout(const std::function<bool()>& stopCondition, bool useTimeout,
                                              unsigned int timeoutMs) {
    timeval start{};
    gettimeofday(&start, nullptr);
    if (stopCondition()) return 1;
    unsigned int elapsed = 0;
    for (;;) {
        if (useTimeout) {
            unsigned int remaining = timeoutMs > elapsed ? timeoutMs - elapsed : 0;
            platform::runloop::RunOnce(static_cast<int>(remaining));
            LMacDispatchEvents();
            timeval now{};
            gettimeofday(&now, nullptr);
            // Unsigned wraparound cancels out across a second boundary: from 1.900 s to 2.100 s
            // this is 1000 + (100 - 900) = 200 ms.
            elapsed = static_cast<unsigned int>(now.tv_sec - start.tv_sec) * 1000u +
                      static_cast<unsigned int>(now.tv_usec / 1000 - start.tv_usec / 1000);
            if (elapsed >= timeoutMs) return 2;
        } else {
            platform::runloop::RunOnce(-1);
            LMacDispatchEvents();
        }
        if (stopCondition()) return 1;
    }
}
