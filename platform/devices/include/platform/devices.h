// Devices that arrive and leave: the sound server's output and input devices (sinks and sources;
// the monitor of a sink is not a device of its own). Reports come on the main thread, from the
// main loop; devices present when the watch starts are not reported.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::devices {

class Watch {
public:
    using Handler = std::function<void(const std::vector<std::string>& names)>;
    // Starts watching; `added` and `removed` get the display names (descriptions) of the devices.
    // Null when no sound server answers.
    static std::unique_ptr<Watch> Start(Handler added, Handler removed);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // True once the devices present at the start are known: later arrivals are reported.
    bool IsReady() const;

    struct Impl;

private:
    explicit Watch(Impl* impl) : impl_(impl) {}
    Impl* impl_;
};

}  // namespace platform::devices
