// Audio devices and streams of the machine: device lists, default devices, input volume and mute,
// capture and playback streams.
//
// Built on PulseAudio (also PipeWire's pulse server) through one shared threaded main loop; libpulse
// stays behind this header. A device's UID is its PulseAudio name, its name is the description.
// Inputs are the sources that are not monitors of a sink; outputs are the sinks.
//
// When no server answers, a null back end stands in so the program still starts: one input "Null
// Input" (silence) and one output "Null Output" (audio discarded at the real-time pace), and one
// log line says so. The next call after Disconnect() tries the server again.
//
// Samples in streams are 32-bit signed integers, interleaved. Streams ask the server for the rate
// the caller wants and let the server convert: a device's own rate is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

enum class Direction { Input, Output };

struct Device {
    std::uint32_t id = 0;                   // never 0; inputs and outputs never share an id
    std::string uid;                        // PulseAudio name (what settings remember)
    std::string name;                       // description (what the user sees)
    int channels = 0;
    int rate = 0;                           // the device's own rate
    std::vector<std::string> channelNames;  // "Front Left", "Mono", ... one per channel
};

// The devices of one direction, in the server's order.
std::vector<Device> ListDevices(Direction dir);

// A module loaded on the server: its index, name ("module-null-sink") and argument text.
struct Module {
    std::uint32_t index = 0;
    std::string name;
    std::string argument;
};

// The server's modules, in its order; false (and nothing) when no server answers.
bool ListModules(std::vector<Module>& out);

// The name the server gives itself ("pulseaudio", "PulseAudio (on PipeWire 0.3.65)"); empty when
// no server answers.
std::string ServerName();

// The rate PipeWire's graph runs at (its clock rate, as the server states it); 0 when PipeWire
// itself does not answer or states none. Asked over a short connection of its own (never starting
// a server): a caller that needs it again asks again.
int PipeWireGraphRate();
// The graph rate a PipeWire core's "default.clock.rate" property states (null or nonsense: 0), for a
// caller that holds a connection of its own and has the core's properties already.
int PipeWireClockRate(const char* stated);

// The server's default device of that direction; false when there is none (or it is a monitor).
bool GetDefaultDevice(Direction dir, Device& out);

// Makes the device with that id the default of its direction.
bool SetDefaultDevice(Direction dir, std::uint32_t id);

// Volume of the first two channels of a device as a linear gain (0 = silent, 1 = full scale), and
// its mute switch. The getters answer -1 when the device is missing.
bool SetVolume(Direction dir, std::uint32_t id, float linear);
float GetVolume(Direction dir, std::uint32_t id);
bool SetMute(Direction dir, std::uint32_t id, bool mute);
int GetMute(Direction dir, std::uint32_t id);

// Rates a stream may ask for (the server converts to and from the device's own rate).
const std::vector<int>& SupportedRates();

// Frames per capture fragment a stream may use (about 6 to 23 ms at 44100 Hz).
constexpr int kMinBufferFrames = 256;
constexpr int kMaxBufferFrames = 1024;

// True while the null back end stands in (after the first call that needed the server).
bool UsingNullBackend();

// Drops the connection; the next call connects afresh (and may fall back to the null back end).
void Disconnect();

// Where the back end's log lines go (standard error until set).
void SetLogHandler(std::function<void(const std::string&)> handler);

// Runs on the thread that delivers every stream's audio (the connection's main loop thread), once
// per connection, before any stream is made on it: the place to raise that thread's priority.
// Blocking there is harmless (no audio flows yet). Set it before the first call that connects.
void SetDeliveryThreadStart(std::function<void()> onThread);

// A source of this process on PipeWire's graph (media.class Audio/Source): a virtual microphone
// other programs record, on a PipeWire connection of its own. It takes the graph's quantum and asks
// for none; its samples are 32-bit float stereo at `rate`, written by whoever produces them (Write)
// and taken by the node's cycle. A native capture stream that drives it (CaptureParams::drives)
// joins its connection, so both run on one data thread and the node's cycle runs inside the
// capture's, right after that cycle's onData: what onData wrote is out in the same graph cycle.
struct SourceNodeParams {
    std::string nodeName;
    std::string description;
    std::string iconName;
    int rate = 48000;
    // The connection's thread: some program began recording the node (true), or the last one
    // stopped. Not real-time; must not block long.
    std::function<void(bool running)> onRunning;
    // The connection's thread: the server closed the connection (it ended or restarted); the node is
    // gone and Write drops everything from now on.
    std::function<void()> onLost;
};

class SourceNode {
public:
    virtual ~SourceNode() = default;
    // Real-time, one writer at a time: the node's next frames. Dropped while no program records the
    // node (a recording starts with what is written from then on) and when it holds a few cycles
    // already.
    virtual void Write(const float* samples, std::size_t frames) = 0;
    // True while the node is published and its connection stands.
    virtual bool Published() const = 0;
    // The node's id in the graph.
    virtual std::uint32_t NodeId() const = 0;
};

// Publishes the node on PipeWire itself, never starting a server; null with `why` when PipeWire
// does not answer or refuses the node. The node goes with the object.
std::shared_ptr<SourceNode> PublishSourceNode(const SourceNodeParams& params, std::string& why);

// A capture stream. `onData` runs on the audio thread with `frames` frames of `channels` samples
// each; it must not block.
struct CaptureParams {
    std::uint32_t deviceId = 0;   // 0: the default input
    int rate = 44100;
    int channels = 1;             // channels handed to onData
    // For each channel handed over, the device channel that feeds it; -1 gives silence. Empty:
    // device channel i feeds channel i (silence where the device has fewer).
    std::vector<int> channelMap;
    int fragmentFrames = 1024;    // capture fragment the server is asked for
    // Where PipeWire answers, a native PipeWire stream of its own (onData then runs on PipeWire's
    // real-time data thread, once per graph cycle, with the graph's quantum; fragmentFrames is not
    // asked for); else, or when PipeWire refuses it (logged), the PulseAudio stream as always.
    bool nativeOnPipeWire = false;
    // With a native stream: a published source whose cycle this capture's drives (see SourceNode).
    std::shared_ptr<SourceNode> drives;
    std::function<void(const std::int32_t* samples, std::size_t frames)> onData;
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual bool Start() = 0;    // begins delivering
    virtual void Stop() = 0;     // stops delivering; waits until onData has returned
    virtual int Channels() const = 0;
    virtual int DeviceChannels() const = 0;
    virtual int FragmentFrames() const = 0;  // what the server granted
};

// Null when the device is missing or the stream cannot be made.
std::unique_ptr<CaptureStream> OpenCapture(const CaptureParams& params);

struct PlaybackParams {
    std::uint32_t deviceId = 0;   // 0: the default output
    int rate = 44100;
    int channels = 2;
    // For each stream channel, the device channel it plays on; -1 leaves it out. Empty: the
    // server's usual placement for that many channels.
    std::vector<int> channelMap;
    int targetFrames = 1764;      // queued in the server (40 ms at 44100 Hz)
    int requestFrames = 441;      // the most asked for per callback (10 ms at 44100 Hz)
    bool startPaused = false;
    // Runs on the audio thread: fill up to `frames` frames; answer how many were filled (0..frames).
    std::function<std::size_t(std::int32_t* samples, std::size_t frames)> onRender;
};

class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    virtual bool Play() = 0;     // starts (or resumes) asking for data
    virtual void Pause() = 0;    // stops asking; what the server holds stays
    virtual void Flush() = 0;    // drops what the server holds
    virtual int RequestFrames() const = 0;  // the most one callback is asked for
    virtual std::int64_t LatencyFrames() = 0;  // queued in the server, -1 when unknown
};

std::unique_ptr<PlaybackStream> OpenPlayback(const PlaybackParams& params);

}  // namespace platform::audio
