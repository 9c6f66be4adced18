// A window told when sound devices are plugged in or pulled out: it names two commands; when
// devices arrive it receives the first and then EvDevicesAdded with their names, when they leave
// the second and EvDevicesRemoved. The devices are the sound server's outputs and inputs; those
// present when the window asks are not reported. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::devices {
class Watch;
}
class LMacWindow;
class LWindow;

// Keys of the two commands on the window's content view (absent reads as 0).
extern const char kLHandleCommandWindowDevicesAdded, kLHandleCommandWindowDevicesRemoved;

class LMacWindowDevices {
public:
    void HandleDevicesAdded(int command);
    void HandleDevicesRemoved(int command);
    // Starts watching when no watch runs; false when no sound server answers.
    bool CreateDeviceChangedNotifyPort();
    // Stops watching; a second call does nothing.
    void UninstallDeviceAddedAndRemoveEventHandler();
    // True once the devices present at the start are known.
    bool IsDeviceWatchReady() const;

protected:
    LMacWindowDevices();
    ~LMacWindowDevices();

private:
    LMacWindow& Self();
    void Report(bool added, const std::vector<std::string>& names);
    std::unique_ptr<platform::devices::Watch> deviceWatch;
};

// The portable front end through which a window asks for device arrivals and removals.
class LDeviceHandler {
public:
    void HandleDeviceAddedOrRemoved(LWindow& window, int addedCommand, int removedCommand, const char* interfaceName);
    void Destroy() {}
};
