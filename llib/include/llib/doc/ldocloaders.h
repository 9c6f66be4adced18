// The document readers' entry points: one free function per file format, each filling an LDocument.
#pragma once

#include <llib/core/lprocess.h>
#include <llib/doc/ldocument.h>

// Byte-order marks tested in this order against the start of a text file.
constexpr int kLDocByteOrderMarkCount = 15;
extern const unsigned char BYTEORDERMARK[kLDocByteOrderMarkCount][4];
extern const int BYTEORDERMARKLEN[kLDocByteOrderMarkCount];

// The index of the first mark that matches the start of data, -1 for none.
int LDocFindByteOrderMark(const unsigned char* data, size_t length);

// Appends a plain-text file line by line: each non-empty line a DOCTAG_TEXT in UTF-8 (UTF-16 with
// its mark converted, everything else taken byte for byte), a DOCTAG_LINE_BREAK between lines.
// False only when the file cannot be opened or shared-locked within 1000 ms.
bool LDocLoadText(const char* path, LDocument& document, LProcessInterface& process);
// The same over bytes in memory (data must be followed by two zero bytes).
void LDocLoadTextFromMemory(unsigned char* data, size_t length, LDocument& document, LProcessInterface& process);

// PDF is not read: always false, touching nothing.
bool LDocLoadPDF(const char* path, LDocument& document, char* errorText, LProcessInterface& process,
                 const char* argument);
