// SWF reader and AVI probe.
#include <llib/audiofile/lswffile.h>

#include <llib/sound/lsoundbuffer.h>

#include <llib/core/lfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to n bytes; how many came.
size_t ReadSome(int fd, void* bytes, size_t n) { return LReadFileRef(fd).Read(bytes, n); }
bool ReadFull(int fd, void* bytes, size_t n) { return ReadSome(fd, bytes, n) == n; }
// Counts the bytes between the current position and the end of the file, clamped at 0 once a seek
// has gone past the end. A failed fstat gives 0 as well, which ReadTags takes for a normal end at
// the top level.
long long Left(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return std::max<long long>(0, st.st_size - ::lseek(fd, 0, SEEK_CUR));
}
uint16_t LE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t LE32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The body as far as the file goes; true when all of it came.
bool ReadBody(int fd, unsigned long length, long long left, std::vector<unsigned char>& body)
{
    // The stated length is capped by what the file still holds before the buffer is sized: a tag
    // claiming 4 GB with 1 KB left allocates 1 KB.
    const size_t want = static_cast<size_t>(std::min<long long>(static_cast<long long>(length), left));
    body.resize(want);
    // The second resize drops what a short read did not deliver, so the comparison below sees the
    // true count.
    body.resize(ReadSome(fd, body.data(), want));
    return body.size() == length;
}

// Tags up to the end of the file, or (nested) up to and including an End tag.
bool ReadTags(int fd, std::vector<std::unique_ptr<LSWFTag>>& tags, bool nested)
{
    // Stream blocks do not name their own format, so the one from the latest head tag is carried
    // along here. Format and frame count are local to the call, which keeps a sprite's timeline
    // apart from the main one.
    int streamFormat = 0;
    int32_t frame = 0;
    for (;;) {
        // Only the top level may end by running out of file. Inside a sprite a missing End tag
        // makes CreateTag fail, and the whole read with it.
        if (!nested && Left(fd) == 0) return true;
        std::unique_ptr<LSWFTag> tag = CreateTag(fd);
        if (!tag) return false;
        // Sprites hold no sprites: one level of nesting only.
        if (nested && tag->nCode == 39) return false;
        if (tag->nCode == 19) {
            // The cast relies on CreateTag making this class for code 19, as the one further down
            // does for 18 and 45. Change the codes in both places together.
            auto* block = static_cast<LSWFStreamSoundBlockTag*>(tag.get());
            block->sound = LSWFMakeSoundData(streamFormat, true);
            block->sound->Read(fd, tag->Length(), Left(fd));
        } else if (!tag->ReadData(fd, Left(fd))) {
            return false;
        }
        if (tag->nCode == 18 || tag->nCode == 45) streamFormat = static_cast<LSWFStreamSoundHeadTag*>(tag.get())->nStreamFormat;
        // Frames count from 0 and advance after a tag with code 1, so that tag still belongs to
        // the frame it closes: tags before the first one get 0, those after it 1.
        tag->nFrame = frame;
        if (tag->nCode == 1) ++frame;
        // Taken before the move below, which leaves tag empty.
        const bool end = tag->nCode == 0;
        tags.push_back(std::move(tag));
        if (nested && end) return true;
    }
}

}  // namespace

// A short body still counts as success: data then holds the bytes that came, and a sound cut off
// by the end of the file is kept.
bool LSWFSoundData::Read(int fd, unsigned long bytes, long long left)
{
    ReadBody(fd, bytes, left, data);
    return true;
}

// Strips the fields in front of the MP3 frames. A stream block of 100 bytes gives 2 for the sample
// count, 2 for the signed seek value and 96 of data; a plain sound has no count and keeps 98.
bool LSWFMP3Data::Read(int fd, unsigned long bytes, long long left)
{
    unsigned char b[2];
    if (bStreamBlock) {
        if (bytes < 2 || !ReadFull(fd, b, 2)) return true;
        nSampleCount = LE16(b);
        bytes -= 2;
        left -= 2;
    }
    if (bytes < 2 || !ReadFull(fd, b, 2)) return true;
    nSeekSamples = static_cast<int16_t>(LE16(b));
    return LSWFSoundData::Read(fd, bytes - 2, left - 2);
}

// Picks the class from the 4-bit format code. Codes without a case get the Nellymoser class, not
// null, so callers use the result unchecked.
std::unique_ptr<LSWFSoundData> LSWFMakeSoundData(int format, bool streamBlock)
{
    switch (format) {
    case 0:
    case 3: return std::make_unique<LSWFUncompressedData>();
    case 2: return std::make_unique<LSWFMP3Data>(streamBlock);
    case 1: return std::make_unique<LSWFADPCMData>();
    default: return std::make_unique<LSWFNellymoserData>();
    }
}

bool LSWFTag::ReadData(int fd, long long left) { return ReadBody(fd, Length(), left, body); }

bool LSWFPlaceObjectTag::ReadData(int fd, long long left)
{
    if (!ReadBody(fd, Length(), left, body)) return false;
    if (nCode == 4) {
        // Code 4 has a fixed layout, character id and then depth, and no flags byte.
        if (body.size() < 4) return false;
        nCharacter = LE16(body.data());
        nDepth = LE16(body.data() + 2);
        return true;
    }
    const size_t at = nCode == 70 ? 1 : 0;
    if (body.size() < at + 3) return false;
    nFlags = body[at];
    nDepth = LE16(body.data() + at + 1);
    if (nFlags & 2) {
        if (body.size() < at + 5) return false;
        nCharacter = LE16(body.data() + at + 3);
    }
    return true;
}

bool LSWFRemoveObjectTag::ReadData(int fd, long long left)
{
    if (!ReadBody(fd, Length(), left, body)) return false;
    // Code 5 names both character and depth, 2 bytes each; code 28 names the depth alone.
    return body.size() >= (nCode == 5 ? 4u : 2u);
}

bool LSWFDefineSoundTag::ReadData(int fd, long long left)
{
    // Its fixed part is 7 bytes: a shorter tag is damaged.
    if (Length() < 7) return false;
    unsigned char b[7];
    if (!ReadFull(fd, b, 7)) return false;
    nSoundId = LE16(b);
    // One byte packs four fields. For 0x2F: format 2 (MP3), rate index 3, 16-bit set, stereo set.
    nFormat = b[2] >> 4;
    nRate = (b[2] >> 2) & 3;
    b16Bit = (b[2] & 2) != 0;
    bStereo = (b[2] & 1) != 0;
    nSamples = LE32(b + 3);
    // Not a stream block: the sample count was already read above, so the MP3 reader must not look
    // for another one.
    sound = LSWFMakeSoundData(nFormat, false);
    sound->Read(fd, Length() - 7, left - 7);
    return true;
}

bool LSWFStartSoundTag::ReadData(int fd, long long)
{
    unsigned char b[4];
    if (!ReadFull(fd, b, 3)) return true;
    nSoundId = LE16(b);
    nFlags = b[2];
    // The optional fields lie back to back in this order, each present only when its flag is set,
    // so the reads cannot be rearranged. With flags 5 the 4-byte in point is followed directly by
    // the 2-byte loop count.
    if ((nFlags & 1) && ReadFull(fd, b, 4)) nInPoint = LE32(b);
    if ((nFlags & 2) && ReadFull(fd, b, 4)) nOutPoint = LE32(b);
    if ((nFlags & 4) && ReadFull(fd, b, 2)) nLoops = LE16(b);
    if (nFlags & 8) {
        unsigned char count;
        if (!ReadFull(fd, &count, 1)) return false;
        // Each envelope point takes 8 bytes; with a one-byte count the buffer stays within 2040
        // bytes.
        envelope.resize(size_t(count) * 8);
        if (!ReadFull(fd, envelope.data(), envelope.size())) return false;
    }
    return true;
}

bool LSWFStreamSoundHeadTag::ReadData(int fd, long long)
{
    unsigned char b[2];
    if (!ReadFull(fd, b, 2)) return false;
    nPlaybackByte = b[0];
    nStreamByte = b[1];
    nStreamFormat = b[1] >> 4;
    if (ReadFull(fd, b, 2)) nBlockSamples = LE16(b);
    // The latency field exists for MP3 streams only; reading it for another format would eat into
    // the next tag.
    if (nStreamFormat == 2 && ReadFull(fd, b, 2)) nLatencySeek = static_cast<int16_t>(LE16(b));
    return true;
}

bool LSWFSpriteTag::ReadData(int fd, long long)
{
    unsigned char b[4];
    if (!ReadFull(fd, b, 4)) return false;
    nSpriteId = LE16(b);
    nFrameCount = LE16(b + 2);
    // The sprite's tags follow in the same file, so ReadTags runs again, nested, and leaves the
    // position just behind the sprite's End tag.
    return ReadTags(fd, tags, true);
}

std::unique_ptr<LSWFTag> CreateTag(int fd)
{
    unsigned char b[4];
    if (!ReadFull(fd, b, 2)) return nullptr;
    // The upper ten bits are the code, the lower six the length. 0x04FF gives code 19 and length
    // 63, and 63 means that the real length follows as 32 bits.
    const uint16_t h = LE16(b);
    const int code = h >> 6;
    std::unique_ptr<LSWFTag> tag;
    switch (code) {
    case 4:
    case 26:
    case 70: tag = std::make_unique<LSWFPlaceObjectTag>(); break;
    case 5:
    case 28: tag = std::make_unique<LSWFRemoveObjectTag>(); break;
    case 14: tag = std::make_unique<LSWFDefineSoundTag>(); break;
    case 15: tag = std::make_unique<LSWFStartSoundTag>(); break;
    case 18:
    case 45: tag = std::make_unique<LSWFStreamSoundHeadTag>(); break;
    case 19: tag = std::make_unique<LSWFStreamSoundBlockTag>(); break;
    case 39: tag = std::make_unique<LSWFSpriteTag>(); break;
    default: tag = std::make_unique<LSWFRegularTag>(); break;
    }
    tag->nCode = static_cast<int16_t>(code);
    tag->nShortLength = h & 63;
    if (tag->nShortLength == 63) {
        if (!ReadFull(fd, b, 4)) return nullptr;
        tag->nLongLength = LE32(b);
    }
    return tag;
}

bool LSWFMovieHeader::Read(int fd)
{
    if (!ReadFull(fd, &nRectFirst, 1)) return false;
    const int n = nRectFirst >> 3;
    // The rectangle takes 5 + 4n bits, 8 of them already in the first byte, so 4n - 3 remain,
    // rounded up to bytes. For n = 15 that is 57 bits, or 8 bytes.
    const size_t rest = n ? static_cast<size_t>((4 * n - 3 + 7) / 8) : 0;
    rect.resize(rest);
    if (!ReadFull(fd, rect.data(), rest)) return false;
    unsigned char b[2];
    nFrameRate = ReadFull(fd, b, 2) ? LE16(b) : 0;
    nFrameCount = ReadFull(fd, b, 2) ? LE16(b) : 0;
    return true;
}

bool LSWFFile::Read(int fd)
{
    unsigned char b[8];
    if (!ReadFull(fd, b, 3)) return false;
    nCompressed = std::memcmp(b, "FWS", 3) == 0 ? 0 : 1;
    if (ReadFull(fd, b + 3, 5)) {
        nVersion = b[3];
        nFileLength = LE32(b + 4);
    }
    // Tested only after version and length are stored, so a caller can still see them for a file
    // whose tags are not read.
    if (nCompressed) return false;
    if (!header.Read(fd)) return false;
    tags.clear();
    return ReadTags(fd, tags, false);
}

bool LSWFFile::Read(const char* path)
{
    LReadFile file;
    return path && file.Open(path) && Read(file.fd);  // under a shared lock
}

// ---------------------------------------------------------------------------------------------------

void LGetAviFormat(LAviFormat& format, const char* path)
{
    format = LAviFormat{};
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return;
    // Closes the descriptor on each of the many returns below. The format keeps the fields filled
    // in up to that point, the rest staying at their defaults.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    unsigned char b[16];
    if (!ReadFull(fd, b, 12) || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "AVI ", 4) != 0) return;
    if (!ReadFull(fd, b, 12) || std::memcmp(b, "LIST", 4) != 0 || std::memcmp(b + 8, "hdrl", 4) != 0) return;
    if (!ReadFull(fd, b, 8) || std::memcmp(b, "avih", 4) != 0) return;
    if (!ReadFull(fd, b, 4)) return;
    format.nMicroSecPerFrame = LE32(b);
    ::lseek(fd, 28, SEEK_CUR);
    // Width sits at offset 32 of the avih data: 4 bytes read plus the 28 skipped. After width and
    // height, 16 more bytes complete its 56.
    if (!ReadFull(fd, b, 8)) return;
    format.nWidth = LE32(b);
    format.nHeight = LE32(b + 4);
    ::lseek(fd, 16, SEEK_CUR);
    while (ReadFull(fd, b, 12) && std::memcmp(b, "LIST", 4) == 0 && std::memcmp(b + 8, "strl", 4) == 0) {
        for (;;) {
            if (!ReadFull(fd, b, 8)) return;
            const int32_t size = static_cast<int32_t>(LE32(b + 4));
            // A LIST ends this stream's chunks. Stepping back over the 8 bytes lets the outer loop
            // read the whole 12-byte list header again.
            if (std::memcmp(b, "LIST", 4) == 0) {
                ::lseek(fd, -8, SEEK_CUR);
                break;
            }
            if (size < 0) return;
            // RIFF chunks are padded to an even size: 5 becomes 6, and 6 stays 6.
            const long long skip = (static_cast<long long>(size) + 1) & ~1LL;
            if (std::memcmp(b, "strh", 4) == 0) {
                if (!ReadFull(fd, b, 4)) return;
                if (std::memcmp(b, "vids", 4) == 0) {
                    if (!ReadFull(fd, b, 4)) return;
                    for (int i = 0; i < 4; ++i) format.handler[i] = static_cast<unsigned char>(std::toupper(b[i]));
                    return;
                }
                ::lseek(fd, skip - 4, SEEK_CUR);
            } else {
                ::lseek(fd, skip, SEEK_CUR);
            }
            // Seeking past the end does not fail, so the end of the file has to be tested
            // separately.
            if (Left(fd) == 0) return;
        }
    }
}

long long LVideoConvertSamplesToVideoPosition(long long frames, int rate) { return LSoundConvertSamplesToMS64(frames, rate); }
