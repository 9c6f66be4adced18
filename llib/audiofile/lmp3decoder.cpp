/*
 * Decodes MPEG audio Layer III frames into integer samples. DecodeFrame drives the work: it parses
 * the side information, joins the frame's main data to bytes kept from earlier frames, and takes
 * each granule through scale factors, Huffman decoding, requantisation, stereo, reordering, the
 * hybrid transform and the synthesis filter. The constructor makes sure the shared lookup tables
 * are built, and decoding only reads them. The kept bytes, the overlap and the synthesis history
 * pass from frame to frame, so frames must arrive in stream order, with Reset called where the
 * stream breaks.
 */
#include "lmp3decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "lmp3tables.h"

using namespace mp3tables;

// The transform and synthesis loops are built twice: for processors with AVX2, and for any x86-64;
// the loader picks one at start. The wide form is built without FMA: a fused multiply-add rounds
// once where the plain form rounds twice, which made the decoded samples depend on the processor;
// without it both forms give the same samples bit for bit. Not under ThreadSanitizer: the loader
// runs the picker (an ifunc resolver) while it relocates the library, before the TSan runtime is
// up, and the instrumented picker crashes there.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(__clang__)
#define MP3_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MP3_VECTOR_CLONES
#endif

namespace {

// Codes of up to 10 bits, signs included, resolve in one access; longer ones take a second through
// a link.
constexpr int kRootBits = 10;
// Gains are kept as quarter powers of two, from 2^-100 to 2^16. Requantize clamps its exponents to
// this range before indexing.
constexpr int kQuarterMin = -400;
constexpr int kQuarterMax = 64;
// Peek32 loads 8 bytes at a time and can reach past the last data bit, so this many zero bytes
// follow the main data.
constexpr int kPadBytes = 64;
// A pair's payload uses bits 0-4 and 8-12 for its two values, so bit 15 is free to mark an escape.
constexpr uint32_t kEscapeFlag = 0x8000;

// Decoding lookups of the Huffman trees: a root of 8 bits whose long codes continue in a sub-table.
// Leaf: length << 16 | value; link: 0x80000000 | sub-table bits << 16 | offset.
struct HuffLookup {
    // A link has 16 bits for the offset, so root and sub-tables together must stay within 65536
    // entries.
    std::vector<uint32_t> aEntries;
};

struct Tables {
    HuffLookup aBig[32];  // by tree number (1-13, 15, 16, 24)
    HuffLookup count1A;
    // The largest index is an escape value: 15 plus 13 linbits, 15 + 8191 = 8206.
    float aPow43[8207];
    float aPow43Signed[31];   // value + 15 -> sign x |value|^(4/3), for values of -15..15
    float aQuarter[kQuarterMax - kQuarterMin + 1];
    float aLongWindow[4][36];
    float aShortWindow[12];
    float aImdctLong[18][18];   // [input k][unique output]
    float aImdctShort[6][12];   // [input k][output]
    float aCs[8], aCa[8];
    float aIsRatio[7][2];       // MPEG-1 intensity positions 0-6: left, right
    float aWindow1[8][32];      // synthesis window (full scale 2^19), first half of each 64 block
    float aWindow2[8][32];
    float aLee32[16], aLee16[8], aLee8[4], aLee4[2], aLee2[1];
};

// Written once under gTablesOnce and read without a lock afterwards, so decoders on several
// threads can share it.
Tables gTables;
std::once_flag gTablesOnce;

// The code is right-aligned in nCode. The payload must fit 16 bits because the length is stored
// directly above it.
struct Symbol {
    uint32_t nCode;
    int nLength;
    uint32_t nPayload;  // 16 bits
};

// Sizes the sub-tables first, then fills everything. A short code is repeated at each index that
// begins with it: the 3-bit code 101 fills the 128 root entries from 640 to 767. Indexes that no
// code claims stay 0, which means length 0.
void BuildLookup(HuffLookup& lookup, const std::vector<Symbol>& symbols)
{
    std::vector<uint32_t>& e = lookup.aEntries;
    e.assign(1u << kRootBits, 0);
    // For each 10-bit prefix, the most bits that any of its codes has left. This becomes the index
    // width of the prefix's sub-table.
    int maxRest[1 << kRootBits] = {};
    for (const Symbol& s : symbols) {
        if (s.nLength > kRootBits) {
            uint32_t prefix = s.nCode >> (s.nLength - kRootBits);
            maxRest[prefix] = std::max(maxRest[prefix], s.nLength - kRootBits);
        }
    }
    for (int p = 0; p < (1 << kRootBits); ++p) {
        if (maxRest[p] == 0) {
            continue;
        }
        uint32_t offset = uint32_t(e.size());
        e[p] = 0x80000000u | (uint32_t(maxRest[p]) << 16) | offset;
        e.resize(e.size() + (size_t(1) << maxRest[p]), 0);
    }
    for (const Symbol& s : symbols) {
        if (s.nLength <= kRootBits) {
            uint32_t first = s.nCode << (kRootBits - s.nLength);
            for (uint32_t i = 0; i < (1u << (kRootBits - s.nLength)); ++i) {
                e[first + i] = (uint32_t(s.nLength) << 16) | s.nPayload;
            }
        } else {
            int rest = s.nLength - kRootBits;
            uint32_t link = e[s.nCode >> rest];
            int subBits = (link >> 16) & 0x1F;
            uint32_t offset = link & 0xFFFF;
            uint32_t sub = (s.nCode & ((1u << rest) - 1)) << (subBits - rest);
            for (uint32_t i = 0; i < (1u << (subBits - rest)); ++i) {
                // Only the bits after the root are stored as the length, since ReadHuffman has
                // already advanced by kRootBits when it follows a link.
                e[offset + sub + i] = (uint32_t(rest) << 16) | s.nPayload;
            }
        }
    }
}

void BuildTables()
{
    Tables& t = gTables;
    // The big-value trees with the sign bits that follow a code folded in: one look-up gives both
    // signed values. A pair with an escape value (15 in a table with linbits) keeps its plain code,
    // since its linbits come before the signs.
    for (int n = 0; n < 32; ++n) {
        const BigValueTable& b = kBigValueTables[n];
        // Tables 16-23 share one tree and 24-31 another, differing only in linbits. Just 16 and 24
        // are built, which matches how ReadHuffman picks `tree`.
        if (b.nSide == 0 || (n > 16 && n < 24) || n > 24) {
            continue;
        }
        std::vector<Symbol> symbols;
        for (int i = 0; i < b.nSide * b.nSide; ++i) {
            int x = i / b.nSide, y = i % b.nSide;
            uint32_t code = b.pCodes[i];
            int length = b.pLengths[i];
            if (b.nLinBits > 0 && (x == 15 || y == 15)) {
                symbols.push_back({code, length, kEscapeFlag | uint32_t((x + 15) << 8) | uint32_t(y + 15)});
                continue;
            }
            int signs = (x != 0) + (y != 0);
            // The sign of x precedes that of y in the stream, so y's is the lowest bit. For x = 1,
            // y = 2 and sign bits 10, the pair is -1, 2 and the payload holds 14 and 17. Zero
            // values have no sign bit.
            for (uint32_t sb = 0; sb < (1u << signs); ++sb) {
                int sx = x, sy = y;
                uint32_t bits = sb;
                if (y) {
                    sy = (bits & 1) ? -y : y;
                    bits >>= 1;
                }
                if (x) {
                    sx = (bits & 1) ? -x : x;
                }
                symbols.push_back({(code << signs) | sb, length + signs, uint32_t((sx + 15) << 8) | uint32_t(sy + 15)});
            }
        }
        BuildLookup(t.aBig[n], symbols);
    }
    // Count1 table A the same way; each value is stored as value + 1 in two bits (v, w, x, y).
    std::vector<Symbol> quads;
    for (int q = 0; q < 16; ++q) {
        int ones = __builtin_popcount(unsigned(q));
        for (uint32_t sb = 0; sb < (1u << ones); ++sb) {
            uint32_t payload = 0;
            int used = ones;
            // The four values run from bit 3 of q down to bit 0, and their signs follow in the
            // same order, so the first non-zero value takes the highest sign bit.
            for (int i = 0; i < 4; ++i) {
                int a = (q >> (3 - i)) & 1;
                if (a) {
                    --used;
                    a = ((sb >> used) & 1) ? -1 : 1;
                }
                payload |= uint32_t(a + 1) << (6 - 2 * i);
            }
            quads.push_back({(uint32_t(kCount1ACodes[q]) << ones) | sb, kCount1ALengths[q] + ones, payload});
        }
    }
    BuildLookup(t.count1A, quads);
    for (int i = 0; i < 31; ++i) {
        float m = float(std::pow(double(std::abs(i - 15)), 4.0 / 3.0));
        t.aPow43Signed[i] = i < 15 ? -m : m;
    }
    for (int i = 0; i < 8207; ++i) {
        t.aPow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    }
    for (int q = kQuarterMin; q <= kQuarterMax; ++q) {
        t.aQuarter[q - kQuarterMin] = float(std::pow(2.0, q / 4.0));
    }
    const double pi = M_PI;
    for (int i = 0; i < 36; ++i) {
        double w0 = std::sin(pi / 36 * (i + 0.5));
        t.aLongWindow[0][i] = float(w0);
        // Window 1 leads from long to short blocks: a long rise, six ones, a short fall and six
        // zeros. Window 3 is its mirror image. Entry 2 stays zero because short blocks use
        // aShortWindow.
        double w1 = i < 18 ? w0 : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0.0;
        double w3 = i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : w0;
        t.aLongWindow[1][i] = float(w1);
        t.aLongWindow[3][i] = float(w3);
        t.aLongWindow[2][i] = 0;
    }
    for (int i = 0; i < 12; ++i) {
        t.aShortWindow[i] = float(std::sin(pi / 12 * (i + 0.5)));
    }
    for (int k = 0; k < 18; ++k) {
        for (int u = 0; u < 18; ++u) {
            // The 36 outputs mirror within each half, negated in the first half and unchanged in
            // the second. Only outputs 0-8 and 18-26 are stored; Hybrid rebuilds the rest.
            int i = u < 9 ? u : 18 + (u - 9);
            t.aImdctLong[k][u] = float(std::cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1)));
        }
    }
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 12; ++i) {
            t.aImdctShort[k][i] = float(std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
        }
    }
    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        // Normalised so that the squares of the two factors add up to 1, which makes each
        // butterfly in Hybrid a plain rotation.
        double s = std::sqrt(1 + c[i] * c[i]);
        t.aCs[i] = float(1 / s);
        t.aCa[i] = float(c[i] / s);
    }
    for (int p = 0; p < 7; ++p) {
        // tan(pi/2) has no finite value, so position 6 gets its limit directly: everything to the
        // left. Position 3 has a tangent of 1 and gives 0.5 to each side.
        if (p == 6) {
            t.aIsRatio[p][0] = 1;
            t.aIsRatio[p][1] = 0;
        } else {
            double r = std::tan(p * pi / 12);
            t.aIsRatio[p][0] = float(r / (1 + r));
            t.aIsRatio[p][1] = float(1 / (1 + r));
        }
    }
    // The window: D[i] = half[i] (i <= 256) or half[512 - i], with the sign turned in every other
    // block of 64, in units of 2^-16; scaled to the integer output's full scale.
    double window[512];
    for (int i = 0; i < 512; ++i) {
        int v = i <= 256 ? kSynthesisWindowHalf[i] : kSynthesisWindowHalf[512 - i];
        double sign = ((i / 64) & 1) ? -1.0 : 1.0;
        if (i == 256) {
            sign = 1.0;
        }
        window[i] = sign * v / 65536.0 * kMP3IntegerScale;
    }
    // Each 64-entry block is split into halves because Synthesize multiplies them with different
    // stretches of its history.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 32; ++j) {
            t.aWindow1[i][j] = float(window[64 * i + j]);
            t.aWindow2[i][j] = float(window[64 * i + 32 + j]);
        }
    }
    // Scale factors for the differences in one halving step of Dct. For n = 2 the single factor is
    // 1 / (2 cos(pi/4)), about 0.707.
    auto lee = [&](float* f, int n) {
        for (int i = 0; i < n / 2; ++i) {
            f[i] = float(1.0 / (2.0 * std::cos(pi * (2 * i + 1) / (2.0 * n))));
        }
    };
    lee(t.aLee32, 32);
    lee(t.aLee16, 16);
    lee(t.aLee8, 8);
    lee(t.aLee4, 4);
    lee(t.aLee2, 2);
}

// DCT-II out[k] = sum in[n] cos(pi (2n + 1) k / 2N), by halving (even outputs from the sums, odd
// outputs from the scaled differences).
template <int N>
inline void Dct(const float* in, float* out)
{
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        const float* f = N == 32 ? gTables.aLee32 : N == 16 ? gTables.aLee16 : N == 8 ? gTables.aLee8
                         : N == 4 ? gTables.aLee4 : gTables.aLee2;
        float a[N / 2], b[N / 2], A[N / 2], B[N / 2];
        // Folding the input about its middle leaves two transforms of half the size. The sums
        // carry the even outputs, the scaled differences the odd ones.
        for (int n = 0; n < N / 2; ++n) {
            a[n] = in[n] + in[N - 1 - n];
            b[n] = (in[n] - in[N - 1 - n]) * f[n];
        }
        Dct<N / 2>(a, A);
        Dct<N / 2>(b, B);
        // An odd output needs two neighbouring values of B. The last one has no right neighbour,
        // the missing term being zero, so it is written after the loop.
        for (int k = 0; k < N / 2 - 1; ++k) {
            out[2 * k] = A[k];
            out[2 * k + 1] = B[k] + B[k + 1];
        }
        out[N - 2] = A[N / 2 - 1];
        out[N - 1] = B[N / 2 - 1];
    }
}

// Bits of the main data, most significant first; the buffer holds zeros well past its data.
inline uint32_t Peek32(const unsigned char* data, uint32_t bit)
{
    uint64_t v;
    // The copy allows an unaligned address. Eight bytes are needed because up to 7 bits are
    // shifted out before the 32 that are returned.
    std::memcpy(&v, data + (bit >> 3), 8);
    v = __builtin_bswap64(v);
    return uint32_t((v << (bit & 7)) >> 32);
}

inline uint32_t GetBits(const unsigned char* data, uint32_t& bit, int n)
{
    // Zero-width fields are common in scale factors, and a shift by 32 would be undefined. The bit
    // position stays where it is.
    if (n == 0) {
        return 0;
    }
    uint32_t v = Peek32(data, bit) >> (32 - n);
    bit += n;
    return v;
}

// Reads fields of the side information.
struct SideReader {
    const unsigned char* p;
    uint32_t bit = 0;
    uint32_t Get(int n)
    {
        // Going bit by bit touches only the bytes that hold the field, so unlike Peek32 it needs
        // no padding after the payload.
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
        return v;
    }
};

}  // namespace

void LMP3Decoder::InitTables()
{
    std::call_once(gTablesOnce, BuildTables);
}

LMP3Decoder::LMP3Decoder()
{
    InitTables();
}

// Drops everything carried between frames. Afterwards, frames that reach back to earlier main data
// make DecodeFrame return 0 until enough bytes have been collected again.
void LMP3Decoder::Reset()
{
    nMainBytes = 0;
    std::memset(aMain, 0, sizeof aMain);
    std::memset(aOverlap, 0, sizeof aOverlap);
    std::memset(aSynth, 0, sizeof aSynth);
    std::memset(aScfsi, 0, sizeof aScfsi);
    nSynthIndex = 1024;
}

// Fills aInfo for each granule and channel, and returns false on a forbidden block type.
// DecodeFrame must already have set nVersion, nRateIndex and nChannelsCoded and checked that the
// payload covers the side information.
bool LMP3Decoder::ReadSideInfo(const LMP3Header& header, const unsigned char* payload, int& mainDataBegin)
{
    SideReader r{payload};
    const bool mpeg1 = header.nVersion == 0;
    const int nch = nChannelsCoded;
    if (mpeg1) {
        mainDataBegin = int(r.Get(9));
        // These bits are unused here, but they must be read to keep the following fields aligned.
        r.Get(nch == 1 ? 5 : 3);
        for (int ch = 0; ch < nch; ++ch) {
            aScfsi[ch] = int(r.Get(4));
        }
    } else {
        mainDataBegin = int(r.Get(8));
        r.Get(nch == 1 ? 1 : 2);
    }
    const int granules = mpeg1 ? 2 : 1;
    const int16_t* longBands = kBandLong[nVersion][nRateIndex];
    const int16_t* shortBands = kBandShort[nVersion][nRateIndex];
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            LMP3GranuleInfo& g = aInfo[gr][ch];
            // Clears values from the previous frame, since several fields are read only in some
            // branches.
            g = LMP3GranuleInfo{};
            g.nPart23Length = int(r.Get(12));
            g.nBigValues = int(r.Get(9));
            g.nGlobalGain = int(r.Get(8));
            if (mpeg1) {
                g.nScalefacCompress = int(r.Get(4));
            } else {
                int sfc = int(r.Get(9));
                // In the right channel of an intensity-coded frame the lowest bit selects the
                // intensity step and the other 8 bits are the actual value. nIntensityScale
                // becomes 0 or 1 here, never the 2 that other code tests for.
                bool intensityRight = ch == 1 && header.nMode == 1 && (header.nModeExtension & 1);
                if (intensityRight) {
                    g.nIntensityScale = sfc & 1;
                    g.nScalefacCompress = sfc >> 1;
                } else {
                    g.nScalefacCompress = sfc;
                }
            }
            if (r.Get(1)) {
                g.nBlockType = int(r.Get(2));
                g.nMixed = int(r.Get(1));
                g.aTableSelect[0] = int(r.Get(5));
                g.aTableSelect[1] = int(r.Get(5));
                g.aTableSelect[2] = 0;
                for (int w = 0; w < 3; ++w) {
                    g.aSubblockGain[w] = int(r.Get(3));
                }
                if (g.nBlockType == 0) {
                    return false;  // forbidden with window switching
                }
                // With window switching no region lengths are sent. Region 1 starts at a fixed
                // band, and region 2 starts at 576 and is therefore empty.
                g.nRegion1Start = g.nBlockType == 2 ? shortBands[3] * 3 : longBands[8];
                g.nRegion2Start = 576;
            } else {
                for (int i = 0; i < 3; ++i) {
                    g.aTableSelect[i] = int(r.Get(5));
                }
                int r0 = int(r.Get(4));
                int r1 = int(r.Get(3));
                // The fields count bands less one: 7 and 5 start the regions at bands 8 and 14.
                // The largest fields would give 15 + 7 + 2 = 24, so the index is capped at 22, the
                // end of the last band.
                g.nRegion1Start = longBands[std::min(r0 + 1, 22)];
                g.nRegion2Start = longBands[std::min(r0 + r1 + 2, 22)];
            }
            if (mpeg1) {
                g.nPreflag = int(r.Get(1));
            } else {
                // These versions send no such bit; a high scale factor selector implies it.
                g.nPreflag = (g.nIntensityScale == 2 && g.nScalefacCompress >= 500) ? 1 : 0;
            }
            g.nScalefacScale = int(r.Get(1));
            g.nCount1Table = int(r.Get(1));
        }
    }
    return true;
}

// Reads one channel's scale factors and advances `bit` past them, to where ReadHuffman starts.
// Long bands go to aLong and short ones to aShort, per window.
void LMP3Decoder::ReadScaleFactors(const LMP3Header& header, int granule, int ch, uint32_t& bit, uint32_t end)
{
    (void)end;
    const LMP3GranuleInfo& g = aInfo[granule][ch];
    int* l = aLong[ch];
    int (*s)[3] = aShort[ch];
    const unsigned char* d = aMain;
    if (header.nVersion == 0) {
        int slen1 = kSlen1[g.nScalefacCompress];
        int slen2 = kSlen2[g.nScalefacCompress];
        if (g.nBlockType == 2) {
            int sfb = 0;
            if (g.nMixed) {
                // A mixed block has long scale factors for its low bands; its short bands begin at
                // 3, above them.
                for (; sfb < 8; ++sfb) {
                    l[sfb] = int(GetBits(d, bit, slen1));
                }
                sfb = 3;
            }
            for (; sfb < 12; ++sfb) {
                int len = sfb < 6 ? slen1 : slen2;
                for (int w = 0; w < 3; ++w) {
                    s[sfb][w] = int(GetBits(d, bit, len));
                }
            }
            s[12][0] = s[12][1] = s[12][2] = 0;
        } else {
            static const int kGroupStart[5] = {0, 6, 11, 16, 21};
            for (int grp = 0; grp < 4; ++grp) {
                // In the second granule a set bit means that this group of bands keeps the first
                // granule's values. They are still in aLong, which therefore must not be cleared
                // between granules.
                bool reuse = granule == 1 && (aScfsi[ch] & (8 >> grp));
                if (reuse) {
                    continue;
                }
                int len = grp < 2 ? slen1 : slen2;
                for (int sfb = kGroupStart[grp]; sfb < kGroupStart[grp + 1]; ++sfb) {
                    l[sfb] = int(GetBits(d, bit, len));
                }
            }
            // The top band has no transmitted scale factor. A zero lets Requantize loop over it
            // like the others.
            l[21] = 0;
        }
        return;
    }
    // MPEG-2 and 2.5: the partition of scalefac_compress.
    int slen[4] = {};
    // The selector encodes up to four field widths and a row of the partition table: rows 0-2 for
    // ordinary channels, 3-5 for an intensity-coded right channel. An ordinary selector of 300
    // gives 300 >> 4 = 18, hence widths 3, 3, 3, 0 and row 0.
    int row = 0;
    int sfc = g.nScalefacCompress;
    if (g.nIntensityScale != 2) {
        if (sfc < 180) {
            slen[0] = sfc / 36; slen[1] = (sfc % 36) / 6; slen[2] = (sfc % 36) % 6; row = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc % 64) >> 4; slen[1] = (sfc % 16) >> 2; slen[2] = sfc % 4; row = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3; slen[1] = sfc % 3; row = 5;
        }
    } else if (sfc < 400) {
        slen[0] = (sfc >> 4) / 5; slen[1] = (sfc >> 4) % 5; slen[2] = (sfc & 15) >> 2; slen[3] = sfc & 3;
        row = 0;
    } else if (sfc < 500) {
        sfc -= 400;
        slen[0] = (sfc >> 2) / 5; slen[1] = (sfc >> 2) % 5; slen[2] = sfc & 3; row = 1;
    } else {
        sfc -= 500;
        slen[0] = sfc / 3; slen[1] = sfc % 3; row = 2;
    }
    int kind = g.nBlockType == 2 ? (g.nMixed ? 2 : 1) : 0;
    const uint8_t* nr = kSfbPartitions[row * 3 + kind];
    // The values in reading order, then spread over the bands.
    int values[40] = {};
    int maxes[40] = {};
    int n = 0;
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < nr[p] && n < 39; ++i, ++n) {
            values[n] = int(GetBits(d, bit, slen[p]));
            // The largest value the field can hold: 7 for 3 bits. Stereo takes an intensity
            // position equal to it to mean that the band is not intensity coded.
            maxes[n] = (1 << slen[p]) - 1;
        }
    }
    int* isMax = aIsMax[ch];
    n = 0;
    if (kind == 0) {
        for (int sfb = 0; sfb < 21; ++sfb, ++n) {
            l[sfb] = values[n];
            isMax[sfb] = maxes[n];
        }
        l[21] = 0;
        isMax[21] = isMax[20];
    } else {
        int sfb = 0;
        if (kind == 2) {
            for (; sfb < 6; ++sfb, ++n) {
                l[sfb] = values[n];
                isMax[sfb] = maxes[n];
            }
            sfb = 3;
        }
        for (; sfb < 12; ++sfb) {
            for (int w = 0; w < 3; ++w, ++n) {
                s[sfb][w] = values[n];
                // Short bands are stored after the 22 long ones, and Stereo looks them up with the
                // same offset of 22.
                isMax[22 + sfb] = maxes[n];
            }
        }
        s[12][0] = s[12][1] = s[12][2] = 0;
        isMax[22 + 12] = isMax[22 + 11];
    }
}

// Decodes the value pairs of three regions, then quadruples of values up to 1, and fills the
// remainder with zeros. The result is the line from which all are zero, which DecodeFrame keeps in
// nNonZero to shorten later steps. `bit` is a copy; the caller finds the next channel's data from
// the coded length.
int LMP3Decoder::ReadHuffman(int ch, const LMP3GranuleInfo& g, uint32_t bit, uint32_t end)
{
    // Each value is stored as |value|^(4/3) with its sign; requantisation then only scales bands.
    float* v = aSpectrum[ch];
    const float* pow43 = gTables.aPow43;
    const unsigned char* d = aMain;
    int line = 0;
    // The 9-bit field can claim up to 511 pairs, or 1022 lines, so it is capped at the 576 that
    // exist.
    const int bigEnd = std::min(g.nBigValues * 2, 576);
    const int regionEnd[3] = {std::min(g.nRegion1Start, bigEnd), std::min(g.nRegion2Start, bigEnd), bigEnd};
    for (int r = 0; r < 3; ++r) {
        int stop = std::max(regionEnd[r], line);
        int tableNumber = g.aTableSelect[r];
        const BigValueTable& bt = kBigValueTables[tableNumber];
        int tree = tableNumber < 16 ? tableNumber : tableNumber < 24 ? 16 : 24;
        // A table without codes consumes no bits; its whole region is zero.
        if (bt.nSide == 0) {
            for (; line < stop; ++line) {
                v[line] = 0;
            }
            continue;
        }
        const HuffLookup& h = gTables.aBig[tree];
        const int linbits = bt.nLinBits;
        while (line < stop) {
            if (bit >= end) {
                // The granule's bits ran out: whatever is left is silent.
                for (; line < 576; ++line) {
                    v[line] = 0;
                }
                return 576;
            }
            // One look-up gives the code and both signs, unless a value escapes to linbits.
            uint32_t w = Peek32(d, bit);
            uint32_t e = h.aEntries[w >> (32 - kRootBits)];
            // The lookup's first 10 bits led to a link, so the next subBits bits index the
            // sub-table. Both parts come from the same 32 bits already peeked.
            if (e & 0x80000000u) {
                int subBits = (e >> 16) & 0x1F;
                e = h.aEntries[(e & 0xFFFF) + ((w << kRootBits) >> (32 - subBits))];
                bit += kRootBits;
            }
            bit += (e >> 16) & 0x1F;
            float fx, fy;
            if (!(e & kEscapeFlag)) {
                fx = gTables.aPow43Signed[(e >> 8) & 31];
                fy = gTables.aPow43Signed[e & 31];
            } else {
                int x = int((e >> 8) & 31) - 15;
                int y = int(e & 31) - 15;
                // The order in the stream is x's linbits, x's sign, y's linbits, y's sign. A value
                // of 15 is always extended, even if its linbits are zero, and a zero has no sign
                // bit.
                if (x == 15) {
                    x += int(GetBits(d, bit, linbits));
                }
                fx = pow43[x];
                if (x && GetBits(d, bit, 1)) {
                    fx = -fx;
                }
                if (y == 15) {
                    y += int(GetBits(d, bit, linbits));
                }
                fy = pow43[y];
                if (y && GetBits(d, bit, 1)) {
                    fy = -fy;
                }
            }
            v[line] = fx;
            v[line + 1] = fy;
            line += 2;
        }
    }
    // Count1 quadruples.
    while (line <= 572 && bit < end) {
        uint32_t before = bit;
        float vals[4];
        if (g.nCount1Table) {
            // Table B: the four bits inverted, each non-zero value followed by its sign.
            uint32_t w = Peek32(d, bit);
            // Peeked bits 1010 give q = 5, or 0101: the second and fourth values are non-zero, and
            // two sign bits follow.
            uint32_t q = 15 - (w >> 28);
            w <<= 4;
            bit += 4;
            for (int i = 0; i < 4; ++i) {
                float a = 0;
                if ((q >> (3 - i)) & 1) {
                    a = (w & 0x80000000u) ? -1.0f : 1.0f;
                    w <<= 1;
                    ++bit;
                }
                vals[i] = a;
            }
        } else {
            uint32_t w = Peek32(d, bit);
            // No link test is needed: the longest code of this table has 6 bits and four signs
            // make 10, exactly kRootBits. A smaller root would need one.
            uint32_t e = gTables.count1A.aEntries[w >> (32 - kRootBits)];
            bit += (e >> 16) & 0x1F;
            for (int i = 0; i < 4; ++i) {
                vals[i] = float(int((e >> (6 - 2 * i)) & 3) - 1);
            }
        }
        // A quadruple that runs past the granule's end is not real data, so it is dropped and its
        // lines become zero.
        if (bit > end) {
            bit = before;
            break;
        }
        v[line] = vals[0];
        v[line + 1] = vals[1];
        v[line + 2] = vals[2];
        v[line + 3] = vals[3];
        line += 4;
    }
    int used = line;
    for (; line < 576; ++line) {
        v[line] = 0;
    }
    return used;
}

// Scales each band by 2^(q/4), since ReadHuffman has already raised the values to 4/3. A global
// gain of 210 is neutral. Gain 214 with a scale factor of 3 and nScalefacScale 0 gives q = 4 - 2 x
// 3 = -2, a factor of about 0.707.
void LMP3Decoder::Requantize(int ch, const LMP3GranuleInfo& g)
{
    float* x = aSpectrum[ch];
    const int limit = nNonZero[ch];
    const int base = g.nGlobalGain - 210;
    const int shift = 2 * (1 + g.nScalefacScale);
    auto gain = [](int q) {
        q = std::clamp(q, kQuarterMin, kQuarterMax);
        return gTables.aQuarter[q - kQuarterMin];
    };
    auto scale = [x](int from, int to, float f) {
        for (int i = from; i < to; ++i) {
            x[i] *= f;
        }
    };
    const int16_t* longBands = kBandLong[nVersion][nRateIndex];
    const int16_t* shortBands = kBandShort[nVersion][nRateIndex];
    int line = 0;
    int firstShort = 0;
    if (g.nBlockType != 2 || g.nMixed) {
        // In a mixed block the long bands stop where short band 3 begins, and the loop below
        // continues from there.
        int longEnd = g.nBlockType == 2 ? shortBands[3] * 3 : 576;
        for (int sfb = 0; sfb < 22 && line < limit && line < longEnd; ++sfb) {
            int sf = aLong[ch][sfb] + (g.nPreflag ? kPretab[sfb] : 0);
            int stop = std::min({int(longBands[sfb + 1]), longEnd, limit});
            scale(line, stop, gain(base - shift * sf));
            line = std::max(line, stop);
        }
        firstShort = 3;
        line = std::max(line, std::min(limit, longEnd));
    }
    if (g.nBlockType == 2) {
        for (int sfb = firstShort; sfb < 13 && line < limit; ++sfb) {
            int width = shortBands[sfb + 1] - shortBands[sfb];
            // The three windows of a band still lie one after another here, because Reorder runs
            // later. Each has its own gain, whose unit of 8 quarter steps is a factor of 4.
            for (int w = 0; w < 3 && line < limit; ++w) {
                int stop = std::min(line + width, limit);
                scale(line, stop, gain(base - 8 * g.aSubblockGain[w] - shift * aShort[ch][sfb][w]));
                line = stop;
            }
        }
    }
}

// Turns the coded pair into left and right, in place. It runs after both channels are requantised
// and before Reorder, as the band and window positions below assume the coded order.
void LMP3Decoder::Stereo(const LMP3Header& header, const LMP3GranuleInfo& right)
{
    float* l = aSpectrum[0];
    float* r = aSpectrum[1];
    const bool ms = (header.nModeExtension & 2) != 0;
    const bool intensity = (header.nModeExtension & 1) != 0;
    const int limit = std::max(nNonZero[0], nNonZero[1]);
    const float rs = float(M_SQRT1_2);
    if (!intensity) {
        if (ms) {
            for (int i = 0; i < limit; ++i) {
                float m = l[i], s = r[i];
                l[i] = (m + s) * rs;
                r[i] = (m - s) * rs;
            }
            nNonZero[0] = nNonZero[1] = limit;
        }
        return;
    }
    // Intensity positions per line (-1: not intensity coded), from the right channel's scale
    // factors above its last non-zero value.
    signed char pos[576];
    std::memset(pos, -1, sizeof pos);
    const bool mpeg1 = header.nVersion == 0;
    const int16_t* longBands = kBandLong[nVersion][nRateIndex];
    const int16_t* shortBands = kBandShort[nVersion][nRateIndex];
    // An illegal position marks a band without intensity coding: 7 in MPEG-1, otherwise the
    // largest value of the field as noted by ReadScaleFactors.
    auto legal = [&](int p, int band) { return mpeg1 ? p < 7 : p != aIsMax[1][band]; };
    if (right.nBlockType != 2) {
        int last = -1;
        for (int i = nNonZero[1] - 1; i >= 0; --i) {
            if (r[i] != 0) {
                last = i;
                break;
            }
        }
        for (int sfb = 0; sfb < 22; ++sfb) {
            // A band that starts at or below the right channel's last non-zero line carries real
            // right-channel data, so it is not intensity coded.
            if (longBands[sfb] <= last) {
                continue;
            }
            // The top band has no scale factor of its own and takes the position of the one below.
            int band = sfb == 21 ? 20 : sfb;
            int p = aLong[1][band];
            if (legal(p, band)) {
                for (int i = longBands[sfb]; i < longBands[sfb + 1]; ++i) {
                    pos[i] = (signed char)p;
                }
            }
        }
    } else {
        int first = right.nMixed ? 3 : 0;
        // Each short window has its own limit, so one window can be intensity coded in a band
        // where another is not.
        for (int w = 0; w < 3; ++w) {
            int lastBand = first - 1;
            for (int sfb = first; sfb < 13; ++sfb) {
                int width = shortBands[sfb + 1] - shortBands[sfb];
                int start = shortBands[sfb] * 3 + w * width;
                for (int i = 0; i < width; ++i) {
                    if (r[start + i] != 0) {
                        lastBand = sfb;
                        break;
                    }
                }
            }
            for (int sfb = lastBand + 1; sfb < 13; ++sfb) {
                int band = sfb == 12 ? 11 : sfb;
                int p = aShort[1][band][w];
                if (!legal(p, 22 + band)) {
                    continue;
                }
                int width = shortBands[sfb + 1] - shortBands[sfb];
                int start = shortBands[sfb] * 3 + w * width;
                for (int i = 0; i < width; ++i) {
                    pos[start + i] = (signed char)p;
                }
            }
        }
    }
    // The attenuation per step outside MPEG-1. Odd positions weaken the left side and even ones
    // the right: with 1/sqrt(2), position 3 halves the left channel and position 4 the right.
    float io = right.nIntensityScale == 1 ? float(M_SQRT1_2) : float(std::pow(2.0, -0.25));
    for (int i = 0; i < 576; ++i) {
        int p = pos[i];
        if (p < 0) {
            // Lines outside the intensity bands can still be mid/side coded in the same frame.
            if (ms && i < limit) {
                float m = l[i], s = r[i];
                l[i] = (m + s) * rs;
                r[i] = (m - s) * rs;
            }
            continue;
        }
        float kl, kr;
        if (mpeg1) {
            kl = gTables.aIsRatio[std::min(p, 6)][0];
            kr = gTables.aIsRatio[std::min(p, 6)][1];
        } else if (p == 0) {
            kl = kr = 1;
        } else if (p & 1) {
            kl = std::pow(io, float((p + 1) / 2));
            kr = 1;
        } else {
            kl = 1;
            kr = std::pow(io, float(p / 2));
        }
        float value = l[i];
        l[i] = value * kl;
        r[i] = value * kr;
    }
    // The right channel now has values above its former limit, so the old counts would cut them
    // off.
    nNonZero[0] = nNonZero[1] = 576;
}

void LMP3Decoder::Reorder(int ch, const LMP3GranuleInfo& g)
{
    if (g.nBlockType != 2) {
        return;
    }
    const int16_t* shortBands = kBandShort[nVersion][nRateIndex];
    float* x = aSpectrum[ch];
    int first = g.nMixed ? 3 : 0;
    int startLine = shortBands[first] * 3;
    if (nNonZero[ch] <= startLine) {
        return;
    }
    for (int sfb = first; sfb < 13; ++sfb) {
        int s = shortBands[sfb];
        int width = shortBands[sfb + 1] - s;
        for (int w = 0; w < 3; ++w) {
            for (int f = 0; f < width; ++f) {
                aScratch[3 * (s + f) + w] = x[3 * s + w * width + f];
            }
        }
    }
    std::memcpy(x + startLine, aScratch + startLine, sizeof(float) * (576 - startLine));
    // Interleaving spreads the values over each band, so the earlier count no longer bounds them.
    nNonZero[ch] = 576;
}

// Turns each subband's 18 lines into 18 time samples: inverse transform, window, then overlap-add
// with the second half kept from the previous granule. It must run for each granule in order,
// since aOverlap is replaced each time.
MP3_VECTOR_CLONES void LMP3Decoder::Hybrid(int ch, const LMP3GranuleInfo& g)
{
    float* x = aSpectrum[ch];
    const Tables& t = gTables;
    const int16_t* shortBands = kBandShort[nVersion][nRateIndex];
    const int longSubbands = g.nBlockType != 2 ? 32 : g.nMixed ? shortBands[3] * 3 / 18 : 0;
    // Alias reduction across the subband boundaries of the long part.
    int used = (nNonZero[ch] + 17) / 18;
    // In long blocks the last butterfly joins the last used subband to the empty one above and
    // puts values into it. That is why `active` is used + 1 further down. A mixed block stops
    // within its long part.
    int boundaries = std::min(longSubbands == 32 ? used : longSubbands - 1, 31);
    if (longSubbands > 0 && longSubbands < 32) {
        boundaries = std::min(boundaries, longSubbands - 1);
    }
    for (int sb = 1; sb <= boundaries; ++sb) {
        float* a = x + 18 * sb - 1;
        float* b = x + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            float u = a[-i], d = b[i];
            a[-i] = u * t.aCs[i] - d * t.aCa[i];
            b[i] = d * t.aCs[i] + u * t.aCa[i];
        }
    }
    int active = g.nBlockType == 2 ? (nNonZero[ch] + 17) / 18 : std::min(used + 1, 32);
    active = std::min(std::max(active, 0), 32);
    for (int sb = 0; sb < 32; ++sb) {
        float* overlap = aOverlap[ch][sb];
        float out[18];
        // A subband without input would transform to zeros, so only the saved overlap comes out,
        // and nothing is left for the next granule.
        if (sb >= active) {
            for (int i = 0; i < 18; ++i) {
                out[i] = overlap[i];
                overlap[i] = 0;
            }
        } else {
            const float* in = x + 18 * sb;
            // The long subbands of a mixed block use the normal window, not the short one that the
            // block type names.
            int type = sb < longSubbands ? (g.nBlockType == 2 ? 0 : g.nBlockType) : 2;
            float z[36];
            if (type != 2) {
                float u[18] = {};
                for (int k = 0; k < 18; ++k) {
                    float xk = in[k];
                    const float* row = t.aImdctLong[k];
                    for (int o = 0; o < 18; ++o) {
                        u[o] += xk * row[o];
                    }
                }
                for (int i = 0; i < 9; ++i) {
                    z[i] = u[i];
                    z[17 - i] = -u[i];
                    z[18 + i] = u[9 + i];
                    z[35 - i] = u[9 + i];
                }
                const float* w = t.aLongWindow[type];
                for (int i = 0; i < 36; ++i) {
                    z[i] *= w[i];
                }
            } else {
                std::memset(z, 0, sizeof z);
                for (int w = 0; w < 3; ++w) {
                    float y[12] = {};
                    for (int k = 0; k < 6; ++k) {
                        float xk = in[3 * k + w];
                        for (int i = 0; i < 12; ++i) {
                            y[i] += xk * t.aImdctShort[k][i];
                        }
                    }
                    for (int i = 0; i < 12; ++i) {
                        // The short windows cover samples 6-17, 12-23 and 18-29 of the 36 and
                        // overlap each other by half. The first and last six samples stay zero.
                        z[6 + 6 * w + i] += y[i] * t.aShortWindow[i];
                    }
                }
            }
            for (int i = 0; i < 18; ++i) {
                out[i] = z[i] + overlap[i];
                overlap[i] = z[18 + i];
            }
        }
        // The polyphase filter bank reverses the frequency order of odd subbands; negating their
        // odd samples undoes it.
        if (sb & 1) {
            for (int i = 1; i < 18; i += 2) {
                out[i] = -out[i];
            }
        }
        for (int i = 0; i < 18; ++i) {
            // Stored by time slot first, so that Synthesize gets the 32 subband values of a slot
            // side by side.
            aSubband[ch][i][sb] = out[i];
        }
    }
}

// Turns 18 slots of 32 subband values into 576 samples, written `stride` apart. It returns the new
// history index instead of storing it, because both channels must start from the same nSynthIndex.
MP3_VECTOR_CLONES int LMP3Decoder::Synthesize(int ch, int* output, int stride)
{
    const Tables& t = gTables;
    float* buf = aSynth[ch];
    int index = nSynthIndex;
    for (int slot = 0; slot < 18; ++slot) {
        // The history grows downwards, newest block first. When no room is left, the newest 960
        // values move to the top at 1088-2047, and the new block goes in front of them at 1024.
        index -= 64;
        if (index < 0) {
            std::memmove(buf + 1088, buf, sizeof(float) * 960);
            index = 1024;
        }
        float d[32];
        Dct<32>(aSubband[ch][slot], d);
        float* v = buf + index;
        // The 64 new values need only the 32 transform outputs, since the cosine repeats with
        // changed sign: v[0] is d[16], v[16] is zero, v[17] is -d[31] and v[48] is -d[0].
        for (int i = 0; i <= 16; ++i) {
            v[i] = i == 16 ? 0.0f : d[16 + i];
        }
        for (int i = 17; i <= 48; ++i) {
            v[i] = -d[48 - i];
        }
        for (int i = 49; i < 64; ++i) {
            v[i] = -d[i - 48];
        }
        float acc[32] = {};
        // Of the 16 blocks in the history, even ones contribute their first 32 values and odd ones
        // their last 32, hence the offsets of 128i and 128i + 96.
        for (int i = 0; i < 8; ++i) {
            const float* v1 = v + 128 * i;
            const float* v2 = v + 128 * i + 96;
            const float* w1 = t.aWindow1[i];
            const float* w2 = t.aWindow2[i];
            for (int j = 0; j < 32; ++j) {
                acc[j] += v1[j] * w1[j] + v2[j] * w2[j];
            }
        }
        int* out = output + slot * 32 * stride;
        for (int j = 0; j < 32; ++j) {
            // Limits the value to 2^30 so that the conversion to int is defined. This lies far
            // above full scale, so loud peaks are passed on unclipped.
            float s = std::clamp(acc[j], -1073741824.0f, 1073741824.0f);
            out[j * stride] = int(s);
        }
    }
    return index;
}

// Returns 1 when samples were written, 0 when earlier main data is lacking, and -1 for a frame it
// refuses; a refusal leaves the kept main data and filter histories as they were. `payload` starts
// at the side information and `size` includes it. `output` needs 576 x granules x channels ints,
// 2304 for MPEG-1 in stereo.
int LMP3Decoder::DecodeFrame(const LMP3Header& header, const unsigned char* payload, int size, int* output,
                             int channels)
{
    if (header.nVersion > 2 || header.nSampleRateIndex > 2) {
        return -1;
    }
    // Set before ReadSideInfo, which picks its band tables and field counts by them.
    nVersion = header.nVersion;
    nRateIndex = header.nSampleRateIndex;
    nChannelsCoded = header.IsMono() ? 1 : 2;
    const int sideLength = header.GetSideInfoLength();
    if (size < sideLength) {
        return -1;
    }
    int mainSize = size - sideLength;
    if (mainSize > kMP3MaxMainData) {
        return -1;
    }
    int mainDataBegin = 0;
    if (!ReadSideInfo(header, payload, mainDataBegin)) {
        return -1;
    }
    // The bit reservoir: keep what this frame reaches back to, then append its own main data.
    int keep = std::min(mainDataBegin, nMainBytes);
    if (keep > 0) {
        std::memmove(aMain, aMain + nMainBytes - keep, size_t(keep));
    }
    std::memcpy(aMain + keep, payload + sideLength, size_t(mainSize));
    nMainBytes = keep + mainSize;
    std::memset(aMain + nMainBytes, 0, kPadBytes);
    // Checked only after the frame's own data is stored, so that the next frames can still reach
    // back to it.
    if (keep < mainDataBegin) {
        return 0;
    }
    const uint32_t mainBits = uint32_t(nMainBytes) * 8;
    uint32_t start = 0;
    const int granules = header.nVersion == 0 ? 2 : 1;
    const int spf = granules * 576;
    (void)spf;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nChannelsCoded; ++ch) {
            const LMP3GranuleInfo& g = aInfo[gr][ch];
            uint32_t bit = std::min(start, mainBits);
            uint32_t end = std::min(bit + uint32_t(g.nPart23Length), mainBits);
            // Moves on by the coded length, not by the bits actually read, so a damaged or padded
            // channel does not shift the ones after it.
            start = bit + uint32_t(g.nPart23Length);
            ReadScaleFactors(header, gr, ch, bit, end);
            nNonZero[ch] = ReadHuffman(ch, g, bit, end);
            Requantize(ch, g);
        }
        if (nChannelsCoded == 2 && header.nMode == 1 && header.nModeExtension != 0) {
            Stereo(header, aInfo[gr][1]);
        }
        for (int ch = 0; ch < nChannelsCoded; ++ch) {
            Reorder(ch, aInfo[gr][ch]);
            Hybrid(ch, aInfo[gr][ch]);
        }
        int* out = output + gr * 576 * channels;
        if (nChannelsCoded == 1) {
            nSynthIndex = Synthesize(0, out, channels);
            // Synthesize filled only every second place, so each sample is copied to its
            // right-hand neighbour.
            if (channels == 2) {
                for (int i = 0; i < 576; ++i) {
                    out[2 * i + 1] = out[2 * i];
                }
            }
        } else if (channels == 1) {
            // A two-channel stream into one channel: the left channel (both keep their history).
            Synthesize(1, aDiscard, 1);
            nSynthIndex = Synthesize(0, out, 1);
        } else {
            Synthesize(0, out, 2);
            // The index is stored only after the second channel. Storing it after the first would
            // make this call start one granule off in its history.
            nSynthIndex = Synthesize(1, out + 1, 2);
        }
    }
    return 1;
}
