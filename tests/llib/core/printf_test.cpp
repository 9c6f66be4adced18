// ctest-labels: core acceptance
// The printf engine: numeric conversions against the C library, %s and %J, refused conversions, and
// the limits of the scratch buffer and of fixed targets.
#include <gtest/gtest.h>

#include <llib/core/lstring.h>

#include <climits>
#include <cstdio>
#include <string>

#include "testsupport.h"

namespace {

// What the engine writes into a growable string.
template <class... A>
std::string Fmt(const char* format, A... args) {
    LStringLongTemplate<char> s;
    size_t n = s.sprintf(format, args...);
    EXPECT_EQ(n, s.len);
    EXPECT_EQ(std::strlen(s.c_str()), s.len) << "terminator at the length";
    return std::string(s.c_str(), s.len);
}

// What the C library writes for the same format and arguments.
template <class... A>
std::string Libc(const char* format, A... args) {
    char buf[1024];
    int n = std::snprintf(buf, sizeof buf, format, args...);
    return std::string(buf, n < 0 ? 0 : size_t(n));
}

#define AGREES(format, ...) EXPECT_EQ(Fmt(format, __VA_ARGS__), Libc(format, __VA_ARGS__)) << format

TEST(Printf, NumericConversionsAgreeWithTheCLibrary) {
    // Integers of every length the engine knows, with zero flag, width and precision.
    AGREES("%d|%i|%u", 42, -42, 42u);
    AGREES("%d %d", INT_MIN, INT_MAX);
    AGREES("%5d|%05d|%.3d|%8.4d|%.0d|%.d", 7, -7, 7, -7, 0, 0);
    AGREES("%x %X %o %08x %.2d-%.2d-%.4d", 255u, 0xBEEFu, 8u, 0xabcu, 3, 9, 26);
    AGREES("%u", UINT_MAX);
    AGREES("%ld %lu %lx", LONG_MIN, ULONG_MAX, 0x123456789abcdefUL);
    AGREES("%lld %llu %llx %llo", LLONG_MIN, ULLONG_MAX, 0xfedcba9876543210ULL, 0777ULL);
    AGREES("%zu %zx %zd", SIZE_MAX, size_t(4096), ssize_t(-5));
    AGREES("%c%c%c", 'a', '%', 'Z');
    AGREES("%5c|", 'q');
    AGREES("%p %p", (void*)0x1234, (void*)&Libc<int>);
    // Floating conversions, double and long double.
    AGREES("%f %e %g", 3.14159, 3.14159, 3.14159);
    AGREES("%5.2f|%.0f|%010.3f|%.8f", 3.14159, 2.5, -1.5, 1.0 / 3);
    AGREES("%e %g %g %g", 1e300, 1e-300, 100000.0, 1000000.0);
    AGREES("%f %e", -0.0, 0.0);
    AGREES("%.2lf", 2.675);
    AGREES("%Lf %.3Le %Lg", 3.25L, 1.5e100L, 0.1L);
    AGREES("%f %f", 1.0 / 0.0, -1.0 / 0.0);
    AGREES("%d%%%u", 50, 3u);
}

TEST(Printf, DeviationsFromTheCLibrary) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        // Precision and width are ignored for %s.
        {Fmt("[%.3s]", "abcdef"), "[abcdef]"},
        {Fmt("[%10s]", "ab"), "[ab]"},
        // %J ignores width and precision too.
        {Fmt("[%20J]", "a\"b"), "[a\\\"b]"},
        {Fmt("[%.1J]", "xyz"), "[xyz]"},
        // A null text puts nothing, and the conversions around it keep their arguments.
        {Fmt("%d[%s]%d", 12, (const char*)nullptr, 34), "12[]34"},
        {Fmt("[%J]%d", (const char*)nullptr, 5), "[]5"},
        // A lone % at the end, with or without digits, puts nothing.
        {Fmt("100%"), "100"},
        {Fmt("ab%12"), "ab"},
        // A null format writes nothing.
        {Fmt(nullptr), ""},
        // %c of 0 puts nothing: the text keeps no embedded terminator.
        {Fmt("[%c]", 0), "[]"},
        // "%5.2f" is a blank and 3.14.
        {Fmt("%5.2f", 3.14159), " 3.14"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Printf, LengthPrefixesTake64BitArguments) {
    long long big = 0x100000001LL;  // would print 1 if cut to 32 bits
    EXPECT_EQ(Fmt("%lld %ld %zd", big, long(big), ssize_t(big)), "4294967297 4294967297 4294967297");
    EXPECT_EQ(Fmt("%llu|%s", ULLONG_MAX, "after"), "18446744073709551615|after");
    EXPECT_EQ(Fmt("%Ld", big), "4294967297");  // "L" on an integer is long long, as in the C library
}

TEST(Printf, RefusedConversionsPutNothingAndKeepArgumentOrder) {
    int sink = 1234;
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        // %n is never forwarded: nothing is written and the int stays untouched.
        {Fmt("a%nb%d", &sink, 7), "ab7"},
        // Flag characters are taken as the letter and refused; the rest of the text is plain.
        {Fmt("%-5d|%s", 9, "x"), "5d|x"},
        {Fmt("%+d|%s", 9, "x"), "d|x"},
        {Fmt("%#x|%s", 9, "x"), "x|x"},
        {Fmt("% d|%s", 9, "x"), "d|x"},
        {Fmt("%*d|%s", 9, "x"), "d|x"},
        // Letters the engine does not know.
        {Fmt("[%E][%G][%a][%m][%S]%s", 1, 2, 3, 4, 5, "end"), "[][][][][]end"},
        // Malformed conversions.
        {Fmt("[%5.2.1f][%l5d][%lllx][%zzu]%s", 1.0, 2L, 3LL, size_t(4), "end"), "[][][][]end"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(sink, 1234);
}

TEST(Printf, WideConversionsNeverOverflowTheScratch) {
    // Width and precision are capped at 271 and a conversion's text is cut at 271 characters.
    std::string w = Fmt("%300d|", 5);
    EXPECT_EQ(w, std::string(270, ' ') + "5|");
    std::string z = Fmt("%.999999999d|", 5);
    EXPECT_EQ(z, std::string(270, '0') + "5|");
    std::string huge = Fmt("%99999999999999999999999f|", 1.0);
    EXPECT_EQ(huge.size(), 272u);
    EXPECT_EQ(huge.back(), '|');
    // A plain %f of a very large value would write 300+ characters: it is cut at 271.
    std::string f = Fmt("%f|", 1e300);
    EXPECT_EQ(f, Libc("%f", 1e300).substr(0, 271) + "|");
    std::string lf = Fmt("%Lf|", 1e4000L);
    EXPECT_EQ(lf.size(), 272u);
    // A conversion longer than what is kept still reads to its letter.
    std::string longSpec = "%" + std::string(400, '1') + "d|%s";
    EXPECT_EQ(Fmt(longSpec.c_str(), 3, "ok").substr(268), "  3|ok");
}

TEST(Printf, JsonConversionParsesBackWithPython) {
    std::string input;
    for (int c = 1; c < 256; ++c) input += char(c);
    input += "\xc3\xa9 \xe2\x82\xac / end";
    std::string json = Fmt("{\"k\":\"%J\"}", input.c_str());
    auto r = qtest::Run({"python3", "-c",
                         "import json,sys\n"
                         "d=json.loads(sys.stdin.buffer.read().decode('latin-1'))\n"
                         "sys.stdout.buffer.write(d['k'].encode('latin-1'))\n"},
                        json);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, input);
}

TEST(Printf, JsonEscapesControlBytesAsTheTableSays) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"\x01", "\\u0001"}, {"\x1f", "\\u001F"}, {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"\x0b", "\\u000B"}, {"a\"b\\c/d", "a\\\"b\\\\c/d"}, {"\x7f\xff", "\x7f\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(Fmt("%J", c.in), c.want) << c.in;
}

}  // namespace
