// Conversion of single- and double-byte text in a Windows code page to UTF-8, through the C
// library's iconv. Readers of documents written on other systems (HTML with a meta character
// set, rich text with font character sets) use it.
#pragma once

#include <cstddef>

#include <llib/core/lstring.h>

// True when the code page has a converter here (1250-1258, 874, 932, 936, 949, 950, 1361, 437,
// 850, the Macintosh pages 10000, 10007, 10029, 28591 ISO-8859-1 and 65001 UTF-8).
bool LCodePageIsKnown(int codePage);

// The iconv name of a code page (formed in `buffer` when needed); null for a code page without a
// converter.
const char* LCodePageIconvName(int codePage, char (&buffer)[32]);

// Appends the UTF-8 form of n bytes in the code page to out. A byte sequence the code page does not
// define becomes U+FFFD and the conversion goes on after it. False (nothing appended) for a code
// page without a converter.
bool LCodePageAppendUTF8(int codePage, const char* bytes, size_t n, LStringLongTemplate<char>& out);

// True when a character set of that name (as a page or a mail header writes it: "EUC-JP",
// "Shift_JIS", "ISO-2022-JP", "KOI8-R", "GB18030", "Big5", ...) has a converter here.
bool LCharsetIsKnown(const char* name);
// Appends the UTF-8 form of n bytes in the named character set to out, as LCodePageAppendUTF8 does.
// False (nothing appended) for a set without a converter.
bool LCharsetAppendUTF8(const char* charset, const char* bytes, size_t n, LStringLongTemplate<char>& out);
