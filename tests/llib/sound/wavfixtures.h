// Building WAV files byte by byte for the reader tests and the fuzz seeds, and reading back what a
// source delivers.
#pragma once

#include <llib/sound/lsoundstream.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wavtest {

inline std::string U16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

// A chunk with its header and, for an odd body, the pad byte.
inline std::string Chunk(const std::string& id, const std::string& body, bool pad = true)
{
    std::string c = id + U32(static_cast<uint32_t>(body.size())) + body;
    if (pad && (body.size() & 1)) c += '\0';
    return c;
}

inline std::string Riff(const std::string& chunks) { return "RIFF" + U32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks; }

// The 16 bytes every fmt chunk starts with.
inline std::string FmtBody(unsigned tag, unsigned channels, uint32_t rate, unsigned bits)
{
    unsigned align = channels * ((bits + 7) / 8);
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

// The extensible fmt (40 bytes) with a sub-format GUID whose first field is `sub`; `standard` false
// spoils the GUID's tail.
inline std::string ExtensibleBody(unsigned sub, unsigned channels, uint32_t rate, unsigned bits, bool standard = true)
{
    std::string tail = standard ? std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8) : std::string("12345678");
    return FmtBody(0xFFFE, channels, rate, bits) + U16(22) + U16(bits) + U32(3) + U32(sub) + U16(0) + U16(0x10) + tail;
}

// Reads the whole source (from its position) in pieces of `block` frames.
inline std::vector<float> ReadAll(LSoundSourceBase* s, long long frames, long long block = 1000)
{
    std::vector<float> out(static_cast<size_t>(frames) * s->GetChannels());
    for (long long done = 0; done < frames; done += block) {
        long long n = std::min(block, frames - done);
        s->Read(out.data() + done * s->GetChannels(), n);
    }
    return out;
}

}  // namespace wavtest
