// ctest-labels: gui
// What the simple controls read from outside text or compute without a display: the dates a
// picker takes from what a person typed, the web addresses a link agrees to open, and the volume
// slider's decibel mapping.
#include <gtest/gtest.h>

#include <llib/ui/controls/lcocoadatetime.h>
#include <llib/ui/controls/lcocoatrackbar.h>

#include <cstdlib>
#include <ctime>

namespace {

// Local time is pinned, so that the expected moments are the same on every machine.
const bool kZone = (setenv("TZ", "Europe/Berlin", 1), tzset(), true);

std::int64_t Local(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

struct DateCase {
    const char* text;
    unsigned elements;
    bool ok;
    int y, mo, d, h, mi, s;  // the expected moment when ok
};

TEST(DatePickerText, ParsesWhatAPersonTypesAndRefusesTheRest) {
    ASSERT_TRUE(kZone);
    const unsigned kDate = kLDatePickerDate, kTime = kLDatePickerTime, kBoth = kDate | kTime;
    // The base the elements not shown come from: 5 March 2021 14:20:30.
    const std::int64_t base = Local(2021, 3, 5, 14, 20, 30);
    const DateCase cases[] = {
        {"2021-03-05 14:20:00", kBoth, true, 2021, 3, 5, 14, 20, 0},
        {"  1999/12/31   23:59:59 ", kBoth, true, 1999, 12, 31, 23, 59, 59},
        {"2024.02.29 00:00", kBoth, true, 2024, 2, 29, 0, 0, 0},
        {"2022-7-4", kDate, true, 2022, 7, 4, 14, 20, 30},  // the time of day stays
        {"08:15", kTime, true, 2021, 3, 5, 8, 15, 0},       // the day stays
        {"1970-01-01 00:59:59", kBoth, true, 1970, 1, 1, 0, 59, 59},  // one second before 1970 UTC
        {"2023-02-29", kDate, false, 0, 0, 0, 0, 0, 0},   // not a leap year
        {"2021-13-01", kDate, false, 0, 0, 0, 0, 0, 0},
        {"2021-04-31", kDate, false, 0, 0, 0, 0, 0, 0},
        {"2021-00-10", kDate, false, 0, 0, 0, 0, 0, 0},
        {"0000-01-01", kDate, false, 0, 0, 0, 0, 0, 0},
        {"2021-03-05 24:00", kBoth, false, 0, 0, 0, 0, 0, 0},
        {"2021-03-05 12:60", kBoth, false, 0, 0, 0, 0, 0, 0},
        {"2021-03-05 12:5", kBoth, false, 0, 0, 0, 0, 0, 0},  // minutes are two digits
        {"2021-03-05", kBoth, false, 0, 0, 0, 0, 0, 0},        // the time is missing
        {"2021-03-05T10:00", kBoth, false, 0, 0, 0, 0, 0, 0},
        {"2021-03/05", kDate, false, 0, 0, 0, 0, 0, 0},        // one separator kind per date
        {"12021-03-05", kDate, false, 0, 0, 0, 0, 0, 0},
        {"2021-03-05x", kDate, false, 0, 0, 0, 0, 0, 0},
        {"-2021-03-05", kDate, false, 0, 0, 0, 0, 0, 0},
        {"", kDate, false, 0, 0, 0, 0, 0, 0},
        {"   ", kTime, false, 0, 0, 0, 0, 0, 0},
        {"2021-03-05 10:00", 0, false, 0, 0, 0, 0, 0, 0},
        {"2021-03-05                                                         10:00", kBoth, false, 0, 0, 0, 0, 0, 0},  // > 64 bytes
    };
    for (const DateCase& c : cases) {
        std::int64_t out = 12345;
        const bool ok = LDateTimePickerParse(c.text, c.elements, base, out);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (ok && c.ok) { EXPECT_EQ(out, Local(c.y, c.mo, c.d, c.h, c.mi, c.s)) << '"' << c.text << '"'; }
        if (!ok) { EXPECT_EQ(out, 12345) << "a refused text leaves the value alone: " << c.text; }
    }
    std::int64_t untouched = 0;
    EXPECT_FALSE(LDateTimePickerParse(nullptr, kBoth, base, untouched));
}

TEST(DatePickerText, WhatIsShownReadsBackAsTheSameMoment) {
    ASSERT_TRUE(kZone);
    const std::int64_t moments[] = {0, Local(2021, 3, 5, 14, 20, 0), Local(2024, 2, 29, 23, 59, 59),
                                    Local(2021, 10, 31, 2, 30, 0)};
    for (std::int64_t m : moments) {
        const std::string text = LDateTimePickerFormat(m, kLDatePickerDate | kLDatePickerTime);
        std::int64_t back = -7;
        ASSERT_TRUE(LDateTimePickerParse(text.c_str(), kLDatePickerDate | kLDatePickerTime, 0, back)) << text;
        // The hour that a clock change repeats may read back as its other instance.
        EXPECT_TRUE(back == m || back == m - 3600 || back == m + 3600) << text;
    }
    EXPECT_EQ(LDateTimePickerFormat(Local(2021, 3, 5, 14, 20, 0), kLDatePickerDate), "2021-03-05");
    EXPECT_EQ(LDateTimePickerFormat(Local(2021, 3, 5, 14, 20, 0), kLDatePickerTime), "14:20:00");
}

TEST(LinkAddress, OnlyWellFormedAddressesOpenAndOnlyAsHttps) {
    const struct {
        const char* given;
        const char* opened;  // empty: refused
    } cases[] = {
        {"www.tolviksoftware.com/quelor/", "https://www.tolviksoftware.com/quelor/"},
        {"http://www.tolviksoftware.com", "https://www.tolviksoftware.com"},
        {"HTTP://Example.org/a?b=c#d", "https://Example.org/a?b=c#d"},
        {"https://example.org:8443/x%20y", "https://example.org:8443/x%20y"},
        {"  example.org  ", "https://example.org"},
        {"example.org:8080/path", "https://example.org:8080/path"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.org", ""},
        {"mailto:someone@example.org", ""},
        {"https://", ""},
        {"https://exa mple.org", ""},
        {"https://example.org/a b", ""},
        {"https://example.org/\n", ""},
        {"https://localhost/", ""},  // a web page has a dotted host name
        {"https://example..org", ""},
        {"https://.example.org", ""},
        {"https://example.org:0/", ""},
        {"https://example.org:99999/", ""},
        {"https://example.org:/", ""},
        {"https://user@example.org/", ""},
        {"https://example.org/%zz", ""},
        {"https://example.org/%4", ""},
        {"https://exämple.org", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LHyperLinkSafeURL(c.given), c.opened) << '"' << c.given << '"';
    EXPECT_EQ(LHyperLinkSafeURL(nullptr), "");
    EXPECT_EQ(LHyperLinkSafeURL(("https://example.org/" + std::string(3000, 'a')).c_str()), "");
    // 2048 characters with "https://" and no more; a bare host name that would pass that when
    // "https://" is put before it is refused, so what is let through is let through again.
    const std::string longest = "https://example.org/" + std::string(2048 - 20, 'a');
    EXPECT_EQ(LHyperLinkSafeURL(longest.c_str()), longest);
    EXPECT_EQ(LHyperLinkSafeURL(("example.org/" + std::string(2048 - 12, 'a')).c_str()), "");
    EXPECT_EQ(LHyperLinkSafeURL(LHyperLinkSafeURL(("example.org/" + std::string(2048 - 20, 'a')).c_str()).c_str()),
              longest);
}

TEST(VolumeSliderMapping, DecibelsAndLevelsFollowTheRange) {
    LVolumeSlider v;
    const struct {
        int db, level;
    } toLevel[] = {{0, 100}, {-24, 50}, {-48, 0}, {-60, 0}, {12, 100}, {-36, 25}, {-1, 97}};
    for (const auto& c : toLevel) EXPECT_EQ(v.LevelFromDB(c.db), c.level) << c.db << " dB";
    const struct {
        int level, db;
    } toDB[] = {{25, -36}, {0, -48}, {100, 0}, {50, -24}, {1, -48}};
    for (const auto& c : toDB) EXPECT_EQ(v.DBFromLevel(c.level), c.db) << "level " << c.level;
    // Down to silence: 0 .. -127 dB.
    v.SetRange(-127, 0);
    EXPECT_EQ(v.spanDB, 127);
    EXPECT_EQ(v.LevelFromDB(-127), 0);
    EXPECT_EQ(v.LevelFromDB(-63), 50);
    EXPECT_EQ(v.DBFromLevel(50), -64);
}

}  // namespace
