// ctest-labels: audiofile acceptance
// MOH files built by python3 (struct) with a reference decoder of its own: 8-bit and 12-bit
// segments, width 0 groups, the skipped header bytes, a wrong checksum stopping the reading of
// further segments, and hostile sample counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lgensource.h>
#include <llib/audiofile/lmohfile.h>
#include <testsupport.h>

namespace {

// make.py OUT SKIP COUNT:WIDTHSEED:CHECKSUMOK ... writes the file and OUT.expected (int16 LE).
const char* kMaker = R"PY(
import struct, sys, random
out, skip = sys.argv[1], int(sys.argv[2])
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q
def w16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v
def w8(v):
    v &= 0xFF
    return v - 0x100 if v >= 0x80 else v
data = bytearray(22 + skip)
struct.pack_into('<I', data, 4, skip)
expected = []
stop = False
for segment in sys.argv[3:]:
    count, seed, ok = (int(x) for x in segment.split(":"))
    rnd = random.Random(seed)
    n = abs(count)
    mode8 = count >= 0
    bits = []
    x1 = k1 = x2 = k2 = 0
    out_samples = []
    i = 0
    while i < n:
        w = rnd.choice([0, 1, 3, 5, 8, 12, 15]) if seed else 4
        bits += [(w >> b) & 1 for b in (3, 2, 1, 0)]
        for j in range(8):
            if i >= n: break
            v = rnd.randrange(1 << w) if w else 0
            bits += [(v >> b) & 1 for b in range(w - 1, -1, -1)]
            r = w16(v - (1 << w) // 2)
            nk1 = w16(k1 + tdiv(24 * r * x1, r * r + x1 * x1 + 1))
            nk2 = w16(k2 + tdiv(24 * r * x2, r * r + x2 * x2 + 1))
            p = (x1 * k1 + (k2 - k1) * x2 + 128) >> 8
            if mode8:
                nx1 = w8(p + r); s = nx1 * 128
            else:
                nx1 = w16(p + r); s = w16(nx1 * 16)
            x2, x1, k1, k2 = x1, nx1, nk1, nk2
            out_samples.append(s)
            i += 1
    while len(bits) % 8: bits.append(0)
    coded = bytes(int(''.join(map(str, bits[k:k + 8])), 2) for k in range(0, len(bits), 8))
    check = (125 + sum(coded)) & 0xFF
    if not ok: check ^= 0x55
    data += struct.pack('<IiI', 0, count, 0) + coded + bytes([check])
    if not stop: expected += out_samples
    if not ok: stop = True
open(out, 'wb').write(data)
open(out + '.expected', 'wb').write(struct.pack('<%dh' % len(expected), *expected))
)PY";

// Fixture around one temporary folder. Make has the Python script write a MOH file and the samples
// it should give, Decode reads the same file through LMOHSource, and the tests compare the two
// arrays.
class Moh : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qtest::HaveProgram("python3")) GTEST_SKIP() << "python3 is needed";
        qtest::WriteFile(dir / "make.py", kMaker);
    }
    // Each segment string is count:seed:checksumOK. The sign of the count picks the format, so
    // "-77:11:1" is 77 samples of 12 bits with a good checksum, and seed 0 fixes each group's
    // width at 4 bits.
    std::vector<int16_t> Make(const std::string& name, int skip, const std::vector<std::string>& segments)
    {
        std::vector<std::string> args = {"python3", dir / "make.py", dir / name, std::to_string(skip)};
        args.insert(args.end(), segments.begin(), segments.end());
        EXPECT_EQ(qtest::Run(args).status, 0);
        std::string e = qtest::ReadFile(dir / (name + ".expected"));
        // The script packs two little-endian bytes per sample, so the copy below relies on a
        // little-endian host.
        std::vector<int16_t> v(e.size() / 2);
        std::memcpy(v.data(), e.data(), e.size());
        return v;
    }
    // The pointer handed back through out is borrowed. The object belongs to the source member,
    // which is why that is a member and not a local.
    std::vector<int16_t> Decode(const std::string& name, LMOHSource** out = nullptr)
    {
        source = LMOHSource::OpenSource((dir / name).c_str());
        auto* moh = dynamic_cast<LMOHSource*>(source.Get());
        EXPECT_NE(moh, nullptr);
        if (out) *out = moh;
        std::vector<float> f(static_cast<size_t>(moh->GetEndSample()));
        moh->Read(f.data(), moh->GetEndSample());
        std::vector<int16_t> v;
        // Rounding, not truncating, brings a float that lands just under a whole value, such as
        // 127.99, back to 128.
        for (float x : f) v.push_back(static_cast<int16_t>(std::lround(x * 32767.0f)));
        return v;
    }
    qtest::TempDir dir;
    LSoundSource source;
};

TEST_F(Moh, SegmentsDecodeAsTheReferenceDoes)
{
    struct Case {
        const char* name;
        int skip;
        std::vector<std::string> segments;
        // A segment with a wrong checksum still counts and its samples are kept; only those after
        // it are dropped. In bad_second_checksum that makes 2 segments and 300 + 300 = 600
        // samples.
        int segmentsRead;
    } cases[] = {
        {"eight_bit", 0, {"1000:7:1"}, 1},
        {"twelve_bit", 100, {"-1000:9:1"}, 1},
        {"width_zero_and_mixed", 3, {"13:0:1", "-77:11:1", "500:5:1"}, 3},
        {"bad_second_checksum", 0, {"300:1:1", "-300:2:0", "300:3:1"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> expected = Make(c.name, c.skip, c.segments);
        LMOHSource* moh = nullptr;
        std::vector<int16_t> ours = Decode(c.name, &moh);
        // The script stores no rate in the file, so 11025 has to come from the reader itself.
        EXPECT_EQ(moh->GetSampleRate(), 11025);
        EXPECT_EQ(moh->GetSegmentCount(), c.segmentsRead) << c.name;
        ASSERT_EQ(ours.size(), expected.size()) << c.name;
        EXPECT_EQ(ours, expected) << c.name;
        if (std::string(c.name) == "eight_bit") {
            // An 8-bit sample is a signed byte times 128, so the range runs from -128 * 128 =
            // -16384 to 127 * 128 = 16256.
            for (int16_t s : ours) ASSERT_TRUE(s >= -16384 && s <= 16256);
        }
    }
    EXPECT_TRUE(LGenSourceIsSupported(".moh"));
}

TEST_F(Moh, HostileCountsAndShortFilesAreBounded)
{
    // A segment claiming 2^31 samples, and one at the most negative count, in a tiny file.
    for (uint32_t count : {0x7FFFFFFFu, 0x80000000u}) {
        // A header of 22 zero bytes has a skip value of 0, so the segment starts right behind it.
        std::string bytes(22, '\0');
        bytes += std::string(4, '\0');
        // The count goes in low byte first: 0x80000000 becomes 00 00 00 80. As a signed 32-bit
        // number it has no positive counterpart, so negating it can't give a usable length.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((count >> (8 * i)) & 0xFF);
        bytes += std::string(4, '\0') + std::string(10, '\x5a');
        qtest::WriteFile(dir / "hostile.moh", bytes);
        LMOHSource* moh = nullptr;
        Decode("hostile.moh", &moh);
        // The densest coding is a group of width 0, where 4 bits stand for 8 samples. Ten bytes
        // hold at most 20 such groups, or 160 samples, and the 8 allow for one group more.
        EXPECT_LE(moh->GetEndSample(), 10 * 16 + 8);
    }
    // Nothing readable: an empty source.
    qtest::WriteFile(dir / "short.moh", "abc");
    LMOHSource* moh = nullptr;
    Decode("short.moh", &moh);
    EXPECT_EQ(moh->GetEndSample(), 0);
    LSoundSource missing = LMOHSource::OpenSource((dir / "missing.moh").c_str());
    // Even a file that can't be opened must give an object behind Get(), since it is called
    // without a null check.
    EXPECT_EQ(missing.Get()->GetEndSample(), 0);
}

}  // namespace
