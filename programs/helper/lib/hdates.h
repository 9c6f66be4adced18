// The helper library's date and time additions to the core's LDateTime: UTC forms, validation,
// reading in the user's date order, times of day, week days and schedule tests.
#pragma once

#include <llib/core/ldatetime.h>

using LDayTime = int;        // seconds since midnight
using LWeekDay = unsigned;   // bit 0 Sunday .. bit 6 Saturday

struct LDateTimeExtra {
    static bool IsYearValid(int year) { return year >= 1970 && year <= 2999; }
    static bool IsMonthValid(int month) { return month >= 1 && month <= 12; }
    static bool IsDateValid(int year, int month, int day);
    static bool IsTimeValid(int hour, int minute, int second, bool twelveHour);
    static bool IsLeapYear(int year);
    // An empty text is valid; otherwise "%d-%d-%d" must be a valid date.
    static bool ValidateDateYYYYHMMHDD(const char* text);
    // "%d-%d-%d %d:%d:%d", all six present and valid; null or empty is invalid.
    static bool ValidateDateTimeYYYYHMMHDDHHCMMCSS(const char* text);

    // UTC forms "%.4d-%.2d-%.2d %.2d:%.2d:%.2d" and "%.4d-%.2d-%.2d"; empty for moment 0.
    static void GetDateTimeUTC(time_t moment, char* out);
    static void GetDateUTC(time_t moment, char* out);
    // The UTC moment of the parts (years as the core's SetDateTime reads them); unchanged when it
    // cannot be represented.
    static void SetDateTimeUTC(time_t& moment, int year, int month, int day, int hour, int minute, int second);
    // "%d-%d-%d %d:%d:%d" in UTC, missing time parts 12:00:00; an empty text gives 0.
    static void SetDateTimeUTC(time_t& moment, const char* text);
    // "%d-%d-%d" at 12:00 local time; an empty text gives 0.
    static void SetDateTimeNoon(time_t& moment, const char* text);
    // Up to three numbers in the date order (0 month-day-year, 1 day-month-year, 2 year-month-day);
    // ". / : \" separate, "-" ends the date. Midnight local time; nothing read gives 0.
    static void SetTextDate(time_t& moment, const char* text, int order);
    // The date order of a locale date format ("%D" gives 0).
    static int DateFormatOrderOf(const char* format);
    // The date order of the process's locale, computed once.
    static int DateFormatOrder();

    // Local text forms; each is empty for moment 0. Outputs hold 260 bytes.
    // "%.4d-%.2d-%.2d %.2d:%.2d:%.2d" (also the "local format" of date and time).
    static void GetDateTime(time_t moment, char* out);
    static void GetDateYYYYHMM(time_t moment, char* out);                   // "%.4d-%.2d"
    static void GetDateYYYYHMMHDDTimeHHCMM(time_t moment, char* date, char* clock);  // date, "%.2d:%.2d"
    static void GetDateYYYYHMMHDDTimeHHCMM(time_t moment, char* out);       // the two joined by a space
    static void GetTimeHHCMM(time_t moment, char* out);                     // "%.2d:%.2d"
    static void GetTextTime(time_t moment, char* out);                      // "%.2d:%.2d:%.2d"
    static void GetDateInLocalFormat(time_t moment, char* out) { LDateTime::GetDateYYYYHMMHDD(moment, out); }
    static void GetTimeInLocalFormat(time_t moment, char* out) { GetTextTime(moment, out); }
    // "%.2d/%.2d/%.2d" in the date order, the year as its last two digits.
    static void GetDateLocalFormat(time_t moment, char* out, int order);
    static void GetDateLocalFormat(time_t moment, char* out) { GetDateLocalFormat(moment, out, DateFormatOrder()); }
    // The UTC forms of the current time.
    static void GetDateTimeNowUTC(char* out) { GetDateTimeUTC(time(nullptr), out); }
    static void GetDateNowUTC(char* out) { GetDateUTC(time(nullptr), out); }

    // Only for a set time: keeps the local date and reads "h:m:s" (digits add up per field, ":"
    // moves on, other characters are skipped, a fourth field is ignored, missing fields are 0).
    static void SetTextTime(time_t& moment, const char* text);
    // A moment of 0 becomes now first; the local date stays and the time of day becomes `seconds`
    // after midnight.
    static void SetDayTime(time_t& moment, LDayTime seconds);

    static LDayTime GetDayTime(time_t moment);
    static LWeekDay GetWeekDay(time_t moment);
    // now within [start, end) (end 0: open), the time of day within [from, to) (over midnight when
    // to < from) and the week day in `days`.
    static bool TestScheduleDetails(time_t now, LDayTime nowTime, LWeekDay nowDay, time_t start, time_t end,
                                    LDayTime from, LDayTime to, LWeekDay days);
};
