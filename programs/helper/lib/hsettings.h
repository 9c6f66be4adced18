// The helper's settings: its own preferences domain with wide-text values, sub-key tests and the
// renaming of records, and additions to the shared settings file (enciphered values, queries and
// deletions).
#pragma once

#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>

inline constexpr const char* kHelperSettingDomain = "com.tolviksoftware.QuelorRizAdovav";

// ---- The helper's domain. Keys are "<section>/<name>" as in the core's store.

bool HSettingGetString(LSettingUser user, const char* section, const char* name, const char* defaultValue,
                       LStringLongTemplate<char>& out);
bool HSettingSetString(LSettingUser user, const char* section, const char* name, const char* value);
// The value as wide text (at most 259 characters into 260); when absent the default (null gives
// "") and false.
bool HSettingGetUnicodeString(LSettingUser user, const char* section, const char* name, const wchar_t* defaultValue,
                              wchar_t* out);
bool HSettingSetUnicodeString(LSettingUser user, const char* section, const char* name, const wchar_t* value);
// True when some key begins, ignoring case, with key + "/" and is longer (the key has sub-keys).
bool HSettingTestKeyHasValue(LSettingUser user, const char* key);
// True when "<section>/<name>" holds a value.
bool HSettingTestExists(LSettingUser user, const char* section, const char* name);
// Removes every key under "<path>/" and the key path itself, in one write.
bool HSettingDeleteSection(LSettingUser user, const char* path);
// Gives the record at oldPath ("Voices/Old", a final "/" ignored) the name newName in one write:
// the record's own key takes the new name as its value, its sub-keys ("Voices/Old/...") keep theirs.
// Keys of other records that merely begin alike ("Voices/Older") are left alone. newPath (260
// bytes) becomes "Voices/New"; false, newPath empty, when the name is empty or holds "/", the path
// has no parent, or no key moved.
bool HSettingChangePrimaryKey(LSettingUser user, const char* oldPath, const char* newName, char* newPath);

// A record of the helper's domain: its fields are "<path>/<field>".
struct HSettingsRecord {
    LSettingUser user = kLSettingCurrentUser;
    char name[260] = "";
    char path[260] = "";

    bool SetString(const char* field, const char* value);
    bool GetString(const char* field, const char* defaultValue, LStringLongTemplate<char>& out) const;
    // Passwords are stored enciphered under "__<field>", never as plain text.
    bool SetPassword(const char* field, const char* text);
    bool GetPassword(const char* field, LStringLongTemplate<char>& out) const;
    // With no key under the path only the name changes; otherwise the record is renamed in the store.
    bool SetPrimaryKey(const char* newName);
    bool TestFieldExists(const char* field) const;
    bool DeleteRecord();
    bool DeleteSubRecord(const char* field);
};

// ---- The shared settings file.

// Enciphers the text and stores it as the value of "__<name>".
bool HSharedSettingSetPassword(const char* section, const char* name, const char* text);
// Reads and deciphers "__<name>"; a value never stored gives the empty text, whatever the default.
bool HSharedSettingGetPassword(const char* section, const char* name, const char* defaultValue,
                               LStringLongTemplate<char>& out);
// The "value" attribute of the item in the first section of that name, or the default.
bool HSharedSettingGetString(const char* section, const char* name, const char* defaultValue,
                             LStringLongTemplate<char>& out);
// Deletes the item and its enciphered twin; nothing when the section is missing. True when
// something was deleted and the file written.
bool HSharedSettingDeleteItem(const char* section, const char* name);
bool HSharedSettingDeleteSection(const char* section);
bool HSharedSettingTestKeyExists(const char* section);
bool HSharedSettingTestExists(const char* section, const char* name);
