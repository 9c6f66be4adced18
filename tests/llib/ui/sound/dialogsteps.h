// Steps a test takes inside a modal dialog's run: wait for the dialog's window, then act on it.
#pragma once

#include <llib/ui/lmacwindow.h>
#include <platform/runloop.h>

#include <functional>
#include <memory>

namespace guitest {

// Runs `step` on the main loop once the dialog's window is valid (the modal run is under way).
inline void WhenOpen(LWindow& dialog, std::function<void()> step)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&dialog, step, poll] {
        if (dialog.hWnd && dialog.IsWindowValid() && dialog.GetControlHandle(kCmdOk))
            step();
        else
            platform::runloop::AddTimer(20, *poll);
    };
    platform::runloop::AddTimer(0, *poll);
}

inline void Click(LWindow& dialog, int id) { dialog.GetControlHandle(id)->PerformClick(); }

}  // namespace guitest
