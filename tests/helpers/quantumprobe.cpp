// quelor-quantumprobe <node name> <latency, e.g. 960/48000>: records the named node through
// PipeWire itself, as a recording program asking for that latency would, and prints the frames of
// the graph cycles it was given (the quantum the graph runs at), the most common one first:
// "quantum <frames> rate <rate>". Ends after 100 cycles, or with status 1 after 10 s without them.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

struct Probe {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    std::map<uint32_t, int> cycles;  // frames -> count
    int seen = 0;
    uint32_t rate = 0;
};

void OnProcess(void* data) {
    auto* p = static_cast<Probe*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
    if (!b) return;
    const spa_data& d = b->buffer->datas[0];
    if (d.chunk && d.chunk->size > 0) {
        ++p->cycles[d.chunk->size / 8];
        ++p->seen;
    }
    pw_stream_queue_buffer(p->stream, b);
    if (p->seen >= 100) pw_main_loop_quit(p->loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quelor-quantumprobe <node name> <latency>\n");
        return 2;
    }
    pw_init(&argc, &argv);
    Probe probe;
    probe.loop = pw_main_loop_new(nullptr);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Production", PW_KEY_NODE_LATENCY, argv[2],
                                             PW_KEY_TARGET_OBJECT, argv[1], "node.target", argv[1], nullptr);
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = OnProcess;
        return e;
    }();
    probe.stream = pw_stream_new_simple(pw_main_loop_get_loop(probe.loop), "quantum probe", props, &events, &probe);
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    if (pw_stream_connect(probe.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1) < 0)
        return 1;
    spa_source* deadline = pw_loop_add_timer(pw_main_loop_get_loop(probe.loop), [](void* data, uint64_t) {
        pw_main_loop_quit(static_cast<Probe*>(data)->loop);
    }, &probe);
    timespec ten{10, 0};
    pw_loop_update_timer(pw_main_loop_get_loop(probe.loop), deadline, &ten, nullptr, false);
    pw_main_loop_run(probe.loop);
    pw_time t{};
    pw_stream_get_time_n(probe.stream, &t, sizeof t);
    pw_stream_destroy(probe.stream);
    pw_main_loop_destroy(probe.loop);
    if (probe.seen < 100) return 1;
    uint32_t most = 0;
    int count = 0;
    for (auto& [frames, n] : probe.cycles)
        if (n > count) most = frames, count = n;
    std::printf("quantum %u rate %d\n", most, t.rate.denom ? int(t.rate.denom) : 0);
    return 0;
}
