// ctest-labels: core acceptance
#include <llib/core/lparse.h>

#include <gtest/gtest.h>

#include <locale.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// The count is also the offset of the stop: text + count points at the stop character itself,
// which is neither copied nor consumed. With "key=value" the count is 3 and the '=' stays for the
// caller. Without a stop, the count is the whole length.
TEST(ParseGetTo, CopiesUpToTheStopAndCountsWhatItConsumed)
{
    using Fn = std::function<size_t(const char*, LStringLongTemplate<char>&)>;
    struct Case {
        const char* name;
        Fn fn;
        const char* text;
        std::string copy;
        size_t count;
    };
    const Fn toEquals = [](const char* t, LStringLongTemplate<char>& o) { return LParseGetToCharacter(t, '=', o); };
    const Fn toSet = [](const char* t, LStringLongTemplate<char>& o) { return LParseGetToCharacters(t, ";,", o); };
    const Fn toBlank = [](const char* t, LStringLongTemplate<char>& o) { return LParseGetToWhiteSpace(t, o); };
    const Fn toEol = [](const char* t, LStringLongTemplate<char>& o) { return LParseGetToEndOfLine(t, o); };
    // The "control byte" literal is split in two because "\x01cd" would be read as one long hex
    // escape. Bytes above 0x7f are negative where char is signed, so a plain comparison with 0x20
    // would wrongly take them for blanks. For CR LF the copy ends before the CR.
    const std::vector<Case> cases = {
        {"character", toEquals, "key=value", "key", 3},
        {"character missing", toEquals, "novalue", "novalue", 7},
        {"character first", toEquals, "=x", "", 0},
        {"character empty", toEquals, "", "", 0},
        {"character null", toEquals, nullptr, "", 0},
        {"set", toSet, "a b,c;d", "a b", 3},
        {"set second member", toSet, "ab;c,d", "ab", 2},
        {"set missing", toSet, "abc", "abc", 3},
        {"blank", toBlank, "word next", "word", 4},
        {"tab", toBlank, "word\tnext", "word", 4},
        {"control byte", toBlank, "ab\x01" "cd", "ab", 2},
        {"bytes above 0x7f are no blanks", toBlank, "\xC3\xA9t\xC3\xA9 x", "\xC3\xA9t\xC3\xA9", 5},
        {"CR LF", toEol, "line1\r\nline2", "line1", 5},
        {"LF", toEol, "x\ny", "x", 1},
        {"CR", toEol, "x\ry", "x", 1},
        {"no line end", toEol, "end", "end", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target starts with text in it so that a function that appends, or returns early on
        // null or empty input without clearing, fails the comparison.
        LStringLongTemplate<char> out("old text that must go");
        EXPECT_EQ(c.fn(c.text, out), c.count);
        EXPECT_STREQ(out.c_str(), c.copy.c_str());
        EXPECT_EQ(out.len, c.copy.size());
    }
}

TEST(ParseGetTo, GrowableTargetGrowsFourfold)
{
    const std::string longText(10000, 'x');
    LStringLongTemplate<char> out;
    EXPECT_EQ(LParseGetToCharacter((longText + "=rest").c_str(), '=', out), 10000u);
    EXPECT_EQ(std::string(out.c_str()), longText);
    // The capacity goes 260, 1040, 4160, 16640. The step to 16640 is the first that holds 10,000
    // characters and the terminator.
    EXPECT_EQ(out.capacity, 260u * 4 * 4 * 4);
}

// The 260-byte forms keep at most 259 bytes, never half a character, and still count everything.
TEST(ParseGetTo, ShortBufferFormsCutAtWholeCharacters)
{
    // Here kept and count differ on purpose: kept is what fits in the buffer, count is the
    // distance to the stop in the source text, so a caller can still find the stop after a cut.
    struct Case {
        const char* name;
        std::string text;
        size_t kept;
        size_t count;
    };
    const std::string e = "\xC3\xA9";  // two bytes
    // With 258 letters before it, the two-byte character would need indexes 258 and 259, but 259
    // belongs to the terminator, so both bytes go and 258 are kept. The count is still 258 + 2 + 2
    // = 262. One letter fewer and the character ends at index 258, which keeps 259.
    const std::vector<Case> cases = {
        {"fits", std::string(259, 'a') + ";", 259, 259},
        {"too long", std::string(300, 'a') + ";rest", 259, 300},
        {"two-byte character across the cut", std::string(258, 'a') + e + "bb;", 258, 262},
        {"two-byte character just fits", std::string(257, 'a') + e + "bb;", 259, 261},
        {"four-byte characters", "\xF0\x9F\x98\x80" + std::string(300, 'a'), 259, 304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten bytes more than the 260 the function may fill: a write one past the limit changes
        // the 'z' at index 260 and is noticed without leaving the array.
        char out[270];
        memset(out, 'z', sizeof out);
        EXPECT_EQ(LParseGetToCharacters(c.text.c_str(), ";", out), c.count);
        EXPECT_EQ(strlen(out), c.kept);
        EXPECT_EQ(std::string(out), c.text.substr(0, c.kept));
        EXPECT_EQ(out[260], 'z');
    }
}

TEST(ParseGetTo, WordAndSkip)
{
    // next is the offset of the first character after the word and the blanks behind it. In the
    // first row that is 5 letters and 4 blanks, so 9. Text that starts with blanks gives an empty
    // word but still moves past them, and CR and LF count as blanks too.
    struct Case {
        const char* text;
        std::string word;
        size_t next;
    };
    for (const auto& c : std::vector<Case>{
             {"first  \t second", "first", 9},
             {"last", "last", 4},
             {"   lead", "", 3},
             {"", "", 0},
             {"a\r\nb", "a", 3},
         }) {
        SCOPED_TRACE(c.text);
        char word[260];
        EXPECT_EQ(LParseGetToWhiteSpaceAndSkipIt(c.text, word), c.next);
        EXPECT_EQ(std::string(word), c.word);
    }
    // The offset is measured in the source, 400 letters plus 2 blanks, although the copy is cut at
    // 259. The rest of an overlong word is therefore not returned as the next word.
    const std::string longWord = std::string(400, 'w') + "  next";
    char word[260];
    EXPECT_EQ(LParseGetToWhiteSpaceAndSkipIt(longWord.c_str(), word), 402u);
    EXPECT_EQ(strlen(word), 259u);
}

// All calls share the cursor p.position, and each search starts where the one before ended, so the
// order of the steps follows the order of the text.
TEST(StringParser, WalksAHeaderBlock)
{
    const char* text = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nX: y\r\n\r\nbody";
    LStringParserTemplate<char> p(text);
    char out[260];
    EXPECT_TRUE(p.GetToStringAndSkip(" ", out));
    EXPECT_STREQ(out, "HTTP/1.1");
    EXPECT_TRUE(p.SkipToStringAndSkip("Content-Length:"));
    // The cursor stands on the blank after the colon. The conversion skips that blank and ends at
    // the CR.
    EXPECT_EQ(ttoi64template(p.position), 12);
    // Unlike the forms ending in AndSkip, this one leaves the cursor on the match. The next search
    // relies on it: from this CR it runs over the "X: y" line to the empty line and ends behind
    // it.
    EXPECT_TRUE(p.SkipToCharacter("\r\n"));
    EXPECT_EQ(*p.position, '\r');
    EXPECT_TRUE(p.SkipToStringAndSkip("\r\n\r\n"));
    EXPECT_STREQ(p.position, "body");
    // Without an occurrence: the rest is copied, the cursor ends at the terminator.
    EXPECT_FALSE(p.GetToStringAndSkip("missing", out));
    EXPECT_STREQ(out, "body");
    EXPECT_EQ(*p.position, 0);
    // At the terminator further searches fail and leave the cursor there, so a caller may go on
    // calling after the first miss.
    EXPECT_FALSE(p.SkipToStringAndSkip("x"));
    EXPECT_FALSE(p.SkipToCharacter("x"));
    EXPECT_EQ(*p.position, 0);
}

TEST(StringParser, MissingStringMovesToTheEndAndCutsTheRest)
{
    // The text is 303 bytes, more than the short buffer holds. The copy stops at 259 bytes, but
    // the cursor still has to reach the real end.
    const std::string text = std::string(300, 'a') + "\xE2\x82\xAC";
    LStringParserTemplate<char> p(text.c_str());
    EXPECT_FALSE(p.SkipToStringAndSkip("zz"));
    EXPECT_EQ(p.position, text.c_str() + text.size());

    LStringParserTemplate<char> q(text.c_str());
    char out[260];
    EXPECT_FALSE(q.GetToStringAndSkip("zz", out));
    EXPECT_EQ(std::string(out), std::string(259, 'a'));
    EXPECT_EQ(q.position, text.c_str() + text.size());
}

TEST(Numbers, DecimalValueSaturates)
{
    struct Case {
        const char* text;
        long long value;
    };
    // The range is symmetric: the lower limit is -9223372036854775807, one above the smallest long
    // long, so the first row comes back changed by one. Control bytes count as leading blanks, but
    // after a sign a digit must follow at once, so "- 5" gives 0.
    for (const auto& c : std::vector<Case>{
             {"  -9223372036854775808", -9223372036854775807LL},
             {"+12a", 12},
             {"", 0},
             {"   ", 0},
             {nullptr, 0},
             {"9223372036854775807", 9223372036854775807LL},
             {"9223372036854775808", 9223372036854775807LL},
             {"-9223372036854775807", -9223372036854775807LL},
             {"99999999999999999999999999", 9223372036854775807LL},
             {"\t\n\x01" "42", 42},
             {"-0", 0},
             {"- 5", 0},
             {"12 34", 12},
             {"0042", 42},
             {"x1", 0},
         }) {
        EXPECT_EQ(ttoi64template(c.text), c.value) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(ttoi64template(L" -17x"), -17);
    // There is no literal for an array of unsigned short, so the terminating 0 is written out.
    const unsigned short units[] = {' ', '+', '9', '9', 0};
    EXPECT_EQ(ttoi64template(units), 99);
}

TEST(Numbers, HexadecimalValue)
{
    struct Case {
        const char* text;
        unsigned int value;
    };
    // Each digit shifts the value by four bits, so with nine digits the leading 1 falls out of the
    // 32 bits. A "0x" prefix is not understood: the x ends the number after the 0.
    for (const auto& c : std::vector<Case>{
             {"1F", 0x1F},
             {"ff", 0xFF},
             {"DEADbeef", 0xDEADBEEF},
             {"0x1F", 0},
             {"123456789", 0x23456789},  // wraps
             {"7z", 7},
             {"", 0},
             {nullptr, 0},
             {"g", 0},
         }) {
        EXPECT_EQ(atoh(c.text), c.value) << (c.text ? c.text : "(null)");
    }
}

TEST(Numbers, DecimalNumberTestInTheCLocale)
{
    char symbol[6];
    LGetLocaleDecimalSymbol(symbol);
    EXPECT_STREQ(symbol, ".");
    struct Case {
        const char* text;
        bool decimal;
    };
    // The test looks at which characters occur and where, not at whether there is a value: one
    // leading minus, digits and one decimal symbol. That is why "-" and "." alone pass, while a
    // plus sign, a blank or a second symbol does not.
    for (const auto& c : std::vector<Case>{
             {"", false},
             {nullptr, false},
             {"-", true},
             {".", true},
             {"12", true},
             {"12.5", true},
             {"-12.5", true},
             {"-.5", true},
             {"1.2.3", false},
             {"1-2", false},
             {"--1", false},
             {"12a", false},
             {" 12", false},
             {"1,5", false},
             {"+1", false},
         }) {
        EXPECT_EQ(LParseIsDecimalNumber(c.text), c.decimal) << (c.text ? c.text : "(null)");
    }
}

// A German locale (decimal comma), compiled with localedef into a private folder when the machine
// has none installed.
TEST(Numbers, DecimalSymbolFollowsTheThreadLocale)
{
    qtest::TempDir dir;
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
    const char* oldPath = getenv("LOCPATH");
    // The value is copied because setenv may invalidate the pointer from getenv. After that,
    // oldPath only tells whether the variable was set at all.
    const std::string savedPath = oldPath ? oldPath : "";
    if (!german && qtest::HaveProgram("localedef")) {
        qtest::Run({"localedef", "-i", "de_DE", "-f", "UTF-8", dir / "de_DE.UTF-8"});
        setenv("LOCPATH", dir.path().c_str(), 1);
        // The locale is loaded during this call, so LOCPATH can be put back right after it and
        // does not stay changed for later tests.
        german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
        if (oldPath) setenv("LOCPATH", savedPath.c_str(), 1);
        else unsetenv("LOCPATH");
    }
    if (!german) GTEST_SKIP() << "no de_DE.UTF-8 locale and none could be made";
    // uselocale switches the calling thread only. The checks below are EXPECT and not ASSERT, so a
    // failing one still reaches the lines that restore the old locale.
    locale_t old = uselocale(german);
    char symbol[6];
    LGetLocaleDecimalSymbol(symbol);
    EXPECT_STREQ(symbol, ",");
    EXPECT_TRUE(LParseIsDecimalNumber("1,5"));
    EXPECT_TRUE(LParseIsDecimalNumber("-12,"));
    EXPECT_FALSE(LParseIsDecimalNumber("1.5"));
    // The old locale goes back first, since a locale must not be freed while a thread still uses
    // it.
    uselocale(old);
    freelocale(german);
    // Back in the C locale.
    LGetLocaleDecimalSymbol(symbol);
    EXPECT_STREQ(symbol, ".");
}

// Collects the items in the loop form the iterator needs: the constructor has already read the
// first item, so current is used before Next is called.
std::vector<std::string> Items(const char* text)
{
    std::vector<std::string> items;
    LCommaSeparatedListIteratorTemplate<char> it(text);
    // The guard turns an iterator that never finishes into a failed check below instead of an
    // endless loop.
    for (int guard = 0; !it.finished && guard < 100; ++guard) {
        items.push_back(it.current.c_str());
        it.Next();
    }
    EXPECT_TRUE(it.finished);
    EXPECT_STREQ(it.current.c_str(), "");
    return items;
}

TEST(CommaSeparated, ItemsQuotesAndTrimming)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V items;
    };
    // Blanks are trimmed only outside quotes, a doubled quote inside them stands for one, and text
    // between the closing quote and the comma is dropped. An empty item counts between two commas
    // or when quoted, but a comma at the very end adds none: "a," has one item.
    for (const auto& c : std::vector<Case>{
             {"a , \"b\"\"c\" , d", {"a", "b\"c", "d"}},
             {"", {}},
             {"   ", {}},
             {nullptr, {}},
             {"a", {"a"}},
             {"a,b", {"a", "b"}},
             {"a,,b", {"a", "", "b"}},
             {"a,", {"a"}},
             {"  lead,trail \t ,x", {"lead", "trail", "x"}},
             {" \"x,y\" , z", {"x,y", "z"}},
             {"\"unterminated", {"unterminated"}},
             {"\"q\"junk,next", {"q", "next"}},
             {"\"\"\"\"", {"\""}},
             {"\"\",x", {"", "x"}},
             {"in ner,  b c ", {"in ner", "b c"}},
         }) {
        EXPECT_EQ(Items(c.text), c.items) << (c.text ? c.text : "(null)");
    }
}

// While the last item is current, finished is still false. Code that tested finished right after
// reading an item would be wrong to expect true there.
TEST(CommaSeparated, FinishedOnlyWhenNextFindsTheEnd)
{
    LCommaSeparatedListIteratorTemplate<char> it("one");
    EXPECT_FALSE(it.finished);
    EXPECT_STREQ(it.current.c_str(), "one");
    it.Next();
    EXPECT_TRUE(it.finished);
    EXPECT_STREQ(it.current.c_str(), "");
    it.Next();  // stays at the end
    EXPECT_TRUE(it.finished);
}

std::vector<std::string> Arguments(const char* text)
{
    std::vector<std::string> args;
    LCommandLineArgumentStringExpander e(text);
    // The end is found by looking at the text, because NextArgument returns false for an empty
    // quoted argument as well as at the end. Stopping on false would lose everything after a ""
    // argument.
    for (int guard = 0; guard < 100; ++guard) {
        while (*e.position && static_cast<unsigned char>(*e.position) <= 0x20) ++e.position;
        if (!*e.position) break;
        const bool notEmpty = e.NextArgument();
        EXPECT_EQ(notEmpty, e.current.len != 0);
        args.push_back(e.current.c_str());
    }
    return args;
}

TEST(CommandLine, SplitsArgumentsWithQuotesAndEscapedBlanks)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V args;
        size_t count;  // arguments after the command's name
    };
    // A backslash escapes only a blank, otherwise it stays in the text. A closing quote ends the
    // argument, so a"b c"d gives two. The count leaves out the first argument and stays 0 for
    // empty text, where subtracting one would wrap.
    for (const auto& c : std::vector<Case>{
             {"prog \"a b\" \"c d\"", {"prog", "a b", "c d"}, 2},
             {"prog  plain\\ blank x", {"prog", "plain blank", "x"}, 2},
             {"prog back\\slash", {"prog", "back\\slash"}, 1},
             {"\"/opt/My App/bin\" -v", {"/opt/My App/bin", "-v"}, 1},
             {"prog \"\"  next", {"prog", "", "next"}, 2},
             {"a\"b c\"d", {"ab c", "d"}, 1},
             {"prog \"unterminated arg", {"prog", "unterminated arg"}, 1},
             {"  prog\targ\n", {"prog", "arg"}, 1},
             {"prog", {"prog"}, 0},
             {"", {}, 0},
             {nullptr, {}, 0},
         }) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(Arguments(c.text), c.args);
        EXPECT_EQ(LCommandLineArgumentStringExpander::GetArgumentCount(c.text), c.count);
    }
}

TEST(CommandLine, NextArgumentIsFalseAtTheEnd)
{
    LCommandLineArgumentStringExpander e("one  ");
    EXPECT_TRUE(e.NextArgument());
    EXPECT_STREQ(e.current.c_str(), "one");
    // Only blanks are left, so there is no further argument, and current is cleared rather than
    // keeping "one".
    EXPECT_FALSE(e.NextArgument());
    EXPECT_STREQ(e.current.c_str(), "");
    EXPECT_FALSE(e.NextArgument());
}

}  // namespace
