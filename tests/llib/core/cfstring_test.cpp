// ctest-labels: core
#include <llib/core/lcfstring.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the string through the growable GetString. The target starts out filled, so a call that
// appended to it or left it alone would show, and its len must agree with the terminator.
std::string Text(const LCFString& s)
{
    LStringLongTemplate<char> out("something before");
    s.GetString(out);
    EXPECT_EQ(out.len, strlen(out.c_str()));
    return out.c_str();
}

TEST(CFString, RoundTripsUTF8AndCountsUTF16Units)
{
    struct Case {
        const char* text;
        size_t units;
    };
    for (const auto& c : std::vector<Case>{
             {"", 0},
             {"plain", 5},
             {"Gr\xC3\xBC\xC3\x9F" "e", 5},
             {"\xE2\x82\xAC 5", 3},
             {"a\xF0\x9F\x98\x80" "b", 4},  // the supplementary character takes two units
         }) {
        SCOPED_TRACE(c.text);
        LCFString s(c.text);
        ASSERT_NE(s.Get(), nullptr);
        // The count is in UTF-16 units, not bytes: the seven bytes of the third case hold five
        // characters of one unit each.
        EXPECT_EQ(LSysStringGetLength(s.Get()), c.units);
        EXPECT_EQ(Text(s), c.text);
    }
}

// Malformed UTF-8 is refused by the string object, so the bridge keeps the well-formed beginning.
TEST(CFString, MalformedUTF8KeepsTheWellFormedBeginning)
{
    struct Case {
        const char* text;
        const char* kept;
    };
    for (const auto& c : std::vector<Case>{
             {"abc\xC0\x80" "def", "abc"},
             {"\xFF", ""},
             {"ok \xED\xA0\x80 surrogate", "ok "},
             {"cut \xE2\x82", "cut "},
         }) {
        SCOPED_TRACE(c.kept);
        EXPECT_EQ(LSysStringCreateWithCString(c.text), nullptr);
        LCFString s(c.text);
        ASSERT_NE(s.Get(), nullptr);
        EXPECT_EQ(Text(s), c.kept);
    }
}

TEST(CFString, NothingHeldReadsAsEmpty)
{
    LCFString s;
    EXPECT_EQ(Text(s), "");
    // Filled beforehand, so reading back "" proves that a terminator was written even with no
    // string held.
    char buffer[8] = "xxxxxxx";
    s.GetString(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    s.SetString("held");
    s.SetString(nullptr);
    EXPECT_EQ(s.Get(), nullptr);
}

TEST(CFString, FixedBufferIsCutAtWholeCharacters)
{
    LCFString s("abc\xE2\x82\xAC" "d");
    struct Case {
        size_t size;
        const char* expect;
    };
    // The size includes the terminator. The text has 7 bytes: size 8 takes it whole, size 7 leaves
    // room for six (abc and the euro sign), and size 6 leaves five, too few for the three-byte
    // sign after abc.
    for (const auto& c : std::vector<Case>{{8, "abc\xE2\x82\xAC" "d"}, {7, "abc\xE2\x82\xAC"}, {6, "abc"}, {4, "abc"}, {1, ""}}) {
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        s.GetString(buffer, c.size);
        EXPECT_STREQ(buffer, c.expect) << "size " << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "size " << c.size;
    }
}

TEST(CFString, CopiesShareAndReleaseTheReference)
{
    LCFString a("shared");
    const LSysString* ref = a.Get();
    {
        LCFString b(a);
        // Copying shares the one string object, so the pointers are equal.
        EXPECT_EQ(b.Get(), ref);
        LCFString c;
        c = b;
        EXPECT_EQ(c.Get(), ref);
        LCFString d(std::move(c));
        EXPECT_EQ(c.Get(), nullptr);
        EXPECT_EQ(Text(d), "shared");
    }
    a = a;  // self-assignment keeps the string
    EXPECT_EQ(Text(a), "shared");
    LCFString e;
    e = std::move(a);
    EXPECT_EQ(Text(e), "shared");
    // Detach hands the reference over to the caller, which is why the test releases it itself
    // below.
    const LSysString* taken = e.Detach();
    EXPECT_EQ(taken, ref);
    LSysStringRelease(taken);
}

TEST(CFString, StringObjectFromBytesAndUnits)
{
    // The length is given explicitly, so the zero in the middle counts as one of the three units.
    const LSysString* withNul = LSysStringCreateWithBytes("a\0b", 3);
    ASSERT_NE(withNul, nullptr);
    EXPECT_EQ(LSysStringGetLength(withNul), 3u);
    char out[8];
    EXPECT_TRUE(LSysStringGetUTF8(withNul, out, sizeof out));
    EXPECT_STREQ(out, "a");  // a terminated text ends at U+0000
    LSysStringRelease(withNul);

    const unsigned short units[] = {0x20AC, 'x'};
    const LSysString* s = LSysStringCreateWithCharacters(units, 2);
    // Three bytes for U+20AC, one for x and one for the terminator. When that does not fit, the
    // result is an empty text, not a shortened one.
    EXPECT_FALSE(LSysStringGetUTF8(s, out, 4));  // needs 5 bytes
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(LSysStringGetUTF8(s, out, 5));
    EXPECT_STREQ(out, "\xE2\x82\xAC" "x");
    LSysStringRelease(s);
}

}  // namespace
