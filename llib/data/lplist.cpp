/*
 * Keeps property lists as trees of LPlistValue, reads them from XML and writes them back. A file
 * is loaded as text, parsed into elements and turned into values by a recursive ParseValue;
 * WriteValue goes the opposite way, and the result is handed to the shared file replacement. Each
 * value owns its array items and each dictionary entry owns its value, so setters take over or
 * copy what they are given while getters lend pointers into the tree. LPlist wraps one such
 * dictionary, which may be absent: reading then finds nothing, and the first setter creates it.
 */
#include <llib/data/lplist.h>

#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <llib/core/lbase64.h>
#include <llib/core/ltextload.h>
#include <llib/data/lxml.h>

#include <platform/prefs.h>

// ---------------------------------------------------------------------------------------------
// Values

LPlistEntry::~LPlistEntry() { delete value; }

// A deep copy: items and entries are duplicated all the way down, so the two trees share nothing
// and can be deleted separately. An entry without a value stays without one.
LPlistValue::LPlistValue(const LPlistValue& o)
    : kind(o.kind), string(o.string), integer(o.integer), real(o.real), boolean(o.boolean), data(o.data) {
    for (uint64_t i = 0; i < o.array.count; ++i) array.Add(new LPlistValue(*o.array.data[i]));
    LListAddIterator<LPlistEntry> add(dict);
    for (const LPlistEntry* e = o.dict.head; e; e = e->next) {
        LPlistEntry* c = new LPlistEntry;
        c->key = e->key;
        c->value = e->value ? new LPlistValue(*e->value) : nullptr;
        add.Add(c);
    }
}

// Array items are plain pointers and are deleted here; the value of a dictionary entry is deleted
// by the entry's own destructor.
LPlistValue::~LPlistValue() {
    for (uint64_t i = 0; i < array.count; ++i) delete array.data[i];
}

LPlistValue* LPlistValue::NewString(const char* text) {
    LPlistValue* v = new LPlistValue(LPLIST_STRING);
    v->string = LStringLongTemplate<char>(text ? text : "");
    return v;
}

LPlistValue* LPlistValue::NewInteger(long long n) {
    LPlistValue* v = new LPlistValue(LPLIST_INTEGER);
    v->integer = n;
    return v;
}

LPlistValue* LPlistValue::NewReal(double d) {
    LPlistValue* v = new LPlistValue(LPLIST_REAL);
    v->real = d;
    return v;
}

LPlistValue* LPlistValue::NewBool(bool b) {
    LPlistValue* v = new LPlistValue(LPLIST_BOOL);
    v->boolean = b;
    return v;
}

// The result still belongs to the dictionary. Null can mean an unknown key or an entry that has no
// value.
const LPlistValue* LPlistValue::Get(const char* key) const {
    if (!key) return nullptr;
    for (const LPlistEntry* e = dict.head; e; e = e->next)
        if (std::strcmp(e->key.c_str(), key) == 0) return e->value;
    return nullptr;
}

// Takes ownership of value in every case, even with a null key, where it is deleted at once. An
// existing key keeps its place in the order, and a new one goes to the end.
void LPlistValue::Set(const char* key, LPlistValue* value) {
    if (!key) {
        delete value;
        return;
    }
    for (LPlistEntry* e = dict.head; e; e = e->next) {
        if (std::strcmp(e->key.c_str(), key) == 0) {
            // Setting the same pointer again must not delete it, since it is stored right after.
            if (e->value != value) delete e->value;
            e->value = value;
            return;
        }
    }
    LPlistEntry* e = new LPlistEntry;
    e->key = LStringLongTemplate<char>(key);
    e->value = value;
    dict.AddTail(e);
}

// key goes straight into strcmp and so must not be null here.
bool LPlistValue::Remove(const char* key) {
    for (LPlistEntry* e = dict.head; e; e = e->next)
        if (std::strcmp(e->key.c_str(), key) == 0) return dict.Delete(e);
    return false;
}

// ---------------------------------------------------------------------------------------------
// XML form

namespace {

// Made once and kept. It can be null when the creation fails, so the callers test it and fall back
// to the current locale.
locale_t CLocale() {
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
    return c;
}

// All character data of an element: its text nodes and character-data sections, in order.
void ElementText(const LXMLElement& e, LStringLongTemplate<char>& out) {
    // Callers may pass a string that was used before, as ParseValue does for its keys, so the old
    // text is dropped first.
    out = LStringLongTemplate<char>("");
    for (const LXMLElement* c = e.children.head; c; c = c->next) {
        if (!c->name) {
            if (c->text) out.Append(c->text);
        } else if (std::strcmp(c->name, "![CDATA[") == 0) {
            out.Append(c->GetText());
        }
    }
}

// Used on what follows a number, so that blanks and line ends before the closing tag are accepted
// but other characters are not.
bool IsBlankText(const char* t) {
    for (; t && *t; ++t)
        if (*t != ' ' && *t != '\t' && *t != '\r' && *t != '\n') return false;
    return true;
}

// Named children only: text between elements and comments are not values.
const LXMLElement* NextValue(const LXMLElement* e) {
    // The search includes e itself, so callers pass k->next to move on. The test of the first
    // character also steps over the XML declaration and a document type.
    for (; e; e = e->next)
        if (e->name && e->name[0] != '!' && e->name[0] != '?') return e;
    return nullptr;
}

// Converts one element and everything below it into a new value owned by the caller. Null means an
// unknown element or bad content, and it passes up through all levels, so one bad value rejects
// the whole list.
LPlistValue* ParseValue(const LXMLElement& e) {
    const char* n = e.name;
    LStringLongTemplate<char> text;
    if (!std::strcmp(n, "dict")) {
        LPlistValue* v = new LPlistValue(LPLIST_DICT);
        for (const LXMLElement* k = NextValue(e.children.head); k; k = NextValue(k->next)) {
            // Children come in pairs: a key, then its value. Another element where a key belongs,
            // or a last key with no value, fails the dictionary.
            const LXMLElement* value = NextValue(k->next);
            if (std::strcmp(k->name, "key") != 0 || !value) {
                delete v;
                return nullptr;
            }
            LPlistValue* parsed = ParseValue(*value);
            if (!parsed) {
                delete v;
                return nullptr;
            }
            ElementText(*k, text);
            v->Set(text.c_str(), parsed);
            // Moves to the value just read, so that the loop's own step lands on the next key.
            k = value;
        }
        return v;
    }
    if (!std::strcmp(n, "array")) {
        LPlistValue* v = new LPlistValue(LPLIST_ARRAY);
        for (const LXMLElement* c = NextValue(e.children.head); c; c = NextValue(c->next)) {
            LPlistValue* parsed = ParseValue(*c);
            if (!parsed) {
                delete v;
                return nullptr;
            }
            v->Append(parsed);
        }
        return v;
    }
    if (!std::strcmp(n, "true") || !std::strcmp(n, "false")) return LPlistValue::NewBool(n[0] == 't');
    ElementText(e, text);
    if (!std::strcmp(n, "string")) return LPlistValue::NewString(text.c_str());
    if (!std::strcmp(n, "date")) {
        LPlistValue* v = LPlistValue::NewString(text.c_str());
        // A date is kept as its text and only the kind differs; that is why ConvertFromValue,
        // which asks for a string, refuses it.
        v->kind = LPLIST_DATE;
        return v;
    }
    if (!std::strcmp(n, "integer")) {
        // Blanks are skipped by hand because the test for "0x" looks at the first two characters.
        const char* t = text.c_str();
        while (*t == ' ' || *t == '\t' || *t == '\n') ++t;
        char* end = nullptr;
        // strtoll sets errno only on failure, so an older error would otherwise be taken for a
        // range error.
        errno = 0;
        // Hexadecimal is read as unsigned to accept all 64 bits: 0xFFFFFFFFFFFFFFFF becomes -1.
        // Decimal text must fit a signed 64-bit number, and base 10 reads "010" as 10, not as
        // octal.
        long long i = (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) ? (long long)std::strtoull(t, &end, 16)
                                                                    : std::strtoll(t, &end, 10);
        if (end == t || errno == ERANGE || !IsBlankText(end)) return nullptr;
        return LPlistValue::NewInteger(i);
    }
    if (!std::strcmp(n, "real")) {
        char* end = nullptr;
        const char* t = text.c_str();
        // With the C locale "2.5" is read in full even when the process uses a decimal comma.
        double d = CLocale() ? strtod_l(t, &end, CLocale()) : std::strtod(t, &end);
        if (end == t || !IsBlankText(end)) return nullptr;
        return LPlistValue::NewReal(d);
    }
    if (!std::strcmp(n, "data")) {
        LPlistValue* v = new LPlistValue(LPLIST_DATA);
        LBase64Decode(text.c_str(), (unsigned long)text.len, v->data);
        return v;
    }
    return nullptr;
}

void Tabs(LStringLongTemplate<char>& out, int depth) {
    for (int i = 0; i < depth; ++i) out.Append('\t');
}

// Character data escaped for XML; a CR is written as a reference so that it is not read back as a
// line feed.
void Escaped(LStringLongTemplate<char>& out, const char* t, uint64_t n) {
    // Goes by length and not by a terminator. Quotes need no escape, because this text is written
    // between tags and not in attributes: "a<b" becomes "a&lt;b".
    for (uint64_t i = 0; i < n; ++i) {
        switch (t[i]) {
            case '&': out.Append("&amp;"); break;
            case '<': out.Append("&lt;"); break;
            case '>': out.Append("&gt;"); break;
            case '\r': out.Append("&#13;"); break;
            default: out.Append(t[i]);
        }
    }
}

// Only the text is escaped; name is written as it is, so it must be a plain tag name.
void Element(LStringLongTemplate<char>& out, int depth, const char* name, const char* text, uint64_t n) {
    Tabs(out, depth);
    out.Append('<');
    out.Append(name);
    out.Append('>');
    Escaped(out, text, n);
    out.Append("</");
    out.Append(name);
    out.Append(">\n");
}

// Writes one value as a line, or as a block of lines with its children one tab deeper.
void WriteValue(const LPlistValue& v, LStringLongTemplate<char>& out, int depth) {
    char number[64];
    switch (v.kind) {
        case LPLIST_STRING: Element(out, depth, "string", v.string.c_str(), v.string.len); return;
        case LPLIST_DATE: Element(out, depth, "date", v.string.c_str(), v.string.len); return;
        case LPLIST_INTEGER:
            std::snprintf(number, sizeof number, "%lld", v.integer);
            Element(out, depth, "integer", number, std::strlen(number));
            return;
        case LPLIST_REAL: {
            // Shortest text that reads back as the same double, always in the C locale's form.
            locale_t old = CLocale() ? uselocale(CLocale()) : (locale_t)0;
            // Tries one digit more each time until the text reads back equal. For 2.5 one digit
            // gives "2", which differs, and two give "2.5". Seventeen digits are enough for every
            // finite double.
            for (int precision = 1; precision <= 17; ++precision) {
                std::snprintf(number, sizeof number, "%.*g", precision, v.real);
                if (std::strtod(number, nullptr) == v.real) break;
            }
            // uselocale changes the whole thread, so the former locale is put back before anything
            // else runs.
            if (old) uselocale(old);
            Element(out, depth, "real", number, std::strlen(number));
            return;
        }
        case LPLIST_BOOL:
            Tabs(out, depth);
            out.Append(v.boolean ? "<true/>\n" : "<false/>\n");
            return;
        case LPLIST_DATA: {
            LStringLongTemplate<char> b64;
            LBase64Encode(v.data.data, (unsigned long)v.data.count, b64, kLBase64NoLineBreaks);
            Element(out, depth, "data", b64.c_str(), b64.len);
            return;
        }
        case LPLIST_ARRAY:
            Tabs(out, depth);
            if (v.array.count == 0) {
                out.Append("<array/>\n");
                return;
            }
            out.Append("<array>\n");
            for (uint64_t i = 0; i < v.array.count; ++i) WriteValue(*v.array.data[i], out, depth + 1);
            Tabs(out, depth);
            out.Append("</array>\n");
            return;
        default:
            Tabs(out, depth);
            if (!v.dict.head) {
                out.Append("<dict/>\n");
                return;
            }
            out.Append("<dict>\n");
            for (const LPlistEntry* e = v.dict.head; e; e = e->next) {
                Element(out, depth + 1, "key", e->key.c_str(), e->key.len);
                // Every key must be followed by a value, or the reader would take the next key for
                // it and reject the list. An entry without a value is therefore written as an
                // empty string and comes back as one.
                if (e->value) WriteValue(*e->value, out, depth + 1);
                else Element(out, depth + 1, "string", "", 0);
            }
            Tabs(out, depth);
            out.Append("</dict>\n");
    }
}

}  // namespace

// Returns a new dictionary that the caller must delete, or null when the text doesn't parse or its
// top value isn't a dictionary. Null text gives null as well.
LPlistValue* LPlistParseXML(const char* text) {
    LXMLDocument doc;
    char error[260];
    if (!doc.LoadFromBuffer(text ? text : "", error)) return nullptr;
    const LXMLElement* top = NextValue(doc.children.head);
    if (!top) return nullptr;
    // The plist element is optional: a bare dict at the top is accepted too.
    if (!std::strcmp(top->name, "plist")) top = NextValue(top->children.head);
    if (!top || std::strcmp(top->name, "dict") != 0) return nullptr;
    return ParseValue(*top);
}

// Replaces the content of out. Any kind of value can be written, but LPlistParseXML reads the
// result back only when it is a dictionary.
void LPlistWriteXML(const LPlistValue& value, LStringLongTemplate<char>& out) {
    out = LStringLongTemplate<char>("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    WriteValue(value, out, 0);
    out.Append("</plist>\n");
}

// ---------------------------------------------------------------------------------------------
// Dictionaries

bool LCFDictionary::CreateFromFullPath(const char* path) {
    // The old dictionary goes first, so after a failure this object is empty.
    // LPlist::CreateFromFile differs: it keeps its content unless the new file was read.
    delete dictionary;
    dictionary = nullptr;
    if (!path) return false;
    // Read by its whole path: a cut path names another file.
    LStringLongTemplate<char> text;
    if (!LLoadTextAutoChar(path, text)) return false;
    dictionary = LPlistParseXML(text.c_str());
    return dictionary != nullptr;
}

LPlist& LPlist::operator=(const LPlist& other) {
    if (this != &other) {
        // The copy is complete before the old tree is deleted, so an exception while copying
        // leaves this list as it was.
        LPlistValue* copy = other.dictionary ? new LPlistValue(*other.dictionary) : nullptr;
        delete dictionary;
        dictionary = copy;
    }
    return *this;
}

// The setters come through here, so a list without a dictionary gets one with the first value. The
// getters test the pointer instead and create nothing.
LPlistValue& LPlist::Dict() {
    if (!dictionary) dictionary = new LPlistValue(LPLIST_DICT);
    return *dictionary;
}

bool LPlist::CreateFromFile(const char* path) {
    LCFDictionary d;
    if (!d.CreateFromFullPath(path)) return false;
    delete dictionary;
    dictionary = d.dictionary;
    // The tree now belongs to this list; d must let go of it, or two objects would own the same
    // tree.
    d.dictionary = nullptr;
    return true;
}

bool LPlist::WriteToFile(const char* path) const {
    if (!path || !*path) return false;
    // A list that never got a value is written as an empty dictionary, so the file can still be
    // read back.
    LPlistValue empty(LPLIST_DICT);
    LStringLongTemplate<char> text;
    LPlistWriteXML(dictionary ? *dictionary : empty, text);
    // Property lists written here are user data: the shared replacement makes them 0600 less the umask.
    return platform::PrefsReplaceFile(path, std::string(text.c_str(), text.len));
}

bool LPlist::TestKeyExists(const char* key) const { return dictionary && dictionary->Get(key); }

// Lends a pointer into the tree. It must not go to ReleaseValue, and it ends when the entry is
// replaced or the list is destroyed; value is left alone when the key isn't found.
bool LPlist::GetValue(const char* key, void const*& value) const {
    const LPlistValue* v = dictionary ? dictionary->Get(key) : nullptr;
    if (!v) return false;
    value = v;
    return true;
}

// Unlike GetValue this creates a new value, which the caller frees with ReleaseValue. Null text
// becomes an empty string.
bool LPlist::ConvertToValue(const char* text, void const*& value) {
    value = LPlistValue::NewString(text);
    return true;
}

// The pointer is cast back without a check, so it must be one that ConvertToValue made; null does
// nothing.
void LPlist::ReleaseValue(void const* value) { delete static_cast<const LPlistValue*>(value); }

bool LPlist::ConvertFromValue(LStringLongTemplate<char>& text, void const* const& value) {
    const LPlistValue* v = static_cast<const LPlistValue*>(value);
    if (!v || v->kind != LPLIST_STRING) {
        text = LStringLongTemplate<char>("");
        return false;
    }
    text = v->string;
    // A string without a buffer is replaced by an empty one, so text.data can be read after
    // success.
    if (!text.data) text = LStringLongTemplate<char>("");
    return true;
}

// text must have room for 260 bytes. Longer strings are cut to at most 259, moving back to the
// start of a UTF-8 character so that none is split; the result is still true then.
bool LPlist::ConvertFromValue(char* text, void const* const& value) {
    const LPlistValue* v = static_cast<const LPlistValue*>(value);
    text[0] = 0;
    if (!v || v->kind != LPLIST_STRING) return false;
    const char* s = v->string.c_str();
    size_t n = std::strlen(s);
    if (n > 259) {
        n = 259;
        while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) --n;
    }
    std::memcpy(text, s, n);
    text[n] = 0;
    return true;
}

// Stores copies of the strings as an array. A count of 0 is allowed with null items and stores an
// empty array.
bool LPlist::SetValue(const char* key, const LStringLongTemplate<char>* items, unsigned long count) {
    if (!key || (count && !items)) return false;
    LPlistValue* a = new LPlistValue(LPLIST_ARRAY);
    for (unsigned long i = 0; i < count; ++i) a->Append(LPlistValue::NewString(items[i].c_str()));
    Dict().Set(key, a);
    return true;
}

// Each list is copied, and one without a dictionary becomes an empty dictionary, so the array
// keeps count items in the same positions. The copies are finished before the key is set, so this
// list itself may be among the items.
bool LPlist::SetValue(const char* key, const LPlist* items, unsigned long count) {
    if (!key || (count && !items)) return false;
    LPlistValue* a = new LPlistValue(LPLIST_ARRAY);
    for (unsigned long i = 0; i < count; ++i)
        a->Append(items[i].dictionary ? new LPlistValue(*items[i].dictionary) : new LPlistValue(LPLIST_DICT));
    Dict().Set(key, a);
    return true;
}

void LPlist::SetString(const char* key, const char* text) { Dict().Set(key, LPlistValue::NewString(text)); }
void LPlist::SetBool(const char* key, bool v) { Dict().Set(key, LPlistValue::NewBool(v)); }
void LPlist::SetInteger(const char* key, long long v) { Dict().Set(key, LPlistValue::NewInteger(v)); }
// Stores a copy, so later changes to plist don't show up here.
void LPlist::SetDictionary(const char* key, const LPlist& plist) {
    Dict().Set(key, plist.dictionary ? new LPlistValue(*plist.dictionary) : new LPlistValue(LPLIST_DICT));
}

// An unknown key leaves text untouched, while a value of another kind empties it, because
// ConvertFromValue has run by then.
bool LPlist::GetString(const char* key, LStringLongTemplate<char>& text) const {
    const void* v = nullptr;
    return GetValue(key, v) && ConvertFromValue(text, v);
}

// b is written only on success, so a caller can put its default there beforehand.
bool LPlist::GetBool(const char* key, bool& b) const {
    const LPlistValue* v = dictionary ? dictionary->Get(key) : nullptr;
    if (!v || v->kind != LPLIST_BOOL) return false;
    b = v->boolean;
    return true;
}

// The kind must match exactly: a real such as 3.0 or a string "3" isn't converted, and n keeps its
// former content.
bool LPlist::GetInteger(const char* key, long long& n) const {
    const LPlistValue* v = dictionary ? dictionary->Get(key) : nullptr;
    if (!v || v->kind != LPLIST_INTEGER) return false;
    n = v->integer;
    return true;
}
