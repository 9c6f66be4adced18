// A duration or time position of the sound framework, in milliseconds.
#pragma once

namespace llib {}

// LSoundTime: a signed 64-bit count of milliseconds.
struct LSoundTime {
    long long ms = 0;

    LSoundTime() = default;
    LSoundTime(long long milliseconds) : ms(milliseconds) {}
    operator long long() const { return ms; }

    // Text forms. `out` must hold at least 32 bytes (callers pass 260-byte buffers); the longest
    // text, of the most negative time, is 30 characters.
    // "h:mm:ss.mmm", exact.
    void _GetText(char* out) const;
    // "h:mm:ss.hh": 5 ms are added, then the hundredths are truncated.
    void _GetText2(char* out) const;
    // "h:mm:ss", seconds truncated.
    void _GetTextHMMSS(char* out) const;
};
