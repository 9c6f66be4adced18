// FLAC file source and frame decoder.
#include <llib/audiofile/lflacsource.h>

#include <llib/sound/lsoundfilestate.h>

#include <llib/core/lfile.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexed by the header's 4-bit rate code, for codes 1 to 11: code 9 gives 44100. ReadHeader
// handles code 0 before it looks here, since that means the rate in the stream information.
constexpr uint32_t arFLACRateTable[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// Indexed by the header's 3-bit size code. An entry of 0 makes ReadHeader fall back on the sample
// size in the stream information.
constexpr int arFLACBitDepthTable[8] = {0, 8, 12, 0, 16, 20, 24, 32};
// The largest block a frame header can code.
constexpr int kMaxBlock = 65536;
// The fewest bytes a frame takes (header with a 16-bit block size, one constant subframe, CRC-16):
// no file holds more than kMaxBlock samples per this many bytes.
constexpr long long kSmallestFrameBytes = 10;
constexpr size_t kReadChunk = 1 << 16;

// Each byte is widened to uint32_t before its shift, so a first byte of 0x80 or more does not
// overflow a signed int.
uint32_t BE32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

bool ReadExact(int fd, void* bytes, size_t n) { return LReadFileRef(fd).ReadExact(bytes, n); }

// Reads the low `bits` bits of value as two's complement. With 4 bits, 14 becomes 14 ^ 8 = 6, then
// 6 - 8 = -2. Widths of 0 and 32 return early because the shifts below do not work for them.
int32_t SignExtend(uint32_t value, int bits)
{
    if (bits <= 0) return 0;
    if (bits >= 32) return static_cast<int32_t>(value);
    const uint32_t m = 1u << (bits - 1);
    value &= (m << 1) - 1;
    return static_cast<int32_t>(value ^ m) - static_cast<int32_t>(m);
}

// Most-significant-bit-first reader over the file, through a buffer refilled as it runs low. Bits
// read past the end of the file are 0 and set the end flag.
class FileBitReader {
public:
    // Borrows the descriptor: the reader does not close it. SeekTo has to follow, because Tell
    // counts from bufferStart, which is not set here.
    void Attach(int descriptor)
    {
        fd = descriptor;
        buffer.assign(kReadChunk, 0);
    }
    // Moves the descriptor and drops all buffered bytes and cached bits together, so the next Load
    // reads from the new offset. This is also the one place that clears the end flag.
    void SeekTo(long long offset)
    {
        ::lseek(fd, offset, SEEK_SET);
        bufferStart = offset;
        pos = end = 0;
        cache = 0;
        bits = 0;
        atEnd = false;
    }
    // Byte offset of the next unread bit's byte (bits already in the cache count as unread).
    long long Tell() const { return bufferStart + static_cast<long long>(pos) - bits / 8; }
    bool AtEnd() const { return atEnd; }

    // The cache is filled in whole bytes, so bits % 8 is what is left of a partly read byte: with
    // 13 bits unread, 5 are dropped and 8 stay.
    void AlignToByte()
    {
        int drop = bits % 8;
        Skip(drop);
    }

    // n may be at most 32, the width of the result. A width of 0 returns early, as the shift by 64
    // - n would be undefined.
    uint32_t Read(int n)
    {
        if (n <= 0) return 0;
        if (bits < n) Refill();
        // Fewer than n bits are left in the file: the remainder is thrown away too. The flag stays
        // set until SeekTo, so callers can make several reads and test AtEnd once afterwards.
        if (bits < n) {
            atEnd = true;
            cache = 0;
            bits = 0;
            return 0;
        }
        uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
        Consume(n);
        return v;
    }
    int32_t ReadSigned(int n) { return SignExtend(Read(n), n); }
    // Up to 33 bits (the side channel of a 32-bit stream), sign-extended.
    int64_t ReadSigned64(int n)
    {
        if (n <= 32) return n == 32 ? static_cast<int32_t>(Read(32)) : ReadSigned(n);
        // The high part is read in a statement of its own so that the bits are taken in stream
        // order. For 33 bits that is 1 bit and then 32; the shift pair below copies bit 32 upwards
        // as the sign.
        const uint64_t high = Read(n - 32);
        const uint64_t v = (high << 32) | Read(32);
        const int shift = 64 - n;
        return static_cast<int64_t>(v << shift) >> shift;
    }
    void Skip(int n)
    {
        while (n > 0) {
            int take = std::min(n, 32);
            Read(take);
            n -= take;
        }
    }
    // Zero bits up to the next 1 bit (which is consumed); false at the end of the file.
    bool ReadUnary(uint32_t& count)
    {
        // The bits 0001 give a count of 3 and use up 4 bits. A run of zeros may be longer than the
        // cache, so q adds up over several refills.
        uint32_t q = 0;
        for (;;) {
            if (bits == 0) {
                Refill();
                if (bits == 0) {
                    atEnd = true;
                    return false;
                }
            }
            // Everything cached is zero: count it and fetch more. This also keeps 0 away from
            // __builtin_clzll, whose result is undefined for it.
            if (cache == 0) {
                q += static_cast<uint32_t>(bits);
                bits = 0;
                continue;
            }
            int z = __builtin_clzll(cache);  // < bits: the bits past `bits` are always 0
            q += static_cast<uint32_t>(z);
            Consume(z + 1);
            count = q;
            return true;
        }
    }
    // Reads one whole byte at the byte-aligned position; false at the end.
    bool ReadByte(unsigned char& b)
    {
        uint32_t v = Read(8);
        if (atEnd) return false;
        b = static_cast<unsigned char>(v);
        return true;
    }

private:
    // The caller makes sure that n is not above bits. ReadUnary can ask for all 64, and shifting a
    // 64-bit value by 64 is undefined, hence the separate case.
    void Consume(int n)
    {
        cache = n >= 64 ? 0 : cache << n;
        bits -= n;
    }
    // Called only when the buffer is used up, which is why bufferStart can advance by the whole
    // old chunk. It reads at the descriptor's own position, so nothing else may move the
    // descriptor between loads. A read error other than EINTR counts as the end of the file.
    bool Load()
    {
        bufferStart += static_cast<long long>(end);
        pos = end = 0;
        ssize_t r;
        do {
            r = ::read(fd, buffer.data(), buffer.size());
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return false;
        end = static_cast<size_t>(r);
        return true;
    }
    // Tops the cache up to at least 57 bits unless the file ends first, which is enough for the
    // largest Read of 32. It reports nothing: callers compare bits with what they need.
    void Refill()
    {
        // Fast path with 8 bytes at hand. With 13 bits cached, take is 6: the top 48 bits of w are
        // shifted left by 3 to sit right below the 13, giving 61 bits and leaving the lowest 3 at
        // zero, as ReadUnary needs.
        if (end - pos >= 8) {
            int take = (64 - bits) / 8;
            uint64_t w = 0;
            const unsigned char* p = buffer.data() + pos;
            for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
            // The top `take` bytes of w fill the cache below its current bits.
            uint64_t add = take == 8 ? w : (w >> (64 - 8 * take));
            if (take) cache |= take == 8 ? add : add << (64 - bits - 8 * take);
            bits += 8 * take;
            pos += static_cast<size_t>(take);
            return;
        }
        // Near the end of the buffer, bytes go in one by one, so a load can happen in the middle.
        // Up to 56 cached bits there is still room for a whole byte.
        while (bits <= 56) {
            if (pos >= end && !Load()) return;
            cache |= static_cast<uint64_t>(buffer[pos++]) << (56 - bits);
            bits += 8;
        }
    }

    int fd = -1;
    std::vector<unsigned char> buffer;
    long long bufferStart = 0;  // file offset of buffer[0]
    size_t pos = 0, end = 0;
    uint64_t cache = 0;  // unread bits, left-aligned; the rest are 0
    int bits = 0;
    bool atEnd = false;
};

}  // namespace

// Decodes one frame at a time. ReadFrame reads the header, decodes a subframe per channel into
// `channel`, and undoes the stereo coding there; LFLACSource then copies the samples out of
// `channel`. The samples stay valid until the next ReadFrame.
struct LFLACDecoderState {
    FileBitReader reader;
    LFLACFrameHeader header;
    // Set when a frame fails; the next ReadFrame then searches for a sync code before it reads a
    // header.
    bool bSyncLost = false;
    int nCapacity = 0;
    // 64-bit samples: the side channel of a 32-bit stream has 33 bits.
    std::vector<int64_t> channel[8];
    // Scratch space shared by the subframes, which are decoded one after another.
    std::vector<int64_t> residual;
    int32_t crc16 = 0;

    // Only grows. Growing wipes the old samples and may move the storage, so it has to run before
    // a frame's subframes are decoded and before pointers into `channel` are taken. All eight
    // channels get room, whatever the stream uses.
    void Reserve(int block)
    {
        if (block <= nCapacity) return;
        for (auto& c : channel) c.assign(static_cast<size_t>(block), 0);
        residual.assign(static_cast<size_t>(block), 0);
        nCapacity = block;
    }

    bool ReadHeader(const LFLACMetaDataBlockStreamInfo& info);
    // Writes block - order values starting at out[0], so the residual of sample i is found at
    // out[i - order].
    bool ReadResidual(int block, int order, int64_t* out);
    bool ReadSubFrame(int64_t* out, int block, int bitsPerSample);
    bool ReadFrame(const LFLACMetaDataBlockStreamInfo& info);
};

// ---------------------------------------------------------------------------------------------------

void LFLACMetaDataBlockHeader::Parse(const unsigned char* b)
{
    uint32_t w = BE32(b);
    bLast = (w >> 31) != 0;
    nType = static_cast<int>((w >> 24) & 0x7F);
    nLength = w & 0xFFFFFF;
}

// Needs 34 bytes. The fields from b[10] on cross byte borders, and channels and sample size are
// stored less one: 0A C4 42 F0 reads as 44100 Hz, 2 channels, 16 bits, with the low half of F0
// starting the 36-bit sample count.
void LFLACMetaDataBlockStreamInfo::Parse(const unsigned char* b)
{
    nMinBlockSize = static_cast<uint16_t>((b[0] << 8) | b[1]);
    nMaxBlockSize = static_cast<uint16_t>((b[2] << 8) | b[3]);
    nMinFrameSize = (uint32_t(b[4]) << 16) | (uint32_t(b[5]) << 8) | b[6];
    nMaxFrameSize = (uint32_t(b[7]) << 16) | (uint32_t(b[8]) << 8) | b[9];
    nSampleRate = (uint32_t(b[10]) << 12) | (uint32_t(b[11]) << 4) | (b[12] >> 4);
    nChannels = ((b[12] >> 1) & 7) + 1;
    nBitsPerSample = (((b[12] & 1) << 4) | (b[13] >> 4)) + 1;
    nTotalSamples = (uint64_t(b[13] & 0x0F) << 32) | BE32(b + 14);
    std::memcpy(md5, b + 18, 16);
}

bool LFLACMetaDataBlockStreamInfo::ReadBlock(int fd)
{
    unsigned char b[34];
    if (!ReadExact(fd, b, sizeof b)) return false;
    Parse(b);
    return true;
}

// ---------------------------------------------------------------------------------------------------

bool LFLACDecoderState::ReadHeader(const LFLACMetaDataBlockStreamInfo& info)
{
    // The header starts afresh for each frame, and bValid is set only after the checks below have
    // passed.
    LFLACFrameHeader& h = header;
    h = LFLACFrameHeader{};
    // These 14 bits, the reserved 0 and the strategy bit make up the bytes FF F8 or FF F9, the
    // same pairs that ReadFrame searches for after a failure.
    uint32_t sync = reader.Read(14);
    if (sync != 0x3FFE) return false;
    if (reader.Read(1)) return false;  // reserved
    reader.Read(1);                    // blocking strategy
    // The codes are kept for now: the extra bytes that some block size and rate codes call for
    // come after the coded number, block size first.
    const int blockCode = static_cast<int>(reader.Read(4));
    const int rateCode = static_cast<int>(reader.Read(4));
    const int channelCode = static_cast<int>(reader.Read(4));
    const int sizeCode = static_cast<int>(reader.Read(3));
    if (reader.Read(1)) return false;  // reserved
    if (reader.AtEnd()) return false;

    // The coded number: 1 to 7 bytes, UTF-8 style.
    uint32_t first = reader.Read(8);
    // The leading ones of the first byte tell how many bytes follow, each adding 6 bits: E1 82 83
    // gives 1, then 66, then 4227. FE has no value bits of its own. A first byte of 80 to BF, or
    // FF, is refused.
    int extra = 0;
    uint64_t number;
    if (!(first & 0x80)) {
        number = first;
    } else if ((first & 0xE0) == 0xC0) {
        number = first & 0x1F, extra = 1;
    } else if ((first & 0xF0) == 0xE0) {
        number = first & 0x0F, extra = 2;
    } else if ((first & 0xF8) == 0xF0) {
        number = first & 0x07, extra = 3;
    } else if ((first & 0xFC) == 0xF8) {
        number = first & 0x03, extra = 4;
    } else if ((first & 0xFE) == 0xFC) {
        number = first & 0x01, extra = 5;
    } else if (first == 0xFE) {
        number = 0, extra = 6;
    } else {
        return false;
    }
    for (int i = 0; i < extra; ++i) {
        uint32_t b = reader.Read(8);
        if ((b & 0xC0) != 0x80) return false;
        number = (number << 6) | (b & 0x3F);
    }
    h.nNumber = number;

    if (blockCode == 0) return false;
    // Codes 2 to 5 give 576 to 4608 and codes 8 to 15 give 256 to 32768. Codes 6 and 7 read the
    // size less one, so 16 bits reach 65536, the value of kMaxBlock.
    if (blockCode == 1) h.nBlockSize = 192;
    else if (blockCode <= 5) h.nBlockSize = 576LL << (blockCode - 2);
    else if (blockCode == 6) h.nBlockSize = reader.Read(8) + 1;
    else if (blockCode == 7) h.nBlockSize = reader.Read(16) + 1;
    else h.nBlockSize = 256LL << (blockCode - 8);

    if (rateCode == 0) h.nSampleRate = info.nSampleRate;
    else if (rateCode <= 11) h.nSampleRate = arFLACRateTable[rateCode];
    else if (rateCode == 12) h.nSampleRate = reader.Read(8) * 1000;
    else if (rateCode == 13) h.nSampleRate = reader.Read(16);
    else if (rateCode == 14) h.nSampleRate = reader.Read(16) * 10;
    else return false;

    // Codes 0 to 7 are independent channels. Codes 8, 9 and 10 become assignments 1 (left/side), 2
    // (side/right) and 3 (mid/side), which ReadFrame uses for the side channel's width and for
    // restoring left and right.
    if (channelCode <= 7) {
        h.nChannels = channelCode + 1;
        h.nChannelAssignment = 0;
    } else if (channelCode <= 10) {
        h.nChannels = 2;
        h.nChannelAssignment = channelCode - 7;
    } else {
        return false;
    }
    h.nBitsPerSample = arFLACBitDepthTable[sizeCode];
    if (!h.nBitsPerSample) h.nBitsPerSample = static_cast<int>(info.nBitsPerSample);
    h.nCRC8 = static_cast<int>(reader.Read(8));
    if (reader.AtEnd()) return false;
    // A frame that disagrees with the stream information cannot be placed in the output.
    if (h.nChannels != static_cast<int>(info.nChannels) || h.nBitsPerSample != static_cast<int>(info.nBitsPerSample))
        return false;
    h.bValid = true;
    return true;
}

bool LFLACDecoderState::ReadResidual(int block, int order, int64_t* out)
{
    const uint32_t method = reader.Read(2);
    const int partitionOrder = static_cast<int>(reader.Read(4));
    if (reader.AtEnd()) return false;
    const int partitions = 1 << partitionOrder;
    // The partitions have to split the block evenly, or the counts below would not add up to block
    // - order.
    if (block < partitions || (block % partitions) != 0) return false;
    const int perPartition = block >> partitionOrder;
    // The first partition is shortened by the warm-up samples; this keeps its count from going
    // negative.
    if (perPartition < order) return false;
    const int paramBits = method == 1 ? 5 : 4;
    const uint32_t escape = method == 1 ? 31 : 15;
    const bool rice = method <= 1;
    int n = 0;
    for (int p = 0; p < partitions; ++p) {
        // With a block of 4096, partition order 3 and predictor order 2, there are 8 partitions of
        // 512, the first holding 510: 4094 residuals in all.
        const int count = p == 0 ? perPartition - order : perPartition;
        uint32_t parameter = rice ? reader.Read(paramBits) : 0;
        // The highest parameter value marks a partition of plain signed numbers with a 5-bit
        // width. A width of 0 uses no further bits and gives zeros.
        if (rice && parameter == escape) {
            const int width = static_cast<int>(reader.Read(5));
            for (int i = 0; i < count; ++i) out[n++] = reader.ReadSigned(width);
        } else {
            const int k = static_cast<int>(parameter);
            for (int i = 0; i < count; ++i) {
                uint32_t q;
                if (!reader.ReadUnary(q)) return false;
                // The unary count is the high part and k plain bits are the low part. The lowest
                // bit of v then carries the sign: for k = 2, the bits 01 01 give v = 5 and so 2 ^
                // -1 = -3, while v = 4 gives 2.
                const uint64_t v = k ? (uint64_t(q) << k) | reader.Read(k) : q;
                out[n++] = static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
            }
        }
        if (reader.AtEnd()) return false;
    }
    return true;
}

// Decodes one channel of one frame. Both out and residual must already have room for block
// samples, which ReadFrame ensures with Reserve. On false, out may be partly written.
bool LFLACDecoderState::ReadSubFrame(int64_t* out, int block, int bps)
{
    if (reader.Read(1)) return false;  // padding bit
    const int type = static_cast<int>(reader.Read(6));
    int wasted = 0;
    if (reader.Read(1)) {
        uint32_t zeros;
        if (!reader.ReadUnary(zeros)) return false;
        // At least one bit per sample has to remain. With 16 bits and one zero read, wasted is 2:
        // samples are decoded at 14 bits and shifted left by 2 at the end.
        if (zeros + 1 >= static_cast<uint32_t>(bps)) return false;
        wasted = static_cast<int>(zeros) + 1;
    }
    if (reader.AtEnd()) return false;
    const int bits = bps - wasted;

    if (type == 0) {
        const int64_t v = reader.ReadSigned64(bits);
        std::fill(out, out + block, v);
    } else if (type == 1) {
        for (int i = 0; i < block; ++i) out[i] = reader.ReadSigned64(bits);
    } else if (type >= 8 && type <= 12) {
        // Fixed prediction: `order` samples are stored plainly, and the others are a residual
        // added to a prediction from the samples before them.
        const int order = type - 8;
        if (order > block) return false;
        for (int i = 0; i < order; ++i) out[i] = reader.ReadSigned64(bits);
        if (!ReadResidual(block, order, residual.data())) return false;
        const int64_t* res = residual.data();
        // Wrapping sums: a damaged stream may overflow, which must not be undefined.
        auto wrap = [](uint64_t v) { return static_cast<int64_t>(v); };
        using U = uint64_t;
        // Each sample builds on those just restored, so the loops must run upwards. For order 2,
        // with 10 and 13 before it and a residual of 1, the sample is 1 + 2 * 13 - 10 = 17.
        switch (order) {
        case 0:
            for (int i = 0; i < block; ++i) out[i] = res[i];
            break;
        case 1:
            for (int i = 1; i < block; ++i) out[i] = wrap(U(res[i - 1]) + U(out[i - 1]));
            break;
        case 2:
            for (int i = 2; i < block; ++i) out[i] = wrap(U(res[i - 2]) + 2 * U(out[i - 1]) - U(out[i - 2]));
            break;
        case 3:
            for (int i = 3; i < block; ++i)
                out[i] = wrap(U(res[i - 3]) + 3 * (U(out[i - 1]) - U(out[i - 2])) + U(out[i - 3]));
            break;
        case 4:
            for (int i = 4; i < block; ++i)
                out[i] = wrap(U(res[i - 4]) + 4 * (U(out[i - 1]) + U(out[i - 3])) - 6 * U(out[i - 2]) - U(out[i - 4]));
            break;
        }
    } else if (type >= 32) {
        // Linear prediction with coefficients from the stream. Types 32 to 63 give orders 1 to 32,
        // which is exactly the room in coefficient.
        const int order = (type & 31) + 1;
        if (order > block) return false;
        for (int i = 0; i < order; ++i) out[i] = reader.ReadSigned64(bits);
        const int precision = static_cast<int>(reader.Read(4)) + 1;
        if (precision == 16) return false;
        const int shift = static_cast<int>(reader.Read(5));
        int32_t coefficient[32];
        for (int i = 0; i < order; ++i) coefficient[i] = reader.ReadSigned(precision);
        if (reader.AtEnd()) return false;
        if (!ReadResidual(block, order, residual.data())) return false;
        const int64_t* res = residual.data();
        for (int i = order; i < block; ++i) {
            // coefficient[0] belongs to the newest sample. With coefficients 3 and -1, earlier
            // samples 10 (newest) and 8, a shift of 1 and a residual of -2: 30 - 8 = 22, 22 >> 1 =
            // 11, and the sample is 9. The sum wraps as unsigned and is made signed again before
            // the shift, to keep its sign.
            uint64_t sum = 0;
            const int64_t* history = out + i - 1;
            for (int j = 0; j < order; ++j) sum += static_cast<uint64_t>(int64_t(coefficient[j])) * static_cast<uint64_t>(history[-j]);
            out[i] = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(sum) >> shift) + static_cast<uint64_t>(res[i - order]));
        }
    } else {
        return false;
    }
    if (reader.AtEnd()) return false;
    // This has to come after the prediction, which works on the narrower samples.
    if (wasted)
        for (int i = 0; i < block; ++i) out[i] = static_cast<int64_t>(static_cast<uint64_t>(out[i]) << wasted);
    return true;
}

// On true, header and `channel` hold a whole frame and the reader stands at the byte after it. On
// false there is no usable frame, and the next call resumes with a search for a sync code. A
// failed header has used up at least two bytes, so repeated calls move forward through the file.
bool LFLACDecoderState::ReadFrame(const LFLACMetaDataBlockStreamInfo& info)
{
    if (bSyncLost) {
        // A failure can stop in the middle of a byte, while ReadByte and Tell need a byte border
        // here.
        reader.AlignToByte();
        unsigned char previous = 0, b;
        bool havePrevious = false;
        for (;;) {
            if (!reader.ReadByte(b)) return false;
            if (havePrevious && previous == 0xFF && (b == 0xF8 || b == 0xF9)) break;
            previous = b;
            havePrevious = true;
        }
        // The two sync bytes have been read, so step back for ReadHeader to see them again.
        reader.SeekTo(reader.Tell() - 2);
        bSyncLost = false;
    }
    if (!ReadHeader(info)) {
        bSyncLost = true;
        return false;
    }
    const int block = static_cast<int>(header.nBlockSize);
    Reserve(block);
    for (int c = 0; c < header.nChannels; ++c) {
        int bps = header.nBitsPerSample;
        const int a = header.nChannelAssignment;
        // The difference of two samples needs one bit more than the samples: 17 for a 16-bit
        // stream. The side channel is the second one for assignments 1 and 3 and the first one for
        // 2.
        if ((a == 1 && c == 1) || (a == 3 && c == 1) || (a == 2 && c == 0)) ++bps;
        if (!ReadSubFrame(channel[c].data(), block, bps)) {
            bSyncLost = true;
            header.bValid = false;
            return false;
        }
    }
    int64_t* l = channel[0].data();
    int64_t* s = channel[1].data();
    using U = uint64_t;
    switch (header.nChannelAssignment) {
    case 1:  // left/side
        for (int i = 0; i < block; ++i) s[i] = static_cast<int64_t>(U(l[i]) - U(s[i]));
        break;
    case 2:  // side/right
        for (int i = 0; i < block; ++i) l[i] = static_cast<int64_t>(U(l[i]) + U(s[i]));
        break;
    case 3:  // mid/side
        // Mid lost its lowest bit when it was halved, but sum and difference are both odd or both
        // even, so side supplies it. Left 7 and right 4 are stored as mid 5 and side 3: mid
        // becomes 11, and (11 + 3) / 2 = 7, (11 - 3) / 2 = 4.
        for (int i = 0; i < block; ++i) {
            const int64_t side = s[i];
            const int64_t mid = static_cast<int64_t>(U(l[i]) << 1) | (side & 1);
            l[i] = static_cast<int64_t>(U(mid) + U(side)) >> 1;
            s[i] = static_cast<int64_t>(U(mid) - U(side)) >> 1;
        }
        break;
    default:
        break;
    }
    // Padding and the 16-bit footer must be consumed, or the next header would be read from the
    // wrong place.
    reader.AlignToByte();
    crc16 = static_cast<int32_t>(reader.Read(16));
    return true;
}

// ---------------------------------------------------------------------------------------------------

LFLACSource::LFLACSource(int descriptor, const LFLACMetaDataBlockHeader& header, const LFLACMetaDataBlockStreamInfo& info)
    : LSoundSourceBase(static_cast<int>(info.nSampleRate), static_cast<unsigned char>(info.nChannels), 0.9999695f),
      nFd(descriptor),
      blockHeader(header),
      streamInfo(info),
      state(new LFLACDecoderState)
{
    // The order matters: the file size is needed by ReadSeekTable, and only after the metadata
    // blocks have been passed does the descriptor stand at the first frame, the offset that Seek
    // returns to.
    struct stat st {};
    if (::fstat(nFd, &st) == 0) nFileSize = st.st_size;
    if (!header.bLast) ReadMetaDataBlocks();
    nFirstFrameOffset = ::lseek(nFd, 0, SEEK_CUR);
    if (info.nBitsPerSample > 32 || info.nBitsPerSample < 4) SetState(kSoundFileStateUnsupported);
    state->reader.Attach(nFd);
    state->reader.SeekTo(nFirstFrameOffset);
    // Room for the stated maximum, or for 4608 if that is less. A larger frame makes ReadFrame
    // grow the buffers.
    state->Reserve(std::max<int>(std::max<int>(info.nMaxBlockSize, 4608), 1));
    nEnd = static_cast<long long>(std::min<uint64_t>(info.nTotalSamples, uint64_t(1) << 62));
    // A stated length no file of this size can hold is not the stream's: it is counted instead.
    const long long most = (std::max(0LL, nFileSize - nFirstFrameOffset) / kSmallestFrameBytes + 1) * kMaxBlock;
    // With 1000 bytes of frames the limit is (1000 / 10 + 1) * 65536 = 6619136 samples. Counting
    // decodes the whole file and leaves the reader at its end, hence the Seek back to 0.
    if (IsOK() && nEnd > most) {
        nEnd = CountSamples();
        Seek(0);
    }
}

// Adds up the block sizes of the frames that decode; stretches that fail add nothing.
long long LFLACSource::CountSamples()
{
    Seek(0);
    nEnd = 0;  // while counting, no end stops the frames
    long long total = 0;
    while (NextFrame()) total += nFrameSamples;
    return total;
}

LFLACSource::~LFLACSource()
{
    // The source owns the descriptor that was passed to its constructor.
    if (nFd >= 0) ::close(nFd);
}

// Starts right behind the stream information and, on success, leaves the descriptor at the first
// frame.
void LFLACSource::ReadMetaDataBlocks()
{
    for (;;) {
        unsigned char b[4];
        if (!ReadExact(nFd, b, 4)) {
            SetState(kSoundFileStateCorrupt);
            return;
        }
        LFLACMetaDataBlockHeader h;
        h.Parse(b);
        // The stream information was read before the source was built, so a second block of that
        // type marks the file as corrupt.
        if (h.nType == 0) {
            SetState(kSoundFileStateCorrupt);
            return;
        }
        if (h.nType == 3) {
            if (!ReadSeekTable(h.nLength)) {
                SetState(kSoundFileStateCorrupt);
                return;
            }
        } else {
            ::lseek(nFd, h.nLength, SEEK_CUR);
        }
        if (h.bLast) return;
    }
}

bool LFLACSource::ReadSeekTable(uint32_t length)
{
    // A point takes 18 bytes. For a length of 40 there are 2 points, and the final lseek to
    // `after` passes over the 4 bytes left.
    const uint32_t count = length / 18;
    const off_t after = ::lseek(nFd, 0, SEEK_CUR) + static_cast<off_t>(length);
    // The table never claims more than the file holds.
    if (after > nFileSize) return false;
    seekTable.clear();
    seekTable.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char e[18];
        if (!ReadExact(nFd, e, 18)) return false;
        LFLACSeekPoint p;
        p.nSample = (uint64_t(BE32(e)) << 32) | BE32(e + 4);
        p.nOffset = (uint64_t(BE32(e + 8)) << 32) | BE32(e + 12);
        p.nFrameSamples = static_cast<uint16_t>((e[16] << 8) | e[17]);
        seekTable.push_back(p);
    }
    ::lseek(nFd, after, SEEK_SET);
    return true;
}

// On true, a new frame waits in state->channel with none of it delivered. Failed attempts are
// counted and repeated, so damage in the middle is jumped over; only the end of the file or a bad
// state gives false.
bool LFLACSource::NextFrame()
{
    // Reset before the early return as well, so that Deliver does not take old samples for new
    // ones.
    nDelivered = nFrameSamples = 0;
    if (bAtEnd || !IsOK()) return false;
    for (;;) {
        if (state->ReadFrame(streamInfo)) {
            nFrameSamples = state->header.nBlockSize;
            return true;
        }
        ++nLostFrames;
        if (state->reader.AtEnd() || state->reader.Tell() >= nFileSize) {
            bAtEnd = true;
            return false;
        }
    }
}

// Fills buffer with interleaved samples and keeps its place inside the current frame, so a request
// may start or end anywhere in one. Past the end it writes silence. The position moves on over
// that silence only if the length is known.
template <class T>
void LFLACSource::Deliver(T* buffer, long long frames)
{
    const int channels = GetChannels();
    const int bps = static_cast<int>(streamInfo.nBitsPerSample);
    const bool known = nEnd > 0;
    const int64_t high = static_cast<int64_t>((uint64_t(1) << (bps - 1)) - 1), low = -high - 1;
    while (frames > 0) {
        if (nDelivered >= nFrameSamples) {
            // At a known end no further frame is decoded, even if the file has more.
            if ((known && nPosition >= GetEndSample()) || !NextFrame()) {
                std::fill(buffer, buffer + frames * channels, T(0));
                if (known) nPosition += frames;
                return;
            }
        }
        long long n = std::min(frames, nFrameSamples - nDelivered);
        // Cuts the last frame at the end of the stream. The inner max keeps n from going negative
        // after a Seek beyond that end.
        if (known) n = std::min(n, std::max(0LL, GetEndSample() - nPosition));
        // The rest of this frame lies past the end. Marking it delivered leads the next round to
        // the end test above; otherwise the loop would not finish.
        if (n == 0) {
            nDelivered = nFrameSamples;
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            int64_t* in = state->channel[c].data() + nDelivered;
            // A damaged frame can decorrelate to values beyond the sample size; they stay at full scale.
            for (long long i = 0; i < n; ++i) in[i] = std::clamp(in[i], low, high);
            T* out = buffer + c;
            if constexpr (std::is_same_v<T, float>) {
                if (bps == 8) {
                    for (long long i = 0; i < n; ++i) out[i * channels] = static_cast<float>(in[i]) / 127.0f;
                } else if (bps == 16) {
                    for (long long i = 0; i < n; ++i) out[i * channels] = static_cast<float>(in[i]) / 32767.0f;
                } else {
                    // Other sizes are first scaled to 32 bits: 8388607, full scale at 24 bits,
                    // becomes 2147483392. A multiplication is used since the samples may be
                    // negative.
                    const int up = 32 - bps;
                    for (long long i = 0; i < n; ++i)
                        out[i * channels] = static_cast<float>(static_cast<double>(in[i] * (int64_t(1) << up)) / 2147483647.0);
                }
            } else {
                // Integers keep the stream's own sample size: full scale for a 16-bit stream is
                // 32767.
                for (long long i = 0; i < n; ++i) out[i * channels] = static_cast<int32_t>(in[i]);
            }
        }
        buffer += n * channels;
        frames -= n;
        nDelivered += n;
        nPosition += n;
    }
}

void LFLACSource::Read(float* buffer, long long frames) { Deliver(buffer, frames); }
void LFLACSource::ReadIntegers(int32_t* buffer, long long frames) { Deliver(buffer, frames); }

void LFLACSource::Seek(long long frame)
{
    if (frame < 0) frame = 0;
    // The first frame starts on a frame border, so any pending sync search is dropped along with
    // the old frame.
    state->reader.SeekTo(nFirstFrameOffset);
    state->bSyncLost = false;
    nDelivered = nFrameSamples = 0;
    nPosition = 0;
    bAtEnd = false;
    // Frames hold no index of their samples we trust: decode from the start and discard.
    long long at = 0;
    // With blocks of 4096, a seek to 10000 passes two frames (8192 samples); the third contains
    // the target, and 1808 of its samples are marked as delivered. If the target falls on a
    // border, the last frame counts as used up and Deliver fetches the next.
    while (at < frame) {
        if (!NextFrame()) break;
        if (at + nFrameSamples > frame) {
            nDelivered = frame - at;
            break;
        }
        at += nFrameSamples;
        nDelivered = nFrameSamples;
    }
    // Set even when the frames ran out early, so a position past the end is kept and Deliver gives
    // silence there.
    nPosition = frame;
}

// ---------------------------------------------------------------------------------------------------

LSoundSource LFLACFile::OpenSource(const char* path)
{
    int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return LSoundSource(kSoundFileStateCannotOpen);
    return OpenDescriptor(fd);
}

// Takes over the descriptor: a failure here closes it, and on success the source does so in its
// destructor. Reading begins at the descriptor's current position, not at offset 0.
LSoundSource LFLACFile::OpenDescriptor(int fd)
{
    if (fd < 0) return LSoundSource(kSoundFileStateCannotOpen);
    auto fail = [fd](unsigned char code) {
        ::close(fd);
        return LSoundSource(code);
    };
    unsigned char b[10];
    // Any ID3v2 tags before the marker.
    for (;;) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (!ReadExact(fd, b, 4)) return fail(kSoundFileStateCorrupt);
        if (std::memcmp(b, "fLaC", 4) == 0) break;
        if (std::memcmp(b, "ID3", 3) != 0) return fail(kSoundFileStateCorrupt);
        if (!ReadExact(fd, b + 4, 6)) return fail(kSoundFileStateCorrupt);
        // The tag size has 7 bits per byte with the top bit clear: 00 00 02 01 means 2 * 128 + 1 =
        // 257. The 10 bytes of the tag header come on top of that.
        if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return fail(kSoundFileStateCorrupt);
        long long size = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
        if (b[5] & 0x10) size += 10;  // footer
        ::lseek(fd, at + 10 + size, SEEK_SET);
    }
    if (!ReadExact(fd, b, 4)) return fail(kSoundFileStateCorrupt);
    LFLACMetaDataBlockHeader header;
    header.Parse(b);
    if (header.nType != 0 || header.nLength < 34) return fail(kSoundFileStateCorrupt);
    LFLACMetaDataBlockStreamInfo info;
    if (!info.ReadBlock(fd)) return fail(kSoundFileStateCorrupt);
    // The parser uses 34 bytes; a longer block is passed over so that the next block header is
    // read from the right place.
    if (header.nLength > 34) ::lseek(fd, header.nLength - 34, SEEK_CUR);
    if (info.nSampleRate == 0) return fail(kSoundFileStateCorrupt);
    // From here on `fail` must not be used, because the source owns the descriptor. Errors found
    // in the constructor are kept as the source's state.
    auto* source = new LFLACSource(fd, header, info);
    return LSoundSource(source);
}
