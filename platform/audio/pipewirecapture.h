// A capture stream as a native PipeWire stream (libpipewire-0.3): a Stream/Input/Audio node of this
// process linked to one source of the graph. Used where PipeWire itself answers, so that the
// microphone reaches us without the PulseAudio-compatible server's hop. Private to platform/audio.
//
// The stream asks for no latency and no quantum: it takes the graph's. Its process callback runs on
// PipeWire's real-time data thread and hands each buffer straight to the caller's onData; it
// allocates nothing, takes no lock and logs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace platform::audio::pipewire {

// What the stream records: the source's node name (its PulseAudio name on PipeWire), the source's
// channel count and the SPA channel position of each of its channels.
struct Source {
    std::string nodeName;
    int channels = 0;
    std::vector<std::uint32_t> positions;
};

// libpipewire set up once for this process (every PipeWire connection of ours calls it first).
void InitOnce();

// Null (with `why`) when no PipeWire server answers or it refuses the node.
std::shared_ptr<SourceNode> PublishSource(const SourceNodeParams& params, std::string& why);

// Null (with `why`) when no PipeWire server answers or it refuses the stream. `params.channelMap`
// is complete (one entry per handed-over channel).
std::unique_ptr<CaptureStream> OpenCapture(const CaptureParams& params, const Source& source, std::string& why);

// Picks the handed-over channels of `frames` device frames of `inChannels` samples (null: silence)
// into `scratch` in pieces of its size, calling onData for each: no allocation.
void DeliverPicked(const CaptureParams& params, int inChannels, const std::int32_t* in, std::size_t frames,
                   std::vector<std::int32_t>& scratch);

}  // namespace platform::audio::pipewire
