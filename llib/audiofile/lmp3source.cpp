/*
 * Turns a byte range of a file descriptor into Layer III samples that can be read from any
 * position. Opening strips the tags at both ends, parses the first header and its information tag,
 * then walks the frame headers to count frames and fill a cache of their offsets. The output
 * position is nIndex (frame) plus nOffset (sample in it); the stream position is nHeaderIndex plus
 * nFilePos, the next frame to decode. Read and Seek bring the two together through BufferAudio.
 * Seek restarts some frames early, because a frame depends on the ones before it.
 */
#include <llib/audiofile/lmp3source.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <llib/sound/lwavefile.h>

#include "lmp3decoder.h"

namespace {

constexpr int kReadBufferBytes = 65536;
constexpr int kWarmUpFrames = 23;
constexpr int kFloatPiece = 8192;
// The smallest frame there is (8 kbit/s at 24000 Hz): bounds every frame count taken from a tag.
constexpr int kSmallestFrameBytes = 24;
// Most entries of the frame cache (16 bytes each).
constexpr long long kCacheEntries = 1 << 20;

// Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would
// overflow at << 24.
uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// An ID3v2 header at p (10 bytes): the tag's size after its header, or -1 when the bytes cannot be
// one (a version byte of 0xFF or a size byte with bit 7 set).
long long Id3v2Size(const unsigned char* p)
{
    if (std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) {
        return -1;
    }
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80) {
            return -1;
        }
    }
    // Seven bits count in each size byte: 00 00 02 01 gives (2 << 7) + 1 = 257.
    return ((long long)p[6] << 21) | ((long long)p[7] << 14) | ((long long)p[8] << 7) | p[9];
}

}  // namespace

// ---- Header

const int LMP3Header::VersionTable[4] = {2, 3, 1, 0};
// The first row serves version 0, the second the other versions. A zero entry makes Parse refuse
// the header.
const int LMP3Header::BitRateTable[2][16] = {
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 0},
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 0},
};
// Rates of version 0. GetSampleRate shifts them right by the version, so 44100 becomes 22050 for 1
// and 11025 for 2.
const int LMP3Header::SampleRateTable[4] = {44100, 48000, 32000, 44100};

// Needs four readable bytes. Fields are written after the last check, so a refused header keeps
// its old values. Example: FF FB 90 00 gives version 0, bit rate index 9 (128000), 44100 Hz and no
// CRC. The reserved version 3 passes here and shows up later as a sample rate of 0.
bool LMP3Header::Parse(const unsigned char* b)
{
    if (b[0] != 0xFF || b[1] < 0xE0) {
        return false;
    }
    if ((b[1] & 6) != 2) {
        return false;  // not Layer III
    }
    int version = VersionTable[(b[1] >> 3) & 3];
    int bitRateIndex = b[2] >> 4;
    int rateIndex = (b[2] >> 2) & 3;
    int rate = BitRateTable[version == 0 ? 0 : 1][bitRateIndex];
    // Without a bit rate the frame length cannot be computed, and then the next frame could not be
    // found.
    if (rate == 0 || rateIndex == 3) {
        return false;
    }
    nVersion = version;
    // The bit is set when there is no CRC; a clear bit means two more bytes between the header and
    // the side information.
    nNoCRC = b[1] & 1;
    nBitRate = rate;
    nSampleRateIndex = rateIndex;
    nPadding = (b[2] >> 1) & 1;
    nMode = b[3] >> 6;
    nModeExtension = (b[3] >> 4) & 3;
    return true;
}

int LMP3Header::GetSampleRate() const
{
    if (nVersion > 2 || nSampleRateIndex > 2) {
        return 0;
    }
    return SampleRateTable[nSampleRateIndex] >> nVersion;
}

// Length in bytes with the header included. The division truncates before the padding byte is
// added: 144 * 128000 / 44100 gives 417, or 418 with padding. An unknown sample rate gives 0, so a
// caller that steps by the length must guard against standing still.
int LMP3Header::GetFrameLength() const
{
    int rate = GetSampleRate();
    if (rate <= 0) {
        return 0;
    }
    return (nVersion == 0 ? 144 : 72) * nBitRate / rate + nPadding;
}

int LMP3Header::GetSideInfoLength() const
{
    if (nVersion == 0) {
        return IsMono() ? 17 : 32;
    }
    return IsMono() ? 9 : 17;
}

// ---- The reader

struct LMP3ReadBuffer {
    // A window on the stream: aBytes holds the bytes from nStart to nStart + nLength. Headers,
    // tags and payloads all go through this one window.
    unsigned char aBytes[kReadBufferBytes];
    long long nStart = 0;
    int nLength = 0;
};

// Bytes [offset, offset + n) of the stream, or null when they are not all there (before the end).
static const unsigned char* MapBytes(int fd, LMP3ReadBuffer& b, long long offset, int n, long long end)
{
    if (offset < 0 || n > kReadBufferBytes || offset + n > end) {
        return nullptr;
    }
    // The pointer handed out lies inside the window, so it holds good until a later call has to
    // refill it.
    if (offset >= b.nStart && offset + n <= b.nStart + b.nLength) {
        return b.aBytes + (offset - b.nStart);
    }
    // A refill starts at the offset asked for and takes as much as fits, so the headers that
    // follow are mostly served without another read.
    long long want = std::min<long long>(kReadBufferBytes, end - offset);
    long long got = 0;
    while (got < want) {
        // pread may deliver less than asked, hence the loop. It takes its own position, so the
        // descriptor's offset, which a duplicate shares with the descriptor it came from, plays no
        // part.
        ssize_t r = pread(fd, b.aBytes + got, size_t(want - got), off_t(offset + got));
        if (r <= 0) {
            break;
        }
        got += r;
    }
    // The window is recorded even when it came out short: what was read is valid and can still
    // serve a smaller request.
    b.nStart = offset;
    b.nLength = int(got);
    return got >= n ? b.aBytes : nullptr;
}

struct LMP3SourceState {
    LMP3ReadBuffer buffer;
    LMP3Decoder decoder;
    unsigned char aPayload[kMP3MaxFramePayload];
    // Takes the output of frames decoded for their effect on the decoder alone. Sized for the
    // longest frame, 1152 samples, in two channels.
    int aDiscard[1152 * 2];
    // Once set, a frame that gives no sound is replaced by silence; before that, it is dropped
    // from the start of the stream.
    bool bLeadingKnown = false;
};

// ---- Source

LMP3Source::LMP3Source(const char* path, bool accurate, bool gapless)
    : LSoundSourceBase(44100, 2, kSoundMaxAmplitudeUnknown)
{
    // Set before OpenDescriptor, which ends in RewindToStart, where the flag decides the first
    // position. The 44100 Hz and two channels given to the base hold until Init has a header to go
    // by.
    bGapless = gapless;
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        SetState(kMP3StateCannotOpen);
        return;
    }
    long long size = lseek(fd, 0, SEEK_END);
    // A descriptor that cannot seek is taken as an empty stream, which finds no header and ends in
    // the corrupt state.
    OpenDescriptor(fd, 0, size < 0 ? 0 : size, accurate);
}

LMP3Source::LMP3Source(int descriptor, long long dataStart, long long dataEnd, bool accurate, bool gapless)
    : LSoundSourceBase(44100, 2, kSoundMaxAmplitudeUnknown)
{
    bGapless = gapless;
    // The source works on its own duplicate, so the destructor's close leaves the caller's
    // descriptor open.
    int fd = descriptor >= 0 ? fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        SetState(kMP3StateCannotOpen);
        return;
    }
    long long size = lseek(fd, 0, SEEK_END);
    if (size < 0) {
        size = 0;
    }
    OpenDescriptor(fd, std::clamp(dataStart, 0LL, size), std::clamp(dataEnd, 0LL, size), accurate);
}

LMP3Source::~LMP3Source()
{
    if (nFd >= 0) {
        close(nFd);
    }
}

void LMP3Source::OpenDescriptor(int fd, long long dataStart, long long dataEnd, bool accurate)
{
    // Stored before anything can fail: from here on the destructor closes the descriptor, also
    // after the return for lack of memory.
    nFd = fd;
    pState.reset(new (std::nothrow) LMP3SourceState);
    aFrameBuffer.reset(new (std::nothrow) int[1152 * 2]);
    aConvert.reset(new (std::nothrow) int[size_t(kFloatPiece) * 2]);
    if (!pState || !aFrameBuffer || !aConvert) {
        SetState(kSoundStateNoMemory);
        return;
    }
    if (dataEnd < dataStart) {
        dataEnd = dataStart;
    }
    // The order matters: the header search runs between the bounds set here, and Init needs the
    // header it finds.
    SetUpReader(dataStart, dataEnd);
    bool found = DecodeInitialHeader();
    Init(found, accurate);
}

// All or nothing: when fewer than n bytes are left before nDataEnd, it returns 0 and nFilePos
// stays put.
long long LMP3Source::ReadBytes(void* bytes, long long n)
{
    const unsigned char* p = MapBytes(nFd, pState->buffer, nFilePos, int(n), nDataEnd);
    if (!p) {
        return 0;
    }
    std::memcpy(bytes, p, size_t(n));
    nFilePos += n;
    return n;
}

bool LMP3Source::SeekTo(long long offset)
{
    if (offset < nDataStart || offset > nDataEnd) {
        return false;
    }
    nFilePos = offset;
    return true;
}

// An upper bound, with one added for a partial frame: 100 bytes give 100 / 24 + 1 = 5.
long long LMP3Source::MostFrames() const
{
    return std::max(0LL, nDataEnd - nFirstFrameOffset) / kSmallestFrameBytes + 1;
}

bool LMP3Source::SetUpReader(long long dataStart, long long dataEnd)
{
    nDataStart = dataStart;
    // nFileEnd keeps the full range, while nDataEnd moves down when a closing tag is found. The
    // tag's frame count is later checked against nFileEnd.
    nFileEnd = dataEnd;
    nDataEnd = dataEnd;
    nFirstFrameOffset = dataStart;
    const long long size = dataEnd - dataStart;
    // ID3v2 tags in a row at the start.
    long long pos = dataStart;
    for (;;) {
        const unsigned char* p = MapBytes(nFd, pState->buffer, pos, 10, nFileEnd);
        if (!p) {
            break;
        }
        long long tag = Id3v2Size(p);
        // A tag that claims the whole stream or more is not believed. Each accepted one moves pos
        // on by at least 10 bytes, so the loop ends.
        if (tag < 0 || tag >= size) {
            break;
        }
        pos += tag + 10;
        nFirstFrameOffset = pos;
    }
    // An ID3v1 tag at the end: only a stream of at least 128 bytes can hold one.
    if (size >= 128) {
        const unsigned char* p = MapBytes(nFd, pState->buffer, dataEnd - 128, 3, nFileEnd);
        if (p && std::memcmp(p, "TAG", 3) == 0) {
            nDataEnd = dataEnd - 128;
        }
    }
    nFilePos = nFirstFrameOffset;
    return true;
}

// Searches for a header from nFilePos. On success nFilePos stands behind the header and its CRC,
// and nSkippedBytes tells how far the header lay from the starting point; callers add the two to
// get the frame's start. On failure nFilePos stays where the search gave up, so a caller that
// wants its old place must keep it.
bool LMP3Source::ReadHeader(LMP3Header& header)
{
    const long long searchStart = nFilePos;
    const long long limit = nDataEnd - searchStart;
    long long skipped = 0;
    int garbage = 0;
    for (;;) {
        const unsigned char* w = MapBytes(nFd, pState->buffer, nFilePos, 4, nDataEnd);
        if (!w) {
            return false;
        }
        // A tag between frames is jumped as a whole, since its contents could hold bytes that look
        // like a header. One that runs past nDataEnd is searched byte by byte instead.
        if (w[0] == 'I' && w[1] == 'D' && w[2] == '3') {
            const unsigned char* t = MapBytes(nFd, pState->buffer, nFilePos, 10, nDataEnd);
            long long tag = t ? Id3v2Size(t) : -1;
            if (tag >= 0 && nFilePos + 10 + tag <= nDataEnd) {
                nFilePos += 10 + tag;
                skipped += 10 + tag;
                continue;
            }
        }
        bool sync = w[0] == 0xFF && w[1] >= 0xE0;
        if (sync && header.Parse(w)) {
            header.nSkippedBytes = int(std::min<long long>(skipped, 0x7FFFFFFF));
            nFilePos += header.nNoCRC ? 4 : 6;
            return nFilePos <= nDataEnd;
        }
        // Up to 20 bytes that do not look like a sync are tolerated in one search; the 21st ends
        // it. Bytes that look like a sync but fail Parse count towards the limit on skipped bytes
        // alone.
        if (!sync && ++garbage > 20) {
            return false;
        }
        ++nFilePos;
        if (++skipped >= limit) {
            return false;
        }
    }
}

// Finds the first frame, settles where the audio starts and picks up what a tag says. A total set
// here is provisional, as CountFrames replaces it; nTagFrames outlives that as a cap on the count.
// False means there is nothing to play.
bool LMP3Source::DecodeInitialHeader()
{
    nFilePos = nFirstFrameOffset;
    const long long before = nFilePos;
    if (!ReadHeader(hFirst)) {
        return false;
    }
    const long long frameStart = before + hFirst.nSkippedBytes;
    const int rate = hFirst.GetSampleRate();
    if (rate <= 0) {
        return false;
    }
    const int frameLength = hFirst.GetFrameLength();
    const long long frameEnd = frameStart + frameLength;
    const int spf = hFirst.GetSamplesPerFrame();
    nFirstFrameOffset = frameStart;
    const int sideLength = hFirst.GetSideInfoLength();
    // With too few bytes left to map this block, no tag is looked for and the frame is taken as
    // audio.
    const unsigned char* side = MapBytes(nFd, pState->buffer, frameStart + 4, sideLength + 4 + 120, nDataEnd);
    bool sideNonZero = true;
    if (side) {
        sideNonZero = false;
        // With a CRC the side information starts 2 bytes later; a tag follows 4 + side length on.
        const unsigned char* info = side + (hFirst.nNoCRC ? 0 : 2);
        // Side information of zeros marks a frame without sound, which is left out of the audio
        // below. With a CRC the loop is two bytes shorter, so it stops where a tag would begin and
        // does not take its letters for side information.
        for (int i = 0; i < sideLength - (hFirst.nNoCRC ? 0 : 2); ++i) {
            sideNonZero = sideNonZero || info[i] != 0;
        }
        const unsigned char* tag = side + sideLength;
        const long long tagPos = frameStart + 4 + sideLength;
        if (std::memcmp(tag, "VBRI", 4) == 0) {
            long long count = BigEndian32(tag + 14);
            // The count is bounded by the bytes there are: a tiny file cannot claim millions of frames.
            long long most = std::max(0LL, nDataEnd - frameEnd) / kSmallestFrameBytes + 1;
            // CountFrames starts behind the tag's own frame, which carries no audio.
            nTotalFrames = std::min(count, most);
            nTagFrames = nTotalFrames;
            bVariable = true;
            nFirstFrameOffset = frameEnd;
            nFilePos = nFirstFrameOffset;
            return true;
        }
        const bool xing = std::memcmp(tag, "Xing", 4) == 0;
        if (xing || std::memcmp(tag, "Info", 4) == 0) {
            // The same fields either way ("Info" is what encoders write at a constant rate): flags,
            // then the frame count, byte count, table of contents and quality each when flagged.
            uint32_t flags = BigEndian32(tag + 4);
            // Each flagged field pushes the encoder's block further on: with the four low flags
            // set it lies 8 + 4 + 4 + 100 + 4 = 120 bytes after tagPos.
            nTagOffset = tagPos + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
            DecodeLameTag();
            if (flags & 1) {
                long long count = BigEndian32(tag + 8);
                long long r = nFileEnd - (tagPos + 12);
                // The count must fit the bytes left at between 1000 and 45000 bytes a second. With
                // r = 4500000, 44100 Hz and 1152 samples a frame, counts from 3828 to 172265 pass.
                bool plausible = count >= (r / 45000) * rate / spf && (long long)rate * (r / 1000) / spf >= count;
                if (plausible) {
                    nTagFrames = count;
                }
                // With "Info" the count is kept as a cap, but the scan below still decides where
                // the audio starts and whether the rate varies.
                if (plausible && xing) {
                    nTotalFrames = count;
                    bVariable = true;
                    nFirstFrameOffset = frameEnd;
                    nFilePos = nFirstFrameOffset;
                    return true;
                }
            }
        }
    }
    // The opening scan: up to 50 headers from the end of the first frame.
    nFirstFrameOffset = sideNonZero ? frameStart : frameEnd;
    nFilePos = frameEnd;
    long long sum = 0;
    int count = 0;
    int previous = 0;
    for (int i = 0; i < 50; ++i) {
        LMP3Header h;
        long long at = nFilePos;
        if (!ReadHeader(h)) {
            if (i == 0 && sideNonZero) {
                break;  // a file of one frame
            }
            // The first frame had no sound and no other follows, so there is nothing to play.
            if (i == 0) {
                return false;
            }
            break;
        }
        sum += h.nBitRate;
        ++count;
        // Changes among the first four headers scanned are ignored; from the fifth on, each is
        // compared with the one before it.
        if (i >= 4 && h.nBitRate != previous) {
            bVariable = true;
        }
        previous = h.nBitRate;
        long long start = at + h.nSkippedBytes;
        // A header with the reserved version has length 0. Stepping at least 4 bytes keeps the
        // scan moving forward.
        nFilePos = start + std::max(h.GetFrameLength(), 4);
    }
    if (bVariable && count > 0) {
        hFirst.nBitRate = int(sum / count);
        // Kept as a fraction, since rounding would add up over a long file: 128000 at 44100 Hz is
        // about 417.96 bytes a frame.
        dBytesPerFrame = double(hFirst.nBitRate) * (hFirst.nVersion == 0 ? 144 : 72) / rate;
        nTotalFrames = dBytesPerFrame > 0 ? (long long)((nDataEnd - nFirstFrameOffset) / dBytesPerFrame) : -1;
    }
    nFilePos = nFirstFrameOffset;
    return true;
}

void LMP3Source::DecodeLameTag()
{
    if (nTagOffset < 120) {
        return;
    }
    const unsigned char* p = MapBytes(nFd, pState->buffer, nTagOffset, 24, nDataEnd);
    // LAME names itself here; FFmpeg's writer puts its own name ("Lavc..." or "Lavf...") in the
    // same place and the delay and padding in the same fields.
    if (!p || (std::memcmp(p, "LAME", 4) != 0 && std::memcmp(p, "Lavc", 4) != 0 && std::memcmp(p, "Lavf", 4) != 0)) {
        return;
    }
    // Two 12-bit numbers share three bytes: 24 04 50 (hex) gives a delay of 0x240 = 576 and a
    // padding of 0x450 = 1104 samples.
    nEncoderDelay = (p[21] << 4) | (p[22] >> 4);
    nEncoderPadding = ((p[22] & 15) << 8) | p[23];
}

void LMP3Source::Init(bool found, bool accurate)
{
    LMP3Decoder::InitTables();
    if (!found) {
        SetState(kMP3StateCorrupt);
        return;
    }
    int rate = hFirst.GetSampleRate();
    if (rate < 1 || hFirst.nVersion > 2 || hFirst.nSampleRateIndex > 2) {
        SetSampleRate(44100);
        SetState(kMP3StateCorrupt);
        return;
    }
    SetSampleRate(rate);
    SetChannels(hFirst.IsMono() ? 1 : 2);
    // Needed before the two calls below: RewindToStart divides by it. CountFrames leaves the
    // reader at the end of the stream, so the rewind has to come last.
    nSamplesPerFrame = hFirst.GetSamplesPerFrame();
    (void)accurate;  // every file is counted: the headers alone are read, which is cheap
    CountFrames();
    RewindToStart();
}

void LMP3Source::CountFrames()
{
    // Every frame header from the first audio frame to the end, with where each frame starts: the
    // length is exact from the start (a guess from the first frames' bit rates is off whenever the
    // first frame's rate is not the others', or the rate varies), and the frame cache made from
    // the starts lets every seek go straight to a frame near its target.
    std::vector<long long> starts;
    nFilePos = nFirstFrameOffset;
    for (;;) {
        LMP3Header h;
        long long start, end;
        if (!DecodeHeader(h, start, end)) {
            break;
        }
        starts.push_back(start);
        // A last frame that is cut short still counts here; BufferAudio lowers the total if it
        // cannot be decoded.
        nFilePos = std::min(end, nDataEnd);
    }
    long long count = (long long)starts.size();
    // A frame count in a tag says where the encoder's frames end: anything after them is not its.
    if (nTagFrames > 0 && nTagFrames < count) {
        count = nTagFrames;
    }
    nTotalFrames = count;
    bCounted = true;
    // One entry for each nCacheStep frames, rounded up so the cache keeps to its limit: 3000000
    // frames give a step of 3 and 1000000 entries in use, plus a spare one. The spare also keeps
    // the cache from being empty when count is 0.
    nCacheStep = std::max(1LL, (count + kCacheEntries - 1) / kCacheEntries);
    aCache.assign(size_t((count + nCacheStep - 1) / nCacheStep) + 1, FramePosition{});
    for (long long frame = 0; frame < count; frame += nCacheStep) {
        FramePosition& entry = aCache[size_t(frame / nCacheStep)];
        entry.nFrame = frame;
        entry.nOffset = (unsigned long long)starts[size_t(frame)];
        nCacheHighest = frame / nCacheStep;
    }
}

void LMP3Source::RewindToStart()
{
    // Position 0: the first frame that holds output after the decoder's and the encoder's delay.
    ResetDecoder();
    nFilePos = nFirstFrameOffset;
    nHeaderIndex = 0;
    // Set after ResetDecoder, which clears nOffset. A total delay of 1681 samples at 1152 a frame
    // gives nIndex 1 and nOffset 529.
    const long long t = kMP3DecoderDelay + (bGapless ? nEncoderDelay : 0);
    nIndex = t / nSamplesPerFrame;
    nOffset = t - nIndex * nSamplesPerFrame;
}

void LMP3Source::FindRealEnd()
{
    if (GetState() != kSoundStateOK || !bVariable || bCounted) {
        return;
    }
    // Saved first, because counting moves the reader and rewinding moves the position; the Seek
    // then returns to it.
    const long long position = GetPositionSample();
    CountFrames();
    RewindToStart();
    Seek(position);
}

bool LMP3Source::ControlMessage(int code, long* value)
{
    if (code == kSoundControlFindRealEnd) {
        FindRealEnd();
        return true;
    }
    return LSoundSourceBase::ControlMessage(code, value);
}

// Reads on to a header that agrees with the first one in version, sample rate and mono or not;
// others are taken for false syncs, up to 11 in a row. Bit rate and padding may differ. On success
// nFilePos is at the payload, and end may lie past nDataEnd when the last frame is cut.
bool LMP3Source::DecodeHeader(LMP3Header& header, long long& start, long long& end)
{
    for (int attempt = 0; attempt < 11; ++attempt) {
        long long before = nFilePos;
        if (!ReadHeader(header)) {
            return false;
        }
        if (header.nVersion == hFirst.nVersion && header.nSampleRateIndex == hFirst.nSampleRateIndex &&
            header.IsMono() == hFirst.IsMono()) {
            start = before + header.nSkippedBytes;
            end = start + header.GetFrameLength();
            return true;
        }
    }
    return false;
}

void LMP3Source::FrameFound(long long frame, long long start, long long end)
{
    (void)end;
    size_t entry = size_t(frame / nCacheStep);
    // Frames beyond the cache are not recorded: seeks there step from the last one recorded.
    if (entry < aCache.size()) {
        // An entry keeps the first frame recorded for it: at a step of 3, frames 3, 4 and 5 share
        // entry 1, which holds 3 when they come in order.
        if (aCache[entry].nFrame < 0) {
            aCache[entry].nFrame = frame;
            aCache[entry].nOffset = (unsigned long long)start;
        }
        nCacheHighest = std::max<long long>(nCacheHighest, (long long)entry);
    }
}

// Passes a frame by its header alone and leaves the decoder untouched, so it suits the stretch
// before the warm-up. When no header is left, the total becomes the number of frames passed.
bool LMP3Source::SkipFrame()
{
    LMP3Header h;
    long long start, end;
    if (!DecodeHeader(h, start, end)) {
        nTotalFrames = nHeaderIndex;
        return false;
    }
    FrameFound(nHeaderIndex, start, end);
    nFilePos = std::min(end, nDataEnd);
    ++nHeaderIndex;
    return true;
}

int LMP3Source::DecodeNextFrame(int* output)
{
    LMP3Header h;
    long long start, end;
    if (!DecodeHeader(h, start, end)) {
        return -1;
    }
    // DecodeHeader has already moved past the header and CRC: a 417-byte frame without CRC leaves
    // 413. A payload that is not all there ends the stream with -1.
    int payload = int(end - nFilePos);
    if (payload < 0 || payload > kMP3MaxFramePayload) {
        return -1;
    }
    if (ReadBytes(pState->aPayload, payload) != payload) {
        return -1;
    }
    int r = pState->decoder.DecodeFrame(h, pState->aPayload, payload, output, nChannels);
    // A frame without sound still counts, which keeps nHeaderIndex in step with the frames of the
    // stream.
    if (r >= 0) {
        FrameFound(nHeaderIndex, start, end);
        ++nHeaderIndex;
    }
    return r;
}

// Decodes output frame nIndex into destination, which needs room for one whole frame in nChannels.
// Output frame n is stream frame n + nLeadingDropped. nIndex is left for the caller to advance. On
// false the total has been cut, and Read relies on that to leave its loop.
bool LMP3Source::BufferAudio(int* destination)
{
    const long long wanted = nIndex + nLeadingDropped;
    // Frames before the wanted one (the leading frames without their reservoir).
    while (nHeaderIndex < wanted) {
        if (DecodeNextFrame(pState->aDiscard) < 0) {
            nTotalFrames = std::min(nTotalFrames, nHeaderIndex);
            return false;
        }
    }
    for (;;) {
        int r = DecodeNextFrame(destination);
        if (r < 0) {
            // The stream ends before the frame wanted: the total shrinks to what was there.
            nTotalFrames = std::max(0LL, std::min(nTotalFrames, nIndex + nLeadingDropped));
            return false;
        }
        if (r == 1) {
            pState->bLeadingKnown = true;
            return true;
        }
        // nHeaderIndex has already moved on, hence the - 1. If frame 0 fails, 1 - 1 equals 0 and
        // nLeadingDropped becomes 1; frame 1 is then tried in its place.
        if (!pState->bLeadingKnown && nHeaderIndex - 1 == nLeadingDropped) {
            // The stream starts in the middle of a bit reservoir: the frame is not part of it.
            ++nLeadingDropped;
            continue;
        }
        // A frame lost later on becomes silence of the same length, so what follows keeps its
        // time.
        std::memset(destination, 0, sizeof(int) * size_t(nSamplesPerFrame) * nChannels);
        return true;
    }
}

// The reverse of the sum in Seek: internal samples start at the first decoded one, positions after
// the delays. The result can be negative.
long long LMP3Source::GetPositionSample() const
{
    return CurrentSample() - kMP3DecoderDelay - (bGapless ? nEncoderDelay : 0);
}

// A total of zero or less is passed on as it is. Otherwise, with 100 frames of 1152, a delay of
// 576 and a padding of 1104, the end is 115200 - 1680 = 113520.
long long LMP3Source::GetEndSample() const
{
    if (nTotalFrames <= 0) {
        return nTotalFrames;
    }
    return LimitFrames() * nSamplesPerFrame - (bGapless ? nEncoderDelay + nEncoderPadding : 0);
}

bool LMP3Source::GetNearestPreviousFrame(long long frame, long long& foundFrame, long long& offset)
{
    if (frame <= 0) {
        foundFrame = 0;
        offset = nFirstFrameOffset;
        return true;
    }
    // Starts at the lowest of three bounds and walks back to a filled entry: at a step of 3, frame
    // 10 starts at entry 3, which holds frame 9. With none filled, the answer is frame 0 at the
    // first frame's offset.
    long long entry = std::min<long long>({frame / nCacheStep, (long long)aCache.size() - 1, nCacheHighest});
    for (; entry >= 0; --entry) {
        if (aCache[size_t(entry)].nFrame >= 0) {
            break;
        }
    }
    long long cachedFrame = entry >= 0 ? aCache[size_t(entry)].nFrame : 0;
    long long cachedOffset = entry >= 0 ? (long long)aCache[size_t(entry)].nOffset : nFirstFrameOffset;
    foundFrame = cachedFrame;
    offset = cachedOffset;
    return true;
}

// Drops the decoder's history and the buffered frame. nOffset is cleared too, so callers set it
// afterwards; nIndex and the stream position are theirs to set as well.
void LMP3Source::ResetDecoder()
{
    pState->decoder.Reset();
    nBuffered = 0;
    nOffset = 0;
}

void LMP3Source::Seek(long long frame)
{
    if (GetState() != kSoundStateOK) {
        return;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Already there: returning here keeps the decoder's history, so reading continues without
        // a break.
        if (frame == GetPositionSample() || nTotalFrames <= 0) {
            return;
        }
        ResetDecoder();
        const long long t = frame + kMP3DecoderDelay + (bGapless ? nEncoderDelay : 0);
        // Rounds down for negative values too, where plain division rounds towards zero: t = -1 at
        // 1152 a frame gives e = -1 and an offset of 1151.
        long long e = t >= 0 ? t / nSamplesPerFrame : -((-t + nSamplesPerFrame - 1) / nSamplesPerFrame);
        if (t >= LimitFrames() * nSamplesPerFrame) {
            // Past the end only the position is set; Read answers it with silence without touching
            // the stream.
            nIndex = e;
            nOffset = t - e * nSamplesPerFrame;
            return;
        }
        if (t <= 0) {
            // Before the start, Read first gives silence up to sample 0 and then decodes from the
            // first frame, so the stream is rewound here.
            nIndex = e;
            nOffset = t - e * nSamplesPerFrame;
            nFilePos = nFirstFrameOffset;
            nHeaderIndex = 0;
            return;
        }
        const long long target = e + nLeadingDropped;
        // Layer III frames borrow bits from earlier ones and overlap with the one before, so
        // decoding starts early. For target 100, frames up to 76 are passed by header, 77 to 99
        // are decoded and discarded, and 100 is kept.
        const long long warm = std::max(target - kWarmUpFrames, 0LL);
        long long anchorFrame, anchorOffset;
        bool exact = GetNearestPreviousFrame(warm, anchorFrame, anchorOffset);
        nFilePos = std::clamp(anchorOffset, nDataStart, nDataEnd);
        nHeaderIndex = anchorFrame;
        bool failed = false;
        if (!exact) {
            // Find a header whose frame is followed by another one, so a false sync inside the
            // audio data is not taken for a frame.
            for (int tries = 0; tries < 64; ++tries) {
                LMP3Header h, next;
                long long start, end;
                long long at = nFilePos;
                if (!DecodeHeader(h, start, end)) {
                    failed = true;
                    break;
                }
                nFilePos = end;
                long long s2, e2;
                if (end < nDataEnd && DecodeHeader(next, s2, e2) && s2 == end) {
                    nFilePos = start;
                    break;
                }
                nFilePos = (at > start ? at : start) + 1;
                if (nFilePos >= nDataEnd) {
                    failed = true;
                    break;
                }
            }
        }
        while (!failed && nHeaderIndex < warm) {
            failed = !SkipFrame();
        }
        // BufferAudio works out the frame it wants from nIndex, so this comes before the call.
        nIndex = e;
        while (!failed && nHeaderIndex < target) {
            failed = DecodeNextFrame(pState->aDiscard) < 0;
        }
        if (!failed) {
            // Set before BufferAudio: a silent frame in the middle of the stream must not be taken
            // for a leading one, which would shift the numbering.
            pState->bLeadingKnown = true;
            if (BufferAudio(aFrameBuffer.get())) {
                nBuffered = nSamplesPerFrame;
                nOffset = t - e * nSamplesPerFrame;
                return;
            }
        }
        // The total has been cut to what is there: go again, which now ends past the end.
        nTotalFrames = std::max(0LL, std::min({nTotalFrames, nHeaderIndex, target}));
        // An index far from any real request, so the test at the top of the next attempt does not
        // take the failed seek as done.
        nIndex = -(1LL << 40);
    }
    // Still nothing there: the position is taken as asked, and reads give silence.
    const long long t = frame + kMP3DecoderDelay + (bGapless ? nEncoderDelay : 0);
    nIndex = t >= 0 ? t / nSamplesPerFrame : -((-t + nSamplesPerFrame - 1) / nSamplesPerFrame);
    nOffset = t - nIndex * nSamplesPerFrame;
    nTotalFrames = std::min(nTotalFrames, std::max(0LL, nIndex + nLeadingDropped));
}

// Fills the whole buffer, with silence where there is no audio. The position moves on by the full
// length, except when the source is not in the OK state.
void LMP3Source::Read(int* buffer, long long frames)
{
    const int ch = nChannels;
    if (GetState() != kSoundStateOK || !aFrameBuffer) {
        std::memset(buffer, 0, sizeof(int) * size_t(frames) * ch);
        return;
    }
    const long long spf = nSamplesPerFrame;
    while (frames > 0) {
        long long current = CurrentSample();
        if (current < 0) {
            long long n = std::min(frames, -current);
            std::memset(buffer, 0, sizeof(int) * size_t(n) * ch);
            buffer += n * ch;
            frames -= n;
            current += n;
            // The request may end before sample 0, so this rounds down as in Seek.
            nIndex = current >= 0 ? current / spf : -((-current + spf - 1) / spf);
            nOffset = current - nIndex * spf;
            nBuffered = 0;
            continue;
        }
        if (nIndex >= LimitFrames()) {
            break;
        }
        // A nonzero nBuffered means aFrameBuffer holds frame nIndex.
        if (nBuffered == 0) {
            if (nOffset == 0 && frames >= spf) {
                // A whole frame straight into the caller's buffer.
                if (!BufferAudio(buffer)) {
                    // Nothing was delivered, and the lowered total now ends the loop at the check
                    // above.
                    continue;
                }
                buffer += spf * ch;
                frames -= spf;
                ++nIndex;
                continue;
            }
            if (!BufferAudio(aFrameBuffer.get())) {
                continue;
            }
            nBuffered = spf;
        }
        long long n = std::min(frames, spf - nOffset);
        std::memcpy(buffer, aFrameBuffer.get() + nOffset * ch, sizeof(int) * size_t(n) * ch);
        buffer += n * ch;
        frames -= n;
        nOffset += n;
        if (nOffset >= spf) {
            nOffset = 0;
            nBuffered = 0;
            ++nIndex;
        }
    }
    if (frames > 0) {
        // Past the end: silence, and the position keeps counting.
        std::memset(buffer, 0, sizeof(int) * size_t(frames) * ch);
        long long current = CurrentSample() + frames;
        nIndex = current / spf;
        nOffset = current - nIndex * spf;
        nBuffered = 0;
    }
}

void LMP3Source::Read(float* buffer, long long frames)
{
    const int ch = nChannels;
    if (GetState() != kSoundStateOK || !aConvert) {
        std::memset(buffer, 0, sizeof(float) * size_t(frames) * ch);
        return;
    }
    const float scale = 1.0f / kMP3IntegerScale;
    while (frames > 0) {
        // aConvert holds kFloatPiece frames of two channels, so longer requests go in pieces:
        // 20000 frames become 8192, 8192 and 3616.
        long long n = std::min<long long>(frames, kFloatPiece);
        Read(aConvert.get(), n);
        const int* in = aConvert.get();
        for (long long i = 0; i < n * ch; ++i) {
            buffer[i] = float(in[i]) * scale;
        }
        buffer += n * ch;
        frames -= n;
    }
}

// ---- Openers

LSoundSource LMP3File::OpenSource(const char* path, bool accurate)
{
    return LSoundSource(new LMP3Source(path, accurate, true));
}

LSoundSource LMP3File::OpenWaveCodecSource(LWaveCodecSourceArgs& args)
{
    long long start = args.file.GetPosition();
    long long size = args.file.GetFileSize();
    // At kWaveDataSizeStreaming or above, the size field is no real length and the data runs to
    // the end of the file; a smaller size is cut to what the file has. The source duplicates the
    // descriptor, so args.file keeps its own.
    long long end = args.nDataBytes >= kWaveDataSizeStreaming ? size : std::min(size, start + (long long)args.nDataBytes);
    return LSoundSource(new LMP3Source(args.file.fd, start, end, true, true));
}

// Decodes frames straight from memory and returns how many gave sound. Each frame is written to
// the start of output, over the one before, so outputFrames has to cover one frame and not the
// total.
int LMP3DecodeBuffer(const unsigned char* bytes, size_t size, int* output, size_t outputFrames)
{
    std::unique_ptr<LMP3Decoder> decoder(new LMP3Decoder);
    size_t pos = 0;
    int frames = 0;
    LMP3Header first;
    bool haveFirst = false;
    while (pos + 4 <= size) {
        LMP3Header h;
        if (!h.Parse(bytes + pos) || h.GetSampleRate() <= 0) {
            ++pos;
            continue;
        }
        if (!haveFirst) {
            first = h;
            haveFirst = true;
        } else if (h.nVersion != first.nVersion || h.nSampleRateIndex != first.nSampleRateIndex ||
                   h.IsMono() != first.IsMono()) {
            // A header unlike the first is taken for a false sync, and the search goes on at the
            // very next byte.
            ++pos;
            continue;
        }
        size_t length = size_t(h.GetFrameLength());
        size_t head = h.nNoCRC ? 4 : 6;
        if (length <= head || pos + length > size) {
            break;
        }
        size_t spf = size_t(h.GetSamplesPerFrame());
        int channels = first.IsMono() ? 1 : 2;
        if (outputFrames < spf) {
            break;
        }
        int r = decoder->DecodeFrame(h, bytes + pos + head, int(length - head), output, channels);
        if (r > 0) {
            ++frames;
        }
        // Moves on by the whole frame even when it gave no sound, since the next header is
        // expected right behind it.
        pos += length;
    }
    return frames;
}
