// quelor-audiohost: the audio server stand-in. It loads the plug-in bundles of the plug-in folder,
// answers their host calls, and publishes each device they offer on the sound server that answers.
// Which road runs is decided at every connection, and the log says which and why:
//
// On PipeWire (its PulseAudio-compatible server names it, or only PipeWire itself answers) each
// device is a native node of this process, media.class Audio/Source, driven by the graph: see
// pipewireroad.h. No module is loaded; modules a host of the other road left are removed.
//
// On PulseAudio:
//
//   plug-in --DoIOOperation--> playback stream --> null sink "<device> Feed"
//                                                    '-- monitor --> remap source "<device>"
//
// Recording programs see the remap source. Each source-output that appears on it is one client of
// the device (AddDeviceClient + StartIO); each one that leaves or moves away ends it (StopIO +
// RemoveDeviceClient). The playback stream is corked while the device has no client, so an idle
// host costs nothing. The modules the host loaded are unloaded when it exits (SIGINT, SIGTERM,
// SIGHUP). A host that died (killed, crashed) leaves its modules loaded, and recording programs stay
// on its source hearing silence: the next host takes those modules over and feeds them, so the
// recordings hear the device again; leftovers it cannot use are removed. (The same road also works
// on PipeWire's PulseAudio-compatible server, where the code allows for its differences: it answers
// load-module before the source exists, reuses module indices at once, allows two sinks of one
// name, and keeps its own rate for a remapped source.)
//
// On either road, when the server goes away the host waits for it to come back and publishes its
// devices again.
//
// Usage: quelor-audiohost [--plug-ins=FOLDER] | --help | --version   (default $XDG_DATA_HOME/quelor/Plug-Ins/HAL)
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <llib/core/lcfstring.h>
#include <llib/core/lversion.h>
#include <llib/data/lplist.h>
#include <llib/system/lrealtime.h>
#include <llib/vdevice/lvadbundle.h>

#include <platform/options.h>

#include "bundle.h"
#include "deviceclient.h"
#include "hostlog.h"
#include "pipewireroad.h"
#include "ioqueue.h"

namespace {

constexpr uint32_t kReadInput = LVADCode("read");
constexpr const char* kFeedSinkPrefix = "quelor_vd_feed_";
// Carried by the properties of every sink and source the host loads, with its process id.
constexpr const char* kPidTag = "quelor.host.pid=";
// The same process id on the host's IO stream into the feed sink: a host that took over the modules
// of one that died feeds them, and no third host may take them away from it.
constexpr const char* kStreamPidProperty = "quelor.host.pid";
// How long a loaded module may take to show its sink or source: a busy machine, a server starting.
constexpr int kDeviceDeadlineMs = 20000;
// How long the server may take to set up the IO stream into the feed sink: 2 s, doubled after each
// time it did not (a machine too busy to do it in 2 s), up to 8 s.
constexpr int kStreamDeadlineMs = 2000;
constexpr int kStreamDeadlineMaxMs = 8000;
int gStreamDeadlineMs = kStreamDeadlineMs;
// Sent to ourselves when the connection to the server is lost; the main thread reconnects.
constexpr int kServerLost = SIGUSR1;
// The IO stream into the feed sink: the steps the server asks for. What it keeps queued (sink
// included, the stream asks for latency adjustment) follows LIOQueuePolicy: starting a run with a
// queue of 20 ms let the server run dry on a busy machine, and the late burst that followed left
// audio in the plug-in's ring for its trim to drop.
// Steps of 10 ms would wake the host half as often, but beside the short queue they leave the
// sink almost no latency of its own: the stream then ran dry in small pieces, the server took more
// than real time from the plug-in's ring, and its shortfalls came out as clicks of about 1 ms.
constexpr uint32_t kIORequestFrames = 220;  // about 5 ms
// Frames of one IO cycle (the device's IO buffer size).
constexpr uint32_t kIOCycleFrames = 128;

using audiohost::Log;

// A host killed by its parent stays a zombie until reaped: that is not alive either. Nor is a
// number the system gave to some other process's thread since (the kernel answers for a thread's
// id as for a process's, and threads take their ids from the same numbers).
bool Alive(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return true;  // cannot tell: keep its modules
    char line[256];
    char state = 0;
    long tgid = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "State:", 6) == 0) std::sscanf(line + 6, " %c", &state);
        else if (std::strncmp(line, "Tgid:", 5) == 0) tgid = std::strtol(line + 5, nullptr, 10);
    }
    std::fclose(f);
    if (state == 'Z' || state == 'X') return false;
    return tgid < 0 || tgid == long(pid);
}

// The process id a module's arguments carry in kPidTag (0 when none).
long TaggedPid(const std::string& argument) {
    const size_t at = argument.find(kPidTag);
    if (at == std::string::npos) return 0;
    const char* digits = argument.c_str() + at + std::strlen(kPidTag);
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    return end == digits || errno != 0 || pid <= 0 ? 0 : pid;
}

// The value of an unquoted key=value word of a module's arguments ("" when absent).
std::string ModuleArgument(const std::string& argument, const std::string& key) {
    for (size_t at = 0; at < argument.size();) {
        const size_t end = std::min(argument.find(' ', at), argument.size());
        if (argument.compare(at, key.size() + 1, key + "=") == 0 && at + key.size() + 1 <= end)
            return argument.substr(at + key.size() + 1, end - at - key.size() - 1);
        at = end + 1;
    }
    return {};
}

// A module of ours that an earlier host loaded.
struct ModuleInfo {
    uint32_t index;
    std::string name;
    std::string argument;
};

// ---- host calls --------------------------------------------------------------------------------

// What a plug-in reaches of the host. Storage is one property list per bundle identifier.
class Host final : public LVADHost {
public:
    Host(std::string storagePath, LVADDriverRef driver) : mPath(std::move(storagePath)), mDriver(driver) {
        mStore.CreateFromFile(mPath.c_str());
    }
    ~Host() {
        for (auto& t : mWorkers) t.join();
    }

    LVADStatus PropertiesChanged(LVADObjectID object, uint32_t count, const LVADPropertyAddress* addresses) override {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t s = addresses[i].selector;
            Log("object %u: property '%c%c%c%c' changed", object, char(s >> 24), char(s >> 16), char(s >> 8),
                char(s));
        }
        return kLVADNoError;
    }

    LVADStatus CopyFromStorage(const char* key, LPlistValue** out) override {
        if (!key || !out) return kLVADIllegalOperation;
        std::lock_guard<std::mutex> lock(mMutex);
        const LPlistValue* v = mStore.dictionary ? mStore.dictionary->Get(key) : nullptr;
        *out = v ? new LPlistValue(*v) : nullptr;
        return v ? kLVADNoError : kLVADUnknownProperty;
    }

    LVADStatus WriteToStorage(const char* key, const LPlistValue& value) override {
        if (!key) return kLVADIllegalOperation;
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mStore.dictionary) mStore.dictionary = new LPlistValue(LPLIST_DICT);
        mStore.dictionary->Set(key, new LPlistValue(value));
        return mStore.WriteToFile(mPath.c_str()) ? kLVADNoError : kLVADUnspecifiedError;
    }

    LVADStatus DeleteFromStorage(const char* key) override {
        if (!key) return kLVADIllegalOperation;
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStore.dictionary && mStore.dictionary->Remove(key)) mStore.WriteToFile(mPath.c_str());
        return kLVADNoError;
    }

    LVADStatus RequestDeviceConfigurationChange(LVADObjectID device, uint64_t action, void* info) override {
        // Never inside the plug-in's own call: it may hold its locks.
        std::lock_guard<std::mutex> lock(mMutex);
        LVADDriverRef driver = mDriver;
        mWorkers.emplace_back([driver, device, action, info] {
            const LVADStatus st = (*driver)->PerformDeviceConfigurationChange(driver, device, action, info);
            Log("device %u: configuration change %llu: %d", device, (unsigned long long)action, int(st));
        });
        return kLVADNoError;
    }

private:
    std::string mPath;
    LVADDriverRef mDriver;
    std::mutex mMutex;
    LPlist mStore;
    std::vector<std::thread> mWorkers;
};

// ---- PulseAudio --------------------------------------------------------------------------------

class Pulse {
public:
    bool Connect() {
        mLoop = pa_threaded_mainloop_new();
        if (!mLoop) return false;
        pa_threaded_mainloop_set_name(mLoop, "host-io");
        mContext = pa_context_new(pa_threaded_mainloop_get_api(mLoop), "Quelor audio host");
        if (!mContext) return false;
        pa_context_set_state_callback(mContext, &Pulse::OnContextState, this);
        // Never a server of our own: one started while the real one restarts would take its socket.
        if (pa_context_connect(mContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        pa_threaded_mainloop_lock(mLoop);
        if (pa_threaded_mainloop_start(mLoop) < 0) {
            pa_threaded_mainloop_unlock(mLoop);
            return false;
        }
        for (;;) {
            const pa_context_state_t st = pa_context_get_state(mContext);
            if (st == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(st)) {
                pa_threaded_mainloop_unlock(mLoop);
                return false;
            }
            pa_threaded_mainloop_wait(mLoop);
        }
        // The loop thread runs the IO cycle: real-time where the system grants it (itself or
        // through RealtimeKit), else the best nice level; raised before any stream exists.
        pa_threaded_mainloop_once_unlocked(mLoop, [](pa_threaded_mainloop*, void*) { LRaiseCallingAudioThread(); },
                                           nullptr);
        pa_threaded_mainloop_unlock(mLoop);
        return true;
    }

    ~Pulse() {
        if (mLoop) pa_threaded_mainloop_stop(mLoop);
        if (mContext) {
            pa_context_disconnect(mContext);
            pa_context_unref(mContext);
        }
        if (mLoop) pa_threaded_mainloop_free(mLoop);
    }

    pa_threaded_mainloop* Loop() const { return mLoop; }
    pa_context* Context() const { return mContext; }

    // The name the server gives itself ("pulseaudio", "PulseAudio (on PipeWire 0.3.65)").
    std::string ServerName() {
        struct Ctx { Pulse* self; std::string name; } ctx{this, {}};
        pa_threaded_mainloop_lock(mLoop);
        Wait(pa_context_get_server_info(mContext, [](pa_context*, const pa_server_info* i, void* u) {
            auto* c = static_cast<Ctx*>(u);
            if (i && i->server_name) c->name = i->server_name;
            pa_threaded_mainloop_signal(c->self->mLoop, 0);
        }, &ctx));
        pa_threaded_mainloop_unlock(mLoop);
        return ctx.name;
    }
    bool Failed() const { return mFailed; }

    // Runs an operation made under the loop lock and waits for it to end (lock held by caller).
    void Wait(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mLoop);
        pa_operation_unref(op);
    }

    // Loads a module and answers its index (PA_INVALID_INDEX on failure). Lock held by caller.
    uint32_t LoadModule(const char* name, const std::string& args) {
        struct Ctx { Pulse* self; uint32_t index; } ctx{this, PA_INVALID_INDEX};
        Wait(pa_context_load_module(mContext, name, args.c_str(), [](pa_context*, uint32_t idx, void* u) {
            auto* c = static_cast<Ctx*>(u);
            c->index = idx;
            pa_threaded_mainloop_signal(c->self->mLoop, 0);
        }, &ctx));
        return ctx.index;
    }

    void UnloadModule(uint32_t index) {
        Wait(pa_context_unload_module(mContext, index, [](pa_context*, int, void* u) {
            pa_threaded_mainloop_signal(static_cast<Pulse*>(u)->mLoop, 0);
        }, this));
    }

    // Modules that a host no longer running left behind: a sink or source tagged with a process id
    // that is not alive (or with ours, from before the server went away and came back). Indices
    // alone say nothing (PipeWire gives a freed index to the next module at once), and a host that
    // is still running keeps what it loaded, or what it took over from a dead one (its IO stream
    // into the feed sink carries its process id). Lock held by caller.
    std::vector<ModuleInfo> LeftoverModules() {
        struct Ctx {
            Pulse* self;
            std::vector<ModuleInfo> modules;
            std::map<uint32_t, std::pair<uint32_t, std::string>> sinks;  // index -> owner module, name
            std::set<uint32_t> fedSinks;  // sinks a living host other than us feeds
        } ctx{this, {}, {}, {}};
        Wait(pa_context_get_module_info_list(mContext, [](pa_context*, const pa_module_info* i, int eol, void* u) {
            auto* c = static_cast<Ctx*>(u);
            if (eol) { pa_threaded_mainloop_signal(c->self->mLoop, 0); return; }
            if (!i || !i->name || !i->argument) return;
            if (std::strcmp(i->name, "module-null-sink") != 0 && std::strcmp(i->name, "module-remap-source") != 0)
                return;
            const long pid = TaggedPid(i->argument);
            if (pid <= 0) return;
            // Ours are from a connection before this one: nothing is loaded yet when this runs.
            if (pid == long(getpid()) || !Alive(pid_t(pid)))
                c->modules.push_back({i->index, i->name, i->argument});
            else
                Log("module %u stays: its host %ld is running", i->index, pid);
        }, &ctx));
        if (ctx.modules.empty()) return {};
        Wait(pa_context_get_sink_info_list(mContext, [](pa_context*, const pa_sink_info* i, int eol, void* u) {
            auto* c = static_cast<Ctx*>(u);
            if (eol) { pa_threaded_mainloop_signal(c->self->mLoop, 0); return; }
            if (i && i->name) c->sinks[i->index] = {i->owner_module, i->name};
        }, &ctx));
        Wait(pa_context_get_sink_input_info_list(mContext, [](pa_context*, const pa_sink_input_info* i, int eol, void* u) {
            auto* c = static_cast<Ctx*>(u);
            if (eol) { pa_threaded_mainloop_signal(c->self->mLoop, 0); return; }
            const char* tag = i && i->proplist ? pa_proplist_gets(i->proplist, kStreamPidProperty) : nullptr;
            const long pid = tag ? std::strtol(tag, nullptr, 10) : 0;
            if (pid > 0 && pid != long(getpid()) && Alive(pid_t(pid))) c->fedSinks.insert(i->sink);
        }, &ctx));
        std::set<uint32_t> inUse;
        std::set<std::string> inUseMonitors;
        for (uint32_t sink : ctx.fedSinks) {
            auto it = ctx.sinks.find(sink);
            if (it == ctx.sinks.end()) continue;
            Log("sink %s stays: a running host feeds it", it->second.second.c_str());
            inUse.insert(it->second.first);
            inUseMonitors.insert(it->second.second + ".monitor");
        }
        std::vector<ModuleInfo> out;
        for (const ModuleInfo& m : ctx.modules)
            if (!inUse.count(m.index) && !inUseMonitors.count(ModuleArgument(m.argument, "master"))) out.push_back(m);
        return out;
    }

    // The index of the sink or source of that name made by that module (PA_INVALID_INDEX when it
    // does not exist yet); `rate` is set to its rate. Lock held by caller.
    uint32_t DeviceIndex(bool source, const std::string& name, uint32_t module, uint32_t* rate = nullptr) {
        DeviceQuery q{this, name, module, PA_INVALID_INDEX, 0};
        if (source)
            Wait(pa_context_get_source_info_list(mContext, &Pulse::OnDeviceInfo<pa_source_info>, &q));
        else
            Wait(pa_context_get_sink_info_list(mContext, &Pulse::OnDeviceInfo<pa_sink_info>, &q));
        if (rate) *rate = q.rate;
        return q.index;
    }

    // Subscribes to sinks, sources and source-outputs; `callback` sees every event after
    // DeviceEvent() has counted it. Lock held by caller.
    void Subscribe(pa_context_subscribe_cb_t callback) {
        pa_context_set_subscribe_callback(mContext, callback, nullptr);
        Wait(pa_context_subscribe(
            mContext,
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                   PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
            [](pa_context*, int, void* u) { pa_threaded_mainloop_signal(static_cast<Pulse*>(u)->mLoop, 0); }, this));
    }

    // A sink or source came, changed or went (mainloop thread).
    void DeviceEvent() {
        ++mDeviceEvents;
        pa_threaded_mainloop_signal(mLoop, 0);
    }

    // Waits until `done` answers true, asking again whenever the loop is signalled, for at most `ms`.
    // False on time-out or when the connection is lost. Lock held by caller.
    bool WaitUntil(int ms, const std::function<bool()>& done) {
        struct Timer { Pulse* self; bool expired; } timer{this, false};
        pa_time_event* deadline = pa_context_rttime_new(
            mContext, pa_rtclock_now() + pa_usec_t(ms) * PA_USEC_PER_MSEC,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u) {
                auto* t = static_cast<Timer*>(u);
                t->expired = true;
                pa_threaded_mainloop_signal(t->self->mLoop, 0);
            },
            &timer);
        bool ok = false;
        while (!(ok = done()) && !timer.expired && deadline && PA_CONTEXT_IS_GOOD(pa_context_get_state(mContext)))
            pa_threaded_mainloop_wait(mLoop);
        if (deadline) pa_threaded_mainloop_get_api(mLoop)->time_free(deadline);
        return ok;
    }

    // Gives the connection up without unloading anything: what this host loaded stays for its next
    // connection to take over. Lock held by caller.
    void Abandon() {
        mFailed = true;
        mQuitting = true;
    }

    // Waits until `present` answers true, asking again after each sink or source event, for at most
    // `ms`. False on time-out or when the connection is lost. Lock held by caller.
    bool WaitFor(int ms, const std::function<bool()>& present) {
        uint64_t seen = 0;
        bool asked = false, found = false;
        WaitUntil(ms, [&] {
            if (!asked || seen != mDeviceEvents) {
                asked = true;
                seen = mDeviceEvents;
                found = present();
            }
            return found;
        });
        return found;
    }

private:
    static void OnContextState(pa_context* c, void* u) {
        auto* self = static_cast<Pulse*>(u);
        const pa_context_state_t st = pa_context_get_state(c);
        if (st == PA_CONTEXT_READY) self->mReady = true;
        if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
            self->mFailed = true;
            // Wakes the main thread, which waits for the server to come back. A connection that was
            // never made is reported by Connect() instead.
            if (self->mReady && !self->mQuitting) kill(getpid(), kServerLost);
        }
        pa_threaded_mainloop_signal(self->mLoop, 0);
    }

    template <typename Info>
    static void OnDeviceInfo(pa_context*, const Info* i, int eol, void* u) {
        auto* c = static_cast<DeviceQuery*>(u);
        if (eol) {
            pa_threaded_mainloop_signal(c->self->mLoop, 0);
            return;
        }
        // A module makes one sink or source; PulseAudio renames it when the name is taken.
        if (i && i->name && i->owner_module == c->module &&
            (c->name == i->name || std::strncmp(i->name, (c->name + ".").c_str(), c->name.size() + 1) == 0)) {
            c->index = i->index;
            c->rate = i->sample_spec.rate;
        }
    }

    pa_threaded_mainloop* mLoop = nullptr;
    pa_context* mContext = nullptr;
    bool mReady = false;
    bool mFailed = false;
    uint64_t mDeviceEvents = 0;

    struct DeviceQuery {
        Pulse* self;
        std::string name;
        uint32_t module;
        uint32_t index;
        uint32_t rate;
    };

public:
    bool mQuitting = false;
};

// One published device: its modules, its playback stream and its clients.
class PublishedDevice {
public:
    PublishedDevice(Pulse& pulse, LVADDriverRef driver, LVADObjectID device, LVADObjectID stream, int number)
        : mPulse(pulse), mDriver(driver), mDevice(device), mStream(stream), mNumber(number) {}

    // Loads the modules, or takes over those a host that died left for this device, and makes the
    // stream (lock held by caller). What is taken over is removed from `leftovers`.
    bool Publish(const std::string& deviceName, std::vector<ModuleInfo>& leftovers) {
        const std::string description = audiohost::DescriptionOf(deviceName);
        mSourceName = audiohost::NodeNameOf(deviceName);
        if (TakeOver(description, leftovers)) return Connect(description);
        // A source of this name that cannot be taken over (its feed sink is gone) would make the
        // server rename ours.
        for (auto m = leftovers.begin(); m != leftovers.end();) {
            if (m->name == "module-remap-source" && ModuleArgument(m->argument, "source_name") == mSourceName) {
                Log("removing module %u left by an earlier host", m->index);
                mPulse.UnloadModule(m->index);
                m = leftovers.erase(m);
            } else {
                ++m;
            }
        }
        // The feed sink is ours alone: PipeWire would let a second host make one of the same name.
        mSinkName = kFeedSinkPrefix + std::to_string(getpid()) + "_" + std::to_string(mNumber);
        const std::string tag = kPidTag + std::to_string(getpid());
        // PulseAudio makes the source 44100 Hz; PipeWire gives it the rate of its graph whatever it
        // is asked, and converts from the feed.
        const std::string formatArgs = " format=float32le rate=44100 channels=2 channel_map=front-left,front-right";
        mSinkModule = mPulse.LoadModule(
            "module-null-sink", "sink_name=" + mSinkName + formatArgs + " norewinds=1 sink_properties=\"" + tag +
                                    " device.description='" + description + " Feed'\"");
        if (mSinkModule == PA_INVALID_INDEX) {
            Log("cannot load the null sink for \"%s\"", description.c_str());
            return false;
        }
        mSourceModule = mPulse.LoadModule(
            "module-remap-source", "source_name=" + mSourceName + " master=" + mSinkName + ".monitor" + formatArgs +
                                       " master_channel_map=front-left,front-right remix=no"
                                       " source_properties=\"" + tag + " device.description='" + description + "'\"");
        if (mSourceModule == PA_INVALID_INDEX) {
            Log("cannot load the remap source for \"%s\"", description.c_str());
            return false;
        }
        return Connect(description);
    }

    // Finds the device's source and feed sink and connects the IO stream to the sink (lock held by
    // caller).
    bool Connect(const std::string& description) {
        // Answering load-module does not mean the sink and source exist yet (PipeWire makes them
        // afterwards): a recorder can only be told apart once the source's index is known.
        uint32_t rate = 0;
        const bool there = mPulse.WaitFor(kDeviceDeadlineMs, [&] {
            mSourceIndex = mPulse.DeviceIndex(true, mSourceName, mSourceModule, &rate);
            return mSourceIndex != PA_INVALID_INDEX && mPulse.DeviceIndex(false, mSinkName, mSinkModule) != PA_INVALID_INDEX;
        });
        if (!there) {
            Log("the source or sink of \"%s\" did not appear", description.c_str());
            return false;
        }

        pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, 44100, 2};
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, kStreamPidProperty, std::to_string(getpid()).c_str());
        mPaStream = pa_stream_new_with_proplist(mPulse.Context(), (description + " IO").c_str(), &ss, nullptr, props);
        pa_proplist_free(props);
        if (!mPaStream) return false;
        pa_stream_set_write_callback(mPaStream, &PublishedDevice::OnWrite, this);
        pa_stream_set_state_callback(mPaStream, [](pa_stream*, void* u) {
            pa_threaded_mainloop_signal(static_cast<PublishedDevice*>(u)->mPulse.Loop(), 0);
        }, this);
        pa_stream_set_underflow_callback(mPaStream, &PublishedDevice::OnUnderflow, this);
        mQueue.Restart();
        const pa_buffer_attr attr = QueueAttr();
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                             PA_STREAM_DONT_MOVE | PA_STREAM_NO_REMIX_CHANNELS |
                                             PA_STREAM_NO_REMAP_CHANNELS);
        if (pa_stream_connect_playback(mPaStream, mSinkName.c_str(), &attr, flags, nullptr, nullptr) < 0) return false;
        // PipeWire's server answers a new stream only once its session manager has set the stream
        // up; one made while the session manager itself is starting may never be, and while it
        // waits the server answers no new client at all. Such a stream is given up (with the
        // connection) and the device published again on a new one.
        const bool settled = mPulse.WaitUntil(gStreamDeadlineMs, [&] {
            return pa_stream_get_state(mPaStream) != PA_STREAM_CREATING;
        });
        if (pa_stream_get_state(mPaStream) != PA_STREAM_READY) {
            if (!settled && PA_CONTEXT_IS_GOOD(pa_context_get_state(mPulse.Context()))) {
                Log("the sound server did not set up the IO stream of \"%s\" within %d ms", description.c_str(),
                    gStreamDeadlineMs);
                gStreamDeadlineMs = std::min(gStreamDeadlineMs * 2, kStreamDeadlineMaxMs);
                mTimedOut = true;
            }
            return false;
        }
        // Changing the queue's length is left to the server thread's next turn, out of the IO cycle.
        if (!mQueueChange) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(mPulse.Loop());
            mQueueChange = api->defer_new(api, &PublishedDevice::OnQueueChange, this);
            if (mQueueChange) api->defer_enable(mQueueChange, 0);
        }
        Log("published \"%s\" as source %s (index %u, %u Hz)", description.c_str(), mSourceName.c_str(), mSourceIndex,
            rate);
        return true;
    }

    // True when the server did not set the device up in time (see Connect).
    bool TimedOut() const { return mTimedOut; }

    // Stops every client and unloads the modules (lock held by caller).
    void Unpublish() {
        for (uint32_t c : std::set<uint32_t>(mClients)) RemoveClient(c);
        if (mQueueChange) {
            pa_threaded_mainloop_get_api(mPulse.Loop())->defer_free(mQueueChange);
            mQueueChange = nullptr;
        }
        if (mPaStream) {
            pa_stream_set_write_callback(mPaStream, nullptr, nullptr);
            pa_stream_set_underflow_callback(mPaStream, nullptr, nullptr);
            pa_stream_set_state_callback(mPaStream, nullptr, nullptr);
            pa_stream_disconnect(mPaStream);
            pa_stream_unref(mPaStream);
            mPaStream = nullptr;
        }
        // A server that went away took the modules with it.
        if (!mPulse.Failed()) {
            if (mSourceModule != PA_INVALID_INDEX) mPulse.UnloadModule(mSourceModule);
            if (mSinkModule != PA_INVALID_INDEX) mPulse.UnloadModule(mSinkModule);
        }
        mSourceModule = mSinkModule = PA_INVALID_INDEX;
    }

    // A source-output was seen on some source (mainloop thread).
    void SourceOutputSeen(uint32_t output, uint32_t source) {
        const bool ours = source == mSourceIndex && mSourceIndex != PA_INVALID_INDEX;
        const bool known = mClients.count(output) != 0;
        if (ours && !known) AddClient(output);
        else if (!ours && known) RemoveClient(output);
    }

    void SourceOutputGone(uint32_t output) {
        if (mClients.count(output)) RemoveClient(output);
    }

private:
    // A host that was killed leaves its null sink and remap source loaded, and recording programs
    // stay connected to the source, hearing silence. Taking the two modules over (instead of
    // replacing them) lets those recordings hear the device again without doing anything: the
    // source they read stays, and a new IO stream feeds its sink.
    bool TakeOver(const std::string& description, std::vector<ModuleInfo>& leftovers) {
        auto source = std::find_if(leftovers.begin(), leftovers.end(), [&](const ModuleInfo& m) {
            return m.name == "module-remap-source" && ModuleArgument(m.argument, "source_name") == mSourceName;
        });
        if (source == leftovers.end()) return false;
        const std::string master = ModuleArgument(source->argument, "master");
        const std::string suffix = ".monitor";
        if (master.size() <= suffix.size() || master.compare(master.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
        const std::string sink = master.substr(0, master.size() - suffix.size());
        auto feed = std::find_if(leftovers.begin(), leftovers.end(), [&](const ModuleInfo& m) {
            return m.name == "module-null-sink" && ModuleArgument(m.argument, "sink_name") == sink;
        });
        if (feed == leftovers.end()) return false;
        mSinkName = sink;
        mSinkModule = feed->index;
        mSourceModule = source->index;
        Log("taking over \"%s\" from a host that ended (modules %u and %u)", description.c_str(), mSinkModule,
            mSourceModule);
        leftovers.erase(std::remove_if(leftovers.begin(), leftovers.end(), [&](const ModuleInfo& m) {
            return m.index == mSinkModule || m.index == mSourceModule;
        }), leftovers.end());
        return true;
    }

    void AddClient(uint32_t client) {
        if (!audiohost::StartDeviceClient(mDriver, mDevice, client)) return;
        mClients.insert(client);
        Log("client %u started (%zu running)", client, mClients.size());
        if (mClients.size() == 1 && mPaStream) {
            // A new run starts on the long queue.
            const bool wasShort = mQueue.QueueFrames() != LIOQueuePolicy::kLongFrames;
            mQueue.Restart();
            if (wasShort) SetQueue();
            pa_operation* op = pa_stream_flush(mPaStream, nullptr, nullptr);
            if (op) pa_operation_unref(op);
            op = pa_stream_cork(mPaStream, 0, nullptr, nullptr);
            if (op) pa_operation_unref(op);
        }
    }

    void RemoveClient(uint32_t client) {
        mClients.erase(client);
        audiohost::StopDeviceClient(mDriver, mDevice, client);
        Log("client %u stopped (%zu running)", client, mClients.size());
        if (mClients.empty() && mPaStream) {
            pa_operation* op = pa_stream_cork(mPaStream, 1, nullptr, nullptr);
            if (op) pa_operation_unref(op);
            op = pa_stream_flush(mPaStream, nullptr, nullptr);
            if (op) pa_operation_unref(op);
        }
    }

    static void OnWrite(pa_stream* s, size_t nbytes, void* u) {
        auto* self = static_cast<PublishedDevice*>(u);
        while (nbytes >= 8) {
            void* data = nullptr;
            size_t size = nbytes;
            if (pa_stream_begin_write(s, &data, &size) < 0 || !data) return;
            size = std::min(size, nbytes);
            const uint32_t frames = uint32_t(std::min<size_t>(size / 8, 16384));
            if (frames == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            // In IO cycles of the device's buffer size: a cycle the ring cannot fill whole is
            // played as silence, so a short ring costs one small cycle, not all the server asked
            // for at once.
            for (uint32_t done = 0; done < frames;) {
                const uint32_t n = std::min(kIOCycleFrames, frames - done);
                float* cycleData = static_cast<float*>(data) + size_t(done) * 2;
                double sampleTime = 0;
                uint64_t hostTime = 0, seed = 0;
                (*self->mDriver)->GetZeroTimeStamp(self->mDriver, self->mDevice, 0, &sampleTime, &hostTime, &seed);
                LVADIOCycleInfo cycle{self->mCycle++, 0, 0, 0, 0};
                const LVADStatus st = (*self->mDriver)->DoIOOperation(self->mDriver, self->mDevice, self->mStream, 0,
                                                                      kReadInput, n, &cycle, cycleData, nullptr);
                if (st != kLVADNoError) std::memset(cycleData, 0, size_t(n) * 8);
                // Paying off a shortened queue: a quiet cycle is dropped and the next one read in
                // its place (at most what is owed, so this ends).
                if (!self->mQueue.Drop(cycleData, n)) done += n;
            }
            self->mQueue.SilenceFirst(static_cast<float*>(data), frames, kIOCycleFrames);
            pa_stream_write(s, data, size_t(frames) * 8, nullptr, 0, PA_SEEK_RELATIVE);
            nbytes -= size_t(frames) * 8;
            if (self->mQueue.Played(frames) != LIOQueuePolicy::Change::None) self->AskQueueChange();
        }
    }

    static void OnUnderflow(pa_stream*, void* u) {
        auto* self = static_cast<PublishedDevice*>(u);
        if (self->mQueue.Underflow() != LIOQueuePolicy::Change::None) self->AskQueueChange();
    }

    void AskQueueChange() {
        if (mQueueChange) pa_threaded_mainloop_get_api(mPulse.Loop())->defer_enable(mQueueChange, 1);
    }

    static void OnQueueChange(pa_mainloop_api* api, pa_defer_event* e, void* u) {
        api->defer_enable(e, 0);
        static_cast<PublishedDevice*>(u)->SetQueue();
    }

    pa_buffer_attr QueueAttr() const {
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = mQueue.QueueFrames() * 8;
        attr.prebuf = uint32_t(-1);
        attr.minreq = kIORequestFrames * 8;
        attr.fragsize = uint32_t(-1);
        return attr;
    }

    void SetQueue() {
        if (!mPaStream) return;
        const pa_buffer_attr attr = QueueAttr();
        pa_operation* op = pa_stream_set_buffer_attr(mPaStream, &attr, nullptr, nullptr);
        if (op) pa_operation_unref(op);
    }

    Pulse& mPulse;
    LVADDriverRef mDriver;
    LVADObjectID mDevice;
    LVADObjectID mStream;
    int mNumber;
    std::string mSourceName;
    std::string mSinkName;
    uint32_t mSinkModule = PA_INVALID_INDEX;
    uint32_t mSourceModule = PA_INVALID_INDEX;
    uint32_t mSourceIndex = PA_INVALID_INDEX;
    pa_stream* mPaStream = nullptr;
    std::set<uint32_t> mClients;
    uint64_t mCycle = 0;
    LIOQueuePolicy mQueue;
    pa_defer_event* mQueueChange = nullptr;
    bool mTimedOut = false;
};

// ---- plug-in queries ---------------------------------------------------------------------------

std::vector<LVADObjectID> IDList(LVADDriverRef d, LVADObjectID object, uint32_t selector, uint32_t scope) {
    const LVADPropertyAddress a{selector, scope, 0};
    uint32_t size = 0;
    if ((*d)->GetPropertyDataSize(d, object, getpid(), &a, 0, nullptr, &size) != kLVADNoError) return {};
    std::vector<LVADObjectID> ids(size / 4);
    uint32_t got = 0;
    if (ids.empty() ||
        (*d)->GetPropertyData(d, object, getpid(), &a, 0, nullptr, size, &got, ids.data()) != kLVADNoError)
        return {};
    ids.resize(got / 4);
    return ids;
}

std::string TextProperty(LVADDriverRef d, LVADObjectID object, uint32_t selector) {
    const LVADPropertyAddress a{selector, kLVADScopeGlobal, 0};
    const LSysString* s = nullptr;
    uint32_t got = 0;
    if ((*d)->GetPropertyData(d, object, getpid(), &a, 0, nullptr, sizeof s, &got, &s) != kLVADNoError || !s)
        return {};
    char text[1024] = {};
    LSysStringGetUTF8(s, text, sizeof text);
    LSysStringRelease(s);
    return text;
}

// The device's nominal rate (0 when the plug-in does not say).
uint32_t NominalRate(LVADDriverRef d, LVADObjectID device) {
    const LVADPropertyAddress a{LVADCode("nsrt"), kLVADScopeGlobal, 0};
    double rate = 0;
    uint32_t got = 0;
    if ((*d)->GetPropertyData(d, device, getpid(), &a, 0, nullptr, sizeof rate, &got, &rate) != kLVADNoError ||
        got != sizeof rate || !(rate >= 8000 && rate <= 384000))
        return 0;
    return uint32_t(rate);
}

// Sets the device's nominal rate, as a system audio server does before it runs a device, and
// waits for the plug-in's configuration change to be done (it asks for one from its own thread).
// False when the device does not run at that rate or the change does not come; the device then
// keeps the rate it has.
bool SetNominalRate(LVADDriverRef d, LVADObjectID device, uint32_t rate) {
    if (NominalRate(d, device) == rate) return true;
    const LVADPropertyAddress a{LVADCode("nsrt"), kLVADScopeGlobal, 0};
    const double wanted = rate;
    const LVADStatus st = (*d)->SetPropertyData(d, device, getpid(), &a, 0, nullptr, sizeof wanted, &wanted);
    if (st != kLVADNoError) {
        Log("device %u does not run at %u Hz (%d)", device, rate, int(st));
        return false;
    }
    // The change is made on a worker of ours (RequestDeviceConfigurationChange) moments later.
    for (int i = 0; i < 2000 && NominalRate(d, device) != rate; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (NominalRate(d, device) == rate) return true;
    Log("device %u did not change to %u Hz", device, rate);
    return false;
}

std::vector<std::unique_ptr<PublishedDevice>> gDevices;
Pulse* gPulse = nullptr;

void OnSourceOutputInfo(pa_context*, const pa_source_output_info* i, int eol, void*) {
    if (eol || !i) return;
    for (auto& d : gDevices) d->SourceOutputSeen(i->index, i->source);
}

void OnSubscribe(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void*) {
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE) gPulse->DeviceEvent();
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) return;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        for (auto& d : gDevices) d->SourceOutputGone(index);
        return;
    }
    pa_operation* op = pa_context_get_source_output_info(c, index, OnSourceOutputInfo, nullptr);
    if (op) pa_operation_unref(op);
}

// ---- native road: recordings that lost the device -----------------------------------------------

// The names of the nodes published on the native road (the PulseAudio connection's thread reads it
// while the main thread does not change it).
std::set<std::string> gNativeNames;
// How often a recording has been moved back (the PulseAudio connection's thread): a move the
// server refuses is not tried for ever.
std::map<uint32_t, int> gMovesBack;
constexpr int kMostMovesBack = 3;

// A node goes with the host that made it, and a recording of it then moves to another source. The
// session manager normally moves it back to the device it asked for when a new host's node comes,
// but not always (not when it went to a remapped source meanwhile): recordings that asked for one
// of our nodes and are elsewhere are moved back.
void MoveRecordingsBack(pa_context* c) {
    struct Ctx {
        std::set<uint32_t> ours;
    };
    auto* ctx = new Ctx;
    pa_operation* op = pa_context_get_source_info_list(c, [](pa_context* c, const pa_source_info* i, int eol, void* u) {
        auto* ctx = static_cast<Ctx*>(u);
        if (!eol) {
            if (i && i->name && gNativeNames.count(i->name)) ctx->ours.insert(i->index);
            return;
        }
        if (ctx->ours.empty()) {
            delete ctx;
            return;
        }
        pa_operation* outputs = pa_context_get_source_output_info_list(
            c, [](pa_context* c, const pa_source_output_info* o, int eol, void* u) {
                auto* ctx = static_cast<Ctx*>(u);
                if (eol) {
                    delete ctx;
                    return;
                }
                const char* target = o && o->proplist ? pa_proplist_gets(o->proplist, "target.object") : nullptr;
                if (!target || !gNativeNames.count(target) || ctx->ours.count(o->source)) return;
                if (++gMovesBack[o->index] > kMostMovesBack) return;
                Log("moving recording %u back to %s", o->index, target);
                pa_operation* move = pa_context_move_source_output_by_name(c, o->index, target, nullptr, nullptr);
                if (move) pa_operation_unref(move);
            },
            ctx);
        if (outputs) pa_operation_unref(outputs);
        else delete ctx;
    }, ctx);
    if (op) pa_operation_unref(op);
    else delete ctx;
}

void OnNativeSubscribe(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void*) {
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) gMovesBack.erase(index);
        return;
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT)
        MoveRecordingsBack(c);
}

std::string StoragePath(const std::string& identifier) {
    std::string config;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') config = xdg;
    else config = std::string(getenv("HOME") ? getenv("HOME") : "") + "/.config";
    const std::string dir = config + "/quelor/audiohost";
    for (size_t slash = 1; slash != std::string::npos; slash = dir.find('/', slash + 1))
        mkdir(dir.substr(0, slash).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    std::string name;
    for (unsigned char c : identifier) name += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? char(c) : '_';
    if (name.empty() || name[0] == '.') name = "_" + name;
    return dir + "/" + name + ".plist";
}

}  // namespace

int main(int argc, char** argv) {
    platform::options::Program options(
        "quelor-audiohost", "",
        "Loads the audio plug-ins of a folder and publishes their devices on the sound server\n"
        "(\"Quelor Virtual Device\"). Started by Quelor's helper service; SIGTERM ends it and\n"
        "removes what it added to the sound server.",
        kQuelorVersion);
    options.options.push_back({"plug-ins", "FOLDER",
                               "Load the plug-ins of this folder (default $XDG_DATA_HOME/quelor/Plug-Ins/HAL)", false, {}});
    std::vector<std::string> rest;
    if (const int status = platform::options::Read(options, argc, argv, rest); status >= 0) return status;
    if (!rest.empty()) return platform::options::Misused(options, "unexpected argument '" + rest[0] + "'");
    const std::string folder =
        options.options[0].values.empty() ? audiohost::PlugInFolder() : options.options[0].values.back();
    // Signals are taken by the main thread only; every thread made from here on inherits the mask.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGHUP);
    sigaddset(&quit, kServerLost);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    signal(SIGPIPE, SIG_IGN);
    LThreadUseRealtimeKit();
    // However this host ends from here on (a kill aside), the pid file no longer names it.
    struct ForgetAtEnd {
        ~ForgetAtEnd() { LVADForgetThisAudioHost(); }
    } forgetAtEnd;

    struct Loaded {
        audiohost::LoadedBundle bundle;
        std::unique_ptr<Host> host;
    };
    std::vector<Loaded> plugins;
    for (const std::string& path : audiohost::ListBundles(folder)) {
        Loaded l;
        std::string why;
        if (!audiohost::LoadBundle(path, l.bundle, why)) {
            Log("skipping %s: %s", path.c_str(), why.c_str());
            continue;
        }
        l.host = std::make_unique<Host>(StoragePath(l.bundle.identifier), l.bundle.driver);
        const LVADStatus st = (*l.bundle.driver)->Initialize(l.bundle.driver, l.host.get());
        if (st != kLVADNoError) {
            Log("%s did not initialise: %d", path.c_str(), int(st));
            continue;
        }
        Log("loaded %s", path.c_str());
        plugins.push_back(std::move(l));
    }
    if (plugins.empty()) Log("no plug-in in %s", folder.c_str());

    // One round per connection to the server: when it goes away (a restart of the sound server),
    // the devices are dropped and published again once it answers, after waits growing to 2 s.
    int backoffMs = 100;
    // Waits before the next connection; false when a signal to end came meanwhile.
    auto BackOff = [&] {
        const timespec wait{backoffMs / 1000, long(backoffMs % 1000) * 1000000L};
        const int sig = sigtimedwait(&quit, nullptr, &wait);
        if (sig > 0 && sig != kServerLost) {
            Log("ending on signal %d", sig);
            return false;
        }
        backoffMs = std::min(backoffMs * 2, 2000);
        return true;
    };
    // Says the devices are published and waits for the server to go or a signal to end.
    auto ReadyUntilSignal = [&] {
        std::printf("ready\n");
        std::fflush(stdout);
        int sig = 0;
        sigwait(&quit, &sig);
        if (sig == kServerLost)
            Log("the sound server went away; waiting for it to come back");
        else
            Log("ending on signal %d", sig);
        return sig;
    };
    for (bool first = true;; first = false) {
        // Which road runs is decided by the server that answers, at every connection: PipeWire
        // (its PulseAudio-compatible server says so, or only PipeWire itself answers) gets the
        // native road, PulseAudio the null sink and remap source.
        auto pulse = std::make_unique<Pulse>();
        gPulse = pulse.get();
        const bool pulseAnswers = pulse->Connect();
        const std::string serverName = pulseAnswers ? pulse->ServerName() : std::string();
        std::unique_ptr<audiohost::PipeWireRoad> native;
        std::string why;
        if (!pulseAnswers || serverName.find("PipeWire") != std::string::npos) {
            native = std::make_unique<audiohost::PipeWireRoad>();
            std::string failed;
            if (native->Connect(kServerLost, failed)) {
                why = pulseAnswers ? "the sound server is \"" + serverName + "\""
                                   : "no PulseAudio server answers, PipeWire does";
            } else {
                if (pulseAnswers) Log("PipeWire's own protocol does not answer (%s)", failed.c_str());
                native.reset();
            }
        }
        if (native) {
            // A sink and source that a host of the PulseAudio road left on this server would stand
            // beside the node under the same name: they go. Then the connection goes quietly.
            if (pulseAnswers) {
                pa_threaded_mainloop_lock(pulse->Loop());
                for (const ModuleInfo& m : pulse->LeftoverModules()) {
                    Log("removing module %u left by an earlier host", m.index);
                    pulse->UnloadModule(m.index);
                }
                pa_threaded_mainloop_unlock(pulse->Loop());
            }
            // The connection stays to bring recordings back (it ending says nothing: PipeWire's
            // own connection tells when the server goes).
            pulse->mQuitting = true;
            if (!pulseAnswers) {
                pulse.reset();
                gPulse = nullptr;
            }
            if (!first) Log("the sound server is back");
            // The devices run at the graph's rate, so neither the graph nor we convert; the
            // application learns the same rate from the same server when its road starts. A graph
            // whose rate changes later is followed when the server restarts (the host publishes
            // again then) and the application's road starts again.
            const int graphRate = native->GraphRate();
            const uint32_t roadRate = uint32_t(LVADRoadRateForGraph(graphRate));
            Log("road: native PipeWire nodes (%s; graph rate %d Hz, devices at %u Hz)", why.c_str(), graphRate,
                roadRate);
            for (auto& p : plugins) {
                LVADDriverRef d = p.bundle.driver;
                for (LVADObjectID device : IDList(d, 1, LVADCode("dev#"), kLVADScopeGlobal)) {
                    const std::vector<LVADObjectID> streams = IDList(d, device, LVADCode("stm#"), kLVADScopeInput);
                    if (streams.empty()) continue;
                    SetNominalRate(d, device, roadRate);
                    const uint32_t rate = NominalRate(d, device);
                    const std::string name = TextProperty(d, device, LVADCode("lnam"));
                    if (native->Publish(d, device, streams[0], name, rate ? rate : 44100))
                        gNativeNames.insert(audiohost::NodeNameOf(name));
                }
            }
            if (pulse) {
                pa_threaded_mainloop_lock(pulse->Loop());
                pulse->Subscribe(OnNativeSubscribe);
                MoveRecordingsBack(pulse->Context());
                pa_threaded_mainloop_unlock(pulse->Loop());
            }
            backoffMs = 100;
            const int sig = ReadyUntilSignal();
            pulse.reset();
            gPulse = nullptr;
            gNativeNames.clear();
            gMovesBack.clear();
            native->UnpublishAll();
            native.reset();
            if (sig != kServerLost) break;
            if (!BackOff()) return 0;
            continue;
        }
        if (!pulseAnswers) {
            if (first) {
                Log("no sound server answers (neither PulseAudio nor PipeWire)");
                return 1;
            }
            pulse.reset();
            gPulse = nullptr;
            if (!BackOff()) return 0;
            continue;
        }
        Log("road: PulseAudio null sink and remap source (the sound server is \"%s\")", serverName.c_str());
        if (!first) Log("the sound server is back");
        pa_threaded_mainloop_lock(pulse->Loop());
        // Before anything is loaded: the sink and source events tell when a device is there.
        pulse->Subscribe(OnSubscribe);
        std::vector<ModuleInfo> leftovers = pulse->LeftoverModules();
        int number = 0;
        bool stalled = false;
        for (auto& p : plugins) {
            LVADDriverRef d = p.bundle.driver;
            for (LVADObjectID device : IDList(d, 1, LVADCode("dev#"), kLVADScopeGlobal)) {
                const std::vector<LVADObjectID> streams = IDList(d, device, LVADCode("stm#"), kLVADScopeInput);
                if (streams.empty()) continue;
                // This road carries 44100 Hz (a device a PipeWire graph had at its rate goes back).
                SetNominalRate(d, device, 44100);
                const std::string name = TextProperty(d, device, LVADCode("lnam"));
                auto published = std::make_unique<PublishedDevice>(*pulse, d, device, streams[0], number++);
                if (!published->Publish(name, leftovers)) {
                    if (published->TimedOut()) {
                        stalled = true;
                        pulse->Abandon();
                    }
                    published->Unpublish();
                    if (stalled) break;
                    continue;
                }
                gDevices.push_back(std::move(published));
            }
            if (stalled) break;
        }
        if (stalled) {
            // Everything goes with the connection; the next one takes the modules over.
            Log("publishing again on a new connection");
            for (auto& dev : gDevices) dev->Unpublish();
            gDevices.clear();
            pa_threaded_mainloop_unlock(pulse->Loop());
            pulse.reset();
            gPulse = nullptr;
            if (!BackOff()) return 0;
            first = false;
            continue;
        }
        // What no device of ours took over goes.
        for (const ModuleInfo& m : leftovers) {
            Log("removing module %u left by an earlier host", m.index);
            pulse->UnloadModule(m.index);
        }
        // Recorders that were there before the host: the source is new, so normally none.
        pa_operation* op = pa_context_get_source_output_info_list(pulse->Context(), OnSourceOutputInfo, nullptr);
        if (op) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(pulse->Loop());
        backoffMs = 100;
        gStreamDeadlineMs = kStreamDeadlineMs;
        const int sig = ReadyUntilSignal();

        pa_threaded_mainloop_lock(pulse->Loop());
        pulse->mQuitting = true;
        for (auto& d : gDevices) d->Unpublish();
        gDevices.clear();
        pa_threaded_mainloop_unlock(pulse->Loop());
        if (sig != kServerLost) break;
        pulse.reset();
        gPulse = nullptr;
    }
    return 0;
}
