// MOH files.
#include <llib/audiofile/lmohfile.h>

#include <llib/core/lfile.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most samples one segment may claim: the most a file of this size could code (8 samples per
// 4 bits at width 0), and never more than an hour.
constexpr long long kMaxSamples = 11025LL * 3600;

// The bytes are joined as unsigned values, so the result does not depend on the host's byte order
// and no signed shift reaches the top bit.
int32_t LE32(const unsigned char* p) { return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// The low 16 bits as a signed number (the predictor's values are kept in 16 bits).
int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF)); }

}  // namespace

// Clears all decoder state. The sign of `count` picks the mode and its magnitude the length: -4000
// means 4000 samples in the 16-bit mode, 4000 the same number in the 8-bit mode.
void LMOHDecompressor::Start(int32_t count)
{
    *this = LMOHDecompressor{};
    bMode8 = count >= 0;
    // |S| in 64 bits: the most negative count has no 32-bit magnitude.
    const long long magnitude = count < 0 ? -static_cast<long long>(count) : count;
    nLeft = static_cast<int32_t>(std::min<long long>(magnitude, kMaxSamples));
}

// Appends samples until nLeft is 0 or the input ends, and returns the bytes consumed. Bits, group
// and predictor live in members, so a call that ran out can be continued with the following bytes.
size_t LMOHDecompressor::Ucp(const unsigned char* input, size_t size, std::vector<int16_t>& output)
{
    size_t used = 0;
    // Loads whole bytes and adds each to the checksum. At most 14 bits are held before a load, so
    // 22 is the most that nBits must keep.
    auto need = [&](int bits) {
        while (nHeld < bits) {
            if (used >= size) return false;
            const unsigned char b = input[used++];
            nBits = ((nBits << 8) | b) & 0xFFFFFF;
            nHeld = static_cast<uint8_t>(nHeld + 8);
            nChecksum = static_cast<uint8_t>(nChecksum + b);
        }
        return true;
    };
    auto take = [&](int bits) {
        const uint32_t v = bits ? (nBits >> (nHeld - bits)) & ((1u << bits) - 1) : 0;
        nHeld = static_cast<uint8_t>(nHeld - bits);
        return v;
    };
    while (nLeft > 0) {
        // Eight samples share one 4-bit width.
        if (nGroupLeft == 0) {
            if (!need(4)) return used;
            nWidth = static_cast<uint8_t>(take(4));
            nGroupLeft = 8;
        }
        if (!need(nWidth)) return used;
        // Codes are offset by half their range: width 4 maps 0-15 to -8..7. Width 0 reads no bits
        // and gives a residual of 0.
        const int32_t half = (1 << nWidth) / 2;
        const int16_t r = Wrap16(static_cast<int64_t>(take(nWidth)) - half);
        // 64-bit products and sums, wrapped to 16 bits where the values are kept.
        const int64_t R = r, X1 = x1, X2 = x2, K1 = k1, K2 = k2;
        // The + 1 keeps the divisor from being zero, and the quotient never exceeds 11 in
        // magnitude. The prediction below still uses the old coefficients.
        const int16_t newK1 = Wrap16(K1 + (24 * R * X1) / (R * R + X1 * X1 + 1));
        const int16_t newK2 = Wrap16(K2 + (24 * R * X2) / (R * R + X2 * X2 + 1));
        const int64_t p = (X1 * K1 + (K2 - K1) * X2 + 128) >> 8;
        int16_t sample;
        if (bMode8) {
            x1 = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint64_t>(p + R) & 0xFF));
            sample = static_cast<int16_t>(x1 * 128);
        } else {
            x1 = Wrap16(p + R);
            sample = Wrap16(int64_t(x1) * 16);
        }
        // x1 is already overwritten, so the previous sample comes from its copy.
        x2 = static_cast<int16_t>(X1);
        k1 = newK1;
        k2 = newK2;
        output.push_back(sample);
        --nGroupLeft;
        --nLeft;
    }
    // Fewer than 8 padding bits remain here, so the next whole byte is the checksum. It bypasses
    // `need` to stay out of its own sum.
    if (used < size) {
        if (input[used] != nChecksum) nChecksumFailed = 1;
        ++used;
        nHeld = 0;
        nBits = 0;
    }
    return used;
}

// Decodes the whole file at once. A null path, a failed open or a lock not obtained gives an empty
// source with 0 segments.
LSoundSource LMOHSource::OpenSource(const char* path)
{
    std::vector<int16_t> samples;
    int segments = 0;
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0 && flocktimed(fd, LOCK_SH, 1000) == 0) {
        std::vector<unsigned char> bytes;
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            bytes.resize(static_cast<size_t>(st.st_size));
            bytes.resize(LReadFileRef(fd).Read(bytes.data(), bytes.size()));
        }
        size_t at = 22;
        // A 22-byte header is followed by as many extra bytes as its field at offset 4 says: a
        // value of 10 puts the first segment at 32.
        if (bytes.size() >= 22) at += static_cast<uint32_t>(LE32(bytes.data() + 4));
        else at = bytes.size();
        // The first test must come first, since the unsigned subtraction would wrap.
        while (at <= bytes.size() && bytes.size() - at >= 12) {
            const int32_t count = LE32(bytes.data() + at + 4);
            at += 12;
            LMOHDecompressor d;
            d.Start(count);
            // A segment claims no more samples than its bytes could code.
            const long long most = static_cast<long long>(bytes.size() - at) * 16 + 8;
            d.nLeft = static_cast<int32_t>(std::min<long long>(d.nLeft, most));
            const size_t before = samples.size();
            if (samples.size() + static_cast<size_t>(d.nLeft) > static_cast<size_t>(kMaxSamples)) break;
            samples.reserve(before + static_cast<size_t>(d.nLeft));
            const size_t used = d.Ucp(bytes.data() + at, bytes.size() - at, samples);
            at += used;
            ++segments;
            // A truncated segment or one with a wrong checksum keeps its samples and is counted,
            // but ends the decoding.
            if (!d.Done() || d.nChecksumFailed || at > bytes.size()) break;
        }
        ::flock(fd, LOCK_UN);
    }
    if (fd >= 0) ::close(fd);
    return LSoundSource(new LMOHSource(std::move(samples), segments));
}

LMOHSource::LMOHSource(std::vector<int16_t> s, int segments) : LSoundSourceBase(11025, 1, 0.9999695f), samples(std::move(s)), nSegments(segments) {}

// Past the end the output is silent while nPosition still advances.
void LMOHSource::Read(float* buffer, long long frames)
{
    const long long end = GetEndSample();
    for (long long i = 0; i < frames; ++i, ++nPosition)
        buffer[i] = nPosition < end ? static_cast<float>(samples[static_cast<size_t>(nPosition)]) / 32767.0f : 0.0f;
}
