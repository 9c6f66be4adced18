// The helper library's text helpers beyond the core's string set: fields of texts, query items,
// comma-separated fields, accelerator marks and a few number texts.
#pragma once

#include <cstddef>

// What follows the first `start` up to the next `end` (or the end of text), at most size - 1
// characters; false with `out` empty when `start` does not occur.
bool LStringFindTextField(const char* text, const char* start, const char* end, char* out, size_t size);
// Removes the first "name=value" from a query (with the "&" before it, when there is one).
void LRemoveHTTPItem(const char* name, char* query);
// One field of a comma-separated line from `position` (quotes group, outer spaces trimmed, CR/LF
// end the line unconsumed); at most size - 1 characters. True when the field is not empty.
bool GetCSVListItem(const char* text, size_t& position, char* out, size_t size);
// Drops single "&", turns "&&" into "&" (260 bytes).
void LPrepareForDisplay(char* out, const char* text);
void LStringRemoveAmpersandAllLocalization(char* out, const char* text, size_t size);
// Drops every "(&" group up to and including its ")".
void LStringRemoveJPStyleAmpersand(char* out, const char* text, size_t size);
// Ends the text at its first tab; the tab's position, or null.
char* LStripFromFirstTabToEnd(char* text);
// -1 at the first position where both have a character and they differ; else 0.
int wstrcmp(const wchar_t* a, const wchar_t* b);
bool ttosize_t(const char* text, unsigned long& value);
unsigned int wtoh(const wchar_t* text);
char* _i64toa(long long value, char* out, int radix);
char* _ui64toa(unsigned long long value, char* out, int radix);

// Formats into `out` (room for size - 1 characters and a terminator) with the library's printf
// engine; returns the length stored. Nothing is written when size is 0.
size_t tplsnprintf(char* out, unsigned long size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The C library's vprintf to standard output.
int tprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// UTF-16 units before the terminator (0 for null).
size_t tplstrlen(const char16_t* text);
// rand() and rand() / (2^31 - 1), after seeding the generator once per process. Not for secrets.
int LRandomInt();
float LRandomFloat();
// What the helper's build of the library sets up before anything else: its printf engine runs
// without the "%J" conversion.
void LHelperLibraryInit();

// The first place where `pattern` occurs in `text` ignoring case (characters compared upper-cased);
// null when it does not occur. An empty pattern is never found.
const char* tstristr(const char* text, const char* pattern);
char* tstristr(char* text, const char* pattern);
const wchar_t* tstristr(const wchar_t* text, const wchar_t* pattern);
wchar_t* tstristr(wchar_t* text, const wchar_t* pattern);

// `length` random characters and a terminator (`out` holds length + 1 bytes), each drawn evenly from
// the kernel's random source: lower-case letters; digits and lower-case letters; digits, lower- and
// upper-case letters. False, with `out` empty, when the random source fails.
bool LStringGenerateRandomPassword(char* out, unsigned long length);
bool LStringGenerateRandomPasswordAlphaNumCI(char* out, unsigned long length);
bool LStringGenerateRandomPasswordAlphaNumCS(char* out, unsigned long length);
