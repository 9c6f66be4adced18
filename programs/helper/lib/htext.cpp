/*
 * Small text helpers that mostly work in the caller's buffers and allocate nothing themselves.
 * Searching and field reading scan forward once from a given place, and the functions that cut
 * text edit it in place. The password makers share one routine and one alphabet, from which each
 * takes its own range. LRandomInt and LRandomFloat use the C library's generator instead and share
 * its process-wide state.
 */
#include "htext.h"

#include <llib/core/lstring.h>

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cwctype>

bool LStringFindTextField(const char* text, const char* start, const char* end, char* out, size_t size)
{
    if (size)
        out[0] = 0;
    // A null text or start counts as not found. With "a=<b>" , start "<" and end ">", from moves
    // to "b" and n becomes 1.
    const char* from = text && start ? std::strstr(text, start) : nullptr;
    if (!from)
        return false;
    from += std::strlen(start);
    const char* to = end && end[0] ? std::strstr(from, end) : nullptr;
    size_t n = to ? size_t(to - from) : std::strlen(from);
    // With no room at all the answer still tells whether start occurs, and out is not touched.
    if (size == 0)
        return true;
    if (n > size - 1)
        n = LUTF8CompleteLength(from, size - 1);
    std::memcpy(out, from, n);
    out[n] = 0;
    return true;
}

void LRemoveHTTPItem(const char* name, char* query)
{
    char key[300];
    std::snprintf(key, sizeof key, "%s=", name);
    char* at = std::strstr(query, key);
    if (!at)
        return;
    char* end = std::strchr(at, '&');
    if (!end)
        end = at + std::strlen(at);
    // Taking the "&" in front along with the item keeps the rest joined by one: "a=1&b=2&c=3"
    // without b becomes "a=1&c=3".
    if (at > query && at[-1] == '&')
        --at;
    std::memmove(at, end, std::strlen(end) + 1);
}

// Call it repeatedly with the same position, which moves past the comma each time. False means
// only that this field is empty, which can happen in mid-line; the end of the line shows in
// text[position].
bool GetCSVListItem(const char* text, size_t& position, char* out, size_t size)
{
    size_t n = 0, kept = 0;  // characters copied; the length without trailing unquoted spaces
    bool quoted = false;
    const char* p = text + position;
    for (; *p && *p != '\r' && *p != '\n'; ++p) {
        if (*p == ',' && !quoted) {
            ++p;
            break;
        }
        // Quotes are dropped, but they fix what was copied so far: kept moves up to n, so the
        // trimming of trailing spaces cannot reach back past a quote.
        if (*p == '"') {
            quoted = !quoted;
            kept = n;
            continue;
        }
        if (*p == ' ' && !quoted && n == 0)
            continue;
        // Characters that do not fit are dropped while the scan goes on, so position still lands
        // on the next field. For "a b ,c" n reaches 4 but kept stays 3, giving "a b".
        if (n + 1 < size) {
            out[n++] = *p;
            if (*p != ' ' || quoted)
                kept = n;
        }
    }
    position = size_t(p - text);
    if (size)
        out[kept] = 0;
    return kept > 0;
}

void LPrepareForDisplay(char* out, const char* text) { LStringRemoveAmpersand(out, text, 260); }

void LStringRemoveAmpersandAllLocalization(char* out, const char* text, size_t size)
{
    LStringRemoveAmpersand(out, text, size < 2 ? 1 : size);
}

void LStringRemoveJPStyleAmpersand(char* out, const char* text, size_t size)
{
    if (!size)
        return;
    size_t n = 0;
    for (const char* p = text ? text : ""; *p && n + 1 < size; ++p) {
        if (p[0] == '(' && p[1] == '&') {
            const char* close = std::strchr(p, ')');
            if (!close)
                break;
            // The loop's own step then passes the ")", so "Open(&O)..." becomes "Open...". A group
            // without its ")" ends the text.
            p = close;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

char* LStripFromFirstTabToEnd(char* text)
{
    char* tab = std::strchr(text, '\t');
    if (tab)
        *tab = 0;
    // The rest of the text stays in the buffer, so a caller can still read it from one past the
    // returned position.
    return tab;
}

int wstrcmp(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b)
        if (*a != *b)
            return -1;
    return 0;
}

// Text after the number is ignored, so "12ab" gives 12; value is left as it was when no number is
// found.
bool ttosize_t(const char* text, unsigned long& value) { return std::sscanf(text, "%lu", &value) == 1; }

unsigned int wtoh(const wchar_t* text)
{
    unsigned int v = 0;
    for (; *text; ++text) {
        wchar_t c = *text;
        unsigned d;
        if (c >= L'0' && c <= L'9') d = unsigned(c - L'0');
        else if (c >= L'a' && c <= L'f') d = unsigned(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F') d = unsigned(c - L'A' + 10);
        else break;
        // Reading ends at the first character that is no hex digit: "1F" gives 1 * 16 + 15 = 31,
        // and no digits give 0.
        v = v * 16 + d;
    }
    return v;
}

char* _i64toa(long long value, char* out, int radix)
{
    // In these bases a negative value is written as its 64-bit pattern, so -1 in base 16 gives
    // sixteen "f".
    if (radix == 8 || radix == 16)
        return _ui64toa((unsigned long long)value, out, radix);
    std::sprintf(out, "%lld", value);
    return out;
}

char* _ui64toa(unsigned long long value, char* out, int radix)
{
    // Bases other than 8 and 16 are written as decimal. The longest result is octal with 22
    // digits, so out needs 23 bytes.
    std::sprintf(out, radix == 8 ? "%llo" : radix == 16 ? "%llx" : "%llu", value);
    return out;
}

const char* tstristr(const char* text, const char* pattern)
{
    return pattern && *pattern ? stristrTemplate(text, pattern) : nullptr;
}

char* tstristr(char* text, const char* pattern)
{
    return const_cast<char*>(tstristr(static_cast<const char*>(text), pattern));
}

const wchar_t* tstristr(const wchar_t* text, const wchar_t* pattern)
{
    if (!text || !pattern || !*pattern)
        return nullptr;
    for (const wchar_t* t = text; *t; ++t) {
        size_t i = 0;
        while (t[i] && pattern[i] && std::towupper(wint_t(t[i])) == std::towupper(wint_t(pattern[i])))
            ++i;
        // Tested before the end of the text, because a match may finish exactly where the text
        // does.
        if (!pattern[i])
            return t;
        if (!t[i])
            return nullptr;  // what is left of the text is shorter than the pattern
    }
    return nullptr;
}

wchar_t* tstristr(wchar_t* text, const wchar_t* pattern)
{
    return const_cast<wchar_t*>(tstristr(static_cast<const wchar_t*>(text), pattern));
}

namespace {

// Passwords must not be guessable from the time a process started, so every character comes from
// the kernel's random source; bytes at or above the largest multiple of the alphabet's size are
// drawn again, so that every character is equally likely.
bool RandomFromAlphabet(char* out, unsigned long length, const char* alphabet, unsigned size)
{
    out[0] = 0;
    // The limit is 234 for 26 characters, 252 for 36 and 248 for 62; without it the first
    // characters of the alphabet would come up more often.
    const unsigned limit = 256 - 256 % size;
    unsigned char pool[256];
    size_t have = 0, used = 0;
    for (unsigned long i = 0; i < length;) {
        if (used == have) {
            ssize_t got = getrandom(pool, sizeof pool, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // Characters already drawn are hidden by the empty text, so a partial password is
                // not taken for a whole one.
                out[0] = 0;
                return false;
            }
            // The kernel may give fewer bytes than asked for, so only those received are used.
            have = size_t(got);
            used = 0;
        }
        unsigned char b = pool[used++];
        if (b < limit)
            out[i++] = alphabet[b % size];
    }
    out[length] = 0;
    return true;
}

// The order matters to the functions below: digits start at 0, lower-case letters at 10 and
// upper-case letters at 36.
const char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

bool LStringGenerateRandomPassword(char* out, unsigned long length)
{
    return RandomFromAlphabet(out, length, kAlphabet + 10, 26);
}

bool LStringGenerateRandomPasswordAlphaNumCI(char* out, unsigned long length)
{
    return RandomFromAlphabet(out, length, kAlphabet, 36);
}

bool LStringGenerateRandomPasswordAlphaNumCS(char* out, unsigned long length)
{
    return RandomFromAlphabet(out, length, kAlphabet, 62);
}

size_t tplsnprintf(char* out, unsigned long size, const char* format, ...)
{
    if (!out || size == 0)
        return 0;
    // The writer is given one character less than the buffer holds, which leaves the place for the
    // terminator that Terminate adds.
    LFixedLengthStringWriterTemplate<char> writer(out, size - 1);
    va_list ap;
    va_start(ap, format);
    tplprintf(writer, format, ap);
    va_end(ap);
    return writer.Terminate();
}

int tprintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int n = std::vprintf(format, ap);
    va_end(ap);
    return n;
}

// A character outside the basic plane is a surrogate pair and counts as two.
size_t tplstrlen(const char16_t* text)
{
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

int LRandomInt()
{
    // The first call seeds the process-wide generator (when nothing has yet) through a coin toss.
    static std::atomic<bool> seeded{false};
    // The exchange returns the old value, so just one caller makes the seeding call even when
    // several threads arrive together.
    if (!seeded.exchange(true)) LRandomCoinToss();
    return std::rand();
}

float LRandomFloat()
{
    // Both 0 and 1 can come out, so a caller that scales this to an index must handle the upper
    // end.
    return float(double(LRandomInt()) / 2147483647.0);
}

void LHelperLibraryInit()
{
    LPrintfSetJSONConversion(false);
}
