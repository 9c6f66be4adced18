// Device arrival and removal for windows, over the sound server's device events.
#include <llib/ui/window/lmacwindowdevices.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/devices.h>

// Windows that name command numbers for device arrival and removal get them here when the
// platform's device watch fires. Registering starts one shared watch and stores each command on
// the window's view. Each event then goes through Report, which reads the command back, sends it
// and calls the matching Ev method with the device names.
const char kLHandleCommandWindowDevicesAdded = 0;
// Both constants hold 0; their addresses serve as the keys for SetValue and GetValue, so they must
// stay two separate objects.
const char kLHandleCommandWindowDevicesRemoved = 0;

LMacWindowDevices::LMacWindowDevices() = default;
LMacWindowDevices::~LMacWindowDevices() = default;

LMacWindow& LMacWindowDevices::Self() { return static_cast<LMacWindow&>(*this); }

bool LMacWindowDevices::CreateDeviceChangedNotifyPort() {
    if (deviceWatch) return true;
    deviceWatch = platform::devices::Watch::Start([this](const std::vector<std::string>& names) { Report(true, names); },
                                                  [this](const std::vector<std::string>& names) { Report(false, names); });
    return deviceWatch != nullptr;
}

void LMacWindowDevices::HandleDevicesAdded(int command) {
    if (CreateDeviceChangedNotifyPort() && Self().hWnd) Self().hWnd->SetValue(&kLHandleCommandWindowDevicesAdded, command);
}

void LMacWindowDevices::HandleDevicesRemoved(int command) {
    if (CreateDeviceChangedNotifyPort() && Self().hWnd) Self().hWnd->SetValue(&kLHandleCommandWindowDevicesRemoved, command);
}

// The stored commands stay on the view, so registering either direction again starts reports for
// both.
void LMacWindowDevices::UninstallDeviceAddedAndRemoveEventHandler() { deviceWatch.reset(); }

bool LMacWindowDevices::IsDeviceWatchReady() const { return deviceWatch && deviceWatch->IsReady(); }

void LMacWindowDevices::Report(bool added, const std::vector<std::string>& names) {
    LMacWindow& w = Self();
    // A window being destroyed hears nothing; the server's events are taken all the same.
    if (!w.hWnd || w.IsDestroying() || !w.IsWindowValid()) return;
    const int command = static_cast<int>(
        w.hWnd->GetValue(added ? &kLHandleCommandWindowDevicesAdded : &kLHandleCommandWindowDevicesRemoved));
    // Zero means no command was registered for this direction, so the Ev method is not called
    // either.
    if (command == 0) return;
    LStringListTemplate<char> list;
    for (const std::string& n : names)
        if (!n.empty()) list.Add(n.c_str());
    LViewSendCommand(w.hWnd, command, static_cast<LWindow*>(&w));
    // Handling the command may have closed the window, hence the second check before the Ev call.
    if (!w.hWnd || w.IsDestroying()) return;
    if (added)
        w.EvDevicesAdded(list);
    else
        w.EvDevicesRemoved(list);
}

void LDeviceHandler::HandleDeviceAddedOrRemoved(LWindow& window, int addedCommand, int removedCommand, const char*) {
    window.HandleDevicesAdded(addedCommand);
    window.HandleDevicesRemoved(removedCommand);
}
