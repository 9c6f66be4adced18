/*
 * Converts between time_t moments and text or calendar parts, in UTC and in local time, and tests
 * dates, times of day and schedules. A moment of 0 stands for an unset time: the text forms turn
 * it into an empty text, and the date setters turn an empty text back into 0. Setters fill a
 * struct tm, let timegm or mktime normalise it and leave the moment alone when that fails. The
 * only state kept is the locale's date order, worked out on first use.
 */
#include "hdates.h"

#include <langinfo.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Short years are widened around 1970: 69 gives 2069, 70 gives 1970, and 124 gives 2024, as
// tm_year counts. Years from 1900 on pass unchanged.
int FullYear(int year) { return year < 70 ? 2000 + year : year < 1900 ? 1900 + year : year; }

// Position of the marker (two characters) in the format, or -1.
int Find(const char* format, const char* marker, bool ignoreCase)
{
    for (const char* p = format; *p; ++p)
        if (ignoreCase ? strncasecmp(p, marker, 2) == 0 : std::strncmp(p, marker, 2) == 0)
            return int(p - format);
    return -1;
}

// The local calendar fields of a set moment; false for 0 or a moment the system cannot show.
bool Local(time_t moment, struct tm& t) { return moment && localtime_r(&moment, &t); }

// The local day of `t` at the given time of day (summer time decided by the system); unchanged
// when that cannot be represented.
void SetLocalClock(time_t& moment, struct tm t, int hour, int minute, int second)
{
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    // mktime carries fields that are out of range, so 25:00:00 becomes 01:00:00 of the next day.
    time_t made = mktime(&t);
    if (made != time_t(-1))
        moment = made;
}

}  // namespace

bool LDateTimeExtra::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool LDateTimeExtra::IsDateValid(int year, int month, int day)
{
    // The order matters: the number of days is asked for only once the month is known to be 1 to
    // 12.
    return IsYearValid(year) && IsMonthValid(month) && day >= 1 && day <= LDateTime::GetNumberOfDaysInMonth(year, month);
}

bool LDateTimeExtra::IsTimeValid(int hour, int minute, int second, bool twelveHour)
{
    // The twelve-hour form accepts both 0 and 12 as the hour. A leap second (60) is refused.
    return minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && hour >= 0 && hour <= (twelveHour ? 12 : 23);
}

bool LDateTimeExtra::ValidateDateYYYYHMMHDD(const char* text)
{
    if (!text || !text[0])
        return true;
    // A field that cannot be read stays 0 and fails the check, so "2024-05" is invalid. Text after
    // the day is not looked at.
    int y = 0, m = 0, d = 0;
    std::sscanf(text, "%d-%d-%d", &y, &m, &d);
    return IsDateValid(y, m, d);
}

bool LDateTimeExtra::ValidateDateTimeYYYYHMMHDDHHCMMCSS(const char* text)
{
    if (!text || !text[0])
        return false;
    int y, mo, d, h, mi, s;
    // The count has to be tested first, because the six variables are set only when sscanf has
    // read them.
    return std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6 && IsDateValid(y, mo, d) &&
           IsTimeValid(h, mi, s, false);
}

void LDateTimeExtra::GetDateTimeUTC(time_t moment, char* out)
{
    struct tm t;
    out[0] = 0;
    if (moment && gmtime_r(&moment, &t))
        std::snprintf(out, 260, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                      t.tm_min, t.tm_sec);
}

void LDateTimeExtra::GetDateUTC(time_t moment, char* out)
{
    struct tm t;
    out[0] = 0;
    if (moment && gmtime_r(&moment, &t))
        std::snprintf(out, 260, "%.4d-%.2d-%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

void LDateTimeExtra::SetDateTimeUTC(time_t& moment, int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = FullYear(year) - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm normalises too: year 24, month 2, day 30 becomes 2024-03-01. Callers that want such
    // dates refused must use IsDateValid before.
    time_t m = timegm(&t);
    // -1 reports a failure but is also the last second of 1969 in UTC, so that moment is left
    // unset as well.
    if (m != time_t(-1))
        moment = m;
}

void LDateTimeExtra::SetDateTimeUTC(time_t& moment, const char* text)
{
    if (!text || !text[0]) {
        moment = 0;
        return;
    }
    // sscanf stops at the first mismatch and the rest keep these values: "2024-05" gives
    // 2024-05-01 12:00:00, and "2024-05-01 08" gives 08:00:00.
    int y = 2000, mo = 1, d = 1, h = 12, mi = 0, s = 0;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    SetDateTimeUTC(moment, y, mo, d, h, mi, s);
}

void LDateTimeExtra::SetDateTimeNoon(time_t& moment, const char* text)
{
    if (!text || !text[0]) {
        moment = 0;
        return;
    }
    int y = 2000, m = 1, d = 1;
    std::sscanf(text, "%d-%d-%d", &y, &m, &d);
    struct tm t = {};
    t.tm_year = FullYear(y) - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // Noon is far enough from midnight that an hour of summer time does not move the moment to
    // another day.
    t.tm_hour = 12;
    t.tm_isdst = -1;
    time_t r = mktime(&t);
    if (r != time_t(-1))
        moment = r;
}

// Digits gather in the current field, a separator starts the next, and other characters are
// skipped. The order then picks the fields: "5/17/24" in order 0 gives n = {5, 17, 24}, so year 24
// (2024), month 5, day 17.
void LDateTimeExtra::SetTextDate(time_t& moment, const char* text, int order)
{
    if (!text || !text[0]) {
        moment = 0;
        return;
    }
    long long n[3] = {0, 0, 0};
    int count = 0;  // fields started
    bool any = false;
    for (const char* p = text; *p && count < 3; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            // Growth stops at nine digits, so a field is at most 999999999 and fits the int casts
            // below.
            if (n[count] < 100000000)
                n[count] = n[count] * 10 + (c - '0');
            any = true;
        } else if (c == '.' || c == '/' || c == ':' || c == '\\') {
            ++count;
        } else if (c == '-') {
            break;
        }
    }
    // Text without a single digit, such as "//", counts as unset.
    if (!any) {
        moment = 0;
        return;
    }
    // Which field is which in each order; a missing day is 1.
    static const int kIndex[3][3] = {{2, 0, 1}, {2, 1, 0}, {0, 1, 2}};  // year, month, day
    // An order outside 0 to 2 is read as month-day-year.
    const int* ix = kIndex[order >= 0 && order <= 2 ? order : 0];
    // The count is of separators, one less than the fields: "24/5" in order 2 has two fields, so
    // index 2 was not given and the day becomes 1.
    int fields = count < 3 ? count + 1 : 3;
    long long year = n[ix[0]], month = n[ix[1]], day = ix[2] < fields ? n[ix[2]] : 1;
    struct tm t = {};
    t.tm_year = FullYear(int(year)) - 1900;
    t.tm_mon = int(month) - 1;
    t.tm_mday = int(day);
    t.tm_isdst = -1;
    time_t r = mktime(&t);
    if (r != time_t(-1))
        moment = r;
}

// Compares where the markers stand: "%d.%m.%Y" has the day at 0 and the month at 3, giving 1;
// "%Y-%m-%d" has the year first, giving 2.
int LDateTimeExtra::DateFormatOrderOf(const char* format)
{
    if (!format || std::strstr(format, "%D"))
        return 0;
    // Case counts here, since "%M" is minutes, "%H" hours and "%D" a whole date. It is ignored for
    // "%b" and "%y", whose capitals are also a month and a year.
    int month = Find(format, "%m", false);
    if (month < 0)
        month = Find(format, "%b", true);
    if (month < 0)
        month = Find(format, "%h", false);
    int day = Find(format, "%d", false);
    if (day < 0)
        day = Find(format, "%e", false);
    int year = Find(format, "%y", true);
    if (year < month && year < day)
        return 2;
    return day < month ? 1 : 0;
}

int LDateTimeExtra::DateFormatOrder()
{
    // The locale is read at the first call, so setlocale has to come before it; a later change of
    // locale has no effect.
    static const int order = DateFormatOrderOf(nl_langinfo(D_FMT));
    return order;
}

LDayTime LDateTimeExtra::GetDayTime(time_t moment)
{
    struct tm t;
    // An unset moment gives 0, the same as midnight, so callers that need the difference must test
    // the moment.
    if (!moment || !localtime_r(&moment, &t))
        return 0;
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

LWeekDay LDateTimeExtra::GetWeekDay(time_t moment)
{
    struct tm t;
    // Unlike the text forms, 0 is not treated as unset here and gives the week day of the epoch.
    // The result 0 matches no day in a schedule's mask.
    if (!localtime_r(&moment, &t))
        return 0;
    return 1u << t.tm_wday;
}

bool LDateTimeExtra::TestScheduleDetails(time_t now, LDayTime nowTime, LWeekDay nowDay, time_t start, time_t end,
                                         LDayTime from, LDayTime to, LWeekDay days)
{
    if (now < start || (end != 0 && now >= end))
        return false;
    // From 22:00 (79200) to 06:00 (21600), 23:00 passes by the first half and 05:00 by the second,
    // while noon passes neither. Equal ends give an empty window.
    bool inWindow = to >= from ? (nowTime >= from && nowTime < to) : (nowTime >= from || nowTime < to);
    // The day tested is the current one, so the hours after midnight need the bit of the new day,
    // not of the day the window opened.
    return inWindow && (days & nowDay) != 0;
}

namespace {

// "date clock", empty when the date is (an unset time).
void JoinDateAndClock(char* out, const char* date, const char* clock)
{
    out[0] = 0;
    // Both are short texts of our own making; one that would not fit is left out, not cut.
    if (date[0] && std::snprintf(out, 260, "%s %s", date, clock) >= 260)
        out[0] = 0;
}

}  // namespace

void LDateTimeExtra::GetDateTime(time_t moment, char* out)
{
    char date[260], clock[260];
    LDateTime::GetDateTime(moment, date, clock);
    JoinDateAndClock(out, date, clock);
}

void LDateTimeExtra::GetDateYYYYHMM(time_t moment, char* out)
{
    struct tm t;
    out[0] = 0;
    if (Local(moment, t))
        std::snprintf(out, 260, "%.4d-%.2d", t.tm_year + 1900, t.tm_mon + 1);
}

void LDateTimeExtra::GetDateYYYYHMMHDDTimeHHCMM(time_t moment, char* date, char* clock)
{
    LDateTime::GetDateYYYYHMMHDD(moment, date);
    GetTimeHHCMM(moment, clock);
}

void LDateTimeExtra::GetDateYYYYHMMHDDTimeHHCMM(time_t moment, char* out)
{
    char date[260], clock[260];
    GetDateYYYYHMMHDDTimeHHCMM(moment, date, clock);
    JoinDateAndClock(out, date, clock);
}

void LDateTimeExtra::GetTimeHHCMM(time_t moment, char* out)
{
    struct tm t;
    out[0] = 0;
    if (Local(moment, t))
        std::snprintf(out, 260, "%.2d:%.2d", t.tm_hour, t.tm_min);
}

void LDateTimeExtra::GetTextTime(time_t moment, char* out)
{
    // The core call fills both texts; the date is dropped.
    char date[260];
    LDateTime::GetDateTime(moment, date, out);
}

void LDateTimeExtra::GetDateLocalFormat(time_t moment, char* out, int order)
{
    struct tm t;
    out[0] = 0;
    if (!Local(moment, t))
        return;
    // Two digits are kept, so 2005 prints as "05". SetTextDate with the same order reads the date
    // back correctly for the years 1970 to 2069.
    int year = (t.tm_year + 1900) % 100, month = t.tm_mon + 1, day = t.tm_mday;
    if (order == 2)
        std::snprintf(out, 260, "%.2d/%.2d/%.2d", year, month, day);
    else if (order == 1)
        std::snprintf(out, 260, "%.2d/%.2d/%.2d", day, month, year);
    else
        std::snprintf(out, 260, "%.2d/%.2d/%.2d", month, day, year);
}

void LDateTimeExtra::SetTextTime(time_t& moment, const char* text)
{
    struct tm t;
    // An unset moment has no local date to keep, so it stays 0.
    if (!Local(moment, t))
        return;
    int fields[3] = {0, 0, 0};
    int k = 0;
    for (const char* p = text ? text : ""; *p && k < 3; ++p) {
        if (*p == ':')
            ++k;
        else if (*p >= '0' && *p <= '9' && fields[k] < 100000000)  // long digit runs stop growing
            fields[k] = fields[k] * 10 + (*p - '0');
    }
    // Fields past their range carry over: "1:90" becomes 02:30:00.
    SetLocalClock(moment, t, fields[0], fields[1], fields[2]);
}

void LDateTimeExtra::SetDayTime(time_t& moment, LDayTime seconds)
{
    if (!moment)
        moment = time(nullptr);
    struct tm t;
    if (Local(moment, t))
        SetLocalClock(moment, t, seconds / 3600, (seconds / 60) % 60, seconds % 60);
}
