// Record-reading helpers private to the delay, modulation, reverb and filter effects.
#pragma once

#include <llib/data/lsdf.h>
#include <llib/effects/lsoundprocess.h>

#include <cstdint>

namespace lspx {

// An int64 chunk: the payload bytes present (up to eight, little-endian), the missing ones 0.
inline long long ReadPartial64(LSDFReaderChunk<LInputStreamFile>& chunk)
{
    unsigned char b[8] = {};
    chunk.Read(b, 8);
    return static_cast<long long>(lsdf_detail::Get64(b));
}

// An int32 chunk whose low 16 bits are kept; a short payload gives 0.
inline unsigned short ReadLow16(LSDFReaderChunk<LInputStreamFile>& chunk)
{
    int v = 0;
    return lsp::ReadRaw32(chunk, v) ? static_cast<unsigned short>(v & 0xFFFF) : 0;
}

// A float chunk read into a double; a short payload leaves the value unchanged.
inline void ReadFloatInto(LSDFReaderChunk<LInputStreamFile>& chunk, double& value)
{
    float f;
    if (lsp::ReadRaw32(chunk, f)) value = f;
}

// A bool chunk; a missing byte leaves the value unchanged.
inline void ReadBoolInto(LSDFReaderChunk<LInputStreamFile>& chunk, bool& value)
{
    unsigned char b = 0;
    if (chunk.Read(&b, 1) == 1) value = b != 0;
}

}  // namespace lspx
