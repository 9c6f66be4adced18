// ctest-labels: core acceptance
// Base64: the encoder's lines and padding, the required length, decoding that skips what is not
// in the alphabet, the fixed 260-byte form, and agreement with python3's base64 both ways.
#include <gtest/gtest.h>

#include <llib/core/lbase64.h>

#include <cstring>
#include <sstream>
#include <string>

#include "testsupport.h"

namespace {

std::string Encode(const std::string& data, unsigned flags)
{
    std::string out;
    LBase64EncodeTo(data.data(), data.size(), flags, [&](char c) { out += c; });
    return out;
}

std::string Decode(const std::string& text, unsigned long n)
{
    LSizedArray<unsigned char> out;
    LBase64Decode(text.c_str(), n, out);
    return std::string(reinterpret_cast<const char*>(out.data), out.count);
}

std::string Data(size_t length)
{
    std::string d;
    for (size_t i = 0; i < length; ++i)
        d += static_cast<char>((i * 7 + length * 13 + 5) & 0xFF);
    return d;
}

std::string Repeat(const std::string& s, int times)
{
    std::string out;
    while (times-- > 0)
        out += s;
    return out;
}

std::string Hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

TEST(Base64, LinesAndPadding) {
    struct Case {
        std::string data;
        unsigned flags;
        std::string text;
    } cases[] = {
        {"abc", 0, "YWJj"},
        {"a", 0, "YQ=="},
        {"ab", 0, "YWI="},
        {"a", kLBase64NoPadding, "YQ"},
        {"ab", kLBase64NoPadding | kLBase64NoLineBreaks, "YWI"},
        {"", 0, ""},
        // 19 groups fill a line: its CR LF follows even though nothing else does.
        {std::string(57, 'x'), 0, Repeat("eHh4", 19) + "\r\n"},
        {std::string(57, 'x'), kLBase64NoLineBreaks, Repeat("eHh4", 19)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.data, c.flags), c.text) << "\"" << c.data << "\" flags " << c.flags;

    // 58 bytes: one full line with its break, then the rest without a break of its own.
    const std::string two = Encode(Data(58), 0);
    EXPECT_EQ(two.size(), 76u + 2 + 4);
    EXPECT_EQ(two.substr(76, 2), "\r\n");
    EXPECT_EQ(two.substr(80), "==");
}

TEST(Base64, RequiredLengthIsTheFormulaAndNeverTooSmall) {
    struct Case {
        uint64_t n;
        unsigned flags;
        uint64_t length;
    } cases[] = {
        {0, kLBase64NoLineBreaks, 0}, {0, 0, 2},  {1, 0, 6},   {1, 3, 4},
        {3, 0, 6},                    {57, 0, 80}, {57, 2, 76}, {58, 0, 84},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64EncodeGetRequiredLength(c.n, c.flags), c.length) << c.n << " flags " << c.flags;
    for (size_t n = 0; n < 400; ++n)
        for (unsigned flags = 0; flags < 4; ++flags)
            ASSERT_LE(Encode(Data(n), flags).size(), Base64EncodeGetRequiredLength(n, flags)) << n;
    // Sizes near the top of the range do not overflow into a small bound.
    EXPECT_GT(Base64EncodeGetRequiredLength(UINT64_MAX / 2, 0), UINT64_MAX / 2);
}

TEST(Base64, DecodingSkipsForeignCharactersAndHandlesShortGroups) {
    struct Case {
        std::string text;
        unsigned long n;
        std::string bytes;
    } cases[] = {
        {"YWJj", 4, "abc"},
        {"YWI=", 4, "ab"},
        {"YWI", 3, "ab"},        // a final 3 give 2 bytes
        {"YQ", 2, "a"},          // a final 2 give 1 byte
        {"YWJjZ", 5, "abc"},     // a final 1 gives nothing
        {"Y W\r\nJ\tj", 9, "abc"},
        {"YQ==YWJj", 8, "a\x06\x16&"},  // "=" is skipped like any foreign character
        {"YWJjYWJj", 4, "abc"},  // at most n characters
        {std::string("YWJj\0YWJj", 9), 9, "abc"},  // up to the first NUL
        {"YWJjYWJj", ~0ul, "abcabc"},  // a length meaning "to the terminator" does not wrap
        {"", 0, ""},
        {"!!!!", 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text, c.n), c.bytes) << "\"" << c.text << "\"";

    LSizedArray<unsigned char> out;
    out.SetArrayCapacity(4);
    EXPECT_EQ(LBase64Decode(static_cast<const char*>(nullptr), 10, out), 0u);
    EXPECT_EQ(out.count, 0u);
}

TEST(Base64, FixedBufferIsCutAt259Characters) {
    char buffer[300];
    std::memset(buffer, 'X', sizeof buffer);
    const std::string data = Data(300);
    EXPECT_EQ(LBase64Encode(data.data(), data.size(), buffer, 0), 259u);
    EXPECT_EQ(buffer[259], 0);
    EXPECT_EQ(std::string(buffer), Encode(data, 0).substr(0, 259));
    for (size_t i = 260; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], 'X') << "byte " << i << " written past the 260-byte buffer";

    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(LBase64Encode(static_cast<const void*>(nullptr), 5, buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LBase64Encode("abc", 0, buffer, kLBase64NoLineBreaks), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LBase64Encode("abcd", 4, buffer, 0), 8u);
    EXPECT_STREQ(buffer, "YWJjZA==");
}

TEST(Base64, GrowableStringAndWriterForms) {
    const std::string data = Data(200);
    const std::string want = Encode(data, 0);

    LStringLongTemplate<char> text("old text that goes");
    EXPECT_EQ(LBase64Encode(data.data(), data.size(), text, 0), want.size());
    EXPECT_EQ(std::string(text.c_str()), want);
    EXPECT_EQ(text.len, want.size());
    EXPECT_GE(text.capacity, Base64EncodeGetRequiredLength(data.size(), 0) + 1);
    EXPECT_EQ(LBase64Encode(nullptr, 5, text, 0), 0u);  // emptied, nothing written
    EXPECT_STREQ(text.c_str(), "");

    // The appender adds to what is there; the fixed writer cuts at its capacity.
    LStringLongTemplate<char> line("key=");
    line.GrowToSize(260);
    LStringLongTemplateAppender<char> appender(line);
    LBase64Encode("abc", 3, appender, kLBase64NoLineBreaks);
    appender.Terminate();
    EXPECT_STREQ(line.c_str(), "key=YWJj");

    char small[11];
    LFixedLengthStringWriterTemplate<char> fixed(small, 10);
    EXPECT_EQ(LBase64Encode(data.data(), data.size(), fixed, 0), want.size());  // characters put
    EXPECT_EQ(fixed.Terminate(), 10u);
    EXPECT_EQ(std::string(small), want.substr(0, 10));
}

// Our encodings, compared with python3's base64 once line ends are taken out; the line layout
// (complete 76-character lines each ended by CR LF, the rest, up to 76 with its padding, without)
// is checked there too.
TEST(Base64, EncoderAgreesWithPython) {
    std::string input;
    for (size_t n : {0, 1, 2, 3, 4, 5, 56, 57, 58, 59, 113, 114, 115, 171, 300, 1000}) {
        for (unsigned flags = 0; flags < 4; ++flags) {
            const std::string data = Data(n);
            input += std::to_string(flags) + " " + Hex(data) + " " + Hex(Encode(data, flags)) + "\n";
        }
    }
    const char* script =
        "import sys, base64\n"
        "bad = 0\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    flags, data, text = line.split(' ')\n"
        "    flags, data, text = int(flags), bytes.fromhex(data), bytes.fromhex(text).decode()\n"
        "    want = base64.b64encode(data).decode()\n"
        "    if flags & 1: want = want.rstrip('=')\n"
        "    if flags & 2:\n"
        "        ok = text == want\n"
        "    else:\n"
        "        lines = text.split('\\r\\n')\n"
        "        ok = ''.join(lines) == want and all(len(l) == 76 for l in lines[:-1]) and len(lines[-1]) <= 76\n"
        "    if not ok:\n"
        "        bad += 1\n"
        "        print('mismatch', len(data), flags, repr(text))\n"
        "print('bad', bad)\n";
    auto r = qtest::Run({"python3", "-c", script}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "bad 0\n");
}

// python3 encodes (with its own "\n" line breaks); we decode and must get the bytes back.
TEST(Base64, DecoderReadsPythonsEncodings) {
    const char* script =
        "import base64\n"
        "for n in (0, 1, 2, 3, 10, 57, 58, 200, 1000):\n"
        "    data = bytes((i * 7 + n * 13 + 5) & 255 for i in range(n))\n"
        "    print(base64.encodebytes(data).decode().replace('\\n', ' | '))\n";
    auto r = qtest::Run({"python3", "-c", script});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    for (size_t n : {0, 1, 2, 3, 10, 57, 58, 200, 1000}) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(Decode(line, line.size()), Data(n)) << n << " bytes";
        // And our own encodings, with or without breaks and padding, decode the same.
        for (unsigned flags = 0; flags < 4; ++flags) {
            const std::string text = Encode(Data(n), flags);
            EXPECT_EQ(Decode(text, text.size()), Data(n)) << n << " bytes, flags " << flags;
        }
    }
}
