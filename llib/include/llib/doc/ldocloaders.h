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

// Appends a plain-text file line by line: each non-empty line a DOCTAG_TEXT in UTF-8, a
// DOCTAG_LINE_BREAK between lines. The encoding is found as a byte-order mark (UTF-8, UTF-16 and
// UTF-32 converted; the marks of the other encodings kept as text), else valid UTF-8 as it is,
// else UTF-16 of either order told by its zero bytes, else Windows-1252 (ISO-8859-1 included).
// False only when the file cannot be opened or shared-locked within 1000 ms.
bool LDocLoadText(const char* path, LDocument& document, LProcessInterface& process);
// The same over bytes in memory (data must be followed by two zero bytes).
void LDocLoadTextFromMemory(unsigned char* data, size_t length, LDocument& document, LProcessInterface& process);

// PDF is not read: always false, touching nothing.
bool LDocLoadPDF(const char* path, LDocument& document, char* errorText, LProcessInterface& process,
                 const char* argument);

// Flattens the element list into plain text as text to speech reads it, taking the elements from
// the head and deleting each: text as it is, line breaks and paragraph ends as "\n", tabs as "\t",
// blanks and symbols as " ". Where a list item, the end of a list, a table cell, row or table, or a
// page or column break ends a word, a "\n" keeps it apart from the next (these carry no blank of
// their own, and words of consecutive list items would otherwise run together). Progress runs
// from 0 to 1 with the text's length; 0 done, 1 stopped (the elements not yet taken stay).
LProcessResult LDocFlattenToText(LDocument& document, LStringLongTemplate<char>& text, LProcessInterface& process);

// True when the flattened text of the element keeps the words before and after it apart: a line
// break, paragraph end, tab, blank or symbol, one of the structure ends above, or a text that
// starts with a blank or control character.
bool LDocElementSeparatesWords(const LDocElement& element);
