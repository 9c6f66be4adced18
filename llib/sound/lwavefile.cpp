/*
 * Reads and writes RIFF WAVE files, including recordings longer than one data chunk can hold.
 * Opening walks the chunks to the fmt and data headers, picks a source by format tag and bit depth
 * and hands it the open file. The PCM writer starts with placeholder sizes, fills one data chunk
 * after another and stores the real sizes in Finish; the PCM reader follows that chain, even while
 * it still grows. MendUnfinished works out the sizes for a file whose writer ended before Finish,
 * which it knows by the placeholders and by a lock nobody holds.
 */
#include <llib/sound/lwavefile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Put together byte by byte, so neither the machine's byte order nor the alignment of the buffer
// matters.
uint16_t LE16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
uint32_t LE32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}
void Put16(unsigned char* b, unsigned v)
{
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
bool IsId(const unsigned char* b, const char* id) { return std::memcmp(b, id, 4) == 0; }

// Loops because pwrite may store less than asked or be interrupted. It leaves the descriptor's own
// offset alone, so the writer can patch headers without losing its place at the end of the audio.
bool WriteAt(int fd, const void* bytes, size_t n, long long offset)
{
    auto* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        offset += w;
    }
    return true;
}

bool SkipBy(LReadFileRef& file, long long n) { return n == 0 || file.SeekOffset(n); }

// Finds the RIFF WAVE form, skipping whatever 12-byte-headed chunks come before it.
bool FindRiffForm(LReadFileRef& file)
{
    for (;;) {
        unsigned char h[12];
        if (!file.ReadExact(h, 12)) return false;
        if (IsId(h, "RIFF") && IsId(h + 8, "WAVE")) return true;
        // The size counts from behind its own field, and 4 of those bytes (the form type) are
        // already read. A size of 101 is padded to 102, so 98 more bytes are skipped. Sizes up to
        // 4 end the search.
        long long rounded = (static_cast<long long>(LE32(h + 4)) + 1) & ~1ll;
        if (rounded < 5) return false;
        if (!SkipBy(file, rounded - 4)) return false;
    }
}

// A chunk body's length with its pad byte; false for lengths a signed 32-bit offset cannot hold.
bool PaddedSize(uint32_t size, long long& padded)
{
    // Rounds up to an even length, 7 to 8 while 8 stays 8. The sum is made in 64 bits because the
    // largest 32-bit size would otherwise wrap to 0.
    padded = (static_cast<long long>(size) + 1) & ~1ll;
    return padded <= 0x7FFFFFFF;
}

// Walks the chunks of the form up to "fmt " and reads its whole body (16 to 8192 bytes) into fmt,
// leaving the file behind it. 0, or the state code.
unsigned char ReadFmtChunk(LReadFileRef& file, unsigned char* fmt, uint32_t& fmtSize)
{
    for (;;) {
        unsigned char h[8];
        if (!file.ReadExact(h, 8)) return kSoundFileStateCorrupt;
        uint32_t size = LE32(h + 4);
        if (IsId(h, "fmt ")) {
            // The upper bound is the length of the callers' arrays; the lower one lets them take
            // the fixed fields without further checks.
            if (size < kWaveFmtMinBytes || size > kWaveFmtMaxBytes) return kSoundFileStateCorrupt;
            if (!file.ReadExact(fmt, size)) return kSoundFileStateCorrupt;
            fmtSize = size;
            // An odd-sized chunk is followed by its pad byte like every other chunk; without the
            // skip the walk behind it would read every later header one byte off.
            if ((size & 1) && !SkipBy(file, 1)) return kSoundFileStateCorrupt;
            return 0;
        }
        long long padded;
        if (!PaddedSize(size, padded) || !SkipBy(file, padded)) return kSoundFileStateCorrupt;
    }
}

// The plain tag of an extensible fmt whose sub-format is one of the standard wave GUIDs. The GUID
// lies at bytes 24 to 39, so a shorter chunk keeps the extensible tag whatever its extra size says.
unsigned short PlainTag(const unsigned char* fmt, uint32_t fmtSize)
{
    unsigned short tag = LE16(fmt);
    if (tag != kWaveTagExtensible || LE16(fmt + 16) < 22 || fmtSize < 40) return tag;
    static const unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const unsigned char* g = fmt + 24;
    uint32_t first = LE32(g);
    // The standard sub-formats share all of the GUID but its first four bytes, and those hold the
    // plain tag.
    if (LE16(g + 4) != 0x0000 || LE16(g + 6) != 0x0010 || std::memcmp(g + 8, kTail, 8) != 0) return tag;
    if (first == kWaveTagPCM || first == kWaveTagFloat || first == kWaveTagALaw || first == kWaveTagULaw ||
        first == kWaveTagADPCM)
        return static_cast<unsigned short>(first);
    return tag;
}

// A writer copies both capacities when it is constructed, while MendUnfinished takes the values of
// the moment. A file can be mended correctly only with the capacities it was written with.
std::atomic<uint32_t> gFirstCapacity{kWaveFirstDataChunkCapacity};
std::atomic<uint32_t> gExtraCapacity{kWaveExtraDataChunkCapacity};

// The openers of one compressed format, null until SetCodec supplies them. They are atomic so that
// one thread may set them while another opens a file.
struct CodecSlot {
    unsigned short tag;
    std::atomic<LWaveCodecSourceOpener> source;
    std::atomic<LWaveCodecSinkOpener> sink;
};
CodecSlot gCodecs[] = {{kWaveTagIMAADPCM, {nullptr}, {nullptr}},
                       {kWaveTagGSM610, {nullptr}, {nullptr}},
                       {kWaveTagMPEGLayer3, {nullptr}, {nullptr}}};

// Null for a tag outside the table. The callers that use the result unchecked have already
// narrowed the tag to ones the table holds.
CodecSlot* FindCodec(unsigned short tag)
{
    for (auto& c : gCodecs)
        if (c.tag == tag) return &c;
    return nullptr;
}

LSoundSource ErrorSource(unsigned char state) { return LSoundSource(state); }

template <class T>
LSoundSource MakePCM(LReadFile& file, int rate, unsigned char channels, float maxAmp, uint32_t bytes)
{
    return LSoundSource(new LSRCPCMFile<T>(file, rate, channels, maxAmp, bytes));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Opening

LSoundSource LWaveFile::OpenSource(const char* path)
{
    LReadFile file;
    file.fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (file.fd < 0) return ErrorSource(kSoundFileStateCannotOpen);
    if (!FindRiffForm(file)) return ErrorSource(kSoundFileStateCorrupt);

    unsigned char fmt[kWaveFmtMaxBytes];
    uint32_t fmtSize = 0;
    if (unsigned char state = ReadFmtChunk(file, fmt, fmtSize)) return ErrorSource(state);
    unsigned short tag = PlainTag(fmt, fmtSize);
    unsigned channels = LE16(fmt + 2);
    uint32_t rate = LE32(fmt + 4);
    unsigned blockAlign = LE16(fmt + 12);
    unsigned bits = LE16(fmt + 14);

    uint32_t dataBytes = 0;
    // Other chunks between fmt and data are skipped. The loop leaves the file at the first byte of
    // audio, which is where the source takes over.
    for (;;) {
        unsigned char h[8];
        if (!file.ReadExact(h, 8)) return ErrorSource(kSoundFileStateCorrupt);
        uint32_t size = LE32(h + 4);
        if (IsId(h, "data")) {
            dataBytes = size;
            break;
        }
        long long padded;
        if (!PaddedSize(size, padded) || !SkipBy(file, padded)) return ErrorSource(kSoundFileStateCorrupt);
    }
    // Checked before the casts below: 256 channels would become 0 as an unsigned char.
    if (channels < 1 || channels > 255 || rate < 1 || rate > static_cast<uint32_t>(kWaveMaxRate))
        return ErrorSource(kSoundFileStateCorrupt);
    auto ch = static_cast<unsigned char>(channels);
    int r = static_cast<int>(rate);

    switch (tag) {
        case kWaveTagPCM:
            // Depths between the usual ones are read in the next larger sample size: 12 bits as
            // 16, 20 bits as 24.
            if (bits <= 8) return MakePCM<LSFU8>(file, r, ch, kSoundMaxAmplitudePCM, dataBytes);
            if (bits <= 16) return MakePCM<LSF16>(file, r, ch, kSoundMaxAmplitudePCM, dataBytes);
            if (bits <= 24) return MakePCM<LSFLE24>(file, r, ch, kSoundMaxAmplitudePCM, dataBytes);
            return MakePCM<LSF32>(file, r, ch, kSoundMaxAmplitudePCM, dataBytes);
        case kWaveTagFloat:
            if (bits == 64) return MakePCM<LSFF64>(file, r, ch, kSoundMaxAmplitudeUnknown, dataBytes);
            if (bits == 32) return MakePCM<LSFF32>(file, r, ch, kSoundMaxAmplitudeUnknown, dataBytes);
            return ErrorSource(kSoundFileStateUnsupported);
        case kWaveTagALaw:
            return LSoundSource(new LRawFileDataSoundSource<LSFALAW>(file, r, ch, kSoundMaxAmplitudeG711, dataBytes));
        case kWaveTagULaw:
            return LSoundSource(new LRawFileDataSoundSource<LSFULAW>(file, r, ch, kSoundMaxAmplitudeG711, dataBytes));
        case kWaveTagIMAADPCM:
        case kWaveTagGSM610:
        case kWaveTagMPEGLayer3: {
            LWaveCodecSourceOpener open = FindCodec(tag)->source.load();
            if (!open) return ErrorSource(kSoundFileStateUnsupported);
            // The fmt bytes lie on this function's stack, so an opener has to copy whatever it
            // needs after it returns.
            LWaveCodecSourceArgs args{file, dataBytes, r, ch, blockAlign, bits, fmt, fmtSize};
            return open(args);
        }
        // These tags get a state code of their own, so a caller can tell them from formats that
        // are merely unsupported.
        case 34:
        case 69:
            return ErrorSource(kSoundFileStateRefused);
        default:
            return ErrorSource(kSoundFileStateUnsupported);
    }
}

LSoundSource LWaveFile::OpenSourceDeletingFileWhenClosed(const char* path)
{
    LSoundSource inner = OpenSource(path);
    // A failed open is wrapped as well: the wrapper takes over the error state, and the file is
    // still deleted when the last handle goes.
    return LSoundSource(new LWavSourceDeleteWhenClosed(path, inner));
}

bool LWaveFile::SetCodec(unsigned short tag, LWaveCodecSourceOpener source, LWaveCodecSinkOpener sink)
{
    CodecSlot* slot = FindCodec(tag);
    if (!slot) return false;
    slot->source.store(source);
    slot->sink.store(sink);
    return true;
}

void LWaveFile::SetDataChunkCapacities(uint32_t first, uint32_t extra)
{
    // Zero brings back the full capacity and larger values are cut to it. Small values make the
    // writer start further chunks early; writers already open keep what they have.
    gFirstCapacity.store(first ? std::min(first, kWaveFirstDataChunkCapacity) : kWaveFirstDataChunkCapacity);
    gExtraCapacity.store(extra ? std::min(extra, kWaveExtraDataChunkCapacity) : kWaveExtraDataChunkCapacity);
}

LSoundSink LWaveFile::OpenSinkPCM(const char* path, int rate, unsigned char channels, unsigned short bits,
                                  long long startFrame)
{
    if (bits < 9) return LSoundSink(new LSNKPCMFile<LSFU8>(path, rate, channels, kWaveTagPCM, startFrame));
    if (bits <= 16) return LSoundSink(new LSNKPCMFile<LSF16>(path, rate, channels, kWaveTagPCM, startFrame));
    if (bits <= 24) return LSoundSink(new LSNKPCMFile<LSFLE24>(path, rate, channels, kWaveTagPCM, startFrame));
    return LSoundSink(new LSNKPCMFile<LSF32>(path, rate, channels, kWaveTagPCM, startFrame));
}

LSoundSink LWaveFile::OpenSinkFloat(const char* path, int rate, unsigned char channels, long long startFrame)
{
    return LSoundSink(new LSNKPCMFile<LSFF32>(path, rate, channels, kWaveTagFloat, startFrame));
}

LSoundSink LWaveFile::OpenSinkG711(const char* path, int rate, unsigned char channels, unsigned short tag,
                                   long long startFrame)
{
    if (tag == kWaveTagULaw)
        return LSoundSink(new LRawFileDataSoundSink<LSFULAW>(path, rate, channels, startFrame, WriteHeaderWaveG711MULAW));
    if (tag == kWaveTagALaw)
        return LSoundSink(new LRawFileDataSoundSink<LSFALAW>(path, rate, channels, startFrame, WriteHeaderWaveG711ALAW));
    return LSoundSink(new LSoundSinkError());
}

LSoundSink LWaveFile::OpenSink(const char* path, const LWaveFileFormat& format)
{
    int rate = static_cast<int>(format.nSamplesPerSec);
    // Capped before the cast, so that 256 channels become 255 and not 0.
    auto channels = static_cast<unsigned char>(std::min<unsigned>(format.nChannels, 255));
    switch (format.wFormatTag) {
        case kWaveTagPCM:
            return OpenSinkPCM(path, rate, channels, format.wBitsPerSample, 0);
        case kWaveTagFloat:
            if (format.wBitsPerSample == 32) return OpenSinkFloat(path, rate, channels, 0);
            break;
        case kWaveTagALaw:
        case kWaveTagULaw:
            return OpenSinkG711(path, rate, channels, format.wFormatTag, 0);
        case kWaveTagIMAADPCM:
        case kWaveTagGSM610:
            // Without a registered opener the switch is left and the caller gets an error sink.
            if (LWaveCodecSinkOpener open = FindCodec(format.wFormatTag)->sink.load()) return open(path, format);
            break;
        default:
            break;
    }
    return LSoundSink(new LSoundSinkError());
}

// ---------------------------------------------------------------------------------------------------
// G.711 header

unsigned long WriteHeaderWaveG711(LRawFileDataSoundSinkBase* sink, unsigned short tag, bool final)
{
    unsigned char h[kWaveG711HeaderBytes] = {};
    // The first header states 0 frames; only the final one takes the count from the sink.
    unsigned long long frames = final ? static_cast<unsigned long long>(std::max(sink->GetFramesWritten(), 0ll)) : 0;
    // G.711 has one byte per sample, so the data length is frames times channels, and the block
    // size further down is just the channel count.
    unsigned long long data = frames * sink->GetChannels();
    // Counts beyond what the 32-bit fields hold are held at their largest value rather than wrapped.
    constexpr unsigned long long kMaxData = 0xFFFFFFFFull - 50;
    if (data > kMaxData) data = kMaxData;
    if (frames > 0xFFFFFFFFull) frames = 0xFFFFFFFFull;
    std::memcpy(h, "RIFF", 4);
    // Counts everything behind this field: bytes 8 to 57 of the header are 50, so 1000 mono frames
    // give 1050.
    Put32(h + 4, static_cast<uint32_t>(data + 50));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 18);
    Put16(h + 20, tag);
    Put16(h + 22, sink->GetChannels());
    Put32(h + 24, static_cast<uint32_t>(sink->GetSampleRate()));
    Put32(h + 28, static_cast<uint32_t>(sink->GetSampleRate()) * sink->GetChannels());
    Put16(h + 32, sink->GetChannels());
    Put16(h + 34, 8);
    Put16(h + 36, 0);
    // The fact chunk holds the number of frames, not of bytes or samples.
    std::memcpy(h + 38, "fact", 4);
    Put32(h + 42, 4);
    Put32(h + 46, static_cast<uint32_t>(frames));
    std::memcpy(h + 50, "data", 4);
    Put32(h + 54, static_cast<uint32_t>(data));
    // The header length is returned even without a file or after a failed write; a failure shows
    // only in the sink's error mark.
    if (sink->GetFile() >= 0 && !sink->WriteBytes(h, sizeof h)) sink->SetError();
    return kWaveG711HeaderBytes;
}

unsigned long WriteHeaderWaveG711ALAW(LRawFileDataSoundSinkBase* sink, bool final)
{
    return WriteHeaderWaveG711(sink, kWaveTagALaw, final);
}

unsigned long WriteHeaderWaveG711MULAW(LRawFileDataSoundSinkBase* sink, bool final)
{
    return WriteHeaderWaveG711(sink, kWaveTagULaw, final);
}

// ---------------------------------------------------------------------------------------------------
// PCM reader

LSRCPCMFileBase::LSRCPCMFileBase(LReadFile& file, int rate, unsigned char channels, float maximumAmplitude,
                                 unsigned long bytesPerSample, uint32_t dataBytes)
    : LRawFileDataSoundSourceBase(file, rate, channels, maximumAmplitude, bytesPerSample, dataBytes)
{
    nEnd = ScanSegments(dataBytes);
    // A lone chunk with a size this large means the writer has not stored the real one yet. An end
    // of -1 stands for not known, and GetEndSample then measures the file.
    if (aSegments.size() == 1 && dataBytes >= kWaveDataSizeStreaming) nEnd = -1;
    nStatedEnd = nEnd;
    // A header that states more than the file holds (a file cut short): the audio ends where the
    // file does, not in silence the file never had.
    struct stat st{};
    if (nEnd > 0 && nFile >= 0 && ::fstat(nFile, &st) == 0 && S_ISREG(st.st_mode)) {
        long long present = 0;
        // Only the part of each chunk that lies inside the file counts: a chunk from byte 46 to
        // 1046 in a file of 546 bytes has 500 present.
        for (const LWaveDataSegment& s : aSegments)
            present += std::max(0ll, std::min<long long>(s.nEnd, st.st_size) - s.nStart);
        nEnd = std::min(nEnd, present / static_cast<long long>(nBytesPerFrame));
    }
}

// Each further "data" chunk directly behind the previous one adds its data; one of size 0 is being
// written: the data behind its header count, and the end is not known yet.
long long LSRCPCMFileBase::ScanSegments(uint32_t firstSize) const
{
    // The list is rebuilt on every scan, because GetEndSample scans again while the file grows.
    // The first chunk is entered unconditionally, so the list is never empty and back() can be
    // used elsewhere.
    aSegments.clear();
    aSegments.push_back({nDataOffset, nDataOffset + static_cast<long long>(firstSize)});
    unsigned long long total = firstSize;
    bool open = false;
    if (nFile >= 0) {
        for (;;) {
            // The next header is expected directly at the end of the previous data, with no pad
            // byte between, just as WriteData lays the chunks out.
            long long at = aSegments.back().nEnd;
            unsigned char h[8];
            // A short read or any other chunk ends the chain; this is the usual way out for a file
            // with a single data chunk.
            if (ReadAt(nFile, h, 8, at) != 8 || !IsId(h, "data")) break;
            uint32_t size = LE32(h + 4);
            if (size == 0) {
                // Entered as an empty segment, so that its start is known although its end is not.
                aSegments.push_back({at + 8, at + 8});
                open = true;
                break;
            }
            aSegments.push_back({at + 8, at + 8 + static_cast<long long>(size)});
            total += size;
        }
    }
    return open ? -1 : static_cast<long long>(total / nBytesPerFrame);
}

long long LSRCPCMFileBase::GetEndSample() const
{
    if (nEnd >= 0) return nEnd;
    if (nFile < 0) return 0;
    unsigned char b[4];
    // The first chunk's size lies in the four bytes before the audio, and the writer replaces it
    // when it finishes. It is read again on each call until it is a real size; the new scan may
    // then settle the end for good.
    if (nDataOffset >= 4 && ReadAt(nFile, b, 4, nDataOffset - 4) == 4 && LE32(b) <= kRawFileDataSizeUnknownAbove) {
        long long end = ScanSegments(LE32(b));
        if (end >= 0) {
            nEnd = end;
            return nEnd;
        }
    }
    struct stat st{};
    if (::fstat(nFile, &st) != 0) return 0;
    long long bytes = 0;
    // Until then the earlier chunks count in full and the last one up to the present end of the
    // file. With 1000 bytes before it and a last chunk starting at 1054 in a file of 1554 bytes,
    // that makes 1500 bytes.
    for (size_t i = 0; i + 1 < aSegments.size(); ++i) bytes += aSegments[i].nEnd - aSegments[i].nStart;
    bytes += std::max(0ll, static_cast<long long>(st.st_size) - aSegments.back().nStart);
    return bytes / static_cast<long long>(nBytesPerFrame);
}

bool LSRCPCMFileBase::ControlMessage(int code, long* value)
{
    if (code != kSoundControlFindRealEnd) return LRawFileDataSoundSourceBase::ControlMessage(code, value);
    // This message fixes the end where it is now, so that a stream that was open-ended gets a
    // definite length. A known end needs nothing.
    if (nEnd >= 0) return true;
    const long long end = std::max(0ll, GetEndSample());
    // Tested again because GetEndSample may have found the finished sizes and set the end itself.
    if (nEnd < 0) {
        // The last chunk ends with the last whole frame there is now.
        long long before = 0;
        for (size_t i = 0; i + 1 < aSegments.size(); ++i) before += aSegments[i].nEnd - aSegments[i].nStart;
        LWaveDataSegment& last = aSegments.back();
        // FetchBytes limits the last chunk by this value once the end is known. For 375 frames of
        // 4 bytes with 1000 bytes in earlier chunks, 500 are left for the last.
        last.nEnd = last.nStart + std::max(0ll, end * static_cast<long long>(nBytesPerFrame) - before);
        nEnd = end;
    }
    return true;
}

// Only the number changes. Reads work out their file offset from it, so there is no descriptor to
// move and no range to check here.
void LSRCPCMFileBase::Seek(long long frame) { nPosition = frame; }

// The bytes are looked up in the chunk chain, so short reads of a file that is still growing never
// put the position and the file apart.
size_t LSRCPCMFileBase::FetchBytes(void* bytes, size_t n, unsigned long long index)
{
    auto* raw = static_cast<unsigned char*>(bytes);
    size_t got = 0;
    const size_t last = aSegments.size() - 1;
    for (size_t i = 0; i < aSegments.size() && got < n; ++i) {
        const LWaveDataSegment& s = aSegments[i];
        // While the end is open, the last chunk is read as far as the file goes, whatever size was
        // noted for it.
        const bool unbounded = nEnd < 0 && i == last;
        unsigned long long length = static_cast<unsigned long long>(s.nEnd - s.nStart);
        // The index counts audio bytes across all chunks. With 1000 bytes in the first, index 1200
        // becomes 200 in the second.
        if (!unbounded && index >= length) {
            index -= length;
            continue;
        }
        size_t chunk = n - got;
        if (!unbounded) chunk = static_cast<size_t>(std::min<unsigned long long>(chunk, length - index));
        size_t r = ReadAt(nFile, raw + got, chunk, s.nStart + static_cast<long long>(index));
        got += r;
        // A read that runs over a chunk's end goes on at the first byte of the next, stepping over
        // the header between them.
        index = 0;
        // The file holds no more for now. Going on with a later chunk would join bytes that do not
        // belong together.
        if (r < chunk) break;
    }
    return got;
}

// ---------------------------------------------------------------------------------------------------
// PCM writer

LSNKPCMFileBase::LSNKPCMFileBase(const char* path, int rate, unsigned char channels, unsigned bytesPerSample,
                                 unsigned short formatTag, long long startFrame)
    : LSoundSinkBase(rate, channels, -1),
      nBytesPerSample(static_cast<int>(bytesPerSample)),
      nFormatTag(formatTag),
      nFirstCapacity(gFirstCapacity.load()),
      nExtraCapacity(gExtraCapacity.load())
{
    nBytesPerFrame = static_cast<unsigned long long>(bytesPerSample) * nChannels;
    // Opened without truncation, since a start frame above 0 continues existing audio. What lies
    // behind the point of continuation is cut off further down.
    nFile = path ? ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (nFile < 0) {
        SetError();
        return;
    }
    (void)::flock(nFile, LOCK_SH | LOCK_NB);
    // The placeholders mark the file as unfinished until Finish replaces them, and MendUnfinished
    // looks for exactly these values. The shared lock taken just before tells it that this writer
    // is still running.
    if (!WriteHeader(kWaveRiffSizePlaceholder, kWaveDataSizePlaceholder)) SetError();
    long long held = 0;
    if (startFrame > 0 && nBytesPerFrame > 0) {
        // Continue behind the frames the file really holds, so the final header never counts frames
        // that are not there.
        struct stat st{};
        // If the size cannot be found, the header length stands in for it, which gives 0 frames to
        // continue from.
        long long size = ::fstat(nFile, &st) == 0 ? static_cast<long long>(st.st_size) : kWavePCMHeaderBytes;
        long long have = std::max(0ll, (size - kWavePCMHeaderBytes) / static_cast<long long>(nBytesPerFrame));
        // Asked to continue at frame 1000 in a file of 2046 bytes with 4-byte frames, the writer
        // starts at (2046 - 46) / 4 = 500.
        held = std::min(startFrame, have);
    }
    nFramesWritten = held;
    nChunkBytes = static_cast<unsigned long long>(held) * nBytesPerFrame;
    long long at = kWavePCMHeaderBytes + static_cast<long long>(nChunkBytes);
    ::lseek(nFile, static_cast<off_t>(at), SEEK_SET);
    // Offset and end of file now meet at the next frame to write, and later appends rely on that.
    if (::ftruncate(nFile, static_cast<off_t>(at)) != 0) SetError();
}

LSNKPCMFileBase::~LSNKPCMFileBase() { Finish(); }

// Appends at the descriptor's own offset, looping over short and interrupted writes. Header
// patches must go through WriteAt instead, or the next samples would land in the wrong place.
bool LSNKPCMFileBase::WriteBytes(const void* bytes, size_t n)
{
    auto* p = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        ssize_t w = ::write(nFile, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool LSNKPCMFileBase::WriteHeader(uint32_t riffSize, uint32_t dataSize)
{
    unsigned char h[kWavePCMHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, riffSize);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // The fmt body is 18 bytes, the last two being an extra size of 0. That puts the audio at byte
    // 46, an offset that Seek, Finish and MendUnfinished all count from.
    Put32(h + 16, 18);
    Put16(h + 20, nFormatTag);
    Put16(h + 22, nChannels);
    Put32(h + 24, static_cast<uint32_t>(nSampleRate));
    Put32(h + 28, static_cast<uint32_t>(static_cast<unsigned long long>(static_cast<uint32_t>(nSampleRate)) * nBytesPerFrame));
    Put16(h + 32, static_cast<unsigned>(nBytesPerFrame));
    Put16(h + 34, static_cast<unsigned>(nBytesPerSample * 8));
    Put16(h + 36, 0);
    std::memcpy(h + 38, "data", 4);
    Put32(h + 42, dataSize);
    return WriteAt(nFile, h, sizeof h, 0);
}

// Fills the current chunk up to its capacity and opens a new one (size 0 until the close) for the rest.
void LSNKPCMFileBase::WriteData(const unsigned char* bytes, unsigned long long n)
{
    while (n > 0) {
        unsigned long long capacity = nChunkIndex == 0 ? nFirstCapacity : nExtraCapacity;
        // Compared first because the subtraction is unsigned and would wrap if the chunk already
        // held more than its capacity, which continuing a file can bring about.
        unsigned long long room = nChunkBytes >= capacity ? 0 : capacity - nChunkBytes;
        // A new header is written only when there are bytes to go behind it, so a recording that
        // exactly fills a chunk gets no empty one after it.
        if (room == 0) {
            unsigned char h[8] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
            if (!WriteBytes(h, 8)) {
                SetError();
                return;
            }
            ++nChunkIndex;
            nChunkBytes = 0;
            continue;
        }
        // The split goes by bytes and may fall inside a frame; FetchBytes puts such a frame
        // together again when reading.
        size_t w = static_cast<size_t>(std::min(n, room));
        if (!WriteBytes(bytes, w)) {
            SetError();
            return;
        }
        nChunkBytes += w;
        bytes += w;
        n -= w;
    }
}

void LSNKPCMFileBase::Write(const float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    while (frames > 0) {
        long long piece = std::min(frames, kRawFileDataBufferFrames);
        const void* coded = ConvertSamplesOutLocal(buffer, piece);
        if (nFile >= 0) {
            if (coded)
                WriteData(static_cast<const unsigned char*>(coded), static_cast<unsigned long long>(piece) * nBytesPerFrame);
            else
                SetError();
        }
        nFramesWritten += piece;
        buffer += piece * nChannels;
        frames -= piece;
    }
}

void LSNKPCMFileBase::Seek(long long frame)
{
    // Seeking only goes back. A target beyond the frames written is ignored; any other drops the
    // audio behind it from the file.
    if (frame > nFramesWritten) return;
    nFramesWritten = std::max(frame, 0ll);
    if (nFile < 0) return;
    unsigned long long b = static_cast<unsigned long long>(nFramesWritten) * nBytesPerFrame;
    unsigned long long at = kWavePCMHeaderBytes;
    nChunkIndex = 0;
    // A target exactly at the capacity stays in the full chunk, so the next write starts the new
    // header just as WriteData would have done.
    if (b <= nFirstCapacity) {
        nChunkBytes = b;
        at += b;
    } else {
        b -= nFirstCapacity;
        at += nFirstCapacity;
        nChunkIndex = 1;
        // Finds the chunk that holds the target, counting 8 bytes for each header passed. With
        // capacities of 1000 and 500, byte 1700 leaves 700 behind the first chunk and 200 behind
        // the second, so writing goes on at 46 + 1000 + 508 + 8 + 200 = 1762.
        while (b > nExtraCapacity) {
            b -= nExtraCapacity;
            at += 8 + static_cast<unsigned long long>(nExtraCapacity);
            ++nChunkIndex;
        }
        at += 8 + b;
        nChunkBytes = b;
    }
    ::lseek(nFile, static_cast<off_t>(at), SEEK_SET);
    if (::ftruncate(nFile, static_cast<off_t>(at)) != 0) SetError();
}

void LSNKPCMFileBase::Finish()
{
    // The destructor calls this too, so a second call has to do nothing.
    if (bFinished) return;
    bFinished = true;
    if (nFile < 0) return;
    unsigned long long total = static_cast<unsigned long long>(std::max(nFramesWritten, 0ll)) * nBytesPerFrame;
    // The sizes are worked out again from the frame count alone. This holds because WriteData
    // fills each chunk to its capacity before it opens another.
    unsigned long long first = std::min<unsigned long long>(total, nFirstCapacity);
    // The header has 38 bytes behind the RIFF size field, so this size covers the first data chunk
    // only, not the chunks that follow.
    bool ok = WriteHeader(static_cast<uint32_t>(first + 38), static_cast<uint32_t>(first));
    unsigned long long remaining = total - first;
    long long at = kWavePCMHeaderBytes + static_cast<long long>(first);
    while (ok && remaining > 0) {
        // Replaces the size 0 in each further header. For 2500 bytes with both capacities at 1000,
        // the headers at 1046 and 2054 get 1000 and 500.
        uint32_t size = static_cast<uint32_t>(std::min<unsigned long long>(remaining, nExtraCapacity));
        unsigned char h[8] = {'d', 'a', 't', 'a'};
        Put32(h + 4, size);
        ok = WriteAt(nFile, h, 8, at);
        at += 8 + static_cast<long long>(size);
        remaining -= size;
    }
    // An odd number of audio bytes gets one zero byte at the end of the file, which no chunk size
    // counts.
    if (ok && (total & 1)) {
        struct stat st{};
        unsigned char zero = 0;
        ok = ::fstat(nFile, &st) == 0 && WriteAt(nFile, &zero, 1, st.st_size);
    }
    if (!ok) SetError();
    ::close(nFile);
    // From here on Write and Seek change only the frame count.
    nFile = -1;
}

// ---------------------------------------------------------------------------------------------------
// Deleting wrapper, fmt loader

LWavSourceDeleteWhenClosed::LWavSourceDeleteWhenClosed(const char* path, const LSoundSource& source)
    : LSoundSourceBase(source->GetSampleRate(), source->GetChannels(), kSoundMaxAmplitudeUnknown), pSource(source)
{
    // Taking over the state lets a caller see a failed open through the wrapper.
    nState = source->GetState();
    if (path) {
        std::strncpy(szPath, path, sizeof szPath - 1);
        // strncpy adds no terminator when the path fills the buffer, so the last byte is set by
        // hand.
        szPath[sizeof szPath - 1] = 0;
    }
}

LWavSourceDeleteWhenClosed::~LWavSourceDeleteWhenClosed()
{
    // The wrapped source is let go first, so unless another handle holds it, its file is closed
    // before the name is removed.
    pSource.Close();
    if (szPath[0]) ::unlink(szPath);
}

// Load calls this before it looks for the form; here the file stays at its first byte.
bool LWaveFormatEx::AdjustCurrentFileReadPos(LReadFileRef&) { return true; }

void LWaveFormatEx::Destroy()
{
    delete pFormat;
    pFormat = nullptr;
}

bool LWaveFormatEx::Load(const char* path)
{
    LReadFile file;
    file.fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (file.fd < 0 || !AdjustCurrentFileReadPos(file) || !FindRiffForm(file)) return false;
    unsigned char fmt[kWaveFmtMaxBytes];
    uint32_t fmtSize = 0;
    if (ReadFmtChunk(file, fmt, fmtSize) != 0) return false;
    auto* f = new LWaveFormatExData;
    f->wFormatTag = LE16(fmt);
    f->nChannels = LE16(fmt + 2);
    f->nSamplesPerSec = LE32(fmt + 4);
    f->nAvgBytesPerSec = LE32(fmt + 8);
    f->nBlockAlign = LE16(fmt + 12);
    f->wBitsPerSample = LE16(fmt + 14);
    // A 16-byte fmt chunk ends before this field, so the extra size counts as 0.
    f->cbSize = fmtSize >= 18 ? LE16(fmt + 16) : 0;
    // The previous format is dropped only now, so a load that failed further up leaves it in
    // place.
    Destroy();
    pFormat = f;
    // A format with a zero in one of these fields is still kept in pFormat, but the result is
    // false.
    return f->wFormatTag != 0 && f->nChannels != 0 && f->nSamplesPerSec != 0;
}

// ---------------------------------------------------------------------------------------------------
// Recordings that were never finished

bool LWaveFile::MendUnfinished(const char* path)
{
    if (!path) return false;
    // A symbolic link as the last part of the path is refused, and the open does not wait on a
    // special file, which the check for a regular file then turns away.
    const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    unsigned char h[kWavePCMHeaderBytes];
    // A writer that still runs holds its shared lock: its file is left alone.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              LRawFileDataSoundSourceBase::ReadAt(fd, h, sizeof h, 0) == sizeof h && IsId(h, "RIFF") &&
              IsId(h + 8, "WAVE") && IsId(h + 12, "fmt ") && LE32(h + 16) == 18 && IsId(h + 38, "data") &&
              LE32(h + 4) == kWaveRiffSizePlaceholder && LE32(h + 42) == kWaveDataSizePlaceholder;
    const unsigned bytesPerFrame = ok ? static_cast<unsigned>(h[32] | (h[33] << 8)) : 0;
    // The frame size comes from the header and is used as a divisor below, so 0 is turned down.
    ok = ok && bytesPerFrame > 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    // The chunks as the writer lays them out: the first up to its capacity, then further "data"
    // chunks (their sizes still 0) up to theirs. Only whole frames count; a frame cut off by the
    // end of the process is dropped.
    const unsigned long long firstCapacity = gFirstCapacity.load(), extraCapacity = gExtraCapacity.load();
    const long long size = static_cast<long long>(st.st_size);
    unsigned long long bytes = static_cast<unsigned long long>(std::max(0ll, size - kWavePCMHeaderBytes));
    unsigned long long first = std::min(bytes, firstCapacity);
    std::vector<std::pair<long long, uint32_t>> extra;  // where each further chunk's header is, its size
    long long at = kWavePCMHeaderBytes + static_cast<long long>(first);
    unsigned long long total = first;
    for (;;) {
        unsigned char c[8];
        // The sizes in these headers are not looked at, as they may still be 0; only the id and
        // the layout by capacity decide where chunks lie.
        if (at + 8 > size || LRawFileDataSoundSourceBase::ReadAt(fd, c, 8, at) != 8 || !IsId(c, "data")) break;
        // The last chunk takes what the file still holds. In a file of 2000 bytes with capacities
        // of 1000, the second header is at 1046 and 2000 - 1046 - 8 = 946 bytes follow it.
        const unsigned long long length =
            std::min(static_cast<unsigned long long>(size - at - 8), extraCapacity);
        extra.emplace_back(at, static_cast<uint32_t>(length));
        total += length;
        at += 8 + static_cast<long long>(length);
    }
    // Whole frames: what is cut from the end comes off the last chunk.
    unsigned long long cut = total % bytesPerFrame;
    if (!extra.empty()) {
        const unsigned long long off = std::min<unsigned long long>(cut, extra.back().second);
        extra.back().second -= static_cast<uint32_t>(off);
        cut -= off;
    }
    first -= std::min(first, cut);
    total -= total % bytesPerFrame;
    const long long end = extra.empty() ? kWavePCMHeaderBytes + static_cast<long long>(first)
                                        : extra.back().first + 8 + static_cast<long long>(extra.back().second);
    // Cut first, so that the file ends with the last whole frame and the pad byte can go right
    // behind it.
    ok = ::ftruncate(fd, static_cast<off_t>(end)) == 0;
    for (const auto& [where, length] : extra) {
        unsigned char c[8] = {'d', 'a', 't', 'a'};
        Put32(c + 4, length);
        ok = ok && WriteAt(fd, c, 8, where);
    }
    unsigned char sizes[4];
    // The main header comes after the further chunks. As long as it holds the placeholders, a mend
    // that was interrupted can simply be run again.
    Put32(sizes, static_cast<uint32_t>(first + 38));
    ok = ok && WriteAt(fd, sizes, 4, 4);
    Put32(sizes, static_cast<uint32_t>(first));
    ok = ok && WriteAt(fd, sizes, 4, 42);
    // Uses the same padding rule as Finish.
    if (ok && (total & 1)) {
        const unsigned char zero = 0;
        ok = WriteAt(fd, &zero, 1, end);
    }
    // The sync stands first in the expression so that it runs even when an earlier step failed.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

int LWaveFile::MendUnfinishedIn(const char* folder)
{
    int mended = 0;
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        // At least one character has to stand before the ending, whose case does not matter.
        // Folders below this one are not searched.
        if (n < 5 || strcasecmp(e->d_name + n - 4, ".wav") != 0) continue;
        const std::string path = std::string(folder) + "/" + e->d_name;
        // Finished files and files still being written give false here, so the count covers only
        // those that were really mended.
        if (MendUnfinished(path.c_str())) ++mended;
    }
    ::closedir(dir);
    return mended;
}
