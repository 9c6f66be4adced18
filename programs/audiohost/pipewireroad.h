// The host's road on PipeWire: each device of a plug-in is a PipeWire node of this process
// (media.class Audio/Source), a playback stream of the host that the graph drives. Its process
// callback, on PipeWire's real-time data thread, is the device's IO cycle: it asks the plug-in for
// as many frames as the graph's quantum (GetZeroTimeStamp, DoIOOperation reading the ring the
// application fills) and nothing else: it allocates nothing, takes no lock and logs nothing. The
// node runs while some program records it: running is one client of the device (AddDeviceClient +
// StartIO), leaving the running state ends it (StopIO + RemoveDeviceClient), so the application
// starts and stops its recording as on the PulseAudio road.
//
// The node takes the graph's quantum and asks for none (no latency, no forced quantum or rate):
// a program recording it sets the graph's pace as it would alone. Its format is 32-bit float
// stereo at the device's rate, which the host sets to the graph's before publishing (so nothing
// converts between the node and the graph).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <llib/vdevice/lvadinterface.h>

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace audiohost {

class NativeDevice;

class PipeWireRoad {
public:
    PipeWireRoad();
    ~PipeWireRoad();
    PipeWireRoad(const PipeWireRoad&) = delete;
    PipeWireRoad& operator=(const PipeWireRoad&) = delete;

    // Connects to the PipeWire server of this session, never starting one. `lostSignal` is sent to
    // this process when the connection is lost later (the server ended or restarted). False with
    // `why` when no PipeWire server answers.
    bool Connect(int lostSignal, std::string& why);

    // Publishes one device as a node named after `deviceName`. False (logged) when the server
    // refused the node. While a node of another program carries the same name (the application
    // publishes the device itself while its road runs), the device's node is withdrawn, and it is
    // published again when that node goes: the graph never holds two devices of one name for long.
    bool Publish(LVADDriverRef driver, LVADObjectID device, LVADObjectID stream, const std::string& deviceName,
                 uint32_t rate);

    // Stops every device's clients and removes the nodes.
    void UnpublishAll();

    // The clock rate the server runs its graph at, from the core's properties on this connection
    // (0 when it did not say).
    int GraphRate() const { return mGraphRate; }

private:
    friend class NativeDevice;
    // Thread loop locked: withdraws or publishes again each device as other programs' nodes come
    // and go.
    void Reconcile();
    // Another node of the graph named as `device`'s (SPA_ID_INVALID: none).
    uint32_t OtherNode(const NativeDevice& device) const;
    pw_thread_loop* mLoop = nullptr;
    pw_context* mContext = nullptr;
    pw_core* mCore = nullptr;
    struct CoreHook;
    std::unique_ptr<CoreHook> mHook;
    int mLostSignal = 0;
    int mGraphRate = 0;
    bool mConnected = false;
    bool mQuitting = false;
    std::vector<std::unique_ptr<NativeDevice>> mDevices;
    std::map<uint32_t, std::string> mNodeNames;  // every node of the graph by id (loop thread)
};

// The node name and description a device of that name is published under (also the PulseAudio
// road's source name and description, so the application finds it by the same name on either).
std::string NodeNameOf(const std::string& deviceName);
std::string DescriptionOf(const std::string& deviceName);

}  // namespace audiohost
