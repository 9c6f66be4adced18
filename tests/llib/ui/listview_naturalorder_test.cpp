// ctest-labels: gui
// The natural order that list views sort by by default: digit runs by value, letters without
// regard to case, bytes of non-ASCII characters before every ASCII character.
#include <llib/ui/controls/lnaturalorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

struct Case {
    const char* a;
    const char* b;
    int sign;
};

TEST(NaturalOrder, TableOfPairs) {
    const Case cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"abc", "ABC", 0},
        {"file2", "file10", -1},
        {"file10", "file2", 1},
        {"x01", "x1", 1},     // equal numbers ending both texts: the longer run is greater
        {"x1", "x01", -1},
        {"x01y", "x1y", 0},   // equal numbers followed by text: the runs are skipped
        {"x01", "x1y", -1},   // a ends first after the equal runs
        {"5", "a", -1},       // '5' (0x35) against upper-cased 'A' (0x41)
        {"\xc3\xa9t\xc3\xa9", "A", -1},  // a byte from 0x80 up sorts before ASCII
        {"A", "\xc3\xa9", 1},
        {"a9", "a10", -1},
        {"A1", "a9", -1},
        {"[", "a", 1},        // '[' (0x5B) after upper-cased 'A' (0x41)
        {"_", "Z", 1},
        {"99999999999999999999", "99999999999999999998", 0},  // both saturate, same length
        {"99999999999999999999", "9999999999999999999", 1},   // both saturate: the longer run
        {"track 3 b", "track 3 a", 1},
        {"007", "7", 1},
        {"7", "7", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sign(LStringCompareLogical(c.a, c.b)), c.sign) << '"' << c.a << "\" | \"" << c.b << '"';
}

TEST(NaturalOrder, NullReadsAsEmptyText) {
    EXPECT_EQ(LStringCompareLogical(nullptr, nullptr), 0);
    EXPECT_LT(LStringCompareLogical(nullptr, "a"), 0);
    EXPECT_GT(LStringCompareLogical("a", nullptr), 0);
}

TEST(NaturalOrder, SortsAListOfNames) {
    std::vector<std::string> names{"a10", "a9", "A1", "file10", "file2", "File1"};
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& x, const std::string& y) { return LStringCompareLogical(x.c_str(), y.c_str()) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"A1", "a9", "a10", "File1", "file2", "file10"}));
}

}  // namespace
