// The helper library's data files: sectioned text files of "key=value" lines, kept in memory in a
// process-wide table, reloaded when another process changed the file, and saved atomically.
//
// Keys and section names compare without case; names and values hold at most 259 bytes. Line
// breaks inside a section name, key or value are stored as spaces so that no text can add lines
// (and with them sections or keys) to the file.
#pragma once

#include <cstdint>

#include <llib/sound/ldb.h>
#include <llib/sound/lsoundtime.h>

// The value (at most 259 bytes into out, 260 bytes) or the default (null gives ""); true when
// the value was there.
bool LDatFileGetValue(const char* path, const char* section, const char* key, const char* defaultValue, char* out);
// Sets the value and saves the file at once. A null key removes the whole section, a null value
// the key; both removals reach the file at the next save. False when the file could not be saved.
bool LDatFileSetValue(const char* path, const char* section, const char* key, const char* value);
// Saves the file when it has changes; false when that save failed.
bool LDatFileFlush(const char* path);
// Drops every file not used for ten minutes (saving it first when it has changes), then saves
// every remaining file with changes.
void LDatFileFlush();
// The millisecond clock the table notes use with (wraps at 2^32); null restores the wall clock.
// Tests turn time forward with it.
void LDatFileSetClock(uint32_t (*clock)());
// The number of files in the table.
unsigned long LDatFileOpenCount();

// Typed access to one data file. A missing or empty value gives the default.
class LDatFile {
public:
    char path[260] = "";

    explicit LDatFile(const char* file);

    bool SetString(const char* section, const char* key, const char* value);
    bool GetString(const char* section, const char* key, const char* defaultValue, char* out) const;
    bool SetInt64(const char* section, const char* key, long long value);
    long long GetInt64(const char* section, const char* key, long long defaultValue) const;
    bool SetLong(const char* section, const char* key, long value);
    long GetLong(const char* section, const char* key, long defaultValue) const;
    // True when the text begins with "t".
    bool GetBool(const char* section, const char* key, bool defaultValue) const;
    // Seconds of the day as "hh:mm:ss".
    bool SetDayTime(const char* section, const char* key, int seconds);
    int GetDayTime(const char* section, const char* key, int defaultValue) const;
    // "%ddB", or "--dB" for the lowest level.
    bool SetDB(const char* section, const char* key, LdB<signed char> level);
    LdB<signed char> GetDB(const char* section, const char* key, LdB<signed char> defaultValue) const;
    // "h:mm:ss.mmm".
    bool SetSoundTime(const char* section, const char* key, LSoundTime time);
    LSoundTime GetSoundTime(const char* section, const char* key, LSoundTime defaultValue) const;

    // Numbered lists: the count is stored under prefix + "count".
    long GetListCount(const char* section, const char* prefix) const;
    bool SetListCount(const char* section, const char* prefix, long count);
    // Raises the count; the old count (the index of the new item).
    long AddList(const char* section, const char* prefix);
    // Moves the value of "<prefix><from><suffix>" to "<prefix><to><suffix>" and removes the old key.
    bool MoveListItem(const char* section, const char* prefix, const char* suffix, long from, long to);
};
