// Driving modal dialogs in the app tests: work queued on the main loop that runs (inside whatever
// modal run is going on) once the dialog is ready, and alerts answered from another thread, which
// waits for the alert's window while the main loop keeps showing it.
#pragma once

#include <platform/runloop.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "../llib/ui/guitest.h"

namespace apptest {

// Runs `act` on the main loop once `ready` holds, checking every 20 ms.
inline void WhenReady(std::function<bool()> ready, std::function<void()> act)
{
    platform::runloop::AddTimer(20, [ready, act] {
        if (ready())
            act();
        else
            WhenReady(ready, act);
    });
}

// Presses Return in the first visible window titled exactly `title` other than `other`, once it is
// there; `answered` becomes its id (it stays 0 when none came).
inline void AnswerAlertLater(guitest::Later& later, const std::string& title, std::atomic<unsigned long>& answered,
                             unsigned long other = 0)
{
    later.Run([title, &answered, other] {
        unsigned long xid = 0;
        qtest::WaitUntil([&] {
            std::istringstream ids(
                qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out);
            unsigned long id = 0;
            while (ids >> id)
                if (id != other) xid = id;
            return xid != 0;
        });
        if (!xid) return;
        answered = xid;  // before the key: the main loop goes on as soon as the alert closes
        guitest::WaitForFocus(xid);
        guitest::PressKey("Return");
    });
}

}  // namespace apptest
