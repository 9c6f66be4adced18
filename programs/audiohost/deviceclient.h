// A client of a published device, on either road: a recording program starting (AddDeviceClient +
// StartIO) and stopping (StopIO + RemoveDeviceClient). Never called from an IO cycle.
#pragma once

#include <llib/vdevice/lvadinterface.h>

#include "hostlog.h"

namespace audiohost {

// False (logged, the client removed again) when the device refused to start.
inline bool StartDeviceClient(LVADDriverRef driver, LVADObjectID device, uint32_t client) {
    (*driver)->AddDeviceClient(driver, device, client);
    const LVADStatus st = (*driver)->StartIO(driver, device, client);
    if (st == kLVADNoError) return true;
    Log("client %u: the device refused to start: %d", client, int(st));
    (*driver)->RemoveDeviceClient(driver, device, client);
    return false;
}

inline void StopDeviceClient(LVADDriverRef driver, LVADObjectID device, uint32_t client) {
    (*driver)->StopIO(driver, device, client);
    (*driver)->RemoveDeviceClient(driver, device, client);
}

}  // namespace audiohost
