// JSON readers.
//
// LJSONValueReaderTemplate builds a tree of LJSONValueTemplate values and reports the first error
// with its line and column through the caller's process interface. LJSONreader is the older reader:
// nested blocks of name/value text pairs, looked up by paths such as "a[1]/b". Both are tolerant
// rather than strict: an unclosed object is no error, and a string that is not followed by ":" in an
// object still names the next value. Both limit their nesting depth and never read past the text's
// terminator.
#pragma once

#include <cstdint>
#include <cstring>

#include <llib/core/larray.h>
#include <llib/core/llist.h>
#include <llib/core/lstring.h>

class LProcessInterface;
template <class T>
class LStringParserTemplate;

// Value types.
enum : int {
    LJSON_NULL = 1,
    LJSON_NUMBER = 2,
    LJSON_STRING = 3,
    LJSON_BOOL = 4,
    LJSON_ARRAY = 5,
    LJSON_OBJECT = 6,
};
// Number kinds (for LJSON_NUMBER).
enum : int {
    LJSON_FLOATING = 1,
    LJSON_INTEGER = 2,
};

// Deepest nesting of arrays and objects either reader accepts.
constexpr int LJSON_MAX_DEPTH = 256;

template <class T>
class LJSONValueNamedTemplate;

template <class T>
class LJSONValueTemplate {
public:
    int type = LJSON_OBJECT;
    int numberKind = 0;
    union {
        double d;
        long long i;
        bool b;
    } value;
    LStringLongTemplate<T> string;                // text of a string value
    LList<LJSONValueNamedTemplate<T>> members;    // named children, in the order first seen
    LVector<LJSONValueTemplate<T>*> elements;     // unnamed children, in order (owned)

    LJSONValueTemplate() { value.i = 0; }
    ~LJSONValueTemplate() { FreeElements(); }
    LJSONValueTemplate(const LJSONValueTemplate&) = delete;
    LJSONValueTemplate& operator=(const LJSONValueTemplate&) = delete;

    // Appends an element and moves the contents of `source` into it (source is left a fresh value).
    LJSONValueTemplate* AddChild(LJSONValueTemplate& source);
    // Appends a fresh element.
    LJSONValueTemplate* AddElement();
    // Removes element `index` and hands it over (the caller deletes it); null when out of range.
    LJSONValueTemplate* DetachChild(int index);
    // Moves every content of `other` into this value, freeing what this one held.
    void Assign(LJSONValueTemplate& other);
    // Back to a fresh value: an empty object.
    void Clear();

    uint64_t GetChildCount() const { return members.Count() + elements.count; }
    // The first member with exactly this name, or null.
    LJSONValueNamedTemplate<T>* GetMember(const char* name) const;
    LJSONValueTemplate* GetElement(uint64_t index) const { return index < elements.count ? elements.data[index] : nullptr; }

    bool IsNull() const { return type == LJSON_NULL; }
    bool IsInteger() const { return type == LJSON_NUMBER && numberKind == LJSON_INTEGER; }
    bool IsFloating() const { return type == LJSON_NUMBER && numberKind == LJSON_FLOATING; }
    // A number as a double, whatever its kind.
    double GetNumber() const { return numberKind == LJSON_INTEGER ? (double)value.i : value.d; }
    const T* GetString() const { return string.data ? string.data : (const T*)""; }

    void SetNull() { Clear(); type = LJSON_NULL; }
    void SetBool(bool v) { Clear(); type = LJSON_BOOL; value.b = v; }
    void SetInteger(long long v) { Clear(); type = LJSON_NUMBER; numberKind = LJSON_INTEGER; value.i = v; }
    void SetFloating(double v) { Clear(); type = LJSON_NUMBER; numberKind = LJSON_FLOATING; value.d = v; }

private:
    void FreeElements();
};

template <class T>
class LJSONValueNamedTemplate : public LJSONValueTemplate<T> {
public:
    LJSONValueNamedTemplate* next = nullptr;
    char name[260] = {0};

    // Sets the name, cut to 259 bytes (on a character boundary).
    void SetName(const char* text);
};

template <class T>
class LJSONValueReaderTemplate {
public:
    // Result: 0 the text held exactly one root value, now in `value`; 1 stopped; 2 error (reported
    // through SetError as "Error near(line:column): text").
    int Read(LProcessInterface& pi, LJSONValueTemplate<T>& value, const T* text);
    // The same into a named value; on success its name is cleared.
    int Read(LProcessInterface& pi, LJSONValueNamedTemplate<T>& value, const T* text);

    const T* position = nullptr;
    char error[260] = {0};

private:
    enum Level { kTop, kObject, kArray };
    int ReadLevel(LProcessInterface& pi, LJSONValueTemplate<T>& level, Level kind, int depth);
    int ReadScalar(LJSONValueTemplate<T>& target);
    int ReadStringValue(LJSONValueTemplate<T>& target);
    bool ScanString(const T*& begin, const T*& end);
    bool ParseValue(const T* text, uint64_t n, LJSONValueTemplate<T>& target);
    void SkipWhiteSpace();
    void SkipValueEnd();
    void SetErrorText(const char* text);
    void Report(LProcessInterface& pi);

    const T* text_ = nullptr;
};

using LJSONValue = LJSONValueTemplate<char>;
using LJSONValueNamed = LJSONValueNamedTemplate<char>;
using LJSONValueReader = LJSONValueReaderTemplate<char>;

// The older reader: blocks of name/value text pairs.
class LJSONreader {
public:
    struct JSONBlock;
    struct JSONArray;

    struct JSONPair {
        JSONPair* next = nullptr;
        char name[260] = {0};
        LStringLongTemplate<char> value;  // the value's text, as written (strings without quotes)
        JSONArray* array = nullptr;       // owned
        JSONBlock* block = nullptr;       // owned
        JSONPair() = default;
        JSONPair(const JSONPair&) = delete;
        ~JSONPair();
    };
    struct JSONBlock {
        JSONBlock* next = nullptr;
        JSONArray* array = nullptr;  // owned; never filled by the reader
        LList<JSONPair> pairs;
        JSONBlock() = default;
        JSONBlock(const JSONBlock&) = delete;
        ~JSONBlock();
    };
    struct JSONArray {
        LList<JSONBlock> blocks;  // object elements
        LList<JSONPair> pairs;    // string and scalar elements
    };

    static void ParseJSONblock(LStringParserTemplate<char>& parser, JSONBlock& block);
    static void ParseJSONarray(LStringParserTemplate<char>& parser, JSONArray& array);
    static void ParseJSONpair(LStringParserTemplate<char>& parser, JSONPair& pair);

    // Appends the value text at `path` to the writer (anything with Put(char); its owner terminates
    // the text). False when the path leads nowhere.
    template <class W>
    static bool GetItem(const JSONBlock& block, const char* path, W& writer) {
        const JSONPair* p = FindItem(block, path);
        if (!p) return false;
        const char* v = p->value.data ? p->value.data : "";
        for (uint64_t i = 0; i < p->value.len; ++i) writer.Put(v[i]);
        return true;
    }
    // The pair the path leads to, or null.
    static const JSONPair* FindItem(const JSONBlock& block, const char* path);

private:
    static void ParseBlock(const char*& pos, JSONBlock& block, int depth);
    static void ParseArray(const char*& pos, JSONArray& array, int depth);
    static void ParsePair(const char*& pos, JSONPair& pair, int depth);
    static void ReadBracketed(const char*& pos, LStringLongTemplate<char>& value);
    static void ReadBare(const char*& pos, LStringLongTemplate<char>& value);
};
