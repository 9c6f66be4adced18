// Creative Voice file reader.
#include <llib/audiofile/lvocfile.h>

#include <llib/sound/lrawfiledata.h>
#include <llib/sound/lsampleformat.h>
#include <llib/sound/lsoundfilestate.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr long long kChunkFrames = 4096;

uint16_t LE16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t LE32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Codes per byte of the Creative ADPCM codings 1 to 3.
int CodesPerByte(unsigned short codec) { return codec == 1 ? 2 : codec == 2 ? 3 : 4; }

// Maps the 8-bit predictor to float around its midpoint: 128 * 4096 equals 0x80000 and gives 0,
// while 255 gives about 0.992.
float Sample8(int predictor) { return float(predictor * 4096 - 0x80000) / 524287.0f; }

// One Creative ADPCM code of the coding, `index` codes into its byte (from the high end).
int NextCode(unsigned short codec, unsigned char byte, int index, int& predictor, int& shift)
{
    int sign = 0, magnitude = 0;
    if (codec == 1) {
        // Four-bit codes: a sign bit and three bits of magnitude. Byte 0xD3 from predictor 128 and
        // shift 0: nibble 13 subtracts 5, giving 123, and raises the shift to 1; nibble 3 then
        // adds 3 << 1, giving 129.
        unsigned nibble = index == 0 ? byte >> 4 : byte & 15;
        sign = nibble & 8;
        magnitude = nibble & 7;
        int delta = magnitude << shift;
        predictor = std::clamp(predictor + (sign ? -delta : delta), 0, 255);
        if (magnitude == 0) --shift;
        else if (magnitude >= 5) ++shift;
    } else if (codec == 2) {
        // Three codes share a byte as 3, 3 and 2 bits, so the last one has a single magnitude bit.
        // The tables give the place of sign and magnitude for each.
        static const int kSign[3] = {0x80, 0x10, 0x02};
        static const int kShift[3] = {5, 2, 0};
        static const int kMask[3] = {3, 3, 1};
        sign = byte & kSign[index];
        magnitude = (byte >> kShift[index]) & kMask[index];
        int delta = magnitude << shift;
        predictor = std::clamp(predictor + (sign ? -delta : delta), 0, 255);
        shift += magnitude ? 1 : -1;
    } else {
        // Two-bit codes, the first in bits 7 and 6: sign above magnitude. The extra shift of 2
        // makes the smallest step 4 and the largest, at shift 3, 32.
        int at = 6 - 2 * index;
        sign = byte & (2 << at);
        magnitude = (byte >> at) & 1;
        int delta = magnitude << (shift + 2);
        predictor = std::clamp(predictor + (sign ? -delta : delta), 0, 255);
        shift += magnitude ? 1 : -1;
    }
    // Clamped after use, so the steps above may briefly leave the range while the next code starts
    // with a shift of 0 to 3.
    shift = std::clamp(shift, 0, 3);
    return predictor;
}

// Decodes f frames of an ADPCM block from the source's frame in the block. The decoders walk
// forward from the block's reference values: a read that does not continue where the last one
// ended starts the block again. reference(c) is channel c's starting predictor; sample(frame, c)
// decodes one value and moves the channel's state on.
template <class Reference, class Sample>
void DecodeForward(LVocSource& s, float* out, long long f, Reference reference, Sample sample)
{
    const int ch = s.nChannels;
    // nDecoded is the next frame the saved state can produce. Read moves nInBlock on by what was
    // decoded, so successive reads match; a seek, a repetition or a new block does not, and
    // restarts from the reference.
    if (!s.bReference || s.nReferenceBlock != s.nBlock || s.nDecoded != s.nInBlock) {
        for (int c = 0; c < ch; ++c) {
            s.aPredictor[c] = reference(c);
            s.aStep[c] = 0;
        }
        s.bReference = true;
        s.nReferenceBlock = s.nBlock;
        s.nDecoded = 0;
    }
    for (const long long target = s.nInBlock + f; s.nDecoded < target; ++s.nDecoded) {
        const long long frame = s.nDecoded, outFrame = frame - s.nInBlock;
        for (int c = 0; c < ch; ++c) {
            float v = sample(frame, c);
            // Frames before nInBlock are decoded for their effect on the state and dropped.
            // Starting at frame 300 after a seek runs through 0 to 299 first, so a seek deep into
            // a long block costs time.
            if (outFrame >= 0 && outFrame < f) out[outFrame * ch + c] = v;
        }
    }
}

// Bytes of a block's fields before its samples (or all of it, for the blocks without samples).
uint32_t FixedBytes(unsigned char type)
{
    switch (type) {
    case 1:
    case 6: return 2;
    case 3: return 3;
    case 8: return 4;
    case 9: return 12;
    default: return 0;
    }
}

}  // namespace

// Converts data bytes to samples over all channels. Codings 1 to 3 begin with a reference byte
// that is itself one sample: 10 bytes give 1 + 9 * 2 = 19 samples for coding 1, 28 for coding 2
// and 37 for coding 3. The max keeps an empty block at 0.
long long LVocFile::GetBlockLengthSamples(long long bytes, unsigned short codec)
{
    switch (codec) {
    case 1: return std::max(0LL, 2 * bytes - 1);
    case 2: return std::max(0LL, 3 * bytes - 2);
    case 3: return std::max(0LL, 4 * bytes - 3);
    case 4: return bytes / 2;
    case 0x2000:
    case 0x0200: return 2 * bytes;
    default: return bytes;
    }
}

// Records one run of samples at the file's current position, so it must be called after the
// block's fixed fields are read and before the seek past its data. It returns false once
// kVocMaxBlocks is reached.
bool LVocFile::AddSoundDataBlock(LVocParse& p, LReadFileRef& file, uint32_t bytes, bool silence)
{
    if (static_cast<int>(p.aBlocks.size()) >= kVocMaxBlocks) return false;
    VocSourceBlockDataNode b;
    int64_t at = file.GetPosition();
    b.nOffset = at < 0 ? 0 : static_cast<uint32_t>(at);
    b.nBytes = silence ? 0 : bytes;
    // For silence, bytes is a frame count and not a size, hence the factor p.ch. A compression of
    // 255 means none is set yet and is counted as 8-bit PCM.
    b.nSamples = silence ? int64_t(bytes) * p.ch : GetBlockLengthSamples(bytes, p.uCompression == 255 ? 0 : p.uCompression);
    b.nRepeat = p.iRepeatCount;
    b.bSilence = silence ? 1 : 0;
    p.aBlocks.push_back(b);
    return true;
}

// Walks the block list once, noting where samples lie without reading them. The samples are
// fetched later by LVocSource through the same descriptor.
LSoundSource LVocFile::OpenSource(const char* path)
{
    LVocParse p;
    LReadFile file;
    file.fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (!file.IsOpen()) return LSoundSource(kSoundFileStateCannotOpen);
    unsigned char h[26];
    if (!file.ReadExact(h, 26)) return LSoundSource(kSoundFileStateCorrupt);
    const long long size = file.GetFileSize();
    if (std::memcmp(h + 6, "_VOC_File", 9) == 0) return LSoundSource(kSoundFileStateUnsupported);
    if (std::memcmp(h, "Creative Voice File", 19) != 0) return LSoundSource(kSoundFileStateCorrupt);

    // The first rate wins, as does the first codec below, because one source has a single format.
    // A type 8 block in front of a type 1 block therefore overrides the latter's coarser values.
    auto setRate = [&](long long rate) {
        if (p.sr == 0 && rate > 0 && rate <= 0x7FFFFFFF) p.sr = int(rate);
    };
    auto setCodec = [&](unsigned short codec) {
        if (p.uCompression == 255) p.uCompression = codec;
    };
    for (;;) {
        unsigned char t[4];
        if (!file.ReadExact(t, 1) || t[0] == 0) break;
        if (!file.ReadExact(t + 1, 3)) break;
        VocDataBlock block{t[0], uint32_t(t[1]) | (uint32_t(t[2]) << 8) | (uint32_t(t[3]) << 16)};
        // No block reaches past the end of the file: some writers state a length a few bytes short,
        // so the last samples of the block before are taken for a header claiming megabytes. The
        // block holds what is there; a cut one too short for its fixed fields ends the walk.
        const long long left = std::max<long long>(0, size - file.GetPosition());
        const bool cut = (long long)block.length > left;
        if (cut) {
            block.length = uint32_t(left);
            if (block.length < FixedBytes(block.type)) break;
        }
        // An end-of-repeat block has no body by the format; any other empty block ends the walk.
        if (block.length == 0 && block.type != 7) break;
        unsigned char b[12];
        bool ok = true;
        switch (block.type) {
        case 1:
            // A length shorter than its fixed fields is a broken block, not a huge one.
            if (block.length < 2 || !file.ReadExact(b, 2)) return LSoundSource(kSoundFileStateCorrupt);
            // The divisor runs from 1 to 256, so it cannot be zero. A byte of 211 gives 1000000 /
            // 45 = 22222 Hz.
            setRate(1000000 / (256 - b[0]));
            setCodec(b[1]);
            p.uFormat = 8;
            if (!AddSoundDataBlock(p, file, block.length - 2, false)) return LSoundSource(kSoundFileStateTooManyBlocks);
            ok = file.SeekOffset(block.length - 2);
            break;
        // Continues the previous sound: no fields of its own, so the codec found earlier applies
        // to all its bytes.
        case 2:
            p.uFormat = 8;
            if (!AddSoundDataBlock(p, file, block.length, false)) return LSoundSource(kSoundFileStateTooManyBlocks);
            ok = file.SeekOffset(block.length);
            break;
        case 3:
            if (block.length < 3 || !file.ReadExact(b, 3)) return LSoundSource(kSoundFileStateCorrupt);
            setRate(1000000 / (256 - b[2]));
            // The stored length is one less than the number of silent frames, so 0 stands for one
            // frame.
            if (!AddSoundDataBlock(p, file, uint32_t(LE16(b)) + 1, true)) return LSoundSource(kSoundFileStateTooManyBlocks);
            ok = file.SeekOffset(block.length - 3);
            break;
        case 6:
            if (block.length < 2 || !file.ReadExact(b, 2)) return LSoundSource(kSoundFileStateCorrupt);
            // Stays in force for the sound blocks that follow until a type 7 block clears it. A
            // count of n means n + 1 plays.
            p.iRepeatCount = LE16(b);
            ok = file.SeekOffset(block.length - 2);
            break;
        case 7:
            p.iRepeatCount = 0;
            ok = file.SeekOffset(block.length);
            break;
        case 8: {
            if (block.length < 4 || !file.ReadExact(b, 4)) return LSoundSource(kSoundFileStateCorrupt);
            p.ch = b[3] + 1;
            // The time constant covers all channels together, so their number divides the rate.
            // Mono with 33536 gives 256000000 / 32000 = 8000 Hz; the same constant in stereo gives
            // 4000.
            setRate(256000000LL / (p.ch * (65536LL - LE16(b))));
            setCodec(b[2]);
            ok = file.SeekOffset(block.length - 4);
            break;
        }
        case 9:
            if (block.length < 12 || !file.ReadExact(b, 12)) return LSoundSource(kSoundFileStateCorrupt);
            // No channels cannot be read as any number of frames.
            if (b[5] == 0) return LSoundSource(kSoundFileStateCorrupt);
            // The 12 bytes hold the rate (4), bits (1), channels (1) and codec (2); the last 4 are
            // read but not used.
            p.ch = b[5];
            setRate(LE32(b));
            setCodec(LE16(b + 6));
            p.uFormat = b[4];
            if (!AddSoundDataBlock(p, file, block.length - 12, false)) return LSoundSource(kSoundFileStateTooManyBlocks);
            ok = file.SeekOffset(block.length - 12);
            break;
        // Block types without sound, or not known here, are stepped over by their length.
        default:
            ok = file.SeekOffset(block.length);
            break;
        }
        // A failed seek ends the walk but keeps the blocks found so far, so a damaged tail still
        // leaves a playable source.
        if (!ok) break;
    }
    if (p.aBlocks.empty()) return LSoundSource(kSoundFileStateCorrupt);
    if (p.uCompression == 255) p.uCompression = 0;
    int fd = file.fd;
    // The descriptor now belongs to the LVocSource, whose destructor closes it; clearing it here
    // takes it away from the local reader.
    file.fd = -1;
    return LSoundSource(new LVocSource(fd, p));
}

// ---------------------------------------------------------------------------------------------------

LVocSource::LVocSource(int fd, const LVocParse& p)
    : LSoundSourceBase(p.sr, static_cast<unsigned char>(std::clamp(p.ch, 1, 255)), p.iPeak),
      nFile(fd), aBlocks(p.aBlocks), nCodec(p.uCompression), nBits(p.uFormat)
{
    // Sums frames over all plays: 1000 stereo samples with a repeat count of 2 add 3 * 500 = 1500.
    // The channel count was clamped to at least 1 above, which keeps this division valid.
    for (const auto& b : aBlocks) nEnd += (int64_t(b.nRepeat) + 1) * (b.nSamples / nChannels);
}

LVocSource::~LVocSource()
{
    if (nFile >= 0) ::close(nFile);
}

long long LVocSource::BlockFrames(int block) const { return aBlocks[size_t(block)].nSamples / nChannels; }

// Turns a frame within a block into a file offset. Decode calls it for the PCM codings; the ADPCM
// branches work out their own byte indexes, since they must allow for the reference values.
long long LVocSource::GetFilePosition(int block, long long f, unsigned short codec, bool silence) const
{
    long long at = aBlocks[size_t(block)].nOffset;
    if (silence) return at;
    const long long n = f * nChannels;
    switch (codec) {
    case 0:
    case 6:
    case 7: return at + n;
    case 1:
    case 0x2000: return at + n / 2;
    case 2: return at + n / 3;
    case 3: return at + n / 4;
    case 4: return at + n * 2;
    default: return at;
    }
}

// Returns byte `index` of the block's data from a read-ahead window, refilling it when the byte
// lies outside. Indexes beyond the block or the file give `missing`, so decoders need no end test
// of their own.
unsigned char LVocSource::CachedByte(const VocSourceBlockDataNode& block, long long index, unsigned char missing)
{
    if (index < 0 || index >= (long long)block.nBytes) return missing;
    const long long at = block.nOffset + index;
    if (at < nCacheStart || at >= nCacheStart + (long long)nCacheBytes) {
        // Past where the file ended on the last read ahead: nothing more to read.
        if (bCacheAtEnd && at >= nCacheStart) return missing;
        // The ADPCM decoders walk forward through a block: read ahead in pieces.
        size_t want = size_t(std::min<long long>(sizeof aCache, (long long)block.nBytes - index));
        // A refill starts at the wanted byte and stops at the block's end, so the window does not
        // take in the next block's header.
        nCacheBytes = LRawFileDataSoundSourceBase::ReadAt(nFile, aCache, want, at);
        nCacheStart = at;
        bCacheAtEnd = nCacheBytes < want;
        if (nCacheBytes == 0) return missing;
    }
    return aCache[size_t(at - nCacheStart)];
}

// Writes f frames starting at nInBlock but does not advance it; Read does that afterwards.
void LVocSource::Decode(float* out, long long f, bool silence)
{
    const int ch = nChannels;
    if (silence || nFile < 0) {
        std::fill(out, out + f * ch, 0.0f);
        return;
    }
    const auto& block = aBlocks[size_t(nBlock)];
    switch (nCodec) {
    case 0:
    case 4:
    case 6:
    case 7: {
        const size_t bytesPerSample = nCodec == 4 ? 2 : 1;
        unsigned char raw[kChunkFrames * 2 * 4];
        for (long long done = 0; done < f;) {
            // The buffer holds 32768 bytes, so 16-bit stereo goes in passes of up to 8192 frames,
            // and even 255 channels leave room for 64.
            long long n = std::min<long long>(f - done, (long long)sizeof raw / (long long)(bytesPerSample * ch));
            size_t want = size_t(n) * ch * bytesPerSample;
            // Never past the block's own data.
            long long inBlockByte = GetFilePosition(nBlock, nInBlock + done, nCodec, false) - block.nOffset;
            long long left = std::max(0LL, (long long)block.nBytes - inBlockByte);
            size_t got = LRawFileDataSoundSourceBase::ReadAt(nFile, raw, std::min<size_t>(want, size_t(left)),
                                                             block.nOffset + inBlockByte);
            // Data missing at the end becomes silence, and each coding has its own byte for that:
            // 0x80 for unsigned 8-bit, 0xD5 for A-law, 0xFF for mu-law and 0 for 16-bit.
            std::memset(raw + got, nCodec == 0 ? 0x80 : (nCodec == 6 ? 0xD5 : (nCodec == 7 ? 0xFF : 0)), want - got);
            float* o = out + done * ch;
            long long count = n * ch;
            if (nCodec == 0) ConvertSamplesIn<LSFU8>(o, reinterpret_cast<const LSFU8*>(raw), count);
            else if (nCodec == 4) ConvertSamplesIn<LSF16>(o, reinterpret_cast<const LSF16*>(raw), count);
            else if (nCodec == 6) ConvertSamplesIn<LSFALAW>(o, reinterpret_cast<const LSFALAW*>(raw), count);
            else ConvertSamplesIn<LSFULAW>(o, reinterpret_cast<const LSFULAW*>(raw), count);
            done += n;
        }
        return;
    }
    case 1:
    case 2:
    case 3: {
        const int k = CodesPerByte(nCodec);
        // 0x80 is harmless in both roles. As a reference it is the midpoint, and as codes it has
        // magnitude 0 in codings 1 to 3, so the predictor holds its level.
        auto byteAt = [&](long long index) -> unsigned char { return CachedByte(block, index, 0x80); };
        DecodeForward(*this, out, f, [&](int c) { return int(byteAt(c)); }, [&](long long frame, int c) {
            // Frame 0 is the reference byte itself.
            if (frame == 0) return Sample8(aPredictor[c]);
            const long long code = frame - 1;
            // The data starts with one reference byte per channel, then code bytes alternate
            // between channels. Coding 1 in stereo, frame 5, channel 1: code 4, byte 2 + 2 * 2 + 1
            // = 7, first code of that byte.
            return Sample8(NextCode(nCodec, byteAt(ch + (code / k) * ch + c), int(code % k), aPredictor[c], aStep[c]));
        });
        return;
    }
    case 0x2000:
    case 0x0200: {
        // Step factors in 1/256, indexed by magnitude: small codes shrink the step to about 0.9 of
        // its size, the largest raises it to about 2.4.
        static const int kStepTable[8] = {230, 230, 230, 230, 307, 409, 512, 614};
        auto wordAt = [&](long long index) -> int {
            // A word that does not lie wholly inside the block reads as 0.
            if (2 * index + 1 >= (long long)block.nBytes) return 0;
            unsigned char w[2] = {CachedByte(block, 2 * index, 0), CachedByte(block, 2 * index + 1, 0)};
            return int16_t(LE16(w));
        };
        DecodeForward(*this, out, f, wordAt, [&](long long frame, int c) {
            // Each word holds four codes, highest bits first, and the words alternate between
            // channels behind one reference word each.
            const unsigned code = (unsigned(wordAt(ch + (frame / 4) * ch + c)) >> (12 - 4 * (frame % 4))) & 15;
            const int magnitude = code & 7;
            int delta = int16_t((2 * magnitude + 1) * aStep[c] / 8);
            if (code & 8) delta = -delta;
            aPredictor[c] = std::clamp(delta + aPredictor[c] * 254 / 256, -32769, 32767);
            // Widened before multiplying so that large steps cannot overflow. With step 1000,
            // magnitude 7 gives 614000 / 256 = 2398 and magnitude 0 gives 898. Results are held
            // within 511 to 32767.
            const long long product = (long long)aStep[c] * kStepTable[magnitude];
            aStep[c] = int(std::max(product >= (1LL << 23) ? 32767LL : product / 256, 511LL));
            return float(aPredictor[c] * 16) / 524287.0f;
        });
        return;
    }
    default:
        std::fill(out, out + f * ch, 0.0f);
        return;
    }
}

void LVocSource::Read(float* out, long long n)
{
    if (!out || n <= 0) return;
    const int ch = nChannels;
    // Only frames before the end are decoded. The position still advances by the full n, so
    // reading on past the end keeps counting while the tail is filled with zeros.
    long long frames = std::clamp(nEnd - nPosition, 0LL, n);
    nPosition += n;
    long long done = 0;
    while (done < frames && nBlock < (int)aBlocks.size()) {
        const auto& block = aBlocks[size_t(nBlock)];
        long long left = BlockFrames(nBlock) - nInBlock;
        // The current play is used up: start the next repetition or move to the next block. A
        // block of 100 frames with one repeat, read for 150, yields 100 frames, comes through
        // here, then yields 50. Blocks without frames pass through here as well.
        if (left <= 0) {
            if (nRepeatsDone < block.nRepeat) {
                ++nRepeatsDone;
            } else {
                ++nBlock;
                nRepeatsDone = 0;
            }
            nInBlock = 0;
            continue;
        }
        long long take = std::min(left, frames - done);
        Decode(out + done * ch, take, block.bSilence != 0);
        nInBlock += take;
        done += take;
    }
    std::fill(out + done * ch, out + n * ch, 0.0f);
}

void LVocSource::Seek(long long p)
{
    p = std::max(p, 0LL);
    nPosition = p;
    nBlock = 0;
    nInBlock = 0;
    nRepeatsDone = 0;
    long long rest = p;
    // Steps over whole blocks with all their repetitions. A target past the end leaves nBlock
    // behind the last block, and Read then gives silence. The ADPCM state is left alone, as
    // DecodeForward notices the jump itself.
    for (; nBlock < (int)aBlocks.size(); ++nBlock) {
        long long frames = BlockFrames(nBlock);
        long long span = (int64_t(aBlocks[size_t(nBlock)].nRepeat) + 1) * frames;
        if (rest < span) {
            // Inside a repeated block: the repetition and the frame within it.
            if (frames > 0) {
                // With 100 frames played three times, a rest of 250 lands in repetition 2 at frame
                // 50.
                nRepeatsDone = int(rest / frames);
                nInBlock = rest % frames;
            }
            return;
        }
        rest -= span;
    }
}
