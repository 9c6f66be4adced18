// Answering a modal window in a test as a person would, while the window's modal run blocks the
// test: steps run on the main loop one after the other, each once its condition holds, and click
// or type with xdotool. A step that does not come in time fails the test and cancels the window:
// each step gets its own time from the step before it (a busy machine slows every step, so a time
// for the whole list would fail a run whose steps all came), and a step whose condition holds is
// taken even when its time has just run out (an action that blocked the loop, typing say, must not
// cost the next step its look).
#pragma once

#include <gtest/gtest.h>

#include <llib/ui/window/lmacwindow.h>
#include <platform/runloop.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"

namespace modaltest {

// A window titled exactly `title` is on the screen and has the keyboard focus (clicks and keys
// reach it). Asks the X server once; safe to call on the main loop.
inline bool Focused(const std::string& title)
{
    const std::string shown = qtest::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out;
    const std::string focused = qtest::Run({"xdotool", "getwindowfocus"}).out;
    return !shown.empty() && !focused.empty() && shown.find(focused) != std::string::npos;
}

// Moves the pointer to the middle of a control of a window or page. It comes from outside the
// window, as a person's would: it may still be where a click before left it, and xdotool's
// synchronous move would wait for a motion that never comes.
inline void PointAt(LWindow& w, int id)
{
    int x = 0, y = 0, cw = 0, ch = 0;
    w.GetControlPixels(id, x, y, cw, ch);
    w._GetControlAbsoluteScreenPositionPixels(w.GetControlHandle(id), x, y);
    qtest::Run({"xdotool", "mousemove", "0", "0"});
    qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x + cw / 2), std::to_string(y + ch / 2)});
}

// Clicks the middle of a control of a window or page.
inline void ClickIn(LWindow& w, int id)
{
    PointAt(w, id);
    qtest::Run({"xdotool", "click", "1"});
}

struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};

// Runs `steps` on the main loop while `run` (the modal window's run) blocks; `open` tells whether
// the window is still open, and `cancel` closes it when a step does not come within `ms` of the
// step before it (or of the start).
class Steps {
public:
    ~Steps()
    {
        if (state) state->over = true;
    }
    template <class Run>
    auto During(std::vector<Step> list, std::function<bool()> open, std::function<void()> cancel, Run run,
                int ms = qtest::kReadyMs)
    {
        // A poll left over from the run before ends at once.
        if (state) state->over = true;
        state = std::make_shared<State>();
        state->steps = std::move(list);
        state->isOpen = std::move(open);
        state->cancel = std::move(cancel);
        state->ms = ms;
        state->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Later(state);
        return run();
    }

private:
    struct State {
        std::vector<Step> steps;
        std::size_t next = 0;
        bool over = false;
        std::function<bool()> isOpen;
        std::function<void()> cancel;
        int ms = 0;
        std::chrono::steady_clock::time_point deadline;
    };
    static void Later(std::shared_ptr<State> s)
    {
        platform::runloop::AddTimer(20, [s] { Poll(s); });
    }
    static void Poll(const std::shared_ptr<State>& s)
    {
        if (s->over || !s->isOpen()) return;
        if (s->next < s->steps.size() && s->steps[s->next].ready()) {
            s->steps[s->next++].act();
            s->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s->ms);
        } else if (std::chrono::steady_clock::now() > s->deadline) {
            ADD_FAILURE() << (s->next < s->steps.size() ? "a step did not come: "
                                                        : "the window did not close after step ")
                          << s->next;
            s->over = true;
            s->cancel();
            return;
        }
        Later(s);
    }
    std::shared_ptr<State> state;
};

}  // namespace modaltest
