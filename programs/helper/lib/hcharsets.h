// The helper library's character-set conversions beyond the core's UTF forms: named character sets
// through iconv, Windows code pages, and small Unicode helpers.
#pragma once

#include <llib/core/lstring.h>

#include <cstddef>

// Converts the NUL-terminated input from `from` to `to` into `out` of `size` bytes (size >= 1).
// Errors (output full, an invalid sequence, a set iconv does not know) end the conversion with what
// was converted before; the output is always terminated within `size` and never ends in part of a
// character. Returns the bytes written.
size_t LCopyIconvFixedLength(char* out, const char* in, size_t size, const char* to, const char* from);
// The same into a growable string with room for `room` bytes.
size_t LCopyIconvGrowable(LStringLongTemplate<char>& out, const char* in, size_t room, const char* to,
                          const char* from);

// LCopyFrom<set> (from the set into UTF-8) and LCopyTo<set> (UTF-8 into the set): the fixed form
// limited to `size` bytes, and the growable form (To: room for the input's length + 1; From: six
// times the input's length + 1).
#define LHELPER_CHARSET(set)                                                         \
    size_t LCopyFrom##set(char* out, const char* in, size_t size);                   \
    size_t LCopyTo##set(char* out, const char* in, size_t size);                     \
    size_t LCopyFrom##set(LStringLongTemplate<char>& out, const char* in);           \
    size_t LCopyTo##set(LStringLongTemplate<char>& out, const char* in);
LHELPER_CHARSET(ISO88591)
LHELPER_CHARSET(WIN1251)
LHELPER_CHARSET(WIN1252)
LHELPER_CHARSET(SHIFTJIS932)
LHELPER_CHARSET(ISO2022JP)
LHELPER_CHARSET(EUCKR)
LHELPER_CHARSET(ISO88595)
LHELPER_CHARSET(GB18030)
LHELPER_CHARSET(KOI8R)
LHELPER_CHARSET(BIG5)
LHELPER_CHARSET(GBK)
LHELPER_CHARSET(WIN1256)
LHELPER_CHARSET(ISO88592)
LHELPER_CHARSET(MacRoman)
#undef LHELPER_CHARSET
// The short ISO-8859-1 forms: the output limited to the input's length + 1.
size_t LCopyFromISO88591(char* out, const char* in);
size_t LCopyToISO88591(char* out, const char* in);

// Text in a Windows code page into UTF-8 within `size` bytes: -1 (and `out` empty) for a code page
// without a converter, else the length written. Bytes the page does not define become U+FFFD.
int LCopyFromSpecificCodePage(unsigned int codePage, char* out, const char* in, size_t size);
// The same into a growable string (room for six times the input's length + 1); the length.
int LCopyFromSpecificCodePage(unsigned int codePage, LStringLongTemplate<char>& out,
                              const LStringLongTemplate<char>& in);
// UTF-8 text into a Windows code page within `size` bytes, terminated. False, with `out` empty, for
// a code page without a converter, a character the page has no form for, invalid UTF-8, or a result
// that does not fit.
bool LCopyToSpecificCodePage(unsigned int codePage, char* out, const char* in, size_t size);

// The library's "Ansi" text is read as Windows Latin 1 (code page 1252) and written as ISO Latin 1.
// Windows Latin 1 into UTF-16 (host order); the units written.
size_t LCopyUnicodeFromAnsi(LStringLongTemplate<char16_t>& out, const LStringLongTemplate<char>& in);
// Windows Latin 1 into UTF-8 within `size` bytes (never cutting a character); the bytes written.
size_t LCopyUTF8FromAnsi(char* out, const char* in, size_t size);
// UTF-16 or UTF-8 text as ISO Latin 1; false, with `out` empty, when a character has no Latin 1
// form (or the UTF-8 is invalid). The fixed form keeps at most size - 1 characters.
bool LCopyAnsiFromUnicode(LStringLongTemplate<char>& out, const char16_t* in);
bool LCopyAnsiFromUnicode(LStringLongTemplate<char>& out, const LStringLongTemplate<char16_t>& in);
bool LCopyAnsiFromUTF8(char* out, const char* in, size_t size);

int LGetUTF8CharacterByteCount(unsigned char lead);
// How many bytes back from `position` the character holding it begins.
int LGetUTF8CharacterByteIndex(const char* position);
size_t LCharsetsUTF8ByteIndexToCharIndex(const char* text, size_t offset);
char32_t LCharSetsSurrogatePairToCodePoint(char16_t high, char16_t low);
void LCharSetsCodePointToSurrogatePair(char32_t code, char16_t& high, char16_t& low);
inline bool LIsUTF16SurrogateHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool LIsUTF16SurrogateLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Up to `count` units, stopping at a zero, each byte-swapped to big-endian; with `terminate` a zero
// follows (out holds count + 1), otherwise the rest of the count is filled with big-endian spaces.
size_t LCopyToBigEndianUnicode(char16_t* out, const char16_t* in, size_t count, bool terminate);
bool LCharsetsIsValidASCII(const char* text);
bool LCharsetsIsLeftToRight(wchar_t c);
