// ctest-labels: core acceptance
// Dates and times: the text forms and the parsers against python3's datetime under fixed time zones,
// the year rule, month lengths and month arithmetic.
#include <gtest/gtest.h>

#include <llib/core/ldatetime.h>

#include <cstdlib>
#include <limits>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Puts the process (and the programs it runs) into one time zone for the life of the object.
class ScopedTZ {
public:
    // Takes the old value as a string copy before setenv, because the pointer from getenv may stop
    // being valid once the environment changes.
    explicit ScopedTZ(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // The C library caches the zone, so tzset is called after each change of TZ to make the
        // new rule take effect at once.
        tzset();
    }
    // An unset TZ is restored by unsetting it, not by setting an empty text: unset means the
    // system's own zone, while an empty value is a setting of its own.
    ~ScopedTZ() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// Zones with daylight saving on both hemispheres and one with a half-hour offset; POSIX rules, so no
// time-zone database is needed.
const char* const kZones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                              "AEST-10AEDT,M10.1.0,M4.1.0/3", "IST-5:30"};

// Feeds `input` to the script's standard input and returns its output. A non-zero exit is recorded
// as a test failure with the script's error text, but the caller carries on with whatever was
// printed.
std::string Python(const std::string& code, const std::string& input) {
    auto r = qtest::Run({"python3", "-c", code}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(DateTime, TextFormsAgreeWithPython) {
    // Chosen around edges: both ends of 29 February 2000 in UTC (951782400 and 951868799), the
    // seconds around the 2024 spring change in the first zone (1711846799 and 1711846800), the
    // step past 31 bits, and moments before 1970. Zero is absent because it formats as empty text,
    // which has its own test.
    const std::vector<time_t> moments = {
        1,           86399,       951782400,  951868799,  1709164800, 1711846799, 1711846800,
        1711850400,  1729990800,  1730001600, 1772701661, 2147483647, 2147483648, 4102444800,
        -1,          -86400 * 365, 1234567890, 1000000000, 1583020800};
    for (const char* zone : kZones) {
        ScopedTZ tz(zone);
        std::string input, mine;
        for (time_t t : moments) {
            input += std::to_string((long long)t) + "\n";
            char date[260], clock[260], file[260], dateOnly[260];
            LDateTime::GetDateTime(t, date, clock);
            LDateTime::GetTimeHHHMMHSS(t, file);
            LDateTime::GetDateYYYYHMMHDD(t, dateOnly);
            // The date from the combined call and the one from the date-only call must be the same
            // text, so only one of them goes into the comparison with python.
            EXPECT_STREQ(date, dateOnly);
            mine += std::string(date) + " " + clock + " " + file + "\n";
        }
        std::string theirs = Python(
            "import sys, datetime\n"
            "for line in sys.stdin:\n"
            "    d = datetime.datetime.fromtimestamp(int(line))\n"
            "    print(d.strftime('%Y-%m-%d %H:%M:%S %H-%M-%S'))\n",
            input);
        EXPECT_EQ(mine, theirs) << zone;
    }
}

TEST(DateTime, MomentsWithoutLocalFieldsFormatEmpty) {
    // The buffers start as "x", so an empty result proves that the call wrote the terminator
    // itself.
    char date[260] = "x", clock[260] = "x";
    // With a 64-bit time_t the year of this moment is too large for the int in struct tm, so no
    // local fields exist.
    LDateTime::GetDateTime(std::numeric_limits<time_t>::max(), date, clock);
    EXPECT_STREQ(date, "");
    EXPECT_STREQ(clock, "");
}

TEST(DateTime, MomentZeroFormatsEmpty) {
    char date[260] = "x", clock[260] = "x", file[260] = "x", only[260] = "x";
    LDateTime::GetDateTime(0, date, clock);
    LDateTime::GetTimeHHHMMHSS(0, file);
    LDateTime::GetDateYYYYHMMHDD(0, only);
    EXPECT_STREQ(date, "");
    EXPECT_STREQ(clock, "");
    EXPECT_STREQ(file, "");
    EXPECT_STREQ(only, "");
}

TEST(DateTime, ParsersAgreeWithPython) {
    struct Case {
        const char* date;   // for the two-text setter (null: use `text` with the one-text setter)
        const char* time;
        const char* text;
        const char* expect;  // local fields as python should see them: Y M D h m s
    };
    // Two-digit years split at 70: 69 gives 2069, 70 gives 1970. A missing or unreadable month or
    // day counts as 1, so "abc" becomes 2000-01-01. Without a time, the two-text setter takes
    // midnight and the one-text setter takes noon.
    const Case cases[] = {
        {"26-3-5", "9:7:41", nullptr, "2026 3 5 9 7 41"},
        {"99-12-31", "23:59:59", nullptr, "1999 12 31 23 59 59"},
        {"2026-03-05", "", nullptr, "2026 3 5 0 0 0"},
        {"abc", "", nullptr, "2000 1 1 0 0 0"},
        {"2024-2-29", "12:00:00", nullptr, "2024 2 29 12 0 0"},
        {"69-1-1", "0:0:0", nullptr, "2069 1 1 0 0 0"},
        {"70-1-2", "0:0:0", nullptr, "1970 1 2 0 0 0"},
        {"1899-6-1", "1:2:3", nullptr, "3799 6 1 1 2 3"},  // 70-1899 count as 1900 + year
        {"2026-7", "8", nullptr, "2026 7 1 8 0 0"},
        {"2026-1-31", "25:00:00", nullptr, "2026 2 1 1 0 0"},  // out-of-range fields roll over
        {"2026-13-1", "0:0:0", nullptr, "2027 1 1 0 0 0"},
        {nullptr, nullptr, "2026-03-05", "2026 3 5 12 0 0"},
        {nullptr, nullptr, "2026-3-5 9:07:41", "2026 3 5 9 7 41"},
        {nullptr, nullptr, "x", "2000 1 1 12 0 0"},
        {nullptr, nullptr, "2030-12-24   18:30", "2030 12 24 18 30 0"},
    };
    for (const char* zone : kZones) {
        ScopedTZ tz(zone);
        std::string input;
        std::vector<time_t> got;
        for (const auto& c : cases) {
            // A starting value that no case expects, so a setter that leaves the moment alone
            // shows up as a mismatch.
            time_t t = 77;
            if (c.date)
                LDateTime::SetDateTime(t, c.date, c.time);
            else
                LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, c.text);
            got.push_back(t);
            input += std::string(c.expect) + "\n";
        }
        // Python builds the same local fields (with day and hour roll-over done by timedelta).
        std::string out = Python(
            "import sys, datetime\n"
            "for line in sys.stdin:\n"
            "    y, mo, d, h, mi, s = map(int, line.split())\n"
            "    base = datetime.datetime(y, mo, 1)\n"
            "    v = base + datetime.timedelta(days=d - 1, hours=h, minutes=mi, seconds=s)\n"
            "    print(int(v.timestamp()))\n",
            input);
        std::istringstream in(out);
        for (size_t i = 0; i < got.size(); ++i) {
            // Results come back one per line in the order of the cases. If python printed too few,
            // `want` stays 0, which matches no case here.
            long long want = 0;
            in >> want;
            EXPECT_EQ((long long)got[i], want) << zone << " case " << i;
        }
    }
}

TEST(DateTime, EmptyTextsSetZeroAndBadFieldsKeepTheMoment) {
    // Each check starts from 5 again, so the zero must come from the call just made and not from
    // the one before.
    time_t t = 5;
    LDateTime::SetDateTime(t, "", "10:00:00");
    EXPECT_EQ(t, 0);
    t = 5;
    LDateTime::SetDateTime(t, nullptr, nullptr);
    EXPECT_EQ(t, 0);
    t = 5;
    LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, "");
    EXPECT_EQ(t, 0);
    t = 5;
    LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, nullptr);
    EXPECT_EQ(t, 0);
    // Fields no moment can hold leave the moment as it was.
    t = 1234;
    // These three calls share one starting value without a reset between them: each has to leave
    // 1234 in place for the next check to hold.
    LDateTime::SetDateTime(t, "2147483647-2147483647-2147483647", "2147483647:0:0");
    EXPECT_EQ(t, 1234);
    LDateTime::SetDateTime(t, "2026--2147483648-1", "0:0:0");
    EXPECT_EQ(t, 1234);
    // The smallest int is written as a subtraction because 2147483648 on its own does not fit an
    // int.
    LDateTime::SetDateTime(t, -2147483647 - 1, -2147483647 - 1, 1, 0, 0, 0);
    EXPECT_EQ(t, 1234);
}

TEST(DateTime, NumbersSetterUsesTheYearRule) {
    // With no offset from UTC, the wanted values can be plain constants, such as 946684800 for
    // 2000-01-01.
    ScopedTZ tz("UTC0");
    struct Case {
        int year;
        long long want;
    };
    // The short and the full form of a year must meet: 26 and 2026 both give 1767225600, 70 and
    // 1970 both give 0.
    const Case cases[] = {{0, 946684800}, {26, 1767225600}, {69, 3124224000}, {70, 0 + 86400 * 0},
                          {99, 915148800}, {1970, 0}, {2026, 1767225600}};
    for (const auto& c : cases) {
        time_t t = 1;
        LDateTime::SetDateTime(t, c.year, 1, 1, 0, 0, 0);
        EXPECT_EQ((long long)t, c.want) << c.year;
    }
}

TEST(DateTime, DaysInMonth) {
    struct Case {
        int year, month, days;
    };
    // 1900 is divisible by 100 but not by 400, so February has 28 days; 2000 has 29. The year is
    // taken as written here, and a month outside 1 to 12 gives 0 days.
    const Case cases[] = {{1900, 2, 28}, {2000, 2, 29}, {2024, 2, 29}, {2026, 2, 28}, {2026, 13, 0},
                          {2026, 0, 0},  {2026, 4, 30}, {2026, 11, 30}, {2026, 12, 31}, {2026, 7, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(LDateTime::GetNumberOfDaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(DateTime, AdjustByMonthsClipsTheDayAndKeepsTheTime) {
    ScopedTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");
    auto at = [](const char* text) {
        time_t t = 0;
        LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, text);
        return t;
    };
    auto show = [](time_t t) {
        char d[260], c[260];
        LDateTime::GetDateTime(t, d, c);
        return std::string(d) + " " + c;
    };
    struct Case {
        const char* from;
        int months;
        const char* want;
    };
    // The month is moved first, then the day is cut to the length of the new month: 25 months
    // after October 2026 is November 2028, where day 31 becomes 30. Negative counts cross year
    // ends too: 13 months before January 2026 is December 2024.
    const Case cases[] = {
        {"2026-1-31 08:15:00", 1, "2026-02-28 08:15:00"},
        {"2024-1-31 08:15:00", 1, "2024-02-29 08:15:00"},
        {"2026-1-15 23:00:00", -1, "2025-12-15 23:00:00"},
        {"2026-1-15 23:00:00", -13, "2024-12-15 23:00:00"},
        {"2026-1-15 23:00:00", -12, "2025-01-15 23:00:00"},
        {"2026-3-31 12:00:00", 1, "2026-04-30 12:00:00"},     // across the spring change
        {"2026-10-31 02:30:00", 25, "2028-11-30 02:30:00"},
        {"2026-5-31 00:00:00", 0, "2026-05-31 00:00:00"},
        {"2026-12-31 06:00:00", 2, "2027-02-28 06:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(LDateTime(at(c.from)).AdjustByMonths(c.months)), c.want) << c.from;
    // A moment the system cannot break down is given back unchanged.
    {
        // Replaces the outer zone for this block only; its destructor puts the outer zone back.
        // The moment below is noon on 1850-01-15, and two months later is noon on 1850-03-15, 59
        // days on.
        ScopedTZ utc("UTC0");
        // Years before 1900 are moved as they are, not read as two-digit years.
        EXPECT_EQ(LDateTime(time_t(-3785572800)).AdjustByMonths(2), time_t(-3780475200));
    }
    const time_t far = std::numeric_limits<time_t>::max();
    // The month count must not matter when there are no local fields to move, so the smallest int
    // is tried as well as 1.
    EXPECT_EQ(LDateTime(far).AdjustByMonths(1), far);
    EXPECT_EQ(LDateTime(far).AdjustByMonths(-2147483647 - 1), far);
}

TEST(DateTime, BuildDateIsLocalMidnightOfCompileDay) {
    time_t built = LDateTime::GetBuildDate();
    ASSERT_NE(built, 0);
    struct tm tm;
    localtime_r(&built, &tm);
    EXPECT_EQ(tm.tm_hour, 0);
    EXPECT_EQ(tm.tm_min, 0);
    EXPECT_EQ(tm.tm_sec, 0);
    EXPECT_LE(built, time(nullptr));
    // The build day may not lie in the future nor 400 days or more back, so a test program that
    // was built longer ago than that fails here.
    EXPECT_GT(built, time(nullptr) - 400L * 86400);
    EXPECT_STREQ(LDateTime::szMonths[0], "Jan");
    EXPECT_STREQ(LDateTime::szMonths[11], "Dec");
}

}  // namespace
