// Device arrival and removal from the sound server's subscription events.
#include <platform/devices.h>

#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <map>

namespace platform::devices {

// Follows the sound server's sinks and sources and calls the two handlers as devices come and go.
// Start connects a context on the GLib main loop. Once that is ready, OnState subscribes to
// changes and asks for both device lists, which fill the known map silently. When both lists have
// ended, ready is set, and from then on OnEvent looks up each new device or takes a removed one
// out of the map. The callbacks share the Impl through a raw pointer, so it must stay at one
// address until the context is gone.
struct Watch::Impl {
    Handler added, removed;
    pa_glib_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Devices by kind and server index: their names, kept for the removal (the server has
    // forgotten a removed device by the time it reports it).
    std::map<std::pair<int, std::uint32_t>, std::string> known;
    int pendingLists = 0;
    bool ready = false;
    bool failed = false;

    // The callbacks are cleared first because disconnecting changes the context's state and would
    // call OnState on an object being destroyed. The context goes before the loop, whose API it
    // uses.
    ~Impl() {
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_glib_mainloop_free(loop);
    }

    // Stores the name under kind and index, since a sink and a source can share an index. An empty
    // description falls back to the internal name. A device with neither is stored with an empty
    // name, so neither its arrival nor its removal is reported.
    void Remember(int kind, std::uint32_t index, const char* description, const char* name, bool report) {
        std::string shown = description && *description ? description : (name ? name : "");
        known[{kind, index}] = shown;
        if (report && added && !shown.empty()) added({shown});
    }
};

namespace {

constexpr int kSink = 0, kSource = 1;

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* impl = static_cast<Watch::Impl*>(data);
    // The call that ends a list carries no device, so info must not be touched then.
    if (eol) return;
    impl->Remember(kSink, info->index, info->description, info->name, impl->ready);
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* impl = static_cast<Watch::Impl*>(data);
    // The end test has to come first, as info is not valid at the end. Monitors are left out of
    // the map, which is why OnEvent may find nothing on a removal.
    if (eol || info->monitor_of_sink != PA_INVALID_INDEX) return;
    impl->Remember(kSource, info->index, info->description, info->name, impl->ready);
}

void OnInitialSinks(pa_context* c, const pa_sink_info* info, int eol, void* data) {
    auto* impl = static_cast<Watch::Impl*>(data);
    if (!eol) return OnSinkInfo(c, info, eol, data);
    // A negative eol, which signals an error, also counts as an end, so a failed query does not
    // hold back ready. Whichever list ends second brings the count from 2 to 0.
    if (--impl->pendingLists == 0) impl->ready = true;
}

void OnInitialSources(pa_context* c, const pa_source_info* info, int eol, void* data) {
    auto* impl = static_cast<Watch::Impl*>(data);
    if (!eol) return OnSourceInfo(c, info, eol, data);
    if (--impl->pendingLists == 0) impl->ready = true;
}

void OnEvent(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* data) {
    auto* impl = static_cast<Watch::Impl*>(data);
    const int facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const int kind = facility == PA_SUBSCRIPTION_EVENT_SINK ? kSink : facility == PA_SUBSCRIPTION_EVENT_SOURCE ? kSource : -1;
    if (kind < 0 || !impl->ready) return;
    if (type == PA_SUBSCRIPTION_EVENT_NEW) {
        // The event carries just an index, so the name is asked for; the reply arrives later
        // through Remember, with ready already true.
        pa_operation* op = kind == kSink ? pa_context_get_sink_info_by_index(c, index, OnSinkInfo, impl)
                                         : pa_context_get_source_info_by_index(c, index, OnSourceInfo, impl);
        if (op) pa_operation_unref(op);
    } else if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        auto it = impl->known.find({kind, index});
        if (it == impl->known.end()) return;  // a monitor, or a device never seen
        // Copied before the erase, which destroys the stored string.
        std::string name = it->second;
        impl->known.erase(it);
        if (impl->removed && !name.empty()) impl->removed({name});
    }
}

void OnState(pa_context* c, void* data) {
    auto* impl = static_cast<Watch::Impl*>(data);
    switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(c, OnEvent, impl);
            pa_operation* op = pa_context_subscribe(
                c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE), nullptr,
                nullptr);
            // Dropping the reference does not cancel the operation; its reply still comes.
            if (op) pa_operation_unref(op);
            // The devices there now are learnt, not reported.
            impl->pendingLists = 2;
            if ((op = pa_context_get_sink_info_list(c, OnInitialSinks, impl))) pa_operation_unref(op);
            if ((op = pa_context_get_source_info_list(c, OnInitialSources, impl))) pa_operation_unref(op);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            impl->failed = true;
            break;
        default:
            break;
    }
}

}  // namespace

std::unique_ptr<Watch> Watch::Start(Handler added, Handler removed) {
    auto* impl = new Impl;
    impl->added = std::move(added);
    impl->removed = std::move(removed);
    impl->loop = pa_glib_mainloop_new(nullptr);
    impl->context = pa_context_new(pa_glib_mainloop_get_api(impl->loop), "Quelor device watch");
    // Connecting only begins here, and the outcome reaches OnState from the main loop. NOAUTOSPAWN
    // keeps the library from launching a server of its own.
    if (!impl->context || pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        delete impl;
        return nullptr;
    }
    pa_context_set_state_callback(impl->context, OnState, impl);
    return std::unique_ptr<Watch>(new Watch(impl));
}

Watch::~Watch() { delete impl_; }

bool Watch::IsReady() const { return impl_->ready; }

}  // namespace platform::devices
