// ctest-labels: core acceptance
#include <llib/core/lcharset.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using U16 = std::vector<unsigned short>;
using U32 = std::vector<uint32_t>;

// Gives two lower-case digits a byte, matching what python's hex() prints. The loop variable has
// to be unsigned: with a signed char, a byte above 0x7F would give a negative index into the digit
// table.
std::string Hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Inverse of Hex. An odd last digit is dropped, and std::stoi throws if a pair does not start with
// a hex digit.
std::string Unhex(const std::string& hex)
{
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
}

// Little-endian byte strings (python's utf-16-le / utf-32-le) to unit arrays.
U16 Units16(const std::string& le)
{
    U16 u;
    // The low byte comes first, so the bytes AC 20 become 0x20AC. The casts to unsigned char stop
    // a byte above 0x7F from being sign-extended into the upper half.
    for (size_t i = 0; i + 1 < le.size(); i += 2)
        u.push_back(static_cast<unsigned short>((unsigned char)le[i] | ((unsigned char)le[i + 1] << 8)));
    return u;
}

U32 Units32(const std::string& le)
{
    U32 u;
    for (size_t i = 0; i + 3 < le.size(); i += 4) {
        uint32_t v = 0;
        // Goes from the highest byte down: 00 F6 01 00 is read as 00, 01, F6, 00 and gives
        // 0x1F600.
        for (int k = 3; k >= 0; --k) v = (v << 8) | (unsigned char)le[i + k];
        u.push_back(v);
    }
    return u;
}

// Cuts a converter's oversized output at its terminator so that it can be compared with an
// expected array. If the converter wrote no terminator, the filler behind its output is taken
// along and the comparison fails.
U32 ToU32(const std::vector<wchar_t>& w)
{
    U32 u;
    for (wchar_t c : w) {
        if (!c) break;
        u.push_back(static_cast<uint32_t>(c));
    }
    return u;
}

// The UTF-16 counterpart of ToU32, with the same stop at the first zero unit.
U16 Until0(const std::vector<unsigned short>& v)
{
    U16 u;
    for (unsigned short c : v) {
        if (!c) break;
        u.push_back(c);
    }
    return u;
}

// Turns an expected array into converter input by adding the terminator. Values above 0xFFFF
// survive the cast because the tests rely on a 32-bit wchar_t.
std::vector<wchar_t> Wide(const U32& u)
{
    std::vector<wchar_t> w;
    for (uint32_t c : u) w.push_back(static_cast<wchar_t>(c));
    w.push_back(0);
    return w;
}

// Takes its argument by value, so the caller's array stays without a terminator and can still
// serve as the expected result.
U16 Terminated(U16 u)
{
    u.push_back(0);
    return u;
}

// One text in its three forms, with no terminator in the arrays. The field chars counts code
// points, so a supplementary character adds one to it but two units to utf16.
struct Encoded {
    std::string utf8;
    U16 utf16;
    U32 utf32;
    size_t chars;
};

// Asks python3's codecs for the UTF-16 and UTF-32 forms of each (non-empty) UTF-8 text.
std::vector<Encoded> EncodeWithPython(const std::vector<std::string>& texts)
{
    std::string input;
    // The text travels as hex, one text a line, so spaces, control characters or bytes above 0x7F
    // in it cannot disturb the line format.
    for (const auto& t : texts) input += Hex(t) + "\n";
    const char* code =
        "import sys\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    s = bytes.fromhex(line).decode('utf-8')\n"
        "    print(line, s.encode('utf-16-le').hex(), s.encode('utf-32-le').hex(), len(s))\n";
    auto r = qtest::Run({"python3", "-c", code}, input);
    // This has to be EXPECT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failure the vector comes back short, which callers catch
    // by comparing its size with the number of texts.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Encoded> out;
    std::istringstream in(r.out);
    std::string h8, h16, h32;
    size_t n;
    // The extraction skips white space, so an empty column would shift the values after it. An
    // empty text would print just the count 0, which is why such texts must not be passed in.
    while (in >> h8 >> h16 >> h32 >> n) {
        out.push_back({Unhex(h8), Units16(Unhex(h16)), Units32(Unhex(h32)), n});
    }
    return out;
}

// Runs one valid text through the conversions between the three encodings. The UTF-16 and UTF-32
// inputs come from python's result and not from an earlier conversion here, so two converters with
// matching errors cannot cancel each other out.
void CheckAllConversions(const Encoded& e)
{
    SCOPED_TRACE("text " + Hex(e.utf8));
    // Generous for each target form, so that no conversion here can end with LCHARSET_FULL. A text
    // of 10 bytes gets room for 48 units, while none of its forms needs more than 10 and a
    // terminator.
    const size_t room = e.utf8.size() * 4 + 8;

    std::vector<wchar_t> w32(room);
    EXPECT_EQ(LCopyUTF32FromUTF8Native(w32.data(), e.utf8.c_str(), room), LCHARSET_OK);
    EXPECT_EQ(ToU32(w32), e.utf32);

    std::vector<unsigned short> w16(room);
    EXPECT_EQ(LCopyUnicodeFromUTF8(w16.data(), e.utf8.c_str(), room), LCHARSET_OK);
    EXPECT_EQ(Until0(w16), e.utf16);

    const U16 in16 = Terminated(e.utf16);
    // Overwrites the correct result of the previous conversion; otherwise a converter that wrote
    // nothing would pass the next comparison.
    std::fill(w32.begin(), w32.end(), L'x');
    EXPECT_EQ(LCopyUTF32FromUnicode(w32.data(), in16.data(), room), LCHARSET_OK);
    EXPECT_EQ(ToU32(w32), e.utf32);

    const std::vector<wchar_t> in32 = Wide(e.utf32);
    std::fill(w16.begin(), w16.end(), 'x');
    EXPECT_EQ(LCopyUnicodeFromUTF32(w16.data(), in32.data(), room), LCHARSET_OK);
    EXPECT_EQ(Until0(w16), e.utf16);

    std::vector<char> w8(room);
    EXPECT_EQ(LCopyUTF8FromUTF32Native(w8.data(), in32.data(), room), LCHARSET_OK);
    EXPECT_EQ(std::string(w8.data()), e.utf8);
    std::fill(w8.begin(), w8.end(), 'x');
    EXPECT_EQ(LCopyUTF8FromUTF32(w8.data(), in32.data(), room), LCHARSET_OK);
    EXPECT_EQ(std::string(w8.data()), e.utf8);
    std::fill(w8.begin(), w8.end(), 'x');
    EXPECT_EQ(LCopyUTF8FromUnicode(w8.data(), in16.data(), room), LCHARSET_OK);
    EXPECT_EQ(std::string(w8.data()), e.utf8);

    EXPECT_EQ(utf8strlen(e.utf8.c_str()), e.chars);
    // The index one past the last character maps to the byte length, which is the position of the
    // terminator.
    EXPECT_EQ(LCharsetsUTF8CharIndexToByteIndex(e.utf8.c_str(), e.chars), e.utf8.size());
    EXPECT_TRUE(LIsValidUTF8(e.utf8.c_str()));
}

TEST(CharsetConversion, ValidTextAgreesWithPythonCodecs)
{
    const std::vector<std::string> texts = {
        "A",
        "Hello, world",
        "Gr\xC3\xBC\xC3\x9F" "e \xC3\xA0 \xC3\xBF",                 // two-byte characters
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x82\xAC",         // three-byte characters
        "grin \xF0\x9F\x98\x80 clef \xF0\x9D\x84\x9E",               // supplementary plane
        "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",                          // U+10000 and U+10FFFF
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",                  // U+0080 U+07FF U+0800 U+FFFF
        "\xED\x9F\xBF\xEE\x80\x80",                                  // U+D7FF, U+E000 around surrogates
        "\x01\x7F",
    };
    const auto enc = EncodeWithPython(texts);
    ASSERT_EQ(enc.size(), texts.size());
    for (size_t i = 0; i < enc.size(); ++i) {
        // The text comes back through Hex, python and Unhex, so this checks the helpers and also
        // that the answers are in the order of the questions.
        EXPECT_EQ(enc[i].utf8, texts[i]);
        CheckAllConversions(enc[i]);
    }
}

// The generator first picks an upper bound and then a character below it. A plain choice up to
// 0x10FFFF would give four-byte characters almost every time. It starts at 1 because U+0000 would
// end the text early, and it replaces surrogates because python refuses to encode them. Each text
// has at least one character, as EncodeWithPython needs.
TEST(CharsetConversion, RandomTextsFromEveryPlaneAgreeWithPythonCodecs)
{
    // python3 makes the texts (fixed seed) so that neither side's idea of UTF-8 generates them.
    const char* code =
        "import random\n"
        "r = random.Random(1234)\n"
        "for i in range(300):\n"
        "    cs = []\n"
        "    for k in range(r.randint(1, 40)):\n"
        "        hi = r.choice([0x7f, 0x7ff, 0xffff, 0x10ffff])\n"
        "        c = r.randint(1, hi)\n"
        "        if 0xd800 <= c <= 0xdfff: c = 0xfffd\n"
        "        cs.append(chr(c))\n"
        "    s = ''.join(cs)\n"
        "    print(s.encode('utf-8').hex())\n";
    auto r = qtest::Run({"python3", "-c", code});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> texts;
    std::istringstream in(r.out);
    std::string h;
    while (in >> h) texts.push_back(Unhex(h));
    // Guards the loop below: with fewer lines from python it would pass while testing less, or
    // nothing.
    ASSERT_EQ(texts.size(), 300u);
    const auto enc = EncodeWithPython(texts);
    ASSERT_EQ(enc.size(), texts.size());
    for (const auto& e : enc) CheckAllConversions(e);
}

TEST(CharsetConversion, EmptyAndNullTextGiveEmptyOutput)
{
    // The first elements are filled so that a zero there must have been written by the call. A
    // null source is treated like an empty text and still yields a terminated output with an OK
    // result.
    wchar_t w32[4] = {L'x', L'x'};
    unsigned short w16[4] = {'x', 'x'};
    char w8[4] = {'x', 'x'};
    EXPECT_EQ(LCopyUTF32FromUTF8Native(w32, "", 4), LCHARSET_OK);
    EXPECT_EQ(w32[0], 0);
    EXPECT_EQ(LCopyUnicodeFromUTF8(w16, nullptr, 4), LCHARSET_OK);
    EXPECT_EQ(w16[0], 0);
    EXPECT_EQ(LCopyUTF8FromUnicode(w8, nullptr, 4), LCHARSET_OK);
    EXPECT_EQ(w8[0], 0);
    EXPECT_EQ(utf8strlen(nullptr), 0u);
    EXPECT_TRUE(LIsValidUTF8(""));
    EXPECT_TRUE(LIsValidUTF8(nullptr));
}

// Illegal UTF-8: the conversion stops before the illegal sequence with result 2. python3's strict
// decoder reports the same position as the start of its error.
TEST(CharsetConversion, IllegalUTF8StopsWhereThePythonDecoderFails)
{
    struct Case {
        const char* name;
        std::string bytes;
        U32 expect;
    };
    const std::vector<Case> cases = {
        {"overlong C0 80", "\xC0\x80", {}},
        {"surrogate ED A0 80", "\xED\xA0\x80", {}},
        {"overlong C1 BF", "\xC1\xBF", {}},
        {"overlong E0 9F BF", "a\xE0\x9F\xBF", {'a'}},
        {"overlong F0 8F BF BF", "ab\xF0\x8F\xBF\xBF", {'a', 'b'}},
        {"beyond U+10FFFF F4 90", "\xF4\x90\x80\x80", {}},
        {"lead F5", "\xE2\x82\xAC\xF5\x80\x80\x80", {0x20AC}},
        {"five-byte form", "\xF8\x88\x80\x80\x80", {}},
        {"six-byte form", "x\xFC\x84\x80\x80\x80\x80", {'x'}},
        {"stray continuation", "\x80", {}},
        {"bad continuation", "\xE2\x28\xA1", {}},
        {"cut by the terminator", "z\xE2\x82", {'z'}},
        {"FE", "\xFE", {}},
        {"FF", "ok\xFF", {'o', 'k'}},
    };
    std::string input;
    // The script splits its input at white space, so a case without bytes would vanish and shift
    // the answers of the later cases. The cases therefore have at least one byte each.
    for (const auto& c : cases) input += Hex(c.bytes) + "\n";
    const char* code =
        "import sys\n"
        "for line in sys.stdin.read().split()[:]:\n"
        "    try:\n"
        "        bytes.fromhex(line).decode('utf-8')\n"
        "        print(-1)\n"
        "    except UnicodeDecodeError as e:\n"
        "        print(e.start)\n";
    auto r = qtest::Run({"python3", "-c", code}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Python prints -1 for a text it accepts, and a missing line leaves the -2 in place.
        // Neither can equal the length compared below, so both make the case fail.
        long pyStart = -2;
        in >> pyStart;
        std::vector<wchar_t> w32(16, L'x');
        // The buffer is far larger than the kept text, so the result can be LCHARSET_ILLEGAL and
        // is not hidden by LCHARSET_FULL.
        EXPECT_EQ(LCopyUTF32FromUTF8Native(w32.data(), c.bytes.c_str(), w32.size()), LCHARSET_ILLEGAL);
        EXPECT_EQ(ToU32(w32), c.expect);
        // The characters kept are exactly the bytes before python's error position.
        std::vector<char> back(64);
        // Python reports a byte offset while the output is counted in characters, so the kept
        // characters are turned back into UTF-8 to get a length in bytes. For the lead F5 case one
        // euro sign is kept, which gives 3, and python's error starts at byte 3.
        LCopyUTF8FromUTF32Native(back.data(), w32.data(), back.size());
        EXPECT_EQ(long(strlen(back.data())), pyStart);
        // The UTF-16 conversion stops at the same place.
        std::vector<unsigned short> w16(16, 'x');
        EXPECT_EQ(LCopyUnicodeFromUTF8(w16.data(), c.bytes.c_str(), w16.size()), LCHARSET_ILLEGAL);
        // Comparing sizes across the two encodings works because the kept characters of these
        // cases lie below U+10000 and take one UTF-16 unit each. A case with a supplementary
        // character before the error would need another check.
        EXPECT_EQ(Until0(w16).size(), c.expect.size());
    }
}

TEST(CharsetConversion, OutputLimitCountsTheTerminatorAndNeverSplitsACharacter)
{
    // UTF-8 to UTF-32: at most limit - 1 characters.
    struct To32 {
        const char* text;
        size_t limit;
        int result;
        U32 expect;
    };
    for (const auto& c : std::vector<To32>{
             {"abc", 4, LCHARSET_OK, {'a', 'b', 'c'}},
             {"abc", 3, LCHARSET_FULL, {'a', 'b'}},
             {"abc", 1, LCHARSET_FULL, {}},
             {"", 1, LCHARSET_OK, {}},
             {"ab\xC0", 3, LCHARSET_FULL, {'a', 'b'}},  // full is found before the illegal byte
         }) {
        SCOPED_TRACE(std::string(c.text) + " limit " + std::to_string(c.limit));
        // Four elements more than the converter is told about, so that a write past the limit hits
        // a filler value inside the vector and can be detected at index limit.
        std::vector<wchar_t> out(c.limit + 4, L'x');
        EXPECT_EQ(LCopyUTF32FromUTF8Native(out.data(), c.text, c.limit), c.result);
        EXPECT_EQ(ToU32(out), c.expect);
        // The terminator must directly follow the last kept character, also when the output was
        // cut.
        EXPECT_EQ(out[c.expect.size()], 0);
        EXPECT_EQ(out[c.limit], L'x') << "wrote past the limit";
    }

    // To UTF-16: a surrogate pair is written whole or not at all.
    struct To16 {
        const char* text;
        // Counted in UTF-16 units: the letter, two for the pair and one for the terminator make 4.
        // With a limit of 3 a single unit is left after the letter, which could hold half a pair
        // but has to stay unused.
        size_t limit;
        int result;
        U16 expect;
    };
    for (const auto& c : std::vector<To16>{
             {"a\xF0\x9F\x98\x80", 4, LCHARSET_OK, {'a', 0xD83D, 0xDE00}},
             {"a\xF0\x9F\x98\x80", 3, LCHARSET_FULL, {'a'}},
             {"a\xF0\x9F\x98\x80", 2, LCHARSET_FULL, {'a'}},
         }) {
        SCOPED_TRACE(std::string(c.text) + " limit " + std::to_string(c.limit));
        std::vector<unsigned short> out(c.limit + 4, 'x');
        EXPECT_EQ(LCopyUnicodeFromUTF8(out.data(), c.text, c.limit), c.result);
        EXPECT_EQ(Until0(out), c.expect);
        EXPECT_EQ(out[c.limit], 'x') << "wrote past the limit";

        // Produces the UTF-32 form of the same text, so that the converter from UTF-32 is held to
        // the same limits and results as the one from UTF-8.
        std::vector<wchar_t> w32(16);
        LCopyUTF32FromUTF8Native(w32.data(), c.text, w32.size());
        std::fill(out.begin(), out.end(), 'x');
        EXPECT_EQ(LCopyUnicodeFromUTF32(out.data(), w32.data(), c.limit), c.result);
        EXPECT_EQ(Until0(out), c.expect);
        EXPECT_EQ(out[c.limit], 'x') << "wrote past the limit";
    }

    // To UTF-8: a character whose bytes do not all fit ends the conversion, reported as full.
    struct To8 {
        U32 text;
        // Counted in bytes: U+20AC takes three, the letter one and the terminator one, so 5 is
        // just enough. A limit of 4 keeps the euro sign alone. A limit of 3 leaves two bytes for
        // text, too few for the sign, so the output is empty.
        size_t limit;
        int result;
        std::string expect;
    };
    for (const auto& c : std::vector<To8>{
             {{0x20AC, 'a'}, 5, LCHARSET_OK, "\xE2\x82\xAC" "a"},
             {{0x20AC, 'a'}, 4, LCHARSET_FULL, "\xE2\x82\xAC"},
             {{0x20AC, 'a'}, 3, LCHARSET_FULL, ""},
             {{'a', 0x1F600}, 5, LCHARSET_FULL, "a"},
             {{'a', 0x1F600}, 6, LCHARSET_OK, "a\xF0\x9F\x98\x80"},
         }) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        std::vector<char> out(c.limit + 4, 'x');
        const auto in = Wide(c.text);
        EXPECT_EQ(LCopyUTF8FromUTF32Native(out.data(), in.data(), c.limit), c.result);
        EXPECT_EQ(std::string(out.data()), c.expect);
        EXPECT_EQ(out[c.limit], 'x') << "wrote past the limit";

        U16 in16(32);
        // The UTF-16 input is derived from the same characters, so both converters to UTF-8 must
        // cut at the same place.
        LCopyUnicodeFromUTF32(in16.data(), in.data(), in16.size());
        std::fill(out.begin(), out.end(), 'x');
        EXPECT_EQ(LCopyUTF8FromUnicode(out.data(), in16.data(), c.limit), c.result);
        EXPECT_EQ(std::string(out.data()), c.expect);
        EXPECT_EQ(out[c.limit], 'x') << "wrote past the limit";
    }

    // A limit of 0 leaves the output untouched.
    char untouched = 'x';
    // There is no room even for the terminator, so this is the one limit at which the output is
    // not terminated. A caller that passes 0 must not read the buffer afterwards.
    EXPECT_EQ(LCopyUTF8FromUnicode(&untouched, Terminated({'a'}).data(), 0), LCHARSET_FULL);
    EXPECT_EQ(untouched, 'x');
}

TEST(CharsetConversion, SupplementaryCharacterBecomesASurrogatePairAndBack)
{
    // Less 0x10000 this is 0xF600. Its upper bits, 0xF600 >> 10 = 0x3D, are added to 0xD800, and
    // the lower ten bits, 0x200, to 0xDC00, which gives the pair D83D DE00.
    const wchar_t grin[] = {0x1F600, 0};
    unsigned short units[4] = {};
    EXPECT_EQ(LCopyUnicodeFromUTF32(units, grin, 4), LCHARSET_OK);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    EXPECT_EQ(units[2], 0);
    wchar_t back[4] = {};
    EXPECT_EQ(LCopyUTF32FromUnicode(back, units, 4), LCHARSET_OK);
    EXPECT_EQ(back[0], 0x1F600);
    EXPECT_EQ(back[1], 0);
}

// Values that no UTF can carry become U+FFFD and make the result 2; the rest is still converted.
TEST(CharsetConversion, ValuesBeyondTheCodeSpaceBecomeReplacementCharacters)
{
    // The first bad value is the one right after the last code point. The second is negative where
    // wchar_t is signed, so a signed comparison against the upper bound alone would let it
    // through.
    const wchar_t in[] = {'a', 0x110000, static_cast<wchar_t>(0xFFFFFFFFu), 'b', 0};
    char out8[32];
    EXPECT_EQ(LCopyUTF8FromUTF32Native(out8, in, sizeof out8), LCHARSET_ILLEGAL);
    EXPECT_EQ(std::string(out8), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    unsigned short out16[8];
    // The error result does not mean that the output is cut here: the letter after the two bad
    // values is still converted. Illegal UTF-8 input differs, as it ends the conversion at the
    // error.
    EXPECT_EQ(LCopyUnicodeFromUTF32(out16, in, 8), LCHARSET_ILLEGAL);
    EXPECT_EQ(Until0(U16(out16, out16 + 8)), (U16{'a', 0xFFFD, 0xFFFD, 'b'}));
}

// A surrogate that is not half of a pair becomes U+FFFD and the unit after it survives; a pair cut
// by the terminator ends the conversion.
TEST(CharsetConversion, UnpairedSurrogatesInUTF16)
{
    struct Case {
        const char* name;
        U16 in;
        U32 expect;
        int result;
    };
    for (const auto& c : std::vector<Case>{
             {"pair", {0xD83D, 0xDE00, 'x'}, {0x1F600, 'x'}, LCHARSET_OK},
             {"high then letter", {0xD800, 'A', 'B'}, {0xFFFD, 'A', 'B'}, LCHARSET_ILLEGAL},
             {"lone low", {0xDC00, 'A'}, {0xFFFD, 'A'}, LCHARSET_ILLEGAL},
             {"two highs then low", {0xD83D, 0xD83D, 0xDE00}, {0xFFFD, 0x1F600}, LCHARSET_ILLEGAL},
             {"high at the end", {'A', 0xD83D}, {'A'}, LCHARSET_ILLEGAL},
         }) {
        // In the case with two high surrogates, the first has no low one behind it and becomes
        // U+FFFD. The second must then be looked at afresh, as it forms a pair with 0xDE00 and
        // gives U+1F600. Skipping it together with the first would lose that character.
        SCOPED_TRACE(c.name);
        const U16 in = Terminated(c.in);
        std::vector<wchar_t> out(8, L'x');
        EXPECT_EQ(LCopyUTF32FromUnicode(out.data(), in.data(), out.size()), c.result);
        EXPECT_EQ(ToU32(out), c.expect);

        // The UTF-8 form matches the UTF-32 one.
        std::vector<char> out8(32);
        EXPECT_EQ(LCopyUTF8FromUnicode(out8.data(), in.data(), out8.size()), c.result);
        // The expected bytes are made from the expected characters, so the table states each
        // result just once.
        std::vector<char> want(32);
        LCopyUTF8FromUTF32Native(want.data(), Wide(c.expect).data(), want.size());
        EXPECT_STREQ(out8.data(), want.data());
    }
}

TEST(Utf8Measuring, CountsAndIndexesCharacters)
{
    struct Case {
        const char* text;
        size_t chars;
        // The lists go at least as far as the character count itself, whose offset is the byte
        // length. Larger indexes stay there: for "abc" both 3 and 4 give 3. In the mixed text the
        // characters take 1, 2, 3, 4 and 1 bytes, hence 1, 3, 6, 10 and 11.
        std::vector<size_t> offsets;  // byte offset of character 0, 1, ...
    };
    for (const auto& c : std::vector<Case>{
             {"", 0, {0, 0}},
             {"abc", 3, {0, 1, 2, 3, 3}},
             {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 5, {0, 1, 3, 6, 10, 11, 11}},
             {"\x80\x80", 2, {0, 1, 2}},            // continuation bytes are not checked
             {"\xF8\x88\x80\x80\x80" "b", 2, {0, 5, 6}},  // five-byte lead
         }) {
        SCOPED_TRACE(Hex(c.text));
        EXPECT_EQ(utf8strlen(c.text), c.chars);
        for (size_t n = 0; n < c.offsets.size(); ++n)
            EXPECT_EQ(LCharsetsUTF8CharIndexToByteIndex(c.text, n), c.offsets[n]) << "char " << n;
    }
}

// A terminator inside a cut multi-byte sequence ends the text: the bytes after it would complete
// the character (or add more) if measuring stepped over the terminator.
TEST(Utf8Measuring, StopsAtATerminatorInsideACutSequence)
{
    // The lead F0 announces four bytes, but the terminator comes after two. A step of four would
    // land behind it, on the Y. The cut sequence counts as one character and ends at byte 2, and
    // larger indexes stay there.
    const char buffer[] = "\xF0\x9F\0XYZ\0";
    EXPECT_EQ(utf8strlen(buffer), 1u);
    EXPECT_EQ(LCharsetsUTF8CharIndexToByteIndex(buffer, 1), 2u);
    EXPECT_EQ(LCharsetsUTF8CharIndexToByteIndex(buffer, 4), 2u);
    const char six[] = "ab\xFC\0\x80\x80\x80\x80";
    // Two letters and a cut six-byte sequence make three characters, and the text ends at byte 3.
    EXPECT_EQ(utf8strlen(six), 3u);
    EXPECT_EQ(LCharsetsUTF8CharIndexToByteIndex(six, 9), 3u);
    EXPECT_FALSE(LIsValidUTF8("\xE2\x82\0\xAC"));
    char out[8];
    // Only the two letters fit whole into size 3, and a cut copy returns the kept length plus one,
    // hence 3.
    EXPECT_EQ(utf8strlcpy(out, "ab\xE2\0\x82\xAC", 3), 3u);
    EXPECT_STREQ(out, "ab");
    std::vector<wchar_t> w(8);
    EXPECT_EQ(LCopyUTF32FromUTF8Native(w.data(), "\xE2\x82\0\xAC", 8), LCHARSET_ILLEGAL);
}

TEST(Utf8Measuring, CopyNeverCutsACharacter)
{
    struct Case {
        const char* text;
        size_t size;
        std::string kept;
        // This differs from the usual strlcpy. A text that fits returns its length, a cut one
        // returns the kept length plus one, and a cut that keeps nothing returns 0. With "abc" and
        // a two-byte character at size 5 the result is 4, which is less than the size, so
        // comparing the result with the size does not reveal every cut.
        size_t result;
    };
    for (const auto& c : std::vector<Case>{
             {"abc\xC3\xA9", 5, "abc", 4},          // last character takes two bytes
             {"abc\xC3\xA9", 6, "abc\xC3\xA9", 5},  // fits: the text's length
             {"abc\xC3\xA9", 7, "abc\xC3\xA9", 5},
             {"abcdefghij", 4, "abc", 4},
             {"abcdefghij", 11, "abcdefghij", 10},
             {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC", 4},
             {"\xE2\x82\xAC\xE2\x82\xAC", 3, "", 0},  // nothing kept
             {"abc", 1, "", 0},
             {"", 1, "", 0},
         }) {
        SCOPED_TRACE(Hex(c.text) + " size " + std::to_string(c.size));
        char out[32];
        memset(out, 'x', sizeof out);
        EXPECT_EQ(utf8strlcpy(out, c.text, c.size), c.result);
        EXPECT_EQ(std::string(out), c.kept);
        EXPECT_EQ(out[c.size], 'x') << "wrote past size";
    }
    char untouched = 'x';
    // Size 0 writes no terminator either, and returns 0 like an empty text does.
    EXPECT_EQ(utf8strlcpy(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

// The test looks at the lead byte and at whether enough continuation bytes of the form 10xxxxxx
// follow, not at the value they encode. A true result therefore does not promise a conversion: C0
// 80 passes here, while LCopyUTF32FromUTF8Native answers it with LCHARSET_ILLEGAL.
TEST(Utf8Validity, LenientWellFormednessTest)
{
    struct Case {
        const char* name;
        const char* text;
        bool valid;
    };
    for (const auto& c : std::vector<Case>{
             {"empty", "", true},
             {"ascii", "plain text", true},
             {"euro", "\xE2\x82\xAC", true},
             {"two-byte", "\xC3\xA9", true},
             {"four-byte", "\xF0\x9F\x98\x80", true},
             {"cut three-byte", "\xE2\x82", false},
             {"cut two-byte", "a\xC3", false},
             {"lone continuation", "\x80", false},
             {"FE", "\xFE", false},
             {"FF", "a\xFF", false},
             {"two-byte lead with ascii", "\xC3" "A", false},
             {"three-byte lead with ascii", "\xE2" "AB", false},
             {"continuations all 11xxxxxx", "\xE2\xC2\xC2", false},
             // Overlong forms, surrogates and five- and six-byte forms are accepted by design.
             {"overlong C0 80", "\xC0\x80", true},
             {"surrogate", "\xED\xA0\x80", true},
             {"five-byte", "\xF8\x88\x80\x80\x80", true},
             {"six-byte", "\xFC\x84\x80\x80\x80\x80", true},
         }) {
        EXPECT_EQ(LIsValidUTF8(c.text), c.valid) << c.name;
    }
}

}  // namespace

namespace {

TEST(CharsetStrings, GrowableFormsSizeTheTargetAndSetTheLength)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
    const U16 expect = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00};

    LStringLongTemplate<unsigned short> wide;
    EXPECT_EQ(LCopyToUnicode(wide, text.c_str()), LCHARSET_OK);
    EXPECT_EQ(wide.len, expect.size());
    // One unit for each UTF-8 byte plus the terminator, here 11. That is enough for other texts
    // too, since a UTF-8 sequence never yields more UTF-16 units than it has bytes. The length is
    // the number actually written, 5.
    EXPECT_EQ(wide.capacity, text.size() + 1);
    EXPECT_EQ(U16(wide.data, wide.data + wide.len), expect);
    EXPECT_EQ(wide.data[wide.len], 0);

    LStringLongTemplate<unsigned short> wide2;
    const LStringLongTemplate<char> source(text.c_str());
    EXPECT_EQ(LCopyUnicodeFromUTF8(wide2, source), LCHARSET_OK);
    EXPECT_EQ(U16(wide2.data, wide2.data + wide2.len), expect);

    LStringLongTemplate<char> back("previous text");
    EXPECT_EQ(LCopyFromUnicode(back, wide.data), LCHARSET_OK);
    EXPECT_EQ(std::string(back.c_str()), text);
    EXPECT_EQ(back.len, text.size());
    // Room is reserved at six bytes a unit, 6 * 5 + 1 = 31, though this text needs just 10 bytes
    // and a terminator. The capacity therefore says nothing about the length.
    EXPECT_GE(back.capacity, 6 * expect.size() + 1);

    // Illegal UTF-8 gives the converted beginning; an empty UTF-16 text empties the target.
    EXPECT_EQ(LCopyToUnicode(wide, "ok\xC0\x80"), LCHARSET_ILLEGAL);
    // The target held five units before, so this also shows that the length shrinks to the new
    // text.
    EXPECT_EQ(U16(wide.data, wide.data + wide.len), (U16{'o', 'k'}));
    const unsigned short none[] = {0};
    EXPECT_EQ(LCopyFromUnicode(back, none), LCHARSET_OK);
    EXPECT_EQ(back.len, 0u);
    EXPECT_STREQ(back.c_str(), "");
}

}  // namespace

// The one-character encoder the JSON and XML readers share: each length's first and last value,
// surrogates encoded as they are, and anything past U+10FFFF as the replacement character.
TEST(CharsetEncodeOne, LengthBoundariesSurrogatesAndBeyond)
{
    struct Case {
        uint32_t value;
        const char* hex;
    };
    const Case cases[] = {
        {0x0, "00"},           {0x7F, "7f"},           {0x80, "c280"},       {0x7FF, "dfbf"},
        {0x800, "e0a080"},     {0xD800, "eda080"},     {0xDFFF, "edbfbf"},   {0xFFFF, "efbfbf"},
        {0x10000, "f0908080"}, {0x10FFFF, "f48fbfbf"}, {0x110000, "efbfbd"}, {0xFFFFFFFF, "efbfbd"},
    };
    LStringLongTemplate<char> all;
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        // Four bytes suffice for each value: anything past U+10FFFF is encoded as U+FFFD, which
        // takes three.
        char b[4];
        const size_t n = LEncodeUTF8(c.value, b);
        // The encoder's output is measured by the returned count and not by a terminator, which
        // also lets the value 0 give one byte.
        EXPECT_EQ(Hex(std::string(b, n)), c.hex);
        LAppendUTF8(all, c.value);
        expected += std::string(b, n);
    }
    // The first value appends a zero byte, so the string is read by its len; as a C string it
    // would appear empty. The comparison also shows that later appends go on behind that byte.
    EXPECT_EQ(Hex(std::string(all.c_str(), size_t(all.len))), Hex(expected));
}
