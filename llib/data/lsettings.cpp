// The settings store (see lsettings.h).
#include <llib/data/lsettings.h>

#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <platform/prefs.h>

#include <llib/core/lbase64.h>
#include <llib/core/lblowfish.h>
#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <llib/core/lparse.h>
#include <llib/core/lprocess.h>
#include <llib/data/lxml.h>
#include <llib/data/lplist.h>

namespace {

// Size of a key buffer with its terminator. Keys are cut to 519 bytes, and since FullKey builds
// them for reading and writing alike, an overlong key is found again under its cut form.
constexpr size_t kKeySize = 520;
const char* const kDefaultPassPhrase = "tarbelomquistrn47";

const char* OrEmpty(const char* t) { return t ? t : ""; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// ASCII case-insensitive comparisons: the key texts are UTF-8 and must not depend on the locale.
int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Compared as unsigned bytes, so non-ASCII characters sort after all ASCII ones whether or
        // not char is signed.
        unsigned char x = (unsigned char)Lower(*a), y = (unsigned char)Lower(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

bool StartsNoCase(const char* text, const char* prefix, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Testing for the terminator keeps a text shorter than n from being read past its end.
        if (!text[i] || Lower(text[i]) != Lower(prefix[i])) return false;
    }
    return true;
}

bool EndsWithSlash(const char* t) {
    size_t n = std::strlen(t);
    return n > 0 && t[n - 1] == '/';
}

// out needs 260 bytes: the text is cut to 259 and the terminator follows. A null text gives an
// empty one.
void CopyCut(char* out, const char* text) {
    LStringShortTemplate<char> s(OrEmpty(text));
    std::memcpy(out, s.data, std::strlen(s.data) + 1);
}

// Hands a stored value out in a caller's 260-byte buffer. A value longer than 259 bytes is not
// handed out cut: a cut path names another file, and a caller that stores what it read would lose
// the rest. The default stands in (empty when it does not fit either), as for a missing value, and
// the log names the key, never the value; the growable forms read it whole. True when the value was
// found and handed out.
bool HandOutFixed(char* out, bool found, const char* value, const char* defaultValue, const char* key) {
    constexpr size_t kFixedMax = 259;
    size_t length = std::strlen(OrEmpty(value));
    if (found && length > kFixedMax) {
        LOGF("Settings: %s holds %zu bytes, more than a 260-byte buffer takes; its default is read instead", key,
             length);
        found = false;
        value = defaultValue;
    }
    // out may be null; the result then just tells whether the value was found and would have
    // fitted.
    if (out) {
        const char* text = OrEmpty(value);
        if (std::strlen(text) > kFixedMax) text = "";
        std::memcpy(out, text, std::strlen(text) + 1);
    }
    return found;
}

std::string FullKey(const char* section, const char* name) {
    char key[kKeySize];
    _LSettingGetFullKeyName(key, section, name);
    return key;
}

// A null or empty user means the current one. Any other name must equal, case included, the
// account name of the effective user id. A failed lookup counts as another user, so LoadDomain
// reads nothing and UpdateDomain refuses to write.
bool IsCurrentUser(LSettingUser user) {
    if (!user || !user[0]) return true;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) != 0 || !found) return false;
    return std::strcmp(found->pw_name, user) == 0;
}

// ---- Domains

using Dictionary = std::unique_ptr<LPlistValue>;

Dictionary EmptyDictionary() { return Dictionary(new LPlistValue(LPLIST_DICT)); }

// The domain's dictionary; an empty one when the file is missing, unreadable or not a property
// list, or the user is not ours.
Dictionary LoadDomain(const char* domain, LSettingUser user) {
    if (!IsCurrentUser(user)) return EmptyDictionary();
    std::string path = platform::PrefsDomainPath(domain);
    std::string text;
    if (path.empty() || platform::PrefsReadFile(path, text) != platform::PrefsStatus::ok) return EmptyDictionary();
    Dictionary d(LPlistParseXML(text.c_str()));
    // Never null, so callers dereference the result unchecked.
    return d ? std::move(d) : EmptyDictionary();
}

// The text value of a key, or null.
const LPlistValue* StringValue(const LPlistValue& dictionary, const char* key) {
    const LPlistValue* v = dictionary.Get(key);
    // A key that holds another kind of value counts as missing here: KeyExists denies it and
    // PutString replaces it.
    return v && v->kind == LPLIST_STRING ? v : nullptr;
}

// One locked read-modify-write cycle of a domain: edit changes the dictionary and tells whether it
// did. A file that is not a property list is kept next to it as "<file>.bad" before it is
// replaced, so nothing it held is lost for good. False when the domain could not be written.
bool UpdateDomain(const char* domain, LSettingUser user, const std::function<bool(LPlistValue& dictionary)>& edit) {
    if (!IsCurrentUser(user)) return false;
    std::string path = platform::PrefsDomainPath(domain);
    if (path.empty()) return false;
    // The callback returns false both when there is nothing to change and when the old file could
    // not be kept aside. This flag tells the second case apart, so that it is reported as a
    // failure.
    bool aborted = false;
    platform::PrefsUpdate result = platform::PrefsUpdateFile(path, [&](std::string& text, bool exists) {
        Dictionary dictionary;
        // A missing or empty file is an ordinary start with an empty dictionary and needs no copy
        // kept.
        if (exists && !text.empty()) {
            dictionary.reset(LPlistParseXML(text.c_str()));
            if (!dictionary) {
                // The copy has to come first: if it cannot be written, the callback gives up
                // before the only copy of the old text is replaced.
                if (!platform::PrefsReplaceFile(path + ".bad", text)) {
                    aborted = true;
                    return false;
                }
                LOGF("Settings: %s is no property list; kept as %s.bad and started anew", path.c_str(), path.c_str());
            }
        }
        if (!dictionary) dictionary = EmptyDictionary();
        // When edit reports no change, text stays as it was, and UpdateDomain still returns true
        // unless the update itself failed.
        if (!edit(*dictionary)) return false;
        LStringLongTemplate<char> out;
        LPlistWriteXML(*dictionary, out);
        text.assign(out.c_str(), size_t(out.len));
        return true;
    });
    if (result == platform::PrefsUpdate::failed || aborted) {
        LOGF("Settings: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

// out is left alone when the key is missing, so supplying a default is up to the caller. A stored
// empty text counts as found.
bool GetDomainString(const char* domain, LSettingUser user, const char* key, LStringLongTemplate<char>& out) {
    Dictionary dictionary = LoadDomain(domain, user);
    const LPlistValue* v = StringValue(*dictionary, key);
    if (v) out = v->string.c_str();
    return v != nullptr;
}

// Sets a text value; true when the dictionary changed.
bool PutString(LPlistValue& dictionary, const char* key, const char* value) {
    const LPlistValue* old = StringValue(dictionary, key);
    // An equal text is reported as no change, so UpdateDomain does not serialize the dictionary
    // again for it.
    if (old && std::strcmp(old->string.c_str(), OrEmpty(value)) == 0) return false;
    dictionary.Set(key, LPlistValue::NewString(OrEmpty(value)));
    return true;
}

bool SetDomainString(const char* domain, LSettingUser user, const char* key, const char* value) {
    return UpdateDomain(domain, user, [&](LPlistValue& dictionary) { return PutString(dictionary, key, value); });
}

// All keys go in a single update. Keys that are not there are passed over; the result tells
// whether the update went through, not whether something was removed.
bool RemoveDomainKeys(LSettingUser user, const std::vector<std::string>& keys) {
    return UpdateDomain(kLSettingDomain, user, [&](LPlistValue& dictionary) {
        bool changed = false;
        for (const std::string& k : keys)
            if (dictionary.Remove(k.c_str())) changed = true;
        return changed;
    });
}

bool KeyExists(LSettingUser user, const char* key) {
    Dictionary dictionary = LoadDomain(kLSettingDomain, user);
    return StringValue(*dictionary, OrEmpty(key)) != nullptr;
}

// Every key of the domain, in the order of the file.
std::vector<std::string> DomainKeys(const char* domain, LSettingUser user) {
    std::vector<std::string> keys;
    Dictionary dictionary = LoadDomain(domain, user);
    // The keys are copied because the dictionary they come from is destroyed on return.
    for (const LPlistEntry* e = dictionary->dict.head; e; e = e->next) keys.push_back(e->key.c_str());
    return keys;
}

// The marker keys of a path with their values (see _LSettingMakeParentKeyPath).
std::vector<std::pair<std::string, std::string>> MarkersOf(const char* path) {
    // Each component that ends in a slash yields the path so far as the key and the component
    // alone as the value: "Servers/1/" gives "Servers/" with "Servers", then "Servers/1/" with
    // "1". A last component without a slash yields no marker, so "Servers/1" gives just the first
    // pair.
    std::vector<std::pair<std::string, std::string>> markers;
    const char* p = OrEmpty(path);
    while (*p == '/') ++p;
    size_t start = 0;  // start of the current component
    for (size_t i = 0; p[i];) {
        if (p[i] != '/') {
            ++i;
            continue;
        }
        // Noted before the run of slashes is passed, so the value holds none of them while the key
        // keeps them all.
        size_t end = i;
        while (p[i] == '/') ++i;
        std::string key(p, i);
        // Markers obey the same 519-byte limit as the keys FullKey builds.
        if (key.size() > kKeySize - 1) key.resize(LUTF8CompleteLength(key.data(), kKeySize - 1));
        markers.emplace_back(key, std::string(p + start, end - start));
        start = i;
    }
    return markers;
}

// Markers already present stay as they are, whatever they hold, so doing this again for a known
// path reports no change.
bool AddMarkers(LPlistValue& dictionary, const char* path) {
    bool changed = false;
    for (auto& m : MarkersOf(path)) {
        if (dictionary.Get(m.first.c_str())) continue;
        dictionary.Set(m.first.c_str(), LPlistValue::NewString(m.second.c_str()));
        changed = true;
    }
    return changed;
}

// ---- Numbers: decimal texts are always written with "." (the library's printf engine does not
// follow the locale), so they are read the same way whatever locale the program runs in.
double ParseDouble(const char* text) {
    // Created on the first call and shared by the later ones. Should that fail, strtod steps in,
    // which does follow the program's locale.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (!c) return std::strtod(text, nullptr);
    return strtod_l(text, nullptr, c);
}

// Reads as far as the digits go and clamps to the range of int: "3000000000" gives 2147483647,
// "12px" gives 12, and a text without digits gives 0. strtol stops at the limits of long for still
// larger numbers, which then clamp the same way.
int ParseInt(const char* text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// ---- Enciphering

void GetPassPhrase(LStringLongTemplate<char>& out) {
    // The phrase is itself a plain setting of the current user, read anew for each operation.
    // After it changes, values enciphered under the old one no longer decipher to their text.
    _LSettingGetString(kLSettingCurrentUser, kLSettingPassPhraseSection, kLSettingPassPhraseName, kDefaultPassPhrase,
                       out);
    if (out.IsEmpty()) out = kDefaultPassPhrase;  // an empty key would leave the text in the clear
}

// Undoes LSettingEncrypt: Base64 to bytes, the bytes through Blowfish, then the text up to the
// first zero byte. limit caps the number of bytes deciphered, and whatever lies beyond it is
// dropped.
void Decipher(const char* text, size_t n, size_t limit, LStringLongTemplate<char>& out) {
    LSizedArray<unsigned char> bytes;
    LBase64DecodeBytes(text, n, bytes);
    size_t count = size_t(bytes.count);
    if (count > limit) count = limit;
    // Blowfish works on 8-byte blocks, so the count is rounded up and the rest stays zero: 13
    // bytes become (13 + 7) / 8 * 8 = 16. The one byte more in the buffer keeps it from being
    // empty when nothing was decoded.
    size_t padded = (count + 7) / 8 * 8;
    std::vector<unsigned char> buffer(padded + 1, 0);
    if (count) std::memcpy(buffer.data(), bytes.data, count);
    LStringLongTemplate<char> phrase;
    GetPassPhrase(phrase);
    LBlowFish cipher(phrase.c_str());
    cipher.Decode(buffer.data(), (unsigned long)padded);
    // Damaged input or another phrase may leave no zero byte at all, so the search is bounded by
    // padded.
    size_t length = strnlen(reinterpret_cast<const char*>(buffer.data()), padded);
    out.AssignSubStringInternal(reinterpret_cast<const char*>(buffer.data()), length, 0, length);
    // Gives out an empty text when the assignment left it without a buffer.
    if (!out.data) out = "";
}

// ---- Shared settings file

bool IsXMLNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }

// Sections and names become element names; anything else would make the file unreadable.
bool IsXMLName(const char* t) {
    // Bytes from 0x80 up pass, which lets UTF-8 letters through without decoding them. Digits,
    // dashes and dots are allowed except in first place: "a1" passes, "1a" does not. A null or
    // empty text fails too.
    if (!t || !IsXMLNameStart((unsigned char)t[0])) return false;
    for (const unsigned char* p = (const unsigned char*)t; *p; ++p)
        if (!IsXMLNameStart(*p) && !(*p >= '0' && *p <= '9') && *p != '-' && *p != '.') return false;
    return true;
}

// Finds the first child element of exactly this name, case included, and passes over text nodes.
// Null means there is none, which LSharedSettingSetString takes as the cue to add it.
LXMLElement* FindChild(LXMLElement& parent, const char* name) {
    for (LXMLElement* c = parent.children.head; c; c = c->next)
        if (!c->IsText() && std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keys and plain values

void _LSettingGetFullKeyName(char* out, const char* section, const char* name) {
    LFixedLengthStringWriterTemplate<char> w(out, kKeySize - 1);
    // No second slash is added when the section brings its own: "View" and "View/" with the name
    // "Zoom" both give "View/Zoom". An empty section gives "/Zoom". out must have room for 520
    // bytes.
    tplwprintf(w, EndsWithSlash(OrEmpty(section)) ? "%s%s" : "%s/%s", OrEmpty(section), OrEmpty(name));
    w.Terminate();
}

// Falls back to the default when the key is missing, a null default meaning an empty text. The
// result tells a stored value from the default even when both read alike.
bool _LSettingGetString(LSettingUser user, const char* section, const char* name, const char* defaultValue,
                        LStringLongTemplate<char>& out) {
    LStringLongTemplate<char> value;
    if (GetDomainString(kLSettingDomain, user, FullKey(section, name).c_str(), value)) {
        out = value.c_str();
        return true;
    }
    out = OrEmpty(defaultValue);
    return false;
}

// Reads through the growable form first, so HandOutFixed can judge the full length before anything
// reaches the caller's buffer.
bool _LSettingGetString(LSettingUser user, const char* section, const char* name, const char* defaultValue, char* out) {
    LStringLongTemplate<char> value;
    bool found = _LSettingGetString(user, section, name, defaultValue, value);
    return HandOutFixed(out, found, value.c_str(), defaultValue, FullKey(section, name).c_str());
}

bool _LSettingSetString(LSettingUser user, const char* section, const char* name, const char* value) {
    return SetDomainString(kLSettingDomain, user, FullKey(section, name).c_str(), value);
}

bool _LSettingDeleteItem(LSettingUser user, const char* section, const char* name) {
    return RemoveDomainKeys(user, {FullKey(section, name)});
}

// Removes every key below the section, its marker included, whatever the case of the letters.
bool _LSettingDeleteSection(LSettingUser user, const char* section) {
    std::string prefix = OrEmpty(section);
    // The slash keeps neighbours apart: deleting "Server" takes "Server/Host" but leaves
    // "Servers/Host".
    if (!EndsWithSlash(prefix.c_str())) prefix += '/';
    return UpdateDomain(kLSettingDomain, user, [&](LPlistValue& dictionary) {
        // The keys are gathered first, because removing entries during the walk would pull the
        // current one from under the loop.
        std::vector<std::string> doomed;
        for (const LPlistEntry* e = dictionary.dict.head; e; e = e->next)
            if (StartsNoCase(e->key.c_str(), prefix.c_str(), prefix.size())) doomed.push_back(e->key.c_str());
        for (const std::string& k : doomed) dictionary.Remove(k.c_str());
        return !doomed.empty();
    });
}

bool _LSettingTestKeyExists(LSettingUser user, const char* key) { return KeyExists(user, key); }
bool LUserSettingTestKeyFullPathExists(LSettingUser user, const char* key) { return KeyExists(user, key); }

bool LUserSettingTestKeyExists(LSettingUser user, const char* key) {
    Dictionary dictionary = LoadDomain(kLSettingDomain, user);
    std::string k = OrEmpty(key);
    // The slashed form finds a section by its marker: with just "View/" stored, "View" exists as
    // well. The full path test above takes the key literally and would deny it.
    return StringValue(*dictionary, k.c_str()) || StringValue(*dictionary, (k + "/").c_str());
}

bool LUserSettingTestKeyExists(const char* key) { return LUserSettingTestKeyExists(kLSettingCurrentUser, key); }

bool LUserSettingTestExists(const char* section, const char* name) {
    return KeyExists(kLSettingCurrentUser, FullKey(section, name).c_str());
}

bool _LUserSettingGetString(const char* section, const char* name, const char* defaultValue, char* out) {
    return _LSettingGetString(kLSettingCurrentUser, section, name, defaultValue, out);
}

bool _LUserSettingGetString(const char* section, const char* name, const char* defaultValue,
                            LStringLongTemplate<char>& out) {
    return _LSettingGetString(kLSettingCurrentUser, section, name, defaultValue, out);
}

bool LUserSettingSetString(const char* section, const char* name, const char* value) {
    return _LSettingSetString(kLSettingCurrentUser, section, name, value);
}

// Removes both the plain value and the enciphered one that LUserSettingSetPassword stores under
// "__" plus the name, in one update, so the caller need not know which form was used.
bool LUserSettingDeleteItem(const char* section, const char* name) {
    char enciphered[kKeySize];
    LFixedLengthStringWriterTemplate<char> w(enciphered, kKeySize - 1);
    tplwprintf(w, "__%s", OrEmpty(name));
    w.Terminate();
    return RemoveDomainKeys(kLSettingCurrentUser, {FullKey(section, name), FullKey(section, enciphered)});
}

bool LUserSettingDeleteSection(const char* section) { return _LSettingDeleteSection(kLSettingCurrentUser, section); }

// ---------------------------------------------------------------------------------------------
// Typed getters

template <>
int LUserSettingGet<int>(const char* section, const char* name, int defaultValue) {
    LStringLongTemplate<char> text;
    _LUserSettingGetString(section, name, "", text);
    // An empty stored text gives the default, just as a missing one does. Any other text is
    // parsed, so one without digits gives 0 and not the default.
    return text.IsEmpty() ? defaultValue : ParseInt(text.c_str());
}

template <>
long LUserSettingGet<long>(const char* section, const char* name, long defaultValue) {
    LStringLongTemplate<char> text;
    _LUserSettingGetString(section, name, "", text);
    return text.IsEmpty() ? defaultValue : long(ttoi64template(text.c_str()));
}

template <>
double LUserSettingGet<double>(const char* section, const char* name, double defaultValue) {
    LStringLongTemplate<char> text;
    _LUserSettingGetString(section, name, "", text);
    return text.IsEmpty() ? defaultValue : ParseDouble(text.c_str());
}

template <>
float LUserSettingGet<float>(const char* section, const char* name, float defaultValue) {
    LStringLongTemplate<char> text;
    _LUserSettingGetString(section, name, "", text);
    // Parsed as a double and then narrowed, so the decimal point is read independently of the
    // locale here too.
    return text.IsEmpty() ? defaultValue : float(ParseDouble(text.c_str()));
}

template <>
int LSharedSettingGet<int>(const char* section, const char* name, int defaultValue) {
    // At most 259 bytes are handed out. A longer value is replaced by the empty default passed
    // here, and so ends up as defaultValue.
    char text[260];
    _LSharedSettingGetString(section, name, "", text);
    return text[0] ? ParseInt(text) : defaultValue;
}

// ---------------------------------------------------------------------------------------------
// Enciphered values

void LSettingEncrypt(LStringLongTemplate<char>& out, const char* text) {
    // out is emptied before text is read, so text must not point into out. An empty or null text
    // stays empty and is not enciphered.
    out = "";
    if (!text || !text[0]) return;
    size_t n = std::strlen(text);
    // Makes room for the text and at least one zero in whole 8-byte blocks: 7 bytes of text give
    // 8, 8 give 16. Decipher finds the end of the text by that zero.
    size_t padded = (n + 1 + 7) / 8 * 8;  // the terminator always goes in
    std::vector<unsigned char> buffer(padded, 0);
    std::memcpy(buffer.data(), text, n);
    LStringLongTemplate<char> phrase;
    GetPassPhrase(phrase);
    LBlowFish cipher(phrase.c_str());
    cipher.Encode(buffer.data(), (unsigned long)padded);
    LBase64Encode(buffer.data(), (unsigned long)padded, out, 0);
}

void LSettingDecrypt(LStringLongTemplate<char>& text) {
    if (text.IsEmpty()) return;
    LStringLongTemplate<char> out;
    Decipher(text.c_str(), size_t(text.len), SIZE_MAX, out);
    text = out.c_str();
}

// Works in place: the buffer holds the Base64 text on entry and the deciphered, terminated text on
// return. A null or empty text is left alone.
void LSettingDecrypt(char* text) {
    if (!text || !text[0]) return;
    size_t n = std::strlen(text);
    LStringLongTemplate<char> out;
    Decipher(text, n, 4096, out);  // the work area of this form holds 4096 bytes
    // The deciphered text is never longer than its Base64 form, so it fits where that was.
    size_t m = size_t(out.len) < n ? size_t(out.len) : n;
    std::memcpy(text, out.c_str(), m);
    text[m] = 0;
}

// Stores the enciphered text under "__" plus the name, apart from any plain value of that name. An
// empty or null text is stored as an empty value; the key is not removed.
bool LUserSettingSetPassword(const char* section, const char* name, const char* text) {
    char enciphered[kKeySize];
    LFixedLengthStringWriterTemplate<char> w(enciphered, kKeySize - 1);
    tplwprintf(w, "__%s", OrEmpty(name));
    w.Terminate();
    LStringLongTemplate<char> value;
    LSettingEncrypt(value, text);
    return LUserSettingSetString(section, enciphered, value.c_str());
}

bool LUserSettingSetPassword(const char* section, const char* name, const LStringLongTemplate<char>& text) {
    return LUserSettingSetPassword(section, name, text.c_str());
}

bool LUserSettingGetPassword(const char* section, const char* name, const char* defaultValue,
                             LStringLongTemplate<char>& out) {
    (void)defaultValue;
    // The key must be built just as LUserSettingSetPassword builds it, or stored values would not
    // be found. A missing value leaves out empty, with nothing to decipher, and the result false.
    char enciphered[kKeySize];
    LFixedLengthStringWriterTemplate<char> w(enciphered, kKeySize - 1);
    tplwprintf(w, "__%s", OrEmpty(name));
    w.Terminate();
    bool found = _LUserSettingGetString(section, enciphered, "", out);
    if (!out.IsEmpty()) LSettingDecrypt(out);
    return found;
}

bool LUserSettingGetPassword(const char* section, const char* name, const char* defaultValue, char* out) {
    LStringLongTemplate<char> value;
    bool found = LUserSettingGetPassword(section, name, defaultValue, value);
    // The length is judged after deciphering. A text over 259 bytes comes out empty and is
    // reported as not found; the log then shows the name without its "__".
    return HandOutFixed(out, found, value.c_str(), "", FullKey(section, name).c_str());
}

// ---------------------------------------------------------------------------------------------
// Records and lists

void _LSettingMakePrimaryKeyFromPath(char* out, const char* path) {
    // Takes the last component: "Servers/12/" and "Servers/12" both give "12", and a path without
    // slashes comes back as it is, up to 259 bytes. Just one trailing slash is dropped. out needs
    // 260 bytes.
    std::string p = OrEmpty(path);
    if (!p.empty() && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    CopyCut(out, slash == std::string::npos ? p.c_str() : p.c_str() + slash + 1);
}

// Adds the markers the path still lacks, in one update. A record with its marker turns up in the
// two searches below even before it holds a field.
bool _LSettingMakeParentKeyPath(LSettingUser user, const char* path) {
    UpdateDomain(kLSettingDomain, user, [&](LPlistValue& dictionary) { return AddMarkers(dictionary, path); });
    return true;
}

// Finds the next direct child of path, or of path and name joined when a name is given, in file
// order starting at position index. index is left at the match, so a caller going on has to pass
// index + 1; with no match it becomes the number of keys. Each call reads the domain afresh, so
// positions hold only as long as the keys do not change.
bool _LSettingFindRecord(LSettingUser user, char* out, unsigned long& index, const char* path, const char* name) {
    if (out) out[0] = 0;
    std::string base = OrEmpty(name)[0] ? FullKey(path, name) : std::string(OrEmpty(path));
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<std::string> keys = DomainKeys(kLSettingDomain, user);
    for (size_t i = index; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        // With the base "Servers", "Servers/1/" goes on as a candidate. The marker "Servers/" is
        // too short to name a child, and "Servers2/1" has no slash where the base ends.
        if (key.size() <= base.size() + 1 || !StartsNoCase(key.c_str(), base.c_str(), base.size()) ||
            key[base.size()] != '/')
            continue;
        std::string child = key.substr(base.size() + 1);
        if (!child.empty() && child.back() == '/') child.pop_back();
        // A slash still inside means a deeper key, such as "1/Host", and not a direct child. A
        // plain value directly below the base does count as one.
        if (child.empty() || child.find('/') != std::string::npos) continue;
        if (out) CopyCut(out, child.c_str());
        index = (unsigned long)i;
        return true;
    }
    index = (unsigned long)keys.size();
    return false;
}

// Finds the child that comes next after the given one, ignoring case, by scanning all keys and
// keeping the smallest name that is greater. An empty after asks for the first. Names are ordered
// as text, so "10" comes before "2". Only a name is carried from call to call, so the walk goes on
// even if that child has been deleted meanwhile.
bool _LSettingPlistGetNextKey(LSettingUser user, const char* prefix, const char* after, char* out) {
    out[0] = 0;
    const char* pre = OrEmpty(prefix);
    const char* aft = OrEmpty(after);
    size_t n = std::strlen(pre);
    std::string best;
    bool found = false;
    for (const std::string& full : DomainKeys(kLSettingDomain, user)) {
        LStringShortTemplate<char> key(full.c_str());  // keys are looked at cut to 259 bytes
        if (!StartsNoCase(key.data, pre, n)) continue;
        const char* rest = key.data + n;
        const char* slash = std::strchr(rest, '/');
        // Cutting at the slash makes "1/", "1/Host" and "1/Port" the same child. The next call
        // skips names equal to after, so the child is reported once.
        std::string child = slash ? std::string(rest, size_t(slash - rest)) : std::string(rest);
        if (child.empty() || CompareNoCase(child.c_str(), aft) == 0) continue;
        if (aft[0] && CompareNoCase(child.c_str(), aft) < 0) continue;
        if (!found || CompareNoCase(child.c_str(), best.c_str()) < 0) {
            best = child;
            found = true;
        }
    }
    if (found) CopyCut(out, best.c_str());
    return found;
}

// Writes the field and any missing markers of the record's path in one update, so the file does
// not get a field whose record lacks its markers.
bool LSharedSettingsRecord::SetString(const char* field, const char* value) {
    std::string key = FullKey(path, field);
    return UpdateDomain(kLSettingDomain, user, [&](LPlistValue& dictionary) {
        bool markers = AddMarkers(dictionary, path);
        bool value_changed = PutString(dictionary, key.c_str(), value);
        // Joined only after both calls have run; putting || between the calls themselves would
        // skip the value whenever a marker was added.
        return markers || value_changed;
    });
}

bool LSharedSettingsRecord::GetString(const char* field, const char* defaultValue, char* out) const {
    return _LSettingGetString(user, path, field, defaultValue, out);
}

bool LSharedSettingsRecord::GetString(const char* field, const char* defaultValue, LStringLongTemplate<char>& out) const {
    return _LSettingGetString(user, path, field, defaultValue, out);
}

bool LSharedSettingsRecord::DeleteField(const char* field) { return _LSettingDeleteItem(user, path, field); }

bool LSharedSettingsRecord::TestSubRecordExists(const char* field) const {
    // An empty field would turn the search to the record's own path, where its plain fields would
    // count as sub-records.
    if (!field || !field[0]) return false;
    char child[260];
    unsigned long index = 0;
    return _LSettingFindRecord(user, child, index, path, field);
}

// Picks the lowest number whose marker key is free, so with 1 and 3 in use it gives 2. Nothing is
// written here: until the marker of the new record is stored, another call gives the same number
// again.
template <class R>
bool LSettingsListTemplate<R>::CreateNewRecord(R& record) const {
    Dictionary dictionary = LoadDomain(kLSettingDomain, user);
    bool slash = EndsWithSlash(path);
    bool taken = false;
    for (long n = 1; n < 100000000 && !taken; ++n) {
        char candidate[260];
        LFixedLengthStringWriterTemplate<char> w(candidate, 259);
        tplwprintf(w, slash ? "%s%ld/" : "%s/%ld/", path, n);
        w.Terminate();
        if (dictionary->Get(candidate)) continue;
        record.user = user;
        std::snprintf(record.name, sizeof record.name, "%ld", n);
        std::memcpy(record.path, candidate, std::strlen(candidate) + 1);
        taken = true;
    }
    return taken;
}

// The closing slash keeps a list at "Server" from picking up keys of "Servers". out needs 260
// bytes.
template <class R>
void LSettingsListIteratorTemplate<R>::ListPrefix(char* out) const {
    LFixedLengthStringWriterTemplate<char> w(out, 259);
    tplwprintf(w, EndsWithSlash(list.path) ? "%s" : "%s/", list.path);
    w.Terminate();
}

// Brings the record into line with current. Its path becomes the prefix, the child's name and a
// slash, which is the form of a marker key. When nothing was found, current, name and path are all
// emptied.
template <class R>
void LSettingsListIteratorTemplate<R>::Take(bool found) {
    record.user = list.user;
    if (!found) {
        current[0] = 0;
        record.name[0] = 0;
        record.path[0] = 0;
        return;
    }
    char prefix[260];
    ListPrefix(prefix);
    CopyCut(record.name, current);
    LFixedLengthStringWriterTemplate<char> w(record.path, 259);
    tplwprintf(w, "%s%s/", prefix, current);
    w.Terminate();
}

template <class R>
LSettingsListIteratorTemplate<R>::LSettingsListIteratorTemplate(const LSettingsListTemplate<R>& l) : list(l) {
    char prefix[260];
    ListPrefix(prefix);
    // The empty after asks for the first child, so a new iterator already stands on a record if
    // the list has one.
    Take(_LSettingPlistGetNextKey(list.user, prefix, "", current));
}

template <class R>
bool LSettingsListIteratorTemplate<R>::Next() {
    if (!IsValid()) return false;
    char prefix[260];
    ListPrefix(prefix);
    // The search empties its output before it reads after. Writing straight into current would
    // therefore lose the position and find the first child again.
    char next[260];
    bool found = _LSettingPlistGetNextKey(list.user, prefix, current, next);
    if (found) CopyCut(current, next);
    Take(found);
    return found;
}

// The template bodies are in this source file, so other code can use them only for the record
// types instantiated here.
template struct LSettingsListTemplate<LUserSettingsRecord>;
template struct LSettingsListTemplate<LSharedSettingsRecord>;
template struct LSettingsListIteratorTemplate<LUserSettingsRecord>;
template struct LSettingsListIteratorTemplate<LSharedSettingsRecord>;

// ---------------------------------------------------------------------------------------------
// The shared settings file

bool LSharedSettingsGetPath(LFilePath& path) {
    LFilePath folder;
    bool ok = LFile::GetUserDataFolderAppSubFolder("Shared", folder);
    // path is built even when the folder could not be had; the result tells whether it may be
    // used, and both functions that write the file stop when it is false.
    LFile::_MakeFilePath(path, folder, "SharedSettings.xml", "");
    return ok && path[0];
}

bool LSharedSettingsLoad(LXMLDocument& document) {
    LFilePath path;
    LSharedSettingsGetPath(path);
    // Cleared before the file is looked for, so a missing file gives an empty document and not the
    // caller's earlier content.
    document.children.Clear();
    if (!LFile::TestFileExists(path)) return true;
    LProcessInterfaceVoid never;
    char error[260];
    document.LoadFromFile(never, path, error);
    return true;
}

// Puts the document in place of whatever the file holds, since the callback ignores the present
// content. To change single entries and keep the rest, use LSharedSettingsUpdate, which edits the
// content as it is at that moment.
bool LSharedSettingsSave(const LXMLDocument& document) {
    LFilePath path;
    if (!LSharedSettingsGetPath(path)) return false;
    LStringLongTemplate<char> text;
    document.SaveToString(text);
    platform::PrefsUpdate result = platform::PrefsUpdateFile(path, [&](std::string& content, bool) {
        content.assign(text.c_str(), size_t(text.len));
        return true;
    });
    if (result == platform::PrefsUpdate::failed) {
        LOGF("Settings: cannot write %s", path);
        return false;
    }
    return true;
}

bool _LSharedSettingGetString(const char* section, const char* name, const char* defaultValue, char* out) {
    LXMLDocument document;
    LSharedSettingsLoad(document);
    // A value is the "value" attribute of the element called name inside the element called
    // section. The pointer leads into document, which must therefore live until HandOutFixed has
    // copied the text.
    const char* value = nullptr;
    if (LXMLElement* s = FindChild(document, OrEmpty(section)))
        if (LXMLElement* n = FindChild(*s, OrEmpty(name))) value = n->GetAttribute("value", nullptr);
    return HandOutFixed(out, value != nullptr, value ? value : defaultValue, defaultValue,
                        FullKey(section, name).c_str());
}

bool LSharedSettingSetString(const char* section, const char* name, const char* value) {
    // Checked before the file is touched; null and empty names are refused as well.
    if (!IsXMLName(section) || !IsXMLName(name)) return false;
    return LSharedSettingsUpdate([&](LXMLDocument& document) {
        LXMLElement* s = FindChild(document, section);
        if (!s) s = document.AddElement(section);
        LXMLElement* n = FindChild(*s, name);
        // Missing elements are added on the way, and an existing one gets its attribute set again,
        // so a name does not pile up duplicates.
        if (!n) n = s->AddElement(name);
        n->SetAttribute("value", OrEmpty(value));
        return true;
    });
}

// The same cycle as UpdateDomain, for the shared file. edit works on the content read within this
// update, not on a document loaded earlier. When it returns false the text stays as it was, which
// does not count as a failure.
bool LSharedSettingsUpdate(const std::function<bool(LXMLDocument& document)>& edit) {
    LFilePath path;
    if (!LSharedSettingsGetPath(path)) return false;
    // Set when the old text could not be kept aside, to tell that failure from an edit that
    // changed nothing.
    bool aborted = false;
    platform::PrefsUpdate result = platform::PrefsUpdateFile(path, [&](std::string& text, bool exists) {
        LXMLDocument document;
        if (exists && !text.empty()) {
            char error[260];
            if (!document.LoadFromBuffer(text.c_str(), error)) {
                // What the forgiving reader kept goes on; the whole old text is kept aside.
                if (!platform::PrefsReplaceFile(std::string(path) + ".bad", text)) {
                    aborted = true;
                    return false;
                }
                LOGF("Settings: %s: %s; kept as %s.bad", path, error, path);
            }
        }
        if (!edit(document)) return false;
        LStringLongTemplate<char> out;
        document.SaveToString(out);
        text.assign(out.c_str(), size_t(out.len));
        return true;
    });
    if (result == platform::PrefsUpdate::failed || aborted) {
        LOGF("Settings: cannot write %s", path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Other applications' domains

namespace {

// Lowering the ASCII letters makes "Editor" and "EDITOR" lead to the same domain. The result is
// not checked here; both callers validate it before use.
std::string ApplicationDomain(const char* application) {
    std::string domain = std::string("com.tolviksoftware.") + OrEmpty(application);
    for (char& c : domain) c = Lower(c);
    return domain;
}

}  // namespace

bool _LSettingForApplicationSetString(LSettingUser user, const char* application, const char* section,
                                      const char* name, const char* value) {
    std::string domain = ApplicationDomain(application);
    if (!platform::PrefsIsValidDomain(domain.c_str())) return false;  // the name may not lead elsewhere
    return SetDomainString(domain.c_str(), user, FullKey(section, name).c_str(), value);
}

bool LSettingForApplicationSetString(const char* application, const char* section, const char* name,
                                     const char* value) {
    return _LSettingForApplicationSetString(kLSettingCurrentUser, application, section, name, value);
}

bool LSettingForApplicationSetBool(const char* application, const char* section, const char* name, bool flag) {
    return LSettingForApplicationSetString(application, section, name, flag ? "1" : "0");
}

bool _LSettingForApplicationGetString(LSettingUser user, const char* application, const char* section,
                                      const char* name, const char* defaultValue, LStringLongTemplate<char>& out) {
    std::string domain = ApplicationDomain(application);
    LStringLongTemplate<char> value;
    // A domain that fails the check is treated like a missing value: the default is handed out and
    // the result is false.
    if (platform::PrefsIsValidDomain(domain.c_str()) &&
        GetDomainString(domain.c_str(), user, FullKey(section, name).c_str(), value)) {
        out = value.c_str();
        return true;
    }
    out = OrEmpty(defaultValue);
    return false;
}

// Takes the key literally, without joining or cutting it. There is no default: out is untouched
// when the result is false.
bool LSettingDomainGetString(const char* domain, LSettingUser user, const char* key, LStringLongTemplate<char>& out) {
    if (!platform::PrefsIsValidDomain(domain) || !key) return false;
    return GetDomainString(domain, user, key, out);
}

// edit runs inside UpdateDomain's cycle and must return true when it changed the dictionary;
// otherwise its changes are not written.
bool LSettingDomainUpdate(const char* domain, LSettingUser user, const std::function<bool(LPlistValue& dictionary)>& edit) {
    if (!platform::PrefsIsValidDomain(domain)) return false;
    return UpdateDomain(domain, user, edit);
}

bool LSettingDomainGetKeys(const char* domain, LSettingUser user, LStringListTemplate<char>& keys) {
    // Cleared first, so a refused domain leaves no old keys behind. True says only that the domain
    // name is valid; a missing file or another user gives an empty list.
    keys.Clear();
    if (!platform::PrefsIsValidDomain(domain)) return false;
    for (const std::string& k : DomainKeys(domain, user)) keys.Add(k.c_str());
    return true;
}
