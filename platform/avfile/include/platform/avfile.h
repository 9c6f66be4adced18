// Audio files through FFmpeg: a reader that delivers any audio file FFmpeg decodes as float
// samples, one buffer per channel, and a writer that encodes float samples into a container and a
// coding named by four-character codes.
#pragma once

#include <cstdint>

namespace pav {

constexpr uint32_t FourCC(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

// Reader errors.
constexpr int kErrorOpen = 1;      // the file cannot be opened or is no media file
constexpr int kErrorFormat = 18;   // no audio stream, or no decoder for it
constexpr int kErrorConvert = 7;   // its samples cannot be converted to float

struct Reader;
// Null with the error code when the file cannot be read.
Reader* OpenReader(const char* path, int& error);
int ReaderRate(const Reader* r);
int ReaderChannels(const Reader* r);
// The length in frames: every frame the decoder gives, less what the codec says to skip (counted
// at open by decoding, since a container's stated length is rounded or estimated).
int64_t ReaderFrames(const Reader* r);
// Up to `frames` frames into the channel buffers; the count read (less only at the end), or -1 on a
// decoding error.
long ReadPlanar(Reader* r, float* const* channels, long frames);
// The next read starts at the frame (clamped to 0..length); false when the file cannot seek.
bool SeekReader(Reader* r, int64_t frame);
void CloseReader(Reader* r);
// The sample count of a Musepack SV8 file's stream header; -1 when the file has none.
int64_t MusepackSampleCount(const char* path);

struct WriteFormat {
    int rate = 44100;
    int channels = 2;
    int bits = 16;
    bool isFloat = false;
    bool bigEndian = false;
    uint32_t fileType = FourCC("WAVE");    // 'WAVE' 'AIFF' 'AIFC' 'caff' 'm4af' 'mp4f' 'adts' 'NeXT'
    uint32_t dataFormat = FourCC("lpcm");  // 'lpcm' 'alaw' 'ulaw' 'aac ' 'aach' 'aacp' 'alac'
    uint32_t bitRate = 0;                  // bits per second for compressed codings; 0: the encoder's
    bool variable = false;                 // variable bit rate at `quality`
    uint32_t quality = 64;                 // 0..127
};

struct Writer;
// Null when the container or coding is not supported or the file cannot be made. An existing file
// is replaced.
Writer* OpenWriter(const char* path, const WriteFormat& format);
// Frames from one buffer per channel; false on a failure.
bool WritePlanar(Writer* w, const float* const* channels, long frames);
// Finishes and closes the file; false when it could not be finished.
bool CloseWriter(Writer* w);

// The bit rates (bits per second) the AAC encoder accepts for a rate and channel count, as ranges.
int AacBitRateRanges(int rate, int channels, uint32_t (*ranges)[2], int capacity);

}  // namespace pav
