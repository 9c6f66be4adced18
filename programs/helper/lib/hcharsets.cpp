/*
 * Converts text between UTF-8 and other character sets, mostly through iconv, and holds small
 * helpers for UTF-8 bytes and UTF-16 units. Convert does the iconv work: it fills a fixed buffer,
 * terminates it, and reports whether room ran out and whether the input was converted to its end.
 * The fixed form keeps what fitted, the growable form repeats with twice the room while the buffer
 * was full, and the strict code page form empties its output unless the conversion was whole. Text
 * from a code page into UTF-8 goes through the core library's code page functions instead.
 */
#include "hcharsets.h"

#include <llib/core/lcharset.h>
#include <llib/core/lcodepage.h>

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes of a complete character at the end of `out` in the target set: for UTF-8 the incomplete
// tail is taken back; iconv itself never writes part of a character of any other set.
size_t CompleteLength(const char* to, const char* out, size_t n)
{
    return strcasecmp(to, "UTF-8") == 0 ? LUTF8CompleteLength(out, n) : n;
}

}  // namespace

namespace {

// The engine; `full` tells whether the output ran out of room before the input ended.
// With `whole`, it tells whether the input was converted to its end without an error.
size_t Convert(char* out, const char* in, size_t size, const char* to, const char* from, bool& full,
               bool* whole = nullptr)
{
    // Both flags are set before the first return, so callers may pass them uninitialized. An
    // unknown set leaves `full` false, which also ends the growable form's loop.
    full = false;
    if (whole)
        *whole = false;
    if (!size)
        return 0;
    out[0] = 0;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return 0;
    char* src = const_cast<char*>(in ? in : "");
    // The input ends at its first zero byte, so a source set with zero bytes inside its text, such
    // as UTF-16, cannot be read here.
    size_t srcLeft = std::strlen(src);
    char* dst = out;
    size_t dstLeft = size - 1;  // the terminator's byte stays free
    bool failed = iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1);
    if (failed && errno == E2BIG)
        full = true;
    // The call without input writes the sequence that returns to the initial shift state, which
    // ISO-2022-JP needs after Japanese text. It makes sense only once the whole input has been
    // consumed.
    if (srcLeft == 0 && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) {
        failed = true;
        full = full || errno == E2BIG;  // no room to return to the initial shift state
    }
    if (whole)
        *whole = !failed && srcLeft == 0;
    iconv_close(cd);
    size_t n = CompleteLength(to, out, size_t(dst - out));
    // n is at most size - 1, because that was all the room iconv was given.
    out[n] = 0;
    return n;
}

}  // namespace

size_t LCopyIconvFixedLength(char* out, const char* in, size_t size, const char* to, const char* from)
{
    bool full;
    return Convert(out, in, size, to, from, full);
}

size_t LCopyIconvGrowable(LStringLongTemplate<char>& out, const char* in, size_t room, const char* to,
                          const char* from)
{
    // Sets with shift sequences can take more bytes than the room first given: the room grows
    // until the whole text is converted, so nothing is lost.
    std::vector<char> buffer;
    // `room` must be at least 1, as doubling 0 would not grow it. Each pass converts from the
    // start with a fresh descriptor. One Japanese character of 3 UTF-8 bytes into ISO-2022-JP
    // starts with room 4 but takes 3 + 2 + 3 = 8 bytes, so the second pass, with room 8, succeeds.
    size_t n = 0;
    for (bool full = true; full && room < (size_t(1) << 30); room *= 2) {
        buffer.assign(room + 1, 0);
        n = Convert(buffer.data(), in, room + 1, to, from, full);
    }
    out = "";
    out.AssignSubStringInternal(buffer.data(), n, 0, n);
    return n;
}

// Defines four functions for a set, with UTF-8 on the other side of each; `name` is what iconv
// calls the set. The growable forms' sizes are only a first guess that LCopyIconvGrowable can
// raise.
#define LHELPER_CHARSET(set, name)                                                                   \
    size_t LCopyFrom##set(char* out, const char* in, size_t size)                                   \
    {                                                                                                \
        return LCopyIconvFixedLength(out, in, size, "UTF-8", name);                                  \
    }                                                                                                \
    size_t LCopyTo##set(char* out, const char* in, size_t size)                                     \
    {                                                                                                \
        return LCopyIconvFixedLength(out, in, size, name, "UTF-8");                                  \
    }                                                                                                \
    size_t LCopyFrom##set(LStringLongTemplate<char>& out, const char* in)                           \
    {                                                                                                \
        return LCopyIconvGrowable(out, in, 6 * std::strlen(in ? in : "") + 1, "UTF-8", name);        \
    }                                                                                                \
    size_t LCopyTo##set(LStringLongTemplate<char>& out, const char* in)                             \
    {                                                                                                \
        return LCopyIconvGrowable(out, in, std::strlen(in ? in : "") + 1, name, "UTF-8");            \
    }
// The header declares these functions from a list of its own, so a set added here needs its line
// there too.
LHELPER_CHARSET(ISO88591, "ISO-8859-1")
LHELPER_CHARSET(WIN1251, "WINDOWS-1251")
LHELPER_CHARSET(WIN1252, "WINDOWS-1252")
LHELPER_CHARSET(SHIFTJIS932, "SHIFT-JIS")
LHELPER_CHARSET(ISO2022JP, "ISO-2022-JP")
LHELPER_CHARSET(EUCKR, "EUC-KR")
LHELPER_CHARSET(ISO88595, "ISO-8859-5")
LHELPER_CHARSET(GB18030, "GB18030")
LHELPER_CHARSET(KOI8R, "KOI8-R")
LHELPER_CHARSET(BIG5, "BIG5")
LHELPER_CHARSET(GBK, "GBK")
LHELPER_CHARSET(WIN1256, "WINDOWS-1256")
LHELPER_CHARSET(ISO88592, "ISO-8859-2")
LHELPER_CHARSET(MacRoman, "MACINTOSH")
#undef LHELPER_CHARSET

size_t LCopyFromISO88591(char* out, const char* in)
{
    // A Latin 1 byte from 0x80 up takes two bytes in UTF-8, so such text can be cut: "n" followed
    // by 0xE9 has room for 2 bytes and yields just "n".
    return LCopyFromISO88591(out, in, std::strlen(in ? in : "") + 1);
}

size_t LCopyToISO88591(char* out, const char* in)
{
    // UTF-8 does not grow on its way into Latin 1, so here the input's length + 1 is enough for
    // the whole result.
    return LCopyToISO88591(out, in, std::strlen(in ? in : "") + 1);
}

int LCopyFromSpecificCodePage(unsigned int codePage, char* out, const char* in, size_t size)
{
    if (size)
        out[0] = 0;
    if (!LCodePageIsKnown(int(codePage)))
        return -1;
    LStringLongTemplate<char> text;
    // The whole text is converted first and then copied as far as it fits. With a size of 0
    // nothing is written and a known code page gives 0.
    LCodePageAppendUTF8(int(codePage), in ? in : "", std::strlen(in ? in : ""), text);
    return size ? int(utf8strlcpy(out, text.c_str(), size)) : 0;
}

int LGetUTF8CharacterByteCount(unsigned char lead)
{
    // A continuation byte (0x80 to 0xBF) counts as 1, so a scan that meets a stray one still moves
    // on. 0xC3 gives 2 and 0xE2 gives 3.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5 : 6;
}

int LGetUTF8CharacterByteIndex(const char* position)
{
    // On the second byte of 0xC3 0xA9 this gives 1, on a lead byte 0. It can read up to four bytes
    // before `position`, so these must belong to the text unless a lead or ASCII byte comes
    // sooner.
    int back = 0;
    // At most 5 continuation bytes belong to one character.
    while (back < 5 && (static_cast<unsigned char>(position[-back]) & 0xC0) == 0x80)
        ++back;
    return back;
}

size_t LCharsetsUTF8ByteIndexToCharIndex(const char* text, size_t offset)
{
    size_t chars = 0;
    // Counts the characters that begin before `offset`, so an offset inside a character includes
    // it: in "a", 0xC3 0xA9, "b" the offsets 2 and 3 both give 2. The inner loop stops at the
    // terminator, so a sequence cut short does not lead past the end.
    for (size_t i = 0; i < offset && text[i];) {
        ++chars;
        size_t step = size_t(LGetUTF8CharacterByteCount(static_cast<unsigned char>(text[i])));
        for (size_t k = 0; k < step && text[i]; ++k)
            ++i;
    }
    return chars;
}

char32_t LCharSetsSurrogatePairToCodePoint(char16_t high, char16_t low)
{
    // The constant is 0xD800 * 1024 + 0xDC00 - 0x10000, which removes both surrogate bases and
    // adds the plane offset in one step: 0xD83D, 0xDE00 gives 0x1F600. The units are not checked
    // to be a pair.
    return char32_t(high) * 1024u + char32_t(low) - 56613888u;
}

void LCharSetsCodePointToSurrogatePair(char32_t code, char16_t& high, char16_t& low)
{
    // 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give
    // 0xDE00. A high unit of 0 tells the caller that `low` alone is the character. `code` must not
    // exceed 0x10FFFF.
    if (code > 0xFFFF) {
        code -= 0x10000;
        high = char16_t(0xD800 + (code >> 10));
        low = char16_t(0xDC00 + (code & 0x3FF));
    } else {
        high = 0;
        low = char16_t(code);
    }
}

size_t LCopyToBigEndianUnicode(char16_t* out, const char16_t* in, size_t count, bool terminate)
{
    auto swap = [](char16_t c) { return char16_t((c >> 8) | (c << 8)); };
    // The result counts the units copied, without the zero or the padding: "ab" with a count of 4
    // and no terminator gives 0x6100, 0x6200, 0x2000, 0x2000 and returns 2.
    size_t n = 0;
    for (; n < count && in[n]; ++n)
        out[n] = swap(in[n]);
    if (terminate)
        out[n] = 0;
    else
        for (size_t k = n; k < count; ++k)
            out[k] = swap(u' ');
    return n;
}

bool LCharsetsIsValidASCII(const char* text)
{
    // The cast matters where char is signed, since bytes from 0x80 up would compare as negative.
    // Empty text is valid.
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80)
            return false;
    return true;
}

bool LCharsetsIsLeftToRight(wchar_t c)
{
    static const struct { unsigned first, last; } kRightToLeft[] = {
        {0x05BE, 0x05BE}, {0x05C0, 0x05C0}, {0x05C3, 0x05C3}, {0x05D0, 0x05EA}, {0x05F0, 0x05F4},
        {0x061B, 0x061B}, {0x061F, 0x061F}, {0x0621, 0x063A}, {0x0640, 0x064A}, {0x066D, 0x066F},
        {0x0671, 0x06D5}, {0x06DD, 0x06DD}, {0x06E5, 0x06E6}, {0x06FA, 0x06FE}, {0x0700, 0x070D},
        {0x0710, 0x0710}, {0x0712, 0x072C}, {0x0780, 0x07A5}, {0x07B1, 0x07B1}, {0x200F, 0x200F},
        {0xFB1D, 0xFB1D}, {0xFB1F, 0xFB28}, {0xFB2A, 0xFB36}, {0xFB38, 0xFB3C}, {0xFB3E, 0xFB3E},
        {0xFB40, 0xFB41}, {0xFB43, 0xFB44}, {0xFB46, 0xFBB1}, {0xFBD3, 0xFD3D}, {0xFD50, 0xFD8F},
        {0xFD92, 0xFDC7}, {0xFDF0, 0xFDFC}, {0xFE70, 0xFE74}, {0xFE76, 0xFEFC},
    };
    // Both ends of a range belong to it. Whatever is outside the table counts as left to right,
    // and a negative wchar_t becomes a large unsigned value that matches no range.
    for (const auto& r : kRightToLeft)
        if (unsigned(c) >= r.first && unsigned(c) <= r.last)
            return false;
    return true;
}

int LCopyFromSpecificCodePage(unsigned int codePage, LStringLongTemplate<char>& out,
                              const LStringLongTemplate<char>& in)
{
    std::vector<char> buffer(6 * size_t(in.len) + 1);
    int n = LCopyFromSpecificCodePage(codePage, buffer.data(), in.c_str(), buffer.size());
    out = n > 0 ? buffer.data() : "";
    return n;
}

bool LCopyToSpecificCodePage(unsigned int codePage, char* out, const char* in, size_t size)
{
    char name[32];
    const char* set = LCodePageIconvName(int(codePage), name);
    if (!size)
        return false;
    out[0] = 0;
    bool full, whole;
    if (!set)
        return false;
    // Convert leaves the part it managed in `out`, so a result that is not whole has to be cleared
    // afterwards.
    Convert(out, in, size, set, "UTF-8", full, &whole);
    if (!whole)
        out[0] = 0;
    return whole;
}

size_t LCopyUnicodeFromAnsi(LStringLongTemplate<char16_t>& out, const LStringLongTemplate<char>& in)
{
    // Naming the byte order keeps iconv from writing a byte order mark, which would take up a
    // unit.
    static const char* const kHostUTF16 = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";
    // Each input byte becomes at most one unit: 3 characters get 8 bytes, of which 7 are usable
    // and 6 are filled, giving 3 units.
    std::vector<char> bytes(2 * size_t(in.len) + 2);
    bool full;
    size_t n = Convert(bytes.data(), in.c_str(), bytes.size(), kHostUTF16, "WINDOWS-1252", full) / 2;
    std::vector<char16_t> units(n + 1, 0);
    std::memcpy(units.data(), bytes.data(), 2 * n);
    out = units.data();  // the length counts up to the first terminator
    return size_t(out.len);
}

size_t LCopyUTF8FromAnsi(char* out, const char* in, size_t size) { return LCopyFromWIN1252(out, in, size); }

bool LCopyAnsiFromUnicode(LStringLongTemplate<char>& out, const char16_t* in)
{
    std::string latin;
    // Units up to 0xFF have the same value in Latin 1, so no converter is needed; surrogates lie
    // above that and fail. A null input gives empty text and true.
    for (const char16_t* u = in; u && *u; ++u) {
        if (*u > 0xFF) {
            out = "";
            return false;
        }
        latin += char(*u);
    }
    out = latin.c_str();
    return true;
}

bool LCopyAnsiFromUnicode(LStringLongTemplate<char>& out, const LStringLongTemplate<char16_t>& in)
{
    return LCopyAnsiFromUnicode(out, in.c_str());
}

bool LCopyAnsiFromUTF8(char* out, const char* in, size_t size)
{
    bool full, whole;
    Convert(out, in, size, "ISO-8859-1", "UTF-8", full, &whole);
    // Running out of room is not a failure here: the part that fits is kept. A size of 0 gives
    // false with nothing written.
    if (whole || full)
        return true;  // every character has a form (only the room may have ended it)
    if (size)
        out[0] = 0;
    return false;
}
