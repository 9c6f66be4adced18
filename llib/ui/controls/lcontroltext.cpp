// The texts the simple controls take from outside: the dates typed into a picker and the web
// addresses of links. No display needed.
#include <llib/ui/controls/lcocoadatetime.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

bool LLocalTime(std::int64_t seconds, std::tm& tm) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &tm) != nullptr;
}

std::int64_t LFromLocalTime(std::tm tm) {
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int LDaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

namespace {

// Reads 1..maxDigits decimal digits.
bool Digits(const char*& p, int maxDigits, int& out) {
    int n = 0, v = 0;
    while (n < maxDigits && std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p - '0');
        ++p;
        ++n;
    }
    out = v;
    return n > 0 && !std::isdigit(static_cast<unsigned char>(*p));
}

void SkipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t') ++p;
}

bool ParseDate(const char*& p, int& y, int& m, int& d) {
    if (!Digits(p, 4, y)) return false;
    const char sep = *p;
    if (sep != '-' && sep != '/' && sep != '.') return false;
    ++p;
    if (!Digits(p, 2, m) || *p != sep) return false;
    ++p;
    if (!Digits(p, 2, d)) return false;
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= LDaysInMonth(y, m);
}

bool ParseTime(const char*& p, int& h, int& mi, int& s) {
    s = 0;
    if (!Digits(p, 2, h) || *p != ':') return false;
    ++p;
    const char* start = p;
    if (!Digits(p, 2, mi) || p - start != 2) return false;
    if (*p == ':') {
        ++p;
        start = p;
        if (!Digits(p, 2, s) || p - start != 2) return false;
    }
    return h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

}  // namespace

std::string LDateTimePickerFormat(std::int64_t seconds, unsigned elements) {
    std::tm tm{};
    if (!LLocalTime(seconds, tm)) return std::string();
    char date[32] = {}, time[32] = {};
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    const bool hasDate = elements & kLDatePickerDate, hasTime = elements & kLDatePickerTime;
    if (hasDate && hasTime) return std::string(date) + " " + time;
    return hasTime ? time : date;
}

bool LDateTimePickerParse(const char* text, unsigned elements, std::int64_t base, std::int64_t& out) {
    if (!text || std::strlen(text) > 64) return false;
    std::tm tm{};
    if (!LLocalTime(base, tm)) return false;
    const bool hasDate = elements & kLDatePickerDate, hasTime = elements & kLDatePickerTime;
    if (!hasDate && !hasTime) return false;
    const char* p = text;
    SkipBlanks(p);
    if (hasDate) {
        int y, m, d;
        if (!ParseDate(p, y, m, d)) return false;
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        if (hasTime) {
            if (*p != ' ' && *p != '\t') return false;
            SkipBlanks(p);
        }
    }
    if (hasTime) {
        int h, mi, s;
        if (!ParseTime(p, h, mi, s)) return false;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
    }
    SkipBlanks(p);
    if (*p) return false;
    const std::int64_t v = LFromLocalTime(tm);
    if (v == -1) {
        // mktime's error answer is also one second before 1970: tell them apart.
        std::tm check{};
        if (!LLocalTime(-1, check) || check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon ||
            check.tm_mday != tm.tm_mday)
            return false;
    }
    out = v;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Web addresses

namespace {

// "name:" before the first "/", "?" or "#", unless what follows the colon is a port number.
bool HasOtherScheme(const std::string& a) {
    if (a.find("://") != std::string::npos) return true;
    const std::size_t colon = a.find(':');
    if (colon == std::string::npos || colon > a.find_first_of("/?#")) return false;
    std::size_t i = colon + 1;
    while (i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]))) ++i;
    const bool port = i > colon + 1 && (i == a.size() || a[i] == '/' || a[i] == '?' || a[i] == '#');
    return !port;
}

}  // namespace

std::string LHyperLinkSafeURL(const char* address) {
    if (!address) return std::string();
    std::string a = address;
    // Blanks around are a slip of the typist; blanks or control characters inside are not an address.
    while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.pop_back();
    std::size_t lead = 0;
    while (lead < a.size() && (a[lead] == ' ' || a[lead] == '\t')) ++lead;
    a.erase(0, lead);
    if (a.empty() || a.size() > 2048) return std::string();
    std::string lower;
    for (char c : a.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string rest;
    if (lower.rfind("https://", 0) == 0)
        rest = a.substr(8);
    else if (lower.rfind("http://", 0) == 0)
        rest = a.substr(7);
    else if (HasOtherScheme(a))
        return std::string();  // file:, javascript:, ftp://, ...
    else
        rest = a;
    // The host: letters, digits, hyphens and dots, labels not empty; then an optional port.
    std::size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    std::string tail = end == std::string::npos ? std::string() : rest.substr(end);
    std::string host = authority, port;
    if (std::size_t colon = authority.find(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5) return std::string();
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::string();
        if (std::stoi(port) == 0 || std::stoi(port) > 65535) return std::string();
    }
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string::npos || host.find('.') == std::string::npos)
        return std::string();
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return std::string();
    // The rest: printable characters that may stand in an address; a percent starts two hex digits.
    static const char kAllowed[] = "-._~:/?#[]@!$&'()*+,;=%";
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tail[i]);
        if (std::isalnum(c)) continue;
        if (!std::strchr(kAllowed, c) || c == 0) return std::string();
        if (c == '%' && (i + 2 >= tail.size() || !std::isxdigit(static_cast<unsigned char>(tail[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(tail[i + 2]))))
            return std::string();
    }
    // The limit holds for the address as it opens: a bare host name just under it would otherwise
    // come out too long to be let through a second time.
    std::string url = "https://" + authority + tail;
    if (url.size() > 2048) return std::string();
    return url;
}

