// ctest-labels: sound acceptance
// The wider sample formats, the G.711 coders against python3's audioop, and the output conversions
// with their rounding and their hold at full scale.
#include <gtest/gtest.h>

#include <llib/sound/lsampleformat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "soundfixtures.h"
#include "testsupport.h"

namespace {

// Checks sample conversions in both directions by comparing their bytes or floats with fixed
// values and with results computed by python3. In and Out wrap the bulk converters, so a test can
// turn a byte string into floats or floats into coded bytes for any format type. For the larger
// comparisons, a small program passed to Python does the same arithmetic on the same input and
// prints its result, which must match in order and size. Python itself expects exit status 0 but
// returns the output either way, so a failed program also shows up as a mismatch in the caller.
std::string Python(const std::string& program, const std::string& input = std::string())
{
    auto r = qtest::Run({"python3", "-W", "ignore", "-c", program}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The count is rounded down to whole samples, so trailing bytes are ignored: 5 bytes of a
// four-byte format give one sample. T must be named by the caller, as it cannot be deduced from
// the argument.
template <class T>
std::vector<float> In(const std::string& bytes)
{
    size_t n = bytes.size() / sizeof(T);
    std::vector<float> out(n);
    ConvertSamplesIn<T>(out.data(), reinterpret_cast<const T*>(bytes.data()), static_cast<long long>(n));
    return out;
}

// The string gets its full size first because the converter writes straight into its storage,
// sizeof(T) bytes for each input value.
template <class T>
std::string Out(const std::vector<float>& in)
{
    std::string bytes(in.size() * sizeof(T), '\0');
    ConvertSamplesOut<T>(reinterpret_cast<T*>(bytes.data()), in.data(), static_cast<long long>(in.size()));
    return bytes;
}

// Digits follow memory order, so a little-endian 16-bit 0x7fff appears as "ff7f".
std::string Hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    // The bytes must be unsigned here: a negative char would shift to a negative index into the
    // digit table.
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

}  // namespace

TEST(SampleFormatIn, WideFormatsMatchPython)
{
    // The fixed seed repeats the same input on every run, so a mismatch can be reproduced.
    std::mt19937 rng(11);
    std::string bytes(8 * 600, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // Extremes of every width, and float patterns that are ordinary numbers in both byte orders.
    const unsigned char extremes[] = {0x00, 0xff, 0x80, 0x7f, 0x00, 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x7f};
    std::memcpy(bytes.data(), extremes, sizeof extremes);
    std::string floats, doubles;
    for (int i = 0; i < 300; ++i) {
        // The first factor lies in -1 to 1 and the exponent in -2 to 2, so magnitudes reach 4 and
        // cover values beyond full scale. The compiler may choose the order of the two rng()
        // calls; both sides still get the same bytes.
        float f = std::ldexp(static_cast<float>(rng() % 20001) / 10000.0f - 1.0f, static_cast<int>(rng() % 5) - 2);
        // The factor gives the doubles digits that a float cannot hold, so narrowing them has to
        // round.
        double d = static_cast<double>(f) * 1.000000123;
        floats.append(reinterpret_cast<const char*>(&f), 4);
        doubles.append(reinterpret_cast<const char*>(&d), 8);
    }
    // Reverses each group of w bytes, so the byte-swapped formats read the same numbers as the
    // native ones and can share their expected values.
    auto swapped = [](std::string s, size_t w) {
        for (size_t i = 0; i + w <= s.size(); i += w) std::reverse(s.begin() + i, s.begin() + i + w);
        return s;
    };
    // The order of these parts has to match the order in which the program below appends to out.
    std::string ours = sndtest::FloatsToBytes(In<LSFU8>(bytes)) + sndtest::FloatsToBytes(In<LSF20>(bytes)) +
                       sndtest::FloatsToBytes(In<LSF32>(bytes)) + sndtest::FloatsToBytes(In<LSFBE32>(bytes)) +
                       sndtest::FloatsToBytes(In<LSFF32>(floats)) + sndtest::FloatsToBytes(In<LSFFRE32>(swapped(floats, 4))) +
                       sndtest::FloatsToBytes(In<LSFF64>(doubles)) + sndtest::FloatsToBytes(In<LSFFRE64>(swapped(doubles, 8)));
    // Rounding steps matter because the results are compared bit by bit. The 20-bit case rounds
    // the integer to a float before dividing by 524287, while the 32-bit cases divide in double
    // precision and round once. Floats and doubles are emitted twice, for the native and the
    // swapped format.
    const std::string program = R"(
import struct, sys, base64
raw, fl, db = [base64.b64decode(x) for x in sys.stdin.read().split()]
def f32(x): return struct.pack('<f', x)
def q(a, b): return struct.unpack('<f', struct.pack('<f', a / b))[0]
out = b''.join(f32(q(((v - 128 + 128) % 256) - 128, 127.0)) for v in raw)
def r32(v): return struct.unpack('<f', struct.pack('<f', v))[0]
out += b''.join(f32(q(r32(v), 524287.0)) for v in struct.unpack('<%di' % (len(raw) // 4), raw))
out += b''.join(f32(v / 2147483647.0) for v in struct.unpack('<%di' % (len(raw) // 4), raw))
out += b''.join(f32(v / 2147483647.0) for v in struct.unpack('>%di' % (len(raw) // 4), raw))
out += fl + fl
out += b''.join(f32(v) for v in struct.unpack('<%dd' % (len(db) // 8), db)) * 2
sys.stdout.buffer.write(out)
)";
    // The program splits its input at whitespace into three parts, so the encoded text must not be
    // wrapped into lines.
    auto b64 = [](const std::string& s) {
        auto r = qtest::Run({"base64", "-w0"}, s);
        return r.out;
    };
    std::string want = Python(program, b64(bytes) + " " + b64(floats) + " " + b64(doubles));
    // This has to be fatal, since the loop below indexes both lists by the length of the first.
    ASSERT_EQ(ours.size(), want.size());
    auto a = sndtest::BytesToFloats(ours), b = sndtest::BytesToFloats(want);
    size_t mismatches = 0;
    // Comparing bytes instead of values also tells 0.0 from -0.0.
    for (size_t i = 0; i < a.size(); ++i) mismatches += std::memcmp(&a[i], &b[i], 4) != 0;
    EXPECT_EQ(mismatches, 0u);
}

TEST(SampleFormatIn, EdgeValues)
{
    struct Case {
        const char* name;
        std::vector<float> got;
        float want;
    };
    // Unsigned bytes are centred on 128 and divided by 127, so 0 gives -128/127, slightly below
    // -1, and 255 gives exactly 1. Both G.711 laws divide by 32256, which A-law reaches but mu-law
    // does not, as its peak is 32124. The literals with zero bytes need an explicit length, or the
    // string would end at the first of them.
    const Case cases[] = {
        {"u8 0", In<LSFU8>(std::string(1, '\x00')), -128.0f / 127.0f},
        {"u8 128", In<LSFU8>(std::string(1, '\x80')), 0.0f},
        {"u8 255", In<LSFU8>(std::string(1, '\xff')), 1.0f},
        {"alaw d5", In<LSFALAW>(std::string(1, '\xd5')), 8.0f / 32256.0f},
        {"alaw 55", In<LSFALAW>(std::string(1, '\x55')), -8.0f / 32256.0f},
        {"alaw aa", In<LSFALAW>(std::string(1, '\xaa')), 1.0f},
        {"alaw 2a", In<LSFALAW>(std::string(1, '\x2a')), -1.0f},
        {"ulaw ff", In<LSFULAW>(std::string(1, '\xff')), 0.0f},
        {"ulaw 7f", In<LSFULAW>(std::string(1, '\x7f')), 0.0f},
        {"ulaw 80", In<LSFULAW>(std::string(1, '\x80')), 32124.0f / 32256.0f},
        {"ulaw 00", In<LSFULAW>(std::string(1, '\x00')), -32124.0f / 32256.0f},
        // Float samples that are not numbers (or too large for a float) read as silence.
        {"float NaN", In<LSFF32>(std::string("\x00\x00\xc0\x7f", 4)), 0.0f},
        {"float +inf", In<LSFF32>(std::string("\x00\x00\x80\x7f", 4)), 0.0f},
        {"float -inf, big-endian", In<LSFFRE32>(std::string("\xff\x80\x00\x00", 4)), 0.0f},
        {"float 0.5 kept", In<LSFF32>(std::string("\x00\x00\x00\x3f", 4)), 0.5f},
        {"double NaN", In<LSFF64>(std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8)), 0.0f},
        {"double 1e300", In<LSFF64>(std::string("\x9c\x75\x00\x88\x3c\xe4\x37\x7e", 8)), 0.0f},
        {"double -inf, big-endian", In<LSFFRE64>(std::string("\xff\xf0\x00\x00\x00\x00\x00\x00", 8)), 0.0f},
    };
    // at() throws on an empty result instead of reading past its end.
    for (const auto& c : cases) EXPECT_EQ(c.got.at(0), c.want) << c.name;
}

// Every code decodes to audioop's 16-bit value on the scale where A-law full scale is 32256.
TEST(G711, EveryCodeDecodesAsAudioop)
{
    std::string codes;
    for (int i = 0; i < 256; ++i) codes += static_cast<char>(i);
    auto a = In<LSFALAW>(codes), u = In<LSFULAW>(codes);
    // Scaling back by 32256 recovers the integers, written one pair per line just as Python's
    // print(a, u) does.
    std::string ours;
    for (int i = 0; i < 256; ++i)
        ours += std::to_string(std::lround(a[i] * 32256.0)) + " " + std::to_string(std::lround(u[i] * 32256.0)) + "\n";
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(a[i], static_cast<float>(LG711ALawToLinear(static_cast<unsigned char>(i))) / 32256.0f);
        EXPECT_EQ(u[i], static_cast<float>(LG711ULawToLinear(static_cast<unsigned char>(i))) / 32256.0f);
    }
    std::string want = Python(R"(
import audioop, struct
for i in range(256):
    a = struct.unpack('<h', audioop.alaw2lin(bytes([i]), 2))[0]
    u = struct.unpack('<h', audioop.ulaw2lin(bytes([i]), 2))[0]
    print(a, u)
)");
    EXPECT_EQ(ours, want);
}

// audioop codes 16-bit integers; the float given for integer v is the middle of the cell the
// standard encoder files v under: [v, v + 1) for A-law, and for mu-law the 14-bit step that v falls
// in after the arithmetic shift by two (nudged half a unit away from zero so truncation lands on it).
TEST(G711, EncodingEveryInt16AgreesWithAudioop)
{
    std::vector<float> al, ul;
    // The counter is an int because a 16-bit one could never exceed 32767 and end the loop.
    for (int v = -32768; v <= 32767; ++v) {
        al.push_back(static_cast<float>((v + 0.5) / 32256.0));
        // The shift rounds towards minus infinity: 5 gives p = 1 and the value 4.5, while -5 gives
        // p = -2 and the value -8.5.
        int p = v >> 2;
        ul.push_back(static_cast<float>((4.0 * p + (p >= 0 ? 0.5 : -0.5)) / 32256.0));
    }
    std::string ours = Out<LSFALAW>(al) + Out<LSFULAW>(ul);
    std::string want = Python(R"(
import audioop, struct, sys
pcm = struct.pack('<65536h', *range(-32768, 32768))
sys.stdout.buffer.write(audioop.lin2alaw(pcm, 2) + audioop.lin2ulaw(pcm, 2))
)");
    ASSERT_EQ(ours.size(), want.size());
    int bad = 0;
    // The first 65536 bytes are A-law and the rest mu-law, so index 65536 is mu-law for -32768.
    // Only the first four mismatches are printed, but all are counted.
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != want[i] && ++bad < 5)
            ADD_FAILURE() << (i < 65536 ? "A-law " : "mu-law ") << static_cast<int>(i % 65536) - 32768 << ": "
                          << Hex(ours.substr(i, 1)) << " vs " << Hex(want.substr(i, 1));
    EXPECT_EQ(bad, 0);
    // Round trip: a code's own value encodes back to the code.
    std::string codes;
    for (int i = 0; i < 256; ++i) codes += static_cast<char>(i);
    auto a = In<LSFALAW>(codes), u = In<LSFULAW>(codes);
    std::string ra = Out<LSFALAW>(a), ru = Out<LSFULAW>(u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(ra[i]), i) << "A-law code " << i;
        // 0x7f is negative zero: its value 0.0 encodes as positive zero 0xff.
        EXPECT_EQ(static_cast<unsigned char>(ru[i]), i == 0x7f ? 0xff : i) << "mu-law code " << i;
    }
}

TEST(G711, EncodingEdgeValues)
{
    struct Case {
        float x;
        unsigned char alaw, ulaw;
    };
    // On the 32256 scale -0.000001 is about -0.03 and still gets the code of positive zero, while
    // -0.00001, about -0.32, gets a negative code. Values beyond full scale keep the outermost
    // code, and NaN is coded like 0.0.
    const Case cases[] = {
        {0.0f, 0xd5, 0xff},
        {1.0f, 0xaa, 0x80},
        {1.5f, 0xaa, 0x80},
        {-1.0f, 0x2a, 0x00},
        {-7.0f, 0x2a, 0x00},
        {-0.000001f, 0xd5, 0xff},
        {-0.00001f, 0x55, 0x7f},
        {1e30f, 0xaa, 0x80},
        {-std::numeric_limits<float>::infinity(), 0x2a, 0x00},
        {std::numeric_limits<float>::quiet_NaN(), 0xd5, 0xff},
    };
    for (const auto& c : cases) {
        LSFALAW a{};
        LSFULAW u{};
        // These samples go through Set one at a time, not through the bulk conversion behind Out.
        a.Set(c.x);
        u.Set(c.x);
        EXPECT_EQ(a.v, c.alaw) << c.x;
        EXPECT_EQ(u.v, c.ulaw) << c.x;
    }
}

TEST(SampleFormatOut, EdgeValuesAndFullScaleHold)
{
    struct Case {
        const char* name;
        std::string got;
        std::string want;  // hex
    };
    const float big = 1.5f, inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Full scale is symmetric for 16 and 32 bits: -1 becomes -32767, stored as "0180". The 24-bit
    // form keeps the upper three bytes of the 32-bit value, so -1, which is 0x80000001 there, ends
    // up as 0x800000. Integer formats clamp larger input, whereas floats pass through as they are.
    // NaN becomes silence, which is 0x80 for unsigned bytes.
    const Case cases[] = {
        {"u8 -1 0 1", Out<LSFU8>({-1.0f, 0.0f, 1.0f}), "0180ff"},
        {"u8 beyond full scale", Out<LSFU8>({big, -big, inf, nan}), "ff01ff80"},
        {"16 -1 0 1", Out<LSF16>({1.0f, -1.0f, 0.0f}), "ff7f0180" "0000"},
        {"16 halves round away", Out<LSF16>({2.5f / 32767.0f, -2.5f / 32767.0f}), "0300" "fdff"},
        {"16 beyond full scale", Out<LSF16>({big, -big, 2.0f, -inf, nan}), "ff7f" "0180" "ff7f" "0180" "0000"},
        {"24 -1 and 1", Out<LSFLE24>({-1.0f, 1.0f, 0.0f}), "000080" "ffff7f" "000000"},
        {"24 beyond full scale", Out<LSFLE24>({big, -big, nan}), "ffff7f" "000080" "000000"},
        {"32 -1 and 1", Out<LSF32>({-1.0f, 1.0f}), "01000080" "ffffff7f"},
        {"32 beyond full scale", Out<LSF32>({big, -3.0f, inf}), "ffffff7f" "01000080" "ffffff7f"},
        {"float copied unchanged", Out<LSFF32>({1.5f, -2.0f}), "0000c03f" "000000c0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(c.got), c.want) << c.name;
}

// In-range samples against python3's reading of the rounding rules, in runs longer than a block so
// both the blocks and the remainder are covered.
TEST(SampleFormatOut, IntegerCodingsMatchPython)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(1003);
    for (float& f : x) f = dist(rng);
    // Set after the random fill so that both ends of the range and zero are present in every run.
    x[0] = 1.0f;
    x[1] = -1.0f;
    x[2] = 0.0f;
    std::string ours = Out<LSFU8>(x) + Out<LSF16>(x) + Out<LSFLE24>(x) + Out<LSF32>(x);
    // Unsigned bytes are truncated after adding 128, so 0.5 gives 191.5 and then 191. The wider
    // formats add a half away from zero first, so 0.5 in 16 bits gives 16383.5 and then 16384. The
    // 24-bit bytes are the 32-bit ones without the lowest.
    std::string want = Python(R"(
import struct, sys, math
raw = sys.stdin.buffer.read()
xs = struct.unpack('<%df' % (len(raw) // 4), raw)
def f32(v): return struct.unpack('<f', struct.pack('<f', v))[0]
def away(d): return math.trunc(d + (0.5 if d >= 0 else -0.5))
out = bytes(int(f32(f32(x * 127.0) + 128.0)) & 0xff for x in xs)
out += b''.join(struct.pack('<h', math.trunc(f32(x * 32767.0) + (0.5 if x >= 0 else -0.5))) for x in xs)
out += b''.join(struct.pack('<i', math.trunc(x * 2147483647.0 + (0.5 if x >= 0 else -0.5)))[1:] for x in xs)
out += b''.join(struct.pack('<i', math.trunc(x * 2147483647.0 + (0.5 if x >= 0 else -0.5))) for x in xs)
sys.stdout.buffer.write(out)
)",
                              sndtest::FloatsToBytes(x));
    // Hex keeps a failure message readable, as the raw bytes would not print.
    EXPECT_EQ(Hex(ours), Hex(want));
}
