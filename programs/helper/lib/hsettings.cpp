/*
 * Stores the helper's settings in two places: a per-user domain of flat keys such as
 * "section/name", and a shared XML document of sections and items. Reads fall back to a default
 * and return false; changes run inside an update callback that edits the loaded dictionary or
 * document. Sections are only key prefixes in the domain, so deleting or renaming one means
 * visiting each matching key. HSettingsRecord applies the same functions to its own user and path.
 * Passwords are enciphered and kept under the field name with "__" in front.
 */
#include "hsettings.h"

#include <llib/core/lcharset.h>
#include <llib/data/lplist.h>
#include <llib/data/lxml.h>

#include <strings.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Key(const char* section, const char* name)
{
    char key[520];
    _LSettingGetFullKeyName(key, section ? section : "", name ? name : "");
    return key;
}

// Ignores case, like the strcasecmp tests beside its calls. An empty prefix would match every key.
bool Begins(const char* text, const std::string& prefix)
{
    return strncasecmp(text, prefix.c_str(), prefix.size()) == 0;
}

// Removes one slash at most: "a/b/" becomes "a/b", and "/" becomes empty.
std::string StripSlash(const char* path)
{
    std::string p = path ? path : "";
    if (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

const char* Or(const char* text)
{
    return text ? text : "";
}

}  // namespace

bool HSettingGetString(LSettingUser user, const char* section, const char* name, const char* defaultValue,
                       LStringLongTemplate<char>& out)
{
    // The false result is the only sign that out holds the default and not a stored text.
    if (LSettingDomainGetString(kHelperSettingDomain, user, Key(section, name).c_str(), out)) return true;
    out = Or(defaultValue);
    return false;
}

bool HSettingSetString(LSettingUser user, const char* section, const char* name, const char* value)
{
    std::string key = Key(section, name);
    return LSettingDomainUpdate(kHelperSettingDomain, user, [&](LPlistValue& dictionary) {
        // A null value is stored as empty text; it does not remove the key. The new value is
        // handed to the dictionary and not released here.
        dictionary.Set(key.c_str(), LPlistValue::NewString(Or(value)));
        return true;
    });
}

bool HSettingGetUnicodeString(LSettingUser user, const char* section, const char* name, const wchar_t* defaultValue,
                              wchar_t* out)
{
    LStringLongTemplate<char> text;
    if (!LSettingDomainGetString(kHelperSettingDomain, user, Key(section, name).c_str(), text)) {
        // out must have room for 260 wide characters: 259 of the default and a terminator. A null
        // default gives n = 0, which skips the copy and leaves empty text.
        size_t n = defaultValue ? std::min<size_t>(wcslen(defaultValue), 259) : 0;
        if (n) std::wmemcpy(out, defaultValue, n);
        out[n] = 0;
        return false;
    }
    LCopyUTF32FromUTF8Native(out, text.c_str(), 260);
    return true;
}

bool HSettingSetUnicodeString(LSettingUser user, const char* section, const char* name, const wchar_t* value)
{
    size_t n = value ? wcslen(value) : 0;
    // A character takes at most four bytes in UTF-8, so three characters get 13 bytes with the
    // terminator.
    std::vector<char> utf8(4 * n + 1);
    utf8[0] = 0;
    if (value) LCopyUTF8FromUTF32(utf8.data(), value, utf8.size());
    return HSettingSetString(user, section, name, utf8.data());
}

bool HSettingTestKeyHasValue(LSettingUser user, const char* key)
{
    LStringListTemplate<char> keys;
    if (!key || !LSettingDomainGetKeys(kHelperSettingDomain, user, keys)) return false;
    std::string prefix = std::string(key) + "/";
    // The key must be longer than the prefix: for "a", the key "a/b" counts but the bare marker
    // "a/" does not.
    for (size_t i = 0; i < keys.GetCount(); ++i)
        if (Begins(keys[i], prefix) && std::strlen(keys[i]) > prefix.size()) return true;
    return false;
}

bool HSettingTestExists(LSettingUser user, const char* section, const char* name)
{
    LStringLongTemplate<char> value;
    return LSettingDomainGetString(kHelperSettingDomain, user, Key(section, name).c_str(), value);
}

bool HSettingDeleteSection(LSettingUser user, const char* path)
{
    std::string own = StripSlash(path);
    // An empty path or "/" names no section, so nothing is deleted.
    if (own.empty()) return false;
    std::string prefix = own + "/";
    return LSettingDomainUpdate(kHelperSettingDomain, user, [&](LPlistValue& dictionary) {
        // Keys are collected first because Remove changes the list being walked. The slash that
        // ends the prefix keeps neighbours apart: "a/b" takes "A/B/c" but not "a/bc".
        std::vector<std::string> gone;
        for (const LPlistEntry* e = dictionary.dict.head; e; e = e->next)
            if (strcasecmp(e->key.c_str(), own.c_str()) == 0 || Begins(e->key.c_str(), prefix))
                gone.push_back(e->key.c_str());
        for (const std::string& k : gone)
            dictionary.Remove(k.c_str());
        return !gone.empty();
    });
}

// Renames the last part of a path and moves every key below it. With "Users/bob/" and "ann", old
// is "Users/bob", parent "Users/" and renamed "Users/ann"; the key "Users/bob/mail" has the rest
// "/mail" and becomes "Users/ann/mail".
bool HSettingChangePrimaryKey(LSettingUser user, const char* oldPath, const char* newName, char* newPath)
{
    // Emptied at once so that each failure leaves an empty path. oldPath must therefore be another
    // buffer, as it is in SetPrimaryKey.
    if (newPath) newPath[0] = 0;
    std::string old = StripSlash(oldPath);
    size_t slash = old.rfind('/');
    // A slash in the new name would move the record to another level, and a path without a slash
    // has no parent to keep it under.
    if (!newName || !*newName || std::strchr(newName, '/') || slash == std::string::npos) return false;
    std::string parent = old.substr(0, slash + 1);
    std::string renamed = parent + newName;
    // The new path must fit 260 bytes with its terminator. This is checked before the update, so a
    // refusal changes nothing.
    if (renamed.size() > 259) return false;
    std::string below = old + "/";
    bool moved = false;
    bool written = LSettingDomainUpdate(kHelperSettingDomain, user, [&](LPlistValue& dictionary) {
        std::vector<std::string> keys;
        for (const LPlistEntry* e = dictionary.dict.head; e; e = e->next)
            if (strcasecmp(e->key.c_str(), old.c_str()) == 0 || Begins(e->key.c_str(), below))
                keys.push_back(e->key.c_str());
        for (const std::string& k : keys) {
            const LPlistValue* v = dictionary.Get(k.c_str());
            // Matching ignores case but not length, so cutting old.size() characters is right for
            // "USERS/BOB/mail" too, and the rest keeps its own case.
            std::string rest = k.substr(old.size());
            // The record's own key, and its marker "<path>/", name the record.
            bool names = rest.empty() || rest == "/";
            // The copy is made before Remove, while v still points to a value in the dictionary.
            LPlistValue* value = names ? LPlistValue::NewString(newName) : new LPlistValue(*v);
            dictionary.Remove(k.c_str());
            dictionary.Set((renamed + rest).c_str(), value);
        }
        moved = !keys.empty();
        return moved;
    });
    // moved is tested as well, so a path with no matching keys returns false.
    if (!written || !moved) return false;
    if (newPath) utf8strlcpy(newPath, renamed.c_str(), 260);
    return true;
}

// ---- Records

bool HSettingsRecord::SetString(const char* field, const char* value)
{
    return HSettingSetString(user, path, field, value);
}

bool HSettingsRecord::GetString(const char* field, const char* defaultValue, LStringLongTemplate<char>& out) const
{
    return HSettingGetString(user, path, field, defaultValue, out);
}

bool HSettingsRecord::SetPassword(const char* field, const char* text)
{
    LStringLongTemplate<char> enciphered;
    LSettingEncrypt(enciphered, text);
    // Field "pin" is kept as "__pin", so a plain field of the same name is a separate entry.
    return SetString((std::string("__") + Or(field)).c_str(), enciphered.c_str());
}

bool HSettingsRecord::GetPassword(const char* field, LStringLongTemplate<char>& out) const
{
    bool found = GetString((std::string("__") + Or(field)).c_str(), "", out);
    // Deciphers in place. A missing password leaves out empty, and there is nothing to decipher.
    if (out.len) LSettingDecrypt(out);
    return found;
}

bool HSettingsRecord::SetPrimaryKey(const char* newName)
{
    if (!newName || !*newName) return false;
    // The record counts as stored if it has a value under an empty name, any key below its path
    // or, as tested next, a value at the path itself. Otherwise there are no keys to move and only
    // the name changes.
    bool stored = HSettingTestExists(user, path, "") || HSettingTestKeyHasValue(user, path);
    LStringLongTemplate<char> own;
    stored = stored || LSettingDomainGetString(kHelperSettingDomain, user, path, own);
    if (!stored) {
        utf8strlcpy(name, newName, sizeof name);
        return true;
    }
    char renamed[260];
    // The stored keys move first; name and path follow only on success, so after a failure the
    // object still refers to the old record.
    if (!HSettingChangePrimaryKey(user, path, newName, renamed)) return false;
    utf8strlcpy(name, newName, sizeof name);
    utf8strlcpy(path, renamed, sizeof path);
    return true;
}

bool HSettingsRecord::TestFieldExists(const char* field) const
{
    return HSettingTestExists(user, path, field);
}

bool HSettingsRecord::DeleteRecord()
{
    return HSettingDeleteSection(user, path);
}

bool HSettingsRecord::DeleteSubRecord(const char* field)
{
    // Joins the field to the path, so the field's own key goes along with everything below it.
    return HSettingDeleteSection(user, Key(path, field).c_str());
}

// ---- The shared settings file

namespace {

std::string Twin(const char* name)
{
    return std::string("__") + Or(name);
}

const LXMLElement* SharedItem(const LXMLDocument& document, const char* section, const char* name)
{
    if (!section || !*section) return nullptr;
    const LXMLElement* s = document.GetElement(section);
    // A null name asks for the section itself, while an empty name finds nothing.
    // HSharedSettingTestKeyExists relies on the null form.
    return s && name && *name ? s->GetElement(name) : (name ? nullptr : s);
}

}  // namespace

bool HSharedSettingSetPassword(const char* section, const char* name, const char* text)
{
    LStringLongTemplate<char> enciphered;
    LSettingEncrypt(enciphered, text);
    return LSharedSettingSetString(section, Twin(name).c_str(), enciphered.c_str());
}

bool HSharedSettingGetPassword(const char* section, const char* name, const char* defaultValue,
                               LStringLongTemplate<char>& out)
{
    bool found = HSharedSettingGetString(section, Twin(name).c_str(), "", out);
    if (out.len) LSettingDecrypt(out);
    return found;
}

bool HSharedSettingGetString(const char* section, const char* name, const char* defaultValue,
                             LStringLongTemplate<char>& out)
{
    LXMLDocument document;
    LSharedSettingsLoad(document);
    const LXMLElement* item = SharedItem(document, section, name);
    // An item without a "value" attribute counts as missing and gives the default; one with an
    // empty value is found.
    const char* value = item ? item->GetAttribute("value", nullptr) : nullptr;
    out = value ? value : Or(defaultValue);
    return value != nullptr;
}

bool HSharedSettingDeleteItem(const char* section, const char* name)
{
    if (!section || !*section || !name || !*name) return false;
    bool had = false;
    bool written = LSharedSettingsUpdate([&](LXMLDocument& document) {
        LXMLElement* s = document.GetElement(section);
        if (!s) return false;
        // Noted before the deletions, as afterwards neither element could be found. The plain item
        // and its "__" twin go together, so deleting "pin" also removes a password kept under that
        // name.
        had = s->GetElement(name) || s->GetElement(Twin(name).c_str());
        s->DeleteElement(name);
        s->DeleteElement(Twin(name).c_str());
        return had;
    });
    return written && had;
}

bool HSharedSettingDeleteSection(const char* section)
{
    if (!section || !*section) return false;
    bool had = false;
    bool written = LSharedSettingsUpdate([&](LXMLDocument& document) {
        had = document.GetElement(section) != nullptr;
        document.DeleteElement(section);
        return had;
    });
    // had is set inside the callback, so the result is true only if the section was there and the
    // update succeeded.
    return written && had;
}

bool HSharedSettingTestKeyExists(const char* section)
{
    LXMLDocument document;
    LSharedSettingsLoad(document);
    return SharedItem(document, section, nullptr) != nullptr;
}

bool HSharedSettingTestExists(const char* section, const char* name)
{
    LXMLDocument document;
    LSharedSettingsLoad(document);
    // Only the element is looked for: an item without a "value" attribute exists here, although
    // HSharedSettingGetString returns the default for it.
    return name && *name && SharedItem(document, section, name) != nullptr;
}
