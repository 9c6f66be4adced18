// The settings store.
//
// Every remembered choice is a text value under a two-part key "<Section>/<Name>" in the user's
// preferences domain "com.tolviksoftware.quelor" (a property-list file per domain, see
// <platform/prefs.h>). Every write goes to the file at once, in one locked read-modify-write
// cycle, so concurrent writers in several threads or processes lose no update and a crash loses
// nothing already set. On top of the flat keys: typed getters, enciphered values ("__<Name>"),
// records and numbered lists that can be enumerated through parent marker keys ("A/" = "A"),
// other applications' domains, and a second store, the shared settings file
// "Shared/SharedSettings.xml" in the program's user data folder.
//
// Setters report failure with false (the store could not be written; the old values stay).
// Getters of an absent key give the default (and false where they return bool).
#pragma once

#include <cstddef>
#include <functional>

#include <llib/core/lfile.h>
#include <llib/core/lstring.h>

class LXMLDocument;
class LPlistValue;

// The user a setting belongs to. Null means the current user, as does the current user's login
// name. The stores of other users are out of reach: reads give the default, writes fail.
using LSettingUser = const char*;
inline constexpr LSettingUser kLSettingCurrentUser = nullptr;

// The program's own preferences domain.
inline constexpr const char* kLSettingDomain = "com.tolviksoftware.quelor";

// The key that enciphered values are enciphered with is itself a setting of the current user; its
// default is the key the stored values have always used.
inline constexpr const char* kLSettingPassPhraseSection = "Settings";
inline constexpr const char* kLSettingPassPhraseName = "SettingsPassPhrase";

// ---- Keys

// "<section>/<name>", or "<section><name>" when the section ends in "/"; at most 519 bytes into a
// 520-byte buffer (cut without splitting a character).
void _LSettingGetFullKeyName(char* out, const char* section, const char* name);

// ---- Plain values

// The stored value into a growable string, whole, or into 260 bytes; true when present. When absent
// the default is copied (null gives "") and false returned. A value longer than 259 bytes is never
// cut into the 260 bytes (a cut path names another file): it reads as absent (the default, or ""
// when the default does not fit either), and the log names the key. Paths are read whole.
bool _LSettingGetString(LSettingUser user, const char* section, const char* name, const char* defaultValue, char* out);
bool _LSettingGetString(LSettingUser user, const char* section, const char* name, const char* defaultValue,
                        LStringLongTemplate<char>& out);
// Stores the value (null stores "") and writes the domain at once.
bool _LSettingSetString(LSettingUser user, const char* section, const char* name, const char* value);
// Removes the key; true when the store is as asked afterwards.
bool _LSettingDeleteItem(LSettingUser user, const char* section, const char* name);
// Removes every key that starts with "<section>/" compared without case (the section's marker
// key included), in one write, made only when something was removed.
bool _LSettingDeleteSection(LSettingUser user, const char* section);
// True when the full key holds a value.
bool _LSettingTestKeyExists(LSettingUser user, const char* key);
bool LUserSettingTestKeyFullPathExists(LSettingUser user, const char* key);
// True when the key, or the key and "/" (a record's marker), holds a value.
bool LUserSettingTestKeyExists(LSettingUser user, const char* key);
bool LUserSettingTestKeyExists(const char* key);
bool LUserSettingTestExists(const char* section, const char* name);

bool _LUserSettingGetString(const char* section, const char* name, const char* defaultValue, char* out);
bool _LUserSettingGetString(const char* section, const char* name, const char* defaultValue,
                            LStringLongTemplate<char>& out);
inline bool LUserSettingGetString(const char* section, const char* name, const char* defaultValue, char* out) {
    return _LUserSettingGetString(section, name, defaultValue, out);
}
inline bool LUserSettingGetString(const char* section, const char* name, const char* defaultValue,
                                  LStringLongTemplate<char>& out) {
    return _LUserSettingGetString(section, name, defaultValue, out);
}
bool LUserSettingSetString(const char* section, const char* name, const char* value);
// Removes "<section>/<name>" and its enciphered twin "<section>/__<name>".
bool LUserSettingDeleteItem(const char* section, const char* name);
bool LUserSettingDeleteSection(const char* section);

// ---- Typed getters: the stored text, or the default when it is absent or empty.
//   int:          strtol base 10, out-of-range values held at the 32-bit limits
//   long:         ttoi64template (leading blanks skipped, saturating)
//   float/double: the longest decimal number at the start (always with "." as the separator)
template <class T>
T LUserSettingGet(const char* section, const char* name, T defaultValue);
template <>
int LUserSettingGet<int>(const char* section, const char* name, int defaultValue);
template <>
long LUserSettingGet<long>(const char* section, const char* name, long defaultValue);
template <>
double LUserSettingGet<double>(const char* section, const char* name, double defaultValue);
template <>
float LUserSettingGet<float>(const char* section, const char* name, float defaultValue);

// From the shared settings file.
template <class T>
T LSharedSettingGet(const char* section, const char* name, T defaultValue);
template <>
int LSharedSettingGet<int>(const char* section, const char* name, int defaultValue);

// ---- Enciphered values
// Stored as Base64 text (padding, CR LF after every 76 characters) of the Blowfish-enciphered
// text, its terminator and zero bytes up to a multiple of 8.

// Empties out; nothing more for a null or empty text.
void LSettingEncrypt(LStringLongTemplate<char>& out, const char* text);
// In place; nothing for a null or empty text. A corrupt value gives whatever text its bytes yield.
void LSettingDecrypt(char* text);
void LSettingDecrypt(LStringLongTemplate<char>& text);
// Stores the enciphered text under "<section>/__<name>" for the current user.
bool LUserSettingSetPassword(const char* section, const char* name, const char* text);
bool LUserSettingSetPassword(const char* section, const char* name, const LStringLongTemplate<char>& text);
// Reads "<section>/__<name>" and deciphers it; an absent value gives the empty text (the default
// argument is not used). True when the value was present. Into 260 bytes, a longer text reads as
// absent rather than cut.
bool LUserSettingGetPassword(const char* section, const char* name, const char* defaultValue, char* out);
bool LUserSettingGetPassword(const char* section, const char* name, const char* defaultValue,
                             LStringLongTemplate<char>& out);

// ---- Records and lists

// The last component of a path (a trailing "/" ignored) into 260 bytes.
void _LSettingMakePrimaryKeyFromPath(char* out, const char* path);
// Writes the marker key of every "/" of the path (leading "/" skipped; a run of "/" counts as
// one and is kept): the prefix up to the run holds its last component. Existing markers stay.
bool _LSettingMakeParentKeyPath(LSettingUser user, const char* path);
// Scans the domain's keys from position index for "<path>/<name>/<child>" or ".../<child>/"
// (compared without case; the path alone when name is empty) with a non-empty child: true with
// the child in out (260 bytes) and index at the matching key; false when the list is exhausted.
bool _LSettingFindRecord(LSettingUser user, char* out, unsigned long& index, const char* path, const char* name);
// The smallest child (case-insensitively) of the prefix greater than after (any child when after
// is empty) into out (260 bytes); false when there is none.
bool _LSettingPlistGetNextKey(LSettingUser user, const char* prefix, const char* after, char* out);

// A record: its values are "<path><Name>"; path ends in "/".
struct LSharedSettingsRecord {
    LSettingUser user = kLSettingCurrentUser;
    char name[260] = "";
    char path[260] = "";

    // Writes the markers of the path, then the value (one write).
    bool SetString(const char* field, const char* value);
    bool GetString(const char* field, const char* defaultValue, char* out) const;
    bool GetString(const char* field, const char* defaultValue, LStringLongTemplate<char>& out) const;
    bool GetString(const char* field, char* out) const { return GetString(field, "", out); }
    bool DeleteField(const char* field);
    // True when some key is "<path><name>/<child>" or "<path><name>/<child>/".
    bool TestSubRecordExists(const char* field) const;
};

struct LUserSettingsRecord : LSharedSettingsRecord {};

// A numbered list of records "<path>/<n>/".
template <class R>
struct LSettingsListTemplate {
    LSettingUser user = kLSettingCurrentUser;
    char name[260] = "";
    char path[260] = "";

    // The first n = 1, 2, ... whose record path is not a key yet: the record gets the list's user,
    // the name "n" and that path. Its markers come with its first SetString.
    bool CreateNewRecord(R& record) const;
};

// Walks the children of a list's path in case-insensitive order. An empty record path means the
// walk has ended.
template <class R>
struct LSettingsListIteratorTemplate {
    char current[260] = "";
    LSettingsListTemplate<R> list;
    R record;

    explicit LSettingsListIteratorTemplate(const LSettingsListTemplate<R>& l);
    bool IsValid() const { return record.path[0] != 0; }
    // Moves to the next child; false at the end.
    bool Next();

private:
    void Take(bool found);
    void ListPrefix(char* out) const;
};

// ---- The shared settings file

// The file's path; the folder is created when missing. False when the folder cannot be made or
// the path would be longer than a path may be.
bool LSharedSettingsGetPath(LFilePath& path);
// Loads the file (a missing file gives an empty document); true.
bool LSharedSettingsLoad(LXMLDocument& document);
// Replaces the file with the document's formatted text under the file's lock; false when it
// could not be written (the old file then stays).
bool LSharedSettingsSave(const LXMLDocument& document);
// The "value" attribute of element name inside element section, else the default; true when
// present. A value longer than 259 bytes reads as absent rather than cut, as for _LSettingGetString.
bool _LSharedSettingGetString(const char* section, const char* name, const char* defaultValue, char* out);
inline bool LSharedSettingGetString(const char* section, const char* name, const char* defaultValue, char* out) {
    return _LSharedSettingGetString(section, name, defaultValue, out);
}
// Sets the "value" attribute, creating the section and name elements at the end when missing, in
// one locked cycle of reading, changing and replacing the file. False when it could not be written.
bool LSharedSettingSetString(const char* section, const char* name, const char* value);

// ---- Another application's domain: "com.tolviksoftware.<application>", lower-cased.

bool _LSettingForApplicationSetString(LSettingUser user, const char* application, const char* section,
                                      const char* name, const char* value);
bool LSettingForApplicationSetString(const char* application, const char* section, const char* name,
                                     const char* value);
bool LSettingForApplicationSetBool(const char* application, const char* section, const char* name, bool flag);
// Reads a value of another application's domain (default and false when absent).
bool _LSettingForApplicationGetString(LSettingUser user, const char* application, const char* section,
                                      const char* name, const char* defaultValue, LStringLongTemplate<char>& out);

// ---- The domain layer under the functions above

// Every key of a domain (byte order) into keys (emptied first); false when it cannot be read.
bool LSettingDomainGetKeys(const char* domain, LSettingUser user, LStringListTemplate<char>& keys);
// The text value of a key of a domain; false when absent.
bool LSettingDomainGetString(const char* domain, LSettingUser user, const char* key, LStringLongTemplate<char>& out);
// One locked read-modify-write cycle of a domain's dictionary: edit changes it and tells whether it
// did (nothing is written otherwise). False when the domain could not be written.
bool LSettingDomainUpdate(const char* domain, LSettingUser user, const std::function<bool(LPlistValue& dictionary)>& edit);
// The same for the shared settings file's document.
bool LSharedSettingsUpdate(const std::function<bool(LXMLDocument& document)>& edit);
