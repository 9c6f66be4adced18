/*
 * Splits text into words, lines, comma-separated items and command-line arguments, and reads
 * decimal and hexadecimal numbers. The two iterator classes keep a position in the caller's text
 * without copying it, so that text must outlive them. Each step rebuilds the current item through
 * a writer, terminates it and moves the position on.
 */
#include <llib/core/lparse.h>

#include <langinfo.h>
#include <locale.h>

#include <llib/core/lcharset.h>

namespace llib_parse_detail {

// The caller's buffer needs kShortChars + 1 bytes.
void CopyCutShort(char* out, const char* src, size_t n)
{
    size_t kept = n;
    if (n > kShortChars) {
        // Whole characters only: a lead byte announces how many bytes its character takes.
        kept = 0;
        // kept stays at or below kShortChars, which is less than n here, so src[kept] is inside
        // the text. With a limit of 10 and 9 bytes kept, a two-byte character is left out whole.
        for (;;) {
            const unsigned char c = static_cast<unsigned char>(src[kept]);
            const size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : 6;
            if (kept + len > kShortChars) break;
            kept += len;
        }
    }
    for (size_t i = 0; i < kept; ++i) out[i] = src[i];
    out[kept] = 0;
}

}  // namespace llib_parse_detail

using llib_parse_detail::IsBlankOrControl;
using llib_parse_detail::OrEmpty;

size_t LParseGetToWhiteSpaceAndSkipIt(const char* text, char* word)
{
    text = OrEmpty(text);
    size_t n = 0;
    while (text[n] && static_cast<unsigned char>(text[n]) > 0x20) ++n;
    // The copy may be cut short, but n still counts the whole word, so the returned offset leads
    // to the next one: "ab  cd" gives "ab" and 4.
    llib_parse_detail::CopyCutShort(word, text, n);
    while (IsBlankOrControl(text[n])) ++n;
    return n;
}

size_t LParseGetToEndOfLine(const char* text, LStringLongTemplate<char>& out)
{
    return llib_parse_detail::CopyUntil(text, [](char c) { return c == '\r' || c == '\n'; }, out);
}

void LGetLocaleDecimalSymbol(char* out)
{
    // The calling thread's locale when it has one of its own, otherwise the process's.
    const locale_t current = uselocale(locale_t(0));
    // nl_langinfo_l must not be given LC_GLOBAL_LOCALE, hence the two calls.
    const char* symbol = current == LC_GLOBAL_LOCALE ? nl_langinfo(RADIXCHAR) : nl_langinfo_l(RADIXCHAR, current);
    if (!symbol || !*symbol) symbol = ".";
    // The caller's buffer must hold 6 bytes, terminator included.
    utf8strlcpy(out, symbol, 6);
    if (!*out) {  // a separator longer than five bytes: fall back rather than give nothing
        out[0] = '.';
        out[1] = 0;
    }
}

bool LParseIsDecimalNumber(const char* text)
{
    if (!text || !*text) return false;
    char symbol[6];
    LGetLocaleDecimalSymbol(symbol);
    const char point = symbol[0];
    const char* p = text;
    // A minus counts only at the front; a plus, blanks or an exponent make the text fail. Where
    // the separator is a comma, "1,5" passes and "1.5" does not.
    if (*p == '-') ++p;
    bool seenPoint = false;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9') continue;
        if (*p == point && !seenPoint) {
            seenPoint = true;
            continue;
        }
        return false;
    }
    return true;
}

unsigned int atoh(const char* text)
{
    text = OrEmpty(text);
    unsigned int value = 0;
    for (;; ++text) {
        unsigned int digit;
        const char c = *text;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        else break;
        // Each digit moves the earlier ones up four bits: "1Fg" gives 1, then 31, and stops at
        // 'g'. Past eight digits the leading ones drop out, and "0x10" gives 0 because 'x' ends
        // the number.
        value = (value << 4) | digit;
    }
    return value;
}

// ---- Comma-separated items.

LCommaSeparatedListIteratorTemplate<char>::LCommaSeparatedListIteratorTemplate(const char* text)
    : position(OrEmpty(text)), finished(false)
{
    while (IsBlankOrControl(*position)) ++position;
    // The first item is read at once, so current is usable right after construction.
    Next();
}

void LCommaSeparatedListIteratorTemplate<char>::Next()
{
    current.GrowToSize(260);
    current.len = 0;
    LStringLongTemplateWriter<char> writer(current);
    const char* p = position;
    if (!*p) {
        // Set only by a call that starts at the end of the text, so the last item is still seen as
        // unfinished. "a,,b" has an empty middle item, while the comma ending "a," adds none.
        finished = true;
        writer.Terminate();
        return;
    }
    // Quotes protect commas and blanks: "x, ""y""" in quotes gives x, "y". Text between the
    // closing quote and the next comma is dropped.
    if (*p == '"') {
        ++p;
        for (;;) {
            while (*p && *p != '"') writer.Put(*p++);
            if (!*p) break;  // no closing quote: the item runs to the end
            ++p;             // the closing quote
            if (*p != '"') break;
            writer.Put('"');  // a doubled quote stands for one
            ++p;
        }
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    } else {
        const char* start = p;
        while (*p && *p != ',') ++p;
        const char* end = p;
        while (end > start && static_cast<unsigned char>(end[-1]) <= 0x20) --end;
        // Trailing blanks were trimmed above; leading ones were skipped when the previous item
        // ended.
        for (const char* q = start; q < end; ++q) writer.Put(*q);
        if (*p == ',') ++p;
    }
    writer.Terminate();
    while (IsBlankOrControl(*p)) ++p;
    position = p;
}

// ---- Command-line arguments.

LCommandLineArgumentStringExpander::LCommandLineArgumentStringExpander(const char* text) : position(OrEmpty(text)) {}

bool LCommandLineArgumentStringExpander::NextArgument()
{
    current.GrowToSize(260);
    current.len = 0;
    LStringLongTemplateWriter<char> writer(current);
    const char* p = position;
    while (IsBlankOrControl(*p)) ++p;
    bool quoted = false;
    while (*p) {
        const char c = *p;
        if (c == '"') {
            ++p;
            if (quoted) break;  // the closing quote also ends the argument
            // A quote may also open in the middle: a"b c"d gives the argument "ab c", then "d".
            quoted = true;
            continue;
        }
        if (!quoted && IsBlankOrControl(c)) break;
        // A backslash is special only before a blank, which it keeps in the argument; elsewhere it
        // is copied as it stands.
        if (c == '\\' && IsBlankOrControl(p[1])) {
            writer.Put(p[1]);
            p += 2;
            continue;
        }
        writer.Put(c);
        ++p;
    }
    writer.Terminate();
    position = p;
    // An empty quoted argument also returns false, so false alone does not prove the end of the
    // text.
    return current.len != 0;
}

size_t LCommandLineArgumentStringExpander::GetArgumentCount(const char* text)
{
    LCommandLineArgumentStringExpander expander(text);
    size_t count = 0;
    for (;;) {
        while (IsBlankOrControl(*expander.position)) ++expander.position;
        if (!*expander.position) break;
        expander.NextArgument();  // an empty quoted argument still counts
        ++count;
    }
    // The first argument is left out of the count: "prog a b" gives 2, and empty text gives 0.
    return count > 0 ? count - 1 : 0;
}
