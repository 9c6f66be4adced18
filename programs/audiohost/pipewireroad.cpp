#include "pipewireroad.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <platform/audio.h>

#include <llib/system/lrealtime.h>

#include "deviceclient.h"
#include "hostlog.h"

namespace audiohost {

namespace {

constexpr uint32_t kReadInput = LVADCode("read");
constexpr uint32_t kBytesPerFrame = 8;  // 32-bit float stereo
// The icon desktops show for the device: a microphone, as for other inputs.
constexpr const char* kIconName = "audio-input-microphone";
// Carried by the node, as by the PulseAudio road's modules: the host that made it.
constexpr const char* kPidProperty = "quelor.host.pid";
// The longest a node's cycle may have begun before its process callback and still be the cycle's
// start (a data thread woken that late has lost the cycle anyway).
constexpr uint64_t kMostCycleAgeNs = 500000000;

}  // namespace

std::string DescriptionOf(const std::string& deviceName) {
    // Text from a plug-in also becomes part of module arguments on the PulseAudio road: only
    // characters that cannot end a quoted value or start a new argument are kept.
    std::string out;
    for (unsigned char c : deviceName) {
        if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.' || c == '(' || c == ')')
            out += char(c);
        else
            out += '_';
    }
    if (out.empty()) out = "Virtual Device";
    return out.substr(0, 120);
}

std::string NodeNameOf(const std::string& deviceName) {
    std::string out;
    for (unsigned char c : deviceName) out += std::isalnum(c) ? char(std::tolower(c)) : '_';
    if (out.empty()) out = "virtual_device";
    return out.substr(0, 120);
}

// ---- one device as a node ----------------------------------------------------------------------

class NativeDevice {
public:
    NativeDevice(PipeWireRoad& road, LVADDriverRef driver, LVADObjectID device, LVADObjectID stream)
        : mRoad(road), mDriver(driver), mDevice(device), mStream(stream) {}
    ~NativeDevice() { Unpublish(); }

    const std::string& NodeName() const { return mNodeName; }
    bool Published() const { return mPwStream != nullptr; }
    // The node's id in the graph; SPA_ID_INVALID while the server has not bound it yet.
    uint32_t NodeId() const { return mPwStream ? pw_stream_get_node_id(mPwStream) : SPA_ID_INVALID; }

    void Name(const std::string& deviceName, uint32_t rate) {
        mDescription = DescriptionOf(deviceName);
        mNodeName = NodeNameOf(deviceName);
        mRate = rate;
    }

    // Thread loop locked by the caller: publishes the node and waits until the server has it (or
    // the node was withdrawn meanwhile for another program's of the same name).
    bool Publish() {
        if (!Begin()) return false;
        // Published once the server has the node: a recorder can find it from then on.
        for (;;) {
            if (!mPwStream) return true;
            const pw_stream_state st = pw_stream_get_state(mPwStream, nullptr);
            if (st == PW_STREAM_STATE_PAUSED || st == PW_STREAM_STATE_STREAMING) break;
            if (st == PW_STREAM_STATE_ERROR || st == PW_STREAM_STATE_UNCONNECTED) {
                const char* error = nullptr;
                pw_stream_get_state(mPwStream, &error);
                Log("the server refused the node of \"%s\": %s", mDescription.c_str(), error ? error : "no reason");
                return false;
            }
            pw_thread_loop_wait(mRoad.mLoop);
        }
        Log("published \"%s\" as node %s (id %u, %u Hz, the graph's quantum)", mDescription.c_str(), mNodeName.c_str(),
            pw_stream_get_node_id(mPwStream), mRate);
        return true;
    }

    // Thread loop locked (a loop callback may call it): makes and connects the node without waiting
    // for the server.
    bool Begin() {
        const std::string& name = mNodeName;
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME, name.c_str(),
            PW_KEY_NODE_DESCRIPTION, mDescription.c_str(), PW_KEY_NODE_NICK, mDescription.c_str(),
            PW_KEY_MEDIA_NAME, mDescription.c_str(), PW_KEY_NODE_VIRTUAL, "true", PW_KEY_NODE_WANT_DRIVER, "true",
            PW_KEY_DEVICE_ICON_NAME, kIconName, PW_KEY_MEDIA_ICON_NAME, kIconName,
            // What PulseAudio clients read of a source: its class and icon under PulseAudio's keys.
            "device.class", "filter", "device.icon_name", kIconName, "device.description", mDescription.c_str(),
            kPidProperty, std::to_string(getpid()).c_str(), nullptr);
        if (!props) return false;
        mPwStream = pw_stream_new(mRoad.mCore, (mDescription + " IO").c_str(), props);
        if (!mPwStream) {
            Log("cannot make the node of \"%s\": %s", mDescription.c_str(), std::strerror(errno));
            return false;
        }
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &NativeDevice::OnStateChanged;
            e.process = &NativeDevice::OnProcess;
            return e;
        }();
        pw_stream_add_listener(mPwStream, &mListener, &events, this);

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = mRate;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        // The session manager links recorders to the node; the node itself asks for no link.
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS);
        const int res = pw_stream_connect(mPwStream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
        if (res < 0) {
            Log("cannot connect the node of \"%s\": %s", mDescription.c_str(), spa_strerror(res));
            return false;
        }
        return true;
    }

    // Thread loop locked by the caller.
    void Unpublish() {
        if (mRunning) Stopped();
        if (mPwStream) {
            spa_hook_remove(&mListener);
            pw_stream_destroy(mPwStream);
            mPwStream = nullptr;
        }
    }

private:
    // The node began to run: a program records it.
    void Started() {
        const uint32_t client = ++mClientNumber;
        if (!StartDeviceClient(mDriver, mDevice, client)) return;
        mRunning = true;
        Log("client %u started (1 running)", client);
    }

    // The node no longer runs: its last recorder went.
    void Stopped() {
        mRunning = false;
        StopDeviceClient(mDriver, mDevice, mClientNumber);
        Log("client %u stopped (0 running)", mClientNumber);
    }

    // The thread loop's thread, loop locked.
    static void OnStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error) {
        auto* self = static_cast<NativeDevice*>(data);
        if (state == PW_STREAM_STATE_STREAMING && !self->mRunning) self->Started();
        else if (state != PW_STREAM_STATE_STREAMING && self->mRunning) self->Stopped();
        if (state == PW_STREAM_STATE_ERROR)
            Log("the node of \"%s\" failed: %s", self->mDescription.c_str(), error ? error : "no reason");
        // Bound now: whether another program's node has the same name can be told.
        if (old == PW_STREAM_STATE_CONNECTING && state == PW_STREAM_STATE_PAUSED) self->mRoad.Reconcile();
        pw_thread_loop_signal(self->mRoad.mLoop, false);
    }

    // The IO cycle, on PipeWire's data thread: real-time.
    static void OnProcess(void* data) {
        auto* self = static_cast<NativeDevice*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->mPwStream);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        if (!d.data) {
            pw_stream_queue_buffer(self->mPwStream, b);
            return;
        }
        uint32_t frames = d.maxsize / kBytesPerFrame;
        if (b->requested) frames = uint32_t(std::min<uint64_t>(b->requested, frames));
        double sampleTime = 0;
        uint64_t hostTime = 0, seed = 0;
        (*self->mDriver)->GetZeroTimeStamp(self->mDriver, self->mDevice, 0, &sampleTime, &hostTime, &seed);
        LVADIOCycleInfo cycle{self->mCycle++, 0, self->CycleStart(), 0, 0};
        const LVADStatus st = (*self->mDriver)->DoIOOperation(self->mDriver, self->mDevice, self->mStream, 0,
                                                              kReadInput, frames, &cycle, d.data, nullptr);
        if (st != kLVADNoError) std::memset(d.data, 0, size_t(frames) * kBytesPerFrame);
        d.chunk->offset = 0;
        d.chunk->stride = kBytesPerFrame;
        d.chunk->size = frames * kBytesPerFrame;
        pw_stream_queue_buffer(self->mPwStream, b);
    }

    // Data thread: when the graph's cycle began (its driver's clock, the host's monotonic clock),
    // so that the plug-in keeps the road one cycle behind the engine's blocks, which the same
    // graph cycles bring. 0 (the plug-in then keeps time as on a clock of its own) when the graph
    // gives no time or one that cannot be this cycle's.
    uint64_t CycleStart() const {
        pw_time time{};
        if (pw_stream_get_time_n(mPwStream, &time, sizeof time) < 0 || time.now <= 0) return 0;
        const uint64_t start = uint64_t(time.now), now = LVADHostTimeNow();
        return start <= now && now - start < kMostCycleAgeNs ? start : 0;
    }

    PipeWireRoad& mRoad;
    LVADDriverRef mDriver;
    LVADObjectID mDevice;
    LVADObjectID mStream;
    std::string mDescription;
    std::string mNodeName;
    uint32_t mRate = 44100;
    pw_stream* mPwStream = nullptr;
    spa_hook mListener{};
    bool mRunning = false;
    uint32_t mClientNumber = 0;
    uint64_t mCycle = 0;  // data thread only
};

// ---- the connection ----------------------------------------------------------------------------

struct PipeWireRoad::CoreHook {
    spa_hook core{};
    pw_registry* registry = nullptr;
    spa_hook registryHook{};
    int syncSeq = -1;
    bool synced = false;
};

PipeWireRoad::PipeWireRoad() { pw_init(nullptr, nullptr); }

PipeWireRoad::~PipeWireRoad() {
    if (mLoop) {
        pw_thread_loop_lock(mLoop);
        mQuitting = true;
        UnpublishAll();
        if (mHook) {
            spa_hook_remove(&mHook->core);
            if (mHook->registry) {
                spa_hook_remove(&mHook->registryHook);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(mHook->registry));
            }
        }
        if (mCore) pw_core_disconnect(mCore);
        pw_thread_loop_unlock(mLoop);
        pw_thread_loop_stop(mLoop);
    }
    if (mContext) pw_context_destroy(mContext);
    if (mLoop) pw_thread_loop_destroy(mLoop);
}

bool PipeWireRoad::Connect(int lostSignal, std::string& why) {
    mLostSignal = lostSignal;
    mLoop = pw_thread_loop_new("host-pw", nullptr);
    if (!mLoop) {
        why = "cannot make a PipeWire loop";
        return false;
    }
    mContext = pw_context_new(pw_thread_loop_get_loop(mLoop), nullptr, 0);
    if (!mContext) {
        why = "cannot make a PipeWire context";
        return false;
    }
    if (pw_thread_loop_start(mLoop) < 0) {
        why = "cannot start the PipeWire loop";
        return false;
    }
    pw_thread_loop_lock(mLoop);
    // Never a server of our own: libpipewire starts none, and the socket is the session's.
    mCore = pw_context_connect(mContext, nullptr, 0);
    if (!mCore) {
        why = std::string("no PipeWire server answers (") + std::strerror(errno) + ")";
        pw_thread_loop_unlock(mLoop);
        return false;
    }
    mHook = std::make_unique<CoreHook>();
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        // The core's information comes before the answer to the first round trip below.
        e.info = [](void* data, const pw_core_info* info) {
            auto* self = static_cast<PipeWireRoad*>(data);
            if (info && info->props)
                self->mGraphRate = platform::audio::PipeWireClockRate(spa_dict_lookup(info->props, "default.clock.rate"));
        };
        e.done = [](void* data, uint32_t id, int seq) {
            auto* self = static_cast<PipeWireRoad*>(data);
            if (id == PW_ID_CORE && seq == self->mHook->syncSeq) self->mHook->synced = true;
            pw_thread_loop_signal(self->mLoop, false);
        };
        e.error = [](void* data, uint32_t id, int, int res, const char* message) {
            auto* self = static_cast<PipeWireRoad*>(data);
            if (id == PW_ID_CORE && res == -EPIPE) {
                const bool wasConnected = self->mConnected;
                self->mConnected = false;
                // The main thread waits for the server to come back.
                if (wasConnected && !self->mQuitting) kill(getpid(), self->mLostSignal);
            } else if (id == PW_ID_CORE) {
                Log("PipeWire: %s", message ? message : spa_strerror(res));
            }
            pw_thread_loop_signal(self->mLoop, false);
        };
        return e;
    }();
    pw_core_add_listener(mCore, &mHook->core, &events, this);
    // Every node of the graph by name: a device is published only while no other program's node
    // carries its name (the application publishes the device itself while its road runs).
    mHook->registry = pw_core_get_registry(mCore, PW_VERSION_REGISTRY, 0);
    if (mHook->registry) {
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
                auto* self = static_cast<PipeWireRoad*>(data);
                if (!type || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
                const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
                if (!name) return;
                self->mNodeNames[id] = name;
                self->Reconcile();
            };
            e.global_remove = [](void* data, uint32_t id) {
                auto* self = static_cast<PipeWireRoad*>(data);
                if (self->mNodeNames.erase(id)) self->Reconcile();
            };
            return e;
        }();
        pw_registry_add_listener(mHook->registry, &mHook->registryHook, &registryEvents, this);
    }
    mConnected = true;
    // One round trip: the server has taken the connection once it is answered.
    mHook->syncSeq = pw_core_sync(mCore, PW_ID_CORE, 0);
    while (!mHook->synced && mConnected) pw_thread_loop_wait(mLoop);
    const bool ok = mConnected;
    pw_thread_loop_unlock(mLoop);
    if (!ok) why = "the PipeWire server closed the connection";
    return ok;
}

bool PipeWireRoad::Publish(LVADDriverRef driver, LVADObjectID device, LVADObjectID stream,
                           const std::string& deviceName, uint32_t rate) {
    pw_thread_loop_lock(mLoop);
    mDevices.push_back(std::make_unique<NativeDevice>(*this, driver, device, stream));
    NativeDevice& node = *mDevices.back();
    node.Name(deviceName, rate);
    bool ok = true;
    if (const uint32_t other = OtherNode(node); other != SPA_ID_INVALID)
        Log("node %u of another program publishes %s: this host publishes it once that node goes", other,
            node.NodeName().c_str());
    else
        ok = node.Publish();
    if (!ok) mDevices.pop_back();
    pw_thread_loop_unlock(mLoop);
    return ok;
}

uint32_t PipeWireRoad::OtherNode(const NativeDevice& device) const {
    const uint32_t own = device.NodeId();
    for (const auto& [id, name] : mNodeNames)
        if (name == device.NodeName() && id != own) return id;
    return SPA_ID_INVALID;
}

void PipeWireRoad::Reconcile() {
    if (mQuitting) return;
    for (auto& d : mDevices) {
        if (d->Published() && d->NodeId() == SPA_ID_INVALID) continue;  // not bound yet: cannot tell ours apart
        const uint32_t other = OtherNode(*d);
        if (d->Published() && other != SPA_ID_INVALID) {
            Log("node %u of another program publishes %s: this host's node goes while it is there", other,
                d->NodeName().c_str());
            d->Unpublish();
        } else if (!d->Published() && other == SPA_ID_INVALID) {
            Log("no other program publishes %s any more: publishing it again", d->NodeName().c_str());
            if (!d->Begin()) d->Unpublish();
        }
    }
}

void PipeWireRoad::UnpublishAll() {
    if (!mLoop) return;
    pw_thread_loop_lock(mLoop);  // recursive: the destructor holds it already
    for (auto& d : mDevices) d->Unpublish();
    mDevices.clear();
    pw_thread_loop_unlock(mLoop);
}

}  // namespace audiohost
