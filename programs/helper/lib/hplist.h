// The helper library's property-list additions: typed values to and from the core's property-list
// values, value and size questions of a dictionary, and wide-text (32-bit character) forms of the
// platform string.
#pragma once

#include <llib/core/lcfstring.h>
#include <llib/core/lstring.h>
#include <llib/data/lplist.h>

// ---- Wide text. Characters above U+FFFF become surrogate pairs and come back as one character;
// the whole text is kept.
void HCFStringSetWide(LCFString& string, const wchar_t* text);
// Empties out; with a string held, its text as wide characters.
void HCFStringGetWide(const LCFString& string, LStringLongTemplate<wchar_t>& out);
// The same cut to size - 1 characters and a terminator; out is empty with no string.
void HCFStringGetWide(const LCFString& string, wchar_t* out, unsigned long size);

// ---- Values. Each ConvertToValue gives a new value that the caller frees with
// LPlist::ReleaseValue; it returns true.
bool HPlistConvertToValue(bool v, const void*& value);
bool HPlistConvertToValue(int v, const void*& value);
bool HPlistConvertToValue(float v, const void*& value);
// A string without a buffer becomes the empty text.
bool HPlistConvertToValue(const LStringLongTemplate<char>& text, const void*& value);
// A copy of the other list's dictionary (an empty dictionary for an empty list).
bool HPlistConvertToValue(const LPlist& plist, const void*& value);

// False unless the value is a boolean.
bool HPlistConvertFromValue(bool& out, const void* const& value);
// False unless the value is a number; then the number as a 32-bit integer or float, true when
// that conversion is exact (3.5 is no integer, 2^40 no 32-bit one).
bool HPlistConvertFromValue(int& out, const void* const& value);
bool HPlistConvertFromValue(float& out, const void* const& value);
// False unless the value is a dictionary; then out holds a copy of it.
bool HPlistConvertFromValue(LPlist& out, const void* const& value);

// ---- Dictionary questions and changes.
// Releases what the list held and holds a copy of the dictionary (an empty one for null).
bool HPlistCreateFromDictionary(LPlist& plist, const LPlistValue* dictionary);
// True when some key holds a value equal to this one (a value test: keys do not count).
bool HPlistTestValueExists(const LPlist& plist, const void* const& value);
bool HPlistRemoveValue(LPlist& plist, const char* key);
void HPlistRemoveAllValues(LPlist& plist);
unsigned long HPlistGetSize(const LPlist& plist);
// True with the number of elements when the key holds an array.
bool HPlistGetValueArraySize(const LPlist& plist, const char* key, unsigned long& count);
// The value of a key of a read-only dictionary, whatever its kind; null when absent.
const LPlistValue* HCFDictionaryGetValue(const LCFDictionary& dictionary, const char* key);
// Two values are equal when they are of one kind with equal contents (arrays in order, dictionaries
// key by key).
bool HPlistValuesEqual(const LPlistValue& a, const LPlistValue& b);
