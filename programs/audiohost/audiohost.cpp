// quelor-audiohost: the audio server stand-in. It loads the plug-in bundles of the plug-in folder,
// answers their host calls, and publishes each device they offer on PulseAudio:
//
//   plug-in --DoIOOperation--> playback stream --> null sink "<device> Feed"
//                                                    '-- monitor --> remap source "<device>"
//
// Recording programs see the remap source. Each source-output that appears on it is one client of
// the device (AddDeviceClient + StartIO); each one that leaves or moves away ends it (StopIO +
// RemoveDeviceClient). The playback stream is corked while the device has no client, so an idle
// host costs nothing. The modules the host loaded are unloaded when it exits (SIGINT, SIGTERM,
// SIGHUP), and leftovers of a host that died are removed when the next one starts.
//
// Usage: quelor-audiohost [--plug-ins <folder>]   (default $XDG_DATA_HOME/quelor/Plug-Ins/HAL)
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <llib/core/lcfstring.h>
#include <llib/data/lplist.h>

#include "bundle.h"

namespace {

constexpr uint32_t kReadInput = LVADCode("read");
constexpr const char* kFeedSinkPrefix = "quelor_vd_feed_";

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "quelor-audiohost: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
}

// Text from a plug-in becomes part of module arguments: only characters that cannot end a quoted
// value or start a new argument are kept.
std::string SafeDescription(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.' || c == '(' || c == ')')
            out += char(c);
        else
            out += '_';
    }
    if (out.empty()) out = "Virtual Device";
    return out.substr(0, 120);
}

std::string SourceNameOf(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += std::isalnum(c) ? char(std::tolower(c)) : '_';
    if (out.empty()) out = "virtual_device";
    return out.substr(0, 120);
}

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
        mContext = pa_context_new(pa_threaded_mainloop_get_api(mLoop), "Quelor audio host");
        if (!mContext) return false;
        pa_context_set_state_callback(mContext, &Pulse::OnContextState, this);
        if (pa_context_connect(mContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return false;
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

    // Modules that own a source of that name or a sink whose name starts with the prefix: what a
    // host that died left behind. Lock held by caller.
    std::set<uint32_t> LeftoverModules(const std::string& sourceName) {
        struct Ctx { Pulse* self; const std::string* source; std::set<uint32_t> modules; } ctx{this, &sourceName, {}};
        Wait(pa_context_get_source_info_list(mContext, [](pa_context*, const pa_source_info* i, int eol, void* u) {
            auto* c = static_cast<Ctx*>(u);
            if (eol) { pa_threaded_mainloop_signal(c->self->mLoop, 0); return; }
            if (i && i->name && *c->source == i->name && i->owner_module != PA_INVALID_INDEX)
                c->modules.insert(i->owner_module);
        }, &ctx));
        Wait(pa_context_get_sink_info_list(mContext, [](pa_context*, const pa_sink_info* i, int eol, void* u) {
            auto* c = static_cast<Ctx*>(u);
            if (eol) { pa_threaded_mainloop_signal(c->self->mLoop, 0); return; }
            if (i && i->name && std::strncmp(i->name, kFeedSinkPrefix, std::strlen(kFeedSinkPrefix)) == 0 &&
                i->owner_module != PA_INVALID_INDEX)
                c->modules.insert(i->owner_module);
        }, &ctx));
        return ctx.modules;
    }

    uint32_t SourceIndex(const std::string& name) {
        struct Ctx { Pulse* self; uint32_t index; } ctx{this, PA_INVALID_INDEX};
        Wait(pa_context_get_source_info_by_name(mContext, name.c_str(),
            [](pa_context*, const pa_source_info* i, int eol, void* u) {
                auto* c = static_cast<Ctx*>(u);
                if (eol) { pa_threaded_mainloop_signal(c->self->mLoop, 0); return; }
                if (i) c->index = i->index;
            }, &ctx));
        return ctx.index;
    }

private:
    static void OnContextState(pa_context* c, void* u) {
        auto* self = static_cast<Pulse*>(u);
        const pa_context_state_t st = pa_context_get_state(c);
        if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
            self->mFailed = true;
            // Wakes the main thread, which ends the host: without the server there is nothing to do.
            if (!self->mQuitting) kill(getpid(), SIGTERM);
        }
        pa_threaded_mainloop_signal(self->mLoop, 0);
    }

    pa_threaded_mainloop* mLoop = nullptr;
    pa_context* mContext = nullptr;
    bool mFailed = false;

public:
    bool mQuitting = false;
};

// One published device: its modules, its playback stream and its clients.
class PublishedDevice {
public:
    PublishedDevice(Pulse& pulse, LVADDriverRef driver, LVADObjectID device, LVADObjectID stream, int number)
        : mPulse(pulse), mDriver(driver), mDevice(device), mStream(stream), mNumber(number) {}

    // Loads the modules and makes the stream (lock held by caller).
    bool Publish(const std::string& deviceName) {
        const std::string description = SafeDescription(deviceName);
        mSourceName = SourceNameOf(deviceName);
        mSinkName = kFeedSinkPrefix + std::to_string(mNumber);
        for (uint32_t m : mPulse.LeftoverModules(mSourceName)) {
            Log("removing module %u left by an earlier host", m);
            mPulse.UnloadModule(m);
        }
        const std::string formatArgs = " format=float32le rate=44100 channels=2 channel_map=front-left,front-right";
        mSinkModule = mPulse.LoadModule(
            "module-null-sink", "sink_name=" + mSinkName + formatArgs + " norewinds=1 sink_properties=\"device.description='" +
                                    description + " Feed'\"");
        if (mSinkModule == PA_INVALID_INDEX) {
            Log("cannot load the null sink for \"%s\"", description.c_str());
            return false;
        }
        mSourceModule = mPulse.LoadModule(
            "module-remap-source", "source_name=" + mSourceName + " master=" + mSinkName + ".monitor" + formatArgs +
                                       " master_channel_map=front-left,front-right remix=no"
                                       " source_properties=\"device.description='" + description + "'\"");
        if (mSourceModule == PA_INVALID_INDEX) {
            Log("cannot load the remap source for \"%s\"", description.c_str());
            return false;
        }
        mSourceIndex = mPulse.SourceIndex(mSourceName);

        pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, 44100, 2};
        mPaStream = pa_stream_new(mPulse.Context(), (description + " IO").c_str(), &ss, nullptr);
        if (!mPaStream) return false;
        pa_stream_set_write_callback(mPaStream, &PublishedDevice::OnWrite, this);
        pa_stream_set_state_callback(mPaStream, [](pa_stream*, void* u) {
            pa_threaded_mainloop_signal(static_cast<PublishedDevice*>(u)->mPulse.Loop(), 0);
        }, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = 1764 * 8;  // 40 ms queued in the server: enough for a busy machine
        attr.prebuf = uint32_t(-1);
        attr.minreq = 220 * 8;    // asked for in steps of about 5 ms
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                             PA_STREAM_DONT_MOVE | PA_STREAM_NO_REMIX_CHANNELS |
                                             PA_STREAM_NO_REMAP_CHANNELS);
        if (pa_stream_connect_playback(mPaStream, mSinkName.c_str(), &attr, flags, nullptr, nullptr) < 0) return false;
        for (;;) {
            const pa_stream_state_t st = pa_stream_get_state(mPaStream);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st)) return false;
            pa_threaded_mainloop_wait(mPulse.Loop());
        }
        Log("published \"%s\" as source %s (index %u)", description.c_str(), mSourceName.c_str(), mSourceIndex);
        return true;
    }

    // Stops every client and unloads the modules (lock held by caller).
    void Unpublish() {
        for (uint32_t c : std::set<uint32_t>(mClients)) RemoveClient(c);
        if (mPaStream) {
            pa_stream_set_write_callback(mPaStream, nullptr, nullptr);
            pa_stream_set_state_callback(mPaStream, nullptr, nullptr);
            pa_stream_disconnect(mPaStream);
            pa_stream_unref(mPaStream);
            mPaStream = nullptr;
        }
        if (mSourceModule != PA_INVALID_INDEX) mPulse.UnloadModule(mSourceModule);
        if (mSinkModule != PA_INVALID_INDEX) mPulse.UnloadModule(mSinkModule);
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
    void AddClient(uint32_t client) {
        (*mDriver)->AddDeviceClient(mDriver, mDevice, client);
        const LVADStatus st = (*mDriver)->StartIO(mDriver, mDevice, client);
        if (st != kLVADNoError) {
            Log("client %u: the device refused to start: %d", client, int(st));
            (*mDriver)->RemoveDeviceClient(mDriver, mDevice, client);
            return;
        }
        mClients.insert(client);
        Log("client %u started (%zu running)", client, mClients.size());
        if (mClients.size() == 1 && mPaStream) {
            pa_operation* op = pa_stream_flush(mPaStream, nullptr, nullptr);
            if (op) pa_operation_unref(op);
            op = pa_stream_cork(mPaStream, 0, nullptr, nullptr);
            if (op) pa_operation_unref(op);
        }
    }

    void RemoveClient(uint32_t client) {
        mClients.erase(client);
        (*mDriver)->StopIO(mDriver, mDevice, client);
        (*mDriver)->RemoveDeviceClient(mDriver, mDevice, client);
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
            double sampleTime = 0;
            uint64_t hostTime = 0, seed = 0;
            (*self->mDriver)->GetZeroTimeStamp(self->mDriver, self->mDevice, 0, &sampleTime, &hostTime, &seed);
            LVADIOCycleInfo cycle{self->mCycle++, 0, 0, 0, 0};
            const LVADStatus st = (*self->mDriver)->DoIOOperation(self->mDriver, self->mDevice, self->mStream, 0,
                                                                  kReadInput, frames, &cycle, data, nullptr);
            if (st != kLVADNoError) std::memset(data, 0, size_t(frames) * 8);
            pa_stream_write(s, data, size_t(frames) * 8, nullptr, 0, PA_SEEK_RELATIVE);
            nbytes -= size_t(frames) * 8;
        }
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

std::vector<std::unique_ptr<PublishedDevice>> gDevices;
Pulse* gPulse = nullptr;

void OnSourceOutputInfo(pa_context*, const pa_source_output_info* i, int eol, void*) {
    if (eol || !i) return;
    for (auto& d : gDevices) d->SourceOutputSeen(i->index, i->source);
}

void OnSubscribe(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void*) {
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) return;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        for (auto& d : gDevices) d->SourceOutputGone(index);
        return;
    }
    pa_operation* op = pa_context_get_source_output_info(c, index, OnSourceOutputInfo, nullptr);
    if (op) pa_operation_unref(op);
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
    std::string folder = audiohost::PlugInFolder();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plug-ins") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else {
            std::fprintf(stderr, "usage: quelor-audiohost [--plug-ins <folder>]\n");
            return 2;
        }
    }
    // Signals are taken by the main thread only; every thread made from here on inherits the mask.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    signal(SIGPIPE, SIG_IGN);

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

    Pulse pulse;
    gPulse = &pulse;
    if (!pulse.Connect()) {
        Log("no PulseAudio server answers");
        return 1;
    }
    pa_threaded_mainloop_lock(pulse.Loop());
    int number = 0;
    for (auto& p : plugins) {
        LVADDriverRef d = p.bundle.driver;
        for (LVADObjectID device : IDList(d, 1, LVADCode("dev#"), kLVADScopeGlobal)) {
            const std::vector<LVADObjectID> streams = IDList(d, device, LVADCode("stm#"), kLVADScopeInput);
            if (streams.empty()) continue;
            const std::string name = TextProperty(d, device, LVADCode("lnam"));
            auto published = std::make_unique<PublishedDevice>(pulse, d, device, streams[0], number++);
            if (!published->Publish(name)) {
                published->Unpublish();
                continue;
            }
            gDevices.push_back(std::move(published));
        }
    }
    pa_context_set_subscribe_callback(pulse.Context(), OnSubscribe, nullptr);
    pulse.Wait(pa_context_subscribe(pulse.Context(), PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT,
                                    [](pa_context*, int, void*) { pa_threaded_mainloop_signal(gPulse->Loop(), 0); },
                                    nullptr));
    // Recorders that were there before the host: the source is new, so normally none.
    pa_operation* op = pa_context_get_source_output_info_list(pulse.Context(), OnSourceOutputInfo, nullptr);
    if (op) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(pulse.Loop());
    std::printf("ready\n");
    std::fflush(stdout);

    int sig = 0;
    sigwait(&quit, &sig);
    Log("ending on signal %d", sig);

    pa_threaded_mainloop_lock(pulse.Loop());
    pulse.mQuitting = true;
    if (!pulse.Failed()) {
        for (auto& d : gDevices) d->Unpublish();
    }
    gDevices.clear();
    pa_threaded_mainloop_unlock(pulse.Loop());
    return 0;
}
