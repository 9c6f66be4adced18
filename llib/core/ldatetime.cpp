// Local-time text forms of moments, their parsing, and calendar arithmetic by months.
#include <llib/core/ldatetime.h>

#include <llib/core/lstring.h>

#include <climits>
#include <cstdio>
#include <cstring>

const char* const LDateTime::szMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const LDateTime::szWeekDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

namespace {

constexpr size_t kTextCapacity = 259;  // outputs are 260-byte buffers

void Format(char* out, const char* format, ...) {
    if (!out) return;
    va_list ap;
    va_start(ap, format);
    LFixedLengthStringWriterTemplate<char> w(out, kTextCapacity);
    tplprintf(w, format, ap);
    va_end(ap);
    w.Terminate();
}

// The local fields of a moment; false for moment 0 or a moment the system cannot break down.
bool LocalFields(time_t moment, struct tm& tm) {
    if (moment == 0) return false;
    return localtime_r(&moment, &tm) != nullptr;
}

// Converts local fields to a moment with the daylight-saving rule left to the system. False when the
// fields do not describe a representable moment.
bool MakeMoment(long long year, long long month0, long long day, long long hour, long long minute,
                long long second, time_t& out) {
    long long tmYear = year - 1900;
    auto fits = [](long long v) { return v >= INT_MIN && v <= INT_MAX; };
    if (!fits(tmYear) || !fits(month0) || !fits(day) || !fits(hour) || !fits(minute) || !fits(second))
        return false;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = int(tmYear);
    tm.tm_mon = int(month0);
    tm.tm_mday = int(day);
    tm.tm_hour = int(hour);
    tm.tm_min = int(minute);
    tm.tm_sec = int(second);
    tm.tm_isdst = -1;
    tm.tm_wday = -1;  // stays -1 only when the conversion fails (-1 is also a valid moment)
    time_t t = mktime(&tm);
    if (t == time_t(-1) && tm.tm_wday == -1) return false;
    out = t;
    return true;
}

// The library's year rule: below 70 is 2000 + year, 70-1899 is 1900 + year, 1900 and above as given.
long long FullYear(long long year) {
    if (year < 70) return 2000 + year;
    if (year < 1900) return 1900 + year;
    return year;
}

void Build(time_t& moment, int year, int month, int day, int hour, int minute, int second) {
    time_t t;
    if (MakeMoment(FullYear(year), (long long)month - 1, day, hour, minute, second, t)) moment = t;
}

}  // namespace

void LDateTime::GetDateTime(time_t moment, char* date, char* time) {
    struct tm tm;
    if (!LocalFields(moment, tm)) {
        if (date) date[0] = 0;
        if (time) time[0] = 0;
        return;
    }
    Format(date, "%.4lld-%.2d-%.2d", (long long)tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    Format(time, "%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void LDateTime::GetDateYYYYHMMHDD(time_t moment, char* out) {
    struct tm tm;
    if (!LocalFields(moment, tm)) {
        if (out) out[0] = 0;
        return;
    }
    Format(out, "%.4lld-%.2d-%.2d", (long long)tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void LDateTime::GetTimeHHHMMHSS(time_t moment, char* out) {
    struct tm tm;
    if (!LocalFields(moment, tm)) {
        if (out) out[0] = 0;
        return;
    }
    Format(out, "%.2d-%.2d-%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void LDateTime::SetDateTime(time_t& moment, const char* date, const char* time) {
    if (!date || !*date) {
        moment = 0;
        return;
    }
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::sscanf(date, "%d-%d-%d", &year, &month, &day);
    if (time) std::sscanf(time, "%d:%d:%d", &hour, &minute, &second);
    Build(moment, year, month, day, hour, minute, second);
}

void LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(time_t& moment, const char* text) {
    if (!text || !*text) {
        moment = 0;
        return;
    }
    int year = 0, month = 1, day = 1, hour = 12, minute = 0, second = 0;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    Build(moment, year, month, day, hour, minute, second);
}

void LDateTime::SetDateTime(time_t& moment, int year, int month, int day, int hour, int minute,
                            int second) {
    Build(moment, year, month, day, hour, minute, second);
}

int LDateTime::GetNumberOfDaysInMonth(int year, int month) {
    switch (month) {
        case 2:
            return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
        case 4: case 6: case 9: case 11:
            return 30;
        case 1: case 3: case 5: case 7: case 8: case 10: case 12:
            return 31;
        default:
            return 0;
    }
}

time_t LDateTime::AdjustByMonths(int months) const {
    struct tm tm;
    if (localtime_r(&moment, &tm) == nullptr) return moment;
    long long index = (long long)tm.tm_mon + months;
    long long year = (long long)tm.tm_year + 1900;
    // Carry or borrow whole years so the month index lands in 0..11.
    long long carry = index >= 0 ? index / 12 : -((11 - index) / 12);
    year += carry;
    index -= carry * 12;
    if (year < INT_MIN || year > INT_MAX) return moment;
    int length = GetNumberOfDaysInMonth(int(year), int(index) + 1);
    int day = tm.tm_mday < length ? tm.tm_mday : length;
    // The fields are full years already, so they go straight to the conversion.
    time_t t;
    if (!MakeMoment(year, index, day, tm.tm_hour, tm.tm_min, tm.tm_sec, t)) return moment;
    return t;
}

time_t LDateTime::GetBuildDate() {
    // The compiler's build date: "Mmm dd yyyy", the day padded with a blank.
    const char* built = __DATE__;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(built, szMonths[i], 3) == 0) month = i + 1;
    int day = std::atoi(built + 4);
    int year = std::atoi(built + 7);
    time_t t = 0;
    Build(t, year, month, day, 0, 0, 0);
    return t;
}
