// What the sound widget tests share: colours read back from screenshots and level records.
#pragma once

#include <llib/sound/ldbmultichannel.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace soundwidgettest {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// A pixel of a screenshot (anything with Pixel(x, y, r, g, b)).
template <class Shot>
Rgb PixelAt(const Shot& s, int x, int y) {
    Rgb c{};
    s.Pixel(x, y, c.r, c.g, c.b);
    return c;
}

// A level record of the channels' levels.
inline LDBMultiChannel<LdB<signed char> > Record(const std::vector<int>& values) {
    LDBMultiChannel<LdB<signed char> > l;
    l.nChannels = static_cast<std::uint8_t>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) l.Set(static_cast<int>(i), static_cast<signed char>(values[i]));
    return l;
}

}  // namespace soundwidgettest

#include <gtest/gtest.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/runloop.h>
#include <testsupport.h>

#include <chrono>
#include <functional>
#include <memory>

namespace soundwidgettest {

// Runs a modal dialog with `open` and, every 20 ms on the main loop once its window is up (its
// control `readyControl` exists), `step` until it answers true. A step that never comes to its end
// closes the dialog at the ready deadline with a failure. What `open` answers.
template <class Dialog, class Open>
auto DriveModal(Dialog& dialog, int readyControl, std::function<bool(Dialog&)> step, Open open) {
    auto alive = std::make_shared<bool>(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qtest::kReadyMs);
    auto poll = std::make_shared<std::function<void()>>();
    // A weak pointer to itself: a strong one inside the poll would keep it alive for ever.
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [alive, self, &dialog, readyControl, step, deadline] {
        if (!*alive) return;
        bool done = false;
        if (dialog.hWnd && dialog.IsWindowValid() && dialog.GetControlHandle(readyControl)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the dialog never reached what the test waits for";
                dialog.Close(kCmdCancel);
                done = true;
            } else {
                done = step(dialog);
            }
        }
        if (done) return;
        if (auto again = self.lock()) platform::runloop::AddTimer(20, *again);
    };
    platform::runloop::AddTimer(0, *poll);
    auto result = open();
    *alive = false;
    return result;
}

}  // namespace soundwidgettest
