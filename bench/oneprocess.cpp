/*
 * Runs two PipeWire streams on one thread loop so that a capture cycle drives a source node's
 * cycle directly. Road::Open connects the device stream first and the capture stream second,
 * waiting for each to settle. From then on OnCapture triggers the device, and OnDevice pulls the
 * capture stream's buffers itself, fills an output block and limits it in place. The callbacks
 * share one State, whose deviceRunning flag carries the device's stream state over to the data
 * thread.
 */
#include "oneprocess.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include <llib/effects/lsppeaklimit.h>

namespace oneprocess {

namespace {

constexpr uint32_t kFrameBytes = 8;  // 32-bit float stereo
// Limits each single wait in Connect, not the whole connection: every wake-up that leaves the
// stream unsettled starts a new wait of three seconds.
constexpr int kReadySeconds = 3;

}  // namespace

// Its address is the user data of both listeners, so it has to stay put while the streams exist;
// Road holds it by pointer.
struct Road::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* capture = nullptr;
    pw_stream* device = nullptr;
    spa_hook captureListener{};
    spa_hook deviceListener{};
    std::unique_ptr<LPeakLimiterLive> limiter;
    // Whether a recorder runs the device: a device triggered without one has no buffers of the
    // graph to convert into.
    std::atomic<bool> deviceRunning{false};

    // Data thread: the microphone's block is there; the device's cycle runs now, in this one.
    static void OnCapture(void* data)
    {
        auto* self = static_cast<State*>(data);
        // When the trigger succeeds the buffers stay queued here, because OnDevice dequeues them.
        // In the other case nobody would, and the capture stream would run out of buffers to fill.
        if (!self->deviceRunning.load(std::memory_order_acquire) || pw_stream_trigger_process(self->device) < 0) {
            // The device is not running: the microphone's blocks go back unused.
            while (pw_buffer* b = pw_stream_dequeue_buffer(self->capture)) pw_stream_queue_buffer(self->capture, b);
        }
    }

    // Data thread: the newest microphone block, limited, becomes the device's.
    static void OnDevice(void* data)
    {
        auto* self = static_cast<State*>(data);
        pw_buffer* in = nullptr;
        // Empties the queue but keeps the last buffer: with three waiting, the first two go
        // straight back and the third is used, so a backlog never adds delay.
        while (pw_buffer* b = pw_stream_dequeue_buffer(self->capture)) {
            if (in) pw_stream_queue_buffer(self->capture, in);
            in = b;
        }
        pw_buffer* out = pw_stream_dequeue_buffer(self->device);
        if (out && out->buffer->datas[0].data) {
            spa_data& o = out->buffer->datas[0];
            uint32_t frames = o.maxsize / kFrameBytes;
            // A request of 0 means the graph gave no size, so the whole buffer is filled. With
            // maxsize 8192 that is 1024 frames; a request of 256 lowers it to 256.
            if (out->requested) frames = uint32_t(std::min<uint64_t>(out->requested, frames));
            uint32_t got = 0;
            if (in && in->buffer->datas[0].data && in->buffer->datas[0].chunk) {
                const spa_data& i = in->buffer->datas[0];
                // The clamp keeps the unsigned subtraction below from wrapping when the offset
                // lies past the buffer's end.
                const uint32_t offset = std::min(i.chunk->offset, i.maxsize);
                // Whole frames only: a chunk of 1000 bytes gives 125 frames, and fewer if the
                // output block is shorter.
                got = std::min(frames, std::min(i.chunk->size, i.maxsize - offset) / kFrameBytes);
                std::memcpy(o.data, static_cast<const uint8_t*>(i.data) + offset, size_t(got) * kFrameBytes);
            }
            // Silence fills whatever the microphone did not supply, the whole block when there was
            // no input, so the device still delivers a full block.
            std::memset(static_cast<uint8_t*>(o.data) + size_t(got) * kFrameBytes, 0, size_t(frames - got) * kFrameBytes);
            self->limiter->Process(static_cast<float*>(o.data), frames, 2);
            o.chunk->offset = 0;
            o.chunk->stride = kFrameBytes;
            o.chunk->size = frames * kFrameBytes;
        }
        if (in) pw_stream_queue_buffer(self->capture, in);
        if (out) pw_stream_queue_buffer(self->device, out);
    }

    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state, const char*)
    {
        // Wakes the timed wait in Connect, which then reads the state again.
        pw_thread_loop_signal(static_cast<State*>(data)->loop, false);
    }

    static void OnDeviceStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error)
    {
        // Stored before the signal; the release pairs with the acquire in OnCapture.
        static_cast<State*>(data)->deviceRunning.store(state == PW_STREAM_STATE_STREAMING, std::memory_order_release);
        OnStateChanged(data, old, state, error);
    }

    // Loop locked.
    bool Connect(pw_stream* stream, spa_hook& listener, const pw_stream_events& events, pw_direction direction,
                 pw_stream_flags flags, int rate, std::string& why)
    {
        // Listening starts before connecting so that no state change goes unseen.
        pw_stream_add_listener(stream, &listener, &events, this);
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = uint32_t(rate);
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* formats[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        const int res = pw_stream_connect(stream, direction, PW_ID_ANY, flags, formats, 1);
        if (res < 0) {
            why = std::string("cannot connect a stream: ") + spa_strerror(res);
            return false;
        }
        // The state is read before each wait, with the loop locked; the wait gives up the lock
        // while it sleeps, so a change cannot slip in between.
        for (;;) {
            const char* error = nullptr;
            const pw_stream_state st = pw_stream_get_state(stream, &error);
            // Paused is enough, since a device with no recorder does not stream yet.
            if (st == PW_STREAM_STATE_PAUSED || st == PW_STREAM_STATE_STREAMING) return true;
            if (st == PW_STREAM_STATE_ERROR || st == PW_STREAM_STATE_UNCONNECTED) {
                why = std::string("the server refused a stream: ") + (error ? error : "no reason");
                return false;
            }
            if (pw_thread_loop_timed_wait(loop, kReadySeconds) != 0) {
                why = "a stream was not linked in time";
                return false;
            }
        }
    }
};

Road::Road() : s(std::make_unique<State>()) { pw_init(nullptr, nullptr); }

Road::~Road()
{
    // Each member is tested because Open may have stopped halfway.
    if (s->loop) pw_thread_loop_lock(s->loop);
    if (s->capture) {
        spa_hook_remove(&s->captureListener);
        pw_stream_destroy(s->capture);
    }
    if (s->device) {
        spa_hook_remove(&s->deviceListener);
        pw_stream_destroy(s->device);
    }
    if (s->loop) pw_thread_loop_unlock(s->loop);
    // Stopping joins the loop's thread, so the lock must be released first. The context goes
    // before the loop it runs on.
    if (s->loop) pw_thread_loop_stop(s->loop);
    if (s->context) pw_context_destroy(s->context);
    if (s->loop) pw_thread_loop_destroy(s->loop);
}

bool Road::Open(const std::string& micNode, const std::string& deviceNode, int rate, std::string& why)
{
    // Made before any stream, as OnDevice uses it without a check.
    s->limiter = std::make_unique<LPeakLimiterLive>(rate, 2);
    s->loop = pw_thread_loop_new("oneprocess", nullptr);
    if (!s->loop || !(s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0)) ||
        pw_thread_loop_start(s->loop) < 0) {
        why = "cannot set up a PipeWire loop";
        return false;
    }
    pw_thread_loop_lock(s->loop);
    bool ok = (s->core = pw_context_connect(s->context, nullptr, 0)) != nullptr;
    if (!ok) why = "no PipeWire server answers";
    // Static because the stream keeps a pointer to the table rather than a copy.
    static const pw_stream_events captureEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &State::OnStateChanged;
        e.process = &State::OnCapture;
        return e;
    }();
    static const pw_stream_events deviceEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &State::OnDeviceStateChanged;
        e.process = &State::OnDevice;
        return e;
    }();
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (ok) {
        // The device first: the microphone's first cycle finds it there to trigger.
        s->device = pw_stream_new(s->core, "one-process device",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source",
                                                    PW_KEY_NODE_NAME, deviceNode.c_str(), PW_KEY_NODE_DESCRIPTION,
                                                    "One-process Device", PW_KEY_NODE_VIRTUAL, "true", nullptr));
        ok = s->device && s->Connect(s->device, s->deviceListener, deviceEvents, PW_DIRECTION_OUTPUT,
                                     pw_stream_flags(flags | PW_STREAM_FLAG_TRIGGER), rate, why);
    }
    if (ok) {
        s->capture = pw_stream_new(s->core, "one-process microphone",
                                   pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                     PW_KEY_NODE_NAME, (deviceNode + "_in").c_str(), PW_KEY_TARGET_OBJECT,
                                                     micNode.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr));
        ok = s->capture && s->Connect(s->capture, s->captureListener, captureEvents, PW_DIRECTION_INPUT, flags, rate, why);
    }
    pw_thread_loop_unlock(s->loop);
    // After a failure, whatever was created stays in the State until the destructor frees it.
    return ok;
}

}  // namespace oneprocess
