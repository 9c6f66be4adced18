/*
 * Moves typed values into and out of heap-allocated property-list values that travel as untyped
 * pointers, and turns platform strings into 32-bit wide text and back. HPlistConvertToValue makes
 * a new value for the caller to release; HPlistConvertFromValue looks at the value's kind before
 * it reads anything. The dictionary helpers take a list that may hold no dictionary, and
 * HPlistTestValueExists relies on the recursive HPlistValuesEqual. A false result can mean a wrong
 * kind or, for numbers, a conversion that lost something.
 */
#include "hplist.h"

#include <llib/core/lcharset.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <vector>

void HCFStringSetWide(LCFString& string, const wchar_t* text)
{
    // Null drops the held string, while empty text gives a string of length zero; HCFStringGetWide
    // returns empty text for both.
    if (!text) {
        string.Attach(nullptr);
        return;
    }
    size_t n = wcslen(text);
    // Room for a surrogate pair per character, so nothing is cut.
    std::vector<unsigned short> units(2 * n + 1);
    LCopyUnicodeFromUTF32(units.data(), text, units.size());
    // The units in use are counted because they can differ from n: one character above U+FFFF has
    // n = 1 but takes two units. The vector starts zeroed.
    size_t used = 0;
    while (used < units.size() && units[used]) ++used;
    string.Attach(LSysStringCreateWithCharacters(units.data(), used));
}

void HCFStringGetWide(const LCFString& string, LStringLongTemplate<wchar_t>& out)
{
    out = L"";
    if (!string.Get()) return;
    size_t n = LSysStringGetLength(string.Get());
    // A UTF-16 unit gives at most one wide character, so the unit count plus a terminator is
    // enough room.
    std::vector<wchar_t> wide(n + 2);
    LCopyUTF32FromUnicode(wide.data(), LSysStringGetCharacters(string.Get()), wide.size());
    out = wide.data();
}

void HCFStringGetWide(const LCFString& string, wchar_t* out, unsigned long size)
{
    if (!out || size == 0) return;
    out[0] = 0;
    LStringLongTemplate<wchar_t> all;
    HCFStringGetWide(string, all);
    if (!all.data) return;
    // With size 4, "abcdef" gives n = 3: "abc" and the terminator. The memcpy below counts bytes,
    // hence the sizeof.
    size_t n = std::min<size_t>(wcslen(all.data), size - 1);
    std::memcpy(out, all.data, n * sizeof(wchar_t));
    out[n] = 0;
}

// Pass text as an LStringLongTemplate: a bare char pointer would choose this overload, since
// pointer to bool is a built-in conversion.
bool HPlistConvertToValue(bool v, const void*& value)
{
    value = LPlistValue::NewBool(v);
    return true;
}

bool HPlistConvertToValue(int v, const void*& value)
{
    value = LPlistValue::NewInteger(v);
    return true;
}

bool HPlistConvertToValue(float v, const void*& value)
{
    value = LPlistValue::NewReal(v);
    return true;
}

bool HPlistConvertToValue(const LStringLongTemplate<char>& text, const void*& value)
{
    value = LPlistValue::NewString(text.data ? text.data : "");
    return true;
}

bool HPlistConvertToValue(const LPlist& plist, const void*& value)
{
    value = plist.dictionary ? new LPlistValue(*plist.dictionary) : new LPlistValue(LPLIST_DICT);
    return true;
}

// The cast is unchecked, so the pointer must really be an LPlistValue. Null passes through, and
// the callers test for it.
static const LPlistValue* AsValue(const void* value)
{
    return static_cast<const LPlistValue*>(value);
}

bool HPlistConvertFromValue(bool& out, const void* const& value)
{
    const LPlistValue* v = AsValue(value);
    // No number is taken as a boolean, not even integer 1; out then keeps its old content.
    if (!v || v->kind != LPLIST_BOOL) return false;
    out = v->boolean;
    return true;
}

bool HPlistConvertFromValue(int& out, const void* const& value)
{
    const LPlistValue* v = AsValue(value);
    if (!v) return false;
    if (v->kind == LPLIST_INTEGER) {
        // out is written before the range test, so a false result still changes it.
        out = static_cast<int>(v->integer);
        return v->integer >= std::numeric_limits<int>::min() && v->integer <= std::numeric_limits<int>::max();
    }
    if (v->kind == LPLIST_REAL) {
        double r = v->real;
        // The range is tested before the cast because converting a double that does not fit an int
        // is undefined; NaN and infinity fail isfinite. 3.5 gives 3 and false, 1e10 gives 0 and
        // false.
        bool fits = std::isfinite(r) && r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max();
        out = fits ? static_cast<int>(r) : 0;
        return fits && static_cast<double>(out) == r;
    }
    return false;
}

bool HPlistConvertFromValue(float& out, const void* const& value)
{
    const LPlistValue* v = AsValue(value);
    if (!v) return false;
    if (v->kind == LPLIST_INTEGER) {
        out = static_cast<float>(v->integer);
        // Converting back shows whether digits were lost: 16777217 becomes 16777216 as a float, so
        // the result is false.
        return static_cast<long long>(out) == v->integer;
    }
    if (v->kind == LPLIST_REAL) {
        out = static_cast<float>(v->real);
        // 0.5 survives the round trip and 0.1 does not. NaN never equals itself, so it needs its
        // own test to count as exact.
        return static_cast<double>(out) == v->real || std::isnan(v->real);
    }
    return false;
}

bool HPlistCreateFromDictionary(LPlist& plist, const LPlistValue* dictionary)
{
    delete plist.dictionary;
    plist.dictionary = dictionary ? new LPlistValue(*dictionary) : new LPlistValue(LPLIST_DICT);
    return true;
}

bool HPlistConvertFromValue(LPlist& out, const void* const& value)
{
    const LPlistValue* v = AsValue(value);
    // The kind is tested first, so a value of another kind leaves the list in out as it was.
    if (!v || v->kind != LPLIST_DICT) return false;
    HPlistCreateFromDictionary(out, v);
    return out.dictionary != nullptr;
}

bool HPlistValuesEqual(const LPlistValue& a, const LPlistValue& b)
{
    // Integer 1 and real 1.0 are of different kinds and so not equal.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case LPLIST_STRING:
    case LPLIST_DATE:
        // A string without a buffer equals an empty one.
        return std::strcmp(a.string.data ? a.string.data : "", b.string.data ? b.string.data : "") == 0;
    case LPLIST_INTEGER:
        return a.integer == b.integer;
    case LPLIST_REAL:
        return a.real == b.real;
    case LPLIST_BOOL:
        return a.boolean == b.boolean;
    case LPLIST_DATA:
        return a.data.count == b.data.count &&
               (a.data.count == 0 || std::memcmp(a.data.data, b.data.data, a.data.count) == 0);
    case LPLIST_ARRAY:
        if (a.array.count != b.array.count) return false;
        for (uint64_t i = 0; i < a.array.count; ++i)
            if (!HPlistValuesEqual(*a.array.data[i], *b.array.data[i])) return false;
        return true;
    default: {
        // With equal counts and unique keys, finding each key of a in b is enough; no second pass
        // from b is needed. Order does not matter, and an entry without a value makes the
        // dictionaries unequal.
        if (a.dict.Count() != b.dict.Count()) return false;
        for (const LPlistEntry* e = a.dict.head; e; e = e->next) {
            const LPlistValue* other = b.Get(e->key.data);
            if (!other || !e->value || !HPlistValuesEqual(*e->value, *other)) return false;
        }
        return true;
    }
    }
}

bool HPlistTestValueExists(const LPlist& plist, const void* const& value)
{
    const LPlistValue* v = AsValue(value);
    if (!v || !plist.dictionary) return false;
    // Only the values directly in this dictionary are candidates; nested ones are compared as part
    // of their container, not searched.
    for (const LPlistEntry* e = plist.dictionary->dict.head; e; e = e->next)
        if (e->value && HPlistValuesEqual(*e->value, *v)) return true;
    return false;
}

bool HPlistRemoveValue(LPlist& plist, const char* key)
{
    return plist.dictionary && key && plist.dictionary->Remove(key);
}

void HPlistRemoveAllValues(LPlist& plist)
{
    if (plist.dictionary) {
        // The dictionary is replaced, not emptied in place, so pointers to it or its values are
        // invalid afterwards. A list without one stays without.
        delete plist.dictionary;
        plist.dictionary = new LPlistValue(LPLIST_DICT);
    }
}

unsigned long HPlistGetSize(const LPlist& plist)
{
    return plist.dictionary ? static_cast<unsigned long>(plist.dictionary->dict.Count()) : 0;
}

bool HPlistGetValueArraySize(const LPlist& plist, const char* key, unsigned long& count)
{
    const void* value = nullptr;
    if (!key || !plist.GetValue(key, value)) return false;
    const LPlistValue* v = AsValue(value);
    // count is written only on success, so the caller's value survives a missing key or another
    // kind.
    if (!v || v->kind != LPLIST_ARRAY) return false;
    count = static_cast<unsigned long>(v->array.count);
    return true;
}

const LPlistValue* HCFDictionaryGetValue(const LCFDictionary& dictionary, const char* key)
{
    return dictionary.dictionary && key ? dictionary.dictionary->Get(key) : nullptr;
}
