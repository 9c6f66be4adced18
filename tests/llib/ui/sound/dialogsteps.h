// Steps a test takes inside a modal dialog's run: wait for the dialog's window, then act on it.
#pragma once

#include <llib/ui/window/lmacwindow.h>
#include <platform/runloop.h>

#include <functional>
#include <memory>
#include <vector>

namespace guitest {

// Runs the steps on the main loop one after another once the dialog's window is valid (the modal
// run is under way), each on a later turn, so what a click does has happened before the next.
inline void WhenOpen(LWindow& dialog, std::vector<std::function<void()>> steps)
{
    auto queue = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto poll = std::make_shared<std::function<void()>>();
    // The pending timer holds the poll; the poll holds only a weak pointer to itself (a strong one
    // would keep it for ever).
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [&dialog, queue, self] {
        auto again = [&self] {
            if (auto p = self.lock()) platform::runloop::AddTimer(20, [p] { (*p)(); });
        };
        if (!(dialog.hWnd && dialog.IsWindowValid() && dialog.GetControlHandle(kCmdOk))) return again();
        if (queue->empty()) return;
        auto step = queue->front();
        queue->erase(queue->begin());
        step();
        if (!queue->empty()) again();
    };
    platform::runloop::AddTimer(0, [poll] { (*poll)(); });
}

// Runs `step` on the main loop once the dialog's window is valid.
inline void WhenOpen(LWindow& dialog, std::function<void()> step)
{
    WhenOpen(dialog, std::vector<std::function<void()>>{std::move(step)});
}

inline void Click(LWindow& dialog, int id) { dialog.GetControlHandle(id)->PerformClick(); }

}  // namespace guitest
