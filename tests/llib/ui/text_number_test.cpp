// ctest-labels: gui acceptance
// The number texts the text controls parse: what a whole-number or decimal input accepts while
// it is typed into, and the values read from a text.
#include <llib/ui/window/lmacwindowtext.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(TextNumber, PartialTextsOfNumberInputs) {
    struct Case {
        const char* text;
        bool decimal;
        // 0 means no limit. Otherwise the limit counts UTF-16 units, not bytes: two é (4 bytes)
        // fit in 2, while U+1F3B5 needs a pair and is refused at 1.
        std::uint64_t maxLength;
        bool valid;
        bool tip;  // refused with the reason to show
    };
    // A text is judged as a beginning, so "" and "-" pass although neither is a number yet. "+"
    // alone is refused while "+7" passes. With decimal set, even "abc" is accepted, and a whole
    // number too large for any int is still valid.
    const std::vector<Case> cases = {
        {"", false, 0, true, false},        {"-", false, 0, true, false},       {"+", false, 0, false, true},
        {"12", false, 0, true, false},      {"-12", false, 0, true, false},     {"+7", false, 0, true, false},
        {" 12 ", false, 0, true, false},    {"1 2", false, 0, false, true},     {"-x", false, 0, false, true},
        {"12a", false, 0, false, true},     {"1.5", false, 0, false, true},     {"--1", false, 0, false, true},
        {"1234", false, 3, false, false},   {"123", false, 3, true, false},     {"abc", true, 0, true, false},
        {"1.5", true, 0, true, false},      {"\xC3\xA9\xC3\xA9", true, 2, true, false},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", true, 2, false, false}, {"\xF0\x9F\x8E\xB5", true, 1, false, false},
        {"99999999999999999999999", false, 0, true, false},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by an earlier refusal cannot pass for this one's.
        // A text that is only too long is refused with no message.
        std::string error;
        EXPECT_EQ(LNumberPartialStringValid(c.text, c.decimal, c.maxLength, &error), c.valid) << c.text;
        EXPECT_EQ(!error.empty(), c.tip) << c.text;
        if (c.tip) { EXPECT_EQ(error, "You can only type a number here."); }
    }
    EXPECT_TRUE(LNumberPartialStringValid(nullptr, false, 0, nullptr));
}

TEST(TextNumber, ValuesReadFromTexts) {
    struct Case {
        const char* text;
        int asInt;
        double asDouble;
    };
    // Reading skips leading blanks and stops at the first character that does not fit. "-0.25e1"
    // is therefore 0 as an int, which ends at the point, but -2.5 as a double. Out-of-range ints
    // clamp to INT_MAX or INT_MIN, and 1e400 becomes HUGE_VAL.
    const std::vector<Case> cases = {
        {"12ab", 12, 12},        {"abc", 0, 0},           {"  -42 x", -42, -42},     {"+5", 5, 5},
        {"2.5", 2, 2.5},         {"-0.25e1", 0, -2.5},    {"", 0, 0},                {"-", 0, 0},
        {"99999999999", INT_MAX, 99999999999.0},          {"-99999999999", INT_MIN, -99999999999.0},
        {"\t7", 7, 7},           {"1e400", 1, HUGE_VAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LTextToInt(c.text), c.asInt) << c.text;
        EXPECT_EQ(LTextToDouble(c.text), c.asDouble) << c.text;
    }
    EXPECT_EQ(LTextToInt(nullptr), 0);
    EXPECT_EQ(LUTF16Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"), 5u) << "a, é, €, and a pair for U+1F3B5";
    // Bytes that start no whole character count one each, as the replacement characters shown.
    EXPECT_EQ(LUTF16Length("\xA9\xF0\xF7"), 3u);
    // A four-byte character missing its last byte counts 3, one for each byte, not the 2 of the
    // complete pair.
    EXPECT_EQ(LUTF16Length("\xF0\x9F\x8E"), 3u);
}

}  // namespace
