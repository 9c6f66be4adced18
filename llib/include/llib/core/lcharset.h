// UTF-8, UTF-16 and UTF-32 measuring, validation and conversion.
//
// The library keeps all text as UTF-8. UTF-16 (arrays of unsigned short, 0-terminated) appears only at
// platform boundaries; UTF-32 is the platform's 32-bit wchar_t, also 0-terminated.
//
// Conversions take the size of their output in units of the output, terminator included, always
// terminate the output (when the size is at least 1) and report through their result:
//   LCHARSET_OK (0) everything converted, LCHARSET_FULL (1) the output ran out of room,
//   LCHARSET_ILLEGAL (2) illegal input was met (the output then ends before it, or the character was
//   replaced by U+FFFD where the function says so).
// None of them reads past the input's terminator, also not inside a cut multi-byte sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#include <llib/core/lstring.h>

static_assert(sizeof(wchar_t) == 4, "UTF-32 text is kept in 32-bit wchar_t");

enum : int {
    LCHARSET_OK = 0,
    LCHARSET_FULL = 1,
    LCHARSET_ILLEGAL = 2,
};

// ---- UTF-8 measuring. The lead byte decides a character's length (below 0xC0 one byte, below 0xE0
// two, below 0xF0 three, below 0xF8 four, below 0xFC five, otherwise six); continuation bytes are not
// checked, but a terminator inside a sequence always ends the text there.

// Number of characters before the terminator (a sequence cut by the terminator counts as one).
size_t utf8strlen(const char* text);

// Byte offset of character n; stops at the terminator when the text has fewer characters.
size_t LCharsetsUTF8CharIndexToByteIndex(const char* text, size_t n);

// strlcpy that never cuts a multi-byte character: when the text does not fit, the copy ends before
// the first character whose bytes do not all fit in size - 1 bytes. Returns the text's byte length
// when it fits, otherwise the number of bytes kept plus one (0 when nothing is kept).
size_t utf8strlcpy(char* out, const char* text, size_t size);

// Lenient well-formedness test: lead bytes and the number of continuation bytes are checked, overlong
// forms and surrogates are not rejected. The empty text (and a null pointer) is valid.
bool LIsValidUTF8(const char* text);
// Strict test of n bytes (zero bytes included): no overlong form, surrogate, value beyond U+10FFFF
// or cut sequence.
bool LIsValidUTF8Bytes(const char* bytes, size_t n);

// ---- One character.

// Writes the UTF-8 form of one value into out (room for 4 bytes) and returns its length. Values
// beyond U+10FFFF are written as U+FFFD; surrogate values are encoded like any other (callers that
// must not produce them check first).
size_t LEncodeUTF8(uint32_t value, char* out);
// Appends the UTF-8 form of one value (as LEncodeUTF8) to the string.
void LAppendUTF8(LStringLongTemplate<char>& out, uint32_t value);
// Appends UTF-16 (width 2) or UTF-32 (width 4) units of either byte order as UTF-8; an unpaired
// surrogate or a value beyond U+10FFFF becomes U+FFFD. A zero unit ends the text when stopAtZero,
// otherwise it is left out.
void LAppendUTF8FromUnits(const unsigned char* data, size_t length, int width, bool bigEndian, bool stopAtZero,
                          LStringLongTemplate<char>& out);

// ---- Conversions (limit = output units, terminator included).

// UTF-8 to UTF-32 by the strict reference rules: at most limit - 1 characters; 1 when full; 2 at an
// illegal sequence (overlong, surrogate, beyond U+10FFFF, bad continuation, cut sequence).
int LCopyUTF32FromUTF8Native(wchar_t* out, const char* text, size_t limit);

// UTF-32 to UTF-8. Values above 0x10FFFF are written as U+FFFD and make the result 2; a character
// whose bytes no longer fit ends the conversion with result 1.
int LCopyUTF8FromUTF32Native(char* out, const wchar_t* text, size_t limit);
int LCopyUTF8FromUTF32(char* out, const wchar_t* text, size_t limit);

// UTF-32 to UTF-16: values above 0xFFFF become surrogate pairs; values above 0x10FFFF become U+FFFD
// (result 2); a character that does not fit whole ends the conversion with result 1.
int LCopyUnicodeFromUTF32(unsigned short* out, const wchar_t* text, size_t limit);

// UTF-16 to UTF-32: a high surrogate followed by a low one becomes one character. A surrogate that
// is not part of such a pair becomes U+FFFD (result 2) and the unit after it is kept; a pair cut by
// the terminator ends the conversion (result 2).
int LCopyUTF32FromUnicode(wchar_t* out, const unsigned short* text, size_t limit);

// UTF-8 to UTF-16 and back, character by character with the rules of the functions above.
int LCopyUnicodeFromUTF8(unsigned short* out, const char* text, size_t limit);
int LCopyUTF8FromUnicode(char* out, const unsigned short* text, size_t limit);

// ---- Growable-string forms.

// Grows out to (byte length + 1) units, converts, and sets the length to the units before the
// terminator. Returns the conversion's result.
int LCopyUnicodeFromUTF8(LStringLongTemplate<unsigned short>& out, const LStringLongTemplate<char>& text);
int LCopyToUnicode(LStringLongTemplate<unsigned short>& out, const char* text);

// Empties out, grows it to 6 x units + 1 bytes, converts, and sets the length by strlen.
int LCopyFromUnicode(LStringLongTemplate<char>& out, const unsigned short* text);
