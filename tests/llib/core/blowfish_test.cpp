// ctest-labels: core acceptance
// Blowfish: the published test vectors (with each 32-bit half byte-reversed, as this cipher stores
// its halves little-endian), an independent implementation (python3's Cryptodome) on long and odd
// keys, round trips, and lengths that are not whole blocks.
#include <gtest/gtest.h>

#include <llib/core/lblowfish.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const unsigned char* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Reverses the bytes of every 4-byte group: the published big-endian form <-> ours.
std::vector<unsigned char> SwapHalves(std::vector<unsigned char> v)
{
    for (size_t i = 0; i + 4 <= v.size(); i += 4)
        std::swap(v[i], v[i + 3]), std::swap(v[i + 1], v[i + 2]);
    return v;
}

}  // namespace

TEST(BlowFish, PublishedVectorsMatchWithEachHalfByteReversed) {
    struct Vector {
        const char *key, *plain, *cipher;
    } vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    for (const Vector& v : vectors) {
        std::vector<unsigned char> key = FromHex(v.key);
        LBlowFish bf;
        bf.SetKey(key.data(), key.size());
        std::vector<unsigned char> block = SwapHalves(FromHex(v.plain));
        bf.Encode(block.data(), block.size());
        EXPECT_EQ(ToHex(SwapHalves(block).data(), 8), v.cipher) << "key " << v.key;
        // Unswapped, the published cipher text is not what this cipher writes.
        EXPECT_NE(ToHex(block.data(), 8), v.cipher) << "key " << v.key;
        bf.Decode(block.data(), block.size());
        EXPECT_EQ(ToHex(SwapHalves(block).data(), 8), v.plain) << "key " << v.key;
    }
}

// The same cipher computed by Cryptodome over the half-reversed data, for text keys of awkward
// lengths: 17 bytes, 4 bytes, and 56 bytes (the longest Cryptodome takes).
TEST(BlowFish, AgreesWithCryptodomeOnTextKeys) {
    const char* script =
        "import sys\n"
        "from Cryptodome.Cipher import Blowfish\n"
        "key, data = sys.stdin.read().split()\n"
        "sw = lambda b: b''.join(b[i:i+4][::-1] for i in range(0, len(b), 4))\n"
        "c = Blowfish.new(key.encode(), Blowfish.MODE_ECB)\n"
        "print(sw(c.encrypt(sw(bytes.fromhex(data)))).hex().upper())\n";
    std::string data;
    for (int i = 0; i < 64; ++i)
        data += static_cast<char>((i * 37 + 11) & 0xFF);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (const char* key : {"Quelor-17-bytekey", "k3y!", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRST"}) {
        ASSERT_LE(std::strlen(key), 56u);
        auto r = qtest::Run({"/usr/bin/python3", "-c", script}, std::string(key) + " " + ToHex(bytes, data.size()));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string ours = data;
        LBlowFish bf(key);
        bf.Encode(ours.data(), ours.size());
        EXPECT_EQ(ToHex(reinterpret_cast<const unsigned char*>(ours.data()), ours.size()) + "\n", r.out)
            << "key \"" << key << "\"";
        bf.Decode(ours.data(), ours.size());
        EXPECT_EQ(ours, data);
    }
}

TEST(BlowFish, RoundTripsAnyWholeNumberOfBlocks) {
    LBlowFish bf("settings pass phrase");
    for (size_t blocks : {0, 1, 2, 7, 64}) {
        std::string plain;
        for (size_t i = 0; i < blocks * 8; ++i)
            plain += static_cast<char>(i * 13);
        std::string text = plain;
        bf.Encode(text.data(), text.size());
        if (blocks) {
            EXPECT_NE(text, plain);
        }
        bf.Decode(text.data(), text.size());
        EXPECT_EQ(text, plain) << blocks << " blocks";
    }
}

// A length that is not a multiple of 8 touches only the whole blocks inside it: the bytes after
// them, and anything beyond the length, stay as they were.
TEST(BlowFish, PartialTrailingBlockIsNeverReadOrWritten) {
    LBlowFish bf("key");
    for (unsigned long length : {1ul, 7ul, 13ul, 15ul, 17ul}) {
        unsigned char buffer[40];
        for (int i = 0; i < 40; ++i)
            buffer[i] = static_cast<unsigned char>(0xA0 + i);
        unsigned char before[40];
        std::memcpy(before, buffer, sizeof buffer);
        const unsigned long whole = length / 8 * 8;
        bf.Encode(buffer, length);
        if (whole) {
            EXPECT_NE(std::memcmp(buffer, before, whole), 0) << length;
        }
        EXPECT_EQ(std::memcmp(buffer + whole, before + whole, sizeof buffer - whole), 0) << length;
        bf.Decode(buffer, length);
        EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0) << length;
    }
}

TEST(BlowFish, EmptyKeyChangesNothing) {
    LBlowFish fresh;
    LBlowFish bf("abc");
    LBlowFish same("abc");
    bf.SetKey("");
    bf.SetKey(static_cast<const char*>(nullptr));
    EXPECT_EQ(std::memcmp(bf.P, same.P, sizeof bf.P), 0);
    EXPECT_EQ(std::memcmp(bf.S, same.S, sizeof bf.S), 0);
    EXPECT_NE(std::memcmp(bf.P, fresh.P, sizeof bf.P), 0);
    // A new key starts again from the initial tables, not from the previous schedule.
    bf.SetKey("other");
    LBlowFish direct("other");
    EXPECT_EQ(std::memcmp(bf.P, direct.P, sizeof bf.P), 0);
    EXPECT_EQ(std::memcmp(bf.S, direct.S, sizeof bf.S), 0);
    EXPECT_EQ(fresh.P[0], 0x243F6A88u);
    EXPECT_EQ(fresh.S[3][255], 0x3AC372E6u);
}
