#include "pipewirecapture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace platform::audio::pipewire {

namespace {

constexpr size_t kChunkFrames = 1024;
// How long a new stream may take to be made and linked before the server counts as not answering.
constexpr int kReadySeconds = 3;

class Capture final : public CaptureStream {
public:
    ~Capture() override {
        Stop();
        if (loop_) pw_thread_loop_lock(loop_);
        if (stream_) {
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
        }
        if (loop_) pw_thread_loop_unlock(loop_);
        if (loop_) pw_thread_loop_stop(loop_);
        if (context_) pw_context_destroy(context_);  // disconnects the core too
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    bool Open(const CaptureParams& p, const Source& source, std::string& why) {
        params_ = p;
        inChannels_ = source.channels;
        if (inChannels_ < 1 || inChannels_ > (int)SPA_AUDIO_MAX_CHANNELS) {
            why = "the source has no usable channels";
            return false;
        }
        scratch_.assign(kChunkFrames * (size_t)params_.channels, 0);
        InitOnce();
        loop_ = pw_thread_loop_new("quelor-pw-mic", nullptr);
        if (!loop_) return Fail(why, "cannot make a PipeWire loop");
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_) return Fail(why, "cannot make a PipeWire context");
        if (pw_thread_loop_start(loop_) < 0) return Fail(why, "cannot start the PipeWire loop");
        pw_thread_loop_lock(loop_);
        const bool ok = Connect(source, why);
        pw_thread_loop_unlock(loop_);
        return ok;
    }

    bool Start() override {
        pw_thread_loop_lock(loop_);
        delivering_.store(true);
        pw_stream_set_active(stream_, true);
        pw_thread_loop_unlock(loop_);
        return true;
    }

    void Stop() override {
        if (!loop_ || !stream_) return;
        pw_thread_loop_lock(loop_);
        pw_stream_set_active(stream_, false);
        pw_thread_loop_unlock(loop_);
        // The process callback runs on the data thread, outside the loop's lock: once delivery is
        // off and no callback is inside, none will call onData again.
        delivering_.store(false);
        while (busy_.load() != 0) sched_yield();
    }

    int Channels() const override { return params_.channels; }
    int DeviceChannels() const override { return inChannels_; }
    int FragmentFrames() const override { return params_.fragmentFrames; }

private:
    bool Fail(std::string& why, const char* what) {
        why = what;
        return false;
    }

    // Loop locked.
    bool Connect(const Source& source, std::string& why) {
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) return Fail(why, "no PipeWire server answers");
        // No latency and no rate asked for: the stream takes the graph's quantum as it is.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_NAME, "Quelor microphone",
            PW_KEY_NODE_NAME, "quelor_microphone", PW_KEY_APP_NAME, "Quelor", PW_KEY_TARGET_OBJECT,
            source.nodeName.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        if (!props) return Fail(why, "cannot make the stream's properties");
        stream_ = pw_stream_new(core_, "Quelor microphone", props);
        if (!stream_) return Fail(why, "the server refused the stream");
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &Capture::OnStateChanged;
            e.process = &Capture::OnProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);

        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_S32;
        info.rate = (uint32_t)params_.rate;
        info.channels = (uint32_t)inChannels_;
        for (int c = 0; c < inChannels_; ++c)
            info.position[c] = c < (int)source.positions.size() ? source.positions[c] : SPA_AUDIO_CHANNEL_AUX0 + c;
        const spa_pod* formats[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE |
                                           PW_STREAM_FLAG_DONT_RECONNECT);
        const int res = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, formats, 1);
        if (res < 0) {
            why = std::string("cannot connect the stream: ") + spa_strerror(res);
            return false;
        }
        for (;;) {
            const char* error = nullptr;
            const pw_stream_state st = pw_stream_get_state(stream_, &error);
            if (st == PW_STREAM_STATE_PAUSED || st == PW_STREAM_STATE_STREAMING) return true;
            if (st == PW_STREAM_STATE_ERROR || st == PW_STREAM_STATE_UNCONNECTED) {
                why = std::string("the server refused the stream: ") + (error ? error : "no reason");
                return false;
            }
            if (pw_thread_loop_timed_wait(loop_, kReadySeconds) != 0)
                return Fail(why, "the stream was not linked in time");
        }
    }

    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state, const char*) {
        pw_thread_loop_signal(static_cast<Capture*>(data)->loop_, false);
    }

    // Data thread.
    static void OnProcess(void* data) {
        auto* self = static_cast<Capture*>(data);
        self->busy_.fetch_add(1);
        // Every buffer that is there: after a late cycle two may wait, and taking one a cycle
        // would keep the stream a cycle behind for good.
        while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream_)) {
            const spa_data& d = b->buffer->datas[0];
            const size_t frameBytes = 4u * (size_t)self->inChannels_;
            if (self->delivering_.load() && self->params_.onData && d.data && d.chunk && d.maxsize > 0) {
                const uint32_t offset = std::min(d.chunk->offset % d.maxsize, d.maxsize);
                const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
                const auto* in = reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(d.data) + offset);
                DeliverPicked(self->params_, self->inChannels_, in, size / frameBytes, self->scratch_);
            }
            pw_stream_queue_buffer(self->stream_, b);
        }
        self->busy_.fetch_sub(1);
    }

    CaptureParams params_;
    int inChannels_ = 0;
    std::vector<int32_t> scratch_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    std::atomic<bool> delivering_{false};
    std::atomic<int> busy_{0};
};

}  // namespace

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

void DeliverPicked(const CaptureParams& params, int inChannels, const std::int32_t* in, std::size_t frames,
                   std::vector<std::int32_t>& scratch) {
    const int outCh = params.channels;
    const size_t room = scratch.size() / (size_t)std::max(1, outCh);
    size_t done = 0;
    while (done < frames && room > 0) {
        const size_t n = std::min(room, frames - done);
        int32_t* out = scratch.data();
        for (size_t f = 0; f < n; ++f) {
            const int32_t* frame = in ? in + (done + f) * inChannels : nullptr;
            for (int c = 0; c < outCh; ++c) {
                const int src = params.channelMap[c];
                *out++ = (frame && src >= 0) ? frame[src] : 0;
            }
        }
        params.onData(scratch.data(), n);
        done += n;
    }
}

std::unique_ptr<CaptureStream> OpenCapture(const CaptureParams& params, const Source& source, std::string& why) {
    auto s = std::make_unique<Capture>();
    if (!s->Open(params, source, why)) return nullptr;
    return s;
}

}  // namespace platform::audio::pipewire
