/*
 * Writes a millisecond time as text, with thousandths, with hundredths or in whole seconds. Each
 * form splits the magnitude into hours, minutes and seconds and puts the sign in front; hours may
 * take more than two digits. The caller's buffer must hold 32 bytes.
 */
#include <llib/sound/lsoundtime.h>

#include <cstdio>

namespace {

// Magnitude of a time without overflowing on the most negative value, and the sign prefix.
unsigned long long Magnitude(long long ms, const char*& sign)
{
    if (ms < 0) {
        sign = "-";
        return 0ULL - static_cast<unsigned long long>(ms);
    }
    sign = "";
    return static_cast<unsigned long long>(ms);
}

}  // namespace

void LSoundTime::_GetText(char* out) const
{
    const char* sign;
    unsigned long long m = Magnitude(ms, sign);
    std::snprintf(out, 32, "%s%llu:%.2d:%.2d.%.3d", sign, m / 3600000ULL, static_cast<int>(m / 60000ULL % 60),
                  static_cast<int>(m / 1000ULL % 60), static_cast<int>(m % 1000ULL));
}

void LSoundTime::_GetText2(char* out) const
{
    const char* sign;
    // Rounds to the nearest hundredth before the split, so that a carry reaches the minutes: 59995
    // becomes 60000 and prints as 0:01:00.00.
    unsigned long long m = Magnitude(ms, sign) + 5;
    std::snprintf(out, 32, "%s%llu:%.2d:%.2d.%.2d", sign, m / 3600000ULL, static_cast<int>(m / 60000ULL % 60),
                  static_cast<int>(m / 1000ULL % 60), static_cast<int>(m % 1000ULL / 10));
}

void LSoundTime::_GetTextHMMSS(char* out) const
{
    const char* sign;
    // The fraction is cut, not rounded: 1999 prints as 0:00:01.
    unsigned long long m = Magnitude(ms, sign);
    std::snprintf(out, 32, "%s%llu:%.2d:%.2d", sign, m / 3600000ULL, static_cast<int>(m / 60000ULL % 60),
                  static_cast<int>(m / 1000ULL % 60));
}
