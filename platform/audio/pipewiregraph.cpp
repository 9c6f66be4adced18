// The graph's rate, from PipeWire's own protocol: the core's properties carry the clock rate the
// server runs its graph at (default.clock.rate). One round trip on a connection made for the
// question; nothing stays connected.
#include <pipewire/pipewire.h>

#include <cstdlib>

#include "pipewirecapture.h"
#include "platform/audio.h"

namespace platform::audio {

namespace {

// How long the server may take to answer before it counts as not answering.
constexpr int kAnswerSeconds = 3;

struct Asking {
    pw_thread_loop* loop = nullptr;
    int seq = -1;
    bool answered = false;
    bool lost = false;
    int rate = 0;
};

}  // namespace

int PipeWireGraphRate() {
    pipewire::InitOnce();
    Asking a;
    a.loop = pw_thread_loop_new("quelor-pw-rate", nullptr);
    if (!a.loop) return 0;
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(a.loop), nullptr, 0);
    if (!context || pw_thread_loop_start(a.loop) < 0) {
        if (context) pw_context_destroy(context);
        pw_thread_loop_destroy(a.loop);
        return 0;
    }
    pw_thread_loop_lock(a.loop);
    if (pw_core* core = pw_context_connect(context, nullptr, 0)) {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.info = [](void* data, const pw_core_info* info) {
                auto* self = static_cast<Asking*>(data);
                if (info && info->props) self->rate = PipeWireClockRate(spa_dict_lookup(info->props, "default.clock.rate"));
            };
            e.done = [](void* data, uint32_t id, int seq) {
                auto* self = static_cast<Asking*>(data);
                if (id == PW_ID_CORE && seq == self->seq) self->answered = true;
                pw_thread_loop_signal(self->loop, false);
            };
            e.error = [](void* data, uint32_t id, int, int, const char*) {
                auto* self = static_cast<Asking*>(data);
                if (id == PW_ID_CORE) self->lost = true;
                pw_thread_loop_signal(self->loop, false);
            };
            return e;
        }();
        spa_hook hook{};
        pw_core_add_listener(core, &hook, &events, &a);
        // The core's information comes before the answer to the first round trip.
        a.seq = pw_core_sync(core, PW_ID_CORE, 0);
        while (!a.answered && !a.lost)
            if (pw_thread_loop_timed_wait(a.loop, kAnswerSeconds) != 0) break;
        spa_hook_remove(&hook);
        pw_core_disconnect(core);
    }
    pw_thread_loop_unlock(a.loop);
    pw_thread_loop_stop(a.loop);
    pw_context_destroy(context);
    pw_thread_loop_destroy(a.loop);
    return a.answered ? a.rate : 0;
}

int PipeWireClockRate(const char* stated) {
    const long rate = stated ? std::strtol(stated, nullptr, 10) : 0;
    return rate >= 8000 && rate <= 768000 ? int(rate) : 0;
}

}  // namespace platform::audio
