// ctest-labels: core acceptance
// The run-time zlib binding against python3's zlib: a few MiB of mixed data inflate to exactly what
// python compressed, the output grows past its first 1 MiB, and damaged streams fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <llib/core/lzlib.h>
#include <testsupport.h>

namespace {

// Compresses python-generated data of the given size; returns {compressed, original}.
std::pair<std::string, std::string> PythonCompressed(int bytes)
{
    // The fixed seed gives the same data on each run. Repeated words compress well, and about one
    // piece in ten carries 5 random bytes instead of a space. The output is a 4-byte big-endian
    // length, the compressed stream, then the original data.
    const std::string code =
        "import sys, zlib, random\n"
        "random.seed(7)\n"
        "n = int(sys.argv[1])\n"
        "words = [bytes(random.choice(b'abcdefgh') for _ in range(random.randint(1, 9))) for _ in range(300)]\n"
        "parts = []\n"
        "size = 0\n"
        "while size < n:\n"
        "    p = random.choice(words) + (bytes(random.getrandbits(8) for _ in range(5)) if random.random() < 0.1 else b' ')\n"
        "    parts.append(p); size += len(p)\n"
        "data = b''.join(parts)[:n]\n"
        "z = zlib.compress(data, 6)\n"
        "sys.stdout.buffer.write(len(z).to_bytes(4, 'big') + z + data)\n";
    auto r = qtest::Run({"/usr/bin/python3", "-c", code, std::to_string(bytes)});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without a complete length the result is a pair of empty strings.
    if (r.out.size() < 4) return {};
    // The bytes go through uint8_t first because char may be signed, and a value above 0x7F would
    // then spread its sign over the upper bits. Bytes 00 01 02 03 give 66051.
    uint32_t n = (uint8_t(r.out[0]) << 24) | (uint8_t(r.out[1]) << 16) | (uint8_t(r.out[2]) << 8) | uint8_t(r.out[3]);
    return {r.out.substr(4, n), r.out.substr(4 + n)};
}

// Asks for a stop from the very first query.
class Stopper : public LProcessInterfaceVoid {
public:
    bool IsToStop() override { return true; }
};

TEST(ZLib, BindsTheSystemLibrary)
{
    LZLib zlib;
    EXPECT_TRUE(zlib.IsUsable());
}

TEST(ZLib, InflatesWhatPythonCompressedAcrossOutputGrowth)
{
    // 3.5 MiB needs the output to grow three times beyond its first 1 MiB.
    auto [compressed, original] = PythonCompressed(3 * 1048576 + 524288);
    ASSERT_EQ(original.size(), 3u * 1048576 + 524288);
    LZLib zlib;
    LProcessInterfaceVoid work;
    // Trailing bytes after the stream are not used.
    std::string input = compressed + "tail";
    // length works both ways: it goes in as the number of bytes available and comes back as the
    // number used, here without the 4 bytes of "tail".
    unsigned int length = unsigned(input.size());
    LSizedArray<unsigned char> out;
    ASSERT_EQ(zlib.InflateRaw(work, reinterpret_cast<const unsigned char*>(input.data()), length, out, false), 0);
    EXPECT_EQ(length, compressed.size());
    ASSERT_EQ(out.count, original.size());
    EXPECT_EQ(0, memcmp(out.data, original.data(), original.size()));
}

TEST(ZLib, DamagedStreamsFail)
{
    auto [compressed, original] = PythonCompressed(2 * 1048576);
    ASSERT_FALSE(compressed.empty());
    std::string badSum = compressed;
    // The last byte belongs to the checksum that closes a zlib stream, so the compressed data
    // itself stays intact.
    badSum[badSum.size() - 1] ^= 0x55;
    std::string badData = compressed;
    // Bytes 0 and 1, the zlib header, are left valid, so the failure has to come from the block
    // data.
    badData[2] = char(0xFF);  // the first block's header: no valid block type follows
    badData[3] = char(0xFF);

    struct Case {
        const char* what;
        std::string input;
        // Lets a wrong checksum pass, but not a missing one: the stream cut 4 bytes short still
        // fails with this set.
        bool tolerate;
        int result;
        size_t outSize;
    } cases[] = {
        {"truncated in the middle", compressed.substr(0, compressed.size() / 2), false, 2, 0},
        {"truncated before the trailer", compressed.substr(0, compressed.size() - 4), true, 2, 0},
        {"only the header", compressed.substr(0, 2), false, 2, 0},
        {"wrong checksum", badSum, false, 2, 0},
        {"wrong checksum tolerated", badSum, true, 0, original.size()},
        {"garbage blocks", badData, true, 2, 0},
        {"not zlib at all", std::string(100, 'x'), true, 2, 0},
    };
    LZLib zlib;
    LProcessInterfaceVoid work;
    for (const Case& c : cases) {
        // Taken afresh for each case, since InflateRaw overwrites it.
        unsigned int length = unsigned(c.input.size());
        LSizedArray<unsigned char> out;
        EXPECT_EQ(zlib.InflateRaw(work, reinterpret_cast<const unsigned char*>(c.input.data()), length, out,
                                  c.tolerate),
                  c.result)
            << c.what;
        EXPECT_EQ(out.count, c.outSize) << c.what;
        // A failed call reports no bytes used, and the check above expects no output either, even
        // where half of the stream was good.
        if (c.result != 0) { EXPECT_EQ(length, 0u) << c.what; }
    }
}

TEST(ZLib, EmptyInputAndStopRequest)
{
    LZLib zlib;
    LProcessInterfaceVoid work;
    LSizedArray<unsigned char> out;
    unsigned int length = 0;
    const unsigned char byte = 0x78;
    // No input is an error (2), not an empty success.
    EXPECT_EQ(zlib.InflateRaw(work, &byte, length, out, false), 2);
    length = 5;
    // A null pointer fails in the same way, even though length claims 5 bytes.
    EXPECT_EQ(zlib.InflateRaw(work, nullptr, length, out, false), 2);
    EXPECT_EQ(length, 0u);

    auto [compressed, original] = PythonCompressed(1000);
    Stopper stop;
    length = unsigned(compressed.size());
    // The stream is whole, so the stop request is the only reason to end early. It has its own
    // result, 1, apart from the 2 for bad input.
    EXPECT_EQ(zlib.InflateRaw(stop, reinterpret_cast<const unsigned char*>(compressed.data()), length, out, false), 1);
    EXPECT_EQ(length, 0u);
}

}  // namespace
