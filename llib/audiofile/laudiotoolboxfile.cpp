/*
 * Reads and writes audio files through the platform's pav functions and presents them as the
 * library's sources and sinks. The platform works with one plane of floats per channel and the
 * library with interleaved frames, so both directions pass through a buffer of kBlock frames per
 * channel. A format description set by the caller is adjusted when a sink is opened and then
 * handed to the platform writer. Failures to open are kept as state in the object: such a source
 * delivers silence and such a sink discards what it is given. A written file is complete only once
 * the sink has closed its writer, which its destructor does if nobody has before.
 */
#include <llib/audiofile/laudiotoolboxfile.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <platform/avfile.h>

namespace {

// Frames per channel moved in one platform call. Channel c occupies the buffer from c * 8192 on,
// so stereo needs 16384 floats.
constexpr long long kBlock = 8192;

}  // namespace

// `coding` is the format tag of a WAV file: 1 is integer PCM, 3 float, 6 A-law and 7 mu-law. Any
// other tag leaves nDataFormat as it was.
void LAudioToolBoxFileFormatInfo::SetWavInfo(int rate, unsigned char channels, unsigned char bits, unsigned int coding)
{
    nSampleRate = rate;
    nChannels = channels;
    nBitsPerSample = bits;
    nFileType = LFourCC("WAVE");
    bBigEndian = false;
    bFloat = coding == 3;
    switch (coding) {
    case 1:
    case 3: nDataFormat = LFourCC("lpcm"); break;
    case 6: nDataFormat = LFourCC("alaw"); break;
    case 7: nDataFormat = LFourCC("ulaw"); break;
    default: break;
    }
}

// Fills the stream description from scratch and returns the sample rate. Formats without a branch
// below, such as A-law, get only their id, rate and channels.
int LAudioToolBoxFileFormatInfo::FillASBD(LAudioStreamDescription& d) const
{
    d = LAudioStreamDescription();
    d.mFormatID = nDataFormat;
    d.mSampleRate = nSampleRate;
    d.mChannelsPerFrame = nChannels;
    if (nDataFormat == LFourCC("aac ")) {
        d.mFramesPerPacket = 1024;
    } else if (nDataFormat == LFourCC("alac")) {
        if (!bFloat) {
            switch (nBitsPerSample) {
            // For ALAC the flag tells the bit depth of the source material; a depth not listed
            // leaves it at 0.
            case 16: d.mFormatFlags = 1; break;
            case 20: d.mFormatFlags = 2; break;
            case 24: d.mFormatFlags = 3; break;
            case 32: d.mFormatFlags = 4; break;
            }
        }
    } else if (nDataFormat == LFourCC("lpcm")) {
        // Flag bits of linear PCM: 9 is float (1) plus packed (8), 12 is signed integer (4) plus
        // packed (8), and 2 adds big-endian order.
        d.mFormatFlags = bFloat ? 9 : 12;
        if (bBigEndian) d.mFormatFlags |= 2;
        // Uncompressed audio has one frame per packet, so both sizes agree: 24 bits in stereo give
        // 3 * 2 = 6 bytes.
        d.mBytesPerFrame = d.mBytesPerPacket = uint32_t(nBitsPerSample / 8) * nChannels;
        d.mFramesPerPacket = 1;
        d.mBitsPerChannel = nBitsPerSample;
    }
    return nSampleRate;
}

// ---------------------------------------------------------------------------------------------------

LSoundSourceAudioToolBoxFile::LSoundSourceAudioToolBoxFile(const char* path)
    : LSoundSourceBase(44100, 2, kSoundMaxAmplitudeUnknown)
{
    int error = 0;
    pReader = path && *path ? pav::OpenReader(path, error) : nullptr;
    if (!pReader) {
        // The platform's own error code becomes the state; without one the file counts as
        // unreadable.
        SetState(error ? static_cast<unsigned char>(error) : kSoundStateFileUnreadable);
        return;
    }
    SetSampleRate(pav::ReaderRate(pReader));
    SetChannels(static_cast<unsigned char>(pav::ReaderChannels(pReader)));
    // Must follow SetChannels, because the size depends on the channel count the reader reported.
    aBuffers = new (std::nothrow) float[size_t(kBlock) * nChannels];
    if (!aBuffers) {
        SetState(kSoundStateNoMemory);
        return;
    }
    nEnd = pav::ReaderFrames(pReader);
}

LSoundSourceAudioToolBoxFile::~LSoundSourceAudioToolBoxFile()
{
    pav::CloseReader(pReader);
    delete[] aBuffers;
}

// Fills the whole request in every case, padding with silence where the file has nothing to give.
// nFilePosition follows the platform reader, while nPosition is the position callers see and also
// moves over the padding.
void LSoundSourceAudioToolBoxFile::Read(float* out, long long frames)
{
    const int channels = nChannels;
    if (frames <= 0) return;
    if (!pReader || !aBuffers) {
        std::fill(out, out + frames * channels, 0.0f);
        return;
    }
    long long done = 0;
    while (done < frames) {
        long want = long(std::min(kBlock, frames - done));
        // Channel counts pass through an unsigned char, so at most 255 entries are used.
        float* planes[256];
        for (int c = 0; c < channels; ++c) planes[c] = aBuffers + size_t(c) * kBlock;
        long got = pav::ReadPlanar(pReader, planes, want);
        if (got < 0) {
            // A read error gives silence and leaves the position.
            std::fill(out, out + frames * channels, 0.0f);
            return;
        }
        // Interleaves the planes: in the first stereo block, frame 3 of channel 1 goes to out[3 *
        // 2 + 1], that is out[7].
        for (long i = 0; i < got; ++i)
            for (int c = 0; c < channels; ++c) out[(done + i) * channels + c] = planes[c][i];
        nFilePosition += got;
        done += got;
        // Fewer frames than asked means the data has ended; the fill below covers the rest.
        if (got < want) break;
    }
    std::fill(out + done * channels, out + frames * channels, 0.0f);
    nPosition += frames;
}

void LSoundSourceAudioToolBoxFile::Seek(long long frame)
{
    // Only the reader's target is limited to the file. nPosition keeps the requested frame, so a
    // seek beyond the end reports that place and reads silence.
    if (pReader) {
        long long target = std::clamp(frame, 0LL, nEnd);
        if (pav::SeekReader(pReader, target)) nFilePosition = target;
    }
    nPosition = frame;
}

// ---------------------------------------------------------------------------------------------------

LSoundSinkAudioToolBoxFile::LSoundSinkAudioToolBoxFile(const char* path, const LAudioToolBoxFileFormatInfo& info)
    : LSoundSinkBase(info.nSampleRate, info.nChannels)
{
    if (IsError()) return;
    pav::WriteFormat f;
    f.rate = info.nSampleRate;
    f.channels = info.nChannels;
    f.bits = info.nBitsPerSample;
    f.isFloat = info.bFloat;
    f.bigEndian = info.bBigEndian;
    f.fileType = info.nFileType;
    f.dataFormat = info.nDataFormat;
    // Bit rate settings matter only to the AAC family; other formats keep the defaults of
    // WriteFormat.
    if (info.nDataFormat == LFourCC("aac ") || info.nDataFormat == LFourCC("aach") ||
        info.nDataFormat == LFourCC("aacp"))
        ConfigConverterVariablePacket(info, f.bitRate, f.variable, f.quality);
    pWriter = path && *path ? pav::OpenWriter(path, f) : nullptr;
    aBuffers = pWriter ? new (std::nothrow) float[size_t(kBlock) * nChannels] : nullptr;
    // If only the buffer is missing, the writer is already open; the destructor still closes it
    // through Finish.
    if (!pWriter || !aBuffers) SetError();
}

LSoundSinkAudioToolBoxFile::~LSoundSinkAudioToolBoxFile()
{
    Finish();
    delete[] aBuffers;
}

// Can be called repeatedly: the writer is cleared after the first close, and later calls report
// whether an error was recorded.
bool LSoundSinkAudioToolBoxFile::Finish()
{
    if (!pWriter) return !IsError();
    bool ok = pav::CloseWriter(pWriter);
    pWriter = nullptr;
    if (!ok) SetError();
    return ok;
}

// Splits the interleaved input into planes block by block: 20000 frames go out as 8192, 8192 and
// 3616. nFramesWritten counts only blocks the writer accepted.
void LSoundSinkAudioToolBoxFile::Write(const float* buffer, long long frames)
{
    if (!pWriter || !aBuffers || frames <= 0) return;
    const int channels = nChannels;
    for (long long done = 0; done < frames;) {
        long long n = std::min(kBlock, frames - done);
        const float* planes[256];
        for (int c = 0; c < channels; ++c) {
            float* plane = aBuffers + size_t(c) * kBlock;
            for (long long i = 0; i < n; ++i) plane[i] = buffer[(done + i) * channels + c];
            planes[c] = plane;
        }
        if (!pav::WritePlanar(pWriter, planes, long(n))) {
            SetError();
            return;
        }
        done += n;
        nFramesWritten += n;
    }
}

void LSoundSinkAudioToolBoxFile::ConfigConverterVariablePacket(const LAudioToolBoxFileFormatInfo& info,
                                                               uint32_t& bitRate, bool& variable, uint32_t& quality)
{
    variable = info.nBitRateControlMode == 3;
    quality = info.nVBRQuality;
    bitRate = 0;
    // A bit rate of 0 goes to the writer when the rate is variable or the caller named none.
    if (variable || info.nBitRateKbps == 0) return;
    uint32_t ranges[4][2];
    int count = pav::AacBitRateRanges(info.nSampleRate, info.nChannels, ranges, 4);
    bitRate = GetSupportedBitRate(ranges, count, info.nBitRateKbps);
}

// Picks the wanted rate if a range holds it, otherwise the next higher supported one, or the top
// of the last range. With 64000-128000 and 192000-320000, 160 kbps gives 192000 and 400 kbps gives
// 320000. The ranges must be in ascending order.
uint32_t LSoundSinkAudioToolBoxFile::GetSupportedBitRate(const uint32_t (*ranges)[2], int count, uint32_t kbps)
{
    // Multiplied in 64 bits and capped, since more than 4294967 kbps would wrap around in 32 bits.
    const uint64_t wanted64 = uint64_t(kbps) * 1000;
    const uint32_t wanted = wanted64 > UINT32_MAX ? UINT32_MAX : uint32_t(wanted64);
    if (!ranges || count <= 0) return wanted;
    for (int i = 0; i < count; ++i) {
        if (wanted >= ranges[i][0] && wanted <= ranges[i][1]) return wanted;
        if (wanted < ranges[i][0]) return ranges[i][0];
    }
    return ranges[count - 1][1];
}

// ---------------------------------------------------------------------------------------------------

LSoundSource LAudioToolBoxFile::OpenSource(const char* path)
{
    if (!path || !*path) return LSoundSource(kSoundStateFileUnreadable);
    return LSoundSource(new (std::nothrow) LSoundSourceAudioToolBoxFile(path));
}

// Changes the caller's `info` to the values really used: a rate of at least 8000, and at most two
// channels for "aacp".
LSoundSink LAudioToolBoxFile::OpenSink(const char* path, LAudioToolBoxFileFormatInfo& info)
{
    if (info.nSampleRate < 8000) info.nSampleRate = 8000;
    if (info.nDataFormat == LFourCC("aacp") && info.nChannels > 2) info.nChannels = 2;
    if (!path || !*path) {
        auto* failed = new LSoundSinkError();
        return LSoundSink(failed);
    }
    return LSoundSink(new (std::nothrow) LSoundSinkAudioToolBoxFile(path, info));
}
