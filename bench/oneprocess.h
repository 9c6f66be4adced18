// The live road's other possible shape, measured before it is built: the microphone's stream and the
// device's node in one process, on one PipeWire data thread, as pw-loopback has them. The capture
// stream's cycle triggers the device's (a stream that only runs when triggered), whose cycle takes
// the microphone's newest block, runs the live limiter over it (the engine's largest cost of its
// own per block) and queues it as the device's output. What it tells: the cost of the structure,
// one process woken once a cycle, beside the floor and beside today's road of two processes; not
// the cost of the engine's whole chain.
#pragma once

#include <memory>
#include <string>

namespace oneprocess {

class Road {
public:
    Road();
    ~Road();
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // Records `micNode` and publishes `deviceNode` (media.class Audio/Source), both stereo float at
    // `rate`; false with `why` when PipeWire refuses either.
    bool Open(const std::string& micNode, const std::string& deviceNode, int rate, std::string& why);

private:
    struct State;
    std::unique_ptr<State> s;
};

}  // namespace oneprocess
