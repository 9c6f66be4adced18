// ctest-labels: sound acceptance
// Time texts, the dB table, frame/time conversion, buffer measurements and integer sample
// conversion, each checked against python3 computing the same rule independently.
#include <gtest/gtest.h>

#include <llib/sound/ldb.h>
#include <llib/sound/lsampleformat.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/sound/lsoundtime.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "soundfixtures.h"
#include "testsupport.h"

namespace {

// Runs python3 with the program and returns its standard output.
std::string Python(const std::string& program, const std::string& input = std::string())
{
    // The program travels as a single argument, so no shell quoting applies, and the input goes to
    // its standard input.
    auto r = qtest::Run({"python3", "-c", program}, input);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // failed run is reported with its error output, and whatever was printed is still returned.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::vector<std::string> Lines(const std::string& s)
{
    // The newline is stripped and a closing one adds no empty entry: "a\nb\n" gives two lines.
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(SoundTimeText, MatchesPythonFormatting)
{
    // The values sit on the edges of the rounding and of the type. 59994 stays at 59.99 seconds
    // while 59995 carries into the next minute, and LLONG_MIN has no positive counterpart in a
    // long long, though Python's unbounded integers handle it exactly.
    const long long times[] = {0, 1, 999, 1000, 59995, 59994, 61001, -61001, 3599999, 3600000, 86399995, -5, -4,
                               123456789012LL, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1};
    std::string ours, input;
    for (long long t : times) {
        char a[260], b[260], c[260];
        LSoundTime(t)._GetText(a);
        LSoundTime(t)._GetText2(b);
        LSoundTime(t)._GetTextHMMSS(c);
        ours += std::string(a) + "|" + b + "|" + c + "\n";
        input += std::to_string(t) + "\n";
    }
    // The hundredths text adds 5 ms to the magnitude before splitting it, so the carry can reach
    // the seconds, minutes and hours: 59995 + 5 = 60000 gives 0:01:00.00. The other two texts
    // truncate, so the same time reads 0:00:59 without a fraction. The sign comes from the
    // unrounded time, so -4 keeps its minus even though its hundredths are zero.
    const char* program = R"(
import sys
def split(m):
    return m // 3600000, m // 60000 % 60, m // 1000 % 60, m % 1000
for line in sys.stdin:
    t = int(line)
    sign, m = ('-', -t) if t < 0 else ('', t)
    h, mi, s, ms = split(m)
    a = '%s%d:%02d:%02d.%03d' % (sign, h, mi, s, ms)
    h2, mi2, s2, ms2 = split(m + 5)
    b = '%s%d:%02d:%02d.%02d' % (sign, h2, mi2, s2, ms2 // 10)
    c = '%s%d:%02d:%02d' % (sign, h, mi, s)
    print(a + '|' + b + '|' + c)
)";
    EXPECT_EQ(ours, Python(program, input));
    char text[260];
    LSoundTime(59995)._GetText2(text);
    EXPECT_STREQ(text, "0:01:00.00");
    LSoundTime(-61001)._GetText(text);
    EXPECT_STREQ(text, "-0:01:01.001");
}

TEST(DecibelTable, EveryEntryMatchesPythonBitForBit)
{
    const auto& tab = LdB<signed char>::GetTable();
    std::string ours;
    // The counter is an int because a signed char cannot go past 127, so the loop condition would
    // never become false.
    for (int d = -128; d <= 127; ++d) {
        float a = tab[static_cast<signed char>(d)].amplitude, p = tab[static_cast<signed char>(d)].power;
        unsigned ua, up;
        // Comparing the bit patterns as integers keeps decimal formatting from hiding a difference
        // in the last bit.
        std::memcpy(&ua, &a, 4);
        std::memcpy(&up, &p, 4);
        ours += std::to_string(d) + " " + std::to_string(ua) + " " + std::to_string(up) + "\n";
    }
    // Python forms d/20 in single precision, raises 10 to it in double, stores single precision.
    const char* program = R"(
import struct
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def bits(x): return struct.unpack('<I', struct.pack('<f', x))[0]
for d in range(-128, 128):
    if d <= -127:
        a = p = 0.0
    else:
        a = f32(10.0 ** f32(f32(d) / 20.0))
        p = f32(10.0 ** f32(f32(d) / 10.0))
    print(d, bits(a), bits(p))
)";
    EXPECT_EQ(ours, Python(program));
    // Both of the lowest values mean silence: the table holds exact zeros there, not a very small
    // gain.
    EXPECT_EQ(LdB<signed char>(-127).GetGain(), 0.0f);
    EXPECT_EQ(LdB<signed char>(-128).GetGain(), 0.0f);
    EXPECT_EQ(LdB<signed char>(-128).GetPower(), 0.0f);
    EXPECT_EQ(LdB<signed char>(0).GetGain(), 1.0f);
    EXPECT_EQ(LdB<signed char>(0).GetPower(), 1.0f);
}

TEST(DecibelLevel, FromRealNumbersRoundsHalfAwayAndClamps)
{
    // Results stay within -127 to 127, so -200 stops at -127 and -128 is not produced. NaN and
    // minus infinity also end at -127, which has zero gain.
    struct Case {
        double dB;
        int want;
    } cases[] = {{0.0, 0},    {2.5, 3},      {-2.5, -3},   {2.4999, 2}, {-0.5, -1}, {0.49, 0},
                 {126.6, 127}, {300.0, 127}, {-126.7, -127}, {-200.0, -127}, {NAN, -127}, {-INFINITY, -127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dB);
        EXPECT_EQ(LdB<signed char>::FromDB(c.dB).GetValue(), c.want);
    }
}

TEST(FrameTimeConversion, MatchesTruncatingIntegerArithmetic)
{
    // One whole second gives 44100 frames and the remaining 500 ms give 44100 * 500 / 1000 =
    // 22050, together 66150.
    EXPECT_EQ(LSoundConvertMSToSamples64(1500, 44100), 66150);
    EXPECT_EQ(LSoundConvertSamplesToMS64(66150, 44100), 1500);
    EXPECT_EQ(LSoundConvertMSToSamples64(1500, 0), 0);
    EXPECT_EQ(LSoundConvertSamplesToMS64(66150, 0), 0);
    // A negative rate is treated like zero and gives 0 instead of a negative time.
    EXPECT_EQ(LSoundConvertSamplesToMS64(66150, -44100), 0);

    std::mt19937_64 rng(7);
    std::string ours, input;
    const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 7, 1};
    for (int i = 0; i < 300; ++i) {
        // The remainder is taken while the number is still unsigned, then shifted down, so v
        // covers both signs from -10^12 up to just below 10^12.
        long long v = static_cast<long long>(rng() % 2000000000000LL) - 1000000000000LL;
        int rate = rates[i % 9];
        ours += std::to_string(LSoundConvertSamplesToMS64(v, rate)) + " " +
                std::to_string(LSoundConvertMSToSamples64(v, rate)) + "\n";
        input += std::to_string(v) + " " + std::to_string(rate) + "\n";
    }
    // Python's // rounds down, so div and mod rebuild the C rules, which matters for negative
    // input. With v = -1500 and rate 7, the time is -214 * 1000 - 285 = -214285 ms and the frame
    // count is -7 - 3 = -10; rounding down would give -214286 and -11.
    const char* program = R"(
import sys
def div(a, b):  # C division: truncates toward zero
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q
def mod(a, b): return a - div(a, b) * b
for line in sys.stdin:
    v, r = map(int, line.split())
    ms = div(v, r) * 1000 + div(mod(v, r) * 1000, r)
    fr = r * div(v, 1000) + div(r * mod(v, 1000), 1000)
    print(ms, fr)
)";
    EXPECT_EQ(ours, Python(program, input));
}

TEST(BufferMeasures, PeakAndMeanSquareMatchPython)
{
    qtest::TempDir dir;
    std::mt19937 rng(11);
    // The range reaches further below zero than above it, so the largest magnitude often belongs
    // to a negative sample and a peak that ignored the sign would be noticed.
    std::uniform_real_distribution<float> dist(-1.5f, 1.0f);
    // Lengths around the unrolling widths, so every tail length is visited.
    std::string ours;
    for (int frames : {0, 1, 3, 7, 8, 9, 17, 1000}) {
        for (int channels : {1, 2, 3, 6}) {
            std::vector<float> buf(static_cast<size_t>(frames) * channels);
            for (float& f : buf) f = dist(rng);
            // The name encodes frames and channels, and the Python program below rebuilds it from
            // the same two lists. The lists and their order must stay equal on both sides, or the
            // rows no longer match.
            qtest::WriteFile(dir / ("b" + std::to_string(frames) + "_" + std::to_string(channels)),
                             sndtest::FloatsToBytes(buf));
            char line[256];
            // Nine significant digits are enough to bring a float back exactly, which the exact
            // comparison of peaks relies on.
            std::snprintf(line, sizeof line, "%.9g", GetBufferPeak(buf.data(), frames, channels));
            ours += line;
            for (int c = 0; c < channels; ++c) {
                std::snprintf(line, sizeof line, " %.9g %.9g", GetBufferPeakChan(c, buf.data(), frames, channels),
                              GetBufferMeanSquareChan(c, buf.data(), frames, channels));
                ours += line;
            }
            ours += "\n";
        }
    }
    const std::string program = R"(
import struct
d = ')" + dir.path() + R"('
for frames in (0, 1, 3, 7, 8, 9, 17, 1000):
    for ch in (1, 2, 3, 6):
        raw = open('%s/b%d_%d' % (d, frames, ch), 'rb').read()
        v = struct.unpack('<%df' % (len(raw) // 4), raw)
        out = '%.9g' % max([0.0] + [abs(x) for x in v])
        for c in range(ch):
            col = v[c::ch]
            ms = sum(x * x for x in col) / frames if frames > 0 else 0.0
            out += ' %.9g %.9g' % (max([0.0] + [abs(x) for x in col]), ms)
        print(out)
)";
    auto want = Lines(Python(program));
    auto got = Lines(ours);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Peaks are exact; mean squares agree to single precision (python sums in double).
        std::istringstream g(got[i]), w(want[i]);
        double gv, wv;
        for (int k = 0; g >> gv && w >> wv; ++k) {
            // Value 0 is the peak over all channels. After it come pairs for each channel, so odd
            // positions are peaks and even ones from 2 on are mean squares.
            if (k == 0 || k % 2 == 1) {
                EXPECT_EQ(gv, wv) << "row " << i << " value " << k;
            }
            else
                EXPECT_NEAR(gv, wv, 1e-6 * std::max(1.0, wv)) << "row " << i << " value " << k;
        }
    }
}

TEST(BufferMeasures, EdgeCases)
{
    const float a[] = {0.5f, -0.75f};
    EXPECT_EQ(GetBufferPeak(a, 2, 1), 0.75f);
    const float b[] = {0.1f, -0.2f, 0.3f, 0.05f};
    EXPECT_EQ(GetBufferPeak(b, 2, 2), 0.3f);
    EXPECT_EQ(GetBufferPeak(b, 0, 2), 0.0f);
    // Nine samples: the one past the unrolled eight is seen.
    const float nine[] = {0, 0, 0, 0, 0, 0, 0, 0, -0.9f};
    EXPECT_EQ(GetBufferPeak(nine, 9, 1), 0.9f);
    const float withNan[] = {NAN, 0.25f, NAN, -0.5f};
    // NaN samples are passed over, even as the first sample, so the peak comes from -0.5.
    EXPECT_EQ(GetBufferPeak(withNan, 4, 1), 0.5f);
    // An all-negative channel: the magnitude of its most negative sample.
    const float neg[] = {-0.1f, 0.9f, -0.4f, 0.8f, -0.2f, 0.7f};
    // Channel 0 holds -0.1, -0.4 and -0.2; the larger 0.9 belongs to channel 1 and must not count.
    EXPECT_EQ(GetBufferPeakChan(0, neg, 3, 2), 0.4f);
    EXPECT_EQ(GetBufferPeakChan(0, neg, 0, 2), 0.0f);
    EXPECT_EQ(GetBufferMeanSquareChan(1, neg, 0, 2), 0.0f);
    EXPECT_EQ(GetBufferPeakChan(2, neg, 3, 2), 0.0f);  // no such channel: nothing read
    // With a single channel the index makes no difference: asking for channel 5 still measures all
    // six samples, 2.15 / 6.
    EXPECT_FLOAT_EQ(GetBufferMeanSquareChan(5, neg, 6, 1), (0.01f + 0.81f + 0.16f + 0.64f + 0.04f + 0.49f) / 6);

    float g[] = {1, 2, 3, 4, 5, 6};
    GainAudioBufferQuickChan(1, 10.0f, g, 3, 2);
    EXPECT_EQ(std::vector<float>(g, g + 6), (std::vector<float>{1, 20, 3, 40, 5, 60}));
    // The length here counts samples, not frames: five are halved and the sixth stays 60.
    GainAudioBufferQuick(0.5f, g, 5);
    EXPECT_EQ(std::vector<float>(g, g + 6), (std::vector<float>{0.5f, 10, 1.5f, 20, 2.5f, 60}));
}

TEST(SampleConversionIn, EveryFormatMatchesPython)
{
    qtest::TempDir dir;
    std::mt19937 rng(3);
    // 3000 bytes divide evenly by 1, 2 and 3, so every format reads whole samples up to the end of
    // the data.
    std::string bytes(3 * 1000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    // The extreme codes of every width are in the data.
    const unsigned char extremes[] = {0x80, 0x7f, 0x00, 0x00, 0x80, 0xff, 0x7f, 0xff, 0xff, 0x80, 0x00, 0x00};
    // Read as big-endian 24-bit samples, the last six of these bytes are 0x7fffff and 0x800000,
    // the largest and the smallest code.
    std::memcpy(bytes.data(), extremes, sizeof extremes);
    qtest::WriteFile(dir / "in", bytes);

    // The tag is passed only for its type, which selects the conversion; the size is the number of
    // bytes one sample takes in the data.
    auto run = [&](auto tag, size_t size) {
        using T = decltype(tag);
        size_t n = bytes.size() / size;
        std::vector<float> out(n);
        ConvertSamplesIn<T>(out.data(), reinterpret_cast<const T*>(bytes.data()), static_cast<long long>(n));
        return sndtest::FloatsToBytes(out);
    };
    // The order must match the order in which the program below appends its output, since the two
    // results are compared by position.
    std::string ours = run(LSFS8{}, 1) + run(LSF16{}, 2) + run(LSFBE16{}, 2) + run(LSFLE24{}, 3) + run(LSFBE24{}, 3);
    // A 24-bit sample is placed in the top three bytes of a 32-bit integer and divided by
    // 2147483647. So 0x800000 becomes -2147483648, and the quotient rounds to -1 in single
    // precision.
    const std::string program = R"(
import struct, sys
def f32(x): return struct.pack('<f', x)
def div32(a, b):  # single-precision quotient of two exactly representable values
    return struct.unpack('<f', struct.pack('<f', a / b))[0]
raw = open(')" + dir.path() + R"(/in', 'rb').read()
out = b''
out += b''.join(f32(div32(v, 127.0)) for v in struct.unpack('<%db' % len(raw), raw))
out += b''.join(f32(div32(v, 32767.0)) for v in struct.unpack('<%dh' % (len(raw) // 2), raw))
out += b''.join(f32(div32(v, 32767.0)) for v in struct.unpack('>%dh' % (len(raw) // 2), raw))
def s24(b0, b1, b2):
    v = (b2 << 24) | (b1 << 16) | (b0 << 8)
    return v - (1 << 32) if v & 0x80000000 else v
out += b''.join(f32(s24(raw[i], raw[i+1], raw[i+2]) / 2147483647.0) for i in range(0, len(raw), 3))
out += b''.join(f32(s24(raw[i+2], raw[i+1], raw[i]) / 2147483647.0) for i in range(0, len(raw), 3))
sys.stdout.buffer.write(out)
)";
    std::string want = Python(program);
    // Equal sizes are required first, because the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(ours.size(), want.size());
    auto a = sndtest::BytesToFloats(ours), b = sndtest::BytesToFloats(want);
    size_t mismatches = 0;
    // Counting the differences gives one failure with a total instead of up to 8000 separate ones.
    for (size_t i = 0; i < a.size(); ++i) mismatches += a[i] != b[i];
    EXPECT_EQ(mismatches, 0u);

    // -128 maps slightly below -1 and is not clipped.
    LSFS8 m{-128};
    float f;
    ConvertSamplesIn<LSFS8>(&f, &m, 1);
    EXPECT_EQ(f, -128.0f / 127.0f);
    EXPECT_LT(f, -1.0f);
}
