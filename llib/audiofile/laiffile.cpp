// AIFF, AIFF-C and AU readers.
#include <llib/audiofile/laiffile.h>

#include <llib/audiofile/laudiotoolboxfile.h>
#include <llib/sound/lrawfiledata.h>
#include <llib/sound/lsampleformat.h>
#include <llib/sound/lsoundfilestate.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Size of the stack buffer for the COMM body. An AIFF-C chunk that declares more is refused, while
// plain AIFF reads at most 18 bytes whatever the chunk declares.
constexpr uint32_t kAiffMaxCommBytes = 282;

// Each byte is widened to uint32_t before the shift, because a byte of 0x80 or more shifted by 24
// as a plain int would run into the sign bit.
uint32_t BE32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t BE16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t LE32(const unsigned char* p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

// Narrows the arguments for the raw source. The byte count may be ~0ull for an AU file of unknown
// size, and it stays all ones after the cast whatever the width of unsigned long.
template <class T>
LSoundSource Make(LReadFile& file, int rate, unsigned channels, float maxAmp, unsigned long long bytes)
{
    return LSoundSource(new LRawFileDataSoundSource<T>(file, rate, static_cast<unsigned char>(channels), maxAmp,
                                                       static_cast<unsigned long>(bytes)));
}

// A null path gives -1, which callers meet as a file that is not open. O_CLOEXEC keeps the
// descriptor out of programs the process starts.
int OpenReadOnly(const char* path) { return path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1; }

}  // namespace

// Scans forward from the current position and, on a match, leaves the file at the first byte of
// the chunk's body. Chunks passed over are not revisited, so callers must ask for chunks in the
// order they lie in the file.
bool AIFFFindChunk(LReadFileRef& file, AiffCHUNKHeader* header, unsigned id)
{
    if (!file.IsOpen() || !header) return false;
    for (;;) {
        unsigned char h[8];
        if (!file.ReadExact(h, 8)) return false;
        uint32_t size = BE32(h + 4);
        if (BE32(h) == id) {
            header->id = id;
            header->size = size;
            return true;
        }
        if (size >= 0x80000000u) return false;
        // Chunks are padded to an even length and the pad byte is not counted in the size: a chunk
        // of 5 bytes is skipped with 6.
        if (!file.SeekOffset(int64_t(size) + (size & 1))) return false;
    }
}

// Turns the 80-bit extended float of the COMM chunk into whole hertz, using the low exponent byte
// and the top 32 mantissa bits. For 44100 the bytes begin 40 0E AC 44: the shift is 30 - 14 = 16,
// and 0xAC440000 >> 16 is 44100. A result of 0 means the rate does not fit an int or is below the
// range handled.
int AIFFSampleRateFrom80(const unsigned char* v)
{
    unsigned shiftBy = v[1];
    if (shiftBy > 30) return 0;
    unsigned shift = 30 - shiftBy;
    uint32_t mantissa = BE32(v + 2);
    uint64_t rate = mantissa >> shift;
    // Rounds to nearest with the highest bit that was shifted out, so 22050.5 becomes 22051. With
    // a shift of 0 there is no such bit, and shift - 1 would be an invalid shift count.
    if (shift > 0) rate += (mantissa >> (shift - 1)) & 1;
    return rate > 0x7FFFFFFF ? 0 : int(rate);
}

// Returns 0 with the file standing on the first sample byte, or a kSoundFileState code. COMM has
// to come before SSND, since both are found by one forward scan.
int AIFFOpenHeader(LReadFile& file, AiffFormHeader& form, AiffCOMMHeader& comm, AiffSSNDHeader& ssnd)
{
    if (!file.IsOpen()) return kSoundFileStateCannotOpen;
    unsigned char h[12];
    if (!file.ReadExact(h, 12)) return kSoundFileStateCorrupt;
    form.id = BE32(h);
    form.size = BE32(h + 4);
    form.type = BE32(h + 8);
    const bool aifc = form.type == LFourCC("AIFC");
    if (form.id != LFourCC("FORM") || (form.type != LFourCC("AIFF") && !aifc)) return kSoundFileStateCorrupt;

    AiffCHUNKHeader chunk;
    if (!AIFFFindChunk(file, &chunk, LFourCC("COMM"))) return kSoundFileStateCorrupt;
    unsigned char body[kAiffMaxCommBytes];
    uint32_t want = chunk.size;
    if (!aifc) {
        want = std::min<uint32_t>(want, 18);
    } else if (want > kAiffMaxCommBytes) {
        return kSoundFileStateCorrupt;
    }
    // The read may come back short; 18 bytes are enough for channels, frames, sample size and
    // rate, which both file types share.
    size_t got = file.Read(body, want);
    if (got < 18) return kSoundFileStateCorrupt;
    // The rest of the chunk (and its pad byte) before the next header.
    int64_t rest = int64_t(chunk.size) - int64_t(got) + (chunk.size & 1);
    if (rest > 0 && !file.SeekOffset(rest)) return kSoundFileStateCorrupt;

    comm.channels = BE16(body);
    comm.frames = BE32(body + 2);
    comm.sampleSize = BE16(body + 6);
    std::memcpy(comm.rate80, body + 8, 10);
    // The compression code sits at bytes 18 to 21 and exists only in AIFF-C. A body too short to
    // hold it is treated as uncompressed.
    comm.compression = aifc && got >= 22 ? BE32(body + 18) : LFourCC("NONE");
    comm.sampleRate = AIFFSampleRateFrom80(comm.rate80);
    // A channel count the sources cannot carry is a broken file, not one channel of many.
    if (comm.channels < 1 || comm.channels > 255) return kSoundFileStateCorrupt;

    if (!AIFFFindChunk(file, &chunk, LFourCC("SSND"))) return kSoundFileStateCorrupt;
    unsigned char s[8];
    if (!file.ReadExact(s, 8)) return kSoundFileStateCorrupt;
    ssnd.offset = BE32(s);
    ssnd.blockSize = BE32(s + 4);
    // The chunk size includes the 8 bytes of offset and block size just read. A size of 4108 with
    // an offset of 4 leaves 4100 bytes after those fields and 4096 bytes of samples.
    uint64_t data = chunk.size >= 8 ? uint64_t(chunk.size) - 8 : 0;
    // The samples begin `offset` bytes into the data (block-aligned writers put padding there).
    if (ssnd.offset > data) return kSoundFileStateCorrupt;
    if (ssnd.offset && !file.SeekOffset(ssnd.offset)) return kSoundFileStateCorrupt;
    ssnd.dataBytes = data - ssnd.offset;
    return 0;
}

LSoundSource LAifFile::OpenSource(const char* path)
{
    LReadFile file;
    file.fd = OpenReadOnly(path);
    AiffFormHeader form;
    AiffCOMMHeader comm;
    AiffSSNDHeader ssnd;
    if (int state = AIFFOpenHeader(file, form, comm, ssnd)) return LSoundSource(static_cast<unsigned char>(state));

    const int rate = comm.sampleRate;
    const unsigned ch = comm.channels;
    const unsigned long long n = ssnd.dataBytes;
    const uint32_t c = comm.compression;
    // Big-endian signed samples. Only whole-byte sizes have a reader, so a depth such as 12 or 20
    // bits is refused.
    if (form.type == LFourCC("AIFF") || c == LFourCC("NONE") || c == LFourCC("twos")) {
        switch (comm.sampleSize) {
        case 8: return Make<LSFS8>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 16: return Make<LSFBE16>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 24: return Make<LSFBE24>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 32: return Make<LSFBE32>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        default: return LSoundSource(kSoundFileStateRefused);
        }
    }
    // The same integer samples with the low byte first. A single byte has no order, so 8 bits uses
    // the same format as above.
    if (c == LFourCC("sowt")) {
        switch (comm.sampleSize) {
        case 8: return Make<LSFS8>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 16: return Make<LSF16>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 24: return Make<LSFLE24>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 32: return Make<LSF32>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        default: return LSoundSource(kSoundFileStateRefused);
        }
    }
    // For the float and G.711 codes the compression code alone fixes the sample width, so
    // sampleSize is not consulted.
    if (c == LFourCC("fl32") || c == LFourCC("FL32")) return Make<LSFFRE32>(file, rate, ch, kSoundMaxAmplitudeUnknown, n);
    if (c == LFourCC("fl64") || c == LFourCC("FL64")) return Make<LSFFRE64>(file, rate, ch, kSoundMaxAmplitudeUnknown, n);
    if (c == LFourCC("alaw") || c == LFourCC("ALAW")) return Make<LSFALAW>(file, rate, ch, kSoundMaxAmplitudeG711, n);
    if (c == LFourCC("ulaw") || c == LFourCC("ULAW")) return Make<LSFULAW>(file, rate, ch, kSoundMaxAmplitudeG711, n);
    // Compressed packets cannot be read as raw samples, so the platform reader opens the path
    // afresh. The descriptor is closed first and set to -1 so that `file` does not hold on to a
    // closed number.
    if (c == LFourCC("ima4")) {
        ::close(file.fd);
        file.fd = -1;
        return LAudioToolBoxFile::OpenSource(path);
    }
    return LSoundSource(kSoundFileStateRefused);
}

LSoundSource LAuFile::OpenSource(const char* path)
{
    LReadFile file;
    file.fd = OpenReadOnly(path);
    if (!file.IsOpen()) return LSoundSource(kSoundFileStateCannotOpen);
    unsigned char h[24];
    if (!file.ReadExact(h, 24)) return LSoundSource(kSoundFileStateCorrupt);
    if (std::memcmp(h, ".snd", 4) != 0 && std::memcmp(h, "dns.", 4) != 0) return LSoundSource(kSoundFileStateCorrupt);
    unsigned char tag[20];
    // The tag follows the 24-byte header. A file too short to hold it is simply not an Audacity
    // block, and the Seek to the data offset below makes up for the bytes consumed here.
    const bool audacity = file.ReadExact(tag, 20) && std::memcmp(tag, "AudacityBlockFile112", 20) == 0;
    // Field i is the 32-bit word at byte 4 * i. The Audacity tag selects little-endian order.
    auto field = [&](int i) { return audacity ? LE32(h + 4 * i) : BE32(h + 4 * i); };
    const uint32_t offset = field(1), size = field(2), encoding = field(3);
    const int rate = field(4) > 0x7FFFFFFF ? 0 : int(field(4));
    const unsigned ch = field(5) & 0xFF;
    // An offset below 24 would place the samples inside the header.
    if (offset < 24 || !file.Seek(offset)) return LSoundSource(kSoundFileStateCorrupt);
    // Unknown size (all ones): up to the end of the file.
    const unsigned long long n = size == 0xFFFFFFFFu ? ~0ull : size;
    // Audacity blocks have their own set of codes. Code 3 means 16 bits in both sets, but the
    // sample byte order follows that of the header, hence LSF16 here and LSFBE16 below.
    if (audacity) {
        switch (encoding) {
        case 3: return Make<LSF16>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 4: return Make<LSFLE24>(file, rate, ch, kSoundMaxAmplitudePCM, n);
        case 6: return Make<LSFF32>(file, rate, ch, kSoundMaxAmplitudeUnknown, n);
        default: return LSoundSource(kSoundFileStateUnsupported);
        }
    }
    switch (encoding) {
    case 1: return Make<LSFULAW>(file, rate, ch, kSoundMaxAmplitudeG711, n);
    case 2: return Make<LSFS8>(file, rate, ch, kSoundMaxAmplitudePCM, n);
    case 3: return Make<LSFBE16>(file, rate, ch, kSoundMaxAmplitudePCM, n);
    case 27: return Make<LSFALAW>(file, rate, ch, kSoundMaxAmplitudeG711, n);
    default: return LSoundSource(kSoundFileStateUnsupported);
    }
}
