// ctest-labels: core acceptance
// The MSB-first bit reader: values in stream order (checked against python3's big integers), reads
// that span a refill, a full 256-bit window, the end of the data, and the ring's wrap-around.
#include <gtest/gtest.h>

#include <llib/core/lbitreader.h>
#include <llib/core/lfile.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

std::vector<unsigned char> Bytes(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 151 + seed * 31 + (i >> 3) * 7) & 0xFF);
    return v;
}

// A ring reader fed in chunks whenever it runs low, as the frame reader does.
struct Feeder {
    std::vector<unsigned char> ring;
    LBitReader reader;
    std::vector<unsigned char> data;
    size_t fed = 0;

    Feeder(size_t ringSize, std::vector<unsigned char> d) : ring(ringSize), data(std::move(d))
    {
        reader.SetRing(ring.data(), ring.size());
    }
    void TopUp(size_t chunk)
    {
        size_t n = std::min(chunk, data.size() - fed);
        fed += reader.Append(data.data() + fed, n);
    }
};

}  // namespace

TEST(BitReader, ValuesComeInStreamOrderAcrossRefillsAndRingWraps) {
    const std::vector<unsigned char> data = Bytes(300, 3);
    const unsigned widths[] = {1, 7, 32, 0, 13, 32, 5, 3, 31, 8, 16, 24, 2, 32, 9, 17};
    // A small ring (wraps often) topped up in uneven chunks.
    Feeder f(41, data);
    std::ostringstream got, request;
    uint64_t bitsWanted = 0;
    for (int round = 0; bitsWanted + 32 <= data.size() * 8; ++round) {
        unsigned w = widths[round % (sizeof widths / sizeof *widths)];
        if (bitsWanted + w > data.size() * 8)
            break;
        f.TopUp(13 + round % 17);
        unsigned int value = 0xDEADBEEF;
        ASSERT_TRUE(f.reader.Read(value, static_cast<unsigned char>(w))) << "read " << round;
        got << value << ' ';
        request << w << ' ';
        bitsWanted += w;
    }
    std::ostringstream input;
    for (unsigned char c : data)
        input << int(c) << ' ';
    input << '\n' << request.str() << '\n';
    const char* script =
        "import sys\n"
        "lines = sys.stdin.read().split('\\n')\n"
        "data = bytes(int(x) for x in lines[0].split())\n"
        "bits = ''.join(format(b, '08b') for b in data)\n"
        "pos, out = 0, []\n"
        "for w in (int(x) for x in lines[1].split()):\n"
        "    out.append(str(int(bits[pos:pos + w], 2) if w else 0)); pos += w\n"
        "print(' '.join(out) + ' ')\n";
    auto r = qtest::Run({"python3", "-c", script}, input.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got.str() + "\n", r.out);
}

TEST(BitReader, ThirtyTwoBitsSpanningARefill) {
    std::vector<unsigned char> data = Bytes(40, 9);
    Feeder f(64, data);
    f.TopUp(40);
    unsigned int v = 0;
    // 31 reads of 8 bits and one of 4 leave 4 unread bits in the window and 8 bytes in the ring.
    for (int i = 0; i < 31; ++i) {
        ASSERT_TRUE(f.reader.Read(v, 8));
        ASSERT_EQ(v, data[i]);
    }
    ASSERT_TRUE(f.reader.Read(v, 4));
    EXPECT_EQ(v, unsigned(data[31] >> 4));
    EXPECT_EQ(f.reader.unreadBits, 4);
    ASSERT_TRUE(f.reader.Read(v, 32));
    const unsigned want = (unsigned(data[31] & 15) << 28) | (unsigned(data[32]) << 20) | (unsigned(data[33]) << 12) |
                          (unsigned(data[34]) << 4) | unsigned(data[35] >> 4);
    EXPECT_EQ(v, want);
}

// A full window holds 256 unread bits: the count must not wrap to 0 and lose them.
TEST(BitReader, AFullWindowOf256BitsIsReadWhole) {
    std::vector<unsigned char> data = Bytes(32, 5);
    Feeder f(64, data);
    f.TopUp(32);
    unsigned int v = 0;
    ASSERT_TRUE(f.reader.Read(v, 1));
    EXPECT_EQ(f.reader.unreadBits, 255);
    EXPECT_EQ(v, unsigned(data[0] >> 7));
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(f.reader.Read(v, 1)) << i;
    EXPECT_FALSE(f.reader.Read(v, 1));
}

TEST(BitReader, TheEndOfTheDataRefusesAndKeepsWhatIsLeft) {
    const unsigned char three[] = {0xAB, 0xCD, 0xEF};
    std::vector<unsigned char> ring(16);
    LBitReader r(ring.data(), ring.size());
    unsigned int v = 7;
    EXPECT_FALSE(r.Read(v, 1));  // empty ring
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(r.Read(v, 0));  // zero bits need nothing
    EXPECT_EQ(r.Append(three, 3), 3u);
    EXPECT_FALSE(r.Read(v, 33));
    ASSERT_TRUE(r.Read(v, 12));
    EXPECT_EQ(v, 0xABCu);
    EXPECT_FALSE(r.Read(v, 16));  // only 12 bits left: nothing consumed
    EXPECT_EQ(r.GetAvailableBits(), 12u);
    ASSERT_TRUE(r.Read(v, 12));
    EXPECT_EQ(v, 0xDEFu);
    EXPECT_FALSE(r.Read(v, 1));
    // More data later continues the stream.
    const unsigned char more[] = {0x80};
    r.Append(more, 1);
    ASSERT_TRUE(r.Read(v, 1));
    EXPECT_EQ(v, 1u);
}

TEST(BitReader, TheRingNeverTakesMoreThanItsRoom) {
    std::vector<unsigned char> ring(8);
    LBitReader r(ring.data(), ring.size());
    std::vector<unsigned char> data = Bytes(20, 1);
    EXPECT_EQ(r.Append(data.data(), 20), 7u);  // one byte always stays free
    EXPECT_EQ(r.GetFree(), 0u);
    EXPECT_EQ(r.Append(data.data(), 1), 0u);

    // A file source is read straight into the ring, bounded the same way.
    struct File {
        const unsigned char* p;
        size_t left;
        long Read(void* out, unsigned long n)
        {
            size_t k = std::min<size_t>(n, left);
            std::copy(p, p + k, static_cast<unsigned char*>(out));
            p += k;
            left -= k;
            return static_cast<long>(k);
        }
    } file{data.data() + 7, 13};
    unsigned int v = 0;
    ASSERT_TRUE(r.Read(v, 32));  // drains 7 bytes into the window
    EXPECT_EQ(r.FillBuffer(file, 100), 7u);
    EXPECT_EQ(r.FillBuffer(file, 100), 0u);
    for (int i = 4; i < 14; ++i) {
        ASSERT_TRUE(r.Read(v, 8));
        ASSERT_EQ(v, data[i]) << i;
    }
}

// A file written by python3 is read through a locked reader into the ring, topped up in pieces the
// way the frame reader does, and read back as 12-bit values that python3 computes independently.
TEST(BitReader, FillsFromAFileAndReadsWhatPythonWrote) {
    qtest::TempDir dir;
    const std::string path = dir / "stream.bin";
    const char* script =
        "import sys, random\n"
        "r = random.Random(7)\n"
        "data = bytes(r.randrange(256) for _ in range(5000))\n"
        "open(sys.argv[1], 'wb').write(data)\n"
        "bits = ''.join(format(b, '08b') for b in data)\n"
        "print(' '.join(str(int(bits[i:i + 12], 2)) for i in range(0, len(bits) - 11, 12)))\n";
    auto r = qtest::Run({"python3", "-c", script, path});
    ASSERT_EQ(r.status, 0) << r.err;

    LReadFile file(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    std::vector<unsigned char> ring(700);
    LBitReader reader(ring.data(), ring.size());
    int64_t remaining = file.GetFileSize();
    ASSERT_EQ(remaining, 5000);
    std::ostringstream got;
    for (int i = 0; i < 5000 * 8 / 12; ++i) {
        if (reader.GetFill() <= 300 && remaining > 0) {
            unsigned long want = static_cast<unsigned long>(std::min<int64_t>(remaining, 399));
            unsigned long added = reader.FillBuffer(file, want);
            ASSERT_EQ(added, want);
            remaining -= added;
        }
        unsigned int v = 0;
        ASSERT_TRUE(reader.Read(v, 12)) << "value " << i;
        got << (i ? " " : "") << v;
    }
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(got.str() + "\n", r.out);
    unsigned int v = 0;
    EXPECT_FALSE(reader.Read(v, 12));  // 40000 bits make 3333 values and 4 bits left
    EXPECT_TRUE(reader.Read(v, 4));
    EXPECT_FALSE(reader.Read(v, 1));
}
