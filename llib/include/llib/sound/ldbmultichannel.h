// Levels of several channels at once, as recorders and players report them.
#pragma once

#include <cstdint>
#include <cstring>

#include <llib/sound/ldb.h>

template <class T>
class LDBMultiChannel;

// A channel count followed by 256 levels in whole dB (-127: silence or below).
template <>
class LDBMultiChannel<LdB<signed char> > {
public:
    LDBMultiChannel() { std::memset(levels, 0, sizeof levels); }

    std::uint8_t GetChannels() const { return nChannels; }
    LdB<signed char> Get(int channel) const { return LdB<signed char>(levels[(std::uint8_t)channel]); }
    void Set(int channel, signed char level) { levels[(std::uint8_t)channel] = level; }

    bool operator==(const LDBMultiChannel& o) const {
        return nChannels == o.nChannels && std::memcmp(levels, o.levels, sizeof levels) == 0;
    }

    std::uint8_t nChannels = 0;
    signed char levels[256];
};
