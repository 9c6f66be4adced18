// The stored WAV format of saved speech: "WavCodec.wff" in the application's user data folder, a
// 1028-byte little-endian record (tag, channels, rate, bytes per second, block align, bits, extra
// size, 1006 extra bytes, a 32-bit value), written atomically with mode 0600 and checked when read.
#pragma once

#include <llib/sound/lwavefile.h>

#include <cstddef>
#include <string>

constexpr size_t kVTTSWaveRecordBytes = 1028;

// The record's path ("WavCodec.wff" in the application's user data folder).
std::string VTTSWaveFormatPath();
// The format speech is saved in when nothing is stored: PCM, 2 channels, 44100 Hz, 16 bits.
LWaveFileFormat VTTSDefaultWaveFormat();
// The stored format into `format` when the file holds a valid record (exactly 1028 bytes, a PCM,
// float or G.711 tag, 1-8 channels, 8/16/24/32 bits, a rate of 1-196000 Hz, the block align of
// its channels and bits, an extra size within the record); false leaves `format` unchanged.
bool VTTSReadWaveFormat(LWaveFileFormat& format);
// The same over the record's bytes.
bool VTTSParseWaveRecord(const unsigned char* bytes, size_t size, LWaveFileFormat& format);
// Writes the record (temporary file, fsync, rename; 0600); false when it could not be written.
bool VTTSWriteWaveFormat(const LWaveFileFormat& format);
