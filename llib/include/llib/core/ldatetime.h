// Moments (seconds since 1970) and the library's fixed text forms of them, in local time.
//
// Every text form puts the year first so that the texts sort as time does; a moment of 0 stands for
// "no date" and formats as the empty text. Output buffers hold at least 260 bytes.
//   date                 "%.4d-%.2d-%.2d"      2026-03-05
//   time                 "%.2d:%.2d:%.2d"      09:07:41
//   time for file names  "%.2d-%.2d-%.2d"      09-07-41
//   date and time parsed "%d-%d-%d %d:%d:%d"   2026-3-5 9:07:41
#pragma once

#include <ctime>

class LDateTime {
public:
    time_t moment = 0;

    LDateTime() = default;
    LDateTime(time_t t) : moment(t) {}
    operator time_t() const { return moment; }

    static const char* const szMonths[12];    // "Jan" .. "Dec"
    static const char* const szWeekDays[7];   // "Sun" .. "Sat"

    // The local date and time forms; both empty for moment 0.
    static void GetDateTime(time_t moment, char* date, char* time);
    // The local date form; empty for 0.
    static void GetDateYYYYHMMHDD(time_t moment, char* out);
    // The local time form with dashes, for file names; empty for 0.
    static void GetTimeHHHMMHSS(time_t moment, char* out);

    // Parses a date "%d-%d-%d" and a time "%d:%d:%d" (missing parts: day 1, January, year 2000, hour
    // 0, minute 0, second 0). An empty or null date sets 0. A moment the system cannot represent
    // leaves `moment` unchanged.
    static void SetDateTime(time_t& moment, const char* date, const char* time);
    // Parses one text "%d-%d-%d %d:%d:%d" (a missing time is 12:00:00); null or empty sets 0.
    static void SetDateYYYYHMMHDDTimeHHCMMCSS(time_t& moment, const char* text);
    // Builds the moment from numbers. Years below 70 mean 2000 + year, 70 to 1899 mean 1900 + year,
    // 1900 and above are full years; months run 1-12; fields out of range roll over into the next.
    static void SetDateTime(time_t& moment, int year, int month, int day, int hour, int minute,
                            int second);

    // Days of the month (full year, month 1-12); 0 for a month outside 1-12.
    static int GetNumberOfDaysInMonth(int year, int month);

    // The moment n months later (n may be negative): the day is clipped to the target month's length,
    // the time of day kept. An unrepresentable result gives the moment unchanged.
    time_t AdjustByMonths(int months) const;

    // Local midnight of the day the program was built.
    static time_t GetBuildDate();
};
