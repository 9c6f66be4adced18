// Small text parsers: words, lines, character sets, numbers, comma-separated items, command-line
// arguments, and a cursor over a text.
//
// The LParseGet* functions return the number of input characters consumed before the stopping
// character (which is not consumed). Texts are NUL-terminated; a null text reads as the empty text.
// Results into 260-byte buffers keep at most 259 bytes and are never cut inside a UTF-8 character.
#pragma once

#include <cstddef>
#include <cstdint>

#include <llib/core/lstring.h>

namespace llib_parse_detail {

constexpr size_t kShortChars = 259;  // what a 260-byte buffer holds besides its terminator

template <typename T>
inline const T* OrEmpty(const T* text)
{
    static const T kEmpty[1] = {0};
    return text ? text : kEmpty;
}

template <typename T>
inline bool IsBlankOrControl(T c)
{
    return c != 0 && static_cast<uint32_t>(c) <= 0x20;
}

template <typename T>
inline bool InSet(T c, const T* set)
{
    for (; *set; ++set) {
        if (*set == c) return true;
    }
    return false;
}

template <typename T>
inline size_t FindString(const T* text, const T* s)  // offset of s in text, or (size_t)-1
{
    if (!*s) return 0;
    for (size_t i = 0; text[i]; ++i) {
        size_t k = 0;
        while (s[k] && text[i + k] == s[k]) ++k;
        if (!s[k]) return i;
    }
    return size_t(-1);
}

// Copies n characters into a 260-byte buffer: all of them when they fit, otherwise as many whole
// UTF-8 characters as fit in 259 bytes (a multi-byte character is never cut in half).
void CopyCutShort(char* out, const char* src, size_t n);

// Replaces out's text by the characters of text before the first one for which stop() is true (or
// the end), growing as the library's string writer does (fourfold, not past 512 MiB). Returns the
// number of characters consumed.
template <typename T, typename Stop>
size_t CopyUntil(const T* text, Stop stop, LStringLongTemplate<T>& out)
{
    text = OrEmpty(text);
    out.GrowToSize(260);
    out.len = 0;
    LStringLongTemplateWriter<T> writer(out);
    size_t n = 0;
    for (; text[n] && !stop(text[n]); ++n) writer.Put(text[n]);
    writer.Terminate();
    return n;
}

}  // namespace llib_parse_detail

// ---- Copying up to a stop.

// Copies up to the character c or the end into out.
template <typename T>
size_t LParseGetToCharacter(const T* text, T c, LStringLongTemplate<T>& out)
{
    return llib_parse_detail::CopyUntil(text, [c](T x) { return x == c; }, out);
}

// Copies up to the first character of the set or the end into out.
template <typename T>
size_t LParseGetToCharacters(const T* text, const T* set, LStringLongTemplate<T>& out)
{
    set = llib_parse_detail::OrEmpty(set);
    return llib_parse_detail::CopyUntil(text, [set](T x) { return llib_parse_detail::InSet(x, set); }, out);
}

// The same into a 260-byte buffer (at most 259 kept; the count covers every consumed character).
template <typename T>
size_t LParseGetToCharacters(const T* text, const T* set, T* out)
{
    text = llib_parse_detail::OrEmpty(text);
    set = llib_parse_detail::OrEmpty(set);
    size_t n = 0;
    while (text[n] && !llib_parse_detail::InSet(text[n], set)) ++n;
    llib_parse_detail::CopyCutShort(out, text, n);
    return n;
}

// Copies up to the first byte <= 0x20 (blank or control) or the end.
template <typename T>
size_t LParseGetToWhiteSpace(const T* text, LStringLongTemplate<T>& out)
{
    return llib_parse_detail::CopyUntil(text, [](T x) { return static_cast<uint32_t>(x) <= 0x20; }, out);
}

// Copies the word up to the first byte <= 0x20 into a 260-byte buffer (at most 259 kept), then skips
// such bytes; returns the offset of the next word (or of the end).
size_t LParseGetToWhiteSpaceAndSkipIt(const char* text, char* word);

// Copies up to CR, LF or the end.
size_t LParseGetToEndOfLine(const char* text, LStringLongTemplate<char>& out);

// ---- Numbers.

// Writes the current locale's decimal separator as UTF-8 (at most 5 bytes) into a 6-byte buffer;
// "." when the locale gives none.
void LGetLocaleDecimalSymbol(char* out);

// True for an optional "-" followed by digits and at most one decimal symbol of the current locale.
// The empty text is false; a lone "-" or a lone symbol is true.
bool LParseIsDecimalNumber(const char* text);

// Signed 64-bit decimal value: leading bytes 0x01-0x20 skipped, optional "+" or "-", digits up to the
// first other character. Saturates at INT64_MAX, or at -INT64_MAX for a negative number.
template <typename T>
long long ttoi64template(const T* text)
{
    const T* p = llib_parse_detail::OrEmpty(text);
    while (llib_parse_detail::IsBlankOrControl(*p)) ++p;
    bool negative = false;
    if (*p == T('+') || *p == T('-')) {
        negative = (*p == T('-'));
        ++p;
    }
    constexpr uint64_t kMax = 9223372036854775807ull;
    uint64_t value = 0;
    for (; *p >= T('0') && *p <= T('9'); ++p) {
        const uint64_t digit = uint64_t(*p - T('0'));
        if (value > (kMax - digit) / 10) {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

// 32-bit value of the leading hexadecimal digits (either case); stops at the first other character,
// so "0x1F" gives 0. Overflow wraps.
unsigned int atoh(const char* text);

// ---- A cursor over a NUL-terminated text.
template <typename T>
class LStringParserTemplate {
public:
    const T* position;

    explicit LStringParserTemplate(const T* text = nullptr) : position(llib_parse_detail::OrEmpty(text)) {}

    // Moves past the next occurrence of s and returns true; without one, moves to the end and
    // returns false.
    bool SkipToStringAndSkip(const T* s)
    {
        s = llib_parse_detail::OrEmpty(s);
        const size_t at = llib_parse_detail::FindString(position, s);
        if (at == size_t(-1)) {
            ToEnd();
            return false;
        }
        position += at + Length(s);
        return true;
    }

    // Copies the text before the next occurrence of s into a 260-byte buffer (at most 259 kept) and
    // moves past s; without one, copies the rest (cut likewise), moves to the end and returns false.
    bool GetToStringAndSkip(const T* s, T* out)
    {
        s = llib_parse_detail::OrEmpty(s);
        const size_t at = llib_parse_detail::FindString(position, s);
        if (at == size_t(-1)) {
            const size_t rest = Length(position);
            llib_parse_detail::CopyCutShort(out, position, rest);
            position += rest;
            return false;
        }
        llib_parse_detail::CopyCutShort(out, position, at);
        position += at + Length(s);
        return true;
    }

    // Moves to the first character that belongs to the set, or to the end; true when one was found.
    bool SkipToCharacter(const T* set)
    {
        set = llib_parse_detail::OrEmpty(set);
        while (*position && !llib_parse_detail::InSet(*position, set)) ++position;
        return *position != 0;
    }

private:
    static size_t Length(const T* s)
    {
        size_t n = 0;
        while (s[n]) ++n;
        return n;
    }
    void ToEnd() { position += Length(position); }
};

// ---- Comma-separated items. A quoted item runs to the closing double quote (a doubled quote stands
// for one); anything after it up to the next comma is skipped. An unquoted item runs to the next
// comma or the end, with trailing blanks and control bytes trimmed.
template <typename T>
class LCommaSeparatedListIteratorTemplate;

template <>
class LCommaSeparatedListIteratorTemplate<char> {
public:
    const char* position;
    LStringLongTemplate<char> current;  // the current item
    bool finished;                      // set when Next() found the end of the text

    explicit LCommaSeparatedListIteratorTemplate(const char* text);

    // Reads the following item; at the end of the text the item is empty and finished is set.
    void Next();
};

// ---- Command-line arguments: blanks separate arguments; a double quote opens quoting and the next
// one closes it and ends the argument; a backslash before a blank gives the blank; quotes are not kept.
class LCommandLineArgumentStringExpander {
public:
    const char* position;
    LStringLongTemplate<char> current;  // the current argument

    explicit LCommandLineArgumentStringExpander(const char* text);

    // Reads the next argument into current; true when it is not empty.
    bool NextArgument();

    // The number of arguments after the first (the command's own name).
    static size_t GetArgumentCount(const char* text);
};
