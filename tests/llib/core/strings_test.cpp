// ctest-labels: core
// The string types: growth rules of the growable string, cutting of the fixed string, the list, the
// writers, URI decoding and the small utilities.
#include <gtest/gtest.h>

#include <llib/core/lstring.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using LStr = LStringLongTemplate<char>;
using LShort = LStringShortTemplate<char>;

TEST(GrowableString, ConstructionAndAssignmentAllocateExactly) {
    LStr none;
    EXPECT_EQ(none.data, nullptr);
    EXPECT_STREQ(none.c_str(), "");

    LStr t("hello");
    EXPECT_EQ(t.len, 5u);
    // Capacity counts the terminator: 5 characters plus 1.
    EXPECT_EQ(t.capacity, 6u);
    EXPECT_STREQ(t.data, "hello");

    // The cast selects the constructor that reserves a buffer. The 40 includes the terminator, so
    // 39 characters fit.
    LStr sized(size_t(40));
    EXPECT_EQ(sized.capacity, 40u);
    EXPECT_EQ(sized.len, 0u);
    EXPECT_STREQ(sized.data, "");
    EXPECT_EQ(LStr(size_t(0)).data, nullptr);

    sized.Append("abc");  // fits: no growth
    LStr copy(sized);
    // A copy is sized by the text, 3 + 1, and does not take over the source's capacity of 40.
    EXPECT_EQ(copy.capacity, 4u);
    EXPECT_STREQ(copy.data, "abc");
    LStr copyOfNone(none);
    EXPECT_EQ(copyOfNone.data, nullptr);
    // Assigning a string without a buffer drops the target's buffer too, so data can become null
    // again.
    copy = none;
    EXPECT_EQ(copy.data, nullptr);

    t = "a longer text";
    EXPECT_EQ(t.capacity, 14u);
    // Assigning a part of the string's own text must not read freed memory.
    t = t.data + 2;
    EXPECT_STREQ(t.c_str(), "longer text");
    // Assignment fits the buffer to the new text even when that is shorter: 11 + 1, down from 14.
    EXPECT_EQ(t.capacity, 12u);
    t = t;
    EXPECT_STREQ(t.c_str(), "longer text");
}

TEST(GrowableString, AppendGrowsByAtLeast260) {
    LStr s;
    s.Append('x');  // one character into a string without buffer
    EXPECT_EQ(s.capacity, 260u);
    EXPECT_STREQ(s.data, "x");

    LStr t("abc");  // capacity 4
    t.Append("de");
    EXPECT_EQ(t.capacity, 260u);  // max(260, 4 + 3 + 2 + 1)
    std::string big(300, 'y');
    t.Append(big.c_str());
    // The new capacity is the old one plus the old length, the added length and 1, here 566, which
    // is above the minimum of 260.
    EXPECT_EQ(t.capacity, 260u + 5 + 300 + 1);
    EXPECT_EQ(t.len, 305u);
    // The count limits what is taken: only the first z is appended.
    t.Append("zz", 1);
    EXPECT_EQ(std::string(t.c_str()), "abcde" + big + "z");

    LStr u("abc");
    u.Append(LStr());  // an empty other string does nothing
    EXPECT_EQ(u.capacity, 4u);
    u.Append(LStr("12"));
    EXPECT_STREQ(u.c_str(), "abc12");

    // Appending the string's own text while it grows.
    LStr self("0123456789");
    // The capacity of 11 is too small for 20 characters, so the buffer is replaced while the
    // source still points into the old one. The old text must stay readable until it has been
    // copied.
    self.Append(self.data);
    // Now 260 is enough, so this append reads and writes the same buffer without growing.
    self.Append(self.data + 5, 3);
    EXPECT_STREQ(self.c_str(), "01234567890123456789567");
}

TEST(GrowableString, GrowToSizeKeepsText) {
    LStr s("abc");
    // A size below the present capacity succeeds and changes nothing; the buffer never shrinks
    // here.
    EXPECT_TRUE(s.GrowToSize(2));
    EXPECT_EQ(s.capacity, 4u);
    EXPECT_TRUE(s.GrowToSize(100));
    // An explicit size is taken exactly, without the minimum of 260 that Append applies.
    EXPECT_EQ(s.capacity, 100u);
    EXPECT_STREQ(s.data, "abc");
    LStr n;
    EXPECT_TRUE(n.GrowToSize(10));
    EXPECT_STREQ(n.data, "");
}

TEST(GrowableString, AssignSubString) {
    struct Case {
        const char* text;
        uint64_t pos, count;
        const char* want;  // null: no buffer
    };
    // The count is cut to what is left, so 99 from position 4 gives two characters. A start at the
    // end or a count of 0 leaves no buffer at all, not an empty one.
    const Case cases[] = {
        {"abcdef", 1, 3, "bcd"}, {"abcdef", 4, 99, "ef"}, {"abcdef", 6, 1, nullptr},
        {"abcdef", 0, 0, nullptr}, {"abcdef", 0, 6, "abcdef"},
    };
    for (const auto& c : cases) {
        // The earlier text shows that an empty result also drops the old buffer.
        LStr s("old");
        s.AssignSubStringInternal(c.text, std::strlen(c.text), c.pos, c.count);
        if (!c.want) {
            EXPECT_EQ(s.data, nullptr);
            EXPECT_EQ(s.len, 0u);
        } else {
            EXPECT_STREQ(s.data, c.want);
            EXPECT_EQ(s.capacity, std::strlen(c.want) + 1);
        }
    }
    LStr self("hello world");
    // The source lies inside the target's own buffer, so its text must be copied before that
    // buffer is released.
    self.AssignSubStringInternal(self.data, self.len, 6, 5);
    EXPECT_STREQ(self.c_str(), "world");
}

TEST(GrowableString, Utf16TwinFollowsTheSameRules) {
    const unsigned short text[] = {'h', 0x00e9, 'l', 'l', 'o', 0};
    LStringLongTemplate<unsigned short> w(text);
    EXPECT_EQ(w.len, 5u);
    EXPECT_EQ(w.capacity, 6u);
    w.GrowToSize(20);
    EXPECT_EQ(w.capacity, 20u);
    EXPECT_EQ(w.data[1], 0x00e9);
    LStringLongTemplate<unsigned short> sub;
    // Position and count are in 16-bit units, not bytes: units 1 and 2 are copied and a 0 unit
    // follows.
    sub.AssignSubStringInternal(text, 5, 1, 2);
    EXPECT_EQ(sub.len, 2u);
    EXPECT_EQ(sub.data[0], 0x00e9);
    EXPECT_EQ(sub.data[2], 0);
    EXPECT_EQ(lstrlen(text), 5u);
}

TEST(GrowableString, FormattingReplacesOrAppends) {
    LStr s("earlier");
    EXPECT_EQ(s.sprintf("%d-%s", 5, "x"), 3u);
    EXPECT_STREQ(s.c_str(), "5-x");
    EXPECT_EQ(s.capacity, 260u);
    // The result is the whole length after appending, 3 + 2, not just the 2 characters added.
    EXPECT_EQ(s.tsprintfappend("+%u", 7u), 5u);
    EXPECT_STREQ(s.c_str(), "5-x+7");
    EXPECT_EQ(sprintf(s, "%s", "free"), 4u);
    EXPECT_EQ(tsprintfappend(s, "%s", "!"), 5u);
    EXPECT_STREQ(s.c_str(), "free!");

    // Growing fourfold from 260 while formatting long output.
    std::string big(2000, 'q');
    LStr g;
    EXPECT_EQ(g.sprintf("%s", big.c_str()), 2000u);
    // 260 and then 1040 are too small for 2000 characters and the terminator, so two steps lead to
    // 4160.
    EXPECT_EQ(g.capacity, 260u * 4 * 4);
    EXPECT_EQ(std::string(g.c_str()), big);
}

TEST(Writers, GrowableWriterStopsAbove512MiB) {
    // A buffer just above the limit: the writer fills it to capacity - 1 and drops the rest.
    LStr s;
    // The capacity must already be above 536870912, so that the writer meets a full buffer it may
    // not enlarge.
    const uint64_t cap = 536870912u + 16;
    ASSERT_TRUE(s.GrowToSize(cap));
    s.len = cap - 8;  // the text before is never read, so its pages are never touched
    s.data[s.len] = 0;
    LStringLongTemplateAppender<char> w(s);
    // Writing starts at cap - 8 and the last slot is kept for the terminator, so 7 characters fit
    // and 13 are dropped.
    for (int i = 0; i < 20; ++i) w.Put('b');
    EXPECT_EQ(w.Terminate(), cap - 1);
    EXPECT_EQ(s.capacity, cap);
    EXPECT_EQ(s.data[cap - 1], 0);
    EXPECT_EQ(s.data[cap - 2], 'b');
}

TEST(ShortString, CutsAt259) {
    std::string big(300, 'x');
    LShort s("%s", big.c_str());
    EXPECT_EQ(std::string(s.data), big.substr(0, 259));
    LShort t;
    // The string alone fills the 259 characters, so the number after it is lost, and the result is
    // the stored length.
    EXPECT_EQ(t.sprintf("%s%d", big.c_str(), 1), 259u);
    EXPECT_EQ(sprintf(t, "%d", 42), 2u);
    EXPECT_STREQ(t, "42");
    LShort copied(big.c_str());  // one argument copies
    EXPECT_EQ(copied.Length(), 259u);
    // A single argument is not read as a format, so a lone percent sign survives.
    LShort percent("50%");
    EXPECT_STREQ(percent, "50%");
}

TEST(ShortString, NeverCutsHalfACharacter) {
    // 258 ASCII letters, then characters of 2, 3 and 4 bytes that straddle the 259th byte.
    const char* tails[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xa4"};
    for (const char* tail : tails) {
        // These lengths put the cut before, inside and after a character. A 4-byte one fits after
        // 255 letters, ending at 259, but not after 256.
        for (size_t lead = 255; lead <= 258; ++lead) {
            std::string text = std::string(lead, 'a') + tail + tail;
            // Counts the whole characters that fit. With 257 letters and a 3-byte tail, 260 is too
            // long, so only the letters stay.
            size_t keep = lead;
            while (keep + std::strlen(tail) <= 259) keep += std::strlen(tail);
            std::string want = text.substr(0, keep);
            LShort formatted("%s", text.c_str());
            EXPECT_EQ(std::string(formatted.data), want) << lead << " " << tail;
            LShort copied(text.c_str());
            EXPECT_EQ(std::string(copied.data), want);
            // The list node's text must follow the same cutting rule as the short string.
            LStringListableTemplate<char> node(text.c_str());
            EXPECT_EQ(std::string(node.text), want);
        }
    }
    // Text that fits exactly is never shortened.
    std::string exact = std::string(257, 'a') + "\xc3\xa9";
    EXPECT_EQ(std::string(LShort("%s", exact.c_str()).data), exact);
}

TEST(FixedWriter, DropsWhatDoesNotFit) {
    // One byte more than the writer's limit of 5, for the terminator that Terminate adds.
    char buf[6];
    LFixedLengthStringWriterTemplate<char> w(buf, 5);
    // The result counts the characters stored, 5, not the 8 that the full output would need.
    EXPECT_EQ(tplwprintf(w, "%s", "abcdefgh"), 5u);
    EXPECT_EQ(w.Terminate(), 5u);
    EXPECT_STREQ(buf, "abcde");
    LFixedLengthStringWriterTemplate<char> w2(buf, 5);
    // No Terminate call follows, so sprintf must end the text itself; otherwise the earlier
    // content would show as 123de.
    EXPECT_EQ(sprintf(w2, "%d", 123), 3u);
    EXPECT_STREQ(buf, "123");
}

TEST(UriDecode, DecodesAndReportsWhereItStopped) {
    struct Case {
        const char* in;
        const char* want;
        size_t consumed;
    };
    const Case cases[] = {
        {"a+b%20c%2Fd%2fe", "a b c/d/e", 15},
        {"x%zzy", "xy", 5},         // no hex digits: byte 0, not written
        {"x%4gy", "x@y", 5},        // "g" counts as 0
        {"end%", "end", 3},         // stops at a trailing %
        {"end%4", "end", 3},
        {"%e2%82%ac", "\xe2\x82\xac", 9},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        char buf[64];
        // The limit leaves one byte of buf for the terminator.
        LFixedLengthStringWriterTemplate<char> w(buf, sizeof buf - 1);
        // The result counts input bytes read, not output written: the first case reads 15 and
        // writes 9. A value below the input's length shows where decoding stopped.
        EXPECT_EQ(LURIDecodeToWriterDirect(w, c.in), c.consumed) << c.in;
        w.Terminate();
        EXPECT_STREQ(buf, c.want) << c.in;
    }
}

TEST(StringList, GrowsInSteps) {
    LStringListTemplate<char> list;
    const char* words[] = {"one", "two", "three", "four", "five", "six", "seven"};
    for (const char* w : words) list.Add(w);
    // The array has one slot more than its capacity, so a null pointer can always follow the last
    // item.
    EXPECT_EQ(list.capacity, 7u);
    EXPECT_EQ(list.items[7], nullptr);
    list.Add("eight");  // the eighth add replaces the slot array
    EXPECT_EQ(list.capacity, 63u);
    EXPECT_EQ(list.items[8], nullptr);
    EXPECT_EQ(list.Find("three"), 2);
    EXPECT_EQ(list.Find("nine"), -1);
    // Adding a size instead of a text gives an empty entry and returns its buffer for the caller
    // to fill. Here it is the ninth item, index 8.
    char* slot = list.Add(size_t(32));
    EXPECT_STREQ(slot, "");
    std::strcpy(slot, "filled");
    EXPECT_EQ(list.Find("filled"), 8);
    list.Clear();
    // Clear drops the items but keeps the enlarged slot array for later adds.
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 63u);
    EXPECT_EQ(list.Find("one"), -1);
    list.Add("again");
    EXPECT_STREQ(list[0], "again");
}

TEST(StringList, FourthAddKeepsSlotArrayEighthReplacesIt) {
    LStringListTemplate<char> list;
    list.Add("1");
    std::vector<size_t> caps;
    for (int i = 2; i <= 8; ++i) {
        list.Add("x");
        caps.push_back(list.capacity);
    }
    EXPECT_EQ(caps, (std::vector<size_t>{7, 7, 7, 7, 7, 7, 63}));
}

TEST(Utilities, TrimRemoveAmpersandCaseAndSearch) {
    struct TrimCase {
        const char* in;
        const char* want;
    };
    // Only one leading space goes, but all trailing ones do. Tabs are kept, and they shield
    // nothing but themselves: the space after the tab is still removed.
    const TrimCase trims[] = {{"  ab  ", " ab"}, {" ab", "ab"}, {"ab\t ", "ab\t"}, {"   ", ""}, {"", ""}};
    for (const auto& c : trims) {
        char buf[16];
        // The trim gets a writable copy, since string literals must not be changed.
        std::strcpy(buf, c.in);
        EXPECT_STREQ(LStringTrim(buf), c.want) << '[' << c.in << ']';
    }

    struct AmpCase {
        const char* in;
        size_t size;
        const char* want;
    };
    // A single ampersand is dropped and a pair becomes one, so three in a row leave one. The size
    // includes the terminator: with 3, two letters fit, and the dropped ampersand takes no room.
    const AmpCase amps[] = {{"&File", 64, "File"}, {"Save && Quit", 64, "Save & Quit"},
                            {"a&&&b", 64, "a&b"},  {"trail&", 64, "trail"},
                            {"&Open", 3, "Op"},    {"abc", 1, ""}};
    for (const auto& c : amps) {
        char out[64];
        // Filling with Z makes a forgotten terminator show up in the comparison.
        std::memset(out, 'Z', sizeof out);
        LStringRemoveAmpersand(out, c.in, c.size);
        EXPECT_STREQ(out, c.want) << c.in;
    }
    char untouched = 'Z';
    // With size 0 there is no room even for a terminator, so nothing may be written.
    LStringRemoveAmpersand(&untouched, "abc", 0);
    EXPECT_EQ(untouched, 'Z');

    char hay[] = "Hello World";
    // The result points into the searched text, at the W of World.
    EXPECT_EQ(stristrTemplate(hay, "wORLD"), hay + 6);
    EXPECT_EQ(stristrTemplate(hay, "worlds"), nullptr);
    EXPECT_EQ(stristrTemplate(hay, ""), hay);
    char mixed[] = "MiXeD 1";
    EXPECT_STREQ(strlwr(mixed), "mixed 1");
    EXPECT_STREQ(strupr(mixed), "MIXED 1");
    char rep[] = "a/b/c";
    EXPECT_STREQ(LStringReplaceChar(rep, '/', '-'), "a-b-c");
    EXPECT_EQ(tstrlen("four"), 4u);
}

TEST(Utilities, LtoaUsesTheLow32Bits) {
    struct Case {
        long value;
        int radix;
        const char* want;
    };
    // Radix 16 prints the low 32 bits as unsigned, so -1 gives ffffffff, while radix 10 keeps the
    // sign. Radix 2 falls back to decimal. 0x100000005 needs a 64-bit long and loses its upper
    // half, leaving 5.
    const Case cases[] = {{255, 16, "ff"}, {-1, 10, "-1"}, {8, 8, "10"},   {-1, 16, "ffffffff"},
                          {0x100000005L, 10, "5"}, {42, 2, "42"}, {INT32_MIN, 10, "-2147483648"}};
    for (const auto& c : cases) {
        char buf[16];
        EXPECT_STREQ(ltoa(c.value, buf, c.radix), c.want);
    }
}

TEST(Utilities, CoinTossGivesBothSides) {
    // With a fair coin, 200 tosses miss one side with a chance of 2 to the power of -199, so a
    // failure points to the generator.
    int seen[2] = {0, 0};
    for (int i = 0; i < 200; ++i) {
        int v = LRandomCoinToss();
        ASSERT_TRUE(v == 0 || v == 1);
        ++seen[v];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

TEST(Ordering, KeyComparisonAndListComparator) {
    LStringLongKeyTemplate<char> key("beta");
    EXPECT_GT(key.CompareOrdered("alpha"), 0);
    EXPECT_EQ(key.CompareOrdered("beta"), 0);
    // 0xC3 is 195 and sorts after b, which is 98. As a signed char it would be -61 and sort first,
    // breaking the order the tree relies on.
    EXPECT_LT(key.CompareOrdered("\xc3"), 0);  // bytes compare unsigned
    // A key without a buffer compares like empty text.
    LStringLongKeyTemplate<char> empty;
    EXPECT_EQ(empty.CompareOrdered(""), 0);
    EXPECT_LT(empty.CompareOrdered("a"), 0);

    LStringListableTemplate<char> a("apple"), b("banana"), a2("apple");
    std::vector<LStringListableTemplate<char>*> v{&b, &a2, &a};
    EXPECT_EQ(LListArrayComparePtr(&v[1], &v[2]), -1);  // equal texts: -1, never 0
    EXPECT_EQ(LListArrayComparePtr(&v[0], &v[1]), 1);
    // The array holds pointers, so the comparator receives pointers to pointers. The order of the
    // two apples is left open, and the checks below look only at the text.
    std::qsort(v.data(), v.size(), sizeof v[0], LListArrayComparePtr);
    EXPECT_STREQ(v[0]->text, "apple");
    EXPECT_STREQ(v[2]->text, "banana");
}

}  // namespace
