// Waiting for a recorder (parecord) started in the background to be connected to its source on a
// private test server: what is played before that moment is never recorded, and on a busy machine
// the recorder may take well over a second to start.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "pulsefixture.h"

namespace qtest {

// Number of record streams the server has on the source called `source` (-1 when unknown).
inline int RecordStreamsOn(const PulseServer& server, const std::string& source) {
    std::string index;
    std::istringstream sources(server.Pactl({"list", "short", "sources"}).out);
    for (std::string line; std::getline(sources, line);) {
        std::istringstream fields(line);
        std::string idx, name;
        if (std::getline(fields, idx, '\t') && std::getline(fields, name, '\t') && name == source) index = idx;
    }
    if (index.empty()) return -1;
    int n = 0;
    std::istringstream outputs(server.Pactl({"list", "short", "source-outputs"}).out);
    for (std::string line; std::getline(outputs, line);) {
        std::istringstream fields(line);
        std::string idx, on;
        if (std::getline(fields, idx, '\t') && std::getline(fields, on, '\t') && on == index) ++n;
    }
    return n;
}

// Waits up to `ms` until at least `count` record streams are on `source`.
inline bool WaitForRecorder(const PulseServer& server, const std::string& source, int count = 1,
                            int ms = kReadyMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (RecordStreamsOn(server, source) >= count) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace qtest
