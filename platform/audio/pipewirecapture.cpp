#include "pipewirecapture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace platform::audio::pipewire {

namespace {

constexpr size_t kChunkFrames = 1024;
// How long a new stream may take to be made and linked before the server counts as not answering.
constexpr int kReadySeconds = 3;

constexpr uint32_t kNodeFrameBytes = 8;  // 32-bit float stereo
// What the node holds between a write and its cycle: the capture's cycle writes, the node's cycle
// in the same graph cycle takes it, so a few quanta of the largest graph quantum are plenty.
constexpr size_t kNodeRingFrames = 16384;

// The events of a stream of ours: its state changes and its cycle.
pw_stream_events StreamEvents(void (*stateChanged)(void*, pw_stream_state, pw_stream_state, const char*),
                              void (*process)(void*)) {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = stateChanged;
    e.process = process;
    return e;
}

// Loop locked: connects `stream` offering `info` and waits until the server has made it (paused or
// streaming); false with `why` ("<what> ...") when it refuses, the connection went (`lost`) or it
// takes too long.
bool ConnectStream(pw_thread_loop* loop, pw_stream* stream, pw_direction direction, pw_stream_flags flags,
                   const spa_audio_info_raw& info, const std::atomic<bool>& lost, const char* what, std::string& why) {
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw offered = info;
    const spa_pod* formats[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &offered)};
    const int res = pw_stream_connect(stream, direction, PW_ID_ANY, flags, formats, 1);
    if (res < 0) {
        why = std::string("cannot connect the ") + what + ": " + spa_strerror(res);
        return false;
    }
    for (;;) {
        const char* error = nullptr;
        const pw_stream_state st = pw_stream_get_state(stream, &error);
        if (st == PW_STREAM_STATE_PAUSED || st == PW_STREAM_STATE_STREAMING) return true;
        if (st == PW_STREAM_STATE_ERROR || st == PW_STREAM_STATE_UNCONNECTED || lost.load()) {
            why = std::string("the server refused the ") + what + ": " + (error ? error : "no reason");
            return false;
        }
        if (pw_thread_loop_timed_wait(loop, kReadySeconds) != 0) {
            why = std::string("the ") + what + " was not made in time";
            return false;
        }
    }
}

// A source node on a connection of its own (see SourceNode). Its stream only runs when triggered:
// by a capture stream that joined its connection, once per cycle, after writing the cycle's frames.
class PublishedSource final : public SourceNode {
public:
    ~PublishedSource() override {
        if (loop_) pw_thread_loop_lock(loop_);
        if (stream_) {
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
        }
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
        }
        if (loop_) pw_thread_loop_unlock(loop_);
        if (loop_) pw_thread_loop_stop(loop_);
        if (context_) pw_context_destroy(context_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    bool Open(const SourceNodeParams& p, std::string& why) {
        params_ = p;
        group_ = "quelor-road-" + std::to_string(getpid());
        ring_.reset(new (std::nothrow) float[kNodeRingFrames * 2]());
        if (!ring_) return Fail(why, "no memory for the node's ring");
        InitOnce();
        loop_ = pw_thread_loop_new("quelor-pw-device", nullptr);
        if (!loop_) return Fail(why, "cannot make a PipeWire loop");
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_) return Fail(why, "cannot make a PipeWire context");
        if (pw_thread_loop_start(loop_) < 0) return Fail(why, "cannot start the PipeWire loop");
        pw_thread_loop_lock(loop_);
        const bool ok = Connect(why);
        pw_thread_loop_unlock(loop_);
        return ok;
    }

    void Write(const float* samples, std::size_t frames) override {
        if (!Runs()) return;
        const uint64_t w = written_.load(std::memory_order_relaxed);
        const uint64_t held = w - read_.load(std::memory_order_acquire);
        const size_t n = std::min<uint64_t>(frames, kNodeRingFrames - std::min<uint64_t>(held, kNodeRingFrames));
        const size_t at = size_t(w % kNodeRingFrames);
        const size_t first = std::min(n, kNodeRingFrames - at);
        std::memcpy(ring_.get() + 2 * at, samples, first * kNodeFrameBytes);
        std::memcpy(ring_.get(), samples + 2 * first, (n - first) * kNodeFrameBytes);
        written_.store(w + n, std::memory_order_release);
    }

    bool Published() const override { return published_.load() && !lost_.load(); }
    std::uint32_t NodeId() const override { return nodeId_.load(); }

    // The capture's data thread, after its cycle's frames are written: the node's cycle.
    void Trigger() {
        // A node that no program records has no buffers of the graph's to fill.
        if (Runs()) pw_stream_trigger_process(stream_);
    }

    pw_thread_loop* Loop() const { return loop_; }
    pw_core* Core() const { return core_; }
    const std::string& Group() const { return group_; }

private:
    bool Fail(std::string& why, const char* what) {
        why = what;
        return false;
    }

    // Any thread: the node runs with a recorder linked to it. Its state alone does not say: in the
    // microphone's group it runs whenever the microphone does.
    bool Runs() const {
        return streaming_.load(std::memory_order_acquire) && links_.load(std::memory_order_acquire) > 0;
    }

    // Loop locked.
    bool Connect(std::string& why) {
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) return Fail(why, "no PipeWire server answers");
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = &PublishedSource::OnCoreError;
            return e;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        // The links out of the node are its recorders.
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        if (!registry_) return Fail(why, "cannot list the graph's links");
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &PublishedSource::OnGlobal;
            e.global_remove = &PublishedSource::OnGlobalRemove;
            return e;
        }();
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        const std::string pid = std::to_string(getpid());
        const char* icon = params_.iconName.empty() ? nullptr : params_.iconName.c_str();
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_NODE_NAME,
            params_.nodeName.c_str(), PW_KEY_NODE_DESCRIPTION, params_.description.c_str(), PW_KEY_NODE_NICK,
            params_.description.c_str(), PW_KEY_MEDIA_NAME, params_.description.c_str(), PW_KEY_NODE_VIRTUAL, "true",
            PW_KEY_NODE_WANT_DRIVER, "true", PW_KEY_NODE_GROUP, group_.c_str(),
            // What PulseAudio clients read of a source: its class and description under its keys.
            "device.class", "filter", "device.description", params_.description.c_str(), nullptr);
        if (!props) return Fail(why, "cannot make the node's properties");
        if (icon) {
            pw_properties_set(props, PW_KEY_DEVICE_ICON_NAME, icon);
            pw_properties_set(props, PW_KEY_MEDIA_ICON_NAME, icon);
            pw_properties_set(props, "device.icon_name", icon);
        }
        stream_ = pw_stream_new(core_, (params_.description + " IO").c_str(), props);
        if (!stream_) return Fail(why, "the server refused the node");
        static const pw_stream_events events = StreamEvents(&PublishedSource::OnStateChanged, &PublishedSource::OnProcess);
        pw_stream_add_listener(stream_, &listener_, &events, this);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = uint32_t(params_.rate);
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        // The session manager links recorders to the node; the node asks for no link itself, and
        // runs only when the capture's cycle triggers it.
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_TRIGGER);
        if (!ConnectStream(loop_, stream_, PW_DIRECTION_OUTPUT, flags, info, lost_, "node", why)) return false;
        nodeId_.store(pw_stream_get_node_id(stream_));
        published_.store(true);
        return true;
    }

    static void OnCoreError(void* data, uint32_t id, int, int res, const char*) {
        auto* self = static_cast<PublishedSource*>(data);
        if (id != PW_ID_CORE || res != -EPIPE || self->lost_.exchange(true)) return;
        self->SetRunning(false);
        if (self->params_.onLost) self->params_.onLost();
        pw_thread_loop_signal(self->loop_, false);
    }

    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<PublishedSource*>(data);
        if (self->nodeId_.load() == SPA_ID_INVALID) self->nodeId_.store(pw_stream_get_node_id(self->stream_));
        self->streaming_.store(state == PW_STREAM_STATE_STREAMING, std::memory_order_release);
        pw_thread_loop_signal(self->loop_, false);
    }

    // Loop thread: a link out of the node came or went.
    static void OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
        auto* self = static_cast<PublishedSource*>(data);
        if (!type || std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0 || !props) return;
        const char* out = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
        const uint32_t node = self->nodeId_.load();
        if (!out || node == SPA_ID_INVALID || std::strtoul(out, nullptr, 10) != node) return;
        self->linkIds_.push_back(id);
        self->SetRunning(true);
    }
    static void OnGlobalRemove(void* data, uint32_t id) {
        auto* self = static_cast<PublishedSource*>(data);
        auto& ids = self->linkIds_;
        const auto it = std::find(ids.begin(), ids.end(), id);
        if (it == ids.end()) return;
        ids.erase(it);
        if (ids.empty()) self->SetRunning(false);
    }

    // Loop thread.
    void SetRunning(bool running) {
        links_.store(running ? int(linkIds_.size()) : 0, std::memory_order_release);
        if (running_ == running) return;
        running_ = running;
        if (params_.onRunning) params_.onRunning(running);
    }

    // Data thread, triggered by the capture's cycle: the frames written meanwhile, silence for what
    // is missing.
    static void OnProcess(void* data) {
        auto* self = static_cast<PublishedSource*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        if (!d.data || !d.chunk) {
            pw_stream_queue_buffer(self->stream_, b);
            return;
        }
        uint32_t frames = d.maxsize / kNodeFrameBytes;
        if (b->requested) frames = uint32_t(std::min<uint64_t>(b->requested, frames));
        const uint64_t w = self->written_.load(std::memory_order_acquire);
        uint64_t r = self->read_.load(std::memory_order_relaxed);
        // After a late cycle the ring may hold more than two cycles: the newest one goes out, so
        // the road does not stay behind for good.
        if (w - r > 2 * uint64_t(frames)) r = w - frames;
        const size_t got = size_t(std::min<uint64_t>(w - r, frames));
        const size_t at = size_t(r % kNodeRingFrames);
        const size_t first = std::min(got, kNodeRingFrames - at);
        auto* out = static_cast<uint8_t*>(d.data);
        std::memcpy(out, self->ring_.get() + 2 * at, first * kNodeFrameBytes);
        std::memcpy(out + first * kNodeFrameBytes, self->ring_.get(), (got - first) * kNodeFrameBytes);
        std::memset(out + got * kNodeFrameBytes, 0, (frames - got) * kNodeFrameBytes);
        self->read_.store(r + got, std::memory_order_release);
        d.chunk->offset = 0;
        d.chunk->stride = kNodeFrameBytes;
        d.chunk->size = frames * kNodeFrameBytes;
        pw_stream_queue_buffer(self->stream_, b);
    }

    SourceNodeParams params_;
    std::string group_;
    std::unique_ptr<float[]> ring_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    spa_hook coreListener_{};
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    std::vector<uint32_t> linkIds_;  // loop thread
    bool running_ = false;           // loop thread: what onRunning last said
    std::atomic<int> links_{0};
    std::atomic<bool> streaming_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> published_{false};
    std::atomic<uint32_t> nodeId_{SPA_ID_INVALID};
};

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
        // A connection joined stays its owner's.
        if (driven_) return;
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
        if (auto* node = dynamic_cast<PublishedSource*>(p.drives.get()); node && node->Published()) {
            // The node's connection: one data thread runs both cycles, the node's inside ours.
            driven_ = p.drives;
            drivenSource_ = node;
            loop_ = node->Loop();
            pw_thread_loop_lock(loop_);
            core_ = node->Core();
            const bool ok = Connect(source, why);
            pw_thread_loop_unlock(loop_);
            return ok;
        }
        loop_ = pw_thread_loop_new("quelor-pw-mic", nullptr);
        if (!loop_) return Fail(why, "cannot make a PipeWire loop");
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (!context_) return Fail(why, "cannot make a PipeWire context");
        if (pw_thread_loop_start(loop_) < 0) return Fail(why, "cannot start the PipeWire loop");
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        const bool ok = core_ ? Connect(source, why) : Fail(why, "no PipeWire server answers");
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
        // No latency and no rate asked for: the stream takes the graph's quantum as it is.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_NAME, "Quelor microphone",
            PW_KEY_NODE_NAME, "quelor_microphone", PW_KEY_APP_NAME, "Quelor", PW_KEY_TARGET_OBJECT,
            source.nodeName.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        if (!props) return Fail(why, "cannot make the stream's properties");
        // With the source it drives in one group: the graph gives both one driver, so both cycles
        // are the same.
        if (drivenSource_) pw_properties_set(props, PW_KEY_NODE_GROUP, drivenSource_->Group().c_str());
        stream_ = pw_stream_new(core_, "Quelor microphone", props);
        if (!stream_) return Fail(why, "the server refused the stream");
        static const pw_stream_events events = StreamEvents(&Capture::OnStateChanged, &Capture::OnProcess);
        pw_stream_add_listener(stream_, &listener_, &events, this);

        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_S32;
        info.rate = (uint32_t)params_.rate;
        info.channels = (uint32_t)inChannels_;
        for (int c = 0; c < inChannels_; ++c)
            info.position[c] = c < (int)source.positions.size() ? source.positions[c] : SPA_AUDIO_CHANNEL_AUX0 + c;
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                           PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE |
                                           PW_STREAM_FLAG_DONT_RECONNECT);
        static const std::atomic<bool> never{false};
        return ConnectStream(loop_, stream_, PW_DIRECTION_INPUT, flags, info, never, "stream", why);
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
        if (self->drivenSource_) self->drivenSource_->Trigger();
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
    // The source whose connection this stream joined, kept while the stream is on it.
    std::shared_ptr<SourceNode> driven_;
    PublishedSource* drivenSource_ = nullptr;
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

std::shared_ptr<SourceNode> PublishSource(const SourceNodeParams& params, std::string& why) {
    auto s = std::make_shared<PublishedSource>();
    if (!s->Open(params, why)) return nullptr;
    return s;
}

std::unique_ptr<CaptureStream> OpenCapture(const CaptureParams& params, const Source& source, std::string& why) {
    auto s = std::make_unique<Capture>();
    if (!s->Open(params, source, why)) return nullptr;
    return s;
}

}  // namespace platform::audio::pipewire
