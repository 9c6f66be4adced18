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
