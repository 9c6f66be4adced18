/*
 * Converts sound times and levels to and from text. Writing is driven by a table with one row per
 * form, while reading makes a single pass that carries each finished field into the next smaller
 * unit. The readers accept any text and skip what they do not know, so a caller that wants strict
 * input asks LSoundTimeIsValid first.
 */
#include "hsoundtext.h"

#include <cstdio>
#include <cstring>

int LSoundTimeGetText(LSoundTime time, LSoundTimeForm form, char* out)
{
    // The rows are indexed by the enum's value, so their order must follow LSoundTimeForm;
    // fraction is the number of digits after the point.
    static const struct { int round; bool hours; int fraction; } kForms[] = {
        {0, false, 0}, {50, false, 1}, {5, false, 2}, {50, true, 1},
        {5, true, 2},  {0, true, 3},   {50, true, 1}, {500, true, 0},
    };
    const auto& f = kForms[int(form)];
    const char* sign = time.ms < 0 ? "-" : "";
    // Negating in unsigned arithmetic keeps the lowest 64-bit value from overflowing.
    unsigned long long m = time.ms < 0 ? 0ULL - (unsigned long long)time.ms : (unsigned long long)time.ms;
    // Rounding comes before the split so that it carries: 59960 ms as MMSSF becomes 60010 and
    // gives "01:00.0", not "00:59.10".
    m += (unsigned long long)f.round;
    int minutes = int(m / 60000 % 60), seconds = int(m / 1000 % 60);
    static const unsigned kDivisor[] = {1000, 100, 10, 1};
    int fraction = int(m % 1000 / kDivisor[f.fraction]);
    int n = f.hours ? std::snprintf(out, 40, "%s%llu:%.2d:%.2d", sign, m / 3600000, minutes, seconds)
                    : std::snprintf(out, 40, "%s%.2d:%.2d", sign, minutes, seconds);
    if (f.fraction)
        n += std::snprintf(out + n, size_t(40 - n), ".%.*d", f.fraction, fraction);
    return n;
}

LSoundTime LSoundTimeFromText(const char* text)
{
    // Limits that keep every step inside 64 bits: a field of at most 10^12 units, and at most
    // 10^17 ms carried into the next smaller unit.
    const long long kFieldMax = 1000000000000LL, kTotalMax = 100000000000000000LL;
    long long total = 0, field = 0;  // ms of the earlier fields; this field (units, or ms in the fraction)
    long long unit = 100;            // what one fraction digit is worth
    int colons = 0;
    bool fraction = false, negative = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            if (fraction) {
                field += (c - '0') * unit;
                // The unit runs 100, 10, 1 and then 0, so digits after the third add nothing.
                unit /= 10;
            } else if (field <= kFieldMax) {
                field = field * 10 + (c - '0');
            }
        } else if (c == ':' && !fraction) {
            if (++colons == 3) {
                total += field * 1000;
                field = 0;
                fraction = true;
                unit = 100;
            } else {
                total += field * 1000;
                // Each of the first two colons multiplies by 60. "1:02.5" makes 60000 of the 1,
                // adds 2000 at the point and 500 for the fraction: 62500 ms.
                total = (total < kTotalMax ? total : kTotalMax) * 60;
                field = 0;
            }
        } else if (c == '.' && !fraction) {
            total += field * 1000;
            field = 0;
            fraction = true;
            unit = 100;
        } else if (c == '-') {
            negative = true;
        }
    }
    if (!fraction)
        total += field * 1000;
    else
        total += field;
    return LSoundTime(negative ? -total : total);
}

// Checks which characters occur and in what order, not their ranges, so "99:99" passes.
bool LSoundTimeIsValid(const char* text, bool minusAllowed)
{
    if (!text || !text[0])
        return false;
    int colons = 0;
    bool dot = false;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            continue;
        if (c == '.' && !dot)
            dot = true;
        else if (c == ':' && !dot && colons < 3)
            ++colons;
        else if (!(c == '-' && p == text && minusAllowed))
            return false;
    }
    return true;
}

LdB<signed char> LdBFromText(const char* text)
{
    int value = 0, minus = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Stops taking digits once the number has four, so a long run cannot overflow; it is
            // cut to 127 below anyway.
            if (value < 1000)
                value = value * 10 + (*p - '0');
        } else if (*p == '-') {
            ++minus;
        }
    }
    if (minus >= 2)
        value = 127;
    // The limit is applied before the sign, so the result fits a signed char and -128 never
    // occurs.
    if (value > 127)
        value = 127;
    return LdB<signed char>(static_cast<signed char>(minus ? -value : value));
}
