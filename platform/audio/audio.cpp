// PulseAudio back end of <platform/audio.h>, with the null back end used when no server answers.
#include "platform/audio.h"

#include <pulse/pulseaudio.h>
#include <spa/param/audio/raw.h>

#include "pipewirecapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::audio {

namespace {

// Sources and sinks have separate index spaces on the server; ids keep them apart and are never 0.
constexpr std::uint32_t kOutputIdBit = 0x40000000u;
constexpr std::uint32_t kNullInputId = 1;
constexpr std::uint32_t kNullOutputId = kOutputIdBit | 1u;
constexpr int kConnectTimeoutMs = 3000;
// How often the server is asked again while the null back end stands in.
constexpr int kRetryMs = 5000;

std::uint32_t IdOf(Direction dir, std::uint32_t index) {
    return dir == Direction::Output ? (kOutputIdBit | (index + 1)) : (index + 1);
}

bool IndexOf(Direction dir, std::uint32_t id, std::uint32_t& index) {
    if (id == 0) return false;
    bool output = (id & kOutputIdBit) != 0;
    if (output != (dir == Direction::Output)) return false;
    index = (id & ~kOutputIdBit) - 1;
    return true;
}

std::mutex g_threadStartMutex;
std::function<void()> g_threadStart;

std::mutex g_logMutex;
std::function<void(const std::string&)> g_log;

void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_log)
        g_log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

struct DeviceQuery;

// A connection to the server: its main loop thread and context. Streams keep the connection they
// were made on alive, so a server that goes away and a fresh connection made meanwhile never pull
// the loop from under a stream that still exists.
//
// Device lists are kept here and asked for again only after the server has said that they changed
// (its subscription events), so callers that look often cost the loop thread, which parses the
// server's replies and delivers every stream's audio, one small reply per look instead of one
// reply with property lists and formats per device. Each look first makes a round trip (the
// server's info, which also carries the defaults): the server sends its change events on this
// connection in order, so once the answer is in, every change it made before the look has been
// counted, and a device another program added a moment ago is never missed. The counters are bumped
// by those events on the loop thread; every field is used with the loop locked.
struct Link {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    bool subscribed = false;               // false: every question goes to the server
    std::uint64_t changes[2] = {1, 1};     // sources, sinks
    std::shared_ptr<const DeviceQuery> lists[2];  // as of listsSeen
    std::uint64_t listsSeen[2] = {0, 0};
    std::string defaults[2];               // default source, sink, as of the last round trip
    bool onPipeWire = false;               // PipeWire's PulseAudio server answers (see FreshDefaults)
    ~Link() {
        if (loop) pa_threaded_mainloop_stop(loop);
        if (ctx) {
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        if (loop) pa_threaded_mainloop_free(loop);
    }
};
using LinkPtr = std::shared_ptr<Link>;

struct Connection {
    std::mutex setup;                    // held while connecting and disconnecting
    LinkPtr live;
    bool null = false;                   // the null back end stands in
    bool nullLogged = false;
    // When the server is asked again while the null back end stands in: a server that starts
    // after us (a login that starts Quelor before the sound server) is found without a restart.
    std::chrono::steady_clock::time_point nextTry;
    float nullVolume[2] = {1.0f, 1.0f};  // input, output
    bool nullMute[2] = {false, false};
};

Connection g_conn;

void ContextStateCb(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

struct TimeoutFlag {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

void TimeoutCb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* t = static_cast<TimeoutFlag*>(userdata);
    t->fired = true;
    pa_threaded_mainloop_signal(t->loop, 0);
}

// The server's word that something changed (loop thread, loop locked).
void ChangeCb(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata) {
    auto* link = static_cast<Link*>(userdata);
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SOURCE: ++link->changes[0]; break;
    case PA_SUBSCRIPTION_EVENT_SINK: ++link->changes[1]; break;
    default: break;
    }
}

struct SubscribeResult {
    pa_threaded_mainloop* loop;
    bool ok = false;
};

void SubscribedCb(pa_context*, int success, void* userdata) {
    auto* r = static_cast<SubscribeResult*>(userdata);
    r->ok = success != 0;
    pa_threaded_mainloop_signal(r->loop, 0);
}

bool WaitOp(pa_threaded_mainloop* loop, pa_context* ctx, pa_operation* op);
bool WaitOp(const Link& L, pa_operation* op);

// Asks the server to tell of changes to devices; without that every list is asked for afresh
// (loop unlocked on entry).
void Subscribe(Link& link) {
    pa_threaded_mainloop_lock(link.loop);
    pa_context_set_subscribe_callback(link.ctx, ChangeCb, &link);
    SubscribeResult r{link.loop};
    auto mask = (pa_subscription_mask_t)(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK);
    link.subscribed = WaitOp(link, pa_context_subscribe(link.ctx, mask, SubscribedCb, &r)) && r.ok;
    pa_threaded_mainloop_unlock(link.loop);
}

struct LoopLockRaw {
    explicit LoopLockRaw(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~LoopLockRaw() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

void RunThreadStart(pa_threaded_mainloop*, void* userdata) {
    std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(userdata));
    (*run)();
}

// Hands the loop thread to the delivery-thread hook (without the loop lock, so the hook may block).
void StartDeliveryThread(Link& link) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_threadStartMutex);
        hook = g_threadStart;
    }
    if (!hook) return;
    LoopLockRaw lock(link.loop);
    pa_threaded_mainloop_once_unlocked(link.loop, RunThreadStart, new std::function<void()>(std::move(hook)));
}

// Waits (loop locked, the loop running) until the context is ready; false with the reason when it
// failed or the server gave no answer in time.
bool WaitReady(pa_threaded_mainloop* loop, pa_context* ctx, std::string& why) {
    TimeoutFlag timeout{loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    struct timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), (pa_usec_t)kConnectTimeoutMs * 1000);
    pa_time_event* ev = api->time_new(api, &tv, TimeoutCb, &timeout);
    bool ok = false;
    for (;;) {
        pa_context_state_t st = pa_context_get_state(ctx);
        if (st == PA_CONTEXT_READY) {
            ok = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(st)) {
            why = pa_strerror(pa_context_errno(ctx));
            break;
        }
        if (timeout.fired) {
            why = "no answer within 3 seconds";
            break;
        }
        pa_threaded_mainloop_wait(loop);
    }
    if (ev) api->time_free(ev);
    return ok;
}

// A ready connection, or null when the null back end stands in.
LinkPtr Connect() {
    std::lock_guard<std::mutex> lock(g_conn.setup);
    if (g_conn.null && std::chrono::steady_clock::now() < g_conn.nextTry) return nullptr;
    if (g_conn.live) {
        pa_threaded_mainloop_lock(g_conn.live->loop);
        bool ready = pa_context_get_state(g_conn.live->ctx) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(g_conn.live->loop);
        if (ready) return g_conn.live;
        g_conn.live.reset();  // streams on the old connection keep it until they go
    }
    auto link = std::make_shared<Link>();
    link->loop = pa_threaded_mainloop_new();
    if (!link->loop) return nullptr;
    // The thread every stream's audio is delivered on, named for profilers.
    pa_threaded_mainloop_set_name(link->loop, "quelor-pulse");
    link->ctx = pa_context_new(pa_threaded_mainloop_get_api(link->loop), "Quelor");
    std::string why = "out of memory";
    bool ok = false;
    if (link->ctx) {
        pa_context_set_state_callback(link->ctx, ContextStateCb, link->loop);
        pa_threaded_mainloop_lock(link->loop);
        // Never start a server of our own: a missing server means the null back end.
        if (pa_context_connect(link->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(link->loop) >= 0) {
            ok = WaitReady(link->loop, link->ctx, why);
        } else {
            why = pa_strerror(pa_context_errno(link->ctx));
        }
        pa_threaded_mainloop_unlock(link->loop);
    }
    if (ok) {
        StartDeliveryThread(*link);
        Subscribe(*link);
        g_conn.null = false;
        g_conn.nullLogged = false;
        g_conn.live = link;
        return link;
    }
    link.reset();
    g_conn.null = true;
    g_conn.nextTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
    if (!g_conn.nullLogged) {
        g_conn.nullLogged = true;
        Log("Audio: no PulseAudio server answered (" + why +
            "); using the null audio back end: \"Null Input\" records silence, \"Null Output\" "
            "discards what is played");
    }
    return nullptr;
}

// Holds the loop's lock for the life of the object.
class LoopLock {
public:
    explicit LoopLock(const Link& l) : loop_(l.loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

private:
    pa_threaded_mainloop* loop_;
};

// Waits (loop locked) until the operation has finished; false when it was cancelled because the
// connection broke.
bool WaitOp(pa_threaded_mainloop* loop, pa_context* ctx, pa_operation* op) {
    if (!op) return false;
    pa_operation_state_t st;
    while ((st = pa_operation_get_state(op)) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx))) {
            pa_operation_cancel(op);
            st = PA_OPERATION_CANCELLED;
            break;
        }
        pa_threaded_mainloop_wait(loop);
    }
    pa_operation_unref(op);
    return st == PA_OPERATION_DONE;
}

bool WaitOp(const Link& L, pa_operation* op) { return WaitOp(L.loop, L.ctx, op); }

struct SuccessResult {
    pa_threaded_mainloop* loop;
    bool ok = false;
};

void SuccessCb(pa_context*, int success, void* userdata) {
    auto* r = static_cast<SuccessResult*>(userdata);
    r->ok = success != 0;
    pa_threaded_mainloop_signal(r->loop, 0);
}

std::vector<std::string> ChannelNames(const pa_channel_map& map) {
    std::vector<std::string> names;
    for (int i = 0; i < (int)map.channels; ++i) {
        const char* s = pa_channel_position_to_pretty_string(map.map[i]);
        names.emplace_back(s ? s : "");
    }
    return names;
}

struct DeviceQuery {
    DeviceQuery(const Link& l, Direction d) : loop(l.loop), dir(d) {}
    pa_threaded_mainloop* loop;
    Direction dir;
    std::vector<Device> devices;
    std::vector<pa_channel_map> maps;
    std::vector<pa_cvolume> volumes;
    std::vector<int> mutes;
};

template <class Info>
void AddDevice(DeviceQuery& q, const Info* info) {
    Device d;
    d.id = IdOf(q.dir, info->index);
    d.uid = info->name ? info->name : "";
    d.name = info->description ? info->description : "";
    d.channels = info->sample_spec.channels;
    d.rate = (int)info->sample_spec.rate;
    d.channelNames = ChannelNames(info->channel_map);
    q.devices.push_back(std::move(d));
    q.maps.push_back(info->channel_map);
    q.volumes.push_back(info->volume);
    q.mutes.push_back(info->mute);
}

void SourceListCb(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* q = static_cast<DeviceQuery*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    // A monitor repeats what a sink plays: it is no input device of its own.
    if (info->monitor_of_sink != PA_INVALID_INDEX) return;
    AddDevice(*q, info);
}

void SinkListCb(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* q = static_cast<DeviceQuery*>(userdata);
    if (eol || !info) {
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    AddDevice(*q, info);
}

// Lists the devices (loop locked).
bool QueryDevices(const Link& L, DeviceQuery& q) {
    pa_operation* op = q.dir == Direction::Input ? pa_context_get_source_info_list(L.ctx, SourceListCb, &q)
                                                 : pa_context_get_sink_info_list(L.ctx, SinkListCb, &q);
    return WaitOp(L, op);
}

struct ServerDefaults {
    pa_threaded_mainloop* loop;
    std::string source, sink;
    bool pipewire = false;
    bool known = false;     // with the server's info
    std::string name = {};  // the server's own
};

void ServerInfoCb(pa_context*, const pa_server_info* info, void* userdata) {
    auto* d = static_cast<ServerDefaults*>(userdata);
    if (info) {
        d->source = info->default_source_name ? info->default_source_name : "";
        d->sink = info->default_sink_name ? info->default_sink_name : "";
        d->pipewire = info->server_name && std::strstr(info->server_name, "PipeWire");
        d->name = info->server_name ? info->server_name : "";
        d->known = true;
    }
    pa_threaded_mainloop_signal(d->loop, 0);
}

// Index within q of the device with that name, -1 when none.
int FindByUid(const DeviceQuery& q, const std::string& uid) {
    if (uid.empty()) return -1;
    for (size_t i = 0; i < q.devices.size(); ++i)
        if (q.devices[i].uid == uid) return (int)i;
    return -1;
}

// Index within q of the default device, -1 when none (loop locked).
int FindDefault(const Link& L, DeviceQuery& q) {
    ServerDefaults defs{L.loop, {}, {}};
    if (!WaitOp(L, pa_context_get_server_info(L.ctx, ServerInfoCb, &defs))) return -1;
    return FindByUid(q, q.dir == Direction::Input ? defs.source : defs.sink);
}

// Catches up with the server (loop locked): its answer to this question comes after every change
// event it sent before, and carries the defaults. False when the server could not be asked.
bool CatchUp(Link& L) {
    ServerDefaults defs{L.loop, {}, {}};
    const bool ok = WaitOp(L, pa_context_get_server_info(L.ctx, ServerInfoCb, &defs));
    L.defaults[0] = ok ? defs.source : std::string();
    L.defaults[1] = ok ? defs.sink : std::string();
    if (ok) L.onPipeWire = defs.pipewire;
    return ok;
}

// The defaults as a connection made now sees them (loop locked). PipeWire's PulseAudio server keeps
// each connection's own copy of the defaults, and one that stays open can miss a change of them for
// good: with PipeWire 0.3.65 and WirePlumber 0.4.13 a kept connection (and any kept listener of
// PipeWire's own) went on naming the old default output for minutes after a few changes in a
// hundred, while a new connection and the session manager named the new one. The kept connection
// still gives the lists; only the defaults are asked for afresh, which costs one short connection
// per look.
bool FreshDefaults(Link& L) {
    pa_context* ctx = pa_context_new(pa_threaded_mainloop_get_api(L.loop), "Quelor");
    if (!ctx) return false;
    pa_context_set_state_callback(ctx, ContextStateCb, L.loop);
    std::string why;
    ServerDefaults defs{L.loop, {}, {}};
    const bool ok = pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                    WaitReady(L.loop, ctx, why) &&
                    WaitOp(L.loop, ctx, pa_context_get_server_info(ctx, ServerInfoCb, &defs)) && defs.known;
    pa_context_set_state_callback(ctx, nullptr, nullptr);
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
    if (!ok) return false;
    L.defaults[0] = defs.source;
    L.defaults[1] = defs.sink;
    return true;
}

// One direction's devices as the server knows them now, asked for again only after a change
// (loop locked; one round trip when nothing changed). Null when the server could not be asked.
std::shared_ptr<const DeviceQuery> Devices(Link& L, Direction dir) {
    const int k = dir == Direction::Input ? 0 : 1;
    if (!CatchUp(L)) {
        L.lists[k].reset();
        return nullptr;
    }
    if (L.subscribed && L.lists[k] && L.listsSeen[k] == L.changes[k]) return L.lists[k];
    // Events that come while the answer is on its way leave the list marked old.
    const std::uint64_t asked = L.changes[k];
    auto q = std::make_shared<DeviceQuery>(L, dir);
    if (!QueryDevices(L, *q)) {
        L.lists[k].reset();
        return nullptr;
    }
    L.lists[k] = q;
    L.listsSeen[k] = asked;
    return q;
}

// Index within q of the default device as of the round trip Devices made for it, -1 when none
// (loop locked).
int FindCurrentDefault(const Link& L, const DeviceQuery& q) {
    return FindByUid(q, L.defaults[q.dir == Direction::Input ? 0 : 1]);
}

// Forgets what we know of a direction after changing it ourselves, so the next look asks.
void Forget(Link& L, Direction dir) { L.lists[dir == Direction::Input ? 0 : 1].reset(); }

int FindById(const DeviceQuery& q, std::uint32_t id) {
    for (size_t i = 0; i < q.devices.size(); ++i)
        if (q.devices[i].id == id) return (int)i;
    return -1;
}

Device NullDevice(Direction dir) {
    Device d;
    d.id = dir == Direction::Input ? kNullInputId : kNullOutputId;
    d.uid = dir == Direction::Input ? "null_input" : "null_output";
    d.name = dir == Direction::Input ? "Null Input" : "Null Output";
    d.channels = 2;
    d.rate = 44100;
    d.channelNames = {"Front Left", "Front Right"};
    return d;
}

int Slot(Direction dir) { return dir == Direction::Input ? 0 : 1; }

// Resolves a stream's device (0 = default) with its channel map (loop locked).
bool ResolveStreamDevice(const Link& L, Direction dir, std::uint32_t id, Device& dev, pa_channel_map& map) {
    DeviceQuery q(L, dir);
    if (!QueryDevices(L, q)) return false;
    int i = id == 0 ? FindDefault(L, q) : FindById(q, id);
    if (i < 0) return false;
    dev = q.devices[i];
    map = q.maps[i];
    return true;
}

// The input a capture stream records and the device channel behind each channel handed over
// (loop locked); fills in an empty or short channel map.
bool ResolveCapture(const Link& L, CaptureParams& p, Device& dev, pa_channel_map& map) {
    if (!ResolveStreamDevice(L, Direction::Input, p.deviceId, dev, map)) return false;
    if (p.channels < 1 || p.channels > (int)PA_CHANNELS_MAX) return false;
    if (p.channelMap.empty())
        for (int c = 0; c < p.channels; ++c) p.channelMap.push_back(c < dev.channels ? c : -1);
    p.channelMap.resize(p.channels, -1);
    for (int& c : p.channelMap)
        if (c >= dev.channels) c = -1;
    return true;
}

// PipeWire's name for each channel of a PulseAudio channel map.
std::vector<std::uint32_t> SpaPositions(const pa_channel_map& map) {
    std::vector<std::uint32_t> out;
    for (unsigned c = 0; c < map.channels; ++c) {
        const pa_channel_position_t pos = map.map[c];
        std::uint32_t spa = SPA_AUDIO_CHANNEL_AUX0 + c;
        switch (pos) {
        case PA_CHANNEL_POSITION_MONO: spa = SPA_AUDIO_CHANNEL_MONO; break;
        case PA_CHANNEL_POSITION_FRONT_LEFT: spa = SPA_AUDIO_CHANNEL_FL; break;
        case PA_CHANNEL_POSITION_FRONT_RIGHT: spa = SPA_AUDIO_CHANNEL_FR; break;
        case PA_CHANNEL_POSITION_FRONT_CENTER: spa = SPA_AUDIO_CHANNEL_FC; break;
        case PA_CHANNEL_POSITION_REAR_CENTER: spa = SPA_AUDIO_CHANNEL_RC; break;
        case PA_CHANNEL_POSITION_REAR_LEFT: spa = SPA_AUDIO_CHANNEL_RL; break;
        case PA_CHANNEL_POSITION_REAR_RIGHT: spa = SPA_AUDIO_CHANNEL_RR; break;
        case PA_CHANNEL_POSITION_LFE: spa = SPA_AUDIO_CHANNEL_LFE; break;
        case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: spa = SPA_AUDIO_CHANNEL_FLC; break;
        case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: spa = SPA_AUDIO_CHANNEL_FRC; break;
        case PA_CHANNEL_POSITION_SIDE_LEFT: spa = SPA_AUDIO_CHANNEL_SL; break;
        case PA_CHANNEL_POSITION_SIDE_RIGHT: spa = SPA_AUDIO_CHANNEL_SR; break;
        default: break;
        }
        out.push_back(spa);
    }
    return out;
}

void StreamStateCb(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

bool WaitStreamReady(const Link& L, pa_stream* s) {
    for (;;) {
        pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(st)) return false;
        pa_threaded_mainloop_wait(L.loop);
    }
}

void StreamSuccessCb(pa_stream*, int, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Corks or uncorks and waits for the server (loop locked).
void Cork(const Link& L, pa_stream* s, bool cork) {
    if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return;
    pa_operation* op = pa_stream_cork(s, cork ? 1 : 0, StreamSuccessCb, L.loop);
    if (op) WaitOp(L, op);
}

// Drops what the server holds for the stream (loop locked).
void FlushStream(const Link& L, pa_stream* s) {
    if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return;
    pa_operation* op = pa_stream_flush(s, StreamSuccessCb, L.loop);
    if (op) WaitOp(L, op);
}

// ---- Capture on the server ----

class PulseCapture final : public CaptureStream {
public:
    explicit PulseCapture(LinkPtr link) : link_(std::move(link)) {}

    bool Open(const CaptureParams& p) {
        params_ = p;
        LoopLock lock(*link_);
        pa_channel_map devMap;
        if (!ResolveCapture(*link_, params_, dev_, devMap)) return false;
        // The stream takes the device's own channels unmixed; the channels handed over are picked
        // from them here, so any device channel can feed any recorded channel.
        pa_sample_spec sampleFormat{PA_SAMPLE_S32NE, (uint32_t)p.rate, (uint8_t)dev_.channels};
        if (!pa_sample_spec_valid(&sampleFormat)) return false;
        stream_ = pa_stream_new(link_->ctx, "Quelor recording", &sampleFormat, &devMap);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, StreamStateCb, link_->loop);
        pa_stream_set_read_callback(stream_, ReadCb, this);
        const uint32_t frameBytes = 4u * dev_.channels;
        pa_buffer_attr attr;
        attr.maxlength = (uint32_t)-1;
        attr.tlength = attr.prebuf = attr.minreq = (uint32_t)-1;
        attr.fragsize = (uint32_t)std::max(1, p.fragmentFrames) * frameBytes;
        scratch_.assign((size_t)kChunkFrames * params_.channels, 0);
        auto flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                         PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, dev_.uid.c_str(), &attr, flags) < 0) return false;
        if (!WaitStreamReady(*link_, stream_)) return false;
        if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_))
            granted_ = (int)(got->fragsize / frameBytes);
        return true;
    }

    ~PulseCapture() override {
        if (!stream_) return;
        LoopLock lock(*link_);
        delivering_ = false;
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    bool Start() override {
        LoopLock lock(*link_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
        delivering_ = true;
        Cork(*link_, stream_, false);
        return true;
    }

    void Stop() override {
        // The read callback runs with the loop locked, so once the lock is ours it has returned.
        LoopLock lock(*link_);
        delivering_ = false;
        Cork(*link_, stream_, true);
        FlushStream(*link_, stream_);
    }

    int Channels() const override { return params_.channels; }
    int DeviceChannels() const override { return dev_.channels; }
    int FragmentFrames() const override { return granted_; }

private:
    static constexpr size_t kChunkFrames = 1024;

    static void ReadCb(pa_stream* s, size_t, void* userdata) {
        static_cast<PulseCapture*>(userdata)->Read(s);
    }

    void Read(pa_stream* s) {
        const void* data;
        size_t bytes;
        const size_t frameBytes = 4u * dev_.channels;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (delivering_ && params_.onData) Deliver(static_cast<const int32_t*>(data), bytes / frameBytes);
            pa_stream_drop(s);
        }
    }

    // Picks the wanted channels in chunks (no allocation here); a hole in the stream is silence.
    void Deliver(const int32_t* in, size_t frames) { pipewire::DeliverPicked(params_, dev_.channels, in, frames, scratch_); }

    LinkPtr link_;  // first, so it goes last
    CaptureParams params_;
    Device dev_;
    pa_stream* stream_ = nullptr;
    bool delivering_ = false;
    int granted_ = 0;
    std::vector<int32_t> scratch_;
};

// ---- Playback on the server ----

class PulsePlayback final : public PlaybackStream {
public:
    explicit PulsePlayback(LinkPtr link) : link_(std::move(link)) {}

    bool Open(const PlaybackParams& p) {
        params_ = p;
        if (p.channels < 1 || p.channels > (int)PA_CHANNELS_MAX || !p.onRender) return false;
        LoopLock lock(*link_);
        pa_channel_map devMap;
        if (!ResolveStreamDevice(*link_, Direction::Output, p.deviceId, dev_, devMap)) return false;
        pa_sample_spec sampleFormat{PA_SAMPLE_S32NE, (uint32_t)p.rate, (uint8_t)p.channels};
        if (!pa_sample_spec_valid(&sampleFormat)) return false;
        pa_channel_map map;
        // A mono stream is heard on every speaker; otherwise each stream channel goes to the
        // device channel chosen for it (the server's usual placement when the choice is unusable).
        pa_channel_map_init_auto(&map, p.channels, PA_CHANNEL_MAP_DEFAULT);
        if (p.channels > 1 && (int)p.channelMap.size() >= p.channels) {
            pa_channel_map chosen;
            chosen.channels = (uint8_t)p.channels;
            bool usable = true;
            for (int c = 0; c < p.channels && usable; ++c) {
                int d = p.channelMap[c];
                if (d < 0 || d >= (int)dev_.channels) {
                    usable = false;
                    break;
                }
                chosen.map[c] = devMap.map[d];
                for (int e = 0; e < c; ++e)
                    if (chosen.map[e] == chosen.map[c]) usable = false;
            }
            if (usable) map = chosen;
        }
        stream_ = pa_stream_new(link_->ctx, "Quelor playback", &sampleFormat, &map);
        if (!stream_) return false;
        frameBytes_ = 4u * p.channels;
        pa_stream_set_state_callback(stream_, StreamStateCb, link_->loop);
        pa_stream_set_write_callback(stream_, WriteCb, this);
        pa_buffer_attr attr;
        attr.maxlength = (uint32_t)-1;
        attr.tlength = (uint32_t)std::max(1, p.targetFrames) * frameBytes_;
        attr.minreq = (uint32_t)std::max(1, p.requestFrames) * frameBytes_;
        attr.prebuf = (uint32_t)-1;
        attr.fragsize = (uint32_t)-1;
        auto flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                         PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, dev_.uid.c_str(), &attr, flags, nullptr, nullptr) < 0)
            return false;
        if (!WaitStreamReady(*link_, stream_)) return false;
        request_ = std::max(1, p.requestFrames);
        if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_))
            request_ = std::max<int>(1, (int)(got->minreq / frameBytes_));
        return true;
    }

    ~PulsePlayback() override {
        if (!stream_) return;
        LoopLock lock(*link_);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    bool Play() override {
        LoopLock lock(*link_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
        playing_ = true;
        Cork(*link_, stream_, false);
        // Fill what the server already asked for while corked.
        size_t want = pa_stream_writable_size(stream_);
        if (want != (size_t)-1 && want > 0) Write(stream_, want);
        return true;
    }

    void Pause() override {
        LoopLock lock(*link_);
        playing_ = false;
        Cork(*link_, stream_, true);
    }

    void Flush() override {
        LoopLock lock(*link_);
        FlushStream(*link_, stream_);
    }

    int RequestFrames() const override { return request_; }

    std::int64_t LatencyFrames() override {
        LoopLock lock(*link_);
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &usec, &negative) < 0) return -1;
        if (negative) return 0;
        return (std::int64_t)(usec * (pa_usec_t)params_.rate / 1000000u);
    }

private:
    static void WriteCb(pa_stream* s, size_t bytes, void* userdata) {
        static_cast<PulsePlayback*>(userdata)->Write(s, bytes);
    }

    void Write(pa_stream* s, size_t bytes) {
        if (!playing_) return;
        while (bytes >= frameBytes_) {
            void* data = nullptr;
            size_t n = std::min(bytes, (size_t)request_ * frameBytes_);
            if (pa_stream_begin_write(s, &data, &n) < 0 || !data || n < frameBytes_) return;
            size_t frames = n / frameBytes_;
            size_t got = std::min(frames, params_.onRender(static_cast<int32_t*>(data), frames));
            if (got == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            if (pa_stream_write(s, data, got * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= got * frameBytes_;
            if (got < frames) return;  // the caller had no more for now
        }
    }

    LinkPtr link_;  // first, so it goes last
    PlaybackParams params_;
    Device dev_;
    pa_stream* stream_ = nullptr;
    size_t frameBytes_ = 4;
    int request_ = 441;
    bool playing_ = false;
};

// ---- The null back end: a thread at the real-time pace ----

class PacedThread {
public:
    // `tick` runs every `frames` frames of time while running.
    void Begin(int rate, int frames, std::function<void()> tick) {
        period_ = std::chrono::nanoseconds((std::int64_t)frames * 1000000000 / std::max(1, rate));
        tick_ = std::move(tick);
        thread_ = std::thread([this] { Loop(); });
    }
    void SetRunning(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);  // a tick in progress finishes first
        running_ = on;
        next_ = std::chrono::steady_clock::now();
        cv_.notify_all();
    }
    void End() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            if (!running_) {
                cv_.wait(lock);
                continue;
            }
            next_ += period_;
            if (cv_.wait_until(lock, next_, [this] { return quit_ || !running_; })) continue;
            tick_();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    std::function<void()> tick_;
    std::chrono::nanoseconds period_{};
    std::chrono::steady_clock::time_point next_;
    bool running_ = false, quit_ = false;
};

class NullCapture final : public CaptureStream {
public:
    explicit NullCapture(const CaptureParams& p) : params_(p) {
        frames_ = std::clamp(p.fragmentFrames, kMinBufferFrames, kMaxBufferFrames);
        silence_.assign((size_t)frames_ * std::max(1, p.channels), 0);
        pace_.Begin(p.rate, frames_, [this] {
            if (params_.onData) params_.onData(silence_.data(), (size_t)frames_);
        });
    }
    ~NullCapture() override { pace_.End(); }
    bool Start() override {
        pace_.SetRunning(true);
        return true;
    }
    void Stop() override { pace_.SetRunning(false); }
    int Channels() const override { return params_.channels; }
    int DeviceChannels() const override { return 2; }
    int FragmentFrames() const override { return frames_; }

private:
    CaptureParams params_;
    int frames_;
    std::vector<int32_t> silence_;
    PacedThread pace_;
};

class NullPlayback final : public PlaybackStream {
public:
    explicit NullPlayback(const PlaybackParams& p) : params_(p) {
        frames_ = std::max(1, p.requestFrames);
        sink_.assign((size_t)frames_ * std::max(1, p.channels), 0);
        pace_.Begin(p.rate, frames_, [this] { params_.onRender(sink_.data(), (size_t)frames_); });
    }
    ~NullPlayback() override { pace_.End(); }
    bool Play() override {
        pace_.SetRunning(true);
        return true;
    }
    void Pause() override { pace_.SetRunning(false); }
    void Flush() override {}
    int RequestFrames() const override { return frames_; }
    std::int64_t LatencyFrames() override { return 0; }

private:
    PlaybackParams params_;
    int frames_;
    std::vector<int32_t> sink_;
    PacedThread pace_;
};

}  // namespace

// ---- Devices ----

// Asks the server a question (loop locked in ask, which fills out and says whether the server
// answered). A server that goes away between Connect finding the connection ready and the answer
// breaks the connection mid-question; the question is then asked once more, of whatever stands in
// now (the next server, or the null back end), so the caller never mistakes a dying server for an
// empty one.
template <class T, class Ask>
T AskServer(const T& ifNull, const T& ifFailed, Ask ask) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        LinkPtr L = Connect();
        if (!L) return ifNull;
        LoopLock lock(*L);
        T out{};
        if (ask(*L, out)) return out;
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(L->ctx))) break;
    }
    return ifFailed;
}

std::vector<Device> ListDevices(Direction dir) {
    return AskServer<std::vector<Device>>({NullDevice(dir)}, {}, [dir](Link& L, std::vector<Device>& out) {
        auto q = Devices(L, dir);
        if (q) out = q->devices;
        return q != nullptr;
    });
}

bool ListModules(std::vector<Module>& out) {
    out.clear();
    LinkPtr L = Connect();
    if (!L) return false;
    LoopLock lock(*L);
    struct Query {
        pa_threaded_mainloop* loop;
        std::vector<Module>* modules;
    } q{L->loop, &out};
    const bool ok = WaitOp(*L, pa_context_get_module_info_list(L->ctx, [](pa_context*, const pa_module_info* i, int eol, void* u) {
        auto* q = static_cast<Query*>(u);
        if (eol) {
            pa_threaded_mainloop_signal(q->loop, 0);
            return;
        }
        if (i) q->modules->push_back({i->index, i->name ? i->name : "", i->argument ? i->argument : ""});
    }, &q));
    if (!ok) out.clear();
    return ok;
}

std::string ServerName() {
    LinkPtr L = Connect();
    if (!L) return {};
    LoopLock lock(*L);
    ServerDefaults defs{L->loop, {}, {}};
    return WaitOp(*L, pa_context_get_server_info(L->ctx, ServerInfoCb, &defs)) ? defs.name : std::string();
}

bool GetDefaultDevice(Direction dir, Device& out) {
    auto found = AskServer<std::optional<Device>>(NullDevice(dir), std::nullopt, [dir](Link& L, std::optional<Device>& d) {
        auto q = Devices(L, dir);
        if (!q) return false;
        if (L.onPipeWire) FreshDefaults(L);  // else (or when that fails) the kept connection's word
        int i = FindCurrentDefault(L, *q);
        if (i >= 0) d = q->devices[i];
        return true;
    });
    if (!found) return false;
    out = *found;
    return true;
}

bool SetDefaultDevice(Direction dir, std::uint32_t id) {
    LinkPtr L = Connect();
    if (!L) return id == NullDevice(dir).id;
    LoopLock lock(*L);
    auto q = Devices(*L, dir);
    if (!q) return false;
    int i = FindById(*q, id);
    if (i < 0) return false;
    SuccessResult r{L->loop};
    const std::string name = q->devices[i].uid;
    pa_operation* op = dir == Direction::Input ? pa_context_set_default_source(L->ctx, name.c_str(), SuccessCb, &r)
                                               : pa_context_set_default_sink(L->ctx, name.c_str(), SuccessCb, &r);
    bool ok = WaitOp(*L, op) && r.ok;
    Forget(*L, dir);
    return ok;
}

bool SetVolume(Direction dir, std::uint32_t id, float linear) {
    linear = std::clamp(linear, 0.0f, 1.0f);
    LinkPtr L = Connect();
    if (!L) {
        if (id != NullDevice(dir).id) return false;
        g_conn.nullVolume[Slot(dir)] = linear;
        return true;
    }
    LoopLock lock(*L);
    std::uint32_t index;
    if (!IndexOf(dir, id, index)) return false;
    auto q = Devices(*L, dir);
    if (!q) return false;
    int i = FindById(*q, id);
    if (i < 0) return false;
    pa_cvolume vol = q->volumes[i];
    pa_volume_t v = pa_sw_volume_from_linear(linear);
    for (unsigned c = 0; c < vol.channels && c < 2; ++c) vol.values[c] = v;
    SuccessResult r{L->loop};
    pa_operation* op = dir == Direction::Input
                           ? pa_context_set_source_volume_by_index(L->ctx, index, &vol, SuccessCb, &r)
                           : pa_context_set_sink_volume_by_index(L->ctx, index, &vol, SuccessCb, &r);
    bool ok = WaitOp(*L, op) && r.ok;
    Forget(*L, dir);
    return ok;
}

float GetVolume(Direction dir, std::uint32_t id) {
    const float ifNull = id == NullDevice(dir).id ? g_conn.nullVolume[Slot(dir)] : -1.0f;
    return AskServer<float>(ifNull, -1.0f, [dir, id](Link& L, float& v) {
        auto q = Devices(L, dir);
        if (!q) return false;
        int i = FindById(*q, id);
        v = i < 0 || q->volumes[i].channels == 0 ? -1.0f : (float)pa_sw_volume_to_linear(q->volumes[i].values[0]);
        return true;
    });
}

bool SetMute(Direction dir, std::uint32_t id, bool mute) {
    LinkPtr L = Connect();
    if (!L) {
        if (id != NullDevice(dir).id) return false;
        g_conn.nullMute[Slot(dir)] = mute;
        return true;
    }
    LoopLock lock(*L);
    std::uint32_t index;
    if (!IndexOf(dir, id, index)) return false;
    SuccessResult r{L->loop};
    pa_operation* op = dir == Direction::Input
                           ? pa_context_set_source_mute_by_index(L->ctx, index, mute, SuccessCb, &r)
                           : pa_context_set_sink_mute_by_index(L->ctx, index, mute, SuccessCb, &r);
    bool ok = WaitOp(*L, op) && r.ok;
    Forget(*L, dir);
    return ok;
}

int GetMute(Direction dir, std::uint32_t id) {
    const int ifNull = id == NullDevice(dir).id ? (int)g_conn.nullMute[Slot(dir)] : -1;
    return AskServer<int>(ifNull, -1, [dir, id](Link& L, int& m) {
        auto q = Devices(L, dir);
        if (!q) return false;
        int i = FindById(*q, id);
        m = i < 0 ? -1 : (q->mutes[i] ? 1 : 0);
        return true;
    });
}

const std::vector<int>& SupportedRates() {
    static const std::vector<int> rates = {8000,  11025, 16000, 22050,  24000,  32000,
                                           44100, 48000, 88200, 96000, 176400, 192000};
    return rates;
}

bool UsingNullBackend() {
    std::lock_guard<std::mutex> lock(g_conn.setup);
    return g_conn.null;
}

void Disconnect() {
    std::lock_guard<std::mutex> lock(g_conn.setup);
    g_conn.live.reset();
    g_conn.null = false;
    g_conn.nullLogged = false;
}

void SetDeliveryThreadStart(std::function<void()> onThread) {
    std::lock_guard<std::mutex> lock(g_threadStartMutex);
    g_threadStart = std::move(onThread);
}

void SetLogHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log = std::move(handler);
}

std::shared_ptr<SourceNode> PublishSourceNode(const SourceNodeParams& params, std::string& why) {
    return pipewire::PublishSource(params, why);
}

std::unique_ptr<CaptureStream> OpenCapture(const CaptureParams& params) {
    if (params.channels < 1 || params.rate <= 0) return nullptr;
    LinkPtr L = Connect();
    if (!L) {
        if (params.deviceId != 0 && params.deviceId != kNullInputId) return nullptr;
        return std::make_unique<NullCapture>(params);
    }
    if (params.nativeOnPipeWire) {
        // Where PipeWire itself answers, the stream is one of its own: no hop through its
        // PulseAudio-compatible server. The device is still found by its PulseAudio name, which on
        // PipeWire is the node's name.
        CaptureParams p = params;
        Device dev;
        pa_channel_map map;
        bool pipeWire = false, found = false;
        {
            LoopLock lock(*L);
            pipeWire = CatchUp(*L) && L->onPipeWire;
            found = pipeWire && ResolveCapture(*L, p, dev, map);
        }
        if (pipeWire) {
            if (!found) return nullptr;
            std::string why;
            auto native = pipewire::OpenCapture(p, pipewire::Source{dev.uid, dev.channels, SpaPositions(map)}, why);
            if (native) return native;
            Log("audio: no native PipeWire stream for \"" + dev.name + "\" (" + why +
                "); it is recorded through PipeWire's PulseAudio server");
        }
    }
    auto s = std::make_unique<PulseCapture>(L);
    if (!s->Open(params)) return nullptr;
    return s;
}

std::unique_ptr<PlaybackStream> OpenPlayback(const PlaybackParams& params) {
    if (params.channels < 1 || params.rate <= 0 || !params.onRender) return nullptr;
    LinkPtr L = Connect();
    if (!L) {
        if (params.deviceId != 0 && params.deviceId != kNullOutputId) return nullptr;
        return std::make_unique<NullPlayback>(params);
    }
    auto s = std::make_unique<PulsePlayback>(L);
    if (!s->Open(params)) return nullptr;
    return s;
}

}  // namespace platform::audio
