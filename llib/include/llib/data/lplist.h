// Property lists: dictionaries of strings, numbers, booleans, dates, data, arrays and dictionaries,
// read from and written to XML property-list files.
//
// LPlistValue is the value tree; LPlist owns one mutable dictionary (none while empty) and
// LCFDictionary one read-only dictionary. Values handed out as `void const*` point at LPlistValue
// objects. Files are read with the library's XML reader (nesting is bounded there) and replaced
// atomically when written: a temporary file in the same folder, flushed to disk, then renamed.
#pragma once

#include <cstdint>

#include <llib/core/larray.h>
#include <llib/core/llist.h>
#include <llib/core/lstring.h>

class LXMLElement;

enum : int {
    LPLIST_STRING = 1,
    LPLIST_INTEGER = 2,
    LPLIST_REAL = 3,
    LPLIST_BOOL = 4,
    LPLIST_DATE = 5,  // kept as its ISO 8601 text, e.g. "2024-05-01T12:00:00Z"
    LPLIST_DATA = 6,
    LPLIST_ARRAY = 7,
    LPLIST_DICT = 8,
};

class LPlistValue;

struct LPlistEntry {
    LPlistEntry* next = nullptr;
    LStringLongTemplate<char> key;
    LPlistValue* value = nullptr;  // owned
    LPlistEntry() = default;
    LPlistEntry(const LPlistEntry&) = delete;
    ~LPlistEntry();
};

class LPlistValue {
public:
    int kind = LPLIST_DICT;
    LStringLongTemplate<char> string;  // string and date text
    long long integer = 0;
    double real = 0;
    bool boolean = false;
    LSizedArray<unsigned char> data;
    LVector<LPlistValue*> array;  // owned items
    LList<LPlistEntry> dict;      // keys in the order they were first set

    explicit LPlistValue(int k = LPLIST_DICT) : kind(k) {}
    LPlistValue(const LPlistValue& other);  // deep copy
    LPlistValue& operator=(const LPlistValue&) = delete;
    ~LPlistValue();

    static LPlistValue* NewString(const char* text);
    static LPlistValue* NewInteger(long long v);
    static LPlistValue* NewReal(double v);
    static LPlistValue* NewBool(bool v);

    // Dictionary access: the value of a key or null; Set takes the value over and replaces an
    // earlier one in its place.
    const LPlistValue* Get(const char* key) const;
    void Set(const char* key, LPlistValue* value);
    bool Remove(const char* key);
    // Array access.
    void Append(LPlistValue* value) { array.Add(value); }
    uint64_t Count() const { return kind == LPLIST_ARRAY ? array.count : dict.Count(); }
    const LPlistValue* At(uint64_t i) const { return i < array.count ? array.data[i] : nullptr; }
};

// Parses the text of an XML property list whose top value is a dictionary; null when the text is
// not a well-formed property list.
LPlistValue* LPlistParseXML(const char* text);
// The XML text of a property list holding the value.
void LPlistWriteXML(const LPlistValue& value, LStringLongTemplate<char>& out);

// A read-only dictionary read from a file.
class LCFDictionary {
public:
    LPlistValue* dictionary = nullptr;

    LCFDictionary() = default;
    LCFDictionary(const LCFDictionary&) = delete;
    LCFDictionary& operator=(const LCFDictionary&) = delete;
    ~LCFDictionary() { delete dictionary; }

    // Releases the held dictionary, then reads the property list at the path (cut at 259 bytes).
    bool CreateFromFullPath(const char* path);
};

class LPlist {
public:
    LPlistValue* dictionary = nullptr;  // null while empty

    LPlist() = default;
    LPlist(const LPlist& other) : dictionary(other.dictionary ? new LPlistValue(*other.dictionary) : nullptr) {}
    LPlist& operator=(const LPlist& other);
    ~LPlist() { delete dictionary; }

    // Reads an XML property list and keeps a mutable copy of its dictionary.
    bool CreateFromFile(const char* path);
    // Writes the dictionary as an XML property list, replacing the file atomically; the file is
    // user data, 0600 less the umask.
    bool WriteToFile(const char* path) const;

    bool TestKeyExists(const char* key) const;
    // The value (borrowed, an LPlistValue) of a key; false when the key is missing.
    bool GetValue(const char* key, void const*& value) const;

    // A new string value (the caller frees it with ReleaseValue).
    static bool ConvertToValue(const char* text, void const*& value);
    static void ReleaseValue(void const* value);
    // The text of a string value; false (and the text emptied) for any other value.
    static bool ConvertFromValue(LStringLongTemplate<char>& text, void const* const& value);
    // The same into a 260-byte buffer (cut at 259 bytes on a character boundary).
    static bool ConvertFromValue(char* text, void const* const& value);

    // The key becomes an array of the strings (a string without text becomes "").
    bool SetValue(const char* key, const LStringLongTemplate<char>* items, unsigned long count);
    // The key becomes an array of copies of the dictionaries (an empty plist gives an empty one).
    bool SetValue(const char* key, const LPlist* items, unsigned long count);

    void SetString(const char* key, const char* text);
    void SetBool(const char* key, bool v);
    void SetInteger(const char* key, long long v);
    void SetDictionary(const char* key, const LPlist& plist);
    // Typed reads: false when the key is missing or holds another kind.
    bool GetString(const char* key, LStringLongTemplate<char>& text) const;
    bool GetBool(const char* key, bool& v) const;
    bool GetInteger(const char* key, long long& v) const;

private:
    LPlistValue& Dict();
};
